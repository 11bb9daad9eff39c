// Values as they were stored, read back through unixODBC with both drivers
// and both ODBC versions on the real agent over a database of the OCI
// stand-in: every column type with ASCII and multi-byte text, NULL and the
// extremes of its range, read as each C type ODBC allows for it, with the
// exact value, its length and the SQLSTATE where a conversion cuts or fails.
// Also: sizes of character-semantics columns in characters, a failed
// SQLGetData that leaves the column readable, and TIME parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dm_db.h"
#include "harness.h"

namespace {

using dm_db::Database;

// Casts away const for ODBC calls that take SQLCHAR*. The pointer is valid only while s lives, and
// the call must not write through it.
SQLCHAR *Text(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

// What one SQLGetData gave: the value as text (see Format), its length or
// indicator, the return code and the first SQLSTATE.
struct Got {
  // rc starts as SQL_ERROR, so a Got that was never filled reads as a failure.
  SQLRETURN rc = SQL_ERROR;
  std::string state;
  std::string value;
  SQLLEN ind = 0;
};

// Writes two uppercase hex digits per byte, high nibble first. For example, bytes DE AD give
// "DEAD".
std::string Hex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

template <class T>
std::string Shortest(T v) {
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back to the same value. A
  // float 0.1 prints "0.1", and the same float widened to double prints "0.10000000149011612".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// An SQL_NUMERIC_STRUCT as "precision,scale,sign digits".
std::string NumericText(const SQL_NUMERIC_STRUCT &n) {
  // Works on a copy so the struct is untouched. Each pass divides the 16-byte little-endian value
  // by ten, from byte 15 down, and puts the remainder digit in front. For 123: the first pass
  // leaves 12 with remainder 3, then 1 with 2, then 0 with 1, giving "123". The loop runs at least
  // once, so zero prints "0".
  unsigned char v[16];
  memcpy(v, n.val, 16);
  std::string digits;
  bool zero = false;
  while (!zero) {
    // Divide the 128-bit little-endian value by ten.
    unsigned rem = 0;
    zero = true;
    for (int i = 15; i >= 0; --i) {
      const unsigned cur = rem * 256 + v[i];
      v[i] = static_cast<unsigned char>(cur / 10);
      rem = cur % 10;
      if (v[i]) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
  }
  // In SQL_NUMERIC_STRUCT, sign 1 means positive and 0 negative, so 123 with precision 18 and
  // scale 0 prints "18,0,+123".
  return std::to_string(n.precision) + "," + std::to_string(n.scale) + "," + (n.sign ? "+" : "-") + digits;
}

// The value of a C type as text.
std::string Format(SQLSMALLINT cType, const unsigned char *buf, SQLLEN ind) {
  // Copies the leading bytes of buf into a value of the deduced type; memcpy avoids an unaligned
  // read.
  auto as = [&](auto v) {
    memcpy(&v, buf, sizeof v);
    return v;
  };
  char text[64];
  switch (cType) {
    case SQL_C_CHAR:
      // Read zero-fills the buffer, so character data is always terminated even when cut.
      return std::string(reinterpret_cast<const char *>(buf));
    case SQL_C_WCHAR: {
      size_t units = 0;
      while (reinterpret_cast<const SQLWCHAR *>(buf)[units]) ++units;
      return harness::FromW(reinterpret_cast<const SQLWCHAR *>(buf), units);
    }
    case SQL_C_BINARY:
      // Binary data has no terminator, so the indicator gives the number of bytes to show.
      return Hex(buf, static_cast<size_t>(ind));
    case SQL_C_SBIGINT: return std::to_string(as(int64_t{}));
    case SQL_C_UBIGINT: return std::to_string(as(uint64_t{}));
    case SQL_C_SLONG: return std::to_string(as(int32_t{}));
    case SQL_C_ULONG: return std::to_string(as(uint32_t{}));
    case SQL_C_SSHORT: return std::to_string(as(int16_t{}));
    case SQL_C_USHORT: return std::to_string(as(uint16_t{}));
    case SQL_C_STINYINT: return std::to_string(as(int8_t{}));
    case SQL_C_UTINYINT: return std::to_string(as(uint8_t{}));
    case SQL_C_BIT: return std::to_string(as(uint8_t{}));
    case SQL_C_DOUBLE: return Shortest(as(double{}));
    case SQL_C_FLOAT: return Shortest(as(float{}));
    case SQL_C_NUMERIC: return NumericText(as(SQL_NUMERIC_STRUCT{}));
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      auto d = as(SQL_DATE_STRUCT{});
      snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
      return text;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      auto t = as(SQL_TIME_STRUCT{});
      snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, t.second);
      return text;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      auto t = as(SQL_TIMESTAMP_STRUCT{});
      // The fraction is in nanoseconds, so it is printed as nine digits. Half a second is
      // 500000000.
      snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
               t.second, static_cast<unsigned>(t.fraction));
      return text;
    }
    case SQL_C_GUID: {
      auto g = as(SQLGUID{});
      snprintf(text, sizeof text, "%08X-%04X-%04X-", static_cast<unsigned>(g.Data1), g.Data2, g.Data3);
      // Data4's eight bytes are printed as two bytes, a dash, then six bytes, matching the text
      // form of a GUID.
      return text + Hex(g.Data4, 2) + "-" + Hex(g.Data4 + 2, 6);
    }
    default:
      return "?";
  }
}

// The length a value of the C type reports.
SQLLEN LengthOf(SQLSMALLINT cType, const std::string &value) {
  // Gives the indicator a read should report. CHAR counts UTF-8 bytes. WCHAR counts 2 bytes per
  // UTF-16 unit, so "日本語" gives 6 and a surrogate pair counts as two units. BINARY is half the hex
  // text. The default of 16 is the size of SQL_TIMESTAMP_STRUCT, the only struct type the cases
  // read that no other branch names.
  switch (cType) {
    case SQL_C_CHAR: return static_cast<SQLLEN>(value.size());
    case SQL_C_WCHAR: return static_cast<SQLLEN>(2 * harness::ToW(value).size());
    case SQL_C_BINARY: return static_cast<SQLLEN>(value.size() / 2);
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    // DATE and TIME structs are three 16-bit fields, 6 bytes each.
    case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_GUID: return sizeof(SQLGUID);
    default: return 16;
  }
}

std::string FirstState(SQLHSTMT h) {
  auto recs = harness::DmDiags(SQL_HANDLE_STMT, h);
  // No diagnostic record reads as "", the same as the SQL_SUCCESS expectation.
  return recs.empty() ? "" : recs[0].state;
}

// bufLen defaults to the whole local buffer. The buffer is zeroed first so text and wide text stay
// terminated.
Got Read(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN bufLen = 256) {
  unsigned char buf[256];
  memset(buf, 0, sizeof buf);
  Got g;
  g.rc = SQLGetData(h, col, cType, buf, bufLen, &g.ind);
  // The state is collected only when rc is not SQL_SUCCESS. A clean read therefore compares equal
  // to a ReadCase with state "".
  if (g.rc != SQL_SUCCESS) g.state = FirstState(h);
  // The value is formatted only when data came back; NULL and failed reads leave it empty.
  if (SQL_SUCCEEDED(g.rc) && g.ind != SQL_NULL_DATA) g.value = Format(cType, buf, g.ind);
  return g;
}

// The names of the SQLSTATEs an ODBC 2 application sees.
std::string StateFor(int version, const std::string &state) {
  // An ODBC 2 application sees 22018 as 22005 and every HY state with an S1 prefix. States such as
  // 22003, 07006 and 01S07 pass through unchanged.
  if (version == 3 || state.empty()) return state;
  if (state == "22018") return "22005";
  if (state.compare(0, 2, "HY") == 0) return "S1" + state.substr(2);
  return state;
}

// The date/time C types by ODBC version.
SQLSMALLINT CTypeFor(int version, SQLSMALLINT cType) {
  // ODBC 2 has only the older date, time and timestamp codes; other C types are the same in both
  // versions.
  if (version == 3) return cType;
  switch (cType) {
    case SQL_C_TYPE_DATE: return SQL_C_DATE;
    case SQL_C_TYPE_TIME: return SQL_C_TIME;
    case SQL_C_TYPE_TIMESTAMP: return SQL_C_TIMESTAMP;
    default: return cType;
  }
}

// This sentinel text stands for SQL_NULL_DATA in expected values.
constexpr const char *kNull = "<NULL>";

// One read of a stored value: the C type, the value (kNull for
// SQL_NULL_DATA; ignored on failure) and the SQLSTATE ("" for
// SQL_SUCCESS; a 01 state is SQL_SUCCESS_WITH_INFO, any other SQL_ERROR).
struct ReadCase {
  SQLSMALLINT cType;
  const char *value;
  const char *state = "";
};

struct ValueCase {
  const char *literal;  // as inserted
  std::vector<ReadCase> reads;
};

struct ColumnCase {
  const char *decl;
  // The value expected from SQLDescribeCol and, under ODBC 3, from SQL_DESC_LENGTH. For
  // character-semantics columns, it counts characters.
  SQLULEN size;  // SQLDescribeCol's column size
  std::vector<ValueCase> values;
};

// Types, stored values and their readings; the same in both drivers.
const std::vector<ColumnCase> &Columns() {
  // Each value is inserted under its own id and read once per ReadCase; an empty read list means
  // the insert must fail. One example from the table: 16777217 read as SQL_C_FLOAT gives 16777216,
  // because a float's 24-bit significand cannot hold 2^24 + 1.
  static const std::vector<ColumnCase> cases = {
      {"char(6)", 6,
       {{"'ab'", {{SQL_C_CHAR, "ab    "}, {SQL_C_WCHAR, "ab    "}}},
        // Byte semantics: the two bytes of 'é' leave room for four blanks.
        {"'é'", {{SQL_C_CHAR, "é    "}, {SQL_C_WCHAR, "é    "}}},
        {"'abcdef'", {{SQL_C_CHAR, "abcdef"}, {SQL_C_SLONG, "", "22018"}}},
        // Blanks around an integer are allowed; a floating-point text must
        // end with its number.
        {"' 42'", {{SQL_C_SLONG, "42"}, {SQL_C_DOUBLE, "", "22018"}}},
        {"null", {{SQL_C_CHAR, kNull}, {SQL_C_SLONG, kNull}}}}},
      {"char(6 char)", 6,
       {{"'ab'", {{SQL_C_CHAR, "ab    "}, {SQL_C_WCHAR, "ab    "}}},
        {"'a\xF0\x9F\x98\x80'", {{SQL_C_CHAR, "a\xF0\x9F\x98\x80    "}, {SQL_C_WCHAR, "a\xF0\x9F\x98\x80    "}}},
        {"'日本語'", {{SQL_C_CHAR, "日本語   "}, {SQL_C_WCHAR, "日本語   "}}},
        {"'éééééé'", {{SQL_C_CHAR, "éééééé"}, {SQL_C_WCHAR, "éééééé"}}},
        {"null", {{SQL_C_WCHAR, kNull}}}}},
      {"nchar(6)", 6,
       {{"N'ab'", {{SQL_C_CHAR, "ab    "}, {SQL_C_WCHAR, "ab    "}}},
        {"N'é'", {{SQL_C_CHAR, "é     "}, {SQL_C_WCHAR, "é     "}}},
        {"N'日本語日本語'", {{SQL_C_WCHAR, "日本語日本語"}}}}},
      {"varchar2(6 char)", 6,
       {{"'日本語'", {{SQL_C_CHAR, "日本語"}, {SQL_C_WCHAR, "日本語"}, {SQL_C_SLONG, "", "22018"}}},
        {"'é\xF0\x9F\x98\x80'", {{SQL_C_CHAR, "é\xF0\x9F\x98\x80"}, {SQL_C_WCHAR, "é\xF0\x9F\x98\x80"}}},
        {"'12345678-9abc-def0-1234-56789abcdef0'", {}},  // too long: refused at insert
        {"'-17'", {{SQL_C_SLONG, "-17"}, {SQL_C_STINYINT, "-17"}, {SQL_C_BIT, "", "22003"}}}}},
      {"varchar2(40)", 40,
       {{"'12345678-9abc-def0-1234-56789abcdef0'",
         {{SQL_C_GUID, "12345678-9ABC-DEF0-1234-56789ABCDEF0"}, {SQL_C_CHAR, "12345678-9abc-def0-1234-56789abcdef0"}}},
        {"'2026-01-15'", {{SQL_C_CHAR, "2026-01-15"}}}}},
      {"nvarchar2(6)", 6, {{"N'日本語abc'", {{SQL_C_CHAR, "日本語abc"}, {SQL_C_WCHAR, "日本語abc"}}}}},
      {"number", 15,
       {{"123456789012345678",
         {{SQL_C_CHAR, "123456789012345678"},
          {SQL_C_WCHAR, "123456789012345678"},
          {SQL_C_SBIGINT, "123456789012345678"},
          {SQL_C_UBIGINT, "123456789012345678"},
          {SQL_C_NUMERIC, "18,0,+123456789012345678"},
          {SQL_C_DOUBLE, "123456789012345680"},
          {SQL_C_SLONG, "", "22003"}}},
        {"0.1",
         {{SQL_C_CHAR, "0.1"}, {SQL_C_DOUBLE, "0.1"}, {SQL_C_FLOAT, "0.1"}, {SQL_C_SBIGINT, "0", "01S07"}}},
        // The literal's minus applies to 9223372036854775808, beyond what the
        // embedded default keeps exactly: the lowest it takes.
        {"-9223372036854775807", {{SQL_C_SBIGINT, "-9223372036854775807"}, {SQL_C_CHAR, "-9223372036854775807"},
                                  {SQL_C_UBIGINT, "", "22003"}}},
        {"9223372036854775807", {{SQL_C_SBIGINT, "9223372036854775807"}, {SQL_C_CHAR, "9223372036854775807"}}},
        {"round(3.14159, 2)", {{SQL_C_CHAR, "3.14"}, {SQL_C_WCHAR, "3.14"}, {SQL_C_DOUBLE, "3.14"}}},
        {"-0.000123", {{SQL_C_CHAR, "-0.000123"}}},
        {"null", {{SQL_C_SBIGINT, kNull}, {SQL_C_CHAR, kNull}}}}},
      {"number(10,2)", 10,
       {{"12345678.91",
         {{SQL_C_CHAR, "12345678.91"},
          {SQL_C_DOUBLE, "12345678.91"},
          {SQL_C_SLONG, "12345678", "01S07"},
          {SQL_C_NUMERIC, "10,0,+12345678", "01S07"}}},
        {"-0.5", {{SQL_C_CHAR, "-0.5"}, {SQL_C_SSHORT, "0", "01S07"}}}}},
      {"number(38)", 38,
       {{"123456789012345678", {{SQL_C_CHAR, "123456789012345678"}, {SQL_C_SBIGINT, "123456789012345678"},
                                {SQL_C_NUMERIC, "18,0,+123456789012345678"}}},
        {"-1", {{SQL_C_UBIGINT, "", "22003"}, {SQL_C_SLONG, "-1"}}},
        // Each integer type's edges, v and v + 1 (or v - 1).
        {"2147483647", {{SQL_C_SLONG, "2147483647"}, {SQL_C_SSHORT, "", "22003"}}},
        {"2147483648", {{SQL_C_SLONG, "", "22003"}, {SQL_C_ULONG, "2147483648"}}},
        {"4294967296", {{SQL_C_ULONG, "", "22003"}, {SQL_C_SBIGINT, "4294967296"}}},
        {"-2147483648", {{SQL_C_SLONG, "-2147483648"}, {SQL_C_ULONG, "", "22003"}}},
        {"-2147483649", {{SQL_C_SLONG, "", "22003"}, {SQL_C_SBIGINT, "-2147483649"}}},
        {"-32768", {{SQL_C_SSHORT, "-32768"}, {SQL_C_USHORT, "", "22003"}}},
        {"65535", {{SQL_C_USHORT, "65535"}, {SQL_C_SSHORT, "", "22003"}}},
        {"65536", {{SQL_C_USHORT, "", "22003"}}},
        {"-128", {{SQL_C_STINYINT, "-128"}, {SQL_C_UTINYINT, "", "22003"}}},
        {"-129", {{SQL_C_STINYINT, "", "22003"}, {SQL_C_SSHORT, "-129"}}},
        {"255", {{SQL_C_UTINYINT, "255"}, {SQL_C_STINYINT, "", "22003"}, {SQL_C_BIT, "", "22003"}}},
        {"256", {{SQL_C_UTINYINT, "", "22003"}}},
        {"1", {{SQL_C_BIT, "1"}, {SQL_C_UTINYINT, "1"}}},
        {"-999999999999999999", {{SQL_C_SBIGINT, "-999999999999999999"}, {SQL_C_SLONG, "", "22003"}}},
        {"1234567890123456789", {{SQL_C_SBIGINT, "1234567890123456789"}, {SQL_C_UBIGINT, "1234567890123456789"}}}}},
      // Whole numbers of up to 18 digits travel as 64-bit integers.
      {"number(18)", 18,
       {{"987654321098765432",
         {{SQL_C_CHAR, "987654321098765432"}, {SQL_C_WCHAR, "987654321098765432"},
          {SQL_C_UBIGINT, "987654321098765432"}, {SQL_C_NUMERIC, "18,0,+987654321098765432"},
          {SQL_C_SLONG, "", "22003"}, {SQL_C_TYPE_DATE, "", "07006"}}},
        {"-999999999999999999",
         {{SQL_C_CHAR, "-999999999999999999"}, {SQL_C_SBIGINT, "-999999999999999999"}, {SQL_C_UBIGINT, "", "22003"}}},
        {"2147483648", {{SQL_C_SLONG, "", "22003"}, {SQL_C_ULONG, "2147483648"}}},
        {"-2147483648", {{SQL_C_SLONG, "-2147483648"}, {SQL_C_ULONG, "", "22003"}}},
        {"65536", {{SQL_C_USHORT, "", "22003"}, {SQL_C_SLONG, "65536"}}},
        {"-129", {{SQL_C_STINYINT, "", "22003"}, {SQL_C_SSHORT, "-129"}}},
        {"255", {{SQL_C_UTINYINT, "255"}, {SQL_C_BIT, "", "22003"}}},
        {"0", {{SQL_C_BIT, "0"}, {SQL_C_CHAR, "0"}, {SQL_C_WCHAR, "0"}, {SQL_C_DOUBLE, "0"}}},
        {"16777217", {{SQL_C_FLOAT, "16777216"}, {SQL_C_DOUBLE, "16777217"}}},
        {"null", {{SQL_C_SBIGINT, kNull}, {SQL_C_CHAR, kNull}}}}},
      {"number(10)", 10,
       {{"-9999999999", {{SQL_C_CHAR, "-9999999999"}, {SQL_C_SBIGINT, "-9999999999"}, {SQL_C_SLONG, "", "22003"}}},
        {"1234567890", {{SQL_C_SLONG, "1234567890"}, {SQL_C_NUMERIC, "10,0,+1234567890"}}}}},
      {"float", 38, {{"1.5", {{SQL_C_CHAR, "1.5"}, {SQL_C_DOUBLE, "1.5"}}}}},
      {"binary_float", 7,
       {{"0.1", {{SQL_C_CHAR, "0.1"}, {SQL_C_FLOAT, "0.1"}, {SQL_C_DOUBLE, "0.10000000149011612"}}}}},
      {"binary_double", 15,
       {{"0.1", {{SQL_C_CHAR, "0.1"}, {SQL_C_DOUBLE, "0.1"}}},
        {"1e300", {{SQL_C_CHAR, "1e+300"}, {SQL_C_FLOAT, "", "22003"}}}}},
      {"date", 19,
       {{"to_date('2026-01-15 10:20:30', 'YYYY-MM-DD HH24:MI:SS')",
         {{SQL_C_CHAR, "2026-01-15 10:20:30"},
          {SQL_C_TYPE_TIMESTAMP, "2026-01-15 10:20:30.000000000"},
          {SQL_C_TYPE_DATE, "2026-01-15", "01S07"},
          {SQL_C_TYPE_TIME, "10:20:30"},
          {SQL_C_SLONG, "", "07006"}}},
        {"to_date('2026-01-15', 'YYYY-MM-DD')", {{SQL_C_TYPE_DATE, "2026-01-15"}}}}},
      {"timestamp(6)", 26,
       {{"to_timestamp('2026-01-15 10:20:30.123456', 'YYYY-MM-DD HH24:MI:SS.FF')",
         {{SQL_C_TYPE_TIMESTAMP, "2026-01-15 10:20:30.123456000"},
          {SQL_C_TYPE_TIME, "10:20:30", "01S07"},
          {SQL_C_TYPE_DATE, "2026-01-15", "01S07"}}},
        // A timestamp escape keeps its fraction.
        {"{ts '2026-01-15 10:20:30.5'}", {{SQL_C_TYPE_TIMESTAMP, "2026-01-15 10:20:30.500000000"}}},
        {"{ts '2026-01-15 10:20:30.000123'}", {{SQL_C_TYPE_TIMESTAMP, "2026-01-15 10:20:30.000123000"}}}}},
      {"raw(4)", 4,
       {{"hextoraw('DEADBEEF')",
         {{SQL_C_BINARY, "DEADBEEF"}, {SQL_C_CHAR, "DEADBEEF"}, {SQL_C_WCHAR, "DEADBEEF"}, {SQL_C_SLONG, "", "07006"}}},
        {"null", {{SQL_C_BINARY, kNull}}}}},
  };
  return cases;
}

// Parameters: the DSN of one driver and the ODBC version.
class DmValues : public ::testing::TestWithParam<std::tuple<const char *, int>> {
 protected:
  // The environment and connection live for one test; SetUp makes them and TearDown frees them.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;

  const char *Dsn() const { return std::get<0>(GetParam()); }
  int Version() const { return std::get<1>(GetParam()); }
  std::string T(int n) const {
    // Builds one table name per test, driver and version, so instantiations do not collide. For
    // example, T(3) on the Unicode DSN under ODBC 3 is "fv3_w3". strcmp is nonzero for the ANSI
    // DSN, which gives "_a".
    return "fv" + std::to_string(n) + (std::strcmp(Dsn(), "kvd_fv_w") ? "_a" : "_w") + std::to_string(Version());
  }

  void SetUp() override {
    ASSERT_FALSE(Database().empty());
    // Both DSNs point at the same database, one through the Unicode driver and one through the
    // ANSI driver.
    harness::DmInit({{"kvd_fv_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                     {"kvd_fv_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The ODBC version must be set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(Version() == 3 ? SQL_OV_ODBC3 : SQL_OV_ODBC2)), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, Text(Dsn()), SQL_NTS, Text("scott"), SQL_NTS, Text("tiger"), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
  }
  // Handles are freed connection first, then environment, and only those that were allocated.
  void TearDown() override {
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  bool Unicode() const { return std::strcmp(Dsn(), "kvd_fv_w") == 0; }
  // Statement text reaches the Unicode driver as UTF-16 (the Driver
  // Manager would widen narrow text byte by byte).
  SQLRETURN Exec(SQLHSTMT h, const std::string &sql) {
    if (!Unicode()) return SQLExecDirect(h, Text(sql), SQL_NTS);
    auto w = harness::ToW(sql);
    // The wide text lives until the call returns, and the driver sees proper UTF-16.
    return SQLExecDirectW(h, w.data(), SQL_NTS);
  }
  SQLRETURN Prep(SQLHSTMT h, const std::string &sql) {
    if (!Unicode()) return SQLPrepare(h, Text(sql), SQL_NTS);
    auto w = harness::ToW(sql);
    return SQLPrepareW(h, w.data(), SQL_NTS);
  }

  SQLHSTMT Stmt() {
    SQLHSTMT h = SQL_NULL_HSTMT;
    // If allocation fails, the failure is recorded and SQL_NULL_HSTMT is returned to the caller.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    return h;
  }
  SQLRETURN Run(const std::string &sql, std::string *diag = nullptr) {
    SQLHSTMT h = Stmt();
    SQLRETURN rc = Exec(h, sql);
    // Diagnostics belong to the statement handle, so they are read before the handle is freed.
    if (diag) *diag = harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rc;
  }
  void MustRun(const std::string &sql) {
    std::string diag;
    EXPECT_TRUE(SQL_SUCCEEDED(Run(sql, &diag))) << sql << ": " << diag;
  }
  // A statement positioned on the one row of a query.
  SQLHSTMT OnRow(const std::string &sql) {
    SQLHSTMT h = Stmt();
    // Both the execute and the fetch must succeed, so the handle is left on the first row for
    // SQLGetData.
    EXPECT_TRUE(SQL_SUCCEEDED(Exec(h, sql))) << sql << ": " << FirstState(h);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    return h;
  }
  void ExpectRead(SQLHSTMT h, SQLUSMALLINT col, const ReadCase &r) {
    // Both the C type and the expected SQLSTATE are translated for ODBC 2, so one table of cases
    // serves both versions.
    const SQLSMALLINT cType = CTypeFor(Version(), r.cType);
    SCOPED_TRACE("C type " + std::to_string(cType));
    Got g = Read(h, col, cType);
    const std::string state = StateFor(Version(), r.state);
    EXPECT_EQ(g.state, state);
    // The return code class follows the state: empty means SQL_SUCCESS, a 01 prefix means
    // SQL_SUCCESS_WITH_INFO, and anything else means SQL_ERROR.
    if (state.empty()) EXPECT_EQ(g.rc, SQL_SUCCESS);
    else if (state.compare(0, 2, "01") == 0) EXPECT_EQ(g.rc, SQL_SUCCESS_WITH_INFO);
    else EXPECT_EQ(g.rc, SQL_ERROR);
    if (g.rc == SQL_ERROR) return;
    if (std::string(r.value) == kNull) {
      EXPECT_EQ(g.ind, SQL_NULL_DATA);
      return;
    }
    EXPECT_EQ(g.value, r.value);
    // The indicator must match the length of the expected value in that C type, so a value cut
    // short would also fail here.
    EXPECT_EQ(g.ind, LengthOf(cType, r.value));
  }
};

// For each column type, the test drops any leftover table (ignoring failure), creates it, inserts
// each value under an increasing id, reads each case, then checks the described size.
TEST_P(DmValues, EveryTypeReadsBackAsStoredInEveryCType) {
  int n = 0;
  for (const ColumnCase &c : Columns()) {
    SCOPED_TRACE(c.decl);
    const std::string t = T(++n);
    Run("drop table " + t);
    MustRun("create table " + t + " (id number(5), v " + c.decl + ")");
    int id = 0;
    for (const ValueCase &v : c.values) {
      ++id;
      SCOPED_TRACE(v.literal);
      std::string diag;
      const SQLRETURN rc =
          Run("insert into " + t + " values (" + std::to_string(id) + ", " + v.literal + ")", &diag);
      if (v.reads.empty()) {
        // A value beyond the column's length in characters is refused.
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_NE(diag.find("ORA-12899"), std::string::npos) << diag;
        continue;
      }
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag;
      for (const ReadCase &r : v.reads) {
        // Each read uses a fresh statement, because a column read once with SQLGetData gives
        // SQL_NO_DATA after that.
        SQLHSTMT h = OnRow("select v from " + t + " where id = " + std::to_string(id));
        ExpectRead(h, 1, r);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
      }
    }
    // The description counts characters.
    SQLHSTMT h = Stmt();
    // The column is described after Prepare alone, with no execution.
    ASSERT_EQ(Prep(h, "select v from " + t), SQL_SUCCESS);
    SQLCHAR name[32];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(h, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(size, c.size);
    // SQLColAttribute with SQL_DESC_LENGTH is checked only under ODBC 3.
    if (Version() == 3) {
      SQLLEN length = 0;
      ASSERT_EQ(SQLColAttribute(h, 1, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length), SQL_SUCCESS);
      EXPECT_EQ(static_cast<SQLULEN>(length), c.size);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    MustRun("drop table " + t);
  }
}

// A conversion that fails hands nothing out: the same column reads again
// with another C type.
TEST_P(DmValues, FailedGetDataLeavesTheColumnReadable) {
  SQLHSTMT h = OnRow("select 'abc', 12.5, hextoraw('0102') from dual");
  struct {
    SQLUSMALLINT col;
    ReadCase failing, after;
  } cases[] = {
      {1, {SQL_C_SLONG, "", "22018"}, {SQL_C_CHAR, "abc"}},
      {2, {SQL_C_TYPE_DATE, "", "07006"}, {SQL_C_CHAR, "12.5"}},
      {3, {SQL_C_DOUBLE, "", "07006"}, {SQL_C_BINARY, "0102"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.col);
    // The failing conversion must not use up the column, so the next read, with a type that works,
    // returns the whole value.
    ExpectRead(h, c.col, c.failing);
    ExpectRead(h, c.col, c.after);
    // Read once: the column is done.
    unsigned char buf[16];
    SQLLEN ind = 0;
    // After one successful read, the column is done.
    EXPECT_EQ(SQLGetData(h, c.col, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_NO_DATA);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);

}

// A time parameter: text for a character column, that time on the current
// day for a DATE column.
TEST_P(DmValues, TimeParameters) {
  // Numbers 97 to 99 keep these tables apart from those named per column type.
  const std::string t = T(99);
  Run("drop table " + t);
  MustRun("create table " + t + " (d date, v varchar2(20))");
  SQLHSTMT h = Stmt();
  ASSERT_EQ(Prep(h, "insert into " + t + " values (?, ?)"), SQL_SUCCESS);
  // Fields are hour, minute and second: 13:14:15.
  SQL_TIME_STRUCT tm{13, 14, 15};
  const SQLSMALLINT cTime = CTypeFor(Version(), SQL_C_TYPE_TIME);
  const SQLSMALLINT sqlTime = Version() == 3 ? SQL_TYPE_TIME : SQL_TIME;
  // The same struct feeds the DATE column as a time and the VARCHAR column as text.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, cTime, sqlTime, 8, 0, &tm, 0, nullptr)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 2, SQL_PARAM_INPUT, cTime, SQL_VARCHAR, 20, 0, &tm, 0, nullptr)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);

  h = OnRow("select d, v, to_char(d, 'YYYY-MM-DD') from " + t);
  ExpectRead(h, 1, {SQL_C_TYPE_TIME, "13:14:15"});
  ExpectRead(h, 2, {SQL_C_CHAR, "13:14:15"});
  char today[16];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The expected date is today's local date, formatted like TO_CHAR's YYYY-MM-DD.
  strftime(today, sizeof today, "%Y-%m-%d", &local);
  ExpectRead(h, 3, {SQL_C_CHAR, today});
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  MustRun("drop table " + t);
}

// Wide text holding half of a surrogate pair: both drivers store U+FFFD in
// its place, never bytes that are no UTF-8 (the ANSI driver narrows wide
// parameters itself).
TEST_P(DmValues, WideParametersWithALoneSurrogate) {
  const std::string t = T(97);
  Run("drop table " + t);
  MustRun("create table " + t + " (id number(3), v varchar2(20), n nvarchar2(20))");
  struct Case {
    std::u16string text;
    const char *hex;  // the stored bytes
  };
  // A lone high surrogate in the middle, a lone low surrogate at the end, a lone surrogate alone,
  // and a valid pair that must become a four-byte UTF-8 sequence.
  const Case cases[] = {
      {{u'a', char16_t(0xD83D), u'b'}, "61EFBFBD62"},
      {{u'a', char16_t(0xDE00)}, "61EFBFBD"},
      {{char16_t(0xD83D)}, "EFBFBD"},
      {u"a\U0001F600", "61F09F9880"},
  };
  SQLHSTMT h = Stmt();
  ASSERT_EQ(Prep(h, "insert into " + t + " values (?, ?, ?)"), SQL_SUCCESS);
  int id = 0;
  for (const Case &c : cases) {
    ++id;
    // Room for seven units plus a zeroed terminator. len is in bytes, so three units give 6.
    SQLWCHAR text[8] = {};
    std::copy(c.text.begin(), c.text.end(), text);
    SQLLEN len = static_cast<SQLLEN>(2 * c.text.size());
    // Parameters are bound by address, so the incremented id and the new text are read at
    // SQLExecute.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr)));
    for (SQLUSMALLINT p : {2, 3})
      ASSERT_TRUE(SQL_SUCCEEDED(
          SQLBindParameter(h, p, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, text, sizeof text, &len)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << harness::DmDiagText(SQL_HANDLE_STMT, h);
    // rawtohex shows the stored bytes. The varchar2 and nvarchar2 columns are both expected to
    // hold the same bytes.
    SQLHSTMT r = OnRow("select rawtohex(v), rawtohex(n) from " + t + " where id = " + std::to_string(id));
    SCOPED_TRACE(c.hex);
    ExpectRead(r, 1, {SQL_C_CHAR, c.hex});
    ExpectRead(r, 2, {SQL_C_CHAR, c.hex});
    SQLFreeHandle(SQL_HANDLE_STMT, r);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  MustRun("drop table " + t);
}

// Text bound for a timestamp parameter: any number of fraction digits up to
// nine, or a date alone; the driver's own text of a TIMESTAMP(3) value binds
// back as the same value.
TEST_P(DmValues, TimestampTextParameters) {
  const std::string t = T(98);
  Run("drop table " + t);
  MustRun("create table " + t + " (id number(3), v timestamp(3), d date)");
  // The SQL type code differs by ODBC version, so the same text binds as a timestamp under either.
  const SQLSMALLINT sqlTs = Version() == 3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP;
  struct Case {
    const char *text;
    // Fraction digits beyond the column's three are cut, not rounded: .12345678 stores .123. Ten
    // digits, or a time cut off inside the minutes, is refused.
    const char *stored;  // v as text, or nullptr: refused with 22008
  } cases[] = {
      {"2024-12-31 23:59:59", "2024-12-31 23:59:59.000"},
      {"2024-12-31 23:59:59.5", "2024-12-31 23:59:59.500"},
      {"2024-12-31 23:59:59.500", "2024-12-31 23:59:59.500"},
      {"2024-12-31 23:59:59.12345678", "2024-12-31 23:59:59.123"},
      {"2024-12-31 23:59:59.123456789", "2024-12-31 23:59:59.123"},
      {"2024-12-31", "2024-12-31 00:00:00.000"},
      {"2024-12-31 23:59:59.1234567891", nullptr},
      {"2024-12-31 23:5", nullptr},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ++id;
    SQLHSTMT h = Stmt();
    ASSERT_EQ(Prep(h, "insert into " + t + " (id, v, d) values (" + std::to_string(id) + ", ?, ?)"), SQL_SUCCESS);
    char text[40];
    std::snprintf(text, sizeof text, "%s", c.text);
    SQLLEN len = SQL_NTS;
    // The same text feeds the TIMESTAMP(3) column, with size 23 and 3 digits, and the DATE column,
    // with size 19 and no fraction. SQL_NTS makes the driver measure the text.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlTs, 23, 3, text, 0, &len)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, sqlTs, 19, 0, text, 0, &len)));
    const SQLRETURN rc = SQLExecute(h);
    const std::string state = FirstState(h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (!c.stored) {
      EXPECT_EQ(rc, SQL_ERROR);
      // 22008 is compared as it comes in both versions, without going through StateFor.
      EXPECT_EQ(state, "22008");
      continue;
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state;
    h = OnRow("select v from " + t + " where id = " + std::to_string(id));
    ExpectRead(h, 1, {SQL_C_CHAR, c.stored});
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // The text read back finds its row.
  SQLHSTMT h = Stmt();
  ASSERT_EQ(Prep(h, "select id from " + t + " where v = ? order by id"), SQL_SUCCESS);
  char text[40] = "2024-12-31 23:59:59.500";
  SQLLEN len = SQL_NTS;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlTs, 23, 3, text, 0, &len)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << FirstState(h);
  // Ids 2 and 3 both stored .500, so the text read back finds exactly those two rows.
  EXPECT_EQ(dm_db::Fetch(h), (dm_db::Rows{{"2"}, {"3"}}));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  MustRun("drop table " + t);
}

// Four instantiations: each DSN under ODBC 3 and 2. They are named, for example, UnicodeOdbc3 and
// AnsiOdbc2.
INSTANTIATE_TEST_SUITE_P(Drivers, DmValues,
                         ::testing::Combine(::testing::Values("kvd_fv_w", "kvd_fv_a"), ::testing::Values(3, 2)),
                         [](const ::testing::TestParamInfo<DmValues::ParamType> &i) {
                           return std::string(std::strcmp(std::get<0>(i.param), "kvd_fv_w") ? "Ansi" : "Unicode") +
                                  "Odbc" + std::to_string(std::get<1>(i.param));
                         });

}  // namespace
