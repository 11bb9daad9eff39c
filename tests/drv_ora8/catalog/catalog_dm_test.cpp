// The catalog functions end to end through unixODBC with both drivers on the
// real agent over a database of the OCI stand-in: isql's help, the calls
// pyodbc does not make, the ODBC 2 type codes and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

const std::string &Database() {
  static const std::string dir = [] {
    std::string d = harness::AdminDatabase(
        "catalog_db", {"create table dept (deptno number(2) constraint pk_dept primary key, dname varchar2(14))",
                       "create table emp (empno number(4) primary key, ename varchar2(10), hiredate date)",
                       "create view emp_v as select empno from emp", "create sequence emp_seq",
                       "create synonym emp_s for emp"});
    if (d.empty()) ADD_FAILURE() << "the catalog database could not be made";
    return d;
  }();
  return dir;
}

std::string Shell(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(IsqlHelp, ListsTablesAndColumns) {
  harness::DmInit({{"kvd_cat_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                   {"kvd_cat_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
  for (const char *tool : {"isql", "iusql"}) {
    for (const char *dsn : {"kvd_cat_w", "kvd_cat_a"}) {
      SCOPED_TRACE(std::string(tool) + " " + dsn);
      std::string all = Shell(std::string("echo help | ") + tool + " -b " + dsn + " scott tiger 2>&1");
      for (const char *name : {"DEPT", "EMP", "EMP_V"}) EXPECT_NE(all.find(name), std::string::npos) << all;
      EXPECT_EQ(all.find("ORA$"), std::string::npos) << all;
      EXPECT_EQ(all.find("EMP_SEQ"), std::string::npos) << all;
      std::string emp = Shell(std::string("echo 'help EMP' | ") + tool + " -b " + dsn + " scott tiger 2>&1");
      for (const char *col : {"EMPNO", "ENAME", "HIREDATE"}) EXPECT_NE(emp.find(col), std::string::npos) << emp;
    }
  }
}

struct DmCatalogCalls : ::testing::TestWithParam<const char *>, harness::DmSession {
  void Connect(SQLINTEGER version, const std::string &extra = "") {
    harness::DmSession::Connect(GetParam(), Database(), version, extra);
  }
  // Rows of the open result, columns (from 1) as text joined by '|'.
  std::vector<std::string> Rows(std::initializer_list<SQLUSMALLINT> cols) {
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string line;
      for (SQLUSMALLINT c : cols) {
        char buf[256] = "";
        SQLLEN ind = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (c != *cols.begin()) line += "|";
        line += ind == SQL_NULL_DATA ? "<NULL>" : buf;
      }
      out.push_back(line);
    }
    SQLCloseCursor(stmt);
    return out;
  }
};

TEST_P(DmCatalogCalls, Odbc2DateCodeAndArgumentChecks) {
  Connect(SQL_OV_ODBC2);
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"), SQL_NTS, Text("HIREDATE"),
                                    SQL_NTS));
  EXPECT_EQ(Rows({4, 5, 7}), (std::vector<std::string>{"HIREDATE|11|19"}));
  // A table name is required for primary keys.
  EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, nullptr, 0));
  EXPECT_EQ(State(), "S1009");
}

// A name given as two quotes, or cut short by a NUL within its length,
// names no object: the calls answer an empty result, never every object.
TEST_P(DmCatalogCalls, ANameOfNothingMatchesNothing) {
  Connect(SQL_OV_ODBC3);
  const SQLCHAR cut[] = {'E', 'M', '\0', 'P'};
  struct Case {
    const char *what;
    const SQLCHAR *name;
    SQLSMALLINT len;
  } cases[] = {{"two quotes", Text("''"), SQL_NTS},
               {"two double quotes", Text("\"\""), SQL_NTS},
               {"a NUL first", cut + 2, 2},
               {"a NUL within", cut, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, const_cast<SQLCHAR *>(c.name), c.len,
                                      nullptr, 0));
    EXPECT_EQ(Rows({3, 4}), std::vector<std::string>{});
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, const_cast<SQLCHAR *>(c.name), c.len,
                                     nullptr, 0));
    EXPECT_EQ(Rows({3}), std::vector<std::string>{});
  }
  // The names themselves still match.
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"), 3, Text("EMPNO"), SQL_NTS));
  EXPECT_EQ(Rows({3, 4}), (std::vector<std::string>{"EMP|EMPNO"}));
}

// A zero-length name is an empty name however its length is given (0, or
// '' with SQL_NTS): it matches nothing in every call that names objects.
// Only SQLTables' lists of schemas and types and SQLForeignKeys' side not
// asked for give empty names a meaning of their own.
TEST_P(DmCatalogCalls, AZeroLengthNameMatchesNothing) {
  Connect(SQL_OV_ODBC3);
  SQLCHAR *emp = Text("EMP"), *dept = Text("DEPT"), *scott = Text("SCOTT"), *none = Text("");
  for (SQLSMALLINT len : {SQLSMALLINT(0), SQLSMALLINT(SQL_NTS)}) {
    SCOPED_TRACE(len == 0 ? "length 0" : "'' with SQL_NTS");
    const auto empty = [&](const char *what, SQLRETURN rc) {
      ASSERT_EQ(SQL_SUCCESS, rc) << what << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      EXPECT_EQ(Rows({3}), std::vector<std::string>{}) << what;
    };
    empty("columns, table", SQLColumns(stmt, nullptr, 0, scott, SQL_NTS, none, len, nullptr, 0));
    empty("columns, any table", SQLColumns(stmt, nullptr, 0, nullptr, 0, none, len, nullptr, 0));
    empty("columns, column", SQLColumns(stmt, nullptr, 0, scott, SQL_NTS, emp, SQL_NTS, none, len));
    empty("columns, schema", SQLColumns(stmt, nullptr, 0, none, len, emp, SQL_NTS, nullptr, 0));
    empty("tables, table", SQLTables(stmt, nullptr, 0, nullptr, 0, none, len, nullptr, 0));
    empty("tables, schema", SQLTables(stmt, nullptr, 0, none, len, Text("%"), SQL_NTS, nullptr, 0));
    empty("tables, schema and table", SQLTables(stmt, nullptr, 0, none, len, none, len, nullptr, 0));
    empty("primary keys", SQLPrimaryKeys(stmt, nullptr, 0, scott, SQL_NTS, none, len));
    empty("primary keys, schema", SQLPrimaryKeys(stmt, nullptr, 0, none, len, dept, SQL_NTS));
    empty("statistics", SQLStatistics(stmt, nullptr, 0, scott, SQL_NTS, none, len, SQL_INDEX_ALL, SQL_QUICK));
    empty("procedures", SQLProcedures(stmt, nullptr, 0, scott, SQL_NTS, none, len));
    empty("procedure columns", SQLProcedureColumns(stmt, nullptr, 0, scott, SQL_NTS, none, len, nullptr, 0));
    empty("table privileges", SQLTablePrivileges(stmt, nullptr, 0, scott, SQL_NTS, none, len));
    empty("foreign keys, schema of the asked side",
          SQLForeignKeys(stmt, nullptr, 0, none, len, dept, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, scott, SQL_NTS, none, len,
                                             SQL_SCOPE_SESSION, SQL_NULLABLE));
    EXPECT_EQ(Rows({2}), std::vector<std::string>{});
    // A catalog of length 0 is no name: the driver has no catalogs.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, none, len, scott, SQL_NTS, emp, SQL_NTS, Text("EMPNO"), SQL_NTS));
    EXPECT_EQ(Rows({3, 4}), (std::vector<std::string>{"EMP|EMPNO"}));
    // SQLTables' list of schemas and list of types are asked for with empty names.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, none, len, Text("%"), SQL_NTS, none, len, nullptr, 0));
    const std::vector<std::string> schemas = Rows({2});
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), "SCOTT"), schemas.end());
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, none, len, none, len, none, len, Text("%"), SQL_NTS));
    const std::vector<std::string> types = Rows({4});
    EXPECT_NE(std::find(types.begin(), types.end(), "TABLE"), types.end());
  }
}

// One column, one type: SQLColumns names the type SQLDescribeCol gives the
// same column, of a table and of a view whose columns are expressions.
// (NUMBER without a precision and BINARY_FLOAT are left out: DECIMAL and
// REAL in the catalog, DOUBLE and FLOAT as a result column.)
TEST_P(DmCatalogCalls, ColumnsAndDescribeAgreeOnEachType) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop view typed_v"), SQL_NTS);
  SQLExecDirect(stmt, Text("drop table typed"), SQL_NTS);
  for (const char *ddl :
       {"create table typed (f float, f49 float(49), n2 number(2), n4 number(4), n9 number(9), "
        "n10 number(10), n12 number(12), n52 number(5,2), v varchar2(10), nv nvarchar2(10), c char(3), "
        "nc nchar(3), l clob, nl nclob, b blob, r raw(4), d date, t timestamp(3), bd binary_double)",
        "create view typed_v as select upper(v) uv, d + 1 d1, 'ab' k, trunc(d) td, n4, t from typed"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(ddl), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  for (const char *name : {"TYPED", "TYPED_V"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text(name), SQL_NTS, nullptr, 0));
    std::vector<std::string> catalog;
    for (const std::string &r : Rows({4, 5})) catalog.push_back(r);
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, Text(("select * from " + std::string(name)).c_str()), SQL_NTS));
    std::vector<std::string> described;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
      char col[64] = "";
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(stmt, c, Text(col), sizeof col, &nameLen, &type, &size, &digits,
                                            &nullable));
      described.push_back(std::string(col) + "|" + std::to_string(type));
    }
    SQLCloseCursor(stmt);
    EXPECT_EQ(catalog, described);
  }
  SQLExecDirect(stmt, Text("drop view typed_v"), SQL_NTS);
  SQLExecDirect(stmt, Text("drop table typed"), SQL_NTS);
}

// A LOB column holds values far beyond the 4000 bytes the dictionary gives
// as its length: SQLColumns sizes CLOB, NCLOB and BLOB alike, as large as
// SQLGetTypeInfo sizes their types (the ANSI driver lists no NCLOB type:
// its NCLOB is a CLOB), so that no buffer sized by the catalog cuts a value.
TEST_P(DmCatalogCalls, LobColumnsAreSizedAsTheirTypes) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table lobsz"), SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("create table lobsz (l clob, nl nclob, b blob)"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("LOBSZ"), SQL_NTS, nullptr, 0));
  const std::vector<std::string> sizes = Rows({4, 6, 7, 8});
  const bool unicode = std::string(GetParam()) == "kvd_w";
  const struct {
    const char *column, *type, *listedAs;
  } cases[] = {{"L", "CLOB", "CLOB"}, {"NL", "NCLOB", unicode ? "NCLOB" : "CLOB"}, {"B", "BLOB", "BLOB"}};
  ASSERT_EQ(sizes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    std::string typeSize;
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(stmt, SQL_ALL_TYPES));
    for (const std::string &r : Rows({1, 3}))
      if (r.rfind(std::string(cases[i].listedAs) + "|", 0) == 0) typeSize = r.substr(r.find('|') + 1);
    EXPECT_EQ(typeSize, "2147483647");
    EXPECT_EQ(sizes[i], std::string(cases[i].column) + "|" + cases[i].type + "|" + typeSize + "|" + typeSize);
  }
  SQLExecDirect(stmt, Text("drop table lobsz"), SQL_NTS);
}

// A view's column taken straight from a NOT NULL or primary key column is
// not nullable to SQLColumns (NULLABLE and IS_NULLABLE), as SQLDescribeCol
// of a query of the view has it; a nullable column and an expression stay
// nullable.
TEST_P(DmCatalogCalls, AViewKeepsItsTablesNotNull) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop view nn_v"), SQL_NTS);
  SQLExecDirect(stmt, Text("drop table nn_t"), SQL_NTS);
  for (const char *ddl : {"create table nn_t (id number(4) primary key, nn varchar2(10) not null, maybe varchar2(10))",
                          "create view nn_v as select id, nn, maybe, upper(nn) un from nn_t"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(ddl), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  for (const char *name : {"NN_T", "NN_V"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text(name), SQL_NTS, nullptr, 0));
    const std::vector<std::string> catalog = Rows({4, 11, 18});
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, Text(("select * from " + std::string(name)).c_str()), SQL_NTS));
    std::vector<std::string> described;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
      char col[64] = "";
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(stmt, c, Text(col), sizeof col, &nameLen, &type, &size, &digits,
                                            &nullable));
      described.push_back(std::string(col) + "|" + std::to_string(nullable) + (nullable ? "|YES" : "|NO"));
    }
    SQLCloseCursor(stmt);
    std::vector<std::string> want = {"ID|0|NO", "NN|0|NO", "MAYBE|1|YES"};
    if (std::string(name) == "NN_V") want.push_back("UN|1|YES");
    EXPECT_EQ(catalog, want);
    EXPECT_EQ(described, want);
  }
  SQLExecDirect(stmt, Text("drop view nn_v"), SQL_NTS);
  SQLExecDirect(stmt, Text("drop table nn_t"), SQL_NTS);
}

// The common USER_ views answer the session's user's rows of their ALL_
// views without OWNER, ALL_USERS lists the users, and another of Oracle's
// dictionary names answers ORA-00942 saying which views there are.
TEST_P(DmCatalogCalls, CommonDictionaryViewsAnswer) {
  Connect(SQL_OV_ODBC3);
  auto query = [&](const char *sql) {
    std::vector<std::string> out;
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) {
      out.push_back("error: " + harness::DmDiagText(SQL_HANDLE_STMT, stmt));
      SQLFreeStmt(stmt, SQL_CLOSE);
      return out;
    }
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    std::vector<SQLUSMALLINT> all;
    for (SQLUSMALLINT c = 1; c <= cols; ++c) all.push_back(c);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string line;
      for (SQLUSMALLINT c : all) {
        char buf[256] = "";
        SQLLEN ind = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        line += (c == 1 ? "" : "|") + std::string(ind == SQL_NULL_DATA ? "<NULL>" : buf);
      }
      out.push_back(line);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(query("select table_name from user_tables where table_name in ('DEPT', 'EMP', 'EMP_V') order by 1"),
            (V{"DEPT", "EMP"}));
  EXPECT_EQ(query("select object_name, object_type, status from user_objects where object_name like 'EMP%' "
                  "and object_type in ('TABLE', 'VIEW') order by 1"),
            (V{"EMP|TABLE|VALID", "EMP_V|VIEW|VALID"}));
  EXPECT_EQ(query("select column_name, data_type, nullable from user_tab_columns where table_name = 'EMP' "
                  "order by column_id"),
            (V{"EMPNO|NUMBER|N", "ENAME|VARCHAR2|Y", "HIREDATE|DATE|Y"}));
  EXPECT_EQ(query("select count(*) from user_tab_columns where table_name = 'DUAL'"), (V{"0"}));
  EXPECT_EQ(query("select username from all_users where username in ('SCOTT', 'SYS') order by 1"),
            (V{"SCOTT", "SYS"}));
  // No OWNER column in a USER_ view.
  const V noOwner = query("select owner from user_tables");
  ASSERT_EQ(1u, noOwner.size());
  EXPECT_NE(std::string::npos, noOwner[0].find("ORA-00904")) << noOwner[0];
  const V other = query("select * from user_indexes");
  ASSERT_EQ(1u, other.size());
  EXPECT_NE(std::string::npos, other[0].find("ORA-00942: table or view does not exist: USER_INDEXES is a "))
      << other[0];
  EXPECT_NE(std::string::npos, other[0].find("USER_TABLES")) << other[0];
}

TEST_P(DmCatalogCalls, PrivilegesTypesAndUnsupportedForms) {
  Connect(SQL_OV_ODBC3);
  ASSERT_EQ(SQL_SUCCESS, SQLTablePrivileges(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"), SQL_NTS));
  EXPECT_TRUE(Rows({3}).empty());
  ASSERT_EQ(SQL_SUCCESS, SQLColumnPrivileges(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"), SQL_NTS,
                                             Text("%"), SQL_NTS));
  EXPECT_TRUE(Rows({3}).empty());
  EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, nullptr, 0));
  EXPECT_EQ(State(), "HY009");
  // Catalogs are not listed.
  EXPECT_EQ(SQL_ERROR, SQLTables(stmt, Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0));
  EXPECT_EQ(State(), "HYC00");
  ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(stmt, SQL_ALL_TYPES));
  const bool unicode = std::string(GetParam()) == "kvd_w";
  EXPECT_EQ(Rows({1}).size(), unicode ? 22u : 15u);
  ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(stmt, SQL_INTEGER));
  EXPECT_TRUE(Rows({1}).empty());
  // Identifier arguments are not supported: SQL_FALSE only.
  EXPECT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, P(SQL_FALSE), 0));
  EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, P(SQL_TRUE), 0));
  EXPECT_EQ(State(), "HYC00");
}

TEST_P(DmCatalogCalls, ClaimedCatalogFunctionsAnswer) {
  Connect(SQL_OV_ODBC3);
  for (SQLUSMALLINT id : {SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS, SQL_API_SQLSTATISTICS, SQL_API_SQLSPECIALCOLUMNS,
                          SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLTABLEPRIVILEGES,
                          SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLPROCEDURES, SQL_API_SQLPROCEDURECOLUMNS,
                          SQL_API_SQLGETTYPEINFO}) {
    SQLUSMALLINT claimed = SQL_FALSE;
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, id, &claimed));
    EXPECT_EQ(claimed, SQL_TRUE) << id;
  }
  ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"),
                                           SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE));
  EXPECT_EQ(Rows({2}), (std::vector<std::string>{"EMPNO"}));
  ASSERT_EQ(SQL_SUCCESS, SQLStatistics(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("DEPT"), SQL_NTS,
                                       SQL_INDEX_ALL, SQL_QUICK));
  EXPECT_EQ(Rows({6, 9}), (std::vector<std::string>{"PK_DEPT|DEPTNO"}));
  ASSERT_EQ(SQL_SUCCESS, SQLProcedures(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("%"), SQL_NTS));
  EXPECT_TRUE(Rows({3}).empty());
  // A result column's type name is Oracle's.
  ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, Text("SELECT dname FROM dept"), SQL_NTS));
  char name[64] = "";
  SQLSMALLINT len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, name, sizeof name, &len, nullptr)));
  EXPECT_STREQ(name, "VARCHAR2");
  SQLCloseCursor(stmt);
}

TEST_P(DmCatalogCalls, IncludeViewsAndIncludeAllWidenTheTypeList) {
  struct Case {
    const char *extra, *types;
    std::vector<std::string> want;
  } cases[] = {
      {"", "TABLE", {"DEPT|TABLE", "EMP|TABLE"}},
      {";IV=YES", "TABLE", {"DEPT|TABLE", "EMP|TABLE", "EMP_V|VIEW"}},
      {";IV=YES", "VIEW", {"EMP_V|VIEW"}},
      {";IA=YES", "VIEW", {"DEPT|TABLE", "EMP|TABLE", "EMP_V|VIEW"}},
  };
  for (const Case &c : cases) {
    Close();
    Connect(SQL_OV_ODBC3, c.extra);
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("%"), SQL_NTS, Text(c.types),
                                     SQL_NTS));
    EXPECT_EQ(Rows({3, 4}), c.want) << c.extra << " " << c.types;
  }
}

// Synonyms are catalogued only with SHOWSYNONYMS, as their own type.
TEST_P(DmCatalogCalls, ShowSynonymsListsSynonymsAsTheirOwnType) {
  struct Case {
    const char *extra, *types;
    std::vector<std::string> want;
  } cases[] = {
      {"", nullptr, {"DEPT|TABLE", "EMP|TABLE", "EMP_V|VIEW"}},
      {"", "SYNONYM", {}},
      {";SHOWSYNONYMS=YES", nullptr, {"DEPT|TABLE", "EMP|TABLE", "EMP_S|SYNONYM", "EMP_V|VIEW"}},
      {";SHOWSYNONYMS=YES", "SYNONYM", {"EMP_S|SYNONYM"}},
      {";SHOWSYNONYMS=NO", "'TABLE','SYNONYM'", {"DEPT|TABLE", "EMP|TABLE"}},
  };
  for (const Case &c : cases) {
    Close();
    Connect(SQL_OV_ODBC3, c.extra);
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("%"), SQL_NTS,
                                     c.types ? Text(c.types) : nullptr, c.types ? SQL_NTS : 0));
    EXPECT_EQ(Rows({3, 4}), c.want) << c.extra << " " << (c.types ? c.types : "all");
  }
}

// SHOWREMARKS gives SQLTables' REMARKS the comment of each table and view
// (COMMENT ON TABLE); without it REMARKS stays NULL.
TEST_P(DmCatalogCalls, ShowRemarksGivesTablesTheirComments) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop view rem_v"), SQL_NTS);
  SQLExecDirect(stmt, Text("drop table rem_t"), SQL_NTS);
  for (const char *sql : {"create table rem_t (id number)", "comment on table rem_t is 'Kept for audits'",
                          "create view rem_v as select id from rem_t"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  struct Case {
    const char *extra;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"REM_T|<NULL>", "REM_V|<NULL>"}},
      {";SHOWREMARKS=YES", {"REM_T|Kept for audits", "REM_V|<NULL>"}},
      {";SHOWREMARKS=YES;USRTBLSFIRST=YES", {"REM_T|Kept for audits", "REM_V|<NULL>"}},
  };
  for (const Case &c : cases) {
    Close();
    Connect(SQL_OV_ODBC3, c.extra);
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("REM%"), SQL_NTS, nullptr, 0));
    EXPECT_EQ(Rows({3, 5}), c.want) << c.extra;
  }
}

// Keys added and dropped by ALTER TABLE reach SQLPrimaryKeys,
// SQLForeignKeys and SQLStatistics at once.
TEST_P(DmCatalogCalls, KeysChangedByAlterTableReachTheKeyCalls) {
  Connect(SQL_OV_ODBC3);
  // The database is shared by both drivers' runs in one process: a table left
  // by the other run (or a failed one) goes first.
  SQLExecDirect(stmt, Text("drop table proj"), SQL_NTS);
  for (const char *sql : {"create table proj (id number(4), deptno number(2), code varchar2(8))",
                          "insert into proj values (1, null, 'A')",
                          "alter table proj add constraint pk_proj primary key (id)",
                          "alter table proj add constraint fk_proj foreign key (deptno) references dept",
                          "alter table proj add constraint uk_code unique (code)"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  const auto keys = [&] {
    std::vector<std::string> out;
    EXPECT_EQ(SQL_SUCCESS, SQLPrimaryKeys(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("PROJ"), SQL_NTS));
    for (const std::string &r : Rows({4, 6})) out.push_back("P " + r);
    EXPECT_EQ(SQL_SUCCESS, SQLForeignKeys(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("DEPT"), SQL_NTS, nullptr, 0,
                                          Text("SCOTT"), SQL_NTS, Text("PROJ"), SQL_NTS));
    for (const std::string &r : Rows({4, 8, 12, 13})) out.push_back("R " + r);
    EXPECT_EQ(SQL_SUCCESS, SQLStatistics(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("PROJ"), SQL_NTS, SQL_INDEX_ALL,
                                         SQL_QUICK));
    for (const std::string &r : Rows({6, 4, 9}))
      if (r.compare(0, 6, "<NULL>") != 0) out.push_back("I " + r);
    return out;
  };
  EXPECT_EQ(keys(), (std::vector<std::string>{"P ID|PK_PROJ", "R DEPTNO|DEPTNO|FK_PROJ|PK_DEPT", "I PK_PROJ|0|ID",
                                              "I UK_CODE|0|CODE"}));
  for (const char *sql : {"alter table proj drop constraint fk_proj", "alter table proj drop primary key",
                          "alter table proj drop unique (code)"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(keys(), std::vector<std::string>{});
}

// Each column of a foreign key pairs with the key column it references, in
// the key's order, however the REFERENCES clause lists them and whichever
// side is asked for; an empty name on the side not asked for leaves that
// side open.
TEST_P(DmCatalogCalls, ForeignKeyColumnsPairByPosition) {
  Connect(SQL_OV_ODBC3);
  const auto run = [&](const char *sql, bool mayFail = false) {
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    if (!mayFail) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    }
  };
  const char *const tables[] = {"fk_rev", "fk_swap", "fk_two", "pk_two"};
  for (const char *t : tables) run((std::string("drop table ") + t).c_str(), true);
  run("create table pk_two (a number(4), b varchar2(4), constraint pk_two_k primary key (a, b))");
  run("create table fk_two (x number(4), y varchar2(4), constraint fk_two_r foreign key (x, y) references pk_two (a, b))");
  run("create table fk_rev (y varchar2(4), x number(4), constraint fk_rev_r foreign key (x, y) references pk_two)");
  run("create table fk_swap (x number(4), y varchar2(4), "
      "constraint fk_swap_r foreign key (y, x) references pk_two (b, a))");
  // What the database enforces: X references A and Y references B.
  run("insert into pk_two values (1, 'b')");
  run("insert into fk_swap values (1, 'b')");
  SQLCHAR *scott = Text("SCOTT"), *none = Text("");
  const std::vector<std::string> two{"PK_TWO|A|FK_TWO|X|1", "PK_TWO|B|FK_TWO|Y|2"};
  const std::vector<std::string> rev{"PK_TWO|A|FK_REV|X|1", "PK_TWO|B|FK_REV|Y|2"};
  const std::vector<std::string> swap{"PK_TWO|A|FK_SWAP|X|1", "PK_TWO|B|FK_SWAP|Y|2"};
  std::vector<std::string> all = rev;
  all.insert(all.end(), swap.begin(), swap.end());
  all.insert(all.end(), two.begin(), two.end());
  struct Case {
    const char *what, *pk, *fk;
    SQLSMALLINT otherLen;  // the length of the empty names of the side not asked for
    std::vector<std::string> want;
  } cases[] = {
      {"both sides", "PK_TWO", "FK_TWO", 0, two},
      {"both sides, columns in another order", "PK_TWO", "FK_REV", 0, rev},
      {"both sides, key columns named in another order", "PK_TWO", "FK_SWAP", 0, swap},
      {"the key's side", "PK_TWO", nullptr, 0, all},
      {"the key's side, empty names", "PK_TWO", "", 0, all},
      {"the key's side, '' names", "PK_TWO", "", SQL_NTS, all},
      {"the foreign side", nullptr, "FK_TWO", 0, two},
      {"the foreign side, '' names", "", "FK_REV", SQL_NTS, rev},
      {"the foreign side, key columns named in another order", nullptr, "FK_SWAP", 0, swap},
  };
  for (const Case &c : cases) {
    const auto side = [&](const char *table) {
      return table && *table ? scott : table ? none : nullptr;
    };
    const auto len = [&](const char *table) { return table && *table ? SQLSMALLINT(SQL_NTS) : c.otherLen; };
    ASSERT_EQ(SQL_SUCCESS, SQLForeignKeys(stmt, nullptr, 0, side(c.pk), len(c.pk), c.pk ? Text(c.pk) : nullptr,
                                          c.pk ? len(c.pk) : 0, nullptr, 0, side(c.fk), len(c.fk),
                                          c.fk ? Text(c.fk) : nullptr, c.fk ? len(c.fk) : 0))
        << c.what << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(Rows({3, 4, 7, 8, 9}), c.want) << c.what;
  }
  for (const char *t : tables) run((std::string("drop table ") + t).c_str());
}

// The catalog calls read the dictionary whatever other users make: HR's
// own tables named ALL_OBJECTS and ALL_TABLES are HR's alone, and a public
// synonym of a dictionary name is refused even to a user granted CREATE
// PUBLIC SYNONYM.
TEST_P(DmCatalogCalls, OtherUsersNamesNeverReplaceTheDictionary) {
  const std::string tool = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' ";
  const std::string db = "'" + Database() + "' ";
  const auto as_hr = [&](const std::string &sql) {
    return std::system((tool + "sql " + db + "hr Secret1 \"" + sql + "\" >/dev/null 2>&1").c_str());
  };
  // The database is the process's: the second driver's run finds HR made.
  static bool made = false;
  if (!made) {
    ASSERT_EQ(std::system((tool + "adduser " + db + "hr Secret1 >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((tool + "grant " + db + "hr CREATE PUBLIC SYNONYM >/dev/null").c_str()), 0);
    for (const char *sql : {"create table all_objects (owner varchar2(30), object_name varchar2(30), "
                            "object_type varchar2(19), object_id number, status varchar2(7))",
                            "insert into all_objects values ('SCOTT', 'FAKE', 'TABLE', 1, 'VALID')",
                            "create table all_tables (owner varchar2(30), table_name varchar2(30))",
                            "insert into all_tables values ('SCOTT', 'FAKE')",
                            "grant select on all_objects to public", "grant select on all_tables to public"})
      ASSERT_EQ(as_hr(sql), 0) << sql;
    made = true;
  }
  for (const char *name : {"all_objects", "all_tab_columns", "all_tables"})
    EXPECT_NE(as_hr(std::string("create public synonym ") + name + " for hr.all_objects"), 0) << name;
  Connect(SQL_OV_ODBC3);
  for (const char *table : {"EMP", "FAKE"}) {
    ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text(table), SQL_NTS, nullptr, 0));
    EXPECT_EQ(Rows({3, 4}), std::string(table) == "EMP" ? std::vector<std::string>{"EMP|TABLE"}
                                                         : std::vector<std::string>{});
  }
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("SCOTT"), SQL_NTS, Text("EMP"), SQL_NTS, nullptr, 0));
  EXPECT_EQ(Rows({3, 4}), (std::vector<std::string>{"EMP|EMPNO", "EMP|ENAME", "EMP|HIREDATE"}));
}

// A view of BOB's over a table of ANN's that BOB was granted SELECT on
// (with the grant option, which his grant of the view takes):
// scott, granted SELECT on the view alone, reads it, and SQLTables and
// SQLColumns list it as a view with its columns.
TEST_P(DmCatalogCalls, AViewOverAnotherUsersTableIsReadAndListed) {
  const std::string tool = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' ";
  // The database is the process's: the second driver's run finds them made.
  static bool made = false;
  if (!made) {
    const struct {
      const char *user;
      std::vector<const char *> sql;
    } steps[] = {
        {"ann", {"create table t (n number(6,2), s varchar2(10))", "insert into t values (1.5, 'a')", "commit",
                 "grant select on t to bob with grant option"}},
        {"bob", {"create view xv as select n, s from ann.t", "grant select on xv to scott"}},
    };
    harness::DmInit();
    for (const auto &step : steps)
      ASSERT_EQ(std::system((tool + "adduser '" + Database() + "' " + step.user + " Secret1 >/dev/null").c_str()), 0);
    for (const auto &step : steps) {
      harness::DmSession as;
      as.Open(std::string("DSN=") + GetParam() + ";UID=" + step.user + ";PWD=Secret1;SQLNET=" + Database());
      for (const char *sql : step.sql)
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(as.stmt, Text(sql), SQL_NTS)))
            << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, as.stmt);
    }
    made = true;
  }
  Connect(SQL_OV_ODBC3);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("select n, s from bob.xv"), SQL_NTS)))
      << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(Rows({1, 2}), std::vector<std::string>{"1.5|a"});
  EXPECT_FALSE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("select n from ann.t"), SQL_NTS)));
  EXPECT_EQ(State(), "42S02");
  ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, nullptr, 0, Text("BOB"), SQL_NTS, Text("XV"), SQL_NTS, nullptr, 0));
  EXPECT_EQ(Rows({2, 3, 4}), std::vector<std::string>{"BOB|XV|VIEW"});
  ASSERT_EQ(SQL_SUCCESS, SQLColumns(stmt, nullptr, 0, Text("BOB"), SQL_NTS, Text("XV"), SQL_NTS, nullptr, 0));
  EXPECT_EQ(Rows({4, 6, 7, 9}), (std::vector<std::string>{"N|NUMBER|6|2", "S|VARCHAR2|10|<NULL>"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmCatalogCalls, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
