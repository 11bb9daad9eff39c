// SQLGetData and GetColumn: values in parts (in the cell and deferred with
// the agent), NULLs, C type resolution, bookmarks and the failures.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fetch_fixture.h"
#include "odbc/data/cellcopy.h"
#include "odbc/data/rowset.h"

namespace fetchtest {
namespace {

const std::string k25 = "abcdefghijklmnopqrstuvwxy";

struct GetData : FetchFixture {
  // One row of the given columns and cells, fetched.
  void Row(const std::vector<fake::Column> &cols, const fake::Row &cells, SQLINTEGER version = SQL_OV_ODBC3) {
    Open(version);
    fake::SetColumns(cols);
    fake::SetRows({cells});
    Execute();
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  }
  SQLRETURN Get(SQLUSMALLINT col, SQLSMALLINT cType, void *buf, SQLLEN len, SQLLEN *ind) {
    return SQLGetData(hstmt, col, cType, buf, len, ind);
  }
};

std::basic_string<SQLWCHAR> Utf16(const std::string &ascii) {
  return std::basic_string<SQLWCHAR>(ascii.begin(), ascii.end());
}

// A 25-character value into a 10-byte buffer comes in three parts whatever
// the column keeps it as: in the cell, or with the agent in pieces.
TEST_F(GetData, ValueInPartsOfNineNineAndSeven) {
  struct Case {
    const char *name;
    fake::Column col;
    fake::Cell cell;
  } cases[] = {
      {"cell", {"V", SQL_VARCHAR, VT_STRING, 30}, fake::Text(k25)},
      {"deferred", {"V", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}, fake::Deferred(k25)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Row({c.col}, {c.cell});
    char buf[10];
    SQLLEN len = 0;
    const struct {
      SQLRETURN rc;
      const char *text;
      SQLLEN len;
    } parts[] = {{SQL_SUCCESS_WITH_INFO, "abcdefghi", 25}, {SQL_SUCCESS_WITH_INFO, "jklmnopqr", 16},
                 {SQL_SUCCESS, "stuvwxy", 7}};
    for (const auto &p : parts) {
      ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), p.rc);
      EXPECT_STREQ(buf, p.text);
      EXPECT_EQ(len, p.len);
      if (p.rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(State(), "01004");
      }
    }
    EXPECT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
  }
}

TEST_F(GetData, WideValueInParts) {
  std::string bytes;
  for (SQLWCHAR u : Utf16(k25)) bytes.append(reinterpret_cast<const char *>(&u), 2);
  Row({{"V", SQL_WVARCHAR, VT_WSTRING, 30}}, {fake::Text(bytes)});
  SQLWCHAR buf[10];
  SQLLEN len = 0;
  ASSERT_EQ(Get(1, SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::basic_string<SQLWCHAR>(buf), Utf16("abcdefghi"));
  EXPECT_EQ(len, 50);
  ASSERT_EQ(Get(1, SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 32);
  ASSERT_EQ(Get(1, SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(std::basic_string<SQLWCHAR>(buf), Utf16("stuvwxy"));
  EXPECT_EQ(len, 14);
  // The same value read narrow.
  char narrow[30];
  TearDown();
  SetUp();
  Row({{"V", SQL_WVARCHAR, VT_WSTRING, 30}}, {fake::Text(bytes)});
  ASSERT_EQ(Get(1, SQL_C_CHAR, narrow, sizeof narrow, &len), SQL_SUCCESS);
  EXPECT_EQ(std::string(narrow), k25);
}

// Text read in its own encoding: a buffer that takes it with its terminator
// gets it whole, one unit less cuts it (01004) and the rest follows.
TEST_F(GetData, TextThatFitsWholeOrOneUnitShort) {
  struct Case {
    const char *name;
    fake::Column col;
    std::string value;  // narrow, or ASCII read as UTF-16 for the wide column
    SQLSMALLINT cType;
    SQLLEN bufLen;
    bool withLength;
    SQLRETURN rc;
    const char *first;
    SQLLEN len;
  } cases[] = {
      {"fits", {"V", SQL_VARCHAR, VT_STRING, 30}, "abcdefghi", SQL_C_CHAR, 10, true, SQL_SUCCESS, "abcdefghi", 9},
      {"fits, no length", {"V", SQL_VARCHAR, VT_STRING, 30}, "abcdefghi", SQL_C_CHAR, 10, false, SQL_SUCCESS, "abcdefghi", 0},
      {"one short", {"V", SQL_VARCHAR, VT_STRING, 30}, "abcdefghij", SQL_C_CHAR, 10, true, SQL_SUCCESS_WITH_INFO, "abcdefghi", 10},
      {"empty", {"V", SQL_VARCHAR, VT_STRING, 30}, "", SQL_C_CHAR, 1, true, SQL_SUCCESS, "", 0},
      {"no buffer", {"V", SQL_VARCHAR, VT_STRING, 30}, "abc", SQL_C_CHAR, 0, true, SQL_SUCCESS_WITH_INFO, nullptr, 3},
      {"wide fits", {"V", SQL_WVARCHAR, VT_WSTRING, 30}, "abcdefghi", SQL_C_WCHAR, 20, true, SQL_SUCCESS, "abcdefghi", 18},
      {"wide one short", {"V", SQL_WVARCHAR, VT_WSTRING, 30}, "abcdefghij", SQL_C_WCHAR, 20, true, SQL_SUCCESS_WITH_INFO, "abcdefghi", 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const bool wide = c.cType == SQL_C_WCHAR;
    std::string stored = c.value;
    if (wide) {
      stored.clear();
      for (SQLWCHAR u : Utf16(c.value)) stored.append(reinterpret_cast<const char *>(&u), 2);
    }
    Row({c.col}, {fake::Text(stored)});
    char buf[24];
    memset(buf, 'x', sizeof buf);
    SQLLEN len = -99;
    ASSERT_EQ(Get(1, c.cType, buf, c.bufLen, c.withLength ? &len : nullptr), c.rc);
    EXPECT_EQ(len, c.withLength ? c.len : -99);
    if (c.first) {
      if (wide) {
        SQLWCHAR units[12];
        memcpy(units, buf, sizeof units);
        EXPECT_EQ(std::basic_string<SQLWCHAR>(units), Utf16(c.first));
      } else {
        EXPECT_STREQ(buf, c.first);
      }
    } else {
      EXPECT_EQ(buf[0], 'x');
    }
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01004");
    }
    if (c.rc == SQL_SUCCESS) {
      EXPECT_EQ(Get(1, c.cType, buf, c.bufLen, &len), SQL_NO_DATA);
    } else if (c.bufLen > 0) {
      // The rest of the value follows whole.
      ASSERT_EQ(Get(1, c.cType, buf, c.bufLen, &len), SQL_SUCCESS);
      EXPECT_EQ(len, wide ? 2 : 1);
      EXPECT_EQ(buf[0], 'j');
    }
  }
}

TEST_F(GetData, RepeatedCallTypeRules) {
  Row({{"V", SQL_VARCHAR, VT_STRING, 30}, {"N", SQL_INTEGER, VT_SLONG, 4}}, {fake::Text(k25), fake::I32(5)});
  char buf[10];
  SQLLEN len = 0;
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  // Another C type ends the value; SQL_C_DEFAULT goes on in the first one.
  SQLCHAR bin[10];
  EXPECT_EQ(Get(1, SQL_C_BINARY, bin, sizeof bin, &len), SQL_NO_DATA);
  ASSERT_EQ(Get(1, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "jklmnopqr");
  // A fixed-size value is read once, whatever an earlier cell left behind.
  SQLINTEGER n = 0;
  ASSERT_EQ(Get(2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Get(2, SQL_C_LONG, &n, 0, &len), SQL_NO_DATA);
  // Back to the first column: a new read from its start.
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "abcdefghi");
}

TEST_F(GetData, NullWithAndWithoutIndicator) {
  Row({{"N", SQL_INTEGER, VT_SLONG, 4}}, {fake::Null()});
  SQLINTEGER n = 1234;
  SQLLEN ind = 0;
  ASSERT_EQ(Get(1, SQL_C_LONG, &n, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Get(1, SQL_C_LONG, &n, 0, &ind), SQL_NO_DATA);
  TearDown();
  SetUp();
  Row({{"N", SQL_INTEGER, VT_SLONG, 4}}, {fake::Null()});
  EXPECT_EQ(Get(1, SQL_C_LONG, &n, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "22002");
}

TEST_F(GetData, BoundNullIsIndicatedAndZeroed) {
  Open();
  fake::SetColumns({{"N", SQL_INTEGER, VT_SLONG, 4}});
  fake::SetRows({{fake::Null()}});
  Execute();
  SQLINTEGER n = 99;
  SQLLEN ind = 0;
  ASSERT_EQ(Bind(1, SQL_C_LONG, &n, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(n, 0);
}

TEST_F(GetData, DefaultCTypeByVersion) {
  const std::vector<fake::Column> cols = {{"D", SQL_DATE, VT_DATE, 10}, {"W", SQL_WVARCHAR, VT_WSTRING, 10}};
  SQL_DATE_STRUCT d{2024, 2, 29};
  const std::string dateBytes(reinterpret_cast<const char *>(&d), sizeof d);
  const std::string wide("h\0i\0", 4);
  Row(cols, {fake::Text(dateBytes), fake::Text(wide)});
  EXPECT_EQ(GetColumnCType(stmt, 1, SQL_C_DEFAULT), SQL_C_TYPE_DATE);
  EXPECT_EQ(GetColumnCType(stmt, 2, SQL_C_DEFAULT), SQL_C_WCHAR);
  TearDown();
  SetUp();
  Row(cols, {fake::Text(dateBytes), fake::Text(wide)}, SQL_OV_ODBC2);
  EXPECT_EQ(GetColumnCType(stmt, 1, SQL_C_DEFAULT), SQL_C_DATE);
  char text[10];
  SQLLEN len = 0;
  ASSERT_EQ(Get(2, SQL_C_DEFAULT, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "hi");
  SQL_DATE_STRUCT out{};
  ASSERT_EQ(Get(1, SQL_C_DEFAULT, &out, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(len, 6);
}

// BIGINT into SQL_C_BINARY is an 8-byte integer, never written past a
// shorter buffer.
TEST_F(GetData, BigintIntoBinary) {
  Row({{"B", SQL_BIGINT, VT_STRING, 20}}, {fake::Text("-9000000000")});
  SQLBIGINT v = 0;
  SQLLEN len = 0;
  ASSERT_EQ(Get(1, SQL_C_BINARY, &v, sizeof v, &len), SQL_SUCCESS);
  EXPECT_EQ(v, -9000000000LL);
  EXPECT_EQ(len, 8);
  TearDown();
  SetUp();
  Row({{"B", SQL_BIGINT, VT_STRING, 20}}, {fake::Text("-9000000000")});
  unsigned char small[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Get(1, SQL_C_BINARY, small, 4, &len), SQL_ERROR);
  EXPECT_EQ(State(), "22003");
  EXPECT_EQ(small[4], 5);
  EXPECT_EQ(small[0], 1);
}

TEST_F(GetData, DeferredValueLengthOnlyWithEmptyBuffer) {
  Row({{"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}}, {fake::Deferred(k25)});
  char buf[4] = "xyz";
  SQLLEN len = 0;
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 25);
  EXPECT_STREQ(buf, "xyz");
  // The value is still whole for a buffer that takes it.
  char all[30];
  ASSERT_EQ(Get(1, SQL_C_CHAR, all, sizeof all, &len), SQL_SUCCESS);
  EXPECT_EQ(std::string(all), k25);
}

// A piece read during which a failover completed (183) is the value; the
// call reports IM500 and the application's event 16.
decltype(DrvOps::DRV_GetDataChunk) g_fakeChunk = nullptr;
int32_t ChunkThenFailover(DrvHandle cursor, int32_t column, int32_t row, int32_t maxBytes, void **piece,
                          int32_t *size, int32_t *valueType, int32_t *left) {
  int32_t rc = g_fakeChunk(cursor, column, row, maxBytes, piece, size, valueType, left);
  return rc == 0 ? E_IM500 : rc;
}
int g_failoverEvent = 0;
int RecordFailover(int event, void *, int) {
  g_failoverEvent = event;
  return 0;
}

TEST_F(GetData, CompletedFailoverDuringAPieceKeepsIt) {
  Row({{"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}}, {fake::Deferred(k25)});
  DrvOps *table = stmt->drv->table;
  g_fakeChunk = table->DRV_GetDataChunk;
  table->DRV_GetDataChunk = ChunkThenFailover;
  StmtConnLoad(stmt)->failoverCallback = RecordFailover;
  g_failoverEvent = 0;
  char all[30];
  SQLLEN len = 0;
  EXPECT_EQ(Get(1, SQL_C_CHAR, all, sizeof all, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(all), k25);
  EXPECT_EQ(g_failoverEvent, 16);
  StmtConnLoad(stmt)->failoverCallback = nullptr;
  table->DRV_GetDataChunk = g_fakeChunk;
}

// The agent says NULL (total -1) for a deferred value: NULL on the first
// call, no data on the next.
TEST_F(GetData, DeferredNull) {
  Row({{"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}}, {fake::Null()});
  stmt->fetched.cols[0].indicators[0] = kIndDeferred;
  char buf[10];
  SQLLEN ind = 0;
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_NO_DATA);
}

// An empty value left with the agent is an empty value, not "no data".
TEST_F(GetData, DeferredEmptyValue) {
  Row({{"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}}, {fake::Deferred("")});
  char buf[10] = "x";
  SQLLEN len = -5;
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
}

// Pieces of a binary value read as text are sized to the hexadecimal digits
// the buffer takes: no byte is skipped between calls.
TEST_F(GetData, DeferredBinaryAsHexNeverSkipsAByte) {
  Row({{"B", SQL_LONGVARBINARY, VT_LONGBINARY, 100000}}, {fake::Deferred(std::string("\x01\x02\x03\x04\x05", 5))});
  char buf[6];
  SQLLEN len = 0;
  std::string all;
  SQLRETURN rc;
  while ((rc = Get(1, SQL_C_CHAR, buf, sizeof buf, &len)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    all += buf;
  }
  EXPECT_EQ(all, "0102030405");
  // Wide hexadecimal text likewise.
  TearDown();
  SetUp();
  Row({{"B", SQL_LONGVARBINARY, VT_LONGBINARY, 100000}}, {fake::Deferred(std::string("\x0a\x0b\x0c", 3))});
  SQLWCHAR w[4];
  std::basic_string<SQLWCHAR> wide;
  while ((rc = Get(1, SQL_C_WCHAR, w, sizeof w, &len)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    wide += w;
  }
  EXPECT_EQ(wide, Utf16("0A0B0C"));
}

// A piece cut inside a character fills the buffer with its first bytes and
// hands out the rest on the next call, as ODBC has it.
TEST_F(GetData, DeferredPieceSplittingACharacterLosesNothing) {
  const std::string value = "ab\xE2\x82\xAC";  // "ab€"
  Row({{"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}}, {fake::Deferred(value)});
  char buf[4];
  SQLLEN len = 0;
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "ab\xE2");
  EXPECT_EQ(len, 5);
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "\x82\xAC");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
}

TEST_F(GetData, ArdTypeNeedsARecord) {
  Row({{"N", SQL_INTEGER, VT_SLONG, 4}, {"M", SQL_INTEGER, VT_SLONG, 4}}, {fake::I32(7), fake::I32(8)});
  SQLINTEGER n = 0;
  SQLLEN len = 0;
  EXPECT_EQ(Get(2, SQL_ARD_TYPE, &n, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY003");
  // With a record its type is used.
  ASSERT_EQ(SQLSetDescField(reinterpret_cast<SQLHDESC>(static_cast<uintptr_t>(stmt->ard->handle)), 1,
                            SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_LONG), 0),
            SQL_SUCCESS);
  ASSERT_EQ(Get(1, SQL_ARD_TYPE, &n, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(n, 7);
}

TEST_F(GetData, Refusals) {
  Row({{"N", SQL_INTEGER, VT_SLONG, 4}}, {fake::I32(7)});
  SQLINTEGER n = 0;
  SQLLEN len = 0;
  const struct {
    SQLUSMALLINT col;
    SQLSMALLINT cType;
    void *data;
    SQLLEN bufLen;
    const char *state;
  } cases[] = {
      {2, SQL_C_LONG, &n, 0, "07009"},           // beyond the result
      {0, SQL_C_BINARY, &n, 8, "07009"},         // bookmarks are off
      {1, SQL_C_LONG, nullptr, 0, "HY009"},      // no buffer
      {1, SQL_C_CHAR, &n, -1, "HY090"},          // negative length
      {1, 12345, &n, 4, "07006"},                // not a C type
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(Get(c.col, c.cType, c.data, c.bufLen, &len), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
  }
}

// A call refused for a missing buffer or indicator leaves the value to read.
TEST_F(GetData, RefusedCallLosesNothing) {
  Row({{"V", SQL_VARCHAR, VT_STRING, 30}, {"N", SQL_INTEGER, VT_SLONG, 4}}, {fake::Text("abc"), fake::Null()});
  char buf[10];
  SQLLEN len = 0;
  EXPECT_EQ(Get(1, SQL_C_CHAR, nullptr, 10, &len), SQL_ERROR);
  ASSERT_EQ(Get(1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "abc");
  SQLINTEGER n = 0;
  EXPECT_EQ(Get(2, SQL_C_LONG, &n, 0, nullptr), SQL_ERROR);
  ASSERT_EQ(Get(2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
}

// A conversion that fails hands nothing out: the cell, or the first piece of
// a deferred value, is read again with another C type.
TEST_F(GetData, FailedConversionLeavesTheValueReadable) {
  Row({{"V", SQL_VARCHAR, VT_STRING, 30}, {"L", SQL_LONGVARCHAR, VT_LONGCHAR, 100000}},
      {fake::Text("abc"), fake::Deferred(k25)});
  for (SQLUSMALLINT col : {1, 2}) {
    SCOPED_TRACE(col);
    SQLINTEGER n = 0;
    SQLLEN len = 0;
    EXPECT_EQ(Get(col, SQL_C_LONG, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(Get(col, SQL_C_GUID, &n, 0, &len), SQL_ERROR);  // and again
    char buf[30];
    ASSERT_EQ(Get(col, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, col == 1 ? "abc" : k25.c_str());
    EXPECT_EQ(Get(col, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
  }
}

TEST_F(GetData, BeforeAnyRowIsInvalidCursorState) {
  Open();
  IntTextRows(1);
  Execute();
  SQLINTEGER n = 0;
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &n, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
  EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &n, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
}

// The bookmark of a row is its absolute number as an 8-byte integer; a binary
// buffer shorter than that is refused.
TEST_F(GetData, Bookmark) {
  Open();
  IntTextRows(1);
  Execute();
  stmt->cursor.useBookmarks = SQL_UB_VARIABLE;
  stmt->cursor.cursorType = SCS_STATIC;
  stmt->cursor.position = 1;
  stmt->cursor.firstRow = 41;
  ::Rowset *rs = nullptr;
  ASSERT_EQ(RowsetNew(&rs, 1), 0);
  rs->status[0] = SQL_ROW_SUCCESS;
  stmt->cursor.rowset = rs;
  unsigned char small[8] = {};
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(hstmt, 0, SQL_C_BINARY, small, 4, &len), SQL_ERROR);
  EXPECT_EQ(State(), "22003");
  EXPECT_EQ(small[0], 0);
  SQLBIGINT mark = 0;
  ASSERT_EQ(SQLGetData(hstmt, 0, SQL_C_BINARY, &mark, sizeof mark, &len), SQL_SUCCESS);
  EXPECT_EQ(mark, 41);
  EXPECT_EQ(len, 8);
  SQLUBIGINT umark = 0;
  ASSERT_EQ(SQLGetData(hstmt, 0, SQL_C_UBIGINT, &umark, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(umark, 41u);
  SQLINTEGER wrong = 0;
  EXPECT_EQ(SQLGetData(hstmt, 0, SQL_C_LONG, &wrong, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY003");
  // A row in error has no position to read.
  rs->status[0] = SQL_ROW_ERROR;
  EXPECT_EQ(SQLGetData(hstmt, 0, SQL_C_UBIGINT, &umark, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
}

// A whole number kept binary (VT_SBIGINT) reads in every C type as its exact
// text in a text cell does: the same returns, SQLSTATEs, bytes and lengths,
// call after call when a small buffer takes it in parts. Each type's edges,
// 2^53 + 1 (which a double rounds) and the ends of 18 digits.
TEST_F(GetData, WholeNumberCellReadsAsItsText) {
  const int64_t values[] = {0,          1,           -1,          127,         128,         -128,
                            -129,       255,         256,         32767,       32768,       -32768,
                            -32769,     65535,       65536,       2147483647,  2147483648,  -2147483648LL,
                            -2147483649LL, 4294967295, 4294967296, 9007199254740993, 999999999999999999,
                            -999999999999999999};
  const struct {
    SQLSMALLINT cType;
    SQLLEN len;
  } reads[] = {{SQL_C_CHAR, 64},   {SQL_C_CHAR, 20},     {SQL_C_CHAR, 19},     {SQL_C_CHAR, 5},
               {SQL_C_CHAR, 1},    {SQL_C_CHAR, 0},      {SQL_C_WCHAR, 64},    {SQL_C_WCHAR, 7},
               {SQL_C_BINARY, 64}, {SQL_C_BINARY, 3},    {SQL_C_SLONG, 4},     {SQL_C_ULONG, 4},
               {SQL_C_SSHORT, 2},  {SQL_C_USHORT, 2},    {SQL_C_STINYINT, 1},  {SQL_C_UTINYINT, 1},
               {SQL_C_BIT, 1},     {SQL_C_SBIGINT, 8},   {SQL_C_UBIGINT, 8},   {SQL_C_DOUBLE, 8},
               {SQL_C_FLOAT, 4},   {SQL_C_NUMERIC, 19},  {SQL_C_DEFAULT, 0},   {SQL_C_TYPE_DATE, 6},
               {SQL_C_GUID, 16}};
  Open();
  WholeAndTextRows(std::vector<int64_t>(std::begin(values), std::end(values)));
  // Every call on one column until it says no more: what came back.
  auto readAll = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return GetDataCalls(col, cType, len); };
  for (const auto &rd : reads) {
    SCOPED_TRACE(testing::Message() << "C type " << rd.cType << ", buffer " << rd.len);
    Execute();
    for (const int64_t v : values) {
      SCOPED_TRACE(v);
      ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
      const auto binary = readAll(1, rd.cType, rd.len);
      EXPECT_EQ(binary, readAll(2, rd.cType, rd.len));
    }
    ASSERT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// The numbers a VT_SCALED cell holds: each C type's edges, fractions (as
// integers they answer 01S07), 2^53 + 1 whole and scaled (a double rounds
// both), powers of ten beyond any integer and beyond the exact doubles, the
// smallest and longest texts the agent keeps binary, and the texts it keeps
// for the rest.
const ScaledValue kScaledValues[] = {
    {0, 0, nullptr},           {1, 0, nullptr},           {-1, 0, nullptr},
    {125, -2, nullptr},        {-5, -3, nullptr},         {12, 3, nullptr},
    {127, 0, nullptr},         {-129, 0, nullptr},        {65535, 0, nullptr},
    {2147483647, 0, nullptr},  {2147483648, 0, nullptr},  {-2147483649LL, 0, nullptr},
    {4294967296, 0, nullptr},  {25, -1, nullptr},         {-25, -1, nullptr},
    {9007199254740993, 0, nullptr}, {9007199254740993, -3, nullptr}, {-9007199254740993, -16, nullptr},
    {9223372036854775, 3, nullptr}, {922337203685477581, 1, nullptr}, {1, 18, nullptr},
    {1, 19, nullptr},          {123, 20, nullptr},        {1, 22, nullptr},
    {1, -22, nullptr},         {3, -21, nullptr},         {999999999999999999, -18, nullptr},
    {-123456789012345678, -5, nullptr},
    {0, 0, "12345678901234567890123456789012345678"},     {0, 0, "-0.000000000000000000000000012345"},
    {0, 0, "1E-130"},          {0, 0, "-1.5E+100"},
};

// A number kept binary (VT_SCALED) reads in every C type as its exact text
// in a text cell does: the same returns, SQLSTATEs, bytes and lengths, call
// after call when a small buffer takes it in parts; a cell that keeps the
// text reads as that text.
TEST_F(GetData, ScaledNumberCellReadsAsItsText) {
  const struct {
    SQLSMALLINT cType;
    SQLLEN len;
  } reads[] = {{SQL_C_CHAR, 64},   {SQL_C_CHAR, 20},     {SQL_C_CHAR, 5},       {SQL_C_CHAR, 1},
               {SQL_C_WCHAR, 64},  {SQL_C_WCHAR, 7},     {SQL_C_BINARY, 64},    {SQL_C_SLONG, 4},
               {SQL_C_ULONG, 4},   {SQL_C_SSHORT, 2},    {SQL_C_UTINYINT, 1},   {SQL_C_BIT, 1},
               {SQL_C_SBIGINT, 8}, {SQL_C_UBIGINT, 8},   {SQL_C_DOUBLE, 8},     {SQL_C_FLOAT, 4},
               {SQL_C_NUMERIC, 19}, {SQL_C_DEFAULT, 0},  {SQL_C_TYPE_DATE, 6}};
  Open();
  ScaledAndTextRows(std::vector<ScaledValue>(std::begin(kScaledValues), std::end(kScaledValues)));
  auto readAll = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) { return GetDataCalls(col, cType, len); };
  for (const auto &rd : reads) {
    SCOPED_TRACE(testing::Message() << "C type " << rd.cType << ", buffer " << rd.len);
    Execute();
    for (const ScaledValue &v : kScaledValues) {
      SCOPED_TRACE(testing::Message() << v.m << "E" << v.e << (v.text ? v.text : ""));
      ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
      const auto scaled = readAll(1, rd.cType, rd.len);
      EXPECT_EQ(scaled, readAll(2, rd.cType, rd.len));
    }
    ASSERT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// A number read as text is never cut inside its whole part: "30" for 300
// would be another number. A buffer one short of the sign, the digits before
// the point and the terminator answers 22003 and leaves the value to be read
// again; from there on only fraction digits are cut (01004), and the next
// call hands out the rest. The same holds for a bound column.
TEST_F(GetData, NumberTextIsCutOnlyInItsFraction) {
  struct Case {
    const char *text;
    size_t whole;  // characters that must fit before the terminator
  };
  const Case cases[] = {{"300", 3}, {"-1234.567", 5}, {".5", 0}, {"-.25", 1}, {"-1.5E+100", 9}};
  Open();
  fake::SetColumns({{"N", SQL_DECIMAL, VT_VARCHAR2, 40}});
  for (const Case &c : cases) {
    for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      const SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
      const SQLLEN least = SQLLEN(c.whole + 1) * unit;
      for (SQLLEN len = least - unit; len <= least + unit; len += unit) {
        // A buffer for the terminator alone only tells the length.
        if (len <= 0 || (len == unit && len >= least)) continue;
        SCOPED_TRACE(testing::Message() << c.text << ", C type " << cType << ", buffer " << len);
        fake::SetRows({{fake::Text(c.text)}});
        Execute();
        ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
        const auto calls = GetDataCalls(1, cType, len);
        if (len < least) {
          ASSERT_EQ(calls.size(), 1u);
          EXPECT_EQ(calls[0].substr(0, 9), "-1 22003 ");
          // Refused, not read: the whole value is there for a larger buffer.
          char whole[48] = {};
          SQLLEN ind = 0;
          EXPECT_EQ(Get(1, SQL_C_CHAR, whole, sizeof whole, &ind), SQL_SUCCESS);
          EXPECT_STREQ(whole, c.text);
        } else {
          // The pieces make the text again, each ending at the buffer's end.
          std::string joined;
          for (const std::string &call : calls) {
            const size_t at = call.find(' ', call.find(' ') + 1) + 1;
            const size_t at2 = call.find(' ', at) + 1;
            const std::string bytes = call.substr(at2);
            for (size_t i = 0; i + unit <= bytes.size(); i += size_t(unit)) {
              if (bytes[i] == 0 && (unit == 1 || bytes[i + 1] == 0)) break;
              joined += bytes[i];
            }
          }
          EXPECT_EQ(joined, c.text);
        }
        ASSERT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
      }
    }
  }
  // Bound: the row's fetch answers 22003, as SQLGetData does.
  fake::SetRows({{fake::Text("300")}});
  EXPECT_EQ(RowByRowBytes(1, SQL_C_CHAR, 3, 1).substr(0, 9), "-1 22003 ");
}

// A NUMBER's exact text read as a double is the double nearest to it: on
// both sides of the limits of the short decimal readings (eight digits on
// each side of the point, 15 significant digits, 22 after the point), with
// leading and trailing zeros, with 20 digits that make a multiple of 2^64 (a
// 64-bit sum of them wraps to zero), and in the forms those readings leave
// to the full one.
TEST_F(GetData, NumberTextReadsAsTheNearestDouble) {
  const char *const texts[] = {"0", "-0", "0.1", "-0.3", "12345.25", "0.000123", "100.500",
                               "123456789012345", "1234567890123456", "999999999999999.9", "-99999999999999.99",
                               "0.0000000000000000000001", "0.00000000000000000000001", "1.0000000000000000000000",
                               "9007199254740993", "4503599627370497.5", "1.7976931348623157", "123456.789012345",
                               "18446744073709551616", "-1844674407370955161.6", "0.36893488147419103232",
                               "12345678.12345678", "-99999999.99999999", "90071992.54740993", "123456789.5",
                               "5.", ".5", "-.5", "1E-5", "-2.5E+10"};
  Open();
  fake::SetColumns({{"N", SQL_DECIMAL, VT_VARCHAR2, 40}});
  std::vector<fake::Row> rows;
  for (const char *t : texts) rows.push_back({fake::Text(t)});
  fake::SetRows(rows);
  Execute();
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    double got = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(Get(1, SQL_C_DOUBLE, &got, sizeof got, &ind), SQL_SUCCESS);
    const double want = std::strtod(t, nullptr);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " != " << want;
    EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof got));
  }
}

// SQLGetData settles how it reads each column once per fetch block: a
// block the agent lays out otherwise than the one before (a number kept
// whole in one, as its text in the next) is read by its own layout, row
// after row read the same way.
TEST_F(GetData, EachFetchBlockIsReadByItsOwnLayout) {
  Open();
  conn->cn_fetchSize = 1;  // a block per row
  const std::vector<fake::Column> whole = {{"N", SQL_DECIMAL, VT_SBIGINT, 8}};
  const std::vector<fake::Column> text = {{"N", SQL_DECIMAL, VT_VARCHAR2, 64}};
  const struct {
    const std::vector<fake::Column> *layout;
    int64_t value;
  } rows[] = {{&whole, 7}, {&text, 8}, {&text, -10}, {&whole, -9}, {&text, 11}, {&whole, 12}};
  std::vector<fake::Row> cells;
  for (const auto &r : rows) {
    const std::string digits = std::to_string(r.value);
    cells.push_back({fake::Text(r.layout == &whole ? std::string(reinterpret_cast<const char *>(&r.value), 8) : digits)});
  }
  fake::SetColumns(whole);
  fake::SetRows(cells);
  Execute();
  for (const auto &r : rows) {
    SCOPED_TRACE(r.value);
    fake::SetColumns(*r.layout);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    SQLINTEGER got = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(Get(1, SQL_C_LONG, &got, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(got, r.value);
    EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof got));
  }
}

// The rows of one fetch block read with the C type of each column changing
// from row to row: each call reads its cell as its own C type, whichever
// the column was read as before in the block.
TEST_F(GetData, EachCallReadsItsOwnCTypeWithinABlock) {
  const auto bytes = [](auto v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); };
  const std::string wideAb("a\0b\0\0\0", 6);
  struct Read {
    SQLSMALLINT cType;
    std::string value;  // as the C type has it, its terminator included
  };
  // Columns: a whole number kept binary (7), narrow text ("12"), UTF-16 text ("ab").
  const std::vector<std::vector<Read>> rows = {
      {{SQL_C_LONG, bytes(SQLINTEGER{7})}, {SQL_C_CHAR, std::string("12\0", 3)}, {SQL_C_WCHAR, wideAb}},
      {{SQL_C_CHAR, std::string("7\0", 2)}, {SQL_C_WCHAR, std::string("1\0" "2\0\0\0", 6)}, {SQL_C_CHAR, std::string("ab\0", 3)}},
      {{SQL_C_DOUBLE, bytes(7.0)}, {SQL_C_LONG, bytes(SQLINTEGER{12})}, {SQL_C_WCHAR, wideAb}},
      {{SQL_C_LONG, bytes(SQLINTEGER{7})}, {SQL_C_CHAR, std::string("12\0", 3)}, {SQL_C_CHAR, std::string("ab\0", 3)}},
  };
  Open();
  fake::SetColumns({{"N", SQL_DECIMAL, VT_SBIGINT, 8}, {"T", SQL_VARCHAR, VT_VARCHAR2, 16}, {"W", SQL_WVARCHAR, VT_WVARCHAR4, 36}});
  const int64_t seven = 7;
  std::vector<fake::Row> cells(rows.size(), {fake::Text(bytes(seven)), fake::Text("12"), fake::Text(std::string("a\0b\0", 4))});
  fake::SetRows(cells);
  Execute();
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    for (size_t c = 0; c < rows[r].size(); ++c) {
      SCOPED_TRACE(c + 1);
      const Read &read = rows[r][c];
      alignas(8) char buf[32];
      std::memset(buf, 0x5A, sizeof buf);
      SQLLEN ind = 0;
      ASSERT_EQ(Get(static_cast<SQLUSMALLINT>(c + 1), read.cType, buf, sizeof buf, &ind), SQL_SUCCESS) << State();
      EXPECT_EQ(std::string(buf, read.value.size()), read.value);
    }
  }
}

// SQLGetData after the statement changed under the row it read from: each
// change leaves SQLGetData reading what the statement now holds (its new
// row, or a sequence or cursor-state error), never the row read before.
TEST_F(GetData, ReadsWhatTheStatementHoldsAfterEachChange) {
  struct Case {
    const char *name;
    std::function<SQLRETURN(GetData &)> change;
    SQLRETURN changeRc;
    SQLRETURN getRc;  // SQLGetData of column 1 afterwards
    SQLINTEGER value;  // its value when it succeeds
  } cases[] = {
      {"close", [](GetData &t) { return SQLFreeStmt(t.hstmt, SQL_CLOSE); }, SQL_SUCCESS, SQL_ERROR, 0},
      {"close cursor", [](GetData &t) { return SQLCloseCursor(t.hstmt); }, SQL_SUCCESS, SQL_ERROR, 0},
      {"cancel", [](GetData &t) { return SQLCancel(t.hstmt); }, SQL_SUCCESS_WITH_INFO, SQL_ERROR, 0},
      {"next row", [](GetData &t) { return SQLFetchScroll(t.hstmt, SQL_FETCH_NEXT, 0); }, SQL_SUCCESS, SQL_SUCCESS, 2},
      {"unbind", [](GetData &t) { return SQLFreeStmt(t.hstmt, SQL_UNBIND); }, SQL_SUCCESS, SQL_SUCCESS, 1},
      {"reset params", [](GetData &t) { return SQLFreeStmt(t.hstmt, SQL_RESET_PARAMS); }, SQL_SUCCESS, SQL_SUCCESS, 1},
      {"more results", [](GetData &t) { return SQLMoreResults(t.hstmt); }, SQL_NO_DATA, SQL_SUCCESS, 1},
      {"prepare",
       [](GetData &t) {
         return SQLPrepare(t.hstmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>("select n from t")), SQL_NTS);
       },
       SQL_SUCCESS, SQL_ERROR, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Open();
    fake::SetColumns({{"N", SQL_INTEGER, VT_SBIGINT, 8}, {"T", SQL_VARCHAR, VT_VARCHAR2, 16}});
    const auto whole = [](int64_t n) { return fake::Text(std::string(reinterpret_cast<const char *>(&n), 8)); };
    fake::SetRows({{whole(1), fake::Text("one")}, {whole(2), fake::Text("two")}});
    Execute();
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    char text[8];
    ASSERT_EQ(Get(2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, "one");
    EXPECT_EQ(c.change(*this), c.changeRc) << State();
    v = 0;
    EXPECT_EQ(Get(1, SQL_C_LONG, &v, 0, &ind), c.getRc) << State();
    if (c.getRc == SQL_SUCCESS) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// A length pointer inside the text buffer: SQLGetData and the bound
// column's fetch of the same cell each leave the value and its terminator
// over the length, the length's bytes the value does not cover, and the
// rest untouched, wherever in the text, at its terminator or past it the
// length lands, in each C type.
TEST_F(GetData, LengthInsideTheBufferEndsAsTheBoundColumnLeavesIt) {
  struct Case {
    fake::Column col;
    std::string cell;
    SQLSMALLINT cType;
    std::string value;  // the value as the C type has it, its terminator included
  };
  const auto wide = [](const std::string &narrow) {
    std::string w;
    for (char ch : narrow) w += std::string{ch, '\0'};
    return w;
  };
  const fake::Column narrow{"T", SQL_VARCHAR, VT_VARCHAR2, 40}, utf16{"T", SQL_WVARCHAR, VT_WVARCHAR4, 84};
  const Case cases[] = {
      {narrow, "abc", SQL_C_CHAR, std::string("abc\0", 4)},
      {narrow, "abcdefg", SQL_C_CHAR, std::string("abcdefg\0", 8)},
      {narrow, "abcdefgh", SQL_C_CHAR, std::string("abcdefgh\0", 9)},
      {narrow, "abcdefghijkl", SQL_C_CHAR, std::string("abcdefghijkl\0", 13)},
      {narrow, "abcdefghijklmnopqrstu", SQL_C_CHAR, std::string("abcdefghijklmnopqrstu\0", 22)},
      {utf16, wide("abcdefghijkl"), SQL_C_CHAR, std::string("abcdefghijkl\0", 13)},
      {utf16, wide("abcdefghijkl"), SQL_C_WCHAR, wide("abcdefghijkl") + std::string(2, '\0')},
      {utf16, wide("abcd"), SQL_C_WCHAR, wide("abcd") + std::string(2, '\0')},
  };
  for (const Case &c : cases) {
    for (size_t at : {0, 8, 16}) {
      SCOPED_TRACE(c.cell.size());
      SCOPED_TRACE(at);
      // The length counts the value's bytes without the terminator.
      const SQLLEN length = static_cast<SQLLEN>(c.value.size() - (c.cType == SQL_C_WCHAR ? 2 : 1));
      std::string expected(48, '\x5A');
      std::memcpy(&expected[at], &length, sizeof length);
      expected.replace(0, c.value.size(), c.value);
      for (int bound = 0; bound < 2; ++bound) {
        SCOPED_TRACE(bound ? "bound" : "SQLGetData");
        TearDown();
        SetUp();
        Open();
        fake::SetColumns({c.col});
        fake::SetRows({{fake::Text(c.cell)}});
        Execute();
        alignas(8) unsigned char buf[48];
        std::memset(buf, 0x5A, sizeof buf);
        auto *ind = reinterpret_cast<SQLLEN *>(buf + at);
        if (bound) {
          ASSERT_EQ(Bind(1, c.cType, buf, 40, ind), SQL_SUCCESS);
          ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
        } else {
          ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
          ASSERT_EQ(Get(1, c.cType, buf, 40, ind), SQL_SUCCESS);
        }
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), sizeof buf), expected);
      }
    }
  }
}

// The copiers these tests link check themselves: each fault planted in them
// stops the program at the first cell it spoils, whichever reader takes the
// copier (SQLGetData, a bound column, a rowset's fill), where the same cells
// read without the fault pass the check.
TEST_F(GetData, CheckedCopiersStopAtEachPlantedFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto wide = [](const std::string &narrow) {
    std::string w;
    for (char ch : narrow) w += std::string{ch, '\0'};
    return w;
  };
  struct Case {
    const char *name;
    CopierFault fault;
    fake::Column col;
    std::string cell;
    SQLSMALLINT cType;
    bool lengthInside;  // the length pointer at the buffer's start
  };
  const Case cases[] = {
      {"terminator dropped", CopierFault::kTerminatorDropped, {"T", SQL_VARCHAR, VT_VARCHAR2, 40}, "abc", SQL_C_CHAR,
       false},
      {"sign lost", CopierFault::kSignLost, {"N", SQL_DECIMAL, VT_VARCHAR2, 40}, "-12.5", SQL_C_DOUBLE, false},
      {"length inside not copied over", CopierFault::kLengthNotRecopied, {"T", SQL_WVARCHAR, VT_WVARCHAR4, 84},
       wide("abcdefghijkl"), SQL_C_CHAR, true},
      {"length one short", CopierFault::kLengthOneShort, {"T", SQL_WVARCHAR, VT_WVARCHAR4, 84}, wide("abcd"),
       SQL_C_WCHAR, false},
  };
  enum Reader { kGetData, kBound, kRowset };
  const auto read = [&](const Case &c, Reader reader) -> SQLRETURN {
    TearDown();
    SetUp();
    Open();
    fake::SetColumns({c.col});
    fake::SetRows({{fake::Text(c.cell)}, {fake::Text(c.cell)}});
    Execute();
    alignas(8) static unsigned char buf[2][40];
    static SQLLEN lengths[2];
    std::memset(buf, 0x5A, sizeof buf);
    SQLLEN *ind = c.lengthInside ? reinterpret_cast<SQLLEN *>(buf[0]) : lengths;
    if (reader == kGetData) {
      if (SQLFetch(hstmt) != SQL_SUCCESS) return SQL_ERROR;
      return Get(1, c.cType, buf[0], sizeof buf[0], ind);
    }
    if (reader == kRowset) RowsetSize(2);
    if (Bind(1, c.cType, buf[0], sizeof buf[0], ind) != SQL_SUCCESS) return SQL_ERROR;
    return SQLFetch(hstmt);
  };
  for (const Case &c : cases) {
    for (Reader reader : {kGetData, kBound, kRowset}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(reader == kGetData ? "SQLGetData" : reader == kBound ? "bound" : "rowset");
      EXPECT_EQ(read(c, reader), SQL_SUCCESS);
      EXPECT_DEATH(
          {
            PlantCopierFault(c.fault);
            read(c, reader);
          },
          "KVD_CHECK_ROADS: the quick copy");
    }
  }
}

}  // namespace
}  // namespace fetchtest
