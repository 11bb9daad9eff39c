// Object privileges between schemas, one namespace per schema, and
// synonym rows believed only for the schema whose file holds them.
#include <sqlite3.h>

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
// back: each grant and revoke reaches it, whichever was last.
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
// table behind them, and scott's procedure reaches a third user's table only
// once that user grants it to scott (hr's own grant does not count).
TEST_F(OciTest, ViewsAndStoredUnitsUseTheirOwnersPrivileges) {
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "carol", "pw", msg, sizeof msg)) << msg;
  Conn scott(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  Conn carol(db.dir, "carol", "pw");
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
TEST_F(OciTest, TheDictionaryListsWhatTheUserMayReach) {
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
