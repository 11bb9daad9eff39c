// Application values towards the agent: C type to value type, date/time
// escapes, numeric and GUID values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "odbc/data/appval.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"

namespace {

// Each row is a C type with the value type and width the mapping must give for it. Numeric, GUID
// and both big-integer C types map to VT_CHAR text of a fixed width. Wide, binary, plain text,
// default and interval C types get width 0.
TEST(CTypeToValueType, Table) {
  struct Case {
    int16_t cType;
    int32_t type;
    uint32_t width;
  } cases[] = {
      {SQL_C_NUMERIC, VT_CHAR, kNumericTextWidth},  // exact text, not a double
      {SQL_C_DOUBLE, VT_DOUBLE, 8},
      {SQL_C_LONG, VT_SLONG, 4},
      {SQL_C_SLONG, VT_SLONG, 4},
      {SQL_C_SHORT, VT_SSHORT, 2},
      {SQL_C_SSHORT, VT_SSHORT, 2},
      {SQL_C_FLOAT, VT_FLOAT, 4},
      {SQL_C_DATE, VT_DATE, 6},
      {SQL_C_TYPE_DATE, VT_DATE, 6},
      {SQL_C_TIME, VT_TIME, 6},
      {SQL_C_TYPE_TIME, VT_TIME, 6},
      {SQL_C_TIMESTAMP, VT_TIMESTAMP, 16},
      {SQL_C_TYPE_TIMESTAMP, VT_TIMESTAMP, 16},
      {SQL_C_UTINYINT, VT_UTINYINT, 1},
      {SQL_C_UBIGINT, VT_CHAR, 32},
      {SQL_C_SBIGINT, VT_CHAR, 32},
      {SQL_C_STINYINT, VT_STINYINT, 1},
      {SQL_C_TINYINT, VT_STINYINT, 1},
      {SQL_C_ULONG, VT_ULONG, 4},
      {SQL_C_USHORT, VT_USHORT, 2},
      {SQL_C_GUID, VT_CHAR, 36},
      {SQL_C_WCHAR, VT_WCHAR, 0},
      {SQL_C_BIT, VT_BIT, 1},
      {SQL_C_BINARY, VT_BINARY, 0},
      {SQL_C_CHAR, VT_CHAR, 0},
      {SQL_C_DEFAULT, VT_CHAR, 0},
      {SQL_C_INTERVAL_DAY_TO_SECOND, VT_CHAR, 0},
  };
  for (const Case &c : cases) {
    // The width starts at 99, so a row expecting 0 proves the call writes the width and does not
    // leave it unchanged.
    uint32_t width = 99;
    // Streaming c.cType names the failing row, since the table has no labels.
    EXPECT_EQ(CTypeToValueType(c.cType, &width), c.type) << c.cType;
    EXPECT_EQ(width, c.width) << c.cType;
  }
  // A null width pointer must still give the type, so the width is written only when a pointer is
  // given.
  EXPECT_EQ(CTypeToValueType(SQL_C_LONG, nullptr), VT_SLONG);
}

// This is the census callback handed to the planner. It returns a copy of the AppEscapeCensus that
// ctx points to, so each case supplies its census by pointer instead of from real values.
AppEscapeCensus Counted(const void *ctx) { return *static_cast<const AppEscapeCensus *>(ctx); }

// One planner sends parameters and row values; only the rules set them
// apart. Each case is planned by all four rule sets: parameters without and
// with parameter arrays, row values on the generic and the agent path.
TEST(PlanAppColumn, TheBuildersDifferOnlyByTheirRules) {
  // The value type, element size and fill routine that one rule set must choose for a column.
  struct Want {
    int32_t type;
    uint32_t size;
    AppFill fill;
  };
  // A column description and four expected plans, in the order of the rule sets at the rules
  // array. paramRule is checked only for the two parameter sets, because row plans leave the size
  // rule unchecked.
  struct Case {
    const char *what;
    int16_t cType, sqlType;
    bool readEscapes, array;
    int64_t longest;
    AppEscapeCensus census;  // what the values hold, when they are read for escapes
    Want param, paramArrays, rowGeneric, rowAgent;
    AppSizeRule paramRule;
  };
  // none is an empty census. Columns not read for escapes get a null callback anyway, so for them
  // it is never looked at.
  const AppEscapeCensus none{};
  // dates holds two VT_DATE escapes and nothing else, so a column of them can take fixed VT_DATE
  // elements on every path.
  AppEscapeCensus dates{};
  dates.Add(EscapeValue{VT_DATE, {}, {}, {}});
  dates.Add(EscapeValue{VT_DATE, {}, {}, {}});
  AppEscapeCensus mixed = dates;
  // A value-initialised EscapeValue stands for a value that is not an escape; EscapeToText turns
  // such a value into no text. With it, mixed is two dates among plain text.
  mixed.Add(EscapeValue{});
  AppEscapeCensus twoKinds = dates;
  // twoKinds adds a timestamp to the two dates, so no single date/time element fits every value.
  twoKinds.Add(EscapeValue{VT_TIMESTAMP, {}, {}, {}});
  // Long binary row values take a cell the size of LongValue whatever their length, as the bytes
  // case expects on both row paths.
  const uint32_t longCell = sizeof(LongValue);
  // Example: for "hexadecimal, one row" the longest text is 9 characters. The agent row path gives
  // 9 + 1 = 10 bytes, and the generic row path gives its 17-byte floor, because 9 < 16.
  const Case cases[] = {
      {"bytes", SQL_C_BINARY, SQL_VARBINARY, false, false, 10, none,
       {VT_VARBIN4, 18, FILL_BINARY}, {VT_VARBIN4, 18, FILL_BINARY},
       {VT_LONGBINARY, longCell, FILL_LONG_BINARY}, {VT_LONGBINARY, longCell, FILL_LONG_BINARY}, SIZE_BINARY},
      {"big integer", SQL_C_SBIGINT, SQL_BIGINT, false, false, 0, none,
       {VT_CHAR, kBigintTextWidth, FILL_SBIGINT}, {VT_CHAR, kBigintTextWidth, FILL_SBIGINT},
       {VT_CHAR, kBigintTextWidth, FILL_SBIGINT_PADDED}, {VT_CHAR, kBigintTextWidth, FILL_SBIGINT_PADDED}, SIZE_FIXED},
      {"time for text", SQL_C_TYPE_TIME, SQL_VARCHAR, false, false, 0, none,
       {VT_CHAR, kTimeTextWidth, FILL_TIME_TEXT}, {VT_CHAR, kTimeTextWidth, FILL_TIME_TEXT},
       {VT_TIME, 6, FILL_FIXED}, {VT_TIME, 6, FILL_FIXED}, SIZE_FIXED},
      {"hexadecimal, one row", SQL_C_CHAR, SQL_VARBINARY, false, false, 9, none,
       {VT_BINARY, 4, FILL_HEX}, {VT_BINARY, 4, FILL_HEX},
       {VT_CHAR, 17, FILL_CHAR}, {VT_CHAR, 10, FILL_CHAR}, SIZE_REPLAN},
      {"hexadecimal, an array", SQL_C_CHAR, SQL_VARBINARY, false, true, 9, none,
       {VT_VARBIN4, 9, FILL_HEX_PREFIX}, {VT_VARBIN4, 9, FILL_HEX_PREFIX},
       {VT_CHAR, 17, FILL_CHAR}, {VT_CHAR, 10, FILL_CHAR}, SIZE_REPLAN},
      {"wide hexadecimal, one row", SQL_C_WCHAR, SQL_VARBINARY, false, false, 18, none,
       {VT_BINARY, 4, FILL_HEX}, {VT_BINARY, 4, FILL_HEX},
       {VT_WCHAR, 20, FILL_WCHAR}, {VT_WCHAR, 20, FILL_WCHAR}, SIZE_REPLAN},
      {"wide hexadecimal, an array", SQL_C_WCHAR, SQL_VARBINARY, false, true, 18, none,
       {VT_VARBIN4, 9, FILL_HEX_PREFIX}, {VT_VARBIN4, 9, FILL_HEX_PREFIX},
       {VT_WCHAR, 20, FILL_WCHAR}, {VT_WCHAR, 20, FILL_WCHAR}, SIZE_REPLAN},
      {"no value of a timestamp", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, true, false, 0, none,
       {VT_TIMESTAMP, 16, FILL_ESC}, {VT_TIMESTAMP, 16, FILL_ESC},
       {VT_CHAR, 17, FILL_CHAR}, {VT_CHAR, 1, FILL_CHAR}, SIZE_REPLAN},
      {"no wide value of a time", SQL_C_WCHAR, SQL_TYPE_TIME, true, false, 0, none,
       {VT_TIMESTAMP, 16, FILL_ESCW}, {VT_TIMESTAMP, 16, FILL_ESCW},
       {VT_WCHAR, 18, FILL_WCHAR}, {VT_WCHAR, 2, FILL_WCHAR}, SIZE_REPLAN},
      {"date escapes", SQL_C_CHAR, 0, true, false, 12, dates,
       {VT_DATE, 6, FILL_ESC}, {VT_DATE, 6, FILL_ESC}, {VT_DATE, 6, FILL_ESC}, {VT_DATE, 6, FILL_ESC}, SIZE_REPLAN},
      {"escapes among text", SQL_C_CHAR, 0, true, false, 5, mixed,
       {VT_CHAR, 40, FILL_CHAR_ESC}, {VT_CHAR, 41, FILL_CHAR_ESC},
       {VT_CHAR, 41, FILL_CHAR_ESC}, {VT_CHAR, 41, FILL_CHAR_ESC}, SIZE_REPLAN},
      {"escapes of two kinds", SQL_C_WCHAR, 0, true, false, 5, twoKinds,
       {VT_WCHAR, 80, FILL_WCHAR_ESC}, {VT_WCHAR, 82, FILL_WCHAR_ESC},
       {VT_WCHAR, 82, FILL_WCHAR_ESC}, {VT_WCHAR, 82, FILL_WCHAR_ESC}, SIZE_REPLAN},
      {"wide text of an odd length", SQL_C_WCHAR, SQL_WVARCHAR, false, false, 5, none,
       {VT_WCHAR, 6, FILL_WCHAR}, {VT_WCHAR, 8, FILL_WCHAR},
       {VT_WCHAR, 18, FILL_WCHAR}, {VT_WCHAR, 7, FILL_WCHAR}, SIZE_TEXT},
      {"a C type of no size", SQL_C_DEFAULT, SQL_VARCHAR, false, false, 0, none,
       {VT_CHAR, 1, FILL_CHAR}, {VT_CHAR, 1, FILL_CHAR}, {VT_CHAR, 17, FILL_CHAR}, {VT_CHAR, 1, FILL_CHAR}, SIZE_FIXED},
  };
  // Index k picks both the rule set here and the matching Want in wants, so the two arrays must
  // keep the same order.
  const AppPlanRules *rules[] = {&kParamPlanRules[0], &kParamPlanRules[1], &kRowPlanRules[0], &kRowPlanRules[1]};
  for (const Case &c : cases) {
    const Want *wants[] = {&c.param, &c.paramArrays, &c.rowGeneric, &c.rowAgent};
    for (int k = 0; k < 4; ++k) {
      // The trace names the case and the rule index, since every rule set runs the same
      // assertions.
      SCOPED_TRACE(std::string(c.what) + ", rules " + std::to_string(k));
      // Values are read for escapes only when the column is examined for them.
      const AppPlanColumn col{.cType = c.cType,
                              .sqlType = c.sqlType,
                              .readEscapes = c.readEscapes,
                              .array = c.array,
                              .longest = c.longest,
                              .census = c.readEscapes ? Counted : nullptr,
                              .ctx = &c.census};
      // The plan starts zeroed, so a field PlanAppColumn leaves unset reads as 0, not stale data.
      AppPlan plan{};
      PlanAppColumn(*rules[k], col, &plan);
      EXPECT_EQ(plan.type, wants[k]->type);
      EXPECT_EQ(plan.size, wants[k]->size);
      EXPECT_EQ(plan.fill, wants[k]->fill);
      // Only indexes 0 and 1 are parameter rule sets.
      if (k < 2) {
        EXPECT_EQ(plan.rule, c.paramRule);
      }
    }
  }
}

// A text element's size at the edges: the generic path's room (16 bytes
// and the terminator), and values at the limit of an element's size.
TEST(PlanAppColumn, TextSizesAtTheirEdges) {
  // Generic row path: narrow text takes n + 1 bytes, with a floor of 17 (15 → 17, 16 → 17, 17 →
  // 18). Wide text adds two terminator bytes, with a floor of 18 (15 → 18, 17 → 19). The agent
  // path is always n + 1.
  for (int64_t n = 15; n <= 17; ++n) {
    EXPECT_EQ(AppTextSize(kRowPlanRules[0], false, n), n < 16 ? 17u : static_cast<uint32_t>(n + 1)) << n;
    EXPECT_EQ(AppTextSize(kRowPlanRules[0], true, n), n < 16 ? 18u : static_cast<uint32_t>(n + 2)) << n;
    EXPECT_EQ(AppTextSize(kRowPlanRules[1], false, n), static_cast<uint32_t>(n + 1)) << n;
  }
  // Narrow parameters without arrays take n bytes but at least 1 (0 → 1, 2 → 2). Wide ones take 2
  // bytes for 0 to 2. Wide parameters with arrays take 2 bytes for 0 and 4 bytes for 1 or 2.
  for (int64_t n = 0; n <= 2; ++n) {
    EXPECT_EQ(AppTextSize(kParamPlanRules[0], false, n), n ? static_cast<uint32_t>(n) : 1u) << n;
    EXPECT_EQ(AppTextSize(kParamPlanRules[0], true, n), 2u) << n;
    EXPECT_EQ(AppTextSize(kParamPlanRules[1], true, n), n ? 4u : 2u) << n;
  }
  // A row value's size never wraps past the largest element.
  for (int64_t n = int64_t{UINT32_MAX} - 2; n <= int64_t{UINT32_MAX}; ++n)
    EXPECT_EQ(AppTextSize(kRowPlanRules[1], false, n), static_cast<uint32_t>(std::min<int64_t>(n + 1, UINT32_MAX))) << n;
}

// Copies n raw bytes into a string, so structures and buffers that hold NULs can be compared with
// EXPECT_EQ.
std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

// Takes the whole object representation, padding included, as the bytes to compare.
template <class T>
std::string Bytes(const T &v) {
  return Bytes(&v, sizeof v);
}

// ParseDateTimeEscape returns the value type it wrote, or 0 when it copied the text unchanged. On
// a parse it also rewrites col's type and size to those of the structure.
TEST(DateTimeEscape, StructureFollowsTheSqlType) {
  // The rows show the rules. A character SQL type or a non-date/time escape copies the text. The
  // SQL type, not the escape, picks the structure: a time escape for a date gives a zero date. SQL
  // type 0 follows the escape. Fractions go to nanoseconds: ".5" gives 500000000, and a tenth
  // digit is dropped.
  struct Case {
    const char *text;
    int16_t sqlType;
    int32_t kind;  // 0: copied unchanged
    SQL_TIMESTAMP_STRUCT ts;  // the fields the structure gets
  } cases[] = {
      {"{d '2001-02-03'}", SQL_TYPE_DATE, VT_DATE, {2001, 2, 3, 0, 0, 0, 0}},
      {"{d '2001/2/3'}", SQL_DATE, VT_DATE, {2001, 2, 3, 0, 0, 0, 0}},
      {"{d '2001-02-03'}", SQL_VARCHAR, 0, {}},
      {"{d '2001-02-03'}", SQL_CHAR, 0, {}},
      {"{t '10:11:12'}", SQL_TYPE_TIME, VT_TIME, {0, 0, 0, 10, 11, 12, 0}},
      {"{t '10:11:12'}", SQL_TYPE_DATE, VT_DATE, {0, 0, 0, 0, 0, 0, 0}},
      {"{ts '2001-02-03 04:05:06'}", SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 0}},
      {"{ts '2001-02-03 04:05:06.5'}", SQL_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 500000000}},
      {"{ts '2001-02-03 04:05:06.000123'}", SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 123000}},
      {"{ts '2001-02-03 04:05:06.1234567891'}", SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 123456789}},
      {"{ts '2001-02-03 04:05:06.5'}", SQL_TYPE_DATE, VT_DATE, {2001, 2, 3, 0, 0, 0, 0}},
      {"{ts '2001-02-03 04:05:06.5'}", SQL_TYPE_TIME, VT_TIME, {0, 0, 0, 4, 5, 6, 0}},
      {"{d '2001-02-03'}", SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 0, 0, 0, 0}},
      {"{ts '2001-02-03'}", SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, {2001, 2, 3, 0, 0, 0, 0}},
      {"{d '2001'}", SQL_TYPE_DATE, VT_DATE, {2001, 0, 0, 0, 0, 0, 0}},
      {"{d '2001-02-03'}", 0, VT_DATE, {2001, 2, 3, 0, 0, 0, 0}},
      {"{t '10:11:12'}", 0, VT_TIME, {0, 0, 0, 10, 11, 12, 0}},
      {"{ts '2001-02-03 04:05:06'}", 0, VT_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 0}},
      {"{fn now()}", SQL_TYPE_DATE, 0, {}},
      {"{x '2001-02-03'}", SQL_TYPE_DATE, 0, {}},
      {"2001-02-03", SQL_TYPE_DATE, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " for " + std::to_string(c.sqlType));
    // The length excludes the terminator, so only the escape's own characters are parsed.
    const size_t len = strlen(c.text);
    unsigned char dst[64];
    // The fill pattern means zero fields pass only if the parser writes them.
    memset(dst, 0xEE, sizeof dst);
    // The column starts as text with room for the escape and its terminator. The test then checks
    // that a parse rewrites both type and size.
    DatasetCol col{VT_CHAR, static_cast<uint32_t>(len + 1), nullptr, nullptr};
    int32_t written = ParseDateTimeEscape(dst, c.text, len, &col, c.sqlType);
    ASSERT_EQ(written, c.kind);
    // On a copy the destination holds the same bytes and the column stays VT_CHAR.
    if (c.kind == 0) {
      EXPECT_EQ(Bytes(dst, len), c.text);
      EXPECT_EQ(col.type, VT_CHAR);
      continue;
    }
    EXPECT_EQ(col.type, c.kind);
    if (c.kind == VT_DATE) {
      SQL_DATE_STRUCT d{c.ts.year, c.ts.month, c.ts.day};
      // SQL_DATE_STRUCT is three 16-bit fields, 6 bytes in all; SQL_TIME_STRUCT below is the same
      // size.
      EXPECT_EQ(Bytes(dst, 6), Bytes(d));
      EXPECT_EQ(col.size, 6u);
    } else if (c.kind == VT_TIME) {
      SQL_TIME_STRUCT t{c.ts.hour, c.ts.minute, c.ts.second};
      EXPECT_EQ(Bytes(dst, 6), Bytes(t));
      EXPECT_EQ(col.size, 6u);
    } else {
      // A timestamp takes six 16-bit fields plus a 32-bit fraction, 16 bytes in all.
      EXPECT_EQ(Bytes(dst, 16), Bytes(c.ts));
      EXPECT_EQ(col.size, 16u);
    }
  }
}

TEST(DateTimeEscape, TooShortForTheStructureIsCopied) {
  // Only a destination the size of the structure can take it.
  const char *text = "{d '1'}";  // 7 bytes: a DATE fits, a TIMESTAMP does not
  unsigned char dst[16] = {};
  // A null column is accepted. Seven bytes cannot take the 16-byte timestamp, so the text is
  // copied.
  EXPECT_EQ(ParseDateTimeEscape(dst, text, 7, nullptr, SQL_TYPE_TIMESTAMP), 0);
  EXPECT_EQ(Bytes(dst, 7), text);
  // Five bytes are below even a date's 6, so this is copied too, and the unclosed text is never
  // parsed.
  EXPECT_EQ(ParseDateTimeEscape(dst, "{d '1'", 5, nullptr, SQL_TYPE_DATE), 0);
  EXPECT_EQ(ParseDateTimeEscape(dst, text, 7, nullptr, SQL_TYPE_DATE), VT_DATE);
}

// The wide parser takes its length in bytes, not units, hence size() * 2, and builds the same
// structures as the narrow one.
TEST(DateTimeEscape, WideText) {
  const std::u16string text = u"{ts '1999-12-31 23:59:58.25'}";
  unsigned char dst[80];
  DatasetCol col{VT_WCHAR, 80, nullptr, nullptr};
  // The fraction ".25" becomes 250000000 nanoseconds.
  ASSERT_EQ(ParseDateTimeEscapeW(dst, text.data(), text.size() * 2, &col, SQL_TYPE_TIMESTAMP), VT_TIMESTAMP);
  SQL_TIMESTAMP_STRUCT want{1999, 12, 31, 23, 59, 58, 250000000};
  EXPECT_EQ(Bytes(dst, 16), Bytes(want));
  EXPECT_EQ(col.type, VT_TIMESTAMP);

  const std::u16string plain = u"{d '2001-02-03'}";
  // A wide text SQL type copies the wide bytes unchanged; no column is given.
  EXPECT_EQ(ParseDateTimeEscapeW(dst, plain.data(), plain.size() * 2, nullptr, SQL_WVARCHAR), 0);
  EXPECT_EQ(Bytes(dst, plain.size() * 2), Bytes(plain.data(), plain.size() * 2));
}

// ParseEscape yields an EscapeValue, and EscapeToText writes it as ISO text and returns its
// length. Single-digit fields are padded ("2001-2-3" gives "2001-02-03"). A fraction keeps just
// the digits it was given, up to nine.
TEST(DateTimeEscape, IsoTextOfAnEscape) {
  // 41 bytes give the longest case room to spare.
  char out[41];
  struct Case {
    const char *text;
    int16_t sqlType;
    const char *iso;
  } cases[] = {
      {"{d '2001-2-3'}", SQL_TYPE_DATE, "2001-02-03"},
      {"{t '1:2:3'}", SQL_TYPE_TIME, "01:02:03"},
      {"{ts '2001-02-03 04:05:06'}", SQL_TYPE_TIMESTAMP, "2001-02-03 04:05:06"},
      {"{ts '2001-02-03 04:05:06.5'}", SQL_TYPE_TIMESTAMP, "2001-02-03 04:05:06.5"},
      {"{ts '2001-02-03 04:05:06.000000001'}", SQL_TYPE_TIMESTAMP, "2001-02-03 04:05:06.000000001"},
  };
  for (const Case &c : cases) {
    EscapeValue v = ParseEscape(c.text, strlen(c.text), c.sqlType);
    size_t n = EscapeToText(v, out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.iso);
  }
  // An empty EscapeValue writes nothing and gives length 0.
  EXPECT_EQ(EscapeToText(EscapeValue{}, out, sizeof out), 0u);
}

// Spreads a 128-bit magnitude little-endian over all 16 bytes of val. Sign 1 means positive and 0
// negative, as in SQL_NUMERIC_STRUCT. The scale may be negative.
SQL_NUMERIC_STRUCT Numeric(unsigned __int128 value, int scale, bool negative) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38;
  n.scale = static_cast<SQLSCHAR>(scale);
  n.sign = negative ? 0 : 1;
  for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  return n;
}

// The magnitude is divided by ten to the scale: 12345 at scale 3, negative, gives -12.345. A
// negative scale multiplies: 5 at scale -2 gives 500.
TEST(NumericValues, DoubleFromTheStruct) {
  SQL_NUMERIC_STRUCT n = Numeric(12345, 3, true);
  double d = 0;
  NumericToDouble(&d, &n, sizeof d, nullptr);
  EXPECT_DOUBLE_EQ(d, -12.345);
  n = Numeric(5, -2, false);
  NumericToDouble(&d, &n, sizeof d, nullptr);
  EXPECT_DOUBLE_EQ(d, 500);
}

// NumericToText writes decimal text and returns its length without a terminator. Scales beyond the
// digit count pad with zeros after "0.", and negative scales append zeros. A zero is never signed,
// and a zero with a negative scale is just "0".
TEST(NumericValues, ExactText) {
  const unsigned __int128 big = (static_cast<unsigned __int128>(0x4B3B4CA85A86C47AULL) << 64) | 0x098A223FFFFFFFFFULL;
  struct Case {
    unsigned __int128 value;
    int scale;
    bool negative;
    const char *text;
  } cases[] = {
      {12345, 2, false, "123.45"},
      {12345, 3, true, "-12.345"},
      {12345, 0, false, "12345"},
      {12345, 5, false, "0.12345"},
      {12345, 7, true, "-0.0012345"},
      {12345, -3, false, "12345000"},
      {0, 0, true, "0"},
      {0, 2, false, "0.00"},
      {0, -5, false, "0"},
      {1, 127, false, "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"},
      // 10^38 - 1: more digits than any double holds, kept to the last one.
      {big, 0, false, "99999999999999999999999999999999999999"},
      {big, 10, true, "-9999999999999999999999999999.9999999999"},
      {~static_cast<unsigned __int128>(0), 0, false, "340282366920938463463374607431768211455"},
  };
  for (const Case &c : cases) {
    SQL_NUMERIC_STRUCT n = Numeric(c.value, c.scale, c.negative);
    char out[kNumericTextWidth];
    size_t len = NumericToText(out, &n);
    EXPECT_EQ(std::string(out, len), c.text);
  }
  // The largest magnitude with the most negative scale and a sign gives the longest text. It must
  // still end inside kNumericTextWidth.
  SQL_NUMERIC_STRUCT widest = Numeric(~static_cast<unsigned __int128>(0), -128, true);
  char out[kNumericTextWidth];
  EXPECT_LT(NumericToText(out, &widest), kNumericTextWidth);
}

// GUIDToChar writes 36 upper-case hex characters in 8-4-4-4-12 groups. The three leading fields
// print as numbers, so 0x12345678 gives "12345678". Data4's bytes print in order: the first two,
// then the other six.
TEST(GuidValues, UpperCaseText) {
  // Only the 36 written characters are compared, so the terminator byte is not relied on.
  char out[37] = {};
  SQLGUID nil{};
  GUIDToChar(out, &nil);
  EXPECT_EQ(std::string(out, 36), "00000000-0000-0000-0000-000000000000");
  SQLGUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  GUIDToChar(out, &g);
  EXPECT_EQ(std::string(out, 36), "12345678-9ABC-DEF0-0123-456789ABCDEF");
}

// One SQLPutData piece on its way to the agent, as both the parameter and
// the SetPos dialogue build it.
TEST(Pieces, EachCTypeTravelsAsTheBoundValueDoes) {
  // Sign 0 makes the value negative; at scale 2 it reads -123.45.
  SQL_NUMERIC_STRUCT num{};
  num.scale = 2;
  num.sign = 0;
  num.val[0] = 0x39, num.val[1] = 0x30;  // 12345
  const SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  const int64_t big = -5;
  const int32_t slong = 77;
  const SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 0};
  // Each C type with the piece it must become. Numeric and GUID pieces become text, and the big
  // integer becomes "-5" padded with spaces to 31 characters in a 32-byte piece. Fixed types and
  // timestamps go as their own bytes.
  struct Case {
    const char *what;
    int16_t cType;
    const void *data;
    int64_t length;
    int32_t type;
    std::string bytes;  // the piece, up to its first NUL for text types
    int32_t size;
  } cases[] = {
      {"text NTS", SQL_C_CHAR, "abc", SQL_NTS, VT_CHAR, "abc", 3},
      {"text with a length", SQL_C_CHAR, "abcdef", 2, VT_CHAR, "ab", 2},
      {"bytes", SQL_C_BINARY, "\x01\x02", 2, VT_BINARY, "\x01\x02", 2},
      {"numeric struct as its text", SQL_C_NUMERIC, &num, 0, VT_CHAR, "-123.45", int32_t(kNumericTextWidth)},
      {"GUID as its text", SQL_C_GUID, &guid, 0, VT_CHAR, "12345678-9ABC-DEF0-0123-456789ABCDEF", 36},
      {"big integer padded", SQL_C_SBIGINT, &big, 0, VT_CHAR, "-5" + std::string(29, ' '), 32},
      {"fixed type as it stands", SQL_C_SLONG, &slong, 0, VT_SLONG, Bytes(slong), 4},
      {"timestamp as it stands", SQL_C_TYPE_TIMESTAMP, &ts, 0, VT_TIMESTAMP, Bytes(ts), 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // pieces and held carry state from one piece of a value to the next. They start at zero before
    // the first piece.
    uint16_t pieces = 0, held = 0;
    AppPiece piece;
    // AppPieceLength sizes the piece first, then AppPieceValue fills piece.buf. The buffer is
    // released with free below.
    ASSERT_EQ(AppPieceLength(c.cType, c.data, c.length, &pieces, &held, &piece), 0);
    ASSERT_EQ(AppPieceValue(c.cType, 4, c.data, &piece), 0);
    EXPECT_EQ(piece.type, c.type);
    EXPECT_EQ(piece.size, c.size);
    // A present value has indicator 0; a NULL piece gets -1, as the wide NULL case shows.
    EXPECT_EQ(piece.indicator, 0);
    const std::string got(static_cast<const char *>(piece.buf), static_cast<size_t>(piece.size));
    // Text pieces are compared up to their first NUL, so any padding behind the text is ignored.
    EXPECT_EQ(c.type == VT_CHAR ? std::string(got.c_str()) : got, c.bytes);
    free(piece.buf);
    // A value of fixed length comes in one piece.
    EXPECT_EQ(AppPieceLength(c.cType, c.data, c.length, &pieces, &held, &piece), IsVariableCType(c.cType) ? 0 : E_S1019);
  }
}

// A UTF-16 unit split between its two bytes, at every place in the text
// (inside a surrogate pair too), is still one character once narrowed.
TEST(Pieces, WideTextForANarrowAgentKeepsAUnitSplitBetweenPieces) {
  // 'a', a surrogate pair, 'é' and 'b' make five units, ten bytes. Cutting at every odd offset
  // splits one unit between its two bytes each time.
  const std::u16string text = u"a\U0001F600\u00e9b";
  const std::string wide(reinterpret_cast<const char *>(text.data()), 2 * text.size());
  for (size_t cut = 1; cut < wide.size(); cut += 2) {
    SCOPED_TRACE(cut);
    // odd carries a lone byte from one piece into the next, and held carries a waiting high
    // surrogate.
    uint16_t pieces = 0, held = 0, odd = 0;
    std::string joined;
    // Both halves share the counters, so whatever the first leaves unfinished is completed by the
    // second.
    for (const std::string &part : {wide.substr(0, cut), wide.substr(cut)}) {
      AppPiece piece;
      ASSERT_EQ(AppPieceLength(SQL_C_WCHAR, part.data(), static_cast<int64_t>(part.size()), &pieces, &held, &piece), 0);
      ASSERT_EQ(AppPieceValue(SQL_C_WCHAR, 0, part.data(), &piece), 0);
      ASSERT_EQ(AppPieceNarrow(true, &held, &piece, &odd), 0);
      joined.append(static_cast<const char *>(piece.buf), static_cast<size_t>(piece.size));
      free(piece.buf);
    }
    // The joined narrow text must be the same text's UTF-8 form, whatever the cut.
    EXPECT_EQ(joined, "a\xF0\x9F\x98\x80\xC3\xA9" "b");
    // Nothing may be left waiting once the last piece has been narrowed.
    EXPECT_EQ(held, 0);
    EXPECT_EQ(odd, 0);
  }
}

// Each piece here is 4 bytes, two whole units. The first ends on a high surrogate, which cannot be
// narrowed alone and must wait in held for the low half.
TEST(Pieces, WideTextForANarrowAgentKeepsAPairSplitBetweenPieces) {
  // "a" and the high half of U+1F600, then its low half and "b".
  const char16_t first[] = {u'a', 0xD83D}, second[] = {0xDE00, u'b'};
  uint16_t pieces = 0, held = 0;
  std::string joined;
  for (const char16_t *p : {first, second}) {
    AppPiece piece;
    ASSERT_EQ(AppPieceLength(SQL_C_WCHAR, p, 4, &pieces, &held, &piece), 0);
    ASSERT_EQ(AppPieceValue(SQL_C_WCHAR, 0, p, &piece), 0);
    // AppPieceValue keeps the wide type, and only AppPieceNarrow turns the piece into VT_CHAR.
    EXPECT_EQ(piece.type, VT_WCHAR);
    ASSERT_EQ(AppPieceNarrow(true, &held, &piece), 0);
    EXPECT_EQ(piece.type, VT_CHAR);
    joined.append(static_cast<const char *>(piece.buf), static_cast<size_t>(piece.size));
    free(piece.buf);
  }
  EXPECT_EQ(joined, "a\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(held, 0);
  // A NULL piece drops a waiting half and has no bytes; an empty one is
  // empty narrow text.
  AppPiece piece;
  // A high half is left waiting to show that a NULL piece drops it.
  held = 0xD83D;
  ASSERT_EQ(AppPieceLength(SQL_C_WCHAR, nullptr, SQL_NULL_DATA, &pieces, &held, &piece), 0);
  ASSERT_EQ(AppPieceValue(SQL_C_WCHAR, 0, nullptr, &piece), 0);
  ASSERT_EQ(AppPieceNarrow(true, &held, &piece), 0);
  EXPECT_EQ(piece.indicator, -1);
  EXPECT_EQ(piece.buf, nullptr);
  EXPECT_EQ(held, 0);
  // An empty wide piece is empty narrow text of size 0, not NULL.
  ASSERT_EQ(AppPieceLength(SQL_C_WCHAR, u"", 0, &pieces, &held, &piece), 0);
  ASSERT_EQ(AppPieceValue(SQL_C_WCHAR, 0, u"", &piece), 0);
  ASSERT_EQ(AppPieceNarrow(true, &held, &piece), 0);
  EXPECT_EQ(piece.type, VT_CHAR);
  EXPECT_EQ(piece.size, 0);
}

// A limit of 0 scans to the terminator, and a nonzero limit cuts the text. Wide text is cut to
// whole 2-byte units, so a limit of 5 gives 4.
TEST(Pieces, TextBytesStopAtTheTerminatorOrTheLimit) {
  const char16_t wide[] = u"abc";
  EXPECT_EQ(AppTextBytes("abcdef", SQL_C_CHAR, 0), 6);
  EXPECT_EQ(AppTextBytes("abcdef", SQL_C_CHAR, 4), 4);
  EXPECT_EQ(AppTextBytes(wide, SQL_C_WCHAR, 0), 6);
  EXPECT_EQ(AppTextBytes(wide, SQL_C_WCHAR, 5), 4);  // whole units only
}


// Text with a NUL before more text travels with its length (the fixed text
// element ends at its first NUL); NULs with only NULs after them are a
// buffer's padding and keep the fixed element.
TEST(PlanAppColumn, TextHoldingANulCarriesItsLength) {
  // A text counts as holding a NUL only when some non-NUL byte follows a NUL. "a\0b" and "\0b"
  // count; "a\0" and nine NULs do not.
  struct Case {
    std::string text;  // narrow; the wide form is its bytes widened
    bool nul;
  };
  const Case cases[] = {{"abc", false},       {std::string("a\0b", 3), true},  {std::string("\0b", 2), true},
                        {std::string("a\0", 2), false}, {std::string(9, '\0'), false},
                        {std::string("abcdefgh\0\0\0i", 12), true}, {std::string("abcdefgh\0\0\0\0", 12), false}};
  for (const Case &c : cases) {
    EXPECT_EQ(AppTextHasNul(c.text.data(), SQL_C_CHAR, static_cast<int64_t>(c.text.size())), c.nul) << c.text.size();
    // Wide, at an odd address as well.
    std::string wide(1, 'x');
    for (char ch : c.text) wide += std::string{ch, '\0'};
    const auto len = static_cast<int64_t>(wide.size() - 1);
    EXPECT_EQ(AppTextHasNul(wide.data() + 1, SQL_C_WCHAR, len), c.nul) << c.text.size();
  }

  // With nulInside set, a one-row parameter column must take a length-prefixed element replanned
  // per value: at least 4 length bytes plus the longest value.
  for (const bool wide : {false, true}) {
    const AppPlanColumn col{.cType = static_cast<int16_t>(wide ? SQL_C_WCHAR : SQL_C_CHAR),
                            .sqlType = SQL_VARCHAR,
                            .readEscapes = false,
                            .array = false,
                            .longest = wide ? 6 : 3,
                            .nulInside = true,
                            .census = nullptr,
                            .ctx = nullptr};
    AppPlan plan{};
    PlanAppColumn(kParamPlanRules[0], col, &plan);
    EXPECT_EQ(plan.type, wide ? VT_WVARCHAR4 : VT_VARCHAR4);
    EXPECT_EQ(plan.rule, SIZE_REPLAN);
    ASSERT_GE(plan.size, static_cast<uint32_t>(4 + col.longest));
    // Both forms are three units long: 3 bytes narrow, 6 bytes wide. So the length written is 3
    // either way.
    const std::string value = wide ? std::string("a\0\0\0b\0", 6) : std::string("a\0b", 3);
    // The element starts as 0xff bytes, so the zero bytes of the length and the text's NULs pass
    // only if FillAppValue writes them.
    std::string element(plan.size, '\xff');
    auto *e = reinterpret_cast<unsigned char *>(element.data());
    // FillAppValue returns 0 on success; the last argument is null here.
    ASSERT_EQ(FillAppValue(plan.fill, col.cType, col.sqlType, plan.type, e, plan.size,
                           reinterpret_cast<const unsigned char *>(value.data()), static_cast<int64_t>(value.size()),
                           nullptr),
              0);
    // The length (in units for UTF-16), then the text whole.
    EXPECT_EQ(element.substr(0, 4 + value.size()), std::string("\x03\0\0\0", 4) + value) << wide;
    // Another value of the column whose NULs are padding ends at the first.
    const std::string padded = wide ? std::string("a\0\0\0\0\0", 6) : std::string("a\0\0", 3);
    // Refilling the same element with padded text must set the length to 1, the unit before the
    // first NUL. Only the 4 length bytes are checked.
    ASSERT_EQ(FillAppValue(plan.fill, col.cType, col.sqlType, plan.type, e, plan.size,
                           reinterpret_cast<const unsigned char *>(padded.data()), static_cast<int64_t>(padded.size()),
                           nullptr),
              0);
    EXPECT_EQ(element.substr(0, 4), std::string("\x01\0\0\0", 4)) << wide;
  }
}

// Text read for date/time escapes (every column of the rows' generic path)
// carries its length as well, whether or not some of its values are
// escapes: these are written as ISO text with their lengths, a value
// holding a NUL whole beside them.
TEST(PlanAppColumn, TextReadForEscapesHoldingANulCarriesItsLength) {
  // How many escapes the census reports, and the length-carrying fill each text width must then
  // get. 0 escapes gives the plain fill, and 1 gives the escape-aware one.
  struct Case {
    int64_t escapes;
    AppFill fill, wideFill;
  };
  const Case cases[] = {{0, FILL_CHAR_LEN, FILL_WCHAR_LEN}, {1, FILL_CHAR_ESC_LEN, FILL_WCHAR_ESC_LEN}};
  // Each case runs narrow and wide through the generic row rules and the one-row parameter rules.
  // Both sets must choose the same fill and type.
  for (const Case &c : cases)
    for (const bool wide : {false, true})
      for (const AppPlanRules &rules : {kRowPlanRules[0], kParamPlanRules[0]}) {
        SCOPED_TRACE(testing::Message() << c.escapes << " escapes, wide " << wide);
        const auto cType = static_cast<int16_t>(wide ? SQL_C_WCHAR : SQL_C_CHAR);
        const AppPlanColumn col{.cType = cType,
                                .sqlType = SQL_VARCHAR,
                                .readEscapes = true,
                                .array = true,
                                .longest = wide ? 10 : 5,
                                .nulInside = true,
                                .census = [](const void *ctx) {
                                  // The census lambda captures nothing and reads the escape count
                                  // through ctx. It reports one text, and VT_DATE as the kind when
                                  // there are escapes.
                                  AppEscapeCensus n;
                                  n.texts = 1;
                                  n.escapes = *static_cast<const int64_t *>(ctx);
                                  n.kind = n.escapes ? VT_DATE : 0;
                                  return n;
                                },
                                .ctx = &c.escapes};
        AppPlan plan{};
        PlanAppColumn(rules, col, &plan);
        EXPECT_EQ(plan.fill, wide ? c.wideFill : c.fill);
        EXPECT_EQ(plan.type, wide ? VT_WVARCHAR4 : VT_VARCHAR4);
        ASSERT_GE(plan.size, 4u + static_cast<uint32_t>(col.longest));
        // Widens by following each narrow byte with a zero byte, which is enough for the ASCII
        // texts used here.
        const auto widen = [&](const std::string &t) {
          if (!wide) return t;
          std::string w;
          for (char ch : t) w += std::string{ch, '\0'};
          return w;
        };
        // Fills a zeroed element of the given size and requires success.
        const auto fill = [&](AppFill how, uint32_t size, const std::string &value) {
          std::string element(size, '\0');
          EXPECT_EQ(0, FillAppValue(how, cType, col.sqlType, plan.type, reinterpret_cast<unsigned char *>(element.data()),
                                    size, reinterpret_cast<const unsigned char *>(value.data()),
                                    static_cast<int64_t>(value.size()), nullptr));
          return element;
        };
        // A value holding a NUL goes whole, with its length in units.
        const std::string nul = widen(std::string("a\0b", 3));
        // The value holding a NUL must come out whole, after its length of 3 units.
        EXPECT_EQ(fill(plan.fill, plan.size, nul).substr(0, 4 + nul.size()), std::string("\x03\0\0\0", 4) + nul);
        if (!c.escapes) continue;
        // An escape: the ISO text a column of escapes in fixed elements gets.
        const std::string escape = widen("{d '2024-01-02'}");
        // The reference ISO text comes from the fixed-element escape fill into 64 bytes. It is
        // trimmed at the first NUL for narrow text, or at the first zero unit for wide text.
        std::string iso = fill(wide ? FILL_WCHAR_ESC : FILL_CHAR_ESC, 64, escape);
        size_t isoLen = 0;
        while (isoLen < iso.size() && (iso[isoLen] || (wide && iso[isoLen + 1]))) isoLen += wide ? 2 : 1;
        iso.resize(isoLen);
        ASSERT_FALSE(iso.empty());
        // The length is counted in units and set in the first byte of the 4-byte prefix. That
        // holds while the ISO text is under 128 units.
        const auto units = static_cast<char>(iso.size() / (wide ? 2 : 1));
        // The length-carrying escape fill must write that length, then the same ISO text.
        EXPECT_EQ(fill(plan.fill, plan.size, escape).substr(0, 4 + iso.size()), std::string({units, 0, 0, 0}) + iso);
      }
}

}  // namespace
