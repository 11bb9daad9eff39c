/*
 * Tests the trace module. TraceOpen takes a file name from TVX_DEBUGFILE, or else from DebugFile
 * in the driver's own odbcinst.ini section, expands it, and opens the ODBC or XA stream. TraceODBC
 * and TraceXA write lines to those streams, masking passwords as they go, and TraceLogEmit sends
 * log_msg lines through the same path. TraceClose writes the foot lines and ends a stream. Trace
 * state is process-wide (g_traceLevel and the open streams), so each test opens and closes within
 * its own body, and the fixture closes both streams again afterwards.
 */
#include "odbc/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc/setup.h"
#include "util/log.h"
#include "util/strutil.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// A missing file reads as an empty string, so an absent trace can be checked like an empty one.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// access follows symbolic links, so a dangling link counts as missing.
bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Each test gets a new directory from mkdtemp. TVX_DEBUGFILE is cleared so that only what the test
// itself sets names the trace.
struct TraceTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/kvd_trace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    unsetenv("TVX_DEBUGFILE");
  }
  void TearDown() override {
    // Both streams are closed even after a failed assertion, because the next test's TraceIsOn
    // checks depend on no stream being left open. XA is closed first because its close writes into
    // the ODBC stream.
    TraceClose(TRACE_XA);
    TraceClose(TRACE_ODBC);
    unsetenv("TVX_DEBUGFILE");
    std::string cmd = "rm -rf " + dir;
    (void)system(cmd.c_str());
  }
};

// Worked cases: "$$" gives one "$"; an unknown pair such as "$Q" gives nothing; a lone "$" at the
// end is dropped. $P and $p give the pid, $U the user name, and $H or $h the HOME directory. The
// XA kind appends "-xa" after expansion, so "/tmp/t" becomes "/tmp/t-xa".
TEST_F(TraceTest, NameExpansion) {
  char pid[32];
  snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
  struct passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // A fixed HOME makes the $H expansion predictable.
  setenv("HOME", "/home/tester", 1);
  struct {
    const char *name;
    int kind;
    std::string want;
  } cases[] = {
      {"/tmp/a$$b", TRACE_ODBC, "/tmp/a$b"},
      {"/tmp/x$Qy", TRACE_ODBC, "/tmp/xy"},  // unknown pair dropped
      {"/tmp/end$", TRACE_ODBC, "/tmp/end"},
      {"/tmp/p$P.$p", TRACE_ODBC, std::string("/tmp/p") + pid + "." + pid},
      {"/tmp/u$U", TRACE_ODBC, std::string("/tmp/u") + pw->pw_name},
      {"$Htrace", TRACE_ODBC, "/home/tester/trace"},
      {"$htrace", TRACE_XA, "/home/tester/trace-xa"},
      {"/tmp/t", TRACE_XA, "/tmp/t-xa"},
  };
  for (const auto &c : cases) {
    // The result is heap memory that the caller frees.
    char *got = TraceExpandName(c.name, c.kind);
    EXPECT_EQ(std::string(got), c.want) << c.name;
    free(got);
  }
  // With a trailing slash on HOME, "$Hx" still gives a single slash before "x".
  setenv("HOME", "/home/tester/", 1);  // no doubled slash
  char *got = TraceExpandName("$Hx", TRACE_ODBC);
  EXPECT_STREQ(got, "/home/tester/x");
  free(got);
  // $T expands to date and time as eight digits, a dash and six digits.
  got = TraceExpandName("/tmp/t$T.log", TRACE_ODBC);
  EXPECT_THAT(std::string(got), MatchesRegex("/tmp/t[0-9]{8}-[0-9]{6}\\.log"));
  free(got);
}

TEST_F(TraceTest, FileTraceHeadLinesCallLinesAndFoot) {
  // The expected path is built from getpid because $P expands to the pid.
  setenv("TVX_DEBUGFILE", (dir + "/odbc_$P.log").c_str(), 1);
  const std::string file = dir + "/odbc_" + std::to_string(getpid()) + ".log";
  EXPECT_FALSE(TraceIsOn());
  TraceOpen(TRACE_ODBC);
  ASSERT_TRUE(TraceIsOn());
  // A file trace sets the level to TRACE_FILES; the stderr test below expects TRACE_STDERR.
  EXPECT_EQ(g_traceLevel.load(), TRACE_FILES);
  // The formatted arguments come out as "[1] SQLConnect hDbc=20000". The leading "\n" gives the
  // blank line before a call line, and the trace adds the closing newline itself.
  TraceODBC("\n[%lX] SQL%s hDbc=%lX", 1ul, "Connect", 0x20000ul);
  // TraceClose returns the stream it ended. A second close returns nullptr and does nothing else.
  FILE *closed = TraceClose(TRACE_ODBC);
  EXPECT_NE(closed, nullptr);
  EXPECT_FALSE(TraceIsOn());
  EXPECT_EQ(TraceClose(TRACE_ODBC), nullptr);
  // A write after the close must not reach the file.
  TraceODBC("after close");
  const std::string text = ReadFile(file);
  // The head line names the running program as get_program_name reports it.
  const std::string head = std::string("^\\*\\* Zezuzeru ODBC Trace file for ") + get_program_name() + " \\*\\*\n";
  EXPECT_THAT(text, ContainsRegex(head));
  EXPECT_THAT(text, ContainsRegex("\n\\*\\* started on [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4} \\*\\*\n"));
  EXPECT_THAT(text, HasSubstr("\n\n[1] SQLConnect hDbc=20000\n"));
  EXPECT_THAT(text, ContainsRegex("\n\n\\*\\* finished on [^\n]* \\*\\*\n\\*\\* normal end \\*\\*\n$"));
  EXPECT_THAT(text, Not(HasSubstr("after close")));
}

TEST_F(TraceTest, XaTraceUsesTheSameNameWithSuffixAndClosesAlone) {
  // One name serves both streams: "tr" for ODBC and "tr-xa" for XA.
  setenv("TVX_DEBUGFILE", (dir + "/tr").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  TraceOpen(TRACE_XA);
  ASSERT_TRUE(Exists(dir + "/tr"));
  ASSERT_TRUE(Exists(dir + "/tr-xa"));
  // As the expected text shows, a first argument of 1 prefixes the line with a bracketed number
  // and 0 writes it bare.
  TraceXA(1, "xa_open rc=%d", 0);
  TraceXA(0, "plain");
  EXPECT_NE(TraceClose(TRACE_XA), nullptr);
  EXPECT_TRUE(TraceIsOn());  // the ODBC stream stays
  TraceODBC("still here");
  // Once the XA stream is closed, its lines are dropped.
  TraceXA(0, "dropped");
  TraceClose(TRACE_ODBC);
  const std::string xa = ReadFile(dir + "/tr-xa");
  EXPECT_THAT(xa, MatchesRegex("\\*\\* Zezuzeru XA Trace File \\*\\*\n\\*\\* started on [^\n]*\n\n\n"
                               "\\[[0-9]+\\] xa_open rc=0\nplain\n"));
  const std::string odbc = ReadFile(dir + "/tr");
  // The XA close writes its foot lines into the ODBC stream.
  EXPECT_THAT(odbc, ContainsRegex("normal end \\*\\*\nstill here\n"));
}

// A name in a directory that does not exist gives no trace, a null stream, and writes that are
// ignored. An empty name also gives none.
TEST_F(TraceTest, UnwritableNameMeansNoTrace) {
  setenv("TVX_DEBUGFILE", (dir + "/no/such/dir/trace").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  EXPECT_FALSE(TraceIsOn());
  EXPECT_EQ(TraceODBCStream(), nullptr);
  TraceODBC("nothing");
  setenv("TVX_DEBUGFILE", "", 1);
  TraceOpen(TRACE_ODBC);
  EXPECT_FALSE(TraceIsOn());
}

// The child is forked fresh so that its stderr is the one the death-test matcher reads. The final
// fprintf proves that TraceClose did not fclose stderr.
TEST_F(TraceTest, StderrTraceNeverClosesStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TVX_DEBUGFILE", "stderr", 1);
        TraceOpen(TRACE_ODBC);
        TraceOpen(TRACE_XA);
        if (g_traceLevel.load() != TRACE_STDERR) exit(2);
        TraceODBC("line one");
        TraceClose(TRACE_ODBC);
        TraceClose(TRACE_XA);
        fprintf(stderr, "stderr still open\n");
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Zezuzeru ODBC Trace file for .*Zezuzeru XA Trace File.*line one\n.*normal end.*stderr still open\n");
}

TEST_F(TraceTest, PasswordsNeverReachTheTrace) {
  setenv("TVX_DEBUGFILE", (dir + "/pw").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  // The sink routes log_msg output into the ODBC trace, so the same masking applies to log lines.
  LogSink *sink = log_sink_new(TraceLogEmit, nullptr, 7, 0xFFFFFFFF, 0);
  TraceODBC("connStr=[DSN=x;UID=scott;PWD=tiger;SERVER=y]");
  TraceODBC("DSN=%s;UID=%s;pwd={ti;ger}", "x", "u");
  TraceODBC("PWD=a");
  // Masking is bounded at the keyword, so a key that only ends in PWD is left as it is.
  TraceODBC("SPWD=kept");  // only the keyword itself
  TraceODBC("DSN=x;Password=secret5;UID=u");
  // A braced value is masked whole, including the ';' inside the braces.
  TraceODBC("DSN=x;password={sec;ret6}");
  log_msg(LOG_ERR, nullptr, 0, "login with PWD=%s failed", "hunter2");
  // The sink is removed before the trace closes, the reverse of the order in which they were set
  // up.
  log_sink_close(sink);
  free(sink);
  TraceClose(TRACE_ODBC);
  const std::string text = ReadFile(dir + "/pw");
  EXPECT_THAT(text, HasSubstr("connStr=[DSN=x;UID=scott;PWD=***;SERVER=y]\n"));
  EXPECT_THAT(text, HasSubstr("DSN=x;UID=u;pwd=***\n"));
  EXPECT_THAT(text, HasSubstr("\nPWD=***\n"));
  EXPECT_THAT(text, HasSubstr("SPWD=kept\n"));
  EXPECT_THAT(text, HasSubstr("login with PWD=*** failed\n"));
  EXPECT_THAT(text, HasSubstr("DSN=x;Password=***;UID=u\n"));
  EXPECT_THAT(text, HasSubstr("DSN=x;password=***\n"));
  for (const char *secret : {"tiger", "ti;ger", "hunter2", "secret5", "ret6"}) EXPECT_THAT(text, Not(HasSubstr(secret)));
}

// Whatever line carries a connection string (an application's, traced as
// its call's argument), a password key with blanks or tabs around its '='
// is masked as one without.
TEST_F(TraceTest, PasswordsWrittenWithBlanksAroundTheirKeyAreMasked) {
  setenv("TVX_DEBUGFILE", (dir + "/blanks").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  const struct {
    const char *line, *masked;
  } cases[] = {
      {"DSN=x;PWD = Blank1;UID=u", "DSN=x;PWD = ***;UID=u"},
      {"DSN=x;pwd =Blank2", "DSN=x;pwd =***"},
      {"  InConnectionString=DSN=x;PWD= Blank3", "  InConnectionString=DSN=x;PWD= ***"},
      {"DSN=x;Password = Blank4;", "DSN=x;Password = ***;"},
      {"DSN=x;PWD\t=\t{Br;aced5}", "DSN=x;PWD\t=\t***"},
      {"SPWD = kept1; PWD is kept2", "SPWD = kept1; PWD is kept2"},
  };
  // Passing the line through "%s" keeps its '%' and braces from being read as a format, and
  // masking runs on the formatted text.
  for (const auto &c : cases) TraceODBC("%s", c.line);
  TraceClose(TRACE_ODBC);
  const std::string text = ReadFile(dir + "/blanks");
  for (const auto &c : cases) EXPECT_THAT(text, HasSubstr(std::string(c.masked) + "\n")) << c.line;
  for (const char *secret : {"Blank1", "Blank2", "Blank3", "Blank4", "Br;aced5", "aced5"})
    EXPECT_THAT(text, Not(HasSubstr(secret)));
}

// SQL that sets a password (IDENTIFIED BY, with ALTER USER's REPLACE of
// the old one) is traced with the passwords masked, quoted ones whole,
// also inside a string literal a stored unit runs, in call lines and in
// log lines alike.
TEST_F(TraceTest, IdentifiedByPasswordsAreMaskedInTracedSql) {
  setenv("TVX_DEBUGFILE", (dir + "/sql").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  LogSink *sink = log_sink_new(TraceLogEmit, nullptr, 7, 0xFFFFFFFF, 0);
  const struct {
    const char *sql, *traced;
  } cases[] = {
      {"alter user scott identified by Secret1", "alter user scott identified by ***"},
      {"create user u identified by \"x y\" default tablespace users",
       "create user u identified by *** default tablespace users"},
      {"ALTER USER scott IDENTIFIED\n  BY\tnewpw REPLACE oldpw;", "ALTER USER scott IDENTIFIED\n  BY\t*** REPLACE ***;"},
      {"begin execute immediate 'alter user x identified by p@ss!'; end;",
       "begin execute immediate 'alter user x identified by ***'; end;"},
      {"create database link l connect to u identified by lnkpw using 'db'",
       "create database link l connect to u identified by *** using 'db'"},
      {"select 'DSN=x;PWD=dsnpw' from dual", "select 'DSN=x;PWD=*** from dual"},
      {"alter user scott identified by a", "alter user scott identified by ***"},
      // Comments may stand between the words, and the password follow a quote at once.
      {"alter user scott identified/**/by Comment1", "alter user scott identified/**/by ***"},
      {"alter user scott identified /* x */ by/*y*/Comment2", "alter user scott identified /* x */ by/*y*/***"},
      {"alter user scott identified -- new\n by Comment3", "alter user scott identified -- new\n by ***"},
      {"create user u identified by\"q w\"", "create user u identified by***"},
      // A password hash given as is.
      {"alter user scott identified by values 'S:0A1B2C;H:77'", "alter user scott identified by values '***'"},
      {"alter user scott identified by values '0A1B2C3D4E5F'", "alter user scott identified by values '***'"},
      {"begin execute immediate 'alter user x identified by values ''HASH99'''; end;",
       "begin execute immediate 'alter user x identified by values ''***'''; end;"},
      // Not the clause: the words must stand alone and in order.
      {"select unidentified by_name from t", "select unidentified by_name from t"},
      {"select identified from t", "select identified from t"},
  };
  // The brackets fix where each traced statement begins and ends, so HasSubstr matches it exactly.
  // In the quoted DSN case, the mask takes the value up to the blank, closing quote included.
  for (const auto &c : cases) TraceODBC("  [%s]", c.sql);
  log_msg(LOG_ERR, nullptr, 0, "failed: alter user hr identified by logpw");
  log_sink_close(sink);
  free(sink);
  TraceClose(TRACE_ODBC);
  const std::string text = ReadFile(dir + "/sql");
  for (const auto &c : cases) EXPECT_THAT(text, HasSubstr(std::string("  [") + c.traced + "]\n")) << c.sql;
  EXPECT_THAT(text, HasSubstr("failed: alter user hr identified by ***\n"));
  // "Comment" covers Comment1 to Comment3 at once.
  for (const char *secret : {"Secret1", "x y", "newpw", "oldpw", "p@ss", "lnkpw", "dsnpw", "logpw", "Comment", "q w",
                             "0A1B2C", "HASH99"})
    EXPECT_THAT(text, Not(HasSubstr(secret)));
}

// A trace file holds statements and connection details: it is created for
// its owner alone, whatever the umask.
TEST_F(TraceTest, TraceFilesAreCreatedForTheOwnerAlone) {
  // Both a permissive and an empty umask must still give mode 0600, for the ODBC file and for its
  // -xa twin.
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    const std::string file = dir + "/mode" + std::to_string(mask);
    setenv("TVX_DEBUGFILE", file.c_str(), 1);
    // Only file creation runs under the test umask; the old umask is back before the closes.
    const mode_t before = umask(mask);
    TraceOpen(TRACE_ODBC);
    TraceOpen(TRACE_XA);
    umask(before);
    TraceClose(TRACE_XA);
    TraceClose(TRACE_ODBC);
    for (const std::string &f : {file, file + "-xa"}) {
      struct stat st {};
      ASSERT_EQ(0, stat(f.c_str(), &st)) << f;
      EXPECT_EQ(0600u, st.st_mode & 0777) << f << " under umask " << mask;
    }
  }
}

// An existing trace file is emptied and made its owner's alone before
// anything goes in; a symbolic link at the trace's name is not followed:
// no trace, and the link's target untouched.
TEST_F(TraceTest, TraceFilesAreNeverSharedNorLinks) {
  // A pre-existing file that others can read must come out truncated and at mode 0600.
  const std::string loose = dir + "/loose";
  std::ofstream(loose) << "old content\n";
  ASSERT_EQ(0, chmod(loose.c_str(), 0644));
  setenv("TVX_DEBUGFILE", loose.c_str(), 1);
  TraceOpen(TRACE_ODBC);
  ASSERT_TRUE(TraceIsOn());
  TraceODBC("traced line");
  TraceClose(TRACE_ODBC);
  struct stat st {};
  ASSERT_EQ(0, stat(loose.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string text = ReadFile(loose);
  EXPECT_THAT(text, HasSubstr("traced line\n"));
  EXPECT_THAT(text, Not(HasSubstr("old content")));

  const std::string target = dir + "/target", link = dir + "/link";
  std::ofstream(target) << "precious\n";
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  // With a link at the trace name, opening fails. The target keeps both its content and its 0644
  // mode.
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  setenv("TVX_DEBUGFILE", link.c_str(), 1);
  TraceOpen(TRACE_ODBC);
  EXPECT_FALSE(TraceIsOn());
  TraceODBC("must not land");
  TraceClose(TRACE_ODBC);
  EXPECT_EQ(ReadFile(target), "precious\n");
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

// A log line too long for one trace line is cut, and still ends its line:
// the next line starts on its own.
TEST_F(TraceTest, CutLogLinesEndTheirLine) {
  setenv("TVX_DEBUGFILE", (dir + "/long").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  LogSink *sink = log_sink_new(TraceLogEmit, nullptr, 7, 0xFFFFFFFF, 0);
  // The lengths straddle 1024 so that the cut point is crossed. Each run of 'y' must be alone on
  // its line, and exactly five such lines must appear.
  for (size_t n : {1000, 1022, 1023, 1024, 4000}) log_msg(LOG_ERR, nullptr, 0, "%s", std::string(n, 'y').c_str());
  log_msg(LOG_ERR, nullptr, 0, "next line");
  log_sink_close(sink);
  free(sink);
  TraceClose(TRACE_ODBC);
  std::istringstream in(ReadFile(dir + "/long"));
  std::string line;
  int longLines = 0;
  bool next = false;
  while (std::getline(in, line)) {
    if (line.find("yyyy") != std::string::npos) {
      EXPECT_THAT(line, MatchesRegex("y+")) << "glued to the line after it";
      ++longLines;
    }
    next = next || line == "next line";
  }
  EXPECT_EQ(longLines, 5);
  EXPECT_TRUE(next);
}

// Four threads of 200 lines make 800. A torn or interleaved write would break either the regex or
// the count.
TEST_F(TraceTest, LinesOfManyThreadsNeverInterleave) {
  setenv("TVX_DEBUGFILE", (dir + "/mt").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  std::vector<std::thread> threads;
  const std::string payload(300, 'x');
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < 200; ++i) TraceODBC("<%d:%d %s>", t, i, payload.c_str());
    });
  for (auto &th : threads) th.join();
  TraceClose(TRACE_ODBC);
  std::istringstream in(ReadFile(dir + "/mt"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // Head, foot and blank lines are skipped; only payload lines are counted.
    if (line.empty() || line[0] != '<') continue;
    EXPECT_THAT(line, MatchesRegex("<[0-3]:[0-9]+ x{300}>"));
    ++count;
  }
  EXPECT_EQ(count, 800);
}

// A 10000-character line with its password masked at the very end shows that call lines are not
// cut the way log lines are.
TEST_F(TraceTest, LongLinesAreWrittenWhole) {
  setenv("TVX_DEBUGFILE", (dir + "/long").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  const std::string big(10000, 'q');
  TraceODBC("%s;PWD=z", big.c_str());
  TraceClose(TRACE_ODBC);
  EXPECT_THAT(ReadFile(dir + "/long"), HasSubstr(big + ";PWD=***\n"));
}

// "DebugFile" of the driver's own odbcinst.ini section names the trace when
// TVX_DEBUGFILE is not set. The section is found by its Driver= path, here
// this test program's own path.
TEST_F(TraceTest, DebugFileFromOwnOdbcinstSection) {
  // Only the section whose Driver= equals this program's path counts. "$$" expands to "$", so the
  // trace lands in "dbg_$.log".
  std::ofstream ini(dir + "/odbcinst.ini");
  ini << "[Other Driver]\nDriver=/usr/lib/none.so\nDebugFile=" << dir << "/wrong.log\n\n"
      << "[Zezuzeru Test]\nDriver=" << SetupOwnPath() << "\nDebugFile=" << dir << "/dbg_$$.log\n";
  ini.close();
  // These point the odbcinst.ini lookup at the file written above.
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  char section[128];
  // Zero means the program's own section was found and its name copied into the buffer.
  ASSERT_EQ(SetupFindOwnSection(section, sizeof section), 0);
  EXPECT_STREQ(section, "Zezuzeru Test");
  TraceOpen(TRACE_ODBC);
  EXPECT_TRUE(TraceIsOn());
  TraceODBC("from odbcinst");
  TraceClose(TRACE_ODBC);
  EXPECT_THAT(ReadFile(dir + "/dbg_$.log"), HasSubstr("from odbcinst\n"));
  // The other section's DebugFile is never used.
  EXPECT_FALSE(Exists(dir + "/wrong.log"));
  // TVX_DEBUGFILE wins.
  setenv("TVX_DEBUGFILE", (dir + "/env.log").c_str(), 1);
  // With TVX_DEBUGFILE set again, it takes precedence over DebugFile.
  TraceOpen(TRACE_ODBC);
  TraceClose(TRACE_ODBC);
  EXPECT_TRUE(Exists(dir + "/env.log"));
  // Cleared so that later tests do not read this ini.
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINSTINI");
}

}  // namespace
