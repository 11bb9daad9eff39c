#pragma once
// Value types of Dataset columns: how each cell of a column is stored.
// n below is the declared size handed to DatasetElemSize.
#include <cstddef>
#include <cstdint>
#include <cstring>

enum ValueType : int32_t {
  VT_NONE = 0,        // no type (1 byte)
  VT_CHAR = 1,        // fixed-length character data, exactly n bytes, no terminator
  VT_BIT = 2,         // one byte, 0 or 1
  VT_STINYINT = 3,    // signed 8-bit
  VT_SSHORT = 4,      // signed 16-bit
  VT_SLONG = 5,       // signed 32-bit
  VT_UTINYINT = 6,    // unsigned 8-bit
  VT_USHORT = 7,      // unsigned 16-bit
  VT_ULONG = 8,       // unsigned 32-bit
  VT_FLOAT = 9,       // single precision
  VT_DOUBLE = 10,     // double precision
  VT_DATE = 11,       // SQL_DATE_STRUCT
  VT_TIME = 12,       // SQL_TIME_STRUCT
  VT_TIMESTAMP = 13,  // SQL_TIMESTAMP_STRUCT
  VT_BINARY = 14,     // fixed-length binary, exactly n bytes
  VT_LONGCHAR = 15,   // LongValue, length in bytes
  VT_LONGBINARY = 16, // LongValue, length in bytes
  VT_STRING = 17,     // NUL-terminated, at most n bytes (element n + 1)
  VT_VARCHAR1 = 18,   // character data after a 1-byte length
  VT_VARCHAR2 = 19,   // character data after a 2-byte length
  VT_VARCHAR4 = 20,   // character data after a 4-byte length
  VT_VARBIN1 = 21,    // binary data after a 1-byte length
  VT_VARBIN2 = 22,    // binary data after a 2-byte length
  VT_VARBIN4 = 23,    // binary data after a 4-byte length
  VT_WCHAR = 24,      // fixed-length UTF-16, exactly n units
  VT_WSTRING = 25,    // NUL-terminated UTF-16, at most n units
  VT_LONGWCHAR = 26,  // LongValue, length in UTF-16 units
  VT_WVARCHAR4 = 27,  // UTF-16 after a 4-byte length counted in units
  // Signed 64-bit integer (8 bytes): a whole NUMBER of up to 18 digits kept
  // binary between the define and the application's buffer. Only the
  // forward fetch asks the agent for it (FetchHints::wholeCells) and only
  // GetColumn reads it; the column's description still says text.
  VT_SBIGINT = 28,
  // A decimal number (n + 2 bytes, as VT_VARCHAR2): either a 64-bit integer
  // mantissa and a power of ten (kScaledTag in the first two bytes, see
  // ScaledCellGet), exact and read without text, or its exact text after a
  // 2-byte length as in VT_VARCHAR2. Like VT_SBIGINT only the forward fetch
  // asks for it and only GetColumn reads it; the description says text.
  VT_SCALED = 29,
};

// Whether a value type is one of the long types, whose cells hold a LongValue.
constexpr bool VtIsLong(int32_t type) {
  return type == VT_LONGCHAR || type == VT_LONGBINARY || type == VT_LONGWCHAR;
}

// Whether a value type holds UTF-16 text (24 to 27).
constexpr bool VtIsWide(int32_t type) { return static_cast<uint32_t>(type - VT_WCHAR) <= VT_WVARCHAR4 - VT_WCHAR; }
static_assert(VT_WSTRING == VT_WCHAR + 1 && VT_LONGWCHAR == VT_WCHAR + 2 && VT_WVARCHAR4 == VT_WCHAR + 3);

// The element of the long types 15, 16 and 26. The buffer belongs to the
// column that holds the element.
struct LongValue {
  uint32_t length;  // bytes (15, 16) or UTF-16 units (26)
  void *buffer;     // owned heap buffer, or nullptr
};
static_assert(sizeof(LongValue) == 16, "LongValue is a 16-byte element");

// ---- The cell of VT_SCALED ---------------------------------------------------------
// A number m x 10^e kept binary: the tag in bytes 0-1 (no text is that
// long), e in bytes 2-3, m in bytes 8-15. The agent keeps a value so only
// when m has at most 18 digits and no trailing zero (zero is 0 x 10^0) and
// its plain text has at most kScaledTextMax characters; else the cell holds
// the text.
constexpr uint16_t kScaledTag = 0xFFFF;
constexpr uint32_t kScaledCellMin = 16;
constexpr size_t kScaledTextMax = 24;

inline void ScaledCellPut(unsigned char *cell, int64_t m, int16_t e) {
  memcpy(cell, &kScaledTag, 2);
  memcpy(cell + 2, &e, 2);
  memcpy(cell + 8, &m, 8);
}

// True for a binary cell (*m, *e set); false for a text cell.
inline bool ScaledCellGet(const unsigned char *cell, int64_t *m, int32_t *e) {
  uint16_t tag;
  memcpy(&tag, cell, 2);
  if (tag != kScaledTag) return false;
  int16_t e16;
  memcpy(&e16, cell + 2, 2);
  memcpy(m, cell + 8, 8);
  *e = e16;
  return true;
}

// m x 10^e as a double when that is exact: one multiplication or division
// of operands a double holds exactly (|m| at most 2^53, 10^|e| at most
// 10^22) rounds once, so it equals reading the number's text. False when
// it would not be exact.
inline bool ScaledDouble(int64_t m, int32_t e, double *v) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int64_t kExact = int64_t{1} << 53;
  if (m < -kExact || m > kExact || e < -22 || e > 22) return false;
  *v = e >= 0 ? static_cast<double>(m) * kPow10[e] : static_cast<double>(m) / kPow10[-e];
  return true;
}

// Characters of the plain decimal text of m x 10^e ("-0.005", "1200",
// "12.34"), m of `digits` digits without a trailing zero.
inline size_t ScaledTextLength(bool negative, uint32_t digits, int32_t e) {
  const size_t n = negative ? 1 : 0;
  if (e >= 0) return n + digits + static_cast<size_t>(e);
  const size_t k = static_cast<size_t>(-e);
  return n + (digits > k ? digits + 1 : 2 + k);
}

// The decimal digits of m.
inline uint32_t ScaledDigits(int64_t m) {
  uint64_t a = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  uint32_t d = 1;
  while (a >= 10) {
    a /= 10;
    ++d;
  }
  return d;
}

// Writes that text (ScaledTextLength characters, no terminator): the
// number's exact text, as the agent writes it when it keeps text.
inline size_t ScaledText(int64_t m, int32_t e, char *out) {
  char digits[24];
  uint64_t a = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  size_t d = 0;
  do {
    digits[sizeof digits - 1 - d++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a);
  const char *dg = digits + sizeof digits - d;
  size_t w = 0;
  if (m < 0) out[w++] = '-';
  if (e >= 0) {
    memcpy(out + w, dg, d);
    w += d;
    for (int32_t z = 0; z < e; ++z) out[w++] = '0';
    return w;
  }
  const size_t k = static_cast<size_t>(-e);
  if (d > k) {
    memcpy(out + w, dg, d - k);
    w += d - k;
    out[w++] = '.';
    memcpy(out + w, dg + d - k, k);
    return w + k;
  }
  out[w++] = '0';
  out[w++] = '.';
  for (size_t z = d; z < k; ++z) out[w++] = '0';
  memcpy(out + w, dg, d);
  return w + d;
}
