// The stand-in's dictionary and the DDL it shows: synonyms, keys across
// schemas, constraints added and dropped, schemas beyond SQLite's attach
// limit.
#include <sqlite3.h>

#include "dialect.h"
#include "oci_fixture.h"

using namespace ocitest;

namespace {

// Every row of a query: columns joined by '|', rows by ';' ("<null>" for
// NULL), or "<error ORA-...>".
std::string Rows(Conn& c, const std::string& sql) {
  sword rc = OCI_SUCCESS;
  OCIStmt* st = c.stmt(sql, &rc);
  std::string out;
  if (rc == OCI_SUCCESS) rc = OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  ub4 ncols = 0;
  if (rc == OCI_SUCCESS) OCIAttrGet(st, OCI_HTYPE_STMT, &ncols, nullptr, OCI_ATTR_PARAM_COUNT, c.err);
  std::vector<std::array<char, 512>> bufs(ncols);
  std::vector<sb2> ind(ncols);
  for (ub4 i = 0; rc == OCI_SUCCESS && i < ncols; ++i) {
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c.err, i + 1, bufs[i].data(), 512, SQLT_STR, &ind[i], nullptr, nullptr, OCI_DEFAULT);
  }
  while (rc == OCI_SUCCESS && (rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT)) == OCI_SUCCESS) {
    if (!out.empty()) out += ";";
    for (ub4 i = 0; i < ncols; ++i) out += (i ? "|" : "") + (ind[i] == -1 ? std::string("<null>") : bufs[i].data());
  }
  if (rc != OCI_SUCCESS && rc != OCI_NO_DATA) out = "<error " + errtext(c.err).substr(0, 9) + ">";
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return out;
}

// The Oracle error of a statement, 0 when it succeeds.
sb4 Fails(Conn& c, const std::string& sql) { return c.exec(sql) == OCI_SUCCESS ? 0 : errcode(c.err); }

struct TwoSchemas : OciTest {
  void SetUp() override {
    OciTest::SetUp();
    GrantPublicSynonyms(db.dir, "hr");
    GrantPublicSynonyms(db.dir, "scott");
    hr = std::make_unique<Conn>(db.dir, "hr", "Secret1");
    ASSERT_TRUE(hr->ok()) << hr->logon_error;
    hr->run("create table employees (id number(6) primary key, name varchar2(20))");
    hr->run("insert into employees values (7, 'KING')");
    hr->run("grant all on employees to scott");
    hr->run("commit");
    scott = std::make_unique<Conn>(db.dir, "scott", "tiger");
    ASSERT_TRUE(scott->ok()) << scott->logon_error;
  }
  std::unique_ptr<Conn> hr, scott;
};

}  // namespace

TEST_F(TwoSchemas, SynonymsResolveInQueriesAndAreListed) {
  scott->run("create table dept (deptno number(2), dname varchar2(14))");
  scott->run("insert into dept values (10, 'ACCOUNTING')");
  scott->run("create synonym emps for hr.employees");
  EXPECT_EQ("7|KING", Rows(*scott, "select id, name from emps"));
  // Another session of the user attaches no other schema at its logon: its
  // first statement reads the synonym's target all the same.
  {
    Conn fresh(db.dir, "scott", "tiger");
    ASSERT_TRUE(fresh.ok()) << fresh.logon_error;
    EXPECT_EQ("7|KING", Rows(fresh, "select id, name from emps"));
  }
  // A public synonym made by another session after this one's logon is
  // found; the session's own table of the same name wins over one.
  hr->run("create public synonym staff for employees");
  hr->run("create public synonym dept for employees");
  EXPECT_EQ("KING", Rows(*scott, "select name from staff"));
  EXPECT_EQ("ACCOUNTING", Rows(*scott, "select dname from dept"));
  EXPECT_EQ("PUBLIC|DEPT|HR|EMPLOYEES;SCOTT|EMPS|HR|EMPLOYEES;PUBLIC|STAFF|HR|EMPLOYEES",
            Rows(*scott, "select owner, synonym_name, table_owner, table_name from all_synonyms "
                         "order by synonym_name"));
  EXPECT_EQ("PUBLIC|STAFF", Rows(*scott, "select owner, object_name from all_objects where object_type = 'SYNONYM' "
                                        "and owner = 'PUBLIC' and object_name = 'STAFF'"));
  EXPECT_EQ("SCOTT|EMPS", Rows(*scott, "select owner, object_name from all_objects where object_type = 'SYNONYM' "
                                      "and owner = 'SCOTT'"));
  // Oracle's errors for names in use and synonyms that are not there.
  struct Case {
    const char* sql;
    sb4 code;
  } cases[] = {
      {"create synonym emps for hr.employees", 955},
      {"create synonym dept for hr.employees", 955},
      {"create or replace synonym emps for hr.employees", 0},
      {"drop synonym nope", 1434},
      {"drop public synonym nope", 1432},
      {"create synonym far for hr.employees@remote", 3001},
      {"drop synonym emps", 0},
      {"drop public synonym staff", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, Fails(*scott, c.sql)) << c.sql;
  EXPECT_EQ(942, Fails(*scott, "select * from emps"));
  EXPECT_EQ(942, Fails(*scott, "select * from staff"));
  EXPECT_EQ("PUBLIC|DEPT", Rows(*scott, "select owner, synonym_name from all_synonyms"));
}

// SQLite attaches ten schemas to a session at most: the others are attached
// when a statement names them (by owner or through a public synonym), in
// place of one no running statement holds, and the dictionary lists every
// schema. With every attached schema held, a statement naming another
// fails clearly.
TEST_F(OciTest, SchemasBeyondTheAttachLimitAreAttachedOnDemand) {
  constexpr int kUsers = 13;
  char msg[512];
  for (int i = 0; i < kUsers; ++i) {
    const std::string u = "u" + std::to_string(i + 10);
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), u.c_str(), "pw", msg, sizeof msg)) << msg;
    Conn c(db.dir, u.c_str(), "pw");
    ASSERT_TRUE(c.ok()) << c.logon_error;
    c.run("create table t" + std::to_string(i + 10) + " (n number)");
    c.run("grant select on t" + std::to_string(i + 10) + " to scott");
    c.run("insert into t" + std::to_string(i + 10) + " values (" + std::to_string(i + 10) + ")");
    c.run("commit");
    GrantPublicSynonyms(db.dir, u.c_str());
    c.run("create public synonym p" + std::to_string(i + 10) + " for t" + std::to_string(i + 10));
  }
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  // Through the synonyms first, right after the logon, then by owner.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kUsers; ++i) {
      const std::string n = std::to_string(i + 10);
      EXPECT_EQ(n, scott.scalar("select n from p" + n)) << round;
      EXPECT_EQ(n, scott.scalar("select n from u" + n + ".t" + n)) << round;
    }
  EXPECT_EQ(std::to_string(kUsers), scott.scalar("select count(*) from all_tables where table_name like 'T__'"));
  EXPECT_EQ("N", scott.scalar("select column_name from all_tab_columns where owner = 'U22' and table_name = 'T22'"));

  // Cursors left open hold the schemas they read (and SQLite keeps those
  // attached while they run): a schema beyond them all fails clearly.
  std::vector<OCIStmt*> open;
  bool refused = false;
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = std::to_string(i + 10);
    sword prc = OCI_SUCCESS;
    OCIStmt* st = scott.stmt("select n from u" + n + ".t" + n + " union all select 0 from dual", &prc);
    if (prc != OCI_SUCCESS) {
      sb4 code = 0;
      const std::string text = errtext(scott.err, 1, &code);
      EXPECT_EQ(3001, code) << text;
      EXPECT_NE(text.find("U" + n), std::string::npos) << text;
      refused = true;
      OCIHandleFree(st, OCI_HTYPE_STMT);
      break;
    }
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(scott.svc, st, scott.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
        << errtext(scott.err);
    open.push_back(st);
  }
  EXPECT_TRUE(refused);
  for (OCIStmt* st : open) OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ("22", scott.scalar("select n from u22.t22"));
}

// A statement prepared once and run again finds the schema it names even
// after other statements of the session made room for theirs by detaching
// it, a query as DML.
TEST_F(OciTest, StatementsRunAgainReachSchemasDetachedSinceForOthers) {
  constexpr int kUsers = 12;
  char msg[512];
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = std::to_string(i + 10), u = "r" + n;
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), u.c_str(), "pw", msg, sizeof msg)) << msg;
    Conn c(db.dir, u.c_str(), "pw");
    ASSERT_TRUE(c.ok()) << c.logon_error;
    c.run("create table t (n number)");
    c.run("insert into t values (" + n + ")");
    c.run("grant select, update on t to scott");
    c.run("commit");
  }
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  struct Case {
    const char* sql;
    ub4 iters;
  } cases[] = {{"select n from r10.t", 0}, {"update r10.t set n = n + 1", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    OCIStmt* st = scott.stmt(k.sql);
    for (int round = 0; round < 2; ++round) {
      for (int i = 1; i < kUsers; ++i) {
        const std::string n = std::to_string(i + 10);
        EXPECT_EQ(n, scott.scalar("select n from r" + n + ".t"));
      }
      EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(scott.svc, st, scott.err, k.iters, 0, nullptr, nullptr, OCI_DEFAULT))
          << round << ": " << errtext(scott.err);
      // A query read to its end holds no schema.
      if (k.iters == 0) {
        EXPECT_EQ(OCI_NO_DATA, OCIStmtFetch2(st, scott.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT));
      }
      scott.run("commit");
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  EXPECT_EQ("12", scott.scalar("select n from r10.t"));
}

// A schema a key joins to the session's own stays attached whatever the
// session reads: with ten other schemas read first, the child's session
// still refuses an orphan and the parent's a delete of a referenced row.
TEST_F(TwoSchemas, KeysAcrossSchemasHoldAfterTenOtherSchemasAreRead) {
  scott->run("create table kids (id number, emp_id number(6) constraint fk_kid references hr.employees)");
  scott->run("insert into kids values (1, 7)");
  scott->run("commit");
  char msg[512];
  constexpr int kUsers = 11;
  for (int i = 0; i < kUsers; ++i) {
    const std::string u = "k" + std::to_string(i + 10);
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), u.c_str(), "pw", msg, sizeof msg)) << msg;
    Conn c(db.dir, u.c_str(), "pw");
    ASSERT_TRUE(c.ok()) << c.logon_error;
    c.run("create table t (n number)");
    c.run("grant select on t to public");
    c.run("commit");
  }
  struct Case {
    const char* user;
    const char* password;
    const char* sql;
    sb4 code;
  } cases[] = {{"scott", "tiger", "insert into kids values (2, 8)", 2291},
               {"hr", "Secret1", "delete from employees where id = 7", 2292}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    Conn c(db.dir, k.user, k.password);
    ASSERT_TRUE(c.ok()) << c.logon_error;
    for (int i = 0; i < kUsers; ++i) EXPECT_EQ("0", c.scalar("select count(*) from k" + std::to_string(i + 10) + ".t"));
    EXPECT_EQ(k.code, Fails(c, k.sql));
    c.run("rollback");
  }
  EXPECT_EQ("1", scott->scalar("select count(*) from kids"));
  EXPECT_EQ("1", hr->scalar("select count(*) from employees"));
}

// A parent referenced from more schemas than a session attaches: a fresh
// session of its owner still refuses to delete or rekey a row any of them
// references, whichever it left out, and carries out a delete rule or
// refuses it whole; a failed statement changes nothing.
TEST_F(OciTest, KeysFromMoreSchemasThanASessionAttachesHold) {
  char msg[512];
  const auto user = [&](const std::string& u) {
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), u.c_str(), "pw", msg, sizeof msg)) << msg;
  };
  user("alice");
  Conn alice(db.dir, "alice", "pw");
  ASSERT_TRUE(alice.ok()) << alice.logon_error;
  // Kid i's C (no delete rule) names P row i, its D (cascading) Q row i.
  alice.run("create table p (id number primary key)");
  alice.run("create table q (id number primary key)");
  std::vector<std::string> kids = {"BOB"};
  for (int i = 1; i <= 12; ++i) kids.push_back("U" + std::to_string(i));
  for (int i = 1; i <= 14; ++i) {
    alice.run("insert into p values (" + std::to_string(i) + ")");
    alice.run("insert into q values (" + std::to_string(i) + ")");
  }
  for (const std::string& k : kids) {
    user(k);
    alice.run("grant references on p to " + k);
    alice.run("grant references on q to " + k);
  }
  alice.run("commit");
  for (size_t i = 0; i < kids.size(); ++i) {
    Conn c(db.dir, kids[i].c_str(), "pw");
    ASSERT_TRUE(c.ok()) << c.logon_error;
    c.run("create table c (p_id number constraint fk_c references alice.p)");
    c.run("create table d (q_id number constraint fk_d references alice.q on delete cascade)");
    c.run("insert into c values (" + std::to_string(i + 1) + ")");
    c.run("insert into d values (" + std::to_string(i + 1) + ")");
    c.run("commit");
  }
  Conn fresh(db.dir, "alice", "pw");
  ASSERT_TRUE(fresh.ok()) << fresh.logon_error;
  for (size_t i = 0; i < kids.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    for (const std::string& sql : {"delete from p where id = " + id, "update p set id = 100 where id = " + id,
                                   "update q set id = 100 where id = " + id}) {
      SCOPED_TRACE(sql);
      sb4 code = 0;
      const std::string text = fresh.exec(sql) == OCI_SUCCESS ? "" : errtext(fresh.err, 1, &code);
      EXPECT_EQ(2292, code) << text;
      EXPECT_NE(text.find("(" + kids[i] + (sql[7] == 'q' ? ".FK_D)" : ".FK_C)")), std::string::npos) << text;
    }
  }
  // Row 14 has no children; the rest of the statement's rows keep it.
  EXPECT_EQ(2292, Fails(fresh, "delete from p where id >= 12"));
  EXPECT_EQ("14", fresh.scalar("select count(*) from p"));
  // Each kid's D row goes with its parent, or the delete fails whole; no
  // session holds all thirteen schemas, so some fail.
  int refused = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    SCOPED_TRACE(kids[i]);
    const std::string id = std::to_string(i + 1);
    const sb4 code = Fails(fresh, "delete from q where id in (14, " + id + ")");
    fresh.run("commit");
    Conn c(db.dir, kids[i].c_str(), "pw");
    ASSERT_TRUE(c.ok()) << c.logon_error;
    EXPECT_EQ("1", c.scalar("select count(*) from c"));
    if (code == 0) {
      EXPECT_EQ("0", c.scalar("select count(*) from d"));
      EXPECT_EQ("0", fresh.scalar("select count(*) from q where id in (14, " + id + ")"));
      alice.run("insert into q values (14)");
      alice.run("commit");
      continue;
    }
    ++refused;
    EXPECT_EQ(3001, code);
    EXPECT_EQ("1", c.scalar("select count(*) from d"));
    EXPECT_EQ("2", fresh.scalar("select count(*) from q where id in (14, " + id + ")"));
  }
  EXPECT_GT(refused, 0);
}

// A key to a table of another schema: listed as Oracle lists it, enforced
// both ways with Oracle's errors naming the constraint.
TEST_F(TwoSchemas, ForeignKeysAcrossSchemasAreListedAndEnforced) {
  scott->run("create table assignments (id number primary key, emp_id number(6) "
             "constraint fk_emp references hr.employees, note varchar2(10))");
  scott->run("create table reviews (id number, emp_id number(6), foreign key (emp_id) references hr.employees (id))");
  EXPECT_EQ("FK_EMP|R|HR|SYS_C",
            Rows(*scott, "select constraint_name, constraint_type, r_owner, substr(r_constraint_name, 1, 5) "
                         "from all_constraints where table_name = 'ASSIGNMENTS' and constraint_type = 'R'"));
  EXPECT_EQ("EMP_ID|1", Rows(*scott, "select column_name, position from all_cons_columns "
                                     "where constraint_name = 'FK_EMP'"));
  const std::string reviewKey =
      Rows(*scott, "select constraint_name from all_constraints where table_name = 'REVIEWS' and constraint_type = 'R'");
  ASSERT_EQ(0u, reviewKey.find("SYS_C")) << reviewKey;
  struct Case {
    Conn* c;
    const char* sql;
    sb4 code;
    std::string names;  // the constraint the message names
  } cases[] = {
      {scott.get(), "insert into assignments values (1, 7, 'ok')", 0, ""},
      {scott.get(), "insert into assignments values (2, null, 'no parent')", 0, ""},
      {scott.get(), "insert into assignments values (3, 8, 'orphan')", 2291, "SCOTT.FK_EMP"},
      {scott.get(), "update assignments set emp_id = 9 where id = 1", 2291, "SCOTT.FK_EMP"},
      {scott.get(), "insert into reviews values (1, 9)", 2291, "SCOTT." + reviewKey},
      {hr.get(), "delete from employees where id = 7", 2292, "SCOTT.FK_EMP"},
      {hr.get(), "update employees set id = 70 where id = 7", 2292, "SCOTT.FK_EMP"},
      {hr.get(), "update employees set name = 'KONG' where id = 7", 0, ""},
      {scott.get(), "create table bad (e number references hr.nope)", 942, ""},
  };
  for (const Case& k : cases) {
    sword rc = k.c->exec(k.sql);
    sb4 code = 0;
    const std::string text = rc == OCI_SUCCESS ? "" : errtext(k.c->err, 1, &code);
    EXPECT_EQ(k.code, code) << k.sql << ": " << text;
    if (!k.names.empty()) {
      EXPECT_NE(text.find("integrity constraint (" + k.names + ") violated"), std::string::npos) << text;
    }
    k.c->run("commit");
  }
  EXPECT_EQ("1|ok;2|no parent", Rows(*scott, "select id, note from assignments order by id"));
  // With the children gone the parent may go.
  scott->run("delete from assignments");
  scott->run("commit");
  EXPECT_EQ(0, Fails(*hr, "delete from employees where id = 7"));
}

// Keys within a schema: a missing parent and a child found are told apart
// and named, in the session that made them and in one opened before; delete
// rules and a table's key to itself stay SQLite's.
TEST_F(TwoSchemas, ForeignKeysWithinASchemaNameTheConstraint) {
  Conn other(db.dir, "scott", "tiger");
  ASSERT_TRUE(other.ok()) << other.logon_error;
  scott->run("create table dept (deptno number(2) constraint pk_dept primary key)");
  scott->run("create table emp (empno number(4) primary key, mgr number(4) references emp, "
             "deptno number(2) constraint fk_deptno references dept)");
  scott->run("create table badge (id number, deptno number(2) references dept on delete cascade)");
  scott->run("insert into dept values (10)");
  scott->run("insert into dept values (20)");
  scott->run("insert into emp values (1, 1, 10)");
  scott->run("insert into badge values (1, 20)");
  scott->run("commit");
  struct Case {
    Conn* c;
    const char* sql;
    sb4 code;
    const char* names;
  } cases[] = {
      {scott.get(), "insert into emp values (2, null, 30)", 2291, "SCOTT.FK_DEPTNO"},
      {&other, "insert into emp values (2, null, 30)", 2291, "SCOTT.FK_DEPTNO"},
      {&other, "delete from dept where deptno = 10", 2292, "SCOTT.FK_DEPTNO"},
      {scott.get(), "update dept set deptno = 11 where deptno = 10", 2292, "SCOTT.FK_DEPTNO"},
      {scott.get(), "insert into emp values (3, 1, null)", 0, nullptr},
      {scott.get(), "delete from dept where deptno = 20", 0, nullptr},
  };
  for (const Case& k : cases) {
    sword rc = k.c->exec(k.sql);
    sb4 code = 0;
    const std::string text = rc == OCI_SUCCESS ? "" : errtext(k.c->err, 1, &code);
    EXPECT_EQ(k.code, code) << k.sql << ": " << text;
    if (k.names) {
      EXPECT_NE(text.find(std::string("integrity constraint (") + k.names + ") violated"), std::string::npos) << text;
    }
  }
  EXPECT_EQ("0", scott->scalar("select count(*) from badge"));
  // Named and unnamed keys of one table keep their own names.
  EXPECT_EQ("FK_DEPTNO", scott->scalar("select constraint_name from all_cons_columns where table_name = 'EMP' "
                                       "and column_name = 'DEPTNO'"));
  EXPECT_EQ("SYS_C", scott->scalar("select substr(constraint_name, 1, 5) from all_cons_columns "
                                   "where table_name = 'EMP' and column_name = 'MGR'"));
}

// Delete rules of keys to another schema act on the children as Oracle's
// do; a parent key still cannot change under its children. Dropping the
// child table takes its keys along: the parent is free again.
TEST_F(TwoSchemas, DeleteRulesAcrossSchemasAndDroppedChildren) {
  hr->run("insert into employees values (8, 'BLAKE')");
  hr->run("insert into employees values (9, 'CLARK')");
  hr->run("commit");
  scott->run("create table mentors (id number, emp_id number(6) references hr.employees on delete cascade)");
  scott->run("create table desks (id number, emp_id number(6) references hr.employees on delete set null)");
  scott->run("create table badges (id number, emp_id number(6) constraint fk_badge references hr.employees)");
  for (const char* sql : {"insert into mentors values (1, 7)", "insert into mentors values (2, 8)",
                          "insert into desks values (1, 7)", "insert into desks values (2, 8)",
                          "insert into badges values (1, 9)", "commit"})
    scott->run(sql);
  EXPECT_EQ("CASCADE;SET NULL;NO ACTION",
            Rows(*scott, "select delete_rule from all_constraints where constraint_type = 'R' and owner = 'SCOTT' "
                         "order by table_name desc"));
  EXPECT_EQ(0, Fails(*hr, "delete from employees where id = 7"));
  hr->run("commit");
  EXPECT_EQ("2|8", Rows(*scott, "select id, emp_id from mentors"));
  EXPECT_EQ("1|<null>;2|8", Rows(*scott, "select id, emp_id from desks order by id"));
  EXPECT_EQ(2292, Fails(*hr, "update employees set id = 80 where id = 8"));
  // A child's own key rule still holds inside the cascade.
  EXPECT_EQ(2292, Fails(*hr, "delete from employees where id = 9"));
  EXPECT_EQ("1", Rows(*scott, "select count(*) from badges"));
  scott->run("drop table badges");
  EXPECT_EQ("", Rows(*scott, "select constraint_name from all_constraints where constraint_name = 'FK_BADGE'"));
  EXPECT_EQ(0, Fails(*hr, "delete from employees where id = 9"));
}

// Keys and checks added to and dropped from tables holding rows: the rows
// are checked first (Oracle's errors naming the constraint), the table keeps
// its rows, rowids, indexes, comments and grants, the dictionary shows the
// change and the new constraint holds from then on.
TEST_F(TwoSchemas, ConstraintsAddedAndDroppedByAlterTable) {
  for (const char* sql : {"create table dept (deptno number(2), dname varchar2(14), loc varchar2(13))",
                          "create index dept_loc on dept (loc)", "comment on table dept is 'Departments'",
                          "grant select on dept to hr", "insert into dept values (10, 'ACCOUNTING', 'NEW YORK')",
                          "insert into dept values (20, 'RESEARCH', 'NEW YORK')",
                          "create table emp (empno number(4), deptno number(2), sal number)",
                          "insert into emp values (1, 10, 100)", "insert into emp values (2, 30, null)",
                          "insert into emp values (3, 10, 300)", "commit"})
    scott->run(sql);
  const std::string rowids = Rows(*scott, "select rowid from dept order by deptno");
  struct Case {
    const char* sql;
    sb4 code;
    const char* names;  // the constraint the message names
  } cases[] = {
      {"alter table dept add constraint pk_dept primary key (deptno)", 0, nullptr},
      {"alter table dept add primary key (dname)", 2260, nullptr},
      {"alter table dept add constraint pk_dept unique (dname)", 2264, nullptr},
      {"alter table dept add unique (deptno)", 2261, nullptr},
      {"alter table dept add constraint uk_loc unique (loc)", 2299, "SCOTT.UK_LOC"},
      {"alter table dept add constraint ck_deptno check (deptno < 15)", 2293, "SCOTT.CK_DEPTNO"},
      {"alter table dept add (constraint ck_deptno check (deptno < 50))", 0, nullptr},
      {"alter table dept add unique (nope)", 904, nullptr},
      {"alter table emp add constraint fk_dept foreign key (deptno) references dept", 2298, "SCOTT.FK_DEPT"},
      {"alter table emp add foreign key (deptno) references dept (dname)", 2270, nullptr},
      {"alter table emp add foreign key (deptno, sal) references dept", 2256, nullptr},
      {"alter table emp add primary key (sal)", 1449, nullptr},
      {"alter table emp add constraint pk_emp primary key (deptno)", 2437, "SCOTT.PK_EMP"},
      {"alter table emp add constraint pk_emp primary key (empno)", 0, nullptr},
      {"update emp set deptno = 20 where empno = 2", 0, nullptr},
      {"alter table emp add constraint fk_dept foreign key (deptno) references dept", 0, nullptr},
      {"alter table nope add unique (x)", 942, nullptr},
      {"alter table dept drop constraint nope", 2443, nullptr},
      {"alter table dept drop unique (dname)", 2442, nullptr},
      {"alter table dept drop primary key", 2273, nullptr},
      // From here on the new constraints hold.
      {"insert into dept values (10, 'SALES', 'CHICAGO')", 1, nullptr},
      {"insert into dept values (null, 'SALES', 'CHICAGO')", 1400, nullptr},
      {"insert into dept values (40, 'SALES', 'CHICAGO')", 0, nullptr},
      {"insert into dept values (60, 'OPERATIONS', 'BOSTON')", 2290, "SCOTT.CK_DEPTNO"},
      {"insert into emp values (4, 70, 1)", 2291, "SCOTT.FK_DEPT"},
      {"delete from dept where deptno = 10", 2292, "SCOTT.FK_DEPT"},
      {"insert into emp values (1, 10, 1)", 1, nullptr},
  };
  for (const Case& k : cases) {
    sword rc = scott->exec(k.sql);
    sb4 code = 0;
    const std::string text = rc == OCI_SUCCESS ? "" : errtext(scott->err, 1, &code);
    EXPECT_EQ(k.code, code) << k.sql << ": " << text;
    if (k.names) {
      EXPECT_NE(text.find(std::string("(") + k.names + ")"), std::string::npos) << k.sql << ": " << text;
    }
    scott->run("commit");
  }
  EXPECT_EQ(rowids, Rows(*scott, "select rowid from dept where deptno < 30 order by deptno"));
  EXPECT_EQ("10|ACCOUNTING;20|RESEARCH;40|SALES", Rows(*scott, "select deptno, dname from dept order by deptno"));
  EXPECT_EQ("PK_DEPT|P|DEPTNO", Rows(*scott, "select c.constraint_name, c.constraint_type, k.column_name "
                                            "from all_constraints c join all_cons_columns k "
                                            "on k.constraint_name = c.constraint_name and k.table_name = c.table_name "
                                            "where c.table_name = 'DEPT' and c.constraint_type in ('P', 'U', 'R')"));
  EXPECT_EQ("FK_DEPT|R|PK_DEPT;PK_EMP|P|<null>",
            Rows(*scott, "select constraint_name, constraint_type, r_constraint_name from all_constraints "
                         "where table_name = 'EMP' order by constraint_name"));
  EXPECT_EQ("DEPT_LOC|NONUNIQUE;PK_DEPT|UNIQUE",
            Rows(*scott, "select index_name, uniqueness from all_indexes where table_name = 'DEPT' order by 1"));
  EXPECT_EQ("N", Rows(*scott, "select nullable from all_tab_columns where table_name = 'DEPT' and column_name = 'DEPTNO'"));
  EXPECT_EQ("Departments", Rows(*scott, "select comments from all_tab_comments where table_name = 'DEPT'"));
  EXPECT_EQ("SELECT", Rows(*scott, "select privilege from all_tab_privs where table_name = 'DEPT' and grantee = 'HR'"));

  // An unnamed key keeps its system name while others come and go; a key
  // dropped with CASCADE takes the keys referencing it along.
  scott->run("alter table dept add unique (dname)");
  const std::string unnamed =
      Rows(*scott, "select constraint_name from all_constraints where table_name = 'DEPT' and constraint_type = 'U'");
  ASSERT_EQ(0u, unnamed.find("SYS_C")) << unnamed;
  EXPECT_EQ(0, Fails(*scott, "alter table dept drop constraint ck_deptno"));
  EXPECT_EQ(0, Fails(*scott, "insert into dept values (60, 'OPERATIONS', 'BOSTON')"));
  EXPECT_EQ(0, Fails(*scott, "alter table dept drop primary key cascade"));
  EXPECT_EQ(unnamed, Rows(*scott, "select constraint_name from all_constraints where table_name in ('DEPT', 'EMP') "
                                  "and constraint_type <> 'P'"));
  EXPECT_EQ(0, Fails(*scott, "insert into emp values (5, 99, 1)"));
  EXPECT_EQ(0, Fails(*scott, "alter table dept drop unique (dname)"));
  EXPECT_EQ(0, Fails(*scott, "insert into dept values (10, 'ACCOUNTING', 'X')"));
  EXPECT_EQ("DEPT_LOC", Rows(*scott, "select index_name from all_indexes where table_name = 'DEPT'"));
}

// A key to another schema's table added to a table with rows: checked,
// recorded and enforced; dropped, the parent is free again.
TEST_F(TwoSchemas, KeysToAnotherSchemaAddedAndDroppedByAlterTable) {
  scott->run("create table assignments (id number, emp_id number(6))");
  scott->run("insert into assignments values (1, 8)");
  scott->run("commit");
  EXPECT_EQ(2298, Fails(*scott, "alter table assignments add constraint fk_emp foreign key (emp_id) "
                                "references hr.employees"));
  scott->run("update assignments set emp_id = 7");
  scott->run("commit");
  EXPECT_EQ(0, Fails(*scott, "alter table assignments add constraint fk_emp foreign key (emp_id) "
                             "references hr.employees on delete cascade"));
  EXPECT_EQ("FK_EMP|HR|CASCADE", Rows(*scott, "select constraint_name, r_owner, delete_rule from all_constraints "
                                             "where table_name = 'ASSIGNMENTS'"));
  EXPECT_EQ(2291, Fails(*scott, "insert into assignments values (2, 8)"));
  EXPECT_EQ(2273, Fails(*hr, "alter table employees drop primary key"));
  EXPECT_EQ(0, Fails(*scott, "alter table assignments drop constraint fk_emp"));
  EXPECT_EQ("", Rows(*scott, "select constraint_name from all_constraints where table_name = 'ASSIGNMENTS'"));
  EXPECT_EQ(0, Fails(*scott, "insert into assignments values (2, 8)"));
  EXPECT_EQ(0, Fails(*hr, "delete from employees where id = 7"));
  scott->run("commit");
  hr->run("commit");
  EXPECT_EQ("2", Rows(*scott, "select count(*) from assignments"));
}

// DML through a synonym writes its table: the session's own synonym, a
// public one and another owner's named with its owner; the synonym's name
// qualifies columns as the table's would. An owner's synonym named with the
// owner reads too.
TEST_F(TwoSchemas, SynonymsInDmlAndWithTheirOwner) {
  scott->run("create synonym emps for hr.employees");
  hr->run("create public synonym staff for employees");
  hr->run("create synonym hr.people for employees");
  struct Case {
    Conn* c;
    const char* sql;
  } cases[] = {
      {scott.get(), "insert into emps values (8, 'BLAKE')"},
      {scott.get(), "insert into emps (id, name) values (9, 'CLARK')"},
      {scott.get(), "update emps set name = lower(emps.name) where emps.id = 8"},
      {scott.get(), "insert into staff e (id, name) values (10, 'JONES')"},
      {scott.get(), "update staff set name = 'ADAMS' where id = 10"},
      {scott.get(), "delete from emps where id = 9"},
      {scott.get(), "insert into hr.people values (11, 'FORD')"},
      {hr.get(), "update people set name = 'MARTIN' where people.id = 11"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(0, Fails(*k.c, k.sql)) << k.sql << ": " << errtext(k.c->err);
    k.c->run("commit");
  }
  EXPECT_EQ("7|KING;8|blake;10|ADAMS;11|MARTIN", Rows(*hr, "select id, name from employees order by id"));
  EXPECT_EQ("MARTIN", Rows(*scott, "select name from hr.people where id = 11"));
  EXPECT_EQ("MARTIN", Rows(*scott, "select p.name from hr.people p where p.id = 11"));
  // The row count of a write through a synonym is the table's.
  OCIStmt* st = scott->stmt("delete from staff where id > 7");
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(scott->svc, st, scott->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, scott->err);
  EXPECT_EQ(3u, rows);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  scott->run("rollback");
  // Dropped, a synonym stands for nothing: not even a statement prepared after.
  scott->run("drop synonym emps");
  EXPECT_EQ(942, Fails(*scott, "insert into emps values (12, 'WARD')"));
  EXPECT_EQ(942, Fails(*scott, "select * from hr.nosuch"));
}

// A RENAME of a table or a column made by one session: ORA-12899 names the
// table and the column by their new names in another session too, one that
// had used the table before.
TEST_F(TwoSchemas, RenamedColumnsAreNamedSoInEverySession) {
  scott->run("create table t (id number(2), s varchar2(2))");
  Conn other(db.dir, "scott", "tiger");
  ASSERT_TRUE(other.ok()) << other.logon_error;
  EXPECT_EQ(12899, Fails(other, "insert into t values (1, 'abc')"));
  EXPECT_EQ(0, Fails(*scott, "alter table t rename column s to s2"));
  EXPECT_EQ(0, Fails(*scott, "rename t to t2"));
  for (Conn* c : {scott.get(), &other}) {
    EXPECT_EQ(12899, Fails(*c, "insert into t2 values (1, 'abc')"));
    EXPECT_NE(std::string::npos, errtext(c->err).find("\"SCOTT\".\"T2\".\"S2\" (actual: 3, maximum: 2)"))
        << errtext(c->err);
    EXPECT_EQ(0, Fails(*c, "insert into t2 values (1, 'ab')"));
    c->run("commit");
  }
  EXPECT_EQ("1|ab;1|ab", Rows(other, "select id, s2 from t2"));
}

// A view's column made of an expression is listed with the type queries
// of the view describe it with (an integer without precision as
// NUMBER(*,0)), through a view of the view too; a column of a table keeps
// its table's type, and a view made again lists anew.
TEST_F(OciTest, ViewColumnsAreListedWithTheTypesOfTheirExpressions) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table vt (n number(5,2), d date, s varchar2(10))");
  c.run("create view v as select count(*) c, max(d) + 1 e, n, upper(s) us, 'ab' k, n * 2 n2 from vt group by n, s");
  c.run("create view w (x, y, z) as select e, us, n from v");
  const char* list = "select column_name, data_type, data_length, nvl(to_char(data_precision), '-'), "
                     "nvl(to_char(data_scale), '-') from all_tab_columns where table_name = '%s' order by column_id";
  const auto columns = [&](const char* view) {
    char sql[512];
    std::snprintf(sql, sizeof sql, list, view);
    return Rows(c, sql);
  };
  EXPECT_EQ("C|NUMBER|22|-|0;E|DATE|7|-|-;N|NUMBER|22|5|2;US|VARCHAR2|10|-|-;K|CHAR|2|-|-;N2|NUMBER|22|-|-",
            columns("V"));
  EXPECT_EQ("X|DATE|7|-|-;Y|VARCHAR2|10|-|-;Z|NUMBER|22|5|2", columns("W"));
  c.run("create or replace view v as select 'abc' c, n from vt");
  EXPECT_EQ("C|CHAR|3|-|-;N|NUMBER|22|5|2", columns("V"));
}

namespace {

// The error a statement answers: "" when it succeeds, else its first record.
std::string ErrorOf(Conn& c, const std::string& sql) { return c.exec(sql) == OCI_SUCCESS ? "" : errtext(c.err); }

}  // namespace

// A column's default is shown as written, whatever its translation; DEFAULT
// as a value stores it, by INSERT and by UPDATE, and a column without one
// gets NULL.
TEST_F(TwoSchemas, DefaultsAreShownAsWrittenAndStoredByDefault) {
  scott->run("create table dflt (id number, d date default sysdate, s number default 1 + 2, "
             "n number default nvl(null, 5), q varchar2(20) default 'it''s /*x*/ \\ /', none number)");
  scott->run("alter table dflt add (late number default 40 + 2)");
  EXPECT_EQ("D|sysdate;S|1 + 2;N|nvl(null, 5);Q|'it''s /*x*/ \\ /';NONE|<null>;LATE|40 + 2",
            Rows(*scott, "select column_name, data_default from all_tab_columns where table_name = 'DFLT' "
                         "and column_name <> 'ID' order by column_id"));
  struct Case {
    const char* sql;
    const char* after;  // s, n, q, none, late and whether d is today, of row 1
  } cases[] = {
      {"insert into dflt (id, s, n, q, none) values (1, default, default, default, default)",
       "3|5|it's /*x*/ \\ /|<null>|42|1"},
      {"update dflt set s = 7, n = 8, q = 'x', none = 9, late = 10, d = null where id = 1", "7|8|x|9|10|0"},
      {"update dflt set s = default, q = default, none = default, d = default where id = 1", "3|8|it's /*x*/ \\ /|<null>|10|1"},
      {"update dflt set n = default, late = default", "3|5|it's /*x*/ \\ /|<null>|42|1"},
  };
  for (const Case& k : cases) {
    scott->run(k.sql);
    EXPECT_EQ(k.after, Rows(*scott, "select s, n, q, nvl(to_char(none), '<null>'), late, "
                                    "decode(trunc(d), trunc(sysdate), 1, 0) from dflt where id = 1"))
        << k.sql;
  }
  scott->run("insert into dflt values (2, default, default, 6, default, default, default)");
  EXPECT_EQ("3|6|<null>|42", Rows(*scott, "select s, n, nvl(to_char(none), '<null>'), late from dflt where id = 2"));
  EXPECT_EQ("ORA-00904", ErrorOf(*scott, "update dflt set nosuch = default").substr(0, 9));
  EXPECT_EQ("ORA-00904", ErrorOf(*scott, "insert into dflt (nosuch) values (default)").substr(0, 9));
}

// A stored function named in SQL: the error says that it runs only through
// {call} and PL/SQL, not that the name is unknown.
TEST_F(TwoSchemas, AStoredFunctionInSqlIsSaidToRunThroughPlsqlOnly) {
  scott->run("create function f1 return number as begin return 7; end;");
  scott->run("create function g1(n number) return number as begin return n; end;");
  for (const char* sql : {"select f1 from dual", "select g1(1) from dual", "select 1 from dual where g1(2) = 2"}) {
    const std::string e = ErrorOf(*scott, sql);
    EXPECT_EQ("ORA-00904", e.substr(0, 9)) << sql << ": " << e;
    EXPECT_NE(std::string::npos, e.find("only through {call} or PL/SQL")) << sql << ": " << e;
  }
  const std::string plain = ErrorOf(*scott, "select f2 from dual");
  EXPECT_NE(std::string::npos, plain.find("\"F2\": invalid identifier")) << plain;
  EXPECT_EQ(std::string::npos, plain.find("PL/SQL")) << plain;
}

// ORA-00001, ORA-02291 and ORA-02292 name the constraint as OWNER.NAME
// whichever way the statement met it: at once, or on the final rows of an
// UPDATE whose rows met one another's keys on the way.
TEST_F(TwoSchemas, KeyErrorsNameTheConstraintOnEveryPath) {
  scott->run("create table par (id number constraint par_pk primary key)");
  scott->run("create table kid (id number constraint kid_pk primary key, u number constraint kid_u unique, "
             "pid number constraint kid_par references par, w number)");
  scott->run("create unique index kid_w on kid (w)");
  for (const char* sql : {"insert into par values (1)", "insert into par values (2)", "insert into kid values (1, 10, 1, 1)",
                          "insert into kid values (2, 20, 1, 2)", "commit"})
    scott->run(sql);
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"insert into kid values (1, 30, 1, 3)", "ORA-00001: unique constraint (SCOTT.KID_PK) violated"},
      {"insert into kid values (3, 10, 1, 3)", "ORA-00001: unique constraint (SCOTT.KID_U) violated"},
      {"insert into kid values (3, 30, 1, 1)", "ORA-00001: unique constraint (SCOTT.KID_W) violated"},
      {"update kid set u = 20 where id = 1", "ORA-00001: unique constraint (SCOTT.KID_U) violated"},
      {"update kid set u = u + 10 where id = 1", "ORA-00001: unique constraint (SCOTT.KID_U) violated"},
      {"insert into kid values (3, 30, 9, 3)", "ORA-02291: integrity constraint (SCOTT.KID_PAR) violated"},
      {"update kid set id = id + 1, pid = 9", "ORA-02291: integrity constraint (SCOTT.KID_PAR) violated"},
      {"update par set id = id + 1", "ORA-02292: integrity constraint (SCOTT.KID_PAR) violated"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.error, ErrorOf(*scott, k.sql).substr(0, std::strlen(k.error))) << k.sql;
  EXPECT_EQ("1|10|1;2|20|1", Rows(*scott, "select id, u, pid from kid order by id"));
}

// A view over another schema's table is listed as any view, with the
// columns and declared types of what it reads and its query as written, for
// its owner and for a user it is granted to; a session of another process,
// logged on before the view was made, reads it and lists it, and so does a
// later logon on the connection an earlier one left.
TEST_F(TwoSchemas, AViewOverAnotherSchemaIsListedWithItsColumns) {
  scott->run("create view staff (eid, ename, n) as select id, name, 1 from hr.employees");
  scott->run("comment on table staff is 'From HR'");
  const std::string listed = "SCOTT|STAFF|VIEW";
  const std::string columns = "EID|NUMBER|6|1;ENAME|VARCHAR2|<null>|2;N|NUMBER|<null>|3";
  const std::string objects = "select owner, object_name, object_type from all_objects where object_name = 'STAFF'";
  const std::string cols = "select column_name, data_type, data_precision, column_id from all_tab_columns "
                           "where owner = 'SCOTT' and table_name = 'STAFF' order by column_id";
  EXPECT_EQ(listed, Rows(*scott, objects));
  EXPECT_EQ(columns, Rows(*scott, cols));
  EXPECT_EQ("STAFF|VIEW|From HR",
            Rows(*scott, "select table_name, table_type, comments from all_tab_comments where owner = 'SCOTT'"));
  EXPECT_EQ("", Rows(*hr, objects));
  // Made and granted by another process after this session's logon (a
  // grant on a view over hr's table takes hr's grant option).
  hr->run("grant select on employees to scott with grant option");
  const pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    int code = 3;
    {
      Conn child(db.dir, "scott", "tiger");
      if (child.ok() && child.exec("create view names as select name from hr.employees") == OCI_SUCCESS &&
          child.exec("grant select on staff to hr") == OCI_SUCCESS)
        code = 0;
    }
    std::exit(code);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(listed, Rows(*hr, objects));
  EXPECT_EQ(columns, Rows(*hr, cols));
  EXPECT_EQ("7|KING|1", Rows(*hr, "select * from scott.staff"));
  EXPECT_EQ("KING", Rows(*scott, "select name from names"));
  EXPECT_EQ(942, Fails(*hr, "select name from scott.names"));
  EXPECT_EQ("STAFF|select id, name, 1 from hr.employees",
            Rows(*hr, "select view_name, text from all_views where owner = 'SCOTT'"));
  // A later logon of the user, on the connection the last one left.
  for (int i = 0; i < 2; ++i) {
    Conn again(db.dir, "hr", "Secret1");
    EXPECT_EQ("7|KING|1", Rows(again, "select * from scott.staff")) << i;
  }
  scott->run("drop view staff");
  EXPECT_EQ("", Rows(*scott, objects));
  EXPECT_EQ(942, Fails(*hr, "select * from scott.staff"));
}

// The key check of a schema the session has not attached opens that
// schema's file by the name the trigger gives: only a user's schema of the
// database is opened, never a file a name that is no user's would lead to.
TEST_F(TwoSchemas, KeyChecksOfUnattachedSchemasOpenOnlyUsersFiles) {
  hr->run("create table parent (n number)");
  hr->run("insert into parent values (1)");
  hr->run("commit");
  // A schema file outside the database, beside its directory.
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  sqlite3* out = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((top + "/OUT.db").c_str(), &out));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(out, "CREATE TABLE PARENT(N); INSERT INTO PARENT VALUES (1)", nullptr, nullptr,
                                    nullptr));
  sqlite3_close(out);
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((db.dir + "/SCOTT.db").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr));
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close_v2);
  ASSERT_EQ(SQLITE_OK, dl_register_dictionary(raw));
  const auto held = [&](const std::string& schema, const char* key) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT ORA_FK_HELD(?, 'PARENT', 'N', ") + key + ")";
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("<prepare>");
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    std::string r = sqlite3_step(st) == SQLITE_ROW ? std::to_string(sqlite3_column_int(st, 0))
                                                   : std::string(sqlite3_errmsg(raw)).substr(0, 9);
    sqlite3_finalize(st);
    return r;
  };
  struct Case {
    std::string schema;
    const char* key;
    const char* want;
  } cases[] = {
      {"HR", "1", "1"},
      {"HR", "2", "0"},
      {"HR", "NULL", "0"},
      {"../OUT", "1", "ORA-01918"},
      {top + "/OUT", "1", "ORA-01918"},
      {"", "1", "ORA-01918"},
      {"NOBODY", "1", "ORA-01918"},
      {"NOBODY", "NULL", "ORA-01918"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, held(c.schema, c.key)) << c.schema << " " << c.key;
}
