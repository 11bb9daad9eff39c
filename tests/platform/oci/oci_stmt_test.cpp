// Statements: DML arrays in one execute, binds by position and by name,
// dynamic binds, describe of select lists and of tables, the statement cache.
#include <sys/wait.h>

#include <chrono>
#include <limits>
#include <thread>
#include <tuple>

#include "oci_fixture.h"

using namespace ocitest;

namespace {

struct EmpTable : OciTest {
  void SetUp() override {
    OciTest::SetUp();
    c = std::make_unique<Conn>(db.dir, "scott", "tiger");
    ASSERT_TRUE(c->ok()) << errtext(c->err);
    c->run("create table emp (id number(10) primary key, name varchar2(20), sal number(8,2), "
           "hired date)");
  }
  std::unique_ptr<Conn> c;
};

}  // namespace

TEST_F(EmpTable, ArrayInsertRunsAsOneExecuteWithTheTotalRowCount) {
  constexpr ub4 kRows = 10;
  int ids[kRows];
  char names[kRows][8];
  ub2 name_len[kRows];
  sb2 name_ind[kRows];
  double sal[kRows];
  ub1 hired[kRows][7];
  for (ub4 i = 0; i < kRows; ++i) {
    ids[i] = static_cast<int>(i + 1);
    name_len[i] = static_cast<ub2>(std::snprintf(names[i], sizeof names[i], "N%u", i));
    name_ind[i] = i == 3 ? -1 : 0;
    sal[i] = 100.25 * i;
    const ub1 d[7] = {120, 101, 2, 3, 5, 6, 7};  // 2001-02-03 04:05:06
    std::memcpy(hired[i], d, 7);
  }
  OCIStmt* st = c->stmt("insert into emp (id, name, sal, hired) values (:1, :2, :3, :4)");
  OCIBind* b[4] = {};
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b[0], c->err, 1, ids, sizeof ids[0], SQLT_INT, nullptr,
                                      nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b[1], c->err, 2, names, sizeof names[0], SQLT_CHR,
                                      name_ind, name_len, nullptr, 0, nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b[2], c->err, 3, sal, sizeof sal[0], SQLT_BDOUBLE,
                                      nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b[3], c->err, 4, hired, 7, SQLT_DAT, nullptr, nullptr,
                                      nullptr, 0, nullptr, OCI_DEFAULT));
  unsigned calls = ocilite_test_calls(OCILITE_T_EXECUTE);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, kRows, 0, nullptr, nullptr,
                                        OCI_COMMIT_ON_SUCCESS))
      << errtext(c->err);
  EXPECT_EQ(calls + 1, ocilite_test_calls(OCILITE_T_EXECUTE));
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, c->err);
  EXPECT_EQ(kRows, rows);
  EXPECT_EQ("10", c->scalar("select count(*) from emp"));
  EXPECT_EQ("<null>", c->scalar("select name from emp where id = 4"));
  EXPECT_EQ("N9", c->scalar("select name from emp where id = 10"));
  EXPECT_EQ("200.5", c->scalar("select sal from emp where id = 3"));
  EXPECT_EQ("2001-02-03 04:05:06", c->scalar("select to_char(hired, 'YYYY-MM-DD HH24:MI:SS') from emp where id = 1"));

  // A failing row stops the array; the rows before it stay and are counted.
  int more[3] = {11, 12, 5};
  OCIStmt* st2 = c->stmt("insert into emp (id) values (:1)");
  OCIBindByPos(st2, &b[0], c->err, 1, more, sizeof more[0], SQLT_INT, nullptr, nullptr, nullptr, 0,
               nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st2, c->err, 3, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1, errcode(c->err));
  OCIAttrGet(st2, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, c->err);
  EXPECT_EQ(2u, rows);
  EXPECT_EQ("12", c->scalar("select count(*) from emp"));
}

// A NUMBER column with a scale keeps its values rounded to it whichever way
// an INSERT brings them: literals, text, bound doubles, a query's rows (with
// or without a column list), a PL/SQL block, and a column's default;
// RETURNING gives the stored value; UPDATE rounds too. Rounding comes before the range check, and a query giving the
// wrong number of values fails as Oracle does.
TEST_F(EmpTable, InsertRoundsNumbersToTheColumnsScaleOnEveryPath) {
  c->run("create table r (id number(10), p number(8,2), w number(5), f number, d number(6,2) default 1.239)");
  c->run("insert into r (id, p, w, f) values (1, 1.235, 2.5, 1.235)");
  c->run("insert into r values (2, '7.125', '-4.5', 0.5, 2.345)");
  c->run("insert into r (id, p, w) select id + 10, p + 0.004, w + 0.5 from r where id = 1");
  c->run("insert into r select 20, 3.333, 9.5, 1.5, 8.888 from dual");
  c->run("begin insert into r (id, p) values (30, 6.666); end;");
  OCIStmt* st = c->stmt("insert into r (id, p, w) values (:1, :2, :3)");
  int id = 40;
  double p = 5.125, w = 7.5;
  OCIBind* b[3] = {};
  OCIBindByPos(st, &b[0], c->err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &b[1], c->err, 2, &p, sizeof p, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &b[2], c->err, 3, &w, sizeof w, SQLT_FLT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // RETURNING hands back the value as stored.
  st = c->stmt("insert into r (id, p) values (45, :1) returning p into :2");
  double back = 0;
  sb2 back_ind = -1;
  OCIBindByPos(st, &b[0], c->err, 1, &p, sizeof p, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &b[1], c->err, 2, &back, sizeof back, SQLT_BDOUBLE, &back_ind, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(0, back_ind);
  EXPECT_EQ(5.13, back);
  c->run("insert into r (id) values (50)");
  c->run("insert into r (id, p) values (60, 1)");
  c->run("update r set p = 2.226 where id = 60");
  const struct {
    int id;
    const char* row;
  } cases[] = {
      {1, "1.24|3|1.235|1.24"},   {2, "7.13|-5|.5|2.35"},  {11, "1.24|4|<null>|1.24"}, {45, "5.13|<null>|<null>|1.24"},
      {20, "3.33|10|1.5|8.89"},   {30, "6.67|<null>|<null>|1.24"}, {40, "5.13|8|<null>|1.24"},
      {50, "<null>|<null>|<null>|1.24"}, {60, "2.23|<null>|<null>|1.24"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.row, c->scalar("select nvl(to_char(p), '<null>') || '|' || nvl(to_char(w), '<null>') || '|' || "
                               "nvl(to_char(f), '<null>') || '|' || nvl(to_char(d), '<null>') from r where id = " +
                               std::to_string(k.id)))
        << k.id;
  const struct {
    const char* sql;
    int code;
  } errors[] = {
      {"insert into r (id, w) values (70, 99999.5)", 1438},
      {"insert into r (id, p) values (71, 'abc')", 1722},
      {"insert into r (id, p) select 72, 1, 2 from dual", 913},
      {"insert into r (id, p, w) select 73, 1 from dual", 947},
      {"insert into r select 74, 1 from dual", 947},
  };
  for (const auto& k : errors) {
    EXPECT_EQ(OCI_ERROR, c->exec(k.sql)) << k.sql;
    EXPECT_EQ(k.code, errcode(c->err)) << k.sql;
  }
}

// A prepared INSERT follows its table when the table is made again with
// another scale, by its own session or by another, whether the value
// rounded is the placeholder itself or an expression of it (which stays
// rounded in the form that leaves the whole-number id as it is).
TEST_F(EmpTable, PreparedInsertRoundsToTheScaleOfTheTableAsItIsNow) {
  Conn other(db.dir, "scott", "tiger");
  int id = 0;
  for (const char* sql : {"insert into s (id, v) values (:1, :2)", "insert into s (id, v) values (:1, :2 * 1)"}) {
    SCOPED_TRACE(sql);
    c->run("create table s (id number(10), v number(6,2))");
    OCIStmt* st = c->stmt(sql);
    double v = 1.2626;
    OCIBind* b[2] = {};
    OCIBindByPos(st, &b[0], c->err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    OCIBindByPos(st, &b[1], c->err, 2, &v, sizeof v, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    const struct {
      Conn* by;
      const char* type;
      const char* kept;
    } steps[] = {{nullptr, nullptr, "1.26"}, {c.get(), "number(6,1)", "1.3"}, {&other, "number(6,3)", "1.263"}};
    for (const auto& k : steps) {
      if (k.by) {
        k.by->run("drop table s");
        k.by->run(std::string("create table s (id number(10), v ") + k.type + ")");
      }
      ++id;
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS))
          << errtext(c->err);
      EXPECT_EQ(k.kept, c->scalar("select to_char(v) from s where id = " + std::to_string(id))) << id;
    }
    // A session of another process reaches this one only through the
    // database's DDL stamp.
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      int code = 3;
      {
        Conn child(db.dir, "scott", "tiger");
        if (child.ok() && child.exec("drop table s") == OCI_SUCCESS &&
            child.exec("create table s (id number(10), v number(6,4))") == OCI_SUCCESS)
          code = 0;
      }
      std::exit(code);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ++id;
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS))
        << errtext(c->err);
    EXPECT_EQ("1.2626", c->scalar("select to_char(v) from s where id = " + std::to_string(id)));
    OCIHandleFree(st, OCI_HTYPE_STMT);
    c->run("drop table s");
  }
}

// UPDATE ... RETURNING gives back a NUMBER value as the column keeps it,
// rounded to its scale, however the value comes (the column's trigger rounds
// only after RETURNING has taken it); errors, and which of two faults in a row
// wins, stay as they were.
TEST_F(EmpTable, UpdateReturningGivesTheNumberRoundedAsStored) {
  c->run("create table u (id number(10) not null, p number(8,2), w number(5), s varchar2(3), t varchar2(3))");
  c->run("insert into u (id, p, w, s) values (1, 1.5, 1, 'a')");
  enum In { kNone, kDouble, kText };
  const struct {
    const char* sql;  // RETURNING into :r, when it has one
    In in;            // how :v is bound
    const char* value;
    const char* column;
    double back;
    const char* kept;
  } cases[] = {
      {"update u set p = 5.125 where id = 1 returning p into :r", kNone, "", "p", 5.13, "5.13"},
      {"update u set p = :v where id = 1 returning p into :r", kDouble, "7.125", "p", 7.13, "7.13"},
      {"update u set p = :v where id = 1 returning p into :r", kText, "6.666", "p", 6.67, "6.67"},
      {"update u set p = :v where id = 1 returning p into :r", kText, "12", "p", 12, "12"},
      {"update u set p = p + 0.005 where id = 1 returning p into :r", kNone, "", "p", 1.51, "1.51"},
      {"update u x set x.p = 1.999, s = 'b' where x.id = 1 returning p into :r", kNone, "", "p", 2, "2"},
      {"update u set w = :v where id = 1 returning w into :r", kDouble, "2.5", "w", 3, "3"},
      {"update u set w = -4.5, p = 2.004 where id = 1 returning w into :r", kNone, "", "w", -5, "-5"},
      {"begin update u set p = 4.444 where id = 1; end;", kNone, "", "p", 0, "4.44"},
      // A column list set from a subquery rounds each column as it keeps it.
      {"update u set (p, s) = (select 3.456, 'c' from dual) where id = 1 returning p into :r", kNone, "", "p", 3.46,
       "3.46"},
      {"update u set (s, w) = (select 'd', -2.5 from dual) where id = 1 returning w into :r", kNone, "", "w", -3, "-3"},
      {"update u set (p, w) = (select :v, :v from dual) where id = 1 returning p into :r", kText, "8.885", "p", 8.89,
       "8.89"},
      {"update u set (w, p) = (select x.p * 3, x.p + 0.006 from u x where x.id = u.id) where id = 1 returning p into :r",
       kNone, "", "p", 1.51, "1.51"},
      {"update u set (w, p) = (select x.p * 3, x.p + 0.006 from u x where x.id = u.id) where id = 1 returning w into :r",
       kNone, "", "w", 5, "5"},
  };
  for (const auto& k : cases) {
    c->run("update u set p = 1.5, w = 1 where id = 1");
    OCIStmt* st = c->stmt(k.sql);
    OCIBind* b[2] = {};
    double v = std::strtod(k.value, nullptr), back = 0;
    sb2 back_ind = -1;
    if (k.in == kDouble)
      OCIBindByName(st, &b[0], c->err, (OraText*)":v", -1, &v, sizeof v, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0,
                    nullptr, OCI_DEFAULT);
    else if (k.in == kText)
      OCIBindByName(st, &b[0], c->err, (OraText*)":v", -1, (void*)k.value, (sb4)std::strlen(k.value) + 1, SQLT_STR,
                    nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    const bool returns = std::strstr(k.sql, ":r") != nullptr;
    if (returns)
      OCIBindByName(st, &b[1], c->err, (OraText*)":r", -1, &back, sizeof back, SQLT_BDOUBLE, &back_ind, nullptr,
                    nullptr, 0, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
        << k.sql << ": " << errtext(c->err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    if (returns) {
      EXPECT_EQ(0, back_ind) << k.sql;
      EXPECT_EQ(k.back, back) << k.sql;
    }
    EXPECT_EQ(k.kept, c->scalar(std::string("select to_char(") + k.column + ") from u where id = 1")) << k.sql;
  }
  const struct {
    const char* sql;
    int code;
  } errors[] = {
      {"update u set w = 99999.5 where id = 1", 1438},
      {"update u set p = 999999.995 where id = 1", 1438},
      {"update u set p = 'abc' where id = 1", 1722},
      {"update u set s = 'abcd' where id = 1", 12899},
      {"update u set id = null where id = 1", 1400},
      {"update u set s = 'abcd', p = 999999.995 where id = 1", 1438},
      {"update u set s = 'abcd', w = 'x' where id = 1", 1722},
      {"update u set p = null, id = null, w = 99999.5 where id = 1", 1400},
      // A column list and its subquery's values differ in count, with and
      // without a column that rounds.
      {"update u set (p, w) = (select 1 from dual) where id = 1", 947},
      {"update u set (p, w) = (select 1, 2, 3 from dual) where id = 1", 913},
      {"update u set (s) = (select 'a', 'b' from dual) where id = 1", 913},
      {"update u set (s, t) = (select 'a' from dual) where id = 1", 947},
      {"update u set (s, t) = (select 'a', 'b', 'c' from dual) where id = 1", 913},
  };
  for (const auto& k : errors) {
    EXPECT_EQ(OCI_ERROR, c->exec(k.sql)) << k.sql;
    EXPECT_EQ(k.code, errcode(c->err)) << k.sql;
  }
}

TEST_F(EmpTable, UpdateAndDeleteCountTheirRows) {
  c->run("insert into emp (id, sal) values (1, 10)");
  c->run("insert into emp (id, sal) values (2, 20)");
  c->run("insert into emp (id, sal) values (3, 30)");
  OCIStmt* st = c->stmt("update emp set sal = sal * 2 where sal > :lim");
  int lim = 15;
  OCIBind* b = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":lim"), 4,
                                       &lim, sizeof lim, SQLT_INT, nullptr, nullptr, nullptr, 0,
                                       nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, c->err);
  EXPECT_EQ(2u, rows);
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c->err);
  EXPECT_EQ(OCI_STMT_UPDATE, type);
  ub4 binds = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &binds, nullptr, OCI_ATTR_BIND_COUNT, c->err);
  EXPECT_EQ(1u, binds);
  EXPECT_EQ("60", c->scalar("select sal from emp where id = 3"));

  // An array's failing row is the error handle's row offset, which the row
  // count cannot tell: the rows before it changed none and two rows.
  OCIStmt* arr = c->stmt("update emp set name = :n where sal > :lim");
  char names[3][32] = {"none", "two", "a name too long for a column"};
  ub2 lens[3];
  for (int i = 0; i < 3; ++i) lens[i] = static_cast<ub2>(std::strlen(names[i]));
  int lims[3] = {1000, 30, 0};
  OCIBind* ab[2] = {};
  OCIBindByPos(arr, &ab[0], c->err, 1, names, sizeof names[0], SQLT_CHR, nullptr, lens, nullptr, 0, nullptr,
               OCI_DEFAULT);
  OCIBindByPos(arr, &ab[1], c->err, 2, lims, sizeof lims[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, arr, c->err, 3, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(12899, errcode(c->err));
  OCIAttrGet(arr, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, c->err);
  EXPECT_EQ(2u, rows);
  ub4 offset = 99;
  EXPECT_EQ(OCI_SUCCESS, OCIAttrGet(c->err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, c->err));
  EXPECT_EQ(2u, offset);
  EXPECT_EQ("two", c->scalar("select name from emp where id = 3"));
}

// Unique keys are checked on an update's final rows, as at Oracle's
// statement end: keys moved up by one or swapped pass, a child's parent key
// that stays pass; final rows that break a unique key, a foreign key or a
// column's check fail whole, and the transaction's earlier work stays.
TEST_F(OciTest, UpdateChecksUniqueKeysOnItsFinalRows) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table k (k number primary key, u number unique, v varchar2(3))");
  c.run("create table kc (id number primary key, kid number references k(k))");
  struct Case {
    const char* name;
    const char* sql;
    int error;         // 0: succeeds
    const char* rows;  // k's rows after, as "k:u:v" by k
  } cases[] = {
      {"key moved up", "update k set k = k + :n", 0, "2:10:a 3:20:b 4:30:c"},
      {"unique values swapped", "update k set u = case u when 10 then 20 when 20 then 10 else u end", 0,
       "1:20:a 2:10:b 3:30:c"},
      {"one row takes another's old value", "update k set u = u + 10 where k > 1", 0, "1:10:a 2:30:b 3:40:c"},
      {"final rows share a key", "update k set k = k + 1 where k < 3", 1, "1:10:a 2:20:b 3:30:c"},
      {"final rows share a unique value", "update k set u = case when k < 3 then u + 10 else 20 end", 1, "1:10:a 2:20:b 3:30:c"},
      {"a child's parent key goes", "update k set k = case k when 1 then 2 when 2 then 4 else 1 end", 2292,
       "1:10:a 2:20:b 3:30:c"},
      {"a final row breaks a column's check", "update k set k = k + 1, v = case k when 3 then 'long' else v end", 12899,
       "1:10:a 2:20:b 3:30:c"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    for (const char* sql : {"delete from kc", "delete from k", "insert into k values (1, 10, 'a')",
                            "insert into k values (2, 20, 'b')", "insert into k values (3, 30, 'c')",
                            "insert into kc values (1, 3)", "commit", "insert into kc values (2, 3)"})
      c.run(sql);
    OCIStmt* st = c.stmt(cs.sql);
    int n = 1;
    OCIBind* b = nullptr;
    if (std::strstr(cs.sql, ":n"))
      OCIBindByName(st, &b, c.err, reinterpret_cast<const OraText*>(":n"), 2, &n, sizeof n, SQLT_INT, nullptr, nullptr,
                    nullptr, 0, nullptr, OCI_DEFAULT);
    const sword rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    sb4 code = 0;
    const std::string text = errtext(c.err, 1, &code);
    ub4 count = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, c.err);
    if (cs.error == 0) {
      EXPECT_EQ(OCI_SUCCESS, rc) << text;
      EXPECT_GE(count, 2u);
    } else {
      EXPECT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(cs.error, code) << text;
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    std::string rows;
    for (int k = 1; k <= 4; ++k) {
      const std::string row = c.scalar("select k || ':' || u || ':' || v from k where k = " + std::to_string(k));
      if (row != "<none>") rows += (rows.empty() ? "" : " ") + row;
    }
    EXPECT_EQ(cs.rows, rows);
    EXPECT_EQ("2", c.scalar("select count(*) from kc"));  // the transaction's earlier insert stays
    c.run("rollback");
  }
  // A child in another schema keeps its parent key too.
  c.run("delete from kc");
  c.run("grant references on k to hr");
  c.run("commit");
  Conn hr(db.dir, "hr", "Secret1");
  hr.run("create table hk (id number primary key, kid number references scott.k(k))");
  hr.run("insert into hk values (1, 3)");
  hr.run("commit");
  EXPECT_NE(OCI_SUCCESS, c.exec("update k set k = case k when 1 then 2 when 2 then 4 else 1 end"));
  EXPECT_EQ(2292, errcode(c.err)) << errtext(c.err);
  EXPECT_EQ("3", c.scalar("select k from k where u = 30"));
  // The session's own checks of keys are all back after such updates: a
  // missing parent is named by its constraint.
  EXPECT_NE(OCI_SUCCESS, c.exec("insert into kc values (9, 99)"));
  EXPECT_NE(std::string::npos, errtext(c.err).find("ORA-02291: integrity constraint (SCOTT.")) << errtext(c.err);
}

TEST_F(EmpTable, ByNameBindsEveryOccurrenceAndUnboundPlaceholdersFail) {
  c->run("insert into emp (id, sal) values (1, 10)");
  c->run("insert into emp (id, sal) values (2, 20)");
  OCIStmt* st = c->stmt("select count(*) from emp where id = :x or sal = :x * 10");
  int x = 2;
  OCIBind* b = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":X"), -1,
                                       &x, sizeof x, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                                       OCI_DEFAULT));
  int n = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c->err, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c->err);
  EXPECT_EQ(1, n);  // fetched at execute (iters 1 on a query)
  // An unknown name is refused at bind time, a missing bind at execute.
  EXPECT_EQ(OCI_ERROR, OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":nope"), -1,
                                     &x, sizeof x, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                                     OCI_DEFAULT));
  EXPECT_EQ(1036, errcode(c->err));
  OCIStmt* st2 = c->stmt("select count(*) from emp where id = :1 and sal = :2");
  OCIBindByPos(st2, &b, c->err, 1, &x, sizeof x, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st2, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1008, errcode(c->err));
}

// A statement's binds may change between its executes: a bind by position
// made after one by name takes the placeholder over, and a statement that
// failed for a placeholder without a bind runs once it has one.
TEST_F(EmpTable, BindsMadeBetweenExecutesTakeEffectAtTheNext) {
  OCIStmt* st = c->stmt("insert into emp (id, name) values (:id, :nm)");
  int id = 1;
  char name[8] = "first";
  OCIBind* b = nullptr;
  OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":id"), -1, &id, sizeof id, SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1008, errcode(c->err));
  OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":nm"), -1, name, 5, SQLT_CHR, nullptr, nullptr,
                nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  int other = 2;
  OCIBindByPos(st, &b, c->err, 1, &other, sizeof other, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ("2", c->scalar("select count(*) from emp where name = 'first'"));
  EXPECT_EQ("3", c->scalar("select sum(id) from emp"));
}

// The input value of each external type the drivers bind, taken from the
// row the execute's offset names: stored as bound, NULL for an empty text,
// and refused as Oracle refuses a number that is none or beyond what the
// column keeps.
TEST_F(EmpTable, BoundValuesOfEachTypeAreReadFromTheirRow) {
  c->run("create table v (n number, s varchar2(40))");
  struct Case {
    const char* col;
    ub2 dty;
    std::vector<char> value;
    bool utf16;
    const char* stored;  // nullptr: refused with code
    sb4 code;
  };
  auto bytes = [](const auto& x) {
    std::vector<char> out(sizeof x);
    std::memcpy(out.data(), &x, sizeof x);
    return out;
  };
  auto text = [](const std::string& t) { return std::vector<char>(t.begin(), t.end()); };
  auto wide = [](const std::u16string& t) {
    std::vector<char> out(t.size() * 2);
    if (!t.empty()) std::memcpy(out.data(), t.data(), out.size());
    return out;
  };
  const Case cases[] = {
      {"n", SQLT_INT, bytes(int32_t{-7}), false, "-7", 0},
      {"n", SQLT_INT, bytes(int64_t{1} << 40), false, "1099511627776", 0},
      {"n", SQLT_INT, bytes(int16_t{300}), false, "300", 0},
      {"n", SQLT_FLT, bytes(2.5), false, "2.5", 0},
      {"n", SQLT_FLT, bytes(0.25f), false, ".25", 0},
      {"n", SQLT_BDOUBLE, bytes(-1.5), false, "-1.5", 0},
      {"n", SQLT_BDOUBLE, bytes(std::numeric_limits<double>::quiet_NaN()), false, nullptr, 1722},
      {"n", SQLT_FLT, bytes(std::numeric_limits<double>::infinity()), false, nullptr, 1722},
      {"n", SQLT_CHR, text("12"), false, "12", 0},
      {"n", SQLT_CHR, text(" 12345678901234567890123"), false, nullptr, 3001},
      {"n", SQLT_CHR, text("x1"), false, nullptr, 1722},
      {"s", SQLT_CHR, text("12345678901234567890123"), false, "12345678901234567890123", 0},
      {"s", SQLT_CHR, text("abc"), false, "abc", 0},
      {"s", SQLT_CHR, text(""), false, "<null>", 0},
      {"s", SQLT_AFC, text("x  "), false, "x  ", 0},
      {"s", SQLT_CHR, wide(u"h\u00e9llo \u4e16\U0001F600 and some more text"), true,
       "h\u00e9llo \u4e16\U0001F600 and some more text", 0},
      {"s", SQLT_CHR, wide(u"plain ascii text of twenty-one+ units"), true, "plain ascii text of twenty-one+ units", 0},
      {"s", SQLT_CHR, wide(u""), true, "<null>", 0},
      {"n", SQLT_CHR, wide(u" 12345678901234567890123"), true, nullptr, 3001},
  };
  int key = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.col) + " " + std::to_string(k.dty) + " " + (k.stored ? k.stored : "refused"));
    ++key;
    OCIStmt* st = c->stmt(std::string("insert into v (") + k.col + ") values (:1)");
    // The value is the second element of a two-row buffer, the first one
    // garbage the execute's offset skips.
    const size_t size = std::max<size_t>(k.value.size(), 1);
    std::vector<char> buf(2 * size, '\x7f');
    if (!k.value.empty()) std::memcpy(buf.data() + size, k.value.data(), k.value.size());
    ub2 alen[2] = {static_cast<ub2>(size), static_cast<ub2>(k.value.size())};
    OCIBind* b = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b, c->err, 1, buf.data(), static_cast<sb4>(size), k.dty, nullptr,
                                        alen, nullptr, 0, nullptr, OCI_DEFAULT));
    if (k.utf16) {
      ub2 csid = OCI_UTF16ID;
      ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(b, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c->err));
    }
    const sword rc = OCIStmtExecute(c->svc, st, c->err, 1, 1, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    if (!k.stored) {
      EXPECT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(k.code, errcode(c->err));
      EXPECT_EQ("0", c->scalar("select count(*) from v"));
      continue;
    }
    ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c->err);
    EXPECT_EQ(k.stored, c->scalar(std::string("select ") + k.col + " from v"));
    c->run("delete from v");
  }
}

namespace {
struct DynIn {
  std::vector<std::string> values;
  int calls = 0;
};
sb4 dyn_in(void* ctx, OCIBind*, ub4 iter, ub4 index, void** bufp, ub4* alenp, ub1* piecep,
           void** indp) {
  static sb2 null_ind = -1, ok_ind = 0;
  auto* d = static_cast<DynIn*>(ctx);
  ++d->calls;
  std::string& v = d->values[iter];
  if (v == "NULL") {
    *bufp = nullptr;
    *alenp = 0;
    *indp = &null_ind;
  } else {
    *bufp = v.data();
    *alenp = static_cast<ub4>(v.size());
    *indp = &ok_ind;
  }
  *piecep = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}
}  // namespace

TEST_F(EmpTable, DynamicBindsTakeEachIterationsValueFromTheCallback) {
  OCIStmt* st = c->stmt("insert into emp (id, name) values (:1, :2)");
  int ids[3] = {1, 2, 3};
  DynIn in{{"alpha", "NULL", "gamma"}};
  OCIBind* b1 = nullptr;
  OCIBind* b2 = nullptr;
  OCIBindByPos(st, &b1, c->err, 1, ids, sizeof ids[0], SQLT_INT, nullptr, nullptr, nullptr, 0,
               nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b2, c->err, 2, nullptr, 100, SQLT_CHR, nullptr, nullptr,
                                      nullptr, 0, nullptr, OCI_DATA_AT_EXEC));
  ASSERT_EQ(OCI_SUCCESS, OCIBindDynamic(b2, c->err, &in, dyn_in, nullptr, nullptr));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 3, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c->err);
  EXPECT_EQ(3, in.calls);
  EXPECT_EQ("gamma", c->scalar("select name from emp where id = 3"));
  EXPECT_EQ("<null>", c->scalar("select name from emp where id = 2"));
}

// A bind that serves several placeholders is read once per iteration, its
// callback called once, whether binds by position come before or after it.
TEST_F(EmpTable, ABindServingSeveralPlaceholdersIsReadOncePerIteration) {
  const struct {
    const char* sql;
    ub4 id_pos;
  } cases[] = {
      {"insert into emp (id, name, sal) values (:1, :n, length(:n))", 1},
      {"insert into emp (name, id, sal) values (:n, :2, length(:n))", 2},
  };
  int next_id = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    OCIStmt* st = c->stmt(k.sql);
    int ids[3] = {next_id, next_id + 1, next_id + 2};
    DynIn in{{"alpha", "be", "gamma!"}};
    OCIBind* bn = nullptr;
    OCIBind* bi = nullptr;
    OCIBindByPos(st, &bi, c->err, k.id_pos, ids, sizeof ids[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIBindByName(st, &bn, c->err, reinterpret_cast<const OraText*>(":n"), -1, nullptr,
                                         100, SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC));
    ASSERT_EQ(OCI_SUCCESS, OCIBindDynamic(bn, c->err, &in, dyn_in, nullptr, nullptr));
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 3, 0, nullptr, nullptr, OCI_DEFAULT))
        << errtext(c->err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    EXPECT_EQ(3, in.calls);
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(in.values[r] + "|" + std::to_string(in.values[r].size()),
                c->scalar("select name || '|' || sal from emp where id = " + std::to_string(ids[r])));
    next_id += 3;
  }
}

namespace {
// Breaks its own statement off from inside the execution: the dynamic bind's
// value callback calls OCIBreak, then hands over the value.
struct BreakIn {
  OCISvcCtx* svc;
  OCIError* err;
  int value;
  sb2 ind = 0;
};
sb4 break_in(void* ctx, OCIBind*, ub4, ub4, void** bufp, ub4* alenp, ub1* piecep, void** indp) {
  auto* b = static_cast<BreakIn*>(ctx);
  EXPECT_EQ(OCI_SUCCESS, OCIBreak(b->svc, b->err));
  *bufp = &b->value;
  *alenp = sizeof b->value;
  *piecep = OCI_ONE_PIECE;
  *indp = &b->ind;
  return OCI_CONTINUE;
}
sword insert_broken_off(Conn& c, int id, ub4 mode) {
  OCIStmt* st = c.stmt("insert into emp (id) values (:1)");
  OCIBind* b = nullptr;
  BreakIn in{c.svc, c.err, id};
  OCIBindByPos(st, &b, c.err, 1, nullptr, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DATA_AT_EXEC);
  OCIBindDynamic(b, c.err, &in, break_in, nullptr, nullptr);
  sword rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, mode);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}
}  // namespace

// A DML statement that fails or is broken off leaves nothing of its own
// behind: in autocommit no transaction stays open (it would hold its lock
// and an old snapshot, and be committed by a later statement); inside the
// application's transaction the earlier work stays. A break that comes while
// the statement runs means ORA-01013 and nothing done, even when the
// statement got to its end.
TEST_F(EmpTable, FailedOrBrokenOffDmlLeavesNothingOfItsOwn) {
  setenv("OCILITE_LOCK_TIMEOUT", "3000", 1);  // a lock left behind fails fast
  Conn other(db.dir, "scott", "tiger");
  auto count = [&](const std::string& where) { return other.scalar("select count(*) from emp where " + where); };
  const ub4 autocommit = OCI_COMMIT_ON_SUCCESS;

  // Autocommit: a NOT NULL violation, then both sessions write at once.
  EXPECT_EQ(OCI_ERROR, c->exec("insert into emp (id, name) values (null, 'x')", autocommit));
  EXPECT_EQ(1400, errcode(c->err));
  EXPECT_EQ(OCI_SUCCESS, other.exec("insert into emp (id) values (1)", autocommit)) << errtext(other.err);
  EXPECT_EQ(OCI_SUCCESS, c->exec("insert into emp (id) values (2)", autocommit)) << errtext(c->err);
  EXPECT_EQ(OCI_SUCCESS, c->exec("update emp set name = 'u' where id = 1", autocommit)) << errtext(c->err);
  EXPECT_EQ("2", count("id in (1, 2)"));
  EXPECT_EQ("1", count("name = 'u'"));

  // Autocommit, broken off: not there, and nothing open.
  EXPECT_EQ(OCI_ERROR, insert_broken_off(*c, 3, autocommit));
  EXPECT_EQ(1013, errcode(c->err));
  EXPECT_EQ(OCI_SUCCESS, other.exec("insert into emp (id) values (4)", autocommit)) << errtext(other.err);
  EXPECT_EQ("0", count("id = 3"));
  EXPECT_EQ(OCI_SUCCESS, c->exec("insert into emp (id) values (3)", autocommit)) << errtext(c->err);

  // The application's transaction: the failing and the broken-off statement
  // take back only their own work.
  c->run("insert into emp (id) values (5)");
  EXPECT_EQ(OCI_ERROR, c->exec("insert into emp (id) values (5)"));
  EXPECT_EQ(1, errcode(c->err));
  EXPECT_EQ(OCI_ERROR, insert_broken_off(*c, 6, OCI_DEFAULT));
  EXPECT_EQ(1013, errcode(c->err));
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
  EXPECT_EQ("1", count("id = 5"));
  EXPECT_EQ("0", count("id = 6"));
  EXPECT_EQ("5", count("id > 0"));
}

// Oracle commits before it runs a DDL statement: one that then fails (a
// name taken, a column missing, rows that break a new constraint) has
// committed the work before it, which a rollback no longer undoes, and
// which another session sees. The failure comes at the execute, as on a
// server, where the prepare parses alone. A statement that does not parse
// commits nothing; nor does a describe, which runs nothing.
TEST_F(EmpTable, AFailingDdlStatementCommitsFirstUnlessItDoesNotParse) {
  Conn other(db.dir, "scott", "tiger");
  c->run("create table taken (n number)");
  c->run("create index emp_name on emp (name)");
  c->run("insert into emp (id, sal) values (1, 10)");
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
  const struct {
    const char* ddl;
    int code;
    bool commits;
  } cases[] = {{"create table taken (m number)", 955, true},
               {"create view taken as select 1 x from dual", 955, true},
               {"create sequence taken", 955, true},
               {"create index emp_name on emp (sal)", 955, true},
               {"alter table emp drop column nosuch", 904, true},
               {"alter table emp add constraint sal_neg check (sal < 0)", 2293, true},
               {"create table t2 (n numbr(", 902, false},
               {"create tabel t2 (n number)", 901, false}};
  int n = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.ddl);
    c->run("update emp set sal = " + std::to_string(++n) + " where id = 1");
    EXPECT_EQ(OCI_ERROR, c->exec(k.ddl));
    EXPECT_EQ(k.code, errcode(c->err)) << errtext(c->err);
    ASSERT_EQ(OCI_SUCCESS, OCITransRollback(c->svc, c->err, OCI_DEFAULT));
    const std::string sal = k.commits ? std::to_string(n) : std::to_string(n - 1);
    EXPECT_EQ(sal, c->scalar("select sal from emp where id = 1"));
    EXPECT_EQ(sal, other.scalar("select sal from emp where id = 1"));
    if (!k.commits) --n;
  }
  // Prepared, described, then run: only the execute commits.
  c->run("update emp set sal = 99 where id = 1");
  sword prepared = OCI_ERROR;
  OCIStmt* st = c->stmt("create table taken (m number)", &prepared);
  EXPECT_EQ(OCI_SUCCESS, prepared) << errtext(c->err);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY));
  EXPECT_EQ(std::to_string(n), other.scalar("select sal from emp where id = 1"));
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(955, errcode(c->err));
  EXPECT_EQ("99", other.scalar("select sal from emp where id = 1"));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

namespace {
// Executes a query and fetches its first row; the status of the first
// failing call.
sword open_query(Conn& c, OCIStmt* st) {
  sword rc = OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) return rc;
  rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  return rc == OCI_NO_DATA ? OCI_SUCCESS : rc;
}
}  // namespace

// SELECT ... FOR UPDATE locks what it read until the transaction ends:
// another session's writes wait out the lock timeout and fail with
// ORA-00054, its reads go on, and it writes once the holder commits or
// rolls back. The holder's own writes in the same schema go through.
TEST_F(EmpTable, SelectForUpdateHoldsTheWriteLockToTheTransactionsEnd) {
  setenv("OCILITE_LOCK_TIMEOUT", "300", 1);
  c->run("insert into emp (id, sal) values (1, 10)");
  c->run("insert into emp (id, sal) values (2, 20)");
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
  Conn other(db.dir, "scott", "tiger");
  const ub4 autocommit = OCI_COMMIT_ON_SUCCESS;
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    OCIStmt* st = c->stmt("select id, sal from emp where id = 1 for update");
    ASSERT_EQ(OCI_SUCCESS, open_query(*c, st)) << errtext(c->err);
    EXPECT_EQ(OCI_ERROR, other.exec("update emp set sal = 11 where id = 1", autocommit));
    EXPECT_EQ(54, errcode(other.err));
    // A row the query did not read is in the same locked schema.
    EXPECT_EQ(OCI_ERROR, other.exec("insert into emp (id) values (3)", autocommit));
    EXPECT_EQ(54, errcode(other.err));
    EXPECT_EQ("2", other.scalar("select count(*) from emp"));
    c->run("update emp set sal = 12 where id = 1");
    OCIHandleFree(st, OCI_HTYPE_STMT);
    if (commit) ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
    else ASSERT_EQ(OCI_SUCCESS, OCITransRollback(c->svc, c->err, OCI_DEFAULT));
    EXPECT_EQ(commit ? "12" : "10", other.scalar("select sal from emp where id = 1"));
    EXPECT_EQ(OCI_SUCCESS, other.exec("update emp set sal = 10 where id = 1", autocommit))
        << errtext(other.err);
  }
}

// NOWAIT fails at once with ORA-00054 while another session holds the lock
// (the lock timeout here is far longer than the test's limit), WAIT n gives
// up after n seconds, and a failed FOR UPDATE leaves no transaction behind.
// Locks are per schema: another schema stays writable.
TEST_F(EmpTable, ForUpdateNowaitFailsAtOnceAndLeavesNothingOpen) {
  setenv("OCILITE_LOCK_TIMEOUT", "600000", 1);
  c->run("insert into emp (id, sal) values (1, 10)");
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
  Conn other(db.dir, "scott", "tiger");
  Conn hr(db.dir, "hr", "Secret1");
  hr.run("create table dept (id number)");
  hr.run("grant select on dept to scott");
  OCIStmt* held = c->stmt("select * from emp for update");
  ASSERT_EQ(OCI_SUCCESS, open_query(*c, held)) << errtext(c->err);
  for (const char* sql : {"select * from emp for update nowait", "select id from emp for update wait 1",
                          "select e.id from scott.emp e, hr.dept d for update nowait"}) {
    SCOPED_TRACE(sql);
    OCIStmt* st = other.stmt(sql);
    EXPECT_EQ(OCI_ERROR, open_query(other, st));
    EXPECT_EQ(54, errcode(other.err));
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // Nothing of the failed attempts holds hr's schema.
  EXPECT_EQ(OCI_SUCCESS, hr.exec("insert into dept values (1)", OCI_COMMIT_ON_SUCCESS)) << errtext(hr.err);
  OCIHandleFree(held, OCI_HTYPE_STMT);
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c->svc, c->err, OCI_DEFAULT));
  OCIStmt* st = other.stmt("select * from emp for update nowait");
  EXPECT_EQ(OCI_SUCCESS, open_query(other, st)) << errtext(other.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  ASSERT_EQ(OCI_SUCCESS, OCITransRollback(other.svc, other.err, OCI_DEFAULT));
}

namespace {

struct ColDesc {
  std::string name;
  ub2 type = 0;
  ub2 size = 0;
  sb2 precision = 0;
  sb1 scale = 0;
  ub1 nullable = 0;
  ub1 form = 0;
};

ColDesc describe_param(OCIParam* p, OCIError* err) {
  ColDesc d;
  OraText* name = nullptr;
  ub4 len = 0;
  OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_NAME, err);
  d.name.assign(reinterpret_cast<char*>(name), len);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.type, nullptr, OCI_ATTR_DATA_TYPE, err);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.size, nullptr, OCI_ATTR_DATA_SIZE, err);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.precision, nullptr, OCI_ATTR_PRECISION, err);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.scale, nullptr, OCI_ATTR_SCALE, err);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.nullable, nullptr, OCI_ATTR_IS_NULL, err);
  OCIAttrGet(p, OCI_DTYPE_PARAM, &d.form, nullptr, OCI_ATTR_CHARSET_FORM, err);
  return d;
}

}  // namespace

TEST_F(OciTest, SelectListDescribeFollowsOraclesConventions) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (id number(10) not null, amount number, f float(126), name varchar2(30), "
        "code char(4), nname nvarchar2(10), d date, ts timestamp, r raw(16), b blob, cl clob, "
        "bd binary_double)");
  OCIStmt* st = c.stmt(
      "select id, amount, f, name, code, nname, d, ts, r, b, cl, bd, count(*) over () , 'abc', "
      "null, amount + 1 as total, rowid from t");
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY))
      << errtext(c.err);
  ub4 n = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, c.err);
  ASSERT_EQ(17u, n);
  struct Want {
    const char* name;
    ub2 type;
    sb2 precision;
    sb1 scale;
  } want[] = {
      {"ID", 2, 10, 0},       {"AMOUNT", 2, 0, -127}, {"F", 2, 126, -127},   {"NAME", 1, 0, 0},
      {"CODE", 96, 0, 0},     {"NNAME", 1, 0, 0},     {"D", 12, 0, 0},       {"TS", 187, 0, 6},
      {"R", 23, 0, 0},        {"B", 113, 0, 0},       {"CL", 112, 0, 0},     {"BD", 101, 0, 0},
      {"COUNT(*)OVER()", 2, 0, 0}, {"'ABC'", 96, 0, 0}, {"NULL", 1, 0, 0},  {"TOTAL", 2, 0, -127},
      {"ROWID", 104, 0, 0},
  };
  for (ub4 i = 0; i < n; ++i) {
    OCIParam* p = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIParamGet(st, OCI_HTYPE_STMT, c.err, reinterpret_cast<void**>(&p), i + 1));
    ColDesc d = describe_param(p, c.err);
    EXPECT_EQ(want[i].name, d.name) << i;
    EXPECT_EQ(want[i].type, d.type) << d.name;
    if (want[i].type == 2) {
      EXPECT_EQ(want[i].precision, d.precision) << d.name;
      EXPECT_EQ(want[i].scale, d.scale) << d.name;
    }
    if (i == 0) { EXPECT_EQ(0, d.nullable); }
    if (i == 1) { EXPECT_EQ(1, d.nullable); }
    if (i == 3) { EXPECT_EQ(30, d.size); }
    if (i == 5) { EXPECT_EQ(SQLCS_NCHAR, d.form); }
    if (i == 3) { EXPECT_EQ(SQLCS_IMPLICIT, d.form); }
    if (i == 13) { EXPECT_EQ(3, d.size); }
    if (i == 14) { EXPECT_EQ(0, d.size); }
  }
  OCIParam* p = nullptr;
  EXPECT_EQ(OCI_ERROR, OCIParamGet(st, OCI_HTYPE_STMT, c.err, reinterpret_cast<void**>(&p), 18));
}

// A view's column made of an expression keeps its type for the queries
// reading the view, as the expression describes in the view's own query,
// through views of views and after the view is made again; a table made
// under a dropped view's name describes as itself.
TEST_F(OciTest, ViewColumnsKeepTheTypesOfTheirExpressions) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table t (n number(5,2), d date)");
  c.run("insert into t values (1.5, sysdate)");
  c.run("create view v as select count(*) c, 1 k, max(d) + 1 e, n from t group by n");
  c.run("create view w (x, y) as select c, e from v");
  const auto types = [&](const std::string& sql) {
    std::vector<std::tuple<ub2, sb2, sb1>> out;
    OCIStmt* st = c.stmt(sql);
    EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY))
        << sql << ": " << errtext(c.err);
    ub4 n = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, c.err);
    for (ub4 i = 0; i < n; ++i) {
      OCIParam* p = nullptr;
      OCIParamGet(st, OCI_HTYPE_STMT, c.err, reinterpret_cast<void**>(&p), i + 1);
      const ColDesc d = describe_param(p, c.err);
      out.emplace_back(d.type, d.precision, d.scale);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  };
  const struct {
    const char *plain, *through_view;
  } cases[] = {
      {"select count(*) c, 1 k, max(d) + 1 e, n from t group by n", "select c, k, e, n from v"},
      {"select count(*) c, 1 k, max(d) + 1 e, n from t group by n", "select * from v"},
      {"select count(*) c, max(d) + 1 e from t", "select x, w.y from w"},
  };
  for (const auto& k : cases) EXPECT_EQ(types(k.plain), types(k.through_view)) << k.through_view;
  EXPECT_EQ(2, std::get<0>(types("select c from v")[0]));
  EXPECT_EQ("1", c.scalar("select c from v"));

  c.run("create or replace view v as select 'ab' c, n from t");
  EXPECT_EQ(96, std::get<0>(types("select c, n from v")[0]));
  c.run("drop view w");
  c.run("create table w (x varchar2(3), y number)");
  const auto w_types = types("select x, y from w");
  EXPECT_EQ(1, std::get<0>(w_types[0]));
  EXPECT_EQ(2, std::get<0>(w_types[1]));
  EXPECT_EQ(-127, std::get<2>(w_types[1]));
}

TEST_F(OciTest, DescribeAnyOfTablesAndViews) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table dept (deptno number(2) primary key, dname varchar2(14), loc char(13))");
  c.run("create view v_dept as select deptno, dname from dept");
  OCIDescribe* dsc = nullptr;
  OCIHandleAlloc(c.env, reinterpret_cast<void**>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  const char* name = "scott.dept";
  ASSERT_EQ(OCI_SUCCESS, OCIDescribeAny(c.svc, c.err, const_cast<char*>(name), 10, OCI_OTYPE_NAME,
                                        1, OCI_PTYPE_TABLE, dsc))
      << errtext(c.err);
  OCIParam* obj = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &obj, nullptr, OCI_ATTR_PARAM, c.err));
  ub1 ptype = 0;
  ub2 ncols = 0;
  OCIParam* list = nullptr;
  OCIAttrGet(obj, OCI_DTYPE_PARAM, &ptype, nullptr, OCI_ATTR_PTYPE, c.err);
  OCIAttrGet(obj, OCI_DTYPE_PARAM, &ncols, nullptr, OCI_ATTR_NUM_COLS, c.err);
  OCIAttrGet(obj, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, c.err);
  EXPECT_EQ(OCI_PTYPE_TABLE, ptype);
  ASSERT_EQ(3, ncols);
  OCIParam* col = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIParamGet(list, OCI_DTYPE_PARAM, c.err, reinterpret_cast<void**>(&col), 1));
  ColDesc d1 = describe_param(col, c.err);
  EXPECT_EQ("DEPTNO", d1.name);
  EXPECT_EQ(2, d1.type);
  EXPECT_EQ(2, d1.precision);
  EXPECT_EQ(0, d1.nullable);
  OCIParamGet(list, OCI_DTYPE_PARAM, c.err, reinterpret_cast<void**>(&col), 3);
  ColDesc d3 = describe_param(col, c.err);
  EXPECT_EQ("LOC", d3.name);
  EXPECT_EQ(96, d3.type);
  EXPECT_EQ(13, d3.size);

  // A view is not a table and the other way round; unknown objects fail.
  const char* view = "V_DEPT";
  EXPECT_EQ(OCI_ERROR, OCIDescribeAny(c.svc, c.err, const_cast<char*>(view), 6, OCI_OTYPE_NAME, 1,
                                      OCI_PTYPE_TABLE, dsc));
  EXPECT_EQ(4043, errcode(c.err));
  ASSERT_EQ(OCI_SUCCESS, OCIDescribeAny(c.svc, c.err, const_cast<char*>(view), 6, OCI_OTYPE_NAME, 1,
                                        OCI_PTYPE_VIEW, dsc));
  OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &obj, nullptr, OCI_ATTR_PARAM, c.err);
  OCIAttrGet(obj, OCI_DTYPE_PARAM, &ncols, nullptr, OCI_ATTR_NUM_COLS, c.err);
  EXPECT_EQ(2, ncols);
  const char* proc = "SOME_PROC";
  EXPECT_EQ(OCI_ERROR, OCIDescribeAny(c.svc, c.err, const_cast<char*>(proc), 9, OCI_OTYPE_NAME, 1,
                                      OCI_PTYPE_PROC, dsc));
  EXPECT_EQ(4043, errcode(c.err));
}

TEST_F(OciTest, StatementCacheHandsBackReleasedStatements) {
  Conn c(db.dir, "scott", "tiger", OCI_STMT_CACHE);
  ASSERT_TRUE(c.ok()) << errtext(c.err);
  ub4 size = 5;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.svc, OCI_HTYPE_SVCCTX, &size, 0, OCI_ATTR_STMTCACHESIZE, c.err));
  const std::string sql = "select 42 from dual";
  OCIStmt* a = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare2(c.svc, &a, c.err, reinterpret_cast<const OraText*>(sql.c_str()),
                                         static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX,
                                         OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtRelease(a, c.err, nullptr, 0, OCI_DEFAULT));
  OCIStmt* b = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare2(c.svc, &b, c.err, reinterpret_cast<const OraText*>(sql.c_str()),
                                         static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX,
                                         OCI_DEFAULT));
  EXPECT_EQ(a, b);
  int v = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(b, &d, c.err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, b, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(42, v);
  // Search-only finds nothing for another text.
  OCIStmt* none = nullptr;
  const char* other = "select 1 from dual";
  EXPECT_EQ(OCI_ERROR, OCIStmtPrepare2(c.svc, &none, c.err, reinterpret_cast<const OraText*>(other),
                                       18, nullptr, 0, OCI_NTV_SYNTAX, OCI_PREP2_CACHE_SEARCHONLY));
  EXPECT_EQ(OCI_SUCCESS, OCIStmtRelease(b, c.err, nullptr, 0, OCI_STRLS_CACHE_DELETE));
  // One statement stays cached; freeing the environment frees it once.
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare2(c.svc, &a, c.err, reinterpret_cast<const OraText*>(other), 18,
                                         nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtRelease(a, c.err, nullptr, 0, OCI_DEFAULT));

  // Without the cache mode every prepare makes a new statement.
  Conn plain(db.dir, "scott", "tiger");
  OCIStmt* p1 = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare2(plain.svc, &p1, plain.err, reinterpret_cast<const OraText*>(sql.c_str()),
                                         static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX,
                                         OCI_DEFAULT));
  EXPECT_EQ(OCI_SUCCESS, OCIStmtRelease(p1, plain.err, nullptr, 0, OCI_DEFAULT));
}

TEST_F(OciTest, PrepareReportsErrorsOfTheStatementAtOnce) {
  Conn c(db.dir, "scott", "tiger");
  OCIStmt* st = nullptr;
  OCIHandleAlloc(c.env, reinterpret_cast<void**>(&st), OCI_HTYPE_STMT, 0, nullptr);
  const char* sql = "select * from missing_table";
  EXPECT_EQ(OCI_ERROR, OCIStmtPrepare(st, c.err, reinterpret_cast<const OraText*>(sql),
                                      static_cast<ub4>(std::strlen(sql)), OCI_NTV_SYNTAX, OCI_DEFAULT));
  EXPECT_EQ(942, errcode(c.err));
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(24337, errcode(c.err));
}

TEST_F(OciTest, NullsSortAsOracleSortsThemAndCountDescribesAsAnInteger) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table s (v number)");
  for (const char* v : {"2", "null", "1"}) c.run(std::string("insert into s values (") + v + ")");
  auto order = [&](const char* dir) {
    OCIStmt* st = c.stmt(std::string("select v from s order by v ") + dir);
    int v[3];
    sb2 ind[3];
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c.err, 1, v, sizeof v[0], SQLT_INT, ind, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 3, 0, nullptr, nullptr, OCI_DEFAULT))
        << errtext(c.err);
    std::string out;
    for (int i = 0; i < 3; ++i) out += ind[i] == -1 ? std::string("N") : std::to_string(v[i]);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  };
  EXPECT_EQ("12N", order("asc"));
  EXPECT_EQ("N21", order("desc"));

  OCIStmt* st = c.stmt("select count(*) from s");
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY));
  OCIParam* p = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIParamGet(st, OCI_HTYPE_STMT, c.err, reinterpret_cast<void**>(&p), 1));
  ColDesc d = describe_param(p, c.err);
  EXPECT_EQ("COUNT(*)", d.name);
  EXPECT_EQ(2, d.type);
  EXPECT_EQ(0, d.precision);
  EXPECT_EQ(0, d.scale);
}

TEST_F(OciTest, PlsqlAssignmentFillsTheOutputBind) {
  Conn c(db.dir, "scott", "tiger");
  OCIStmt* st = c.stmt("begin :r := :a * 7 || ' units'; end;");
  int a = 6;
  char r[32] = {};
  sb2 ind = -5;
  ub2 len = 0;
  OCIBind* b = nullptr;
  OCIBindByName(st, &b, c.err, reinterpret_cast<const OraText*>(":a"), -1, &a, sizeof a, SQLT_INT,
                nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByName(st, &b, c.err, reinterpret_cast<const OraText*>(":r"), -1, r, sizeof r, SQLT_STR,
                &ind, &len, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_STREQ("42 units", r);
  EXPECT_EQ(0, ind);
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c.err);
  EXPECT_EQ(OCI_STMT_BEGIN, type);
}

// A number the stand-in cannot keep exactly is refused on every bind path
// into a NUMBER column (text, unsigned 64-bit, Oracle NUMBER), never rounded;
// the same text into a VARCHAR2 column, or a number it keeps, goes in whole.
TEST_F(OciTest, BoundNumbersBeyondTheExactRangeAreRefusedNotRounded) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table big (n number(38), v varchar2(40))");
  struct Case {
    const char* sql;
    ub2 dty;
    std::string text;  // SQLT_STR value, or the decimal of a SQLT_UIN
    sb4 code;
  } cases[] = {
      {"insert into big (n) values (:1)", SQLT_STR, "12345678901234567890123", 3001},
      {"insert into big values (:1, null)", SQLT_STR, " 1234567890123456.5 ", 3001},
      {"update big set n = :1 where n is null", SQLT_STR, "0.1234567890123456", 3001},
      {"insert into big (n) values (:1)", SQLT_STR, "9223372036854775807", 0},
      {"insert into big (n) values (:1)", SQLT_STR, "100000000000000000000000", 0},
      {"insert into big (v) values (:1)", SQLT_STR, "12345678901234567890123", 0},
      {"insert into big (v, n) values (:1, 5)", SQLT_STR, "0.1234567890123456", 0},
      {"insert into big (n) values (:1)", SQLT_UIN, "18446744073709551615", 3001},
      {"insert into big (n) values (:1)", SQLT_UIN, "9223372036854775808", 3001},
      {"insert into big (n) values (:1)", SQLT_UIN, "10000000000000000000", 0},
      {"insert into big (n) values (:1)", SQLT_UIN, "9223372036854775807", 0},
  };
  for (const Case& k : cases) {
    OCIStmt* st = c.stmt(k.sql);
    OCIBind* b = nullptr;
    uint64_t u = std::strtoull(k.text.c_str(), nullptr, 10);
    if (k.dty == SQLT_UIN)
      OCIBindByPos(st, &b, c.err, 1, &u, sizeof u, SQLT_UIN, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    else
      OCIBindByPos(st, &b, c.err, 1, const_cast<char*>(k.text.c_str()), static_cast<sb4>(k.text.size() + 1),
                   SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    sword rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (k.code == 0) {
      EXPECT_EQ(OCI_SUCCESS, rc) << k.sql << " " << k.text << ": " << errtext(c.err);
    } else {
      EXPECT_EQ(OCI_ERROR, rc) << k.sql << " " << k.text;
      sb4 code = 0;
      const std::string msg = errtext(c.err, 1, &code);
      EXPECT_EQ(k.code, code) << k.text;
      std::string digits = k.text.substr(k.text.find_first_not_of(' '));
      digits = digits.substr(0, digits.find_last_not_of(' ') + 1);
      EXPECT_NE(msg.find(digits), std::string::npos) << msg;
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // What went in reads back whole; nothing of the refused values is stored.
  EXPECT_EQ("5", c.scalar("select count(n) from big"));
  EXPECT_EQ("2", c.scalar("select count(*) from big where n = 9223372036854775807"));
  EXPECT_EQ("100000000000000000000000", c.scalar("select max(n) from big"));
  EXPECT_EQ("12345678901234567890123", c.scalar("select max(v) from big"));
  EXPECT_EQ("10000000000000000000", c.scalar("select to_char(n) from big where n between 9.3e18 and 1e20"));
}

// Arithmetic at the edges of 64 bits (unary minus, ABS, +, -, * on either
// side of -2^63 and 2^63-1), on literals and on stored values alike, answers
// the exact value or ORA-03001 for one the stand-in cannot keep exactly;
// never a value rounded through a double, and an INSERT stores nothing then.
TEST_F(OciTest, ArithmeticAtThe64BitEdgesIsExactOrRefused) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table edge (k varchar2(4), x number(19))");
  c.run("insert into edge values ('min', -9223372036854775807 - 1)");
  c.run("insert into edge values ('min1', -9223372036854775807)");
  c.run("insert into edge values ('max', 9223372036854775807)");
  const char* const refused = "ORA-03001";
  const struct {
    const char* expr;
    const char* row;  // nullptr: from dual
    const char* want;
  } cases[] = {
      {"-(-9223372036854775808)", nullptr, refused},
      {"abs(-9223372036854775808)", nullptr, refused},
      {"-(-9223372036854775807)", nullptr, "9223372036854775807"},
      {"abs(-9223372036854775807)", nullptr, "9223372036854775807"},
      {"-(9223372036854775807)", nullptr, "-9223372036854775807"},
      {"abs(9223372036854775807)", nullptr, "9223372036854775807"},
      {"9223372036854775806 + 1", nullptr, "9223372036854775807"},
      {"9223372036854775807 + 1", nullptr, refused},
      {"-9223372036854775807 - 1", nullptr, "-9223372036854775808"},
      {"-9223372036854775808 - 1", nullptr, refused},
      {"-9223372036854775807 * -1", nullptr, "9223372036854775807"},
      {"-9223372036854775808 * -1", nullptr, refused},
      {"4611686018427387904 * -2", nullptr, "-9223372036854775808"},
      {"4611686018427387904 * 2", nullptr, refused},
      {"-x", "min", refused},
      {"abs(x)", "min", refused},
      {"x * -1", "min", refused},
      {"x - 1", "min", refused},
      {"x + 1", "min", "-9223372036854775807"},
      {"-x", "min1", "9223372036854775807"},
      {"abs(x)", "min1", "9223372036854775807"},
      {"x - 1", "min1", "-9223372036854775808"},
      {"-x", "max", "-9223372036854775807"},
      {"x + 1", "max", refused},
      {"x - 1", "max", "9223372036854775806"},
  };
  for (const auto& k : cases) {
    const std::string sql = std::string("select ") + k.expr +
                            (k.row ? std::string(" from edge where k = '") + k.row + "'" : std::string(" from dual"));
    const std::string got = c.scalar(sql);
    if (k.want == refused)
      EXPECT_EQ(0u, got.rfind(std::string("<error ") + refused, 0)) << sql << " => " << got;
    else
      EXPECT_EQ(k.want, got) << sql;
  }
  for (const char* value : {"abs(-9223372036854775808)", "-(-9223372036854775808)"}) {
    EXPECT_EQ(OCI_ERROR, c.exec(std::string("insert into edge values ('ins', ") + value + ")")) << value;
    EXPECT_EQ(3001, errcode(c.err)) << value;
  }
  EXPECT_EQ(OCI_ERROR, c.exec("insert into edge select 'ins', abs(x) from edge where k = 'min'"));
  EXPECT_EQ("0", c.scalar("select count(*) from edge where k = 'ins'"));
}

namespace {

// A table of NUMBER columns with every kind of rounding, and rows of values
// bound the way an application binds numbers: Oracle's number form
// (SQLT_VNU), whole or not row by row, read back from a query.
struct NumTable : EmpTable {
  static constexpr ub4 kMax = 16;
  void SetUp() override {
    EmpTable::SetUp();
    c->run("create table n (k number(10), a number(10), b number(10,2), c number(5,-2), d number)");
    c->run("create table src (k number, a number, b number, c number, d number)");
  }
  // Reads src's rows (ordered by order) into the bind arrays.
  void read(const char* order) {
    OCIStmt* st = c->stmt(std::string("select k, a, b, c, d from src order by ") + order);
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c->err, 1, k, sizeof k[0], SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
    for (ub4 j = 0; j < 4; ++j)
      OCIDefineByPos(st, &d, c->err, j + 2, v[j], sizeof v[j][0], SQLT_VNU, ind[j], nullptr, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
    ASSERT_EQ(OCI_NO_DATA, OCIStmtFetch(st, c->err, kMax, OCI_FETCH_NEXT, OCI_DEFAULT)) << errtext(c->err);
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROWS_FETCHED, c->err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // The statement with k and the first numbers columns' values bound.
  OCIStmt* insert(const char* sql = "insert into n (k, a, b, c, d) values (:1, :2, :3, :4, :5)", ub4 numbers = 4) {
    OCIStmt* st = c->stmt(sql);
    OCIBind* b = nullptr;
    OCIBindByPos(st, &b, c->err, 1, k, sizeof k[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    for (ub4 j = 0; j < numbers; ++j)
      OCIBindByPos(st, &b, c->err, j + 2, v[j], sizeof v[j][0], SQLT_VNU, ind[j], nullptr, nullptr, 0, nullptr,
                   OCI_DEFAULT);
    return st;
  }
  std::string row(const char* table, int key) {
    return c->scalar(std::string("select nvl(to_char(a), '-') || '|' || nvl(to_char(b), '-') || '|' || "
                                 "nvl(to_char(c), '-') || '|' || nvl(to_char(d), '-') from ") +
                     table + " where k = " + std::to_string(key));
  }
  int k[kMax] = {};
  ub1 v[4][kMax][22] = {};
  sb2 ind[4][kMax] = {};
  ub4 rows = 0;
};

}  // namespace

// An INSERT runs a row whose rounded binds are all whole numbers or NULL
// without the rounding, any other row with it: whatever the mix and order
// of such rows, in one array or one row per execute, each is stored as
// INSERT ... SELECT of the same values stores it, and RETURNING gives it.
TEST_F(NumTable, InsertStoresWholeAndFractionalRowsAlikeInAnyMix) {
  c->run("insert into src values (1, 7, 7, 12345, 7)");
  c->run("insert into src values (2, 2.5, 1.005, 250, 2.5)");
  c->run("insert into src values (3, null, null, null, null)");
  c->run("insert into src values (4, -2.5, 7, -1249.5, null)");
  c->run("insert into src values (5, 8, 3.14159, 99, 0.1)");
  c->run("insert into src values (6, 9, 2, 1250, 123456789012)");
  c->run("insert into src values (7, -7, null, -50.5, -1.5)");
  c->run("insert into src values (8, 0, 0.005, 0, 0)");
  c->run("insert into src values (9, null, 2, 7, 1)");
  c->run("create table ref (k number(10), a number(10), b number(10,2), c number(5,-2), d number)");
  c->run("insert into ref select k, a, b, c, d from src");
  EXPECT_EQ("3|1.01|300|2.5", row("ref", 2));
  EXPECT_EQ("-3|7|-1200|-", row("ref", 4));
  for (const char* order : {"k", "k desc", "mod(k, 2), k"}) {
    for (const bool array : {true, false}) {
      SCOPED_TRACE(std::string(order) + (array ? " array" : " row by row"));
      c->run("delete from n");
      read(order);
      ASSERT_EQ(9u, rows);
      OCIStmt* st = insert();
      for (ub4 i = 0; i < (array ? 1 : rows); ++i)
        ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, array ? rows : 1, i, nullptr, nullptr, OCI_DEFAULT))
            << errtext(c->err);
      ub4 count = 0;
      OCIAttrGet(st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, c->err);
      EXPECT_EQ(array ? rows : 1u, count);
      OCIHandleFree(st, OCI_HTYPE_STMT);
      for (int key = 1; key <= 9; ++key) EXPECT_EQ(row("ref", key), row("n", key)) << key;
    }
  }

  c->run("delete from n");
  read("k");
  OCIStmt* st = insert("insert into n (k, a, b) values (:1, :2, :3) returning a, b into :4, :5", 2);
  OCIBind* b = nullptr;
  char back[2][kMax][16] = {};
  sb2 back_ind[2][kMax] = {};
  for (ub4 j = 0; j < 2; ++j)
    OCIBindByPos(st, &b, c->err, j + 4, back[j], sizeof back[j][0], SQLT_STR, back_ind[j], nullptr, nullptr, 0,
                 nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, rows, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  for (ub4 i = 0; i < rows; ++i) {
    const std::string stored = c->scalar("select nvl(to_char(a), '-') || '|' || nvl(to_char(b), '-') from n where k = " +
                                         std::to_string(k[i]));
    EXPECT_EQ(stored, std::string(back_ind[0][i] ? "-" : back[0][i]) + "|" + (back_ind[1][i] ? "-" : back[1][i]))
        << k[i];
  }
}

// A row that fails does so with the same error whether or not it is rounded,
// and stops an array there: the rows before it stay and are counted.
TEST_F(NumTable, InsertFailsAlikeWithOrWithoutTheRounding) {
  c->run("insert into src values (1, 1, 1, 100, 1)");
  c->run("insert into src values (2, 2.5, 0.5, 250, 2.5)");
  c->run("insert into src values (3, 12345678901, 1, 100, 1)");
  c->run("insert into src values (4, 4, 4, 400, 4)");
  // The same faults, once with whole numbers only and once with a fraction.
  c->run("insert into src values (5, 12345678901, 1, 0, 0)");
  c->run("insert into src values (6, 12345678901, 0.5, 0, 0)");
  c->run("insert into src values (7, 1, 1, 12345678, 0)");
  c->run("insert into src values (8, 1, 0.5, 12345678, 0)");
  c->run("insert into src values (9, 1, 123456789, 0, 0)");
  c->run("insert into src values (10, 1.5, 123456789, 0, 0)");
  read("k");
  ASSERT_EQ(10u, rows);
  OCIStmt* st = insert();
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 4, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1438, errcode(c->err));
  ub4 count = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, c->err);
  EXPECT_EQ(2u, count);
  EXPECT_EQ("1|1|100|1", row("n", 1));
  EXPECT_EQ("3|.5|300|2.5", row("n", 2));
  EXPECT_EQ("<none>", row("n", 3));
  for (ub4 i = 4; i < 10; i += 2) {
    ASSERT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 1, i, nullptr, nullptr, OCI_DEFAULT));
    const std::string whole = errtext(c->err);
    EXPECT_EQ(1438, errcode(c->err));
    ASSERT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st, c->err, 1, i + 1, nullptr, nullptr, OCI_DEFAULT));
    EXPECT_EQ(whole, errtext(c->err)) << k[i];
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);

  // One execute per row, the value bound anew each time as another type.
  c->run("delete from n");
  st = c->stmt("insert into n (k, a, b) values (:1, :2, 1)");
  int key = 0;
  OCIBind* b = nullptr;
  OCIBindByPos(st, &b, c->err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  const struct {
    ub2 dty;
    const char* text;  // the value as text, or as a number for the number types
    const char* stored;
    int code;
  } values[] = {
      {SQLT_INT, "7", "7", 0},           {SQLT_STR, "2.5", "3", 0},      {SQLT_STR, "abc", nullptr, 1722},
      {SQLT_INT, "8", "8", 0},           {SQLT_BDOUBLE, "2.5", "3", 0},  {SQLT_STR, "7", "7", 0},
      {SQLT_INT, nullptr, "-", 0},       {SQLT_BDOUBLE, "-0.5", "-1", 0}, {SQLT_INT, "12345678901", nullptr, 1438},
      {SQLT_STR, "12345678901", nullptr, 1438}, {SQLT_INT, "-9", "-9", 0},
  };
  for (const auto& x : values) {
    SCOPED_TRACE(x.text ? x.text : "null");
    ++key;
    int64_t i = x.text ? std::strtoll(x.text, nullptr, 10) : 0;
    double d = x.text ? std::strtod(x.text, nullptr) : 0;
    sb2 null = x.text ? 0 : -1;
    if (x.dty == SQLT_INT)
      OCIBindByPos(st, &b, c->err, 2, &i, sizeof i, SQLT_INT, &null, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    else if (x.dty == SQLT_BDOUBLE)
      OCIBindByPos(st, &b, c->err, 2, &d, sizeof d, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    else
      OCIBindByPos(st, &b, c->err, 2, const_cast<char*>(x.text), static_cast<sb4>(std::strlen(x.text) + 1), SQLT_STR,
                   nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    const sword rc = OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (x.code) {
      EXPECT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(x.code, errcode(c->err));
      EXPECT_EQ("<none>", row("n", key));
    } else {
      EXPECT_EQ(OCI_SUCCESS, rc) << errtext(c->err);
      EXPECT_EQ(std::string(x.stored) + "|1|-|-", row("n", key));
    }
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// The form without the rounding belongs to the statement as it is prepared
// now: binds by name (one serving several columns) and the handle prepared
// with another text find the rows stored as the statement's text says.
TEST_F(NumTable, InsertWithoutRoundingFollowsItsStatement) {
  OCIStmt* st = c->stmt("insert into n (k, a, b, c) values (:k, :v, :v, :v)");
  int key = 0;
  OCIBind* b = nullptr;
  OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":k"), -1, &key, sizeof key, SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  const struct {
    double v;  // bound as an integer when whole
    const char* stored;
  } named[] = {{7, "7|7|0|-"}, {2.5, "3|2.5|0|-"}, {-1, "-1|-1|0|-"}, {1.005, "1|1.01|0|-"}, {1234, "1234|1234|1200|-"}};
  for (const auto& x : named) {
    ++key;
    int i = static_cast<int>(x.v);
    double d = x.v;
    if (d == i)
      OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":v"), -1, &i, sizeof i, SQLT_INT, nullptr,
                    nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    else
      OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(":v"), -1, &d, sizeof d, SQLT_BDOUBLE, nullptr,
                    nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
    EXPECT_EQ(x.stored, row("n", key)) << x.v;
  }

  // Prepared again on the same handle: the rows go where the new text says.
  const std::string again = "insert into ref (k) values (:1)";
  c->run("create table ref (k number(10))");
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare(st, c->err, reinterpret_cast<const OraText*>(again.c_str()),
                                        static_cast<ub4>(again.size()), OCI_NTV_SYNTAX, OCI_DEFAULT));
  key = 100;
  OCIBindByPos(st, &b, c->err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  EXPECT_EQ("1", c->scalar("select count(*) from ref where k = 100"));
  EXPECT_EQ("0", c->scalar("select count(*) from n where k = 100"));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A statement handed back by the cache keeps running whole and fractional
// rows alike.
TEST_F(OciTest, CachedInsertStoresWholeAndFractionalRowsAlike) {
  Conn c(db.dir, "scott", "tiger", OCI_STMT_CACHE);
  ASSERT_TRUE(c.ok()) << errtext(c.err);
  ub4 size = 5;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c.svc, OCI_HTYPE_SVCCTX, &size, 0, OCI_ATTR_STMTCACHESIZE, c.err));
  c.run("create table n (k number(10), a number(10))");
  const std::string sql = "insert into n (k, a) values (:1, :2)";
  for (const double a : {7.0, 2.5, 8.0, -2.5}) {
    OCIStmt* st = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare2(c.svc, &st, c.err, reinterpret_cast<const OraText*>(sql.c_str()),
                                           static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    int key = static_cast<int>(a * 10);
    int whole = static_cast<int>(a);
    double d = a;
    OCIBind* b = nullptr;
    OCIBindByPos(st, &b, c.err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    if (a == whole)
      OCIBindByPos(st, &b, c.err, 2, &whole, sizeof whole, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    else
      OCIBindByPos(st, &b, c.err, 2, &d, sizeof d, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtRelease(st, c.err, nullptr, 0, OCI_DEFAULT));
  }
  for (const auto& [key, a] : {std::pair{70, "7"}, {25, "3"}, {80, "8"}, {-25, "-3"}})
    EXPECT_EQ(a, c.scalar("select to_char(a) from n where k = " + std::to_string(key))) << key;
}

// A block that reads and then writes, in a transaction of its own, waits
// for another session's write lock as a single statement does (SQLite
// itself refuses at once the first write of a transaction that read
// first), and gives up with ORA-00054 only after the lock timeout.
TEST_F(OciTest, ReadThenWriteInItsOwnTransactionWaitsForAnotherSessionsLock) {
  Conn a(db.dir, "scott", "tiger");
  Conn b(db.dir, "scott", "tiger");
  a.run("create table hits (id number primary key)");
  const char* block = "declare n number; begin select count(*) into n from hits; insert into hits values (n + 10); end;";
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "the lock is let go" : "the lock is held past the timeout");
    setenv("OCILITE_LOCK_TIMEOUT", released ? "20000" : "300", 1);
    b.run("insert into hits values (" + std::string(released ? "1" : "2") + ")");  // holds the write lock
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(released ? 300 : 800));
      b.run("commit");
    });
    const auto start = std::chrono::steady_clock::now();
    const sword rc = a.exec(block, OCI_COMMIT_ON_SUCCESS);
    const auto waited = std::chrono::steady_clock::now() - start;
    sb4 code = 0;
    const std::string text = rc == OCI_SUCCESS ? "" : errtext(a.err, 1, &code);
    holder.join();
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    if (released) {
      EXPECT_EQ(OCI_SUCCESS, rc) << text;
      EXPECT_EQ("2", a.scalar("select count(*) from hits"));
    } else {
      EXPECT_EQ(54, code) << text;
      EXPECT_EQ("3", a.scalar("select count(*) from hits"));  // b's row came, the block's did not
    }
  }
  unsetenv("OCILITE_LOCK_TIMEOUT");
}

// NUMBER holds no magnitude below 1E-130: a smaller number given for a
// NUMBER column is stored as zero, as Oracle stores it, whether it comes as
// a literal, as a double or text bound for the column (INSERT and UPDATE),
// or as arithmetic's result; the least magnitude and those above it stay.
// A BINARY_DOUBLE column keeps a double bound for it.
TEST_F(OciTest, NumbersBelowTheLeastMagnitudeAreStoredAsZero) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table tiny (id number, n number, f float, bd binary_double)");
  const struct {
    const char* text;
    const char* tenfold;  // the value times ten, for arithmetic to divide
    const char* stored;   // n * 1e130
  } values[] = {
      {"9.9e-131", "9.9e-130", "0"},  {"1e-130", "1e-129", "1"},     {"1.1e-130", "1.1e-129", "1.1"},
      {"-9.9e-131", "-9.9e-130", "0"}, {"-1e-130", "-1e-129", "-1"}, {"1e-200", "1e-199", "0"},
  };
  enum Road { kLiteral, kDouble, kText, kArithmetic, kUpdateDouble, kUpdateText };
  const char* const names[] = {"literal", "double", "text", "arithmetic", "update, double", "update, text"};
  int id = 0;
  for (const auto& v : values)
    for (const Road road : {kLiteral, kDouble, kText, kArithmetic, kUpdateDouble, kUpdateText}) {
      SCOPED_TRACE(std::string(v.text) + " as " + names[road]);
      ++id;
      const std::string key = std::to_string(id);
      std::string sql;
      switch (road) {
        case kLiteral:
          sql = "insert into tiny (id, n, f) values (" + key + ", " + v.text + ", " + v.text + ")";
          break;
        case kArithmetic:
          sql = "insert into tiny (id, n, f) values (" + key + ", " + v.tenfold + " / 10, " + v.tenfold + " / 10)";
          break;
        case kDouble:
        case kText:
          sql = "insert into tiny (id, n, f) values (" + key + ", :1, :2)";
          break;
        default:
          c.run("insert into tiny (id, n, f) values (" + key + ", 5, 5)");
          sql = "update tiny set n = :1, f = :2 where id = " + key;
          break;
      }
      OCIStmt* st = c.stmt(sql);
      double d = std::strtod(v.text, nullptr);
      for (ub4 pos = 1; pos <= 2; ++pos) {
        OCIBind* b = nullptr;
        if (road == kDouble || road == kUpdateDouble) {
          ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b, c.err, pos, &d, sizeof d, SQLT_BDOUBLE, nullptr, nullptr,
                                              nullptr, 0, nullptr, OCI_DEFAULT));
        } else if (road == kText || road == kUpdateText) {
          ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b, c.err, pos, const_cast<char*>(v.text),
                                              static_cast<sb4>(std::strlen(v.text)), SQLT_CHR, nullptr, nullptr,
                                              nullptr, 0, nullptr, OCI_DEFAULT));
        }
      }
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
      OCIHandleFree(st, OCI_HTYPE_STMT);
      EXPECT_EQ(v.stored, c.scalar("select n * 1e130 from tiny where id = " + key));
      EXPECT_EQ(v.stored, c.scalar("select f * 1e130 from tiny where id = " + key));
      EXPECT_EQ(std::string(v.stored) == "0" ? "1" : "0",
                c.scalar("select count(*) from tiny where id = " + key + " and n = 0"));
    }
  // A double bound for a BINARY_DOUBLE column is no NUMBER.
  double d = 1e-200;
  OCIStmt* st = c.stmt("insert into tiny (id, bd) values (0, :1)");
  OCIBind* b = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b, c.err, 1, &d, sizeof d, SQLT_BDOUBLE, nullptr, nullptr, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ("1", c.scalar("select count(*) from tiny where id = 0 and bd > 0"));
}
