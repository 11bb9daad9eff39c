// Logon, server version, errors as ORA- records, what a name without its
// owner names, transactions across two sessions, cancel and non-blocking execution, connection pools and the
// test-only fault injection.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "oci_fixture.h"

using namespace ocitest;

TEST_F(OciTest, LogonChecksUserAndPasswordAgainstTheDatabase) {
  Conn good(db.dir, "scott", "tiger");
  EXPECT_EQ(OCI_SUCCESS, good.logon_status) << errtext(good.err);
  // User names are not case-sensitive, passwords are.
  Conn upper(db.dir, "SCOTT", "tiger");
  EXPECT_EQ(OCI_SUCCESS, upper.logon_status);

  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"scott", "TIGER"}, {"scott", " "}, {"nobody", "tiger"}, {"", ""}};
  for (const auto& c : cases) {
    Conn bad(db.dir, c.user, c.password);
    EXPECT_EQ(OCI_ERROR, bad.logon_status) << c.user << "/" << c.password;
    EXPECT_EQ("ORA-01017: invalid username/password; logon denied\n", bad.logon_error);
  }
}

// Logons keep the catalog and ended sessions' files open between them: what
// the catalog says now, and the files a schema has now, are what a logon gets.
TEST_F(OciTest, LogonsFollowTheCatalogAndSchemaFilesAsTheyAreNow) {
  char msg[256];
  {
    Conn scott(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott.ok()) << scott.logon_error;
    scott.run("create table t (n number)");
    scott.run("grant select on t to public");
  }
  ASSERT_EQ(0, ocilite_user_password(db.dir.c_str(), "scott", "lion", msg, sizeof msg)) << msg;
  EXPECT_EQ(OCI_ERROR, Conn(db.dir, "scott", "tiger").logon_status);
  EXPECT_TRUE(Conn(db.dir, "scott", "lion").ok());
  // A user made after the last logon is found, one dropped is gone.
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "newbie", "pw", msg, sizeof msg)) << msg;
  {
    Conn newbie(db.dir, "newbie", "pw");
    ASSERT_TRUE(newbie.ok()) << newbie.logon_error;
    EXPECT_EQ("0", newbie.scalar("select count(*) from scott.t"));
  }
  ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "scott", msg, sizeof msg)) << msg;
  EXPECT_EQ(OCI_ERROR, Conn(db.dir, "scott", "lion").logon_status);
  // The same user made again starts with an empty schema.
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "scott", "tiger", msg, sizeof msg)) << msg;
  {
    Conn scott(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott.ok()) << scott.logon_error;
    EXPECT_NE(OCI_SUCCESS, scott.exec("select count(*) from t"));
  }
  // A database made anew in the same directory is another catalog.
  std::filesystem::remove_all(db.dir);
  ASSERT_EQ(0, ocilite_db_create(db.dir.c_str(), msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "scott", "puma", msg, sizeof msg)) << msg;
  Conn fresh(db.dir, "scott", "tiger");
  EXPECT_EQ(OCI_ERROR, fresh.logon_status);
  EXPECT_EQ("ORA-01017: invalid username/password; logon denied\n", fresh.logon_error);
  EXPECT_TRUE(Conn(db.dir, "scott", "puma").ok());
}

// A logon after another of the same user ended starts as the first one did:
// nothing the ended session set, made uncommitted or read stays, and what
// other sessions did meanwhile is there.
TEST_F(OciTest, ALogonAfterAnEndedSessionStartsAfresh) {
  {
    Conn scott(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott.ok()) << scott.logon_error;
    scott.run("create table t (n number)");
    scott.run("create sequence s");
    scott.run("create synonym mine for t");
    EXPECT_EQ("1", scott.scalar("select s.nextval from dual"));
    scott.run("alter session set nls_date_format = 'YYYY'");
    scott.run("insert into t values (1)");  // never committed
  }
  {
    GrantPublicSynonyms(db.dir, "hr");
    Conn hr(db.dir, "hr", "Secret1");
    hr.run("create table h (n number)");
    hr.run("create public synonym everyone for h");
    hr.run("grant select on h to scott");
    hr.run("insert into h values (7)");
    ASSERT_EQ(OCI_SUCCESS, hr.exec("commit"));
  }
  for (int round = 0; round < 2; ++round) {
    Conn scott(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott.ok()) << scott.logon_error;
    EXPECT_EQ("0", scott.scalar("select count(*) from mine")) << round;
    EXPECT_EQ("7", scott.scalar("select n from everyone")) << round;
    EXPECT_EQ(OCI_ERROR, scott.exec("select s.currval from dual")) << round;
    EXPECT_EQ(8002, errcode(scott.err)) << round;
    EXPECT_EQ("01-JAN-00", scott.scalar("select to_char(to_date('2000-01-01', 'YYYY-MM-DD')) from dual")) << round;
    EXPECT_EQ("SCOTT", scott.scalar("select user from dual")) << round;
  }
}

// A forked child logs on with its own connections, never its parent's kept
// ones, and its exit leaves the parent's files alone.
TEST_F(OciTest, AForkedChildLogsOnByItself) {
  {
    Conn scott(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott.ok()) << scott.logon_error;
    scott.run("create table t (n number)");
  }
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    int code = 0;
    {
      Conn scott(db.dir, "scott", "tiger");
      if (!scott.ok() || scott.exec("insert into t values (5)") != OCI_SUCCESS || scott.exec("commit") != OCI_SUCCESS)
        code = 3;
    }
    std::exit(code);  // with the exit handlers
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  EXPECT_EQ("5", scott.scalar("select n from t"));
  scott.run("insert into t values (6)");
  ASSERT_EQ(OCI_SUCCESS, scott.exec("commit"));
  EXPECT_EQ("2", scott.scalar("select count(*) from t"));
}

// A process that exits with a session still open ends it after the library
// closed what it keeps between logons (an exit handler of the application,
// or a driver unloaded at exit): the session still ends cleanly and its
// committed work stays.
TEST_F(OciTest, ASessionEndedAfterTheLibraryClosedItsKeptConnectionsEndsCleanly) {
  // In a child with no logon before this test's own.
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    static Conn* live = nullptr;
    // Registered before this process's first logon (when the test runs
    // alone): it runs after the exit handlers the library registers then.
    std::atexit([] { delete live; });
    {
      Conn first(db.dir, "scott", "tiger");
      if (first.exec("create table t (n number)") != OCI_SUCCESS) std::_Exit(2);
    }
    live = new Conn(db.dir, "scott", "tiger");
    if (!live->ok() || live->exec("insert into t values (9)") != OCI_SUCCESS || live->exec("commit") != OCI_SUCCESS)
      std::_Exit(3);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  Conn scott(db.dir, "scott", "tiger");
  EXPECT_EQ("9", scott.scalar("select n from t"));
}

TEST_F(OciTest, ConnectIdentifierNamesTheDatabase) {
  // What is not a database says why, names the directory tried and how to
  // make one.
  std::filesystem::create_directories(db.dir + "/empty");
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("HOME", top.c_str(), 1);
  const std::string no_client =
      " is an Oracle server's connect identifier, and this build of the drivers has no Oracle client: it opens only "
      "databases of the embedded default, which are directories (ocilite-admin create DIR makes one); build against "
      "an Oracle client (-DKVD_USE_REAL_OCI=ON) to reach a server";
  const std::string descriptor = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SID=ORCL)))";
  const struct {
    std::string id, default_db, why, root = "";
  } missing_cases[] = {
      {db.dir + "/missing", "",
       "database directory " + db.dir + "/missing does not exist (make it with: ocilite-admin create " + db.dir +
           "/missing)"},
      {db.dir + "/empty", "",
       "directory " + db.dir + "/empty holds no database (no ocilite_catalog.db; make one with: ocilite-admin create " +
           db.dir + "/empty)"},
      // No identifier (a misspelt SQLNETConnect): the default, and whence.
      {" ", db.dir + "/nodefault",
       "no connect identifier was given (the data source has no SQLNETConnect), so the default database " + db.dir +
           "/nodefault ($OCILITE_DEFAULT_DB) was used: database directory " + db.dir +
           "/nodefault does not exist (make it with: ocilite-admin create " + db.dir + "/nodefault)"},
      {"", "",
       "no connect identifier was given (the data source has no SQLNETConnect), so the default database " + top +
           "/.ocilite/default (~/.ocilite/default) was used: database directory " + top +
           "/.ocilite/default does not exist (make it with: ocilite-admin create " + top + "/.ocilite/default)"},
      // A server's identifiers: this build reaches no server.
      {"//dbhost:1521/ORCL", "", "//dbhost:1521/ORCL" + no_client},
      {" dbhost:1521/ORCL ", "", "dbhost:1521/ORCL" + no_client},
      {descriptor, "", descriptor + no_client},
      // A plain name was looked for under $OCILITE_ROOT too: made there.
      {"kvd_no_such_sales", "",
       "no database directory kvd_no_such_sales here, nor " + top + "/root/kvd_no_such_sales under $OCILITE_ROOT (make "
       "it with: ocilite-admin create " + top + "/root/kvd_no_such_sales)",
       top + "/root"},
  };
  for (const auto& c : missing_cases) {
    if (c.root.empty())
      unsetenv("OCILITE_ROOT");
    else
      setenv("OCILITE_ROOT", c.root.c_str(), 1);
    if (c.default_db.empty())
      unsetenv("OCILITE_DEFAULT_DB");
    else
      setenv("OCILITE_DEFAULT_DB", c.default_db.c_str(), 1);
    Conn missing(c.id, "scott", "tiger");
    EXPECT_EQ(OCI_ERROR, missing.logon_status);
    EXPECT_EQ("ORA-12154: TNS:could not resolve the connect identifier specified: " + c.why + "\n",
              missing.logon_error);
  }
  unsetenv("OCILITE_ROOT");
  // The administration functions say the same of a missing directory.
  char msg[512];
  EXPECT_EQ(12154, ocilite_user_create((db.dir + "/missing").c_str(), "u", "p", msg, sizeof msg));
  EXPECT_EQ(std::string("ORA-12154: TNS:could not resolve the connect identifier specified: ") + missing_cases[0].why,
            msg);
  // The catalog file names its database as well as the directory does, and
  // ~ stands for the home directory, as in the default's own name.
  for (const std::string& id : {db.dir + "/ocilite_catalog.db", std::string("~/db"), std::string("~/db/")}) {
    Conn by_name(id, "scott", "tiger");
    EXPECT_TRUE(by_name.ok()) << id << ": " << by_name.logon_error;
  }
  // An empty identifier means the default database.
  setenv("OCILITE_DEFAULT_DB", db.dir.c_str(), 1);
  Conn by_default("", "scott", "tiger");
  EXPECT_TRUE(by_default.ok()) << by_default.logon_error;
  unsetenv("OCILITE_DEFAULT_DB");
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// A database whose directory this OS user may not write: the logon names
// the directory and the one permission missing (write: reading and
// searching are there), not "read-only access". Made by another account
// (as root makes /srv/...), the advice is to be granted it or to make a
// database of one's own; made by this account and then closed to writing
// (chmod -R a-w), that this account owns it. A child process runs the
// logon, as nobody when this one is root (root may write anywhere).
TEST_F(OciTest, ADatabaseThisUserMayNotWriteNamesThePermission) {
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  const bool root = geteuid() == 0;
  // The own database of the account that logs on, closed to writing.
  const std::string own = top + "/own";
  if (root) {
    ASSERT_EQ(0, chown(top.c_str(), 65534, 65534));
  }
  auto make_own_closed = [&own] {
    char msg[512];
    return ocilite_db_create(own.c_str(), msg, sizeof msg) == 0 &&
           ocilite_user_create(own.c_str(), "scott", "tiger", msg, sizeof msg) == 0 &&
           chmod((own + "/ocilite_catalog.db").c_str(), 0444) == 0 && chmod((own + "/SCOTT.db").c_str(), 0444) == 0 &&
           chmod(own.c_str(), 0555) == 0;
  };
  const struct {
    const char* whose;
    std::string dir;
    std::function<bool()> become;
    const char* advice;
    const char* not_advice;
  } cases[] = {
      {"another account's, shared for reading", db.dir, [] { return BecomeNobody(); },
       "or make a database of its own with ocilite-admin create", "owns it"},
      {"its own, closed to writing", own,
       [&] { return (!root || BecomeNobody()) && make_own_closed(); }, "this OS user owns it",
       "make a database of its own"},
  };
  // Shared by its maker: a new database is its maker's alone.
  ASSERT_EQ(0, chmod(db.dir.c_str(), 0755));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.whose);
    if (!root && k.dir == db.dir) continue;  // needs another account
    const std::string text = LogonInChild(k.dir, "scott", "tiger", k.become);
    EXPECT_EQ(0, text.rfind("ORA-27041: unable to open file: this OS user (uid ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("lacks write permission on the database directory " + k.dir + " ("))
        << text;
    EXPECT_NE(std::string::npos, text.find(k.advice)) << text;
    EXPECT_EQ(std::string::npos, text.find(k.not_advice)) << text;
    EXPECT_EQ(std::string::npos, text.find("ORA-16000")) << text;
  }
  chmod(own.c_str(), 0755);
}

// A database this OS user may read but not write opens when the session
// asks to be read-only: queries read its rows, writes answer ORA-16000, and
// the same logon not asked so still answers ORA-27041. Another account's
// shared database (as nobody when root) and one's own closed with chmod.
TEST_F(OciTest, AReadOnlySessionOpensADatabaseThisUserMayOnlyRead) {
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(top.c_str(), 65534, 65534));
  }
  const std::string admin = std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin";
  // Rows written by a process of their own: none stay in a WAL file.
  auto fill = [&admin](const std::string& dir) {
    return std::system(("'" + admin + "' sql '" + dir + "' scott tiger 'create table ro_t (n number)' >/dev/null && '" +
                        admin + "' sql '" + dir + "' scott tiger 'insert into ro_t values (42)' >/dev/null")
                           .c_str()) == 0;
  };
  // A schema's WAL and shared-memory files are read too.
  auto close_to_writing = [](const std::string& dir, mode_t dmode, mode_t fmode) {
    for (const char* f : {"/ocilite_catalog.db", "/SCOTT.db", "/SCOTT.db-wal", "/SCOTT.db-shm", "/HR.db", "/HR.db-wal",
                          "/HR.db-shm"})
      if (chmod((dir + f).c_str(), fmode) != 0) return false;
    return chmod(dir.c_str(), dmode) == 0;
  };
  auto read_only_work = [](const std::string& dir) {
    std::string out;
    {
      Conn ro(dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
      if (!ro.ok()) return "read-only logon: " + ro.logon_error;
      out += ro.scalar("select n from ro_t") + ";";
      out += ro.exec("insert into ro_t values (1)") == OCI_ERROR ? std::to_string(errcode(ro.err)) + ";" : "inserted;";
      out += ro.scalar("select count(*) from ro_t") + ";";
    }
    Conn rw(dir, "scott", "tiger");
    out += rw.ok() ? "logged on" : rw.logon_error;
    return out;
  };
  const std::string own = top + "/own";
  const struct {
    const char* whose;
    std::string dir;
    std::function<bool()> become;
  } cases[] = {
      {"another account's, shared for reading", db.dir, [] { return BecomeNobody(); }},
      {"its own, closed to writing", own,
       [&] {
         char msg[512];
         return (!root || BecomeNobody()) && ocilite_db_create(own.c_str(), msg, sizeof msg) == 0 &&
                ocilite_user_create(own.c_str(), "scott", "tiger", msg, sizeof msg) == 0 &&
                ocilite_user_create(own.c_str(), "hr", "pw", msg, sizeof msg) == 0 && fill(own) &&
                close_to_writing(own, 0555, 0444);
       }},
  };
  ASSERT_TRUE(fill(db.dir));
  ASSERT_TRUE(close_to_writing(db.dir, 0755, 0644));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.whose);
    if (!root && k.dir == db.dir) continue;  // needs another account
    const std::string text = InChild(k.become, [&k, &read_only_work] { return read_only_work(k.dir); });
    EXPECT_EQ(0, text.rfind("42;16000;1;ORA-27041: ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("lacks write permission on the database directory " + k.dir + " ("))
        << text;
    EXPECT_NE(std::string::npos, text.find("or connect read-only (READONLY=YES)")) << text;
  }
  chmod(own.c_str(), 0755);
}

// A read-only session of another OS account logs on by the user catalog
// as it stands, also while the owner's processes keep it open, which keeps
// the owner's changes in the catalog's WAL: a password changed and a user
// made meanwhile count, the old password no longer does.
TEST_F(OciTest, AReadOnlySessionOfAnotherAccountLogsOnByTheCatalogAsItStands) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second OS account (run as root)";
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  ASSERT_EQ(0, chmod(db.dir.c_str(), 0755));
  Conn kept(db.dir, "scott", "tiger");  // the owner's process keeps the catalog open
  ASSERT_TRUE(kept.ok()) << kept.logon_error;
  char msg[512];
  ASSERT_EQ(0, ocilite_user_password(db.dir.c_str(), "scott", "Changed1", msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "newbie", "Newbie1", msg, sizeof msg)) << msg;
  ASSERT_TRUE(Conn(db.dir, "newbie", "Newbie1").ok());  // its schema's WAL files, which a reader needs
  struct stat wal{};
  ASSERT_EQ(0, stat((db.dir + "/ocilite_catalog.db-wal").c_str(), &wal));
  ASSERT_GT(wal.st_size, 0) << "the changes are still in the catalog's WAL";
  for (const char* f : {"/ocilite_catalog.db", "/ocilite_catalog.db-wal", "/ocilite_catalog.db-shm", "/SCOTT.db",
                        "/SCOTT.db-wal", "/SCOTT.db-shm", "/NEWBIE.db", "/NEWBIE.db-wal", "/NEWBIE.db-shm"})
    chmod((db.dir + f).c_str(), 0644);
  const std::string seen = InChild([] { return BecomeNobody(); }, [&] {
    std::string out;
    for (const auto& [user, password] : {std::pair{"scott", "Changed1"}, {"scott", "tiger"}, {"newbie", "Newbie1"}}) {
      Conn ro(db.dir, user, password, OCI_DEFAULT, OCI_DEFAULT, true);
      out += std::string(user) + "/" + password + ": " + (ro.ok() ? "on" : ro.logon_error.substr(0, 9)) + "; ";
    }
    return out;
  });
  EXPECT_EQ("scott/Changed1: on; scott/tiger: ORA-01017; newbie/Newbie1: on; ", seen);
  // Not read as it was on disk when the WAL may not be read: refused, saying so.
  ASSERT_EQ(0, chmod((db.dir + "/ocilite_catalog.db-wal").c_str(), 0600));
  const std::string refused = InChild([] { return BecomeNobody(); }, [&] {
    Conn ro(db.dir, "scott", "Changed1", OCI_DEFAULT, OCI_DEFAULT, true);
    return ro.ok() ? std::string("on") : ro.logon_error;
  });
  EXPECT_EQ(0u, refused.rfind("ORA-27041", 0)) << refused;
  EXPECT_NE(std::string::npos, refused.find(db.dir + "/ocilite_catalog.db-wal")) << refused;
}

// A read-only session of another OS account (nobody, when root runs the
// tests) over a database whose owner keeps committing in a process of its
// own sees every commit made before its query began: on one logon held
// throughout and on logons made while the owner writes, it never reports a
// sound database as damaged or read-only (a read that begins while the
// owner writes the shared index's header is tried again; before, about one
// run in thirty failed so), and once the owner stops it sees the last row.
// While the owner's WAL and shared-memory files are not readable to it the
// logon is refused, naming the file and the permission.
TEST_F(OciTest, AReadOnlySessionOfAnotherAccountSeesEveryCommit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second OS account (run as root)";
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  ASSERT_EQ(0, chmod(db.dir.c_str(), 0755));
  const std::string admin = std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin";
  // Made by a process of its own: this one never opens the files it forks over.
  ASSERT_EQ(0, std::system(("'" + admin + "' sql '" + db.dir + "' scott tiger 'create table live_t (n number)' >/dev/null")
                               .c_str()));
  for (const char* f : {"/ocilite_catalog.db", "/SCOTT.db"}) ASSERT_EQ(0, chmod((db.dir + f).c_str(), 0644)) << f;
  // The owner's commits, counted where the reader sees them.
  struct Shared {
    std::atomic<long> committed;
    std::atomic<int> stop;
    std::atomic<int> writing;
    std::atomic<int> done;
  };
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mem);
  auto* shared = new (mem) Shared{};
  const pid_t writer = fork();
  ASSERT_NE(-1, writer);
  if (writer == 0) {
    Conn owner(db.dir, "scott", "tiger");
    int code = owner.ok() ? 0 : 3;
    shared->writing = 1;
    for (long i = 1; code == 0 && i <= 20000 && !shared->stop; ++i) {
      if (owner.exec("insert into live_t values (" + std::to_string(i) + ")") != OCI_SUCCESS ||
          OCITransCommit(owner.svc, owner.err, OCI_DEFAULT) != OCI_SUCCESS)
        code = 4;
      else
        shared->committed = i;
    }
    shared->done = 1;
    _exit(code);
  }
  auto stop_writer = [&] {
    shared->stop = 1;
    int status = -1;
    waitpid(writer, &status, 0);
    return status;
  };
  while (!shared->writing) sched_yield();
  // The owner's WAL and shared-memory files as it made them: private.
  const std::string readOnlyRefused = InChild([] { return BecomeNobody(); }, [&] {
    Conn ro(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
    return ro.ok() ? std::string("logged on") : ro.logon_error;
  });
  EXPECT_EQ(0u, readOnlyRefused.rfind("ORA-27041", 0)) << readOnlyRefused;
  EXPECT_NE(std::string::npos, readOnlyRefused.find(db.dir + "/SCOTT.db-")) << readOnlyRefused;
  EXPECT_NE(std::string::npos, readOnlyRefused.find("lacks read permission")) << readOnlyRefused;
  for (const char* f : {"/SCOTT.db-wal", "/SCOTT.db-shm"}) EXPECT_EQ(0, chmod((db.dir + f).c_str(), 0644)) << f;
  // Each query first waits for a commit it has not seen, then must see it.
  const std::string seen = InChild([] { return BecomeNobody(); }, [&] {
    Conn held(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
    if (!held.ok()) return "read-only logon: " + held.logon_error;
    std::string faults;
    long last = 0;
    for (int q = 0; q < 60 && faults.empty(); ++q) {
      while (shared->committed <= last && !shared->done) sched_yield();
      const long before = shared->committed;
      std::string got;
      if (q % 4 == 3) {
        Conn fresh(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
        got = fresh.ok() ? fresh.scalar("select count(*) from live_t") : "<logon " + fresh.logon_error + ">";
      } else {
        got = held.scalar("select count(*) from live_t");
      }
      if (got.empty() || got[0] == '<') {
        faults += "query " + std::to_string(q) + ": " + got;
        break;
      }
      last = std::stol(got);
      if (last < before)
        faults += "query " + std::to_string(q) + " saw " + got + " of " + std::to_string(before) + " committed; ";
    }
    return faults.empty() ? std::string("ok") : faults;
  });
  const int status = stop_writer();
  EXPECT_EQ("ok", seen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // After the owner's last commit, a read-only session sees all of it.
  const long total = shared->committed;
  const std::string after = InChild([] { return BecomeNobody(); }, [&] {
    Conn ro(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
    return ro.ok() ? ro.scalar("select count(*) from live_t") : ro.logon_error;
  });
  EXPECT_EQ(std::to_string(total), after);
  munmap(mem, sizeof(Shared));
}

// User names follow Oracle's rule, with letters beyond ASCII counted as
// letters: such a user is made, logs on and owns its tables.
TEST_F(OciTest, UserNamesMayHoldLettersBeyondAscii) {
  const struct {
    const char* name;
    int rc;
  } cases[] = {
      {"j\xC3\xBCrgen", 0},       // jürgen
      {"\xC3\x89lise_2", 0},      // Élise_2
      {"\xE7\x94\xB0\xE4\xB8\xAD", 0},  // 田中
      {"1abc", 1935},
      {"a/b", 1935},
      {"a b", 1935},
      {"", 1935},
      {"abcdefghijabcdefghijabcdefghij\xC3\xBC", 1935},  // 32 bytes: beyond Oracle's 30
  };
  char msg[512];
  for (const auto& c : cases) {
    EXPECT_EQ(c.rc, ocilite_user_create(db.dir.c_str(), c.name, "pw", msg, sizeof msg)) << c.name << ": " << msg;
    if (c.rc != 0) continue;
    Conn u(db.dir, c.name, "pw");
    ASSERT_TRUE(u.ok()) << c.name << ": " << u.logon_error;
    u.run("create table mine (n number)");
    u.run("insert into mine values (7)");
    EXPECT_EQ("7", u.scalar("select n from mine")) << c.name;
  }
}

TEST_F(OciTest, AccountStatesGiveOracleLogonErrorsAndWarnings) {
  char msg[256];
  ASSERT_EQ(0, ocilite_user_flags(db.dir.c_str(), "hr", OCILITE_USER_EXPIRE_GRACE, msg, sizeof msg));
  Conn grace(db.dir, "hr", "Secret1");
  EXPECT_EQ(OCI_SUCCESS_WITH_INFO, grace.logon_status);
  EXPECT_EQ(0u, grace.logon_error.find("ORA-28002: the password will expire within"));
  EXPECT_EQ("1", grace.scalar("select 1 from dual"));  // the session works

  ASSERT_EQ(0, ocilite_user_flags(db.dir.c_str(), "hr", OCILITE_USER_LOCKED, msg, sizeof msg));
  Conn locked(db.dir, "hr", "Secret1");
  EXPECT_EQ(OCI_ERROR, locked.logon_status);
  EXPECT_EQ(0u, locked.logon_error.find("ORA-28000:"));
}

TEST_F(OciTest, ServerVersionNamesTheOracleRelease) {
  Conn c(db.dir, "scott", "tiger");
  OraText buf[256];
  ASSERT_EQ(OCI_SUCCESS, OCIServerVersion(c.svc, c.err, buf, sizeof buf, OCI_HTYPE_SVCCTX));
  EXPECT_NE(nullptr, std::strstr(reinterpret_cast<char*>(buf), "Release 11.2.0.4.0"));
  // A short buffer gets a terminated prefix.
  OraText small[8];
  ASSERT_EQ(OCI_SUCCESS, OCIServerVersion(c.srv, c.err, small, sizeof small, OCI_HTYPE_SERVER));
  EXPECT_EQ(7u, std::strlen(reinterpret_cast<char*>(small)));
}

TEST_F(OciTest, ErrorRecordsAreOraTextsEndingInNewline) {
  Conn c(db.dir, "scott", "tiger");
  EXPECT_EQ(OCI_ERROR, c.exec("select * from no_such_table"));
  sb4 code = 0;
  EXPECT_EQ("ORA-00942: table or view does not exist\n", errtext(c.err, 1, &code));
  EXPECT_EQ(942, code);
  OraText buf[64];
  EXPECT_EQ(OCI_NO_DATA, OCIErrorGet(c.err, 2, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR));
  // A small buffer is cut and terminated; the next successful call clears the handle.
  OraText tiny[10];
  ASSERT_EQ(OCI_SUCCESS, OCIErrorGet(c.err, 1, nullptr, &code, tiny, sizeof tiny, OCI_HTYPE_ERROR));
  EXPECT_STREQ("ORA-00942", reinterpret_cast<char*>(tiny));
  c.run("create table t (a number)");
  EXPECT_EQ(OCI_NO_DATA, OCIErrorGet(c.err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR));
}

TEST_F(OciTest, SqlErrorsMapToOracleNumbers) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (id number(5) primary key, name varchar2(10) not null)");
  c.run("insert into t values (1, 'a')");
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"insert into t values (1, 'b')", 1},
      {"insert into t values (2, null)", 1400},
      {"create table t (x number)", 955},
      {"select nosuch from t", 904},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(OCI_ERROR, c.exec(k.sql)) << k.sql;
    EXPECT_EQ(k.code, errcode(c.err)) << k.sql << ": " << errtext(c.err);
  }
}

TEST_F(OciTest, OtherSchemasAreNamedByTheirOwner) {
  Conn scott(db.dir, "scott", "tiger");
  scott.run("create table dept (deptno number(2), dname varchar2(14))");
  scott.run("insert into dept values (10, 'ACCOUNTING')");
  scott.run("grant select on dept to hr");
  ASSERT_EQ(OCI_SUCCESS, scott.exec("commit"));
  EXPECT_EQ("ACCOUNTING", scott.scalar("select dname from scott.dept"));
  Conn hr(db.dir, "hr", "Secret1");
  EXPECT_EQ("ACCOUNTING", hr.scalar("select dname from SCOTT.DEPT where deptno = 10"));
  EXPECT_EQ("HR", hr.scalar("select user from dual"));
}

// A name without its owner is the session's own object or a public one
// (the dictionary, DUAL, a public synonym), never another user's: every
// kind of statement answers as a server does for a table it cannot see, and
// none of them reads or changes scott's objects. The owner's name still
// names them.
TEST_F(OciTest, BareNamesStandForTheSessionsOwnAndPublicObjectsOnly) {
  GrantPublicSynonyms(db.dir, "scott");
  GrantPublicSynonyms(db.dir, "hr");
  Conn scott(db.dir, "scott", "tiger");
  scott.run("create table t1 (a integer, b number(5,2))");
  scott.run("insert into t1 values (42, 1.5)");
  scott.run("create view v1 as select a from t1");
  scott.run("create view v2 as select a from scott.t1");
  scott.run("create index i1 on t1 (a)");
  scott.run("create sequence s1");
  scott.run("create procedure p0 is begin update t1 set a = a + 1; end;");
  scott.run("create procedure p1 is begin p0; end;");
  scott.run("create public synonym pt for scott.t1");
  scott.run("commit");
  Conn hr(db.dir, "hr", "Secret1");
  hr.run("create table h (n number)");
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"select * from t1", 942},
      {"select a from v1", 942},
      {"select * from dual where exists (select 1 from t1)", 942},
      {"select * from (select a from t1)", 942},
      {"select n from h where n in (select a from t1)", 942},
      {"with q as (select a from t1) select a from q", 942},
      {"select a from h, t1", 942},
      {"select 1 from h join t1 on 1 = 1", 942},
      {"insert into t1 values (1, 1)", 942},
      {"insert into h select a from t1", 942},
      {"update t1 set a = 0", 942},
      {"update h set n = (select a from t1)", 942},
      {"delete from t1", 942},
      {"delete from h where n in (select a from t1)", 942},
      {"merge into t1 using dual on (1 = 1) when matched then update set a = 1", 3001},
      {"lock table t1 in exclusive mode", 942},
      {"truncate table t1", 942},
      {"drop table t1", 942},
      {"drop view v1", 942},
      {"drop index i1", 1418},
      {"alter table t1 add (c number)", 942},
      {"alter table t1 drop column b", 942},
      {"alter table t1 rename to t9", 942},
      {"alter table t1 add constraint t1_pk primary key (a)", 942},
      {"rename t1 to t9", 942},
      {"create index i2 on t1 (a)", 942},
      {"create table t2 as select * from t1", 942},
      {"comment on table t1 is 'x'", 942},
      {"analyze table t1 compute statistics", 942},
      {"select s1.nextval from dual", 2289},
      {"begin update t1 set a = 0; end;", 942},
      {"begin p1; end;", 6550},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(OCI_ERROR, hr.exec(k.sql)) << k.sql;
    EXPECT_EQ(k.code, errcode(hr.err)) << k.sql << ": " << errtext(hr.err);
  }
  // Describing by a bare name looks in the session's own schema only.
  OCIDescribe* dsc = nullptr;
  OCIHandleAlloc(hr.env, reinterpret_cast<void**>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  for (const char* name : {"T1", "P1"}) {
    EXPECT_EQ(OCI_ERROR, OCIDescribeAny(hr.svc, hr.err, const_cast<char*>(name), static_cast<ub4>(std::strlen(name)),
                                        OCI_OTYPE_NAME, OCI_DEFAULT, OCI_PTYPE_UNK, dsc))
        << name;
    EXPECT_EQ(4043, errcode(hr.err)) << name;
  }
  OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  for (const char* g : {"select on t1", "select on v1", "select on v2", "execute on p1"})
    scott.run(std::string("grant ") + g + " to hr");
  // A view made without hr's name is hr's own, and leaves scott's alone.
  hr.run("create or replace view v1 as select n from h");
  // Public names and the owner's name name scott's objects; his procedure
  // runs with his names (its update changes his table).
  hr.run("begin scott.p1; end;");
  EXPECT_EQ("43", hr.scalar("select a from pt"));
  hr.run("rollback");
  // ... and a public synonym his own schema lacks (hr's table here).
  hr.run("create public synonym hp for hr.h");
  hr.run("grant insert on h to scott");
  scott.run("create procedure p2 is begin insert into hp values (5); end;");
  scott.run("grant execute on p2 to hr");
  hr.run("begin scott.p2; end;");
  EXPECT_EQ("5", hr.scalar("select n from h"));
  hr.run("rollback");
  EXPECT_EQ("42", hr.scalar("select a from scott.t1"));
  EXPECT_EQ("42", hr.scalar("select a from scott.v1"));
  EXPECT_EQ("1", hr.scalar("select count(*) from all_tables where owner = 'SCOTT' and table_name = 'T1'"));
  EXPECT_EQ("X", hr.scalar("select dummy from dual"));
  // hr's own table of the same name is the one a bare name stands for; scott's
  // views keep reading scott's table, whoever reads them.
  hr.run("create table t1 (a integer)");
  hr.run("insert into t1 values (7)");
  EXPECT_EQ("7", hr.scalar("select a from t1"));
  EXPECT_EQ("7", hr.scalar("with q as (select a from t1) select a from q"));
  EXPECT_EQ("42", hr.scalar("select a from scott.v1"));
  EXPECT_EQ("42", hr.scalar("select a from scott.v2"));
  hr.run("begin scott.p1; end;");
  EXPECT_EQ("7", hr.scalar("select a from t1"));
  EXPECT_EQ("43", hr.scalar("select a from scott.t1"));
  hr.run("rollback");
  // Nothing of scott's changed, and his own bare names still work.
  EXPECT_EQ("42", scott.scalar("select a from t1"));
  EXPECT_EQ("42", scott.scalar("select a from v1"));
  EXPECT_EQ("1.5", scott.scalar("select b from t1"));
  EXPECT_EQ("1", scott.scalar("select count(*) from all_indexes where index_name = 'I1'"));
  EXPECT_EQ("1", scott.scalar("select s1.nextval from dual"));
  scott.run("begin p1; end;");
  EXPECT_EQ("43", scott.scalar("select a from t1"));
  scott.run("lock table t1 in exclusive mode");
  scott.run("rollback");
}

// A statement kept prepared follows what its bare names stand for as DDL
// changes it: a public synonym first, then the session's own table made
// later, then nothing once that is dropped.
TEST_F(OciTest, APreparedStatementFollowsWhatItsBareNamesStandFor) {
  GrantPublicSynonyms(db.dir, "scott");
  Conn scott(db.dir, "scott", "tiger");
  scott.run("create table t1 (a integer)");
  scott.run("insert into t1 values (42)");
  scott.run("create public synonym t3 for scott.t1");
  scott.run("grant select on t1 to hr");
  scott.run("commit");
  Conn hr(db.dir, "hr", "Secret1");
  OCIStmt* st = hr.stmt("select a from t3");
  char buf[32];
  sb2 ind = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, hr.err, 1, buf, sizeof buf, SQLT_STR, &ind, nullptr, nullptr, OCI_DEFAULT);
  const auto read = [&]() -> std::string {
    if (OCIStmtExecute(hr.svc, st, hr.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS)
      return "ORA-" + std::to_string(errcode(hr.err));
    // To the end, so that the cursor holds no snapshot of the database.
    EXPECT_EQ(OCI_NO_DATA, OCIStmtFetch(st, hr.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
    return buf;
  };
  EXPECT_EQ("42", read());
  hr.run("create table t3 (a integer)");
  hr.run("insert into t3 values (7)");
  EXPECT_EQ("7", read());
  hr.run("drop table t3");
  EXPECT_EQ("42", read());
  scott.run("drop public synonym t3");
  EXPECT_EQ("ORA-942", read());
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciTest, UncommittedChangesStayInTheirSession) {
  Conn a(db.dir, "scott", "tiger");
  Conn b(db.dir, "scott", "tiger");
  a.run("create table t (n number)");
  a.run("insert into t values (1)");
  EXPECT_EQ("1", a.scalar("select count(*) from t"));
  EXPECT_EQ("0", b.scalar("select count(*) from t"));
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(a.svc, a.err, OCI_DEFAULT));
  EXPECT_EQ("1", b.scalar("select count(*) from t"));

  a.run("insert into t values (2)");
  ASSERT_EQ(OCI_SUCCESS, OCITransRollback(a.svc, a.err, OCI_DEFAULT));
  EXPECT_EQ("1", a.scalar("select count(*) from t"));

  // Commit on success, and DDL commits what is pending.
  ASSERT_EQ(OCI_SUCCESS, a.exec("insert into t values (3)", OCI_COMMIT_ON_SUCCESS));
  EXPECT_EQ("2", b.scalar("select count(*) from t"));
  a.run("insert into t values (4)");
  a.run("create table u (x number)");
  EXPECT_EQ("3", b.scalar("select count(*) from t"));

  // SQL COMMIT/ROLLBACK and savepoints.
  a.run("insert into t values (5)");
  a.run("savepoint s1");
  a.run("insert into t values (6)");
  a.run("rollback to savepoint s1");
  a.run("commit");
  EXPECT_EQ("4", b.scalar("select count(*) from t"));
  EXPECT_EQ(OCI_ERROR, a.exec("rollback to savepoint nowhere"));
  EXPECT_EQ(1086, errcode(a.err));
}

TEST_F(OciTest, SerializableTransactionStartAndEndSessionRollsBack) {
  {
    Conn a(db.dir, "scott", "tiger");
    a.run("create table t (n number)");
    ASSERT_EQ(OCI_SUCCESS, OCITransStart(a.svc, a.err, 0, OCI_TRANS_SERIALIZABLE));
    a.run("insert into t values (1)");
    ASSERT_EQ(OCI_SUCCESS, OCISessionEnd(a.svc, a.err, a.ses, OCI_DEFAULT));
    ASSERT_EQ(OCI_SUCCESS, OCIServerDetach(a.srv, a.err, OCI_DEFAULT));
  }
  Conn b(db.dir, "scott", "tiger");
  EXPECT_EQ("0", b.scalar("select count(*) from t"));
}

TEST_F(OciTest, WriterWaitsForTheOtherSessionsTransaction) {
  Conn a(db.dir, "scott", "tiger");
  Conn b(db.dir, "scott", "tiger");
  a.run("create table t (n number)");
  a.run("insert into t values (1)");
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_EQ(OCI_SUCCESS, b.exec("insert into t values (2)", OCI_COMMIT_ON_SUCCESS)) << errtext(b.err);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(a.svc, a.err, OCI_DEFAULT));
  t.join();
  EXPECT_EQ("2", a.scalar("select count(*) from t"));
}

// A sequence stands outside transactions: a number handed out is never
// handed out again (not after a rollback, not after the process was killed),
// and stepping it never waits for another session's open transaction.
TEST_F(OciTest, SequencesStandOutsideTransactions) {
  setenv("OCILITE_LOCK_TIMEOUT", "300", 1);  // a wait would fail fast
  Conn a(db.dir, "scott", "tiger");
  Conn b(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  a.run("create sequence s");
  a.run("create table t (n number)");
  a.run("grant select on s to hr");
  hr.run("create table h (n number)");
  a.run("insert into t values (s.nextval)");  // open: a writes scott's schema
  EXPECT_EQ("2", b.scalar("select s.nextval from dual"));
  EXPECT_EQ(OCI_SUCCESS, hr.exec("insert into h values (scott.s.nextval)")) << errtext(hr.err);
  ASSERT_EQ(OCI_SUCCESS, OCITransRollback(a.svc, a.err, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCITransRollback(hr.svc, hr.err, OCI_DEFAULT));
  EXPECT_EQ("4", a.scalar("select s.nextval from dual"));
  EXPECT_EQ("4", a.scalar("select s.currval from dual"));
  EXPECT_EQ("2", b.scalar("select s.currval from dual"));

  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    Conn child(db.dir, "scott", "tiger");
    const bool stepped = child.ok() && child.exec("insert into t values (s.nextval)") == OCI_SUCCESS;
    if (stepped) kill(getpid(), SIGKILL);  // no commit, no exit handlers
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ("6", a.scalar("select s.nextval from dual"));

  // A sequence made anew starts from its definition.
  a.run("drop sequence s");
  a.run("create sequence s start with 10");
  EXPECT_EQ("10", b.scalar("select s.nextval from dual"));
  unsetenv("OCILITE_LOCK_TIMEOUT");
}

TEST_F(OciTest, BreakEndsARunningExecuteWithOra01013) {
  Conn c(db.dir, "scott", "tiger");
  OCIStmt* st = c.stmt("select 1 from dual");
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  std::atomic<bool> returned{false};
  std::thread canceller([&] {
    OCIError* err2 = nullptr;
    OCIHandleAlloc(c.env, reinterpret_cast<void**>(&err2), OCI_HTYPE_ERROR, 0, nullptr);
    // A break before the execute is under way changes nothing: break until
    // it has returned, however late this thread or the other one runs.
    while (!returned.load()) {
      EXPECT_EQ(OCI_SUCCESS, OCIBreak(c.svc, err2));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(OCI_SUCCESS, OCIReset(c.svc, err2));
    OCIHandleFree(err2, OCI_HTYPE_ERROR);
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  returned = true;
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ("ORA-01013: user requested cancel of current operation\n", errtext(c.err));
  // The connection stays usable; a break with nothing running changes nothing.
  ocilite_test_slow(OCILITE_T_EXECUTE, 0);
  EXPECT_EQ(OCI_SUCCESS, OCIBreak(c.svc, c.err));
  EXPECT_EQ("1", c.scalar("select 1 from dual"));
}

TEST_F(OciTest, NonBlockingModeReportsStillExecutingUntilDone) {
  Conn c(db.dir, "scott", "tiger");
  ub1 mode = 0;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c.err));
  OCIAttrGet(c.srv, OCI_HTYPE_SERVER, &mode, nullptr, OCI_ATTR_NONBLOCKING_MODE, c.err);
  EXPECT_EQ(1, mode);

  OCIStmt* st = c.stmt("create table t (n number)");
  ocilite_test_slow(OCILITE_T_EXECUTE, 200);
  sword rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_STILL_EXECUTING, rc);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rc == OCI_STILL_EXECUTING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  }
  EXPECT_EQ(OCI_SUCCESS, rc) << errtext(c.err);

  // Broken off: break and reset, and the next execute starts afresh.
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  OCIStmt* q = c.stmt("select count(*) from t");
  EXPECT_EQ(OCI_STILL_EXECUTING, OCIStmtExecute(c.svc, q, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_SUCCESS, OCIBreak(c.svc, c.err));
  EXPECT_EQ(OCI_SUCCESS, OCIReset(c.svc, c.err));
  ocilite_test_slow(OCILITE_T_EXECUTE, 0);
  // Switching back (a second set toggles) makes executes block again.
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c.err));
  EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, q, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
}

namespace {
// A failover callback that holds a call before it enters the session, until
// released (the statement's thread has been started but does not run yet).
std::atomic<bool> g_heldEntered{false}, g_heldRelease{false};
sb4 hold_until_released(void*, void*, void*, ub4, ub4) {
  g_heldEntered = true;
  while (!g_heldRelease.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
}  // namespace

// A break that comes after a non-blocking execute returned
// OCI_STILL_EXECUTING but before the statement's own thread is under way
// still stops the statement.
TEST_F(OciTest, BreakBeforeANonBlockingStatementIsUnderWayStopsIt) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (n number)");
  OCIFocbkStruct cb{hold_until_released, nullptr};
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, &cb, 0, OCI_ATTR_FOCBK, c.err));
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c.err));
  const unsigned resumed[] = {OCI_FO_END};
  ocilite_test_failover(OCILITE_T_EXECUTE, OCI_FO_SESSION, resumed, 1);
  ocilite_test_slow(OCILITE_T_EXECUTE, 10000);
  OCIStmt* st = c.stmt("insert into t values (1)");
  EXPECT_EQ(OCI_STILL_EXECUTING, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
  while (!g_heldEntered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(OCI_SUCCESS, OCIBreak(c.svc, c.err));
  g_heldRelease = true;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(OCI_SUCCESS, OCIReset(c.svc, c.err));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ocilite_test_slow(OCILITE_T_EXECUTE, 0);
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c.err));
  EXPECT_EQ("0", c.scalar("select count(*) from t"));
}

TEST_F(OciTest, ConnectionPoolAttachesThroughThePoolName) {
  OCIEnv* env = nullptr;
  OCIError* err = nullptr;
  OCICPool* pool = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  OCIHandleAlloc(env, reinterpret_cast<void**>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void**>(&pool), OCI_HTYPE_CPOOL, 0, nullptr);
  OraText* name = nullptr;
  sb4 name_len = 0;
  ASSERT_EQ(OCI_SUCCESS,
            OCIConnectionPoolCreate(env, err, pool, &name, &name_len,
                                    reinterpret_cast<const OraText*>(db.dir.c_str()),
                                    static_cast<sb4>(db.dir.size()), 1, 4, 1,
                                    reinterpret_cast<const OraText*>("scott"), 5,
                                    reinterpret_cast<const OraText*>("tiger"), 5, OCI_DEFAULT))
      << errtext(err);
  ub1 nowait = 1;
  EXPECT_EQ(OCI_SUCCESS, OCIAttrSet(pool, OCI_HTYPE_CPOOL, &nowait, 1, OCI_ATTR_CONN_NOWAIT, err));
  std::string pool_name(reinterpret_cast<char*>(name), static_cast<size_t>(name_len));
  {
    // A second environment attaches in OCI_CPOOL mode with the pool's name.
    Conn c(pool_name, "hr", "Secret1");
    EXPECT_EQ(OCI_ERROR, c.logon_status);  // the name is not a database by itself
    OCIEnv* env2 = nullptr;
    OCIError* err2 = nullptr;
    OCIServer* srv = nullptr;
    OCIEnvCreate(&env2, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env2, reinterpret_cast<void**>(&err2), OCI_HTYPE_ERROR, 0, nullptr);
    OCIHandleAlloc(env2, reinterpret_cast<void**>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
    EXPECT_EQ(OCI_SUCCESS, OCIServerAttach(srv, err2, name, name_len, OCI_CPOOL)) << errtext(err2);
    EXPECT_EQ(OCI_SUCCESS, OCIServerDetach(srv, err2, OCI_DEFAULT));
    OCIHandleFree(env2, OCI_HTYPE_ENV);
  }
  EXPECT_EQ(OCI_SUCCESS, OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT));
  OCIServer* srv = nullptr;
  OCIHandleAlloc(env, reinterpret_cast<void**>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
  EXPECT_EQ(OCI_ERROR, OCIServerAttach(srv, err, name, name_len, OCI_CPOOL));
  OCIHandleFree(env, OCI_HTYPE_ENV);
}

TEST_F(OciTest, InjectedFaultsFailOrWarnTheNthCall) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (n number)");
  unsigned before = ocilite_test_calls(OCILITE_T_EXECUTE);
  ocilite_test_fault(OCILITE_T_EXECUTE, 2, 1, 3113, 0, nullptr);
  EXPECT_EQ(OCI_SUCCESS, c.exec("insert into t values (1)"));
  EXPECT_EQ(OCI_ERROR, c.exec("insert into t values (2)"));
  EXPECT_EQ("ORA-03113: end-of-file on communication channel\n", errtext(c.err));
  EXPECT_EQ(OCI_SUCCESS, c.exec("insert into t values (3)"));
  EXPECT_EQ(before + 3, ocilite_test_calls(OCILITE_T_EXECUTE));
  EXPECT_EQ("2", c.scalar("select count(*) from t"));

  // A warning: the work is done and the status says there is information.
  ocilite_test_fault(OCILITE_T_COMMIT, 1, 1, 28002, 1, "custom warning");
  EXPECT_EQ(OCI_SUCCESS_WITH_INFO, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ("ORA-28002: custom warning\n", errtext(c.err));
  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("2", other.scalar("select count(*) from t"));

  // Logon faults.
  ocilite_test_fault(OCILITE_T_SESSION_BEGIN, 1, 1, 1034, 0, nullptr);
  Conn down(db.dir, "scott", "tiger");
  EXPECT_EQ(OCI_ERROR, down.logon_status);
  EXPECT_EQ(0u, down.logon_error.find("ORA-01034:"));
}

// On a full disk a new session is refused with the error an insert gets
// there, which says so, not with an internal error. The disk is a small
// tmpfs of a mount namespace of a child's own (skipped where none can be
// made).
TEST(OciFullDisk, ANewSessionAndAnInsertSayTheDiskIsFull) {
  char top[] = "/tmp/ocilite_full_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(top));
  const pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", top, "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    const std::string dir = std::string(top) + "/db";
    char msg[512];
    if (ocilite_db_create(dir.c_str(), msg, sizeof msg) != 0 ||
        ocilite_user_create(dir.c_str(), "scott", "tiger", msg, sizeof msg) != 0 ||
        ocilite_user_create(dir.c_str(), "hr", "Secret1", msg, sizeof msg) != 0)
      _exit(2);
    const std::string filler = std::string(top) + "/filler";
    const auto fill = [&] {
      const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      static char block[4096];
      while (fd >= 0 && write(fd, block, sizeof block) > 0) {
      }
      if (fd >= 0) close(fd);
    };
    const auto full = [](const std::string& text) {
      return text.rfind("ORA-01653: ", 0) == 0 && text.find("disk that holds the database is full") != std::string::npos;
    };
    int code = 0;
    fill();
    {
      Conn hr(dir, "hr", "Secret1");
      if (hr.ok() || !full(hr.logon_error)) {
        std::fprintf(stderr, "logon: %s\n", hr.logon_error.c_str());
        code = 4;
      }
    }
    unlink(filler.c_str());
    {
      Conn scott(dir, "scott", "tiger");
      if (!scott.ok() || scott.exec("create table t (s varchar2(4000))") != OCI_SUCCESS) _exit(3);
      fill();
      sword rc = OCI_SUCCESS;
      for (int i = 0; i < 400 && rc == OCI_SUCCESS; ++i) {
        rc = scott.exec("insert into t values (rpad('x', 4000, 'x'))");
        if (rc == OCI_SUCCESS) rc = scott.exec("commit");
      }
      if (rc == OCI_SUCCESS || !full(errtext(scott.err))) {
        std::fprintf(stderr, "insert: %s\n", errtext(scott.err).c_str());
        code = code ? code : 5;
      }
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  rmdir(top);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small disk";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "failed step";
}

TEST_F(OciTest, HandlesAreCheckedBeforeUse) {
  Conn c(db.dir, "scott", "tiger");
  EXPECT_EQ(OCI_INVALID_HANDLE, OCIHandleFree(c.err, OCI_HTYPE_STMT));
  EXPECT_EQ(OCI_INVALID_HANDLE, OCIStmtExecute(c.svc, nullptr, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_INVALID_HANDLE,
            OCIAttrGet(c.svc, OCI_HTYPE_STMT, nullptr, nullptr, OCI_ATTR_ROW_COUNT, c.err));
  OCISession* s = nullptr;
  EXPECT_EQ(OCI_SUCCESS, OCIAttrGet(c.svc, OCI_HTYPE_SVCCTX, &s, nullptr, OCI_ATTR_SESSION, c.err));
  EXPECT_EQ(c.ses, s);
  // Attribute ids overlap: 3 is NONBLOCKING_MODE on a server, DISP_SIZE on a parameter.
  EXPECT_EQ(OCI_ERROR, OCIAttrGet(c.ses, OCI_HTYPE_SESSION, &s, nullptr, OCI_ATTR_NONBLOCKING_MODE, c.err));
  EXPECT_EQ(24315, errcode(c.err));
}

namespace {
struct Failovers {
  std::vector<std::pair<ub4, ub4>> seen;  // (type, event)
  void* svc = nullptr;
  int retries_left = 1;
};
sb4 on_failover(void* svc, void* env, void* ctx, ub4 type, ub4 event) {
  auto* f = static_cast<Failovers*>(ctx);
  f->seen.emplace_back(type, event);
  f->svc = svc;
  if (event == OCI_FO_ERROR) return f->retries_left-- > 0 ? OCI_FO_RETRY : 0;
  return 0;
}
}  // namespace

TEST_F(OciTest, FailoverEventsReachTheRegisteredCallbackInsideTheCall) {
  Conn c(db.dir, "scott", "tiger");
  Failovers seen;
  OCIFocbkStruct cb{on_failover, &seen};
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, &cb, 0, OCI_ATTR_FOCBK, c.err));
  const unsigned completed[] = {OCI_FO_BEGIN, OCI_FO_ERROR, OCI_FO_END};
  ocilite_test_failover(OCILITE_T_EXECUTE, OCI_FO_SESSION, completed, 3);
  EXPECT_EQ(OCI_SUCCESS, c.exec("create table t (n number)")) << errtext(c.err);
  EXPECT_EQ((std::vector<std::pair<ub4, ub4>>{{OCI_FO_SESSION, OCI_FO_BEGIN},
                                              {OCI_FO_SESSION, OCI_FO_ERROR},
                                              {OCI_FO_SESSION, OCI_FO_END}}),
            seen.seen);
  EXPECT_EQ(static_cast<void*>(c.svc), seen.svc);

  // The callback gives up at the second error: the call fails.
  seen.seen.clear();
  seen.retries_left = 1;
  const unsigned given_up[] = {OCI_FO_BEGIN, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_END};
  ocilite_test_failover(OCILITE_T_COMMIT, OCI_FO_SELECT, given_up, 4);
  EXPECT_EQ(OCI_ERROR, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ(25408, errcode(c.err));
  ASSERT_EQ(4u, seen.seen.size());
  EXPECT_EQ(OCI_FO_ABORT, seen.seen[3].second);  // the give-up brings the abort
}

namespace {
ocilite_pool_info OnlyPool() {
  ocilite_pool_info info{};
  EXPECT_EQ(1, ocilite_test_pools(&info, 1));
  return info;
}
}  // namespace

// Sessions of a pool borrow its physical connections for their calls and
// keep one while a transaction or a cursor is open; the pool opens its
// minimum, grows by its increment up to its maximum, and then refuses
// (no-wait) or waits.
TEST_F(OciTest, PoolLendsPhysicalConnectionsWithinItsLimits) {
  Conn owner(db.dir, "scott", "tiger");
  owner.run("create table t (n number)");
  owner.run("insert into t values (10)");
  owner.run("insert into t values (11)");
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(owner.svc, owner.err, OCI_DEFAULT));
  OCICPool* pool = nullptr;
  OCIHandleAlloc(owner.env, reinterpret_cast<void**>(&pool), OCI_HTYPE_CPOOL, 0, nullptr);
  OraText* name = nullptr;
  sb4 len = 0;
  ASSERT_EQ(OCI_SUCCESS, OCIConnectionPoolCreate(owner.env, owner.err, pool, &name, &len,
                                                 reinterpret_cast<const OraText*>(db.dir.c_str()),
                                                 static_cast<sb4>(db.dir.size()), 1, 2, 1, nullptr, 0,
                                                 nullptr, 0, OCI_DEFAULT));
  ub1 nowait = 1;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(pool, OCI_HTYPE_CPOOL, &nowait, 1, OCI_ATTR_CONN_NOWAIT, owner.err));
  const std::string poolName(reinterpret_cast<char*>(name), static_cast<size_t>(len));
  {
    Conn a(poolName, "scott", "tiger", OCI_DEFAULT, OCI_CPOOL), b(poolName, "scott", "tiger", OCI_DEFAULT, OCI_CPOOL);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    ocilite_pool_info info = OnlyPool();
    EXPECT_EQ(1u, info.open);  // the logons gave theirs back
    EXPECT_EQ(0u, info.busy);
    EXPECT_EQ(2, info.attached);
    ASSERT_EQ(OCI_SUCCESS, a.exec("insert into t values (1)"));
    // One writer per schema: b holds a cursor instead.
    OCIStmt* cursor = b.stmt("select n from t");
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(b.svc, cursor, b.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
    info = OnlyPool();
    EXPECT_EQ(2u, info.open);
    EXPECT_EQ(2u, info.busy);
    {
      Conn c(poolName, "scott", "tiger", OCI_DEFAULT, OCI_CPOOL);
      EXPECT_EQ(OCI_ERROR, c.logon_status);
      EXPECT_EQ(24401, errcode(c.err));
    }
    // Waiting mode: the third logon completes once a transaction ends.
    nowait = 0;
    ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(pool, OCI_HTYPE_CPOOL, &nowait, 1, OCI_ATTR_CONN_NOWAIT, owner.err));
    std::atomic<bool> committed{false}, loggedOnAfter{false};
    std::thread third([&] {
      Conn c(poolName, "scott", "tiger", OCI_DEFAULT, OCI_CPOOL);
      loggedOnAfter = c.ok() && committed.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    committed = true;
    ASSERT_EQ(OCI_SUCCESS, OCITransCommit(a.svc, a.err, OCI_DEFAULT));
    third.join();
    EXPECT_TRUE(loggedOnAfter);
    // Fetched to its end, the cursor gives its connection back.
    while (OCIStmtFetch2(cursor, b.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS) {
    }
    OCIHandleFree(cursor, OCI_HTYPE_STMT);
    info = OnlyPool();
    EXPECT_EQ(2u, info.peak);
    EXPECT_EQ(0u, info.busy);
  }
  EXPECT_EQ(OCI_SUCCESS, OCIConnectionPoolDestroy(pool, owner.err, OCI_DEFAULT));
  EXPECT_EQ(0, ocilite_test_pools(nullptr, 0));
}

namespace {
sb4 retry_twice(void*, void*, void* ctx, ub4, ub4 event) {
  auto* left = static_cast<int*>(ctx);
  if (event == OCI_FO_ERROR) return (*left)-- > 0 ? OCI_FO_RETRY : 0;
  return 0;
}
}  // namespace

// What a failover leaves of the session: a SELECT failover continues the
// fetch, a SESSION one loses the cursor, a completed one loses the open
// transaction until a rollback, an aborted one the whole session.
TEST_F(OciTest, FailoverOutcomesForCursorsTransactionsAndTheSession) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (n number)");
  c.run("insert into t values (1)");
  c.run("insert into t values (2)");
  c.run("insert into t values (3)");
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  int retries = 2;
  OCIFocbkStruct cb{retry_twice, &retries};
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.srv, OCI_HTYPE_SERVER, &cb, 0, OCI_ATTR_FOCBK, c.err));
  const unsigned completed[] = {OCI_FO_BEGIN, OCI_FO_END};

  struct Case {
    ub4 type;
    int fetchError;  // 0: the fetch goes on with the next row
  } cases[] = {{OCI_FO_SELECT, 0}, {OCI_FO_SESSION, 25401}};
  for (const Case& k : cases) {
    OCIStmt* q = c.stmt("select n from t order by n");
    int n = 0;
    OCIDefine* d = nullptr;
    OCIDefineByPos(q, &d, c.err, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, q, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
    ASSERT_EQ(OCI_SUCCESS, OCIStmtFetch2(q, c.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT));
    ocilite_test_failover(OCILITE_T_FETCH, k.type, completed, 2);
    sword rc = OCIStmtFetch2(q, c.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    if (k.fetchError) {
      EXPECT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(k.fetchError, errcode(c.err));
      // Executed again, the statement gives all its rows.
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, q, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
      ASSERT_EQ(OCI_SUCCESS, OCIStmtFetch2(q, c.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT));
      EXPECT_EQ(1, n);
    } else {
      EXPECT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
      EXPECT_EQ(2, n);
    }
    OCIHandleFree(q, OCI_HTYPE_STMT);
  }

  // The open transaction is lost: the commit and what follows fail until a
  // rollback; then the session works on.
  c.run("insert into t values (4)");
  ocilite_test_failover(OCILITE_T_COMMIT, OCI_FO_TXNAL, completed, 2);
  EXPECT_EQ(OCI_ERROR, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ(25402, errcode(c.err));
  EXPECT_EQ(OCI_ERROR, c.exec("insert into t values (5)"));
  EXPECT_EQ(25402, errcode(c.err));
  EXPECT_EQ(OCI_SUCCESS, OCITransRollback(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ("3", c.scalar("select count(*) from t"));
  c.run("insert into t values (6)");
  EXPECT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));

  // Five errors against two retries: the third is given up, ABORT follows,
  // the call fails and the session is dead.
  const unsigned failing[] = {OCI_FO_BEGIN, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_ERROR};
  ocilite_test_failover(OCILITE_T_EXECUTE, OCI_FO_SESSION, failing, 6);
  EXPECT_EQ(OCI_ERROR, c.exec("insert into t values (7)"));
  EXPECT_EQ(25408, errcode(c.err));
  EXPECT_EQ(OCI_ERROR, c.exec("select n from t"));
  EXPECT_EQ(3114, errcode(c.err));
  ocilite_failover_step steps[8];
  ASSERT_EQ(2, ocilite_test_failover_steps(0, steps, 8));  // the SELECT failover
  ASSERT_EQ(5, ocilite_test_failover_steps(3, steps, 8));
  const unsigned events[] = {OCI_FO_BEGIN, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_ERROR, OCI_FO_ABORT};
  const int answers[] = {0, OCI_FO_RETRY, OCI_FO_RETRY, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i], steps[i].event) << i;
    EXPECT_EQ(answers[i], steps[i].answer) << i;
  }
  EXPECT_EQ(-1, ocilite_test_failover_steps(4, steps, 8));
}
