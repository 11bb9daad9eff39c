// Call tracing of a driver loaded by the unixODBC Driver Manager, as an
// application would see it: the trace is named by TVX_DEBUGFILE or by
// DebugFile of the driver's own odbcinst.ini section.
//
// Each session runs in a freshly started child process: the Driver Manager
// keeps a driver loaded once it has been used, and only a new load runs the
// attach sequence; the child's exit unloads it and so closes the trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One application session: connect (refused: no database behind the DSN),
// read the error, free everything.
void Session(const char *dsn) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) exit(3);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) exit(4);
  SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)"scott", SQL_NTS, (SQLCHAR *)"tiger", SQL_NTS);
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// In a child: the data source trdm_w (Unicode) or trdm_a (ANSI) on a
// database of its own with scott/tiger; exit code 3 when it cannot be made.
void DsnOfItsOwn(const char *dsn) {
  harness::DmInit();
  const std::string db = harness::AdminDatabase(dsn, {});
  if (db.empty()) exit(3);
  harness::DmInit({{dsn, std::string(dsn) == "trdm_w" ? harness::kDmUnicode : harness::kDmAnsi,
                    {{"SQLNETConnect", db}}}});
}

// The test's scratch directory, shared with its child processes through the
// environment (a child runs the test body again up to its statement).
std::string ScratchDir() {
  if (const char *d = getenv("KVD_TRACE_DM_DIR")) return d;
  char tmpl[] = "/tmp/kvd_trdm_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "/tmp";
  setenv("KVD_TRACE_DM_DIR", tmpl, 1);
  return tmpl;
}

class TraceDm : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    if (const char *d = getenv("KVD_TRACE_DM_DIR")) {
      std::string cmd = std::string("rm -rf ") + d;
      (void)system(cmd.c_str());
      unsetenv("KVD_TRACE_DM_DIR");
    }
    unsetenv("TVX_DEBUGFILE");
  }
};

TEST_F(TraceDm, TvxDebugFileTracesEveryCallThroughTheDriverManager) {
  const std::string dir = ScratchDir();
  struct {
    const char *dsn, *connect;
  } cases[] = {{"kvd_w", "SQLConnectW"}, {"kvd_a", "SQLConnect"}};
  for (const auto &c : cases) {
    const std::string file = dir + "/" + c.dsn + ".trc";
    setenv("TVX_DEBUGFILE", (dir + "/" + c.dsn + "_$P.trc").c_str(), 1);
    // The child names its file by its own process id: find it afterwards.
    EXPECT_EXIT(
        {
          harness::DmInit();
          Session(c.dsn);
          std::string link = "ln -s " + dir + "/" + c.dsn + "_" + std::to_string(getpid()) + ".trc " + file;
          if (system(link.c_str()) != 0) exit(5);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(file);
    EXPECT_THAT(text, ContainsRegex("^\\*\\* Zezuzeru ODBC Trace file for [^\n]+ \\*\\*\n\\*\\* started on ")) << c.dsn;
    EXPECT_THAT(text, ContainsRegex("\n\n\\[[0-9A-F]+\\] SQLAllocHandle\n")) << c.dsn;
    EXPECT_THAT(text, ContainsRegex(std::string("\n\n\\[[0-9A-F]+\\] ") + c.connect + " hDbc=[0-9A-F]+\n")) << c.dsn;
    EXPECT_THAT(text, ContainsRegex(std::string("\n\\[[0-9A-F]+\\] ") + c.connect + ": returning SQL_ERROR\n")) << c.dsn;
    EXPECT_THAT(text, Not(HasSubstr("tiger"))) << c.dsn;
    // The unload at the child's exit closed the trace.
    EXPECT_THAT(text, ContainsRegex("\n\n\\*\\* finished on [^\n]+ \\*\\*\n\\*\\* normal end \\*\\*\n$")) << c.dsn;
  }
}

// A trace file that cannot be opened (its directory is missing) traces
// nothing; the first connect after that says so with a warning naming the
// file, through either driver, and later connects of the process do not.
TEST_F(TraceDm, ATraceFileThatCannotBeOpenedIsSaidOnceAtTheConnect) {
  const std::string dir = ScratchDir();
  for (const char *dsn : {"trdm_w", "trdm_a"}) {
    const std::string file = dir + "/missing/" + dsn + ".trc";
    setenv("TVX_DEBUGFILE", file.c_str(), 1);
    EXPECT_EXIT(
        {
          DsnOfItsOwn(dsn);
          SQLHENV env = SQL_NULL_HENV;
          SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
          SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
          const std::string conn = std::string("DSN=") + dsn + ";UID=scott;PWD=tiger";
          for (int round = 0; round < 2; ++round) {
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                                  SQL_DRIVER_NOPROMPT);
            std::string said;
            for (const auto &r : harness::DmDiags(SQL_HANDLE_DBC, dbc))
              if (r.state == "01000" && r.message.find(file + " (TVX_DEBUGFILE or DebugFile) cannot be opened: No such "
                                                               "file or directory") != std::string::npos)
                said += "told;";
            fprintf(stderr, "round %d: rc %d, %s\n", round, static_cast<int>(rc), said.c_str());
            if (round == 0 && (rc != SQL_SUCCESS_WITH_INFO || said != "told;")) exit(10);
            if (round == 1 && (rc != SQL_SUCCESS || !said.empty())) exit(11);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
          }
          SQLFreeHandle(SQL_HANDLE_ENV, env);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Statements that set passwords reach the trace with the passwords masked,
// through either driver, and the trace file is its owner's alone, also one
// that was there before, readable by others.
TEST_F(TraceDm, PasswordsOfTracedStatementsAreMasked) {
  const std::string dir = ScratchDir();
  for (const char *dsn : {"trdm_w", "trdm_a"}) {
    const std::string file = dir + "/" + dsn + ".trc";
    std::ofstream(file) << "an older trace\n";
    ASSERT_EQ(0, chmod(file.c_str(), 0644));
    setenv("TVX_DEBUGFILE", file.c_str(), 1);
    EXPECT_EXIT(
        {
          DsnOfItsOwn(dsn);
          umask(022);
          SQLHENV env = SQL_NULL_HENV;
          SQLHDBC dbc = SQL_NULL_HDBC;
          SQLHSTMT st = SQL_NULL_HSTMT;
          SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
          SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
          SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
          const std::string conn = std::string("DSN=") + dsn + ";UID=scott;PWD=tiger;Password=Spare4";
          if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                              SQL_DRIVER_NOPROMPT)))
            exit(4);
          SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
          // Refused by the stand-in (users are the administrator's), traced all the same.
          SQLExecDirect(st, (SQLCHAR *)"alter user scott identified by NewSecret9 replace tiger", SQL_NTS);
          SQLExecDirect(st, (SQLCHAR *)"create user u2 identified by \"two words\"", SQL_NTS);
          SQLPrepare(st, (SQLCHAR *)"begin execute immediate 'alter user u2 identified by Inner7'; end;", SQL_NTS);
          SQLExecDirect(st, (SQLCHAR *)"alter user scott identified/**/by Hidden3", SQL_NTS);
          SQLExecDirect(st, (SQLCHAR *)"alter user scott identified by values 'S:FEEDC0DE;H:11'", SQL_NTS);
          SQLFreeHandle(SQL_HANDLE_STMT, st);
          SQLDisconnect(dbc);
          SQLFreeHandle(SQL_HANDLE_DBC, dbc);
          SQLFreeHandle(SQL_HANDLE_ENV, env);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(file);
    EXPECT_THAT(text, HasSubstr("alter user scott identified by *** replace ***")) << dsn;
    EXPECT_THAT(text, HasSubstr("create user u2 identified by ***")) << dsn;
    EXPECT_THAT(text, HasSubstr("alter user u2 identified by ***'")) << dsn;
    EXPECT_THAT(text, HasSubstr("alter user scott identified/**/by ***")) << dsn;
    EXPECT_THAT(text, HasSubstr("alter user scott identified by values '***'")) << dsn;
    for (const char *secret : {"tiger", "NewSecret9", "two words", "Inner7", "Hidden3", "FEEDC0DE", "Spare4",
                               "an older trace"})
      EXPECT_THAT(text, Not(HasSubstr(secret))) << dsn;
    struct stat sb {};
    ASSERT_EQ(0, stat(file.c_str(), &sb));
    EXPECT_EQ(0600u, sb.st_mode & 0777) << dsn;
  }
}

// A connection string's password written with blanks around its '=' (a
// logon refused: the reader takes no such key) stays out of the trace of
// either driver: neither the call's traced argument nor the driver's own
// line of the string shows it.
TEST_F(TraceDm, PasswordsWithBlanksAroundTheirKeyAreMasked) {
  const std::string dir = ScratchDir();
  const char *const forms[] = {"PWD = Blank1", "pwd =Blank2", "PWD= Blank3", "Password = Blank4", "PWD\t=\tBlank5"};
  for (const char *dsn : {"trdm_w", "trdm_a"}) {
    const std::string file = dir + "/" + dsn + "_blanks.trc";
    setenv("TVX_DEBUGFILE", file.c_str(), 1);
    EXPECT_EXIT(
        {
          DsnOfItsOwn(dsn);
          SQLHENV env = SQL_NULL_HENV;
          SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
          SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
          for (const char *form : forms) {
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            const std::string conn = std::string("DSN=") + dsn + ";UID=scott;" + form;
            if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT)))
              SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
          }
          SQLFreeHandle(SQL_HANDLE_ENV, env);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(file);
    EXPECT_THAT(text, HasSubstr("connStr=[DSN=")) << dsn;
    for (const char *secret : {"Blank1", "Blank2", "Blank3", "Blank4", "Blank5"})
      EXPECT_THAT(text, Not(HasSubstr(secret))) << dsn;
  }
}

// A symbolic link at the trace's name is not followed by either driver: its
// target keeps what it held.
TEST_F(TraceDm, ALinkAtTheTracesNameIsNotFollowed) {
  const std::string dir = ScratchDir();
  const std::string target = dir + "/target";
  std::ofstream(target) << "precious\n";
  for (const char *dsn : {"kvd_w", "kvd_a"}) {
    const std::string link = dir + "/" + dsn + ".trc";
    setenv("TVX_DEBUGFILE", link.c_str(), 1);
    EXPECT_EXIT(
        {
          unlink(link.c_str());
          if (symlink(target.c_str(), link.c_str()) != 0) exit(5);
          harness::DmInit();
          Session(dsn);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(target), "precious\n") << dsn;
  }
}

TEST_F(TraceDm, DebugFileOfTheDriversOwnSection) {
  const std::string dir = ScratchDir();
  unsetenv("TVX_DEBUGFILE");
  for (const char *dsn : {"kvd_a", "kvd_w"}) {
    EXPECT_EXIT(
        {
          const auto &files = harness::DmInit();
          // DebugFile in the Unicode driver's section only.
          std::string inst = ReadFile(files.odbcinst);
          const std::string head = std::string("[") + harness::kDmUnicode + "]\n";
          const size_t at = inst.find(head);
          if (at == std::string::npos) exit(6);
          inst.insert(at + head.size(), "DebugFile = " + dir + "/own_$$.trc\n");
          std::ofstream(files.odbcinst) << inst;
          Session(dsn);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(dir + "/own_$.trc");
    if (std::string(dsn) == "kvd_a") {
      EXPECT_EQ(text, "");  // another section: no trace
    } else {
      EXPECT_THAT(text, HasSubstr("** Zezuzeru ODBC Trace file for "));
      EXPECT_THAT(text, HasSubstr("SQLConnectW hDbc="));
      EXPECT_THAT(text, HasSubstr("** normal end **\n"));
    }
  }
}

TEST_F(TraceDm, StderrTraceAndNoTraceWithoutConfiguration) {
  EXPECT_EXIT(
      {
        setenv("TVX_DEBUGFILE", "stderr", 1);
        harness::DmInit();
        Session("kvd_w");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "Zezuzeru ODBC Trace file for .*SQLConnectW hDbc=");
  EXPECT_EXIT(
      {
        unsetenv("TVX_DEBUGFILE");
        harness::DmInit();
        Session("kvd_w");
        exit(0);
      },
      ::testing::ExitedWithCode(0), Not(HasSubstr("Zezuzeru ODBC Trace")));
}

}  // namespace
