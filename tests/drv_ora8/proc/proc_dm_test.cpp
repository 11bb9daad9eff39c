// Procedure and function calls end to end as applications make them: both
// drivers loaded by unixODBC, the real agent, a database of the OCI
// stand-in holding the stored code below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../exec/dm_db.h"
#include "harness.h"
#include "ocilite.h"

namespace {

using dm_db::Conn;
using dm_db::Database;
using dm_db::Rows;

// Turns an integer into the pointer-sized value that ODBC attribute and descriptor setters take by
// value, as with SQL_ATTR_PARAMSET_SIZE, SQL_ATTR_AUTOCOMMIT or SQL_DESC_PRECISION below.
SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
// ODBC entry points take a non-const SQLCHAR pointer, so the const is cast away. The string must
// outlive the call. Text(sql) on a literal builds a temporary std::string that lives until the end
// of the full expression, which covers the ODBC call it is passed to.
SQLCHAR *Text(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

// The stored code every case calls.
const char *const kFixture[] = {
    "create table PROC_EMP (empno number(4), ename varchar2(10), deptno number(2))",
    "insert into PROC_EMP values (7369, 'SMITH', 20)",
    "insert into PROC_EMP values (7499, 'ALLEN', 30)",
    "insert into PROC_EMP values (7521, 'WARD', 30)",
    "insert into PROC_EMP values (7566, 'JONES', 20)",
    "create table PROC_DEPT (deptno number(2), dname varchar2(14))",
    "insert into PROC_DEPT values (10, 'ACCOUNTING')",
    "insert into PROC_DEPT values (20, 'RESEARCH')",
    "insert into PROC_DEPT values (30, 'SALES')",
    "create table PROC_LOG (n number, tag varchar2(10))",
    "create or replace procedure P_IO(a IN NUMBER, b OUT VARCHAR2, c IN OUT DATE) as\n"
    "begin\n  b := 'n=' || a;\n  c := c + 1;\nend;",
    "create or replace procedure P_ECHO(s IN VARCHAR2, r OUT VARCHAR2) as\nbegin\n  r := s;\nend;",
    "create or replace procedure P_TWICE(s IN OUT VARCHAR2) as\nbegin\n  s := s || s;\nend;",
    "create or replace procedure P_DAY0(c IN OUT DATE) as\nbegin\n  c := nvl(c, date '2000-01-01');\nend;",
    "create or replace function F_ADD(x NUMBER) return NUMBER as\nbegin\n  return x + 1;\nend;",
    "create or replace procedure P_TWO(rc1 OUT SYS_REFCURSOR, n NUMBER, rc2 OUT SYS_REFCURSOR) as\n"
    "begin\n"
    "  open rc1 for select empno, ename from PROC_EMP where deptno = n order by empno;\n"
    "  open rc2 for select deptno, dname from PROC_DEPT where deptno >= n order by deptno;\n"
    "end;",
    "create or replace procedure P_MIX(rc OUT SYS_REFCURSOR, total OUT NUMBER) as\n"
    "begin\n"
    "  open rc for select empno from PROC_EMP order by empno;\n"
    "  select count(*) into total from PROC_EMP;\n"
    "end;",
    "create or replace function F_RC(n NUMBER) return SYS_REFCURSOR as\n"
    "  c SYS_REFCURSOR;\n"
    "begin\n"
    "  open c for select ename from PROC_EMP where deptno = n order by ename;\n"
    "  return c;\n"
    "end;",
    "create or replace procedure P_ERR(n NUMBER) as\n"
    "begin\n"
    "  insert into PROC_LOG values (n, 'err');\n"
    "  if n < 0 then\n    raise_application_error(-20001, 'negative: ' || n);\n  end if;\n"
    "end;",
    "create or replace procedure P_ERR_OUT(n NUMBER, r OUT NUMBER) as\n"
    "begin\n  r := n;\n  if n < 0 then\n    raise_application_error(-20002, 'negative: ' || n);\n  end if;\nend;",
    "create or replace procedure P_INS(n NUMBER) as\nbegin\n  insert into PROC_LOG values (n, 'ins');\nend;",
    "create or replace procedure P_NOARGS as\nbegin\n  null;\nend;",
    "create or replace procedure P_NUM(v IN VARCHAR2, r OUT NUMBER) as\nbegin\n  r := v;\nend;",
    "create or replace procedure P_NUM10(v IN VARCHAR2, r OUT NUMBER(10)) as\nbegin\n  r := v;\nend;",
    "create or replace procedure P_NUM102(v IN VARCHAR2, r OUT NUMBER(10,2)) as\nbegin\n  r := v;\nend;",
    "create or replace procedure P_CLOB(c IN CLOB, r OUT CLOB, io IN OUT CLOB) as\n"
    "begin\n  r := c;\n  io := c;\nend;",
    "create or replace procedure P_BLOB(b IN BLOB, r OUT BLOB, io IN OUT BLOB) as\n"
    "begin\n  r := b;\n  io := b;\nend;",
    "create or replace procedure P_CHR(v IN VARCHAR2, r OUT CHAR) as\n  x CHAR(6);\nbegin\n  x := v;\n  r := x;\nend;",
    // An argument of each type, and a table with columns of the same types.
    "create table PROC_TYPES (n number, v varchar2(10), c char(3), d date, ts timestamp, l clob, b blob, r raw(4))",
    "create or replace procedure P_TYPES(n NUMBER, v VARCHAR2, c CHAR, d DATE, ts TIMESTAMP, l CLOB, b BLOB, r RAW,\n"
    "  i PLS_INTEGER, k BOOLEAN, rc OUT SYS_REFCURSOR) as\nbegin\n  null;\nend;",
    "create or replace package PKG as\n"
    "  procedure PROC(a NUMBER, b OUT VARCHAR2);\n"
    "  function FN(a NUMBER) return NUMBER;\n"
    "  procedure OV(a NUMBER);\n"
    "  procedure OV(a NUMBER, b NUMBER);\n"
    "  procedure GET(a OUT VARCHAR2);\n"
    "  procedure GET_ALL(a NUMBER, b OUT VARCHAR2);\n"
    "end;",
    "create or replace package body PKG as\n"
    "  procedure PROC(a NUMBER, b OUT VARCHAR2) is\n  begin\n    b := 'pkg ' || a;\n  end;\n"
    "  function FN(a NUMBER) return NUMBER is\n  begin\n    return a * 2;\n  end;\n"
    "  procedure OV(a NUMBER) is\n  begin\n    null;\n  end;\n"
    "  procedure OV(a NUMBER, b NUMBER) is\n  begin\n    null;\n  end;\n"
    "  procedure GET(a OUT VARCHAR2) is\n  begin\n    a := 'get';\n  end;\n"
    "  procedure GET_ALL(a NUMBER, b OUT VARCHAR2) is\n  begin\n    b := 'all ' || a;\n  end;\n"
    "end;",
};

// Every row of the statement's current result as texts.
Rows Fetch(SQLHSTMT h) {
  // SQLNumResultCols must answer SQL_SUCCESS before the rows are read, so a statement left with no
  // current result fails this check. The count itself is not used.
  SQLSMALLINT cols = 0;
  EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(h, &cols));
  // Fetch is called on results from calls and from catalog functions; the rows come back as texts,
  // and cells are indexed as columns from zero.
  return dm_db::Fetch(h);
}

// Gives the first diagnostic record of the handle, or a default DiagRec when there is none.
// Callers can then test d.state.empty() instead of indexing an empty vector.
harness::DiagRec First(SQLSMALLINT type, SQLHANDLE h) {
  auto recs = harness::DmDiags(type, h);
  return recs.empty() ? harness::DiagRec{} : recs[0];
}

// Each TEST_P runs once per driver name given to INSTANTIATE_TEST_SUITE_P, and GetParam() selects
// which driver the connection is opened through.
class DmProc : public ::testing::TestWithParam<const char *> {
 protected:
  // Opened in SetUp through the driver under test; most tests make their statements on it, and a
  // few open a second Conn for a read-only or a second-session view.
  Conn c;

  void SetUp() override {
    // Database() must name a database; an empty one fails the test here, before any driver is
    // configured.
    ASSERT_FALSE(Database().empty());
    // Two entries, kvd_proc_w (kDmUnicode) and kvd_proc_a (kDmAnsi), each given Database() as its
    // SQLNETConnect value; these names are the values GetParam() returns.
    harness::DmInit({{"kvd_proc_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                     {"kvd_proc_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
    ocilite_test_reset();
    ASSERT_TRUE(c.DriverOpen(GetParam()));
    // A function-local static is shared by the whole process, so the stored code is created only
    // by the first test to reach this point, through whichever driver it runs with. Every later
    // test of both drivers uses the same tables and rows, which is why rows written per test go
    // through Own(). If that first test fails before the loop ends, made stays false and the next
    // test runs the statements again.
    static bool made = false;
    if (!made) {
      // The statements run in array order: tables and their rows come before the procedures that
      // query them, and the package specification comes before its body.
      for (const char *sql : kFixture) c.MustRun(sql);
      made = true;
    }
  }
  void TearDown() override { ocilite_test_reset(); }
  // Only an exact match with the wide driver's name counts. Own() builds on this: Own(21) is 21
  // under kvd_proc_w and 1021 under kvd_proc_a, so rows that both runs write to PROC_LOG stay
  // apart.
  bool Wide() const { return std::strcmp(GetParam(), "kvd_proc_w") == 0; }
  // A number of this driver's own for rows both drivers write.
  int Own(int n) const { return Wide() ? n : n + 1000; }
};

// Preparing a call is expected to describe it right away: the marker count comes from the
// procedure's arguments, and a call reports no result columns.
TEST_P(DmProc, PrepareDescribesTheCallsParameters) {
  SQLHSTMT h = c.Stmt();
  // Prepare alone, with nothing bound and nothing executed, must already succeed for P_IO's three
  // markers.
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("{call P_IO(?, ?, ?)}"), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLSMALLINT n = -1;
  ASSERT_EQ(SQL_SUCCESS, SQLNumParams(h, &n));
  EXPECT_EQ(3, n);
  // The same SQLSMALLINT n is reused for the column count; zero columns means the prepare did not
  // describe a result set for a call with scalar arguments.
  ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(h, &n));
  EXPECT_EQ(0, n);
  // Packaged subprograms are found whole: GET_ALL is not GET.
  for (const char *sql : {"{call PKG.PROC(?, ?)}", "{? = call PKG.FN(?)}", "{call SCOTT.PKG.PROC(?, ?)}",
                          "{call PKG.GET_ALL(?, ?)}", "{call P_NOARGS}", "{call P_NOARGS()}", "{? = call F_ADD(?)}"}) {
    // One statement handle is prepared again for each form, so each SQLPrepare replaces the one
    // before it. The forms cover a package member, a return marker, a schema-qualified name, a
    // member name that starts with another member's name, and empty parentheses.
    EXPECT_EQ(SQL_SUCCESS, SQLPrepare(h, Text(sql), SQL_NTS)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Each case is a call the driver must turn down when it is prepared, with SQL_ERROR and a
// diagnostic record, rather than only when it is executed.
TEST_P(DmProc, CallsThatCannotRunAreRefusedAtPrepare) {
  // A procedure name 220 characters long; the case below expects 42000 for it.
  const std::string longName(220, 'P');
  // A null state accepts any SQLSTATE and a zero native accepts any native code, so each case
  // checks only what it fixes.
  const struct {
    std::string sql;
    const char *state;
    SQLINTEGER native;  // 0: any
  } cases[] = {
      {"{call NO_SUCH_PROC(?)}", nullptr, 4043},
      {"{call PKG.NO_SUCH(?)}", "HY000", 0},
      {"{call P_IO(to_date(?, 'YYYY'), ?, ?)}", "HY000", 0},
      {"{call " + longName + "(?)}", "42000", 0},
      {"{call P_IO(?, ?, ?) x}", nullptr, 0},
  };
  // Each case gets a new statement, so diagnostics left by one case never show up in the next.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.sql);
    SQLHSTMT h = c.Stmt();
    EXPECT_EQ(SQL_ERROR, SQLPrepare(h, Text(k.sql), SQL_NTS));
    const harness::DiagRec d = First(SQL_HANDLE_STMT, h);
    // Even a case that fixes neither state nor native code still requires a diagnostic record with
    // a state.
    EXPECT_FALSE(d.state.empty());
    if (k.state) {
      EXPECT_EQ(k.state, d.state) << d.message;
    }
    if (k.native) {
      EXPECT_EQ(k.native, d.native) << d.message;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // A read-only connection runs no call.
  Conn ro;
  // The extra text is appended to the connection string, and the procedure is refused on this
  // connection even though it changes nothing.
  ASSERT_TRUE(ro.DriverOpen(GetParam(), ";ReadOnly=Yes"));
  SQLHSTMT h = ro.Stmt();
  EXPECT_EQ(SQL_ERROR, SQLPrepare(h, Text("{call P_NOARGS}"), SQL_NTS));
  // IM916 is the state expected for a call prepared on a read-only connection.
  EXPECT_EQ("IM916", First(SQL_HANDLE_STMT, h).state);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Output and IN OUT values are in the application's buffers right after
// SQLExecute, in every C type asked.
TEST_P(DmProc, OutputValuesRightAfterExecute) {
  // Parameters 1 and 3 are bound once, and only parameter 2 is rebound inside the loop. This works
  // because SQL_CLOSE at the end of each pass closes the cursor but keeps the parameter bindings.
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text("{call P_IO(?, ?, ?)}"), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLINTEGER a = 5;
  char b[64] = "";
  SQLWCHAR wb[64] = {};
  SQL_DATE_STRUCT d{2024, 2, 28};
  SQLLEN bLen = 0, dLen = sizeof d;
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
  // Column size 10 is the length of a date written out as text; dLen starts at sizeof d, so the
  // date is sent as a full value, not as NULL.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d,
                                          sizeof d, &dLen));
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(cType);
    // The IN OUT date was overwritten by the previous execution. Without this reset the second
    // pass would send the day already advanced, get it back advanced again, and fail the check on
    // d.day.
    d = SQL_DATE_STRUCT{2024, 2, 28};
    if (cType == SQL_C_CHAR)
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, b, sizeof b, &bLen));
    else
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 60, 0, wb, sizeof wb,
                                              &bLen));
    // Nothing is fetched before the checks below: the outputs must already be in the bound buffers
    // when SQLExecute returns.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    if (cType == SQL_C_CHAR) {
      EXPECT_STREQ("n=5", b);
      // bLen counts bytes without the terminator: "n=5" is 3.
      EXPECT_EQ(3, bLen);
    } else {
      // For SQL_C_WCHAR the length is in bytes, so dividing by sizeof(SQLWCHAR) gives the 3 units
      // to convert back.
      EXPECT_EQ("n=5", harness::FromW(wb, static_cast<size_t>(bLen) / sizeof(SQLWCHAR)));
    }
    // P_IO adds one to its IN OUT date, so the same year and month must come back with the day
    // moved from 28 to 29.
    EXPECT_EQ(2024, d.year);
    EXPECT_EQ(2, d.month);
    EXPECT_EQ(29, d.day);
    SQLSMALLINT cols = -1;
    // A call that has only scalar outputs must leave no result set behind.
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(h, &cols));
    EXPECT_EQ(0, cols);
    SQLFreeStmt(h, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A NULL that an IN OUT date gives back is NULL, bound as a date or as a
// timestamp (whose value is never read then), and a NULL given in may come
// back as a date.
TEST_P(DmProc, InOutDateNullGoesAndComesBack) {
  // nullBack marks the procedures that return NULL for a NULL input. P_IO computes c + 1, and NULL
  // + 1 is NULL. P_DAY0 replaces a NULL with its nvl default, so its date comes back set.
  struct Case {
    const char *call;
    SQLSMALLINT cType, sqlType;
    bool nullBack;
  } cases[] = {
      {"{call P_IO(5, ?, ?)}", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, true},
      {"{call P_IO(5, ?, ?)}", SQL_C_TYPE_DATE, SQL_TYPE_DATE, true},
      {"{call P_DAY0(?)}", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, false},
      {"{call P_DAY0(?)}", SQL_C_TYPE_DATE, SQL_TYPE_DATE, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.call) + " " + std::to_string(k.cType));
    SQLHSTMT h = c.Stmt();
    char b[16] = "";
    // dLen starts as SQL_NULL_DATA, so a NULL is sent in. ts and d hold non-null values so that a
    // date written back can be told apart; when the answer is NULL their contents are not checked.
    SQLLEN bLen = 0, dLen = SQL_NULL_DATA;
    SQL_TIMESTAMP_STRUCT ts{1999, 9, 9, 9, 9, 9, 0};
    SQL_DATE_STRUCT d{1999, 9, 9};
    const bool stamp = k.cType == SQL_C_TYPE_TIMESTAMP;
    // P_IO's first argument is the literal 5, so its OUT text becomes marker 1 and the date marker
    // 2. P_DAY0 has only the date, at marker 1; n is incremented only for P_IO.
    SQLUSMALLINT n = 1;
    if (std::strstr(k.call, "P_IO")) {
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, n++, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, b, sizeof b, &bLen));
    }
    // The column size follows the bound type: 19 for a timestamp written out as text, 10 for a
    // date. The pointer and buffer length must name the same struct as the C type.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, n, SQL_PARAM_INPUT_OUTPUT, k.cType, k.sqlType, stamp ? 19 : 10, 0,
                                            stamp ? static_cast<SQLPOINTER>(&ts) : static_cast<SQLPOINTER>(&d),
                                            stamp ? sizeof ts : sizeof d, &dLen));
    // SQL_SUCCESS is required exactly: a NULL or a date written back must not raise a warning.
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text(k.call), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    if (k.nullBack) {
      // The indicator is set to SQL_NULL_DATA on the way back as well, and P_IO's text output
      // still arrives beside it.
      EXPECT_EQ(SQL_NULL_DATA, dLen);
      EXPECT_STREQ("n=5", b);
    } else {
      // A non-null date sets the indicator to the size of the bound struct, not to a text length.
      EXPECT_EQ(stamp ? static_cast<SQLLEN>(sizeof ts) : static_cast<SQLLEN>(sizeof d), dLen);
      // These are the fields of P_DAY0's nvl default, read from whichever struct was bound.
      EXPECT_EQ(2000, stamp ? ts.year : d.year);
      EXPECT_EQ(1, stamp ? ts.month : d.month);
      EXPECT_EQ(1, stamp ? ts.day : d.day);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// Character OUT values come back whole: non-ASCII text as either C type, and
// a value of 32,000 characters.
TEST_P(DmProc, CharacterOutputsWhole) {
  // The loop runs over a short non-ASCII value and a 32,000-byte ASCII value, through P_ECHO,
  // which returns its input.
  const std::string nonAscii = "\xC3\xA4\xC3\xB6\xE2\x82\xAC x";  // äö€ x
  for (const std::string &in : {nonAscii, std::string(32000, 'q')}) {
    SCOPED_TRACE(in.size());
    SQLHSTMT h = c.Stmt();
    // Four bytes per input byte plus 8 leaves room for the value and its terminator in any form:
    // 128,008 bytes for the long value. wout gets one unit per input byte plus 8.
    std::vector<char> out(in.size() * 4 + 8);
    std::vector<SQLWCHAR> wout(in.size() + 8);
    // inLen is the byte length of the value, used both as the buffer length and as the indicator,
    // so the input is taken whole and needs no terminator.
    SQLLEN inLen = static_cast<SQLLEN>(in.size()), outLen = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, in.size(), 0,
                                            const_cast<char *>(in.data()), inLen, &inLen));
    // The output's column size is the input's byte length, and the buffer is larger than that.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, in.size(), 0, out.data(),
                                            static_cast<SQLLEN>(out.size()), &outLen));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_ECHO(?, ?)}"), SQL_NTS)))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // Building the string from out.data() stops at the first NUL, so this check requires the whole
    // value to be there and to be terminated.
    EXPECT_EQ(in, std::string(out.data())) ;
    // The length is in bytes. For the non-ASCII value that is more than its character count.
    EXPECT_EQ(static_cast<SQLLEN>(in.size()), outLen);
    // The wide pass runs only for the short value, whose wout buffer is in.size() + 8 units long.
    if (in.size() < 100) {
      // The cursor is closed before marker 2 is rebound; marker 1 and its inLen stay bound.
      SQLFreeStmt(h, SQL_CLOSE);
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, in.size(), 0,
                                              wout.data(), static_cast<SQLLEN>(wout.size() * sizeof(SQLWCHAR)),
                                              &outLen));
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_ECHO(?, ?)}"), SQL_NTS)))
          << harness::DmDiagText(SQL_HANDLE_STMT, h);
      // outLen is in bytes, so it is divided by sizeof(SQLWCHAR) to get the unit count FromW
      // converts back to narrow text.
      EXPECT_EQ(in, harness::FromW(wout.data(), static_cast<size_t>(outLen) / sizeof(SQLWCHAR)));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// Markers are numbered from the left, so in {? = call F_ADD(?)} the return value is marker 1 and
// must be bound as output, and the argument is marker 2.
TEST_P(DmProc, FunctionsAndProceduresEitherSyntax) {
  SQLHSTMT h = c.Stmt();
  SQLINTEGER x = 41, r = 0;
  SQLLEN rLen = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &r, 0, &rLen));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &x, 0, nullptr));
  // The statement is built from the escape, so the same function can later be called without its
  // return marker.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{? = call F_ADD(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // F_ADD returns x + 1: 41 comes back as 42.
  EXPECT_EQ(42, r);
  SQLFreeStmt(h, SQL_CLOSE);
  // After the reset, marker 1 can be bound again, this time as an input, for the call written
  // without a return marker.
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // A function called as a procedure runs; its result is dropped.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &x, 0, nullptr));
  // Only success is checked, and nothing is bound to receive the function's result.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call F_ADD(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // A procedure called as a function: its return marker reads NULL.
  char s[16] = "x";
  SQLLEN sLen = 0;
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, s, sizeof s, &sLen));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{? = call P_NOARGS}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // A procedure has no return value, so its return marker reads NULL.
  EXPECT_EQ(SQL_NULL_DATA, sLen);
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // Both spellings of a call with no arguments run with nothing bound.
  for (const char *sql : {"{call P_NOARGS}", "{call P_NOARGS()}"})
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), SQL_NTS))) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A procedure's REF CURSORs are its result sets, one after the other.
TEST_P(DmProc, RefCursorsAreResultSetsInArgumentOrder) {
  // Rows are compared as texts in each cursor's ORDER BY order: employees of department n by
  // empno, then departments numbered n or higher by deptno.
  const Rows emp20{{"7369", "SMITH"}, {"7566", "JONES"}}, emp30{{"7499", "ALLEN"}, {"7521", "WARD"}};
  const Rows dept20{{"20", "RESEARCH"}, {"30", "SALES"}}, dept30{{"30", "SALES"}};
  // The cursor arguments left out, or written as markers bound as output.
  for (bool written : {false, true}) {
    SCOPED_TRACE(written ? "cursor markers written" : "cursor arguments left out");
    SQLHSTMT h = c.Stmt();
    SQLINTEGER n = 20;
    // A small buffer and indicator for each written cursor marker; k / 3 maps marker 1 to slot 0
    // and marker 3 to slot 1.
    char dummy[2][8] = {};
    SQLLEN dLen[2] = {0, 0};
    const SQLUSMALLINT nAt = written ? 2 : 1;
    // Parameters are bound before SQLPrepare, and the binding holds the address of n, so setting n
    // before each SQLExecute changes the value sent without rebinding.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, nAt, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
    if (written) {
      for (SQLUSMALLINT k : {1, 3})
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, k, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, dummy[k / 3], 8,
                                                &dLen[k / 3]));
    }
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, Text(written ? "{call P_TWO(?, ?, ?)}" : "{call P_TWO(?)}"), SQL_NTS))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // One prepared statement is executed for each department, and each execution must give the
    // same two results, so the state of the previous execution does not carry over.
    for (SQLINTEGER value : {20, 30}) {
      SCOPED_TRACE(value);
      n = value;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
      // The first result set is rc1, the employees of department n.
      EXPECT_EQ(value == 20 ? emp20 : emp30, Fetch(h));
      // The second result set is rc2, the departments from n up: 20 gives two rows and 30 gives
      // one.
      ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(h)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
      EXPECT_EQ(value == 20 ? dept20 : dept30, Fetch(h));
      // After the last cursor there are no more results.
      EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(h));
      SQLFreeStmt(h, SQL_CLOSE);
    }
    // Closed before the second result: the next execution starts afresh.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_EQ(emp30, Fetch(h));
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// P_MIX has one cursor and one NUMBER output; with the cursor left out of the call, the single
// marker stands for total.
TEST_P(DmProc, RefCursorThenOutputValuesAndFunctionCursor) {
  SQLHSTMT h = c.Stmt();
  SQLINTEGER total = -1;
  SQLLEN tLen = 0;
  // total starts at -1 so that the value written back is clearly the call's.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &total, 0, &tLen));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_MIX(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // The cursor is the only result set, and its rows are all the empnos in PROC_EMP in order.
  EXPECT_EQ((Rows{{"7369"}, {"7499"}, {"7521"}, {"7566"}}), Fetch(h));
  EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(h));
  // total is COUNT(*) over the fixture's four PROC_EMP rows; no test adds to that table.
  EXPECT_EQ(4, total);
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // F_RC returns its cursor as the return value. Marker 1 is bound as a small character output,
  // and the cursor's rows arrive as the statement's result set.
  char rc[8] = "";
  SQLLEN rcLen = 0;
  SQLINTEGER n = 30;
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, rc, sizeof rc, &rcLen));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{? = call F_RC(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // Department 30's employee names, ordered by name, from the cursor that F_RC opened.
  EXPECT_EQ((Rows{{"ALLEN"}, {"WARD"}}), Fetch(h));
  EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(h));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_P(DmProc, PackagedSubprograms) {
  SQLHSTMT h = c.Stmt();
  SQLINTEGER a = 7, r = 0;
  char b[32] = "";
  SQLLEN bLen = 0;
  // The call is made through the package, through the schema and package, and through GET_ALL,
  // which must resolve to itself and not to GET, whose name it starts with.
  for (const char *sql : {"{call PKG.PROC(?, ?)}", "{call SCOTT.PKG.PROC(?, ?)}", "{call PKG.GET_ALL(?, ?)}"}) {
    SCOPED_TRACE(sql);
    // Binding again on each pass is harmless; SQL_CLOSE between passes keeps the bindings in any
    // case.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, b, sizeof b, &bLen));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // GET_ALL writes 'all ' followed by a, while PROC writes 'pkg ' followed by a, so with a = 7
    // the text shows which subprogram ran.
    EXPECT_STREQ(std::strstr(sql, "GET_ALL") ? "all 7" : "pkg 7", b);
    SQLFreeStmt(h, SQL_CLOSE);
  }
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // For the function the return marker comes first, so the same variables change their positions.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &r, 0, nullptr));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{? = call PKG.FN(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // FN returns a * 2: 7 gives 14.
  EXPECT_EQ(14, r);
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // The first overload is the one described: one argument.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
  // The one-argument call matches the first OV overload, the one described, and runs.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call PKG.OV(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeStmt(h, SQL_CLOSE);
  // Only the cursor was closed, so marker 1 is still bound; binding marker 2 as well gives the
  // two-argument form two bound markers.
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr));
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call PKG.OV(?, ?)}"), SQL_NTS));
  // The overload that is described has one parameter, so a second marker answers 07001 instead of
  // reaching the two-argument OV.
  EXPECT_EQ("07001", First(SQL_HANDLE_STMT, h).state);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_P(DmProc, FailingCallsKeepNothingAndSayWhy) {
  SQLHSTMT h = c.Stmt();
  // A negative value makes P_ERR insert its row and then raise; Own keeps the value apart per
  // driver: -1 or -1001.
  SQLINTEGER n = -Own(1);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call P_ERR(?)}"), SQL_NTS));
  harness::DiagRec d = First(SQL_HANDLE_STMT, h);
  // raise_application_error(-20001, ...) arrives with native code 20001, without its sign.
  EXPECT_EQ(20001, d.native);
  EXPECT_NE(std::string::npos, d.message.find("ORA-20001: ")) << d.message;
  // P_ERR's insert happened before the error, and no row with that n may be left after the call
  // fails.
  EXPECT_TRUE(c.Query("select n from PROC_LOG where n = " + std::to_string(n)).empty());
  SQLFreeStmt(h, SQL_CLOSE);
  // A failed call with outputs, its statement freed right after: what the
  // call laid out for its outputs goes with it (the sanitizer stage sees a
  // leak otherwise).
  {
    // A separate statement handle, freed straight after the failure, with no SQL_CLOSE in between.
    SQLHSTMT o = c.Stmt();
    SQLINTEGER neg = -1, out = 0;
    SQLLEN outInd = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(o, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &neg, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(o, 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0, &outInd));
    // P_ERR_OUT assigns r before raising, but the call fails as a whole and only the native code
    // is checked.
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(o, Text("{call P_ERR_OUT(?, ?)}"), SQL_NTS));
    EXPECT_EQ(20002, First(SQL_HANDLE_STMT, o).native);
    SQLFreeHandle(SQL_HANDLE_STMT, o);
  }
  // Too few arguments: Oracle's own error.
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call P_IO(?)}"), SQL_NTS));
  EXPECT_EQ(6550, First(SQL_HANDLE_STMT, h).native);
  SQLFreeStmt(h, SQL_CLOSE);
  // A parameter array with a REF CURSOR: not something the driver does.
  SQLINTEGER ns[2] = {20, 30};
  // Two parameter sets; the return of SQLSetStmtAttr is not checked here, and the failure of the
  // call below depends on it.
  SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(2), 0);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ns, 0, nullptr));
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call P_TWO(?)}"), SQL_NTS));
  // P_TWO returns REF CURSORs, and with more than one parameter set the call is refused with
  // HYC00.
  EXPECT_EQ("HYC00", First(SQL_HANDLE_STMT, h).state);
  SQLFreeStmt(h, SQL_CLOSE);
  // Without one, each row runs the call.
  SQLINTEGER three[3] = {Own(11), Own(12), Own(13)};
  // The parameter set size changes from 2 to 3 on the same statement, and the array of three
  // values is bound in place of the two.
  SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(3), 0);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, three, 0, nullptr));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_INS(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // The IN list names all three values, so the query finds all the rows and only these rows.
  const std::string in = "(" + std::to_string(three[0]) + ", " + std::to_string(three[1]) + ", " + std::to_string(three[2]) + ")";
  EXPECT_EQ((Rows{{std::to_string(three[0])}, {std::to_string(three[1])}, {std::to_string(three[2])}}),
            c.Query("select n from PROC_LOG where n in " + in + " order by n"));
  SQLFreeStmt(h, SQL_CLOSE);
  // A row whose call fails stops the array there: the rows before it stay,
  // and the sets processed and the statuses say which row failed.
  SQLINTEGER stops[3] = {Own(31), -Own(32), Own(33)};
  SQLULEN processed = 0;
  // Each status starts at 99, a value the driver would not write, so an entry left unset shows up
  // in the checks.
  SQLUSMALLINT status[3] = {99, 99, 99};
  // Both attributes stay set on h, which still has three parameter sets from before.
  SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, stops, 0, nullptr));
  EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text("{call P_ERR(?)}"), SQL_NTS));
  EXPECT_EQ(20001, First(SQL_HANDLE_STMT, h).native);
  // Rows 1 and 2 were processed: the one that succeeded and the one that failed.
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_ERROR);
  EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
  const std::string tried = "(" + std::to_string(stops[0]) + ", " + std::to_string(stops[1]) + ", " +
                            std::to_string(stops[2]) + ")";
  // Only the first row's value is in the table: the failed row's insert is gone with its call, and
  // the third row never ran.
  EXPECT_EQ((Rows{{std::to_string(stops[0])}}), c.Query("select n from PROC_LOG where n in " + tried));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A procedure stored invalid answers a call as Oracle does, however it is
// called: ORA-06550 with PLS-00905 naming it, never "does not exist" (with
// or without arguments, in the call escape or in a block).
TEST_P(DmProc, CallingAnInvalidProcedureSaysItIsInvalid) {
  // The procedures are created on this connection, and the DDL that stores them is itself expected
  // to succeed.
  SQLHSTMT h = c.Stmt();
  // Stored with compilation errors (ORA-24344, a warning).
  for (const char *ddl : {"create or replace procedure P_BAD as\nbegin\n  null\nend;",
                          "create or replace procedure P_BAD1(n NUMBER) as\nbegin\n  n := ;\nend;"}) {
    // Creating code with compilation errors is expected to succeed, with or without a warning, and
    // to leave the procedure stored.
    const SQLRETURN rc = SQLExecDirect(h, Text(ddl), SQL_NTS);
    ASSERT_TRUE(rc == SQL_SUCCESS_WITH_INFO || rc == SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
  }
  SQLINTEGER n = 1;
  // name is the schema-qualified name that the PLS-00905 text must carry for each form of the
  // call.
  const struct {
    const char *sql;
    const char *name;
  } calls[] = {{"{call P_BAD}", "SCOTT.P_BAD"},
               {"{call P_BAD()}", "SCOTT.P_BAD"},
               {"{call P_BAD1(?)}", "SCOTT.P_BAD1"},
               {"begin P_BAD; end;", "SCOTT.P_BAD"}};
  for (const auto &k : calls) {
    SCOPED_TRACE(k.sql);
    // Marker 1 is bound even for calls that have no marker, and SQL_RESET_PARAMS after each call
    // clears it again.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text(k.sql), SQL_NTS));
    const harness::DiagRec d = First(SQL_HANDLE_STMT, h);
    // 6550 is the native code of ORA-06550, which every form of the call must answer; a lookup
    // failure would give a different code.
    EXPECT_EQ(6550, d.native) << d.message;
    EXPECT_NE(std::string::npos, d.message.find(std::string("PLS-00905: object ") + k.name + " is invalid"))
        << d.message;
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Autocommit commits a call's changes; without it a rollback undoes them.
TEST_P(DmProc, CallsFollowTheTransactionMode) {
  // A second session sees only what is committed, so it shows whether the autocommit run committed
  // the call's insert.
  Conn other;
  ASSERT_TRUE(other.DriverOpen(GetParam()));
  for (bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit);
    // The return of SQLSetConnectAttr is not checked.
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    // Different values for the two modes and the two drivers, so each query finds only this pass's
    // row.
    SQLINTEGER n = Own(autocommit ? 21 : 22);
    const std::string q = "select n from PROC_LOG where n = " + std::to_string(n);
    SQLHSTMT h = c.Stmt();
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_INS(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    // With autocommit on, the other session already sees the row.
    if (autocommit) {
      EXPECT_EQ(1u, other.Query(q).size());
    } else {
      // With autocommit off, the row is visible only in its own session until SQLEndTran rolls it
      // back.
      EXPECT_EQ(1u, c.Query(q).size());
      ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK));
      EXPECT_TRUE(c.Query(q).empty());
    }
  }
  // Autocommit is set on again so that c is left in its usual mode after this test.
  SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0);
}

// The catalog shows the stored code with each argument's direction.
TEST_P(DmProc, CatalogListsProceduresAndTheirColumns) {
  SQLHSTMT h = c.Stmt();
  // From each SQLProcedureColumns row this takes COLUMN_NAME, COLUMN_TYPE and ORDINAL_POSITION
  // (cells 3, 4 and 17) and joins them with '|'. Sorting makes the order of rows irrelevant.
  auto columns = [&](const char *proc) {
    EXPECT_EQ(SQL_SUCCESS, SQLProcedureColumns(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text(proc), SQL_NTS, nullptr, 0))
        << harness::DmDiagText(SQL_HANDLE_STMT, h);
    std::vector<std::string> got;
    for (const auto &r : Fetch(h)) got.push_back(r[3] + "|" + r[4] + "|" + r[17]);
    std::sort(got.begin(), got.end());
    SQLFreeStmt(h, SQL_CLOSE);
    return got;
  };
  // The COLUMN_TYPE values follow ODBC: 1 input, 4 output, 2 input/output, 5 return value. A
  // function's return value is at position 0.
  EXPECT_EQ((std::vector<std::string>{"A|1|1", "B|4|2", "C|2|3"}), columns("P_IO"));
  EXPECT_EQ((std::vector<std::string>{"RETURN_VALUE|5|0", "X|1|1"}), columns("F_ADD"));
  // The return is not checked further here: SQLProcedures lists everything in the schema, and cell
  // 2 is PROCEDURE_NAME, cell 7 PROCEDURE_TYPE.
  ASSERT_EQ(SQL_SUCCESS, SQLProcedures(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("%"), SQL_NTS));
  std::vector<std::string> procs;
  for (const auto &r : Fetch(h)) procs.push_back(r[2] + "|" + r[7]);
  // PROCEDURE_TYPE 1 is a procedure, 2 a function and 0 unknown, which is the type given for a
  // packaged member listed as PKG.PROC.
  for (const char *want : {"P_IO|1", "F_ADD|2", "PKG.PROC|0"})
    EXPECT_NE(procs.end(), std::find(procs.begin(), procs.end(), want)) << want;
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// An argument's ODBC type is the one SQLColumns gives a column of the same
// declared type (not Oracle's internal type code). Its size is the column's
// where Oracle knows it for any argument (numbers, dates, LOBs) and 255
// where an argument takes any length; PL/SQL's integers are INTEGER, and
// its types that no ODBC type describes are SQL_UNKNOWN_TYPE.
TEST_P(DmProc, ProcedureColumnsAnswerTheTypesOfColumns) {
  // The test compares two catalog answers: the columns of PROC_TYPES and the arguments of P_TYPES,
  // which have the same names and types.
  SQLHSTMT h = c.Stmt();
  // Name -> "DATA_TYPE|TYPE_NAME|SQL_DATA_TYPE|SQL_DATETIME_SUB" and COLUMN_SIZE.
  std::map<std::string, std::string> types, sizes;
  // In SQLColumns rows, cell 3 is the column name, 4 DATA_TYPE, 5 TYPE_NAME, 6 COLUMN_SIZE, 13
  // SQL_DATA_TYPE and 14 SQL_DATETIME_SUB.
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("PROC_TYPES"), SQL_NTS, nullptr, 0));
  for (const auto &r : Fetch(h)) {
    types[r[3]] = r[4] + "|" + r[5] + "|" + r[13] + "|" + r[14];
    sizes[r[3]] = r[6];
  }
  SQLFreeStmt(h, SQL_CLOSE);
  // SQLProcedureColumns has COLUMN_TYPE in cell 4, so every field after it is one cell further on:
  // 5, 6, 7, 14 and 15 hold what 4, 5, 6, 13 and 14 hold in SQLColumns.
  ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("P_TYPES"), SQL_NTS, nullptr, 0))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  std::map<std::string, std::string> argTypes, argSizes;
  for (const auto &r : Fetch(h)) {
    argTypes[r[3]] = r[5] + "|" + r[6] + "|" + r[14] + "|" + r[15];
    argSizes[r[3]] = r[7];
  }
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // The text that a NULL cell reads as in the rows Fetch returns.
  const std::string nul = "<NULL>";
  const struct {
    const char *name;
    bool sized;  // the column's size is the argument's too
  } sameAsColumns[] = {{"N", true}, {"V", false}, {"C", false}, {"D", true},
                       {"L", true}, {"B", true},  {"R", false}};
  // For N, D, L and B the argument's size must be the column's. V, C and R are declared without a
  // length as arguments, so their size is expected to be 255.
  for (const auto &k : sameAsColumns) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(argTypes[k.name], types[k.name]);
    EXPECT_EQ(argSizes[k.name], k.sized ? sizes[k.name] : "255");
  }
  // A TIMESTAMP column carries its precision in its type name; the argument's
  // type is the same date-time type.
  EXPECT_EQ(argTypes["TS"], "93|TIMESTAMP|9|3");
  // PLS_INTEGER is reported by the name BINARY_INTEGER, as SQL_INTEGER (4) with size 10 and no
  // date-time subcode.
  EXPECT_EQ(argTypes["I"], "4|BINARY_INTEGER|4|<NULL>");
  EXPECT_EQ(argSizes["I"], "10");
  // BOOLEAN has no ODBC type: DATA_TYPE and SQL_DATA_TYPE are 0, which is SQL_UNKNOWN_TYPE.
  EXPECT_EQ(argTypes["K"], "0|PL/SQL BOOLEAN|0|<NULL>");
  EXPECT_EQ(argTypes["RC"], "0|REF CURSOR|0|<NULL>");
  // A REF CURSOR has no size, so its COLUMN_SIZE is NULL.
  EXPECT_EQ(argSizes["RC"], nul);
}

// A call made as a client library makes it from the catalog alone: each
// argument bound by the ODBC type and COLUMN_SIZE SQLProcedureColumns gives,
// an OUT VARCHAR2's buffer sized by COLUMN_SIZE in its C type's units. The
// value comes back whole.
TEST_P(DmProc, OutputSizedByProcedureColumnsComesBackWhole) {
  // P_ECHO's arguments are bound from its catalog rows alone, with nothing taken from the test's
  // own knowledge of the procedure.
  SQLHSTMT h = c.Stmt();
  ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(h, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("P_ECHO"), SQL_NTS, nullptr, 0))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  const Rows args = Fetch(h);
  SQLFreeStmt(h, SQL_CLOSE);
  ASSERT_EQ(2u, args.size());
  // The input value is bound with SQL_NTS, so a terminator is appended to its bytes.
  const std::string in = "h\xC3\xA9llo w\xC3\xB6rld";
  std::vector<SQLCHAR> inBuf(in.begin(), in.end());
  inBuf.push_back(0);
  SQLLEN inLen = SQL_NTS, outLen = 0;
  std::vector<char> out;
  SQLSMALLINT outCType = 0;
  for (const auto &a : args) {
    SCOPED_TRACE(a[3]);
    // From each row, cell 17 gives the marker position, 5 the SQL type, 7 COLUMN_SIZE and 4 the
    // direction.
    const SQLUSMALLINT pos = static_cast<SQLUSMALLINT>(std::stoi(a[17]));
    const auto sqlType = static_cast<SQLSMALLINT>(std::stoi(a[5]));
    ASSERT_TRUE(sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR) << a[5];
    ASSERT_NE("<NULL>", a[7]) << "no COLUMN_SIZE to size the buffer by";
    const auto size = static_cast<SQLULEN>(std::stoul(a[7]));
    // The input is bound with buffer length 0; with SQL_NTS the length comes from the terminator.
    if (std::stoi(a[4]) == SQL_PARAM_INPUT) {
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, pos, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, size, 0, inBuf.data(), 0,
                                              &inLen));
    } else {
      ASSERT_EQ(SQL_PARAM_OUTPUT, std::stoi(a[4]));
      // An SQL_WVARCHAR argument gets a wide buffer, and any other type a narrow one.
      outCType = sqlType == SQL_WVARCHAR ? SQL_C_WCHAR : SQL_C_CHAR;
      const size_t unit = outCType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1;
      // The buffer holds COLUMN_SIZE units plus one for the terminator, in units of the C type:
      // 255 gives 256 bytes narrow, or 512 with a two-byte SQLWCHAR. It is filled with 0x7F so
      // that missing bytes or a missing terminator are visible.
      out.assign((size + 1) * unit, '\x7F');
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, pos, SQL_PARAM_OUTPUT, outCType, sqlType, size, 0, out.data(),
                                              static_cast<SQLLEN>(out.size()), &outLen));
    }
  }
  // An empty buffer would mean no output argument was found in the catalog rows.
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text("{call P_ECHO(?, ?)}"), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  if (outCType == SQL_C_WCHAR) {
    // 22 bytes are the 11 units the test expects for the value, at two bytes each.
    ASSERT_EQ(22, outLen);
    EXPECT_EQ(in, harness::FromW(reinterpret_cast<SQLWCHAR *>(out.data()), 11));
  } else {
    // In the narrow form the length is the value's byte count, and the buffer must hold the value
    // whole and terminated.
    ASSERT_EQ(static_cast<SQLLEN>(in.size()), outLen);
    EXPECT_EQ(in, std::string(out.data()));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// An IN OUT character value comes back whole, as long as an OUT value may
// be: 32,000 characters, and non-ASCII text as either C type.
TEST_P(DmProc, InOutCharacterValuesComeBackWhole) {
  const std::string nonAscii = "\xC3\xA4\xE2\x82\xAC";  // ä€
  // P_TWICE returns its input twice. The long case sends 16,000 characters so that 32,000 come
  // back.
  for (const std::string &half : {nonAscii, std::string(16000, 'q')}) {
    SCOPED_TRACE(half.size());
    SQLHSTMT h = c.Stmt();
    // Twice the doubled length plus 8 bytes: for 16,000 that is 64,008.
    std::vector<char> buf(2 * half.size() * 2 + 8);
    // The copy includes the terminator, because the value is sent with SQL_NTS.
    memcpy(buf.data(), half.c_str(), half.size() + 1);
    SQLLEN len = SQL_NTS;
    // The column size is the doubled length, so the returned value fits the declared size.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 2 * half.size(), 0,
                                            buf.data(), static_cast<SQLLEN>(buf.size()), &len));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_TWICE(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_EQ(half + half, std::string(buf.data()));
    // On the way back the indicator is replaced by the byte length of the doubled value.
    EXPECT_EQ(static_cast<SQLLEN>(2 * half.size()), len);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  SQLHSTMT h = c.Stmt();
  // The wide form is tried only with the short value; the 32-unit buffer is zero-filled, so the
  // copied value ends with a terminator.
  std::basic_string<SQLWCHAR> w = harness::ToW(nonAscii);
  std::vector<SQLWCHAR> wbuf(32, 0);
  std::copy(w.begin(), w.end(), wbuf.begin());
  SQLLEN len = SQL_NTS;
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wbuf.data(),
                                          static_cast<SQLLEN>(wbuf.size() * sizeof(SQLWCHAR)), &len));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_TWICE(?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  // Twice the input's unit count, counted in bytes.
  EXPECT_EQ(static_cast<SQLLEN>(2 * w.size() * sizeof(SQLWCHAR)), len);
  EXPECT_EQ(nonAscii + nonAscii, harness::FromW(wbuf.data(), static_cast<size_t>(len) / sizeof(SQLWCHAR)));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// An IN OUT text value given with its length goes in whole, a NUL inside
// it and the text after it too, and comes back whole with its length, as
// either C type; NULs with only NULs after them are a buffer's padding, and
// SQL_NTS ends the value at its first NUL.
TEST_P(DmProc, InOutTextHoldingANulGoesAndComesBackWhole) {
  // out is what P_TWICE must return for in. Trailing NULs are padding that is dropped, and with
  // nts the value ends at the first NUL.
  const struct {
    const char *what;
    std::string in;  // narrow; widened for SQL_C_WCHAR
    bool nts;
    std::string out;
  } cases[] = {
      {"a NUL inside", std::string("a\0b", 3), false, std::string("a\0ba\0b", 6)},
      {"a NUL first", std::string("\0b", 2), false, std::string("\0b\0b", 4)},
      {"padding NULs", std::string("ab\0\0", 4), false, "abab"},
      {"SQL_NTS", std::string("a\0b", 3), true, "aa"},
  };
  for (const bool wide : {false, true})
    for (const auto &k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << (wide ? ", wide" : ""));
      const size_t unit = wide ? sizeof(SQLWCHAR) : 1;
      // Every byte the driver does not write stays 0xEE, so the terminator check below cannot pass
      // by chance.
      std::vector<unsigned char> buf(64, 0xEE);
      for (size_t i = 0; i < k.in.size(); ++i) {
        if (wide) {
          // Each byte of the narrow case becomes one SQLWCHAR unit; the cases hold only ASCII
          // letters and NULs.
          const SQLWCHAR u = static_cast<unsigned char>(k.in[i]);
          memcpy(buf.data() + i * unit, &u, unit);
        } else {
          buf[i] = static_cast<unsigned char>(k.in[i]);
        }
      }
      // A zero unit right after the input, where SQL_NTS stops at the latest.
      memset(buf.data() + k.in.size() * unit, 0, unit);  // SQL_NTS ends here at the latest
      // Without SQL_NTS the length is in bytes: "a NUL inside" is 3 narrow, or 3 units in the wide
      // form.
      SQLLEN len = k.nts ? SQL_NTS : static_cast<SQLLEN>(k.in.size() * unit);
      SQLHSTMT h = c.Stmt();
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT_OUTPUT, wide ? SQL_C_WCHAR : SQL_C_CHAR,
                                              wide ? SQL_WVARCHAR : SQL_VARCHAR, 20, 0, buf.data(),
                                              static_cast<SQLLEN>(buf.size()), &len));
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_TWICE(?)}"), SQL_NTS)))
          << harness::DmDiagText(SQL_HANDLE_STMT, h);
      // The returned length is also in bytes: 6 for "a NUL inside" narrow, 6 units in the wide
      // form.
      ASSERT_EQ(static_cast<SQLLEN>(k.out.size() * unit), len);
      std::string got;
      // The result is read unit by unit, so NULs inside the value are compared too.
      for (size_t i = 0; i < k.out.size(); ++i) {
        SQLWCHAR u = 0;
        memcpy(&u, buf.data() + i * unit, unit);
        got.push_back(static_cast<char>(wide ? u : buf[i]));
      }
      EXPECT_EQ(k.out, got);
      SQLWCHAR end = 0;
      // The unit right after the returned value must be a terminator.
      memcpy(&end, buf.data() + k.out.size() * unit, unit);
      EXPECT_EQ(0, wide ? end : buf[k.out.size()]) << "terminated";
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

// A parameter array runs the call once per row; the outputs reported are
// those of the first row.
TEST_P(DmProc, ParameterArrayReportsTheFirstRowsOutputs) {
  // Both rows are bound as arrays of 8-byte slots, with one length per row.
  SQLHSTMT h = c.Stmt();
  char in[2][8] = {"a", "b"}, out[2][8] = {"x", "x"};
  SQLLEN inLen[2] = {SQL_NTS, SQL_NTS}, outLen[2] = {0, 0};
  // Two parameter sets, so P_ECHO runs for "a" and for "b".
  SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, P(2), 0);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, in, 8, inLen));
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, out, 8, outLen));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("{call P_ECHO(?, ?)}"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  EXPECT_STREQ("a", out[0]);
  // The second row's output buffer keeps its "x": only the first row's outputs are reported.
  EXPECT_STREQ("x", out[1]);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A NUMBER output arrives in the C type the application bound, exactly: a
// value that type cannot hold gets the SQLSTATE ODBC gives it, never a
// rounded or wrapped number.
TEST_P(DmProc, NumberOutputsInTheBoundCType) {
  struct Case {
    const char *proc;
    const char *value;  // null: NULL
    SQLSMALLINT cType;
    // A want five characters long that starts with '2' is read as an SQLSTATE of class 22, not as
    // a value, so a value of that form could not be used as a want.
    const char *want;   // the value as rendered below, or the SQLSTATE of a failure
    const char *warn;   // SQLSTATE of a success with information, or null
  };
  const Case cases[] = {
      {"P_NUM", "42", SQL_C_SLONG, "42", nullptr},
      {"P_NUM", "-2147483648", SQL_C_SLONG, "-2147483648", nullptr},
      {"P_NUM", "2147483648", SQL_C_SLONG, "22003", nullptr},
      {"P_NUM", "1.5", SQL_C_SLONG, "1", "01S07"},
      {"P_NUM", "-1.5", SQL_C_SLONG, "-1", "01S07"},
      {"P_NUM", "12345678901234567", SQL_C_SBIGINT, "12345678901234567", nullptr},
      {"P_NUM", "9223372036854775807", SQL_C_SBIGINT, "9223372036854775807", nullptr},
      {"P_NUM", "0.1", SQL_C_DOUBLE, "0.1", nullptr},
      {"P_NUM", "-12.5", SQL_C_NUMERIC, "-1250e-2", nullptr},
      {"P_NUM", "12345678901234567", SQL_C_CHAR, "12345678901234567", nullptr},
      {"P_NUM", "0.25", SQL_C_CHAR, "0.25", nullptr},
      {"P_NUM", nullptr, SQL_C_SLONG, "NULL", nullptr},
      {"P_NUM", nullptr, SQL_C_DOUBLE, "NULL", nullptr},
      {"P_NUM10", "1234567890", SQL_C_SLONG, "1234567890", nullptr},
      {"P_NUM10", "9999999999", SQL_C_SLONG, "22003", nullptr},
      {"P_NUM10", "9999999999", SQL_C_SBIGINT, "9999999999", nullptr},
      {"P_NUM10", "-7", SQL_C_DOUBLE, "-7", nullptr},
      {"P_NUM10", "9999999999", SQL_C_NUMERIC, "999999999900e-2", nullptr},
      {"P_NUM10", "7", SQL_C_CHAR, "7", nullptr},
      {"P_NUM102", "12345678.91", SQL_C_DOUBLE, "12345678.91", nullptr},
      {"P_NUM102", "12345678.91", SQL_C_NUMERIC, "1234567891e-2", nullptr},
      {"P_NUM102", "12345678.91", SQL_C_SBIGINT, "12345678", "01S07"},
      {"P_NUM102", "-0.05", SQL_C_SLONG, "0", "01S07"},
      {"P_NUM102", "12345678.91", SQL_C_CHAR, "12345678.91", nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.proc) + "(" + (k.value ? k.value : "NULL") + ") as C type " + std::to_string(k.cType));
    SQLHSTMT h = c.Stmt();
    // A single buffer big enough for any of the C types; its address and sizeof out are bound
    // whatever the type.
    union {
      SQLINTEGER i;
      SQLBIGINT b;
      double d;
      SQL_NUMERIC_STRUCT n;
      char s[64];
    } out{};
    // A NULL input still passes a valid pointer, to an empty literal, with SQL_NULL_DATA as its
    // indicator.
    SQLLEN inLen = k.value ? SQL_NTS : SQL_NULL_DATA, outLen = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                            const_cast<char *>(k.value ? k.value : ""), 0, &inLen));
    // The SQL type is chosen to match the C type; SQL_C_NUMERIC gets SQL_NUMERIC.
    const SQLSMALLINT sqlType = k.cType == SQL_C_CHAR ? SQL_VARCHAR : k.cType == SQL_C_SLONG ? SQL_INTEGER
                                : k.cType == SQL_C_SBIGINT ? SQL_BIGINT : k.cType == SQL_C_DOUBLE ? SQL_DOUBLE
                                : SQL_NUMERIC;
    // Column size 38 and decimal digits 2 are used for every case.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, k.cType, sqlType, 38, 2, &out, sizeof out, &outLen));
    // With SQL_C_NUMERIC the precision and scale of the result come from the application
    // descriptor. Under ODBC, setting a descriptor field other than SQL_DESC_DATA_PTR clears the
    // record's data pointer, which is why the pointer is set again last.
    if (k.cType == SQL_C_NUMERIC) {
      // The application's own precision and scale for the value it gets.
      SQLHDESC apd = SQL_NULL_HDESC;
      ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr));
      ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 2, SQL_DESC_PRECISION, P(38), 0));
      ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 2, SQL_DESC_SCALE, P(2), 0));
      ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, &out, 0));
    }
    const std::string sql = std::string("{call ") + k.proc + "(?, ?)}";
    const SQLRETURN rc = SQLExecDirect(h, Text(sql), SQL_NTS);
    const harness::DiagRec d = First(SQL_HANDLE_STMT, h);
    // A failure must return SQL_ERROR with that state and nothing written that could be read.
    if (std::strlen(k.want) == 5 && k.want[0] == '2') {
      EXPECT_EQ(SQL_ERROR, rc);
      EXPECT_EQ(k.want, d.state) << d.message;
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      continue;
    }
    // 01S07 marks a fractional part cut off. -1.5 in SQL_C_SLONG gives -1, not -2, so the value is
    // truncated toward zero.
    EXPECT_EQ(k.warn ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, rc) << d.state << " " << d.message;
    if (k.warn) {
      EXPECT_EQ(k.warn, d.state) << d.message;
    }
    std::string got;
    char buf[64];
    // NULL is checked first, because the buffer holds nothing when the indicator is SQL_NULL_DATA.
    if (outLen == SQL_NULL_DATA) {
      got = "NULL";
    } else if (k.cType == SQL_C_SLONG) {
      got = std::to_string(out.i);
    } else if (k.cType == SQL_C_SBIGINT) {
      got = std::to_string(out.b);
    } else if (k.cType == SQL_C_DOUBLE) {
      snprintf(buf, sizeof buf, "%.15g", out.d);
      got = buf;
    } else if (k.cType == SQL_C_NUMERIC) {
      unsigned long long v = 0;
      // val is little-endian, and only its low 8 bytes are read. For -12.5 at scale 2, val[1] = 4
      // and val[0] = 226 give 4 × 256 + 226 = 1250; sign 0 means negative, so the result reads
      // "-1250e-2".
      for (int i = 7; i >= 0; --i) v = v << 8 | out.n.val[i];
      got = std::string(out.n.sign ? "" : "-") + std::to_string(v) + "e-" + std::to_string(out.n.scale);
    } else {
      // Character output must be terminated and its indicator must give its length in bytes.
      got = out.s;
      EXPECT_EQ(static_cast<SQLLEN>(got.size()), outLen);
    }
    EXPECT_EQ(k.want, got);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// A CHAR output is blank-padded as the database padded it, in either C type,
// and its length counts the padding.
TEST_P(DmProc, CharOutputsKeepTheirPadding) {
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(cType);
    SQLHSTMT h = c.Stmt();
    // A value of two characters and three bytes is assigned to a CHAR(6), which pads it to six
    // characters.
    const char *in = "\xC3\xA4" "b";  // äb: fewer characters than bytes
    SQLLEN inLen = SQL_NTS, outLen = 0;
    char out[32] = {};
    SQLWCHAR wout[16] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0,
                                            const_cast<char *>(in), 0, &inLen));
    if (cType == SQL_C_CHAR)
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, 6, 0, out, sizeof out, &outLen));
    else
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WCHAR, 6, 0, wout, sizeof wout,
                                              &outLen));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text("{call P_CHR(?, ?)}"), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // The two characters plus four blanks: six characters, seven bytes in the narrow form.
    const std::string want = std::string(in) + "    ";
    if (cType == SQL_C_CHAR) {
      EXPECT_EQ(want, std::string(out));
      // The narrow length counts the padding in bytes: 3 + 4 = 7.
      EXPECT_EQ(static_cast<SQLLEN>(want.size()), outLen);
    } else {
      // The wide length is six units in bytes, and the unit after them must be a terminator.
      EXPECT_EQ(static_cast<SQLLEN>(6 * sizeof(SQLWCHAR)), outLen);
      EXPECT_EQ(want, harness::FromW(wout, 6));
      EXPECT_EQ(0, wout[6]);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// CLOB and BLOB arguments in every direction carry values whole, from
// nothing (an empty value is NULL to Oracle) to 100 KB.
TEST_P(DmProc, LobArgumentsInEveryDirection) {
  for (bool binary : {false, true}) {
    // The sizes are empty, a single byte and 100,000 bytes, for both LOB types.
    for (size_t size : {size_t{0}, size_t{1}, size_t{100000}}) {
      SCOPED_TRACE(std::string(binary ? "BLOB " : "CLOB ") + std::to_string(size));
      std::string in(size, 'c');
      // BLOB bytes follow i × 7 mod 256, so every byte value occurs; CLOB text cycles through the
      // lowercase letters.
      for (size_t i = 0; i < size; ++i) in[i] = static_cast<char>(binary ? i * 7 % 256 : 'a' + i % 26);
      const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
      const SQLSMALLINT sqlType = binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
      SQLHSTMT h = c.Stmt();
      // Output buffers are 16 bytes larger than the value and filled with 'x'. The IN OUT value
      // sent is the single byte 'q', which the call replaces with the input.
      std::vector<char> out(size + 16, 'x'), io(size + 16, 'x');
      SQLLEN inLen = static_cast<SQLLEN>(size), outLen = 0, ioLen = 1;
      io[0] = 'q';
      // The column size is size + 1, so it is at least 1 even for the empty value.
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, cType, sqlType, size + 1, 0, in.data(),
                                              inLen, &inLen));
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, cType, sqlType, size + 1, 0, out.data(),
                                              static_cast<SQLLEN>(out.size()), &outLen));
      ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 3, SQL_PARAM_INPUT_OUTPUT, cType, sqlType, size + 1, 0, io.data(),
                                              static_cast<SQLLEN>(io.size()), &ioLen));
      const std::string sql = binary ? "{call P_BLOB(?, ?, ?)}" : "{call P_CLOB(?, ?, ?)}";
      ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, Text(sql), SQL_NTS)) << harness::DmDiagText(SQL_HANDLE_STMT, h);
      // The lengths are copied into the pairs after the execution, so they hold what the call
      // wrote back.
      for (auto [buf, len] : {std::pair{&out, outLen}, std::pair{&io, ioLen}}) {
        // An empty LOB is NULL to Oracle, so both outputs must come back with SQL_NULL_DATA.
        if (size == 0) {
          EXPECT_EQ(SQL_NULL_DATA, len);
          continue;
        }
        ASSERT_EQ(static_cast<SQLLEN>(size), len);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), buf->begin()));
        if (!binary) {
          // CLOB text must be terminated right after its last byte; BLOB data has no terminator.
          EXPECT_EQ('\0', (*buf)[size]);
        }
      }
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
  }
}

// A PL/SQL block the application writes itself with an OUT or IN OUT marker
// is refused at execution: the agent binds output markers only for the
// {call} escape, so the block would run, report success and leave the
// output buffers as they were. A block with input markers only still runs.
TEST_P(DmProc, AnonymousBlockWithOutputsIsRefused) {
  // io1 and io2 are the directions of the two markers. Each case has at least one output or IN OUT
  // marker, so it must be refused.
  const struct {
    const char *sql;
    SQLSMALLINT io1, io2;
  } cases[] = {
      {"begin P_ECHO(?, ?); end;", SQL_PARAM_INPUT, SQL_PARAM_OUTPUT},
      {"  BEGIN P_NUM(?, ?); END;", SQL_PARAM_INPUT, SQL_PARAM_OUTPUT},
      {"/* lead */ -- line\n begin P_ECHO(?, ?); end;", SQL_PARAM_INPUT, SQL_PARAM_OUTPUT},
      {"declare x varchar2(10); begin x := ?; ? := x || '!'; end;", SQL_PARAM_INPUT, SQL_PARAM_OUTPUT},
      {"begin P_TWICE(?); P_ECHO('a', ?); end;", SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT},
      {"begin P_TWICE(?); P_INS(?); end;", SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_INPUT},
      {"begin P_CLOB(?, ?, 'x'); end;", SQL_PARAM_INPUT, SQL_PARAM_OUTPUT},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.sql);
    SQLHSTMT h = c.Stmt();
    // two holds "untouched" so that any write into it would show.
    char one[16] = "7", two[16] = "untouched";
    SQLLEN oneLen = SQL_NTS, twoLen = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, k.io1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, one, sizeof one, &oneLen));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, k.io2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, two, sizeof two, &twoLen));
    // The refusal comes at execution, with SQL_ERROR, so the block does not run at all.
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(h, Text(k.sql), SQL_NTS));
    const harness::DiagRec d = First(SQL_HANDLE_STMT, h);
    EXPECT_EQ("HYC00", d.state);
    // The driver's own refusal says why and what does return outputs.
    EXPECT_EQ(0u, d.message.rfind("[Zezuzeru][ODBC][Driver]Driver not capable: ", 0)) << d.message;
    EXPECT_NE(std::string::npos, d.message.find("anonymous PL/SQL block are not returned")) << d.message;
    EXPECT_NE(std::string::npos, d.message.find("{call ...}")) << d.message;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // Input markers only: the block runs and its work is there.
  SQLHSTMT h = c.Stmt();
  // A block with input markers only runs; Own keeps each driver's row apart in PROC_LOG.
  SQLINTEGER n = Own(77);
  ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("begin P_INS(?); end;"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // P_INS writes the tag 'ins', which shows that the block's call ran with the bound value.
  EXPECT_EQ((Rows{{"ins"}}), c.Query("select tag from PROC_LOG where n = " + std::to_string(Own(77))));
}

// Disabled: a written-out block does not return its OUT and IN OUT values as
// the {call} escape does. The agent treats "begin ... end;" as an ordinary
// statement and binds every marker as an input; only a {call} is analysed
// into output binds, an output Dataset and the "output values present" answer
// the front end fetches them on. The agent now refuses such a block (above)
// instead of reporting success with untouched buffers.
TEST_P(DmProc, DISABLED_AnonymousBlockReturnsOutputs) {
  // Each case gives the value expected at the second marker when a written-out block returns its
  // outputs.
  const struct {
    const char *sql;
    const char *in;
    const char *want;  // of the second marker
  } cases[] = {
      {"begin P_ECHO(?, ?); end;", "abc", "abc"},
      {"BEGIN P_NUM(?, ?); END;", "42", "42"},
      {"declare x varchar2(10); begin x := ?; ? := x || '!'; end;", "hi", "hi!"},
      {"begin P_CLOB(?, ?, 'x'); end;", "clob value", "clob value"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.sql);
    SQLHSTMT h = c.Stmt();
    // out holds "untouched", so a buffer the block never writes fails the check on its content.
    char in[16] = {}, out[32] = "untouched";
    std::strcpy(in, k.in);
    SQLLEN inLen = SQL_NTS, outLen = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, in, sizeof in, &inLen));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, out, sizeof out,
                                            &outLen));
    // These are the expectations that the refusal in the test above now stops from being met.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(k.sql), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    EXPECT_STREQ(k.want, out);
    EXPECT_EQ(static_cast<SQLLEN>(std::strlen(k.want)), outLen);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// Every TEST_P runs once per driver name. Both runs share the one-time stored code created in
// SetUp, whichever of them comes first.
INSTANTIATE_TEST_SUITE_P(Drivers, DmProc, ::testing::Values("kvd_proc_w", "kvd_proc_a"));

}  // namespace
