#pragma once
// The quick cell copier (QuickCopy): the readings of a cell held whole in a
// block that need none of GetColumn's general rules, written once for every
// reader that takes them: the rowset fill (FillCopy, fetch.cpp), the copy of
// one bound cell (BoundCopy) and SQLGetData's road for the row in hand
// (CopyWholeCell, getdata.cpp). Each takes a column's copier from the one
// choice (ChooseCopy, getdata.cpp: a CopyKind, odbc/objects.h) made once
// per block from the column's layout, its description and the C type.
//
// A copier writes the application's buffers as GetColumn would, in its
// order (the indicator, then the length and the value), so that a length
// and an indicator in one place, or a length inside the buffer, end up as
// GetColumn leaves them. kNotQuick: the cell is not the copier's (NULL and
// cut cells never reach it), and the reader hands it to GetColumn, which
// writes again whatever was written. The continuation is the reader's: the
// copier calls taken(rc) once the copy is certain, before its last write.
//
// Builds with KVD_CHECK_ROADS (the sanitizer and Debug builds, and the
// copiers the tests link in every build) read every cell a copier took
// again by GetColumn into scratch and stop at any difference (RoadCheck,
// getdata.h).
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "odbc/objects.h"
#include "odbc/valuetype.h"
#include "util/utf.h"

// The bytes per unit of a kind's text: 2 for UTF-16.
constexpr uint32_t CopyUnit(uint8_t kind) { return kind == kCopyWideText || kind == kCopyWideNarrow ? 2 : 1; }

// The C type a kind of one reading is copied as (SQL_C_SLONG copies as
// SQL_C_LONG does); 0 for the kinds of several.
constexpr int16_t CopyCType(uint8_t kind) {
  switch (kind) {
    case kCopyWhole: return SQL_C_LONG;
    case kCopyScaled: return SQL_C_DOUBLE;
    case kCopyText: case kCopyWideNarrow: return SQL_C_CHAR;
    case kCopyWideText: return SQL_C_WCHAR;
    default: return 0;
  }
}

// The bytes of the value in a text cell (elem, of size bytes) with a length
// of `prefix` bytes in front (0: the cell is the value) counting units of
// `unit` bytes, at most maxUnits of them: never past the cell. (No UTF-16
// layout has a 2-byte length.)
[[gnu::always_inline]] inline uint32_t CopyValueBytes(uint8_t prefix, uint32_t maxUnits, uint32_t unit,
                                                      const unsigned char *elem, uint32_t size) {
  if (unit == 1 && prefix == 2) {
    uint16_t n16;
    memcpy(&n16, elem, 2);
    return std::min<uint32_t>(n16, maxUnits) * unit;
  }
  if (prefix == 4) {
    uint32_t n32;
    memcpy(&n32, elem, 4);
    return std::min(n32, maxUnits) * unit;
  }
  return size;
}
[[gnu::always_inline]] inline uint32_t CopyValueBytes(const ColumnCopy &copy, const unsigned char *elem,
                                                      uint32_t size) {
  return CopyValueBytes(copy.prefix, copy.maxUnits, CopyUnit(copy.kind), elem, size);
}

// A copier's answer when it leaves the cell to GetColumn.
constexpr int kNotQuick = -100;

// Faults a test plants in the copiers of a build that checks itself, to see
// the check stop at each (tests/odbc/data/fetch/getdata_test.cpp). Nothing
// of them is compiled into a build that does not check itself.
enum class CopierFault : uint8_t {
  kNone,
  kTerminatorDropped,  // narrow text handed out whole without its terminator
  kSignLost,           // a negative number's text read as a double comes out positive
  kLengthNotRecopied,  // packed UTF-16: a length inside the buffer left over the text
  kLengthOneShort,     // text in its own encoding told a byte short
};
// Defined only where the copiers check themselves (kvd_core_checked).
void PlantCopierFault(CopierFault fault);
#ifdef KVD_CHECK_ROADS
extern CopierFault g_copierFault;
#define KVD_PLANTED(fault) (g_copierFault == CopierFault::fault)
#else
#define KVD_PLANTED(fault) false
#endif

// The application's buffers of one cell. An indicator apart from the length
// (a bound column's) is set to 0 first; SQLGetData's one pointer is the length.
struct CellTarget {
  unsigned char *data;
  uint64_t bufferLength;
  int64_t *length;
  int64_t *indicator;
};

inline bool IsIntegerCType(int16_t cType) {
  switch (cType) {
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT:
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_SBIGINT: case SQL_C_UBIGINT:
    case SQL_C_BIT:
      return true;
    default:
      return false;
  }
}

// GetColumn's readings of a number that the copiers share (getdata.cpp):
// each gives what the general conversion of the number's text gives, and
// false (nothing written) for anything else.
// Plain digits with an optional minus (as the agent writes a NUMBER), at
// most 18 of them, into an integer C type whose range holds them.
bool StoreWholeNumber(const char *text, uint32_t len, int16_t cType, const ColumnBinding *b);
// m x 10^e into a double, an integer C type or text, where no text is needed.
bool StoreScaled(Stmt *stmt, int64_t m, int32_t e, int16_t cType, const ColumnBinding *b, SQLRETURN *rc);

// The first byte of eight (the first character in memory) that is no
// decimal digit, 8 if all are. A byte past it may be misjudged (a carry
// out of it), never one before it.
[[gnu::always_inline]] inline unsigned FirstNonDigit(uint64_t w) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
  const uint64_t bad = ((w & kHigh) ^ kThrees) | (((w + 0x0606060606060606) & kHigh) ^ kThrees);
  return bad ? static_cast<unsigned>(__builtin_ctzll(bad)) / 8 : 8;
}

// The value of n (1 to 8) decimal digits at the start of w, the first
// character in memory the most significant: eight at a time, with the
// bytes past them shifted out and zeros (leading zeros) shifted in.
[[gnu::always_inline]] inline uint64_t EightDigits(uint64_t w, unsigned n) {
  // Digits borrow nothing from one another; bytes past them go.
  uint64_t v = (w - 0x3030303030303030) << (8 * (8 - n));
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}

// A number's plain decimal text read as a double, for text in a cell that
// has at least 24 bytes from text on (read past the text, eight at a time):
// "-12345678.12345678" at most, an optional minus, one to eight digits, an
// optional point and one to eight more. The whole number and the power of
// ten are exact doubles, so one division rounds to nearest as reading the
// text does; false for anything else.
[[gnu::always_inline]] inline bool CellDecimal(const char *text, uint32_t len, double *out) {
  const bool negative = len > 0 && text[0] == '-';
  const char *p = text + (negative ? 1 : 0);
  const uint32_t rest = len - (negative ? 1 : 0);
  if (rest == 0 || rest > 17) return false;
  uint64_t w;
  memcpy(&w, p, sizeof w);
  unsigned whole = FirstNonDigit(w);
  if (whole > rest) whole = rest;
  if (whole == 0) return false;
  uint64_t mantissa = EightDigits(w, whole);
  uint32_t fraction = 0;
  if (whole < rest) {
    fraction = rest - whole - 1;
    if (p[whole] != '.' || fraction == 0 || fraction > 8) return false;
    memcpy(&w, p + whole + 1, sizeof w);
    if (FirstNonDigit(w) < fraction) return false;
    static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    mantissa = mantissa * kScale[fraction] + EightDigits(w, fraction);
    if (mantissa > (uint64_t{1} << 53)) return false;
  }
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const double v = static_cast<double>(mantissa) / kPow10[fraction];
  *out = negative && !KVD_PLANTED(kSignLost) ? -v : v;
  return true;
}

// A value of a fixed size, once the copy is certain.
template <class T, class Taken>
[[gnu::always_inline]] inline int PutFixedCell(const CellTarget &t, T v, Taken &&taken) {
  if (t.indicator) *t.indicator = 0;
  taken(SQL_SUCCESS);
  memcpy(t.data, &v, sizeof v);
  if (t.length) *t.length = sizeof v;
  return SQL_SUCCESS;
}

// One cell by the copier of kKind. p and len: the cell (the number kinds
// kept binary) or its value's bytes after its length (the text kinds);
// room: the cell's bytes from p on (a number's text). cutPending: a cut
// told earlier in the call, which text handed out whole still answers with.
template <uint8_t kKind, class Taken>
[[gnu::always_inline]] inline int QuickCopy(Stmt *stmt, const unsigned char *p, uint32_t len, uint32_t room,
                                                int16_t cType, const CellTarget &t, bool cutPending, Taken &&taken) {
  if constexpr (kKind == kCopyWhole) {
    if (cType != SQL_C_LONG && cType != SQL_C_SLONG) return kNotQuick;
    int64_t whole;
    memcpy(&whole, p, sizeof whole);
    if (whole < INT32_MIN || whole > INT32_MAX) return kNotQuick;
    return PutFixedCell(t, static_cast<int32_t>(whole), taken);
  } else if constexpr (kKind == kCopyScaled || kKind == kCopyScaledStored) {
    int64_t m;
    int32_t e;
    if (cType == SQL_C_DOUBLE) {
      double v;
      if (!ScaledCellGet(p, &m, &e) || !ScaledDouble(m, e, &v)) return kNotQuick;
      return PutFixedCell(t, v, taken);
    }
    if (!IsIntegerCType(cType) || !ScaledCellGet(p, &m, &e)) return kNotQuick;
    const ColumnBinding to{0, cType, 0, t.data, t.bufferLength, t.length, nullptr};
    if (t.indicator) *t.indicator = 0;
    SQLRETURN rc;
    if (!StoreScaled(stmt, m, e, cType, &to, &rc)) return kNotQuick;
    taken(rc);
    return rc;
  } else if constexpr (kKind == kCopyNumberText) {
    const auto *text = reinterpret_cast<const char *>(p);
    if (cType == SQL_C_DOUBLE) {
      double v;
      if (room < 24 || !CellDecimal(text, len, &v)) return kNotQuick;
      return PutFixedCell(t, v, taken);
    }
    const ColumnBinding to{0, cType, 0, t.data, t.bufferLength, t.length, nullptr};
    if (t.indicator) *t.indicator = 0;
    if (!StoreWholeNumber(text, len, cType, &to)) return kNotQuick;
    taken(SQL_SUCCESS);
    return SQL_SUCCESS;
  } else if constexpr (kKind == kCopyWideNarrow) {
    // Plain ASCII only, told as it is written, a byte a unit: other text is
    // GetColumn's, whose converter writes this start again before the rest.
    const uint32_t units = len / 2;
    if (cType != SQL_C_CHAR || static_cast<int64_t>(t.bufferLength) < 0 || uint64_t{units} + 1 > t.bufferLength)
      return kNotQuick;
    if (t.indicator) *t.indicator = 0;
    if (utf16_ascii_to_bytes(p, units, t.data) != units) return kNotQuick;
    const SQLRETURN rc = cutPending ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    taken(rc);
    if (t.length) {
      *t.length = units;
      // A length inside the buffer ends up under the text, as when the
      // length goes out first.
      const auto *lp = reinterpret_cast<const unsigned char *>(t.length);
      if (lp < t.data + units + 1 && lp + sizeof *t.length > t.data && !KVD_PLANTED(kLengthNotRecopied))
        utf16_ascii_to_bytes(p, units, t.data);
    }
    t.data[units] = 0;
    return rc;
  } else {
    static_assert(kKind == kCopyText || kKind == kCopyWideText, "a copier for every kind that has one");
    // Text in its own encoding that the buffer takes whole with its
    // terminator (two zero bytes for SQL_C_WCHAR): a cut is GetColumn's.
    constexpr uint64_t kTerm = kKind == kCopyWideText ? 2 : 1;
    if (cType != (kKind == kCopyWideText ? SQL_C_WCHAR : SQL_C_CHAR) || static_cast<int64_t>(t.bufferLength) < 0 ||
        uint64_t{len} + kTerm > t.bufferLength)
      return kNotQuick;
    if (t.indicator) *t.indicator = 0;
    // The length first, so that text written over it wins.
    if (t.length) *t.length = len - (KVD_PLANTED(kLengthOneShort) ? 1 : 0);
    if (kTerm == 2 || !KVD_PLANTED(kTerminatorDropped)) t.data[len] = 0;
    if (kTerm == 2) t.data[len + 1] = 0;
    const SQLRETURN rc = cutPending ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    taken(rc);
    memcpy(t.data, p, len);
    return rc;
  }
}
