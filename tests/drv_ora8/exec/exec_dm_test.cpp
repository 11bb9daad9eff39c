// Statements end to end as applications run them: both drivers loaded by
// unixODBC, the real agent, a database of the OCI stand-in made for the test
// process. DDL and DML with row counts, SQLNativeSql and the escapes run on
// the database, autocommit with commit and rollback seen from a second
// connection, query time-out, SQLCancel from another thread, read-only
// connections.
//
// The test links the same libocilite the drivers load, so its test hooks
// (slow execution, call counts) reach the drivers' OCI calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dm_db.h"
#include "harness.h"
#include "ocilite.h"

namespace {

using dm_db::Conn;
using dm_db::Database;
using dm_db::Rows;
using Clock = std::chrono::steady_clock;

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }
// An output buffer (never through Text, which would hand out a temporary).
SQLCHAR *Out(char *buf) { return reinterpret_cast<SQLCHAR *>(buf); }
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string FirstState(SQLSMALLINT type, SQLHANDLE h) {
  auto recs = harness::DmDiags(type, h);
  return recs.empty() ? "" : recs[0].state;
}

// A connection of another user through the DSN given (the user is made
// when there is none yet).
void OpenAs(Conn &who, const char *dsn, const char *user, const char *password) {
  char msg[256] = "";
  ocilite_user_create(Database().c_str(), user, password, msg, sizeof msg);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &who.env), SQL_SUCCESS);
  SQLSetEnvAttr(who.env, SQL_ATTR_ODBC_VERSION, P(SQL_OV_ODBC3), 0);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, who.env, &who.dbc), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(who.dbc, Text(dsn), SQL_NTS, Text(user), SQL_NTS, Text(password), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_DBC, who.dbc);
}

// hr's connection through the DSN given (hr is made once per process).
void OpenHr(Conn &hr, const char *dsn) { OpenAs(hr, dsn, "hr", "Secret1"); }
// hr, for a grant before hr's connection: whichever case runs first in
// the process makes it.
void MakeHr() {
  char msg[256] = "";
  ocilite_user_create(Database().c_str(), "hr", "Secret1", msg, sizeof msg);
}

// What the driver answers a statement: its first SQLSTATE and ORA code,
// the first value of a query, or "ok".
std::string Answer(Conn &who, const std::string &sql) {
  SQLHSTMT h = who.Stmt();
  std::string out = "ok";
  if (!SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), SQL_NTS))) {
    const auto recs = harness::DmDiags(SQL_HANDLE_STMT, h);
    const size_t at = recs.empty() ? std::string::npos : recs[0].message.find("ORA-");
    out = recs.empty() ? "?" : recs[0].state + " " + recs[0].message.substr(at == std::string::npos ? 0 : at, 9);
  } else {
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    if (cols) out = dm_db::Fetch(h, sql).at(0).at(0);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return out;
}

// Parameter: the DSN of one driver.
class DmExec : public ::testing::TestWithParam<const char *> {
 protected:
  Conn c;

  void SetUp() override {
    ASSERT_FALSE(Database().empty());
    harness::DmInit({{"kvd_exec_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                     {"kvd_exec_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
    ocilite_test_reset();
    ASSERT_TRUE(c.Open(GetParam()));
  }
  void TearDown() override { ocilite_test_reset(); }

  // A table name of this driver's own, so that the two drivers' cases never
  // meet in the one database.
  std::string T(const char *base) const { return std::string(base) + (std::strcmp(GetParam(), "kvd_exec_w") ? "_a" : "_w"); }
};

// ---- DDL, DML and row counts ------------------------------------------------

TEST_P(DmExec, DmlRowCountsWithExecDirectAndPrepareExecute) {
  const std::string t = T("ex_dml");
  c.Table(t, "a number(10), b varchar2(20)");
  // Three rows to work on: 1 'x', 2 'y', 3 'y'.
  struct Case {
    std::string sql;
    SQLLEN rows;
  };
  const Case cases[] = {
      {"insert into " + t + " values (1, 'x')", 1},
      {"insert into " + t + " (a, b) select 2, 'y' from dual", 1},
      {"insert into " + t + " values (3, 'y')", 1},
      {"update " + t + " set b = 'z' where a = 99", 0},
      {"update " + t + " set b = 'w' where b = 'y'", 2},
      {"update " + t + " set b = 'y' where b = 'w'", 2},
      {"delete from " + t + " where a = 99", 0},
      {"insert into " + t + " select a + 10, b from " + t, 3},
      {"delete from " + t + " where a > 10", 3},
  };
  for (bool prepared : {false, true}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(k.sql + (prepared ? " (prepared)" : " (direct)"));
      SQLHSTMT h = c.Stmt();
      SQLRETURN rc = prepared ? SQLPrepare(h, Text(k.sql), SQL_NTS) : SQLExecDirect(h, Text(k.sql), SQL_NTS);
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
      if (prepared) {
        rc = SQLExecute(h);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
      }
      SQLLEN n = -7;
      ASSERT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
      EXPECT_EQ(n, k.rows);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // Second round over the rows the first one left: start afresh.
    EXPECT_EQ((Rows{{"1", "x"}, {"2", "y"}, {"3", "y"}}), c.Query("select a, b from " + t + " order by a"));
    c.MustRun("delete from " + t);
  }
}

TEST_P(DmExec, PreparedDmlReExecutesWithNewParameterValues) {
  const std::string t = T("ex_prep");
  c.Table(t, "a number(10), b varchar2(20)");
  c.MustRun("insert into " + t + " values (1, 'x')");
  c.MustRun("insert into " + t + " values (2, 'x')");
  c.MustRun("insert into " + t + " values (3, 'y')");
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQLPrepare(h, Text("update " + t + " set a = a + 100 where b = ?"), SQL_NTS), SQL_SUCCESS)
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  char b[8] = "";
  SQLLEN bLen = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, b, sizeof b, &bLen), SQL_SUCCESS);
  struct {
    const char *value;
    SQLLEN rows;
  } runs[] = {{"x", 2}, {"none", 0}, {"y", 1}, {"x", 2}};
  for (auto &r : runs) {
    SCOPED_TRACE(r.value);
    std::strcpy(b, r.value);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLLEN n = -7;
    ASSERT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
    EXPECT_EQ(n, r.rows);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ((Rows{{"103"}, {"201"}, {"202"}}), c.Query("select a from " + t + " order by a"));
}

// A prepared query runs again after its cursor is closed, with new
// parameter values; a prepared statement survives a failed execute.
TEST_P(DmExec, PreparedStatementsRunAgain) {
  const std::string t = T("ex_again");
  c.Table(t, "a number(10) primary key");
  for (int i = 1; i <= 4; ++i) c.MustRun("insert into " + t + " values (" + std::to_string(i) + ")");
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("select a from " + t + " where a >= ? order by a"), SQL_NTS));
  SQLINTEGER from = 0, a = 0;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr);
  SQLBindCol(h, 1, SQL_C_LONG, &a, 0, nullptr);
  for (SQLINTEGER f : {3, 1, 5, 4}) {
    SCOPED_TRACE(f);
    from = f;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    std::vector<SQLINTEGER> got;
    while (SQLFetch(h) == SQL_SUCCESS) got.push_back(a);
    std::vector<SQLINTEGER> want;
    for (SQLINTEGER i = f; i <= 4; ++i) want.push_back(i);
    EXPECT_EQ(got, want);
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(h));
  }
  // Executed again before anything was fetched: the second result counts.
  from = 2;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h)));
  from = 1;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  std::vector<SQLINTEGER> got;
  while (SQLFetch(h) == SQL_SUCCESS) got.push_back(a);
  EXPECT_EQ(got, (std::vector<SQLINTEGER>{1, 2, 3, 4}));
  SQLFreeHandle(SQL_HANDLE_STMT, h);

  h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("insert into " + t + " values (?)"), SQL_NTS));
  SQLINTEGER v = 2;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr);
  EXPECT_EQ(SQL_ERROR, SQLExecute(h));  // a duplicate key
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_STMT, h).find("ORA-00001"), std::string::npos)
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  v = 9;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLLEN n = 0;
  SQLRowCount(h, &n);
  EXPECT_EQ(n, 1);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ("5", c.One("select count(*) from " + t));
}

TEST_P(DmExec, DdlAndItsFailures) {
  const std::string t = T("ex_ddl");
  c.Run("drop table " + t);
  std::string diag;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Run("create table " + t + " (a number(10), b date)", &diag))) << diag;
  // The table exists and is empty; creating it again is an error of the
  // database with its message.
  EXPECT_EQ("0", c.One("select count(*) from " + t));
  SQLHSTMT h = c.Stmt();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("create table " + t + " (a number)"), SQL_NTS));
  auto recs = harness::DmDiags(SQL_HANDLE_STMT, h);
  ASSERT_FALSE(recs.empty());
  EXPECT_NE(recs[0].message.find("ORA-00955"), std::string::npos) << recs[0].message;
  // A statement on a missing table fails at prepare with the database's error.
  EXPECT_EQ(SQL_ERROR, SQLPrepare(h, Text("delete from ex_no_such_table"), SQL_NTS));
  recs = harness::DmDiags(SQL_HANDLE_STMT, h);
  ASSERT_FALSE(recs.empty());
  EXPECT_NE(recs[0].message.find("ORA-00942"), std::string::npos) << recs[0].message;
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  ASSERT_TRUE(SQL_SUCCEEDED(c.Run("drop table " + t, &diag))) << diag;
}

// Oracle commits before it runs a DDL statement, so one that fails as it
// runs (a name taken, by a table or an index) has committed the work
// before it: a rollback after it leaves that work, as the other connection
// sees. One that does not parse commits nothing, whether it is run at once
// or prepared and executed.
TEST_P(DmExec, AFailingDdlStatementCommitsFirstUnlessItDoesNotParse) {
  const std::string t = T("ex_ddlc");
  c.Table(t, "a number(10)");
  c.MustRun("create index " + t + "_i on " + t + " (a)");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  const struct {
    std::string ddl;
    const char *ora;
    bool commits;
  } cases[] = {{"create table " + t + " (b number)", "ORA-00955", true},
               {"create index " + t + "_i on " + t + " (a)", "ORA-00955", true},
               {"create table " + t + "_x (b numbr(", "ORA-00", false}};
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0));
  int n = 0;
  for (const auto &k : cases)
    for (bool prepared : {false, true}) {
      SCOPED_TRACE(k.ddl + (prepared ? ", prepared" : ""));
      c.MustRun("insert into " + t + " values (" + std::to_string(++n) + ")");
      SQLHSTMT h = c.Stmt();
      const SQLRETURN rc = prepared && SQL_SUCCEEDED(SQLPrepare(h, Text(k.ddl), SQL_NTS))
                               ? SQLExecute(h)
                               : prepared ? SQL_ERROR : SQLExecDirect(h, Text(k.ddl), SQL_NTS);
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_NE(harness::DmDiagText(SQL_HANDLE_STMT, h).find(k.ora), std::string::npos)
          << harness::DmDiagText(SQL_HANDLE_STMT, h);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK));
      const std::string row = "select count(*) from " + t + " where a = " + std::to_string(n);
      EXPECT_EQ(k.commits ? "1" : "0", other.One(row));
      EXPECT_EQ(k.commits ? "1" : "0", c.One(row));
    }
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0));
}

// Two users of one database: a name without its owner is the user's own
// object, so hr's statements on scott's table by its bare name fail as on a
// server (ORA-00942, ORA-04043 for a call) and leave it as it was; the
// owner's name reaches it, and the catalog lists it as before.
TEST_P(DmExec, AnotherUsersTablesAreReachedOnlyByTheirOwnersName) {
  const std::string t = T("ISO_T"), v = T("ISO_V"), p = T("ISO_P");
  c.Table(t, "a integer");
  c.MustRun("insert into " + t + " values (42)");
  c.MustRun("create or replace view " + v + " as select a from " + t);
  c.Run("drop procedure " + p);
  c.MustRun("create procedure " + p + " is begin update " + t + " set a = a + 1; end;");
  Conn hr;
  OpenHr(hr, GetParam());
  const struct {
    std::string sql;
    const char *ora;
  } cases[] = {
      {"select a from " + t, "ORA-00942"},
      {"select a from " + v, "ORA-00942"},
      {"select 1 from dual where exists (select a from " + t + ")", "ORA-00942"},
      {"insert into " + t + " values (1)", "ORA-00942"},
      {"update " + t + " set a = 0", "ORA-00942"},
      {"delete from " + t, "ORA-00942"},
      {"drop table " + t, "ORA-00942"},
      {"alter table " + t + " add (b number)", "ORA-00942"},
      {"create index " + t + "_I on " + t + " (a)", "ORA-00942"},
      {"lock table " + t + " in exclusive mode", "ORA-00942"},
      {"begin delete from " + t + "; end;", "ORA-00942"},
      {"{call " + p + "}", "ORA-04043"},
  };
  for (const auto &k : cases) {
    SQLHSTMT h = hr.Stmt();
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text(k.sql), SQL_NTS)) << k.sql;
    const std::string diag = harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_NE(diag.find(k.ora), std::string::npos) << k.sql << ": " << diag;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  c.MustRun("grant select on " + t + " to hr");
  c.MustRun("grant select on " + v + " to hr");
  EXPECT_EQ("42", hr.One("select a from scott." + t));
  EXPECT_EQ("42", hr.One("select a from scott." + v));
  // The catalog without a schema lists scott's table to hr, as before.
  std::string stored = t;
  for (char &ch : stored) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  SQLHSTMT h = hr.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(h, nullptr, 0, nullptr, 0, Text(stored), SQL_NTS, nullptr, 0)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  const Rows cols = dm_db::Fetch(h, "SQLColumns");
  ASSERT_EQ(1u, cols.size());
  EXPECT_EQ("SCOTT", cols[0][1]);
  EXPECT_EQ("A", cols[0][3]);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // scott's objects are as they were, and his bare names reach them.
  EXPECT_EQ("42", c.One("select a from " + v));
  c.MustRun("{call " + p + "}");
  EXPECT_EQ("43", c.One("select a from " + t));
}

// Through either driver, each statement kind on scott's objects fails for
// hr as for a missing object until scott grants the privilege it needs,
// works then, and fails again once it is revoked; DDL in scott's schema
// answers ORA-01031 whatever hr holds.
TEST_P(DmExec, AnotherUsersObjectsFollowTheirOwnersGrants) {
  const std::string t = T("PRIV_T"), v = T("PRIV_V"), p = T("PRIV_P");
  c.Table(t, "a integer");
  c.MustRun("insert into " + t + " values (1)");
  c.MustRun("create or replace view " + v + " as select a from " + t);
  c.Run("drop procedure " + p);
  c.MustRun("create procedure " + p + " is begin update " + t + " set a = a; end;");
  Conn hr;
  OpenHr(hr, GetParam());
  const struct {
    std::string sql, grant, refused;
  } cases[] = {
      {"select a from scott." + t, "select on " + t, "ORA-00942"},
      {"select a from scott." + v, "select on " + v, "ORA-00942"},
      {"insert into scott." + t + " values (5)", "insert on " + t, "ORA-00942"},
      {"update scott." + t + " set a = a", "update on " + t, "ORA-00942"},
      {"delete from scott." + t + " where a = 5", "delete on " + t, "ORA-00942"},
      {"{call scott." + p + "}", "execute on " + p, "ORA-04043"},
  };
  const auto diag_of = [&](const std::string &sql) {
    std::string diag;
    return SQL_SUCCEEDED(hr.Run(sql, &diag)) ? std::string("ok") : diag;
  };
  // The catalog lists scott's table to hr once hr holds a privilege on it.
  std::string stored = t;
  for (char &ch : stored) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto listed = [&]() {
    SQLHSTMT h = hr.Stmt();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLTables(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text(stored), SQL_NTS, nullptr, 0)))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    const size_t n = dm_db::Fetch(h, "SQLTables").size();
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return n;
  };
  EXPECT_EQ(0u, listed());
  c.MustRun("grant select on " + t + " to hr");
  EXPECT_EQ(1u, listed());
  c.MustRun("revoke select on " + t + " from hr");
  EXPECT_EQ(0u, listed());
  for (const auto &k : cases) {
    SCOPED_TRACE(k.sql);
    std::string diag = diag_of(k.sql);
    EXPECT_NE(std::string::npos, diag.find(k.refused)) << diag;
    c.MustRun("grant " + k.grant + " to hr");
    EXPECT_EQ("ok", diag_of(k.sql));
    c.MustRun("revoke " + k.grant + " from hr");
    diag = diag_of(k.sql);
    EXPECT_NE(std::string::npos, diag.find(k.refused)) << diag;
  }
  c.MustRun("grant all on " + t + " to hr");
  for (const std::string &ddl : {"drop table scott." + t, "alter table scott." + t + " add (b number)",
                                 "create table scott." + t + "_X (n number)", "grant select on scott." + t + " to hr"})
    EXPECT_NE(std::string::npos, diag_of(ddl).find("ORA-01031")) << ddl;
  c.MustRun("revoke all on " + t + " from hr");
  EXPECT_EQ("1", c.One("select count(*) from " + t));
}

// Counting a view's rows reads none of its columns: the view's owner and a
// user it is granted to count it, through a view over it too, and the user
// holding SELECT alone is told he may not change its rows.
TEST_P(DmExec, ViewsAreCountedByOwnerAndGranteeAndOnlyRead) {
  const std::string t = T("CNT_T"), v = T("CNT_V"), vv = T("CNT_VV");
  c.Table(t, "a integer");
  c.MustRun("insert into " + t + " values (1)");
  c.MustRun("insert into " + t + " values (2)");
  c.MustRun("create or replace view " + v + " as select a from " + t);
  c.MustRun("create or replace view " + vv + " as select * from " + v);
  MakeHr();
  c.MustRun("grant select on " + v + " to hr");
  c.MustRun("grant select on " + vv + " to hr");
  Conn hr;
  OpenHr(hr, GetParam());
  for (const bool owner : {true, false}) {
    Conn &who = owner ? c : hr;
    const std::string p = owner ? "" : "scott.";
    SCOPED_TRACE(owner ? "owner" : "grantee");
    EXPECT_EQ("2", who.One("select count(*) from " + p + v));
    EXPECT_EQ("2", who.One("select count(1) from " + p + vv));
    EXPECT_EQ((Rows{{"1"}, {"1"}}), who.Query("select 1 from " + p + v));
    EXPECT_EQ("x", who.One("select 'x' from dual where exists (select 1 from " + p + vv + ")"));
  }
  for (const std::string &dml : {"insert into scott." + v + " values (3)", "update scott." + v + " set a = 0",
                                 "delete from scott." + vv}) {
    std::string diag;
    EXPECT_EQ(SQL_ERROR, hr.Run(dml, &diag)) << dml;
    EXPECT_NE(std::string::npos, diag.find("ORA-01031")) << dml << ": " << diag;
  }
  EXPECT_EQ("2", c.One("select count(*) from " + t));
}

// A statement hr prepared follows each grant and revoke of scott's: refused
// after the revoke, it runs again at its next execute once the grant is back.
TEST_P(DmExec, APreparedStatementRunsAgainOnceTheGrantIsBack) {
  const std::string t = T("REGRANT_T");
  c.Table(t, "a integer");
  c.MustRun("insert into " + t + " values (7)");
  MakeHr();
  c.MustRun("grant select on " + t + " to hr");
  Conn hr;
  OpenHr(hr, GetParam());
  SQLHSTMT h = hr.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(h, Text("select a from scott." + t), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  const auto run = [&] {
    SQLRETURN rc = SQLExecute(h);
    std::string out = SQL_SUCCEEDED(rc) ? dm_db::Fetch(h, "regrant").at(0).at(0) : harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
  };
  EXPECT_EQ("7", run());
  for (int round = 0; round < 2; ++round) {
    c.MustRun("revoke select on " + t + " from hr");
    const std::string refused = run();
    EXPECT_NE(std::string::npos, refused.find("ORA-00942")) << refused;
    c.MustRun("grant select on " + t + " to hr");
    EXPECT_EQ("7", run());
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// With autocommit on, a query FOR UPDATE is a transaction of its own that
// ends with its cursor, however the cursor ends: the schema it locked is
// free again for its owner's writes (a grantee holding SELECT only has
// nothing else that would commit it).
TEST_P(DmExec, AutocommitLocksOfAQueryEndWithItsCursor) {
  struct ShortLockWait {
    ShortLockWait() { setenv("OCILITE_LOCK_TIMEOUT", "50", 1); }
    ~ShortLockWait() { unsetenv("OCILITE_LOCK_TIMEOUT"); }
  } wait;
  const std::string t = T("FU_T"), other = T("FU_OTHER");
  Conn owner;
  ASSERT_TRUE(owner.Open(GetParam()));
  owner.Table(t, "a integer");
  owner.Table(other, "a integer");
  owner.MustRun("insert into " + t + " values (1)");
  MakeHr();
  owner.MustRun("grant select on " + t + " to hr");
  Conn hr;
  OpenHr(hr, GetParam());
  enum Close { kCloseCursor, kFreeStmtClose, kFreeHandle };
  for (Close how : {kCloseCursor, kFreeStmtClose, kFreeHandle}) {
    SCOPED_TRACE(how);
    SQLHSTMT h = hr.Stmt();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select a from scott." + t + " for update"), SQL_NTS)))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(h));
    // While the cursor is open the lock holds.
    EXPECT_EQ(SQL_ERROR, owner.Run("insert into " + other + " values (1)"));
    switch (how) {
      case kCloseCursor: EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(h)); break;
      case kFreeStmtClose: EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(h, SQL_CLOSE)); break;
      case kFreeHandle: EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, h)); h = SQL_NULL_HSTMT; break;
    }
    std::string diag;
    EXPECT_TRUE(SQL_SUCCEEDED(owner.Run("insert into " + other + " values (2)", &diag))) << diag;
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  EXPECT_EQ("3", owner.One("select count(*) from " + other));
}

// A ROWID names its table: hr's update by a ROWID read from scott's table
// changes no row of hr's own, whose row numbers are the same; the ROWID of
// hr's own row changes that row.
TEST_P(DmExec, AnotherTablesRowidMatchesNoRow) {
  const std::string t = T("RID_T"), mine = T("RID_H");
  Conn hr;
  OpenHr(hr, GetParam());  // a grant needs its grantee
  c.Table(t, "a integer");
  c.MustRun("insert into " + t + " values (1)");
  c.MustRun("grant select on " + t + " to hr");
  hr.Table(mine, "a integer");
  hr.MustRun("insert into " + mine + " values (1)");
  const std::string theirs = hr.One("select rowid from scott." + t);
  const std::string own = hr.One("select rowid from " + mine);
  ASSERT_EQ(18u, theirs.size()) << theirs;
  const auto changed = [&](const std::string &rid) {
    SQLHSTMT h = hr.Stmt();
    SQLLEN len = static_cast<SQLLEN>(rid.size());
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 18, 0, const_cast<char *>(rid.c_str()), 0, &len);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("update " + mine + " set a = a + 1 where rowid = ?"), SQL_NTS)))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLLEN n = -1;
    SQLRowCount(h, &n);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return n;
  };
  EXPECT_EQ(0, changed(theirs));
  EXPECT_EQ(1, changed(own));
  EXPECT_EQ("2", hr.One("select a from " + mine));
  hr.Run("drop table " + mine);
}

// The ORA- code a statement answers, else what Answer gives.
std::string Ora(Conn &who, const std::string &sql) {
  const std::string a = Answer(who, sql);
  const size_t at = a.find("ORA-");
  return at == std::string::npos ? a : a.substr(at);
}

// A view passes on only what its owner may grant of what it reads: hr,
// holding SELECT on scott's table without the grant option, reads it
// through his own view but grants the view to no one (ORA-01720, whatever
// the privilege, also to PUBLIC). With the option carol reads it, and
// passes it on through a view of her own to dave; granted again without
// the option the privilege keeps it. Taken back and given again without
// it, carol and dave are refused (ORA-01031), as is a new grant, while hr
// still reads.
TEST_P(DmExec, AViewPassesOnOnlyWhatItsOwnerMayGrant) {
  const std::string t = T("GO_T"), v = T("GO_V"), cv = T("GO_CV");
  c.Table(t, "id integer, s varchar2(10)");
  c.MustRun("insert into " + t + " values (1, 'one')");
  Conn hr, carol, dave;
  OpenHr(hr, GetParam());
  OpenAs(carol, GetParam(), "carol", "Carol1");
  OpenAs(dave, GetParam(), "dave", "Dave1");
  c.MustRun("grant select on " + t + " to hr");
  hr.MustRun("create or replace view " + v + " as select id, s from scott." + t);
  EXPECT_EQ("1", Ora(hr, "select id from " + v));
  for (const char *grant : {"select", "all", "insert", "references"})
    for (const char *to : {" to carol", " to public", " to carol with grant option"})
      EXPECT_EQ("ORA-01720", Ora(hr, std::string("grant ") + grant + " on " + v + to)) << grant << to;
  EXPECT_EQ("ORA-00942", Ora(carol, "select id from hr." + v));
  c.MustRun("grant select on " + t + " to hr with grant option");
  EXPECT_EQ("ORA-01720", Ora(hr, "grant all on " + v + " to carol"));
  hr.MustRun("grant select on " + v + " to carol with grant option");
  EXPECT_EQ("1", Ora(carol, "select id from hr." + v));
  carol.MustRun("create or replace view " + cv + " as select id, s from hr." + v);
  carol.MustRun("grant select on " + cv + " to dave");
  EXPECT_EQ("one", Ora(dave, "select s from carol." + cv));
  c.MustRun("grant select on " + t + " to hr");
  EXPECT_EQ("one", Ora(dave, "select s from carol." + cv));
  c.MustRun("revoke select on " + t + " from hr");
  c.MustRun("grant select on " + t + " to hr");
  EXPECT_EQ("1", Ora(hr, "select id from " + v));
  EXPECT_EQ("ORA-01031", Ora(carol, "select id from hr." + v));
  EXPECT_EQ("ORA-01031", Ora(dave, "select s from carol." + cv));
  EXPECT_EQ("ORA-01720", Ora(hr, "grant select on " + v + " to dave"));
  carol.MustRun("drop view " + cv);
  hr.MustRun("drop view " + v);
}

// A view's "*" and "t.*" are the columns of when it was made: a column its
// table gains later is none of the view's (ORA-00904 by name), also for a
// view over another user's table, until the view is made again.
TEST_P(DmExec, AStarViewKeepsTheColumnsItWasMadeWith) {
  const std::string t = T("STAR_T"), v = T("STAR_V"), tv = T("STAR_TV"), cv = T("STAR_CV"), hv = T("STAR_HV");
  c.Table(t, "id integer, s varchar2(10)");
  c.MustRun("insert into " + t + " values (1, 'one')");
  c.MustRun("create or replace view " + v + " as select * from " + t);
  c.MustRun("create or replace view " + tv + " as select x.* from " + t + " x");
  c.MustRun("create or replace view " + cv + " (a, b) as select * from " + t);
  Conn hr;
  OpenHr(hr, GetParam());
  c.MustRun("grant select on " + t + " to hr");
  hr.MustRun("create or replace view " + hv + " as select * from scott." + t);
  c.MustRun("alter table " + t + " add (salary number)");
  c.MustRun("update " + t + " set salary = 9000");
  const Rows row{{"1", "one"}};
  for (const std::string &view : {v, tv, cv}) {
    EXPECT_EQ(row, c.Query("select * from " + view)) << view;
    EXPECT_EQ("ORA-00904", Ora(c, "select salary from " + view)) << view;
  }
  EXPECT_EQ(row, hr.Query("select * from " + hv));
  EXPECT_EQ("ORA-00904", Ora(hr, "select salary from " + hv));
  EXPECT_EQ("one", c.One("select b from " + cv));
  c.MustRun("create or replace view " + v + " as select * from " + t);
  EXPECT_EQ("9000", c.One("select salary from " + v));
  hr.MustRun("drop view " + hv);
}

// A view over a synonym reads what the synonym stands for as its owner
// sees it: scott's private synonym for his table, hr's for scott's table
// granted to him, and a public one, for the view's owner and for a user
// granted the view.
TEST_P(DmExec, AViewOverASynonymReadsItsTarget) {
  const std::string t = T("SYNV_T"), own = T("SYNV_OWN"), theirs = T("SYNV_THEIRS"), pub = T("SYNV_PUB");
  c.Table(t, "id integer");
  c.MustRun("insert into " + t + " values (7)");
  char msg[256] = "";
  for (const char *privilege : {"CREATE PUBLIC SYNONYM", "DROP PUBLIC SYNONYM"})
    ASSERT_EQ(0, ocilite_user_grant(Database().c_str(), "scott", privilege, 1, msg, sizeof msg)) << msg;
  Conn hr;
  OpenHr(hr, GetParam());
  c.MustRun("grant select on " + t + " to hr with grant option");
  c.MustRun("create or replace synonym " + own + "_S for " + t);
  c.MustRun("create or replace view " + own + " as select id from " + own + "_S");
  c.MustRun("create or replace public synonym " + pub + "_S for scott." + t);
  c.MustRun("create or replace view " + pub + " as select id from " + pub + "_S");
  hr.MustRun("create or replace synonym " + theirs + "_S for scott." + t);
  hr.MustRun("create or replace view " + theirs + " as select id from " + theirs + "_S");
  hr.MustRun("create or replace view " + pub + "_H as select id from " + pub + "_S");
  for (const std::string &view : {own, pub}) {
    EXPECT_EQ("7", Ora(c, "select id from " + view)) << view;
    c.MustRun("grant select on " + view + " to hr");
    EXPECT_EQ("7", Ora(hr, "select id from scott." + view)) << view;
  }
  for (const std::string &view : {theirs, pub + "_H"}) {
    EXPECT_EQ("7", Ora(hr, "select id from " + view)) << view;
    hr.MustRun("grant select on " + view + " to scott");
    EXPECT_EQ("7", Ora(c, "select id from hr." + view)) << view;
  }
  hr.MustRun("drop view " + theirs);
  hr.MustRun("drop view " + pub + "_H");
  c.MustRun("drop public synonym " + pub + "_S");
}

// Arrays of binary, narrow and wide text of different lengths per row: each
// row arrives with its own length, a value that fills its whole element
// with no terminator keeps its last character.
TEST_P(DmExec, ParameterArraysKeepEachRowsLength) {
  const std::string t = T("ex_lens");
  c.Table(t, "id number(5), r raw(16), v varchar2(16), w nvarchar2(16)");
  constexpr int kRows = 3;
  SQLINTEGER ids[kRows] = {1, 2, 3};
  unsigned char bin[kRows][8] = {{0x01}, {}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};
  SQLLEN binLen[kRows] = {1, SQL_NULL_DATA, 5};
  char txt[kRows][6] = {{'a', 'b', 'c'}, {'1', '2', '3', '4', '5', '6'}, {'z'}};
  SQLLEN txtLen[kRows] = {3, 6, SQL_NTS};
  SQLWCHAR wide[kRows][4] = {{0x48, 0xE9}, {0x20AC, 0x41, 0x42, 0x43}, {}};
  SQLLEN wideLen[kRows] = {4, 8, 0};
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(kRows), 0));
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
  SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, bin, 8, binLen);
  SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, txt, 6, txtLen);
  SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, wide, sizeof wide[0], wideLen);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("insert into " + t + " values (?, ?, ?, ?)"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLLEN n = 0;
  SQLRowCount(h, &n);
  EXPECT_EQ(n, kRows);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ((Rows{{"1", "01", "abc", "H\xC3\xA9"},
                  {"2", "<NULL>", "123456", "\xE2\x82\xAC" "ABC"},
                  {"3", "AABBCCDDEE", "z", "<NULL>"}}),
            c.Query("select id, rawtohex(r), v, w from " + t + " order by id"));
}

// ---- Translation -------------------------------------------------------------

std::string NativeSql(SQLHDBC dbc, const std::string &in, SQLRETURN *rc = nullptr) {
  char buf[1024] = "";
  SQLINTEGER len = -1;
  SQLRETURN r = SQLNativeSql(dbc, Text(in), SQL_NTS, Out(buf), sizeof buf, &len);
  if (rc) *rc = r;
  EXPECT_EQ(r, SQL_SUCCESS) << in << ": " << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(len, static_cast<SQLINTEGER>(std::strlen(buf))) << in;
  return buf;
}

TEST_P(DmExec, NativeSqlShowsTheTranslation) {
  struct {
    const char *in, *out;
  } cases[] = {
      // Scalar functions: the template with the argument list as written.
      {"select {fn UCASE(name)} from t", "select  nls_upper(name) from t"},
      {"select {fn lcase(name)} from t", "select  nls_lower(name) from t"},
      {"select {fn now()} from t", "select  sysdate from t"},
      {"select {fn log10(x)} from t", "select  log(10,(x)) from t"},
      {"select {fn ifnull(a, 0)} from t", "select  nvl(a, 0) from t"},
      {"select {fn substring(s, 1, 2)} from t", "select  substr(s, 1, 2) from t"},
      {"select {fn length(s)} from t", "select  length(rtrim((s))) from t"},
      {"select {fn month(d)} from t", "select  to_number(to_char((d),'MM')) from t"},
      {"select {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)} from t",
       "select  DARODO7.TIMESTAMPADD('SQL_TSI_DAY', 1, d) from t"},
      {"select {fn myfunc(a)} from t", "select  myfunc(a) from t"},
      {"select {fn ucase({fn ltrim(?)})} from t", "select  nls_upper( ltrim(:1)) from t"},
      // Date, time and timestamp literals.
      {"select * from t where d = {d '2001-02-03'}", "select * from t where d = TO_DATE('02032001','MMDDYYYY')"},
      {"select * from t where d = {t '04:05:06'}", "select * from t where d = TO_DATE('040506','HH24MISS')"},
      {"select * from t where d = {ts '2001-02-03 04:05:06.7'}",
       "select * from t where d = TO_TIMESTAMP('02032001040506.7','MMDDYYYYHH24MISS.FF')"},
      // Outer join, LIKE escape, CONVERT.
      {"select * from {oj a LEFT OUTER JOIN b ON a.x=b.x}", "select * from a LEFT JOIN b ON a.x=b.x"},
      {"select a from t where a like 'x\\_%' {escape '\\'}", "select a from t where a like 'x\\_%' ESCAPE '\\'"},
      {"select {fn CONVERT(col, SQL_INTEGER)} from t", "select trunc(to_number(col)) from t"},
      {"select {fn CONVERT(col, SQL_VARCHAR)} from t", "select to_char(col) from t"},
      {"select {fn CONVERT(col, SQL_BINARY)} from t", "select col from t"},
      // Markers are numbered in order; a quoted "?" stays.
      {"select * from t where a = ? and b = '?' and c = ?", "select * from t where a = :1 and b = '?' and c = :2"},
      {"update t set a = ?, b = ? where c = ?", "update t set a = :1, b = :2 where c = :3"},
      // Procedure calls and the comment-bracket form of an escape.
      {"{call p(?, ?)}", "p(:1, :2)"},
      {"{?=call f(?)}", ":1:=f(:2)"},
      {"select --*(fn ucase(x)--*) from t", "select  nls_upper(x) from t"},
      // ROWID in the select list.
      {"select rowid, a from t", "select rowidtochar(ROWID) as \"rowid\", a from t"},
      {"select x as rowid, y from t", "select x as rowid, y from t"},
      // FROM inside quotes or next to multi-byte characters is not the
      // FROM of the query; the text around it stays byte for byte.
      {"select 'a from b', \"\xC3\xA9" "from\xC3\xA9\" from t", "select 'a from b', \"\xC3\xA9" "from\xC3\xA9\" from t"},
      {"select a \xC3\xA9 from t", "select a \xC3\xA9 from t"},
      // Text that needs no translation, with UTF-8, comes back unchanged.
      {"insert into t values ('h\xC3\xA9llo \xE2\x82\xAC')", "insert into t values ('h\xC3\xA9llo \xE2\x82\xAC')"},
  };
  for (auto &k : cases) EXPECT_EQ(NativeSql(c.dbc, k.in), k.out) << k.in;
}

// SQL text given with its length and holding a NUL is refused whole (as
// Oracle refuses the character, ORA-00911), by every entry that takes SQL
// text: it never runs as the part before the NUL, which here would delete
// every row.
TEST_P(DmExec, SqlTextHoldingANulIsRefused) {
  const std::string t = T("ex_nul");
  c.Table(t, "a number(10), b number(10)");
  c.MustRun("insert into " + t + " values (1, 1)");
  c.MustRun("insert into " + t + " values (2, 999)");
  const std::string sql = "delete from " + t + " where 1=1" + std::string(1, '\0') + " and b = 999";
  const auto len = static_cast<SQLINTEGER>(sql.size());
  const auto refused = [&](SQLSMALLINT type, SQLHANDLE h, SQLRETURN rc, const char *what) {
    EXPECT_EQ(rc, SQL_ERROR) << what;
    const auto recs = harness::DmDiags(type, h);
    ASSERT_FALSE(recs.empty()) << what;
    EXPECT_EQ(recs[0].state, "42000") << what;
    EXPECT_EQ(recs[0].native, 911) << what;
  };
  SQLHSTMT h = c.Stmt();
  refused(SQL_HANDLE_STMT, h, SQLExecDirect(h, Text(sql), len), "SQLExecDirect");
  refused(SQL_HANDLE_STMT, h, SQLPrepare(h, Text(sql), len), "SQLPrepare");
  EXPECT_EQ(SQLExecute(h), SQL_ERROR);  // nothing was prepared
  char out[128];
  SQLINTEGER outLen = 0;
  refused(SQL_HANDLE_DBC, c.dbc, SQLNativeSql(c.dbc, Text(sql), len, Out(out), sizeof out, &outLen), "SQLNativeSql");
  // Wide text with a U+0000 unit.
  std::basic_string<SQLWCHAR> wide = harness::ToW(sql.substr(0, sql.find('\0')));
  wide.push_back(0);
  wide += harness::ToW(sql.substr(sql.find('\0') + 1));
  const auto wlen = static_cast<SQLINTEGER>(wide.size());
  refused(SQL_HANDLE_STMT, h, SQLExecDirectW(h, wide.data(), wlen), "SQLExecDirectW");
  refused(SQL_HANDLE_STMT, h, SQLPrepareW(h, wide.data(), wlen), "SQLPrepareW");
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ((Rows{{"1", "1"}, {"2", "999"}}), c.Query("select a, b from " + t + " order by a"));
  // The same text with its length up to the NUL runs as written.
  h = c.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), static_cast<SQLINTEGER>(sql.find('\0')))))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ(Rows{}, c.Query("select a, b from " + t));
}

TEST_P(DmExec, NativeSqlCutsWithTheFullLength) {
  const std::string in = "select * from t where a = ?";
  const std::string out = "select * from t where a = :1";
  char buf[64];
  SQLINTEGER len = -1;
  // One byte short: the copy is cut with a NUL in the last byte.
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSql(c.dbc, Text(in), SQL_NTS, Out(buf), static_cast<SQLINTEGER>(out.size()), &len));
  EXPECT_EQ(len, static_cast<SQLINTEGER>(out.size()));
  EXPECT_EQ(std::string(buf), out.substr(0, out.size() - 1));
  EXPECT_EQ(FirstState(SQL_HANDLE_DBC, c.dbc), "01004");
  // Exactly big enough; no buffer at all gives the length.
  EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(c.dbc, Text(in), SQL_NTS, Out(buf), static_cast<SQLINTEGER>(out.size() + 1), &len));
  EXPECT_EQ(std::string(buf), out);
  len = -1;
  EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(c.dbc, Text(in), SQL_NTS, nullptr, 0, &len));
  EXPECT_EQ(len, static_cast<SQLINTEGER>(out.size()));
  // A text with a given length is taken up to it.
  EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(c.dbc, Text(in + " and b = ?"), static_cast<SQLINTEGER>(in.size()), Out(buf), sizeof buf, &len));
  EXPECT_EQ(std::string(buf), out);
  // Only escapes are translated: a SELECT without FROM comes back as it
  // is, for the database to refuse when it runs.
  EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(c.dbc, Text("SELECT 1"), SQL_NTS, Out(buf), sizeof buf, &len));
  EXPECT_STREQ(buf, "SELECT 1");
}

// Statements far beyond 16-bit sizes translate and run whole. SQLNativeSql
// hands out at most 65534 bytes (the agent's buffer is counted in 16 bits):
// lengths up to 65535 are exact, a longer translation is reported cut.
TEST_P(DmExec, LongStatementsTranslateAndRun) {
  const std::string t = T("ex_long");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (7)");
  std::string sql = "select count(*) from " + t + " where a in (?";
  std::string want = "select count(*) from " + t + " where a in (:1";
  for (int i = 0; i < 6000; ++i) {
    sql += ", {fn abs(-" + std::to_string(i) + ")}";
    want += ",  abs(-" + std::to_string(i) + ")";
  }
  sql += ")";
  want += ")";
  ASSERT_GT(want.size(), 66000u);
  std::vector<char> buf(want.size() + 100);
  SQLINTEGER len = -1;
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
            SQLNativeSql(c.dbc, Text(sql), SQL_NTS, Out(buf.data()), static_cast<SQLINTEGER>(buf.size()), &len));
  EXPECT_EQ(FirstState(SQL_HANDLE_DBC, c.dbc), "01004");
  EXPECT_GE(len, 65534);
  EXPECT_EQ(std::string(buf.data()), want.substr(0, 65534));
  len = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLNativeSql(c.dbc, Text(sql), SQL_NTS, nullptr, 0, &len)));
  EXPECT_GE(len, 65534);
  // A translation between 32 and 64 KiB: whole, and its length when cut.
  const std::string mid = want.substr(0, 40000);
  len = -1;
  EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(c.dbc, Text(mid), SQL_NTS, Out(buf.data()), static_cast<SQLINTEGER>(buf.size()), &len));
  EXPECT_EQ(len, 40000);
  EXPECT_EQ(std::string(buf.data()), mid);
  len = -1;
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSql(c.dbc, Text(mid), SQL_NTS, Out(buf.data()), 100, &len));
  EXPECT_EQ(std::string(buf.data()), mid.substr(0, 99));
  EXPECT_EQ(len, 40000);
  // The whole statement runs.
  SQLHSTMT h = c.Stmt();
  SQLINTEGER a = 7;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(h));
  SQLINTEGER n = 0;
  SQLGetData(h, 1, SQL_C_LONG, &n, 0, nullptr);
  EXPECT_EQ(n, 1);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_P(DmExec, EscapesRunOnTheDatabase) {
  const std::string t = T("ex_esc");
  c.Table(t, "id number(10), s varchar2(20), d date, n number(10,2)");
  c.MustRun("insert into " + t + " values (1, ' Ab', {ts '2001-02-03 04:05:06'}, 2.5)");
  c.MustRun("insert into " + t + " values (2, NULL, {d '1999-12-31'}, -3)");
  c.MustRun("create table " + t + "_o (id number(10), v varchar2(5))");
  c.MustRun("insert into " + t + "_o values (1, 'one')");
  struct {
    std::string sql;
    Rows want;
  } cases[] = {
      {"select {fn ucase(s)}, {fn lcase(s)} from " + t + " where id = 1", {{" AB", " ab"}}},
      {"select {fn ltrim(s)}, {fn length(s)} from " + t + " where id = 1", {{"Ab", "3"}}},
      {"select {fn ifnull(s, 'none')} from " + t + " order by id", {{" Ab"}, {"none"}}},
      {"select {fn substring(s, 2, 2)}, {fn concat(s, 'x')} from " + t + " where id = 1", {{"Ab", " Abx"}}},
      {"select {fn abs(n)}, {fn mod(id, 2)}, {fn sign(n)} from " + t + " order by id", {{"2.5", "1", "1"}, {"3", "0", "-1"}}},
      {"select {fn floor(n)}, {fn ceiling(n)}, {fn round(n, 0)} from " + t + " where id = 1", {{"2", "3", "3"}}},
      {"select {fn year(d)}, {fn month(d)}, {fn dayofmonth(d)} from " + t + " order by id",
       {{"2001", "2", "3"}, {"1999", "12", "31"}}},
      {"select {fn hour(d)}, {fn minute(d)}, {fn second(d)} from " + t + " where id = 1", {{"4", "5", "6"}}},
      {"select id from " + t + " where d = {d '1999-12-31'}", {{"2"}}},
      {"select id from " + t + " where d = {ts '2001-02-03 04:05:06'}", {{"1"}}},
      {"select id from " + t + " where to_char(d, 'HH24:MI:SS') = to_char({t '04:05:06'}, 'HH24:MI:SS')", {{"1"}}},
      {"select {fn CONVERT(n, SQL_INTEGER)}, {fn CONVERT(id, SQL_VARCHAR)} from " + t + " order by id",
       {{"2", "1"}, {"-3", "2"}}},
      {"select a.id, b.v from {oj " + t + " a LEFT OUTER JOIN " + t + "_o b ON a.id=b.id} order by a.id",
       {{"1", "one"}, {"2", "<NULL>"}}},
      {"select id from " + t + " where s like '%A%' {escape '\\'} order by id", {{"1"}}},
      {"select {fn user()} from dual", {{"SCOTT"}}},
      {"select {fn CONVERT({fn char(65)}, SQL_CHAR)} from dual", {{"A"}}},
      // Escape keywords, interval names and type names are written in any case.
      {"select {FN timestampadd(sql_tsi_day, 1, d)} from " + t + " where id = 2", {{"2000-01-01 00:00:00"}}},
      {"select {fn TimestampDiff(Sql_Tsi_Month, {D '1999-12-31'}, d)} from " + t + " where id = 1", {{"13"}}},
      {"select {Fn convert(n, sql_integer)} from " + t + " where id = 1", {{"2"}}},
      {"select id from " + t + " where d = {TS '2001-02-03 04:05:06'}", {{"1"}}},
      {"select a.id from {OJ " + t + " a left outer join " + t + "_o b on a.id=b.id} order by a.id", {{"1"}, {"2"}}},
      {"select id from " + t + " where s like '%A%' {ESCAPE '\\'}", {{"1"}}},
  };
  for (auto &k : cases) EXPECT_EQ(c.Query(k.sql), k.want) << k.sql;
  // The select-list ROWID arrives as text, named after the item.
  SQLHSTMT h = c.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select rowid, id from " + t + " where id = 1"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  char name[32] = "";
  SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(h, 1, Out(name), sizeof name, &nameLen, &type, &size, &digits, &nullable));
  EXPECT_STRCASEEQ(name, "rowid");
  EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_CHAR || type == SQL_WVARCHAR || type == SQL_WCHAR) << type;
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(h));
  char rowid[64] = "";
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, rowid, sizeof rowid, &ind)));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  ASSERT_GT(ind, 0);
  // ... and finds its row again.
  EXPECT_EQ("1", c.One("select id from " + t + " where rowid = '" + std::string(rowid) + "'"));
  // Markers become :n and bind by position.
  h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("select id from " + t + " where id = ? or n = ? order by id"), SQL_NTS));
  SQLINTEGER id = 2;
  double n = 2.5;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &n, 0, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  int rows = 0;
  while (SQLFetch(h) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 2);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  c.MustRun("drop table " + t + "_o");
}

// Oracle's alternative quoting: a quote, a marker, braces or a comma inside
// are the literal's text, with every delimiter Oracle takes, in the select
// list, the WHERE clause and an escape's arguments.
TEST_P(DmExec, AlternativeQuotingReadsAsOracleReadsIt) {
  struct {
    const char *sql;
    Rows want;
  } cases[] = {
      {"select q'[it's]' from dual", {{"it's"}}},
      {"select q'<x'y>', Q'(a)b)', q'{it's {fn ucase(x)}, ?}' from dual", {{"x'y", "a)b", "it's {fn ucase(x)}, ?"}}},
      {"select q'!a'b!', nq'#c'#' from dual where q'|'|' = ''''", {{"a'b", "c'"}}},
      {"select {fn ucase(q'[it's]')} from dual", {{"IT'S"}}},
  };
  for (auto &k : cases) EXPECT_EQ(c.Query(k.sql), k.want) << k.sql;
}

// A column of an inline view or a view is described as the expression it
// comes from (a number stays a number, not text), with its value as that type.
TEST_P(DmExec, ViewColumnsKeepTheTypesOfTheirExpressions) {
  const std::string v = T("ex_vw");
  c.MustRun("create or replace view " + v + " as select 1 n, count(*) c from dual");
  const struct {
    std::string plain, wrapped;
  } cases[] = {
      {"select 1 n, count(*) c from dual", "select n, c from (select 1 n, count(*) c from dual)"},
      {"select 1 n, count(*) c from dual", "select * from (select * from (select 1 n, count(*) c from dual))"},
      {"select sysdate d, 2.5 x from dual", "select v.d, x from (select sysdate d, 2.5 x from dual) v"},
      {"select 1 n, count(*) c from dual", "select n, c from " + v},
      {"select 1 n, count(*) c from dual", "select * from " + v},
  };
  const auto describe = [&](const std::string &sql) {
    std::vector<std::tuple<SQLSMALLINT, SQLULEN, SQLSMALLINT>> cols;
    SQLHSTMT h = c.Stmt();
    EXPECT_EQ(SQL_SUCCESS, SQLPrepare(h, Text(sql), SQL_NTS)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLSMALLINT n = 0;
    SQLNumResultCols(h, &n);
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
      char name[64];
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      EXPECT_EQ(SQL_SUCCESS, SQLDescribeCol(h, i, Out(name), sizeof name, &nameLen, &type, &size, &digits, &nullable));
      cols.emplace_back(type, size, digits);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return cols;
  };
  for (const auto &k : cases) {
    const auto want = describe(k.plain);
    EXPECT_EQ(2u, want.size()) << k.plain;
    EXPECT_EQ(want, describe(k.wrapped)) << k.wrapped;
  }
  SQLHSTMT h = c.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select c from " + v), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr));
  EXPECT_TRUE(type == SQL_DECIMAL || type == SQL_NUMERIC || type == SQL_DOUBLE) << type;
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  c.MustRun("drop view " + v);
}

// ---- Statement options and results ----------------------------------------

TEST_P(DmExec, MaxRowsNoScanAndQueriesPerParameterRow) {
  const std::string t = T("ex_opts");
  c.Table(t, "a number(10), b varchar2(10)");
  for (int i = 1; i <= 7; ++i) c.MustRun("insert into " + t + " values (" + std::to_string(i) + ", 'r')");
  // SQL_ATTR_MAX_ROWS caps what a query returns.
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, P(5), 0));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select a from " + t + " order by a"), SQL_NTS)));
  int rows = 0;
  while (SQLFetch(h) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 5);
  SQLFreeHandle(SQL_HANDLE_STMT, h);

  // SQL_ATTR_NOSCAN: the text goes to the database as written, so an
  // escape is not translated and the database refuses it.
  h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_NOSCAN, P(SQL_NOSCAN_ON), 0));
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("select {fn ucase(b)} from " + t), SQL_NTS));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select count(*) from " + t), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);

  // A query with an array of 3 parameter rows: one result per row, reached
  // with SQLMoreResults.
  h = c.Stmt();
  SQLINTEGER keys[3] = {2, 9, 5};
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(3), 0));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select count(*), max(a) from " + t + " where a <= ?"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  std::vector<std::string> counts;
  SQLRETURN rc;
  do {
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(h)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    char n[16] = "";
    SQLGetData(h, 1, SQL_C_CHAR, n, sizeof n, nullptr);
    counts.push_back(n);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(h));
  } while ((rc = SQLMoreResults(h)) == SQL_SUCCESS);
  EXPECT_EQ(rc, SQL_NO_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "7", "5"}));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_P(DmExec, EmptyStringIsntNull) {
  const std::string t = T("ex_empty");
  c.Table(t, "a number(10), s varchar2(10)");
  Conn e;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e.env), SQL_SUCCESS);
  SQLSetEnvAttr(e.env, SQL_ATTR_ODBC_VERSION, P(SQL_OV_ODBC3), 0);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, e.env, &e.dbc), SQL_SUCCESS);
  const std::string in = std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;EMPTY_STRING_ISNT_NULL=Yes";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(e.dbc, nullptr, Text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
      << harness::DmDiagText(SQL_HANDLE_DBC, e.dbc);
  // '' is stored as one blank and read back as the empty string; two blanks
  // stay two blanks; without the option '' is NULL, as Oracle has it.
  e.MustRun("insert into " + t + " values (1, '')");
  e.MustRun("insert into " + t + " values (2, '  ')");
  c.MustRun("insert into " + t + " values (3, '')");
  EXPECT_EQ((Rows{{"1", ""}, {"2", "  "}, {"3", "<NULL>"}}), e.Query("select a, s from " + t + " order by a"));
  EXPECT_EQ((Rows{{"1", " "}, {"2", "  "}, {"3", "<NULL>"}}), c.Query("select a, s from " + t + " order by a"));
  EXPECT_EQ((Rows{{"1"}}), e.Query("select a from " + t + " where s = ''"));
  char buf[64] = "";
  ASSERT_EQ(SQL_SUCCESS, SQLNativeSql(e.dbc, Text("update t set s = '' where x = ''''"), SQL_NTS, Out(buf), sizeof buf, nullptr));
  EXPECT_STREQ(buf, "update t set s = ' ' where x = ''''");
}

TEST_P(DmExec, ProcedureCallsAreRefusedCleanly) {
  SQLHSTMT h = c.Stmt();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call p(?)}"), SQL_NTS));
  EXPECT_FALSE(FirstState(SQL_HANDLE_STMT, h).empty());
  // The statement and connection go on.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select 1 from dual"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A query that begins with WITH returns its rows, also on a read-only
// connection.
TEST_P(DmExec, QueriesBeginningWithWith) {
  const std::string t = T("ex_with");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (3)");
  c.MustRun("insert into " + t + " values (4)");
  const std::string q = "with x as (select a from " + t + " where a > ?) select a * 2 from x order by 1";
  SQLHSTMT h = c.Stmt();
  SQLINTEGER from = 3;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(q), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLSMALLINT cols = 0;
  SQLNumResultCols(h, &cols);
  EXPECT_EQ(cols, 1);
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(h)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLINTEGER v = 0;
  SQLGetData(h, 1, SQL_C_LONG, &v, 0, nullptr);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(SQL_NO_DATA, SQLFetch(h));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  Conn ro;
  ASSERT_TRUE(ro.Open(GetParam(), {{SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY}}));
  EXPECT_EQ((Rows{{"6"}, {"8"}}), ro.Query("WITH x AS (SELECT a FROM " + t + ") SELECT a * 2 FROM x ORDER BY 1"));
}

// ---- Transactions ------------------------------------------------------------

TEST_P(DmExec, AutocommitOnAndOffWithCommitAndRollback) {
  const std::string t = T("ex_txn");
  c.Table(t, "a number(10)");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  const std::string count = "select count(*) from " + t;

  // Autocommit on (the default): each statement is committed by itself.
  SQLUINTEGER ac = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr));
  EXPECT_EQ(ac, SQL_AUTOCOMMIT_ON);
  c.MustRun("insert into " + t + " values (1)");
  EXPECT_EQ("1", other.One(count));

  // Off: the other connection sees nothing until the commit.
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0));
  c.MustRun("insert into " + t + " values (2)");
  c.MustRun("update " + t + " set a = 10 where a = 1");
  EXPECT_EQ("2", c.One(count));
  EXPECT_EQ((Rows{{"1"}}), other.Query("select a from " + t));
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT)) << harness::DmDiagText(SQL_HANDLE_DBC, c.dbc);
  EXPECT_EQ((Rows{{"2"}, {"10"}}), other.Query("select a from " + t + " order by a"));

  // Rolled back: gone for both, also work of a prepared statement.
  c.MustRun("insert into " + t + " values (3)");
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("delete from " + t + " where a = 2"), SQL_NTS));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ((Rows{{"3"}, {"10"}}), c.Query("select a from " + t + " order by a"));
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK)) << harness::DmDiagText(SQL_HANDLE_DBC, c.dbc);
  EXPECT_EQ((Rows{{"2"}, {"10"}}), c.Query("select a from " + t + " order by a"));
  EXPECT_EQ((Rows{{"2"}, {"10"}}), other.Query("select a from " + t + " order by a"));

  // The environment's SQLEndTran commits its connections too.
  c.MustRun("insert into " + t + " values (4)");
  EXPECT_EQ("2", other.One(count));
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_ENV, c.env, SQL_COMMIT));
  EXPECT_EQ("3", other.One(count));

  // Switching autocommit back on commits what is open.
  c.MustRun("insert into " + t + " values (5)");
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0));
  EXPECT_EQ("4", other.One(count));
  c.MustRun("insert into " + t + " values (6)");
  EXPECT_EQ("5", other.One(count));

  // Rollback with autocommit on, as pools and Node's odbc package do before
  // each disconnect: nothing to undo, a plain success, nothing sent; the
  // disconnect that follows succeeds.
  const unsigned rollbacks = ocilite_test_calls(OCILITE_T_ROLLBACK);
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK)) << harness::DmDiagText(SQL_HANDLE_DBC, c.dbc);
  EXPECT_EQ(rollbacks, ocilite_test_calls(OCILITE_T_ROLLBACK));
  EXPECT_EQ("5", other.One(count));
  EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(c.dbc));
  EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, c.dbc));
  c.dbc = SQL_NULL_HDBC;
}

// In autocommit mode a DML statement is committed by its own execute: an
// array of 10 rows is one execute with no separate commit, and a warning
// from that execute reports success with its record, the row committed.
TEST_P(DmExec, AutocommitCommitsWithTheExecute) {
  const std::string t = T("ex_txn1");
  c.Table(t, "a number(10)");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  SQLHSTMT h = c.Stmt();
  SQLINTEGER vals[10];
  for (int i = 0; i < 10; ++i) vals[i] = i + 1;
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(10), 0));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, vals, 0, nullptr));
  const unsigned executes = ocilite_test_calls(OCILITE_T_EXECUTE), commits = ocilite_test_calls(OCILITE_T_COMMIT);
  ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text("insert into " + t + " values (?)"), SQL_NTS))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_EQ(ocilite_test_calls(OCILITE_T_EXECUTE), executes + 1);
  EXPECT_EQ(ocilite_test_calls(OCILITE_T_COMMIT), commits);
  SQLLEN n = 0;
  SQLRowCount(h, &n);
  EXPECT_EQ(n, 10);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ("10", other.One("select count(*) from " + t));

  h = c.Stmt();
  ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, 24347, 1, nullptr);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLExecDirect(h, Text("insert into " + t + " values (11)"), SQL_NTS));
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_STMT, h).find("ORA-24347"), std::string::npos)
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLRowCount(h, &n);
  EXPECT_EQ(n, 1);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ("11", other.One("select count(*) from " + t));
}

// A parameter array that fails at a row in autocommit ends at once and
// alike whether it ran as one array or row by row (a value too long for an
// array bind): the rows before the failing one are committed by the same
// call, as the sets processed and the statuses say, the failing row and those after it are
// not there, and nothing stays open: another connection writes to the table
// without waiting, and a later statement on this connection changes nothing.
TEST_P(DmExec, AFailingParameterArrayInAutocommitEndsAtOnceAlikeOnBothPaths) {
  const std::string t = T("ex_arrfail");
  c.Table(t, "id number(5) primary key, l long");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  constexpr int kRows = 4;
  const std::string big(70000, 'x');
  for (bool rowByRow : {false, true}) {
    SCOPED_TRACE(rowByRow ? "row by row" : "one array");
    c.MustRun("delete from " + t);
    // The third row repeats the second's key.
    SQLINTEGER ids[kRows] = {1, 2, 2, 3};
    std::vector<std::string> vals(kRows, "short");
    if (rowByRow) vals[1] = big;
    const size_t width = big.size() + 1;
    std::vector<char> buf(width * kRows, '\0');
    SQLLEN lens[kRows];
    for (int r = 0; r < kRows; ++r) {
      std::memcpy(buf.data() + r * width, vals[r].data(), vals[r].size());
      lens[r] = static_cast<SQLLEN>(vals[r].size());
    }
    SQLULEN processed = 0;
    SQLUSMALLINT status[kRows] = {};
    SQLHSTMT h = c.Stmt();
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(kRows), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0));
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0, buf.data(),
                     static_cast<SQLLEN>(width), lens);
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("insert into " + t + " values (?, ?)"), SQL_NTS));
    EXPECT_NE(harness::DmDiagText(SQL_HANDLE_STMT, h).find("ORA-00001"), std::string::npos)
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // The sets processed count the failing one; the rows after it were
    // never used.
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT want[kRows] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(status[r], want[r]) << r;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ((Rows{{"1"}, {"2"}}), other.Query("select id from " + t + " order by id"));
    // Nothing holds the table: another connection writes to it at once.
    EXPECT_EQ(SQL_SUCCESS, other.Run("insert into " + t + " values (7, 'other')"));
    EXPECT_EQ(SQL_SUCCESS, other.Run("delete from " + t + " where id = 7"));
    c.MustRun("delete from " + t + " where id = 9");
    EXPECT_EQ((Rows{{"1"}, {"2"}}), other.Query("select id from " + t + " order by id"));
    // The same rows without the repeated key go in whole, by the same call.
    c.MustRun("delete from " + t);
    ids[2] = 5;
    h = c.Stmt();
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(kRows), 0));
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0, buf.data(),
                     static_cast<SQLLEN>(width), lens);
    EXPECT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text("insert into " + t + " values (?, ?)"), SQL_NTS))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ("4", other.One("select count(*) from " + t));
  }
}

// A prepare answering with a warning did its work: SQLPrepare reports
// SQL_SUCCESS_WITH_INFO with the ORA- text, and the statement runs.
TEST_P(DmExec, PrepareWarningReachesTheApplication) {
  const std::string t = T("ex_warn");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (1)");
  SQLHSTMT h = c.Stmt();
  ocilite_test_fault(OCILITE_T_PREPARE, 1, 1, 24347, 1, nullptr);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLPrepare(h, Text("select a from " + t), SQL_NTS));
  const std::string diag = harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_NE(diag.find("ORA-24347"), std::string::npos) << diag;
  ocilite_test_reset();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_EQ(SQLFetch(h), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Commit and rollback that answer with a warning did their work: SQLEndTran
// reports SQL_SUCCESS_WITH_INFO with the ORA- text; one that fails reports
// SQL_ERROR with it and the transaction stays to be ended.
TEST_P(DmExec, CommitAndRollbackWarningsAndFailuresKeepTheirText) {
  const std::string t = T("ex_endwarn");
  c.Table(t, "a number(10)");
  Conn manual, other;
  ASSERT_TRUE(manual.Open(GetParam(), {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF}}));
  ASSERT_TRUE(other.Open(GetParam()));
  // unixODBC asks the driver for its cursor behaviour after a connection's
  // first commit and first rollback, which clears that call's diagnostics
  // before the application can read them: one of each first.
  EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, SQL_COMMIT));
  EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, SQL_ROLLBACK));
  struct Case {
    SQLSMALLINT how;
    int kind, warning;
    SQLRETURN rc;
    const char *seen;  // rows another session sees right after
  } cases[] = {
      {SQL_ROLLBACK, OCILITE_T_ROLLBACK, 1, SQL_SUCCESS_WITH_INFO, "0"},
      {SQL_COMMIT, OCILITE_T_COMMIT, 1, SQL_SUCCESS_WITH_INFO, "1"},
      {SQL_COMMIT, OCILITE_T_COMMIT, 0, SQL_ERROR, "0"},
      {SQL_ROLLBACK, OCILITE_T_ROLLBACK, 0, SQL_ERROR, "0"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.how == SQL_COMMIT ? "commit" : "rollback") + (k.warning ? " warning" : " failure"));
    manual.MustRun("insert into " + t + " values (2)");
    ocilite_test_fault(k.kind, 1, 1, 24347, k.warning, nullptr);
    EXPECT_EQ(k.rc, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, k.how));
    const std::string diag = harness::DmDiagText(SQL_HANDLE_DBC, manual.dbc);
    EXPECT_NE(diag.find("ORA-24347"), std::string::npos) << diag;
    ocilite_test_reset();
    EXPECT_EQ(k.seen, other.One("select count(*) from " + t));
    // Whatever is left of the transaction ends; the table empties again.
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, SQL_ROLLBACK));
    manual.MustRun("delete from " + t);
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, SQL_COMMIT));
  }
}

// A logoff or the rollback before it that fails or warns still
// disconnects: SQLDisconnect answers SQL_SUCCESS_WITH_INFO with the ORA- text
// (a failure's as 01002), and the handle connects again.
TEST_P(DmExec, FailedLogoffIsADisconnectWithItsText) {
  const std::string t = T("ex_logoff");
  c.Table(t, "a number(10)");
  struct Case {
    int kind, warning, ora;
    bool open;           // a transaction is open: the disconnect rolls it back
    const char *state;   // of the first record; "" any
  } cases[] = {
      {OCILITE_T_SESSION_END, 0, 3113, false, "01002"},
      {OCILITE_T_SESSION_END, 1, 24345, false, ""},
      {OCILITE_T_ROLLBACK, 1, 24345, true, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.kind) + (k.warning ? " warning" : " failure"));
    Conn d;
    ASSERT_TRUE(d.Open(GetParam(), {{SQL_ATTR_AUTOCOMMIT, k.open ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON}}));
    if (k.open) d.MustRun("insert into " + t + " values (1)");
    ocilite_test_fault(k.kind, 1, 1, k.ora, k.warning, nullptr);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDisconnect(d.dbc));
    ocilite_test_reset();
    const auto recs = harness::DmDiags(SQL_HANDLE_DBC, d.dbc);
    ASSERT_FALSE(recs.empty());
    if (*k.state) {
      EXPECT_EQ(k.state, recs[0].state);
    }
    const std::string ora = "ORA-" + std::to_string(100000 + k.ora).substr(1);
    EXPECT_NE(recs[0].message.find(ora), std::string::npos) << recs[0].message;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(d.dbc, Text(GetParam()), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS)))
        << harness::DmDiagText(SQL_HANDLE_DBC, d.dbc);
    EXPECT_EQ("0", d.One("select count(*) from " + t));
  }
}

// Through the Driver Manager too: an unknown SQL type is refused when bound,
// never run; an unknown C type likewise.
TEST_P(DmExec, UnknownTypesAreRefusedWhenBound) {
  SQLHSTMT h = c.Stmt();
  SQLINTEGER value = 1;
  SQLLEN ind = 0;
  EXPECT_EQ(SQL_ERROR, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, 9999, 10, 0, &value, 0, &ind));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HY004") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_EQ(SQL_ERROR, SQLBindCol(h, 1, 9999, &value, sizeof value, &ind));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HY003") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Each OCI handle a connect makes failing in turn: OCI has no text for
// that, so the connect fails with HY001, never 08004 or a bare general
// error; nothing is left behind, and once no allocation fails it connects.
TEST_P(DmExec, AConnectWhoseHandleCannotBeMadeIsOutOfMemory) {
  bool connected = false;
  int refused = 0;
  for (int nth = 1; nth <= 20 && !connected; ++nth) {
    SCOPED_TRACE(nth);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, P(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    ocilite_test_fault(OCILITE_T_HANDLE_ALLOC, nth, 1, 1019, 0, nullptr);
    const SQLRETURN rc =
        SQLConnect(dbc, Text(GetParam()), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS);
    ocilite_test_reset();
    connected = SQL_SUCCEEDED(rc);
    if (connected) {
      EXPECT_EQ("1", dm_db::One(dbc, "select count(*) from dual"));
      SQLDisconnect(dbc);
    } else {
      ++refused;
      EXPECT_EQ(FirstState(SQL_HANDLE_DBC, dbc), "HY001") << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  EXPECT_TRUE(connected);
  EXPECT_GE(refused, 4);  // service context, server, session and transaction at least
}

TEST_P(DmExec, AutocommitOffBeforeConnect) {
  const std::string t = T("ex_txn0");
  c.Table(t, "a number(10)");
  Conn manual, other;
  ASSERT_TRUE(manual.Open(GetParam(), {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF}}));
  ASSERT_TRUE(other.Open(GetParam()));
  manual.MustRun("insert into " + t + " values (1)");
  EXPECT_EQ("0", other.One("select count(*) from " + t));
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, manual.dbc, SQL_COMMIT));
  EXPECT_EQ("1", other.One("select count(*) from " + t));
}

// A transfer between two users' schemas commits whole: a process killed at
// any write of its commit leaves both schemas with the transfer or neither,
// as a fresh logon reads them, and once the commit has answered both hold
// it. A connection made before the process died reads it the same, and a
// change it then makes to a row of the transfer stays.
TEST_P(DmExec, ATransactionOverTwoSchemasIsWholeWhereverTheProcessDies) {
  const std::string t = T("tx_acct");
  Conn alice, bob;
  OpenAs(alice, GetParam(), "tx_alice", "Secret1");
  OpenAs(bob, GetParam(), "tx_bob", "Secret1");
  for (Conn *who : {&alice, &bob}) {
    who->Table(t, "id number primary key, bal number");
    who->MustRun("insert into " + t + " values (1, 100)");
  }
  alice.MustRun("grant select, update on " + t + " to tx_bob");
  bob.MustRun("grant select, update on " + t + " to tx_alice");
  Conn early;
  OpenAs(early, GetParam(), "tx_alice", "Secret1");
  ASSERT_EQ("100", Answer(early, "select bal from tx_bob." + t));
  bool answered = false;
  for (int nth = 1; !answered && nth < 400; ++nth) {
    SCOPED_TRACE("killed at write " + std::to_string(nth));
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      Conn me;
      OpenAs(me, GetParam(), "tx_bob", "Secret1");
      SQLSetConnectAttr(me.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0);
      if (!SQL_SUCCEEDED(me.Run("update tx_alice." + t + " set bal = bal - 10 where id = 1")) ||
          !SQL_SUCCEEDED(me.Run("update " + t + " set bal = bal + 10 where id = 1")))
        _exit(3);
      ocilite_test_wal_kill(nth);
      _exit(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, me.dbc, SQL_COMMIT)) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(answered || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "child exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const std::string seen = Answer(early, "select bal from " + t),
                      seenCredit = Answer(early, "select bal from tx_bob." + t);
    if (answered || seen == "90") {
      EXPECT_EQ("90", seen);
      EXPECT_EQ("110", seenCredit);
    } else {
      EXPECT_EQ("100", seen);
      EXPECT_EQ("100", seenCredit);
    }
    early.MustRun("update " + t + " set bal = bal + 1000");
    Conn fresh;
    OpenAs(fresh, GetParam(), "tx_alice", "Secret1");
    const std::string debit = Answer(fresh, "select bal from " + t), credit = Answer(fresh, "select bal from tx_bob." + t);
    if (answered || seen == "90") {
      EXPECT_EQ("1090", debit);
      EXPECT_EQ("110", credit);
    } else {
      EXPECT_EQ("1100", debit);
      EXPECT_EQ("100", credit);
    }
    fresh.MustRun("update " + t + " set bal = 100");
    fresh.MustRun("update tx_bob." + t + " set bal = 100");
  }
  EXPECT_TRUE(answered) << "the commit never completed";
}

// ---- Time-out and cancel -----------------------------------------------------

TEST_P(DmExec, QueryTimeoutEndsASlowStatementAndTheConnectionStaysUsable) {
  const std::string t = T("ex_tmo");
  c.Table(t, "a number(10)");
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, P(1), 0));
  SQLULEN got = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, &got, 0, nullptr));
  EXPECT_EQ(got, 1u);
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  const unsigned breaks = ocilite_test_calls(OCILITE_T_BREAK);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("insert into " + t + " values (1)"), SQL_NTS));
  double took = Seconds(start);
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HYT00") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(ocilite_test_calls(OCILITE_T_BREAK), breaks + 1);
  // A query times out the same way.
  start = Clock::now();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("select a from " + t), SQL_NTS));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HYT00") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_LT(Seconds(start), 10.0);
  // Same statement and connection go on working; nothing was inserted.
  ocilite_test_slow(OCILITE_T_EXECUTE, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("insert into " + t + " values (2)"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLLEN n = 0;
  SQLRowCount(h, &n);
  EXPECT_EQ(n, 1);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ((Rows{{"2"}}), c.Query("select a from " + t));
}

// In an ODBC 2 application a time-out set on the connection applies to its
// statements.
TEST_P(DmExec, QueryTimeoutSetOnTheConnection) {
  Conn v2;
  ASSERT_TRUE(v2.Open(GetParam(), {}, SQL_OV_ODBC2));
  const std::string t = T("ex_tmoc");
  v2.Table(t, "a number(10)");
  SQLHSTMT h = v2.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(v2.dbc, SQL_QUERY_TIMEOUT, 1)) << harness::DmDiagText(SQL_HANDLE_DBC, v2.dbc);
  SQLULEN got = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(h, SQL_QUERY_TIMEOUT, &got));
  EXPECT_EQ(got, 1u);
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("insert into " + t + " values (1)"), SQL_NTS));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "S1T00") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_LT(Seconds(start), 10.0);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Statements allocated after SQLSetConnectOption take its time-out, row
// limit and no-scan setting, and apply them: also when the statement's
// concurrency or cursor type is set before its first prepare.
TEST_P(DmExec, NewStatementsApplyTheConnectionsOptions) {
  Conn v2;
  ASSERT_TRUE(v2.Open(GetParam(), {}, SQL_OV_ODBC2));
  const std::string t = T("ex_inherit");
  v2.Table(t, "a number(10)");
  for (int i = 0; i < 5; ++i) v2.MustRun("insert into " + t + " values (1)");
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(v2.dbc, SQL_MAX_ROWS, 2));
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(v2.dbc, SQL_QUERY_TIMEOUT, 1));
  const std::pair<SQLUSMALLINT, SQLULEN> setFirst[] = {
      {0, 0}, {SQL_CONCURRENCY, SQL_CONCUR_LOCK}, {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY}};
  for (const auto &[option, value] : setFirst) {
    SCOPED_TRACE(option);
    SQLHSTMT h = v2.Stmt();
    if (option != 0) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(h, option, value))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("select a from " + t), SQL_NTS)));
    int rows = 0;
    while (SQLFetch(h) == SQL_SUCCESS) ++rows;
    EXPECT_EQ(rows, 2);
    SQLFreeStmt(h, SQL_CLOSE);
    ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("insert into " + t + " values (1)"), SQL_NTS));
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "S1T00") << harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_LT(Seconds(start), 10.0);
    ocilite_test_slow(OCILITE_T_EXECUTE, 0);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(v2.dbc, SQL_NOSCAN, SQL_NOSCAN_ON));
  SQLHSTMT h = v2.Stmt();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("select {fn ucase('a')} from dual"), SQL_NTS));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Runs the statement on a second thread and cancels it from this one once
// the stand-in has begun its execute (the nth of the statement's executes).
// A cancel that comes before the execute is inside OCI has nothing to break
// yet, so it is repeated while the statement still runs; never after it has
// ended, when SQLCancel would close the statement and replace its
// diagnostics.
SQLRETURN ExecuteAndCancel(SQLHSTMT h, const std::string &sql, double *took, SQLRETURN *cancelRc,
                           unsigned nth = 1) {
  const unsigned before = ocilite_test_calls(OCILITE_T_EXECUTE);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  SQLRETURN rc = SQL_SUCCESS;
  const Clock::time_point start = Clock::now();
  std::thread worker([&] {
    SQLRETURN r = SQLExecDirect(h, Text(sql), SQL_NTS);
    std::lock_guard<std::mutex> g(mu);
    rc = r;
    done = true;
    cv.notify_all();
  });
  while (ocilite_test_calls(OCILITE_T_EXECUTE) - before < nth && Seconds(start) < 30) std::this_thread::yield();
  *cancelRc = SQL_SUCCESS;
  std::unique_lock<std::mutex> lock(mu);
  while (!done && Seconds(start) < 30) {
    SQLRETURN c = SQLCancel(h);
    if (c != SQL_SUCCESS) *cancelRc = c;
    cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
  }
  lock.unlock();
  worker.join();
  *took = Seconds(start);
  return rc;
}

TEST_P(DmExec, CancelFromASecondThreadEndsARunningStatement) {
  const std::string t = T("ex_cancel");
  c.Table(t, "a number(10)");
  // Blocking execution (no time-out) and polling execution (time-out set).
  for (SQLULEN timeout : {0, 60}) {
    SCOPED_TRACE(timeout);
    SQLHSTMT h = c.Stmt();
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, P(static_cast<intptr_t>(timeout)), 0));
    ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
    double took = 0;
    SQLRETURN cancelRc = SQL_ERROR;
    EXPECT_EQ(SQL_ERROR, ExecuteAndCancel(h, "insert into " + t + " values (1)", &took, &cancelRc));
    EXPECT_EQ(cancelRc, SQL_SUCCESS);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HY008") << harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_LT(took, 10.0);
    ocilite_test_slow(OCILITE_T_EXECUTE, 0);
    // The statement runs again at once.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("insert into " + t + " values (2)"), SQL_NTS)))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  EXPECT_EQ((Rows{{"2"}, {"2"}}), c.Query("select a from " + t));
  // A query is cancelled the same way, and the statement runs it again.
  SQLHSTMT q = c.Stmt();
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  double took = 0;
  SQLRETURN cancelRc = SQL_ERROR;
  EXPECT_EQ(SQL_ERROR, ExecuteAndCancel(q, "select a from " + t, &took, &cancelRc));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, q), "HY008") << harness::DmDiagText(SQL_HANDLE_STMT, q);
  ocilite_test_slow(OCILITE_T_EXECUTE, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(q, Text("select a from " + t), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, q);
  EXPECT_EQ(SQL_SUCCESS, SQLFetch(q));
  SQLFreeHandle(SQL_HANDLE_STMT, q);
  // SQLCancel on a statement that runs nothing is a success and breaks
  // nothing.
  const unsigned breaks = ocilite_test_calls(OCILITE_T_BREAK);
  SQLHSTMT idle = c.Stmt();
  EXPECT_EQ(SQL_SUCCESS, SQLCancel(idle));
  SQLFreeHandle(SQL_HANDLE_STMT, idle);
  EXPECT_EQ(ocilite_test_calls(OCILITE_T_BREAK), breaks);
}

// A parameter array run row by row in autocommit (a value too long for an
// array bind) that is cancelled, or runs out of time, while a later row runs
// ends at once as one array would: it answers HY008 or HYT00 and none of its
// rows stays (those before the broken one go with it). Nothing stays open:
// another connection writes to the table at once, and a later statement on
// this connection commits nothing of the array.
TEST_P(DmExec, ABrokenOffRowByRowArrayInAutocommitLeavesNothing) {
  const std::string t = T("ex_arrbreak");
  c.Table(t, "id number(5), l long");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  constexpr int kRows = 4;
  constexpr unsigned kBrokenRow = 3;
  const std::string big(70000, 'x');
  const size_t width = big.size() + 1;
  std::vector<char> buf(width * kRows, '\0');
  SQLLEN lens[kRows];
  SQLINTEGER ids[kRows] = {1, 2, 3, 4};
  for (int r = 0; r < kRows; ++r) {
    const std::string v = r == 0 ? big : "short";
    std::memcpy(buf.data() + r * width, v.data(), v.size());
    lens[r] = static_cast<SQLLEN>(v.size());
  }
  const std::string insert = "insert into " + t + " values (?, ?)";
  struct Case {
    const char *name;
    SQLULEN timeout;
    const char *state;
  } cases[] = {{"cancel", 0, "HY008"}, {"query time-out", 1, "HYT00"}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    SQLHSTMT h = c.Stmt();
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(kRows), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, P(static_cast<intptr_t>(cs.timeout)), 0));
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0, buf.data(),
                     static_cast<SQLLEN>(width), lens);
    // The row's execute runs until the break comes.
    ocilite_test_stall(OCILITE_T_EXECUTE, kBrokenRow);
    SQLRETURN rc;
    if (cs.timeout) {
      rc = SQLExecDirect(h, Text(insert), SQL_NTS);
    } else {
      double took = 0;
      SQLRETURN cancelRc = SQL_ERROR;
      rc = ExecuteAndCancel(h, insert, &took, &cancelRc, kBrokenRow);
      EXPECT_EQ(cancelRc, SQL_SUCCESS);
    }
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), cs.state) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    ocilite_test_reset();
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ("0", other.One("select count(*) from " + t));
    EXPECT_EQ(SQL_SUCCESS, other.Run("insert into " + t + " values (7, 'other')"));
    EXPECT_EQ(SQL_SUCCESS, other.Run("delete from " + t + " where id = 7"));
    c.MustRun("delete from " + t + " where id = 9");
    EXPECT_EQ("0", other.One("select count(*) from " + t));
  }
}

// A break that meets an autocommit statement's commit: one that lands
// before the commit's work makes the statement answer HY008 with its row not
// there, also when the break still stands while the statement's work is
// taken back; one that lands once the work is done (the break check at the
// commit's end) makes it answer success with its row there, since a
// statement reports a cancel only when nothing of it remains. Either way
// nothing is left open for the next statement to commit.
TEST_P(DmExec, ABreakMeetingTheAutocommitAnswersAsTheCommitEnded) {
  const std::string t = T("ex_cbreak");
  c.Table(t, "a number(10)");
  Conn other;
  ASSERT_TRUE(other.Open(GetParam()));
  struct Case {
    const char *name;
    int when;
    SQLRETURN rc;
    const char *state;
    const char *rows;
  } cases[] = {{"before the commit", OCILITE_BREAK_BEFORE_COMMIT, SQL_ERROR, "HY008", "0"},
               {"before the commit and during the undo", OCILITE_BREAK_BEFORE_COMMIT_AND_UNDO, SQL_ERROR, "HY008", "0"},
               {"after the commit", OCILITE_BREAK_AFTER_COMMIT, SQL_SUCCESS, "", "1"}};
  int a = 0;
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    const std::string mine = " where a = " + std::to_string(++a);
    SQLHSTMT h = c.Stmt();
    ocilite_test_commit_break(cs.when);
    EXPECT_EQ(cs.rc, SQLExecDirect(h, Text("insert into " + t + " values (" + std::to_string(a) + ")"), SQL_NTS))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    if (cs.rc == SQL_ERROR) {
      EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), cs.state);
    }
    ocilite_test_reset();
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ(cs.rows, other.One("select count(*) from " + t + mine));
    c.MustRun("insert into " + t + " values (100)");
    EXPECT_EQ(cs.rows, other.One("select count(*) from " + t + mine));
  }
}

// A statement that waits for a row another connection holds is ended by
// its time-out and by SQLCancel alike, and the waiting connection goes on.
TEST_P(DmExec, TimeOutAndCancelEndAWaitForALock) {
  const std::string t = T("ex_lock");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (1)");
  Conn holder;
  ASSERT_TRUE(holder.Open(GetParam(), {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF}}));
  holder.MustRun("update " + t + " set a = 2");
  // Time-out.
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, P(1), 0));
  Clock::time_point start = Clock::now();
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("update " + t + " set a = 3"), SQL_NTS));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HYT00") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_LT(Seconds(start), 10.0);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // Cancel of a blocking wait.
  h = c.Stmt();
  double took = 0;
  SQLRETURN cancelRc = SQL_ERROR;
  EXPECT_EQ(SQL_ERROR, ExecuteAndCancel(h, "update " + t + " set a = 4", &took, &cancelRc));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "HY008") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_LT(took, 10.0);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // Once the holder is done the update goes through.
  ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, holder.dbc, SQL_COMMIT));
  c.MustRun("update " + t + " set a = a + 10");
  EXPECT_EQ("12", c.One("select a from " + t));
}

TEST_P(DmExec, CancelInOdbc2) {
  Conn v2;
  ASSERT_TRUE(v2.Open(GetParam(), {}, SQL_OV_ODBC2));
  const std::string t = T("ex_v2c");
  v2.Table(t, "a number(10)");
  SQLHSTMT h = v2.Stmt();
  ocilite_test_slow(OCILITE_T_EXECUTE, 20000);
  double took = 0;
  SQLRETURN cancelRc = SQL_ERROR;
  EXPECT_EQ(SQL_ERROR, ExecuteAndCancel(h, "insert into " + t + " values (1)", &took, &cancelRc));
  EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "S1008") << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// ---- Read-only connections ---------------------------------------------------

// Read-only is decided when the connection opens: asked for with
// SQL_ATTR_ACCESS_MODE before SQLConnect or with ReadOnly=Yes in the
// connection string. Such a connection runs queries and refuses every other
// statement already at prepare.
TEST_P(DmExec, ReadOnlyConnectionRefusesDmlAndRunsSelect) {
  const std::string t = T("ex_ro");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (1)");
  for (bool byAttribute : {true, false}) {
    SCOPED_TRACE(byAttribute ? "SQL_ATTR_ACCESS_MODE before connect" : "ReadOnly=Yes");
    Conn ro;
    if (byAttribute) {
      ASSERT_TRUE(ro.Open(GetParam(), {{SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY}}));
    } else {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &ro.env), SQL_SUCCESS);
      SQLSetEnvAttr(ro.env, SQL_ATTR_ODBC_VERSION, P(SQL_OV_ODBC3), 0);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, ro.env, &ro.dbc), SQL_SUCCESS);
      const std::string in = std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;ReadOnly=Yes";
      SQLRETURN rc = SQLDriverConnect(ro.dbc, nullptr, Text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, ro.dbc);
    }
    SQLUINTEGER mode = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(ro.dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr));
    EXPECT_EQ(mode, SQL_MODE_READ_ONLY);
    for (const std::string &sql : {"insert into " + t + " values (2)", "update " + t + " set a = 3",
                                   "delete from " + t, "create table " + t + "_x (a number)"}) {
      SCOPED_TRACE(sql);
      SQLHSTMT h = ro.Stmt();
      EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text(sql), SQL_NTS));
      auto recs = harness::DmDiags(SQL_HANDLE_STMT, h);
      ASSERT_FALSE(recs.empty());
      EXPECT_EQ(recs[0].state, "IM916");
      EXPECT_NE(recs[0].message.find("Only SELECT statements are allowed during a read-only connection."),
                std::string::npos)
          << recs[0].message;
      EXPECT_EQ(SQL_ERROR, SQLPrepare(h, Text(sql), SQL_NTS));
      EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "IM916");
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    EXPECT_EQ((Rows{{"1"}}), ro.Query("select a from " + t));
    EXPECT_EQ((Rows{{"1"}}), ro.Query("(select a from " + t + ")"));
    // Asked for read-write now, the open connection stays read-only and
    // says so (01S02), and reads back as it is.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLSetConnectAttr(ro.dbc, SQL_ATTR_ACCESS_MODE, P(SQL_MODE_READ_WRITE), 0));
    EXPECT_EQ(FirstState(SQL_HANDLE_DBC, ro.dbc), "01S02");
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(ro.dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr));
    EXPECT_EQ(mode, SQL_MODE_READ_ONLY);
    SQLHSTMT h = ro.Stmt();
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("insert into " + t + " values (2)"), SQL_NTS));
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "IM916");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  EXPECT_EQ((Rows{{"1"}}), c.Query("select a from " + t));
}

// Isolation as a reader meets it: under SQL_TXN_SERIALIZABLE a transaction
// reads as of its first statement, a query too, until it ends; under
// SQL_TXN_READ_COMMITTED each query sees what others committed before it.
TEST_P(DmExec, SerializableReadsRepeatUntilTheTransactionEnds) {
  const std::string t = T("ex_iso");
  c.Table(t, "a number(10)");
  c.MustRun("insert into " + t + " values (1)");
  int rows = 1;
  for (const SQLUINTEGER level : {SQL_TXN_SERIALIZABLE, SQL_TXN_READ_COMMITTED}) {
    SCOPED_TRACE(level);
    Conn r;
    ASSERT_TRUE(r.Open(GetParam(), {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF}, {SQL_ATTR_TXN_ISOLATION, level}}));
    const std::string count = "select count(*) from " + t;
    const std::string before = std::to_string(rows);
    EXPECT_EQ(before, r.One(count));
    c.MustRun("insert into " + t + " values (2)");
    const std::string added = std::to_string(++rows);
    EXPECT_EQ(level == SQL_TXN_SERIALIZABLE ? before : added, r.One(count));
    // The transaction's end ends its view.
    ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, r.dbc, SQL_COMMIT));
    EXPECT_EQ(added, r.One(count));
    ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, r.dbc, SQL_ROLLBACK));
  }
}

// After the connect, the access mode is a hint that reads back as set; the
// connection keeps running what it ran before.
TEST_P(DmExec, AccessModeAfterConnectIsAHint) {
  const std::string t = T("ex_ro2");
  c.Table(t, "a number(10)");
  ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(c.dbc, SQL_ATTR_ACCESS_MODE, P(SQL_MODE_READ_ONLY), 0))
      << harness::DmDiagText(SQL_HANDLE_DBC, c.dbc);
  SQLUINTEGER mode = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(c.dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr));
  EXPECT_EQ(mode, SQL_MODE_READ_ONLY);
  c.MustRun("insert into " + t + " values (1)");
  EXPECT_EQ((Rows{{"1"}}), c.Query("select a from " + t));
}

// Public names and grants as an application meets them: each statement's
// answer is what the driver reports (its first SQLSTATE and ORA code, the
// first value of a query, or "ok"). scott holds the administrator's
// CREATE and DROP PUBLIC SYNONYM; hr holds no system privilege.
TEST_P(DmExec, PublicNamesAndGrantsFollowTheirOwners) {
  char msg[256] = "";
  for (const char *priv : {"CREATE PUBLIC SYNONYM", "DROP PUBLIC SYNONYM"})
    EXPECT_EQ(0, ocilite_user_grant(Database().c_str(), "scott", priv, 1, msg, sizeof msg)) << msg;
  Conn hr;
  OpenHr(hr, GetParam());
  Conn scott;
  ASSERT_TRUE(scott.Open(GetParam()));
  const std::string t = T("PN_T"), ps = T("PN_PS"), gone = T("PN_GONE"), r = T("PN_R"), tmp = T("PN_TMP"),
                    v = T("PN_V"), pk = T("PN_PK"), fk = T("PN_FK");
  const struct {
    bool hr;
    std::string sql, want;
  } steps[] = {
      {false, "create table " + t + " (a integer)", "ok"},
      {false, "grant select on " + t + " to public", "ok"},
      // A public name is made, replaced and dropped with the privilege only,
      // and made once.
      {true, "create public synonym " + ps + " for scott." + t, "42000 ORA-01031"},
      {false, "create public synonym " + ps + " for scott." + t, "ok"},
      {true, "create or replace public synonym " + ps + " for scott." + t, "42000 ORA-01031"},
      {true, "drop public synonym " + ps, "42000 ORA-01031"},
      {false, "create public synonym " + ps + " for scott." + t, "42S01 ORA-00955"},
      {true, "select count(*) from " + ps, "0"},
      // A dangling public synonym and one of hr's own: hr's DDL runs.
      {false, "create table " + gone + " (a integer)", "ok"},
      {false, "create public synonym " + gone + " for scott." + gone, "ok"},
      {false, "drop table " + gone, "ok"},
      {true, "create synonym " + gone + "_S for hr." + gone + "_NEVER", "ok"},
      {true, "create table " + r + " (a number, b number)", "ok"},
      {true, "rename " + r + " to " + r + "2", "ok"},
      {true, "alter table " + r + "2 rename column a to c", "ok"},
      {true, "alter table " + r + "2 drop column b", "ok"},
      {true, "drop table " + r + "2", "ok"},
      {true, "drop synonym " + gone + "_S", "ok"},
      // A grant dies with its object: the table or view made again under
      // the name is not hr's to read.
      {false, "create table " + tmp + " (a integer)", "ok"},
      {false, "create view " + v + " as select a from " + tmp, "ok"},
      {false, "grant select on " + tmp + " to hr", "ok"},
      {false, "grant select on " + v + " to hr", "ok"},
      {true, "select count(*) from scott." + tmp, "0"},
      {true, "select count(*) from scott." + v, "0"},
      {false, "drop view " + v, "ok"},
      {false, "drop table " + tmp, "ok"},
      {false, "create table " + tmp + " (a integer)", "ok"},
      {false, "create view " + v + " as select a from " + tmp, "ok"},
      {true, "select count(*) from scott." + tmp, "42S02 ORA-00942"},
      {true, "select count(*) from scott." + v, "42S02 ORA-00942"},
      // A grant goes to a user there is, never to its own grantor.
      {false, "grant select on " + tmp + " to PN_NOBODY", "HY000 ORA-01917"},
      {false, "grant select on " + tmp + " to scott", "HY000 ORA-01749"},
      // REFERENCES stays while hr's key relies on it.
      {false, "create table " + pk + " (a integer primary key)", "ok"},
      {false, "insert into " + pk + " values (1)", "ok"},
      {false, "grant references on " + pk + " to hr", "ok"},
      {true, "create table " + fk + " (k integer references scott." + pk + " (a))", "ok"},
      {true, "insert into " + fk + " values (1)", "ok"},
      {false, "revoke references on " + pk + " from hr", "HY000 ORA-01981"},
      {false, "delete from " + pk, "23000 ORA-02292"},
      {false, "revoke references on " + pk + " from hr cascade constraints", "ok"},
      {false, "delete from " + pk, "ok"},
      {true, "insert into " + fk + " values (99)", "ok"},
  };
  for (const auto &s : steps) EXPECT_EQ(s.want, Answer(s.hr ? hr : scott, s.sql)) << (s.hr ? "hr: " : "scott: ") << s.sql;
  hr.Run("drop table " + fk);
  for (const std::string &sql : {"drop public synonym " + ps, "drop public synonym " + gone, "drop view " + v,
                                 "drop table " + tmp, "drop table " + pk, "drop table " + t})
    scott.Run(sql);
}

// A key to scott's table from a user made after scott logged on holds in
// scott's older session: the REFERENCES it rests on stays, and so does the
// row it references (no orphan child row).
TEST_P(DmExec, AKeyOfAUserMadeAfterTheLogonHoldsInTheOlderSession) {
  const bool wide = std::string(GetParam()) == "kvd_exec_w";
  const char *user = wide ? "KEYS_AFTER_W" : "KEYS_AFTER_A";
  char msg[256] = "";
  ocilite_user_drop(Database().c_str(), user, msg, sizeof msg);  // none left by an earlier run
  const std::string pk = T("KA_PK"), fk = T("KA_FK");
  c.MustRun("create table " + pk + " (a integer primary key)");
  c.MustRun("insert into " + pk + " values (1)");
  {
    Conn child;
    OpenAs(child, GetParam(), user, "pw");
    c.MustRun("grant references on " + pk + " to " + user);
    child.MustRun("create table " + fk + " (k integer references scott." + pk + " (a))");
    child.MustRun("insert into " + fk + " values (1)");
    EXPECT_EQ("HY000 ORA-01981", Answer(c, "revoke references on " + pk + " from " + user));
    EXPECT_EQ("23000 ORA-02292", Answer(c, "delete from " + pk));
    EXPECT_EQ("1", Answer(c, "select count(*) from " + pk));
    child.MustRun("drop table " + fk);
  }
  c.MustRun("drop table " + pk);
  EXPECT_EQ(0, ocilite_user_drop(Database().c_str(), user, msg, sizeof msg)) << msg;
}

// A parent referenced from more schemas than a session can attach (SQLite
// attaches ten) keeps every key in a fresh session of its owner: deleting
// or renumbering a referenced row is refused with ORA-02292 whichever
// schema holds the child, and changes nothing; a cascading delete either
// takes the child's row with the parent's or is refused and changes
// nothing, never leaving an orphan.
TEST_P(DmExec, AParentReferencedFromThirteenSchemasKeepsEveryKey) {
  constexpr int kChildren = 13;
  const std::string p = T("K13_P"), q = T("K13_Q"), ch = T("K13_C"), cq = T("K13_D");
  c.Run("drop table " + p + " cascade constraints");
  c.Run("drop table " + q + " cascade constraints");
  c.MustRun("create table " + p + " (a integer primary key)");
  c.MustRun("create table " + q + " (a integer primary key)");
  std::vector<std::string> users;
  for (int i = 1; i <= kChildren; ++i) {
    users.push_back(T(("K13U" + std::to_string(i)).c_str()));
    c.MustRun("insert into " + p + " values (" + std::to_string(i) + ")");
    c.MustRun("insert into " + q + " values (" + std::to_string(i) + ")");
  }
  for (int i = 0; i < kChildren; ++i) {
    Conn child;
    OpenAs(child, GetParam(), users[i].c_str(), "Pw1");
    c.MustRun("grant references on " + p + " to " + users[i]);
    c.MustRun("grant references on " + q + " to " + users[i]);
    child.Run("drop table " + ch);
    child.Run("drop table " + cq);
    const std::string n = std::to_string(i + 1);
    child.MustRun("create table " + ch + " (k integer references scott." + p + " (a))");
    child.MustRun("create table " + cq + " (k integer references scott." + q + " (a) on delete cascade)");
    child.MustRun("insert into " + ch + " values (" + n + ")");
    child.MustRun("insert into " + cq + " values (" + n + ")");
  }
  // A session of the parent's owner logged on after every key was made.
  Conn scott;
  ASSERT_TRUE(scott.Open(GetParam()));
  int refused = 0;
  for (int i = 1; i <= kChildren; ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(users[i - 1]);
    EXPECT_EQ("23000 ORA-02292", Answer(scott, "delete from " + p + " where a = " + n));
    EXPECT_EQ("23000 ORA-02292", Answer(scott, "update " + p + " set a = a + 100 where a = " + n));
    const std::string cascade = Answer(scott, "delete from " + q + " where a = " + n);
    if (cascade == "ok") {
      Conn child;
      OpenAs(child, GetParam(), users[i - 1].c_str(), "Pw1");
      EXPECT_EQ("0", child.One("select count(*) from " + cq));
    } else {
      EXPECT_EQ("HY000 ORA-03001", cascade);
      EXPECT_EQ("1", scott.One("select count(*) from " + q + " where a = " + n));
      ++refused;
    }
  }
  EXPECT_EQ(std::to_string(kChildren), scott.One("select count(*) from " + p));
  EXPECT_EQ("23000 ORA-02292", Answer(scott, "delete from " + p));
  EXPECT_EQ(std::to_string(kChildren), scott.One("select count(*) from " + p));
  EXPECT_GT(refused, 0) << "thirteen schemas cannot all be attached to one session";
  for (const std::string &u : users) {
    Conn child;
    OpenAs(child, GetParam(), u.c_str(), "Pw1");
    child.Run("drop table " + ch);
    child.Run("drop table " + cq);
  }
  scott.Run("drop table " + p + " cascade constraints");
  scott.Run("drop table " + q + " cascade constraints");
}

// A table others' keys reference, in scott's schema and from hr's, is
// dropped only with CASCADE CONSTRAINTS, and the children keep their rows
// and take new ones; a table's key to itself never blocks its drop.
TEST_P(DmExec, AReferencedTableIsDroppedOnlyWithTheKeysOnIt) {
  Conn hr;
  OpenHr(hr, GetParam());
  Conn scott;
  ASSERT_TRUE(scott.Open(GetParam()));
  const std::string p = T("DR_P"), ch = T("DR_C"), xp = T("DR_XP"), xc = T("DR_XC"), sr = T("DR_SR");
  for (const std::string &t : {ch, p, xp, sr}) scott.Run("drop table " + t + " cascade constraints");
  hr.Run("drop table " + xc);
  const struct {
    bool hr;
    std::string sql, want;
  } steps[] = {
      {false, "create table " + p + " (a integer primary key)", "ok"},
      {false, "create table " + ch + " (k integer references " + p + " (a))", "ok"},
      {false, "insert into " + p + " values (1)", "ok"},
      {false, "insert into " + ch + " values (1)", "ok"},
      {false, "drop table " + p, "HY000 ORA-02449"},
      {false, "insert into " + ch + " values (2)", "23000 ORA-02291"},
      {false, "drop table " + p + " cascade constraints", "ok"},
      {false, "insert into " + ch + " values (2)", "ok"},
      {false, "update " + ch + " set k = 3 where k = 1", "ok"},
      {false, "select count(*) from " + ch, "2"},
      {false, "create table " + xp + " (a integer primary key)", "ok"},
      {false, "insert into " + xp + " values (1)", "ok"},
      {false, "grant references on " + xp + " to hr", "ok"},
      {true, "create table " + xc + " (k integer references scott." + xp + " (a))", "ok"},
      {true, "insert into " + xc + " values (1)", "ok"},
      {false, "drop table " + xp, "HY000 ORA-02449"},
      {true, "insert into " + xc + " values (2)", "23000 ORA-02291"},
      {false, "drop table " + xp + " cascade constraints", "ok"},
      {true, "insert into " + xc + " values (2)", "ok"},
      {true, "update " + xc + " set k = 5", "ok"},
      {true, "select count(*) from " + xc + " where k = 5", "2"},
      {false, "create table " + sr + " (a integer primary key, up integer references " + sr + " (a))", "ok"},
      {false, "insert into " + sr + " values (1, null)", "ok"},
      {false, "insert into " + sr + " values (2, 1)", "ok"},
      {false, "drop table " + sr, "ok"},
  };
  for (const auto &s : steps) EXPECT_EQ(s.want, Answer(s.hr ? hr : scott, s.sql)) << (s.hr ? "hr: " : "scott: ") << s.sql;
  hr.Run("drop table " + xc);
  scott.Run("drop table " + ch);
}

// Oracle's dictionary names are SYS's, served here or not: scott, holding
// CREATE PUBLIC SYNONYM, makes no public synonym of one, and hr reading
// one never reaches scott's rows.
TEST_P(DmExec, OraclesDictionaryNamesAreNoPublicSynonyms) {
  char msg[256] = "";
  EXPECT_EQ(0, ocilite_user_grant(Database().c_str(), "scott", "CREATE PUBLIC SYNONYM", 1, msg, sizeof msg)) << msg;
  Conn hr;
  OpenHr(hr, GetParam());
  Conn scott;
  ASSERT_TRUE(scott.Open(GetParam()));
  const std::string t = T("DN_T");
  scott.Table(t, "a integer");
  scott.MustRun("insert into " + t + " values (1)");
  scott.MustRun("grant select on " + t + " to public");
  for (const char *name : {"NLS_SESSION_PARAMETERS", "NLS_DATABASE_PARAMETERS", "V$NLS_PARAMETERS", "V$VERSION",
                           "V$SESSION", "GLOBAL_NAME"}) {
    EXPECT_EQ("42S01 ORA-00955", Answer(scott, std::string("create public synonym ") + name + " for scott." + t))
        << name;
    EXPECT_EQ("42000 ORA-01031", Answer(scott, std::string("create or replace public synonym ") + name +
                                                   " for scott." + t))
        << name;
  }
  EXPECT_EQ("42S02 ORA-00942", Answer(hr, "select count(*) from V$VERSION"));
  EXPECT_EQ("42S02 ORA-00942", Answer(hr, "select count(*) from GLOBAL_NAME"));
  scott.Run("drop table " + t);
}

// Oracle's answers with their texts through either driver: a view with
// errors is listed INVALID and its error names the view the reader named
// (not scott's view below it, which hr cannot see); a schema of no user;
// ALTER TABLE on a view.
TEST_P(DmExec, BrokenViewsAndRefusedOptionsAnswerWithOraclesTexts) {
  const bool wide = std::string(GetParam()) == "kvd_exec_w";
  const std::string third = wide ? "VIEWS_THIRD_W" : "VIEWS_THIRD_A";
  char msg[256] = "";
  ocilite_user_drop(Database().c_str(), third.c_str(), msg, sizeof msg);  // none left by an earlier run
  Conn hr;
  OpenHr(hr, GetParam());
  Conn scott;
  ASSERT_TRUE(scott.Open(GetParam()));
  auto bob = std::make_unique<Conn>();
  OpenAs(*bob, GetParam(), third.c_str(), "pw");
  const std::string ct = T("BV_CT"), av = T("BV_AV"), bv = T("BV_BV");
  hr.Run("drop table " + ct);
  scott.Run("drop view " + av);
  // The whole first record: SQLSTATE and the ORA- text.
  const auto said = [](Conn &who, const std::string &sql) -> std::string {
    SQLHSTMT h = who.Stmt();
    std::string out = "ok";
    if (!SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), SQL_NTS))) {
      const auto recs = harness::DmDiags(SQL_HANDLE_STMT, h);
      const size_t at = recs.empty() ? std::string::npos : recs[0].message.find("ORA-");
      out = recs.empty() ? "?" : recs[0].state + " " + recs[0].message.substr(at == std::string::npos ? 0 : at);
    } else {
      SQLSMALLINT cols = 0;
      SQLNumResultCols(h, &cols);
      if (cols) {
        const Rows rows = dm_db::Fetch(h, sql);
        out = rows.empty() || rows[0].empty() ? "<no row>" : rows[0][0];
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
  };
  std::string name = bv;  // as the dictionary keeps it
  for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string broken = "view \"" + third + "\".\"" + name + "\" has errors";
  const std::string status = "select status from all_objects where object_name = '" + name + "'";
  const struct {
    Conn *who;
    std::string sql, want;
  } steps[] = {
      {&hr, "create table " + ct + " (n integer)", "ok"},
      {&hr, "insert into " + ct + " values (7)", "ok"},
      {&hr, "grant select on " + ct + " to scott with grant option", "ok"},
      {&scott, "create view " + av + " as select n from hr." + ct, "ok"},
      {&scott, "grant select on " + av + " to " + third + " with grant option", "ok"},
      {bob.get(), "create view " + bv + " as select n from scott." + av, "ok"},
      {bob.get(), "grant select on " + bv + " to hr", "ok"},
      {&hr, "select n from " + third + "." + bv, "7"},
      {bob.get(), status, "VALID"},
      {&hr, "revoke select on " + ct + " from scott", "ok"},
      {&hr, "select n from " + third + "." + bv, "HY000 ORA-04063: " + broken},
      {bob.get(), status, "INVALID"},
      {&hr, status, "INVALID"},
      {&hr, "alter session set current_schema = PUBLIC", "HY000 ORA-01435: user does not exist"},
      {bob.get(), "alter table " + bv + " add (x integer)", "42S02 ORA-00942: table or view does not exist"},
      {bob.get(), "drop table " + bv, "42S02 ORA-00942: table or view does not exist"},
      // A view over its owner's own table, which is dropped.
      {bob.get(), "create table BV_OWN (n integer)", "ok"},
      {bob.get(), "create view BV_OWNV as select n from BV_OWN", "ok"},
      {bob.get(), "drop table BV_OWN", "ok"},
      {bob.get(), "select n from BV_OWNV", "HY000 ORA-04063: view \"" + third + "\".\"BV_OWNV\" has errors"},
      {bob.get(), "select status from user_objects where object_name = 'BV_OWNV'", "INVALID"},
  };
  for (const auto &s : steps) EXPECT_EQ(s.want, said(*s.who, s.sql)) << s.sql;
  bob->MustRun("drop view " + bv);
  scott.MustRun("drop view " + av);
  hr.MustRun("drop table " + ct);
  bob.reset();
  EXPECT_EQ(0, ocilite_user_drop(Database().c_str(), third.c_str(), msg, sizeof msg)) << msg;
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmExec, ::testing::Values("kvd_exec_w", "kvd_exec_a"),
                         [](const auto &info) { return std::string(info.param) == "kvd_exec_w" ? "Unicode" : "Ansi"; });

}  // namespace

// ---- Bad input and limits --------------------------------------------------------

// A connect string naming an existing file that is no database (shorter
// than the catalog file's name, too) is refused with the stand-in's reason.
TEST_P(DmExec, AConnectStringNamingAnOrdinaryFileIsRefused) {
  for (const char *path : {"/etc/passwd", "/etc/hosts", "/", "ocilite_catalog.db"}) {
    SCOPED_TRACE(path);
    Conn other;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &other.env));
    SQLSetEnvAttr(other.env, SQL_ATTR_ODBC_VERSION, P(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, other.env, &other.dbc));
    const std::string in = std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + path;
    SQLRETURN rc = SQLDriverConnect(other.dbc, nullptr, Text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_FALSE(FirstState(SQL_HANDLE_DBC, other.dbc).empty());
  }
}
// SQLBindCol on a column past the last of a described result is refused at
// the bind (07009); within the result it binds.
TEST_P(DmExec, BindingAColumnPastTheResultsLastIsRefused) {
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("select 1, 2 from dual"), SQL_NTS));
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(h, &cols));
  ASSERT_EQ(2, cols);
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  EXPECT_EQ(SQL_SUCCESS, SQLBindCol(h, 2, SQL_C_SLONG, &v, 0, &ind));
  EXPECT_EQ(SQL_ERROR, SQLBindCol(h, 3, SQL_C_SLONG, &v, 0, &ind));
  EXPECT_EQ("07009", FirstState(SQL_HANDLE_STMT, h));
  // Unbinding a column past the end is no error.
  EXPECT_EQ(SQL_SUCCESS, SQLBindCol(h, 3, SQL_C_SLONG, nullptr, 0, nullptr));
  ASSERT_EQ(SQL_SUCCESS, SQLExecute(h));
  EXPECT_EQ(SQL_SUCCESS, SQLFetch(h));
  EXPECT_EQ(2, v);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}
