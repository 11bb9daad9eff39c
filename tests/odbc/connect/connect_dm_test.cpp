// Connecting as applications do on Linux: isql and iusql, and SQLDriverConnect
// (narrow and W) through unixODBC with DSN=, DRIVER= and FILEDSN= strings,
// against the fake-agent drivers and private ini files. The connection
// attributes that unixODBC answers itself (104, 105, 110) are tested on the
// driver loaded directly.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "fake.h"
#include "harness.h"

// The iterations of the password digests the drivers' stand-in makes,
// counted on their way to libcrypto: the test exports its own definition,
// which the library reaches first and which hands the work on.
static std::atomic<unsigned long long> g_iterations{0};

extern "C" __attribute__((visibility("default"))) int PKCS5_PBKDF2_HMAC(const char *pass, int passlen,
                                                                        const unsigned char *salt, int saltlen,
                                                                        int iter, const EVP_MD *digest, int keylen,
                                                                        unsigned char *out) {
  using Fn = int (*)(const char *, int, const unsigned char *, int, int, const EVP_MD *, int, unsigned char *);
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
  g_iterations.fetch_add(static_cast<unsigned long long>(iter > 0 ? iter : 0), std::memory_order_relaxed);
  return next ? next(pass, passlen, salt, saltlen, iter, digest, keylen, out) : 0;
}

namespace {

using harness::Dsn;

const std::vector<Dsn> &ExtraDsns() {
  static const std::vector<Dsn> dsns = {
      {"kvd_conn_w", harness::kDmFakeUnicode, {{"SQLNETConnect", "alias"}, {"FetchBufferSize", "0"}, {"UID", "dsnuser"}}},
      {"kvd_conn_a", harness::kDmFakeAnsi, {{"SQLNETConnect", "alias"}, {"FetchBufferSize", "0"}, {"UID", "dsnuser"}}},
      {"Default", harness::kDmFakeUnicode, {{"FetchBufferSize", "33"}}},
  };
  return dsns;
}

struct ConnectDmTest : ::testing::Test {
  void SetUp() override {
    files = &harness::DmInit(ExtraDsns());
    fake::Reset();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  }
  void TearDown() override {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLRETURN DriverConnect(const std::string &in, std::string *out, SQLSMALLINT max = 2048) {
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, (SQLCHAR *)buf.data(), max, &len,
                                    SQL_DRIVER_NOPROMPT);
    *out = buf.c_str();
    return rc;
  }
  SQLRETURN DriverConnectW(const std::string &in, std::string *out, SQLSMALLINT max = 2048) {
    auto w = harness::ToW(in);
    std::basic_string<SQLWCHAR> buf(static_cast<size_t>(max) + 1, 0);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, buf.data(), max, &len, SQL_DRIVER_NOPROMPT);
    *out = harness::FromW(buf.c_str(), std::basic_string<SQLWCHAR>(buf.c_str()).size());
    return rc;
  }
  const harness::DmFiles *files = nullptr;
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
};

// Runs a command line with "quit" as its input; its exit status and output.
int RunTool(const std::string &command, std::string *output) {
  FILE *p = popen(("echo quit | " + command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConnectDmTest, IsqlAndIusqlConnectWithUserAndPassword) {
  for (const char *tool : {"isql", "iusql"}) {
    for (const char *dsn : {"kvd_fake_w", "kvd_fake_a", "kvd_conn_w"}) {
      std::string out;
      int status = RunTool(std::string(tool) + " -v " + dsn + " scott tiger", &out);
      EXPECT_EQ(status, 0) << tool << " " << dsn << ":\n" << out;
      EXPECT_NE(out.find("Connected!"), std::string::npos) << tool << " " << dsn << ":\n" << out;
    }
  }
}

TEST_F(ConnectDmTest, DriverConnectWithADataSource) {
  std::string out;
  ASSERT_EQ(DriverConnect("DSN=kvd_conn_a;PWD=tiger", &out), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(out, "DSN=kvd_conn_a;UID=dsnuser;PWD=tiger;SQLNET=alias;JET=FALSE;FBS=60");
  auto req = fake::LastConnect();
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->user, "dsnuser");
  EXPECT_EQ(req->dbOptions, "alias");
  EXPECT_FALSE(req->wide);
  SQLDisconnect(dbc);
  // The Unicode driver gets the W call, marked wide for the agent.
  ASSERT_EQ(DriverConnectW("DSN=kvd_conn_w;UID=J\xC3\xBCrgen;PWD=tiger", &out), SQL_SUCCESS)
      << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(out, "DSN=kvd_conn_w;UID=J\xC3\xBCrgen;PWD=tiger;SQLNET=alias;JET=FALSE;FBS=60");
  EXPECT_EQ(fake::LastConnect()->user, "J\xC3\xBCrgen");
  EXPECT_TRUE(fake::LastConnect()->wide);
}

TEST_F(ConnectDmTest, DriverConnectWithADriverGivesTheLongForm) {
  std::string out;
  const std::string in = std::string("DRIVER={") + harness::kDmFakeUnicode + "};UID=scott;PWD={ti;ger}";
  ASSERT_EQ(DriverConnect(in, &out), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(out.rfind(std::string("DRIVER={") + harness::kDmFakeUnicode + "};UID=scott;PWD={ti;ger};SQLNET=;", 0), 0u)
      << out;
  EXPECT_NE(out.find(";FBS=33;"), std::string::npos) << out;  // from the section "Default"
  EXPECT_EQ(out.substr(out.size() - 16), ";Server=Zezuzeru");
  EXPECT_EQ(fake::LastConnect()->password, "ti;ger");
  EXPECT_EQ(fake::LastConnect()->dataSource, "Default");
}

// A braced value holds a ';' through the Driver Manager with either driver,
// narrow or wide: the password arrives whole.
TEST_F(ConnectDmTest, ABracedPasswordHoldsASemicolonWithEitherDriver) {
  for (const char *driver : {harness::kDmFakeUnicode, harness::kDmFakeAnsi}) {
    for (bool wide : {false, true}) {
      const std::string in = std::string("DRIVER={") + driver + "};UID=scott;PWD={ti;ger}";
      std::string out;
      ASSERT_EQ(wide ? DriverConnectW(in, &out) : DriverConnect(in, &out), SQL_SUCCESS)
          << driver << " " << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
      EXPECT_EQ(fake::LastConnect()->password, "ti;ger") << driver << (wide ? " wide" : " narrow");
      EXPECT_NE(out.find(";PWD={ti;ger};"), std::string::npos) << out;
      SQLDisconnect(dbc);
    }
  }
}

// A logon under way holds up no other connect of the process: the first
// connect waits inside the agent until a second one, on another thread, has
// connected. Were the connect lock held through the logon, the second would
// wait for the first and the first for the second; the first's wait ends
// on its own only after a minute, and the test then fails.
TEST_F(ConnectDmTest, ALogonUnderWayHoldsUpNoOtherConnect) {
  for (const char *dsn : {"kvd_fake_w", "kvd_fake_a"}) {
    SCOPED_TRACE(dsn);
    std::promise<void> entered, secondDone;
    std::shared_future<void> done = secondDone.get_future().share();
    std::atomic<int> calls{0};
    bool waitedForTheSecond = false;
    fake::Script(SLOT_DRV_Connect).hook = [&] {
      if (calls++ != 0) return;
      entered.set_value();
      waitedForTheSecond = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    };
    SQLHDBC first = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &first)));
    SQLRETURN firstRc = SQL_ERROR;
    std::thread t([&] { firstRc = SQLConnect(first, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)"scott", SQL_NTS,
                                             (SQLCHAR *)"tiger", SQL_NTS); });
    entered.get_future().wait();
    const SQLRETURN secondRc =
        SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)"hr", SQL_NTS, (SQLCHAR *)"hr", SQL_NTS);
    secondDone.set_value();
    t.join();
    fake::Script(SLOT_DRV_Connect).hook = nullptr;
    EXPECT_TRUE(SQL_SUCCEEDED(secondRc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
    EXPECT_TRUE(SQL_SUCCEEDED(firstRc)) << harness::DmDiagText(SQL_HANDLE_DBC, first);
    EXPECT_TRUE(waitedForTheSecond);
    SQLDisconnect(first);
    SQLFreeHandle(SQL_HANDLE_DBC, first);
    SQLDisconnect(dbc);
  }
}

// Both drivers on the embedded default: what a process remembers of a
// logon never outlives the catalog entry it checked. A password changed or
// a user dropped by another process (the tool) is refused at once, a wrong
// password never gets in, and a user name with letters beyond ASCII logs on
// in either case as Oracle folds it.
TEST(ConnectEmbeddedTest, ALogonFollowsTheCatalogAtOnce) {
  for (const char *driver : {harness::kDmUnicode, harness::kDmAnsi}) {
    SCOPED_TRACE(driver);
    const std::string name = std::string("logon_") + (driver == harness::kDmUnicode ? "w" : "a");
    const std::string db = harness::AdminDatabase(name, {});
    ASSERT_FALSE(db.empty());
    harness::DmInit({{name, driver, {{"SQLNETConnect", db}}}});
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // 0 connected, else the first record's native error. The Unicode
    // driver gets the names as UTF-16, through the W call.
    auto logon = [&](const std::string &uid, const std::string &pwd) {
      auto w = [](const std::string &t) { return harness::ToW(t); };
      const SQLRETURN rc =
          driver == harness::kDmUnicode
              ? SQLConnectW(dbc, w(name).data(), SQL_NTS, w(uid).data(), SQL_NTS, w(pwd).data(), SQL_NTS)
              : SQLConnect(dbc, (SQLCHAR *)name.c_str(), SQL_NTS, (SQLCHAR *)uid.c_str(), SQL_NTS,
                           (SQLCHAR *)pwd.c_str(), SQL_NTS);
      if (SQL_SUCCEEDED(rc)) {
        SQLDisconnect(dbc);
        return 0;
      }
      auto diags = harness::DmDiags(SQL_HANDLE_DBC, dbc);
      return diags.empty() ? -1 : static_cast<int>(diags[0].native);
    };
    auto tool = [&](const std::string &args) {
      const std::string cmd = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' " + args + " >/dev/null 2>&1";
      return std::system(cmd.c_str());
    };
    const std::string d = "'" + db + "' ";
    struct Step {
      std::string tool, uid, pwd;
      int expect;
    } steps[] = {
        {"", "scott", "tiger", 0},
        {"", "scott", "tiger", 0},
        {"", "scott", "tigre", 1017},
        {"passwd " + d + "scott lion", "scott", "tiger", 1017},
        {"", "scott", "lion", 0},
        {"dropuser " + d + "scott", "scott", "lion", 1017},
        {"adduser " + d + "'jos\xc3\xa9' pw", "JOS\xc3\x89", "pw", 0},
        {"", "jos\xc3\xa9", "pw", 0},
    };
    for (const Step &s : steps) {
      SCOPED_TRACE(s.tool + " | " + s.uid + "/" + s.pwd);
      if (!s.tool.empty()) {
        ASSERT_EQ(0, tool(s.tool));
      }
      EXPECT_EQ(s.expect, logon(s.uid, s.pwd));
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Both drivers on the embedded default: a refusal costs the work of the
// catalog's dearest entry (here one a previous release stored at a higher
// count), whoever is refused, so that its time tells no one which users
// exist. Counted in digest iterations, not timed.
TEST(ConnectEmbeddedTest, EveryRefusalCostsTheWorkOfTheDearestEntry) {
  constexpr int kDear = 40000;
  for (const char *driver : {harness::kDmUnicode, harness::kDmAnsi}) {
    SCOPED_TRACE(driver);
    const std::string name = std::string("refusal_") + (driver == harness::kDmUnicode ? "w" : "a");
    const std::string db = harness::AdminDatabase(name, {});
    ASSERT_FALSE(db.empty());
    const std::string tool = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' adduser '" + db + "' old pw1 >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(tool.c_str()));
    {
      // OLD's entry as a previous release stored it, at a dearer count.
      const std::string salt = "00112233445566778899aabbccddeeff";
      unsigned char key[32];
      ASSERT_EQ(1, PKCS5_PBKDF2_HMAC("pw1", 3, reinterpret_cast<const unsigned char *>(salt.data()),
                                     static_cast<int>(salt.size()), kDear, EVP_sha256(), sizeof key, key));
      std::string entry = "pbkdf2-sha256$" + std::to_string(kDear) + "$";
      char hex[3];
      for (unsigned char b : key) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        entry += hex;
      }
      sqlite3 *cat = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_open((db + "/ocilite_catalog.db").c_str(), &cat));
      const std::string sql = "UPDATE OCILITE_USERS SET SALT = '" + salt + "', HASH = '" + entry + "' WHERE NAME = 'OLD'";
      EXPECT_EQ(SQLITE_OK, sqlite3_exec(cat, sql.c_str(), nullptr, nullptr, nullptr));
      EXPECT_EQ(1, sqlite3_changes(cat));
      sqlite3_close(cat);
    }
    harness::DmInit({{name, driver, {{"SQLNETConnect", db}}}});
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // The iterations a refused logon took.
    auto refusal = [&](const char *uid, const char *pwd) {
      const unsigned long long before = g_iterations.load();
      const SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)name.c_str(), SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd,
                                      SQL_NTS);
      if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
      const auto diags = harness::DmDiags(SQL_HANDLE_DBC, dbc);
      EXPECT_TRUE(!diags.empty() && diags[0].native == 1017) << uid;
      return g_iterations.load() - before;
    };
    for (const char *uid : {"nobody", "old", "scott"}) EXPECT_EQ(static_cast<unsigned long long>(kDear), refusal(uid, "wrong")) << uid;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Both drivers on the embedded default, a user dropped by another process
// (the tool): refused with ORA-01940 while a session of the user is open;
// once dropped, every other session's next statement on its objects answers
// ORA-00942, and a user made again under the name is a new one, whose
// objects a session reaches only by the new user's grants.
TEST(ConnectEmbeddedTest, ADroppedUserIsGoneForEverySession) {
  for (const char *driver : {harness::kDmUnicode, harness::kDmAnsi}) {
    SCOPED_TRACE(driver);
    const std::string name = std::string("dropped_") + (driver == harness::kDmUnicode ? "w" : "a");
    const std::string db = harness::AdminDatabase(name, {});
    ASSERT_FALSE(db.empty());
    harness::DmInit({{name, driver, {{"SQLNETConnect", db}}}});
    // The tool's exit status and what it wrote.
    auto tool = [&](const std::string &args, std::string *out = nullptr) {
      const std::string cmd = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' " + args + " 2>&1";
      FILE *p = popen(cmd.c_str(), "r");
      if (!p) return -1;
      char buf[512];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
      const int status = pclose(p);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string d = "'" + db + "' ";
    ASSERT_EQ(0, tool("adduser " + d + "alice pw"));
    ASSERT_EQ(0, tool("adduser " + d + "bob pw"));
    SQLHENV env = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    auto connect = [&](const char *uid, const char *pwd) {
      SQLHDBC dbc = SQL_NULL_HANDLE;
      SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
      const SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)name.c_str(), SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd,
                                      SQL_NTS);
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << uid << ": " << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
      return dbc;
    };
    auto hangup = [](SQLHDBC dbc) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    };
    // The first column of the statement's first row, or "ORA-n" for the
    // native error it failed with ("" for no row, or a statement that
    // returns none).
    auto run = [](SQLHDBC dbc, const std::string &sql) {
      SQLHSTMT st = SQL_NULL_HSTMT;
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
      std::string out;
      SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
      if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st))) {
        char buf[64] = "";
        SQLLEN len = 0;
        rc = SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &len);
        out = buf;
      }
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        const auto diags = harness::DmDiags(SQL_HANDLE_STMT, st);
        out = "ORA-" + std::to_string(diags.empty() ? -1 : diags[0].native);
      }
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      return out;
    };
    SQLHDBC alice = connect("alice", "pw");
    SQLHDBC bob = connect("bob", "pw");
    for (const char *sql : {"create table g1 (n number)", "insert into g1 values (1)", "grant select, update on g1 to bob"})
      EXPECT_EQ("", run(alice, sql)) << sql;
    EXPECT_EQ("1", run(bob, "select n from alice.g1"));
    std::string said;
    EXPECT_NE(0, tool("dropuser " + d + "alice", &said));
    EXPECT_NE(std::string::npos, said.find("ORA-01940")) << said;
    EXPECT_EQ("1", run(bob, "select n from alice.g1"));  // the user is whole
    hangup(alice);
    ASSERT_EQ(0, tool("dropuser " + d + "alice"));
    EXPECT_EQ("ORA-942", run(bob, "select n from alice.g1"));
    EXPECT_EQ("ORA-942", run(bob, "update alice.g1 set n = 2"));
    ASSERT_EQ(0, tool("adduser " + d + "alice pw2"));
    alice = connect("alice", "pw2");
    for (const char *sql : {"create table g1 (n number)", "insert into g1 values (5)"})
      EXPECT_EQ("", run(alice, sql)) << sql;
    EXPECT_EQ("ORA-942", run(bob, "select n from alice.g1"));  // the old user's grant is gone with it
    EXPECT_EQ("", run(alice, "grant select on g1 to bob"));
    EXPECT_EQ("5", run(bob, "select n from alice.g1"));
    hangup(alice);
    hangup(bob);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Both drivers on the embedded default, connection strings as applications
// write them: a keyword given twice keeps its later value, braced values
// hold separators and braces, unknown keywords are passed over, a DSN-less
// string names the driver and the database, and a refused logon answers
// 28000 with the Oracle error that says why.
TEST(ConnectEmbeddedTest, ConnectionStringsAndRefusedLogons) {
  const std::vector<harness::AdminStep> steps = {
      {"create", ""},
      {"adduser", "scott tiger"},
      {"adduser", "br 'a;b}c= d'"},
      {"adduser", "locked pw"},
      {"flags", "locked locked"},
      {"adduser", "expired pw"},
      {"flags", "expired expired"},
  };
  const std::string db = harness::AdminDatabaseOfSteps("connstr", steps);
  ASSERT_FALSE(db.empty());
  harness::DmInit({{"connstr_w", harness::kDmUnicode, {{"SQLNETConnect", db}}},
                   {"connstr_a", harness::kDmAnsi, {{"SQLNETConnect", db}}}});
  struct Case {
    std::string text;  // after "DSN=<name>;" unless it names a DRIVER
    int native;        // 0: connects
  } cases[] = {
      {"UID=nobody;PWD=wrong;UID=scott;PWD=tiger", 0},
      {"uid=scott;PWD=wrong;pwd=tiger", 0},
      {"UID=scott;PWD=tiger;pwd=wrong", 1017},
      {"UID=br;PWD={a;b}}c= d};NOSUCHKEY=1;", 0},
      {"UID=br;PWD=a;b}c= d", 1017},
      {"DRIVER={%driver%};SQLNET={" + db + "};UID=scott;PWD={tiger}", 0},
      {"UID=locked;PWD=pw", 28000},
      {"UID=expired;PWD=pw", 28001},
      {"UID=nobody;PWD=pw", 1017},
  };
  for (const char *driver : {harness::kDmUnicode, harness::kDmAnsi}) {
    SCOPED_TRACE(driver);
    const bool wide = driver == harness::kDmUnicode;
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    for (const Case &c : cases) {
      std::string text = c.text;
      if (text.rfind("DRIVER=", 0) == 0)
        text.replace(text.find("%driver%"), 8, driver);
      else
        text = std::string("DSN=") + (wide ? "connstr_w;" : "connstr_a;") + text;
      SCOPED_TRACE(text);
      const SQLRETURN rc =
          wide ? SQLDriverConnectW(dbc, nullptr, harness::ToW(text).data(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT)
               : SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
      if (c.native == 0) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
        SQLDisconnect(dbc);
        continue;
      }
      ASSERT_EQ(SQL_ERROR, rc);
      const auto diags = harness::DmDiags(SQL_HANDLE_DBC, dbc);
      ASSERT_FALSE(diags.empty());
      EXPECT_EQ("28000", diags[0].state) << diags[0].message;
      EXPECT_EQ(c.native, diags[0].native) << diags[0].message;
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Both drivers on the embedded default: the completed connection string of
// a data source keeps the settings the application gave over the data
// source's, so connecting again with it gives the same connection.
TEST(ConnectEmbeddedTest, TheCompletedStringConnectsTheSameAgain) {
  const std::string db = harness::AdminDatabase("outstr", {});
  ASSERT_FALSE(db.empty());
  harness::DmInit({{"outstr_w", harness::kDmUnicode, {{"SQLNETConnect", db}}},
                   {"outstr_a", harness::kDmAnsi, {{"SQLNETConnect", db}}}});
  for (const char *dsn : {"outstr_w", "outstr_a"}) {
    SCOPED_TRACE(dsn);
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // The text handed back, and whether the connection is read-only.
    auto connect = [&](const std::string &in, std::string *out) {
      SQLCHAR buf[1024] = {};
      SQLSMALLINT len = 0;
      const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, buf, sizeof buf, &len,
                                            SQL_DRIVER_NOPROMPT);
      EXPECT_EQ(SQL_SUCCESS, rc) << in << ": " << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
      *out = reinterpret_cast<char *>(buf);
      SQLCHAR ro[4] = {};
      SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, ro, sizeof ro, nullptr);
      SQLDisconnect(dbc);
      return std::string(reinterpret_cast<char *>(ro));
    };
    std::string first, second;
    EXPECT_EQ("Y", connect(std::string("DSN=") + dsn + ";UID=scott;PWD=tiger;ReadOnly=Yes", &first));
    EXPECT_NE(first.find(";READONLY=Yes"), std::string::npos) << first;
    EXPECT_EQ("Y", connect(first, &second));
    EXPECT_EQ(first, second);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

TEST_F(ConnectDmTest, DriverConnectWithAFileDsn) {
  const std::string path = files->dir + "/connect.dsn";
  {
    std::ofstream f(path);
    f << "[ODBC]\nDRIVER = " << harness::kDmFakeAnsi << "\nUID = fileuser\nFBS = 77\n";
  }
  std::string out;
  ASSERT_EQ(DriverConnect("FILEDSN=" + path + ";PWD=pw", &out), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(fake::LastConnect()->user, "fileuser");
  EXPECT_EQ(fake::LastConnect()->password, "pw");
  EXPECT_NE(out.find("UID=fileuser;PWD=pw;"), std::string::npos) << out;
  EXPECT_NE(out.find("FBS=77"), std::string::npos) << out;
}

TEST_F(ConnectDmTest, ACutOutputStringIsReportedWith01004) {
  std::string out;
  EXPECT_EQ(DriverConnect("DSN=kvd_conn_a;PWD=tiger", &out, 20), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out, "DSN=kvd_conn_a;UID=");
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_DBC, dbc).find("01004"), std::string::npos);
  SQLDisconnect(dbc);
  EXPECT_EQ(DriverConnectW("DSN=kvd_conn_w;PWD=tiger", &out, 20), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out, "DSN=kvd_conn_w;UID=");
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_DBC, dbc).find("01004"), std::string::npos);
  // A buffer of no characters: the cut is reported with the full length.
  SQLDisconnect(dbc);
  auto in = harness::ToW("DSN=kvd_conn_w;PWD=tiger");
  SQLWCHAR none[1] = {0xBEEF};
  SQLSMALLINT len = -1;
  EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, none, 0, &len, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(none[0], 0xBEEF);
  EXPECT_GT(len, 20);
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_DBC, dbc).find("01004"), std::string::npos);
}

TEST_F(ConnectDmTest, AFailedConnectShowsTheAgentsMessages) {
  fake::Script(SLOT_DRV_Connect).result = E_28000;
  fake::Script(SLOT_DRV_Connect).messages = {
      {fake::OraText("ORA-01017: invalid username/password; logon denied", "28000"), 1017}};
  std::string out;
  EXPECT_EQ(DriverConnect("DSN=kvd_conn_a;PWD=wrong", &out), SQL_ERROR);
  auto diags = harness::DmDiags(SQL_HANDLE_DBC, dbc);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].state, "28000");
  EXPECT_EQ(diags[0].native, 1017);
  EXPECT_NE(diags[0].message.find("ORA-01017"), std::string::npos);
}

// unixODBC answers these attributes itself: the driver's own answers are
// tested on the driver loaded without it.
TEST(ConnectDirectTest, AttributesTheDriverManagerKeepsForItself) {
  for (harness::Variant v : {harness::kUnicode, harness::kAnsi}) {
    harness::Driver drv(harness::DriverPath(v, harness::kFake));
    ASSERT_TRUE(drv.ok()) << drv.error();
    SQLHENV env = drv.AllocEnv();
    SQLHDBC dbc = drv.AllocDbc(env);
    auto set = drv.unicode() ? drv.Fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttrW")
                             : KVD_FN(drv, SQLSetConnectAttr);
    auto get = drv.unicode() ? drv.Fn<decltype(&SQLGetConnectAttr)>("SQLGetConnectAttrW")
                             : KVD_FN(drv, SQLGetConnectAttr);
    EXPECT_EQ(set(dbc, SQL_ATTR_TRACE, (SQLPOINTER)SQL_OPT_TRACE_ON, 0), SQL_SUCCESS);
    SQLUINTEGER n = 9;
    EXPECT_EQ(get(dbc, SQL_ATTR_TRACE, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 0u);
    const SQLWCHAR wname[] = {'/', 't', 0};
    EXPECT_EQ(set(dbc, SQL_ATTR_TRACEFILE, drv.unicode() ? (SQLPOINTER)wname : (SQLPOINTER) "/t", SQL_NTS),
              SQL_SUCCESS);
    SQLWCHAR buf[8] = {'x', 'x', 0};
    SQLINTEGER len = -1;
    EXPECT_EQ(get(dbc, SQL_ATTR_TRACEFILE, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0] & (drv.unicode() ? 0xFFFF : 0xFF), 0);
    EXPECT_EQ(set(dbc, SQL_ATTR_ODBC_CURSORS, (SQLPOINTER)SQL_CUR_USE_DRIVER, 0), SQL_ERROR);
    auto recs = drv.Diags(SQL_HANDLE_DBC, dbc);
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].state, "HY092");
    n = 9;
    EXPECT_EQ(get(dbc, SQL_ATTR_ODBC_CURSORS, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 0u);
    drv.FreeHandle(SQL_HANDLE_DBC, dbc);
    drv.FreeHandle(SQL_HANDLE_ENV, env);
  }
}

}  // namespace
