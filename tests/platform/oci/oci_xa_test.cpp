// The stand-in's XA library: branches through the switch xaosw on a logon
// that xa_open made, seen from ordinary logons of the same database.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "oci_fixture.h"

namespace ocitest {
namespace {

XID MakeXid(const char* gtrid, const char* bqual, long format = 0x1234) {
  XID x{};
  x.formatID = format;
  x.gtrid_length = static_cast<long>(std::strlen(gtrid));
  x.bqual_length = static_cast<long>(std::strlen(bqual));
  std::memcpy(x.data, gtrid, static_cast<size_t>(x.gtrid_length));
  std::memcpy(x.data + x.gtrid_length, bqual, static_cast<size_t>(x.bqual_length));
  return x;
}

bool xs_same(const XID& a, const XID& b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length && a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

class OciXaTest : public OciTest {
 protected:
  void SetUp() override {
    OciTest::SetUp();
    Conn scott(db.dir, "scott", "tiger");
    scott.run("create table t (n number)");
    Conn hr(db.dir, "hr", "Secret1");
    hr.run("create table h (n number)");
    hr.run("insert into h values (1)");
    hr.run("grant all on h to scott");
    hr.run("commit");
  }
  std::string Open(const char* dbname = "XA1", const char* user = "scott/tiger") {
    return std::string("ORACLE_XA+Threads=true+SesTm=60+Acc=P/") + user + "+DB=" + dbname + "+SQLNET=" + db.dir;
  }
  int OpenRm(int rmid, const char* dbname = "XA1") {
    std::string s = Open(dbname);
    return xaosw.xa_open_entry(s.data(), rmid, TMNOFLAGS);
  }
  // The count of commits over several files under way that the database's
  // stamp file keeps (its fourth word), or, with a value, sets it.
  uint64_t MarkerCount(const uint64_t* set = nullptr) {
    uint64_t v = ~uint64_t{0};
    const int fd = open((db.dir + "/ocilite_ddl.stamp").c_str(), O_RDWR);
    EXPECT_LE(0, fd);
    if (fd < 0) return v;
    if (set) {
      EXPECT_EQ(8, pwrite(fd, set, sizeof *set, 24));
    }
    EXPECT_EQ(8, pread(fd, &v, sizeof v, 24));
    close(fd);
    return v;
  }
  int CloseRm(int rmid, const char* dbname = "XA1") {
    std::string s = std::string("+DB=") + dbname;
    return xaosw.xa_close_entry(s.data(), rmid, TMNOFLAGS);
  }
  // Starts a branch and runs the statements in it, then ends it.
  void Work(XID* x, std::initializer_list<const char*> sqls) {
    ASSERT_EQ(XA_OK, xaosw.xa_start_entry(x, 1, TMNOFLAGS));
    Conn xa(xaoEnv(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))),
            xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
    for (const char* sql : sqls) xa.run(sql);
    ASSERT_EQ(XA_OK, xaosw.xa_end_entry(x, 1, TMSUCCESS));
  }
  // In a forked child: a branch over both schema files (a row into t, hr.h
  // set to 2), ended and ready for its last step. Exits on a failure.
  void ChildBranchOverTwoSchemas(XID* x) {
    if (OpenRm(1) != XA_OK || xaosw.xa_start_entry(x, 1, TMNOFLAGS) != XA_OK) _exit(2);
    Conn xa(xaoEnv(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))),
            xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
    if (xa.exec("insert into t values (7)") != OCI_SUCCESS || xa.exec("update hr.h set n = 2") != OCI_SUCCESS)
      _exit(3);
    if (xaosw.xa_end_entry(x, 1, TMSUCCESS) != XA_OK) _exit(4);
  }
  // Kills a child at its nth schema-file write during `last_step` of such a
  // branch, for nth = 1, 2, ... until a child lives to answer XA_OK; after
  // each child `check(x, answered)` reads what it left.
  template <class LastStep, class Check>
  void KillAtEachWrite(const char* tag, LastStep last_step, Check check) {
    bool answered = false;
    for (int nth = 1; !answered && nth < 400; ++nth) {
      SCOPED_TRACE("killed at write " + std::to_string(nth));
      XID x = MakeXid(tag, std::to_string(nth).c_str());
      const pid_t pid = fork();
      ASSERT_NE(-1, pid);
      if (pid == 0) {
        ChildBranchOverTwoSchemas(&x);
        ocilite_test_wal_kill(nth);
        _exit(last_step(&x) == XA_OK ? 0 : 5);
      }
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ASSERT_TRUE(answered || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
          << "child exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      check(x, answered);
      if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(answered) << "the last step never completed";
  }
};

TEST_F(OciXaTest, OpenNamesTheLogonAndCloseEndsIt) {
  EXPECT_EQ(nullptr, xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
  ASSERT_EQ(XA_OK, OpenRm(1));
  EXPECT_EQ(XA_OK, OpenRm(1));          // the same open again
  EXPECT_EQ(XAER_PROTO, OpenRm(1, "XA9"));  // another logon under the same rmid
  EXPECT_NE(nullptr, xaoEnv(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
  EXPECT_NE(nullptr, xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
  EXPECT_EQ(XA_OK, CloseRm(1));
  EXPECT_EQ(nullptr, xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));

  std::string bad = Open("XA1", "scott/wrong");
  EXPECT_EQ(XAER_RMERR, xaosw.xa_open_entry(bad.data(), 1, TMNOFLAGS));
  char noAcc[] = "ORACLE_XA+DB=XA1";
  EXPECT_EQ(XAER_INVAL, xaosw.xa_open_entry(noAcc, 1, TMNOFLAGS));
}

TEST_F(OciXaTest, PreparedBranchIsDurableAndLocksItsTables) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("g1", "b1");
  Work(&x, {"insert into t values (7)", "update hr.h set n = 2"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));

  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("0", other.scalar("select count(*) from t"));
  EXPECT_EQ("1", other.scalar("select n from hr.h"));
  EXPECT_NE(OCI_SUCCESS, other.exec("insert into t values (8)"));
  EXPECT_EQ(1591, errcode(other.err));
  EXPECT_NE(OCI_SUCCESS, other.exec("update hr.h set n = 5"));
  EXPECT_EQ(1591, errcode(other.err));

  // Another thread logs on to the same database and finishes the branch.
  std::thread([&] {
    ASSERT_EQ(XA_OK, OpenRm(5, "XA5"));
    XID found[4];
    EXPECT_EQ(1, xaosw.xa_recover_entry(found, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(0, std::memcmp(&found[0], &x, sizeof(long) * 3 + 4));
    EXPECT_EQ(XAER_PROTO, xaosw.xa_commit_entry(&x, 5, TMONEPHASE));
    EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 5, TMNOFLAGS));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&x, 5, TMNOFLAGS));
    EXPECT_EQ(0, xaosw.xa_recover_entry(found, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(XA_OK, CloseRm(5, "XA5"));
  }).join();
  EXPECT_EQ("7", other.scalar("select n from t"));
  EXPECT_EQ("2", other.scalar("select n from hr.h"));
  other.run("insert into t values (8)");  // the lock went with the branch
  other.run("commit");
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// A process that dies between the two schema files of a branch's commit
// leaves the first file finished and the second still prepared; a new
// process finds the branch with xa_recover, and its commit finishes the
// rest: both schemas hold the branch's rows, none is lost or half-done.
TEST_F(OciXaTest, CommitCutBetweenSchemaFilesIsCompletedByRecovery) {
  XID x = MakeXid("cut", "b1");
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    ChildBranchOverTwoSchemas(&x);
    if (xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS) != XA_OK) _exit(4);
    ocilite_test_xa_crash(1);
    xaosw.xa_commit_entry(&x, 1, TMNOFLAGS);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "child exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  // One file is finished, the other still holds the branch and its lock.
  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("7", other.scalar("select n from t"));
  EXPECT_EQ("1", other.scalar("select n from hr.h"));
  EXPECT_NE(OCI_SUCCESS, other.exec("update hr.h set n = 5"));
  EXPECT_EQ(1591, errcode(other.err));

  ASSERT_EQ(XA_OK, OpenRm(1));
  XID found[4];
  ASSERT_EQ(1, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  EXPECT_EQ(0, std::memcmp(&found[0], &x, sizeof(long) * 3 + 4));
  EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&found[0], 1, TMNOFLAGS));
  EXPECT_EQ(0, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  EXPECT_EQ(XA_OK, CloseRm(1));
  EXPECT_EQ("1", other.scalar("select count(*) from t"));
  EXPECT_EQ("7", other.scalar("select n from t"));
  EXPECT_EQ("2", other.scalar("select n from hr.h"));
  EXPECT_EQ(OCI_SUCCESS, other.exec("update hr.h set n = 3"));  // the lock went with the branch
  other.run("rollback");
}

// A prepare writes the branch's record into each schema file it changed,
// one file after the other: a process killed at any of those writes leaves
// either a branch every file records (listed; its commit makes both
// changes) or nothing of it (not listed, a commit of it answers XAER_NOTA,
// both tables as they were and open to writes again).
TEST_F(OciXaTest, APrepareCutShortIsNeverListedAndLeavesNothing) {
  KillAtEachWrite(
      "cut-prepare", [](XID* x) { return xaosw.xa_prepare_entry(x, 1, TMNOFLAGS); },
      [&](XID& x, bool prepared) {
        ASSERT_EQ(XA_OK, OpenRm(1));
        XID found[4];
        const int listed = xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN);
        Conn other(db.dir, "scott", "tiger");
        if (prepared) {
          ASSERT_EQ(1, listed);
          EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&found[0], 1, TMNOFLAGS));
          EXPECT_EQ("1", other.scalar("select count(*) from t"));
          EXPECT_EQ("2", other.scalar("select n from hr.h"));
        } else {
          EXPECT_EQ(0, listed);
          EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
          EXPECT_EQ("0", other.scalar("select count(*) from t"));
          EXPECT_EQ("1", other.scalar("select n from hr.h"));
          EXPECT_EQ(OCI_SUCCESS, other.exec("insert into t values (8)")) << errcode(other.err);
          EXPECT_EQ(OCI_SUCCESS, other.exec("update hr.h set n = 1")) << errcode(other.err);
          other.run("rollback");
        }
        EXPECT_EQ(XA_OK, CloseRm(1));
      });
}

// A branch committed in one phase is one transaction over its two schema
// files: a process killed at any write of that commit leaves both with the
// branch's changes or neither, as the next logon reads them, and an
// answered commit has both. So do sessions logged on before the process
// died, a read-only one too: their next statement finds the commit whole or
// not there, and a row one of them then changes and commits keeps its
// change when a later logon looks for commits to complete.
TEST_F(OciXaTest, AOnePhaseCommitIsWholeWhereverTheProcessDies) {
  Conn open(db.dir, "scott", "tiger");
  Conn reader(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
  ASSERT_TRUE(open.ok()) << open.logon_error;
  ASSERT_TRUE(reader.ok()) << reader.logon_error;
  // Both attach hr's schema before any child runs.
  ASSERT_EQ("1", open.scalar("select n from hr.h"));
  ASSERT_EQ("1", reader.scalar("select n from hr.h"));
  KillAtEachWrite(
      "cut-1pc", [](XID* x) { return xaosw.xa_commit_entry(x, 1, TMONEPHASE); },
      [&](XID&, bool answered) {
        struct Case {
          const char* who;
          Conn* conn;
        } cases[] = {{"read-only session open before", &reader}, {"session open before", &open}};
        std::string seen;
        for (const Case& c : cases) {
          SCOPED_TRACE(c.who);
          const std::string rows = c.conn->scalar("select count(*) from t"), n = c.conn->scalar("select n from hr.h");
          if (answered || rows == "1") {
            EXPECT_EQ("1", rows);
            EXPECT_EQ("2", n);
          } else {
            EXPECT_EQ("0", rows);
            EXPECT_EQ("1", n);
          }
          seen = n;
        }
        // The open session's own change of a row the commit wrote.
        open.run("update hr.h set n = n + 10");
        open.run("commit");
        Conn other(db.dir, "scott", "tiger");
        const std::string rows = other.scalar("select count(*) from t"), n = other.scalar("select n from hr.h");
        if (answered || rows == "1") {
          EXPECT_EQ("1", rows);
          EXPECT_EQ("12", n);
        } else {
          EXPECT_EQ("0", rows);
          EXPECT_EQ("11", n);
        }
        if (!seen.empty() && std::isdigit(static_cast<unsigned char>(seen[0]))) {
          EXPECT_EQ(std::to_string(std::stoi(seen) + 10), n) << "the open session's change was written over";
        }
        other.run("delete from t");
        other.run("update hr.h set n = 1");
        other.run("commit");
        EXPECT_EQ(0u, MarkerCount());  // every marker made was counted back
      });
}

// Sessions look for commits cut short only while the stamp file counts
// some under way. A count a process left raised, dying between counting
// its marker and making it, is set right by the next session that looks
// and finds no marker, which then looks no more.
TEST_F(OciXaTest, AMarkerCountWithoutAMarkerIsSetRight) {
  Conn session(db.dir, "scott", "tiger");
  ASSERT_EQ(0u, MarkerCount());
  const uint64_t raised = 1;
  MarkerCount(&raised);
  EXPECT_EQ("0", session.scalar("select count(*) from t"));
  EXPECT_EQ(0u, MarkerCount());
}

// A transaction that had read before the process died and then changes a
// row of the commit in a schema file the commit had not reached is refused
// at its commit (ORA-08177) rather than committed to be written over by the
// commit's completion; taken back and run again, its change stays.
TEST_F(OciXaTest, ATransactionOpenAcrossACutCommitIsRefusedNotWrittenOver) {
  Conn held(db.dir, "scott", "tiger");
  ASSERT_EQ("1", held.scalar("select n from hr.h"));  // hr's schema attached
  auto open_transaction = [&] {
    held.run("set transaction isolation level serializable");
    EXPECT_EQ("0", held.scalar("select count(*) from t"));  // read before the child runs
  };
  open_transaction();
  int refused = 0;
  KillAtEachWrite(
      "cut-held", [](XID* x) { return xaosw.xa_commit_entry(x, 1, TMONEPHASE); },
      [&](XID&, bool) {
        held.run("update hr.h set n = 500");
        if (held.exec("commit") != OCI_SUCCESS) {
          EXPECT_EQ(8177, errcode(held.err));
          ++refused;
          held.run("rollback");
          held.run("update hr.h set n = 500");
          held.run("commit");
        }
        Conn other(db.dir, "scott", "tiger");
        EXPECT_EQ("500", other.scalar("select n from hr.h")) << "the session's change was written over";
        other.run("delete from t");
        other.run("update hr.h set n = 1");
        other.run("commit");
        open_transaction();
      });
  EXPECT_GT(refused, 0);  // some write cut the commit between its files
}

// A transaction that began before the process died and then names a
// schema of the commit that its session had not attached yet finds that
// schema with the commit's part, as the next logon does.
TEST_F(OciXaTest, ASchemaAttachedInATransactionAfterACutCommitHoldsItsPart) {
  std::unique_ptr<Conn> late;
  int n = 0;
  // Each time a user of its own, logged on afresh, whose transaction has
  // read scott's t but not yet named hr's schema.
  auto begin_late = [&] {
    const std::string user = "late" + std::to_string(++n);
    char msg[256] = "";
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), user.c_str(), "Secret1", msg, sizeof msg)) << msg;
    Conn scott(db.dir, "scott", "tiger"), hr(db.dir, "hr", "Secret1");
    scott.run("grant select on t to " + user);
    hr.run("grant select on h to " + user);
    late = std::make_unique<Conn>(db.dir, user.c_str(), "Secret1");
    ASSERT_TRUE(late->ok()) << late->logon_error;
    late->run("set transaction isolation level serializable");
    EXPECT_EQ("0", late->scalar("select count(*) from scott.t"));
  };
  begin_late();
  KillAtEachWrite(
      "cut-attach", [](XID* x) { return xaosw.xa_commit_entry(x, 1, TMONEPHASE); },
      [&](XID&, bool) {
        const std::string seen = late->scalar("select n from hr.h");
        late->run("rollback");
        Conn other(db.dir, "scott", "tiger");
        EXPECT_EQ(other.scalar("select count(*) from t") == "1" ? "2" : "1", seen);
        other.run("delete from t");
        other.run("update hr.h set n = 1");
        other.run("commit");
        begin_late();
      });
}

// A read-only session of an OS user that may not write the database cannot
// complete a commit cut short: its logon is refused with ORA-00376 rather
// than read the commit in scott's schema and not in hr's. Once the owner's
// next logon has completed it, the same logon reads it whole.
TEST_F(OciXaTest, AReadOnlySessionThatCannotCompleteACutCommitReadsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second OS account (run as root)";
  // The files as they are, read directly: nothing completes a commit.
  auto as_stored = [&](const char* file, const char* sql) {
    sqlite3* raw = nullptr;
    std::string out = "?";
    if (sqlite3_open_v2((db.dir + file).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return out;
  };
  bool torn = false;
  for (int nth = 1; !torn && nth < 400; ++nth) {
    XID x = MakeXid("cut-ro", std::to_string(nth).c_str());
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      ChildBranchOverTwoSchemas(&x);
      ocilite_test_wal_kill(nth);
      _exit(xaosw.xa_commit_entry(&x, 1, TMONEPHASE) == XA_OK ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    if (WIFEXITED(status)) break;  // the commit answered: no write left to cut it at
    torn = as_stored("/SCOTT.db", "select count(*) from t") == "1" && as_stored("/HR.db", "select n from h") == "1";
    if (!torn) {
      Conn other(db.dir, "scott", "tiger");
      other.run("delete from t");
      other.run("update hr.h set n = 1");
      other.run("commit");
    }
  }
  ASSERT_TRUE(torn) << "no write cut the commit between its files";
  // Shared for reading with another account, the marker directory too.
  auto share = [&] {
    const std::string top = db.dir.substr(0, db.dir.rfind('/'));
    chmod(top.c_str(), 0755);
    for (const std::string& d : {db.dir, db.dir + "/ocilite_tx"}) {
      chmod(d.c_str(), 0755);
      if (DIR* dir = opendir(d.c_str())) {
        while (dirent* e = readdir(dir))
          if (e->d_type == DT_REG) chmod((d + "/" + e->d_name).c_str(), 0644);
        closedir(dir);
      }
    }
  };
  auto read_only = [&] {
    return InChild([] { return BecomeNobody(); }, [&] {
      Conn ro(db.dir, "scott", "tiger", OCI_DEFAULT, OCI_DEFAULT, true);
      if (!ro.ok()) return ro.logon_error;
      return ro.scalar("select count(*) from t") + "," + ro.scalar("select n from hr.h");
    });
  };
  share();
  const std::string refused = read_only();
  EXPECT_EQ(0u, refused.rfind("ORA-00376: file SCOTT.db cannot be read at this time", 0)) << refused;
  ASSERT_TRUE(Conn(db.dir, "scott", "tiger").ok());  // the owner's logon completes it
  share();
  EXPECT_EQ("1,2", read_only());
}

// SQLite attaches ten other schemas at logon, each user its own ten: a
// branch prepared by scott in a schema that the recovering user's logon has
// not attached is still found by xa_recover and finished.
TEST_F(OciXaTest, BranchInASchemaTheRecovererHasNotAttachedIsFinished) {
  char msg[256] = "";
  for (int i = 1; i <= 11; ++i) {
    const std::string user = "u" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), user.c_str(), "Secret1", msg, sizeof msg)) << msg;
  }
  // scott attaches HR and U01 to U09; u10 attaches HR, SCOTT and U01 to U08.
  {
    Conn u09(db.dir, "u09", "Secret1");
    u09.run("create table x (n number)");
    u09.run("grant insert on x to scott");
  }
  // u10 finishes scott's branch: the privilege a recovery account has.
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "u10", "FORCE ANY TRANSACTION", 1, msg, sizeof msg)) << msg;
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("far-schema", "b");
  Work(&x, {"insert into u09.x values (7)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XA_OK, CloseRm(1));
  std::thread([&] {
    std::string open = Open("XA5", "u10/Secret1");
    ASSERT_EQ(XA_OK, xaosw.xa_open_entry(open.data(), 5, TMNOFLAGS));
    XID found[4];
    ASSERT_EQ(1, xaosw.xa_recover_entry(found, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&found[0], 5, TMNOFLAGS));
    EXPECT_EQ(XA_OK, CloseRm(5, "XA5"));
  }).join();
  Conn u09(db.dir, "u09", "Secret1");
  EXPECT_EQ("7", u09.scalar("select n from x"));
  EXPECT_EQ(OCI_SUCCESS, u09.exec("insert into x values (8)"));  // no lock left
  u09.run("rollback");
}

// A user's XA logon lists and finishes only the branches its user
// prepared: another user's, prepared or held by a logon of the process,
// answers as unknown and stays as it was, until the administrator grants
// FORCE ANY TRANSACTION (which no session can grant itself).
TEST_F(OciXaTest, AnotherUsersBranchIsAllowedOnlyWithForceAnyTransaction) {
  ASSERT_EQ(XA_OK, OpenRm(1));  // scott
  XID prepared = MakeXid("alice", "b1");
  Work(&prepared, {"insert into t values (7)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&prepared, 1, TMNOFLAGS));
  XID held = MakeXid("alice-held", "b1");
  Work(&held, {"update hr.h set n = 5"});
  auto hrLogon = [&](auto&& body) {
    std::thread([&] {
      std::string open = Open("XA5", "hr/Secret1");
      ASSERT_EQ(XA_OK, xaosw.xa_open_entry(open.data(), 5, TMNOFLAGS));
      body();
      EXPECT_EQ(XA_OK, CloseRm(5, "XA5"));
    }).join();
  };
  hrLogon([&] {
    XID found[4];
    EXPECT_EQ(0, xaosw.xa_recover_entry(found, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_rollback_entry(&prepared, 5, TMNOFLAGS));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&prepared, 5, TMNOFLAGS));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&prepared, 5, TMONEPHASE));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_forget_entry(&prepared, 5, TMNOFLAGS));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_rollback_entry(&held, 5, TMNOFLAGS));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_prepare_entry(&held, 5, TMNOFLAGS));
    // Its XID is still taken in the database.
    EXPECT_EQ(XAER_DUPID, xaosw.xa_start_entry(&prepared, 5, TMNOFLAGS));
  });
  {
    Conn scott(db.dir, "scott", "tiger");
    EXPECT_EQ(OCI_ERROR, scott.exec("grant force any transaction to hr"));
    EXPECT_EQ(1031, errcode(scott.err));
    EXPECT_EQ(OCI_ERROR, scott.exec("insert into t values (8)"));  // still prepared, still locked
    EXPECT_EQ(1591, errcode(scott.err));
    Conn hr(db.dir, "hr", "Secret1");
    EXPECT_EQ(OCI_ERROR, hr.exec("grant force any transaction to hr"));
    EXPECT_EQ(1031, errcode(hr.err));
  }
  // The owner's own logon still sees it.
  XID found[4];
  ASSERT_EQ(1, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  EXPECT_TRUE(xs_same(found[0], prepared));

  char msg[256] = "";
  EXPECT_EQ(990, ocilite_user_grant(db.dir.c_str(), "hr", "FORCE ANY", 1, msg, sizeof msg));
  EXPECT_EQ(1918, ocilite_user_grant(db.dir.c_str(), "nobody", "FORCE ANY TRANSACTION", 1, msg, sizeof msg));
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "hr", "force  any transaction", 1, msg, sizeof msg)) << msg;
  hrLogon([&] {
    XID seen[4];
    ASSERT_EQ(1, xaosw.xa_recover_entry(seen, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_TRUE(xs_same(seen[0], prepared));
    EXPECT_EQ(XA_OK, xaosw.xa_rollback_entry(&prepared, 5, TMNOFLAGS));
    EXPECT_EQ(XA_OK, xaosw.xa_rollback_entry(&held, 5, TMNOFLAGS));
  });
  Conn scott(db.dir, "scott", "tiger");
  EXPECT_EQ("0", scott.scalar("select count(*) from t"));
  EXPECT_EQ("1", scott.scalar("select n from hr.h"));
  scott.run("insert into t values (8)");  // the lock went with the branch
  scott.run("rollback");
  EXPECT_EQ(XAER_NOTA, xaosw.xa_rollback_entry(&held, 1, TMNOFLAGS));

  // Revoked, the privilege is gone at the next call.
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "hr", "FORCE ANY TRANSACTION", 0, msg, sizeof msg)) << msg;
  XID again = MakeXid("alice", "b2");
  Work(&again, {"insert into t values (9)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&again, 1, TMNOFLAGS));
  hrLogon([&] {
    XID seen[4];
    EXPECT_EQ(0, xaosw.xa_recover_entry(seen, 4, 5, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&again, 5, TMNOFLAGS));
  });
  EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&again, 1, TMNOFLAGS));
  EXPECT_EQ("9", scott.scalar("select n from t"));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// How a branch ends: the rows the table holds afterwards.
TEST_F(OciXaTest, BranchOutcomes) {
  struct Case {
    const char* name;
    int prepare;  // expected prepare answer, or -100 for none
    long commitFlags;
    bool rollback;
    int finish;
    const char* rows;
  } cases[] = {
      {"two-phase commit", XA_OK, TMNOFLAGS, false, XA_OK, "1"},
      {"rollback after prepare", XA_OK, 0, true, XA_OK, "0"},
      {"one-phase commit", -100, TMONEPHASE, false, XA_OK, "1"},
      {"rollback unprepared", -100, 0, true, XA_OK, "0"},
      {"two-phase commit unprepared", -100, TMNOFLAGS, false, XAER_PROTO, "0"},
  };
  ASSERT_EQ(XA_OK, OpenRm(1));
  Conn other(db.dir, "scott", "tiger");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other.run("delete from t");
    other.run("commit");
    std::string g = "g" + std::to_string(++n);
    XID x = MakeXid(g.c_str(), "b");
    Work(&x, {"insert into t values (1)"});
    if (c.prepare != -100) {
      EXPECT_EQ(c.prepare, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
    }
    EXPECT_EQ(c.finish, c.rollback ? xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS)
                                   : xaosw.xa_commit_entry(&x, 1, c.commitFlags));
    if (c.finish != XA_OK) {
      EXPECT_EQ(XA_OK, xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS));
    }
    EXPECT_EQ(c.rows, other.scalar("select count(*) from t"));
  }
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// A committed branch leaves exactly its own final rows, whatever foreign
// keys join its tables: an updated parent keeps its children (cascading,
// nulling or plain keys alike), parents and children it inserted or
// deleted together arrive or go together, and nothing else moves.
TEST_F(OciXaTest, CommitKeepsForeignKeysAsTheBranchLeftThem) {
  Conn scott(db.dir, "scott", "tiger");
  for (const char* sql : {"create table p (id number primary key, v varchar2(10))",
                          "create table a_cascade (id number primary key, pid number references p(id) on delete cascade)",
                          "create table a_setnull (id number primary key, pid number references p(id) on delete set null)",
                          "create table a_plain (id number primary key, pid number references p(id))"})
    scott.run(sql);
  struct Case {
    const char* name;
    std::initializer_list<const char*> work;
    const char* after;  // p's rows, p(1).v, p(1)'s children in each child table, a_plain's rows
  } cases[] = {
      {"update of a parent", {"update p set v = 'new' where id = 1"}, "2 new 1/1/1 2"},
      {"parent and child inserted", {"insert into p values (3, 'three')", "insert into a_plain values (30, 3)"},
       "3 old 1/1/1 3"},
      {"child and parent deleted", {"delete from a_plain where pid = 2", "delete from p where id = 2"},
       "1 old 1/1/1 1"},
      {"parent key re-pointed", {"update a_plain set pid = 2 where id = 10", "update p set v = 'x' where id = 2"},
       "2 old 1/1/0 2"},
      {"parent deleted with its children", {"delete from a_plain where pid = 1", "delete from p where id = 1"},
       "1 <none> 0/0/0 1"},
  };
  ASSERT_EQ(XA_OK, OpenRm(1));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"delete from a_cascade", "delete from a_setnull", "delete from a_plain", "delete from p",
                            "insert into p values (1, 'old')", "insert into p values (2, 'two')",
                            "insert into a_cascade values (10, 1)", "insert into a_setnull values (10, 1)",
                            "insert into a_plain values (10, 1)", "insert into a_plain values (20, 2)", "commit"})
      scott.run(sql);
    std::string g = "fk" + std::to_string(++n);
    XID x = MakeXid(g.c_str(), "b");
    Work(&x, c.work);
    ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
    ASSERT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
    std::string got = scott.scalar("select count(*) from p") + " " + scott.scalar("select v from p where id = 1") + " " +
                      scott.scalar("select count(*) from a_cascade where pid = 1") + "/" +
                      scott.scalar("select count(*) from a_setnull where pid = 1") + "/" +
                      scott.scalar("select count(*) from a_plain where pid = 1") + " " +
                      scott.scalar("select count(*) from a_plain");
    EXPECT_EQ(c.after, got);
    EXPECT_EQ(OCI_SUCCESS, scott.exec("insert into p values (9, 'free')")) << "the locks went with the branch";
    scott.run("rollback");
  }
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// A branch whose rows take one another's keys, each statement valid on its
// own (a key moved from row to row, unique values swapped through a third),
// commits as it left them, and its tables are free after. A branch whose
// rows could not be put in place (a unique index on an expression of the
// swapped column) is refused at prepare, not left prepared for a commit
// that would never go.
TEST_F(OciXaTest, BranchMovingKeysBetweenRowsCommits) {
  Conn scott(db.dir, "scott", "tiger");
  scott.run("create table mv (id number primary key, u number unique, v number)");
  scott.run("create table mc (id number primary key, mid number references mv(id))");
  scott.run("create table ex (id number primary key, u number)");
  scott.run("create unique index ex_abs on ex (abs(u))");
  struct Case {
    const char* name;
    std::initializer_list<const char*> work;
    int prepared;
    const char* after;  // mv's rows as id:u:v by id, then ex's as id:u
  } cases[] = {
      {"key moved down the rows",
       {"update mv set id = 4 where id = 3", "update mv set id = 3 where id = 2", "update mv set id = 2 where id = 1"},
       XA_OK, "2:10:1 3:20:2 4:30:3 | 1:10 2:20"},
      {"unique values swapped",
       {"update mv set u = 99 where id = 2", "update mv set u = 20 where id = 3", "update mv set u = 30 where id = 2"},
       XA_OK, "1:10:1 2:30:2 3:20:3 | 1:10 2:20"},
      {"keys moved and a row inserted in the gap",
       {"update mv set id = 4 where id = 3", "update mv set u = 40 where id = 4", "insert into mv values (3, 30, 9)",
        "insert into mc values (2, 3)"},
       XA_OK, "1:10:1 2:20:2 3:30:9 4:40:3 | 1:10 2:20"},
      {"swap under an expression's unique index",
       {"update ex set u = 99 where id = 2", "update ex set u = 20 where id = 1", "update ex set u = 10 where id = 2"},
       XA_RBINTEGRITY, "1:10:1 2:20:2 3:30:3 | 1:10 2:20"},
  };
  ASSERT_EQ(XA_OK, OpenRm(1));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"delete from mc", "delete from mv", "delete from ex", "insert into mv values (1, 10, 1)",
                            "insert into mv values (2, 20, 2)", "insert into mv values (3, 30, 3)",
                            "insert into ex values (1, 10)",
                            "insert into ex values (2, 20)", "commit"})
      scott.run(sql);
    std::string g = "move" + std::to_string(++n);
    XID x = MakeXid(g.c_str(), "b");
    Work(&x, c.work);
    ASSERT_EQ(c.prepared, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
    if (c.prepared == XA_OK) {
      EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
    }
    std::string got;
    for (int id = 1; id <= 4; ++id) {
      const std::string row = scott.scalar("select id || ':' || u || ':' || v from mv where id = " + std::to_string(id));
      if (row != "<none>") got += row + " ";
    }
    got += "|";
    for (int id = 1; id <= 2; ++id) got += " " + scott.scalar("select id || ':' || u from ex where id = " + std::to_string(id));
    EXPECT_EQ(c.after, got);
    XID found[4];
    EXPECT_EQ(0, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_EQ(OCI_SUCCESS, scott.exec("insert into mv values (9, 90, 9)")) << "the locks went with the branch";
    scott.run("rollback");
  }
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// While a branch is prepared, the writes that would break a foreign key its
// rows rely on wait for its outcome (ORA-01591): its new child's parent
// cannot go, and no new child can name the parent it deleted.
TEST_F(OciXaTest, PreparedBranchHoldsTheRowsItsKeysName) {
  Conn scott(db.dir, "scott", "tiger");
  for (const char* sql : {"create table p (id number primary key)", "create table k (id number primary key, "
                          "pid number references p(id))", "create table q (id number primary key)",
                          "insert into p values (1)", "insert into p values (2)", "insert into q values (1)", "commit"})
    scott.run(sql);
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("holds", "b");
  Work(&x, {"insert into k values (1, 1)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_NE(OCI_SUCCESS, scott.exec("delete from p where id = 1"));
  EXPECT_EQ(1591, errcode(scott.err));
  EXPECT_EQ(OCI_SUCCESS, scott.exec("insert into p values (3)"));  // a new parent harms nobody
  EXPECT_EQ(OCI_SUCCESS, scott.exec("delete from q"));             // nor a table no key joins
  scott.run("commit");
  ASSERT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ("1", scott.scalar("select count(*) from k where pid = 1"));

  XID y = MakeXid("holds", "c");
  Work(&y, {"delete from k", "delete from p where id = 2"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&y, 1, TMNOFLAGS));
  EXPECT_NE(OCI_SUCCESS, scott.exec("insert into k values (2, 2)"));
  EXPECT_EQ(1591, errcode(scott.err));
  scott.run("rollback");
  ASSERT_EQ(XA_OK, xaosw.xa_commit_entry(&y, 1, TMNOFLAGS));
  EXPECT_EQ("2", scott.scalar("select count(*) from p"));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// A commit writes only the schema files its branch changed: a transaction
// open in another schema does not hold it up. A lock it cannot get in time
// answers XA_RETRY, and the branch stays prepared and listed, to be
// committed once the lock is free.
TEST_F(OciXaTest, CommitWaitsOnlyForItsOwnSchemasAndRetries) {
  setenv("OCILITE_LOCK_TIMEOUT", "200", 1);
  Conn scott(db.dir, "scott", "tiger");
  scott.run("create table other (n number)");
  Conn hr(db.dir, "hr", "Secret1");
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("own", "b");
  Work(&x, {"insert into t values (1)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));

  hr.run("insert into h values (2)");  // hr's file stays write-locked
  scott.run("insert into other values (1)");  // and so does scott's
  EXPECT_EQ(XA_RETRY, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
  XID found[4];
  EXPECT_EQ(1, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  scott.run("rollback");
  EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));  // hr still writes
  hr.run("rollback");
  EXPECT_EQ("1", scott.scalar("select count(*) from t"));
  EXPECT_EQ(XA_OK, CloseRm(1));
  unsetenv("OCILITE_LOCK_TIMEOUT");
}

// What would commit or roll back a branch's work before its outcome is
// refused inside it (ORA-02089), and the branch stays whole; work on the
// logon outside any branch is refused (ORA-24776), since nothing would
// commit it.
TEST_F(OciXaTest, BranchRefusesWhatWouldEndItsWork) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  OraText* name = reinterpret_cast<OraText*>(const_cast<char*>("XA1"));
  Conn xa(xaoEnv(name), xaoSvcCtx(name));
  EXPECT_NE(OCI_SUCCESS, xa.exec("insert into t values (5)"));
  EXPECT_EQ(24776, errcode(xa.err));
  EXPECT_EQ("0", xa.scalar("select count(*) from t"));  // reading is fine
  XID x = MakeXid("whole", "b");
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  xa.run("insert into t values (1)");
  for (const char* sql : {"commit", "rollback", "create table t2 (n number)", "truncate table t", "drop table t"}) {
    EXPECT_NE(OCI_SUCCESS, xa.exec(sql)) << sql;
    EXPECT_EQ(2089, errcode(xa.err)) << sql;
  }
  EXPECT_NE(OCI_SUCCESS, xa.exec("insert into t values (2)", OCI_COMMIT_ON_SUCCESS));
  EXPECT_EQ(2089, errcode(xa.err));
  EXPECT_NE(OCI_SUCCESS, OCITransCommit(xa.svc, xa.err, OCI_DEFAULT));
  EXPECT_EQ(2089, errcode(xa.err));
  xa.run("insert into t values (3)");
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("0", other.scalar("select count(*) from t"));
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ("0", other.scalar("select count(*) from t"));
  ASSERT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ("2", other.scalar("select count(*) from t"));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// The store of prepared branches is the stand-in's own: no dictionary view
// lists its tables, images or locks, and no user's statement is allowed them.
TEST_F(OciXaTest, BranchStoreIsNotAllowedToUsers) {
  Conn scott(db.dir, "scott", "tiger");
  // Its tables do not exist for a user, before they are made and after:
  // every statement naming one answers as for a missing table.
  auto answers = [&] {
    std::string out;
    for (const char* sql : {"select count(*) from ocilite_xa_branch", "delete from ocilite_xa_key",
                            "update ocilite_xa_table set seq = 1", "drop table ocilite_xa_branch",
                            "create table ocilite_xa_branch (n number)"}) {
      EXPECT_NE(OCI_SUCCESS, scott.exec(sql)) << sql;
      out += std::to_string(errcode(scott.err)) + " ";
    }
    return out;
  };
  EXPECT_EQ("942 942 942 942 1031 ", answers());
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("hidden", "b");
  Work(&x, {"insert into t values (1)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ("942 942 942 942 1031 ", answers());
  EXPECT_EQ("0", scott.scalar("select count(*) from all_objects where upper(object_name) like 'OCILITE%'"));
  EXPECT_EQ("0", scott.scalar("select count(*) from all_tables where upper(table_name) like 'OCILITE%'"));
  EXPECT_EQ("0", scott.scalar("select count(*) from all_tab_columns where upper(table_name) like 'OCILITE%'"));
  for (const char* sql : {"select count(*) from ocilite_xa_branch", "insert into ocilite_xa_branch values (9, 1, 'g', 'b')",
                          "delete from ocilite_xa_key", "drop table ocilite_xa_table",
                          "select count(*) from ocilite_xa_img_1_1", "create table ocilite_xa_mine (n number)"}) {
    EXPECT_NE(OCI_SUCCESS, scott.exec(sql)) << sql;
  }
  XID found[4];
  EXPECT_EQ(1, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  ASSERT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ("1", scott.scalar("select count(*) from t"));
  EXPECT_EQ("942 942 942 942 1031 ", answers());
  EXPECT_EQ(XA_OK, CloseRm(1));
}

TEST_F(OciXaTest, ReadOnlyBranchEndsAtPrepare) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("ro", "b");
  Work(&x, {"select count(*) from t"});
  EXPECT_EQ(XA_RDONLY, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_NOTA, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// A logon holds several branches at once: one suspended or ended while
// another runs, each with its own work, ended apart. A second logon of the
// same database cannot start or join an XID the first holds.
TEST_F(OciXaTest, SeveralBranchesOnOneLogon) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  ASSERT_EQ(XA_OK, OpenRm(2, "XA2"));
  Conn xa(xaoEnv(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))),
          xaoSvcCtx(reinterpret_cast<OraText*>(const_cast<char*>("XA1"))));
  Conn other(db.dir, "scott", "tiger");
  XID x = MakeXid("multi", "x");
  XID y = MakeXid("multi", "y");
  XID z = MakeXid("multi", "z");

  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  xa.run("insert into t values (1)");
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUSPEND));
  EXPECT_EQ(XAER_DUPID, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_DUPID, xaosw.xa_start_entry(&x, 2, TMNOFLAGS));  // held by the other logon
  EXPECT_EQ(XAER_RMERR, xaosw.xa_start_entry(&x, 2, TMJOIN));
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&y, 1, TMNOFLAGS));
  EXPECT_EQ("0", xa.scalar("select count(*) from t"));  // x's row is not y's
  xa.run("update hr.h set n = 2");  // a file x does not hold: SQLite has one writer per file
  EXPECT_EQ(XAER_PROTO, xaosw.xa_start_entry(&x, 1, TMRESUME));  // y is still running
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&y, 1, TMSUCCESS));
  EXPECT_EQ(XAER_PROTO, xaosw.xa_end_entry(&x, 1, TMSUCCESS));  // suspended, not running

  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMRESUME));
  EXPECT_EQ("1", xa.scalar("select count(*) from t"));
  xa.run("insert into t values (3)");
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&z, 1, TMNOFLAGS));  // two ended branches wait meanwhile
  EXPECT_EQ("1", xa.scalar("select n from hr.h"));  // y's change is y's
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&z, 1, TMSUCCESS));
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMJOIN));
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));

  EXPECT_EQ(XA_OK, xaosw.xa_rollback_entry(&y, 1, TMNOFLAGS));
  EXPECT_EQ(XA_RDONLY, xaosw.xa_prepare_entry(&z, 1, TMNOFLAGS));
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_DUPID, xaosw.xa_start_entry(&x, 2, TMNOFLAGS));  // prepared: still known
  EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(&x, 2, TMNOFLAGS));
  EXPECT_EQ("2", other.scalar("select count(*) from t"));
  EXPECT_EQ("1", other.scalar("select n from hr.h"));
  EXPECT_EQ(XA_OK, CloseRm(2, "XA2"));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// xa_recover hands a scan out in pieces of the caller's size, each prepared
// branch once, and answers XAER_INVAL to a call that neither starts a scan
// nor goes on with an open one (before the first start, after the end),
// rather than 0, which would say that no branch is in doubt.
TEST_F(OciXaTest, RecoveryScanGoesOutInPiecesFromItsStart) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("scan", "x");
  XID y = MakeXid("scan", "y");
  Work(&x, {"insert into t values (1)"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  Work(&y, {"update hr.h set n = 2"});
  ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&y, 1, TMNOFLAGS));
  XID found[4];
  const struct {
    long flags;
    int listed;      // or the XA error
    bool firstScan;  // what it lists counts as the first scan's
  } calls[] = {
      {TMNOFLAGS, XAER_INVAL, false},
      {TMENDRSCAN, XAER_INVAL, false},
      {TMSTARTRSCAN, 1, true},
      {TMNOFLAGS, 1, true},
      {TMNOFLAGS, 0, true},
      {TMENDRSCAN, 0, true},
      {TMNOFLAGS, XAER_INVAL, false},
      {TMSTARTRSCAN | TMENDRSCAN, 1, false},
      {TMNOFLAGS, XAER_INVAL, false},
  };
  std::vector<XID> seen;
  int step = 0;
  for (const auto& c : calls) {
    SCOPED_TRACE("call " + std::to_string(++step));
    const int got = xaosw.xa_recover_entry(found, 1, 1, c.flags);
    EXPECT_EQ(c.listed, got);
    if (got == 1 && c.firstScan) seen.push_back(found[0]);
  }
  ASSERT_EQ(2u, seen.size());
  for (XID* b : {&x, &y}) {
    EXPECT_TRUE(std::memcmp(&seen[0], b, sizeof(long) * 3 + 5) == 0 ||
                std::memcmp(&seen[1], b, sizeof(long) * 3 + 5) == 0);
    EXPECT_EQ(XA_OK, xaosw.xa_commit_entry(b, 1, TMNOFLAGS));
  }
  EXPECT_EQ(0, xaosw.xa_recover_entry(found, 4, 1, TMSTARTRSCAN | TMENDRSCAN));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// The monitor may finish an ended branch from any of its threads: another
// thread's logon of the same database prepares, commits or rolls it back.
TEST_F(OciXaTest, EndedBranchIsFinishedFromAnotherThread) {
  struct Case {
    const char* name;
    bool prepare;
    long commitFlags;
    bool rollback;
    const char* rows;
  } cases[] = {
      {"two-phase commit", true, TMNOFLAGS, false, "1"},
      {"one-phase commit", false, TMONEPHASE, false, "1"},
      {"rollback", false, 0, true, "0"},
  };
  ASSERT_EQ(XA_OK, OpenRm(1));
  Conn other(db.dir, "scott", "tiger");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string g = "far" + std::to_string(++n);
    XID x = MakeXid(g.c_str(), "b");
    Work(&x, {"insert into t values (1)"});
    std::thread([&] {
      ASSERT_EQ(XA_OK, OpenRm(5, "XA5"));
      if (c.prepare) {
        EXPECT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 5, TMNOFLAGS));
      }
      EXPECT_EQ(XA_OK, c.rollback ? xaosw.xa_rollback_entry(&x, 5, TMNOFLAGS)
                                  : xaosw.xa_commit_entry(&x, 5, c.commitFlags));
      EXPECT_EQ(XA_OK, CloseRm(5, "XA5"));
    }).join();
    EXPECT_EQ(XAER_NOTA, xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS));  // gone from its own logon too
    EXPECT_EQ(c.rows, other.scalar("select count(*) from t"));
    other.run("delete from t");
    other.run("commit");
  }
  EXPECT_EQ(XA_OK, CloseRm(1));
}

// Branches not finished when the logon closes are rolled back, and their
// XIDs are free again.
TEST_F(OciXaTest, CloseRollsBackBranchesLeftOpen) {
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID x = MakeXid("left", "x");
  XID y = MakeXid("left", "y");
  Work(&x, {"insert into t values (1)"});
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&y, 1, TMNOFLAGS));
  ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&y, 1, TMSUSPEND));
  EXPECT_EQ(XA_OK, CloseRm(1));
  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("0", other.scalar("select count(*) from t"));
  other.run("insert into t values (4)");  // no lock is left behind
  other.run("commit");
  ASSERT_EQ(XA_OK, OpenRm(1));
  EXPECT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
  EXPECT_EQ(XA_OK, xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XA_OK, CloseRm(1));
}

TEST_F(OciXaTest, ProtocolErrors) {
  XID x = MakeXid("p", "b");
  XID other = MakeXid("q", "b");
  EXPECT_EQ(XAER_PROTO, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));  // not open
  ASSERT_EQ(XA_OK, OpenRm(1));
  XID null{};
  null.formatID = -1;
  EXPECT_EQ(XAER_INVAL, xaosw.xa_start_entry(&null, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_INVAL, xaosw.xa_start_entry(nullptr, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_NOTA, xaosw.xa_start_entry(&x, 1, TMJOIN));
  ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_DUPID, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_PROTO, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));  // still active
  EXPECT_EQ(XAER_PROTO, CloseRm(1));
  EXPECT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUSPEND));
  EXPECT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMRESUME));
  EXPECT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
  EXPECT_EQ(XAER_PROTO, xaosw.xa_end_entry(&x, 1, TMSUCCESS));  // already ended
  EXPECT_EQ(XAER_NOTA, xaosw.xa_end_entry(&other, 1, TMSUCCESS));
  EXPECT_EQ(XAER_NOTA, xaosw.xa_forget_entry(&x, 1, TMNOFLAGS));
  int ret = -1;
  EXPECT_EQ(XAER_PROTO, xaosw.xa_complete_entry(nullptr, &ret, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_ASYNC, xaosw.xa_prepare_entry(&x, 1, TMASYNC));
  ocilite_test_xa(5, XA_RETRY);
  EXPECT_EQ(XA_RETRY, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XA_RDONLY, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_NOTA, xaosw.xa_rollback_entry(&other, 1, TMNOFLAGS));
  EXPECT_EQ(XAER_INVAL, xaosw.xa_recover_entry(nullptr, 3, 1, TMSTARTRSCAN));
  EXPECT_EQ(XA_OK, CloseRm(1));
  EXPECT_EQ(XA_OK, CloseRm(1));  // closing a closed resource manager
}

}  // namespace
}  // namespace ocitest
