// GetColumn, SQLGetData and the continuation of values returned in parts.
#include "odbc/data/getdata.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "odbc/data/cellcopy.h"
#include "odbc/data/conv.h"
#include "odbc/data/ctype.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/desc.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"
#include "scrs/sc_s.h"
#include "util/utf.h"

static_assert(std::is_same_v<decltype(Stmt::pending), int>, "the converters take the pending code as int *");

// The next piece of a deferred value; starved: the text in hand ends inside
// its first character, so more is fetched even when what is held would fill
// the buffer.
static int FetchColumnPiece(Stmt *stmt, uint32_t maxLen, bool starved);

namespace {

// A caller converting an output parameter asks for parameter mode with this
// pending code just before the call.
constexpr int32_t kParamModeMarker = E_IM906;

enum Family { FAM_CHAR, FAM_WCHAR, FAM_BINARY, FAM_OTHER };

constexpr bool IsBinaryType(int32_t vt) {
  return vt == VT_BINARY || vt == VT_LONGBINARY || vt == VT_VARBIN1 || vt == VT_VARBIN2 || vt == VT_VARBIN4;
}

constexpr Family CellFamilyOf(int32_t vt) {
  if (IsBinaryType(vt)) return FAM_BINARY;
  if (VtIsWide(vt)) return FAM_WCHAR;
  switch (vt) {
    case VT_CHAR:
    case VT_LONGCHAR:
    case VT_STRING:
    case VT_VARCHAR1:
    case VT_VARCHAR2:
    case VT_VARCHAR4:
      return FAM_CHAR;
    default:
      return FAM_OTHER;
  }
}

// The family of a cell's value type; every cell read asks it.
constexpr auto kCellFamilies = [] {
  std::array<Family, VT_WVARCHAR4 + 1> t{};
  for (int32_t v = 0; v <= VT_WVARCHAR4; ++v) t[static_cast<size_t>(v)] = CellFamilyOf(v);
  return t;
}();
Family CellFamily(int32_t vt) {
  return vt >= 0 && vt <= VT_WVARCHAR4 ? kCellFamilies[static_cast<size_t>(vt)] : FAM_OTHER;
}

// The family of a piece the agent handed up: every type that is neither
// binary nor wide is text.
Family PieceFamily(int32_t vt) {
  if (IsBinaryType(vt)) return FAM_BINARY;
  if (VtIsWide(vt)) return FAM_WCHAR;
  return FAM_CHAR;
}

bool IsTextCType(int16_t cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

// The continuation's C type of a deferred value whose first piece no call
// has handed out yet.
constexpr int32_t kAnyCType = 0;

SQLRETURN Fail(Stmt *stmt, int32_t code) {
  stmt->pending = code;
  return SQL_ERROR;
}

// The SQL type a column of a value type stands for, when no description
// says it (SQL_C_DEFAULT of an output parameter without one).
int16_t SqlTypeOfValueType(int32_t vt) {
  switch (vt) {
    case VT_BIT: return SQL_BIT;
    case VT_STINYINT:
    case VT_UTINYINT: return SQL_TINYINT;
    case VT_SSHORT:
    case VT_USHORT: return SQL_SMALLINT;
    case VT_SLONG:
    case VT_ULONG: return SQL_INTEGER;
    case VT_FLOAT: return SQL_REAL;
    case VT_DOUBLE: return SQL_DOUBLE;
    case VT_DATE: return SQL_TYPE_DATE;
    case VT_TIME: return SQL_TYPE_TIME;
    case VT_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    case VT_BINARY:
    case VT_VARBIN1:
    case VT_VARBIN2:
    case VT_VARBIN4: return SQL_VARBINARY;
    case VT_LONGBINARY: return SQL_LONGVARBINARY;
    case VT_LONGCHAR: return SQL_LONGVARCHAR;
    case VT_WCHAR:
    case VT_WSTRING:
    case VT_WVARCHAR4: return SQL_WVARCHAR;
    case VT_LONGWCHAR: return SQL_WLONGVARCHAR;
    default: return SQL_VARCHAR;
  }
}

// What GetColumn knows of a column before converting it.
struct ColumnInfo {
  int16_t sqlType = SQL_VARCHAR;
  int16_t scale = 0;       // the timestamp family's scale
  int32_t valueType = 0;   // of the description, else of the cell
};

// The description of a result column; with a description of another
// length than the Dataset (an output parameter row) the Dataset's own type
// stands in.
const ColDesc *ResultDesc(Stmt *stmt, uint16_t index) {
  ColDesc *descs = StmtDescribe(stmt);
  if (!descs || index >= stmt->resultCount) return nullptr;
  return &descs[index];
}

int16_t ResolveDefault(const Stmt *stmt, int16_t sqlType) {
  const int version = StmtOdbcVersion(stmt);
  if (version == 2 && (sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR))
    return SQL_C_CHAR;
  return DefaultCType(sqlType, version);
}

// SQL_ARD_TYPE and SQL_C_NUMERIC read the descriptor record of the column.
const DescRecord *AppRecord(Stmt *stmt, uint16_t column, bool paramMode) {
  Desc *d = paramMode ? stmt->apd : stmt->ard;
  return d ? DescGetRec(d, column) : nullptr;
}

// Units of the longest piece of a deferred value that a buffer of
// bufferLength bytes takes in the C type. A binary value read as text costs
// two characters a byte.
uint32_t MaxPieceLength(int16_t cType, uint64_t bufferLength, int32_t columnType) {
  if (bufferLength == 0) return 0;
  const uint64_t b = bufferLength;
  uint64_t n;
  switch (cType) {
    case SQL_C_CHAR:
      // A buffer with room for one hexadecimal digit still takes a byte: its
      // second digit waits for the next call.
      n = IsBinaryType(columnType) ? (b < 2 ? 0 : std::max<uint64_t>(1, (b - 1) / 2)) : b - 1;
      break;
    case SQL_C_WCHAR:
      // Narrow text may take three bytes for a unit: asked for as many, a
      // piece fills the buffer at once, and what it does not take waits for
      // the next call.
      n = IsBinaryType(columnType) ? (b < 4 ? 0 : std::max<uint64_t>(1, (b - 2) / 4))
          : VtIsWide(columnType)   ? (b - 1) / 2
                                   : 3 * ((b - 1) / 2);
      break;
    case SQL_C_BINARY:
      n = VtIsWide(columnType) ? b / 2 : b;
      break;
    default:
      n = b;
      break;
  }
  return n > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(n);
}

// Text read in its own encoding that the buffer takes whole with its
// terminator: the common case of SQLGetData on a text column.
bool WholeTextFits(Family fam, SQLLEN len, SQLLEN total, int16_t cType, const ColumnBinding *b) {
  const bool same = (fam == FAM_CHAR && cType == SQL_C_CHAR) || (fam == FAM_WCHAR && cType == SQL_C_WCHAR && len % 2 == 0);
  return same && len >= 0 && total == len && b->data && len + (cType == SQL_C_WCHAR ? 2 : 1) <= static_cast<SQLLEN>(b->bufferLength) &&
         static_cast<SQLLEN>(b->bufferLength) > 0 && !TraceIsOn();
}

// Text that the buffer takes whole with its terminator (two zero bytes for
// SQL_C_WCHAR), in the converters' order: the length goes first, so that a
// length pointer inside the buffer ends up under the text, as theirs does.
inline void PutWholeText(const ColumnBinding *b, const void *src, size_t len, bool wide) {
  if (b->lengthPtr) *b->lengthPtr = static_cast<SQLLEN>(len);
  auto *out = static_cast<unsigned char *>(b->data);
  if (len) memcpy(out, src, len);
  out[len] = 0;
  if (wide) out[len + 1] = 0;
}

// One conversion by family. total is what is left of the value including
// this part; consumed reports the source bytes the buffer took.
SQLRETURN ConvertText(Stmt *stmt, Family fam, const void *src, SQLLEN len, SQLLEN total, int16_t cType,
                      const ColumnBinding *b, int16_t precision, int16_t numScale, SQLLEN *consumed) {
  static const char kEmpty[2] = {0, 0};
  if (!src) src = kEmpty;
  const auto bufLen = static_cast<SQLLEN>(b->bufferLength);
  if (WholeTextFits(fam, len, total, cType, b)) {
    // What the converters do with text that fits whole, without their
    // general rules and trace line.
    PutWholeText(b, src, static_cast<size_t>(len), cType == SQL_C_WCHAR);
    *consumed = len;
    return stmt->pending == E_01004 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  switch (fam) {
    case FAM_CHAR:
      return ConvertCHAR(src, len, total, cType, b->data, bufLen, b->lengthPtr, &stmt->pending, numScale, precision,
                         consumed);
    case FAM_WCHAR:
      return ConvertWCHAR(src, len, total, cType, b->data, bufLen, b->lengthPtr, &stmt->pending, numScale, precision,
                          consumed);
    default:
      return ConvertBINARY(src, len, total, cType, b->data, bufLen, b->lengthPtr, &stmt->pending, consumed);
  }
}

template <class T>
T Load(const void *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// A fixed-size cell (numbers, dates, times, timestamps).
SQLRETURN ConvertFixed(Stmt *stmt, int32_t vt, const void *p, uint32_t len, int16_t cType, const ColumnBinding *b,
                       int16_t precision, int16_t numScale, int16_t tsScale) {
  const auto bufLen = static_cast<SQLLEN>(b->bufferLength);
  int *pending = &stmt->pending;
  auto fits = [&](size_t n) { return len >= n; };
  switch (vt) {
    case VT_BIT:
    case VT_UTINYINT:
    case VT_STINYINT:
      if (!fits(1)) break;
      return ConvertBYTE(Load<uint8_t>(p), vt == VT_STINYINT, cType, b->data, bufLen, b->lengthPtr, pending, numScale,
                         precision);
    case VT_SSHORT:
    case VT_USHORT:
      if (!fits(2)) break;
      return ConvertSHORT(Load<uint16_t>(p), vt == VT_SSHORT, cType, b->data, bufLen, b->lengthPtr, pending, numScale,
                          precision);
    case VT_SLONG:
    case VT_ULONG:
      if (!fits(4)) break;
      return ConvertLONG(Load<uint32_t>(p), vt == VT_SLONG, cType, b->data, bufLen, b->lengthPtr, pending, numScale,
                         precision);
    case VT_FLOAT:
      if (!fits(4)) break;
      return ConvertFLOAT(Load<float>(p), cType, b->data, bufLen, b->lengthPtr, pending, numScale, precision);
    case VT_DOUBLE:
      if (!fits(8)) break;
      return ConvertDOUBLE(Load<double>(p), cType, b->data, bufLen, b->lengthPtr, pending, numScale, precision);
    case VT_DATE:
      if (!fits(sizeof(SQL_DATE_STRUCT))) break;
      return ConvertDATE(Load<SQL_DATE_STRUCT>(p), cType, b->data, bufLen, b->lengthPtr, pending);
    case VT_TIME:
      if (!fits(sizeof(SQL_TIME_STRUCT))) break;
      return ConvertTIME(Load<SQL_TIME_STRUCT>(p), cType, b->data, bufLen, b->lengthPtr, pending);
    case VT_TIMESTAMP:
      if (!fits(sizeof(SQL_TIMESTAMP_STRUCT))) break;
      return ConvertTIMESTAMP(Load<SQL_TIMESTAMP_STRUCT>(p), cType, b->data, bufLen, b->lengthPtr, pending, tsScale);
    default:
      break;
  }
  return Fail(stmt, E_07006);
}

// After a conversion of text, wide or binary data: a value cut by a short
// buffer keeps its rest (or, for a piece, the bytes of the piece the buffer
// did not take) for the next call on the cell.
void KeepRest(Stmt *stmt, SQLRETURN rc, int16_t cType, bool piece, uint32_t len, SQLLEN consumed) {
  GetDataContinuation &g = stmt->getData;
  const bool cut = rc == SQL_SUCCESS_WITH_INFO && IsTextCType(cType);
  if (cut) g.cType = cType;
  uint32_t taken = consumed < 0 ? 0 : consumed > static_cast<SQLLEN>(len) ? len : static_cast<uint32_t>(consumed);
  if (!piece) {
    if (cut) {
      g.value = static_cast<char *>(g.value) + taken;
      g.remaining = len - taken;
    } else {
      g.remaining = 0;
    }
    return;
  }
  const uint32_t rest = len - taken;
  if (cut && rest > 0 && g.pieceOwned && g.value) {
    memmove(g.value, static_cast<char *>(g.value) + taken, rest);
    g.remaining = rest;
    if (g.total >= 0) g.total = g.total > static_cast<int32_t>(taken) ? g.total - static_cast<int32_t>(taken) : 0;
    return;
  }
  FreeColumnPiece(&g);
  g.remaining = 0;
}

bool IsNumericSql(int16_t t) {
  switch (t) {
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_DOUBLE: case SQL_FLOAT: case SQL_REAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
      return true;
    default:
      return false;
  }
}

// The C types a number converts to.
bool NumberCType(int16_t cType) {
  switch (cType) {
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_GUID:
      return false;
    default:
      return true;
  }
}

// The range and width of an integer C type.
struct IntRange {
  int64_t low;
  uint64_t high;
  uint8_t size;
};

bool IntRangeOf(int16_t cType, IntRange *r) {
  switch (cType) {
    case SQL_C_LONG: case SQL_C_SLONG: *r = {INT32_MIN, INT32_MAX, 4}; return true;
    case SQL_C_ULONG: *r = {0, UINT32_MAX, 4}; return true;
    case SQL_C_SHORT: case SQL_C_SSHORT: *r = {INT16_MIN, INT16_MAX, 2}; return true;
    case SQL_C_USHORT: *r = {0, UINT16_MAX, 2}; return true;
    case SQL_C_TINYINT: case SQL_C_STINYINT: *r = {INT8_MIN, INT8_MAX, 1}; return true;
    case SQL_C_UTINYINT: *r = {0, UINT8_MAX, 1}; return true;
    case SQL_C_BIT: *r = {0, 1, 1}; return true;
    case SQL_C_SBIGINT: *r = {INT64_MIN, INT64_MAX, 8}; return true;
    case SQL_C_UBIGINT: *r = {0, UINT64_MAX, 8}; return true;
    default: return false;
  }
}

}  // namespace

// The common case of a whole number read as an integer: stored at once;
// every other text is left to the general conversion, which gives the same
// result for these.
bool StoreWholeNumber(const char *text, uint32_t len, int16_t cType, const ColumnBinding *b) {
  IntRange r;
  if (!IntRangeOf(cType, &r)) return false;
  const bool negative = len > 0 && text[0] == '-';
  const uint32_t first = negative ? 1 : 0;
  if (len <= first || len - first > 18) return false;
  uint64_t v = 0;
  for (uint32_t i = first; i < len; ++i) {
    const unsigned d = static_cast<unsigned char>(text[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  if (negative && r.low == 0) return false;
  if (negative ? v > static_cast<uint64_t>(-(r.low + 1)) + 1 : v > r.high) return false;
  const uint64_t bits = negative ? ~v + 1 : v;
  // The low bytes of the two's complement value: little-endian like the
  // general conversion's store.
  memcpy(b->data, &bits, r.size);
  if (b->lengthPtr) *b->lengthPtr = r.size;
  return true;
}

namespace {

// Plain decimal text ("-123.45", a digit on each side of any point) of at
// most 19 digits, at most 22 of them after the point, whose digits make a
// whole number of at most 2^53, the common NUMBER: that number and the power
// of ten are exact doubles, so one division rounds to nearest as reading
// the text does. False for anything else (the caller reads it in full).
bool ShortDecimal(const char *text, uint32_t len, double *out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *p = text;
  const char *const end = text + len;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char *const from = p;
  // Twenty characters hold 19 digits and a point: the sum cannot wrap.
  if (end - from > 20) return false;
  const char *dot = nullptr;
  uint64_t mantissa = 0;
  for (; p < end; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
    } else if (*p == '.' && !dot) {
      dot = p;
    } else {
      return false;
    }
  }
  const long digits = (end - from) - (dot ? 1 : 0);
  const long fraction = dot ? end - dot - 1 : 0;
  if (digits == 0 || digits > 19 || dot == from || (dot && fraction == 0) || fraction > 22 ||
      mantissa > (uint64_t{1} << 53))
    return false;
  const double v = static_cast<double>(mantissa) / kPow10[fraction];
  *out = negative ? -v : v;
  return true;
}

// A number's exact text read as a double: plain decimal text (all that the
// agent writes) is read in one step, to the value the general conversion
// gives it; false leaves every other text to that conversion.
bool StoreDouble(const char *text, uint32_t len, const ColumnBinding *b) {
  double v;
  if (len > 512) return false;  // the general conversion's limit
  if (!ShortDecimal(text, len, &v)) {
    const auto r = std::from_chars(text, text + len, v);
    if (r.ec != std::errc() || r.ptr != text + len) return false;
  }
  memcpy(b->data, &v, sizeof v);
  if (b->lengthPtr) *b->lengthPtr = sizeof v;
  return true;
}

// The readings of a whole number kept binary (VT_SBIGINT) that need no
// text: an integer C type that holds it, a double, and text (narrow or
// wide) that the buffer takes whole. Each gives what reading the number's
// exact text gives; false leaves every other reading to that text.
bool StoreWhole(Stmt *stmt, int64_t v, int16_t cType, const ColumnBinding *b, SQLRETURN *rc) {
  IntRange r;
  size_t n = 0;
  if (cType == SQL_C_LONG || cType == SQL_C_SLONG) {
    // The common reading, stored without the general range table.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    const auto i = static_cast<int32_t>(v);
    memcpy(b->data, &i, sizeof i);
    n = sizeof i;
    *rc = SQL_SUCCESS;
  } else if (IntRangeOf(cType, &r)) {
    if (v < r.low || (v > 0 && static_cast<uint64_t>(v) > r.high)) return false;
    const auto bits = static_cast<uint64_t>(v);
    memcpy(b->data, &bits, r.size);  // the low bytes, as StoreWholeNumber
    n = r.size;
    *rc = SQL_SUCCESS;
  } else if (cType == SQL_C_DOUBLE) {
    // Rounded to nearest, as reading its digits rounds.
    const auto d = static_cast<double>(v);
    memcpy(b->data, &d, sizeof d);
    n = sizeof d;
    *rc = SQL_SUCCESS;
  } else if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
    char text[24];
    const auto digits = static_cast<size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
    const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
    n = unit * digits;
    if (b->bufferLength < n + unit) return false;  // cut: in parts, from its text
    auto *out = static_cast<unsigned char *>(b->data);
    if (unit == 1) {
      memcpy(out, text, digits);
      out[digits] = 0;
    } else {
      for (size_t i = 0; i <= digits; ++i) {
        const uint16_t u = i < digits ? static_cast<uint16_t>(text[i]) : 0;
        memcpy(out + 2 * i, &u, 2);
      }
    }
    // The copy of text answers with information while a cut is pending.
    *rc = stmt->pending == E_01004 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  } else {
    return false;
  }
  if (b->lengthPtr) *b->lengthPtr = static_cast<SQLLEN>(n);
  return true;
}

}  // namespace

// Those of StoreWhole for a whole number of 64 bits, and a double where m
// and 10^|e| are exact doubles (one multiplication or division then rounds
// to nearest, as reading the text does).
bool StoreScaled(Stmt *stmt, int64_t m, int32_t e, int16_t cType, const ColumnBinding *b, SQLRETURN *rc) {
  if (cType == SQL_C_DOUBLE) {
    double v;
    if (!ScaledDouble(m, e, &v)) return false;
    memcpy(b->data, &v, sizeof v);
    if (b->lengthPtr) *b->lengthPtr = sizeof v;
    *rc = SQL_SUCCESS;
    return true;
  }
  if (e < 0 || e > 18) return false;  // a fraction, or beyond 64 bits
  int64_t whole = m;
  for (int32_t k = 0; k < e; ++k)
    if (__builtin_mul_overflow(whole, 10, &whole)) return false;
  return StoreWhole(stmt, whole, cType, b, rc);
}

namespace {

// A number's exact text into an integer C type: the fraction goes, with
// 01S07 when it was not zero, as ODBC converts a number to an integer.
SQLRETURN NumberToInteger(Stmt *stmt, const char *text, uint32_t len, int16_t cType, const ColumnBinding *b) {
  const auto bufLen = static_cast<SQLLEN>(b->bufferLength);
  const char *end = text + len;
  const char *dot = static_cast<const char *>(memchr(text, '.', len));
  const char *exp = static_cast<const char *>(memchr(text, 'E', len));
  uint32_t whole = dot ? static_cast<uint32_t>(dot - text) : len;
  bool cut = false;
  if (exp) {
    // Written with an exponent only far beyond any integer, or far below one.
    if (exp + 1 < end && exp[1] == '+') return Fail(stmt, E_22003);
    text = "0";
    whole = 1;
    cut = true;
  } else if (dot) {
    for (const char *q = dot + 1; q < end; ++q) cut = cut || *q != '0';
    // ".5" or "-.5": no whole digits, a whole part of zero.
    if (whole == 0 || (whole == 1 && (text[0] == '-' || text[0] == '+'))) {
      text = "0";
      whole = 1;
    }
  }
  const SQLRETURN rc = StoreWholeNumber(text, whole, cType, b)
                           ? SQL_SUCCESS
                           : ConvertCHAR(text, whole, whole, cType, b->data, bufLen, b->lengthPtr, &stmt->pending, 0, 0);
  if (rc == SQL_ERROR || !cut) return rc;
  stmt->pending = E_01S07;
  return SQL_SUCCESS_WITH_INFO;
}

void ForgetCell(GetDataContinuation *g) {
  g->spillLen = 0;
  g->outLeft = -1;
  g->column = 0;
  g->row = 0;
  g->remaining = 0;
  g->value = nullptr;
}

// The continuation of a cell read from its start.
[[gnu::always_inline]] inline void StartCell(GetDataContinuation *g, uint16_t column, uint32_t row, int32_t type,
                                             int16_t cType) {
  g->column = column;
  g->row = row + 1;
  g->remaining = 0;
  if (g->pieceOwned)
    FreeColumnPiece(g);
  else
    g->value = nullptr;
  g->valueType = static_cast<uint32_t>(type);
  g->total = 0;
  g->cType = cType;
  g->spillLen = 0;
  g->outLeft = -1;
  g->fromStart = 1;
}

void KeepUnread(GetDataContinuation *g, uint32_t len) {
  g->remaining = g->pieceOwned && g->value ? len : 0;
  if (g->remaining == 0) FreeColumnPiece(g);
  g->cType = kAnyCType;
}

SQLLEN PieceTotal(int32_t total) { return total < 0 ? SQL_NO_TOTAL : total; }

// Text converted between UTF-8 and UTF-16 on the way out: its characters
// change size, so the converters can only take whole ones.
bool Crosses(Family fam, int16_t cType) {
  return (fam == FAM_WCHAR && cType == SQL_C_CHAR) || (fam == FAM_CHAR && cType == SQL_C_WCHAR);
}

size_t TermBytes(int16_t cType) { return cType == SQL_C_WCHAR ? 2 : 1; }

// A text buffer with room for its terminator only: nothing of the text fits.
bool NoRoomForAUnit(int16_t cType, uint64_t bufferLength) {
  if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) return false;
  return bufferLength > 0 && bufferLength < 2 * TermBytes(cType);
}

// Bytes that len source bytes of text come to in the C type's encoding.
int64_t TargetBytes(Family fam, const void *src, size_t len) {
  if (fam == FAM_WCHAR) return static_cast<int64_t>(utf16_value_bytes(src, len / 2));
  return 2 * static_cast<int64_t>(utf8_value_units(static_cast<const uint8_t *>(src), len));
}

// The first character of the text in hand in the other encoding (UTF-8
// bytes of wide text, UTF-16 units of narrow text); *used gets its source
// bytes. 0 when the text ends inside it and its rest is still to come.
size_t FirstCharOut(Family fam, const void *src, uint32_t len, bool more, uint8_t out[4], size_t *used) {
  *used = 0;
  if (fam == FAM_WCHAR) {
    const size_t units = len / 2;
    if (units == 0) return 0;
    const bool pair = utf16_is_high(utf16_load(src, 0));
    if (pair && units == 1 && more) return 0;
    const size_t n = utf16_value_to_utf8(src, pair && units >= 2 ? 2 : 1, out, 4, used);
    *used *= 2;
    return n;
  }
  const auto *s = static_cast<const uint8_t *>(src);
  const size_t inHand = more ? utf8_cut_point(s, len, len) : len;
  if (inHand == 0) return 0;
  size_t units = utf8_value_to_utf16(s, std::min<size_t>(inHand, 4), out, 1, used);
  if (units == 0) units = utf8_value_to_utf16(s, std::min<size_t>(inHand, 4), out, 2, used);
  return 2 * units;
}

// What a text buffer takes besides its terminator: whole UTF-16 units for
// SQL_C_WCHAR.
size_t TextRoom(int16_t cType, uint64_t bufferLength) {
  const size_t term = TermBytes(cType);
  if (bufferLength <= term) return 0;
  size_t room = static_cast<size_t>(bufferLength) - term;
  if (cType == SQL_C_WCHAR) room &= ~size_t{1};
  return room;
}

bool IsTextOut(Family fam, int16_t cType) {
  return (fam == FAM_CHAR || fam == FAM_WCHAR) && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR);
}

enum class Fill { kFull, kEnded, kNeedMore };

// A cut value fills the buffer to its room, as ODBC has it: the text in hand
// from *consumed on goes in from byte *written on, and a character that does
// not fit whole goes in part (a UTF-8 sequence or a surrogate pair split;
// in the other encoding the rest of the character waits in the spill).
// kNeedMore: room is left and the text in hand ends inside a character or
// is used up while more of the value is to come.
Fill FillText(Stmt *stmt, Family fam, const void *src, uint32_t len, bool more, int16_t cType,
              const ColumnBinding *b, SQLLEN *consumed, size_t *written) {
  GetDataContinuation &g = stmt->getData;
  const size_t room = TextRoom(cType, b->bufferLength);
  auto *out = static_cast<uint8_t *>(b->data);
  const auto *s = static_cast<const uint8_t *>(src);
  size_t at = *written;
  size_t took = static_cast<size_t>(*consumed);
  if (at < room && took < len) {
    if (!Crosses(fam, cType)) {
      size_t n = std::min<size_t>(room - at, len - took);
      if (fam == FAM_WCHAR) n &= ~size_t{1};
      memcpy(out + at, s + took, n);
      at += n;
      took += n;
    } else {
      size_t used = 0;
      if (fam == FAM_CHAR) {
        size_t inHand = len - took;
        if (more) inHand = utf8_cut_point(s + took, inHand, inHand);
        at += 2 * utf8_value_to_utf16(s + took, inHand, out + at, (room - at) / 2, &used);
        took += used;
      } else {
        size_t units = (len - took) / 2;
        if (more && units > 0 && utf16_is_high(utf16_load(s + took, units - 1))) --units;
        at += utf16_value_to_utf8(s + took, units, out + at, room - at, &used);
        took += 2 * used;
      }
      uint8_t next[4];
      const size_t n = at < room && took < len ? FirstCharOut(fam, s + took, len - static_cast<uint32_t>(took), more, next, &used) : 0;
      if (n > 0) {
        const size_t give = std::min(room - at, n);
        memcpy(out + at, next, give);
        memcpy(g.spill, next + give, n - give);
        g.spillLen = static_cast<uint8_t>(n - give);
        at += give;
        took += used;
        g.spillMore = more || took < len;
      }
    }
  }
  if (b->bufferLength >= at + TermBytes(cType)) memset(out + at, 0, TermBytes(cType));
  *written = at;
  *consumed = static_cast<SQLLEN>(took);
  if (took >= len && !more && g.spillLen == 0) return Fill::kEnded;
  if (at >= room || g.spillLen > 0) return Fill::kFull;
  return more ? Fill::kNeedMore : Fill::kEnded;
}

// Fills the rest of the buffer from the text in hand and, for a deferred
// value, from further pieces, joined to the unread rest of the last one.
// On return the text in hand is g.value with *consumed of its bytes handed
// out. Returns whether the value ended in this buffer; *code an agent
// failure.
bool FillRest(Stmt *stmt, const ColumnBinding *b, int16_t cType, uint32_t maxLen, bool deferred, SQLLEN *consumed,
              size_t *written, int *code) {
  GetDataContinuation &g = stmt->getData;
  *code = 0;
  for (;;) {
    const auto vt = static_cast<int32_t>(g.valueType);
    const Family fam = deferred ? PieceFamily(vt) : CellFamily(vt);
    const SQLLEN total = deferred ? PieceTotal(g.total) : g.remaining;
    const bool more = total == SQL_NO_TOTAL || total > static_cast<SQLLEN>(g.remaining);
    const Fill f = FillText(stmt, fam, g.value, g.remaining, more, cType, b, consumed, written);
    if (f != Fill::kNeedMore) return f == Fill::kEnded;
    // The unread end of the piece stays in front of the next one.
    const auto taken = static_cast<uint32_t>(*consumed);
    if (taken > 0 && g.value && g.pieceOwned) {
      memmove(g.value, static_cast<char *>(g.value) + taken, g.remaining - taken);
      g.remaining -= taken;
      if (g.total >= 0) g.total = g.total > static_cast<int32_t>(taken) ? g.total - static_cast<int32_t>(taken) : 0;
    }
    *consumed = 0;
    const int pending = stmt->pending;
    const int c = FetchColumnPiece(stmt, maxLen, true);
    if (stmt->pending == 0) stmt->pending = pending;
    if (c == E_IM907) {
      // Nothing more came: what is in hand is the end of the value.
      g.total = static_cast<int32_t>(g.remaining);
      continue;
    }
    if (c != 0) {
      *code = c;
      return false;
    }
  }
}

// After a conversion cut the value: the room it left goes to the rest.
// rc becomes SQL_SUCCESS when the value turns out to end in the buffer.
SQLRETURN FillCut(Stmt *stmt, SQLRETURN rc, Family fam, int16_t cType, const ColumnBinding *b, uint32_t maxLen,
                  bool deferred, int before, SQLLEN *consumed) {
  GetDataContinuation &g = stmt->getData;
  if (rc != SQL_SUCCESS_WITH_INFO || !IsTextOut(fam, cType) || !b->data || stmt->pending != E_01004 ||
      !(stmt->flags & STMTF_GETDATA))
    return rc;
  if (*consumed < 0) *consumed = 0;
  size_t written = Crosses(fam, cType) ? static_cast<size_t>(TargetBytes(fam, g.value, static_cast<size_t>(*consumed)))
                                       : static_cast<size_t>(*consumed);
  if (written > TextRoom(cType, b->bufferLength)) return rc;  // no cut that fill can mend
  int code = 0;
  const bool ended = FillRest(stmt, b, cType, maxLen, deferred, consumed, &written, &code);
  if (code != 0) return Fail(stmt, code);
  if (!ended) return rc;
  if (b->lengthPtr) *b->lengthPtr = static_cast<SQLLEN>(written);
  stmt->pending = before;
  return stmt->pending ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The bytes of a character that the last call handed out in part, then as
// much of the rest as the buffer takes.
SQLRETURN HandOutSpill(Stmt *stmt, const ColumnBinding *b, int16_t cType, bool deferred, uint32_t maxLen) {
  GetDataContinuation &g = stmt->getData;
  const size_t give = std::min<size_t>(TextRoom(cType, b->bufferLength), g.spillLen);
  memcpy(b->data, g.spill, give);
  memmove(g.spill, g.spill + give, g.spillLen - give);
  g.spillLen = static_cast<uint8_t>(g.spillLen - give);
  size_t written = give;
  SQLLEN consumed = 0;
  bool ended = g.spillLen == 0 && !g.spillMore;
  // After a hexadecimal digit the rest of binary data is converted by the
  // next call, never filled in as text.
  const bool binary = IsBinaryType(static_cast<int32_t>(g.valueType));
  if (g.spillLen == 0 && g.spillMore && !binary) {
    int code = 0;
    ended = FillRest(stmt, b, cType, maxLen, deferred, &consumed, &written, &code);
    if (code != 0) return Fail(stmt, code);
  }
  memset(static_cast<char *>(b->data) + written, 0, TermBytes(cType));
  const SQLLEN length = g.outLeft >= 0 ? static_cast<SQLLEN>(g.outLeft) : ended ? static_cast<SQLLEN>(written) : SQL_NO_TOTAL;
  if (b->lengthPtr) *b->lengthPtr = length;
  if (g.outLeft >= 0) g.outLeft -= static_cast<int64_t>(written);
  const SQLRETURN rc = ended ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  if (!ended) stmt->pending = E_01004;
  g.cType = cType;
  KeepRest(stmt, rc, cType, deferred, g.remaining, consumed);
  return rc;
}

// Binary data read as hexadecimal text through a buffer with room for one
// digit only: the converter hands out whole bytes, two digits, and so
// nothing at all. The first digit of the next byte goes out instead and its
// second waits in the spill for the next call, so that a reading in pieces
// moves on and ends. Held values count what is still to come.
void HandOutHalfByte(Stmt *stmt, Family fam, const void *src, uint32_t len, bool more, int16_t cType,
                     const ColumnBinding *b, SQLRETURN rc, SQLLEN *consumed) {
  GetDataContinuation &g = stmt->getData;
  if (fam != FAM_BINARY || rc != SQL_SUCCESS_WITH_INFO || stmt->pending != E_01004 || !b->data || !src ||
      len == 0 || *consumed != 0 || (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) || !(stmt->flags & STMTF_GETDATA))
    return;
  const size_t unit = TermBytes(cType);
  if (TextRoom(cType, b->bufferLength) != unit) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint8_t byte = *static_cast<const uint8_t *>(src);
  const uint16_t first = static_cast<uint8_t>(kHex[byte >> 4]), second = static_cast<uint8_t>(kHex[byte & 0xF]);
  auto *out = static_cast<uint8_t *>(b->data);
  if (unit == 1) {
    out[0] = static_cast<uint8_t>(first);
    out[1] = 0;
    g.spill[0] = static_cast<uint8_t>(second);
  } else {
    const uint16_t nul = 0;
    memcpy(out, &first, 2);
    memcpy(out + 2, &nul, 2);
    memcpy(g.spill, &second, 2);
  }
  g.spillLen = static_cast<uint8_t>(unit);
  g.spillMore = more || len > 1;
  if (!more) g.outLeft = static_cast<int64_t>(unit) * (2 * int64_t{len} - 1);
  *consumed = 1;
}

// Converts the piece of a deferred value in hand; a cut fills the buffer
// with further pieces as it needs.
SQLRETURN ConvertPiece(Stmt *stmt, const ColumnBinding *b, int16_t cType, uint32_t maxLen, int16_t precision,
                       int16_t numScale, SQLLEN *consumed) {
  GetDataContinuation &g = stmt->getData;
  const int before = stmt->pending;
  const Family fam = PieceFamily(static_cast<int32_t>(g.valueType));
  const SQLLEN total = PieceTotal(g.total);
  const SQLRETURN rc = ConvertText(stmt, fam, g.value, g.remaining, total, cType, b, precision, numScale, consumed);
  HandOutHalfByte(stmt, fam, g.value, g.remaining, total == SQL_NO_TOTAL || total > static_cast<SQLLEN>(g.remaining),
                  cType, b, rc, consumed);
  return FillCut(stmt, rc, fam, cType, b, maxLen, true, before, consumed);
}

// Text across encodings (Crosses), window units of the value in hand of
// total: the converters' conversion, which also tells the bytes it wrote
// (-1 when tracing, whose lines are the converters' own).
SQLRETURN ConvertAcross(Stmt *stmt, Family fam, const void *p, uint32_t window, uint32_t total, int16_t cType,
                        const ColumnBinding *b, SQLLEN *consumed, SQLLEN *written) {
  *written = -1;
  if (TraceIsOn()) return ConvertText(stmt, fam, p, window, total, cType, b, 0, 0, consumed);
  const auto bufLen = static_cast<SQLLEN>(b->bufferLength);
  if (fam == FAM_CHAR)
    return CopyCharToWChar(p, window, window, total, true, true, b->data, bufLen, b->lengthPtr, &stmt->pending,
                           consumed, written);
  // As ConvertWCHAR: a stray odd byte at the end goes with the last
  // character.
  const SQLLEN units = window / 2;
  SQLLEN took = 0;
  const SQLRETURN rc = CopyWCharToChar(p, units, units, total / 2, true, true, b->data, bufLen, b->lengthPtr,
                                       &stmt->pending, &took, written);
  *consumed = took == units ? window : 2 * took;
  return rc;
}

// Converts a value held whole in its cell. Read in the other encoding, only
// as much of the text as the buffer can take is converted on each call and
// the length still to come is counted once, so that reading in small pieces
// stays linear in the value.
SQLRETURN ConvertHeld(Stmt *stmt, Family fam, const void *p, uint32_t len, int16_t cType, const ColumnBinding *b,
                      int16_t precision, int16_t numScale) {
  GetDataContinuation &g = stmt->getData;
  const int before = stmt->pending;
  SQLLEN consumed = 0;
  if (!Crosses(fam, cType)) {
    SQLRETURN rc = ConvertText(stmt, fam, p, len, len, cType, b, precision, numScale, &consumed);
    HandOutHalfByte(stmt, fam, p, len, false, cType, b, rc, &consumed);
    g.value = const_cast<void *>(p);
    g.remaining = len;
    rc = FillCut(stmt, rc, fam, cType, b, 0, false, before, &consumed);
    KeepRest(stmt, rc, cType, false, len, consumed);
    return rc;
  }
  // Each source byte gives at least one byte of UTF-8 or half a UTF-16 unit.
  uint32_t window = len;
  const uint64_t enough = 2 * b->bufferLength + 8;
  if (enough < len) window = static_cast<uint32_t>(fam == FAM_WCHAR ? enough & ~uint64_t{1} : enough);
  SQLLEN written = -1;
  SQLRETURN rc = ConvertAcross(stmt, fam, p, window, len, cType, b, &consumed, &written);
  // A value that the first call hands out whole (the common case) needs no
  // count of what is left: the converter has told its length.
  if (g.outLeft < 0) {
    if (rc == SQL_SUCCESS) {
      KeepRest(stmt, rc, cType, false, len, consumed);
      return rc;
    }
    g.outLeft = TargetBytes(fam, p, len);
  }
  if (rc == SQL_SUCCESS_WITH_INFO && IsTextOut(fam, cType) && b->data && (stmt->flags & STMTF_GETDATA)) {
    // The room the whole characters left takes part of the next one.
    size_t at = written >= 0 ? static_cast<size_t>(written) : static_cast<size_t>(TargetBytes(fam, p, static_cast<size_t>(consumed)));
    if (consumed < 0) consumed = 0;
    if (at <= TextRoom(cType, b->bufferLength)) {
      FillText(stmt, fam, p, len, false, cType, b, &consumed, &at);
      written = static_cast<SQLLEN>(at);
    }
  }
  if (rc != SQL_ERROR) {
    if (b->lengthPtr) *b->lengthPtr = static_cast<SQLLEN>(g.outLeft);
    // The bytes handed out: what the converter wrote, which are those that
    // the text it took comes to.
    g.outLeft -= written >= 0 ? written : TargetBytes(fam, p, static_cast<size_t>(consumed)) - g.spillLen;
  }
  KeepRest(stmt, rc, cType, false, len, consumed);
  return rc;
}

// Column 0: the bookmark of the row, an 8-byte integer.
SQLRETURN GetBookmark(Stmt *stmt, uint32_t row, const ColumnBinding *b) {
  if (b->cType != SQL_C_BINARY && b->cType != SQL_C_UBIGINT) return Fail(stmt, E_S1003);
  if (!b->data) return Fail(stmt, E_S1009);
  // A binary buffer has the length the application gave it.
  if (b->cType == SQL_C_BINARY && b->bufferLength < sizeof(int64_t)) return Fail(stmt, E_22003);
  int32_t number = 0;
  if (int code = scs_GetRowNumber(&stmt->cursor, row, &number)) return Fail(stmt, code);
  const int64_t value = number;
  memcpy(b->data, &value, sizeof value);
  if (b->indicatorPtr) *b->indicatorPtr = 0;
  if (b->lengthPtr) *b->lengthPtr = sizeof value;
  return SQL_SUCCESS;
}

SQLRETURN NullValue(Stmt *stmt, const ColumnBinding *b, int16_t cType) {
  stmt->getData.remaining = 0;
  if (!b->indicatorPtr) return Fail(stmt, E_22002);
  *b->indicatorPtr = SQL_NULL_DATA;
  ClearTarget(b, cType);
  return SQL_SUCCESS;
}

// A later SQLGetData on the cell read last: the rest of a cut value, or the
// next piece of a deferred one.
SQLRETURN GetColumnAgain(Stmt *stmt, uint32_t row, const ColumnBinding *b, const Dataset *ds) {
  GetDataContinuation &g = stmt->getData;
  const uint16_t index = static_cast<uint16_t>(b->column - 1);
  if (row >= static_cast<uint32_t>(ds->rows)) return SQL_NO_DATA;
  const bool deferred = ds->cols[index].indicators[row] == kIndDeferred;
  if (!deferred && g.remaining == 0 && g.spillLen == 0) return SQL_NO_DATA;
  const bool unread = g.cType == kAnyCType;
  if (!unread && b->cType != g.cType && b->cType != SQL_C_DEFAULT) return SQL_NO_DATA;
  const auto cType = unread ? GetColumnCType(stmt, b->column, b->cType) : static_cast<int16_t>(g.cType);
  if (!b->data) return Fail(stmt, E_S1009);

  const ColDesc *d = ResultDesc(stmt, index);
  const int32_t colType = d ? d->valueType : ds->cols[index].type;
  // A buffer with room for the terminator only would answer 01004 for ever:
  // once the first call has told the length, a loop over such calls ends.
  if (NoRoomForAUnit(cType, b->bufferLength)) {
    if (g.spillLen == 0 && g.remaining == 0 && deferred) {
      const int code = GetColumnPiece(stmt, 0, cType);
      if (code == E_IM907) return SQL_NO_DATA;
      if (code != 0) return Fail(stmt, code);
    }
    return Fail(stmt, E_S1090);
  }
  const uint32_t maxLen = MaxPieceLength(cType, b->bufferLength, colType);
  if (g.spillLen > 0) return HandOutSpill(stmt, b, cType, deferred, maxLen);

  if (deferred) {
    int code = GetColumnPiece(stmt, maxLen, cType);
    if (code == E_IM907) return SQL_NO_DATA;
    if (code != 0) return Fail(stmt, code);
    SQLLEN consumed = 0;
    SQLRETURN rc = ConvertPiece(stmt, b, cType, maxLen, 0, 0, &consumed);
    if (rc == SQL_ERROR && unread) {
      KeepUnread(&g, g.remaining);  // still nothing handed out
      return rc;
    }
    KeepRest(stmt, rc, cType, true, g.remaining, consumed);
    return rc;
  }
  return ConvertHeld(stmt, CellFamily(static_cast<int32_t>(g.valueType)), g.value, g.remaining, cType, b, 0, 0);
}

}  // namespace

void FreeColumnPiece(GetDataContinuation *g) {
  if (g->pieceOwned && g->value) {
    // A piece of a long type is a {length; buffer} cell whose buffer goes too.
    const auto t = static_cast<int32_t>(g->valueType);
    if (VtIsLong(t)) free(static_cast<LongValue *>(g->value)->buffer);
    free(g->value);
  }
  g->value = nullptr;
  g->pieceOwned = 0;
}

void ClearTarget(const ColumnBinding *b, int16_t cType) {
  if (!b->data) return;
  size_t n;
  switch (cType) {
    case SQL_C_NUMERIC: n = 19; break;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: n = 4; break;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: n = 2; break;
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: n = 8; break;
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: n = 6; break;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: n = 16; break;
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: n = 1; break;
    default: n = static_cast<size_t>(b->bufferLength); break;
  }
  if (n) memset(b->data, 0, n);
}

int GetColumnPiece(Stmt *stmt, uint32_t maxLen, int16_t cType) {
  (void)cType;
  return FetchColumnPiece(stmt, maxLen, false);
}

static int FetchColumnPiece(Stmt *stmt, uint32_t maxLen, bool starved) {
  GetDataContinuation &g = stmt->getData;
  // Bytes of the last piece that the application's buffer did not take yet.
  void *carry = nullptr;
  uint32_t carryLen = 0;
  const auto carryType = static_cast<int32_t>(g.valueType);
  const int32_t carryTotal = g.total;
  if (g.pieceOwned && g.value && g.remaining > 0) {
    carry = g.value;
    carryLen = g.remaining;
    g.value = nullptr;
    g.pieceOwned = 0;
  } else {
    FreeColumnPiece(&g);
  }
  g.remaining = 0;
  const uint32_t carryUnits = carryType == VT_WCHAR ? carryLen / 2 : carryLen;
  auto hold = [&](void *buf, uint32_t len, int32_t type, int32_t total) {
    g.value = buf;
    g.remaining = len;
    g.valueType = static_cast<uint32_t>(type);
    g.total = total;
    g.pieceOwned = 1;
  };
  if (carry && maxLen <= carryUnits && !starved) {
    hold(carry, carryLen, carryType, carryTotal);
    return 0;
  }
  // What completes a character: its longest form is four bytes.
  const uint32_t ask = maxLen > carryUnits ? maxLen - carryUnits : 4;

  void *piece = nullptr;
  int32_t size = 0, type = 0, total = 0;
  // A cell started anew (another column was read since, or a new row) is
  // asked for from its beginning: the agent must not go on where the last
  // reading of the same cell stopped.
  const int32_t row = g.fromStart ? -static_cast<int32_t>(g.row) : static_cast<int32_t>(g.row);
  int32_t code = DrvCall<&DrvOps::DRV_GetDataChunk>(stmt->drv, stmt->agentCursor, int32_t{g.column}, row,
                                                    static_cast<int32_t>(ask), &piece, &size, &type,
                                                    &total);
  // 183: the piece came, and a failover completed on the way; the call
  // reports it.
  if (code == E_IM500) {
    stmt->pending = E_IM500;
    code = 0;
  }
  // 74: the piece came with the database's warning; its records go with
  // the call, which succeeds with information.
  if (code == E_IM902) {
    StmtGetAgentMsgs(stmt);
    stmt->flags |= STMTF_PIECE_WARNED;
    code = 0;
  }
  if (code != 0) {
    free(piece);
    if (carry) hold(carry, carryLen, carryType, carryTotal);
    StmtGetAgentMsgs(stmt);
    return code;
  }
  g.fromStart = 0;
  if (!piece || size <= 0) {
    free(piece);
    piece = nullptr;
    size = 0;
  }
  if (!carry) {
    g.valueType = static_cast<uint32_t>(type);
    g.total = total;
    if (size > 0) {
      hold(piece, static_cast<uint32_t>(size), type, total);
      return 0;
    }
    // A buffer of no length only asks for the length.
    return total != 0 && maxLen == 0 ? 0 : E_IM907;
  }
  if (size > 0) {
    auto *joined = static_cast<char *>(realloc(carry, size_t{carryLen} + static_cast<size_t>(size)));
    if (!joined) {
      free(piece);
      hold(carry, carryLen, carryType, carryTotal);
      return E_S1001;
    }
    memcpy(joined + carryLen, piece, static_cast<size_t>(size));
    free(piece);
    carry = joined;
  }
  const int32_t joinedTotal = total >= 0 ? static_cast<int32_t>(carryLen) + total : SQL_NO_TOTAL;
  hold(carry, carryLen + static_cast<uint32_t>(size), carryType, joinedTotal);
  return 0;
}

int16_t GetColumnCType(Stmt *stmt, uint16_t column, int16_t cType) {
  if (column == 0) return cType;
  if (cType == SQL_ARD_TYPE) {
    const DescRecord *rec = AppRecord(stmt, column, false);
    if (!rec) return cType;
    cType = rec->conciseType;
  }
  const ColDesc *d = (cType == SQL_C_DEFAULT || cType == SQL_C_BINARY) ? ResultDesc(stmt, column - 1) : nullptr;
  if (cType == SQL_C_DEFAULT) return d ? ResolveDefault(stmt, static_cast<int16_t>(d->sqlType)) : cType;
  if (cType == SQL_C_BINARY && d && d->sqlType == SQL_BIGINT) return SQL_C_SBIGINT;
  return cType;
}

static SQLRETURN GetColumnValue(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds);

// Whether narrow text of len bytes may not fit a bound text buffer whole
// (its UTF-16 is at most two bytes for each of its bytes).
static bool NarrowMayBeCut(int16_t cType, uint32_t len, uint64_t bufferLength) {
  if (cType == SQL_C_CHAR) return uint64_t{len} + 1 > bufferLength;
  if (cType == SQL_C_WCHAR) return 2 * uint64_t{len} + 2 > bufferLength;
  return false;
}

// The UTF-16 of narrow text of *len bytes into the statement's wideCell;
// *len becomes its bytes. False when out of memory.
static bool WideCellOf(Stmt *stmt, const uint8_t *text, uint32_t *len) {
  const size_t units = utf8_value_units(text, *len);
  if (2 * units > UINT32_MAX - 2) return false;
  const auto need = static_cast<uint32_t>(2 * units + 2);
  if (need > stmt->wideCellCap) {
    void *grown = realloc(stmt->wideCell, need);
    if (!grown) return false;
    stmt->wideCell = static_cast<unsigned char *>(grown);
    stmt->wideCellCap = need;
  }
  utf8_value_to_utf16(text, *len, stmt->wideCell, units, nullptr);
  *len = static_cast<uint32_t>(2 * units);
  return true;
}

SQLRETURN GetColumn(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds) {
  stmt->flags &= static_cast<uint16_t>(~STMTF_PIECE_WARNED);
  SQLRETURN rc = GetColumnValue(stmt, row, b, ds);
  if ((stmt->flags & STMTF_PIECE_WARNED) && rc == SQL_SUCCESS) {
    if (stmt->pending == 0) stmt->pending = E_IM902;
    rc = SQL_SUCCESS_WITH_INFO;
  }
  stmt->flags &= static_cast<uint16_t>(~STMTF_PIECE_WARNED);
  return rc;
}

static SQLRETURN GetColumnValue(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds) {
  bool paramMode = false;
  if (stmt->pending == kParamModeMarker) {
    stmt->pending = 0;
    paramMode = true;
  }
  const uint16_t column = b->column;
  const uint16_t count = ds ? ds->columns : 0;
  if ((column == 0 && !stmt->cursor.useBookmarks) || column > count) {
    if (TraceIsOn()) TraceODBC("GetColumn: col out of range (%d,%d)", column, count);
    return Fail(stmt, E_S1002);
  }
  if (column == 0) return GetBookmark(stmt, row, b);

  GetDataContinuation &g = stmt->getData;
  if (g.column == column && g.row == row + 1) return GetColumnAgain(stmt, row, b, ds);

  const uint16_t index = static_cast<uint16_t>(column - 1);
  if (b->indicatorPtr) *b->indicatorPtr = 0;
  if (row >= static_cast<uint32_t>(ds->rows)) {
    if (TraceIsOn()) TraceODBC("GetColumn: row out of range (%d,%d)", static_cast<int>(row), ds->rows);
    return Fail(stmt, E_24000);
  }
  const DatasetCol &cell = ds->cols[index];

  ColumnInfo info;
  info.valueType = cell.type;
  info.sqlType = SqlTypeOfValueType(cell.type);
  if (paramMode && stmt->classU) {
    info.scale = b->scale;
  } else if (paramMode) {
    // An output value that travels as its exact text is still the number
    // the parameter describes: it converts by the numeric rules.
    const ColDesc *pd = b->param && b->param <= stmt->paramCount && stmt->paramDescs
                            ? &stmt->paramDescs[b->param - 1] : nullptr;
    if (pd && IsNumericSql(static_cast<int16_t>(pd->sqlType)) && CellFamily(cell.type) == FAM_CHAR) {
      info.sqlType = static_cast<int16_t>(pd->sqlType);
      info.scale = pd->decimalDigits;
    }
  } else {
    ColDesc *descs = stmt->resultDescs ? stmt->resultDescs : StmtDescribe(stmt);
    // A failed describe has left its error; without descriptions the cell's
    // own type stands in.
    if (!descs && !paramMode && stmt->pending) return SQL_ERROR;
    if (descs && index < stmt->resultCount) {
      info.sqlType = static_cast<int16_t>(descs[index].sqlType);
      info.scale = descs[index].decimalDigits;
      info.valueType = descs[index].valueType;
    }
  }

  // The C type: the ARD's for SQL_ARD_TYPE, the column's default for
  // SQL_C_DEFAULT; a BIGINT column read as binary is an 8-byte integer.
  int16_t cType = b->cType;
  const DescRecord *rec = nullptr;
  if (cType == SQL_ARD_TYPE) {
    rec = AppRecord(stmt, paramMode && b->param ? b->param : column, paramMode);
    if (!rec || rec->conciseType == SQL_ARD_TYPE) return Fail(stmt, E_S1003);
    cType = rec->conciseType;
  }
  if (cType == SQL_C_DEFAULT) {
    cType = ResolveDefault(stmt, info.sqlType);
    if (b->bufferLength == 0) b->bufferLength = static_cast<uint64_t>(CTypeSize(cType));
  } else if (cType == SQL_C_BINARY && info.sqlType == SQL_BIGINT) {
    // Never written past the buffer the application gave.
    if (b->bufferLength < sizeof(int64_t)) return Fail(stmt, E_22003);
    cType = SQL_C_SBIGINT;
  }
  int16_t precision = 0, numScale = 0;
  if (cType == SQL_C_NUMERIC) {
    if (!rec) rec = AppRecord(stmt, paramMode && b->param ? b->param : column, paramMode);
    if (rec) {
      precision = rec->precision;
      numScale = rec->scale;
    }
  }

  // A call refused for its arguments leaves the cell as it was, so that the
  // application can read it with better ones.
  const int16_t indicator = cell.indicators[row];
  if (indicator == kIndNull ? !b->indicatorPtr : !b->data) return Fail(stmt, indicator == kIndNull ? E_22002 : E_S1009);

  StartCell(&g, column, row, cell.type, cType);

  if (indicator == kIndNull) return NullValue(stmt, b, cType);

  if (indicator == kIndDeferred) {
    const uint32_t maxLen = MaxPieceLength(cType, b->bufferLength, info.valueType);
    int code = GetColumnPiece(stmt, maxLen, cType);
    if (code == E_IM907) {
      if (g.total == -1) return NullValue(stmt, b, cType);
      // An empty value is a value: its first read returns it.
      if (g.total != 0) return SQL_NO_DATA;
    } else if (code != 0) {
      return Fail(stmt, code);
    }
    SQLLEN consumed = 0;
    SQLRETURN rc = ConvertPiece(stmt, b, cType, maxLen, precision, numScale, &consumed);
    if (rc == SQL_ERROR) {
      // Nothing was handed out: the piece (if one came) stays for the next
      // call, with any C type (the value cannot be read from its start again).
      KeepUnread(&g, g.remaining);
      return rc;
    }
    KeepRest(stmt, rc, cType, true, g.remaining, consumed);
    return rc;
  }

  const void *p = nullptr;
  uint32_t len = 0;
  Family fam = CellFamily(cell.type);
  if (cell.type == VT_SBIGINT && cell.size >= sizeof(int64_t)) {
    int64_t whole;
    memcpy(&whole, cell.values + static_cast<size_t>(row) * cell.size, sizeof whole);
    SQLRETURN rc;
    if (IsNumericSql(info.sqlType) && StoreWhole(stmt, whole, cType, b, &rc)) return rc;
    // Any other reading is that of the text the number stands for.
    len = static_cast<uint32_t>(std::to_chars(g.wholeText, g.wholeText + sizeof g.wholeText, whole).ptr - g.wholeText);
    p = g.wholeText;
    fam = FAM_CHAR;
    g.valueType = VT_VARCHAR2;
  } else if (cell.type == VT_SCALED && cell.size >= kScaledCellMin) {
    const unsigned char *elem = cell.values + static_cast<size_t>(row) * cell.size;
    int64_t m;
    int32_t e;
    if (ScaledCellGet(elem, &m, &e)) {
      SQLRETURN rc;
      if (IsNumericSql(info.sqlType) && StoreScaled(stmt, m, e, cType, b, &rc)) return rc;
      // Any other reading is that of the text the number stands for.
      static_assert(sizeof g.wholeText >= kScaledTextMax, "the text of a binary cell fits");
      if (ScaledTextLength(m < 0, ScaledDigits(m), e) > sizeof g.wholeText) {
        ForgetCell(&g);
        return Fail(stmt, E_S1000);  // no cell the agent writes
      }
      len = static_cast<uint32_t>(ScaledText(m, e, g.wholeText));
      p = g.wholeText;
    } else {
      uint16_t n16;
      memcpy(&n16, elem, 2);
      len = std::min<uint32_t>(n16, cell.size - 2);
      p = elem + 2;
    }
    fam = FAM_CHAR;
    g.valueType = VT_VARCHAR2;
  } else if (DatasetValueRef(ds, row, index, &p, &len) != 0) {
    return Fail(stmt, E_S1000);
  } else if (fam == FAM_CHAR && VtIsWide(info.valueType) &&
             (cType == SQL_C_BINARY || (!(stmt->flags & STMTF_GETDATA) && NarrowMayBeCut(cType, len, b->bufferLength)))) {
    // Text the Unicode driver brought as a narrow cell (the forward fetch's
    // text read narrow): its bytes are those of its UTF-16 as ever, and a
    // bound buffer that may cut it cuts it as it cuts the UTF-16 (whole
    // characters as SQL_C_CHAR, whole units as SQL_C_WCHAR), whichever
    // form the block came in.
    if (!WideCellOf(stmt, static_cast<const uint8_t *>(p), &len)) {
      ForgetCell(&g);
      return Fail(stmt, E_S1001);
    }
    p = stmt->wideCell;
    fam = FAM_WCHAR;
    g.valueType = VT_WVARCHAR4;
  }
  // A number may travel as its exact text; it still converts as a number.
  if (fam == FAM_CHAR && IsNumericSql(info.sqlType) && !NumberCType(cType)) {
    ForgetCell(&g);
    return Fail(stmt, E_07006);
  }
  SQLRETURN rc;
  if (fam == FAM_OTHER) {
    rc = ConvertFixed(stmt, cell.type, p, len, cType, b, precision, numScale, info.scale);
  } else if (fam == FAM_CHAR && IsNumericSql(info.sqlType) && IsIntegerCType(cType)) {
    rc = NumberToInteger(stmt, static_cast<const char *>(p), len, cType, b);
  } else if (fam == FAM_CHAR && cType == SQL_C_DOUBLE && IsNumericSql(info.sqlType) &&
             StoreDouble(static_cast<const char *>(p), len, b)) {
    rc = SQL_SUCCESS;
  } else if (fam == FAM_CHAR && IsNumericSql(info.sqlType) && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) && b->data &&
             !NumberWholePartFits(static_cast<const char *>(p), len, cType, static_cast<SQLLEN>(b->bufferLength))) {
    ForgetCell(&g);
    return Fail(stmt, E_22003);
  } else {
    g.value = const_cast<void *>(p);
    g.total = static_cast<int32_t>(len);
    rc = ConvertHeld(stmt, fam, p, len, cType, b, precision, numScale);
  }
  // A conversion that failed handed nothing out: the cell is still unread,
  // and another call (with another C type, say) reads it from the start.
  if (rc == SQL_ERROR) ForgetCell(&g);
  // A value that the database cut on its way is cut for the application too.
  if (indicator == kIndCut && rc == SQL_SUCCESS) {
    stmt->pending = E_01004;
    rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

// The one choice of what reads a column's cells (CopyKind, odbc/objects.h),
// from the cell's layout, the column's description and the C type: made
// once per column for a rowset fill (GetColumnCopy), once per block and C
// type for SQLGetData's road (SettleColumnRoads, RechooseColumnRoad), and per
// call off it. A kind only for a layout the Dataset reads as such (a wide
// element of whole units).
[[gnu::always_inline]] static inline ColumnCopy ChooseCopy(const Stmt *stmt, const Dataset *ds, uint32_t index,
                                                           int16_t cType) {
  ColumnCopy copy{};
  copy.cType = cType;
  // Without the result's descriptions GetColumn reads them (or fails).
  if (stmt->pending == kParamModeMarker || !ds || index >= ds->columns || !stmt->resultDescs) return copy;
  const DatasetCol &col = ds->cols[index];
  if (!col.values) return copy;
  const bool number = index < static_cast<uint32_t>(stmt->resultCount) &&
                      IsNumericSql(static_cast<int16_t>(stmt->resultDescs[index].sqlType));
  const bool integer = IsIntegerCType(cType);
  // A number kept binary, in the readings that need no text.
  if (number && (integer || cType == SQL_C_DOUBLE || cType == SQL_C_CHAR || cType == SQL_C_WCHAR)) {
    if (col.type == VT_SBIGINT && col.size >= sizeof(int64_t)) {
      copy.kind = cType == SQL_C_LONG || cType == SQL_C_SLONG ? kCopyWhole : kCopyWholeStored;
      return copy;
    }
    if (col.type == VT_SCALED && col.size >= kScaledCellMin) {
      copy.kind = cType == SQL_C_DOUBLE ? kCopyScaled : kCopyScaledStored;
      return copy;
    }
  }
  // A number's exact text read as a number.
  if (number && col.type == VT_VARCHAR2 && col.size >= 2 && (integer || cType == SQL_C_DOUBLE)) {
    copy.kind = kCopyNumberText;
    copy.prefix = 2;
    copy.maxUnits = col.size - 2;
    return copy;
  }
  uint8_t prefix;
  bool wide = false;
  switch (col.type) {
    case VT_CHAR: prefix = 0; break;
    case VT_VARCHAR2: prefix = 2; break;
    case VT_VARCHAR4: prefix = 4; break;
    case VT_WCHAR: prefix = 0; wide = true; break;
    case VT_WVARCHAR4: prefix = 4; wide = true; break;
    default: return copy;
  }
  uint8_t kind;
  if (wide && cType == SQL_C_CHAR)
    kind = kCopyWideNarrow;
  else if (cType == (wide ? SQL_C_WCHAR : SQL_C_CHAR))
    kind = wide ? kCopyWideText : kCopyText;
  else
    return copy;
  if (col.size < prefix || (wide && col.size % 2)) return copy;
  copy.kind = kind;
  copy.prefix = prefix;
  copy.maxUnits = (col.size - prefix) / CopyUnit(kind);
  return copy;
}

// GetColumn off the copy's own road, kept out of it.
[[gnu::noinline]] static SQLRETURN GetColumnCold(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds) {
  return GetColumn(stmt, row, b, ds);
}

// The continuation of text that the buffer took whole: a later call on the
// cell finds nothing left. While a cut told earlier in the call is pending
// the value counts as handed out (as KeepRest leaves one that fits).
[[gnu::always_inline]] static inline void HandedOutWhole(GetDataContinuation &g, SQLRETURN rc, const unsigned char *p,
                                                         uint32_t len) {
  g.value = const_cast<unsigned char *>(rc == SQL_SUCCESS ? p : p + len);
  g.total = static_cast<int32_t>(len);
}

// CopyCell's own part: the cell by the column's copier, or by the readings
// of a number GetColumn would take first; kNotQuick leaves it to GetColumn
// (nothing of the continuation kept).
[[gnu::always_inline]] static inline int BoundCopy(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds,
                                                       ColumnCopy copy) {
  GetDataContinuation &g = stmt->getData;
  const uint16_t column = b->column;
  if (copy.kind == kCopyGetColumn || (g.column == column && g.row == row + 1) ||
      row >= static_cast<uint32_t>(ds->rows) || !b->data || TraceIsOn())
    return kNotQuick;
  const DatasetCol &col = ds->cols[column - 1];
  const int16_t indicator = col.indicators[row];
  if (indicator == kIndNull || indicator == kIndDeferred || indicator == kIndCut) return kNotQuick;
  const unsigned char *elem = col.values + static_cast<size_t>(row) * col.size;
  const unsigned char *p = elem + copy.prefix;
  const uint32_t len = CopyValueBytes(copy, elem, col.size);
  const CellTarget t{static_cast<unsigned char *>(b->data), b->bufferLength, b->lengthPtr, b->indicatorPtr};
  const bool cutPending = stmt->pending == E_01004;
  // What GetColumn does first with every cell it reads.
  const auto start = [&](SQLRETURN) __attribute__((always_inline)) {
    stmt->flags &= static_cast<uint16_t>(~STMTF_PIECE_WARNED);
    StartCell(&g, column, row, col.type, b->cType);
  };
  const auto text = [&](SQLRETURN rc) __attribute__((always_inline)) {
    start(rc);
    HandedOutWhole(g, rc, p, len);
    // GetColumn has then counted what is left of it in the other encoding.
    if (copy.kind == kCopyWideNarrow && rc != SQL_SUCCESS) g.outLeft = 0;
  };
  int quick;
  switch (copy.kind) {
    case kCopyText: return QuickCopy<kCopyText>(stmt, p, len, 0, b->cType, t, cutPending, text);
    case kCopyWideText: return QuickCopy<kCopyWideText>(stmt, p, len, 0, b->cType, t, cutPending, text);
    case kCopyWideNarrow: return QuickCopy<kCopyWideNarrow>(stmt, p, len, 0, b->cType, t, cutPending, text);
    case kCopyWhole: quick = QuickCopy<kCopyWhole>(stmt, elem, 8, 0, b->cType, t, false, start); break;
    case kCopyNumberText:
      quick = QuickCopy<kCopyNumberText>(stmt, p, len, copy.maxUnits, b->cType, t, false, start);
      break;
    default: quick = kNotQuick; break;  // the stores below take every reading they have
  }
  if (quick != kNotQuick) return quick;
  // The readings of a number the copier leaves, which GetColumn too takes
  // before any text.
  if (b->indicatorPtr) *b->indicatorPtr = 0;
  start(SQL_SUCCESS);
  SQLRETURN rc;
  switch (copy.kind) {
    case kCopyWhole:
    case kCopyWholeStored: {
      int64_t whole;
      memcpy(&whole, elem, sizeof whole);
      if (StoreWhole(stmt, whole, b->cType, b, &rc)) return rc;
      break;
    }
    case kCopyScaled:
    case kCopyScaledStored: {
      int64_t m;
      int32_t e;
      if (ScaledCellGet(elem, &m, &e) && StoreScaled(stmt, m, e, b->cType, b, &rc)) return rc;
      break;
    }
    default:  // kCopyNumberText, as an integer or a double
      if (IsIntegerCType(b->cType)) {
        rc = NumberToInteger(stmt, reinterpret_cast<const char *>(p), len, b->cType, b);
        if (rc == SQL_ERROR) ForgetCell(&g);
        return rc;
      }
      if (StoreDouble(reinterpret_cast<const char *>(p), len, b)) return SQL_SUCCESS;
      break;
  }
  // A reading of its text takes GetColumn's road from its start.
  ForgetCell(&g);
  return kNotQuick;
}

[[gnu::always_inline]] static inline SQLRETURN CopyCell(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds,
                                                        ColumnCopy copy) {
#ifdef KVD_CHECK_ROADS
  RoadCheck check(stmt, row, *b, ds, ROAD_COPY);
#endif
  const int quick = BoundCopy(stmt, row, b, ds, copy);
  if (quick == kNotQuick) return GetColumnCold(stmt, row, b, ds);
#ifdef KVD_CHECK_ROADS
  check.Check(quick);
#endif
  return static_cast<SQLRETURN>(quick);
}

ColumnCopy GetColumnCopy(Stmt *stmt, const ColumnBinding *b, const Dataset *ds) {
  return ChooseCopy(stmt, ds, b->column - 1u, b->cType);
}

// The copy of one kind, its tests of the kind settled where it is compiled.
template <uint8_t Kind>
[[gnu::noinline]] static SQLRETURN CopyCellOf(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds,
                                              ColumnCopy copy) {
  copy.kind = Kind;
  return CopyCell(stmt, row, b, ds, copy);
}

[[gnu::noinline]] static SQLRETURN CopyCellOther(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds,
                                                 ColumnCopy copy) {
  return CopyCell(stmt, row, b, ds, copy);
}

ColumnCopier GetColumnCopier(ColumnCopy copy) {
  switch (copy.kind) {
    case kCopyWhole: return CopyCellOf<kCopyWhole>;
    case kCopyScaled: return CopyCellOf<kCopyScaled>;
    case kCopyText: return CopyCellOf<kCopyText>;
    case kCopyWideText: return CopyCellOf<kCopyWideText>;
    case kCopyWideNarrow: return CopyCellOf<kCopyWideNarrow>;
    case kCopyNumberText: return CopyCellOf<kCopyNumberText>;
    case kCopyWholeStored: return CopyCellOf<kCopyWholeStored>;
    case kCopyScaledStored: return CopyCellOf<kCopyScaledStored>;
    default: return CopyCellOther;
  }
}

SQLRETURN GetColumnCopied(Stmt *stmt, uint32_t row, ColumnBinding *b, const Dataset *ds, ColumnCopy copy) {
  return GetColumnCopier(copy)(stmt, row, b, ds, copy);
}

// How SQLGetData read a column (0-based index), for the layout of the
// next blocks (NarrowTextHint). Only the readings that tell something are
// noted: UTF-16 cells read as SQL_C_CHAR, and every reading off CopyWholeCell's
// road (a narrow cell read as anything but SQL_C_CHAR takes it).
[[gnu::always_inline]] static inline void NoteRead(Stmt *stmt, uint32_t index, int16_t cType) {
  if (index >= 256) return;
  uint64_t *read = cType == SQL_C_CHAR ? stmt->readChar : stmt->readOther;
  read[index / 64] |= uint64_t{1} << (index % 64);
}

// SQLGetData of a cell of the row in hand read whole from its start by
// the column's copier: it writes what GetColumn writes and answers as it
// does; kNotQuick leaves the cell to CopyCell. Apart from CopyCell because
// its copy is settled for the block, where CopyCell's is chosen per call.
// `kind` and `prefix` are the column's copy's (constants on the road of a
// copy); a caller that knows no trace is on (GetDataColUntraced's, whose
// call starts with nothing pending, so with no parameter-mode marker
// either) skips those tests.
template <bool kTraceTold>
[[gnu::always_inline]] static inline int CopyWholeCell(Stmt *stmt, uint32_t row, uint32_t column, int32_t cType,
                                                       void *data, uint64_t bufferLength, int64_t *ind,
                                                       const Dataset *ds, uint8_t kind, uint8_t prefix) {
  const auto quickCopy = [&]() __attribute__((always_inline)) -> int {
    GetDataContinuation &g = stmt->getData;
    const uint32_t index = column - 1u;
    // A buffer, the row within the block, no later part of this cell pending
    // and no piece of an earlier cell to free (the full reading frees it).
    if (!data || row >= static_cast<uint32_t>(ds->rows) || (g.row == row + 1 && g.column == column) || g.pieceOwned)
      return kNotQuick;
    const DatasetCol &col = ds->cols[index];
    // NULL and long values left with the agent (the negative indicators).
    if (col.indicators[row] < 0 || col.indicators[row] == kIndCut) return kNotQuick;
    if constexpr (!kTraceTold) {
      if (stmt->pending == kParamModeMarker || TraceIsOn()) return kNotQuick;
    }
    const unsigned char *elem = col.values + static_cast<size_t>(row) * col.size;
    const CellTarget t{static_cast<unsigned char *>(data), bufferLength, ind, nullptr};
    const bool cutPending = !kTraceTold && stmt->pending == E_01004;
    const auto c = static_cast<int16_t>(cType);
    // What GetColumn does first with a cell it reads from its start, as far
    // as a cell handed out whole in one call needs it. A later call on the
    // cell finds nothing left: GetColumnAgain reads no further than
    // `remaining` and `spillLen` for a cell held whole. Any other cell starts
    // with StartCell, which sets every field afresh.
    const auto start = [&](SQLRETURN) __attribute__((always_inline)) {
      stmt->flags &= static_cast<uint16_t>(~STMTF_PIECE_WARNED);
      g.column = static_cast<uint16_t>(column);
      g.row = row + 1;
      g.remaining = 0;
      g.spillLen = 0;
    };
    const unsigned char *p = elem + prefix;
    // The most units the cell holds after its length (ChooseCopy's maxUnits).
    const auto maxUnits = [&](uint32_t unit) __attribute__((always_inline)) { return (col.size - prefix) / unit; };
    // Text read in its own encoding, handed out whole.
    const auto inOwnEncoding = [&](auto text) __attribute__((always_inline)) -> int {
      constexpr uint8_t kText = decltype(text)::value;
      const uint32_t len = CopyValueBytes(prefix, maxUnits(CopyUnit(kText)), CopyUnit(kText), elem, col.size);
      return QuickCopy<kText>(stmt, p, len, 0, c, t, cutPending, [&](SQLRETURN rc) __attribute__((always_inline)) {
        start(rc);
        HandedOutWhole(g, rc, p, len);
      });
    };
    switch (kind) {
      case kCopyWhole: return QuickCopy<kCopyWhole>(stmt, elem, 8, 0, c, t, false, start);
      case kCopyScaled: return QuickCopy<kCopyScaled>(stmt, elem, col.size, 0, c, t, false, start);
      case kCopyScaledStored: return QuickCopy<kCopyScaledStored>(stmt, elem, col.size, 0, c, t, false, start);
      case kCopyNumberText: {
        const uint32_t len = CopyValueBytes(prefix, maxUnits(1), 1, elem, col.size);
        return QuickCopy<kCopyNumberText>(stmt, p, len, maxUnits(1), c, t, false, start);
      }
      case kCopyText: return inOwnEncoding(std::integral_constant<uint8_t, kCopyText>{});
      case kCopyWideText: return inOwnEncoding(std::integral_constant<uint8_t, kCopyWideText>{});
      case kCopyWideNarrow: {
        const uint32_t len = CopyValueBytes(prefix, maxUnits(2), 2, elem, col.size);
        return QuickCopy<kCopyWideNarrow>(stmt, p, len, 0, c, t, cutPending,
                                          [&](SQLRETURN rc) __attribute__((always_inline)) {
                                            start(rc);
                                            NoteRead(stmt, index, SQL_C_CHAR);
                                            HandedOutWhole(g, rc, p, len);
                                            // GetColumn has then counted what is left of it in UTF-8.
                                            if (rc != SQL_SUCCESS) g.outLeft = 0;
                                          });
      }
      default:  // kCopyWholeStored: the general store, as CopyCell takes it
        return kNotQuick;
    }
  };
#ifdef KVD_CHECK_ROADS
  const ColumnBinding b{static_cast<uint16_t>(column), static_cast<int16_t>(cType), 0, data, bufferLength, ind, ind};
  RoadCheck check(stmt, row, b, ds, ROAD_GETDATA);
  const int quick = quickCopy();
  if (quick != kNotQuick) check.Check(quick);
  return quick;
#else
  return quickCopy();
#endif
}

// GetDataCol but for a quick reading of the fetch block's row.
[[gnu::noinline]] static SQLRETURN GetDataFullReading(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                      int64_t bufferLength, int64_t *strLenOrInd) {
  // Only prepared, or waiting for data-at-execution values: no result yet.
  if (stmt->state != STMT_PREPARED || !(stmt->flags & STMTF_RESULT_OPEN)) return Fail(stmt, E_S1010);
  NoteRead(stmt, column - 1u, static_cast<int16_t>(cType));
  // A negative length would be taken as a huge buffer.
  if (bufferLength < 0) return Fail(stmt, E_S1090);
  ScsCursor &cur = stmt->cursor;
  const Dataset *ds;
  uint32_t row;
  if (cur.rowset) {
    const int status = scs_GetRowStatus(cur.rowset, cur.position);
    if (status == SQL_ROW_DELETED || status == SQL_ROW_ERROR) return Fail(stmt, E_S1109);
    row = static_cast<uint32_t>(cur.position - 1);
    ds = cur.rowset->rows;
  } else {
    // No row handed out of the fetch block yet (or none left).
    if (stmt->rowsInBlock == 0) return Fail(stmt, E_24000);
    row = stmt->rowsInBlock - 1u;
    ds = &stmt->fetched;
  }
  const ColumnCopy copy = ChooseCopy(stmt, ds, column - 1u, static_cast<int16_t>(cType));
  // The fetch block's row has met CopyWholeCell on its own road already.
  if (cur.rowset && copy.kind != kCopyGetColumn) {
    const auto n = static_cast<uint64_t>(bufferLength);
    const int quick = CopyWholeCell<false>(stmt, row, column, cType, data, n, strLenOrInd, ds, copy.kind, copy.prefix);
    if (quick != kNotQuick) return static_cast<SQLRETURN>(quick);
  }
  ColumnBinding b{static_cast<uint16_t>(column), static_cast<int16_t>(cType), 0, data,
                  static_cast<uint64_t>(bufferLength), strLenOrInd, strLenOrInd};
  // A cell read whole from its start takes the road a bound column takes;
  // everything else (a later part, NULL, long data, cuts) is GetColumn's.
  stmt->flags |= STMTF_GETDATA;
  const SQLRETURN rc = CopyCell(stmt, row, &b, ds, copy);
  stmt->flags &= static_cast<uint16_t>(~STMTF_GETDATA);
  return rc;
}

// SQLGetData's road for a copy (Stmt::quickRoads): its kind's, and for
// text its layout's (the bytes of its length), so that each road reads its
// cells by constants.
constexpr uint8_t kLayouts = 3;  // lengths of 0, 2 and 4 bytes
constexpr uint8_t ColumnRoadIndex(const ColumnCopy &copy) {
  return static_cast<uint8_t>(copy.kind * kLayouts + copy.prefix / 2);
}

// Keeps a column's copy for the fetch block in hand, and its road.
[[gnu::always_inline]] static inline void KeepColumnRoad(Stmt *stmt, uint32_t index, const ColumnCopy &copy) {
  stmt->quickCopies[index] = copy;
  stmt->quickRoads[index] = ColumnRoadIndex(copy);
  if (index >= stmt->quickKept) stmt->quickKept = static_cast<uint8_t>(index + 1);
}

// Settles the copy of each column of the fetch block in hand (columns past
// the room are left to the full reading) for the C type it was last read
// as; kept until the block is refilled or let go (StmtBlockRenewed).
[[gnu::noinline]] static void SettleColumnRoads(Stmt *stmt) {
  const uint32_t columns = std::min<uint32_t>(stmt->fetched.columns, kStmtQuickColumns);
  for (uint32_t i = 0; i < columns; ++i)
    KeepColumnRoad(stmt, i, ChooseCopy(stmt, &stmt->fetched, i, stmt->quickCopies[i].cType));
  // Past the columns only what an earlier result, or a reading past them,
  // kept is cleared (once a block, most results have none).
  static_assert(ColumnRoadIndex(ColumnCopy{}) == 0, "the copy of none is zero bytes, as quickKept says");
  static_assert(kStmtQuickColumns <= UINT8_MAX, "quickKept counts the columns in a byte");
  const uint32_t kept = stmt->quickKept;
  if (kept > columns) {
    std::fill(stmt->quickCopies + columns, stmt->quickCopies + kept, ColumnCopy{});
    memset(stmt->quickRoads + columns, 0, kept - columns);
  }
  stmt->quickKept = static_cast<uint8_t>(columns);
  stmt->quickBlock = stmt->blockSeq;
}

template <bool kTraceTold>
[[gnu::noinline]] static SQLRETURN RechooseColumnRoad(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                      int64_t bufferLength, int64_t *strLenOrInd);

// One of CopyWholeCell's readings of a cell of the fetch block's row, the rest
// of the call where it turns the cell away: a function of its own per copy
// (bench/odbc/sidebyside/NOTES.md tells why). The column's copy was chosen
// for the C type it was last read as: a call with another C type chooses
// again (RechooseColumnRoad). A kind of one C type tells by that C type alone
// (SQL_C_SLONG copies as SQL_C_LONG does), so the call's C type is tested
// first (NOTES.md says why first).
template <uint8_t kKind, uint8_t kPrefix, bool kTraceTold>
[[gnu::noinline]] static SQLRETURN ColumnRoad(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                              int64_t bufferLength, int64_t *strLenOrInd) {
  if constexpr (kKind == kCopyWhole) {
    if (cType != SQL_C_LONG && cType != SQL_C_SLONG)
      return RechooseColumnRoad<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
  } else if constexpr (CopyCType(kKind) != 0) {
    if (cType != CopyCType(kKind))
      return RechooseColumnRoad<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
  } else {
    if (cType != stmt->quickCopies[column - 1u].cType)
      return RechooseColumnRoad<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
  }
  if constexpr (kKind == kCopyGetColumn || kKind == kCopyWholeStored) {
    // The general store, as CopyCell takes it.
    return GetDataFullReading(stmt, column, cType, data, bufferLength, strLenOrInd);
  } else {
    const int quick = CopyWholeCell<kTraceTold>(stmt, stmt->rowsInBlock - 1u, column, cType, data,
                                              static_cast<uint64_t>(bufferLength), strLenOrInd, &stmt->fetched,
                                              kKind, kPrefix);
    if (quick != kNotQuick) return static_cast<SQLRETURN>(quick);
    return GetDataFullReading(stmt, column, cType, data, bufferLength, strLenOrInd);
  }
}

// The roads by ColumnRoadIndex, for the layouts ChooseCopy gives each kind
// (any other stands for none and takes GetColumn's road). The column and
// the C type travel as 32-bit values, widened once at the entry point.
using GetDataRoad = SQLRETURN (*)(Stmt *, uint32_t, int32_t, void *, int64_t, int64_t *);
template <bool kTraceTold>
constexpr GetDataRoad ColumnRoadOf(uint8_t kind, uint8_t prefix) {
  switch (kind * kLayouts + prefix / 2) {
    case kCopyWhole * kLayouts: return ColumnRoad<kCopyWhole, 0, kTraceTold>;
    case kCopyScaled * kLayouts: return ColumnRoad<kCopyScaled, 0, kTraceTold>;
    case kCopyScaledStored * kLayouts: return ColumnRoad<kCopyScaledStored, 0, kTraceTold>;
    case kCopyNumberText * kLayouts + 1: return ColumnRoad<kCopyNumberText, 2, kTraceTold>;
    case kCopyText * kLayouts: return ColumnRoad<kCopyText, 0, kTraceTold>;
    case kCopyText * kLayouts + 1: return ColumnRoad<kCopyText, 2, kTraceTold>;
    case kCopyText * kLayouts + 2: return ColumnRoad<kCopyText, 4, kTraceTold>;
    case kCopyWideText * kLayouts: return ColumnRoad<kCopyWideText, 0, kTraceTold>;
    case kCopyWideText * kLayouts + 2: return ColumnRoad<kCopyWideText, 4, kTraceTold>;
    case kCopyWideNarrow * kLayouts: return ColumnRoad<kCopyWideNarrow, 0, kTraceTold>;
    case kCopyWideNarrow * kLayouts + 2: return ColumnRoad<kCopyWideNarrow, 4, kTraceTold>;
    case kCopyWholeStored * kLayouts: return ColumnRoad<kCopyWholeStored, 0, kTraceTold>;
    default: return ColumnRoad<kCopyGetColumn, 0, kTraceTold>;
  }
}
template <bool kTraceTold>
constexpr auto kColumnRoads = [] {
  std::array<GetDataRoad, (kCopyScaledStored + 1) * kLayouts> roads{};
  for (uint8_t i = 0; i < roads.size(); ++i) roads[i] = ColumnRoadOf<kTraceTold>(i / kLayouts, 2 * (i % kLayouts));
  return roads;
}();

// A column read as another C type than its copy was chosen for: its copy
// for this one, kept for the rest of the block, and its road (whose test
// of the C type it now passes).
template <bool kTraceTold>
[[gnu::noinline]] static SQLRETURN RechooseColumnRoad(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                      int64_t bufferLength, int64_t *strLenOrInd) {
  const ColumnCopy copy = ChooseCopy(stmt, &stmt->fetched, column - 1u, static_cast<int16_t>(cType));
  KeepColumnRoad(stmt, column - 1u, copy);
  return kColumnRoads<kTraceTold>[ColumnRoadIndex(copy)](stmt, column, cType, data, bufferLength, strLenOrInd);
}

// A call on the row in hand (quickRow set): the column's road.
template <bool kTraceTold>
[[gnu::always_inline]] static inline SQLRETURN TakeColumnRoad(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                              int64_t bufferLength, int64_t *strLenOrInd) {
  const uint32_t index = column - 1u;
  if (bufferLength >= 0 && index < kStmtQuickColumns)
    return kColumnRoads<kTraceTold>[stmt->quickRoads[index]](stmt, column, cType, data, bufferLength, strLenOrInd);
  return GetDataFullReading(stmt, column, cType, data, bufferLength, strLenOrInd);
}

// The first call on a row: finds whether the row in hand is the forward
// road's (settling the block's columns first), and notes it in quickRow
// for the row's later calls.
template <bool kTraceTold>
[[gnu::noinline]] static SQLRETURN SettleRowThenGetData(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                        int64_t bufferLength, int64_t *strLenOrInd) {
  if (stmt->state != STMT_PREPARED || stmt->cursor.rowset || stmt->rowsInBlock == 0)
    return GetDataFullReading(stmt, column, cType, data, bufferLength, strLenOrInd);
  if (stmt->quickBlock != stmt->blockSeq) SettleColumnRoads(stmt);
  stmt->quickRow = 1;
  return TakeColumnRoad<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
}

// The common call: a cell of the fetch block's row in hand, read whole.
template <bool kTraceTold>
[[gnu::always_inline]] static inline SQLRETURN GetDataCell(Stmt *stmt, uint32_t column, int32_t cType, void *data,
                                                           int64_t bufferLength, int64_t *strLenOrInd) {
  if (!stmt->quickRow) [[unlikely]]
    return SettleRowThenGetData<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
  return TakeColumnRoad<kTraceTold>(stmt, column, cType, data, bufferLength, strLenOrInd);
}

SQLRETURN GetDataCol(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t bufferLength,
                     int64_t *strLenOrInd) {
  return GetDataCell<false>(stmt, column, cType, data, bufferLength, strLenOrInd);
}

SQLRETURN GetDataColUntraced(Stmt *stmt, uint32_t column, int32_t cType, void *data, int64_t bufferLength,
                             int64_t *strLenOrInd) {
  return GetDataCell<true>(stmt, column, cType, data, bufferLength, strLenOrInd);
}

SQLRETURN odbc_GetData(void *object, const ApiArgs &args) {
  return GetDataCol(static_cast<Stmt *>(object), args.u16(0), args.i16(1), args.ptr(2), args.i64(3),
                    args.ptr<int64_t>(4));
}

#ifdef KVD_CHECK_ROADS
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

CopierFault g_copierFault = CopierFault::kNone;
void PlantCopierFault(CopierFault fault) { g_copierFault = fault; }
namespace {

// How many of `bytes` from p the check may read: the application's buffer
// may be shorter than what a copy could write (a fixed C type's buffer
// given for a conversion that fails, a buffer length larger than the buffer
// where the value is short), and the check reads only what the driver's own
// copy would.
size_t Readable(const unsigned char *p, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  if (void *bad = __asan_region_is_poisoned(const_cast<unsigned char *>(p), bytes))
    return static_cast<size_t>(static_cast<unsigned char *>(bad) - p);
#endif
  return bytes;
}

// The most bytes of a text buffer a copier or GetColumn writes for a cell
// held whole: its value and two terminators.
size_t CheckedBytes(const ColumnBinding &b, const Dataset *ds) {
  if (!b.data) return 0;
  const SQLLEN fixed = CTypeSize(b.cType);
  if (fixed > 0 && b.cType != SQL_C_CHAR && b.cType != SQL_C_WCHAR && b.cType != SQL_C_BINARY)
    return static_cast<size_t>(fixed);
  const uint32_t size = b.column >= 1 && ds && b.column <= ds->columns ? ds->cols[b.column - 1].size : 0;
  return static_cast<size_t>(std::min<uint64_t>(b.bufferLength, uint64_t{size} + 2));
}

bool Overlaps(const void *p, const unsigned char *lo, const unsigned char *hi) {
  const auto *q = static_cast<const unsigned char *>(p);
  return p && q < hi && q + sizeof(int64_t) > lo;
}

[[noreturn]] void RoadsDiffer(const Stmt *stmt, uint32_t row, const ColumnBinding &b, const char *what, long long quick,
                              long long general) {
  fprintf(stderr,
          "KVD_CHECK_ROADS: the quick copy of column %u, row %u as C type %d differs from GetColumn's in %s "
          "(quick %lld, GetColumn %lld; pending %d)\n",
          b.column, row, b.cType, what, quick, general, stmt->pending);
  abort();
}

}  // namespace

RoadCheck::RoadCheck(Stmt *stmt, uint32_t row, const ColumnBinding &binding, const Dataset *ds, RoadKind road)
    : stmt_(stmt), row_(row), b_(binding), ds_(ds), road_(road), pending_(stmt->pending), flags_(stmt->flags),
      g_(stmt->getData) {
  // The bytes the copy may write, with a length or an indicator that lies
  // across them.
  auto *data = static_cast<unsigned char *>(b_.data);
  unsigned char *lo = data, *hi = data ? data + CheckedBytes(b_, ds) : nullptr;
  for (const int64_t *p : {b_.lengthPtr, b_.indicatorPtr}) {
    if (!data || !Overlaps(p, lo, hi)) continue;
    const auto *q = reinterpret_cast<const unsigned char *>(p);
    lo = std::min(lo, const_cast<unsigned char *>(q));
    hi = std::max(hi, const_cast<unsigned char *>(q) + sizeof *p);
  }
  lo_ = lo;
  bytes_ = lo ? Readable(lo, static_cast<size_t>(hi - lo)) : 0;
  before_ = static_cast<unsigned char *>(malloc(bytes_ + 1));
  if (bytes_) memcpy(before_, lo_, bytes_);
  if (b_.lengthPtr && !Overlaps(b_.lengthPtr, lo_, lo_ + bytes_)) length_ = *b_.lengthPtr;
  if (b_.indicatorPtr && !Overlaps(b_.indicatorPtr, lo_, lo_ + bytes_)) indicator_ = *b_.indicatorPtr;
}

RoadCheck::~RoadCheck() { free(before_); }

void RoadCheck::Check(int rc) {
  if (!before_) abort();
  // GetColumn's reading from the copier's starting state, into scratch.
  const int quickPending = stmt_->pending;
  const uint16_t quickFlags = stmt_->flags;
  const GetDataContinuation quickG = stmt_->getData;
  // Room for all GetColumn may write: the binding's length from its data
  // on (a fixed C type's size at least), however few bytes are compared.
  const size_t offset = b_.data ? static_cast<size_t>(static_cast<unsigned char *>(b_.data) - lo_) : 0;
  const size_t room = std::max(bytes_, offset + static_cast<size_t>(std::clamp<uint64_t>(b_.bufferLength, 64, 1u << 26)));
  auto *scratch = static_cast<unsigned char *>(calloc(room, 1));
  if (!scratch) abort();
  if (bytes_) memcpy(scratch, before_, bytes_);
  int64_t length = length_, indicator = indicator_;
  auto map = [&](int64_t *p, int64_t *own) -> int64_t * {
    if (!p) return nullptr;
    if (Overlaps(p, lo_, lo_ + bytes_))
      return reinterpret_cast<int64_t *>(scratch + (reinterpret_cast<unsigned char *>(p) - lo_));
    return own;
  };
  ColumnBinding b = b_;
  if (b.data) b.data = scratch + offset;
  b.lengthPtr = map(b_.lengthPtr, &length);
  b.indicatorPtr = b_.indicatorPtr == b_.lengthPtr ? b.lengthPtr : map(b_.indicatorPtr, &indicator);
  stmt_->pending = pending_;
  stmt_->flags = flags_;
  stmt_->getData = g_;
  // A piece an earlier cell left is freed first by either road: the copy's
  // has freed it.
  if (g_.pieceOwned) {
    stmt_->getData.pieceOwned = 0;
    stmt_->getData.value = nullptr;
  }
  if (road_ == ROAD_GETDATA) stmt_->flags |= STMTF_GETDATA;
  const SQLRETURN general = GetColumn(stmt_, row_, &b, ds_);
  const int generalPending = stmt_->pending;
  const GetDataContinuation generalG = stmt_->getData;
  stmt_->pending = quickPending;
  stmt_->flags = quickFlags;
  stmt_->getData = quickG;

  if (rc != general) RoadsDiffer(stmt_, row_, b_, "the result", rc, general);
  if (quickPending != generalPending) RoadsDiffer(stmt_, row_, b_, "the pending code", quickPending, generalPending);
  for (size_t i = 0; i < bytes_; ++i) {
    if (lo_[i] == scratch[i]) continue;
    char what[64];
    snprintf(what, sizeof what, "byte %zu of the buffer", i);
    RoadsDiffer(stmt_, row_, b_, what, lo_[i], scratch[i]);
  }
  if (b.lengthPtr == &length && *b_.lengthPtr != length)
    RoadsDiffer(stmt_, row_, b_, "the length", *b_.lengthPtr, length);
  if (b.indicatorPtr == &indicator && *b_.indicatorPtr != indicator)
    RoadsDiffer(stmt_, row_, b_, "the indicator", *b_.indicatorPtr, indicator);
  if (road_ != ROAD_FILL) {
    if (quickG.column != generalG.column || quickG.row != generalG.row)
      RoadsDiffer(stmt_, row_, b_, "the cell the continuation holds", quickG.row, generalG.row);
    if (quickG.remaining != generalG.remaining || quickG.spillLen != generalG.spillLen)
      RoadsDiffer(stmt_, row_, b_, "what the continuation has left", quickG.remaining, generalG.remaining);
  }
  free(scratch);
}
#endif
