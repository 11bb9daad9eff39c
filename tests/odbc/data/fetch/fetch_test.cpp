// SQLFetch (ODBC 2 blocks and the ODBC 3 one-row rowset), SQLFetchScroll and
// SQLExtendedFetch through the cursor layer's forward-only road, and the
// rowset fill into column-wise and row-wise bound arrays.
#include <cstring>

#include "fetch_fixture.h"
#include "odbc/data/ctype.h"
#include "odbc/data/rowset.h"

namespace fetchtest {
namespace {

using Fetch = FetchFixture;

// ---- ODBC 2 SQLFetch: blocks of rows handed out one by one --------------------

TEST_F(Fetch, Odbc2EmptyResultIsNoDataEveryTime) {
  Open(SQL_OV_ODBC2);
  IntTextRows(0);
  Execute();
  EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
}

TEST_F(Fetch, Odbc2BlockOfExactlyRowsPerBlockAsksAgainAtItsEnd) {
  Open(SQL_OV_ODBC2);
  conn->cn_fetchSize = 4;
  IntTextRows(4);
  Execute();
  SQLINTEGER id = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    EXPECT_EQ(id, i);
  }
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Fetch), 1);
  EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Fetch), 2);
  EXPECT_EQ(fake::LogOf(SLOT_DRV_Fetch).front().text, "4");
}

TEST_F(Fetch, Odbc2CutColumnBeforeCleanOneGivesInfoForTheRow) {
  Open(SQL_OV_ODBC2);
  IntTextRows(1);
  Execute();
  char name[3];
  SQLINTEGER id = 0;
  SQLLEN nameLen = 0, idInd = 0;
  ASSERT_EQ(Bind(2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
  ASSERT_EQ(Bind(1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_STREQ(name, "ro");
  EXPECT_EQ(nameLen, 4);
  EXPECT_EQ(id, 1);
}

TEST_F(Fetch, Odbc2FailedConversionLeavesLaterColumnsAndConsumesTheRow) {
  Open(SQL_OV_ODBC2);
  fake::SetColumns({{"A", SQL_VARCHAR, VT_STRING, 10}, {"B", SQL_INTEGER, VT_SLONG, 4}, {"C", SQL_VARCHAR, VT_STRING, 10}});
  fake::SetRows({{fake::Text("x1"), fake::I32(1), fake::Text("c1")}, {fake::Text("2"), fake::I32(2), fake::Text("c2")}});
  Execute();
  SQLINTEGER a = -1, b = -1;
  char c[10] = "untouched";
  SQLLEN la = 0, lb = 0, lc = 0;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &a, 0, &la), SQL_SUCCESS);  // "x1" is no integer
  ASSERT_EQ(Bind(2, SQL_C_LONG, &b, 0, &lb), SQL_SUCCESS);
  ASSERT_EQ(Bind(3, SQL_C_CHAR, c, sizeof c, &lc), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "22005");
  EXPECT_EQ(b, -1);
  EXPECT_STREQ(c, "untouched");
  // The next fetch hands out the second row.
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  EXPECT_STREQ(c, "c2");
}

TEST_F(Fetch, Odbc2RowWiderThanABlockIsStillFetched) {
  Open(SQL_OV_ODBC2);
  fake::SetColumns({{"WIDE", SQL_VARCHAR, VT_CHAR, 70000}});
  fake::SetRows({{fake::Text("x")}, {fake::Text("y")}});
  Execute();
  char v[2];
  SQLLEN len = 0;
  ASSERT_EQ(Bind(1, SQL_C_CHAR, v, sizeof v, &len), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(v[0], 'x');
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(v[0], 'y');
  EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
}

TEST_F(Fetch, FetchWithoutResultColumnsIsInvalidCursorState) {
  Open(SQL_OV_ODBC2);
  fake::SetColumns({});
  Execute("delete from t");
  EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Fetch), 0);
}

TEST_F(Fetch, FetchBeforeExecuteIsSequenceError) {
  Open();
  EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
}

TEST_F(Fetch, AgentFailureBringsItsMessages) {
  Open(SQL_OV_ODBC2);
  IntTextRows(3);
  Execute();
  fake::Script(SLOT_DRV_Fetch).result = E_S1000;
  fake::Script(SLOT_DRV_Fetch).messages = {{fake::OraText("ORA-01002: fetch out of sequence", "HY000"), 1002}};
  EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
  SQLCHAR state[6] = {}, text[256] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  bool found = false;
  for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, i, state, &native, text, sizeof text, &len)); ++i)
    found = found || strstr(reinterpret_cast<char *>(text), "ORA-01002") != nullptr;
  EXPECT_TRUE(found);
}

// A fetch during which a failover completed (183) brought its rows: the row
// comes with SQL_SUCCESS_WITH_INFO, IM500 and the application's event 16.
int g_failoverEvent = 0;
int RecordFailover(int event, void *, int) {
  g_failoverEvent = event;
  return 0;
}
decltype(DrvOps::DRV_Fetch) g_fakeFetch = nullptr;
// The fake's fetch, answering 183 for the block it delivered.
int32_t FetchThenFailover(DrvHandle cursor, uint16_t rows, Dataset *out, const FetchHints *hints) {
  int32_t rc = g_fakeFetch(cursor, rows, out, hints);
  return rc == 0 ? E_IM500 : rc;
}

TEST_F(Fetch, CompletedFailoverDuringAFetchKeepsItsRow) {
  Open();
  IntTextRows(3);
  Execute();
  conn->failoverCallback = RecordFailover;
  g_failoverEvent = 0;
  DrvOps *table = stmt->drv->table;
  g_fakeFetch = table->DRV_Fetch;
  table->DRV_Fetch = FetchThenFailover;
  SQLINTEGER id = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(State(), "IM500");
  EXPECT_EQ(g_failoverEvent, 16);
  table->DRV_Fetch = g_fakeFetch;
}

// Each fetch writes at the bind offset current at that fetch, in every road.
TEST_F(Fetch, BindOffsetChangingBetweenFetches) {
  for (int version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    Open(version);
    IntTextRows(3);
    Execute();
    struct Row {
      SQLINTEGER id;
      SQLLEN ind;
    } rows[3] = {};
    SQLLEN offset = 0;
    stmt->ard->bindOffset = &offset;
    ASSERT_EQ(Bind(1, SQL_C_LONG, &rows[0].id, 0, &rows[0].ind), SQL_SUCCESS);
    for (int i = 0; i < 3; ++i) {
      offset = static_cast<SQLLEN>(i * sizeof(Row));
      ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rows[i].id, i + 1);
      EXPECT_EQ(rows[i].ind, 4);
    }
  }
}

TEST_F(Fetch, Odbc2RowNumberCountsTheRowsHandedOut) {
  Open(SQL_OV_ODBC2);
  IntTextRows(2);
  Execute();
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(stmt->rowNumber, 2);
}

// ---- ODBC 3 SQLFetch with a one-row rowset ------------------------------------

TEST_F(Fetch, OneRowRowsetWritesStatusAndRowsFetched) {
  Open();
  IntTextRows(1);
  Execute();
  SQLUSMALLINT status = 99;
  SQLULEN fetched = 99;
  stmt->ird->arrayStatus = &status;
  stmt->rowsFetched = &fetched;
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(status, SQL_ROW_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(stmt->rowNumber, 1);
  EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
  EXPECT_EQ(status, SQL_ROW_NOROW);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(Fetch, OneRowRowsetUbigintColumnOtherThanBookmarkGetsItsValue) {
  Open();
  IntTextRows(1);
  Execute();
  SQLUBIGINT v = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(Bind(1, SQL_C_UBIGINT, &v, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(v, 1u);
}

TEST_F(Fetch, OneRowRowsetIgnoredColumnAndRetrieveDataOff) {
  Open();
  IntTextRows(2);
  Execute();
  SQLINTEGER id = -1;
  char name[10] = "keep";
  SQLLEN idInd = 0, nameLen = SQL_COLUMN_IGNORE;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  // SQL_COLUMN_IGNORE marks a value for SetPos only: the fetch writes it.
  EXPECT_STREQ(name, "row1");
  EXPECT_EQ(nameLen, 4);
  RetrieveData(SQL_RD_OFF);
  id = -1;
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(id, -1);
}

TEST_F(Fetch, PriorOnForwardOnlyIsFetchTypeOutOfRange) {
  Open();
  IntTextRows(3);
  Execute();
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_PRIOR, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY106");
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Fetch), 0);
}

// ---- Rowsets through the cursor layer --------------------------------------------

TEST_F(Fetch, ColumnWiseRowsetsWithStatusesAndRowsFetched) {
  Open();
  IntTextRows(5);
  Execute();
  RowsetSize(3);
  SQLINTEGER ids[3] = {};
  SQLLEN idInd[3] = {};
  char names[3][8] = {};
  SQLLEN nameLen[3] = {};
  SQLUSMALLINT status[3] = {};
  SQLULEN fetched = 0;
  stmt->ird->arrayStatus = status;
  stmt->rowsFetched = &fetched;
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, idInd), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, names, sizeof names[0], nameLen), SQL_SUCCESS);

  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], i + 1);
    EXPECT_EQ(std::string(names[i]), "row" + std::to_string(i + 1));
    EXPECT_EQ(nameLen[i], 4);
    EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
  }
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 5);
  EXPECT_STREQ(names[1], "row5");
  EXPECT_EQ(status[2], SQL_ROW_NOROW);
  EXPECT_EQ(stmt->rowNumber, 5);
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  EXPECT_EQ(stmt->rowNumber, 5);
  // Each rowset is one DRV_Fetch of rowset-size rows.
  auto fetches = fake::LogOf(SLOT_DRV_Fetch);
  ASSERT_GE(fetches.size(), 2u);
  EXPECT_EQ(fetches[0].text, "3");
}

TEST_F(Fetch, RowWiseRowsetWithBindOffset) {
  Open();
  IntTextRows(4);
  Execute();
  RowsetSize(2);
  struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    char name[8];
    SQLLEN nameLen;
  } rows[4] = {};
  stmt->bindType = sizeof(Row);
  SQLLEN offset = 0;
  stmt->ard->bindOffset = &offset;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  offset = 2 * sizeof(Row);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].id, i + 1);
    EXPECT_EQ(std::string(rows[i].name), "row" + std::to_string(i + 1));
    EXPECT_EQ(rows[i].nameLen, 4);
  }
}

// A SQL_C_DEFAULT binding of length 0 is as long as the type it resolves to,
// in the bound column itself.
TEST_F(Fetch, DefaultTypeOfLengthZeroStridesByItsType) {
  Open();
  IntTextRows(3);
  Execute();
  RowsetSize(3);
  SQLINTEGER ids[3] = {};
  SQLLEN ind[3] = {};
  ASSERT_EQ(Bind(1, SQL_C_DEFAULT, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[i], i + 1);
  EXPECT_EQ(stmt->boundCols->bind.bufferLength, 4u);
}

// Fixed-size C types are as long as their type in a column-wise array,
// whatever buffer length came with them.
TEST_F(Fetch, FixedTypeStrideIgnoresBufferLength) {
  Open();
  IntTextRows(3);
  Execute();
  RowsetSize(3);
  SQLINTEGER ids[3] = {};
  SQLLEN ind[3] = {};
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 100, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[i], i + 1);
}

TEST_F(Fetch, ExtendedFetchWritesItsOwnOutputs) {
  Open(SQL_OV_ODBC2);
  IntTextRows(3);
  Execute();
  RowsetSize(2);
  SQLINTEGER ids[2] = {};
  SQLLEN ind[2] = {};
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  SQLULEN fetched = 0;
  SQLUSMALLINT status[2] = {9, 9};
  ASSERT_EQ(SQLExtendedFetch(hstmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids[1], 2);
  ASSERT_EQ(SQLExtendedFetch(hstmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[1], SQL_ROW_NOROW);
  EXPECT_EQ(SQLExtendedFetch(hstmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_NO_DATA);
}

TEST_F(Fetch, RowsetWithoutStatusArrayAndIgnoredEntries) {
  Open();
  IntTextRows(3);
  Execute();
  RowsetSize(3);
  SQLINTEGER ids[3] = {-1, -1, -1};
  SQLLEN ind[3] = {0, SQL_COLUMN_IGNORE, 0};
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);  // an ignored entry is an output of the fetch too
  EXPECT_EQ(ind[1], 4);
  EXPECT_EQ(ids[2], 3);
}

TEST_F(Fetch, RetrieveDataOffWritesStatusesOnly) {
  Open();
  IntTextRows(2);
  Execute();
  RowsetSize(2);
  RetrieveData(SQL_RD_OFF);
  SQLINTEGER ids[2] = {-1, -1};
  SQLLEN ind[2] = {};
  SQLUSMALLINT status[2] = {9, 9};
  SQLULEN fetched = 0;
  stmt->ird->arrayStatus = status;
  stmt->rowsFetched = &fetched;
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(ids[1], -1);
}

// A rowset of 65536 rows is 65536 rows: never cut to 16 bits.
TEST_F(Fetch, RowsetAbove16BitsIsWhole) {
  Open();
  const int n = 65536 + 3;
  fake::SetColumns({{"ID", SQL_INTEGER, VT_SLONG, 4}});
  std::vector<fake::Row> rows;
  rows.reserve(n);
  for (int i = 1; i <= n; ++i) rows.push_back({fake::I32(i)});
  fake::SetRows(rows);
  Execute();
  RowsetSize(65536);
  std::vector<SQLINTEGER> ids(65536);
  std::vector<SQLLEN> ind(65536);
  SQLULEN fetched = 0;
  stmt->rowsFetched = &fetched;
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids.data(), 0, ind.data()), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 65536u);
  EXPECT_EQ(ids[65535], 65536);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(ids[2], 65539);
}

// Rows of keyset-driven and dynamic cursors are read by key: without keys
// (a statement executed before the type was set) nothing is read.
TEST_F(Fetch, KeysetDrivenAndDynamicCursorsWithoutKeysReadNothing) {
  for (int32_t type : {SCS_KEYSET, SCS_DYNAMIC}) {
    SCOPED_TRACE(type);
    TearDown();
    SetUp();
    Open();
    IntTextRows(3);
    Execute();
    CursorType(type);
    SQLINTEGER id = -1;
    SQLLEN ind = 0;
    ASSERT_EQ(Bind(1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(fake::CallCount(SLOT_DRV_Fetch), 0);
  }
}

TEST_F(Fetch, MixedCursorWithKeysetSmallerThanRowset) {
  Open();
  IntTextRows(3);
  Execute();
  CursorType(SCS_KEYSET);
  stmt->cursor.keysetSize = 5;
  RowsetSize(10);
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY107");
}

TEST_F(Fetch, AbsoluteZeroLeavesTheCursorBeforeTheStart) {
  Open();
  IntTextRows(3);
  Execute();
  CursorType(SCS_STATIC);
  stmt->cursor.position = 2;
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
  EXPECT_EQ(stmt->cursor.position, SCS_BEFORE_FIRST);
}

TEST_F(Fetch, ScrollFetchNeedsScrollableCursorSupport) {
  Open();
  IntTextRows(3);
  Execute();
  conn->cn_hasScrlCurs = 0;
  RowsetSize(2);
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
  EXPECT_EQ(State(), "IM001");
}

TEST_F(Fetch, GetDataReadsTheCurrentRowOfTheRowset) {
  Open();
  IntTextRows(3);
  Execute();
  RowsetSize(2);
  ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  char name[10];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(hstmt, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
  EXPECT_STREQ(name, "row1");
}

// Text read in its own encoding, in every layout a cell keeps it: a value
// that fits with its terminator, one that fits exactly, an empty one, a NULL
// and one cut by a byte, row by row of one rowset; the cut makes the rowset a
// warning.
TEST_F(Fetch, TextRowsetsInEveryLayout) {
  auto wide = [](const std::string &ascii) {
    std::string b;
    for (char c : ascii) b += {c, '\0'};
    return b;
  };
  const std::vector<std::string> texts = {"ab", "abcde", "", "", "abcdef"};
  struct Case {
    const char *name;
    int32_t vt;
    int16_t sqlType, cType;
    size_t unit;
  } cases[] = {
      {"VARCHAR2", VT_VARCHAR2, SQL_VARCHAR, SQL_C_CHAR, 1},
      {"VARCHAR4", VT_VARCHAR4, SQL_VARCHAR, SQL_C_CHAR, 1},
      {"STRING", VT_STRING, SQL_VARCHAR, SQL_C_CHAR, 1},
      {"WVARCHAR4", VT_WVARCHAR4, SQL_WVARCHAR, SQL_C_WCHAR, 2},
      {"WSTRING", VT_WSTRING, SQL_WVARCHAR, SQL_C_WCHAR, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Open();
    fake::SetColumns({{"T", c.sqlType, c.vt, 20}});
    std::vector<fake::Row> rows;
    for (size_t i = 0; i < texts.size(); ++i)
      rows.push_back({i == 3 ? fake::Null() : fake::Text(c.unit == 2 ? wide(texts[i]) : texts[i])});
    fake::SetRows(rows);
    Execute();
    RowsetSize(static_cast<int32_t>(texts.size()));
    const size_t width = 6 * c.unit;  // five characters and the terminator
    std::vector<unsigned char> buf(texts.size() * width, 0xEE);
    SQLLEN len[5] = {};
    ASSERT_EQ(Bind(1, c.cType, buf.data(), static_cast<SQLLEN>(width), len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    for (size_t r = 0; r < texts.size(); ++r) {
      SCOPED_TRACE(r);
      if (r == 3) {
        EXPECT_EQ(len[r], SQL_NULL_DATA);
        continue;
      }
      EXPECT_EQ(len[r], static_cast<SQLLEN>(texts[r].size() * c.unit));
      const std::string shown = texts[r].substr(0, 5);
      const std::string want = (c.unit == 2 ? wide(shown) : shown) + std::string(c.unit, '\0');
      EXPECT_EQ(std::string(reinterpret_cast<char *>(&buf[r * width]), want.size()), want);
    }
  }
}

// A number's exact text in rowsets read as integers and doubles: a fraction
// read as an integer is cut with 01S07, a value beyond the C type fails the
// rowset with 22003, text that is no plain number still converts.
TEST_F(Fetch, NumberTextRowsetsReadAsNumbers) {
  struct Case {
    int16_t cType;
    std::vector<std::string> texts;
    std::vector<double> values;
    SQLRETURN rc;
    const char *state;
  } cases[] = {
      {SQL_C_LONG, {"42", "-7", "3.5", "1E-5"}, {42, -7, 3, 0}, SQL_SUCCESS_WITH_INFO, "01S07"},
      {SQL_C_SBIGINT, {"-9223372036854775808", "12"}, {-9223372036854775807.0 - 1, 12}, SQL_SUCCESS, ""},
      {SQL_C_DOUBLE, {"42", "-7", "3.5", " 2"}, {42, -7, 3.5, 2}, SQL_SUCCESS, ""},
      {SQL_C_SHORT, {"1", "70000"}, {1}, SQL_ERROR, "22003"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cType);
    TearDown();
    SetUp();
    Open();
    fake::SetColumns({{"N", SQL_DECIMAL, VT_VARCHAR2, 40}});
    std::vector<fake::Row> rows;
    for (const std::string &t : c.texts) rows.push_back({fake::Text(t)});
    fake::SetRows(rows);
    Execute();
    RowsetSize(static_cast<int32_t>(c.texts.size()));
    union {
      SQLINTEGER l;
      SQLBIGINT b;
      double d;
      SQLSMALLINT s;
    } out[4] = {};
    SQLLEN len[4] = {};
    ASSERT_EQ(SQLBindCol(hstmt, 1, c.cType, out, sizeof out[0], len), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), c.rc);
    EXPECT_EQ(State(), c.state);
    for (size_t r = 0; r < c.values.size(); ++r) {
      SCOPED_TRACE(r);
      auto *at = reinterpret_cast<unsigned char *>(out) + r * static_cast<size_t>(CTypeSize(c.cType));
      double got = 0;
      if (c.cType == SQL_C_LONG) got = *reinterpret_cast<SQLINTEGER *>(at);
      if (c.cType == SQL_C_SBIGINT) got = static_cast<double>(*reinterpret_cast<SQLBIGINT *>(at));
      if (c.cType == SQL_C_DOUBLE) got = *reinterpret_cast<double *>(at);
      if (c.cType == SQL_C_SHORT) got = *reinterpret_cast<SQLSMALLINT *>(at);
      EXPECT_EQ(got, c.values[r]);
      EXPECT_EQ(len[r], CTypeSize(c.cType));
    }
  }
}

// A whole number kept binary fills bound buffers as its exact text in a text
// cell does, in a rowset and row by row: the same results, SQLSTATEs, bytes
// and lengths, for each C type at the edges of its range and buffers that
// cut the text.
TEST_F(Fetch, WholeNumberRowsetsFillAsTheirText) {
  const std::vector<int64_t> values = {0, -1, 127, -129, 32767, 65536, 2147483647, -2147483649LL, 9007199254740993};
  const struct {
    SQLSMALLINT cType;
    SQLLEN len;
  } reads[] = {{SQL_C_SLONG, 4},   {SQL_C_SSHORT, 2}, {SQL_C_UTINYINT, 1}, {SQL_C_SBIGINT, 8}, {SQL_C_DOUBLE, 8},
               {SQL_C_CHAR, 20},   {SQL_C_CHAR, 4},   {SQL_C_WCHAR, 40},   {SQL_C_WCHAR, 6},   {SQL_C_NUMERIC, 19}};
  const auto n = static_cast<int32_t>(values.size());
  // The rowset of one column read with one C type and buffer: the fetch's
  // result and SQLSTATE, then each row's bytes and length.
  auto fill = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return RowsetBytes(col, cType, len, n); };
  Open();
  WholeAndTextRows(values);
  // Row by row (SQLFetch of one-row rowsets): each fetch's result, SQLSTATE,
  // bytes and length.
  auto rowByRow = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return RowByRowBytes(col, cType, len, n); };
  for (const auto &rd : reads) {
    SCOPED_TRACE(testing::Message() << "C type " << rd.cType << ", buffer " << rd.len);
    EXPECT_EQ(fill(1, rd.cType, rd.len), fill(2, rd.cType, rd.len));
    EXPECT_EQ(rowByRow(1, rd.cType, rd.len), rowByRow(2, rd.cType, rd.len));
  }
}

// A number kept binary (VT_SCALED) fills bound buffers as its exact text in
// a text cell does, in a rowset and row by row, and so does a cell that
// keeps the text: the same results, SQLSTATEs, bytes and lengths.
TEST_F(Fetch, ScaledNumberRowsetsFillAsTheirText) {
  const std::vector<ScaledValue> values = {
      {0, 0, nullptr},          {-1, 0, nullptr},          {125, -2, nullptr},         {-5, -3, nullptr}, {3, -1, nullptr},
      {12, 3, nullptr},         {-129, 0, nullptr},        {2147483647, 0, nullptr},   {-2147483649LL, 0, nullptr},
      {9007199254740993, -2, nullptr}, {123, 20, nullptr}, {1, -22, nullptr},
      {0, 0, "12345678901234567890123456789012345678"}, {0, 0, "1E-130"}};
  const struct {
    SQLSMALLINT cType;
    SQLLEN len;
  } reads[] = {{SQL_C_SLONG, 4},   {SQL_C_SSHORT, 2}, {SQL_C_UTINYINT, 1}, {SQL_C_SBIGINT, 8}, {SQL_C_DOUBLE, 8},
               {SQL_C_CHAR, 40},   {SQL_C_CHAR, 4},   {SQL_C_WCHAR, 40},   {SQL_C_WCHAR, 6},   {SQL_C_NUMERIC, 19}};
  const auto n = static_cast<int32_t>(values.size());
  auto fill = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return RowsetBytes(col, cType, len, n); };
  auto rowByRow = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return RowByRowBytes(col, cType, len, n); };
  Open();
  ScaledAndTextRows(values);
  for (const auto &rd : reads) {
    SCOPED_TRACE(testing::Message() << "C type " << rd.cType << ", buffer " << rd.len);
    EXPECT_EQ(fill(1, rd.cType, rd.len), fill(2, rd.cType, rd.len));
    EXPECT_EQ(rowByRow(1, rd.cType, rd.len), rowByRow(2, rd.cType, rd.len));
  }
}

// Rows of several columns bound row-wise fill a rowset as the same rows
// fetched one by one do: each row's bytes, lengths and warning, with cells
// that fit, cells cut or NULL, numbers beyond the C type's exact reading,
// and a cut earlier in a row that makes the row's later whole values warn.
TEST_F(Fetch, MixedRowsFillAsTheyFetchOneByOne) {
  auto wide = [](const std::string &ascii) {
    std::string b;
    for (char c : ascii) b += {c, '\0'};
    return b;
  };
  auto whole = [](int64_t v) { return fake::Text(std::string(reinterpret_cast<const char *>(&v), sizeof v)); };
  auto scaled = [](int64_t m, int16_t e) {
    std::string cell(DatasetElemSize(VT_SCALED, 64), '\0');
    ScaledCellPut(reinterpret_cast<unsigned char *>(cell.data()), m, e);
    return fake::Text(cell);
  };
  Open();
  fake::SetColumns({{"C", SQL_VARCHAR, VT_VARCHAR2, 20},
                    {"W", SQL_DECIMAL, VT_SBIGINT, 8},
                    {"S", SQL_DECIMAL, VT_SCALED, 64},
                    {"T", SQL_VARCHAR, VT_VARCHAR2, 20},
                    {"U", SQL_WVARCHAR, VT_WVARCHAR4, 40},
                    {"N", SQL_WVARCHAR, VT_WVARCHAR4, 40}});
  const std::string e_acute("\xE9\0", 2);  // U+00E9 in UTF-16
  const std::vector<fake::Row> rows = {
      {fake::Text("ab"), whole(7), scaled(125, -2), fake::Text("xyz"), fake::Text(wide("uv")), fake::Text(wide("n"))},
      {fake::Text("abcdefgh"), whole(-2147483648LL), scaled(-5, 3), fake::Text("12345"), fake::Text(wide("u")),
       fake::Text(wide("nopqr"))},
      {fake::Null(), fake::Null(), fake::Null(), fake::Null(), fake::Null(), fake::Null()},
      {fake::Text(""), whole(2147483647), scaled(9007199254740993, -2), fake::Text("123456"), fake::Text(wide("")),
       fake::Text(wide("no") + e_acute)},
      {fake::Text("abcd"), whole(1), scaled(-9007199254740993, 0), fake::Text(""), fake::Text(wide("uvwxyz")),
       fake::Text(wide("nopqrs"))},
      {fake::Text("a"), whole(0), scaled(3, 22), fake::Text("t"), fake::Text(wide("uvwxy")), fake::Text(wide(""))},
  };
  fake::SetRows(rows);
  const auto n = static_cast<int32_t>(rows.size());
  struct Row {
    char c[5];  // four characters and the terminator: "abcdefgh" and "abcd" are cut
    SQLLEN cLen;
    SQLINTEGER w;
    SQLLEN wLen;
    double s;
    SQLLEN sLen;
    char t[7];
    SQLLEN tLen;
    SQLWCHAR u[7];  // bound as 13 bytes: five characters and the terminator, "uvwxyz" is cut
    SQLLEN uLen;
    char n[6];  // UTF-16 read as SQL_C_CHAR: five characters and the terminator
    SQLLEN nLen;
  };
  // The rows bound row-wise at rows[0]; the bind offset moves row r of a
  // one-row rowset to rows[r].
  auto bind = [&](std::vector<Row> &out, SQLLEN *offset) {
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, offset, 0), SQL_SUCCESS);
    Row &r = out[0];
    EXPECT_EQ(Bind(1, SQL_C_CHAR, r.c, sizeof r.c, &r.cLen), SQL_SUCCESS);
    EXPECT_EQ(Bind(2, SQL_C_LONG, &r.w, 0, &r.wLen), SQL_SUCCESS);
    EXPECT_EQ(Bind(3, SQL_C_DOUBLE, &r.s, 0, &r.sLen), SQL_SUCCESS);
    EXPECT_EQ(Bind(4, SQL_C_CHAR, r.t, sizeof r.t, &r.tLen), SQL_SUCCESS);
    EXPECT_EQ(Bind(5, SQL_C_WCHAR, r.u, sizeof r.u - 1, &r.uLen), SQL_SUCCESS);
    EXPECT_EQ(Bind(6, SQL_C_CHAR, r.n, sizeof r.n, &r.nLen), SQL_SUCCESS);
  };
  auto bytes = [](const Row &r) { return std::string(reinterpret_cast<const char *>(&r), sizeof r); };

  std::vector<Row> filled(static_cast<size_t>(n));
  std::memset(filled.data(), 0xAB, filled.size() * sizeof(Row));
  SQLLEN noOffset = 0;
  std::vector<SQLUSMALLINT> statuses(static_cast<size_t>(n), 0xEEEE);
  Execute();
  RowsetSize(n);
  bind(filled, &noOffset);
  ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);

  std::vector<Row> one(static_cast<size_t>(n));
  std::memset(one.data(), 0xAB, one.size() * sizeof(Row));
  SQLLEN offset = 0;
  Execute();
  RowsetSize(1);
  bind(one, &offset);
  for (int32_t r = 0; r < n; ++r) {
    SCOPED_TRACE(r);
    offset = static_cast<SQLLEN>(r * sizeof(Row));
    const SQLRETURN rc = SQLFetch(hstmt);
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    EXPECT_EQ(statuses[static_cast<size_t>(r)], rc == SQL_SUCCESS ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(bytes(filled[static_cast<size_t>(r)]), bytes(one[static_cast<size_t>(r)]));
  }
  // What both read, told once: the cut and the NULL row.
  EXPECT_EQ(std::string(filled[1].c), "abcd");
  EXPECT_EQ(filled[1].cLen, 8);
  EXPECT_EQ(filled[1].w, INT32_MIN);
  EXPECT_EQ(filled[1].s, -5000.0);
  EXPECT_EQ(filled[2].tLen, SQL_NULL_DATA);
  EXPECT_EQ(filled[3].s, 90071992547409.93);
  EXPECT_EQ(filled[4].uLen, 12);
  EXPECT_EQ(std::string(filled[1].n), "nopqr");
  EXPECT_EQ(std::string(filled[3].n), "no\xC3\xA9");
  EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS_WITH_INFO);
}

// ---- The rowset fill on a rowset of the cursor state ------------------------------

struct Fill : FetchFixture {
  // A rowset of n rows of one integer column with the given statuses.
  void Rowset(std::vector<uint16_t> statuses) {
    fake::SetColumns({{"ID", SQL_INTEGER, VT_SLONG, 4}});
    std::vector<fake::Row> rows;
    for (size_t i = 0; i < statuses.size(); ++i) rows.push_back({fake::I32(static_cast<int32_t>(i + 1))});
    Rowset(statuses, rows);
  }
  // A rowset of the given rows (of the columns set) and statuses.
  void Rowset(std::vector<uint16_t> statuses, const std::vector<fake::Row> &rows) {
    ::Rowset *rs = nullptr;
    ASSERT_EQ(RowsetNew(&rs, static_cast<int32_t>(statuses.size())), 0);
    fake::SetRows(rows);
    Execute();
    ASSERT_EQ(DrvCall<&DrvOps::DRV_Fetch>(stmt->drv, stmt->agentCursor, static_cast<uint16_t>(statuses.size()),
                                          rs->rows, nullptr),
              0);
    for (size_t i = 0; i < statuses.size(); ++i) rs->status[i] = statuses[i];
    stmt->cursor.rowset = rs;
    stmt->cursor.rowsetSize = static_cast<int32_t>(statuses.size());
    stmt->cursor.position = 1;
  }
};

TEST_F(Fill, EveryRowInErrorIsAnErrorSomeIsAWarning) {
  Open();
  SQLINTEGER ids[3] = {};
  SQLLEN ind[3] = {};
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  Rowset({SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_NOROW});
  EXPECT_EQ(RowsetFill(stmt, nullptr, 0, -1), SQL_ERROR);
  scs_FreeRowset(&stmt->cursor);
  TearDown();
  SetUp();
  Open();
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  Rowset({SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS});
  SQLUSMALLINT status[3] = {};
  EXPECT_EQ(RowsetFill(stmt, status, 0, -1), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(status[1], SQL_ROW_ERROR);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[2], 3);
}

TEST_F(Fill, DeletedRowsAndRefreshStatuses) {
  Open();
  SQLINTEGER ids[3] = {-1, -1, -1};
  SQLLEN ind[3] = {};
  ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  Rowset({SQL_ROW_UPDATED, SQL_ROW_DELETED, SQL_ROW_ADDED});
  SQLUSMALLINT status[3] = {};
  EXPECT_EQ(RowsetFill(stmt, status, 0, SQL_REFRESH), SQL_SUCCESS);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[1], SQL_ROW_DELETED);
  EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], 3);
  // Only row 2, and a row the operation array ignores is left alone.
  SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
  stmt->ard->arrayStatus = ops;
  ids[2] = -1;
  status[2] = 77;
  EXPECT_EQ(RowsetFill(stmt, status, 2, SQL_REFRESH), SQL_SUCCESS);
  EXPECT_EQ(status[2], 77);
  EXPECT_EQ(RowsetFill(stmt, status, 3, SQL_UPDATE), SQL_SUCCESS);
  EXPECT_EQ(status[2], SQL_ROW_ADDED);
  EXPECT_EQ(ids[2], 3);
}

// Columns whose cells the fill copies a column at a time keep every row's
// own status and treatment: a deleted, failed or ignored row and an ignored
// length entry are left alone, a NULL or cut cell makes its row convert
// whole (with its warning), and a refresh reports updated and added rows as
// successes.
TEST_F(Fill, RowsCopiedByColumnKeepTheirStatuses) {
  Open();
  fake::SetColumns({{"T", SQL_VARCHAR, VT_VARCHAR2, 20}, {"W", SQL_DECIMAL, VT_SBIGINT, 8}});
  auto whole = [](int64_t v) { return fake::Text(std::string(reinterpret_cast<const char *>(&v), sizeof v)); };
  const std::vector<fake::Row> rows = {{fake::Text("a"), whole(1)},      {fake::Text("b"), whole(2)},
                                       {fake::Text("c"), whole(3)},      {fake::Null(), whole(4)},
                                       {fake::Text("eeeeee"), whole(5)}, {fake::Text("f"), whole(6)},
                                       {fake::Text("g"), whole(7)},      {fake::Text("h"), whole(8)}};
  char text[8][4];
  SQLLEN textLen[8];
  SQLINTEGER w[8];
  SQLLEN wLen[8];
  ASSERT_EQ(Bind(1, SQL_C_CHAR, text, sizeof text[0], textLen), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_LONG, w, 0, wLen), SQL_SUCCESS);
  Rowset({SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_UPDATED,
          SQL_ROW_SUCCESS, SQL_ROW_ADDED},
         rows);
  struct Mode {
    int mode;
    SQLRETURN rc;
    std::vector<SQLUSMALLINT> status;  // 99: left as it was
  } modes[] = {
      {-1, SQL_SUCCESS_WITH_INFO, {0, SQL_ROW_DELETED, SQL_ROW_ERROR, 0, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_UPDATED, 0,
                                   SQL_ROW_ADDED}},
      // The operation array ignores row 6.
      {SQL_REFRESH, SQL_SUCCESS_WITH_INFO, {0, SQL_ROW_DELETED, SQL_ROW_ERROR, 0, SQL_ROW_SUCCESS_WITH_INFO, 0, 99, 0}},
  };
  SQLUSMALLINT ops[8] = {SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_PROCEED,
                         SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_IGNORE,  SQL_ROW_PROCEED};
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.mode);
    std::memset(text, '#', sizeof text);
    for (int r = 0; r < 8; ++r) textLen[r] = wLen[r] = 1000 + r;
    std::fill(std::begin(w), std::end(w), -1);
    wLen[7] = SQL_COLUMN_IGNORE;  // row 7's number is written all the same
    stmt->ard->arrayStatus = m.mode == -1 ? nullptr : ops;
    std::vector<SQLUSMALLINT> status(8, 99);
    EXPECT_EQ(RowsetFill(stmt, status.data(), 0, m.mode), m.rc);
    EXPECT_EQ(status, m.status);
    for (int r : {0, 3, 4, 5}) {
      SCOPED_TRACE(r);
      EXPECT_EQ(w[r], r + 1);
      EXPECT_EQ(wLen[r], 4);
    }
    EXPECT_EQ(std::string(text[0]), "a");
    EXPECT_EQ(textLen[0], 1);
    EXPECT_EQ(textLen[3], SQL_NULL_DATA);
    EXPECT_EQ(std::string(text[4]), "eee");
    EXPECT_EQ(textLen[4], 6);
    for (int r : {1, 2}) {
      SCOPED_TRACE(r);
      EXPECT_EQ(text[r][0], '#');
      EXPECT_EQ(textLen[r], 1000 + r);
      EXPECT_EQ(w[r], -1);
    }
    EXPECT_EQ(w[7], 8);
    EXPECT_EQ(wLen[7], 4);
    EXPECT_EQ(std::string(text[7]), "h");
    if (m.mode == SQL_REFRESH) {
      EXPECT_EQ(text[6][0], '#');
      EXPECT_EQ(w[6], -1);
    } else {
      EXPECT_EQ(w[6], 7);
    }
  }
  stmt->ard->arrayStatus = nullptr;
}

// With retrieve data off only the bookmark column is written; another
// column bound as the bookmark's types is not.
TEST_F(Fill, RetrieveDataOffWritesOnlyTheBookmark) {
  Open();
  fake::SetInfo(InfoGetInfoInt(SQL_BOOKMARK_PERSISTENCE), SQL_BP_SCROLL);
  stmt->cursor.useBookmarks = SQL_UB_VARIABLE;
  CursorType(SCS_STATIC);
  SQLUBIGINT ids[2] = {7777, 7777};
  SQLLEN ind[2] = {};
  SQLBIGINT marks[2] = {};
  SQLLEN markInd[2] = {};
  ASSERT_EQ(Bind(1, SQL_C_UBIGINT, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(Bind(0, SQL_C_BINARY, marks, sizeof marks[0], markInd), SQL_SUCCESS);
  Rowset({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  stmt->cursor.firstRow = 7;
  stmt->cursor.retrieveData = SQL_RD_OFF;
  EXPECT_EQ(RowsetFill(stmt, nullptr, 0, -1), SQL_SUCCESS);
  EXPECT_EQ(ids[0], 7777u);
  EXPECT_EQ(ids[1], 7777u);
  EXPECT_EQ(marks[0], 7);
  EXPECT_EQ(marks[1], 8);
  EXPECT_EQ(markInd[1], 8);
}

// A descriptor field that unbinds a column leaves its binding without a data
// pointer: the fetch passes it by.
TEST_F(Fetch, ColumnUnboundByADescriptorFieldIsLeftAlone) {
  for (SQLULEN size : {1, 2}) {
    SCOPED_TRACE(size);
    TearDown();
    SetUp();
    Open();
    IntTextRows(2);
    Execute();
    RowsetSize(static_cast<int32_t>(size));
    SQLINTEGER ids[2] = {-1, -1};
    SQLLEN ind[2] = {};
    char names[2][8] = {};
    SQLLEN nameLen[2] = {};
    ASSERT_EQ(Bind(1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_CHAR, names, sizeof names[0], nameLen), SQL_SUCCESS);
    StmtBoundCol(stmt, 1)->bind.data = nullptr;
    ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(ids[0], -1);
    EXPECT_STREQ(names[0], "row1");
  }
}

TEST(DropWarning, RemovesATrailing01S01Only) {
  char *texts[2] = {strdup("[Oracle Server]a[SQLSTATE:HY000]"), strdup("[Oracle Server]b[SQLSTATE:01S01]")};
  DrvMsgList list{0, 2, texts};
  DropWarning01S01(&list);
  EXPECT_EQ(list.count, 1u);
  DropWarning01S01(&list);
  EXPECT_EQ(list.count, 1u);
  free(texts[0]);
}

}  // namespace
}  // namespace fetchtest
