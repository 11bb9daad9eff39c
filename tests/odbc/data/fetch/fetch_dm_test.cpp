// Fetching as applications do: through unixODBC with both drivers on the
// real agent over a database of the OCI stand-in. SQLFetch in ODBC 2 and 3,
// SQLFetchScroll and SQLExtendedFetch with rowsets of 1, 60 and 1000 rows
// bound column-wise and row-wise, SQLGetData in parts, wide text, NULLs,
// ignored columns and retrieve-data off, a fetch with the database's warning,
// a column bound past the result, and isql/iusql.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#include "ocilite.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

constexpr int kRows = 2500;
const char *const k25 = "abcdefghijklmnopqrstuvwxy";

// One database for the whole run, made with the stand-in's admin tool:
// NUMS(ID, NAME) holds 1..2500 and "n<id>"; VALS a few rows of other types.
const std::string &Database() {
  static const std::string dir = [] {
    std::vector<std::string> sql = {"create table d10 (n number(2))"};
    for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
    sql.push_back("create table nums (id number(10), name varchar2(30))");
    sql.push_back("insert into nums select a.n*1000+b.n*100+c.n*10+e.n+1, 'n' || to_char(a.n*1000+b.n*100+c.n*10+e.n+1) "
                  "from d10 a, d10 b, d10 c, d10 e where a.n*1000+b.n*100+c.n*10+e.n < " + std::to_string(kRows));
    sql.push_back("create table vals (id number(10), txt varchar2(40), n number(10))");
    sql.push_back(std::string("insert into vals values (1, '") + k25 + "', 7)");
    sql.push_back("insert into vals values (2, NULL, NULL)");
    sql.push_back("insert into vals values (3, 'h\xC3\xA9llo \xE2\x82\xAC', 9)");
    std::string d = harness::AdminDatabase("fetch_db", sql);
    if (d.empty()) ADD_FAILURE() << "the fetch database could not be made";
    return d;
  }();
  return dir;
}

struct DmFetch : ::testing::TestWithParam<const char *>, harness::DmSession {
  void Connect(SQLINTEGER version, const std::string &extra = "") {
    harness::DmSession::Connect(GetParam(), Database(), version, extra);
  }
  bool Unicode() const { return std::string(GetParam()) == "kvd_w"; }
  bool Query(const char *sql) {
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    return SQL_SUCCEEDED(rc);
  }
};

#define QUERY_OR_RETURN(sql) \
  do {                        \
    if (!Query(sql)) return;  \
  } while (0)

std::string Name(int id) { return "n" + std::to_string(id); }

TEST_P(DmFetch, SQLFetchInOdbc2And3) {
  for (SQLINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    Close();
    Connect(version);
    QUERY_OR_RETURN("select id, name from nums order by id");
    SQLINTEGER id = 0;
    char name[31];
    SQLLEN idInd = 0, nameLen = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
    int n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      ++n;
      ASSERT_EQ(id, n);
      ASSERT_EQ(std::string(name), Name(n));
      ASSERT_EQ(nameLen, static_cast<SQLLEN>(Name(n).size()));
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << State();
    EXPECT_EQ(n, kRows);
  }
}

// Every row once, through rowsets of the given size bound column-wise or
// row-wise, with a bind offset that moves between fetches, a row status array
// and a rows-fetched pointer.
struct RowsetCase {
  int size;
  bool rowWise;
  bool extended;  // SQLExtendedFetch in an ODBC 2 environment
};

TEST_P(DmFetch, RowsetsOfEverySize) {
  const RowsetCase cases[] = {{1, false, false}, {60, false, false}, {1000, false, false}, {60, true, false},
                              {1000, true, false}, {1, false, true}, {60, false, true}, {1000, true, true}};
  for (const RowsetCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.rowWise ? " row-wise" : " column-wise")
                                    << (c.extended ? " SQLExtendedFetch" : " SQLFetchScroll"));
    Close();
    Connect(c.extended ? SQL_OV_ODBC2 : SQL_OV_ODBC3, ";NRSSL=YES");
    const SQLULEN size = static_cast<SQLULEN>(c.size);
    if (c.extended)
      ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, size), SQL_SUCCESS) << State();
    else
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(c.size), 0), SQL_SUCCESS) << State();
    QUERY_OR_RETURN("select id, name from nums order by id");

    // Two rowsets' room: the offset alternates between the halves.
    struct Row {
      SQLINTEGER id;
      SQLLEN idInd;
      char name[12];
      SQLLEN nameLen;
    };
    std::vector<Row> rows(2 * size);
    std::vector<SQLINTEGER> ids(2 * size);
    std::vector<SQLLEN> idInd(2 * size), nameLen(2 * size);
    std::vector<char> names(2 * size * 12);
    std::vector<SQLUSMALLINT> status(size, 99);
    SQLULEN fetched = 0;
    SQLLEN offset = 0;
    if (c.rowWise) {
      if (c.extended)
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_BIND_TYPE, sizeof(Row)), SQL_SUCCESS) << State();
      else
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, P(sizeof(Row)), 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, 12, &rows[0].nameLen), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, idInd.data()), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names.data(), 12, nameLen.data()), SQL_SUCCESS);
    }
    if (!c.extended) {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    }
    int next = 1, fetches = 0;
    for (;;) {
      const size_t half = fetches % 2 ? size : 0;
      if (!c.extended) offset = static_cast<SQLLEN>(half * (c.rowWise ? sizeof(Row) : 0));
      SQLRETURN rc = c.extended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status.data())
                                : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
      if (rc == SQL_NO_DATA) break;
      ASSERT_EQ(rc, SQL_SUCCESS) << State();
      ASSERT_LE(fetched, size);
      ASSERT_TRUE(fetched == size || next + static_cast<int>(fetched) - 1 == kRows);
      for (SQLULEN r = 0; r < size; ++r) {
        if (r >= fetched) {
          ASSERT_EQ(status[r], SQL_ROW_NOROW);
          continue;
        }
        ASSERT_EQ(status[r], SQL_ROW_SUCCESS);
        const size_t at = (c.rowWise && !c.extended ? half : 0) + r;
        const SQLINTEGER id = c.rowWise ? rows[at].id : ids[at];
        const std::string name = c.rowWise ? rows[at].name : std::string(&names[at * 12]);
        ASSERT_EQ(id, next);
        ASSERT_EQ(name, Name(next));
        ++next;
      }
      ++fetches;
    }
    EXPECT_EQ(next - 1, kRows);
    EXPECT_EQ(fetches, (kRows + c.size - 1) / c.size);
  }
}

// Without NRSSL a rowset above 100 rows is kept at 100, with 01S02.
TEST_P(DmFetch, LargeRowsetWithoutNrssl) {
  Connect(SQL_OV_ODBC3);
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1000), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 100u);
  QUERY_OR_RETURN("select id from nums order by id");
  std::vector<SQLINTEGER> ids(1000, -1);
  std::vector<SQLLEN> ind(1000);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, ind.data()), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 100u);
  EXPECT_EQ(ids[99], 100);
  EXPECT_EQ(ids[100], -1);
}

TEST_P(DmFetch, GetDataInParts) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select txt from vals where id = 1");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char buf[10];
  SQLLEN len = 0;
  const struct {
    SQLRETURN rc;
    const char *text;
    SQLLEN len;
  } parts[] = {{SQL_SUCCESS_WITH_INFO, "abcdefghi", 25}, {SQL_SUCCESS_WITH_INFO, "jklmnopqr", 16},
               {SQL_SUCCESS, "stuvwxy", 7}};
  for (const auto &p : parts) {
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), p.rc);
    if (p.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01004");
    }
    EXPECT_STREQ(buf, p.text);
    EXPECT_EQ(len, p.len);
  }
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
}

// SQLGetData settles once per fetch block how it reads each column: the
// next result of the statement, with other types in the same columns, is
// read by its own, however the one before ended. Each result's first column
// is read as text (in both text C types) and its second as an integer,
// which the name is not.
TEST_P(DmFetch, GetDataReadsEachResultByItsOwnColumns) {
  Connect(SQL_OV_ODBC3);
  const char *const nameFirst = "select name, id from nums where id = 2";
  const char *const idFirst = "select id, name from nums where id = 2";
  enum End { kFreeClose, kCloseCursor, kReadToTheEnd, kPrepareAnother };
  // Reads a result's row: column 1 as text, column 2 as SQL_C_LONG.
  auto readRow = [this](const char *sql, SQLSMALLINT cType) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const bool nameFirstRow = std::strncmp(sql, "select name", 11) == 0;
    SQLWCHAR w[40] = {};
    char c[40] = {};
    SQLLEN len = 0;
    const bool wide = cType == SQL_C_WCHAR;
    ASSERT_EQ(SQLGetData(stmt, 1, cType, wide ? static_cast<void *>(w) : c, sizeof w, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(wide ? harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR)) : std::string(c),
              nameFirstRow ? "n2" : "2");
    SQLINTEGER n = 0;
    if (nameFirstRow) {
      ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS) << State();
      EXPECT_EQ(n, 2);
    } else {
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_ERROR);
      EXPECT_EQ(State(), "22018");
    }
  };
  for (const End end : {kFreeClose, kCloseCursor, kReadToTheEnd, kPrepareAnother}) {
    for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      for (const char *first : {nameFirst, idFirst}) {
        SCOPED_TRACE(testing::Message() << "end " << end << ", C type " << cType << ", first " << first);
        const char *const next = first == nameFirst ? idFirst : nameFirst;
        QUERY_OR_RETURN(first);
        readRow(first, cType);
        switch (end) {
          case kFreeClose: ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); break;
          case kCloseCursor: ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS); break;
          case kReadToTheEnd:
            ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            break;
          case kPrepareAnother: ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); break;
        }
        if (end == kPrepareAnother) {
          ASSERT_EQ(SQLPrepare(stmt, Text(next), SQL_NTS), SQL_SUCCESS);
          ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        } else {
          QUERY_OR_RETURN(next);
        }
        readRow(next, cType);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
      }
    }
  }
}

// A cell handed out whole in one SQLGetData is done: the same call again,
// or with another C type, finds no data; after another column it reads
// again from its start. For each reading the common calls take (text in
// both C types, whole and scaled numbers as integers, doubles and text),
// and for a value cut by a small buffer before another column is read.
TEST_P(DmFetch, GetDataOfACellReadWholeEndsIt) {
  Connect(SQL_OV_ODBC3);
  const char *const sql = "select name, id, id * 1.5 from nums where id = 3";
  // The cell as text, or "rc <n>" when the call does not succeed.
  auto read = [this](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN room = 40) -> std::string {
    SQLWCHAR w[40] = {};
    char c[40] = {};
    SQLINTEGER i = 0;
    double d = 0;
    void *to = cType == SQL_C_WCHAR ? static_cast<void *>(w) : cType == SQL_C_LONG ? static_cast<void *>(&i)
             : cType == SQL_C_DOUBLE ? static_cast<void *>(&d) : static_cast<void *>(c);
    SQLLEN len = 0;
    const SQLRETURN rc = SQLGetData(stmt, col, cType, to, room, &len);
    if (rc != SQL_SUCCESS) return "rc " + std::to_string(rc);
    if (cType == SQL_C_WCHAR) return harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR));
    if (cType == SQL_C_LONG) return std::to_string(i);
    if (cType == SQL_C_DOUBLE) return std::to_string(d);
    return c;
  };
  const std::string noData = "rc " + std::to_string(SQL_NO_DATA);
  const struct {
    SQLUSMALLINT col;
    SQLSMALLINT cType;
    const char *value;
  } cases[] = {
      {1, SQL_C_CHAR, "n3"},       {1, SQL_C_WCHAR, "n3"},   {2, SQL_C_LONG, "3"},  {2, SQL_C_DOUBLE, "3.000000"},
      {2, SQL_C_CHAR, "3"},        {3, SQL_C_DOUBLE, "4.500000"}, {3, SQL_C_CHAR, "4.5"}, {3, SQL_C_WCHAR, "4.5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.col << ", C type " << c.cType);
    QUERY_OR_RETURN(sql);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const SQLUSMALLINT other = c.col == 1 ? 2 : 1;
    EXPECT_EQ(read(c.col, c.cType), c.value);
    EXPECT_EQ(read(c.col, c.cType), noData);
    EXPECT_EQ(read(c.col, c.cType == SQL_C_CHAR ? SQL_C_WCHAR : SQL_C_CHAR), noData);
    EXPECT_EQ(read(other, SQL_C_CHAR), other == 1 ? "n3" : "3");
    EXPECT_EQ(read(c.col, c.cType), c.value);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
  // A value cut by a small buffer, then another column read whole, then
  // the first again: from its start.
  QUERY_OR_RETURN(sql);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char small[2];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_EQ(read(2, SQL_C_LONG), "3");
  EXPECT_EQ(read(1, SQL_C_CHAR), "n3");
  EXPECT_EQ(read(1, SQL_C_CHAR), noData);
}

// A bound column read again with SQLGetData after the fetch gives its whole
// value from the start, whatever the bound buffer took: text cut by a short
// bound buffer, and an integer; on every road a fetch takes (ODBC 2's block
// fetch, a row of one, a forward-only rowset, scrollable cursors' rowsets).
TEST_P(DmFetch, GetDataOnABoundColumnReadsTheWholeValue) {
  enum How { kFetch, kScroll };
  const struct Road {
    const char *name;
    SQLINTEGER version;
    SQLULEN cursor;
    SQLULEN rowset;
    How how;
  } roads[] = {{"odbc2", SQL_OV_ODBC2, SQL_CURSOR_FORWARD_ONLY, 1, kFetch},
               {"row of one", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 1, kFetch},
               {"scrolled row of one", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 1, kScroll},
               {"forward-only rowset", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 2, kFetch},
               {"static", SQL_OV_ODBC3, SQL_CURSOR_STATIC, 1, kScroll},
               {"keyset-driven", SQL_OV_ODBC3, SQL_CURSOR_KEYSET_DRIVEN, 1, kScroll}};
  for (const Road &road : roads) {
    // The column converted last is the one a continuation would be left on.
    for (SQLUSMALLINT column : {1, 2}) {
      SCOPED_TRACE(std::string(road.name) + ", column " + std::to_string(column));
      Close();
      Connect(road.version);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0), SQL_SUCCESS);
      QUERY_OR_RETURN("select txt, n from vals where id in (1, 3) order by id");
      char bound[2][10];
      SQLINTEGER n[2] = {0, 0};
      SQLLEN boundLen[2] = {0, 0};
      if (column == 1) {
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound[0], boundLen), SQL_SUCCESS);
      } else {
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, n, 0, boundLen), SQL_SUCCESS);
      }
      const SQLRETURN fetched = road.how == kScroll ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
      ASSERT_TRUE(SQL_SUCCEEDED(fetched)) << State();
      EXPECT_STREQ(column == 1 ? bound[0] : "abcdefghi", "abcdefghi");
      EXPECT_EQ(column == 2 ? n[0] : 7, 7);
      SQLLEN len = 0;
      if (column == 1) {
        char whole[40] = "";
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole, sizeof whole, &len), SQL_SUCCESS) << State();
        EXPECT_STREQ(whole, k25);
        EXPECT_EQ(len, 25);
      } else {
        SQLINTEGER again = 0;
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &again, 0, &len), SQL_SUCCESS) << State();
        EXPECT_EQ(again, 7);
        // Once read by SQLGetData, the cell is read.
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &again, 0, &len), SQL_NO_DATA);
      }
    }
  }
}

// A bound CLOB or BLOB column read again with SQLGetData after the fetch
// gives its whole value from the start, in parts, though the bound buffer
// took only its head: on a row of one, a forward-only rowset and a static
// cursor's rowset.
TEST_P(DmFetch, GetDataOnABoundLobStartsTheValueAgain) {
  std::string value;
  for (int i = 0; i < 8000; ++i) value += k25;  // 200,000 bytes: more than one piece
  const struct Road {
    const char *name;
    SQLULEN cursor, rowset;
  } roads[] = {{"row of one", SQL_CURSOR_FORWARD_ONLY, 1},
               {"forward-only rowset", SQL_CURSOR_FORWARD_ONLY, 2},
               {"static", SQL_CURSOR_STATIC, 1}};
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table blob1"), SQL_NTS);
  QUERY_OR_RETURN("create table blob1 (id number(2), c clob, b blob)");
  // The BLOB holds the text's bytes.
  SQLLEN valueLen = static_cast<SQLLEN>(value.size()), bytesLen = valueLen;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0, value.data(),
                             valueLen, &valueLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, value.size(), 0, value.data(),
                             bytesLen, &bytesLen),
            SQL_SUCCESS);
  QUERY_OR_RETURN("insert into blob1 values (1, ?, ?)");
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  for (const Road &road : roads) {
    for (SQLUSMALLINT column : {1, 2}) {
      SCOPED_TRACE(std::string(road.name) + (column == 1 ? ", CLOB" : ", BLOB"));
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0), SQL_SUCCESS);
      QUERY_OR_RETURN("select c, b from blob1");
      const SQLSMALLINT type = column == 1 ? SQL_C_CHAR : SQL_C_BINARY;
      char head[2][10];
      SQLLEN headLen[2] = {0, 0};
      ASSERT_EQ(SQLBindCol(stmt, column, type, head, sizeof head[0], headLen), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << State();
      EXPECT_EQ(std::string(head[0], column == 1 ? 9 : 10), value.substr(0, column == 1 ? 9 : 10));
      std::string got;
      char part[70000];
      SQLLEN len = 0;
      SQLRETURN rc;
      while ((rc = SQLGetData(stmt, column, type, part, sizeof part, &len)) == SQL_SUCCESS_WITH_INFO)
        got.append(part, column == 1 ? sizeof part - 1 : sizeof part);
      ASSERT_EQ(rc, SQL_SUCCESS) << State();
      got.append(part, static_cast<size_t>(len));
      EXPECT_EQ(got.size(), value.size());
      EXPECT_EQ(got, value);
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLExecDirect(stmt, Text("drop table blob1"), SQL_NTS);
}

TEST_P(DmFetch, WideTextAndNull) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select txt, n from vals where id >= 2 order by id");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLWCHAR w[20];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  SQLINTEGER n = 5;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_SUCCESS) << State();
  EXPECT_EQ(harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR)), "h\xC3\xA9llo \xE2\x82\xAC");
  EXPECT_EQ(len, 7 * 2);
}

// Text bound as SQL_C_CHAR reads alike in both drivers (the Unicode one
// converts its UTF-16 cells): ASCII cut, fitting exactly or with room, text
// beyond ASCII, NULL, and the rows after a cut one.
TEST_P(DmFetch, BoundNarrowTextOfEveryKind) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table bnt"), SQL_NTS);
  QUERY_OR_RETURN("create table bnt (id number(2), t varchar2(20))");
  QUERY_OR_RETURN("insert into bnt values (1, 'abcdefghijklmnop')");
  QUERY_OR_RETURN("insert into bnt values (2, 'abcde')");
  QUERY_OR_RETURN("insert into bnt values (4, NULL)");
  QUERY_OR_RETURN("insert into bnt values (5, 'abcdefghi')");
  // Text beyond ASCII goes in as UTF-16 to the Unicode driver.
  for (const char *sql : {"insert into bnt values (3, 'h\xC3\xA9llo')", "insert into bnt values (6, 'abcdefgh\xC3\xA9')"}) {
    const SQLRETURN rc = Unicode() ? SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(harness::ToW(sql).c_str()), SQL_NTS)
                                   : SQLExecDirect(stmt, Text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  }
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(6), 0), SQL_SUCCESS);
  SQLUSMALLINT status[6] = {};
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  QUERY_OR_RETURN("select t from bnt order by id");
  char text[6][10];
  SQLLEN len[6];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, text, sizeof text[0], len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  const struct {
    const char *text;
    SQLLEN len;
  } want[] = {{"abcdefghi", 16}, {"abcde", 5},     {"h\xC3\xA9llo", 6},
              {nullptr, SQL_NULL_DATA}, {"abcdefghi", 9}, {"abcdefgh", 10}};  // the e-acute does not fit whole
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(len[r], want[r].len);
    // Rows 1 and 6 are cut.
    EXPECT_EQ(status[r], r == 0 || r == 5 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS);
    if (want[r].text) {
      EXPECT_STREQ(text[r], want[r].text);
    }
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
}

// A row whose bound value was cut (01004, or 01S07 for a fraction dropped)
// is fetched with information: its status says so, the rows that fit keep
// SQL_ROW_SUCCESS, also after a cut one. Every kind of cell (text, a whole
// number kept binary, raw, a decimal) into every C type that can cut it, on
// every road a rowset is filled: one-row
// and larger rowsets of forward-only, static and keyset-driven cursors,
// SQLSetPos's refresh; an ODBC 2 application keeps SQL_ROW_SUCCESS.
TEST_P(DmFetch, ACutRowIsFetchedWithInformation) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table cut4"), SQL_NTS);
  QUERY_OR_RETURN(
      "create table cut4 (id number(2) primary key, t varchar2(20), n number(15), r raw(12), f number(6,2))");
  for (int id = 1; id <= 4; ++id) {
    const std::string values =
        id % 2 ? "'abcdefghijklmnop', 123456789012345, hextoraw('00112233445566778899AABB'), 1.5"
               : "'abc', 42, hextoraw('AABB'), 2";
    const std::string sql = "insert into cut4 values (" + std::to_string(id) + ", " + values + ")";
    QUERY_OR_RETURN(sql.c_str());
  }
  const bool cut[4] = {true, false, true, false};  // rows 1 and 3 do not fit
  const struct {
    const char *column;
    SQLSMALLINT cType;
    SQLLEN size;
    const char *state;
  } cells[] = {{"t", SQL_C_CHAR, 10, "01004"},   {"t", SQL_C_WCHAR, 20, "01004"}, {"t", SQL_C_BINARY, 10, "01004"},
               {"n", SQL_C_CHAR, 10, "01004"},   {"n", SQL_C_WCHAR, 20, "01004"}, {"r", SQL_C_BINARY, 10, "01004"},
               {"r", SQL_C_CHAR, 10, "01004"},   {"f", SQL_C_LONG, 4, "01S07"}};
  enum How { kFetch, kScroll, kRefresh, kExtended };
  const struct {
    SQLULEN cursor;
    SQLULEN rowset;
    How how;
  } roads[] = {{SQL_CURSOR_FORWARD_ONLY, 1, kFetch},  {SQL_CURSOR_FORWARD_ONLY, 4, kFetch},
               {SQL_CURSOR_FORWARD_ONLY, 4, kScroll}, {SQL_CURSOR_STATIC, 1, kScroll},
               {SQL_CURSOR_STATIC, 4, kScroll},       {SQL_CURSOR_KEYSET_DRIVEN, 4, kScroll},
               {SQL_CURSOR_STATIC, 4, kRefresh},      {SQL_CURSOR_FORWARD_ONLY, 4, kExtended}};
  for (const auto &road : roads) {
    for (const auto &cell : cells) {
      SCOPED_TRACE(testing::Message() << "cursor " << road.cursor << " rowset " << road.rowset << " how " << road.how
                                      << ": " << cell.column << " as C type " << cell.cType);
      Close();
      Connect(road.how == kExtended ? SQL_OV_ODBC2 : SQL_OV_ODBC3);
      SQLUSMALLINT status[4] = {99, 99, 99, 99};
      SQLULEN fetched = 0;
      if (road.how == kExtended) {
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, road.rowset), SQL_SUCCESS) << State();
      } else {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS)
            << State();
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
      }
      const std::string sql = std::string("select id, ") + cell.column + " from cut4 order by id";
      QUERY_OR_RETURN(sql.c_str());
      std::vector<char> data(4 * static_cast<size_t>(cell.size));
      SQLLEN len[4];
      ASSERT_EQ(SQLBindCol(stmt, 2, cell.cType, data.data(), cell.size, len), SQL_SUCCESS);
      int row = 0;  // rows seen
      while (row < 4) {
        SQLRETURN rc = road.how == kExtended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                       : road.how == kFetch  ? SQLFetch(stmt)
                                             : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State();
        ASSERT_EQ(fetched, road.rowset);
        if (road.how == kRefresh) {
          std::fill(status, status + 4, 99);
          rc = SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE);
          ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State();
        }
        bool anyCut = false;
        for (SQLULEN r = 0; r < road.rowset; ++r, ++row) {
          SCOPED_TRACE(row + 1);
          const bool mine = road.how != kRefresh || r == 0;  // a refresh of row 1 sets its status only
          anyCut = anyCut || (cut[row] && mine);
          const SQLUSMALLINT want = !mine               ? 99
                                    : road.how == kExtended || !cut[row] ? SQL_ROW_SUCCESS
                                                                        : SQL_ROW_SUCCESS_WITH_INFO;
          EXPECT_EQ(status[r], want);
        }
        EXPECT_EQ(rc, anyCut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        if (anyCut) {
          EXPECT_EQ(State(), cell.state);
        }
      }
      EXPECT_EQ(road.how == kExtended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                                      : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0),
                SQL_NO_DATA);
    }
  }
}

TEST_P(DmFetch, IgnoredColumnsAndRetrieveDataOff) {
  Connect(SQL_OV_ODBC3);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
  QUERY_OR_RETURN("select id, name from nums order by id");
  SQLINTEGER ids[3] = {-1, -1, -1};
  SQLLEN ind[3] = {0, SQL_COLUMN_IGNORE, 0};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], 3);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_RETRIEVE_DATA, P(SQL_RD_OFF), 0), SQL_SUCCESS);
  ids[0] = -1;
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(ids[0], -1);
}

// Rows that come with the database's warning (ORA-24345, as for a value cut
// on the way) are a success with that record, and no row is lost: row by
// row and by rowsets, read through bound columns or SQLGetData (rowsets of
// one row: SQLSetPos does not position yet), on
// forward-only and static cursors. A static cursor reads its result whole
// when it runs, so the warning goes with that call there.
TEST_P(DmFetch, AFetchWarningIsASuccessWithItsRecord) {
  struct Case {
    SQLULEN cursor;
    SQLULEN rowset;
    bool getData;
  };
  const Case cases[] = {
      {SQL_CURSOR_FORWARD_ONLY, 1, false}, {SQL_CURSOR_FORWARD_ONLY, 2, false},
      {SQL_CURSOR_FORWARD_ONLY, 100, false}, {SQL_CURSOR_FORWARD_ONLY, 1, true},
      {SQL_CURSOR_STATIC, 1, false}, {SQL_CURSOR_STATIC, 2, false},
      {SQL_CURSOR_STATIC, 100, false}, {SQL_CURSOR_STATIC, 1, true},
  };
  Connect(SQL_OV_ODBC3);
  constexpr int kLast = 250;  // full blocks for every rowset size
  auto warned = [this](SQLRETURN rc, std::vector<const char *> oras = {"ORA-24345"}) {
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    const std::string text = harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    for (const char *ora : oras) EXPECT_NE(text.find(ora), std::string::npos) << ora << " in " << text;
  };
  for (const Case &c : cases) {
    const bool isStatic = c.cursor == SQL_CURSOR_STATIC;
    SCOPED_TRACE(std::string(isStatic ? "static" : "forward-only") + " rowset " + std::to_string(c.rowset) +
                 (c.getData ? " SQLGetData" : " bound"));
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(c.cursor)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(c.rowset)), 0), SQL_SUCCESS);
    std::vector<SQLINTEGER> ids(c.rowset);
    SQLULEN got = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0), SQL_SUCCESS);
    if (!c.getData) {
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, nullptr), SQL_SUCCESS);
    }
    // Every execute and fetch of the run warns (the layer's own catalog
    // queries run before the result is read): the execute's warning stays
    // beside the fetch's.
    if (isStatic) {
      ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1000, 24347, 1, nullptr);
      ocilite_test_fault(OCILITE_T_FETCH, 1, 1000, 24345, 1, nullptr);
    }
    const std::string sql = "select id from nums where id <= " + std::to_string(kLast) + " order by id";
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    if (isStatic) {
      warned(rc, {"ORA-24347", "ORA-24345"});
      ocilite_test_reset();
    } else {
      ASSERT_EQ(rc, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      ocilite_test_fault(OCILITE_T_FETCH, 1, 1, 24345, 1, nullptr);
    }
    int next = 1;
    bool first = true;
    while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
      if (first && !isStatic) {
        warned(rc);
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      }
      first = false;
      if (c.getData) {
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &ids[0], 0, nullptr), SQL_SUCCESS);
      }
      for (SQLULEN i = 0; i < got; ++i) ASSERT_EQ(ids[i], next++);
    }
    ocilite_test_reset();
    EXPECT_EQ(rc, SQL_NO_DATA) << State();
    EXPECT_EQ(next, kLast + 1);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }
}

// A column bound past the result's columns is accepted by SQLBindCol and
// reported by the fetch as 07009; the next fetch without it goes on.
TEST_P(DmFetch, AColumnBoundPastTheResultFailsTheFetch) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select id, name from nums where id <= 2 order by id");
  SQLINTEGER id = 0, extra = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, &extra, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
  EXPECT_EQ(id, 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmFetch, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

// isql and iusql show the rows of a SELECT.
TEST(Isql, SelectShowsRows) {
  harness::DmInit({{"kvd_fetch_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                   {"kvd_fetch_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
  for (const char *tool : {"isql", "iusql"}) {
    for (const char *dsn : {"kvd_fetch_w", "kvd_fetch_a"}) {
      SCOPED_TRACE(std::string(tool) + " " + dsn);
      std::string cmd = std::string("echo 'select id, name from nums where id <= 3 order by id' | ") + tool +
                        " -b " + dsn + " scott tiger 2>&1";
      FILE *p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string out;
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
      EXPECT_NE(out.find("n1"), std::string::npos) << out;
      EXPECT_NE(out.find("n3"), std::string::npos) << out;
      EXPECT_EQ(out.find("n4"), std::string::npos) << out;
    }
  }
}

}  // namespace
