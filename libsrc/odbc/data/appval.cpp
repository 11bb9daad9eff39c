// Application values towards the agent.
#include "odbc/data/appval.h"

#include <sqlucode.h>

#include <malloc.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "odbc/connattr.h"
#include "odbc/data/ctype.h"
#include "odbc/dataset.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/valuetype.h"
#include "util/utf.h"

namespace {

// The escape text is examined from the character after the opening brace,
// at most this many characters.
constexpr size_t kEscapeWork = 49;

// Decimal integer as the C library's atoi reads it (leading blanks, a sign,
// digits), clamped instead of overflowing.
int32_t ReadInt(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < INT32_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(negative ? -v : v);
}

// The position after the next of the separators at or after p, or nullptr
// when the text ends first.
const char *After(const char *p, const char *separators) {
  const char *q = strpbrk(p, separators);
  return q ? q + 1 : nullptr;
}

// Nanoseconds of the digits after a point: ".5" is 500000000; digits beyond
// the ninth are dropped.
uint32_t ReadFraction(const char *p) {
  uint32_t v = 0;
  int n = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < 9) v = v * 10 + static_cast<uint32_t>(*p - '0'), ++n;
  for (; n < 9; ++n) v *= 10;
  return v;
}

enum EscapeKind { ESC_NONE, ESC_DATE, ESC_TIME, ESC_TIMESTAMP };

struct Fields {
  int32_t year, month, day, hour, minute, second;
  uint32_t fraction;
};

// Date fields from p: pieces separated by "-" or "/"; returns where the day
// ended (at "-", "/" or a blank), or nullptr when the text ended first.
const char *ReadDate(const char *p, Fields *f) {
  f->year = ReadInt(p);
  if (!(p = After(p, "-/"))) return nullptr;
  f->month = ReadInt(p);
  if (!(p = After(p, "-/"))) return nullptr;
  f->day = ReadInt(p);
  return strpbrk(p, "-/ ");
}

void ReadTime(const char *p, Fields *f, bool withFraction) {
  f->hour = ReadInt(p);
  if (!(p = After(p, ":"))) return;
  f->minute = ReadInt(p);
  if (!(p = After(p, ":"))) return;
  f->second = ReadInt(p);
  if (!withFraction) return;
  // The second ends at ":" or ".": only a point starts the fraction.
  const char *end = strpbrk(p, ":.");
  if (end && *end == '.') f->fraction = ReadFraction(end + 1);
}

// The structure a parameter of the SQL type takes from an escape of the
// kind; ESC_NONE when the SQL type takes none.
EscapeKind TargetOf(int16_t sqlType, EscapeKind escape) {
  switch (sqlType) {
    case 0:
      return escape;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return ESC_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return ESC_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return ESC_TIMESTAMP;
    default:
      return ESC_NONE;
  }
}

// work: the text after the opening brace, NUL-terminated.
EscapeValue ParseWork(const char *work, int16_t sqlType) {
  EscapeValue v{};
  EscapeKind escape = ESC_NONE;
  const char *p = nullptr;
  // The literal's opening quote is stepped over with the keyword.
  if (strncmp(work, "d ", 2) == 0) {
    escape = ESC_DATE;
    p = work + 3;
  } else if (strncmp(work, "ts ", 3) == 0) {
    escape = ESC_TIMESTAMP;
    p = work + 4;
  } else if (strncmp(work, "t ", 2) == 0) {
    escape = ESC_TIME;
    p = work + 3;
  } else {
    return v;
  }
  EscapeKind target = TargetOf(sqlType, escape);
  if (target == ESC_NONE) return v;
  if (strlen(work) < static_cast<size_t>(p - work)) p = work + strlen(work);

  Fields f{};
  if (escape == ESC_DATE) {
    ReadDate(p, &f);
  } else if (escape == ESC_TIME) {
    ReadTime(p, &f, false);
  } else {
    const char *end = ReadDate(p, &f);
    if (end && *end == ' ') ReadTime(end + 1, &f, true);
  }
  switch (target) {
    case ESC_DATE:
      v.kind = VT_DATE;
      break;
    case ESC_TIME:
      v.kind = VT_TIME;
      break;
    default:
      v.kind = VT_TIMESTAMP;
      break;
  }
  v.date = {static_cast<SQLSMALLINT>(f.year), static_cast<SQLUSMALLINT>(f.month), static_cast<SQLUSMALLINT>(f.day)};
  v.time = {static_cast<SQLUSMALLINT>(f.hour), static_cast<SQLUSMALLINT>(f.minute),
            static_cast<SQLUSMALLINT>(f.second)};
  v.timestamp = {v.date.year, v.date.month, v.date.day, v.time.hour, v.time.minute, v.time.second, f.fraction};
  return v;
}

uint32_t StructSize(int32_t kind) { return kind == VT_TIMESTAMP ? 16 : 6; }

const void *StructOf(const EscapeValue &v) {
  if (v.kind == VT_DATE) return &v.date;
  if (v.kind == VT_TIME) return &v.time;
  return &v.timestamp;
}

// Writes the structure (and retypes col) when the escape gives one and the
// destination holds it; else nothing. The value type written, or 0.
int32_t WriteStruct(void *dst, const EscapeValue &v, size_t len, DatasetCol *col) {
  if (v.kind == 0 || len < StructSize(v.kind)) return 0;
  memcpy(dst, StructOf(v), StructSize(v.kind));
  if (col) {
    col->type = v.kind;
    col->size = StructSize(v.kind);
  }
  return v.kind;
}

}  // namespace

int32_t CTypeToValueType(int16_t cType, uint32_t *width) {
  int32_t type = VT_CHAR;
  uint32_t w = 0;
  switch (cType) {
    case SQL_C_NUMERIC:
      type = VT_CHAR, w = kNumericTextWidth;
      break;
    case SQL_C_DOUBLE:
      type = VT_DOUBLE, w = 8;
      break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      type = VT_SLONG, w = 4;
      break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      type = VT_SSHORT, w = 2;
      break;
    case SQL_C_FLOAT:
      type = VT_FLOAT, w = 4;
      break;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      type = VT_DATE, w = 6;
      break;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      type = VT_TIME, w = 6;
      break;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      type = VT_TIMESTAMP, w = 16;
      break;
    case SQL_C_UTINYINT:
      type = VT_UTINYINT, w = 1;
      break;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
      type = VT_CHAR, w = kBigintTextWidth;
      break;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      type = VT_STINYINT, w = 1;
      break;
    case SQL_C_ULONG:
      type = VT_ULONG, w = 4;
      break;
    case SQL_C_USHORT:
      type = VT_USHORT, w = 2;
      break;
    case SQL_C_GUID:
      type = VT_CHAR, w = kGuidTextWidth;
      break;
    case SQL_C_WCHAR:
      type = VT_WCHAR;
      break;
    case SQL_C_BIT:
      type = VT_BIT, w = 1;
      break;
    case SQL_C_BINARY:
      type = VT_BINARY;
      break;
    default:
      break;
  }
  if (width) *width = w;
  return type;
}

EscapeValue ParseEscape(const char *text, size_t len, int16_t sqlType) {
  char work[kEscapeWork + 1] = {};
  if (text && len > 1) memcpy(work, text + 1, len - 1 < kEscapeWork ? len - 1 : kEscapeWork);
  return ParseWork(work, sqlType);
}

EscapeValue ParseEscapeW(const void *text, size_t len, int16_t sqlType) {
  // UTF-8 of the units after the brace: the first 49 characters are at
  // most 4 bytes each, and no allocation is needed.
  char utf8[4 * kEscapeWork + 1] = {};
  size_t units = len / 2;
  if (text && units > 1) {
    uint16_t wide[kEscapeWork];
    size_t n = units - 1 < kEscapeWork ? units - 1 : kEscapeWork;
    memcpy(wide, static_cast<const unsigned char *>(text) + 2, n * 2);
    uint32_t consumed = 0;
    size_t bytes = utf16_to_utf8_count(wide, utf8, n, sizeof utf8 - 1, &consumed);
    utf8[bytes] = '\0';
  }
  char work[kEscapeWork + 1] = {};
  memcpy(work, utf8, strnlen(utf8, kEscapeWork));
  return ParseWork(work, sqlType);
}

int32_t ParseDateTimeEscape(void *dst, const char *text, size_t len, DatasetCol *col, int16_t sqlType) {
  if (int32_t written = WriteStruct(dst, ParseEscape(text, len, sqlType), len, col)) return written;
  if (len) memmove(dst, text, len);
  return 0;
}

int32_t ParseDateTimeEscapeW(void *dst, const void *text, size_t len, DatasetCol *col, int16_t sqlType) {
  if (int32_t written = WriteStruct(dst, ParseEscapeW(text, len, sqlType), len, col)) return written;
  if (len) memmove(dst, text, len);
  return 0;
}

size_t EscapeToText(const EscapeValue &v, char *out, size_t size) {
  if (v.kind == 0 || size == 0) return 0;
  int n = 0;
  const SQL_TIMESTAMP_STRUCT &t = v.timestamp;
  if (v.kind == VT_DATE) {
    n = snprintf(out, size, "%04d-%02u-%02u", t.year, t.month, t.day);
  } else if (v.kind == VT_TIME) {
    n = snprintf(out, size, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  } else {
    n = snprintf(out, size, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (t.fraction != 0 && n > 0 && static_cast<size_t>(n) < size) {
      char frac[16];
      int f = snprintf(frac, sizeof frac, ".%09u", static_cast<unsigned>(t.fraction));
      while (f > 1 && frac[f - 1] == '0') --f;
      frac[f] = '\0';
      n += snprintf(out + n, size - static_cast<size_t>(n), "%s", frac);
    }
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

void NumericToDouble(void *dst, const SQL_NUMERIC_STRUCT *num, size_t len, DatasetCol *) {
  double v = 0;
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) v = v * 256.0 + num->val[i];
  const auto scale = static_cast<signed char>(num->scale);
  if (scale != 0) v /= std::pow(10.0, scale);
  if (num->sign == 0) v = -v;
  memcpy(dst, &v, len < sizeof v ? len : sizeof v);
}

size_t NumericToText(char *dst, const SQL_NUMERIC_STRUCT *num) {
  unsigned __int128 v = 0;
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) v = v << 8 | num->val[i];
  char digits[48];
  size_t nd = 0;
  do {
    digits[nd++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  // digits holds the value's digits, least significant first.
  const bool zero = nd == 1 && digits[0] == '0';
  const int scale = static_cast<signed char>(num->scale);
  size_t n = 0;
  if (num->sign == 0 && !zero) dst[n++] = '-';
  if (scale <= 0) {
    for (size_t i = nd; i-- > 0;) dst[n++] = digits[i];
    if (!zero)
      for (int i = 0; i < -scale; ++i) dst[n++] = '0';
    return n;
  }
  const auto s = static_cast<size_t>(scale);
  if (nd <= s) {
    dst[n++] = '0';
    dst[n++] = '.';
    for (size_t i = nd; i < s; ++i) dst[n++] = '0';
    for (size_t i = nd; i-- > 0;) dst[n++] = digits[i];
  } else {
    for (size_t i = nd; i-- > s;) dst[n++] = digits[i];
    dst[n++] = '.';
    for (size_t i = s; i-- > 0;) dst[n++] = digits[i];
  }
  return n;
}

void GUIDToChar(char *dst, const SQLGUID *g) {
  char text[40];
  snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g->Data1),
           static_cast<unsigned>(g->Data2), static_cast<unsigned>(g->Data3), g->Data4[0], g->Data4[1], g->Data4[2],
           g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
  memcpy(dst, text, kGuidTextWidth);
}

int64_t AppTextBytes(const void *text, int16_t cType, uint64_t limit) {
  const auto *p = static_cast<const unsigned char *>(text);
  if (cType == SQL_C_WCHAR) {
    // Units read bytewise: the application's text may lie at an odd address.
    const uint64_t units = limit ? limit / 2 : UINT64_MAX / 2;
    uint64_t n = 0;
    while (n < units && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
    return static_cast<int64_t>(2 * n);
  }
  const char *s = reinterpret_cast<const char *>(p);
  return static_cast<int64_t>(limit ? strnlen(s, static_cast<size_t>(limit)) : strlen(s));
}

bool AppTextHasNul(const void *text, int16_t cType, int64_t len) {
  if (!text || len <= 0) return false;
  return TextHasNulInside(static_cast<const unsigned char *>(text), static_cast<uint64_t>(len), cType == SQL_C_WCHAR);
}

int32_t PieceArgsCheck(const void *data, int64_t length) {
  if (length == SQL_DEFAULT_PARAM) return E_S1C00;
  if ((!data && length != SQL_NULL_DATA && length != 0) ||
      (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA))
    return E_S1009;
  return 0;
}

bool NarrowAgent(const Conn *conn) { return conn->narrowOnly || !DriverIsUnicode(); }

// ---- Pieces of data at execution ----------------------------------------------------

int32_t DaeAppendPiece(void **bufp, int64_t *heldp, int16_t cType, int64_t fixedSize, const void *data,
                       int64_t length) {
  if (int32_t code = PieceArgsCheck(data, length)) return code;
  void *&buf = *bufp;
  int64_t &held = *heldp;
  if (length == SQL_NULL_DATA) {
    free(buf);
    buf = nullptr;
    held = SQL_NULL_DATA;
    return 0;
  }
  int64_t len = length;
  if (!IsVariableCType(cType)) {
    if (buf || held == SQL_NULL_DATA) return E_S1019;
    len = fixedSize;
  } else if (length == SQL_NTS) {
    len = NtsPieceBytes(cType, data);
  }
  if (held < 0) held = 0;
  if (len == 0) return 0;
  if (len > INT32_MAX || held > INT32_MAX - len) return E_S1090;
  // Grown geometrically: many small pieces cost linear time. A large
  // block grows where it lies (the allocator remaps it), so the old and
  // the new room are not both held.
  const size_t need = static_cast<size_t>(held + len);
  size_t cap = buf ? malloc_usable_size(buf) : 0;
  if (need > cap) {
    cap = std::max(need, cap * 2);
    void *grown = realloc(buf, cap);
    if (!grown) return E_S1001;  // the earlier pieces stay
    buf = grown;
  }
  memcpy(static_cast<char *>(buf) + held, data, static_cast<size_t>(len));
  held += len;
  return 0;
}

int32_t AppPieceLength(int16_t cType, const void *data, int64_t length, uint16_t *pieces, uint16_t *held,
                       AppPiece *piece) {
  // A value of fixed length comes in one piece.
  if ((*pieces)++ > 0 && !IsVariableCType(cType)) return E_S1019;
  piece->indicator = 0;
  piece->length = length;
  if (length == SQL_NULL_DATA) {
    piece->indicator = -1;
    piece->length = 0;
    *held = 0;
  } else if (length == SQL_NTS) {
    piece->length = NtsPieceBytes(cType, data);
  }
  if (piece->length > INT32_MAX) return E_S1090;
  return 0;
}

int32_t AppPieceValue(int16_t cType, uint32_t fixedSize, const void *data, AppPiece *piece) {
  uint32_t width = 0;
  piece->type = CTypeToValueType(cType, &width);
  piece->buf = nullptr;
  piece->size = 0;
  if (piece->indicator != 0) return 0;
  AppFill fill = FILL_FIXED;
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
      piece->size = static_cast<int32_t>(piece->length);
      break;
    case SQL_C_NUMERIC:
      fill = FILL_NUMERIC;
      break;
    case SQL_C_SBIGINT:
      fill = FILL_SBIGINT_PADDED;
      break;
    case SQL_C_UBIGINT:
      fill = FILL_UBIGINT_PADDED;
      break;
    case SQL_C_GUID:
      fill = FILL_GUID;
      break;
    default:
      break;
  }
  if (!IsVariableCType(cType)) piece->size = static_cast<int32_t>(width ? width : fixedSize);
  if (piece->size <= 0) return 0;
  // Zero-filled: text shorter than its cell ends in NULs.
  auto *buf = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(piece->size) + 1));
  if (!buf) return E_S1001;
  const auto *value = static_cast<const unsigned char *>(data);
  if (IsVariableCType(cType))
    memcpy(buf, value, static_cast<size_t>(piece->size));
  else
    FillAppValue(fill, cType, 0, piece->type, buf, static_cast<uint32_t>(piece->size), value, piece->size, nullptr);
  piece->buf = buf;
  return 0;
}

int32_t AppPieceNarrow(bool narrowAgent, uint16_t *held, AppPiece *piece, uint16_t *odd) {
  if (piece->indicator != 0 && odd) *odd = 0;
  if (piece->type != VT_WCHAR || !narrowAgent || piece->indicator != 0) return 0;
  // Nothing to narrow, and no half of a pair or unit waiting: empty narrow text.
  if (!piece->buf && *held == 0 && (!odd || *odd == 0)) {
    piece->type = VT_CHAR;
    return 0;
  }
  if (!piece->buf && !(piece->buf = malloc(2))) return E_S1001;
  return NarrowPiece(&piece->buf, &piece->size, &piece->type, held, odd);
}

int NarrowPiece(void **buf, int32_t *len, int32_t *valueType, uint16_t *held, uint16_t *odd) {
  const auto *in = static_cast<const uint16_t *>(*buf);
  size_t bytes = static_cast<size_t>(*len);
  uint16_t *joined = nullptr;
  const bool oddWaits = odd && *odd;
  if (*held || oddWaits) {
    // What waits goes in front: the high surrogate, then the first byte of
    // the unit the last piece split.
    const size_t front = (*held ? 2 : 0) + (oddWaits ? 1 : 0);
    joined = static_cast<uint16_t *>(malloc((front + bytes) / 2 * 2 + 2));
    if (!joined) return E_S1001;
    auto *j = reinterpret_cast<unsigned char *>(joined);
    size_t at = 0;
    if (*held) {
      memcpy(j, held, 2);
      at = 2;
    }
    if (oddWaits) j[at++] = static_cast<unsigned char>(*odd & 0xFF);
    if (bytes) memcpy(j + at, *buf, bytes);
    in = joined;
    bytes += front;
    *held = 0;
  }
  size_t units = bytes / 2;
  if (odd) *odd = bytes % 2 ? static_cast<uint16_t>(0x100 | reinterpret_cast<const unsigned char *>(in)[bytes - 1]) : 0;
  if (units && in[units - 1] >= 0xD800 && in[units - 1] <= 0xDBFF) *held = in[--units];
  const size_t outBytes = utf16_value_bytes(in, units);
  auto *out = static_cast<uint8_t *>(malloc(outBytes ? outBytes : 1));
  if (!out) {
    free(joined);
    return E_S1001;
  }
  const size_t n = utf16_value_to_utf8(in, units, out, outBytes, nullptr);
  free(joined);
  free(*buf);
  *buf = out;
  *len = static_cast<int32_t>(n);
  *valueType = VT_CHAR;
  return 0;
}

// ---- Cells ------------------------------------------------------------------------------

namespace {

size_t Clamp(int64_t len, uint32_t size) {
  return len < 0 ? 0 : static_cast<uint64_t>(len) > size ? size : static_cast<size_t>(len);
}

void PutLe32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Room for an escape rewritten as ISO text (EscapeToText writes at most 40).
constexpr size_t kEscapeTextRoom = 40;

}  // namespace

EscapeValue AppEscapeOf(int16_t cType, const unsigned char *value, int64_t len, int16_t sqlType) {
  if (len <= 0 || !value) return EscapeValue{};
  if (cType == SQL_C_WCHAR) {
    if (len < 2 || value[0] != '{' || value[1] != 0) return EscapeValue{};
    return ParseEscapeW(value, static_cast<size_t>(len), sqlType);
  }
  if (value[0] != '{') return EscapeValue{};
  return ParseEscape(reinterpret_cast<const char *>(value), static_cast<size_t>(len), sqlType);
}

int FillAppValue(AppFill fill, int16_t cType, int16_t sqlType, int32_t type, unsigned char *e, uint32_t size,
                 const unsigned char *value, int64_t len, uint32_t *textLen) {
  switch (fill) {
    case FILL_FIXED:
      memcpy(e, value, size);
      return 0;
    case FILL_CHAR:
    case FILL_WCHAR:
      memcpy(e, value, Clamp(len, size));
      return 0;
    case FILL_CHAR_LEN:
    case FILL_WCHAR_LEN: {
      if (size < 4) return E_S1000;
      size_t n = Clamp(len, size - 4);
      if (fill == FILL_WCHAR_LEN) n &= ~size_t{1};  // whole units
      // A value of the column whose NULs are padding ends at the first, as
      // in a fixed element.
      if (!AppTextHasNul(value, cType, static_cast<int64_t>(n)))
        n = static_cast<size_t>(AppTextBytes(value, cType, n));
      PutLe32(e, static_cast<uint32_t>(fill == FILL_WCHAR_LEN ? n / 2 : n));
      memcpy(e + 4, value, n);
      return 0;
    }
    case FILL_CHAR_ESC_LEN:
    case FILL_WCHAR_ESC_LEN: {
      const EscapeValue v = AppEscapeOf(cType, value, len, sqlType);
      const bool wide = fill == FILL_WCHAR_ESC_LEN;
      if (v.kind == 0)
        return FillAppValue(wide ? FILL_WCHAR_LEN : FILL_CHAR_LEN, cType, sqlType, type, e, size, value, len,
                            textLen);
      if (size < 4) return E_S1000;
      char text[kEscapeTextRoom + 1];
      size_t n = EscapeToText(v, text, sizeof text);
      const size_t room = (size - 4) / (wide ? 2 : 1);
      if (n > room) n = room;
      PutLe32(e, static_cast<uint32_t>(n));
      for (size_t i = 0; i < n; ++i) {
        if (!wide) {
          e[4 + i] = static_cast<unsigned char>(text[i]);
        } else {
          e[4 + 2 * i] = static_cast<unsigned char>(text[i]);
          e[4 + 2 * i + 1] = 0;
        }
      }
      return 0;
    }
    case FILL_CHAR_ESC:
    case FILL_WCHAR_ESC: {
      const EscapeValue v = AppEscapeOf(cType, value, len, sqlType);
      if (v.kind == 0) {
        memcpy(e, value, Clamp(len, size));
        return 0;
      }
      char text[kEscapeTextRoom + 1];
      const size_t n = EscapeToText(v, text, sizeof text);
      if (fill == FILL_CHAR_ESC) {
        memcpy(e, text, n < size ? n : size);
      } else {
        for (size_t i = 0; i < n && 2 * i + 1 < size; ++i) {
          e[2 * i] = static_cast<unsigned char>(text[i]);
          e[2 * i + 1] = 0;
        }
      }
      return 0;
    }
    case FILL_ESC:
    case FILL_ESCW: {
      const EscapeValue v = AppEscapeOf(cType, value, len, sqlType);
      // The plan saw every present value as an escape of the column's kind.
      if (v.kind != type || size < (v.kind == VT_TIMESTAMP ? 16u : 6u)) return E_S1000;
      memcpy(e, v.kind == VT_DATE ? static_cast<const void *>(&v.date)
                : v.kind == VT_TIME ? static_cast<const void *>(&v.time)
                                    : static_cast<const void *>(&v.timestamp),
             v.kind == VT_TIMESTAMP ? 16 : 6);
      return 0;
    }
    case FILL_HEX:
    case FILL_HEX_PREFIX: {
      // Wide text holds a digit in each UTF-16 unit.
      const bool wide = cType == SQL_C_WCHAR;
      const uint64_t digits = wide ? static_cast<uint64_t>(len) / 2 : static_cast<uint64_t>(len);
      const uint32_t at = fill == FILL_HEX_PREFIX ? 4 : 0;
      if (digits / 2 + at > size) return E_S1000;
      if (at) PutLe32(e, static_cast<uint32_t>(digits / 2));
      return wide ? WideHexToBinary(e + at, value, static_cast<size_t>(digits))
                  : HexToBinary(e + at, reinterpret_cast<const char *>(value), static_cast<size_t>(digits));
    }
    case FILL_BINARY: {
      const size_t n = Clamp(len, size - 8);
      PutLe32(e, static_cast<uint32_t>(n));
      memcpy(e + 4, value, n);
      return 0;
    }
    case FILL_LONG_BINARY: {
      LongValue lv{static_cast<uint32_t>(len > 0 ? len : 0), nullptr};
      if (len > 0) {
        if (!(lv.buffer = malloc(static_cast<size_t>(len)))) return E_S1001;
        memcpy(lv.buffer, value, static_cast<size_t>(len));
      }
      memcpy(e, &lv, sizeof lv);
      return 0;
    }
    case FILL_NUMERIC: {
      SQL_NUMERIC_STRUCT num;
      memcpy(&num, value, sizeof num);
      char text[kNumericTextWidth];
      const size_t n = NumericToText(text, &num);
      memcpy(e, text, n < size ? n : size);
      return 0;
    }
    case FILL_SBIGINT:
    case FILL_UBIGINT:
    case FILL_SBIGINT_PADDED:
    case FILL_UBIGINT_PADDED: {
      const bool padded = fill == FILL_SBIGINT_PADDED || fill == FILL_UBIGINT_PADDED;
      char text[kBigintTextWidth + 8];
      int n;
      int64_t v;
      memcpy(&v, value, sizeof v);
      if (fill == FILL_SBIGINT || fill == FILL_SBIGINT_PADDED)
        n = snprintf(text, sizeof text, "%-*" PRId64, padded ? 31 : 0, v);
      else
        n = snprintf(text, sizeof text, "%-*" PRIu64, padded ? 31 : 0, static_cast<uint64_t>(v));
      // Padded text goes with its NUL.
      const size_t bytes = static_cast<size_t>(n) + (padded ? 1 : 0);
      memcpy(e, text, bytes < size ? bytes : size);
      if (textLen) *textLen = static_cast<uint32_t>(n);
      return 0;
    }
    case FILL_GUID: {
      SQLGUID g;
      memcpy(&g, value, sizeof g);
      if (size < kGuidTextWidth) return E_S1000;
      GUIDToChar(reinterpret_cast<char *>(e), &g);
      return 0;
    }
    case FILL_TIME_TEXT: {
      SQL_TIME_STRUCT t;
      memcpy(&t, value, sizeof t);
      char text[16];
      snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour % 100u, t.minute % 100u, t.second % 100u);
      memcpy(e, text, size < kTimeTextWidth ? size : kTimeTextWidth);
      return 0;
    }
  }
  return E_S1000;
}

// ---- Planning a column --------------------------------------------------------------------

namespace {

bool IsCharSqlType(int16_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR;
}

// The value type a character column of a date/time SQL type without a
// present value is announced with.
int32_t AbsentDateTimeType(int16_t cType, int16_t sqlType) {
  switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return VT_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return cType == SQL_C_WCHAR ? VT_TIMESTAMP : VT_TIME;
    default:
      return VT_TIMESTAMP;
  }
}

// Settles a text column that is examined for escapes: true with a
// structure column when every value present is an escape of one kind (or,
// by the rules, none is present); false for a text column, whose fill
// rewrites escapes as ISO text when there are any.
bool PlanEscapes(const AppPlanRules &rules, const AppPlanColumn &col, AppPlan *p) {
  const bool wide = col.cType == SQL_C_WCHAR;
  const AppEscapeCensus n = col.census(col.ctx);
  const bool absent = n.escapes == 0 && rules.absentAsStruct && col.sqlType != 0;
  if (n.texts == 0 && n.uniform && (n.escapes > 0 || absent)) {
    p->type = n.escapes ? n.kind : AbsentDateTimeType(col.cType, col.sqlType);
    p->size = p->type == VT_TIMESTAMP ? 16 : 6;
    p->fill = wide ? FILL_ESCW : FILL_ESC;
    return true;
  }
  if (n.escapes) p->fill = wide ? FILL_WCHAR_ESC : FILL_CHAR_ESC;
  return false;
}

}  // namespace

void PlanAppColumn(const AppPlanRules &rules, const AppPlanColumn &col, AppPlan *p) {
  uint32_t width = 0;
  p->type = CTypeToValueType(col.cType, &width);
  p->size = width;
  p->fill = FILL_FIXED;
  p->rule = SIZE_FIXED;
  switch (col.cType) {
    case SQL_C_NUMERIC:
      p->fill = FILL_NUMERIC;
      return;
    case SQL_C_SBIGINT:
      p->fill = rules.bigintPadded ? FILL_SBIGINT_PADDED : FILL_SBIGINT;
      return;
    case SQL_C_UBIGINT:
      p->fill = rules.bigintPadded ? FILL_UBIGINT_PADDED : FILL_UBIGINT;
      return;
    case SQL_C_GUID:
      p->fill = FILL_GUID;
      return;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      // A time for a character column is its text, as ODBC converts it;
      // for a date/time column the agent puts it on the current day.
      if (rules.timeAsText && IsCharSqlType(col.sqlType)) {
        p->type = VT_CHAR;
        p->size = kTimeTextWidth;
        p->fill = FILL_TIME_TEXT;
      }
      return;
    case SQL_C_BINARY:
      if (rules.binaryInline) {
        p->fill = FILL_BINARY;
        p->rule = SIZE_BINARY;
        p->type = VT_VARBIN4;
        p->size = static_cast<uint32_t>(col.longest + 8);
      } else {
        p->fill = FILL_LONG_BINARY;
        p->type = VT_LONGBINARY;
        p->size = sizeof(LongValue);
      }
      return;
    case SQL_C_WCHAR:
    case SQL_C_CHAR:
      break;
    default:
      if (width == 0) {
        // A C type without a fixed size that the binding let through
        // (descriptor paths): sent as text.
        p->type = VT_CHAR;
        p->fill = FILL_CHAR;
        p->size = AppTextSize(rules, false, col.longest);
      }
      return;
  }

  const bool wide = col.cType == SQL_C_WCHAR;
  if (rules.hexForBinary && IsBinarySqlType(col.sqlType)) {
    // Hexadecimal text, narrow or wide: two digits a byte.
    const int64_t digits = wide ? col.longest / 2 : col.longest;
    p->rule = SIZE_REPLAN;
    if (!col.array) {
      p->type = VT_BINARY;
      p->size = static_cast<uint32_t>(digits / 2);
      p->fill = FILL_HEX;
    } else {
      p->type = VT_VARBIN4;
      p->size = static_cast<uint32_t>(4 + (digits + 1) / 2);
      p->fill = FILL_HEX_PREFIX;
    }
    return;
  }
  p->fill = wide ? FILL_WCHAR : FILL_CHAR;
  p->rule = SIZE_TEXT;
  int64_t longest = col.longest;
  if (col.readEscapes) {
    p->rule = SIZE_REPLAN;
    if (PlanEscapes(rules, col, p)) return;
    const auto room = static_cast<int64_t>(wide ? 2 * kEscapeTextRoom : kEscapeTextRoom);
    if ((p->fill == FILL_CHAR_ESC || p->fill == FILL_WCHAR_ESC) && longest < room) longest = room;
  }
  if (col.nulInside) {
    // Text holding a NUL with text after it travels with its length: a
    // fixed element ends at its first NUL. Such a column is planned afresh
    // at every execute, which settles its layout again. Text read for
    // escapes goes so too (the generic path of the rows reads every
    // column's), its escapes written as ISO text with their lengths.
    const bool escapes = p->fill == FILL_CHAR_ESC || p->fill == FILL_WCHAR_ESC;
    p->type = wide ? VT_WVARCHAR4 : VT_VARCHAR4;
    p->fill = escapes ? (wide ? FILL_WCHAR_ESC_LEN : FILL_CHAR_ESC_LEN) : wide ? FILL_WCHAR_LEN : FILL_CHAR_LEN;
    p->rule = SIZE_REPLAN;
    const int64_t size = 4 + ((longest + 3) & ~int64_t{3});
    p->size = size < int64_t{UINT32_MAX} ? static_cast<uint32_t>(size) : UINT32_MAX - 3;
    return;
  }
  p->type = wide ? VT_WCHAR : VT_CHAR;
  p->size = AppTextSize(rules, wide, longest);
}
