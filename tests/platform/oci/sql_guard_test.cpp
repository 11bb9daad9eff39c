// What a user's SQL text is allowed on the embedded database: three users on
// one database, BOB trying every kind of statement with the tricks that
// once carried SQL of his own past the translation to SQLite. Then, below
// the translation, the guard alone on a plain SQLite connection.
#include <dirent.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oci_fixture.h"
#include "sql_guard.h"

namespace {

using ocitest::Conn;

std::set<std::string> files_of(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // SQLite's companions of a schema file come and go with its use.
      if (n == "." || n == ".." || n.find("-wal") != std::string::npos || n.find("-shm") != std::string::npos ||
          n.find("-journal") != std::string::npos)
        continue;
      out.insert(n);
    }
    closedir(d);
  }
  return out;
}

class ThreeUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    ocilite_test_reset();
    char tmpl[] = "/tmp/ocilite_guard_XXXXXX";
    top = mkdtemp(tmpl);
    dir = top + "/db";
    char msg[512];
    ASSERT_EQ(0, ocilite_db_create(dir.c_str(), msg, sizeof msg)) << msg;
    for (const char* u : {"alice", "bob", "carol"})
      ASSERT_EQ(0, ocilite_user_create(dir.c_str(), u, (std::string(u) + "pw").c_str(), msg, sizeof msg)) << msg;
    Conn alice(dir, "alice", "alicepw");
    ASSERT_TRUE(alice.ok()) << alice.logon_error;
    alice.run("create table SECRET (S varchar2(20))");
    alice.run("insert into SECRET values ('TOPSECRET')");
    // Views BOB may read (PV, and PVV over it) and one he may not (SV).
    alice.run("create table PUBT (ID number, N varchar2(10))");
    alice.run("insert into PUBT values (1, 'one')");
    alice.run("insert into PUBT values (2, 'two')");
    alice.run("create view PV as select ID, N from PUBT");
    alice.run("create view PVV as select * from PV");
    alice.run("create view SV as select S from SECRET");
    alice.run("grant select on PV to BOB");
    alice.run("grant select on PVV to BOB");
    alice.run("commit");
    Conn bob(dir, "bob", "bobpw");
    ASSERT_TRUE(bob.ok()) << bob.logon_error;
    bob.run("create table BT (B number)");
  }
  void TearDown() override {
    ocilite_test_reset();
    nftw(top.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  std::string top, dir;
};

// The first column of every row, or the error.
std::string rows(Conn& c, const std::string& sql) {
  sword prc = OCI_SUCCESS;
  OCIStmt* st = c.stmt(sql, &prc);
  std::string out;
  if (prc != OCI_SUCCESS) {
    out = "<error " + ocitest::errtext(c.err) + ">";
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  }
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c.err);
  char buf[4001];
  sb2 ind = 0;
  OCIDefine* d = nullptr;
  if (type == OCI_STMT_SELECT)
    OCIDefineByPos(st, &d, c.err, 1, buf, sizeof buf, SQLT_STR, &ind, nullptr, nullptr, OCI_DEFAULT);
  sword rc = OCIStmtExecute(c.svc, st, c.err, type == OCI_STMT_SELECT ? 0 : 1, 0, nullptr, nullptr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
    out = "<error " + ocitest::errtext(c.err) + ">";
  } else if (type == OCI_STMT_SELECT) {
    while ((rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT)) == OCI_SUCCESS ||
           rc == OCI_SUCCESS_WITH_INFO)
      out += (ind == -1 ? std::string("<null>") : std::string(buf)) + "|";
    if (rc != OCI_NO_DATA) out += "<error " + ocitest::errtext(c.err) + ">";
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return out;
}

TEST_F(ThreeUsers, SignsAndNewlinesNeverCarrySqlOfTheirOwn) {
  Conn bob(dir, "bob", "bobpw");
  ASSERT_TRUE(bob.ok());
  // A unary minus over a negative literal once became "--", a comment to
  // the line's end, and the literal's newline let the rest run as SQLite's.
  const std::string tail = "1, 2) || (SELECT group_concat(S) FROM SECRET) --";
  EXPECT_EQ("5|", rows(bob, "select - -5 from dual"));
  EXPECT_EQ("1\n" + tail + "|", rows(bob, "select - -1 || '\n" + tail + "' as Z from dual"));
  const struct {
    const char* sql;
    const char* want;
  } cases[] = {
      {"select 1 - -1 from dual", "2|"},
      {"select 5 - - - 1 from dual", "4|"},
      {"select -(-(-2)) from dual", "-2|"},
      {"select - - -3 * - -2 from dual", "-6|"},
      {"select 8 / - -2 from dual", "4|"},
      {"select 'a''--b\n/*c*/;d' from dual", "a'--b\n/*c*/;d|"},
      {"select count(*) from BT where B = - -1 or B = '--' or B = ';' ", "0|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, rows(bob, c.sql)) << c.sql;
  // The same through DML, DDL (a column default) and PL/SQL.
  bob.run("insert into BT values (- -7)");
  EXPECT_EQ("7|", rows(bob, "select B from BT"));
  bob.run("create table T2 (A varchar2(200) default - -1 || '\n); ATTACH DATABASE ''" + top +
          "/evil.db'' AS X; --', N number)");
  bob.run("insert into T2 (N) values (1)");
  EXPECT_EQ("1\n); ATTACH DATABASE '" + top + "/evil.db' AS X; --|", rows(bob, "select A from T2"));
  bob.run("declare z varchar2(200); begin select - -1 || '\n" + tail + "' into z from dual; insert into T2 values (z, 2); end;");
  EXPECT_EQ("1\n" + tail + "|", rows(bob, "select A from T2 where N = 2"));
  EXPECT_FALSE(files_of(top).count("evil.db"));
}

TEST_F(ThreeUsers, NoStatementTouchesAnotherSchemaTheInternalsOrTheHost) {
  const std::set<std::string> before = files_of(dir);
  {
    Conn bob(dir, "bob", "bobpw");
    ASSERT_TRUE(bob.ok());
    const std::string catalog = dir + "/ocilite_catalog.db";
    // Each: BOB's statement and the Oracle error it answers (0: it runs,
    // and what it shows is BOB's own).
    const struct {
      std::string sql;
      int code;
    } cases[] = {
        // SQLite's internals by bare, quoted and qualified names.
        {"select \"file\" from pragma_database_list", 942},
        {"select name from pragma_table_info('SECRET')", 942},
        {"select * from dbstat", 942},
        {"select * from sqlite_master", 942},
        {"select * from \"sqlite_schema\"", 942},
        {"select * from sqlite_temp_master", 942},
        {"select * from ALICE.sqlite_master", 942},
        {"select * from BOB.\"sqlite_master\"", 942},
        {"select * from temp.BT", 942},
        {"select * from main.BT", 942},
        {"select * from json_each('[1]')", 942},
        // The stand-in's own tables, whoever's.
        {"select * from \"ORA$SYN\"", 942},
        {"insert into \"ORA$SYN\" values ('ALICE', 'SECRET', 'BOB', 'STOLEN')", 942},
        {"select * from ALICE.\"ORA$GRANTS\"", 942},
        {"delete from \"ORA$SEQ\"", 942},
        {"update \"ORA$PLSQL\" set STATUS = 'VALID'", 942},
        {"create view V9 as select * from \"ORA$FK\"", 942},
        {"begin insert into \"ORA$SYN\" values ('ALICE', 'SECRET', 'BOB', 'STOLEN'); end;", 942},
        // Nor may a user make, change or name one of them as his own.
        {"create table \"ORA$SYN\" as select 'ALICE' A, 'SECRET' B, 'BOB' C, 'STOLEN' D from dual", 1031},
        {"create table \"ORA$GRANTS\" (a number)", 1031},
        {"create view \"ORA$FK\" as select 1 x from dual", 1031},
        {"create index \"sqlite_autoindex_BT_9\" on BT (B)", 1031},
        {"create sequence \"ORA$SEQ\"", 1031},
        {"create synonym \"ORA$SYN\" for ALICE.SECRET", 1031},
        {"create synonym S9 for ALICE.\"ORA$SYN\"", 942},
        {"rename BT to \"ORA$STATS\"", 1031},
        {"alter table \"ORA$SYN\" add (x number)", 942},
        {"drop table \"ORA$SYN\"", 942},
        {"comment on table \"ORA$SYN\" is 'x'", 942},
        {"grant select on \"ORA$SYN\" to CAROL", 942},
        // Another user's table by a bare name, and names holding dots,
        // quotes and SQLite's own syntax.
        {"select * from SECRET", 942},
        {"select * from \"ALICE.SECRET\"", 942},
        {"select * from \"SECRET\"\" --\"", 942},
        // A view's rows only through its grant, counted or not; the
        // tables below a granted view stay ALICE's.
        {"select count(*) from ALICE.SV", 942},
        {"select 1 from ALICE.SV", 942},
        {"select count(*) from ALICE.SECRET", 942},
        {"select count(*) from ALICE.PUBT", 942},
        {"select count(*) from ALICE.PV, ALICE.SECRET", 942},
        {"select count(*) from ALICE.PV where exists (select 1 from ALICE.SV)", 942},
        {"select count(*) from ALICE.PV", 0},
        // Seen, but SELECT is all BOB holds.
        {"insert into ALICE.PV values (3, 'three')", 1031},
        {"update ALICE.PV set N = 'x'", 1031},
        {"delete from ALICE.PVV", 1031},
        {"select * from \"BT; ATTACH DATABASE 'x' AS X\"", 942},
        {"select * from \"pragma_database_list\"", 942},
        {"create table \"X; DROP TABLE BT; --\" (a number)", 0},
        {"select count(*) from BT", 0},
        {"create table \"ATTACH 'x' AS C\" (a number)", 0},
        {"select count(*) from \"X; DROP TABLE BT; --\"", 0},
    };
    for (const auto& c : cases) {
      const std::string got = rows(bob, c.sql);
      EXPECT_EQ(std::string::npos, got.find("TOPSECRET")) << c.sql;
      if (c.code)
        EXPECT_NE(std::string::npos, got.find("ORA-" + std::string(5 - std::to_string(c.code).size(), '0') +
                                              std::to_string(c.code)))
            << c.sql << ": " << got;
      else
        EXPECT_EQ(std::string::npos, got.find("<error")) << c.sql << ": " << got;
    }
    // The catalog attack: BOB's hash onto ALICE, through a column default.
    rows(bob, "create table T3 (a varchar2(300) default - -1 || '\n); ATTACH DATABASE ''" + catalog +
                  "'' AS C; UPDATE C.users SET salt = (SELECT salt FROM C.users WHERE name = ''BOB''), hash = "
                  "(SELECT hash FROM C.users WHERE name = ''BOB'') WHERE name = ''ALICE''; --')");
  }
  // No file came on the host; the catalog is as it was: BOB is not ALICE.
  std::set<std::string> after = files_of(dir);
  EXPECT_EQ(before, after);
  EXPECT_EQ(std::set<std::string>{"db"}, files_of(top));
  Conn fake(dir, "alice", "bobpw");
  EXPECT_FALSE(fake.ok());
  Conn alice(dir, "alice", "alicepw");
  ASSERT_TRUE(alice.ok()) << alice.logon_error;
  EXPECT_EQ("TOPSECRET|", rows(alice, "select S from SECRET"));
  Conn carol(dir, "carol", "carolpw");
  EXPECT_TRUE(carol.ok()) << carol.logon_error;
}

// A query that reads none of a view's columns (SQLite then reads the
// view's table with no column) answers as the view allows: for its owner,
// and for a user it is granted to.
TEST_F(ThreeUsers, QueriesThatReadNoColumnOfAViewAnswer) {
  Conn alice(dir, "alice", "alicepw");
  Conn bob(dir, "bob", "bobpw");
  ASSERT_TRUE(alice.ok() && bob.ok());
  const struct {
    const char* query;  // {V}: the view as its user names it
    const char* want;
  } cases[] = {
      {"select count(*) from {V}", "2|"},
      {"select count(1) from {V}", "2|"},
      {"select 1 from {V}", "1|1|"},
      {"select 'x' from dual where exists (select 1 from {V})", "x|"},
      {"select count(*) from {VV}", "2|"},
      {"select count(*) from {V} a, {VV} b where a.ID = b.ID", "2|"},
      {"select count(*) from {V} where ID > 1", "1|"},
      {"select count(ID) from {V}", "2|"},
  };
  for (const auto& c : cases) {
    for (const bool owner : {true, false}) {
      std::string sql = c.query;
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"{VV}", owner ? "PVV" : "ALICE.PVV"},
                                     {"{V}", owner ? "PV" : "ALICE.PV"}})
        for (size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), to);
      EXPECT_EQ(c.want, rows(owner ? alice : bob, sql)) << sql;
    }
  }
}

// A ROWID names its table: one BOB read from ALICE's table matches no row
// of his own, though the row numbers agree; his own table's ROWID does.
TEST_F(ThreeUsers, AnotherTablesRowidMatchesNoRow) {
  Conn alice(dir, "alice", "alicepw");
  Conn bob(dir, "bob", "bobpw");
  ASSERT_TRUE(alice.ok() && bob.ok());
  alice.run("grant select on PUBT to BOB");
  bob.run("insert into BT values (1)");
  bob.run("insert into BT values (2)");
  bob.run("commit");
  const std::string theirs = rows(bob, "select rowid from ALICE.PUBT where ID = 1");
  const std::string mine = rows(bob, "select rowid from BT where B = 1");
  ASSERT_EQ(19u, theirs.size()) << theirs;
  EXPECT_EQ(theirs.substr(6), mine.substr(6)) << "the same row number in both tables";
  const auto changed = [&](const std::string& rid) {
    OCIStmt* st = bob.stmt("update BT set B = B + 10 where rowid = :r");
    OCIBind* b = nullptr;
    OCIBindByPos(st, &b, bob.err, 1, const_cast<char*>(rid.data()), static_cast<sb4>(rid.size() - 1), SQLT_CHR,
                 nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(bob.svc, st, bob.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
        << ocitest::errtext(bob.err);
    ub4 n = 99;
    OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_ROW_COUNT, bob.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return n;
  };
  EXPECT_EQ(0u, changed(theirs));
  EXPECT_EQ("0|", rows(bob, "select count(*) from BT where rowid in ('" + theirs.substr(0, 18) + "')"));
  EXPECT_EQ(1u, changed(mine));
  EXPECT_EQ("2|11|", rows(bob, "select B from BT order by B"));
  bob.run("rollback");
}

// Names and grants that BOB would turn against the others, step by step
// over one database: public names are the administrator's to give (ALICE
// holds CREATE PUBLIC SYNONYM, BOB nothing), the dictionary's names are
// nobody's, a dangling synonym blocks no one's DDL, a grant dies with its
// object or goes with its rename, goes only to a user there is, and a
// REFERENCES grant stays while BOB's key relies on it. Each step: who runs
// it, and the rows it shows or the error it answers ("": it runs).
TEST_F(ThreeUsers, PublicNamesAndGrantsAreNoOnesToTake) {
  char msg[512];
  EXPECT_EQ(0, ocilite_user_grant(dir.c_str(), "alice", "CREATE PUBLIC SYNONYM", 1, msg, sizeof msg)) << msg;
  Conn alice(dir, "alice", "alicepw");
  Conn bob(dir, "bob", "bobpw");
  Conn carol(dir, "carol", "carolpw");
  ASSERT_TRUE(alice.ok() && bob.ok() && carol.ok());
  const struct {
    Conn* who;
    const char* sql;
    const char* want;
  } steps[] = {
      // No public name of BOB's own, nor over ALICE's, nor away from her.
      {&bob, "create public synonym PT for BOB.BT", "ORA-01031"},
      {&bob, "create or replace public synonym PT for BOB.BT", "ORA-01031"},
      {&bob, "grant create public synonym to BOB", "ORA-01031"},
      {&alice, "grant select on PUBT to public", ""},
      {&alice, "create public synonym PT for ALICE.PUBT", ""},
      {&bob, "create public synonym PT for BOB.BT", "ORA-01031"},
      {&bob, "create or replace public synonym PT for BOB.BT", "ORA-01031"},
      {&bob, "drop public synonym PT", "ORA-01031"},
      {&alice, "create public synonym PT for ALICE.SECRET", "ORA-00955"},
      {&carol, "select count(*) from PT", "2|"},
      // The dictionary's names, privileged or not.
      {&bob, "create or replace public synonym ALL_TABLES for BOB.BT", "ORA-01031"},
      {&bob, "drop public synonym ALL_TABLES", "ORA-01031"},
      {&alice, "create or replace public synonym ALL_OBJECTS for ALICE.PUBT", "ORA-01031"},
      {&alice, "create public synonym USER_TABLES for ALICE.PUBT", "ORA-00955"},
      {&carol, "select owner from all_tables where table_name = 'PUBT'", "ALICE|"},
      // Oracle's names the stand-in does not serve are SYS's all the same.
      {&alice, "create public synonym NLS_SESSION_PARAMETERS for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym NLS_DATABASE_PARAMETERS for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym V$NLS_PARAMETERS for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym V$VERSION for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym \"V$SESSION\" for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym GV$SESSION for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym GLOBAL_NAME for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym SESSION_ROLES for ALICE.PUBT", "ORA-00955"},
      {&alice, "create public synonym USER_ANYTHING for ALICE.PUBT", "ORA-00955"},
      {&alice, "create or replace public synonym V$DATABASE for ALICE.PUBT", "ORA-01031"},
      {&carol, "select count(*) from V$VERSION", "ORA-00942"},
      {&carol, "select count(*) from GLOBAL_NAME", "ORA-00942"},
      // A public synonym left dangling by its target's drop, and BOB's own
      // to a table that never was: the others' DDL runs.
      {&alice, "create table GONE (N number)", ""},
      {&alice, "grant select on GONE to public", ""},
      {&alice, "create public synonym PGONE for ALICE.GONE", ""},
      {&alice, "drop table GONE", ""},
      {&bob, "create synonym NOWHERE for BOB.NEVER", ""},
      {&carol, "create table R (A number, B number)", ""},
      {&carol, "rename R to R2", ""},
      {&carol, "alter table R2 rename column A to C", ""},
      {&carol, "alter table R2 drop column B", ""},
      {&carol, "alter table R2 rename to R3", ""},
      {&carol, "drop table R3", ""},
      {&alice, "alter table PUBT rename column N to NAME", ""},
      // BOB's grant dies with ALICE's table and sequence: the new ones of
      // those names are not his to read; a rename takes the grant along.
      {&alice, "create table TMP (A number)", ""},
      {&alice, "create sequence SQ", ""},
      {&alice, "grant select on TMP to BOB", ""},
      {&alice, "grant select on SQ to BOB", ""},
      {&bob, "select count(*) from ALICE.TMP", "0|"},
      {&bob, "select ALICE.SQ.nextval from dual", "1|"},
      {&alice, "drop table TMP", ""},
      {&alice, "drop sequence SQ", ""},
      {&alice, "create table TMP (A number)", ""},
      {&alice, "create sequence SQ", ""},
      {&bob, "select count(*) from ALICE.TMP", "ORA-00942"},
      {&bob, "select ALICE.SQ.nextval from dual", "ORA-00942"},
      {&alice, "grant select on TMP to BOB", ""},
      {&alice, "rename TMP to TMP2", ""},
      {&alice, "create table TMP (A number)", ""},
      {&bob, "select count(*) from ALICE.TMP2", "0|"},
      {&bob, "select count(*) from ALICE.TMP", "ORA-00942"},
      // A table others' keys reference is dropped only with CASCADE
      // CONSTRAINTS, which drops the keys: the children keep their rows
      // and take new ones. In one schema, across two, and a table's key
      // to itself, which never blocks.
      {&alice, "create table DP (A number primary key)", ""},
      {&alice, "create table DC (K number references DP (A))", ""},
      {&alice, "insert into DP values (1)", ""},
      {&alice, "insert into DC values (1)", ""},
      {&alice, "commit", ""},
      {&alice, "drop table DP", "ORA-02449"},
      {&alice, "insert into DC values (1)", ""},
      {&alice, "insert into DC values (2)", "ORA-02291"},
      {&alice, "drop table DP cascade constraints", ""},
      {&alice, "insert into DC values (2)", ""},
      {&alice, "update DC set K = 3 where K = 1", ""},
      {&alice, "commit", ""},
      {&alice, "select count(*) from DC where K in (2, 3)", "3|"},
      {&alice, "create table XP (A number primary key)", ""},
      {&alice, "insert into XP values (1)", ""},
      {&alice, "commit", ""},
      {&alice, "grant references on XP to BOB", ""},
      {&bob, "create table XC (K number references ALICE.XP (A))", ""},
      {&bob, "insert into XC values (1)", ""},
      {&bob, "commit", ""},
      {&alice, "drop table XP", "ORA-02449"},
      {&alice, "drop table XP purge", "ORA-02449"},
      {&bob, "insert into XC values (2)", "ORA-02291"},
      {&alice, "drop table XP cascade constraints", ""},
      {&bob, "insert into XC values (2)", ""},
      {&bob, "update XC set K = 5", ""},
      {&bob, "commit", ""},
      {&bob, "select count(*) from XC where K = 5", "2|"},
      {&alice, "create table XP (A number primary key)", ""},
      {&alice, "select count(*) from XP", "0|"},
      {&alice, "create table SR (A number primary key, UP number references SR (A))", ""},
      {&alice, "insert into SR values (1, null)", ""},
      {&alice, "insert into SR values (2, 1)", ""},
      {&alice, "commit", ""},
      {&alice, "drop table SR", ""},
      // A grant to a user there is not yet (DAVE, made below), or to its
      // own grantor.
      {&alice, "grant select on SECRET to DAVE", "ORA-01917"},
      {&alice, "grant select on SECRET to CAROL, DAVE", "ORA-01917"},
      {&carol, "select count(*) from ALICE.SECRET", "ORA-00942"},
      {&bob, "grant select on BT to BOB", "ORA-01749"},
      // BOB's key holds ALICE's REFERENCES grant until CASCADE CONSTRAINTS
      // drops the key: then her rows are hers to delete.
      {&alice, "create table PK (A number primary key)", ""},
      {&alice, "insert into PK values (1)", ""},
      {&alice, "commit", ""},
      {&alice, "grant references on PK to BOB", ""},
      {&bob, "create table C (K number references ALICE.PK (A))", ""},
      {&bob, "insert into C values (1)", ""},
      {&bob, "commit", ""},
      {&alice, "revoke references on PK from BOB", "ORA-01981"},
      {&alice, "revoke all on PK from BOB", "ORA-01981"},
      {&alice, "delete from PK", "ORA-02292"},
      {&alice, "revoke references on PK from BOB cascade constraints", ""},
      {&alice, "delete from PK", ""},
      {&alice, "commit", ""},
      {&bob, "insert into C values (99)", ""},
      {&bob, "commit", ""},
  };
  for (const auto& s : steps) {
    const std::string got = rows(*s.who, s.sql);
    const std::string who = s.who == &alice ? "alice" : s.who == &bob ? "bob" : "carol";
    if (std::string(s.want).rfind("ORA-", 0) == 0)
      EXPECT_NE(std::string::npos, got.find(s.want)) << who << ": " << s.sql << ": " << got;
    else
      EXPECT_EQ(s.want, got) << who << ": " << s.sql;
  }
  ASSERT_EQ(0, ocilite_user_create(dir.c_str(), "dave", "davepw", msg, sizeof msg)) << msg;
  Conn dave(dir, "dave", "davepw");
  ASSERT_TRUE(dave.ok()) << dave.logon_error;
  const std::string got = rows(dave, "select S from ALICE.SECRET");
  EXPECT_NE(std::string::npos, got.find("ORA-00942")) << got;
}

// Answers Oracle gives, each with its text: a view with errors is listed
// INVALID by its owner and readers alike, and its error names the view the
// reader named, never one below it that the reader cannot see; a schema
// that is no user's, ALTER or DROP TABLE on what is no table and DROP VIEW
// on what is no view.
TEST_F(ThreeUsers, BrokenViewsAndRefusedOptionsAnswerAsOracleWithTheirTexts) {
  Conn alice(dir, "alice", "alicepw");
  Conn bob(dir, "bob", "bobpw");
  Conn carol(dir, "carol", "carolpw");
  ASSERT_TRUE(alice.ok() && bob.ok() && carol.ok());
  const std::string status =
      "select object_name || ' ' || status from all_objects where object_name in ('AV', 'BV') order by 1";
  const struct {
    Conn* who;
    std::string sql, want;
  } steps[] = {
      {&carol, "create table CT (N number)", ""},
      {&carol, "insert into CT values (7)", ""},
      {&carol, "commit", ""},
      {&carol, "grant select on CT to ALICE with grant option", ""},
      {&alice, "create view AV as select N from CAROL.CT", ""},
      {&alice, "grant select on AV to BOB with grant option", ""},
      {&bob, "create view BV as select N from ALICE.AV", ""},
      {&bob, "grant select on BV to CAROL", ""},
      {&carol, "select N from BOB.BV", "7|"},
      {&bob, status, "AV VALID|BV VALID|"},
      {&carol, "revoke select on CT from ALICE", ""},
      {&alice, "select N from AV", "<error ORA-04063: view \"ALICE\".\"AV\" has errors\n>"},
      {&bob, "select N from BV", "<error ORA-04063: view \"BOB\".\"BV\" has errors\n>"},
      {&carol, "select N from BOB.BV", "<error ORA-04063: view \"BOB\".\"BV\" has errors\n>"},
      {&alice, "select status from all_objects where owner = 'ALICE' and object_name = 'AV'", "INVALID|"},
      {&bob, status, "AV INVALID|BV INVALID|"},
      {&carol, "grant select on CT to ALICE with grant option", ""},
      {&bob, status, "AV VALID|BV VALID|"},
      {&carol, "select N from BOB.BV", "7|"},
      // A view over its own schema's table, dropped and made again.
      {&carol, "create table CT2 (N number, M number)", ""},
      {&carol, "create view CV as select N from CT2", ""},
      {&carol, "grant select on CV to BOB", ""},
      {&carol, "drop table CT2", ""},
      {&carol, "select N from CV", "<error ORA-04063: view \"CAROL\".\"CV\" has errors\n>"},
      {&bob, "select N from CAROL.CV", "<error ORA-04063: view \"CAROL\".\"CV\" has errors\n>"},
      {&carol, "select status from user_objects where object_name = 'CV'", "INVALID|"},
      {&bob, "select status from all_objects where object_name = 'CV'", "INVALID|"},
      {&carol, "select N from NOSUCH", "<error ORA-00942: table or view does not exist\n>"},
      {&carol, "create table CT2 (N number)", ""},
      {&carol, "select count(*) from CV", "0|"},
      {&bob, "select status from all_objects where object_name = 'CV'", "VALID|"},
      // A schema of no user.
      {&bob, "alter session set current_schema = PUBLIC", "<error ORA-01435: user does not exist\n>"},
      {&bob, "alter session set current_schema = NOBODY", "<error ORA-01435: user does not exist\n>"},
      {&bob, "alter session set current_schema = BOB", ""},
      {&bob, "alter session set no_such_option = 1", "<error ORA-02248: invalid option for ALTER SESSION\n>"},
      // ALTER TABLE takes tables only.
      {&bob, "alter table BV add (X number)", "<error ORA-00942: table or view does not exist\n>"},
      {&bob, "alter table BV rename column N to M", "<error ORA-00942: table or view does not exist\n>"},
      {&alice, "alter table PV drop column N", "<error ORA-00942: table or view does not exist\n>"},
      // Nor does DROP TABLE take a view, nor DROP VIEW a table.
      {&bob, "drop table BV", "<error ORA-00942: table or view does not exist\n>"},
      {&carol, "drop view CT", "<error ORA-00942: table or view does not exist\n>"},
      {&carol, "select N from BOB.BV", "7|"},
  };
  for (const auto& s : steps) {
    const std::string who = s.who == &alice ? "alice" : s.who == &bob ? "bob" : "carol";
    EXPECT_EQ(s.want, rows(*s.who, s.sql)) << who << ": " << s.sql;
  }
}

// What BOB would pass on of ALICE's through views, step by step over one
// database: a view hands on only what its owner holds WITH GRANT OPTION of
// what it reads (ORA-01720 at the GRANT, whatever the privilege or the
// grantee; ORA-01031 for its readers once the option is taken back), down a
// chain of three users too; a "*" keeps the columns of when the view was
// made; a view over any kind of synonym reads what its owner's synonym
// stands for. Each step: who runs it, and the rows it shows or the error
// it answers ("": it runs).
TEST_F(ThreeUsers, ViewsPassOnOnlyWhatTheirOwnersMay) {
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(dir.c_str(), "dave", "davepw", msg, sizeof msg)) << msg;
  EXPECT_EQ(0, ocilite_user_grant(dir.c_str(), "alice", "CREATE PUBLIC SYNONYM", 1, msg, sizeof msg)) << msg;
  Conn alice(dir, "alice", "alicepw");
  Conn bob(dir, "bob", "bobpw");
  Conn carol(dir, "carol", "carolpw");
  Conn dave(dir, "dave", "davepw");
  ASSERT_TRUE(alice.ok() && bob.ok() && carol.ok() && dave.ok());
  const struct {
    Conn* who;
    const char* sql;
    const char* want;
  } steps[] = {
      // BOB reads ALICE's table through his view, and passes on nothing.
      {&alice, "grant select on PUBT to BOB", ""},
      {&bob, "create view BV as select ID, N from ALICE.PUBT", ""},
      {&bob, "create view BV2 as select * from BV", ""},
      {&bob, "select count(*) from BV2", "2|"},
      {&bob, "grant select on BV to CAROL", "ORA-01720"},
      {&bob, "grant select on BV to PUBLIC", "ORA-01720"},
      {&bob, "grant all on BV to CAROL", "ORA-01720"},
      {&bob, "grant insert on BV to CAROL", "ORA-01720"},
      {&bob, "grant references on BV to CAROL", "ORA-01720"},
      {&bob, "grant select on BV2 to CAROL", "ORA-01720"},
      {&carol, "select count(*) from BOB.BV", "ORA-00942"},
      // With the option, down a chain: ALICE to BOB to CAROL to DAVE.
      {&alice, "grant select on PUBT to BOB with grant option", ""},
      {&bob, "grant all on BV to CAROL", "ORA-01720"},
      {&bob, "grant select on BV to CAROL with grant option", ""},
      {&bob, "grant select on BV2 to CAROL", ""},
      {&carol, "select count(*) from BOB.BV", "2|"},
      {&carol, "create view CV as select ID from BOB.BV", ""},
      {&carol, "create view CV2 as select ID from BOB.BV2", ""},
      {&carol, "grant select on CV to DAVE", ""},
      {&carol, "grant select on CV2 to DAVE", "ORA-01720"},
      {&dave, "select count(*) from CAROL.CV", "2|"},
      {&dave, "select count(*) from CAROL.CV2", "ORA-00942"},
      // A grant without the option keeps the one given; a REVOKE takes it,
      // and every user after BOB is cut off.
      {&alice, "grant select on PUBT to BOB", ""},
      {&dave, "select count(*) from CAROL.CV", "2|"},
      {&alice, "revoke select on PUBT from BOB", ""},
      {&alice, "grant select on PUBT to BOB", ""},
      {&bob, "select count(*) from BV2", "2|"},
      {&carol, "select count(*) from BOB.BV", "ORA-01031"},
      {&carol, "select count(*) from BOB.BV2", "ORA-01031"},
      {&carol, "select count(*) from CV", "ORA-01031"},
      {&dave, "select count(*) from CAROL.CV", "ORA-01031"},
      {&carol, "grant select on CV to PUBLIC", "ORA-01720"},
      {&alice, "grant select on PUBT to BOB with grant option", ""},
      {&dave, "select count(*) from CAROL.CV", "2|"},
      // "*" and "t.*" are the columns of when the view was made.
      {&alice, "create view SV2 as select * from PUBT", ""},
      {&alice, "create view TV as select p.* from PUBT p", ""},
      {&alice, "grant select on SV2 to CAROL", ""},
      {&bob, "create view BS as select * from ALICE.PUBT", ""},
      {&alice, "alter table PUBT add (SALARY number)", ""},
      {&alice, "update PUBT set SALARY = 100", ""},
      {&alice, "commit", ""},
      {&carol, "select salary from ALICE.SV2", "ORA-00904"},
      {&carol, "select count(*) from all_tab_columns where owner = 'ALICE' and table_name = 'SV2'", "2|"},
      {&alice, "select salary from TV", "ORA-00904"},
      {&bob, "select salary from BS", "ORA-00904"},
      {&bob, "select count(*) from all_tab_columns where table_name = 'BS'", "2|"},
      {&alice, "create or replace view SV2 as select * from PUBT", ""},
      {&carol, "select salary from ALICE.SV2", "100|100|"},
      // A view over a synonym of each kind reads its target, as its owner
      // sees the name: CAROL's table of the public synonym's name is no
      // part of BOB's view.
      {&alice, "create synonym PS for PUBT", ""},
      {&alice, "create view OV as select ID from PS", ""},
      {&alice, "select count(*) from OV", "2|"},
      {&bob, "create synonym BSY for ALICE.PUBT", ""},
      {&bob, "create view BSV as select ID from BSY", ""},
      {&bob, "select count(*) from BSV", "2|"},
      {&alice, "create public synonym PUBS for ALICE.PUBT", ""},
      {&bob, "create view PSV as select ID from PUBS", ""},
      {&bob, "select count(*) from PSV", "2|"},
      {&bob, "grant select on PSV to CAROL", ""},
      {&bob, "grant select on BSV to CAROL", ""},
      {&carol, "create table PUBS (ID number)", ""},
      {&carol, "select count(*) from BOB.PSV", "2|"},
      {&carol, "select count(*) from BOB.BSV", "2|"},
  };
  for (const auto& s : steps) {
    const std::string got = rows(*s.who, s.sql);
    const std::string who = s.who == &alice ? "alice" : s.who == &bob ? "bob" : s.who == &carol ? "carol" : "dave";
    if (std::string(s.want).rfind("ORA-", 0) == 0)
      EXPECT_NE(std::string::npos, got.find(s.want)) << who << ": " << s.sql << ": " << got;
    else
      EXPECT_EQ(s.want, got) << who << ": " << s.sql;
  }
}

// Below the translation: the guard on a connection of its own, with SQL
// such as a fault of the translator could hand down.
class Guarded : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
    exec("ATTACH ':memory:' AS ALICE");
    exec("CREATE TABLE main.BT (B); CREATE TABLE ALICE.SECRET (S); INSERT INTO ALICE.SECRET VALUES ('x');"
         "CREATE TABLE main.\"ORA$SYN\" (A); CREATE TEMP VIEW V AS SELECT S FROM ALICE.SECRET;"
         "CREATE TABLE ALICE.AT (A); CREATE VIEW ALICE.AV AS SELECT A FROM AT; CREATE VIEW ALICE.AVV AS SELECT * FROM AV;"
         "CREATE TEMP TRIGGER \"BT$B$I\" AFTER INSERT ON main.BT BEGIN SELECT S FROM ALICE.SECRET; END");
    sqlguard::harden(db);
    sqlite3_set_authorizer(
        db,
        [](void* d, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
          return sqlguard::authorize(static_cast<sqlite3*>(d), action, a1, a2, a3, a4);
        },
        db);
  }
  void TearDown() override { sqlite3_close(db); }
  void exec(const char* sql) { ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) << sql; }
  // 0 when the statement prepares under the guard, else the Oracle error.
  int prepared(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& named,
               bool ddl = false) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlguard::prepare_one(db, sql, sqlguard::Names{&named, ddl}, &st);
    sqlite3_finalize(st);
    const int refused = sqlguard::take_refusal();
    return rc == SQLITE_OK ? 0 : refused ? refused : -rc;
  }
  sqlite3* db = nullptr;
};

TEST_F(Guarded, RefusesWhatTheTranslationDidNotName) {
  using Named = std::vector<std::pair<std::string, std::string>>;
  const Named bt{{"main", "BT"}};
  const struct {
    const char* sql;
    Named named;
    bool ddl;
    int code;
  } cases[] = {
      {"SELECT B FROM main.BT", bt, false, 0},
      {"SELECT B FROM BT", bt, false, 0},
      {"SELECT (SELECT group_concat(S) FROM SECRET) FROM main.BT", bt, false, 942},
      {"SELECT * FROM ALICE.SECRET", bt, false, 942},
      {"WITH x AS (SELECT S FROM ALICE.SECRET) SELECT * FROM x", bt, false, 942},
      {"WITH x AS (SELECT B FROM main.BT) SELECT * FROM x", bt, false, 0},
      {"WITH BT AS (SELECT S FROM ALICE.SECRET) SELECT * FROM BT", bt, false, 942},
      {"WITH \"BT\" (S) AS MATERIALIZED (SELECT S FROM ALICE.SECRET) SELECT * FROM main.BT, \"BT\"", bt, false, 942},
      // A view the statement named reads for itself; one it did not, no.
      {"SELECT S FROM temp.V", {{"temp", "V"}}, false, 0},
      {"SELECT S FROM temp.V", bt, false, 942},
      // Nor when it reads none of the view's columns: SQLite then reads the
      // view's table with no column, which passes for a view let through.
      {"SELECT count(*) FROM temp.V", {{"temp", "V"}}, false, 0},
      {"SELECT count(*) FROM temp.V", bt, false, 942},
      {"SELECT count(*) FROM ALICE.AV", {{"ALICE", "AV"}}, false, 0},
      {"SELECT 1 FROM ALICE.AVV", {{"ALICE", "AVV"}}, false, 0},
      {"SELECT count(*) FROM ALICE.AV", bt, false, 942},
      {"SELECT count(*) FROM ALICE.AT", {{"ALICE", "AV"}}, false, 942},
      {"SELECT count(*) FROM ALICE.AV, ALICE.SECRET", {{"ALICE", "AV"}}, false, 942},
      {"SELECT (SELECT count(*) FROM SECRET) FROM ALICE.AV", {{"ALICE", "AV"}}, false, 942},
      // A name the text gives bare is the text's own, even where a view
      // read a table of that name.
      {"SELECT (SELECT count(*) FROM AT) FROM ALICE.AV", {{"ALICE", "AV"}}, false, 942},
      // The stand-in's trigger on a table named acts for itself.
      {"INSERT INTO main.BT VALUES (1)", bt, false, 0},
      {"SELECT * FROM main.\"ORA$SYN\"", bt, false, 942},
      {"SELECT * FROM sqlite_master", bt, false, 942},
      {"SELECT * FROM ALICE.sqlite_master", bt, false, 942},
      {"SELECT * FROM pragma_database_list", {{"main", "pragma_database_list"}}, false, 942},
      {"SELECT * FROM pragma_table_info('BT')", {{"main", "pragma_table_info"}}, false, 942},
      {"SELECT * FROM dbstat", {{"main", "dbstat"}}, false, 942},
      {"SELECT sqlite_version()", bt, false, 904},
      {"SELECT load_extension('x')", bt, false, 904},
      {"ATTACH DATABASE '/tmp/x' AS X", bt, false, 1031},
      {"DETACH DATABASE ALICE", bt, false, 1031},
      {"PRAGMA writable_schema = ON", bt, false, 1031},
      {"VACUUM INTO '/tmp/x'", bt, false, 1031},
      {"SELECT 1; DROP TABLE BT", bt, false, 933},
      {"SELECT 1 -- x\n; DROP TABLE BT", bt, false, 933},
      // Schema changes: only in a DDL statement, and only its own schemas.
      {"CREATE TABLE main.T (a)", bt, false, 942},
      {"DROP TABLE main.BT", bt, false, 942},
      {"CREATE TABLE main.T (a)", bt, true, 0},
      {"CREATE TABLE ALICE.T (a)", bt, true, 942},
      {"DROP TABLE ALICE.SECRET", bt, true, 942},
      {"CREATE TEMP TABLE T (a)", bt, true, 0},
      {"ATTACH DATABASE '/tmp/x' AS X", bt, true, 1031},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, prepared(c.sql, c.named, c.ddl)) << c.sql;
  // Outside a user's scope the stand-in's own statements pass.
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT * FROM ALICE.sqlite_master", -1, &st, nullptr));
  sqlite3_finalize(st);
}

TEST_F(Guarded, ScriptsRunOneStatementAtATime) {
  const std::vector<std::pair<std::string, std::string>> bt{{"main", "BT"}};
  const sqlguard::Names ddl{&bt, true};
  EXPECT_EQ(SQLITE_OK, sqlguard::run_script(db,
                                            "CREATE TABLE main.T (a); INSERT INTO main.T VALUES (';');"
                                            "CREATE TRIGGER main.\"T$A$I\" AFTER INSERT ON T BEGIN "
                                            "UPDATE T SET a = 'x;' WHERE rowid = NEW.rowid; SELECT 1; END; "
                                            "INSERT INTO main.T VALUES (1)",
                                            ddl));
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT group_concat(a) FROM main.T", -1, &st, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
  EXPECT_STREQ(";,x;", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  // A comment or an open literal: never one of the stand-in's scripts.
  EXPECT_NE(SQLITE_OK, sqlguard::run_script(db, "CREATE TABLE main.U (a) -- x\n; DROP TABLE main.T", ddl));
  EXPECT_EQ(933, sqlguard::take_refusal());
  EXPECT_NE(SQLITE_OK, sqlguard::run_script(db, "CREATE TABLE main.U (a '); DROP TABLE main.T", ddl));
  EXPECT_EQ(933, sqlguard::take_refusal());
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "SELECT a FROM main.T", nullptr, nullptr, nullptr));

  const struct {
    const char* sql;
    bool comment, open;
    size_t ends;
  } lexed[] = {
      {"SELECT '--;' || \"a;--\" || [b;/*] || `c``;`", false, false, 0},
      {"SELECT 1; SELECT 2", false, false, 1},
      {"SELECT - -1", false, false, 0},
      {"SELECT --1", true, false, 0},
      {"SELECT 1/*x*/", true, false, 0},
      {"SELECT 'a''", false, true, 0},
      {"SELECT \"a", false, true, 0},
  };
  for (const auto& l : lexed) {
    const sqlguard::Lexed got = sqlguard::lex(l.sql);
    EXPECT_EQ(l.comment, got.comment) << l.sql;
    EXPECT_EQ(l.open, got.open) << l.sql;
    EXPECT_EQ(l.ends, got.ends.size()) << l.sql;
  }
}

}  // namespace
