// Value forms of the dialect: Oracle's number text, DATE/TIMESTAMP text and
// calendar arithmetic, datetime and number format models.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dialect.h"
#include "dialect_int.h"

namespace dl {

// ------------------------------------------------------------ calendar

// Days since 0001-01-01 (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t days_from_civil(int y, int m, int d) {
  // Shifts the year so that it starts in March, which puts any leap day at the end of the shifted
  // year; January and February count as months 11 and 12 of the year before. Traced for
  // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and era*146097+doe=719468, so the
  // result is 719162. 0001-01-01 gives 0.
  y -= m <= 2;
  // Floor division, so years below zero fall into the era before rather than being rounded toward
  // zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + (unsigned)d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days from 0000-03-01 to 1970-01-01; 719162 from 0001-01-01 to 1970-01-01
  return era * 146097 + (int64_t)doe - 719468 + 719162;
}

// Inverse of days_from_civil. It moves the count back to the March-based epoch, splits it into
// 400-year eras of 146097 days, and then into a year, a day of the year and a month, counted from
// March.
void civil_from_days(int64_t days, int* y, int* m, int* d) {
  int64_t z = days - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = (unsigned)(z - era * 146097);
  // Removes the leap days at the 4-, 100- and 400-year marks before dividing by 365, so the last
  // day of a leap year does not spill into the next year; doe is always in 0..146096.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = (int64_t)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is the month counted from March=0; the 153/5 pattern gives the 31/30-day month lengths
  // March to February.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int)(yy + (*m <= 2));
}

int days_in_month(int y, int m) {
  static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule, e.g. 2000 gives 29 and 1900 gives 28. m must be 1 to 12, or the table
  // index below leaves the array.
  if (m == 2) return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28;
  return dm[(m - 1) % 12];
}

bool datetime_valid(const DlDateTime& dt) {
  // Years are limited to 1..9999 and seconds to 0..59, so a leap second is rejected.
  return dt.year >= 1 && dt.year <= 9999 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 &&
         dt.day <= days_in_month(dt.year, dt.month) && dt.hour >= 0 && dt.hour <= 23 &&
         dt.minute >= 0 && dt.minute <= 59 && dt.second >= 0 && dt.second <= 59 && dt.nanos >= 0 &&
         dt.nanos <= 999999999;
}

Instant to_instant(const DlDateTime& dt) {
  Instant in;
  // Counts seconds from 0001-01-01 00:00:00, not from the Unix epoch; 0001-01-02 01:00:00 gives
  // 86400+3600=90000.
  in.secs = days_from_civil(dt.year, dt.month, dt.day) * 86400 + dt.hour * 3600 + dt.minute * 60 +
            dt.second;
  in.nanos = dt.nanos;
  return in;
}

DlDateTime from_instant(Instant in) {
  DlDateTime dt;
  // Floor division for negative seconds, so the remainder below stays in 0..86399: secs=-1 gives
  // days=-1 and rem=86399, i.e. 23:59:59 on the day before 0001-01-01.
  int64_t days = in.secs >= 0 ? in.secs / 86400 : -((-in.secs + 86399) / 86400);
  int64_t rem = in.secs - days * 86400;
  civil_from_days(days, &dt.year, &dt.month, &dt.day);
  dt.hour = (int)(rem / 3600);
  dt.minute = (int)(rem / 60 % 60);
  dt.second = (int)(rem % 60);
  dt.nanos = in.nanos;
  return dt;
}

// Wall-clock time in microseconds since the Unix epoch; it jumps if the system clock is set.
int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

DlDateTime local_from_unix_us(int64_t us) {
  // Whole seconds go through localtime_r, so the fields are in the process's local time zone; the
  // leftover microseconds become nanoseconds, e.g. us=1500000 gives second 1 and nanos 500000000.
  time_t t = (time_t)(us / 1000000);
  struct tm tmv;
  localtime_r(&t, &tmv);
  DlDateTime dt;
  dt.year = tmv.tm_year + 1900;
  dt.month = tmv.tm_mon + 1;
  dt.day = tmv.tm_mday;
  dt.hour = tmv.tm_hour;
  dt.minute = tmv.tm_min;
  dt.second = tmv.tm_sec;
  dt.nanos = (int)(us % 1000000) * 1000;
  return dt;
}

// ------------------------------------------------------------ reserved

bool is_reserved(const std::string& w) {
  // Binary search over this table, so the words must stay uppercase and in ascending strcmp order;
  // the comparison is case-sensitive, and a word inserted out of order can be missed.
  static const char* const words[] = {
      "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY",
      "CHAR", "CHECK", "CLUSTER", "COLUMN", "COMMENT", "COMPRESS", "CONNECT", "CREATE",
      "CURRENT", "DATE", "DECIMAL", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE",
      "EXCLUSIVE", "EXISTS", "FILE", "FLOAT", "FOR", "FROM", "GRANT", "GROUP", "HAVING",
      "IDENTIFIED", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL", "INSERT", "INTEGER",
      "INTERSECT", "INTO", "IS", "LEVEL", "LIKE", "LOCK", "LONG", "MAXEXTENTS", "MINUS",
      "MLSLABEL", "MODE", "MODIFY", "NOAUDIT", "NOCOMPRESS", "NOT", "NOWAIT", "NULL", "NUMBER",
      "OF", "OFFLINE", "ON", "ONLINE", "OPTION", "OR", "ORDER", "PCTFREE", "PRIOR", "PRIVILEGES",
      "PUBLIC", "RAW", "RENAME", "RESOURCE", "REVOKE", "ROW", "ROWID", "ROWNUM", "ROWS", "SELECT",
      "SESSION", "SET", "SHARE", "SIZE", "SMALLINT", "START", "SUCCESSFUL", "SYNONYM", "SYSDATE",
      "TABLE", "THEN", "TO", "TRIGGER", "UID", "UNION", "UNIQUE", "UPDATE", "USER", "VALIDATE",
      "VALUES", "VARCHAR", "VARCHAR2", "VIEW", "WHENEVER", "WHERE", "WITH",
  };
  // hi is one past the last word, so the search range is [lo, hi).
  size_t lo = 0, hi = sizeof words / sizeof words[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = std::strcmp(w.c_str(), words[mid]);
    if (c == 0) return true;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return false;
}

std::string decltype_text(const DlColType& t, bool char_semantics) {
  char buf[64];
  switch (t.type) {
    case DL_T_NUMBER:
      // Scale -127 marks the floating form: precision 0 is a bare NUMBER, and e.g. precision 126
      // gives "FLOAT(126)"; scale 0 drops the scale from the text.
      if (t.scale == -127 && t.precision == 0) return "NUMBER";
      if (t.scale == -127) {
        std::snprintf(buf, sizeof buf, "FLOAT(%d)", t.precision);
      } else if (t.scale == 0) {
        std::snprintf(buf, sizeof buf, "NUMBER(%d)", t.precision);
      } else {
        std::snprintf(buf, sizeof buf, "NUMBER(%d,%d)", t.precision, t.scale);
      }
      return buf;
    case DL_T_VARCHAR2:
      // csform 2 selects the national types, which are sized in characters; otherwise
      // char_semantics chooses between the character length ("VARCHAR2 CHAR(n)") and the byte
      // size.
      if (t.csform == 2) std::snprintf(buf, sizeof buf, "NVARCHAR2(%u)", t.char_length);
      else if (char_semantics) std::snprintf(buf, sizeof buf, "VARCHAR2 CHAR(%u)", t.char_length);
      else std::snprintf(buf, sizeof buf, "VARCHAR2(%u)", t.size);
      return buf;
    case DL_T_CHAR:
      if (t.csform == 2) std::snprintf(buf, sizeof buf, "NCHAR(%u)", t.char_length);
      else if (char_semantics) std::snprintf(buf, sizeof buf, "CHAR CHAR(%u)", t.char_length);
      else std::snprintf(buf, sizeof buf, "CHAR(%u)", t.size);
      return buf;
    case DL_T_DATE: return "DATE";
    case DL_T_TIMESTAMP:
      std::snprintf(buf, sizeof buf, "TIMESTAMP(%d)", t.scale);
      return buf;
    case DL_T_RAW:
      // "BLOB" in the name gives the column no affinity, so hex text is not
      // turned into a number before the trigger converts it.
      std::snprintf(buf, sizeof buf, "RAW BLOB(%u)", t.size);
      return buf;
    case DL_T_LONG: return "LONG VARCHAR";
    case DL_T_LONG_RAW: return "LONG RAW BLOB";
    case DL_T_CLOB: return t.csform == 2 ? "NCLOB" : "CLOB";
    case DL_T_BLOB: return "BLOB";
    case DL_T_BINARY_FLOAT: return "BINARY_FLOAT";
    case DL_T_BINARY_DOUBLE: return "BINARY_DOUBLE";
    // A type not listed here yields an empty declared type.
    default: return "";
  }
}

// ------------------------------------------------------------- numbers

// Decimal digits of |v| to 15 significant digits: digits[0..14], and the
// power of ten of the first digit.
static void decimal15(double v, char digits[16], int* exp10) {
  // "%.14e" rounds |v| to 15 significant digits in the layout d.dddddddddddddde±XX, so the first
  // digit is at index 0, the other 14 at indices 2..15, and the signed exponent starts at index
  // 17. For 1234.5 this gives the digits "123450000000000" and exp10 3.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  // buf: d.dddddddddddddde+XX
  digits[0] = buf[0];
  std::memcpy(digits + 1, buf + 2, 14);
  digits[15] = 0;
  *exp10 = std::atoi(buf + 17);
}

// Rounds (or truncates) to n places after the point, rounding half away from zero. It works on the
// 15-digit decimal form, so binary noise does not decide the result. For 2.675 with n=2: digits
// "2675…", e=0, keep=3, d[3]='5' rounds up, s="268", scale_exp=-2, and the result is 2.68. A
// negative n rounds to the left of the point.
double round_decimal(double v, int n, bool truncate) {
  if (v == 0 || !std::isfinite(v)) return v;
  char d[16];
  int e;
  decimal15(v, d, &e);
  int keep = e + 1 + n;  // digits kept
  // Asking for 15 or more significant digits adds nothing to what the double holds, so the value
  // is returned as it is.
  if (keep >= 15) return v;
  // The rounding position lies more than one digit above the first digit, so nothing can round up
  // to it; e.g. 0.004 with n=1 has keep=-1.
  if (keep < 0) return 0.0;
  bool up = !truncate && d[keep] >= '5';
  std::string s(d, (size_t)keep);
  int scale_exp = e + 1 - keep;  // value = int(s) * 10^scale_exp
  if (up) {
    int i = keep - 1;
    // Carry: 9.99 with n=1 keeps "99", which rounds to "00" and then gains a leading '1'; "100"
    // with scale_exp -1 gives 10.0.
    while (i >= 0 && s[(size_t)i] == '9') {
      s[(size_t)i] = '0';
      --i;
    }
    if (i < 0) s.insert(s.begin(), '1');
    else s[(size_t)i]++;
  }
  // Reached when keep is 0 and the first digit is below 5, e.g. 0.04 with n=1; 0.06 instead rounds
  // up to "1e-1".
  if (s.empty()) return 0.0;
  s += "e" + std::to_string(scale_exp);
  double r = std::strtod(s.c_str(), nullptr);
  // The digits came from |v|, so the sign is put back here.
  return v < 0 ? -r : r;
}

}  // namespace dl

size_t dl_int_text(int64_t v, char* buf) {
  // buf must hold 48 bytes; any int64 fits in 20 characters.
  return (size_t)std::snprintf(buf, 48, "%lld", (long long)v);
}

size_t dl_number_text(double v, char* buf) {
  // NaN and the infinities are spelled "Nan", "Inf" and "-Inf".
  if (std::isnan(v)) return (size_t)std::snprintf(buf, 48, "Nan");
  if (std::isinf(v)) return (size_t)std::snprintf(buf, 48, v < 0 ? "-Inf" : "Inf");
  if (v == 0) return (size_t)std::snprintf(buf, 48, "0");
  char d[16];
  int e;
  dl::decimal15(v, d, &e);
  // Trailing zeros of the 15-digit form are dropped, so 1234.5 keeps nd=5 significant digits.
  int nd = 15;
  while (nd > 1 && d[nd - 1] == '0') --nd;
  std::string out;
  if (v < 0) out += '-';
  // plain form when it fits in 40 characters
  int int_digits = e + 1;
  size_t plain_len;
  // Plain length without the sign: whole numbers need int_digits characters, mixed values need the
  // digits plus a point, and pure fractions need a point, the leading zeros and the digits. 0.05
  // has int_digits=-1, so it is 3 characters, printed ".05" with no zero before the point.
  if (int_digits >= nd) plain_len = (size_t)int_digits;
  else if (int_digits > 0) plain_len = (size_t)nd + 1;
  else plain_len = (size_t)(1 - int_digits + nd);
  if (plain_len + (v < 0) <= 40) {
    if (int_digits >= nd) {
      out.append(d, (size_t)nd);
      out.append((size_t)(int_digits - nd), '0');
    } else if (int_digits > 0) {
      out.append(d, (size_t)int_digits);
      out += '.';
      out.append(d + int_digits, (size_t)(nd - int_digits));
    } else {
      out += '.';
      out.append((size_t)(-int_digits), '0');
      out.append(d, (size_t)nd);
    }
  } else {
    // Scientific form with one digit before the point and at least one after, plus a signed
    // exponent of at least two digits: 1e45 has int_digits 46, which exceeds 40, so it prints as
    // "1.0E+45".
    out += d[0];
    out += '.';
    if (nd > 1) out.append(d + 1, (size_t)(nd - 1));
    else out += '0';
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    out += eb;
  }
  // The caller's buffer must take the text and its NUL, at most 42 bytes on the plain path.
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return out.size();
}

// Returns 0 when the text is not a number, 1 with an integer in *iv, or 2 with a double in *dv.
// Leading and trailing whitespace is ignored. The grammar is an optional sign, digits with at most
// one point and at least one digit in total, and an optional exponent that has at least one digit;
// anything else, such as "inf" or hex, gives 0.
int dl_parse_number(const char* s, size_t len, int64_t* iv, double* dv) {
  size_t i = 0;
  while (i < len && std::isspace((unsigned char)s[i])) ++i;
  while (len > i && std::isspace((unsigned char)s[len - 1])) --len;
  if (i >= len) return 0;
  size_t start = i;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  bool point = false, expo = false;
  while (i < len && std::isdigit((unsigned char)s[i])) { ++i; ++digits; }
  if (i < len && s[i] == '.') {
    point = true;
    ++i;
    while (i < len && std::isdigit((unsigned char)s[i])) { ++i; ++digits; }
  }
  // A bare sign or a lone "." has no digits and is rejected; ".5" and "5." are accepted.
  if (digits == 0) return 0;
  if (i < len && (s[i] == 'e' || s[i] == 'E')) {
    expo = true;
    ++i;
    if (i < len && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < len && std::isdigit((unsigned char)s[i])) { ++i; ++ed; }
    if (ed == 0) return 0;
  }
  if (i != len) return 0;
  std::string t(s + start, len - start);
  // Text with no point or exponent is tried as a 64-bit integer first; on overflow strtoll sets
  // errno and the text is read as a double instead.
  if (!point && !expo) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == 0) {
      *iv = v;
      return 1;
    }
  }
  double d = std::strtod(t.c_str(), nullptr);
  // An exponent too large for a double, such as "1e400", is treated as not a number.
  if (std::isinf(d)) return 0;
  // Whole doubles below 2^53 come back as integers, so "1.0" and "1e3" give kind 1 with 1 and
  // 1000, while "1.5" gives kind 2.
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
    *iv = (int64_t)d;
    return 1;
  }
  *dv = d;
  return 2;
}

// ----------------------------------------------------------- datetimes

namespace {

// "YYYY-MM-DD", then " HH24:MI:SS", then "." and 1 to 9 digits; the stored
// forms only (19 or 29 characters) unless given.
bool parse_iso_datetime(const char* s, size_t len, bool given, DlDateTime* out, bool* is_ts) {
  // Stored forms are exactly "YYYY-MM-DD HH:MI:SS" (19) or the same with a 9-digit fraction (29).
  // When given is true, 10 characters (date only) and 21..29 (1 to 9 fraction digits) are accepted
  // as well. Length 20, a point with no digits, is always rejected.
  if (!given && len != 19 && len != 29) return false;
  if (len != 10 && (len < 19 || len == 20 || len > 29)) return false;
  // Reads n fixed-position decimal digits into *v and fails on any non-digit.
  auto dig = [&](size_t at, size_t n, int* v) {
    int r = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[at + k];
      if (c < '0' || c > '9') return false;
      r = r * 10 + (c - '0');
    }
    *v = r;
    return true;
  };
  DlDateTime dt;
  if (s[4] != '-' || s[7] != '-' || !dig(0, 4, &dt.year) || !dig(5, 2, &dt.month) || !dig(8, 2, &dt.day))
    return false;
  if (len > 10) {
    if (s[10] != ' ' || s[13] != ':' || s[16] != ':' || !dig(11, 2, &dt.hour) || !dig(14, 2, &dt.minute) ||
        !dig(17, 2, &dt.second))
      return false;
  }
  if (len > 19) {
    const size_t n = len - 20;  // fraction digits, 1 to 9
    if (s[19] != '.' || !dig(20, n, &dt.nanos)) return false;
    // Scales a short fraction up to nanoseconds: ".5" gives 500000000.
    for (size_t k = n; k < 9; ++k) dt.nanos *= 10;
  }
  // Fields are checked together, so a well-formed "2023-02-29" still fails on the day.
  if (!dl::datetime_valid(dt)) return false;
  *out = dt;
  // A fraction marks a TIMESTAMP even when its digits are all zero.
  if (is_ts) *is_ts = len > 19;
  return true;
}

}  // namespace

bool dl_datetime_parse(const char* s, size_t len, DlDateTime* out, bool* is_ts) {
  // Accepts only the two stored lengths.
  return parse_iso_datetime(s, len, false, out, is_ts);
}

bool dl_datetime_parse_given(const char* s, size_t len, DlDateTime* out, bool* is_ts) {
  // Also accepts a bare date and shorter fractions.
  return parse_iso_datetime(s, len, true, out, is_ts);
}

size_t dl_datetime_text(const DlDateTime* dt, bool ts, char* buf) {
  // buf must hold 32 bytes. The TIMESTAMP form always writes 9 fraction digits, so its output is
  // the 29-character form that dl_datetime_parse reads back.
  if (ts) {
    return (size_t)std::snprintf(buf, 32, "%04d-%02d-%02d %02d:%02d:%02d.%09d", dt->year, dt->month,
                                 dt->day, dt->hour, dt->minute, dt->second, dt->nanos);
  }
  return (size_t)std::snprintf(buf, 32, "%04d-%02d-%02d %02d:%02d:%02d", dt->year, dt->month,
                               dt->day, dt->hour, dt->minute, dt->second);
}

size_t dl_rowid_text(int64_t rowid, char* buf) {
  // Every row a keyset reads comes through here: the 18 digits are written
  // out directly; what does not fit them keeps the printf form.
  constexpr int64_t kMax = 999999999999999999;
  // Out of range values keep the printf form padded to 18, e.g. -5 gives "-00000000000000005"; the
  // digit loop below produces the same text as "%018lld" for 0..kMax.
  if (rowid < 0 || rowid > kMax) return (size_t)std::snprintf(buf, 24, "%018lld", (long long)rowid);
  for (int i = 17; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + rowid % 10);
    rowid /= 10;
  }
  buf[18] = '\0';
  return 18;
}

namespace {

// Letters in front of the digits of an object's ROWID text.
constexpr size_t kRowidCode = 6;
// Largest number that still fits in 12 zero-padded digits after the six letters, keeping the text
// at 18 characters.
constexpr int64_t kRowidDigitsMax = 999999999999;  // 12 digits

// The six letters standing for an object in its ROWIDs.
void rowid_code(const char* object, size_t n, char* out) {
  // FNV-1a over the object's bytes; the six letters are then the lowest six base-26 digits of the
  // hash, least significant first. The same name always gives the same letters, and two names can
  // share them. out is not NUL-terminated.
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(object[i]);
    h *= 1099511628211ull;
  }
  for (size_t i = 0; i < kRowidCode; ++i) {
    out[i] = static_cast<char>('A' + h % 26);
    h /= 26;
  }
}

bool all_digits(const char* s, size_t n) {
  // Empty text is not a run of digits, which also makes a lone "-" fail below.
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Accepts an optional '-' and then 1 to 19 digits; "-9223372036854775808" maps to INT64_MIN by
// negating in unsigned arithmetic.
bool parse_rowid_digits(const char* s, size_t n, int64_t* out) {
  bool neg = n > 0 && s[0] == '-';
  if (neg) {
    ++s;
    --n;
  }
  if (!all_digits(s, n) || n > 19) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Stops before v*10+d would pass UINT64_MAX.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  // A positive value may reach INT64_MAX and a negative one may reach a magnitude one larger.
  if (v > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return false;
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

size_t dl_rowid_text_of(int64_t rowid, const char* object, size_t object_len, char* buf) {
  // Without an object the plain 18-digit form is used.
  if (object_len == 0) return dl_rowid_text(rowid, buf);
  rowid_code(object, object_len, buf);
  // Values of 0 to 999999999999 give the letters plus 12 zero-padded digits, e.g. rowid 42 gives
  // the code followed by "000000000042"; anything else gives the letters followed by the unpadded
  // printf digits.
  if (rowid < 0 || rowid > kRowidDigitsMax)
    return kRowidCode + (size_t)std::snprintf(buf + kRowidCode, 24, "%lld", (long long)rowid);
  // Fills positions 17 down to 6; the loop ends when i drops to 5, so the unsigned index never
  // wraps.
  for (size_t i = 17; i >= kRowidCode; --i) {
    buf[i] = static_cast<char>('0' + rowid % 10);
    rowid /= 10;
  }
  buf[18] = '\0';
  return 18;
}

bool dl_rowid_key(const char* text, size_t len, const char* object, size_t object_len, int64_t* rowid) {
  // Text that is all digits is taken as the plain form; it matches no object code, so it is read
  // whatever object is given.
  if (all_digits(text, len)) return parse_rowid_digits(text, len, rowid);
  if (len <= kRowidCode) return false;
  // The prefix must be six uppercase letters A..Z.
  for (size_t i = 0; i < kRowidCode; ++i)
    if (text[i] < 'A' || text[i] > 'Z') return false;
  // With an object the letters must equal that object's code; with object_len 0 any six letters
  // are accepted.
  if (object_len) {
    char code[kRowidCode];
    rowid_code(object, object_len, code);
    if (std::memcmp(code, text, kRowidCode) != 0) return false;
  }
  return parse_rowid_digits(text + kRowidCode, len - kRowidCode, rowid);
}

// ------------------------------------------------------ format models

namespace dl {
namespace {

// Uppercase full names, indexed by month-1; the parser also matches input against them, using
// their first three letters for abbreviations.
const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
// Index 0 is Sunday, matching the weekday computed in format_datetime.
const char* const kDays[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY",
                             "SATURDAY"};
const char* const kRoman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// One value per format element; E_LIT carries quoted text or punctuation taken as it is.
enum El {
  E_LIT, E_SYYYY, E_YYYY, E_YYY, E_YY, E_Y, E_Y_YYY, E_RRRR, E_RR, E_IYYY, E_IYY, E_IY, E_SCC,
  E_CC, E_Q, E_MONTH, E_MON, E_MM, E_RM, E_WW, E_IW, E_W, E_DDD, E_DD, E_DAY, E_DY, E_D, E_J,
  E_HH24, E_HH12, E_HH, E_MI, E_SSSSS, E_SS, E_FF, E_AM, E_PM, E_AMD, E_PMD, E_AD, E_BC, E_ADD,
  E_BCD, E_FM, E_FX, E_X,
};

// One tokenized element of a datetime format model.
struct Elem {
  El e;
  std::string lit;
  // Taken from how the element was written: "MONTH", "Month" or "month".
  int casing = 0;  // 0 upper, 1 initcap, 2 lower
  // Digit written after FF (1..9); 0 means none, which the users treat as 9.
  int ffdigits = 0;
};

struct ElName {
  const char* name;
  El e;
};

// Longest names first within each letter so that the first match is right.
const ElName kElNames[] = {
    {"SYYYY", E_SYYYY}, {"Y,YYY", E_Y_YYY}, {"YYYY", E_YYYY}, {"YYY", E_YYY}, {"YY", E_YY},
    {"Y", E_Y}, {"RRRR", E_RRRR}, {"RR", E_RR}, {"RM", E_RM}, {"IYYY", E_IYYY}, {"IYY", E_IYY},
    {"IY", E_IY}, {"IW", E_IW}, {"SCC", E_SCC}, {"SSSSS", E_SSSSS}, {"SS", E_SS}, {"CC", E_CC},
    {"Q", E_Q}, {"MONTH", E_MONTH}, {"MON", E_MON}, {"MM", E_MM}, {"MI", E_MI}, {"WW", E_WW},
    {"W", E_W}, {"DDD", E_DDD}, {"DD", E_DD}, {"DAY", E_DAY}, {"DY", E_DY}, {"D", E_D},
    {"J", E_J}, {"HH24", E_HH24}, {"HH12", E_HH12}, {"HH", E_HH}, {"FF", E_FF}, {"FM", E_FM},
    {"FX", E_FX}, {"A.M.", E_AMD}, {"P.M.", E_PMD}, {"AM", E_AM}, {"PM", E_PM}, {"A.D.", E_ADD},
    {"B.C.", E_BCD}, {"AD", E_AD}, {"BC", E_BC}, {"X", E_X},
};

// True for elements read and written as digits; the parser lets punctuation be left out when one
// of these comes next.
bool is_numeric_el(El e) {
  switch (e) {
    case E_LIT: case E_MONTH: case E_MON: case E_RM: case E_DAY: case E_DY: case E_AM: case E_PM:
    case E_AMD: case E_PMD: case E_AD: case E_BC: case E_ADD: case E_BCD: case E_FM: case E_FX:
    case E_X:
      return false;
    default:
      return true;
  }
}

// Splits a format model into elements and appends them to *out. Quoted text becomes a literal, and
// an unclosed quote gives 1821. Single punctuation characters become literals. Anything else must
// start with a name from kElNames, matched without regard to case, in table order, so "DDD" wins
// over "DD". Returns 0 on success.
int tokenize_fmt(const char* f, size_t n, std::vector<Elem>* out) {
  size_t i = 0;
  while (i < n) {
    char c = f[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < n && f[j] != '"') ++j;
      if (j >= n) return 1821;
      Elem el;
      el.e = E_LIT;
      el.lit.assign(f + i + 1, j - i - 1);
      out->push_back(el);
      i = j + 1;
      continue;
    }
    // strchr also finds the terminating NUL of the set, so c is checked to keep a NUL byte in the
    // model from counting as punctuation.
    if (std::strchr("-/,.;: ", c) && c) {
      // "Y,YYY" and "A.M." start with a letter; plain punctuation here
      Elem el;
      el.e = E_LIT;
      el.lit.assign(1, c);
      out->push_back(el);
      ++i;
      continue;
    }
    bool found = false;
    for (const ElName& en : kElNames) {
      size_t len = std::strlen(en.name);
      if (i + len > n) continue;
      bool match = true;
      for (size_t k = 0; k < len; ++k) {
        if (std::toupper((unsigned char)f[i + k]) != en.name[k]) {
          match = false;
          break;
        }
      }
      if (!match) continue;
      Elem el;
      el.e = en.e;
      unsigned char c0 = (unsigned char)f[i];
      unsigned char c1 = len > 1 ? (unsigned char)f[i + 1] : 0;
      // A lowercase first letter selects lower case; an uppercase first letter followed by a
      // lowercase one selects initcap; anything else stays upper. One-letter names have no second
      // letter and can only be upper or lower.
      if (std::islower(c0)) el.casing = 2;
      else if (c1 && std::islower(c1)) el.casing = 1;
      i += len;
      if (en.e == E_FF) {
        // FF may take one digit 1..9 for the number of fraction digits; "FF0" leaves the 0 to be
        // tokenized on its own.
        if (i < n && f[i] >= '1' && f[i] <= '9') {
          el.ffdigits = f[i] - '0';
          ++i;
        }
      }
      out->push_back(el);
      found = true;
      break;
    }
    if (!found) return 1821;  // date format not recognized
  }
  return 0;
}

// Expects an uppercase word: casing 0 keeps it, 1 lowers all but the first letter ("MONDAY" gives
// "Monday"), and 2 lowers all of it.
std::string cased(const char* word, int casing) {
  std::string s = word;
  for (size_t i = 0; i < s.size(); ++i) {
    if (casing == 2 || (casing == 1 && i > 0)) s[i] = (char)std::tolower((unsigned char)s[i]);
  }
  return s;
}

// ISO week: the Thursday of the date's Monday-based week decides the ISO year, and the week number
// counts whole weeks from January 1 of that year. For 2021-01-01, a Friday, the Thursday is
// 2020-12-31, so the result is week 53 of ISO year 2020. days is non-negative for years from 1, so
// % gives 0..6.
int iso_week(const DlDateTime& dt, int* iso_year) {
  int64_t days = days_from_civil(dt.year, dt.month, dt.day);
  int wd = (int)(days % 7);  // Monday = 0 ... Sunday = 6 (0001-01-01 is a Monday)
  int64_t thursday = days - wd + 3;
  int y, m, d;
  civil_from_days(thursday, &y, &m, &d);
  *iso_year = y;
  int64_t jan1 = days_from_civil(y, 1, 1);
  return (int)((thursday - jan1) / 7 + 1);
}

}  // namespace

// Tokenizes the model, then appends each element's text to *out, which is not cleared first.
// Returns the tokenizer's error code or 0. Each FM toggles fill mode: when it is on, numbers lose
// their zero padding and names lose their trailing blanks.
int format_datetime(const DlDateTime& dt, const char* fmt, size_t fmtlen, std::string* out) {
  std::vector<Elem> els;
  if (int rc = tokenize_fmt(fmt, fmtlen, &els)) return rc;
  bool fm = false;
  char buf[64];
  // Without FM, numbers are zero-padded to the element's width, e.g. day 5 as DD gives "05".
  auto num = [&](long v, int width) {
    if (fm) std::snprintf(buf, sizeof buf, "%ld", v);
    else std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    *out += buf;
  };
  int64_t days = days_from_civil(dt.year, dt.month, dt.day);
  int wd = (int)((days + 1) % 7);  // 0 Sunday ... 6 Saturday (0001-01-01 is a Monday)
  // Day of the year, 1 on January 1.
  int doy = (int)(days - days_from_civil(dt.year, 1, 1)) + 1;
  for (const Elem& el : els) {
    switch (el.e) {
      case E_LIT: *out += el.lit; break;
      case E_FM: fm = !fm; break;
      case E_FX: break;
      // Years are always 1 or more here, so no sign character is written.
      case E_SYYYY: num(dt.year, 4); break;
      case E_YYYY: case E_RRRR: num(dt.year, 4); break;
      case E_Y_YYY:
        // 2024 gives "2,024"; FM does not change this element.
        std::snprintf(buf, sizeof buf, "%d,%03d", dt.year / 1000, dt.year % 1000);
        *out += buf;
        break;
      // Truncated years keep only the last digits: 2024 as YY gives "24".
      case E_YYY: num(dt.year % 1000, 3); break;
      case E_YY: case E_RR: num(dt.year % 100, 2); break;
      case E_Y: num(dt.year % 10, 1); break;
      case E_IYYY: case E_IYY: case E_IY: {
        int iy;
        iso_week(dt, &iy);
        int w = el.e == E_IYYY ? 4 : el.e == E_IYY ? 3 : 2;
        // The ISO year can differ from the calendar year near January 1, e.g. 2021-01-01 as IYYY
        // gives 2020.
        num(w == 4 ? iy : iy % (w == 3 ? 1000 : 100), w);
        break;
      }
      // Century from the year: 2000 gives 20 and 2001 gives 21.
      case E_SCC: case E_CC: num((dt.year + 99) / 100, 2); break;
      case E_Q: num((dt.month - 1) / 3 + 1, 1); break;
      case E_MM: num(dt.month, 2); break;
      case E_RM: {
        std::string r = kRoman[dt.month - 1];
        // Without FM, Roman months are padded to 4 characters, the length of "VIII".
        if (!fm) r.resize(4, ' ');
        *out += cased(r.c_str(), el.casing == 0 ? 0 : 2);
        break;
      }
      case E_MONTH: {
        std::string m = cased(kMonths[dt.month - 1], el.casing);
        // Without FM, names are padded to 9 characters, the length of the longest month name; MON
        // and DY are never padded.
        if (!fm) m.resize(9, ' ');
        *out += m;
        break;
      }
      case E_MON: *out += cased(std::string(kMonths[dt.month - 1], 3).c_str(), el.casing); break;
      // WW counts 7-day blocks from January 1 and W from the first of the month, so days 1..7 are
      // week 1.
      case E_WW: num((doy - 1) / 7 + 1, 2); break;
      case E_IW: {
        int iy;
        num(iso_week(dt, &iy), 2);
        break;
      }
      case E_W: num((dt.day - 1) / 7 + 1, 1); break;
      case E_DDD: num(doy, 3); break;
      case E_DD: num(dt.day, 2); break;
      case E_D: num(wd + 1, 1); break;  // Sunday = 1 (AMERICA territory)
      case E_DAY: {
        std::string d = cased(kDays[wd], el.casing);
        if (!fm) d.resize(9, ' ');
        *out += d;
        break;
      }
      case E_DY: *out += cased(std::string(kDays[wd], 3).c_str(), el.casing); break;
      case E_J: num((long)(days + 1721426), 7); break;  // Julian day of 0001-01-01 is 1721426
      case E_HH24: num(dt.hour, 2); break;
      // Maps 0 to 12 and 13 to 1; HH and HH12 behave the same.
      case E_HH12: case E_HH: num(dt.hour % 12 == 0 ? 12 : dt.hour % 12, 2); break;
      case E_MI: num(dt.minute, 2); break;
      case E_SS: num(dt.second, 2); break;
      case E_SSSSS: num(dt.hour * 3600 + dt.minute * 60 + dt.second, 5); break;
      case E_FF: {
        int digits = el.ffdigits ? el.ffdigits : 9;
        // Prints all 9 nanosecond digits and keeps the first ones: 123456789 as FF3 gives "123",
        // truncated and not rounded.
        std::snprintf(buf, sizeof buf, "%09d", dt.nanos);
        out->append(buf, (size_t)digits);
        break;
      }
      case E_AM: case E_PM:
        *out += cased(dt.hour < 12 ? "AM" : "PM", el.casing);
        break;
      case E_AMD: case E_PMD:
        *out += cased(dt.hour < 12 ? "A.M." : "P.M.", el.casing);
        break;
      // Years are always AD here, so BC also prints AD.
      case E_AD: case E_BC: *out += cased("AD", el.casing); break;
      case E_ADD: case E_BCD: *out += cased("A.D.", el.casing); break;
      case E_X: *out += '.'; break;
    }
  }
  return 0;
}

// Reads s against the model. Fields the model does not give default to the current year and month
// from now, day 1, and midnight. FX switches on strict mode for the rest of the model: numbers
// must have their full width, spaces are not skipped, and punctuation must match exactly. Returns
// 0 and fills *out, or returns an error code.
int parse_datetime(const char* s, size_t len, const char* fmt, size_t fmtlen, const DlDateTime& now,
                   DlDateTime* out, bool* has_fraction) {
  std::vector<Elem> els;
  if (int rc = tokenize_fmt(fmt, fmtlen, &els)) return rc;
  size_t i = 0;
  bool fx = false;
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, nanos = 0;
  int doy = -1, sssss = -1, pm = -1;
  long julian = -1;
  bool hour12 = false;
  *has_fraction = false;
  auto skip_spaces = [&]() {
    while (i < len && s[i] == ' ') ++i;
  };
  // Reads up to maxdigits digits. It returns 1840 if the input ended first, 1858 if a non-digit
  // was found, and under FX 1862 for a short number. Signs are allowed only for SYYYY.
  auto read_num = [&](int maxdigits, long* v, bool allow_sign) -> int {
    if (!fx) skip_spaces();
    bool neg = false;
    if (allow_sign && i < len && (s[i] == '-' || s[i] == '+')) {
      neg = s[i] == '-';
      ++i;
    }
    size_t st = i;
    long r = 0;
    while (i < len && i - st < (size_t)maxdigits && std::isdigit((unsigned char)s[i])) {
      r = r * 10 + (s[i] - '0');
      ++i;
    }
    if (i == st) return i >= len ? 1840 : 1858;
    if (fx && i - st != (size_t)maxdigits) return 1862;
    *v = neg ? -r : r;
    return 0;
  };
  // Tries the words in order and takes the first match without regard to case. prefix_len>0
  // compares only that many leading letters, which lets "Jan" match JANUARY; word lists must put a
  // longer word before any word that is its prefix.
  auto match_word = [&](const char* const* words, int count, int prefix_len, int* idx) -> bool {
    if (!fx) skip_spaces();
    for (int k = 0; k < count; ++k) {
      size_t wl = prefix_len ? (size_t)prefix_len : std::strlen(words[k]);
      if (i + wl > len) continue;
      bool ok = true;
      for (size_t q = 0; q < wl; ++q) {
        if (std::toupper((unsigned char)s[i + q]) != words[k][q]) {
          ok = false;
          break;
        }
      }
      if (ok) {
        i += wl;
        *idx = k;
        return true;
      }
    }
    return false;
  };
  for (size_t ei = 0; ei < els.size(); ++ei) {
    const Elem& el = els[ei];
    long v = 0;
    int rc = 0;
    // A data element with the input used up gives 1840; a literal may run past the end, since the
    // literal case handles it.
    if (el.e != E_LIT && el.e != E_FM && el.e != E_FX && i >= len) return 1840;
    switch (el.e) {
      case E_FM: break;
      case E_FX: fx = true; break;
      case E_LIT: {
        // punctuation in the format matches any punctuation in the input
        // and may be left out between two numbers ("20240102" for
        // 'YYYY-MM-DD'); anything else is a mismatch.
        bool next_numeric = ei + 1 < els.size() && is_numeric_el(els[ei + 1].e);
        for (char c : el.lit) {
          if (i < len && s[i] == c) {
            ++i;
          } else if (!fx && i < len && !std::isalnum((unsigned char)s[i]) &&
                     (c == ' ' || std::ispunct((unsigned char)c))) {
            ++i;
          } else if (!fx && (i >= len || (next_numeric && std::isdigit((unsigned char)s[i]))) &&
                     (c == ' ' || std::ispunct((unsigned char)c))) {
          } else {
            return 1861;
          }
        }
        break;
      }
      case E_SYYYY: case E_YYYY: case E_RRRR: case E_IYYY:
        rc = read_num(4, &v, el.e == E_SYYYY);
        if (rc) return rc;
        // RR rule relative to now's year: when now is 2024, "99" gives 1999 and "07" gives 2007;
        // when now is 2075, "10" gives 2110.
        if (el.e == E_RRRR && i > 0 && v < 100 && v >= 0) {
          // RRRR with two digits behaves as RR
          int cy = now.year % 100, cc = now.year / 100;
          int c = cc;
          if (v < 50 && cy >= 50) c = cc + 1;
          else if (v >= 50 && cy < 50) c = cc - 1;
          v = c * 100 + v;
        }
        year = (int)v;
        break;
      // The comma is optional: "2,024" and "2024" both give 2024.
      case E_Y_YYY: {
        long a = 0, b = 0;
        if ((rc = read_num(1, &a, false))) return rc;
        if (i < len && s[i] == ',') ++i;
        if ((rc = read_num(3, &b, false))) return rc;
        year = (int)(a * 1000 + b);
        break;
      }
      case E_YYY: case E_IYY:
        if ((rc = read_num(3, &v, false))) return rc;
        // YYY, YY and Y take the missing leading digits from now, so in 2024 "99" as YY gives
        // 2099, unlike RR.
        year = (int)(now.year / 1000 * 1000 + v);
        break;
      case E_YY: case E_IY:
        if ((rc = read_num(2, &v, false))) return rc;
        year = (int)(now.year / 100 * 100 + v);
        break;
      case E_Y:
        if ((rc = read_num(1, &v, false))) return rc;
        year = (int)(now.year / 10 * 10 + v);
        break;
      case E_RR: {
        size_t st = i;
        if ((rc = read_num(fx ? 2 : 4, &v, false))) return rc;
        if (i - st <= 2) {
          int cy = now.year % 100, cc = now.year / 100;
          int c = cc;
          if (v < 50 && cy >= 50) c = cc + 1;
          else if (v >= 50 && cy < 50) c = cc - 1;
          v = c * 100 + v;
        }
        year = (int)v;
        break;
      }
      case E_SCC: case E_CC:
        if ((rc = read_num(2, &v, false))) return rc;
        // A century gives its first year: 21 gives 2001.
        year = (int)((v - 1) * 100 + 1);
        break;
      case E_Q:
        if ((rc = read_num(1, &v, false))) return rc;
        break;  // accepted, not used (as Oracle)
      case E_MM:
        if ((rc = read_num(2, &v, false))) return rc;
        if (v < 1 || v > 12) return 1843;
        // A second month element gives 1816; RM does not take part in this check.
        if (month >= 0) return 1816;
        month = (int)v;
        break;
      case E_MON:
      case E_MONTH: {
        int idx = -1;
        if (month >= 0) return 1816;
        // MON and MONTH each accept a full name or its three-letter abbreviation.
        if (!match_word(kMonths, 12, 0, &idx) && !match_word(kMonths, 12, 3, &idx)) return 1843;
        month = idx + 1;
        break;
      }
      case E_RM: {
        // Ordered so that a longer numeral is tried before any numeral that is its prefix ("VIII"
        // before "VII" before "VI"); roman_val gives each entry's month.
        static const char* const roman_long_first[] = {"VIII", "XII", "III", "VII", "XI", "IX",
                                                       "IV",   "VI",  "II",  "X",   "V",  "I"};
        static const int roman_val[] = {8, 12, 3, 7, 11, 9, 4, 6, 2, 10, 5, 1};
        int idx = -1;
        if (!match_word(roman_long_first, 12, 0, &idx)) return 1843;
        month = roman_val[idx];
        break;
      }
      case E_WW: case E_IW: case E_W:
        // Week numbers and weekdays are checked for form, and the weekday for range, but they do
        // not change the result.
        if ((rc = read_num(2, &v, false))) return rc;
        break;  // week numbers are not used when converting to a date
      case E_DDD:
        if ((rc = read_num(3, &v, false))) return rc;
        if (v < 1 || v > 366) return 1848;
        doy = (int)v;
        break;
      case E_DD:
        if ((rc = read_num(2, &v, false))) return rc;
        if (v < 1 || v > 31) return 1847;
        day = (int)v;
        break;
      case E_D:
        if ((rc = read_num(1, &v, false))) return rc;
        if (v < 1 || v > 7) return 1846;
        break;
      case E_DAY:
      case E_DY: {
        int idx = -1;
        if (!match_word(kDays, 7, 0, &idx) && !match_word(kDays, 7, 3, &idx)) return 1846;
        break;
      }
      case E_J:
        if ((rc = read_num(7, &v, false))) return rc;
        // A Julian day replaces any year, month and day read, once the loop ends.
        julian = v;
        break;
      case E_HH24:
        if ((rc = read_num(2, &v, false))) return rc;
        if (v > 23) return 1850;
        hour = (int)v;
        break;
      case E_HH12:
      case E_HH:
        if ((rc = read_num(2, &v, false))) return rc;
        // The 12-hour value is adjusted with the AM/PM marker after the loop.
        if (v < 1 || v > 12) return 1849;
        hour = (int)v;
        hour12 = true;
        break;
      case E_MI:
        if ((rc = read_num(2, &v, false))) return rc;
        if (v > 59) return 1851;
        minute = (int)v;
        break;
      case E_SS:
        if ((rc = read_num(2, &v, false))) return rc;
        if (v > 59) return 1852;
        second = (int)v;
        break;
      case E_SSSSS:
        if ((rc = read_num(5, &v, false))) return rc;
        if (v > 86399) return 1853;
        sssss = (int)v;
        break;
      // FF skips no spaces before the digits; fewer digits are scaled up, so "5" gives 500000000.
      case E_FF: {
        int digits = el.ffdigits ? el.ffdigits : 9;
        size_t st = i;
        long r = 0;
        while (i < len && i - st < (size_t)digits && std::isdigit((unsigned char)s[i])) {
          r = r * 10 + (s[i] - '0');
          ++i;
        }
        if (i == st) return 1858;
        for (size_t k = i - st; k < 9; ++k) r *= 10;
        nanos = (int)r;
        *has_fraction = true;
        break;
      }
      case E_AM: case E_PM: case E_AMD: case E_PMD: {
        // Dotted forms come first so that "A.M." is not read as an unknown character; an even
        // index means AM and an odd one PM.
        static const char* const ampm[] = {"A.M.", "P.M.", "AM", "PM"};
        int idx = -1;
        if (!match_word(ampm, 4, 0, &idx)) return 1855;
        pm = idx % 2;
        break;
      }
      case E_AD: case E_BC: case E_ADD: case E_BCD: {
        static const char* const era[] = {"A.D.", "B.C.", "AD", "BC"};
        int idx = -1;
        if (!match_word(era, 4, 0, &idx)) return 1861;
        if (idx % 2 == 1) return 1841;  // years before Christ are not kept
        break;
      }
      case E_X:
        // X stands for the radix character, which must be '.'.
        if (i < len && s[i] == '.') ++i;
        else return 1861;
        break;
    }
  }
  while (i < len && s[i] == ' ') ++i;
  // Only trailing spaces may follow the last element; anything else gives 1830.
  if (i < len) return 1830;
  DlDateTime dt;
  dt.year = year >= 0 ? year : now.year;
  dt.month = month >= 0 ? month : now.month;
  dt.day = day >= 0 ? day : 1;
  // 12 AM becomes 0 and 1 PM becomes 13; without a marker, a 12-hour value is kept as read.
  if (hour12) {
    if (pm == 1 && hour < 12) hour += 12;
    else if (pm == 0 && hour == 12) hour = 0;
  }
  dt.hour = hour >= 0 ? hour : 0;
  dt.minute = minute >= 0 ? minute : 0;
  dt.second = second >= 0 ? second : 0;
  dt.nanos = nanos;
  // SSSSS replaces any hour, minute and second read: 3661 gives 01:01:01.
  if (sssss >= 0) {
    dt.hour = sssss / 3600;
    dt.minute = sssss / 60 % 60;
    dt.second = sssss % 60;
  }
  // Checked before the day arithmetic, which needs a year in range.
  if (dt.year < 1 || dt.year > 9999) return 1841;
  if (julian >= 0) {
    // The Julian day of 0001-01-01 is the lowest allowed.
    if (julian < 1721426) return 1841;
    civil_from_days(julian - 1721426, &dt.year, &dt.month, &dt.day);
  } else if (doy >= 0) {
    int64_t base = days_from_civil(dt.year, 1, 1);
    // The year length comes from February: day 60 is Feb 29 in 2024 and Mar 1 in 2023.
    int ylen = days_in_month(dt.year, 2) == 29 ? 366 : 365;
    if (doy > ylen) return 1848;
    civil_from_days(base + doy - 1, &dt.year, &dt.month, &dt.day);
  }
  // Catches days the month lacks, e.g. "31-04" for 'DD-MM' gives 1839.
  if (dt.day > days_in_month(dt.year, dt.month)) return 1839;
  // A Julian day can land after 9999, so the range is checked again.
  if (dt.year < 1 || dt.year > 9999) return 1841;
  *out = dt;
  return 0;
}

// --------------------------------------------------- number formats

int format_number(double v, bool is_int, int64_t iv, const char* f, size_t n, std::string* out) {
  // parse the model
  bool fm = false, dollar = false, lead_s = false, trail_s = false, trail_mi = false, pr = false,
       eeee = false, blank_zero = false;
  // Counts '9' and '0' digit positions before and after the point; zero_from is the first integer
  // position written with '0', and hex_digits counts 'X'.
  int int_digits = 0, frac_digits = 0, zero_from = -1, hex_digits = 0;
  bool hex_zero = false;
  bool seen_point = false;
  std::vector<int> groups;  // positions (count of int digits before the separator)
  std::string f_up;
  for (size_t i = 0; i < n; ++i) f_up += (char)std::toupper((unsigned char)f[i]);
  // TM models give the shortest text of the value, from dl_int_text or dl_number_text.
  if (f_up == "TM" || f_up == "TM9" || f_up == "TME") {
    char buf[48];
    if (is_int) dl_int_text(iv, buf);
    else dl_number_text(v, buf);
    *out = buf;
    return 0;
  }
  size_t i = 0;
  while (i < f_up.size()) {
    char c = f_up[i];
    // Two- and four-letter elements are matched before single characters, at any place in the
    // model.
    if (f_up.compare(i, 2, "FM") == 0) { fm = true; i += 2; continue; }
    if (f_up.compare(i, 4, "EEEE") == 0) { eeee = true; i += 4; continue; }
    if (f_up.compare(i, 2, "MI") == 0) { trail_mi = true; i += 2; continue; }
    if (f_up.compare(i, 2, "PR") == 0) { pr = true; i += 2; continue; }
    switch (c) {
      case '9':
      case '0':
        if (seen_point) ++frac_digits;
        else {
          if (c == '0' && zero_from < 0) zero_from = int_digits;
          ++int_digits;
        }
        break;
      case 'X':
        ++hex_digits;
        break;
      case ',':
      case 'G':
        if (seen_point) return 1481;
        groups.push_back(int_digits);
        break;
      case '.':
      case 'D':
        if (seen_point) return 1481;
        seen_point = true;
        break;
      case '$':
      case 'L':
        dollar = true;
        break;
      case 'S':
        // S counts as a leading sign only as the very first character of the model; anywhere else
        // it is a trailing sign.
        if (i == 0) lead_s = true;
        else trail_s = true;
        break;
      case 'B':
        blank_zero = true;
        break;
      default:
        return 1481;  // invalid number format model
    }
    ++i;
  }
  if (hex_digits > 0) {
    // Any '0' in the model zero-pads the hex digits. The value is rounded to an integer, and
    // negative values or values needing more digits than there are X's give hex_digits+1 '#'s.
    hex_zero = f_up.find('0') != std::string::npos;
    double r = is_int ? (double)iv : std::nearbyint(v);
    if (r < 0) {
      out->assign((size_t)hex_digits + 1, '#');
      return 0;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, hex_zero ? "%0*llX" : "%*llX", hex_digits, (unsigned long long)r);
    if ((int)std::strlen(buf) > hex_digits) {
      out->assign((size_t)hex_digits + 1, '#');
      return 0;
    }
    // Lowercase hex output only when the model's first character is a lowercase 'x'.
    if (f[0] == 'x') for (char* p = buf; *p; ++p) *p = (char)std::tolower((unsigned char)*p);
    std::string s = buf;
    if (fm) s.erase(0, s.find_first_not_of(' '));
    *out = fm ? s : " " + s;  // the sign position
    return 0;
  }
  double val = is_int ? (double)iv : v;
  bool neg = val < 0 || (is_int && iv < 0);
  std::string body;
  if (eeee) {
    double a = std::fabs(val);
    int e = 0;
    if (a != 0) {
      // The mantissa is rounded to the model's fraction digits; a carry to 10 moves the exponent
      // up, so 9.99 with "9.9EEEE" gives "1.0E+01". The model's integer digits are not used in
      // this form.
      e = (int)std::floor(std::log10(a));
      double m = round_decimal(a / std::pow(10.0, e), frac_digits, false);
      if (m >= 10) { m /= 10; ++e; }
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", frac_digits, m);
      body = buf;
    } else {
      char buf[64];
      // Zero prints as a zero mantissa with exponent +00.
      std::snprintf(buf, sizeof buf, "%.*f", frac_digits, 0.0);
      body = buf;
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    body += eb;
  } else {
    // integer and fraction digits after rounding
    std::string ipart, fpart;
    if (is_int && frac_digits >= 0) {
      // Magnitude in unsigned arithmetic, so INT64_MIN does not overflow when negated.
      unsigned long long a = iv < 0 ? (unsigned long long)(-(iv + 1)) + 1 : (unsigned long long)iv;
      ipart = std::to_string(a);
      fpart.assign((size_t)frac_digits, '0');
    } else {
      // Doubles are rounded on their decimal digits before printing.
      double a = round_decimal(std::fabs(val), frac_digits, false);
      char buf[512];
      std::snprintf(buf, sizeof buf, "%.*f", frac_digits, a);
      std::string s = buf;
      size_t dot = s.find('.');
      ipart = dot == std::string::npos ? s : s.substr(0, dot);
      fpart = dot == std::string::npos ? "" : s.substr(dot + 1);
      // A value that rounds to zero loses its minus sign: -0.001 with "9.99" prints as zero.
      if (a == 0) neg = false;
    }
    // A zero integer part is dropped, so 0.5 with "99.99" gives ".50"; a '0' in the model or the
    // checks below put digits back.
    if (ipart == "0") ipart.clear();
    // Too many integer digits fills the output with '#': n+1 of them, or n with FM. 1234 with "99"
    // gives "###".
    if ((int)ipart.size() > int_digits) {
      size_t width = n + 1;
      if (fm) width = n;
      out->assign(width, '#');
      return 0;
    }
    // leading zeros from the first '0' of the model
    int pad_zero = zero_from >= 0 ? int_digits - zero_from : 0;
    while ((int)ipart.size() < pad_zero) ipart.insert(ipart.begin(), '0');
    if (ipart.empty() && fpart.empty()) ipart = "0";
    if (ipart.empty() && frac_digits == 0) ipart = "0";
    // B prints zero as blanks: n+1 spaces, or nothing with FM.
    if (blank_zero && val == 0) {
      out->assign(fm ? 0 : n + 1, ' ');
      return 0;
    }
    // group separators: positions count digits from the left of the model
    std::string withg;
    // Group positions count from the model's leftmost digit, and offset maps each digit of ipart
    // to its model position. With "9,999", groups is {1}: 1234 gives "1,234", while 123 starts at
    // position 1 and gets no comma.
    int offset = int_digits - (int)ipart.size();
    for (size_t k = 0; k < ipart.size(); ++k) {
      for (int g : groups)
        if (g == (int)k + offset && k > 0) withg += ',';
      withg += ipart[k];
    }
    body = withg;
    if (seen_point) body += "." + fpart;
    // pad to the model's width (digits + separators + point)
    if (!fm) {
      // Width of the model's digits, separators and point: "9,999.99" gives 8.
      size_t width = (size_t)int_digits + groups.size() + (seen_point ? 1 + frac_digits : 0);
      if (body.size() < width) body.insert(0, width - body.size(), ' ');
    }
  }
  // '$' (also for L) goes just before the first digit, after any padding.
  if (dollar) {
    size_t first = body.find_first_not_of(' ');
    body.insert(first == std::string::npos ? 0 : first, "$");
  }
  std::string res;
  // Sign placement: a leading S puts +/- before the digits; a trailing S appends +/-; MI appends
  // '-' or a blank; PR wraps negatives in <>; otherwise a '-' goes before the digits, or a leading
  // blank holds the sign position, e.g. 12.5 with "99.99" gives " 12.50".
  if (lead_s) {
    size_t first = body.find_first_not_of(' ');
    body.insert(first == std::string::npos ? 0 : first, neg ? "-" : "+");
    res = body;
  } else if (trail_s) {
    res = body + (neg ? "-" : "+");
  } else if (trail_mi) {
    res = body + (neg ? "-" : (fm ? "" : " "));
  } else if (pr) {
    if (neg) {
      size_t first = body.find_first_not_of(' ');
      body.insert(first == std::string::npos ? 0 : first, "<");
      res = body + ">";
    } else {
      res = fm ? body : " " + body + " ";
    }
  } else {
    size_t first = body.find_first_not_of(' ');
    if (neg) body.insert(first == std::string::npos ? 0 : first, "-");
    else if (!fm) body.insert(0, " ");
    res = body;
  }
  if (fm) {
    // FM trims any leading blanks that are left.
    size_t a = res.find_first_not_of(' ');
    res = a == std::string::npos ? "" : res.substr(a);
  }
  *out = res;
  return 0;
}

// Reads text written with a number model. If the model has any X, the text is read as hex after
// leading spaces, with only spaces allowed after it, and the result is kind 1. Otherwise the
// model's layout is not compared with the text.
int parse_number_fmt(const char* s, size_t len, const char* f, size_t n, int64_t* iv, double* dv,
                     int* kind) {
  std::string fu;
  for (size_t i = 0; i < n; ++i) fu += (char)std::toupper((unsigned char)f[i]);
  std::string t(s, len);
  if (fu.find('X') != std::string::npos) {
    size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return 1722;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str() + a, &end, 16);
    while (end && *end == ' ') ++end;
    if (!end || *end) return 1722;
    *iv = (int64_t)v;
    *kind = 1;
    return 0;
  }
  // remove what the model adds around the digits
  std::string clean;
  bool neg = false;
  // Commas, '$' and spaces are dropped wherever they appear; '<' or '>' marks the value negative,
  // so "<1,234>" gives -1234.
  for (char c : t) {
    if (c == ',' || c == '$' || c == ' ') continue;
    if (c == '<' || c == '>') {
      neg = true;
      continue;
    }
    clean += c;
  }
  // A trailing sign is removed; '-' flips the sign, so "12.5-" gives -12.5.
  if (!clean.empty() && (clean.back() == '-' || clean.back() == '+')) {
    if (clean.back() == '-') neg = !neg;
    clean.pop_back();
  }
  if (clean.empty()) return 1722;
  // The cleaned text follows dl_parse_number's grammar and kinds; anything else gives 1722.
  int k = dl_parse_number(clean.data(), clean.size(), iv, dv);
  if (!k) return 1722;
  if (neg) {
    if (k == 1) *iv = -*iv;
    else *dv = -*dv;
  }
  *kind = k;
  return 0;
}

}  // namespace dl

// True when the decimal text fits exactly in a 64-bit integer or in 15 significant digits. It
// reads an optional sign, digits with at most one point, and an optional exponent, and stops at
// the first other character.
bool dl_number_exact(const char* text, size_t len) {
  size_t i = 0;
  if (i < len && (text[i] == '+' || text[i] == '-')) ++i;
  std::string digits;  // every mantissa digit, the point dropped
  long point = -1;     // digits before the point
  for (; i < len; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '.' && point < 0) point = static_cast<long>(digits.size());
    else break;
  }
  if (point < 0) point = static_cast<long>(digits.size());
  long exp10 = 0;
  if (i < len && (text[i] == 'e' || text[i] == 'E')) exp10 = std::strtol(std::string(text + i + 1, len - i - 1).c_str(), nullptr, 10);
  // An exponent far beyond any value's digits decides alike at any size
  // (too large a whole number, or a fraction); bounded, the sums below
  // cannot overflow (strtol answers LONG_MAX for a longer run of digits).
  exp10 = std::clamp(exp10, -(1L << 40), 1L << 40);
  // Significant digits: from the first to the last non-zero one.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;  // zero
  const size_t last = digits.find_last_not_of('0');
  // Up to 15 significant digits always fit, e.g. "1.5e18" has 2.
  if (last - first + 1 <= 15) return true;
  // A whole number within 64 bits is kept exactly too.
  const long intDigits = point + exp10;  // digits before the point after scaling
  // A non-zero digit at or after the scaled point position means a fraction: "1234567890123456.7"
  // has 17 significant digits and a fraction, so it gives false.
  if (static_cast<long>(last) >= intDigits) return false;  // has a fraction
  const long magnitude = intDigits - static_cast<long>(first);  // digits of the whole number
  // Fewer than 19 integer digits always fit in int64; more than 19 never do, e.g. a 20-digit whole
  // number.
  if (magnitude < 19) return true;
  if (magnitude > 19) return false;
  std::string whole = digits.substr(first);
  // Zeros added by the exponent are written out: "12345678901234567e2" becomes the 19-digit
  // "1234567890123456700".
  whole.resize(static_cast<size_t>(magnitude), '0');
  const bool neg = len > 0 && text[0] == '-';
  // Both strings have 19 digits, so comparing them as text orders them as numbers;
  // "9223372036854775808" fits only when negative.
  return whole <= (neg ? "9223372036854775808" : "9223372036854775807");
}

// Error text for subtracting a datetime from a TIMESTAMP.
const char dl_interval_message[] =
    "unimplemented feature: a TIMESTAMP minus a datetime is an INTERVAL DAY TO SECOND, which the embedded "
    "database does not have (a DATE minus a DATE is a number of days)";

// Error text naming a number that dl_number_exact would reject.
std::string dl_number_inexact_message(const std::string& value) {
  return "unimplemented feature: number " + value +
         " is beyond the embedded database's exact NUMBER range (64-bit integers, or 15 significant digits)";
}
