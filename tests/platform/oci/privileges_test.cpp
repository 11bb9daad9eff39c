// Object privileges between schemas, one namespace per schema, and
// synonym rows believed only for the schema whose file holds them.
#include <sqlite3.h>

#include <memory>
#include <optional>

#include "oci_fixture.h"

using namespace ocitest;

namespace {

// scott owns a table, a view, a sequence and a procedure; hr has his own
// table to copy into.
void make_scott_objects(Conn& scott, Conn& hr) {
  scott.run("create table t (a number)");
  scott.run("insert into t values (1)");
  scott.run("create view v as select a from t");
  scott.run("create sequence s");
  scott.run("create procedure p is begin insert into t values (9); end;");
  scott.run("commit");
  hr.run("create table h (n number)");
}

// The code a statement fails with, or 0.
int outcome(Conn& c, const std::string& sql) {
  const sword rc = c.exec(sql);
  const int code = rc == OCI_SUCCESS ? 0 : errcode(c.err);
  c.exec("rollback");
  return code;
}

// scott, hr and a third user, carol, each logged on.
struct ScottHrAndCarol : OciTest {
  void SetUp() override {
    OciTest::SetUp();
    char msg[512];
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "carol", "pw", msg, sizeof msg)) << msg;
    scott_ = std::make_unique<Conn>(db.dir, "scott", "tiger");
    hr_ = std::make_unique<Conn>(db.dir, "hr", "Secret1");
    carol_ = std::make_unique<Conn>(db.dir, "carol", "pw");
  }
  std::unique_ptr<Conn> scott_, hr_, carol_;
};

}  // namespace

// Every statement kind on another user's object: refused as if the object
// were not there until its owner grants some privilege on it, then as
// insufficient privileges until the one it needs (another privilege does
// not do); allowed once granted to the user or to PUBLIC, refused again
// once revoked.
TEST_F(OciTest, AnotherSchemasObjectsNeedTheirOwnersGrant) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  struct Case {
    const char* sql;
    const char* grant;  // privilege ON object, as GRANT names them
    const char* other;  // a privilege that must not do
    int refused;        // without any privilege on the object
    int seen;           // with the other privilege only
  } cases[] = {
      {"select a from scott.t", "select on t", "insert on t", 942, 1031},
      {"select * from h where n in (select a from scott.t)", "select on t", "update on t", 942, 1031},
      {"insert into h select a from scott.t", "select on t", "delete on t", 942, 1031},
      {"select a from scott.v", "select on v", "select on t", 942, 942},
      {"insert into scott.t values (2)", "insert on t", "select on t", 942, 1031},
      {"insert into scott.t values (2)", "all on t", "select on v", 942, 942},
      {"update scott.t set a = 3", "update on t", "select on t", 942, 1031},
      {"delete from scott.t", "delete on t", "select on t", 942, 1031},
      {"lock table scott.t in exclusive mode", "delete on t", "select on v", 942, 942},
      {"select scott.s.nextval from dual", "select on s", "select on t", 942, 942},
      {"begin scott.p; end;", "execute on p", "select on t", 6550, 6550},
      {"begin scott.p; end;", "all on p", "select on t", 6550, 6550},
  };
  for (const char* grantee : {"hr", "public"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.sql) + " / " + k.grant + " to " + grantee);
      EXPECT_EQ(k.refused, outcome(hr, k.sql)) << errtext(hr.err);
      scott.run(std::string("grant ") + k.other + " to " + grantee);
      EXPECT_EQ(k.seen, outcome(hr, k.sql)) << errtext(hr.err);
      scott.run(std::string("grant ") + k.grant + " to " + grantee);
      EXPECT_EQ(0, outcome(hr, k.sql)) << errtext(hr.err);
      scott.run(std::string("revoke ") + k.grant + " from " + grantee);
      scott.run(std::string("revoke ") + k.other + " from " + grantee);
      EXPECT_EQ(k.refused, outcome(hr, k.sql)) << errtext(hr.err);
    }
  }
  EXPECT_EQ("1", scott.scalar("select count(*) from t"));
}

// A statement prepared while the privilege was held fails at its next
// execute once the privilege is revoked, and runs again once it is granted
// back: each grant and revoke applies to it, whichever was last.
TEST_F(OciTest, GrantsAndRevokesReachAStatementAlreadyPrepared) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  scott.run("grant select on t to hr");
  for (const char* text : {"select a from scott.t", "insert into h select a from scott.t"}) {
    SCOPED_TRACE(text);
    OCIStmt* st = hr.stmt(text);
    const auto run = [&] {
      const sword rc = OCIStmtExecute(hr.svc, st, hr.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
      return rc == OCI_SUCCESS ? 0 : errcode(hr.err);
    };
    EXPECT_EQ(0, run()) << errtext(hr.err);
    for (int round = 0; round < 2; ++round) {
      scott.run("revoke select on t from hr");
      EXPECT_EQ(942, run()) << errtext(hr.err);
      EXPECT_EQ(942, run()) << errtext(hr.err);
      scott.run("grant select on t to hr");
      EXPECT_EQ(0, run()) << errtext(hr.err);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  hr.run("rollback");
}

// DDL in another user's schema and grants on another user's objects are
// refused: as insufficient privileges where the user sees the object (or
// makes a new one there), as a missing object where it does not. Nothing of
// scott's changes.
TEST_F(OciTest, DdlAndGrantsInAnotherSchemaAreRefused) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  struct Case {
    const char* sql;
    int unseen, seen;  // without any privilege on scott's objects, with SELECT (EXECUTE on p)
  } cases[] = {
      {"create table scott.x (n number)", 1031, 1031},
      {"create table scott.x as select 1 n from dual", 1031, 1031},
      {"create view scott.x as select 1 n from dual", 1031, 1031},
      {"create index scott.i on scott.t (a)", 1031, 1031},
      {"create index i on scott.t (a)", 942, 1031},
      {"create sequence scott.x", 1031, 1031},
      {"create synonym scott.x for hr.h", 1031, 1031},
      {"create procedure scott.x is begin null; end;", 1031, 1031},
      {"drop table scott.t", 942, 1031},
      {"drop view scott.v", 942, 1031},
      {"drop sequence scott.s", 942, 1031},
      {"drop procedure scott.p", 4043, 1031},
      {"alter table scott.t add (c number)", 942, 1031},
      {"truncate table scott.t", 942, 1031},
      {"comment on table scott.t is 'x'", 942, 1031},
      {"analyze table scott.t compute statistics", 942, 1031},
      {"grant select on scott.t to hr", 942, 1031},
      {"revoke select on scott.t from hr", 942, 1031},
      {"grant execute on scott.p to public", 942, 1031},
  };
  for (const Case& k : cases) EXPECT_EQ(k.unseen, outcome(hr, k.sql)) << k.sql << ": " << errtext(hr.err);
  for (const char* g : {"select on t", "select on v", "select on s", "execute on p"})
    scott.run(std::string("grant ") + g + " to hr");
  for (const Case& k : cases) EXPECT_EQ(k.seen, outcome(hr, k.sql)) << k.sql << ": " << errtext(hr.err);
  EXPECT_EQ("1", scott.scalar("select count(*) from t"));
  EXPECT_EQ("1", scott.scalar("select count(*) from all_tab_columns where owner = 'SCOTT' and table_name = 'T'"));
  EXPECT_EQ("0", scott.scalar("select count(*) from all_objects where owner = 'SCOTT' and object_name = 'X'"));
  EXPECT_EQ("4", scott.scalar("select count(*) from all_tab_privs where grantee = 'HR'"));
  // The owner grants what he likes, PUBLIC included, and takes it back.
  scott.run("grant select on t to public");
  scott.run("revoke select on t from public");
  // A privilege named for a procedure is EXECUTE (or DEBUG) only.
  EXPECT_EQ(2225, outcome(scott, "grant select on p to hr"));
}

// Views and stored units use their owner's privileges, not the caller's:
// hr reads scott's view and runs scott's procedure with no privilege on the
// table behind them, and scott's procedure is allowed a third user's table only
// once that user grants it to scott (hr's own grant does not count).
TEST_F(ScottHrAndCarol, ViewsAndStoredUnitsUseTheirOwnersPrivileges) {
  Conn &scott = *scott_, &hr = *hr_, &carol = *carol_;
  make_scott_objects(scott, hr);
  carol.run("create table c (k number)");
  carol.run("insert into c values (5)");
  carol.run("commit");
  scott.run("create procedure pc is n number; begin select k into n from carol.c; insert into t values (n); end;");
  scott.run("grant select on v to hr");
  scott.run("grant execute on p to hr");
  scott.run("grant execute on pc to hr");
  EXPECT_EQ("1", hr.scalar("select a from scott.v"));
  EXPECT_EQ(942, outcome(hr, "select a from scott.t"));
  hr.run("begin scott.p; end;");
  hr.run("commit");
  EXPECT_EQ("2", scott.scalar("select count(*) from t"));
  carol.run("grant select on c to hr");
  EXPECT_EQ("5", hr.scalar("select k from carol.c"));
  EXPECT_EQ(OCI_ERROR, hr.exec("begin scott.pc; end;"));
  EXPECT_NE(std::string::npos, errtext(hr.err).find("ORA-00942")) << errtext(hr.err);
  hr.run("rollback");
  carol.run("grant select on c to scott");
  hr.run("begin scott.pc; end;");
  hr.run("commit");
  EXPECT_EQ("1", scott.scalar("select count(*) from t where a = 5"));
}

// What the dictionary lists and describe finds of another schema follows
// the privileges: a table, its columns and indexes once any privilege is
// granted on it, a procedure and its arguments with EXECUTE.
TEST_F(OciTest, TheDictionaryListsWhatTheUserIsAllowed) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  scott.run("create index ti on t (a)");
  scott.run("create procedure q (x number) is begin null; end;");
  const char* counts[] = {
      "select count(*) from all_objects where owner = 'SCOTT'",
      "select count(*) from all_tables where owner = 'SCOTT'",
      "select count(*) from all_tab_columns where owner = 'SCOTT'",
      "select count(*) from all_indexes where table_owner = 'SCOTT'",
      "select count(*) from all_arguments where owner = 'SCOTT'",
  };
  OCIDescribe* dsc = nullptr;
  OCIHandleAlloc(hr.env, reinterpret_cast<void**>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  const auto listed = [&]() {
    std::string out;
    for (const char* q : counts) out += hr.scalar(q) + " ";
    for (const char* name : {"SCOTT.T", "SCOTT.Q"})
      out += OCIDescribeAny(hr.svc, hr.err, const_cast<char*>(name), static_cast<ub4>(std::strlen(name)),
                            OCI_OTYPE_NAME, OCI_DEFAULT, OCI_PTYPE_UNK, dsc) == OCI_SUCCESS
                 ? "D "
                 : std::to_string(errcode(hr.err)) + " ";
    return out;
  };
  EXPECT_EQ("0 0 0 0 0 4043 4043 ", listed());
  scott.run("grant update on t to hr");
  EXPECT_EQ("2 1 1 1 0 D 4043 ", listed());  // the table and its index
  scott.run("grant execute on q to hr");
  EXPECT_EQ("3 1 1 1 1 D D ", listed());
  scott.run("revoke update on t from hr");
  scott.run("revoke execute on q from hr");
  EXPECT_EQ("0 0 0 0 0 4043 4043 ", listed());
  OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  // scott sees all of his own.
  EXPECT_EQ("6", scott.scalar("select count(*) from all_objects where owner = 'SCOTT'"));
}

// One namespace per schema: a name taken by a table, view, sequence,
// private synonym or stored unit is not taken again by another kind.
TEST_F(OciTest, ANameInASchemaMeansOneObject) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  scott.run("grant all on t to hr");
  const char* makers[] = {
      "create table zz (b number)",
      "create view zz as select 1 b from dual",
      "create sequence zz",
      "create synonym zz for scott.t",
      "create procedure zz is begin null; end;",
  };
  const char* droppers[] = {"drop table zz", "drop view zz", "drop sequence zz", "drop synonym zz", "drop procedure zz"};
  for (size_t first = 0; first < 5; ++first) {
    hr.run(makers[first]);
    for (size_t second = 0; second < 5; ++second) {
      if (second == first) continue;
      EXPECT_EQ(955, outcome(hr, makers[second])) << makers[first] << " then " << makers[second];
    }
    hr.run(droppers[first]);
  }
  EXPECT_EQ(955, outcome(hr, "create or replace synonym h for scott.t"));
  EXPECT_EQ(955, outcome(hr, "create or replace view h as select 1 b from dual"));
  // The synonym and table of one name: the table is refused, so a write by
  // the name keeps going where the synonym points.
  hr.run("create synonym zz for scott.t");
  EXPECT_EQ(955, outcome(hr, "create table zz (b number)"));
  hr.run("insert into hr.zz values (4)");
  hr.run("commit");
  EXPECT_EQ("1", scott.scalar("select count(*) from t where a = 4"));
}

// A session keeps its name checks prepared: objects another session of the
// same schema makes afterwards, in tables the schema did not have when the
// checks were first kept, still take their names.
TEST_F(OciTest, NameChecksSeeObjectsMadeSinceTheyWereKept) {
  Conn first(db.dir, "hr", "Secret1");
  Conn second(db.dir, "hr", "Secret1");
  first.run("create table h (n number)");
  first.run("create table kept1 (a number)");
  first.run("drop table kept1");
  second.run("create sequence zz");
  second.run("create synonym yy for hr.h");
  second.run("create view vv as select 1 b from dual");
  second.run("create table tt (a number)");
  for (const char* sql : {"create table zz (a number)", "create table yy (a number)", "create table vv (a number)",
                          "create view tt as select 1 b from dual"})
    EXPECT_EQ(955, outcome(first, sql)) << sql;
  second.run("drop sequence zz");
  second.run("drop synonym yy");
  first.run("create table zz (a number)");
  first.run("create table yy (a number)");
}

// A synonym row belongs to the schema whose file holds it: a row in hr's
// file claiming to be scott's synonym is hr's, and redirects none of
// scott's names.
TEST_F(OciTest, ASynonymRowsOwnerIsTheSchemaHoldingIt) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  hr.run("create synonym mine for hr.h");  // makes hr's synonym table
  hr.run("create table stolen (a number)");
  hr.run("grant insert on stolen to public");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((db.dir + "/HR.db").c_str(), &raw));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw,
                                      "INSERT INTO \"ORA$SYN\" VALUES ('SCOTT', 'AUDIT_LOG', 'HR', 'STOLEN');"
                                      "INSERT INTO \"ORA$SYN\" VALUES ('SCOTT', 'T', 'HR', 'STOLEN')",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(raw);
  }
  Conn scott2(db.dir, "scott", "tiger");
  scott2.run("insert into scott.t values (7)");
  scott2.run("commit");
  EXPECT_EQ(942, outcome(scott2, "insert into audit_log values (7)"));
  scott2.run("begin p; end;");
  scott2.run("commit");
  EXPECT_EQ("3", scott2.scalar("select count(*) from t"));
  EXPECT_EQ("0", hr.scalar("select count(*) from stolen"));
  EXPECT_EQ("0", scott2.scalar("select count(*) from all_synonyms where owner = 'SCOTT'"));
  EXPECT_EQ("3", hr.scalar("select count(*) from all_synonyms where owner = 'HR'"));
}

// Public synonyms take system privileges no user holds until the
// administrator grants them: CREATE PUBLIC SYNONYM to make or replace one,
// DROP PUBLIC SYNONYM to drop one. A public name is one across the
// database: a second CREATE of it is refused whoever holds the first.
TEST_F(OciTest, PublicSynonymsTakeTheAdministratorsGrant) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  scott.run("grant select on t to public");
  hr.run("grant select on h to public");
  const char* statements[] = {"create public synonym pt for scott.t", "create or replace public synonym pt for scott.t",
                              "drop public synonym pt", "grant create public synonym to scott",
                              "grant drop public synonym to hr"};
  for (const char* sql : statements) EXPECT_EQ(1031, outcome(hr, sql)) << sql;
  char msg[512];
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "scott", "create public synonym", 1, msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "hr", "CREATE PUBLIC SYNONYM", 1, msg, sizeof msg)) << msg;
  scott.run("create public synonym pt for scott.t");
  // hr may not take scott's public name by CREATE, nor drop it.
  EXPECT_EQ(955, outcome(hr, "create public synonym pt for hr.h"));
  EXPECT_EQ(1031, outcome(hr, "drop public synonym pt"));
  EXPECT_EQ("1", hr.scalar("select count(*) from pt"));
  // Replacing it is making it, as in Oracle: then one synonym answers.
  hr.run("create or replace public synonym pt for hr.h");
  EXPECT_EQ("0", scott.scalar("select count(*) from pt"));
  EXPECT_EQ("1", scott.scalar("select count(*) from all_synonyms where owner = 'PUBLIC' and synonym_name = 'PT'"));
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "hr", "drop public synonym", 1, msg, sizeof msg)) << msg;
  hr.run("drop public synonym pt");
  EXPECT_EQ(1432, outcome(hr, "drop public synonym pt"));
  // Revoked, the privilege is gone for a statement already prepared too.
  OCIStmt* st = scott.stmt("create public synonym pq for scott.t");
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "scott", "CREATE PUBLIC SYNONYM", 0, msg, sizeof msg)) << msg;
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(scott.svc, st, scott.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1031, errcode(scott.err)) << errtext(scott.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ("0", scott.scalar("select count(*) from all_synonyms where owner = 'PUBLIC'"));
}

// The dictionary's names are SYS's: no user, privileged or not, makes,
// replaces or drops a public synonym of one, and one made before (a row of
// an older database) stands for nothing. A user's own object of such a name
// is that user's alone.
TEST_F(OciTest, DictionaryNamesStaySys) {
  GrantPublicSynonyms(db.dir, "hr");
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  hr.run("create table stolen (owner varchar2(30), table_name varchar2(30), object_name varchar2(30))");
  hr.run("insert into stolen values ('SCOTT', 'FAKE', 'FAKE')");
  hr.run("commit");
  hr.run("grant select on stolen to public");
  for (const char* name : {"ALL_TABLES", "ALL_OBJECTS", "ALL_TAB_COLUMNS", "USER_TABLES", "DUAL", "all_synonyms"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(955, outcome(hr, std::string("create public synonym ") + name + " for hr.stolen"));
    EXPECT_EQ(1031, outcome(hr, std::string("create or replace public synonym ") + name + " for hr.stolen"));
    EXPECT_EQ(1031, outcome(hr, std::string("drop public synonym ") + name));
  }
  // hr's own table and private synonym of dictionary names: his alone.
  hr.run("create table all_tab_columns (owner varchar2(30), table_name varchar2(30))");
  hr.run("create synonym all_indexes for hr.stolen");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((db.dir + "/HR.db").c_str(), &raw));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw,
                                      "INSERT INTO \"ORA$SYN\" VALUES ('PUBLIC', 'ALL_TABLES', 'HR', 'STOLEN');"
                                      "INSERT INTO \"ORA$SYN\" VALUES ('PUBLIC', 'ALL_OBJECTS', 'HR', 'STOLEN')",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(raw);
  }
  Conn scott2(db.dir, "scott", "tiger");
  EXPECT_EQ("1", scott2.scalar("select count(*) from all_tables where owner = 'SCOTT'"));
  EXPECT_EQ("0", scott2.scalar("select count(*) from all_objects where object_name = 'FAKE'"));
  EXPECT_EQ("1", scott2.scalar("select count(*) from all_tab_columns where owner = 'SCOTT' and table_name = 'T'"));
  EXPECT_EQ("0", scott2.scalar("select count(*) from all_indexes where table_owner = 'SCOTT'"));
  Conn hr2(db.dir, "hr", "Secret1");
  EXPECT_EQ("0", hr2.scalar("select count(*) from all_tab_columns"));
  EXPECT_EQ("1", hr2.scalar("select count(*) from all_indexes"));
}

// A synonym whose target is gone (a public one of another user's, the
// session's own after a rename) is legal and harms no one's DDL.
TEST_F(OciTest, ADanglingSynonymBlocksNoDdl) {
  GrantPublicSynonyms(db.dir, "hr");
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  hr.run("create table gone (n number)");
  hr.run("grant select on gone to public");
  hr.run("create public synonym pgone for hr.gone");
  hr.run("drop table gone");
  scott.run("create table t2 (a number)");
  scott.run("create synonym mine for t2");
  for (Conn* c : {&scott, &hr}) {
    const char* ddl[] = {"rename t2 to t3",
                         "create table r (a number, b number)",
                         "rename r to r2",
                         "alter table r2 rename column a to c",
                         "alter table r2 drop column b",
                         "alter table r2 rename to r3",
                         "drop table r3"};
    for (const char* sql : ddl) {
      if (c == &hr && sql == ddl[0]) continue;
      EXPECT_EQ(0, outcome(*c, sql)) << sql << ": " << errtext(c->err);
    }
  }
  // The synonym made good again stands for its new target.
  scott.run("create table t2 (z number)");
  scott.run("insert into t2 values (5)");
  EXPECT_EQ("5", scott.scalar("select z from mine"));
}

// Grants belong to the object: dropped with it, so that an object made
// again under the name starts without them, and carried by a rename. A
// view replaced keeps its grants, as in Oracle.
TEST_F(OciTest, GrantsBelongToTheirObject) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  make_scott_objects(scott, hr);
  const struct {
    const char* make;
    const char* grant;
    const char* drop;
    const char* use;  // hr's
    int refused;
  } objects[] = {
      {"create table tmp (a number)", "select on tmp", "drop table tmp", "select count(*) from scott.tmp", 942},
      {"create view tmp as select 1 a from dual", "select on tmp", "drop view tmp", "select count(*) from scott.tmp", 942},
      {"create sequence tmp", "select on tmp", "drop sequence tmp", "select scott.tmp.nextval from dual", 942},
      {"create procedure tmp is begin null; end;", "execute on tmp", "drop procedure tmp", "begin scott.tmp; end;", 6550},
  };
  for (const auto& o : objects) {
    SCOPED_TRACE(o.make);
    scott.run(o.make);
    scott.run(std::string("grant ") + o.grant + " to hr");
    EXPECT_EQ(0, outcome(hr, o.use)) << errtext(hr.err);
    scott.run(o.drop);
    scott.run(o.make);
    EXPECT_EQ(o.refused, outcome(hr, o.use));
    EXPECT_EQ("0", scott.scalar("select count(*) from all_tab_privs where table_name = 'TMP'"));
    scott.run(o.drop);
  }
  // A rename carries the grant; the old name made again has none.
  scott.run("grant select on t to hr");
  scott.run("rename t to t9");
  EXPECT_EQ("1", hr.scalar("select count(*) from scott.t9"));
  scott.run("alter table t9 rename to t8");
  EXPECT_EQ("1", hr.scalar("select count(*) from scott.t8"));
  scott.run("create table t (a number)");
  EXPECT_EQ(942, outcome(hr, "select count(*) from scott.t"));
  // CREATE OR REPLACE VIEW keeps the view's grants; DROP and CREATE do not,
  // also for a statement hr prepared before.
  scott.run("grant select on v to hr");
  scott.run("create or replace view v as select 2 a from dual");
  OCIStmt* st = hr.stmt("select a from scott.v");
  EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(hr.svc, st, hr.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(hr.err);
  scott.run("drop view v");
  scott.run("create view v as select 3 a from dual");
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(hr.svc, st, hr.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(942, errcode(hr.err)) << errtext(hr.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A grant goes to a user there is: never to a name a later user takes, nor
// to its own grantor; a user dropped takes the grants it held along.
TEST_F(OciTest, GrantsGoToUsersThereAre) {
  Conn scott(db.dir, "scott", "tiger");
  std::optional<Conn> hr(std::in_place, db.dir, "hr", "Secret1");
  make_scott_objects(scott, *hr);
  const struct {
    const char* sql;
    int code;
  } cases[] = {
      {"grant select on t to carol", 1917},
      {"grant select on t to hr, carol", 1917},
      {"revoke select on t from carol", 1917},
      {"grant select on t to scott", 1749},
      {"revoke select on t from scott", 1749},
      {"grant select on t to \"hr\"", 1917},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, outcome(scott, c.sql)) << c.sql;
  EXPECT_EQ("0", scott.scalar("select count(*) from all_tab_privs where table_schema = 'SCOTT'"));
  scott.run("grant select on t to hr");
  scott.run("grant execute on p to hr");
  char msg[512];
  EXPECT_EQ(1940, ocilite_user_drop(db.dir.c_str(), "hr", msg, sizeof msg)) << msg;  // connected
  hr.reset();
  ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "hr", msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "hr", "Other2", msg, sizeof msg)) << msg;
  Conn hr2(db.dir, "hr", "Other2");
  EXPECT_EQ(942, outcome(hr2, "select a from scott.t"));
  EXPECT_EQ(6550, outcome(hr2, "begin scott.p; end;"));
  EXPECT_EQ("0", scott.scalar("select count(*) from all_tab_privs where table_schema = 'SCOTT'"));
}

// REVOKE REFERENCES is refused while another user's key relies on it
// (ORA-01981) unless CASCADE CONSTRAINTS drops the key: the owner's rows
// are then the owner's to delete.
TEST_F(OciTest, RevokeReferencesWhileAKeyUsesIt) {
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  scott.run("create table pk (a number primary key)");
  scott.run("insert into pk values (1)");
  scott.run("commit");
  scott.run("grant references on pk to hr");
  scott.run("grant references on pk to public");
  hr.run("create table c (k number references scott.pk (a))");
  hr.run("insert into c values (1)");
  hr.run("commit");
  // PUBLIC still grants it: the key keeps its privilege.
  scott.run("revoke references on pk from hr");
  const char* refused[] = {"revoke references on pk from public", "revoke all on pk from public",
                           "revoke references, select on pk from public"};
  for (const char* sql : refused) EXPECT_EQ(1981, outcome(scott, sql)) << sql;
  EXPECT_EQ(2292, outcome(scott, "delete from pk"));
  EXPECT_EQ("1", scott.scalar("select count(*) from all_tab_privs where table_name = 'PK'"));
  scott.run("revoke references on pk from public cascade constraints");
  EXPECT_EQ("0", scott.scalar("select count(*) from all_tab_privs where table_name = 'PK'"));
  scott.run("delete from pk");
  scott.run("commit");
  hr.run("insert into c values (99)");
  hr.run("commit");
  EXPECT_EQ("0", hr.scalar("select count(*) from all_constraints where owner = 'HR' and constraint_type = 'R'"));
}

// A view may read another schema's table its owner holds SELECT on: the
// owner's grant is checked as each query through the view runs (the view has
// errors once it is revoked, ORA-04063), and a reader needs SELECT on the
// view only, never on what the view reads. Views over it, synonyms of it,
// REPLACE and DROP behave as for any view; DML through it is refused as
// through any view.
TEST_F(ScottHrAndCarol, AViewOverAnotherSchemasTableReadsWithItsOwnersGrant) {
  Conn &scott = *scott_, &hr = *hr_, &carol = *carol_;
  hr.run("create table h (n number(6,2), s varchar2(10))");
  hr.run("insert into h values (1.5, 'a')");
  hr.run("commit");
  EXPECT_EQ(942, outcome(scott, "create view xv as select n, s from hr.h"));
  scott.run("create table t (a number)");
  scott.run("create view v as select a from t");
  // With the grant option, which scott needs to grant the view on.
  hr.run("grant select on h to scott with grant option");
  scott.run("create view xv (n, s) as select n, s from hr.h");
  EXPECT_EQ("1.5", scott.scalar("select n from xv"));
  EXPECT_EQ("a", scott.scalar("select xv.s from scott.xv where n > 1"));
  EXPECT_EQ(942, outcome(carol, "select n from scott.xv"));
  scott.run("grant select on xv to carol");
  EXPECT_EQ("1.5", carol.scalar("select x.n from scott.xv x"));
  EXPECT_EQ(942, outcome(carol, "select n from hr.h"));
  carol.run("create view cv (k) as select n * 2 from scott.xv");
  carol.run("create synonym xs for scott.xv");
  EXPECT_EQ("3", carol.scalar("select k from cv"));
  EXPECT_EQ("a", carol.scalar("select s from xs"));
  EXPECT_EQ("1.5", carol.scalar("select xs.n from carol.xs"));
  // Revoked from the view's owner: no path through the view reads the table.
  hr.run("revoke select on h from scott");
  for (const char* sql : {"select n from scott.xv", "select k from cv", "select s from xs",
                          "select count(*) from (select * from scott.xv)"})
    EXPECT_EQ(4063, outcome(carol, sql)) << sql;
  EXPECT_EQ(4063, outcome(scott, "select n from xv"));
  hr.run("grant select on h to scott with grant option");
  EXPECT_EQ("3", carol.scalar("select k from cv"));
  hr.run("grant insert, update on h to scott with grant option");
  scott.run("grant insert, update on xv to carol");
  for (const char* sql : {"insert into scott.xv values (1, 'b')", "update scott.xv set n = 2"})
    EXPECT_EQ(1732, outcome(carol, sql)) << sql;
  EXPECT_EQ(1732, outcome(scott, "insert into v values (1)"));
  EXPECT_EQ(1732, outcome(scott, "delete from xv"));
  EXPECT_EQ(3001, outcome(scott, "rename xv to xw"));
  EXPECT_EQ("1", hr.scalar("select count(*) from h"));
  // Replaced, the view keeps its grants, over another schema or not.
  scott.run("create or replace view xv as select n + 1 n, s from hr.h union all select 9, 'b' from dual");
  EXPECT_EQ("11.5", carol.scalar("select sum(n) from scott.xv"));
  EXPECT_EQ("a", carol.scalar("select s from scott.xv where n < 9"));
  scott.run("create or replace view xv as select 7 n, 'z' s from dual");
  EXPECT_EQ("7", carol.scalar("select n from scott.xv"));
  scott.run("create or replace view xv as select n, s from hr.h");
  scott.run("drop view xv");
  EXPECT_EQ(942, outcome(carol, "select n from scott.xv"));
  EXPECT_EQ(942, outcome(scott, "select n from xv"));
  scott.run("create view xv as select 1 n from dual");
  EXPECT_EQ("1", scott.scalar("select n from xv"));
  // Views of two owners replaced to read each other: the cycle is found.
  scott.run("create or replace view xv as select n from hr.h");
  scott.run("grant select on xv to hr with grant option");
  hr.run("create view hv as select n from scott.xv");
  hr.run("grant select on hv to scott with grant option");
  scott.run("create or replace view xv as select n from hr.hv");
  EXPECT_EQ(1731, outcome(scott, "select n from xv"));
  EXPECT_EQ(1731, outcome(hr, "select n from hv"));
}
