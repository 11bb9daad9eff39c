/*
 * Supports connect tests whose handles live in the driver's own handle tables, which ConnOf and
 * StmtOf read. It lays down a private temporary directory of ini files and file DSNs once per
 * process and points ODBCSYSINI, ODBCINSTINI and ODBCINI at it. Its helpers allocate handles and
 * call SQLDriverConnect or its W form into buffers that always stay NUL-terminated. Diags reads
 * records through SQLGetDiagRec; when the first record call answers SQL_ERROR, it rebuilds them
 * from the handle object's message list and pending code. ConnectTest::SetUp creates the files
 * before OdbcLayerInit and allocates an env and dbc after it, and TearDown terminates the layer
 * and frees and resets the global agent options.
 */
#include "connect_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "odbc/connattr.h"
#include "odbc/connopt.h"
#include "odbc/sqlstate.h"

namespace ct {
namespace {

// Owns the fixture directory. The destructor removes it only in the process whose pid created it,
// so a process with another pid, such as a forked child running static destructors, leaves it in
// place.
struct FixtureFiles {
  std::string dir;
  pid_t owner = 0;
  ~FixtureFiles() {
    if (!dir.empty() && owner == getpid()) {
      std::error_code ec;
      // The error_code overload ignores a failed removal instead of throwing from a destructor.
      std::filesystem::remove_all(dir, ec);
    }
  }
};

FixtureFiles g_files;

// Replaces the file's whole content; a failure to open it is not reported.
void Write(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

}  // namespace

// Creates the directory on the first call only. Later calls return the same path without rewriting
// anything, so a test that edits these files changes them for the rest of the process.
const std::string &FixtureDir() {
  if (!g_files.dir.empty()) return g_files.dir;
  const char *tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place. An empty TMPDIR counts as unset.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvd-connect-XXXXXX";
  // Without the directory no test can run, so the process aborts.
  if (!mkdtemp(tmpl.data())) std::abort();
  g_files.dir = tmpl;
  g_files.owner = getpid();
  Write(tmpl + "/odbcinst.ini", "[ODBC]\nTrace = No\n\n[KVD Fake Unicode]\nDriver = /nonexistent.so\n");
  // [kvd_long] carries this 300-character value along with oversized numbers, and [kvd_utf8] puts
  // non-ASCII bytes into numeric settings.
  const std::string longValue(300, 'x');
  Write(tmpl + "/odbc.ini",
        "[ODBC Data Sources]\n"
        "kvd_full = KVD Fake Unicode\n"
        "\n"
        "[kvd_full]\n"
        "Driver = KVD Fake Unicode\n"
        "UID = dsnuser\n"
        "PWD = dsnpass\n"
        "ReadOnly = yes\n"
        "FetchBufferSize = 0\n"
        "NoLoginBox = no\n"
        "MaxRows = 500\n"
        "NoAutoCommit = TRUE\n"
        "SQLNETConnect = orcl_alias\n"
        "OraCatalogs = TRUE\n"
        "SQLNETInterface = tcp\n"
        "JET = true\n"
        "CountProcParms = yes\n"
        "NoRowsetSizeLimit = no\n"
        "OCIPrefetchRows = 20\n"
        "OCIPrefetchMemory = 65536\n"
        "OCIStmtCacheSize = 30\n"
        "UsrTblsFirst = yes\n"
        "DynCursSensitivity = high\n"
        "ShowRemarks = Yes\n"
        "DeferLongFetch = TRUE\n"
        "InitialSQL = /tmp/init.sql\n"
        "SqlDbmsName = ORACLE11\n"
        "EmptyStringIsntNull = yes\n"
        "ShowSynonyms = yes\n"
        "TAFEnable = yes\n"
        "TAFRetryInterval = 0\n"
        "TAFMaxRetries = 3\n"
        "OCIConnPoolMin = 1\n"
        "OCIConnPoolMax = 4\n"
        "OCIConnPoolIncr = 2\n"
        "OCIConnPoolWait = TRUE\n"
        "OCIConnPoolLinger = 60\n"
        "IncludeViews = yes\n"
        "IncludeAll = no\n"
        "\n"
        "[kvd_lastuser]\n"
        "Driver = KVD Fake Unicode\n"
        "LastUser = lastguy\n"
        "PWD = lastpass\n"
        "\n"
        "[kvd_nlb]\n"
        "Driver = KVD Fake Unicode\n"
        "UID = nlbuser\n"
        "LastUser = other\n"
        "NoLoginBox = yes\n"
        "\n"
        "[kvd_long]\n"
        "Driver = KVD Fake Unicode\n"
        "FetchBufferSize = 123456\n"
        "SQLNETConnect = " + longValue + "\n"
        "TAFRetryInterval = 12345678901234\n"
        "\n"
        "[kvd_utf8]\n"
        "Driver = KVD Fake Unicode\n"
        "UID = J\xC3\xBCrgen\n"
        "FetchBufferSize = 12\xC3\xBC\n"
        "TAFRetryInterval = 1234567890\xE2\x82\xAC\n"
        "\n"
        "[kvd_minimal]\n"
        "Driver = KVD Fake Unicode\n"
        "\n"
        "[Default]\n"
        "Driver = KVD Fake Unicode\n"
        "PWD = defpass\n"
        "FetchBufferSize = 25\n"
        "LastUser = notthis\n"
        "\n");
  // file.dsn gives both FBS and FetchBufferSize, with different values (77 and 99).
  Write(tmpl + "/file.dsn",
        "[ODBC]\nDRIVER = KVD Fake Unicode\nUID = fileuser\nPWD = filepass\nFBS = 77\nFetchBufferSize = 99\n");
  Write(tmpl + "/utf8.dsn", "[ODBC]\nDRIVER = KVD Fake Unicode\nFBS = 123\xC3\xBC\n");
  Write(tmpl + "/lastuser.dsn", "[ODBC]\nDRIVER = KVD Fake Unicode\nLastUser = nope\nFBS = 5\n");
  // The environment is set only after every file exists, and setenv overwrites any values the
  // caller had.
  setenv("ODBCSYSINI", tmpl.c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", (tmpl + "/odbc.ini").c_str(), 1);
  return g_files.dir;
}

// Calls FixtureDir so the files exist before the path is used.
std::string FileDsn(const char *name) { return FixtureDir() + "/" + name; }

std::basic_string<SQLWCHAR> ToW(const std::string &utf8) { return harness::ToW(utf8); }

// Up to the first NUL of the buffer, as the entries leave their output.
std::string FromW(const SQLWCHAR *s, size_t units) {
  // Example: units 5 over "ab\0cd" gives "ab"; with no NUL, all units are converted.
  size_t n = 0;
  while (n < units && s[n] != 0) ++n;
  return harness::FromW(s, n);
}

namespace {

// The records of a handle as the diagnostic functions build them: its
// messages, else its pending code. Used while the driver's own diagnostic
// functions answer "not capable".
std::vector<Diag> RecordsOf(DiagMsg *messages, int32_t pending, bool odbc3) {
  std::vector<Diag> out;
  // Applied only to ODBC 3 handles. The table is checked before the prefix rules, so S1002 gives
  // 07009, not HY002. Other S1 states take HY (S1009 becomes HY009), and S00 states take 42S
  // (S0002 becomes 42S02).
  auto state3 = [odbc3](std::string st) {
    if (!odbc3) return st;
    static const std::pair<const char *, const char *> kMap[] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"},
        {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"}};
    for (auto &m : kMap)
      if (st == m.first) return std::string(m.second);
    if (st.rfind("S1", 0) == 0) return "HY" + st.substr(2);
    if (st.rfind("S00", 0) == 0) return "42S" + st.substr(3);
    return st;
  };
  for (DiagMsg *m = messages; m; m = m->next) {
    Diag d;
    std::string text = m->text ? m->text : "";
    // Example: in "bad[SQLSTATE:28000]", at is 3 and end is 18, so the state is the 5 characters
    // after the 10-character marker, "28000", and the text is cut to "bad". A message without the
    // marker keeps S1000, and without a closing ']' the min still caps the state at 5 characters.
    std::string::size_type at = text.find("[SQLSTATE:");
    d.state = "S1000";
    if (at != std::string::npos) {
      std::string::size_type end = text.find(']', at);
      d.state = text.substr(at + 10, std::min<size_t>(5, end - at - 10));
      text.resize(at);
    }
    d.state = state3(d.state);
    d.native = m->native;
    d.message = "[Zezuzeru][ODBC]" + text;
    out.push_back(d);
  }
  // Only when the list is empty does a pending code become one record from the SQLSTATE table; no
  // native error is set here.
  if (out.empty() && pending != 0) {
    const SqlStateRow *row = SqlStateLookup(pending);
    Diag d;
    d.state = state3(row ? row->state : "S1000");
    d.message = std::string("[Zezuzeru][ODBC][Driver]") + (row ? row->message : "");
    out.push_back(d);
  }
  return out;
}

}  // namespace

std::vector<Diag> Diags(SQLSMALLINT type, SQLHANDLE h) {
  // The object's own diagnostic state, kept across a diagnostic call that
  // answers "not capable" (which would post S1C00 on it).
  DiagMsg *messages = nullptr;
  int32_t *pending = nullptr;
  // A handle of another type, or one not found in the tables, leaves pending null, so only what
  // SQLGetDiagRec returns is given back.
  bool odbc3 = true;
  if (type == SQL_HANDLE_DBC) {
    if (Conn *c = ConnOf(h)) {
      messages = c->messages;
      pending = &c->pending;
      // A connection with no environment counts as ODBC 3.
      odbc3 = !c->env || c->env->odbcVersion != SQL_OV_ODBC2;
    }
  } else if (type == SQL_HANDLE_STMT) {
    if (Stmt *st = StmtOf(h)) {
      messages = st->messages;
      pending = &st->pending;
      odbc3 = !StmtConnLoad(st)->env || StmtConnLoad(st)->env->odbcVersion != SQL_OV_ODBC2;
    }
  } else if (type == SQL_HANDLE_ENV) {
    if (auto *e = static_cast<Envr *>(HandleTable_Lookup(&g_odbc.envs, HandleOf(h)))) {
      messages = e->messages;
      pending = &e->pending;
      odbc3 = e->odbcVersion != SQL_OV_ODBC2;
    }
  }
  const int32_t saved = pending ? *pending : 0;
  std::vector<Diag> out;
  for (SQLSMALLINT i = 1;; ++i) {
    Diag d;
    SQLCHAR state[6] = {}, msg[2048] = {};
    SQLSMALLINT len = 0;
    // Records are numbered from 1. The loop ends at the first record that does not succeed,
    // normally SQL_NO_DATA after the last one.
    SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &d.native, msg, sizeof msg, &len);
    // SQL_ERROR on record 1 is taken to mean the diagnostic call was refused; any other failure
    // returns the records gathered so far.
    if (rc == SQL_ERROR && i == 1) break;
    if (!SQL_SUCCEEDED(rc)) return out;
    d.state = reinterpret_cast<char *>(state);
    d.message = reinterpret_cast<char *>(msg);
    out.push_back(d);
  }
  // After a refused call the pending code is put back as it was before, and the records are
  // rebuilt from the object's messages and that code.
  if (!pending) return out;
  *pending = saved;
  return RecordsOf(messages, saved, odbc3);
}

std::string DiagText(SQLSMALLINT type, SQLHANDLE h) {
  std::string t;
  // Records are joined as "state: message", separated by "; ".
  for (auto &d : Diags(type, h)) t += (t.empty() ? "" : "; ") + d.state + ": " + d.message;
  return t;
}

Conn *ConnOf(SQLHDBC dbc) { return static_cast<Conn *>(HandleTable_Lookup(&g_odbc.conns, HandleOf(dbc))); }
Stmt *StmtOf(SQLHSTMT stmt) { return static_cast<Stmt *>(HandleTable_Lookup(&g_odbc.stmts, HandleOf(stmt))); }

SQLHENV NewEnv(SQLINTEGER version) {
  SQLHENV env = SQL_NULL_HENV;
  // The version only picks the allocation call; no SQL_ATTR_ODBC_VERSION is set here.
  if (version == SQL_OV_ODBC2) {
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  } else {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  }
  return env;
}

SQLHDBC NewDbc(SQLHENV env) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  // A failure is recorded as a test failure, not an abort, and the handle is returned anyway.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  return dbc;
}

SQLRETURN DriverConnect(SQLHDBC dbc, const std::string &in, std::string *out, SQLSMALLINT outMax,
                        SQLSMALLINT *outLen, SQLUSMALLINT completion, SQLHWND window) {
  // One element more than outMax, zero-filled, so the result ends at a NUL even when the driver
  // fills all outMax bytes; a negative outMax becomes 0. With out null the driver gets a null
  // buffer but still receives outMax.
  std::vector<SQLCHAR> buf(static_cast<size_t>(outMax > 0 ? outMax : 0) + 1, 0);
  // -1 lets a caller see when the driver left the length unset.
  SQLSMALLINT len = -1;
  SQLRETURN rc = SQLDriverConnect(dbc, window, (SQLCHAR *)in.c_str(), SQL_NTS, out ? buf.data() : nullptr, outMax,
                                  &len, completion);
  if (out) *out = reinterpret_cast<char *>(buf.data());
  if (outLen) *outLen = len;
  return rc;
}

SQLRETURN DriverConnectW(SQLHDBC dbc, const std::string &in, std::string *out, SQLSMALLINT outMax,
                         SQLSMALLINT *outLen, SQLUSMALLINT completion, SQLHWND window) {
  std::basic_string<SQLWCHAR> w = ToW(in);
  // The same layout in SQLWCHAR units. FromW stops at the first NUL, so unused zeros are dropped.
  std::vector<SQLWCHAR> buf(static_cast<size_t>(outMax > 0 ? outMax : 0) + 1, 0);
  SQLSMALLINT len = -1;
  SQLRETURN rc = SQLDriverConnectW(dbc, window, w.data(), SQL_NTS, out ? buf.data() : nullptr, outMax, &len,
                                   completion);
  if (out) *out = FromW(buf.data(), buf.size());
  if (outLen) *outLen = len;
  return rc;
}

void ConnectTest::SetUp() {
  // The files and environment variables must be in place before OdbcLayerInit.
  FixtureDir();
  ASSERT_EQ(OdbcLayerInit(), 0);
  fake::Reset();
  ConnStrParse(nullptr, 'A');
  // Unset so that a value left by an earlier test does not reach this one.
  unsetenv("TVX_LOGIN_ANSWER");
  DtcServiceReset();
  env = NewEnv();
  dbc = NewDbc(env);
}

void ConnectTest::TearDown() {
  OdbcLayerTerm();
  ConnStrParse(nullptr, 'A');
  // Each string is freed before the struct is replaced, since assigning a fresh AgentOptions would
  // drop the pointers without freeing them.
  for (char **t : {&g_agentOptions.sqlnetIf, &g_agentOptions.initSql, &g_agentOptions.dbmsName}) {
    free(*t);
    *t = nullptr;
  }
  g_agentOptions = AgentOptions{};
  unsetenv("TVX_LOGIN_ANSWER");
}

}  // namespace ct
