// Oracle errors reach applications with the SQLSTATE of their ODBC class,
// their Oracle error number as native error and Oracle's message: both
// drivers through unixODBC, in ODBC 3 and ODBC 2 environments. Errors the
// stand-in raises itself run as statements; the others are injected with its
// fault hook at execute.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dm_db.h"
#include "harness.h"
#include "ocilite.h"

namespace {

// ODBC calls take a non-const SQLCHAR pointer. The string must outlive the call that receives this
// pointer.
SQLCHAR *Text(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

// One row of the error table. state3 is expected in an ODBC 3 environment and state2 in an ODBC 2
// one.
struct ErrCase {
  const char *what;
  const char *sql;  // run as scott; nullptr: a harmless statement failing through the hook
  int ora;          // the Oracle error (injected when sql is null)
  const char *state3, *state2;
};

// Table e_t: k primary key, n not null, v varchar2(3), p number(3), c check.
const ErrCase kCases[] = {
    {"duplicate key", "insert into e_t (k, n) values (1, 1)", 1, "23000", "23000"},
    {"null into not null", "insert into e_t (k, n) values (9, null)", 1400, "23000", "23000"},
    {"check constraint", "insert into e_t (k, n, c) values (9, 1, -1)", 2290, "23000", "23000"},
    {"syntax error", "selec 1 from dual", 900, "42000", "37000"},
    {"missing expression", "select 1 + from dual", 936, "42000", "37000"},
    {"SQLite's own statements are no Oracle SQL", "pragma table_info(e_t)", 900, "42000", "37000"},
    {"nor is attaching a file", "attach database '/tmp/kvd_errs_x.db' as x", 900, "42000", "37000"},
    {"missing table keeps its state", "select * from no_such_table", 942, "42S02", "S0002"},
    {"value too long", "insert into e_t (k, n, v) values (9, 1, 'abcd')", 12899, "22001", "22001"},
    {"precision exceeded", "insert into e_t (k, n, p) values (9, 1, 12345)", 1438, "22003", "22003"},
    {"invalid number", "select to_number('abc') from dual", 1722, "22018", "22005"},
    {"invalid month", "select to_date('2020-13-01', 'YYYY-MM-DD') from dual", 1843, "22008", "22008"},
    {"division by zero keeps its state", "select 1/0 from dual", 1476, "22012", "22012"},
    {"parent key not found", nullptr, 2291, "23000", "23000"},
    {"insufficient privileges", nullptr, 1031, "42000", "37000"},
    {"account locked", nullptr, 28000, "28000", "28000"},
    {"password expired", nullptr, 28001, "28000", "28000"},
    {"no CREATE SESSION", nullptr, 1045, "28000", "28000"},
    {"serialization failure", nullptr, 8177, "40001", "40001"},
    {"numeric overflow", nullptr, 1426, "22003", "22003"},
    {"unmapped error stays general", nullptr, 4711, "HY000", "S1000"},
};

// Parameter: DSN and ODBC version.
class OraErrors : public ::testing::TestWithParam<std::tuple<const char *, int>> {
 protected:
  // Both handles belong to one test instance; SetUp allocates and connects them, and TearDown
  // frees them.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;

  // Defines two data sources on the same database, one for the Unicode driver and one for the ANSI
  // driver. Faults left over from earlier tests are cleared first. The ODBC version must be set on
  // the environment before the connection handle is allocated from it.
  void SetUp() override {
    ASSERT_FALSE(dm_db::Database().empty());
    harness::DmInit({{"kvd_errs_w", harness::kDmUnicode, {{"SQLNETConnect", dm_db::Database()}}},
                     {"kvd_errs_a", harness::kDmAnsi, {{"SQLNETConnect", dm_db::Database()}}}});
    ocilite_test_reset();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t{std::get<1>(GetParam())}), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, Text(std::get<0>(GetParam())), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"),
                              SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  }
  // The fault hook is reset before disconnecting so that a fault left armed by a failed assertion
  // cannot make disconnect fail.
  void TearDown() override {
    ocilite_test_reset();
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // Uses a fresh statement for each call. Diagnostics are read before the handle is freed, because
  // the records belong to that handle and go with it. recs is optional, for callers that only need
  // the return code.
  SQLRETURN Run(const std::string &sql, std::vector<harness::DiagRec> *recs = nullptr) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(h, Text(sql), SQL_NTS);
    if (recs) *recs = harness::DmDiags(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rc;
  }
  bool Odbc3() const { return std::get<1>(GetParam()) == SQL_OV_ODBC3; }
};

TEST_P(OraErrors, EachErrorClassHasItsSqlState) {
  // Each driver and version works on a table of its own in the one database.
  const std::string t = std::string("e_") + (std::strcmp(std::get<0>(GetParam()), "kvd_errs_w") ? "a" : "w") +
                        (Odbc3() ? "3" : "2");
  // The result is ignored: the drop only clears a table left behind by an earlier run, and it
  // fails harmlessly when there is none.
  Run("drop table " + t);
  ASSERT_TRUE(SQL_SUCCEEDED(Run("create table " + t +
                                " (k number(5) primary key, n number(5) not null, v varchar2(3),"
                                " p number(3), c number(3) check (c >= 0))")));
  // Row k = 1 exists so that the duplicate-key case hits the primary key.
  ASSERT_TRUE(SQL_SUCCEEDED(Run("insert into " + t + " (k, n) values (1, 1)")));
  for (const ErrCase &k : kCases) {
    SCOPED_TRACE(k.what);
    std::string sql = k.sql ? k.sql : "select 1 from dual";
    // Every "e_t" is rewritten to the per-instance name. The loop ends because the replacement
    // never contains "e_t" itself.
    for (size_t at; (at = sql.find("e_t")) != std::string::npos;) sql.replace(at, 3, t);
    // Cases with no SQL arm the hook so that the next execute fails with the case's Oracle error,
    // and the harmless select above carries it.
    if (!k.sql) ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, k.ora, 0, nullptr);
    std::vector<harness::DiagRec> recs;
    ASSERT_EQ(Run(sql, &recs), SQL_ERROR) << sql;
    ASSERT_FALSE(recs.empty()) << sql;
    // Only the first diagnostic record is checked: its state, its native error and its message.
    EXPECT_EQ(recs[0].state, Odbc3() ? k.state3 : k.state2) << recs[0].message;
    EXPECT_EQ(recs[0].native, k.ora) << recs[0].message;
    char ora[16];
    // The message must carry the error zero-padded to five digits. For example, 1 becomes
    // "ORA-00001" and 28000 stays "ORA-28000".
    snprintf(ora, sizeof ora, "ORA-%05d", k.ora);
    EXPECT_NE(recs[0].message.find(ora), std::string::npos) << recs[0].message;
    // The hook is cleared after each case so that an injected fault cannot leak into the next case
    // or into the final drop.
    ocilite_test_reset();
  }
  Run("drop table " + t);
}

// SQL_ATTR_CONNECTION_DEAD tells a pool which connections to drop: a
// connection is dead once a call reported a lost link (08S01), and not for
// any other error.
TEST_P(OraErrors, ALostLinkLeavesTheConnectionDead) {
  // The order matters. An unrelated error (1031) must leave the connection alive, and only then
  // does a lost link (3113) mark it dead. In the reverse order the first step could not show that
  // other errors leave the flag clear.
  const struct {
    int ora;
    SQLUINTEGER dead;
  } steps[] = {{1031, SQL_CD_FALSE}, {3113, SQL_CD_TRUE}};
  for (const auto &k : steps) {
    SCOPED_TRACE(k.ora);
    ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, k.ora, 0, nullptr);
    ASSERT_EQ(Run("select 1 from dual"), SQL_ERROR);
    ocilite_test_reset();
    // A sentinel that is neither SQL_CD_TRUE nor SQL_CD_FALSE, so a call that writes nothing
    // cannot pass.
    SQLUINTEGER dead = 77;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS)
        << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(dead, k.dead);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OraErrors,
                         ::testing::Combine(::testing::Values("kvd_errs_w", "kvd_errs_a"),
                                            ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2)),
                         [](const auto &info) {
                           // Skipping 9 characters drops the "kvd_errs_" prefix, so the test names
                           // read "w_odbc3", "a_odbc2" and so on.
                           return std::string(std::get<0>(info.param) + 9) +
                                  (std::get<1>(info.param) == SQL_OV_ODBC3 ? "_odbc3" : "_odbc2");
                         });

// A data source whose database directory does not exist: a connect failure
// whose message names the directory.
TEST(OraConnectErrors, MissingDatabaseDirectoryIsUnableToConnect) {
  // Only the Unicode driver is checked here, under both ODBC versions in the loop below.
  harness::DmInit({{"kvd_errs_nodb", harness::kDmUnicode, {{"SQLNETConnect", "/nonexistent/kvd/db"}}}});
  for (int version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t{version}), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(dbc, Text("kvd_errs_nodb"), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS),
              SQL_ERROR);
    auto recs = harness::DmDiags(SQL_HANDLE_DBC, dbc);
    ASSERT_FALSE(recs.empty());
    // The same state and native error are expected under both versions. The message must name the
    // missing directory.
    EXPECT_EQ(recs[0].state, "08001") << recs[0].message;
    EXPECT_EQ(recs[0].native, 12154) << recs[0].message;
    EXPECT_NE(recs[0].message.find("database directory /nonexistent/kvd/db does not exist"), std::string::npos)
        << recs[0].message;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// A connect's first error says what is true, through either driver: a
// server's connect identifier meets a build with no Oracle client; a plain
// name is looked for under $OCILITE_ROOT, where the advice makes it; and
// the initial SQL file's ~ is the home directory, as SQLNETConnect's is.
TEST(OraConnectErrors, FirstErrorsSayWhatIsTrue) {
  char tmpl[] = "/tmp/kvd_errs_first_XXXXXX";
  // mkdtemp fills in the XXXXXX in tmpl, giving the temporary directory that serves both as HOME
  // and as OCILITE_ROOT below.
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string tmp = tmpl;
  {
    // Creates the file that the "~/kvd_init" InitialSQL case reads from the home directory.
    FILE *f = fopen((tmp + "/kvd_init.sql").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("BEGIN NULL; END;\n", f);
    fclose(f);
  }
  const char *home = getenv("HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved_home = home ? home : "";
  // HOME and OCILITE_ROOT both point at the temporary directory, so the advice text for the plain
  // name contains tmp.
  setenv("HOME", tmp.c_str(), 1);
  setenv("OCILITE_ROOT", tmp.c_str(), 1);
  const struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> attrs;
    // A native value of 0 marks a case that must connect rather than fail.
    int native;  // 0: connects
    std::vector<std::string> says;
  } cases[] = {
      {"a server's //host:port/service", {{"SQLNETConnect", "//dbhost:1521/ORCL"}}, 12154,
       {"//dbhost:1521/ORCL is an Oracle server's connect identifier", "this build of the drivers has no Oracle client"}},
      {"a server's descriptor", {{"SQLNETConnect", "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521)))"}}, 12154,
       {"has no Oracle client"}},
      {"a plain name under $OCILITE_ROOT", {{"SQLNETConnect", "kvd_no_such_sales"}}, 12154,
       {"under $OCILITE_ROOT (make it with: ocilite-admin create " + tmp + "/kvd_no_such_sales)"}},
      {"~ in InitialSQL", {{"SQLNETConnect", dm_db::Database()}, {"InitialSQL", "~/kvd_init"}}, 0, {}},
  };
  for (const auto &c : cases) {
    for (const char *driver : {harness::kDmUnicode, harness::kDmAnsi}) {
      SCOPED_TRACE(std::string(c.what) + ", " + driver);
      // One data source per case and driver: the ini files keep the first
      // definition of a name.
      const std::string dsn = "kvd_first_" + std::to_string(&c - cases) + (driver == harness::kDmUnicode ? "w" : "a");
      harness::DmInit({{dsn, driver, c.attrs}});
      SQLHENV env = SQL_NULL_HENV;
      SQLHDBC dbc = SQL_NULL_HDBC;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
      const SQLRETURN rc =
          SQLConnect(dbc, Text(dsn), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS);
      const auto recs = harness::DmDiags(SQL_HANDLE_DBC, dbc);
      if (c.native == 0) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
        SQLDisconnect(dbc);
      } else {
        EXPECT_EQ(rc, SQL_ERROR);
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(recs[0].native, c.native) << recs[0].message;
        for (const std::string &text : c.says) EXPECT_NE(recs[0].message.find(text), std::string::npos) << recs[0].message;
        // No failure may advise creating a database at a "//" path, which would only fit a server
        // identifier.
        EXPECT_EQ(recs[0].message.find("make it with: ocilite-admin create //"), std::string::npos) << recs[0].message;
      }
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
  }
  // The environment is restored before cleanup so that later tests see the original HOME and no
  // OCILITE_ROOT.
  unsetenv("OCILITE_ROOT");
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  const std::string cmd = "rm -rf '" + tmp + "'";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}

// A read-only data source (READONLY=YES) opens a database this OS user may
// only read (another account's, shared 0755 with its files 0644), through
// either driver: queries read its rows and writes are refused; so does a
// data source without READONLY whose connection the application made
// read-only (SQL_ATTR_ACCESS_MODE) before connecting. Without either it
// answers ORA-27041 naming the write permission. Run as nobody: root
// ignores file modes.
TEST(OraConnectErrors, AReadOnlyDataSourceOpensADatabaseThisUserMayOnlyRead) {
  // The test needs root, so that it can drop to another account in the child.
  if (geteuid() != 0) GTEST_SKIP() << "needs a second OS account (run as root)";
  // The database is created holding one row, 42, which a successful read must return.
  const std::string db =
      harness::AdminDatabase("kvd_errs_ro", {"create table ro_t (n number)", "insert into ro_t values (42)"});
  ASSERT_FALSE(db.empty());
  const auto &files = harness::DmInit({{"kvd_ro_w", harness::kDmUnicode, {{"SQLNETConnect", db}, {"ReadOnly", "Yes"}}},
                                       {"kvd_ro_a", harness::kDmAnsi, {{"SQLNETConnect", db}, {"ReadOnly", "Yes"}}},
                                       {"kvd_rw_w", harness::kDmUnicode, {{"SQLNETConnect", db}}},
                                       {"kvd_rw_a", harness::kDmAnsi, {{"SQLNETConnect", db}}}});
  // The data sources and the database readable by the other account.
  for (const std::string &d : {files.dir, db}) ASSERT_EQ(0, chmod(d.c_str(), 0755)) << d;
  for (const std::string &f : {files.odbcinst, files.odbcini, db + "/ocilite_catalog.db", db + "/SCOTT.db",
                                db + "/SCOTT.db-wal", db + "/SCOTT.db-shm"})
    ASSERT_EQ(0, chmod(f.c_str(), 0644)) << f;
  // The child drops its privileges for good, so it runs in its own process. Its results come back
  // through the pipe as text, because assertions made in the forked child would not reach the
  // parent's test results.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    close(fds[0]);
    std::string out = "could not become nobody";
    // The group is changed before the user, because a process that is no longer root cannot call
    // setgid afterwards.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      out.clear();
      // How the connection is asked to be read-only: '-' not, 'a' by
      // SQLSetConnectAttr before SQLConnect, 'd' before SQLDriverConnect,
      // '2' by SQLSetConnectOption of ODBC 2 before SQLConnect.
      const std::pair<const char *, char> connects[] = {{"kvd_ro_w", '-'}, {"kvd_ro_a", '-'}, {"kvd_rw_w", 'a'},
                                                        {"kvd_rw_a", 'a'}, {"kvd_rw_w", 'd'}, {"kvd_rw_a", 'd'},
                                                        {"kvd_rw_w", '2'}, {"kvd_rw_a", '2'}, {"kvd_rw_w", '-'}};
      for (const auto &[dsn, ask] : connects) {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT st = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(ask == '2' ? SQL_OV_ODBC2 : SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // The access mode is set before connecting, because read-only must be known when the
        // database is opened.
        if (ask == 'a' || ask == 'd')
          SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        if (ask == '2') SQLSetConnectOption(dbc, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY);
        // Each entry is recorded as "dsn[ ask]:" followed by the outcome and "|".
        out += std::string(dsn) + (ask == '-' ? "" : std::string(" ") + ask) + ":";
        const std::string how = "DSN=" + std::string(dsn) + ";UID=scott;PWD=tiger";
        const SQLRETURN rc =
            ask == 'd' ? SQLDriverConnect(dbc, nullptr, Text(how), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                       : SQLConnect(dbc, Text(dsn), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
          const auto recs = harness::DmDiags(SQL_HANDLE_DBC, dbc);
          // A refusal records the native error and its message, which is how the last entry yields
          // its 27041.
          out += recs.empty() ? "refused" : std::to_string(recs[0].native) + " " + recs[0].message;
        } else {
          SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
          char n[32] = "";
          SQLLEN ind = 0;
          if (SQL_SUCCEEDED(SQLExecDirect(st, Text("select n from ro_t"), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(st)))
            SQLGetData(st, 1, SQL_C_CHAR, n, sizeof n, &ind);
          out += n;
          SQLCloseCursor(st);
          // Only an SQL_ERROR counts as a refusal. Any other return, even a warning, is reported
          // as written.
          out += SQLExecDirect(st, Text("insert into ro_t values (1)"), SQL_NTS) == SQL_ERROR ? " write refused" : " written";
          SQLFreeHandle(SQL_HANDLE_STMT, st);
          SQLDisconnect(dbc);
        }
        out += "|";
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
      }
    }
    // _exit skips the atexit handlers and the test framework's teardown, which belong to the
    // parent.
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[2048];
  // Reads until end of file. That arrives once the child exits, because the parent closed its own
  // write end first.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  // A find result of 0 means the text starts with this prefix. All eight read-only routes read 42
  // and are refused the insert. The last entry, with no read-only request, must fail with 27041;
  // its message is checked by the next expectation.
  EXPECT_EQ(0u, text.find("kvd_ro_w:42 write refused|kvd_ro_a:42 write refused|kvd_rw_w a:42 write refused|"
                          "kvd_rw_a a:42 write refused|kvd_rw_w d:42 write refused|kvd_rw_a d:42 write refused|"
                          "kvd_rw_w 2:42 write refused|kvd_rw_a 2:42 write refused|kvd_rw_w:27041 "))
      << text;
  EXPECT_NE(std::string::npos, text.find("lacks write permission on the database directory " + db + " (")) << text;
}

// A read-only data source of another OS account (nobody) over a database
// whose owner keeps committing, through a driver in a process of its own:
// through either driver, each query sees every commit made before it began,
// on a connection held throughout and on connections made meanwhile, and
// none reports a damaged database. Root ignores file modes: run as nobody.
TEST(OraConnectErrors, AReadOnlyDataSourceSeesEveryCommitOfAWritingOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second OS account (run as root)";
  const std::string db = harness::AdminDatabase("kvd_errs_live", {"create table live_t (n number)"});
  ASSERT_FALSE(db.empty());
  const auto &files = harness::DmInit({{"kvd_live_ro_w", harness::kDmUnicode, {{"SQLNETConnect", db}, {"ReadOnly", "Yes"}}},
                                       {"kvd_live_ro_a", harness::kDmAnsi, {{"SQLNETConnect", db}, {"ReadOnly", "Yes"}}},
                                       {"kvd_live_rw_a", harness::kDmAnsi, {{"SQLNETConnect", db}}}});
  // Shared for reading as the README says: the schema's WAL and
  // shared-memory files too.
  for (const std::string &d : {files.dir, db}) ASSERT_EQ(0, chmod(d.c_str(), 0755)) << d;
  for (const std::string &f : {files.odbcinst, files.odbcini, db + "/ocilite_catalog.db", db + "/SCOTT.db",
                                db + "/SCOTT.db-wal", db + "/SCOTT.db-shm"})
    ASSERT_EQ(0, chmod(f.c_str(), 0644)) << f;
  // Lives in anonymous shared memory, so the writer, the reader and the parent all see the same
  // counters across fork. committed is the last value the writer inserted with autocommit.
  struct Shared {
    std::atomic<long> committed;
    std::atomic<int> stop, writing, done;
  };
  void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mem);
  auto *shared = new (mem) Shared{};
  // Returns an empty string on success, or otherwise the first diagnostic message. The lambda
  // captures nothing, so it can be called in either child.
  auto connect = [](const char *dsn, SQLHENV *env, SQLHDBC *dbc) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env);
    SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc);
    const SQLRETURN rc = SQLConnect(*dbc, Text(dsn), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) return std::string();
    const auto recs = harness::DmDiags(SQL_HANDLE_DBC, *dbc);
    return recs.empty() ? std::string("refused") : recs[0].message;
  };
  auto disconnect = [](SQLHENV env, SQLHDBC dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  };
  // The writer runs in its own process as root and inserts 1 to 20000. It exits with 3 if it
  // cannot connect and with 4 if an insert fails, and it stops early once stop is set.
  const pid_t writer = fork();
  ASSERT_NE(-1, writer);
  if (writer == 0) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    int code = connect("kvd_live_rw_a", &env, &dbc).empty() ? 0 : 3;
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (code == 0) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    // writing is set even when the connection failed, so the parent's wait for it cannot spin
    // forever.
    shared->writing = 1;
    for (long i = 1; code == 0 && i <= 20000 && !shared->stop; ++i) {
      if (!SQL_SUCCEEDED(SQLExecDirect(st, Text("insert into live_t values (" + std::to_string(i) + ")"), SQL_NTS)))
        code = 4;
      else
        shared->committed = i;  // autocommit
    }
    // done lets the reader stop waiting for new commits once the writer has finished.
    shared->done = 1;
    _exit(code);
  }
  while (!shared->writing) sched_yield();
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t reader = fork();
  ASSERT_NE(-1, reader);
  if (reader == 0) {
    close(fds[0]);
    std::string out = "could not become nobody";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      out.clear();
      // Returns the count as text, or the statement's diagnostics wrapped in angle brackets when
      // any step fails.
      auto count = [](SQLHDBC dbc) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        char n[32] = "";
        SQLLEN ind = 0;
        std::string got;
        if (SQL_SUCCEEDED(SQLExecDirect(st, Text("select count(*) from live_t"), SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(st)) && SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, n, sizeof n, &ind)))
          got = n;
        else
          got = "<" + harness::DmDiagText(SQL_HANDLE_STMT, st) + ">";
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return got;
      };
      for (const char *dsn : {"kvd_live_ro_w", "kvd_live_ro_a"}) {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC held = SQL_NULL_HDBC;
        // One connection per driver is held for all 30 queries; a failed connect skips the queries
        // and is reported as the fault.
        std::string faults = connect(dsn, &env, &held);
        long last = 0;
        for (int q = 0; q < 30 && faults.empty(); ++q) {
          while (shared->committed <= last && !shared->done) sched_yield();
          // before is read after the wait, so every commit counted in it finished before the query
          // began, and the query must see at least that many rows. For example, before = 120 with
          // a count of 118 gives "query 5 saw 118 of 120".
          const long before = shared->committed;
          std::string got;
          // Every fourth query (q = 3, 7, 11 and so on) opens a fresh connection instead of using
          // the held one.
          if (q % 4 == 3) {
            SQLHENV e2 = SQL_NULL_HENV;
            SQLHDBC fresh = SQL_NULL_HDBC;
            const std::string refused = connect(dsn, &e2, &fresh);
            got = refused.empty() ? count(fresh) : "<" + refused + ">";
            disconnect(e2, fresh);
          } else {
            got = count(held);
          }
          // An empty result or one starting with '<' is a query error and ends the loop for this
          // DSN.
          if (got.empty() || got[0] == '<') {
            faults = "query " + std::to_string(q) + ": " + got;
          } else {
            last = std::stol(got);
            if (last < before) faults = "query " + std::to_string(q) + " saw " + got + " of " + std::to_string(before);
          }
        }
        disconnect(env, held);
        out += std::string(dsn) + ":" + (faults.empty() ? "ok" : faults) + "|";
      }
    }
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[2048];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(reader, nullptr, 0);
  // The writer is stopped only after the reader has finished, so commits keep arriving while every
  // query runs.
  shared->stop = 1;
  int status = -1;
  waitpid(writer, &status, 0);
  EXPECT_EQ("kvd_live_ro_w:ok|kvd_live_ro_a:ok|", text);
  // The writer must also have exited with 0, which means it connected and every insert it made
  // succeeded.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  munmap(mem, sizeof(Shared));
}

}  // namespace
