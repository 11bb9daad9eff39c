// SQLExecute: the parameter Dataset, how it reaches the agent, and the
// completion of an execute.
#include <cstring>
#include <functional>

#include "odbc/data/appval.h"
#include "odbc/data/execute.h"
#include "odbc/desc.h"
#include "odbc/stmt.h"
#include "param_fixture.h"

namespace pt {
namespace {

struct ExecTest : ParamTest {
  // Starts at a value no execute would report, so a test that expects 0 shows the execute really
  // wrote the count.
  SQLULEN processed = 12345;
  // The IPD status array. Array() points the statement at it, so paramsets used with it stay
  // within its 16 entries.
  uint16_t status[16] = {};
  // The APD operation array. Its zeroed entries are SQL_PARAM_PROCEED, so only the rows Array()
  // marks are ignored. A mark stays set for the rest of the test, because nothing clears it.
  uint16_t ops[16] = {};

  // A fresh statement prepared on the generic road (no agent data at
  // execution) for a query of the rows 7 and 8, its one text parameter
  // bound to text and ind.
  void FreshQueryOfTwoRows(char *text, SQLLEN *ind) {
    // Rebuilding the fixture throws away whatever an earlier loop pass left on the statement, such
    // as an open result or a pending dialogue.
    TearDown();
    SetUp();
    // Clearing this before Prepare makes the statement take the generic road for data at
    // execution.
    conn->cn_hasV2DAE = 0;
    Prepare({""}, true);
    // The fake agent answers the query with one integer column of rows 7 and 8. The tests read
    // these values back to tell the old result from a new one.
    fake::SetColumns({{"N", SQL_INTEGER, VT_SLONG, 4}});
    fake::SetRows({{fake::I32(7)}, {fake::I32(8)}});
    // The binding keeps the ind pointer, not its value. A caller can later set *ind to
    // SQL_DATA_AT_EXEC and the next SQLExecute sees the change without a new bind.
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 0, ind),
              SQL_SUCCESS);
  }

  // A paramset of n rows with the processed count and status array, and
  // the operation array when ignore is given (row indexes to ignore).
  void Array(uint64_t n, std::initializer_list<int> ignore = {}) {
    // The paramset size is written straight into the statement rather than through SQLSetStmtAttr.
    // Tests later put it back to 1 the same way.
    stmt->paramsetSize = n;
    stmt->rowsProcessed = &processed;
    stmt->ipd->arrayStatus = status;
    // With no rows to ignore, the operation array pointer is left as it was. A test that called
    // Array with an ignore list keeps that list in force on later Array calls.
    if (ignore.size()) {
      for (int r : ignore) ops[r] = SQL_PARAM_IGNORE;
      stmt->apd->arrayStatus = ops;
    }
    // Every status entry starts at 99, a value no status has. An entry the execute did not write
    // is therefore caught.
    for (auto &s : status) s = 99;
  }

  // Returns the latest hand-over to the agent. When there is none, it records a failure and
  // returns a static empty Handover, so callers can index it without crashing.
  const Handover &Last() {
    EXPECT_FALSE(Handovers().empty());
    static Handover none;
    return Handovers().empty() ? none : Handovers().back();
  }

  int Calls(int slot) { return fake::CallCount(slot); }
};

// With no markers, the plain Execute slot is called alone: no Dataset and no parameter values go
// down. The processed count is still written, as 0.
TEST_F(ExecTest, StatementWithoutParametersExecutesAlone) {
  Prepare({});
  Array(1);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(Calls(SLOT_DRV_Execute), 1);
  EXPECT_EQ(Calls(SLOT_DRV_ExecDirect), 0);
  EXPECT_EQ(Calls(SLOT_DRV_SetParams), 0);
  EXPECT_EQ(processed, 0u);
  EXPECT_TRUE(stmt->flags & STMTF_RESULT_OPEN);
  EXPECT_EQ(stmt->state, STMT_PREPARED);
}

// Five rows with rows 1 and 3 ignored. The Dataset carries only rows 0, 2 and 4, packed in order
// (10, 30, 50). The processed count counts those three, and the ignored rows get SQL_PARAM_UNUSED.
TEST_F(ExecTest, IgnoredRowsAreLeftOutAndReportedUnused) {
  Prepare({""});
  SQLINTEGER v[5] = {10, 20, 30, 40, 50};
  // An indicator of 0 means "not NULL". For a fixed-length C type the length itself is not used.
  SQLLEN ind[5] = {};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, ind), SQL_SUCCESS);
  Array(5, {1, 3});
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  const Handover &h = Last();
  // Once the statement has parameters, it goes down through ExecDirect with the Dataset, not
  // through Execute.
  EXPECT_EQ(h.slot, SLOT_DRV_ExecDirect);
  ASSERT_EQ(h.rows, 3);
  ASSERT_EQ(h.cols.size(), 1u);
  EXPECT_EQ(h.cols[0].type, VT_SLONG);
  int32_t got[3];
  // Cells hold the raw bytes of the value. They are copied out with memcpy because the string data
  // need not be aligned for an int32_t.
  for (int r = 0; r < 3; ++r) memcpy(&got[r], h.cols[0].cells[r].bytes.data(), 4);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 30);
  EXPECT_EQ(got[2], 50);
  EXPECT_EQ(processed, 3u);
  const uint16_t want[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED,
                            SQL_PARAM_SUCCESS};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(status[r], want[r]) << r;
}

// When every row is ignored, no agent call is made at all. The execute still succeeds, with 0
// processed and each row SQL_PARAM_UNUSED.
TEST_F(ExecTest, EveryRowIgnoredRunsNothing) {
  Prepare({""});
  SQLINTEGER v[2] = {1, 2};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  Array(2, {0, 1});
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  EXPECT_EQ(Calls(SLOT_DRV_ExecDirect) + Calls(SLOT_DRV_Execute), 0);
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(status[0], SQL_PARAM_UNUSED);
  EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
}

// A query sends all three rows in one Dataset. Yet it reports one set processed, and row 0's
// outcome as unavailable.
TEST_F(ExecTest, QueryWithAParamsetReportsOneRowProcessed) {
  Prepare({""}, /*isSelect=*/true);
  SQLINTEGER v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  Array(3);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  EXPECT_EQ(Last().rows, 3);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
}

// One parameter of each C type, one row: the value type, element size and
// bytes that reach the agent.
TEST_F(ExecTest, EachCTypeTravelsAsItsValueType) {
  // Several values sit at the edge of their type: a u32 above the signed range, the largest u64,
  // and a 64-bit value with more digits than a double holds. These travel as text so that no digit
  // is lost.
  SQLINTEGER i32 = -42;
  SQLSMALLINT i16 = -7;
  SQLREAL f32 = 1.5f;
  SQLDOUBLE f64 = 2.25;
  SQLCHAR u8 = 200, bit = 1;
  SQLSCHAR s8 = -100;
  SQLUINTEGER u32 = 4000000000u;
  SQLUSMALLINT u16 = 65000;
  SQLBIGINT s64 = -9007199254740993LL;
  SQLUBIGINT u64 = 18446744073709551615ULL;
  // SQL_DATE_STRUCT and SQL_TIME_STRUCT are three 16-bit fields, 6 bytes each.
  // SQL_TIMESTAMP_STRUCT adds three more shorts and a 32-bit fraction, for 16 bytes. These sizes
  // are the element sizes expected below.
  SQL_DATE_STRUCT date{2001, 2, 3};
  SQL_TIME_STRUCT time{4, 5, 6};
  SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 7};
  SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  SQL_NUMERIC_STRUCT num{5, 2, 1, {0x39, 0x30}};  // 123.45
  char text[] = "hello";
  // Five UTF-16 units take 10 bytes. The wide text column is 12 bytes wide, and the expected cell
  // is those 10 bytes followed by a two-byte terminator.
  char16_t wide[] = u"h\u00e9llo";
  unsigned char bin[] = {0, 1, 2};
  char hex[] = "4142";
  // Builds the expected cell from the object's own bytes, so fixed-size values compare byte for
  // byte with what the agent received.
  auto raw = [](const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); };
  struct Case {
    SQLSMALLINT cType, sqlType;
    void *data;
    SQLLEN len;  // the length/indicator value
    int32_t type;
    // The element size the agent column declares. Text columns include the terminator: "hello" by
    // SQL_NTS gives 6, and the first 3 characters give 4.
    uint32_t size;
    std::string bytes;  // the defined bytes, or for text types the text
  } cases[] = {
      {SQL_C_LONG, SQL_INTEGER, &i32, 0, VT_SLONG, 4, raw(&i32, 4)},
      {SQL_C_SSHORT, SQL_SMALLINT, &i16, 0, VT_SSHORT, 2, raw(&i16, 2)},
      {SQL_C_FLOAT, SQL_REAL, &f32, 0, VT_FLOAT, 4, raw(&f32, 4)},
      {SQL_C_DOUBLE, SQL_DOUBLE, &f64, 0, VT_DOUBLE, 8, raw(&f64, 8)},
      {SQL_C_UTINYINT, SQL_TINYINT, &u8, 0, VT_UTINYINT, 1, raw(&u8, 1)},
      {SQL_C_STINYINT, SQL_TINYINT, &s8, 0, VT_STINYINT, 1, raw(&s8, 1)},
      {SQL_C_BIT, SQL_BIT, &bit, 0, VT_BIT, 1, raw(&bit, 1)},
      {SQL_C_ULONG, SQL_INTEGER, &u32, 0, VT_ULONG, 4, raw(&u32, 4)},
      {SQL_C_USHORT, SQL_SMALLINT, &u16, 0, VT_USHORT, 2, raw(&u16, 2)},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, VT_DATE, 6, raw(&date, 6)},
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, 0, VT_TIME, 6, raw(&time, 6)},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, 0, VT_TIMESTAMP, 16, raw(&ts, 16)},
      {SQL_C_SBIGINT, SQL_BIGINT, &s64, 0, VT_CHAR, 32, "-9007199254740993"},
      {SQL_C_UBIGINT, SQL_BIGINT, &u64, 0, VT_CHAR, 32, "18446744073709551615"},
      {SQL_C_GUID, SQL_GUID, &guid, 0, VT_CHAR, 36, "12345678-9ABC-DEF0-0102-030405060708"},
      {SQL_C_NUMERIC, SQL_NUMERIC, &num, 0, VT_CHAR, kNumericTextWidth, "123.45"},
      {SQL_C_CHAR, SQL_VARCHAR, text, SQL_NTS, VT_CHAR, 6, "hello"},
      {SQL_C_CHAR, SQL_VARCHAR, text, 3, VT_CHAR, 4, "hel"},
      {SQL_C_WCHAR, SQL_WVARCHAR, wide, SQL_NTS, VT_WCHAR, 12, raw(wide, 10) + std::string(2, '\0')},
      {SQL_C_BINARY, SQL_VARBINARY, bin, 3, VT_VARBIN4, 11, raw(bin, 3)},
      {SQL_C_CHAR, SQL_BINARY, hex, SQL_NTS, VT_BINARY, 2, "AB"},
  };
  // Among the text cases, four hex digits bound to SQL_BINARY travel as two bytes of VT_BINARY,
  // not as text.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cType);
    // Re-preparing and clearing the hand-overs for each case makes Last() this case's execute
    // only.
    Prepare({""});
    Handovers().clear();
    // The binding keeps &ind. The copy must therefore stay alive until the execute in the same
    // pass has read it.
    SQLLEN ind = c.len;
    // Every case binds with column size 5 and decimal digits 2. The expected sizes show these do
    // not change the element size of the fixed types.
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 5, 2, c.data, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
    const Handover &h = Last();
    ASSERT_EQ(h.cols.size(), 1u);
    EXPECT_EQ(h.cols[0].type, c.type);
    EXPECT_EQ(h.cols[0].size, c.size);
    ASSERT_EQ(h.cols[0].cells.size(), 1u);
    EXPECT_EQ(h.cols[0].cells[0].indicator, 0);
    const std::string &got = h.cols[0].cells[0].bytes;
    // Text cells are compared through TextOf, and every other cell byte for byte against the
    // expected bytes.
    EXPECT_EQ(c.type == VT_CHAR ? TextOf(h.cols[0].cells[0]) : got, c.bytes);
  }
}

TEST_F(ExecTest, NumericKeepsEveryDigit) {
  Prepare({""});
  // 10^38 - 1 with scale 10: far beyond a double's 17 digits.
  const unsigned __int128 big = (static_cast<unsigned __int128>(0x4B3B4CA85A86C47AULL) << 64) | 0x098A223FFFFFFFFFULL;
  // In SQL_NUMERIC_STRUCT a sign of 0 means negative, so the expected text starts with '-'. A
  // scale of 10 puts ten digits after the point.
  SQL_NUMERIC_STRUCT num{38, 10, 0, {}};
  // The value field is little-endian. Byte i takes bits 8i to 8i+7 of the 128-bit value.
  for (int i = 0; i < 16; ++i) num.val[i] = static_cast<SQLCHAR>(big >> (8 * i));
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 38, 10, &num, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  // 28 digits before the point and 10 after: all 38 digits of the precision, kept exactly as text.
  EXPECT_EQ(TextOf(Last().cols[0].cells[0]), "-9999999999999999999999999999.9999999999");
}

// Character data bound to a binary SQL type is read as hex text and decoded: "4142" gives two
// bytes, and "00FF10" gives three bytes including a zero byte.
TEST_F(ExecTest, HexTextForBinaryColumns) {
  Prepare({""});
  // Each row is an 8-byte element, matching the buffer length passed as the column-wise stride.
  char hex[3][8] = {"4142", "", "00FF10"};
  SQLLEN len[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 10, 0, hex, 8, len), SQL_SUCCESS);
  Array(3);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  const RecCol &col = Last().cols[0];
  EXPECT_EQ(col.type, VT_VARBIN4);
  EXPECT_EQ(col.cells[0].bytes, "AB");
  EXPECT_EQ(col.cells[1].indicator, -1);
  // The expected string is built with an explicit length. A literal would stop at the leading zero
  // byte.
  EXPECT_EQ(col.cells[2].bytes, std::string("\x00\xFF\x10", 3));

  // Text that is not hexadecimal is refused, never sent as zeros.
  for (const char *bad : {"4G", "414"}) {
    Handovers().clear();
    // Only row 0 is overwritten; rows 1 and 2 keep their valid values. One bad row refuses the
    // whole array.
    strcpy(hex[0], bad);
    EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR) << bad;
    EXPECT_EQ(State(), "22018");
    EXPECT_TRUE(Handovers().empty());
  }
  // Row 0 still holds "414" from the loop, so a single-row execute is refused the same way.
  stmt->paramsetSize = 1;
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "22018");
}

// A NULL character value still fixes the agent column type from the SQL type. A wide value for
// SQL_TYPE_TIME travels as VT_TIMESTAMP, while a narrow value for SQL_TIME travels as VT_TIME.
TEST_F(ExecTest, NullsOfCharacterParametersForDateTimeTypes) {
  struct Case {
    SQLSMALLINT cType, sqlType;
    int32_t type;
  } cases[] = {
      {SQL_C_WCHAR, SQL_TYPE_TIME, VT_TIMESTAMP}, {SQL_C_WCHAR, SQL_TYPE_DATE, VT_DATE},
      {SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, VT_TIMESTAMP}, {SQL_C_CHAR, SQL_TYPE_DATE, VT_DATE},
      {SQL_C_CHAR, SQL_TIME, VT_TIME}, {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, VT_TIMESTAMP},
      {SQL_C_CHAR, SQL_LONGVARBINARY, VT_BINARY}, {SQL_C_CHAR, SQL_VARCHAR, VT_CHAR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cType) + "/" + std::to_string(c.sqlType));
    Prepare({""});
    // Zeroed and never read, since the indicator marks the value NULL.
    char buf[8] = {};
    SQLLEN ind = SQL_NULL_DATA;
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0, buf, 8, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
    EXPECT_EQ(Last().cols[0].type, c.type);
    EXPECT_EQ(Last().cols[0].cells[0].indicator, -1);
  }
}

// Within an array, one row's escape or NULL does not retype the column
// under the other rows.
TEST_F(ExecTest, DateTimeEscapesInArrays) {
  // Escapes and NULLs leave the column a timestamp. One row of plain text makes it VT_CHAR for
  // every row, and then an escape row is sent as its bare literal, without the braces and the ts
  // marker.
  struct Case {
    std::vector<const char *> rows;  // nullptr: NULL
    int32_t type;
    std::vector<std::string> sent;   // text, or "ts" fields as text
  } cases[] = {
      {{"{ts '2001-02-03 04:05:06.5'}", nullptr, "{ts '1999-12-31 23:59:59'}"}, VT_TIMESTAMP, {}},
      {{"{ts '2001-02-03 04:05:06.5'}", "2002-03-04 05:06:07"}, VT_CHAR,
       {"2001-02-03 04:05:06.5", "2002-03-04 05:06:07"}},
      {{"2002-03-04", nullptr}, VT_CHAR, {"2002-03-04", ""}},
      {{nullptr, nullptr}, VT_TIMESTAMP, {}},
      {{"{d '2001-02-03'}", "{t '01:02:03'}"}, VT_TIMESTAMP, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows[0] ? c.rows[0] : "NULL");
    Prepare({""});
    // Up to four rows of 40 bytes, matching the buffer length given to the binding.
    char buf[4][40] = {};
    SQLLEN len[4] = {};
    for (size_t r = 0; r < c.rows.size(); ++r) {
      if (c.rows[r]) strcpy(buf[r], c.rows[r]);
      len[r] = c.rows[r] ? SQL_NTS : SQL_NULL_DATA;
    }
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 9, buf, 40, len),
              SQL_SUCCESS);
    // The paramset size follows the case's row count, so unused rows of buf are never read.
    Array(c.rows.size());
    ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
    const RecCol &col = Last().cols[0];
    ASSERT_EQ(col.type, c.type);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(col.cells[r].indicator, c.rows[r] ? 0 : -1) << r;
      if (c.type == VT_CHAR && c.rows[r]) {
        EXPECT_EQ(TextOf(col.cells[r]), c.sent[r]) << r;
      }
    }
    // Only the first case has three rows with an escape first. Its cell 0 holds a packed
    // SQL_TIMESTAMP_STRUCT, where the ".5" seconds become a fraction of 500000000 billionths.
    if (c.type == VT_TIMESTAMP && c.rows[0] && c.rows.size() == 3) {
      SQL_TIMESTAMP_STRUCT want{2001, 2, 3, 4, 5, 6, 500000000}, got;
      memcpy(&got, col.cells[0].bytes.data(), 16);
      EXPECT_EQ(memcmp(&got, &want, 16), 0);
    }
  }
}

// Escape text bound to a VARCHAR is left alone: the type stays VT_CHAR and the text arrives
// unchanged.
TEST_F(ExecTest, EscapeTextForAVarcharIsSentAsWritten) {
  Prepare({""});
  char text[] = "{d '2001-02-03'} is a date escape";
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  EXPECT_EQ(Last().cols[0].type, VT_CHAR);
  EXPECT_EQ(TextOf(Last().cols[0].cells[0]), text);
}

TEST_F(ExecTest, ColumnWiseAndRowWiseArraysWithABindOffset) {
  Prepare({"", ""});
  // Column-wise: each parameter in its own array.
  SQLINTEGER ids[3] = {1, 2, 3};
  char names[3][6] = {"a", "bb", "ccc"};
  // Row 0 is NUL-terminated, row 1 gives length 2, and row 2 is NULL.
  SQLLEN nameLen[3] = {SQL_NTS, 2, SQL_NULL_DATA};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  // The buffer length 6 is also the column-wise stride between the name elements.
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, names, 6, nameLen),
            SQL_SUCCESS);
  Array(3);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  {
    const Handover &h = Last();
    ASSERT_EQ(h.cols.size(), 2u);
    // Worked: "a" is 1 and "bb" is 2, and the NULL row does not count. 2 plus the NUL gives 3.
    EXPECT_EQ(h.cols[1].size, 3u);  // the longest value and its NUL
    EXPECT_EQ(TextOf(h.cols[1].cells[0]), "a");
    EXPECT_EQ(TextOf(h.cols[1].cells[1]), "bb");
    EXPECT_EQ(h.cols[1].cells[2].indicator, -1);
  }

  // Row-wise, bound at the first of four rows with an offset of one row.
  struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    char name[10];
    SQLLEN nameLen;
  } rows[4] = {{0, 0, "skip", SQL_NTS}, {7, 0, "x", SQL_NTS}, {8, SQL_NULL_DATA, "yy", SQL_NTS}, {9, 0, "zzz", 2}};
  // One whole Row of offset moves every bound pointer, indicators included, from row 0 to row 1.
  SQLLEN offset = sizeof(Row);
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                             &rows[0].idInd),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, rows[0].name, 10,
                             &rows[0].nameLen),
            SQL_SUCCESS);
  // A nonzero bind type makes the binding row-wise. Row r's value is read at the bound address
  // plus the offset plus r times sizeof(Row).
  stmt->apd->bindType = sizeof(Row);
  stmt->apd->bindOffset = &offset;
  // The paramset size is still 3 from Array(3), so three rows travel, taken from rows 1 to 3.
  Handovers().clear();
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  const Handover &h = Last();
  ASSERT_EQ(h.rows, 3);
  int32_t id;
  memcpy(&id, h.cols[0].cells[0].bytes.data(), 4);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(h.cols[0].cells[1].indicator, -1);
  memcpy(&id, h.cols[0].cells[2].bytes.data(), 4);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(TextOf(h.cols[1].cells[0]), "x");
  EXPECT_EQ(TextOf(h.cols[1].cells[1]), "yy");
  EXPECT_EQ(TextOf(h.cols[1].cells[2]), "zz");
}

TEST_F(ExecTest, OutputParametersHaveNoColumnAndComeBackIntoTheirBuffers) {
  // The second marker is output only. It gets no Dataset column, which is why only one column
  // travels.
  Prepare({"", "*O"});
  SQLINTEGER in = 5;
  char out[16] = "untouched";
  SQLLEN outInd = 0;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, out, 16, &outInd),
            SQL_SUCCESS);
  // The value the fake agent holds for the output parameter. Its 6 characters give the indicator
  // checked later.
  SetOutputRow({"answer"});

  // The agent keeps the values until asked (deferred fetch, no 80).
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(Last().cols.size(), 1u);
  EXPECT_STREQ(out, "untouched");

  // 80: the values are there now.
  fake::Script(SLOT_DRV_ExecDirect).queue.push_back(E_IM906);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_STREQ(out, "answer");
  EXPECT_EQ(outInd, 6);
  EXPECT_EQ(State(), "") << "the 80 signal is no diagnostic";

  // Without deferred fetch they are read at once.
  conn->cn_spOutDeferFetch = 0;
  strcpy(out, "x");
  // This output row comes back as NULL, as the indicator check shows, so outInd becomes
  // SQL_NULL_DATA.
  SetOutputRow({"\x01NULL"});
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(outInd, SQL_NULL_DATA);
}

TEST_F(ExecTest, UnknownDirectionsAreSettledByTheBindings) {
  // Both markers have an unknown direction. Each binding's input/output type decides the counts,
  // and only the input-output parameter sends a value.
  Prepare({"*U", "*U"});
  SQLINTEGER a = 1, b = 2;
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &ind),
            SQL_SUCCESS);
  // Both bindings share one indicator. It stays 0, so it marks neither value NULL.
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(stmt->inOutCount, 1);
  EXPECT_EQ(stmt->outCount, 1);
  EXPECT_EQ(stmt->inCount, 0);
  EXPECT_EQ(Last().cols.size(), 1u);
}

TEST_F(ExecTest, AgentWarningCompletesTheExecute) {
  Prepare({""});
  SQLINTEGER v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  Array(3);
  // A row count of 0 shows that, with a warning, the processed count comes from the paramset size
  // (3), not from the agent's count.
  fake::SetInfo(INFO_ROW_COUNT, 0);
  fake::Script(SLOT_DRV_ExecDirect).result = E_IM902;
  fake::Script(SLOT_DRV_ExecDirect).messages = {
      {fake::OraText("ORA-24347: Warning of a NULL column in an aggregate function", "01000"), 24347}};
  // A warning result with a 01000 message ends as SQL_SUCCESS_WITH_INFO. The result stays open,
  // with no rows read into the block yet.
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01000");
  EXPECT_NE(DiagText().find("ORA-24347"), std::string::npos) << DiagText();
  EXPECT_EQ(processed, 3u);
  EXPECT_TRUE(stmt->flags & STMTF_RESULT_OPEN);
  EXPECT_EQ(stmt->rowsInBlock, 0);
  EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
}

// An execution during which a failover completed (183) ran: its result is
// open, with SQL_SUCCESS_WITH_INFO, IM500 and the application's event 16.
int g_failoverEvent = 0;
// A plain function stores the event in a global, since the callback field takes a function pointer
// with no closure.
int RecordFailover(int event, void *, int) {
  g_failoverEvent = event;
  return 0;
}

TEST_F(ExecTest, CompletedFailoverCompletesTheExecute) {
  Prepare({""});
  SQLINTEGER v = 1;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  StmtConnLoad(stmt)->failoverCallback = RecordFailover;
  // The global outlives each test, so it is reset before the execute that should set it.
  g_failoverEvent = 0;
  // This result code makes the execute report a completed failover. The callback is then called,
  // and the result is opened.
  fake::Script(SLOT_DRV_ExecDirect).result = E_IM500;
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "IM500");
  EXPECT_TRUE(stmt->flags & STMTF_RESULT_OPEN);
  EXPECT_EQ(g_failoverEvent, 16);
}

// A failed array: the rows the agent got through tell the failing row and
// each row's outcome (the rows after it unused, as the array stopped
// there); an agent that tells only its row count (rows changed, one a row
// for an INSERT ... VALUES) gives the sets processed but no row's outcome.
// Ignored rows are never counted among the rows sent.
TEST_F(ExecTest, AgentErrorReportsTheFailingRow) {
  Prepare({""});
  SQLINTEGER v[4] = {1, 2, 3, 4};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  fake::Script(SLOT_DRV_ExecDirect).result = E_S1000;
  fake::Script(SLOT_DRV_ExecDirect).messages = {
      {fake::OraText("ORA-00001: unique constraint (SCOTT.PK) violated", "23000"), 1}};
  // Short names for the four statuses, so each case's expected row outcomes fit in one line.
  constexpr uint16_t kOk = SQL_PARAM_SUCCESS, kErr = SQL_PARAM_ERROR, kUnused = SQL_PARAM_UNUSED,
                     kUnknown = SQL_PARAM_DIAG_UNAVAILABLE;
  struct Case {
    bool told;         // the agent tells the rows it got through
    int32_t agentRows;  // those rows, or its row count
    SQLULEN processed;
    uint16_t want[4];
  } cases[] = {
      {false, 1, 2, {kUnknown, kUnused, kUnknown, kUnknown}},
      {false, -1, 0, {kUnknown, kUnused, kUnknown, kUnknown}},
      {false, 10, 3, {kUnknown, kUnused, kUnknown, kUnknown}},
      {true, 0, 1, {kErr, kUnused, kUnused, kUnused}},
      {true, 1, 2, {kOk, kUnused, kErr, kUnused}},
      {true, 2, 3, {kOk, kUnused, kOk, kErr}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.told << " " << c.agentRows);
    // Calling Array on each pass resets the statuses to 99 and keeps row 1 ignored.
    Array(4, {1});
    // The rows changed, not the rows done, where the agent tells those.
    fake::SetInfo(INFO_ROW_COUNT, c.told ? 7 : c.agentRows);
    if (c.told) fake::SetInfo(INFO_PARAM_ROWS_DONE, c.agentRows);
    ASSERT_EQ(SQLExecute(hstmt), SQL_ERROR);
    EXPECT_EQ(State(), "23000");
    EXPECT_EQ(processed, c.processed);
    // A failed execute leaves no open result.
    EXPECT_FALSE(stmt->flags & STMTF_RESULT_OPEN);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(status[r], c.want[r]) << r;
  }
}

// Without an agent that collects them, data at execution values are
// gathered by the front end: two parameters in a paramset of three rows are
// asked for row by row, six times, and the seventh SQLParamData runs the
// statement with the joined pieces.
TEST_F(ExecTest, GenericPathGathersDataAtExecutionValues) {
  conn->cn_hasV2DAE = 0;
  Prepare({"", ""});
  // Row 0 announces 10 bytes, row 1 gives no length, and row 2 announces 0 bytes. The dialogue
  // still asks for every row, including the one announced as empty.
  SQLLEN textLens[3] = {SQL_LEN_DATA_AT_EXEC(10), SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0)};
  SQLLEN intLens[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  // The bound value pointer is only a token. SQLParamData returns it to name the parameter it
  // wants next.
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, P(1), 0, textLens),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, P(2), 0, intLens),
            SQL_SUCCESS);
  Array(3);
  // Per row: the text's pieces (nullptr: SQL_NULL_DATA) and the number.
  const std::vector<std::vector<const char *>> pieces = {{"ab", "", "cd"}, {"x", nullptr}, {}};
  const SQLINTEGER numbers[3] = {7, -8, 9};
  // The execute stops at the first data-at-execution value, before any agent call.
  ASSERT_EQ(SQLExecute(hstmt), SQL_NEED_DATA) << DiagText();
  EXPECT_EQ(Calls(SLOT_DRV_ExecDirect) + Calls(SLOT_DRV_Execute), 0);
  // Values are asked for row by row, parameter 1 and then parameter 2. The processed count shows
  // the row being gathered, counted from 1.
  for (SQLULEN row = 0; row < 3; ++row) {
    for (intptr_t param : {1, 2}) {
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(hstmt, &token), SQL_NEED_DATA) << DiagText();
      EXPECT_EQ(token, P(param));
      EXPECT_EQ(processed, row + 1);
      if (param == 1) {
        for (const char *p : pieces[row])
          EXPECT_EQ(SQLPutData(hstmt, const_cast<char *>(p), p ? SQL_NTS : SQL_NULL_DATA), SQL_SUCCESS);
      } else {
        SQLINTEGER v = numbers[row];
        // For a fixed-length C type the length argument is not used, so 0 passes the whole
        // SQLINTEGER.
        EXPECT_EQ(SQLPutData(hstmt, &v, 0), SQL_SUCCESS);
      }
    }
  }
  // The seventh SQLParamData finds nothing more to ask for and runs the statement. A null token
  // pointer is accepted.
  ASSERT_EQ(SQLParamData(hstmt, nullptr), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(processed, 3u);
  const Handover &h = Last();
  ASSERT_EQ(h.cols.size(), 2u);
  ASSERT_EQ(h.cols[0].cells.size(), 3u);
  EXPECT_EQ(TextOf(h.cols[0].cells[0]), "abcd");
  EXPECT_EQ(h.cols[0].cells[1].indicator, -1);  // NULL put after a piece
  EXPECT_EQ(h.cols[0].cells[2].indicator, 0);   // nothing put: empty
  EXPECT_EQ(TextOf(h.cols[0].cells[2]), "");
  for (int r = 0; r < 3; ++r) {
    SQLINTEGER v = 0;
    // Guards the memcpy against a cell shorter than an SQLINTEGER.
    ASSERT_GE(h.cols[1].cells[r].bytes.size(), sizeof v);
    memcpy(&v, h.cols[1].cells[r].bytes.data(), sizeof v);
    EXPECT_EQ(v, numbers[r]) << r;
  }
  // A dialogue that ran to its end leaves no data-at-execution state behind.
  EXPECT_EQ(stmt->daeState, 0);
}

// The dialogue's errors on the generic path: nothing pending is HY010; a
// second piece of a fixed-length value is HY019 and a bad length HY009, each
// ending the dialogue with nothing run; SQL_DEFAULT_PARAM is HYC00.
TEST_F(ExecTest, GenericPathDataAtExecutionErrors) {
  conn->cn_hasV2DAE = 0;
  Prepare({""});
  // Before any execute there is no dialogue, so SQLParamData and SQLPutData are both out of
  // sequence.
  EXPECT_EQ(SQLParamData(hstmt, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  SQLINTEGER v = 1;
  EXPECT_EQ(SQLPutData(hstmt, &v, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  struct Case {
    SQLSMALLINT cType;
    std::vector<SQLLEN> lengths;  // of the pieces; the last one fails
    // Worked cases: a second piece for SQL_C_LONG gives HY019; a piece of length -7 after a piece
    // of 2 bytes gives HY009; SQL_DEFAULT_PARAM as the first piece gives HYC00.
    const char *state;
  } cases[] = {{SQL_C_LONG, {0, 0}, "HY019"},
               {SQL_C_CHAR, {2, -7}, "HY009"},
               {SQL_C_CHAR, {SQL_DEFAULT_PARAM}, "HYC00"}};
  char text[] = "ab";
  for (const Case &c : cases) {
    SQLLEN ind = SQL_DATA_AT_EXEC;
    // Each pass binds again with a fresh indicator of SQL_DATA_AT_EXEC, so every case starts its
    // own dialogue.
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, c.cType, SQL_VARCHAR, 10, 0, P(1), 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(hstmt), SQL_NEED_DATA) << DiagText();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(hstmt, &token), SQL_NEED_DATA);
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      // The piece's buffer matches the bound C type: an SQLINTEGER for SQL_C_LONG, text otherwise.
      void *data = c.cType == SQL_C_LONG ? static_cast<void *>(&v) : static_cast<void *>(text);
      const SQLRETURN rc = SQLPutData(hstmt, data, c.lengths[i]);
      if (i + 1 < c.lengths.size()) {
        EXPECT_EQ(rc, SQL_SUCCESS);
      } else {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(), c.state);
      }
    }
    // After a failed piece the dialogue is over. The statement holds no data-at-execution state,
    // and a later SQLParamData is HY010.
    EXPECT_EQ(stmt->daeState, 0) << c.state;
    EXPECT_EQ(SQLParamData(hstmt, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
  }
  // None of the cases reached the agent.
  EXPECT_EQ(Calls(SLOT_DRV_ExecDirect) + Calls(SLOT_DRV_Execute), 0);
}

TEST_F(ExecTest, RefusedBeforeSending) {
  SQLINTEGER v = 1;
  // Not prepared.
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  // A parameter without a binding.
  Prepare({"", ""});
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "07001");
  // A length that no value can have.
  char text[] = "abc";
  // A negative length that is none of the special indicator values is refused with HY090.
  SQLLEN bad = -7;
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, text, 0, &bad), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
  EXPECT_EQ(Calls(SLOT_DRV_ExecDirect) + Calls(SLOT_DRV_Execute), 0);

  // In a column-wise array a value may not run past its element.
  char names[2][4] = {"abc", "def"};
  // The elements are 4 bytes wide, and row 1 claims 6. A value may not reach into the next
  // element, so the execute is refused.
  SQLLEN lens[2] = {3, 6};
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, names, 4, lens), SQL_SUCCESS);
  Array(2);
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
  // Put back to 1 directly, so the later single-row execute does not read past the two-row arrays.
  stmt->paramsetSize = 1;

  // An output-typed binding without buffers on a plain marker: the agent
  // path sends NULL; the generic path refuses it.
  Prepare({""});
  // An output binding on an input marker, with no value or indicator buffer.
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(Last().cols[0].cells[0].indicator, -1);
  // The same binding on the generic road is refused as unbound.
  conn->cn_hasV2DAE = 0;
  EXPECT_EQ(SQLExecute(hstmt), SQL_ERROR);
  EXPECT_EQ(State(), "07001");
}

TEST_F(ExecTest, ParameterInformationGoesDownOnceUntilABindingChanges) {
  Prepare({"", ""});
  SQLINTEGER a = 1;
  char text[] = "t";
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, text, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  // The first execute sends one information record per parameter, with the binding's SQL type, C
  // type and column size.
  ASSERT_EQ(Last().info.size(), 2u);
  EXPECT_EQ(Last().info[0].sqlType, SQL_INTEGER);
  EXPECT_EQ(Last().info[1].cType, SQL_C_CHAR);
  EXPECT_EQ(Last().info[1].columnSize, 7u);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  // Nothing changed since, so no information goes down again.
  EXPECT_TRUE(Last().info.empty());
  // Changing parameter 2's column size from 7 to 8 counts as a binding change, so the information
  // is sent again.
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  EXPECT_EQ(Last().info.size(), 2u);

  // An agent that needs no parameter information never gets it.
  stmt->flags &= static_cast<uint16_t>(~(STMTF_NEEDBIND | STMTF_PARAMINFO_SENT));
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS);
  EXPECT_TRUE(Last().info.empty());
}

TEST_F(ExecTest, WithoutExecuteTwoValuesInformationAndExecuteGoSeparately) {
  // Without the combined call, values, information and the execute are three calls. The log is
  // filtered to just these slots to check their order.
  conn->cn_hasExecute2 = 0;
  Prepare({""});
  SQLINTEGER a = 1;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  std::vector<int> slots;
  for (const fake::Call &c : fake::Log())
    if (c.slot == SLOT_DRV_SetParams || c.slot == SLOT_DRV_SetParamInfo || c.slot == SLOT_DRV_Execute ||
        c.slot == SLOT_DRV_ExecDirect)
      slots.push_back(c.slot);
  EXPECT_EQ(slots, (std::vector<int>{SLOT_DRV_SetParams, SLOT_DRV_SetParamInfo, SLOT_DRV_Execute}));
  EXPECT_EQ(Handovers()[0].cols.size(), 1u);
}

TEST_F(ExecTest, NarrowOnlyAgentGetsNarrowValuesAndTypes) {
  // A narrow-only agent gets wide text as narrow VT_STRING bytes, and the information records say
  // SQL_C_CHAR and SQL_VARCHAR.
  conn->narrowOnly = 1;
  Prepare({""});
  char16_t wide[] = u"abc";
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, wide, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  const Handover &h = Last();
  EXPECT_EQ(h.cols[0].type, VT_STRING);
  EXPECT_EQ(h.cols[0].cells[0].bytes, "abc");
  ASSERT_EQ(h.info.size(), 1u);
  EXPECT_EQ(h.info[0].cType, SQL_C_CHAR);
  EXPECT_EQ(h.info[0].sqlType, SQL_VARCHAR);
  EXPECT_EQ(stmt->paramShadow[0].cType, SQL_C_WCHAR) << "the shadow keeps the binding's own types";
}

TEST_F(ExecTest, NamedParameterRecordsForAnAgentThatTakesThem) {
  // With this set, the statement goes down through ExecDirect2 with a list of names, one entry per
  // parameter.
  conn->cn_execDirect2 = 1;
  Prepare({"", ""});
  SQLINTEGER a = 1, b = 2;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, nullptr), SQL_SUCCESS);
  DescRecord *r1 = DescGetRec(stmt->ipd, 1);
  // Named records send their name. An unnamed record sends an empty name even when it has one set.
  r1->name = strdup("P_ID");
  r1->unnamed = SQL_NAMED;
  DescRecord *r2 = DescGetRec(stmt->ipd, 2);
  r2->name = strdup("P_SKIPPED");
  r2->unnamed = SQL_UNNAMED;
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  const Handover &h = Last();
  EXPECT_EQ(h.slot, SLOT_DRV_ExecDirect2);
  EXPECT_EQ(h.names, (std::vector<std::string>{"P_ID", ""}));
  EXPECT_EQ(h.cols.size(), 2u);
}

TEST_F(ExecTest, GenericPathBuildsTheSameDataset) {
  conn->cn_hasV2DAE = 0;
  Prepare({""});
  char names[2][4] = {"ab", "cd"};
  // No length array: each element is read as NUL-terminated text, within its 4-byte element.
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, names, 4, nullptr),
            SQL_SUCCESS);
  Array(2);
  ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
  EXPECT_EQ(TextOf(Last().cols[0].cells[1]), "cd");
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
}

// A statement executed again row by row keeps the plans of its last
// execute while nothing they were made from changed. After each change between two
// executes, the second execute must hand over the Dataset that planning
// from scratch builds with the new settings.
TEST_F(ExecTest, KeptPlansFollowEveryChangeBetweenExecutes) {
  // Each pass builds a fresh copy of these arrays, so one case's change does not carry into the
  // next.
  struct Arrays {
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    SQLLEN idInd[4] = {};
    char text[4][8] = {"ab", "cde", "fghi", "j"};
    SQLLEN textLen[4] = {2, 3, 4, 1};
    SQLWCHAR wide[4][6] = {{'x', 0}, {'y', 'z', 0}, {'w', 0}, {'v', 0}};
    SQLLEN wideLen[4] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    char other[4][12] = {"longer text", "second", "third", "fourth"};
    SQLLEN otherLen[4] = {11, 6, 5, 6};
    char date[4][20] = {"{d '2001-02-03'}", "{d '2004-05-06'}", "", ""};
  };
  struct Case {
    const char *name;
    std::function<void(ExecTest &, Arrays &)> change;
    const char *refused = nullptr;  // the SQLSTATE both executes answer
  };
  const auto bind = [](ExecTest &t, SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLPOINTER data,
                       SQLLEN bufLen, SQLLEN *len) {
    // Every bind uses column size 10, so only the argument a case changes differs from the
    // original binding.
    ASSERT_EQ(SQLBindParameter(t.hstmt, n, SQL_PARAM_INPUT, cType, sqlType, 10, 0, data, bufLen, len), SQL_SUCCESS)
        << t.DiagText();
  };
  // Each change is applied between two executes. Changes reach values, lengths, buffers, types,
  // descriptor fields, array settings, data at execution and the markers themselves.
  const Case cases[] = {
      {"values only", [](ExecTest &, Arrays &a) { memcpy(a.text[0], "longest", 8), a.textLen[0] = 7; }},
      {"a value longer than the storage kept",  // its length reaches over the rows after it
       [](ExecTest &, Arrays &a) { memset(a.text, 'x', sizeof a.text), a.textLen[0] = sizeof a.text - 1; }},
      {"an empty value", [](ExecTest &, Arrays &a) { a.textLen[0] = 0; }},
      {"a NULL whole number", [](ExecTest &, Arrays &a) { a.idInd[0] = SQL_NULL_DATA; }},
      {"a NUL-terminated value", [](ExecTest &, Arrays &a) { a.textLen[0] = SQL_NTS; }},
      {"no value buffer", [&](ExecTest &t, Arrays &a) { bind(t, 2, SQL_C_CHAR, SQL_VARCHAR, nullptr, 8, a.textLen); }},
      {"a negative length", [](ExecTest &, Arrays &a) { a.textLen[0] = -7; }, "HY090"},
      {"another buffer", [&](ExecTest &t, Arrays &a) { bind(t, 2, SQL_C_CHAR, SQL_VARCHAR, a.other, 12, a.otherLen); }},
      {"another C type", [&](ExecTest &t, Arrays &a) { bind(t, 1, SQL_C_CHAR, SQL_VARCHAR, a.text, 8, a.textLen); }},
      {"another SQL type", [&](ExecTest &t, Arrays &a) { bind(t, 2, SQL_C_CHAR, SQL_TYPE_DATE, a.date, 20, nullptr); }},
      {"another buffer length", [&](ExecTest &t, Arrays &a) { bind(t, 2, SQL_C_CHAR, SQL_VARCHAR, a.text, 4, a.textLen); }},
      {"octet length through the APD",
       [](ExecTest &t, Arrays &) {
         SQLHDESC apd = SQL_NULL_HDESC;
         ASSERT_EQ(SQLGetStmtAttr(t.hstmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
         ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_OCTET_LENGTH, P(4), 0), SQL_SUCCESS);
       }},
      {"SQL type through the IPD",
       [](ExecTest &t, Arrays &) {
         SQLHDESC ipd = SQL_NULL_HDESC;
         ASSERT_EQ(SQLGetStmtAttr(t.hstmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
         ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_CONCISE_TYPE, P(SQL_TYPE_TIMESTAMP), 0), SQL_SUCCESS);
       }},
      {"paramset size", [](ExecTest &t, Arrays &) { t.stmt->paramsetSize = 3; }},
      {"bind offset",
       [](ExecTest &t, Arrays &) {
         // Static because the statement keeps the pointer after the lambda returns.
         static SQLLEN offset = sizeof(SQLLEN);  // a whole row of the lengths and texts
         ASSERT_EQ(SQLSetStmtAttr(t.hstmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
       }},
      {"row-wise binding", [](ExecTest &t, Arrays &) { t.stmt->apd->bindType = sizeof(SQLLEN); }},
      {"ignored row of an array", [](ExecTest &t, Arrays &) { t.Array(2, {0}); }},
      {"NULL values", [](ExecTest &, Arrays &a) { a.idInd[1] = a.textLen[0] = SQL_NULL_DATA; }},
      {"data at execution", [](ExecTest &, Arrays &a) { a.textLen[1] = SQL_DATA_AT_EXEC; }},
      {"parameters reset and bound again",
       [&](ExecTest &t, Arrays &a) {
         ASSERT_EQ(SQLFreeStmt(t.hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
         bind(t, 1, SQL_C_WCHAR, SQL_WVARCHAR, a.wide, 12, a.wideLen);
         bind(t, 2, SQL_C_SLONG, SQL_INTEGER, a.ids, 0, a.idInd);
         bind(t, 3, SQL_C_CHAR, SQL_VARCHAR, a.text, 8, a.textLen);
       }},
      {"prepared again with an output parameter", [](ExecTest &t, Arrays &) { t.Prepare({"", "*O", ""}); }},
      {"prepared again with fewer parameters", [](ExecTest &t, Arrays &) { t.Prepare({"", ""}); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Arrays a;
    // The statement outlives each pass. Re-preparing, resetting the parameters, the offset, the
    // bind type and the operation array undoes the previous case's change.
    Prepare({"", "", ""});
    ASSERT_EQ(SQLFreeStmt(hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
    stmt->apd->bindType = 0;
    stmt->apd->arrayStatus = nullptr;
    bind(*this, 1, SQL_C_SLONG, SQL_INTEGER, a.ids, 0, a.idInd);
    bind(*this, 2, SQL_C_CHAR, SQL_VARCHAR, a.text, 8, a.textLen);
    bind(*this, 3, SQL_C_WCHAR, SQL_WVARCHAR, a.wide, 12, a.wideLen);
    Array(1);
    // Each execute's hand-over; a data-at-execution dialogue is cancelled.
    const char *refused = nullptr;
    const auto run = [&] {
      Handovers().clear();
      const SQLRETURN rc = SQLExecute(hstmt);
      if (refused) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(), refused);
      } else {
        // SQL_NEED_DATA is accepted for the data-at-execution case. Cancelling it lets the next
        // execute start without HY010.
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NEED_DATA) << DiagText();
      }
      if (rc == SQL_NEED_DATA) {
        EXPECT_EQ(SQLCancel(hstmt), SQL_SUCCESS) << DiagText();
      }
      // Returned by value because the next run clears the hand-overs.
      return Handovers().empty() ? Handover{} : Handovers().back();
    };
    // The first execute makes the plans that the second may keep.
    run();
    k.change(*this, a);
    refused = k.refused;
    const Handover kept = run();
    // Dropping the kept plans makes the third execute plan from scratch with the same settings.
    // Its Dataset is the reference for the kept one.
    ParamPlanMemoFree(stmt);
    const Handover fresh = run();
    // A refused case must send no Dataset at all, on both executes.
    EXPECT_EQ(fresh.hasDataset, !k.refused);
    EXPECT_EQ(kept.rows, fresh.rows);
    EXPECT_EQ(kept.cols.size(), fresh.cols.size());
    for (size_t j = 0; j < fresh.cols.size() && j < kept.cols.size(); ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(kept.cols[j].type, fresh.cols[j].type);
      EXPECT_EQ(kept.cols[j].size, fresh.cols[j].size);
      EXPECT_EQ(kept.cols[j].cells.size(), fresh.cols[j].cells.size());
      for (size_t r = 0; r < fresh.cols[j].cells.size() && r < kept.cols[j].cells.size(); ++r) {
        EXPECT_EQ(kept.cols[j].cells[r].indicator, fresh.cols[j].cells[r].indicator) << r;
        EXPECT_EQ(kept.cols[j].cells[r].bytes, fresh.cols[j].cells[r].bytes) << r;
      }
    }
  }
}

// Whole numbers and doubles bound column-wise travel as the application's
// arrays: each row's value, NULL rows cleared, a data-at-execution cell
// marked, with or without a bind offset. The row-by-row road (taken when an
// operation array is given, here with every row to run) builds the same.
TEST_F(ExecTest, FixedArraysTravelAsTheRowByRowRoadBuildsThem) {
  struct Arrays {
    // The last row holds the largest SQLINTEGER and the doubles include 6e100, so values at the
    // edge of their type must arrive unchanged.
    SQLINTEGER ints[7] = {10, -20, 30, 0, 50, 60, 2147483647};
    SQLLEN intInd[7] = {0, SQL_NULL_DATA, 0, 0, SQL_NULL_DATA, 0, 0};
    double reals[7] = {1.5, 2.5, -3.25, 4, 5, 6e100, 7};
    SQLLEN realInd[7] = {0, 0, SQL_NULL_DATA, 0, 0, 0, 0};
  };
  struct Case {
    const char *name;
    std::function<void(Arrays &)> change;
    SQLLEN offset;  // bytes added to every bound pointer
    uint64_t rows;
  };
  const Case cases[] = {
      {"values and NULLs", [](Arrays &) {}, 0, 7},
      {"without indicators", [](Arrays &) {}, 0, 7},
      {"a data-at-execution cell", [](Arrays &a) { a.intInd[3] = SQL_DATA_AT_EXEC; }, 0, 7},
      // Two whole numbers, one double and one indicator further on.
      {"a bind offset", [](Arrays &) {}, static_cast<SQLLEN>(sizeof(SQLLEN)), 5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // built[0] is the whole-array road without an operation array, and built[1] the row-by-row
    // road with the zeroed operation array.
    Handover built[2];
    for (int road = 0; road < 2; ++road) {
      Arrays a;
      k.change(a);
      Prepare({"", ""});
      ASSERT_EQ(SQLFreeStmt(hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
      // The case is recognised by its name. Its bindings get no indicator arrays, so every row is
      // a value.
      const bool indicators = strcmp(k.name, "without indicators") != 0;
      ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a.ints, 0,
                                 indicators ? a.intInd : nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, a.reals, 0,
                                 indicators ? a.realInd : nullptr),
                SQL_SUCCESS);
      // Static because the statement keeps its address after each pass's scope. It is rewritten on
      // every pass.
      static SQLLEN offset;
      offset = k.offset;
      // With no offset the pointer is cleared, so an earlier case's offset does not apply.
      ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, k.offset ? &offset : nullptr, 0), SQL_SUCCESS);
      Array(k.rows);
      stmt->apd->arrayStatus = road ? ops : nullptr;  // every row runs either way
      Handovers().clear();
      const SQLRETURN rc = SQLExecute(hstmt);
      // The data-at-execution cell makes the execute wait. The Dataset is already handed over, and
      // cancelling ends the dialogue.
      ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_NEED_DATA) << DiagText();
      if (rc == SQL_NEED_DATA) {
        ASSERT_EQ(SQLCancel(hstmt), SQL_SUCCESS) << DiagText();
      }
      ASSERT_FALSE(Handovers().empty());
      built[road] = Handovers().back();
    }
    const Handover &whole = built[0], &byRow = built[1];
    ASSERT_EQ(whole.rows, static_cast<int32_t>(k.rows));
    ASSERT_EQ(whole.cols.size(), 2u);
    ASSERT_EQ(byRow.cols.size(), 2u);
    for (size_t j = 0; j < 2; ++j)
      for (int32_t r = 0; r < whole.rows; ++r) {
        SCOPED_TRACE(testing::Message() << "column " << j << " row " << r);
        const RecCell &w = whole.cols[j].cells[r], &b = byRow.cols[j].cells[r];
        EXPECT_EQ(w.indicator, b.indicator);
        EXPECT_EQ(w.raw, b.raw);
        // A NULL or data-at-execution cell carries zeros over the whole element size, never stale
        // bytes from the application's array.
        if (w.indicator != 0) {
          EXPECT_EQ(w.raw, std::string(whole.cols[j].size, '\0'));
        }
      }
  }
}

TEST_F(ExecTest, ValueLengthHelpers) {
  Prepare({""});
  char text[3][5] = {"abcd", "ab", ""};
  SQLLEN len[3] = {SQL_NTS, 1, SQL_NULL_DATA};
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, text, 5, len), SQL_SUCCESS);
  Array(3);
  const ParamBinding *b = StmtParamEntry(stmt, 1);
  // The buffer length given to the bind, 5, is reported as is.
  EXPECT_EQ(ParamBufferLength(b), 5);
  // Row 0 is NUL-terminated "abcd", giving 4. Row 1's explicit 1 is used as given, and the NULL
  // row 2 gives 0.
  EXPECT_EQ(ParamValueLength2(stmt, b, 0, 5), 4);
  EXPECT_EQ(ParamValueLength2(stmt, b, 1, 5), 1);
  EXPECT_EQ(ParamValueLength2(stmt, b, 2, 5), 0);
  // The longest of the three rows is 4. With 0 rows the maximum is 0.
  EXPECT_EQ(ParamMaxLength2(stmt, b, 3, 5), 4);
  EXPECT_EQ(ParamMaxLength2(stmt, b, 0, 5), 0);
  ParamBinding w = *b;
  w.cType = SQL_C_WCHAR;
  w.bufferLength = 0;
  w.columnSize = 6;
  // A wide binding with no buffer length takes its column size in 2-byte units: 6 times 2 gives
  // 12.
  EXPECT_EQ(ParamBufferLength(&w), 12);
  ParamInfo info[2] = {{SQL_WVARCHAR, SQL_C_WCHAR, 1, 0, 1}, {SQL_WLONGVARCHAR, SQL_C_LONG, 1, 0, 1}};
  // Wide SQL types become their narrow forms. A C type that is not wide, like SQL_C_LONG, is left
  // unchanged.
  NarrowParamInfo(info, 2);
  EXPECT_EQ(info[0].sqlType, SQL_VARCHAR);
  EXPECT_EQ(info[0].cType, SQL_C_CHAR);
  EXPECT_EQ(info[1].sqlType, SQL_LONGVARCHAR);
  EXPECT_EQ(info[1].cType, SQL_C_LONG);
}

// While an execute waits for data-at-execution values the statement has no
// result, nor has a statement prepared and not yet executed: SQLFetch and
// SQLGetData are out of sequence (HY010) and the agent is asked for no rows.
TEST_F(ExecTest, NoRowsWithoutAResult) {
  // The first pass checks a statement only prepared. The second checks one whose execute is
  // waiting for a data-at-execution value after an earlier result was read and closed.
  for (bool executedBefore : {false, true}) {
    SCOPED_TRACE(executedBefore);
    SQLLEN ind = SQL_NTS;
    char text[] = "x";
    FreshQueryOfTwoRows(text, &ind);
    SQLINTEGER v = 0;
    SQLLEN vInd = 0;
    if (executedBefore) {
      // A result read and closed; the next execute waits for its value.
      ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
      ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS) << DiagText();
      ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_SUCCESS) << DiagText();
      ASSERT_EQ(SQLCloseCursor(hstmt), SQL_SUCCESS) << DiagText();
      // The binding reads this indicator at execute, so the next execute waits for the value.
      ind = SQL_DATA_AT_EXEC;
      ASSERT_EQ(SQLExecute(hstmt), SQL_NEED_DATA) << DiagText();
    }
    // The fetch count is taken first. The refused calls below must then leave it unchanged,
    // showing that the agent was asked for no rows.
    const int fetches = Calls(SLOT_DRV_Fetch);
    EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(Calls(SLOT_DRV_Fetch), fetches);
  }
}

// SQLExecute while a result is open, with its value at hand or at execution:
// either refused (24000, the result goes on) or the old result is let go, so
// that no row of the block it left is read again as the new result's.
TEST_F(ExecTest, ExecuteOverAnOpenResultLetsItsRowsGo) {
  // The first pass runs the second execute with its value bound directly, the second with its
  // value at execution. Each either refuses over the open result or lets its block go.
  for (bool atExecution : {false, true}) {
    SCOPED_TRACE(atExecution);
    SQLLEN ind = SQL_NTS;
    char text[] = "x";
    FreshQueryOfTwoRows(text, &ind);
    // The first execute's result has rows 7 and 8. Only row 7 is read, so row 8 stays in the
    // block.
    ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << DiagText();
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS) << DiagText();
    SQLINTEGER v = 0;
    SQLLEN vInd = 0;
    ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_SUCCESS) << DiagText();
    EXPECT_EQ(v, 7);
    // The next result the fake agent gives has the single row 9. Reading 8 afterwards would mean
    // the old block was read again.
    fake::SetRows({{fake::I32(9)}});
    if (atExecution) ind = SQL_DATA_AT_EXEC;
    SQLRETURN rc = SQLExecute(hstmt);
    // A refusal leaves the old result open, so its next row is still 8.
    if (rc == SQL_ERROR) {
      EXPECT_EQ(State(), "24000");
      ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS) << DiagText();
      ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_SUCCESS) << DiagText();
      EXPECT_EQ(v, 8);
      continue;
    }
    if (atExecution) {
      ASSERT_EQ(rc, SQL_NEED_DATA) << DiagText();
      // Waiting for the value: the old result is gone already.
      EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
      EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_ERROR);
      // The first SQLParamData asks for the value, and the one after SQLPutData runs the
      // statement.
      ASSERT_EQ(SQLParamData(hstmt, nullptr), SQL_NEED_DATA) << DiagText();
      ASSERT_EQ(SQLPutData(hstmt, text, SQL_NTS), SQL_SUCCESS) << DiagText();
      rc = SQLParamData(hstmt, nullptr);
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << DiagText();
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS) << DiagText();
    ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_LONG, &v, 0, &vInd), SQL_SUCCESS) << DiagText();
    EXPECT_EQ(v, 9);
    // Only row 9 belongs to the new result. No row left from the old block follows it.
    EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
  }
}

}  // namespace
}  // namespace pt
