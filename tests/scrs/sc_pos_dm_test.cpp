// SQLSetPos and SQLBulkOperations as applications use them: through
// unixODBC with both drivers on the real agent over a database of the OCI
// stand-in, a keyset-driven cursor of rowset 10 over EMP (25 rows), a
// second connection reading the whole table before and after each case
// (and changing rows under the cursor where a case says so): exactly the
// intended rows change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

using Table = std::vector<std::vector<std::string>>;

// EMP: ID 1..25, NAME 'e<ID>', SAL ID * 100, NOTE 'n<ID>' but NULL for every
// fifth row.
std::string MakeDatabase() {
  std::vector<std::string> sql = {"create table d10 (n number(2))"};
  for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
  sql.push_back("create table emp (id number(10) not null primary key, name varchar2(30), sal number(10,2), "
                "note varchar2(200))");
  sql.push_back("insert into emp select a.n*10+b.n+1, 'e' || to_char(a.n*10+b.n+1), (a.n*10+b.n+1)*100, "
                "case mod(a.n*10+b.n+1, 5) when 0 then null else 'n' || to_char(a.n*10+b.n+1) end "
                "from d10 a, d10 b where a.n*10+b.n < 25");
  // DOC: ID 1..3 with a CLOB, written by the cases.
  // EMP_V: a view, whose cursors run read-only (01S02).
  sql.push_back("create view emp_v as select id, name, sal, note from emp");
  sql.push_back("create table doc (id number(10) not null primary key, body clob)");
  for (int i = 1; i <= 3; ++i) sql.push_back("insert into doc values (" + std::to_string(i) + ", 'd')");
  std::string d = harness::AdminDatabase("setpos_db", sql);
  if (d.empty()) ADD_FAILURE() << "the database could not be made";
  return d;
}

struct Rows {
  SQLINTEGER id[10];
  SQLLEN idLen[10];
  char name[10][31];
  SQLLEN nameLen[10];
  double sal[10];
  SQLLEN salLen[10];
  char note[10][201];
  SQLLEN noteLen[10];
  SQLUSMALLINT status[10];
  SQLUSMALLINT ops[10];
  SQLULEN fetched = 0;
};

// The cursor types the tests go through (a keyset size makes a mixed
// cursor).
struct CursorKind {
  const char *name;
  SQLULEN type, keyset;
};
constexpr CursorKind kEveryCursorType[] = {{"static", SQL_CURSOR_STATIC, 0},
                                           {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
                                           {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 8},
                                           {"dynamic", SQL_CURSOR_DYNAMIC, 0}};

struct DmSetPos : ::testing::TestWithParam<const char *>, harness::DmSession {
  std::string db;
  harness::DmSession other;  // the other user, autocommit on
  Rows rs{};
  Table before;

  void SetUp() override {
    db = MakeDatabase();
    harness::DmInit();
    Open(ConnStr());
    other.Open(ConnStr());
    before = Read();
  }
  std::string ConnStr() const { return std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + db; }

  // The cursor's type (a keyset size makes a mixed cursor), rowset size,
  // concurrency and row-status array, set before its statement runs.
  void CursorAttrs(SQLULEN type, SQLULEN keyset, SQLULEN rowset, SQLULEN concurrency) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(concurrency)), 0), SQL_SUCCESS)
        << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(keyset)), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(rowset)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rs.status, 0), SQL_SUCCESS);
  }

  // The keyset-driven cursor over EMP, rowset of the given size, its columns
  // bound column-wise (SAL before NAME when asked), fetched at row first.
  // Other cursor types (a keyset size makes a mixed cursor) when asked;
  // those that cannot fetch ABSOLUTE start with NEXT at row 1.
  void OpenCursor(SQLULEN rowset, SQLLEN first = 1, SQLULEN concurrency = SQL_CONCUR_LOCK, bool salFirst = false,
                  SQLULEN type = SQL_CURSOR_KEYSET_DRIVEN, SQLULEN keysetSize = 0) {
    CursorAttrs(type, keysetSize, rowset, concurrency);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rs.fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, NAME, SAL, NOTE FROM EMP ORDER BY ID"), SQL_NTS), SQL_SUCCESS)
        << State();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
    // SAL bound before NAME when asked: the binding list follows the calls.
    const SQLUSMALLINT order[2] = {static_cast<SQLUSMALLINT>(salFirst ? 3 : 2),
                                   static_cast<SQLUSMALLINT>(salFirst ? 2 : 3)};
    for (SQLUSMALLINT c : order) {
      const SQLRETURN rc = c == 2 ? SQLBindCol(stmt, 2, SQL_C_CHAR, rs.name, 31, rs.nameLen)
                                  : SQLBindCol(stmt, 3, SQL_C_DOUBLE, rs.sal, 0, rs.salLen);
      ASSERT_EQ(rc, SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, rs.note, 201, rs.noteLen), SQL_SUCCESS);
    const bool absolute = type != SQL_CURSOR_DYNAMIC && keysetSize == 0;
    ASSERT_EQ(absolute ? SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, first) : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0),
              SQL_SUCCESS)
        << State();
  }

  // The cursor of the given kind over EMP (a keyset size makes a mixed
  // cursor), opened in a transaction that waits for SQLEndTran; before
  // holds the table as it was.
  void OpenInTransaction(SQLULEN type, SQLULEN keyset, SQLULEN rowset, SQLULEN concurrency) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    before = Read();
    OpenCursor(rowset, 1, concurrency, false, type, keyset);
  }

  // A fresh cursor of the kind over EMP, no row operation array set, as
  // OpenCursor opens it.
  void OpenKind(const CursorKind &c, SQLULEN rowset, SQLULEN concurrency) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    OpenCursor(rowset, 1, concurrency, false, c.type, c.keyset);
  }

  void Other(const std::string &sql) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(h, Text(sql.c_str()), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

  // The whole table as the other user sees it, values as text.
  Table Read() {
    Table t;
    SQLHSTMT h = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(h, Text("SELECT ID, NAME, SAL, NOTE FROM EMP ORDER BY ID"), SQL_NTS), SQL_SUCCESS);
    while (SQL_SUCCEEDED(SQLFetch(h))) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= 4; ++c) {
        char buf[256] = "";
        SQLLEN len = 0;
        SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &len);
        row.push_back(len == SQL_NULL_DATA ? "<NULL>" : buf);
      }
      t.push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return t;
  }

  // The row of that ID as the other user sees it (none: not there).
  std::vector<std::string> RowOf(int id) {
    for (auto &row : Read())
      if (row[0] == std::to_string(id)) return row;
    return {};
  }

  // The cursor of the given kind over EMP under values concurrency, rowset
  // 3, bookmarks bound to marks as SQL_C_BOOKMARK and the columns as
  // OpenCursor binds them, run but not fetched.
  void OpenUnfetched(SQLULEN type, SQLULEN keyset, BOOKMARK *marks) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    CursorAttrs(type, keyset, 3, SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, NAME, SAL, NOTE FROM EMP ORDER BY ID"), SQL_NTS), SQL_SUCCESS)
        << State();
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rs.name, 31, rs.nameLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_DOUBLE, rs.sal, 0, rs.salLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, rs.note, 201, rs.noteLen), SQL_SUCCESS);
  }

  // The table as it stood with these rows replaced ({} removes; an ID
  // above 25 is added).
  Table Changed(const std::vector<std::pair<int, std::vector<std::string>>> &changes) const {
    Table out;
    for (const auto &row : before) {
      bool replaced = false;
      for (const auto &[id, values] : changes)
        if (std::to_string(id) == row[0]) {
          replaced = true;
          if (!values.empty()) out.push_back(values);
        }
      if (!replaced) out.push_back(row);
    }
    for (const auto &[id, values] : changes)
      if (id > 25) out.push_back(values);
    return out;
  }
  static std::vector<std::string> Emp(int id, const std::string &name, const std::string &sal) {
    return {std::to_string(id), name, sal, id % 5 ? "n" + std::to_string(id) : "<NULL>"};
  }

  SQLRETURN SetPos(SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock = SQL_LOCK_NO_CHANGE) {
    return SQLSetPos(stmt, row, op, lock);
  }
  std::string StateAt(SQLSMALLINT record) const {
    auto d = harness::DmDiags(SQL_HANDLE_STMT, stmt);
    return static_cast<size_t>(record) <= d.size() ? d[static_cast<size_t>(record - 1)].state : "";
  }
  bool HasState(const char *state) const {
    for (const auto &d : harness::DmDiags(SQL_HANDLE_STMT, stmt))
      if (d.state == state) return true;
    return false;
  }
  void Name(int r, const char *v) {
    strcpy(rs.name[r], v);
    rs.nameLen[r] = SQL_NTS;
  }
  // The three rows of IDs first.. whose bookmarks the buffer holds (the
  // marks a bulk ADD wrote): fetched by them in reverse order, then NAME
  // set to "changed" by them.
  void FetchAndRenameByBookmarks(BOOKMARK *marks, int first) {
    std::swap(marks[0], marks[2]);
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ((std::vector<int>{rs.id[0], rs.id[1], rs.id[2]}), (std::vector<int>{first + 2, first + 1, first}));
    for (int r = 0; r < 3; ++r) Name(r, "changed");
    rs.idLen[0] = rs.idLen[1] = rs.idLen[2] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  }
  // Rows 0..n-1 of the buffers hold new rows for an ADD: ID firstId on,
  // NAME name, SAL the row's index, NOTE NULL.
  void NewRows(int n, int firstId, const char *name) {
    for (int r = 0; r < n; ++r) {
      rs.id[r] = firstId + r;
      rs.idLen[r] = 0;
      Name(r, name);
      rs.sal[r] = r;
      rs.noteLen[r] = SQL_NULL_DATA;
    }
  }
};

TEST_P(DmSetPos, FunctionsAndBitsAreClaimed) {
  for (SQLUSMALLINT f : {SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS}) {
    SQLUSMALLINT yes = SQL_FALSE;
    ASSERT_EQ(SQLGetFunctions(dbc, f, &yes), SQL_SUCCESS);
    EXPECT_EQ(yes, SQL_TRUE) << f;
  }
  SQLUINTEGER ops = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_POS_OPERATIONS, &ops, sizeof ops, nullptr), SQL_SUCCESS);
  EXPECT_EQ(ops, 0x1Fu);
  SQLUINTEGER ka1 = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_KEYSET_CURSOR_ATTRIBUTES1, &ka1, sizeof ka1, nullptr), SQL_SUCCESS);
  for (SQLUINTEGER bit : {SQL_CA1_POS_POSITION, SQL_CA1_POS_UPDATE, SQL_CA1_POS_DELETE, SQL_CA1_POS_REFRESH,
                          SQL_CA1_BULK_ADD, SQL_CA1_BULK_UPDATE_BY_BOOKMARK, SQL_CA1_BULK_DELETE_BY_BOOKMARK,
                          SQL_CA1_BULK_FETCH_BY_BOOKMARK})
    EXPECT_TRUE(ka1 & bit) << std::hex << bit;
}

// Values concurrency takes no row locks: the other user may change rows.
TEST_P(DmSetPos, PositionAndRefresh) {
  OpenCursor(10, 1, SQL_CONCUR_VALUES);
  ASSERT_EQ(SetPos(3, SQL_POSITION), SQL_SUCCESS) << State();
  char name[31] = "";
  SQLLEN len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &len))) << State();
  EXPECT_STREQ(name, "e3");
  Other("UPDATE EMP SET NAME = 'changed', SAL = 4.5 WHERE ID = 4");
  Other("DELETE FROM EMP WHERE ID = 6");
  Name(4, "untouched");
  ASSERT_EQ(SetPos(4, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_STREQ(rs.name[3], "changed");
  EXPECT_EQ(rs.sal[3], 4.5);
  EXPECT_STREQ(rs.name[4], "untouched");
  EXPECT_EQ(rs.status[5], SQL_ROW_SUCCESS);
  ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.status[5], SQL_ROW_DELETED);
  // A deleted row can be positioned on, not changed.
  EXPECT_EQ(SetPos(6, SQL_POSITION), SQL_SUCCESS) << State();
  EXPECT_EQ(SetPos(6, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
}

TEST_P(DmSetPos, UpdateOneRowAndEveryRowOfAPartialRowset) {
  OpenCursor(10);
  Name(1, "two");
  rs.sal[1] = 2.25;
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.status[1], SQL_ROW_UPDATED);
  SQLLEN count = -1;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Read(), Changed({{2, Emp(2, "two", "2.25")}}));

  before = Read();
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 21), SQL_SUCCESS) << State();
  for (int r = 0; r < 5; ++r) rs.sal[r] = 7;
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS) << State();
  std::vector<std::pair<int, std::vector<std::string>>> want;
  for (int r = 0; r < 10; ++r) EXPECT_EQ(rs.status[r], r < 5 ? SQL_ROW_UPDATED : SQL_ROW_NOROW) << r;
  for (int id = 21; id <= 25; ++id) want.push_back({id, Emp(id, "e" + std::to_string(id), "7")});
  EXPECT_EQ(Read(), Changed(want));
}

// Mixed and dynamic cursors update and delete the rows of their rowset by
// key as keyset-driven ones do, also on a rowset past the first (a mixed
// cursor's rowset inside its window, a dynamic cursor's keys read afresh),
// under lock and values concurrency.
TEST_P(DmSetPos, MixedAndDynamicCursorsUpdateAndDeleteByKey) {
  const struct {
    const char *name;
    SQLULEN type, keyset, concurrency;
  } cursors[] = {{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 20, SQL_CONCUR_LOCK},
                 {"mixed by values", SQL_CURSOR_KEYSET_DRIVEN, 20, SQL_CONCUR_VALUES},
                 {"dynamic", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_LOCK},
                 {"dynamic by values", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_VALUES}};
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    before = Read();
    OpenCursor(5, 1, c.concurrency, false, c.type, c.keyset);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.id[0], 6);
    Name(1, "seven");
    ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[1], SQL_ROW_UPDATED);
    ASSERT_EQ(SetPos(4, SQL_DELETE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    EXPECT_EQ(Read(), Changed({{7, Emp(7, "seven", "700")}, {9, {}}}));
    // Put back for the next cursor.
    Other("UPDATE EMP SET NAME = 'e7' WHERE ID = 7");
    Other("INSERT INTO EMP VALUES (9, 'e9', 900, 'n9')");
  }
}

// A static cursor that changes rows reads each row with its key: SetPos
// and the bulk operations by bookmark change exactly the rows it shows,
// under lock and values concurrency, on a rowset past the first. Its rows
// stay as read (a snapshot); a row it deleted shows so when fetched again.
TEST_P(DmSetPos, StaticCursorsChangeTheRowsTheyShow) {
  for (SQLULEN concurrency : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
    SCOPED_TRACE(concurrency);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    before = Read();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    OpenCursor(5, 6, concurrency, false, SQL_CURSOR_STATIC);
    SQLULEN type = 0, conc = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(type, SQLULEN{SQL_CURSOR_STATIC});
    ASSERT_EQ(conc, concurrency);
    ASSERT_EQ(rs.id[0], 6);
    Name(1, "seven");
    ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[1], SQL_ROW_UPDATED);
    ASSERT_EQ(SetPos(4, SQL_DELETE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    EXPECT_EQ(Read(), Changed({{7, Emp(7, "seven", "700")}, {9, {}}}));

    // Bookmarks of the rowset fetched again: row 8 updated, row 10 deleted
    // and row 6 fetched by them.
    BOOKMARK marks[5] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 6))) << State();
    EXPECT_EQ(rs.id[3], 9);
    EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    const BOOKMARK m6 = marks[0], m8 = marks[2], m10 = marks[4];
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0), SQL_SUCCESS);
    marks[0] = m8;
    rs.id[0] = 8;
    Name(0, "eight");
    rs.sal[0] = 8;
    rs.noteLen[0] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    marks[0] = m10;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    marks[0] = m6;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.id[0], 6);
    EXPECT_STREQ(rs.name[0], "e6");
    EXPECT_EQ(Read(), Changed({{7, Emp(7, "seven", "700")}, {8, Emp(8, "eight", "8")}, {9, {}}, {10, {}}}));
    // Put back for the next case.
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("UPDATE EMP SET NAME = 'e7' WHERE ID = 7");
    Other("UPDATE EMP SET NAME = 'e8', SAL = 800 WHERE ID = 8");
    Other("INSERT INTO EMP VALUES (9, 'e9', 900, 'n9')");
    Other("INSERT INTO EMP VALUES (10, 'e10', 1000, NULL)");
  }
}

// The key a static cursor reads its rows with is not one of its columns:
// the application sees only its own (the statement's parameters go with
// the layer's read), and a read-only static cursor fetches by bookmark from
// what it read.
TEST_P(DmSetPos, StaticCursorKeysStayOutOfSight) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
  SQLINTEGER above = 20;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT NAME, SAL FROM EMP WHERE ID > ? ORDER BY SAL DESC"), SQL_NTS),
            SQL_SUCCESS)
      << State();
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 2);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, rs.name, 31, rs.nameLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_DOUBLE, rs.sal, 0, rs.salLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
  EXPECT_STREQ(rs.name[1], "e24");
  char third[31] = "";
  SQLLEN len = 0;
  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, third, sizeof third, &len), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  Name(1, "x24");
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{24, Emp(24, "x24", "2400")}}));

  // Read-only: fetched by bookmark from the rows read, changes refused.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  before = Read();
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  OpenCursor(5, 1, SQL_CONCUR_READ_ONLY, false, SQL_CURSOR_STATIC);
  BOOKMARK marks[5] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << State();
  std::swap(marks[0], marks[4]);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(2), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.id[0], 15);
  EXPECT_EQ(rs.id[1], 12);
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(SetPos(1, SQL_DELETE), SQL_ERROR);
  EXPECT_EQ(Read(), before);
}

TEST_P(DmSetPos, DeleteEveryRowButAnIgnoredOne) {
  OpenCursor(10);
  rs.ops[2] = SQL_ROW_IGNORE;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, rs.ops, 0), SQL_SUCCESS);
  ASSERT_EQ(SetPos(0, SQL_DELETE), SQL_SUCCESS) << State();
  std::vector<std::pair<int, std::vector<std::string>>> want;
  for (int id = 1; id <= 10; ++id) {
    EXPECT_EQ(rs.status[id - 1], id == 3 ? SQL_ROW_SUCCESS : SQL_ROW_DELETED) << id;
    if (id != 3) want.push_back({id, {}});
  }
  EXPECT_EQ(Read(), Changed(want));
  before = Read();
  EXPECT_EQ(SetPos(5, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(Read(), before);
}

TEST_P(DmSetPos, AddReportsTheRowThatFails) {
  OpenCursor(3);
  const int ids[3] = {30, 2, 31};
  for (int r = 0; r < 3; ++r) {
    rs.id[r] = ids[r];
    rs.idLen[r] = 0;
    Name(r, "added");
    rs.sal[r] = 1;
    rs.noteLen[r] = SQL_NULL_DATA;
  }
  EXPECT_EQ(SetPos(0, SQL_ADD), SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(HasState("01S01")) << State();
  EXPECT_EQ(rs.status[0], SQL_ROW_ADDED);
  EXPECT_EQ(rs.status[1], SQL_ROW_ERROR);
  EXPECT_EQ(rs.status[2], SQL_ROW_ADDED);
  EXPECT_EQ(Read(), Changed({{30, {"30", "added", "1", "<NULL>"}}, {31, {"31", "added", "1", "<NULL>"}}}));
}

TEST_P(DmSetPos, IgnoredColumnInOneRowAndColumnsBoundOutOfOrder) {
  OpenCursor(10, 1, SQL_CONCUR_LOCK, true);
  for (int r = 0; r < 10; ++r) {
    rs.sal[r] = 1000 + r;
    Name(r, ("x" + std::to_string(r)).c_str());
  }
  rs.nameLen[2] = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS) << State();
  std::vector<std::pair<int, std::vector<std::string>>> want;
  for (int r = 0; r < 10; ++r)
    want.push_back({r + 1, Emp(r + 1, r == 2 ? "e3" : "x" + std::to_string(r), std::to_string(1000 + r))});
  EXPECT_EQ(Read(), Changed(want));
}

TEST_P(DmSetPos, RefusedCallsWriteNothing) {
  OpenCursor(10);
  Name(0, "never");
  struct Case {
    SQLSETPOSIROW row;
    SQLUSMALLINT op, lock;
    const char *state;
  } cases[] = {
      {11, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY107"},
      {65537, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY107"},
      {1, SQL_UPDATE, SQL_LOCK_EXCLUSIVE, "HYC00"},
      {1, SQL_UPDATE, SQL_LOCK_UNLOCK, "HYC00"},
      {1, 5, SQL_LOCK_NO_CHANGE, "HY092"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SetPos(c.row, c.op, c.lock), SQL_ERROR) << c.row << "/" << c.op;
    EXPECT_EQ(State(), c.state) << c.row << "/" << c.op;
  }
  EXPECT_EQ(Read(), before);
}

// A value longer than its buffer, as a fetch leaves one it cut (01004,
// the whole length beside it), is never written cut: the update or add is
// refused with 22001 and the table keeps the whole value. A length up to
// the buffer's is taken as it stands, terminator or not.
TEST_P(DmSetPos, AValueLongerThanItsBufferIsNeverWrittenCut) {
  const std::string whole = "abcdefghijklmnopqrstuvwxyz";
  Other("UPDATE EMP SET NAME = '" + whole + "' WHERE ID = 2");
  before = Read();
  OpenCursor(3, 1, SQL_CONCUR_LOCK);
  constexpr SQLLEN kWidth = 5;
  char small[3][kWidth];
  SQLLEN len[3] = {};
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, small, kWidth, len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  ASSERT_EQ(len[1], static_cast<SQLLEN>(whole.size()));
  for (SQLSETPOSIROW row : {SQLSETPOSIROW{2}, SQLSETPOSIROW{0}}) {
    EXPECT_EQ(SetPos(row, SQL_UPDATE), SQL_ERROR) << row;
    EXPECT_EQ(State(), "22001") << row;
  }
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(State(), "22001");
  EXPECT_EQ(Read(), before);
  // Left out, the cut value stays whole while the row's other columns change.
  len[1] = SQL_COLUMN_IGNORE;
  rs.sal[1] = 250;
  EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{2, Emp(2, whole.c_str(), "250")}}));
  // Lengths around the buffer's: all its bytes are a value; one more is not.
  for (SQLLEN n = kWidth - 1; n <= kWidth + 1; ++n) {
    SCOPED_TRACE(n);
    before = Read();
    memcpy(small[1], "vwxyz", kWidth);
    len[1] = n;
    if (n > kWidth) {
      EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_ERROR);
      EXPECT_EQ(State(), "22001");
      EXPECT_EQ(Read(), before);
    } else {
      EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
      EXPECT_EQ(Read(), Changed({{2, Emp(2, std::string("vwxyz", static_cast<size_t>(n)).c_str(), "250")}}));
    }
  }
}

TEST_P(DmSetPos, ValuesConcurrencyRefusesRowsChangedSinceTheFetch) {
  OpenCursor(10, 1, SQL_CONCUR_VALUES);
  Other("UPDATE EMP SET SAL = 333 WHERE ID = 3");
  before = Read();
  Name(2, "three");
  EXPECT_EQ(SetPos(3, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(rs.status[2], SQL_ROW_ERROR);
  EXPECT_EQ(Read(), before);
  for (int r = 0; r < 10; ++r) Name(r, ("v" + std::to_string(r + 1)).c_str());
  EXPECT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(HasState("01S01")) << State();
  std::vector<std::pair<int, std::vector<std::string>>> want;
  for (int id = 1; id <= 10; ++id) {
    EXPECT_EQ(rs.status[id - 1], id == 3 ? SQL_ROW_ERROR : SQL_ROW_UPDATED) << id;
    if (id != 3) want.push_back({id, Emp(id, "v" + std::to_string(id), std::to_string(id * 100))});
  }
  EXPECT_EQ(Read(), Changed(want));
}

// The optimistic loop on every cursor type: an update (or delete) that
// values concurrency refuses (01001) leaves its row in error, yet there: the
// same change again is refused again, a REFRESH of the row reads it as it
// stands now (a static cursor's too) and the change after it goes through.
// A REFRESH of every row but that one, ignored, leaves it in error; one of
// the whole rowset reads it too.
TEST_P(DmSetPos, RefreshAfterAConflictLetsTheChangeGoThrough) {
  for (const auto &c : kEveryCursorType) {
    SCOPED_TRACE(c.name);
    before = Read();
    OpenKind(c, 5, SQL_CONCUR_VALUES);
    // The last rowset: a mixed cursor's window ends with the result.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.id[2], 23);
    Other("UPDATE EMP SET SAL = 333 WHERE ID = 23");
    Other("UPDATE EMP SET SAL = 444 WHERE ID = 24");
    before = Read();
    Name(2, "three");
    ASSERT_EQ(SetPos(3, SQL_UPDATE), SQL_ERROR);
    ASSERT_EQ(State(), "01001");
    ASSERT_EQ(rs.status[2], SQL_ROW_ERROR);
    EXPECT_EQ(SetPos(3, SQL_UPDATE), SQL_ERROR);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(Read(), before);
    ASSERT_EQ(SetPos(3, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.sal[2], 333);
    EXPECT_STREQ(rs.name[2], "e23");
    EXPECT_NE(rs.status[2], SQL_ROW_ERROR);
    Name(2, "three");
    ASSERT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(Read(), Changed({{23, Emp(23, "three", "333")}}));

    before = Read();
    ASSERT_EQ(SetPos(4, SQL_DELETE), SQL_ERROR);
    ASSERT_EQ(State(), "01001");
    for (auto &op : rs.ops) op = SQL_ROW_PROCEED;
    rs.ops[3] = SQL_ROW_IGNORE;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, rs.ops, 0), SQL_SUCCESS);
    EXPECT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[3], SQL_ROW_ERROR);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SetPos(4, SQL_DELETE), SQL_ERROR);
    EXPECT_EQ(State(), "01001");
    ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.sal[3], 444);
    EXPECT_NE(rs.status[3], SQL_ROW_ERROR);
    ASSERT_EQ(SetPos(4, SQL_DELETE), SQL_SUCCESS) << State();
    EXPECT_EQ(Read(), Changed({{24, {}}}));
    // Put back for the next cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("UPDATE EMP SET NAME = 'e23', SAL = 2300 WHERE ID = 23");
    Other("INSERT INTO EMP VALUES (24, 'e24', 2400, 'n24')");
  }
}

// SQLSetPos writes the rows-fetched buffer for a refresh of the whole
// rowset: the rows it refreshed (not those the application ignores, nor
// those past the result's end). A refresh of one row, and the other
// operations, leave it as the fetch wrote it.
TEST_P(DmSetPos, RowsFetchedAfterARefreshOfTheRowset) {
  for (const auto &c : kEveryCursorType) {
    SCOPED_TRACE(c.name);
    OpenKind(c, 7, SQL_CONCUR_LOCK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.fetched, 4u);  // rows 22..25 of a rowset of 7
    rs.fetched = 99;
    ASSERT_EQ(SetPos(2, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, 99u);
    rs.sal[0] = 2200;
    ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, 99u);
    ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, 4u);
    for (auto &op : rs.ops) op = SQL_ROW_PROCEED;
    rs.ops[1] = SQL_ROW_IGNORE;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, rs.ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, 3u);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(Read(), before);
}

// A cursor that changes no rows (read-only as asked, or made so by the
// prepare with 01S02, as one over a view) refuses positioned and bulk
// changes with HY092: the operation is not one it offers.
TEST_P(DmSetPos, ReadOnlyCursorsRefuseChangesWithHY092) {
  for (const char *from : {"EMP", "EMP_V"}) {
    SCOPED_TRACE(from);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    const bool view = std::string(from) == "EMP_V";
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(view ? SQL_CONCUR_LOCK : SQL_CONCUR_READ_ONLY), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_KEYSET_DRIVEN), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(2), 0), SQL_SUCCESS);
    const std::string sql = std::string("SELECT ID, NAME FROM ") + from + " ORDER BY ID";
    const SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    ASSERT_EQ(rc, view ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << State();
    if (view) {
      EXPECT_EQ(State(), "01S02");
    }
    SQLULEN concurrency = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concurrency, static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    BOOKMARK marks[2] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rs.name, 31, rs.nameLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    Name(0, "never");
    Name(1, "never");
    rs.id[0] = 90;
    for (SQLUSMALLINT op : {SQLUSMALLINT{SQL_UPDATE}, SQLUSMALLINT{SQL_DELETE}, SQLUSMALLINT{SQL_ADD}}) {
      EXPECT_EQ(SetPos(1, op), SQL_ERROR) << op;
      EXPECT_EQ(State(), "HY092") << op;
    }
    for (SQLUSMALLINT op : {SQLUSMALLINT{SQL_ADD}, SQLUSMALLINT{SQL_UPDATE_BY_BOOKMARK},
                            SQLUSMALLINT{SQL_DELETE_BY_BOOKMARK}}) {
      EXPECT_EQ(SQLBulkOperations(stmt, op), SQL_ERROR) << op;
      EXPECT_EQ(State(), "HY092") << op;
    }
    // Positioning and refreshing stay.
    EXPECT_EQ(SetPos(2, SQL_POSITION), SQL_SUCCESS) << State();
    EXPECT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(Read(), before);
}

// Values concurrency compares long values too: another user's change to a
// CLOB (in its length, deep in its last piece, or to NULL) refuses the row
// with 01001 instead of being written over, on every cursor type; a row
// nobody changed is updated. The values are longer than one piece read.
TEST_P(DmSetPos, ValuesConcurrencyComparesLongValues) {
  const std::string body(70000, 'a');
  auto setBody = [&](int id, const std::string *value) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    SQLLEN len = value ? static_cast<SQLLEN>(value->size()) : SQL_NULL_DATA;
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0,
                               const_cast<char *>(value ? value->data() : ""), 0, &len),
              SQL_SUCCESS);
    const std::string sql = "UPDATE DOC SET BODY = ? WHERE ID = " + std::to_string(id);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql.c_str()), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  };
  auto bodyOf = [&](int id) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    const std::string sql = "SELECT BODY FROM DOC WHERE ID = " + std::to_string(id);
    std::string out = "<none>";
    std::vector<char> buf(100001);
    SQLLEN len = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(h, Text(sql.c_str()), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(h)) &&
        SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len)))
      out = len == SQL_NULL_DATA ? "<NULL>" : std::string(buf.data());
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
  };
  std::string longer = body + "a", changedLast = body;
  changedLast.back() = 'z';
  const struct {
    const char *name;
    const std::string *value;
  } changes[] = {{"one character longer", &longer}, {"its last character changed", &changedLast}, {"made NULL", nullptr}};
  const CursorKind cursors[] = {{"static", SQL_CURSOR_STATIC, 0},
                                {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
                                {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 2},
                                {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  constexpr SQLLEN kWidth = 70100;
  std::vector<char> bodies(3 * kWidth);
  SQLLEN bodyLen[3] = {};
  SQLINTEGER ids[3] = {};
  SQLLEN idLen[3] = {};
  for (const auto &c : cursors) {
    for (const auto &change : changes) {
      SCOPED_TRACE(std::string(c.name) + ", " + change.name);
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      for (int id = 1; id <= 3; ++id) setBody(id, &body);
      CursorAttrs(c.type, c.keyset, 2, SQL_CONCUR_VALUES);
      ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, BODY FROM DOC ORDER BY ID"), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idLen), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, bodies.data(), kWidth, bodyLen), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(ids[1], 2);
      ASSERT_EQ(bodyLen[1], 70000);
      setBody(2, change.value);
      strcpy(bodies.data() + kWidth, "mine");
      bodyLen[1] = SQL_NTS;
      EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_ERROR);
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(bodyOf(2), change.value ? *change.value : "<NULL>");
      strcpy(bodies.data(), "mine");
      bodyLen[0] = SQL_NTS;
      EXPECT_EQ(SetPos(1, SQL_UPDATE), SQL_SUCCESS) << State();
      EXPECT_EQ(bodyOf(1), "mine");
    }
  }
}

// Values concurrency compares what the cursor last knew of a row: after its
// own update that is the updated row, so a second update of it without a
// fetch between, and a delete after it, are not taken for someone else's
// change, on every cursor type.
TEST_P(DmSetPos, ValuesConcurrencyKnowsItsOwnUpdate) {
  const CursorKind cursors[] = {{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
                                {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 20},
                                {"dynamic", SQL_CURSOR_DYNAMIC, 0},
                                {"static", SQL_CURSOR_STATIC, 0}};
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    before = Read();
    OpenCursor(10, 1, SQL_CONCUR_VALUES, false, c.type, c.keyset);
    Name(1, "first");
    ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
    Name(1, "second");
    rs.sal[1] = 222;
    EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Read(), Changed({{2, Emp(2, "second", "222")}}));
    EXPECT_EQ(SetPos(2, SQL_DELETE), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[1], SQL_ROW_DELETED);
    EXPECT_EQ(Read(), Changed({{2, {}}}));
    // Put back for the next cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("DELETE FROM EMP WHERE ID = 2");
    Other("INSERT INTO EMP VALUES (2, 'e2', 200, 'n2')");
  }
}

// Lock concurrency, autocommit off: the rows fetched stay locked against
// the other user until the transaction ends; the positioned update is ours.
TEST_P(DmSetPos, LockConcurrencyHoldsTheRowsUntilTheTransactionEnds) {
  // The other user is refused at once instead of after the default wait;
  // the later cases of this process wait as usual again.
  setenv("OCILITE_LOCK_TIMEOUT", "300", 1);
  struct Restore {
    ~Restore() { unsetenv("OCILITE_LOCK_TIMEOUT"); }
  } restore;
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  OpenCursor(10, 1, SQL_CONCUR_LOCK);
  Name(1, "mine");
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  SQLHSTMT h = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(h, Text("UPDATE EMP SET NAME = 'theirs' WHERE ID = 2"), SQL_NTS), SQL_ERROR);
  EXPECT_NE(harness::DmDiagText(SQL_HANDLE_STMT, h).find("ORA-00054"), std::string::npos);
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(Read(), Changed({{2, Emp(2, "mine", "200")}}));
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text("UPDATE EMP SET NAME = 'theirs' WHERE ID = 2"), SQL_NTS)));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ(Read(), Changed({{2, Emp(2, "theirs", "200")}}));
}

// What a cursor holds of its own changes follows the transaction's end: a
// rollback brings the rows it deleted and updated back in the cursor too
// (the rowset held, the next fetch, the values compared), a commit keeps
// them; the cursor stays open across either. So on every cursor type.
TEST_P(DmSetPos, OwnChangesFollowTheTransactionsEnd) {
  SQLUSMALLINT behavior = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &behavior, sizeof behavior, nullptr), SQL_SUCCESS);
  EXPECT_EQ(behavior, SQL_CB_PRESERVE);
  for (const auto &c : kEveryCursorType) {
    SCOPED_TRACE(c.name);
    OpenInTransaction(c.type, c.keyset, 5, SQL_CONCUR_VALUES);
    Name(2, "three");
    ASSERT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
    ASSERT_EQ(SetPos(2, SQL_DELETE), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.status[1], SQL_ROW_DELETED);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
    // The values compared are the row's from before the update again, with
    // no fetch between: the same update is not taken for someone else's.
    EXPECT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
    // The deleted row is back: REFRESH reads it.
    EXPECT_EQ(SetPos(2, SQL_REFRESH), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(rs.id[1], 2);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    for (int r = 0; r < 5; ++r) EXPECT_EQ(rs.status[r], SQL_ROW_SUCCESS) << r;
    EXPECT_STREQ(rs.name[2], "e3");
    // The values the cursor compares are the row's again: its update now
    // goes through.
    Name(2, "three");
    EXPECT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
    EXPECT_EQ(SetPos(4, SQL_DELETE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Read(), Changed({{3, Emp(3, "three", "300")}, {4, {}}}));
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    // A dynamic cursor shows no row where the deleted one was.
    if (c.type == SQL_CURSOR_DYNAMIC) EXPECT_EQ(rs.id[3], 5);
    else EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    // Put back for the next cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    Other("UPDATE EMP SET NAME = 'e3' WHERE ID = 3");
    Other("INSERT INTO EMP VALUES (4, 'e4', 400, 'n4')");
  }
}

// A rollback brings back a row the cursor deleted even when the cursor
// fetched away from it and back since: the row shows as it was, and the
// cursor can act on it again at once.
TEST_P(DmSetPos, RollbackBringsBackADeletedRowFetchedAgain) {
  std::vector<CursorKind> cursors(std::begin(kEveryCursorType), std::end(kEveryCursorType));
  // (A window of two rows: NEXT and PRIOR move it.)
  cursors.push_back({"mixed, window of 2", SQL_CURSOR_KEYSET_DRIVEN, 2});
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenInTransaction(c.type, c.keyset, 1, SQL_CONCUR_LOCK);
    ASSERT_EQ(SetPos(1, SQL_DELETE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    const bool dynamic = c.type == SQL_CURSOR_DYNAMIC;
    // A dynamic cursor shows no deleted row: PRIOR finds none before row 2.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), dynamic ? SQL_NO_DATA : SQL_SUCCESS) << State();
    if (!dynamic) {
      EXPECT_EQ(rs.status[0], SQL_ROW_DELETED);
    }
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
    if (!dynamic) {
      EXPECT_EQ(SetPos(1, SQL_REFRESH), SQL_SUCCESS) << State();
      EXPECT_EQ(rs.status[0], SQL_ROW_SUCCESS);
      EXPECT_EQ(rs.id[0], 1);
      Name(0, "one");
      EXPECT_EQ(SetPos(1, SQL_UPDATE), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(rs.id[0], 1);
    EXPECT_EQ(Read(), before);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
  }
}

// A rollback after the cursor changed a row it refreshed gives the values
// it compares back as the refresh read them, not as the fetch did: the
// other user's committed change stays in them, and the next change of the
// row is the cursor's own, not a conflict. So on every cursor type.
TEST_P(DmSetPos, RollbackKeepsTheValuesARefreshRead) {
  for (const auto &c : kEveryCursorType) {
    SCOPED_TRACE(c.name);
    OpenInTransaction(c.type, c.keyset, 5, SQL_CONCUR_VALUES);
    Other("UPDATE EMP SET NOTE = NULL WHERE ID = 4");
    before = Read();
    Name(3, "four");
    ASSERT_EQ(SetPos(4, SQL_UPDATE), SQL_ERROR);
    ASSERT_EQ(State(), "01001");
    ASSERT_EQ(SetPos(4, SQL_REFRESH), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.noteLen[3], SQL_NULL_DATA);
    Name(3, "four");
    ASSERT_EQ(SetPos(4, SQL_UPDATE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(SetPos(4, SQL_UPDATE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Read(), Changed({{4, {"4", "four", "400", "<NULL>"}}}));
    // Put back for the next cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    Other("UPDATE EMP SET NAME = 'e4', NOTE = 'n4' WHERE ID = 4");
  }
}

// A commit is a commit to every cursor of the connection however it comes:
// a later rollback leaves what the cursor changed before it as it is (the
// row it deleted stays deleted, the row it updated compares with its new
// values). So for a commit made by switching autocommit on, by DDL (Oracle
// commits before and after it), by COMMIT run as SQL and by SQLEndTran on
// the environment. ALTER SESSION is no DDL, and ROLLBACK run as SQL is a
// rollback: a rollback after them undoes the cursor's changes. A PL/SQL
// block may commit inside, and a DDL statement that fails may have
// committed before it failed (Oracle commits first, unless the statement
// fails before that, as the stand-in's duplicate table does), which the
// driver cannot tell: the cursor keeps its changes as after a commit, so
// that the row it deleted never shows live again where the database may no
// longer hold it, and the row it updated is compared with its new values
// (a change of it is refused rather than made blind).
TEST_P(DmSetPos, EveryCommitHoldsForTheCursors) {
  struct Way {
    const char *name;
    std::vector<const char *> sql;  // run on a second statement of the connection
    bool autocommitOn = false;
    bool environment = false;
    bool commits = true;  // the database keeps the cursor's changes
    bool kept = true;     // and so does the cursor
    bool fails = false;   // the last statement fails
    // SQLEndTran after it: ROLLBACK, or COMMIT (nothing left to commit
    // after a rollback: the cursor shows what that rollback left).
    SQLSMALLINT then = SQL_ROLLBACK;
  };
  const Way ways[] = {{"autocommit switched on", {}, true},
                      {"DDL", {"CREATE TABLE DDL_MARK (N NUMBER)", "DROP TABLE DDL_MARK"}},
                      {"DDL that fails", {"CREATE TABLE DUP_COLS (A NUMBER, A NUMBER)"}, false, false, true, true, true},
                      {"COMMIT run as SQL", {"  commit"}},
                      {"SQLEndTran on the environment", {}, false, true},
                      {"ALTER SESSION", {"alter session set nls_date_format = 'YYYY-MM-DD'"}, false, false, false, false},
                      {"ROLLBACK run as SQL", {"rollback"}, false, false, false, false, false, SQL_COMMIT},
                      {"a PL/SQL block", {"BEGIN NULL; END;"}, false, false, false, true}};
  const CursorKind cursors[] = {kEveryCursorType[0], kEveryCursorType[1]};
  for (const Way &w : ways)
    for (const CursorKind &c : cursors) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      OpenInTransaction(c.type, c.keyset, 5, SQL_CONCUR_VALUES);
      Name(2, "three");
      ASSERT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
      ASSERT_EQ(SetPos(2, SQL_DELETE), SQL_SUCCESS) << State();
      if (w.autocommitOn) {
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
      }
      if (w.environment) {
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
      }
      for (const char *sql : w.sql) {
        SQLHSTMT h = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(h, Text(sql), SQL_NTS), w.fails ? SQL_ERROR : SQL_SUCCESS)
            << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
      }
      const Table committed = w.commits ? Changed({{2, {}}, {3, Emp(3, "three", "300")}}) : before;
      ASSERT_EQ(Read(), committed);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, w.then), SQL_SUCCESS);
      EXPECT_EQ(Read(), committed);
      // The next fetch shows the row deleted (or back, when the cursor
      // knows nothing was committed; a keyset-driven cursor reads the row
      // again where the database holds it).
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      if (w.commits == w.kept || c.type == SQL_CURSOR_STATIC) {
        EXPECT_EQ(rs.status[1], w.kept ? SQL_ROW_DELETED : SQL_ROW_SUCCESS);
      }
      // The row updated is compared with the values it holds now: a second
      // update goes through.
      Name(2, "THREE");
      const SQLRETURN again = SetPos(3, SQL_UPDATE);
      if (w.commits == w.kept) {
        EXPECT_EQ(again, SQL_SUCCESS) << State();
      }
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
      // Put back for the next case.
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
      Other("UPDATE EMP SET NAME = 'e3' WHERE ID = 3");
      if (w.commits) Other("INSERT INTO EMP VALUES (2, 'e2', 200, 'n2')");
    }
}

// A row the cursor deleted and then read deleted, which a rollback brings
// back, holds its values again for SQLGetData, as it does for a refresh.
TEST_P(DmSetPos, RowReadDeletedThenBroughtBackHasItsValues) {
  const CursorKind cursors[] = {kEveryCursorType[1], kEveryCursorType[2]};
  for (const CursorKind &c : cursors) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    CursorAttrs(c.type, c.keyset, 4, SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, NAME FROM EMP ORDER BY ID"), SQL_NTS), SQL_SUCCESS) << State();
    // NAME unbound: read with SQLGetData only.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SetPos(2, SQL_DELETE), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.status[1], SQL_ROW_DELETED);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(SetPos(2, SQL_POSITION), SQL_SUCCESS) << State();
    char name[31] = "?";
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(name, "e2");
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
  }
}

// A static cursor gives one answer for a row it deleted, whether by
// SQLSetPos or by bookmark: SQL_ROW_DELETED at the next fetch.
TEST_P(DmSetPos, StaticCursorShowsRowsDeletedByBookmarkDeleted) {
  for (bool byBookmark : {false, true}) {
    SCOPED_TRACE(byBookmark ? "by bookmark" : "by SQLSetPos");
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    OpenCursor(3, 1, SQL_CONCUR_LOCK, false, SQL_CURSOR_STATIC);
    BOOKMARK marks[3] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    if (byBookmark) {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0), SQL_SUCCESS);
      marks[0] = marks[1];
      ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SetPos(2, SQL_DELETE), SQL_SUCCESS) << State();
    }
    EXPECT_EQ(Read(), Changed({{2, {}}}));
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(rs.status[1], SQL_ROW_DELETED);
    // And at every fetch after.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.status[0], SQL_ROW_DELETED);
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("INSERT INTO EMP VALUES (2, 'e2', 200, 'n2')");
  }
}

// A change refused on a row the cursor holds as gone never brings the row
// back: its own added rows that went with a rollback, and the rows it
// deleted by bookmark, answer 01001 and show SQL_ROW_DELETED at the next
// fetch, on static cursors (which read no row again) as on keyset-driven
// ones, under lock and values concurrency.
TEST_P(DmSetPos, ARefusalOnARowHeldAsGoneLeavesItGone) {
  const CursorKind cursors[] = {kEveryCursorType[0], kEveryCursorType[1]};
  for (const CursorKind &c : cursors)
    for (SQLULEN concurrency : {SQL_CONCUR_LOCK, SQL_CONCUR_VALUES})
      for (bool rolledBackAdd : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (concurrency == SQL_CONCUR_LOCK ? ", lock" : ", values") +
                     (rolledBackAdd ? ", its ADD rolled back" : ", deleted by bookmark"));
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
        if (rolledBackAdd) {
          OpenInTransaction(c.type, 0, 3, concurrency);
        } else {
          before = Read();
          OpenCursor(3, 1, concurrency, false, c.type);
        }
        BOOKMARK marks[3] = {};
        ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        const SQLSMALLINT again = rolledBackAdd ? SQL_FETCH_LAST : SQL_FETCH_FIRST;
        if (rolledBackAdd) {
          NewRows(3, 100, "n100");
          ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
          ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
          ASSERT_EQ((std::vector<int>{rs.id[0], rs.id[1], rs.id[2]}), (std::vector<int>{100, 101, 102}));
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
        } else {
          ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
        }
        const Table gone = Read();
        EXPECT_EQ(gone, rolledBackAdd ? before : Changed({{1, {}}, {2, {}}, {3, {}}}));
        Name(0, "back?");
        rs.idLen[0] = SQL_COLUMN_IGNORE;
        EXPECT_EQ(SetPos(1, SQL_UPDATE), SQL_ERROR);
        EXPECT_EQ(State(), "01001");
        EXPECT_EQ(SetPos(2, SQL_DELETE), SQL_ERROR);
        EXPECT_EQ(State(), "01001");
        EXPECT_EQ(Read(), gone);
        ASSERT_EQ(SQLFetchScroll(stmt, again, 0), SQL_SUCCESS) << State();
        for (int r = 0; r < 3; ++r) EXPECT_EQ(rs.status[r], SQL_ROW_DELETED) << r;
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
        if (!rolledBackAdd)
          for (int id = 1; id <= 3; ++id)
            Other("INSERT INTO EMP VALUES (" + std::to_string(id) + ", 'e" + std::to_string(id) + "', " +
                  std::to_string(id * 100) + ", 'n" + std::to_string(id) + "')");
      }
}

// A lock cursor never makes its own session's writes fail, whatever the
// cursor's lookups left open and whatever another user committed between:
// the session's updates go through, the cursor fetches on, and another
// user's write waits for the cursor's locks instead of failing at once.
TEST_P(DmSetPos, LockCursorLetsItsOwnSessionWrite) {
  const struct {
    const char *name;
    SQLULEN type;
    bool bulk;  // the bookmark's row fetched by SQLBulkOperations, else scrolled to
  } cases[] = {{"keyset-driven, scrolled to a bookmark", SQL_CURSOR_KEYSET_DRIVEN, false},
               {"keyset-driven, fetched by bookmark", SQL_CURSOR_KEYSET_DRIVEN, true},
               {"static, scrolled to a bookmark", SQL_CURSOR_STATIC, false},
               {"static, fetched by bookmark", SQL_CURSOR_STATIC, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool bulk = c.bulk;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    before = Read();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    OpenCursor(5, 1, SQL_CONCUR_LOCK, false, c.type);
    BOOKMARK marks[5] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
    BOOKMARK mark = marks[1];
    if (bulk) {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0), SQL_SUCCESS);
      marks[0] = mark;
      ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    } else {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
    }
    EXPECT_EQ(rs.id[0], 22);
    auto own = [&](const std::string &sql, bool fails = false) {
      SQLHSTMT h = SQL_NULL_HSTMT;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
      EXPECT_EQ(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql.c_str()), SQL_NTS)), !fails)
          << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    };
    own("UPDATE EMP SET NAME = 'own11' WHERE ID = 11");
    Other("UPDATE EMP SET NAME = 'other2' WHERE ID = 2");
    own("UPDATE EMP SET NAME = 'own5' WHERE ID = 5");
    // A statement of the session that fails leaves nothing in the way.
    own("UPDATE EMP SET ID = 1 WHERE ID = 3", true);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(5), 0), SQL_SUCCESS);
    // A keyset-driven cursor reads the rows as they are now, a static one
    // as its result was read.
    const bool now = c.type == SQL_CURSOR_KEYSET_DRIVEN;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      EXPECT_STREQ(rs.name[1], now ? "other2" : "e2");
      EXPECT_STREQ(rs.name[4], now ? "own5" : "e5");
    }
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(Read(), Changed({{2, Emp(2, "other2", "200")}, {5, Emp(5, "own5", "500")}, {11, Emp(11, "own11", "1100")}}));
    // Put back for the next case.
    Other("UPDATE EMP SET NAME = 'e' || TO_CHAR(ID) WHERE ID IN (2, 5, 11)");
  }
}

TEST_P(DmSetPos, DataAtExecutionValueOfAnUpdate) {
  OpenCursor(10);
  SQLLEN dae = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, rs.note, 201, rs.noteLen), SQL_SUCCESS);
  rs.noteLen[0] = dae;
  rs.sal[0] = 9;
  ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, static_cast<SQLPOINTER>(rs.note[0]));
  for (const char *piece : {"one ", "two ", "three"})
    ASSERT_EQ(SQLPutData(stmt, Text(piece), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{1, {"1", "e1", "9", "one two three"}}}));
}

TEST_P(DmSetPos, ParameterArraySurvivesASetPos) {
  OpenCursor(10);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, P(5), 0), SQL_SUCCESS);
  rs.sal[0] = 5;
  ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 5u);
  // ... and a parameter array run next on the statement inserts every row.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(SQL_CONCUR_READ_ONLY), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_FORWARD_ONLY), 0), SQL_SUCCESS);
  SQLINTEGER ids[5] = {31, 32, 33, 34, 35};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, Text("INSERT INTO EMP (ID, NAME, SAL) VALUES (?, 'p', 1)"), SQL_NTS), SQL_SUCCESS)
      << State();
  EXPECT_EQ(processed, 5u);
  std::vector<std::pair<int, std::vector<std::string>>> want = {{1, Emp(1, "e1", "5")}};
  for (int id : ids) want.push_back({id, {std::to_string(id), "p", "1", "<NULL>"}});
  EXPECT_EQ(Read(), Changed(want));
}

TEST_P(DmSetPos, BulkOperationsByBookmark) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  OpenCursor(10);
  // Bookmarks bound column-wise as 16-byte variable bookmarks.
  unsigned char marks[10][16] = {};
  SQLLEN markLen[10] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, marks, 16, markLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << State();
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), SQL_SUCCESS);
  // Rows 3, 5 and 9 by their bookmarks.
  const int pick[3] = {3, 5, 9};
  unsigned char chosen[3][16] = {};
  for (int i = 0; i < 3; ++i) memcpy(chosen[i], marks[pick[i] - 1], 16);
  memcpy(marks, chosen, sizeof chosen);
  for (int i = 0; i < 3; ++i) {
    rs.id[i] = pick[i];
    rs.sal[i] = 50 + i;
    Name(i, "b");
    rs.noteLen[i] = SQL_COLUMN_IGNORE;
  }
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(Read(), Changed({{3, Emp(3, "b", "50")}, {5, Emp(5, "b", "51")}, {9, Emp(9, "b", "52")}}));
  before = Read();
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{3, {}}, {5, {}}, {9, {}}}));
  before = Read();
  EXPECT_EQ(SQLBulkOperations(stmt, 8), SQL_ERROR);
  EXPECT_EQ(State(), "HY092");
  EXPECT_EQ(Read(), before);
}

// Values concurrency compares a row with what the application last fetched
// of it: rows fetched again by bookmark, another user's change now among
// them, are updated and deleted by bookmark against those values.
TEST_P(DmSetPos, ValuesConcurrencyComparesWithTheRowsFetchedByBookmark) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  OpenCursor(3, 1, SQL_CONCUR_VALUES);
  BOOKMARK marks[10] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << State();
  Other("UPDATE EMP SET SAL = 333 WHERE ID = 2");
  // The rowset's rows by bookmark, in another order.
  std::swap(marks[0], marks[2]);
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  ASSERT_EQ(rs.id[1], 2);
  EXPECT_EQ(rs.sal[1], 333);
  for (int r = 0; r < 3; ++r) Name(r, "seen");
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{1, Emp(1, "seen", "100")}, {2, Emp(2, "seen", "333")}, {3, Emp(3, "seen", "300")}}));
  before = Read();
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{1, {}}, {2, {}}, {3, {}}}));
}

// The same by bookmark on a keyset-driven cursor (a static one reads no row
// again): an update refused for another user's change, then made after the
// row was fetched again by bookmark, is undone by a rollback to the values
// that fetch read; the update again goes through.
TEST_P(DmSetPos, RollbackKeepsTheValuesAFetchByBookmarkRead) {
  {
    const CursorKind &c = kEveryCursorType[1];
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    BOOKMARK marks[3] = {}, at = 1;
    OpenUnfetched(c.type, c.keyset, marks);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &at, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
    Other("UPDATE EMP SET SAL = 333 WHERE ID = 2");
    before = Read();
    for (int r = 0; r < 3; ++r) Name(r, "mine");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    ASSERT_EQ(rs.status[1], SQL_ROW_ERROR);
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    ASSERT_EQ(rs.sal[1], 333);
    for (int r = 0; r < 3; ++r) Name(r, "mine");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Read(), Changed({{1, Emp(1, "mine", "100")}, {2, Emp(2, "mine", "333")}, {3, Emp(3, "mine", "300")}}));
    // Put back for the next cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    Other("UPDATE EMP SET NAME = 'e' || TO_CHAR(ID), SAL = ID * 100 WHERE ID BETWEEN 1 AND 3");
  }
}

// Values concurrency compares rows reached by bookmark before any scroll
// fetch with the values read when the statement ran or fetched them:
// another user's change of row 2 in between is refused (the row in error,
// 01001 alone, 01S01 among others), never overwritten or deleted, whether
// the rows came by SQLFetchScroll, SQLBulkOperations or not at all and are
// changed by bookmark or by SQLSetPos. A keyset-driven cursor that has
// compared values of none of them refuses the operation whole.
TEST_P(DmSetPos, ValuesConcurrencyComparesRowsReachedByBookmarkFirst) {
  enum Fetch { kScroll, kByBookmark, kNone };
  struct Way {
    const char *name;
    Fetch fetch;
    bool bySetPos;
  };
  const Way ways[] = {{"fetch scroll, by bookmark", kScroll, false},
                      {"fetch scroll, SetPos", kScroll, true},
                      {"fetch by bookmark, by bookmark", kByBookmark, false},
                      {"no fetch, by bookmark", kNone, false}};
  for (const CursorKind &c : {kEveryCursorType[0], kEveryCursorType[1]}) {
    for (const Way &w : ways) {
      for (const bool del : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ": " + w.name + (del ? ", delete" : ", update"));
        BOOKMARK marks[3] = {1, 2, 3}, at = 1;
        OpenUnfetched(c.type, c.keyset, marks);
        if (w.fetch == kScroll) {
          ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &at, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
        } else if (w.fetch == kByBookmark) {
          ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
        }
        if (w.fetch != kNone) {
          ASSERT_EQ((std::vector<int>{rs.id[0], rs.id[1], rs.id[2]}), (std::vector<int>{1, 2, 3}));
          ASSERT_EQ((std::vector<BOOKMARK>(marks, marks + 3)), (std::vector<BOOKMARK>{1, 2, 3}));
        } else {
          rs.id[0] = 1, rs.id[1] = 2, rs.id[2] = 3;
        }
        Other("UPDATE EMP SET SAL = 333 WHERE ID = 2");
        before = Read();
        for (int r = 0; r < 3; ++r) Name(r, "mine");
        const SQLRETURN rc = w.bySetPos ? SetPos(2, del ? SQL_DELETE : SQL_UPDATE)
                                        : SQLBulkOperations(stmt, del ? SQL_DELETE_BY_BOOKMARK : SQL_UPDATE_BY_BOOKMARK);
        const bool whole = c.type == SQL_CURSOR_KEYSET_DRIVEN && w.fetch != kScroll;
        EXPECT_EQ(rc, w.bySetPos || whole ? SQL_ERROR : SQL_SUCCESS_WITH_INFO) << State();
        EXPECT_EQ(State(), whole ? "IM925" : w.bySetPos ? "01001" : "01S01");
        EXPECT_EQ(rs.status[1], SQL_ROW_ERROR);
        EXPECT_EQ(RowOf(2), (std::vector<std::string>{"2", "e2", "333", "n2"}));
        SQLFreeStmt(stmt, SQL_CLOSE);
        Other("DELETE FROM EMP WHERE ID BETWEEN 1 AND 3");
        for (int id = 1; id <= 3; ++id)
          Other("INSERT INTO EMP VALUES (" + std::to_string(id) + ", 'e" + std::to_string(id) + "', " +
                std::to_string(id * 100) + ", 'n" + std::to_string(id) + "')");
      }
    }
  }
}

// Rows a keyset-driven cursor added before any scroll fetch, read by their
// bookmarks: values concurrency has only the values a scroll fetch read to
// compare with, so another user's change of row 102 since is refused (the
// bulk fetch holds none: the update is refused whole, IM925), never
// overwritten.
TEST_P(DmSetPos, ValuesConcurrencyComparesRowsAddedBeforeAnyFetch) {
  for (const bool scroll : {false, true}) {
    SCOPED_TRACE(scroll ? "SQLFetchScroll" : "SQLBulkOperations");
    BOOKMARK marks[3] = {}, at = 0;
    OpenUnfetched(SQL_CURSOR_KEYSET_DRIVEN, 0, marks);
    NewRows(3, 101, "added");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    ASSERT_EQ((std::vector<BOOKMARK>(marks, marks + 3)), (std::vector<BOOKMARK>{26, 27, 28}));
    if (scroll) {
      at = marks[0];
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &at, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
    } else {
      ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    }
    ASSERT_EQ((std::vector<int>{rs.id[0], rs.id[1], rs.id[2]}), (std::vector<int>{101, 102, 103}));
    Other("UPDATE EMP SET SAL = 333 WHERE ID = 102");
    for (int r = 0; r < 3; ++r) Name(r, "mine");
    const SQLRETURN rc = SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK);
    EXPECT_EQ(rc, scroll ? SQL_SUCCESS_WITH_INFO : SQL_ERROR) << State();
    EXPECT_EQ(State(), scroll ? "01S01" : "IM925");
    EXPECT_EQ(rs.status[1], SQL_ROW_ERROR);
    EXPECT_EQ(RowOf(102), (std::vector<std::string>{"102", "added", "333", "<NULL>"}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("DELETE FROM EMP WHERE ID > 100");
  }
}

// Bookmarks bound as SQL_C_BOOKMARK: the rows of 2, 4 and 6 after row 4
// went, in the bookmarks' order either way; an update by bookmark whose
// value comes at execution, after which SetPos collects its own pieces too.
TEST_P(DmSetPos, FetchAndDataAtExecutionByBookmark) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  OpenCursor(10, 1, SQL_CONCUR_VALUES);
  BOOKMARK marks[10] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
  const SQLRETURN fetched = SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1);
  ASSERT_EQ(fetched, SQL_SUCCESS) << State();
  const BOOKMARK m2 = marks[1], m4 = marks[3], m6 = marks[5];
  Other("DELETE FROM EMP WHERE ID = 4");
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
  for (const auto &order : {std::vector<BOOKMARK>{m2, m4, m6}, std::vector<BOOKMARK>{m6, m4, m2}}) {
    for (int i = 0; i < 3; ++i) marks[i] = order[static_cast<size_t>(i)];
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    const bool up = order[0] == m2;
    EXPECT_EQ(rs.id[0], up ? 2 : 6);
    EXPECT_EQ(rs.status[1], SQL_ROW_DELETED);
    EXPECT_EQ(rs.id[2], up ? 6 : 2);
  }
  before = Read();
  // Update by bookmark of row 2 (first of the arrays) with NOTE at execution.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0), SQL_SUCCESS);
  marks[0] = m2;
  rs.id[0] = 2;
  Name(0, "e2");
  rs.sal[0] = 200;
  rs.noteLen[0] = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, static_cast<SQLPOINTER>(rs.note[0]));
  ASSERT_EQ(SQLPutData(stmt, Text("by "), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLPutData(stmt, Text("bookmark"), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{2, {"2", "e2", "200", "by bookmark"}}}));
  // SetPos after that: the generic path collects NOTE's pieces itself.
  before = Read();
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << State();
  rs.noteLen[0] = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_NEED_DATA) << State();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, static_cast<SQLPOINTER>(rs.note[0]));
  ASSERT_EQ(SQLPutData(stmt, Text("generic"), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{1, {"1", "e1", "100", "generic"}}}));
}

TEST_P(DmSetPos, BulkAddWithoutBookmarks) {
  OpenCursor(3);
  NewRows(3, 40, "new");
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
  EXPECT_EQ(Read(), Changed({{40, {"40", "new", "0", "<NULL>"}},
                             {41, {"41", "new", "1", "<NULL>"}},
                             {42, {"42", "new", "2", "<NULL>"}}}));
}

// A bulk ADD writes the bookmark column: keyset-driven and static cursors
// take the rows they add at their result's end, and those bookmarks reach
// exactly them by SQLBulkOperations and by SQLFetchScroll, the bookmark
// column bound variable or fixed, the changes by bookmark compared with
// the values the ADD read back or not.
TEST_P(DmSetPos, BulkAddWritesTheBookmarkColumn) {
  const struct {
    CursorKind cursor;
    SQLSMALLINT markType;
    SQLULEN concurrency;
  } cases[] = {{kEveryCursorType[0], SQL_C_VARBOOKMARK, SQL_CONCUR_LOCK},
               {kEveryCursorType[1], SQL_C_VARBOOKMARK, SQL_CONCUR_LOCK},
               {kEveryCursorType[0], SQL_C_BOOKMARK, SQL_CONCUR_VALUES},
               {kEveryCursorType[1], SQL_C_BOOKMARK, SQL_CONCUR_LOCK}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.cursor.name) + (c.markType == SQL_C_BOOKMARK ? ", fixed bookmarks" : ", variable") +
                 (c.concurrency == SQL_CONCUR_VALUES ? ", values" : ", lock"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    OpenCursor(3, 1, c.concurrency, false, c.cursor.type);
    BOOKMARK marks[3] = {}, at = 0;
    SQLLEN markLen[3] = {};
    ASSERT_EQ(c.markType == SQL_C_BOOKMARK ? SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr)
                                           : SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    ASSERT_NE(marks[0], BOOKMARK{0});
    NewRows(3, 101, "added");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    EXPECT_EQ(Read(), Changed({{101, {"101", "added", "0", "<NULL>"}},
                               {102, {"102", "added", "1", "<NULL>"}},
                               {103, {"103", "added", "2", "<NULL>"}}}));
    const std::vector<BOOKMARK> given(marks, marks + 3);
    EXPECT_EQ(given, (std::vector<BOOKMARK>{26, 27, 28}));
    // By SQLBulkOperations, in any order.
    FetchAndRenameByBookmarks(marks, 101);
    EXPECT_EQ(Read(), Changed({{101, {"101", "changed", "0", "<NULL>"}},
                               {102, {"102", "changed", "1", "<NULL>"}},
                               {103, {"103", "changed", "2", "<NULL>"}}}));
    // By SQLFetchScroll: the rowset from the row of the bookmark on.
    at = given[1];
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &at, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, SQLULEN{2});
    EXPECT_EQ((std::vector<int>{rs.id[0], rs.id[1]}), (std::vector<int>{102, 103}));
    EXPECT_EQ(rs.status[2], SQL_ROW_NOROW);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0), SQL_SUCCESS);
    // SQLSetPos adds as SQLBulkOperations does: the row is the result's last.
    NewRows(1, 104, "set");
    ASSERT_EQ(SetPos(1, SQL_ADD), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.fetched, SQLULEN{3});
    EXPECT_EQ((std::vector<int>{rs.id[0], rs.id[1], rs.id[2]}), (std::vector<int>{102, 103, 104}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("DELETE FROM EMP WHERE ID > 100");
  }
}

// A row the cursor cannot know again gets no bookmark: a static cursor
// over a query whose condition the added row does not meet writes 0 for
// it, and an operation by that 0 is refused, never reaching another row.
TEST_P(DmSetPos, BulkAddOfARowOutsideTheQueryGivesNoBookmark) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  CursorAttrs(SQL_CURSOR_STATIC, 0, 3, SQL_CONCUR_LOCK);
  ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, NAME, SAL, NOTE FROM EMP WHERE ID < 50 ORDER BY ID"), SQL_NTS),
            SQL_SUCCESS)
      << State();
  BOOKMARK marks[3] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rs.name, 31, rs.nameLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_DOUBLE, rs.sal, 0, rs.salLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, rs.note, 201, rs.noteLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  NewRows(3, 48, "added");  // 48 and 49 meet the condition, 50 does not
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
  EXPECT_EQ((std::vector<BOOKMARK>(marks, marks + 3)), (std::vector<BOOKMARK>{26, 27, 0}));
  const Table added = Read();
  for (int r = 0; r < 3; ++r) Name(r, "changed");
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(Read(), added);
  SQLFreeStmt(stmt, SQL_CLOSE);
  Other("DELETE FROM EMP WHERE ID > 47");
}

// A static cursor whose result outgrows its memory (the rows past a few
// thousand go to private files, a window of them in memory) takes the
// rows it adds there, and under values concurrency the values compared
// with them: the bookmarks reach them from a window far from the end.
TEST_P(DmSetPos, BulkAddBookmarksReachRowsPastTheMemoryWindow) {
  Other("CREATE TABLE BIG (K NUMBER(10) NOT NULL PRIMARY KEY, A VARCHAR2(20))");
  Other("INSERT INTO BIG SELECT a.n*1000+b.n*100+c.n*10+d.n+1, 'b' FROM d10 a, d10 b, d10 c, d10 d "
        "WHERE a.n*1000+b.n*100+c.n*10+d.n < 5010");
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
  CursorAttrs(SQL_CURSOR_STATIC, 0, 3, SQL_CONCUR_VALUES);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rs.fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, A FROM BIG ORDER BY K"), SQL_NTS), SQL_SUCCESS) << State();
  BOOKMARK marks[3] = {};
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.id, 0, rs.idLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rs.name, 31, rs.nameLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  for (int r = 0; r < 3; ++r) {
    rs.id[r] = 6001 + r;
    rs.idLen[r] = 0;
    Name(r, "added");
  }
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
  EXPECT_EQ((std::vector<BOOKMARK>(marks, marks + 3)), (std::vector<BOOKMARK>{5011, 5012, 5013}));
  FetchAndRenameByBookmarks(marks, 6001);
  SQLHSTMT h = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(h, Text("SELECT K FROM BIG WHERE A <> 'b' ORDER BY K"), SQL_NTS), SQL_SUCCESS);
  std::vector<int> changed;
  SQLINTEGER k = 0;
  while (SQL_SUCCEEDED(SQLFetch(h)) && SQLGetData(h, 1, SQL_C_LONG, &k, 0, nullptr) == SQL_SUCCESS) changed.push_back(k);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  EXPECT_EQ(changed, (std::vector<int>{6001, 6002, 6003}));
  BOOKMARK at = 5012;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &at, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.fetched, SQLULEN{2});
  EXPECT_EQ((std::vector<int>{rs.id[0], rs.id[1]}), (std::vector<int>{6002, 6003}));
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// ---- Exactly the rows asked for, on every cursor type --------------------------------------

// R (K NUMBER(10) PRIMARY KEY, A VARCHAR2(20)): rows 1..25, A 'a<K>'; the
// cursor SELECT K, A FROM R ORDER BY K with rowset 3, K and A bound
// column-wise, bookmarks bound when asked.
struct DmRowset : ::testing::TestWithParam<const char *>, harness::DmSession {
  harness::DmSession other;  // the other user, autocommit on
  // Room for a rowset of 5 (the cursor opens at 3).
  SQLINTEGER k[5] = {};
  SQLLEN kLen[5] = {};
  char a[5][21] = {};
  SQLLEN aLen[5] = {};
  BOOKMARK marks[5] = {};
  SQLUSMALLINT status[5] = {};
  SQLUSMALLINT ops[5] = {};
  SQLULEN fetched = 0;

  void SetUp() override {
    std::vector<std::string> sql = {"create table d10 (n number(2))"};
    for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
    sql.push_back("create table r0 (k number(10) not null primary key, a varchar2(20))");
    sql.push_back("insert into r0 select a.n*10+b.n+1, 'a' || to_char(a.n*10+b.n+1) from d10 a, d10 b "
                  "where a.n*10+b.n < 25");
    sql.push_back("create table r (k number(10) not null primary key, a varchar2(20))");
    sql.push_back("insert into r select k, a from r0");
    const std::string db = harness::AdminDatabase("setpos_r_db", sql);
    ASSERT_FALSE(db.empty()) << "the database could not be made";
    harness::DmInit();
    const std::string in = std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + db;
    harness::DmSession::Open(in);
    other.Open(in);
  }

  void Other(const std::string &sql) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Text(sql.c_str()), SQL_NTS)))
        << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

  // The table as the other user sees it: "K=A" per row.
  std::vector<std::string> Table() {
    std::vector<std::string> t;
    SQLHSTMT h = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(h, Text("SELECT K, A FROM R ORDER BY K"), SQL_NTS), SQL_SUCCESS);
    while (SQL_SUCCEEDED(SQLFetch(h))) {
      SQLINTEGER key = 0;
      char value[32] = "";
      SQLLEN len = 0;
      SQLGetData(h, 1, SQL_C_LONG, &key, 0, nullptr);
      SQLGetData(h, 2, SQL_C_CHAR, value, sizeof value, &len);
      t.push_back(std::to_string(key) + "=" + (len == SQL_NULL_DATA ? "<NULL>" : value));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return t;
  }
  // The table as first made, with these keys set to these values ("" removes).
  static std::vector<std::string> Want(const std::vector<std::pair<int, std::string>> &changes) {
    std::vector<std::string> t;
    for (int key = 1; key <= 40; ++key) {
      std::string value = key <= 25 ? "a" + std::to_string(key) : "";
      for (const auto &[ck, cv] : changes)
        if (ck == key) value = cv;
      if (!value.empty()) t.push_back(std::to_string(key) + "=" + value);
    }
    return t;
  }

  // The cursor as the case says, rowset 3, its columns bound; no fetch yet.
  void OpenCursor(SQLULEN type, SQLULEN concurrency, SQLULEN keysetSize = 0, bool bookmarks = false) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(concurrency)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(keysetSize)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, A FROM R ORDER BY K"), SQL_NTS), SQL_SUCCESS) << State();
    if (bookmarks) {
      ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, k, 0, kLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, a, sizeof a[0], aLen), SQL_SUCCESS);
  }
  // The values an operation sends: A only, K left as it is.
  void SetA(std::vector<std::string> values) {
    for (size_t r = 0; r < values.size(); ++r) {
      snprintf(a[r], sizeof a[r], "%s", values[r].c_str());
      aLen[r] = SQL_NTS;
      kLen[r] = SQL_COLUMN_IGNORE;
    }
  }
  std::vector<int> Statuses(int n) const { return std::vector<int>(status, status + n); }
  std::vector<int> Keys() const { return {k[0], k[1], k[2]}; }
  bool HasState(const char *state) const {
    for (const auto &d : harness::DmDiags(SQL_HANDLE_STMT, stmt))
      if (d.state == state) return true;
    return false;
  }
  void Restore() {
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("DELETE FROM R");
    Other("INSERT INTO R SELECT K, A FROM R0");
  }
};

struct Cursor {
  const char *name;
  SQLULEN type, concurrency, keysetSize;
};

// SQLSetPos(0, ...) covers the application's whole rowset, also on a static
// cursor (whose layer never sized a rowset of its own), and every status
// written is the row's own.
TEST_P(DmRowset, WholeRowsetUpdateAndDeleteCoverTheRowset) {
  const Cursor cursors[] = {{"static lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0},
                            {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
                            {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0}};
  for (const Cursor &c : cursors) {
    for (SQLUSMALLINT op : {SQLUSMALLINT{SQL_UPDATE}, SQLUSMALLINT{SQL_DELETE}}) {
      SCOPED_TRACE(std::string(c.name) + (op == SQL_UPDATE ? " update" : " delete"));
      OpenCursor(c.type, c.concurrency);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
      SetA({"u4", "u5", "u6"});
      ASSERT_EQ(SQLSetPos(stmt, 0, op, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      const int done = op == SQL_UPDATE ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
      EXPECT_EQ(Statuses(3), (std::vector<int>{done, done, done}));
      EXPECT_EQ(Table(), op == SQL_UPDATE ? Want({{4, "u4"}, {5, "u5"}, {6, "u6"}})
                                          : Want({{4, ""}, {5, ""}, {6, ""}}));
      Restore();
    }
  }
}

// SQLBulkOperations(SQL_ADD) adds every row of the bound arrays, before
// any fetch as after one, each SQL_ROW_ADDED.
TEST_P(DmRowset, AddCoversTheRowArrayOnEveryCursorType) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0},
                            {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10},
                            {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0}};
  for (const Cursor &c : cursors) {
    for (bool fetchFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fetchFirst ? " after a fetch" : " before any fetch"));
      OpenCursor(c.type, c.concurrency, c.keysetSize);
      if (fetchFirst) {
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      }
      for (int r = 0; r < 3; ++r) {
        k[r] = 30 + r;
        kLen[r] = 0;
        snprintf(a[r], sizeof a[r], "n%d", 30 + r);
        aLen[r] = SQL_NTS;
        status[r] = 99;
      }
      ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ADDED}));
      EXPECT_EQ(Table(), Want({{30, "n30"}, {31, "n31"}, {32, "n32"}}));
      Restore();
    }
  }
}

// Update and delete by bookmark under values concurrency with one row
// changed by another user: each row's own status, success with 01S01 while
// any row was done.
TEST_P(DmRowset, BookmarkOperationsReportEachRowsOwnStatus) {
  struct Case {
    const char *name;
    SQLULEN type;
    SQLUSMALLINT op;
    std::vector<int> rows;  // 1-based rows of the rowset the bookmarks name, in order
    std::vector<int> want;
  };
  const Case cases[] = {
      {"keyset update 1-4", SQL_CURSOR_KEYSET_DRIVEN, SQL_UPDATE_BY_BOOKMARK, {1, 2, 3, 4}, {2, 5, 2, 2}},
      {"keyset delete 1-4", SQL_CURSOR_KEYSET_DRIVEN, SQL_DELETE_BY_BOOKMARK, {1, 2, 3, 4}, {1, 5, 1, 1}},
      {"static update 1-4", SQL_CURSOR_STATIC, SQL_UPDATE_BY_BOOKMARK, {1, 2, 3, 4}, {2, 5, 2, 2}},
      {"keyset update 2, 3", SQL_CURSOR_KEYSET_DRIVEN, SQL_UPDATE_BY_BOOKMARK, {2, 3}, {5, 2}},
      {"static delete 2, 1", SQL_CURSOR_STATIC, SQL_DELETE_BY_BOOKMARK, {2, 1}, {5, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Four rows: a rowset of 4, bound apart from the fixture's arrays.
    OpenCursor(c.type, SQL_CONCUR_VALUES, 0, true);
    BOOKMARK m[4] = {};
    SQLINTEGER kk[4] = {};
    SQLLEN kkLen[4] = {};
    char aa[4][21] = {};
    SQLLEN aaLen[4] = {};
    SQLUSMALLINT st[4] = {};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(4), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, st, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, m, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, kk, 0, kkLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, aa, sizeof aa[0], aaLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << State();
    Other("UPDATE R SET A = 'theirs' WHERE K = 2");
    const BOOKMARK fetchedMarks[4] = {m[0], m[1], m[2], m[3]};
    const auto n = static_cast<intptr_t>(c.rows.size());
    std::vector<std::pair<int, std::string>> changes = {{2, "theirs"}};
    for (intptr_t i = 0; i < n; ++i) {
      const int row = c.rows[static_cast<size_t>(i)];
      m[i] = fetchedMarks[row - 1];
      kkLen[i] = SQL_COLUMN_IGNORE;
      snprintf(aa[i], sizeof aa[i], "b%d", row);
      aaLen[i] = SQL_NTS;
      st[i] = 99;
      if (row != 2) changes.push_back({row, c.op == SQL_UPDATE_BY_BOOKMARK ? "b" + std::to_string(row) : ""});
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(n), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(stmt, c.op), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_TRUE(HasState("01S01")) << State();
    EXPECT_EQ(std::vector<int>(st, st + n), c.want);
    EXPECT_EQ(Table(), Want(changes));
    Restore();
  }
}

// Rows fetched by bookmark keep their own bookmarks, in the order asked
// for: an update by those bookmarks changes exactly the rows shown.
TEST_P(DmRowset, RowsFetchedByBookmarkKeepTheirBookmarks) {
  const Cursor cursors[] = {{"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
                            {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0},
                            {"keyset lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0}};
  for (const Cursor &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, 0, true);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS) << State();
    ASSERT_EQ(Keys(), (std::vector<int>{6, 7, 8}));
    const BOOKMARK m6 = marks[0], m7 = marks[1], m8 = marks[2];
    marks[0] = m8;
    marks[1] = m6;
    marks[2] = m7;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Keys(), (std::vector<int>{8, 6, 7}));
    EXPECT_EQ(std::vector<BOOKMARK>(marks, marks + 3), (std::vector<BOOKMARK>{m8, m6, m7}));
    SetA({"EIGHT"});
    // The rowset has no position among the rows: a positioned change
    // waits for the next scroll fetch.
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(Table(), Want({}));
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{8, "EIGHT"}}));
    Restore();
  }
}

// A length holding SQL_COLUMN_IGNORE from an operation is an output of the
// next fetch like any other: every fetch writes every bound column.
TEST_P(DmRowset, FetchWritesColumnsAnOperationIgnored) {
  struct Case {
    const char *name;
    SQLULEN type, concurrency;
    bool byBookmark;
  };
  const Case cases[] = {{"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, false},
                        {"static", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, false},
                        {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, false},
                        {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, false},
                        {"keyset by bookmark", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, 0, c.byBookmark);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(Keys(), (std::vector<int>{1, 2, 3}));
    SetA({"x", "y", "z"});
    if (c.byBookmark) std::swap(marks[0], marks[2]);
    ASSERT_EQ(c.byBookmark ? SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK) : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0),
              SQL_SUCCESS)
        << State();
    EXPECT_EQ(Keys(), c.byBookmark ? (std::vector<int>{3, 2, 1}) : (std::vector<int>{4, 5, 6}));
    EXPECT_EQ((std::vector<SQLLEN>{kLen[0], kLen[1], kLen[2]}), (std::vector<SQLLEN>(3, sizeof(SQLINTEGER))));
    EXPECT_STREQ(a[0], c.byBookmark ? "a3" : "a4");
  }
}

// SQLSetPos puts the cursor on its row afresh, as a fetch does: SQLGetData
// reads each column from its start again, on the row it read before too.
TEST_P(DmRowset, GetDataStartsAgainAfterPositioning) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0},
                            {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10},
                            {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0}};
  for (const Cursor &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("positioning " + std::to_string(round + 1));
      ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      SQLLEN ind = 0;
      if (round < 2) {
        SQLINTEGER key = -1;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &key, 0, &ind), SQL_SUCCESS) << State();
        EXPECT_EQ(key, 24);
      } else {
        // A value read in part: the next positioning starts it again.
        char piece[2] = "";
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO) << State();
        EXPECT_STREQ(piece, "a");
      }
    }
  }
}

// Under values concurrency a one-row refresh takes only that row's current
// values as seen: another user's change to a row the application has not
// read again still stops an update of that row.
TEST_P(DmRowset, RowRefreshLeavesTheOtherRowsCompared) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0},
                            {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10},
                            {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 0}};
  for (const Cursor &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    Other("UPDATE R SET A = 'theirs' WHERE K = 6");
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_STREQ(a[2], "a6");
    SetA({"u4", "u5", "u6"});
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_TRUE(HasState("01S01")) << State();
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_ERROR}));
    EXPECT_EQ(Table(), Want({{4, "u4"}, {5, "u5"}, {6, "theirs"}}));
    Restore();
  }
}

// Values concurrency after the cursor's own update by bookmark compares
// with the values it wrote: the same rows changed again, by bookmark or
// positioned after a scroll, are not taken for another user's change, and
// another user's change after it still is.
TEST_P(DmRowset, ValuesConcurrencyKnowsItsOwnBulkUpdate) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0}};
  for (const Cursor &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize, true);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
    const BOOKMARK m[3] = {marks[0], marks[1], marks[2]};
    SetA({"b4", "b5", "b6"});
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    std::copy(m, m + 3, marks);
    SetA({"c4", "c5", "c6"});
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{4, "c4"}, {5, "c5"}, {6, "c6"}}));
    Other("UPDATE R SET A = 'theirs' WHERE K = 5");
    std::copy(m, m + 3, marks);
    SetA({"d4", "d5", "d6"});
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_TRUE(HasState("01S01")) << State();
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED}));
    std::copy(m, m + 3, marks);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{4, ""}, {5, "theirs"}, {6, "d6"}}));
    // A scroll onto the row it changed last: a positioned delete of it.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 5))) << State();
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{4, ""}, {5, "theirs"}, {6, ""}}));
    Restore();
  }
}

// An update by bookmark leaves the rowset in place: its bookmark column
// reads each row's own bookmark until the next fetch.
TEST_P(DmRowset, BookmarkColumnAfterAnUpdateByBookmark) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0}};
  for (const Cursor &c : cursors) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize, true);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
    const BOOKMARK m4 = marks[0];
    SetA({"b4", "b5", "b6"});
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    BOOKMARK got = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 0, SQL_C_BOOKMARK, &got, sizeof got, &ind), SQL_SUCCESS) << State();
    EXPECT_EQ(got, m4);
    Restore();
  }
}

// ---- The rowset of the last fetch ---------------------------------------------------------

const Cursor kEveryScrollable[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0},
                                   {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0},
                                   {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10},
                                   {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0}};

// A new rowset size waits for the next fetch: SQLSetPos works on the rows
// the last fetch returned, no fewer (row 0 covers them all, row 3 is there)
// and no more (a row past them is HY107; a refresh reads no row never
// fetched, and an update after it writes none).
TEST_P(DmRowset, SetPosWorksOnTheRowsetTheLastFetchReturned) {
  const auto size = [&](intptr_t n) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(n), 0), SQL_SUCCESS) << State();
  };
  for (const Cursor &c : kEveryScrollable) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    size(2);
    SetA({"u1", "u2", "u3"});
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_UPDATED}));
    EXPECT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{1, "u1"}, {2, "u2"}, {3, ""}}));
    Restore();

    OpenCursor(c.type, c.concurrency, c.keysetSize);
    size(2);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    size(3);
    EXPECT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    EXPECT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    Restore();

    OpenCursor(c.type, c.concurrency, c.keysetSize);
    size(1);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    size(3);
    k[1] = k[2] = -1;
    status[1] = status[2] = 99;
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Keys(), (std::vector<int>{1, -1, -1}));
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_SUCCESS, 99, 99}));
    SetA({"u1", "x2", "x3"});
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Table(), Want({{1, "u1"}}));
    // The next fetch takes the new size, after the row fetched.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(Keys(), (std::vector<int>{2, 3, 4}));
    Restore();
  }
}

// NEXT starts after the last row fetched, however often the size changed
// since: each script sets sizes (digits) and fetches (F first, N next); the
// last fetch returns the keys given.
TEST_P(DmRowset, NextStartsAfterTheLastRowFetched) {
  const Cursor cursors[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0},
                            {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0},
                            {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10},
                            {"mixed, keyset of a rowset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 3},
                            {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0}};
  const struct {
    const char *script;
    std::vector<int> keys;
  } cases[] = {
      {"3F2N", {4, 5}}, {"2FN3N", {5, 6, 7}}, {"3F21N", {4}}, {"3F13N", {4, 5, 6}}, {"1FN3N2N", {6, 7}},
  };
  for (const Cursor &c : cursors)
    for (const auto &t : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + t.script);
      OpenCursor(c.type, c.concurrency, c.keysetSize);
      for (const char *p = t.script; *p; ++p) {
        if (*p >= '1' && *p <= '5') {
          ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(*p - '0'), 0), SQL_SUCCESS) << State();
          continue;
        }
        ASSERT_EQ(SQLFetchScroll(stmt, *p == 'F' ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      }
      ASSERT_LE(fetched, 5u);
      EXPECT_EQ(std::vector<int>(k, k + fetched), t.keys);
      Restore();
    }
}

// SQL_ATTR_ROW_OPERATION_PTR is SQLSetPos's: the bulk operations act on
// every row of the bound arrays whatever it says.
TEST_P(DmRowset, BulkOperationsActOnEveryRowWhateverTheRowOperationArray) {
  for (const Cursor &c : kEveryScrollable) {
    SCOPED_TRACE(c.name);
    const bool byMark = c.type == SQL_CURSOR_STATIC || (c.keysetSize == 0 && c.type == SQL_CURSOR_KEYSET_DRIVEN);
    OpenCursor(c.type, c.concurrency, c.keysetSize, byMark);
    const SQLUSMALLINT ignoreTwo[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_IGNORE};
    std::copy(ignoreTwo, ignoreTwo + 3, ops);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    if (byMark) {
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      SetA({"b1", "b2", "b3"});
      EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_UPDATED}));
    }
    for (int r = 0; r < 3; ++r) {
      k[r] = 30 + r;
      kLen[r] = 0;
      snprintf(a[r], sizeof a[r], "n%d", 30 + r);
      aLen[r] = SQL_NTS;
      status[r] = 99;
    }
    fetched = 777;
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ADDED}));
    EXPECT_EQ(fetched, 3u);
    std::vector<std::pair<int, std::string>> want = {{30, "n30"}, {31, "n31"}, {32, "n32"}};
    if (byMark) want.insert(want.end(), {{1, "b1"}, {2, "b2"}, {3, "b3"}});
    EXPECT_EQ(Table(), Want(want));
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
    Restore();
  }
}

// A bulk ADD whose values come at execution reports its rows as one without.
TEST_P(DmRowset, BulkAddWithValuesAtExecutionSetsTheRowsFetched) {
  for (const Cursor &c : kEveryScrollable) {
    SCOPED_TRACE(c.name);
    OpenCursor(c.type, c.concurrency, c.keysetSize);
    for (int r = 0; r < 3; ++r) {
      k[r] = 30 + r;
      kLen[r] = 0;
      aLen[r] = SQL_LEN_DATA_AT_EXEC(0);
      status[r] = 99;
    }
    fetched = 777;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_NEED_DATA) << State();
    SQLPOINTER token = nullptr;
    SQLRETURN rc;
    int pieces = 0;
    while ((rc = SQLParamData(stmt, &token)) == SQL_NEED_DATA) {
      const int row = static_cast<int>(static_cast<char(*)[21]>(token) - a);
      ASSERT_TRUE(row >= 0 && row < 3) << "token of no row";
      const std::string v = "d" + std::to_string(30 + row);
      ASSERT_EQ(SQLPutData(stmt, Text(v.c_str()), SQL_NTS), SQL_SUCCESS) << State();
      ++pieces;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << State();
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(Statuses(3), (std::vector<int>{SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ADDED}));
    EXPECT_EQ(Table(), Want({{30, "d30"}, {31, "d31"}, {32, "d32"}}));
    Restore();
  }
}

// A scrollable cursor whose SELECT takes a parameter at execution: the
// cursor is built on the success SQLParamData brings, and scrolls.
TEST_P(DmRowset, ScrollableCursorWithAParameterAtExecution) {
  struct Case {
    const char *name;
    SQLULEN type, concurrency, keysetSize;
    bool scrollable;  // asked for by SQL_ATTR_CURSOR_SCROLLABLE alone
  };
  const Case cases[] = {{"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0, false},
                        {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0, false},
                        {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 10, false},
                        {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0, false},
                        {"SQL_SCROLLABLE", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A statement of its own: the last one stays prepared.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(c.concurrency)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(c.type)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(c.keysetSize)), 0), SQL_SUCCESS);
    if (c.scrollable) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, P(SQL_SCROLLABLE), 0))) << State();
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT K, A FROM R WHERE K > ? ORDER BY K"), SQL_NTS), SQL_SUCCESS) << State();
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    char token[4] = "t";
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, token, 0, &atExec),
              SQL_SUCCESS);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("execution " + std::to_string(run + 1));
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << State();
      SQLPOINTER got = nullptr;
      ASSERT_EQ(SQLParamData(stmt, &got), SQL_NEED_DATA) << State();
      EXPECT_EQ(got, static_cast<SQLPOINTER>(token));
      ASSERT_EQ(SQLPutData(stmt, Text(run == 0 ? "20" : "10"), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLParamData(stmt, &got), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, k, 0, kLen), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, a, sizeof a[0], aLen), SQL_SUCCESS);
      const int from = run == 0 ? 21 : 11;
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Keys(), (std::vector<int>{from, from + 1, from + 2}));
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(k[0], from + 3);
      EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Keys(), (std::vector<int>{from, from + 1, from + 2}));
      EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Keys(), (std::vector<int>{23, 24, 25}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmRowset, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Drivers, DmSetPos, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
