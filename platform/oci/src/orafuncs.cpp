// Oracle's SQL function library as SQLite functions (ORA_ names), and the
// connection settings the translated SQL relies on.
//
// Every function follows Oracle's rules where SQLite's differ: the empty
// string is NULL, numbers print in Oracle's form, text converts to numbers
// (ORA-01722 when it cannot) and DATE/TIMESTAMP values are the canonical text
// of dialect.h. Errors are raised as "ORA-nnnnn: text", which
// dl_map_sqlite_error turns back into the Oracle error.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "dialect.h"
#include "dialect_int.h"
#include "casemap.h"
#include "guard.h"

namespace {

using dl::Instant;

// ------------------------------------------------------------ helpers

void raise(sqlite3_context* ctx, int code, const char* arg = nullptr) {
  DlError e;
  dl_set_error(&e, code, arg);
  char buf[600];
  std::snprintf(buf, sizeof buf, "ORA-%05d: %s", code, e.message);
  sqlite3_result_error(ctx, buf, -1);
}

// Functions reach the session through the connection's slot, which names
// whichever session uses the connection now.
DlSession* session_of(sqlite3_context* ctx) { return *static_cast<DlSession* const*>(sqlite3_user_data(ctx)); }

struct Num {
  bool is_int = true;
  int64_t i = 0;
  double d = 0;
  double as_double() const { return is_int ? (double)i : d; }
};

bool is_null(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// A number argument; raises ORA-01722 and returns false when it is none.
bool num_arg(sqlite3_context* ctx, sqlite3_value* v, Num* out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out->is_int = true;
      out->i = sqlite3_value_int64(v);
      return true;
    case SQLITE_FLOAT:
      out->is_int = false;
      out->d = sqlite3_value_double(v);
      return true;
    case SQLITE_TEXT: {
      const char* s = (const char*)sqlite3_value_text(v);
      const size_t n = (size_t)sqlite3_value_bytes(v);
      int k = dl_parse_number(s, n, &out->i, &out->d);
      if (k == 0) {
        raise(ctx, 1722);
        return false;
      }
      if (!dl_number_exact(s, n)) {
        std::string t(s, n);
        size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
        t = b == std::string::npos ? t : t.substr(b, e - b + 1);
        if (!dl_number_exact(t.data(), t.size())) {
          sqlite3_result_error(ctx, ("ORA-03001: " + dl_number_inexact_message(t)).c_str(), -1);
          return false;
        }
      }
      out->is_int = k == 1;
      return true;
    }
    default:
      raise(ctx, 1722);
      return false;
  }
}

// Keeps numbers integral where they are, and 15 significant digits for the
// others so that 0.1 + 0.2 = 0.3 as in Oracle's decimal arithmetic; a
// magnitude below NUMBER's least is zero.
void result_double(sqlite3_context* ctx, double d) {
  if (!std::isfinite(d)) {
    raise(ctx, 1426);
    return;
  }
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
    sqlite3_result_int64(ctx, (int64_t)d);
    return;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  const double r = std::strtod(buf, nullptr);
  if (dl_number_underflows(r)) return sqlite3_result_int64(ctx, 0);
  sqlite3_result_double(ctx, r);
}

void result_num(sqlite3_context* ctx, const Num& n) {
  if (n.is_int) sqlite3_result_int64(ctx, n.i);
  else result_double(ctx, n.d);
}

void result_text(sqlite3_context* ctx, const std::string& s) {
  if (s.empty()) sqlite3_result_null(ctx);
  else sqlite3_result_text(ctx, s.data(), (int)s.size(), SQLITE_TRANSIENT);
}

// Text of any value as Oracle converts it to character data.
std::string text_of(sqlite3_value* v) {
  char buf[48];
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      dl_int_text(sqlite3_value_int64(v), buf);
      return buf;
    case SQLITE_FLOAT:
      dl_number_text(sqlite3_value_double(v), buf);
      return buf;
    case SQLITE_TEXT:
      return std::string((const char*)sqlite3_value_text(v), (size_t)sqlite3_value_bytes(v));
    case SQLITE_BLOB: {
      const unsigned char* b = (const unsigned char*)sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      std::string s;
      static const char hex[] = "0123456789ABCDEF";
      for (int i = 0; i < n; ++i) {
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
      }
      return s;
    }
    default:
      return std::string();
  }
}

bool is_datetime_text(sqlite3_value* v, DlDateTime* dt, bool* ts) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  return dl_datetime_parse((const char*)sqlite3_value_text(v), (size_t)sqlite3_value_bytes(v), dt, ts);
}

DlDateTime session_now(DlSession* s) {
  if (s && s->statement_time_due) {
    s->statement_time_us = dl::now_us();
    s->statement_time_due = false;
  }
  int64_t us = (s && s->statement_time_us) ? s->statement_time_us : dl::now_us();
  return dl::local_from_unix_us(us);
}

// A date argument: the canonical text, or text in the session's date format
// (Oracle's implicit conversion). Raises and returns false otherwise.
bool date_arg(sqlite3_context* ctx, sqlite3_value* v, DlDateTime* dt, bool* ts = nullptr) {
  bool is_ts = false;
  if (is_datetime_text(v, dt, &is_ts)) {
    if (ts) *ts = is_ts;
    return true;
  }
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    DlSession* s = session_of(ctx);
    std::string fmt = s ? s->nls_date_format : "DD-MON-RR";
    std::string t = text_of(v);
    bool frac = false;
    int rc = dl::parse_datetime(t.data(), t.size(), fmt.data(), fmt.size(), session_now(s), dt, &frac);
    if (rc) {
      raise(ctx, rc);
      return false;
    }
    if (ts) *ts = false;
    return true;
  }
  raise(ctx, 932, "expected DATE got NUMBER");
  return false;
}

void result_datetime(sqlite3_context* ctx, const DlDateTime& dt, bool ts) {
  if (!dl::datetime_valid(dt)) {
    raise(ctx, 1841);
    return;
  }
  char buf[40];
  size_t n = dl_datetime_text(&dt, ts, buf);
  sqlite3_result_text(ctx, buf, (int)n, SQLITE_TRANSIENT);
}

void result_instant(sqlite3_context* ctx, Instant in, bool ts) {
  result_datetime(ctx, dl::from_instant(in), ts);
}

// UTF-8 helpers
size_t utf8_len(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// byte offset of character index ci (0-based); s.size() when past the end
size_t utf8_off(const std::string& s, size_t ci) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (((unsigned char)s[i] & 0xC0) != 0x80) {
      if (n == ci) return i;
      ++n;
    }
  }
  return s.size();
}

std::vector<std::string> utf8_chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i + 1;
    while (j < s.size() && ((unsigned char)s[j] & 0xC0) == 0x80) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

uint32_t decode_cp(const std::string& ch) {
  unsigned char c = (unsigned char)ch[0];
  if (c < 0x80 || ch.size() == 1) return c;
  uint32_t cp = c & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | ((unsigned char)ch[i] & 0x3F);
  return cp;
}

std::string encode_cp(uint32_t cp) {
  std::string s;
  if (cp < 0x80) s += (char)cp;
  else if (cp < 0x800) {
    s += (char)(0xC0 | (cp >> 6));
    s += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += (char)(0xE0 | (cp >> 12));
    s += (char)(0x80 | ((cp >> 6) & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  } else {
    s += (char)(0xF0 | (cp >> 18));
    s += (char)(0x80 | ((cp >> 12) & 0x3F));
    s += (char)(0x80 | ((cp >> 6) & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  }
  return s;
}

using ocl::cp_lower;
using ocl::cp_upper;

std::string map_case(const std::string& s, int mode) {  // 0 upper, 1 lower, 2 initcap
  std::string out;
  out.reserve(s.size());
  bool word_start = true;
  for (const std::string& ch : utf8_chars(s)) {
    uint32_t cp = decode_cp(ch);
    bool alnum = (cp < 0x80) ? std::isalnum((int)cp) != 0 : true;
    uint32_t m = mode == 0 ? cp_upper(cp) : mode == 1 ? cp_lower(cp) : (word_start ? cp_upper(cp) : cp_lower(cp));
    word_start = !alnum;
    out += (m == cp) ? ch : encode_cp(m);
  }
  return out;
}

// Oracle comparison of two non-NULL values; numbers when the first is one.
int compare_values(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, bool* ok) {
  *ok = true;
  int ta = sqlite3_value_type(a);
  if (ta == SQLITE_INTEGER || ta == SQLITE_FLOAT) {
    Num x, y;
    if (!num_arg(ctx, a, &x) || !num_arg(ctx, b, &y)) {
      *ok = false;
      return 0;
    }
    if (x.is_int && y.is_int) return x.i < y.i ? -1 : x.i > y.i;
    double dx = x.as_double(), dy = y.as_double();
    return dx < dy ? -1 : dx > dy;
  }
  if (ta == SQLITE_TEXT && (sqlite3_value_type(b) == SQLITE_INTEGER || sqlite3_value_type(b) == SQLITE_FLOAT)) {
    // text against a number: Oracle converts the text
    Num x, y;
    if (!num_arg(ctx, a, &x) || !num_arg(ctx, b, &y)) {
      *ok = false;
      return 0;
    }
    double dx = x.as_double(), dy = y.as_double();
    return dx < dy ? -1 : dx > dy;
  }
  std::string x = text_of(a), y = text_of(b);
  int c = x.compare(y);
  return c < 0 ? -1 : c > 0;
}

// ---------------------------------------------------------- arithmetic

bool add_overflow(int64_t a, int64_t b, int64_t* r) { return __builtin_add_overflow(a, b, r); }
bool sub_overflow(int64_t a, int64_t b, int64_t* r) { return __builtin_sub_overflow(a, b, r); }
bool mul_overflow(int64_t a, int64_t b, int64_t* r) { return __builtin_mul_overflow(a, b, r); }

Instant add_days(Instant in, double days) {
  int64_t secs = (int64_t)std::llround(days * 86400.0);
  in.secs += secs;
  in.nanos = 0;  // the result is a DATE
  return in;
}

// Two integers whose exact result left 64 bits: a double keeps it only when it
// has at most 15 significant digits; otherwise it is refused, never rounded.
void result_wide(sqlite3_context* ctx, __int128 r) {
  unsigned __int128 u = r < 0 ? -static_cast<unsigned __int128>(r) : static_cast<unsigned __int128>(r);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u);
  if (r < 0) digits.insert(digits.begin(), '-');
  if (!dl_number_exact(digits.data(), digits.size()))
    return sqlite3_result_error(ctx, ("ORA-03001: " + dl_number_inexact_message(digits)).c_str(), -1);
  sqlite3_result_double(ctx, static_cast<double>(r));
}

void fn_add(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  DlDateTime da, db;
  bool ts;
  bool a_dt = is_datetime_text(v[0], &da, &ts), b_dt = is_datetime_text(v[1], &db, &ts);
  if (a_dt && b_dt) return raise(ctx, 975);
  if (a_dt || b_dt) {
    Num n;
    if (!num_arg(ctx, v[a_dt ? 1 : 0], &n)) return;
    return result_instant(ctx, add_days(dl::to_instant(a_dt ? da : db), n.as_double()), false);
  }
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  int64_t r;
  if (a.is_int && b.is_int)
    return add_overflow(a.i, b.i, &r) ? result_wide(ctx, static_cast<__int128>(a.i) + b.i) : sqlite3_result_int64(ctx, r);
  result_double(ctx, a.as_double() + b.as_double());
}

void fn_sub(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  DlDateTime da, db;
  bool a_ts = false, b_ts = false;
  bool a_dt = is_datetime_text(v[0], &da, &a_ts), b_dt = is_datetime_text(v[1], &db, &b_ts);
  if (a_dt && b_dt) {
    if (a_ts || b_ts) return sqlite3_result_error(ctx, (std::string("ORA-03001: ") + dl_interval_message).c_str(), -1);
    Instant x = dl::to_instant(da), y = dl::to_instant(db);
    double secs = (double)(x.secs - y.secs) + (x.nanos - y.nanos) / 1e9;
    return result_double(ctx, secs / 86400.0);
  }
  if (a_dt) {
    Num n;
    if (!num_arg(ctx, v[1], &n)) return;
    return result_instant(ctx, add_days(dl::to_instant(da), -n.as_double()), false);
  }
  if (b_dt) return raise(ctx, 932, "expected NUMBER got DATE");
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  int64_t r;
  if (a.is_int && b.is_int)
    return sub_overflow(a.i, b.i, &r) ? result_wide(ctx, static_cast<__int128>(a.i) - b.i) : sqlite3_result_int64(ctx, r);
  result_double(ctx, a.as_double() - b.as_double());
}

bool no_dates(sqlite3_context* ctx, sqlite3_value** v, int n) {
  DlDateTime d;
  bool ts;
  for (int i = 0; i < n; ++i) {
    if (is_datetime_text(v[i], &d, &ts)) {
      raise(ctx, 932, "expected NUMBER got DATE");
      return false;
    }
  }
  return true;
}

void fn_mul(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  if (!no_dates(ctx, v, 2)) return;
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  int64_t r;
  if (a.is_int && b.is_int)
    return mul_overflow(a.i, b.i, &r) ? result_wide(ctx, static_cast<__int128>(a.i) * b.i) : sqlite3_result_int64(ctx, r);
  result_double(ctx, a.as_double() * b.as_double());
}

void fn_div(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  if (!no_dates(ctx, v, 2)) return;
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  if (b.as_double() == 0) return raise(ctx, 1476);
  if (a.is_int && b.is_int && b.i != -1 && a.i % b.i == 0) return sqlite3_result_int64(ctx, a.i / b.i);
  result_double(ctx, a.as_double() / b.as_double());
}

void fn_neg(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (!no_dates(ctx, v, 1)) return;
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.is_int)
    return a.i == std::numeric_limits<int64_t>::min() ? result_wide(ctx, -static_cast<__int128>(a.i))
                                                      : sqlite3_result_int64(ctx, -a.i);
  result_double(ctx, -a.as_double());
}

void fn_concat(sqlite3_context* ctx, int n, sqlite3_value** v) {
  std::string s;
  for (int i = 0; i < n; ++i)
    if (!is_null(v[i])) s += text_of(v[i]);
  result_text(ctx, s);
}

// ------------------------------------------------------------- numbers

template <double (*F)(double)>
void fn_math1(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  result_double(ctx, F(a.as_double()));
}

double d_atan(double x) { return std::atan(x); }
double d_cos(double x) { return std::cos(x); }
double d_cosh(double x) { return std::cosh(x); }
double d_sin(double x) { return std::sin(x); }
double d_sinh(double x) { return std::sinh(x); }
double d_tan(double x) { return std::tan(x); }
double d_tanh(double x) { return std::tanh(x); }
double d_exp(double x) { return std::exp(x); }
double d_cot(double x) { return 1.0 / std::tan(x); }
double d_degrees(double x) { return x * 180.0 / M_PI; }
double d_radians(double x) { return x * M_PI / 180.0; }

void fn_acos_asin(sqlite3_context* ctx, int, sqlite3_value** v, bool is_acos) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  double x = a.as_double();
  if (x < -1 || x > 1) return raise(ctx, 1428, text_of(v[0]).c_str());
  result_double(ctx, is_acos ? std::acos(x) : std::asin(x));
}
void fn_acos(sqlite3_context* c, int n, sqlite3_value** v) { fn_acos_asin(c, n, v, true); }
void fn_asin(sqlite3_context* c, int n, sqlite3_value** v) { fn_acos_asin(c, n, v, false); }

void fn_abs(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.is_int)
    return a.i == std::numeric_limits<int64_t>::min() ? result_wide(ctx, -static_cast<__int128>(a.i))
                                                      : sqlite3_result_int64(ctx, a.i < 0 ? -a.i : a.i);
  result_double(ctx, std::fabs(a.as_double()));
}

void fn_sign(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  double x = a.as_double();
  sqlite3_result_int(ctx, x > 0 ? 1 : x < 0 ? -1 : 0);
}

void fn_ceil(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.is_int) return sqlite3_result_int64(ctx, a.i);
  result_double(ctx, std::ceil(dl::round_decimal(a.d, 14, false)));
}

void fn_floor(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.is_int) return sqlite3_result_int64(ctx, a.i);
  result_double(ctx, std::floor(dl::round_decimal(a.d, 14, false)));
}

void fn_ln(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.as_double() <= 0) return raise(ctx, 1428, text_of(v[0]).c_str());
  result_double(ctx, std::log(a.as_double()));
}

void fn_log(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num b, x;
  if (!num_arg(ctx, v[0], &b) || !num_arg(ctx, v[1], &x)) return;
  if (b.as_double() <= 0 || b.as_double() == 1) return raise(ctx, 1428, text_of(v[0]).c_str());
  if (x.as_double() <= 0) return raise(ctx, 1428, text_of(v[1]).c_str());
  result_double(ctx, std::log(x.as_double()) / std::log(b.as_double()));
}

void fn_sqrt(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  if (a.as_double() < 0) return raise(ctx, 1428, text_of(v[0]).c_str());
  result_double(ctx, std::sqrt(a.as_double()));
}

void fn_power(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  if (a.as_double() < 0 && !(b.is_int || b.d == std::trunc(b.d))) return raise(ctx, 1428, text_of(v[1]).c_str());
  if (a.is_int && b.is_int && b.i >= 0 && b.i < 64) {
    int64_t r = 1;
    bool ovf = false;
    for (int64_t k = 0; k < b.i && !ovf; ++k) ovf = mul_overflow(r, a.i, &r);
    if (!ovf) return sqlite3_result_int64(ctx, r);
  }
  result_double(ctx, std::pow(a.as_double(), b.as_double()));
}

void fn_atan2(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  result_double(ctx, std::atan2(a.as_double(), b.as_double()));
}

// MOD: sign of the dividend, MOD(m, 0) = m. REMAINDER: rounds the quotient.
void fn_mod(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  if (b.as_double() == 0) return result_num(ctx, a);
  if (a.is_int && b.is_int) {
    if (b.i == -1) return sqlite3_result_int64(ctx, 0);
    return sqlite3_result_int64(ctx, a.i % b.i);
  }
  double x = a.as_double(), y = b.as_double();
  result_double(ctx, x - y * std::trunc(dl::round_decimal(x / y, 12, false)));
}

void fn_remainder(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  if (b.as_double() == 0) return raise(ctx, 1476);
  double x = a.as_double(), y = b.as_double();
  double q = dl::round_decimal(x / y, 0, false);
  // Oracle rounds a half quotient to even for REMAINDER
  double t = x / y;
  if (std::fabs(t - std::trunc(t)) == 0.5) q = 2 * std::round(t / 2);
  result_double(ctx, x - y * q);
}

void fn_bitand(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  Num a, b;
  if (!num_arg(ctx, v[0], &a) || !num_arg(ctx, v[1], &b)) return;
  int64_t x = a.is_int ? a.i : (int64_t)std::trunc(a.d);
  int64_t y = b.is_int ? b.i : (int64_t)std::trunc(b.d);
  sqlite3_result_int64(ctx, x & y);
}

// 10^n exactly as std::pow gives it, from a table for the exponents a
// NUMBER's precision and scale can make: the column checks run per value.
double ten_to(int n) {
  constexpr int kMax = 130;
  static const std::array<double, 2 * kMax + 1> table = [] {
    std::array<double, 2 * kMax + 1> t{};
    for (int i = -kMax; i <= kMax; ++i) t[(size_t)(i + kMax)] = std::pow(10.0, i);
    return t;
  }();
  if (n < -kMax || n > kMax) return std::pow(10.0, n);
  return table[(size_t)(n + kMax)];
}

// Whether a whole number has fewer than `digits` digits before the point,
// counted exactly: in a double 999999999999999999 is 1E18 and would not
// fit NUMBER(18).
bool whole_fits(int64_t i, int digits) {
  if (digits > 18) return true;  // every 64-bit integer is below 10^19
  if (digits <= 0) return i == 0;
  static constexpr auto kLimit = [] {
    std::array<uint64_t, 19> t{};
    uint64_t x = 1;
    for (auto& e : t) {
      e = x;
      x *= 10;
    }
    return t;
  }();
  const uint64_t limit = kLimit[static_cast<size_t>(digits)];
  const uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  return mag < limit;
}

int64_t ipow10(int n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

void round_trunc_number(sqlite3_context* ctx, const Num& a, int places, bool trunc) {
  if (a.is_int) {
    if (places >= 0) return sqlite3_result_int64(ctx, a.i);
    if (places < -18) return sqlite3_result_int64(ctx, 0);
    int64_t p = ipow10(-places);
    int64_t q = a.i / p, r = a.i % p;
    if (!trunc && std::llabs(r) * 2 >= p) q += a.i < 0 ? -1 : 1;
    int64_t res;
    if (mul_overflow(q, p, &res)) return result_double(ctx, (double)q * (double)p);
    return sqlite3_result_int64(ctx, res);
  }
  result_double(ctx, dl::round_decimal(a.d, places, trunc));
}

// ROUND/TRUNC of a date to a format unit.
int round_trunc_date(DlDateTime dt, const std::string& fmt_in, bool trunc, DlDateTime* out) {
  std::string f;
  for (char c : fmt_in) f += (char)std::toupper((unsigned char)c);
  Instant in = dl::to_instant(dt);
  int64_t days = in.secs / 86400;
  int64_t sod = in.secs % 86400;
  DlDateTime r = dt;
  r.nanos = 0;
  auto start_of_day = [&](int64_t d) {
    DlDateTime x;
    dl::civil_from_days(d, &x.year, &x.month, &x.day);
    return x;
  };
  if (f == "SYYYY" || f == "YYYY" || f == "YEAR" || f == "SYEAR" || f == "YYY" || f == "YY" || f == "Y") {
    r = DlDateTime{};
    r.year = dt.year + (!trunc && dt.month >= 7 ? 1 : 0);
    r.month = 1;
    r.day = 1;
  } else if (f == "CC" || f == "SCC") {
    int c0 = (dt.year - 1) / 100 * 100 + 1;
    r = DlDateTime{};
    r.year = c0 + (!trunc && dt.year - c0 >= 50 ? 100 : 0);
    r.month = 1;
    r.day = 1;
  } else if (f == "Q") {
    int q0 = (dt.month - 1) / 3 * 3 + 1;
    r = DlDateTime{};
    r.year = dt.year;
    r.month = q0;
    r.day = 1;
    if (!trunc && (dt.month > q0 + 1 || (dt.month == q0 + 1 && dt.day >= 16))) {
      r.month += 3;
      if (r.month > 12) { r.month -= 12; r.year++; }
    }
  } else if (f == "MONTH" || f == "MON" || f == "MM" || f == "RM") {
    r = DlDateTime{};
    r.year = dt.year;
    r.month = dt.month;
    r.day = 1;
    if (!trunc && dt.day >= 16) {
      if (++r.month > 12) { r.month = 1; r.year++; }
    }
  } else if (f == "DDD" || f == "DD" || f == "J") {
    r = start_of_day(days + (!trunc && sod >= 43200 ? 1 : 0));
  } else if (f == "DAY" || f == "DY" || f == "D") {
    // week starting on Sunday
    int wd = (int)((days + 1) % 7);
    int64_t start = days - wd;
    if (!trunc && (wd > 3 || (wd == 3 && sod >= 43200))) start += 7;
    r = start_of_day(start);
  } else if (f == "IW") {
    int wd = (int)(days % 7);  // Monday = 0
    int64_t start = days - wd;
    if (!trunc && (wd > 3 || (wd == 3 && sod >= 43200))) start += 7;
    r = start_of_day(start);
  } else if (f == "WW") {
    int64_t jan1 = dl::days_from_civil(dt.year, 1, 1);
    int64_t start = days - (days - jan1) % 7;
    if (!trunc && (days - start) * 86400 + sod >= 7 * 43200) start += 7;
    r = start_of_day(start);
  } else if (f == "W") {
    int64_t m1 = dl::days_from_civil(dt.year, dt.month, 1);
    int64_t start = days - (days - m1) % 7;
    if (!trunc && (days - start) * 86400 + sod >= 7 * 43200) start += 7;
    r = start_of_day(start);
  } else if (f == "HH" || f == "HH12" || f == "HH24") {
    int64_t s = in.secs / 3600 * 3600 + (!trunc && in.secs % 3600 >= 1800 ? 3600 : 0);
    r = dl::from_instant(Instant{s, 0});
  } else if (f == "MI") {
    int64_t s = in.secs / 60 * 60 + (!trunc && in.secs % 60 >= 30 ? 60 : 0);
    r = dl::from_instant(Instant{s, 0});
  } else {
    return 1821;  // date format not recognized
  }
  *out = r;
  return 0;
}

void round_trunc(sqlite3_context* ctx, int n, sqlite3_value** v, bool trunc) {
  if (is_null(v[0]) || (n > 1 && is_null(v[1]))) return sqlite3_result_null(ctx);
  DlDateTime dt;
  bool ts;
  if (is_datetime_text(v[0], &dt, &ts)) {
    std::string f = n > 1 ? text_of(v[1]) : "DD";
    DlDateTime r;
    if (int rc = round_trunc_date(dt, f, trunc, &r)) return raise(ctx, rc);
    return result_datetime(ctx, r, false);
  }
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  int places = 0;
  if (n > 1) {
    Num p;
    if (!num_arg(ctx, v[1], &p)) return;
    places = p.is_int ? (int)std::max<int64_t>(-1000, std::min<int64_t>(1000, p.i)) : (int)std::trunc(p.d);
  }
  round_trunc_number(ctx, a, places, trunc);
}
void fn_round(sqlite3_context* c, int n, sqlite3_value** v) { round_trunc(c, n, v, false); }
void fn_trunc(sqlite3_context* c, int n, sqlite3_value** v) { round_trunc(c, n, v, true); }

// ------------------------------------------------------------- strings

bool int_arg(sqlite3_context* ctx, sqlite3_value* v, int64_t* out) {
  Num n;
  if (!num_arg(ctx, v, &n)) return false;
  *out = n.is_int ? n.i : (int64_t)std::trunc(n.d);
  return true;
}

void fn_length(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v[0]) == SQLITE_BLOB) return sqlite3_result_int(ctx, sqlite3_value_bytes(v[0]));
  sqlite3_result_int64(ctx, (int64_t)utf8_len(text_of(v[0])));
}

void fn_lengthb(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v[0]) == SQLITE_BLOB) return sqlite3_result_int(ctx, sqlite3_value_bytes(v[0]));
  sqlite3_result_int64(ctx, (int64_t)text_of(v[0]).size());
}

void fn_vsize(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      // bytes of Oracle's NUMBER form: exponent byte + base-100 digit pairs
      std::string t = text_of(v[0]);
      std::string digits;
      for (char c : t)
        if (std::isdigit((unsigned char)c)) digits += c;
      size_t a = digits.find_first_not_of('0');
      if (a == std::string::npos) return sqlite3_result_int(ctx, 1);
      size_t b = digits.find_last_not_of('0');
      int pairs = (int)((b - a + 2) / 2) + 1;
      return sqlite3_result_int(ctx, pairs + (t[0] == '-' ? 1 : 0));
    }
    case SQLITE_TEXT: {
      DlDateTime dt;
      bool ts;
      if (is_datetime_text(v[0], &dt, &ts)) return sqlite3_result_int(ctx, ts ? 11 : 7);
      return sqlite3_result_int(ctx, sqlite3_value_bytes(v[0]));
    }
    default:
      return sqlite3_result_int(ctx, sqlite3_value_bytes(v[0]));
  }
}

// INSTR(s, sub, pos, occurrence), by characters or bytes
void instr(sqlite3_context* ctx, int n, sqlite3_value** v, bool bytes) {
  for (int i = 0; i < n; ++i)
    if (is_null(v[i])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]), sub = text_of(v[1]);
  int64_t pos = 1, occ = 1;
  if (n > 2 && !int_arg(ctx, v[2], &pos)) return;
  if (n > 3 && !int_arg(ctx, v[3], &occ)) return;
  if (occ <= 0) return raise(ctx, 1428, std::to_string(occ).c_str());
  if (pos == 0) return sqlite3_result_int(ctx, 0);
  // work on bytes; convert positions for character semantics
  auto char_index = [&](size_t byte_off) -> int64_t {
    return bytes ? (int64_t)byte_off + 1 : (int64_t)utf8_len(s.substr(0, byte_off)) + 1;
  };
  size_t len_units = bytes ? s.size() : utf8_len(s);
  if (pos > 0) {
    if ((size_t)pos > len_units) return sqlite3_result_int(ctx, 0);
    size_t from = bytes ? (size_t)pos - 1 : utf8_off(s, (size_t)pos - 1);
    for (;;) {
      size_t f = s.find(sub, from);
      if (f == std::string::npos) return sqlite3_result_int(ctx, 0);
      if (--occ == 0) return sqlite3_result_int64(ctx, char_index(f));
      from = f + 1;
    }
  }
  // negative: search backwards from position len + pos + 1
  int64_t start_unit = (int64_t)len_units + pos;  // 0-based unit index where a match may start
  if (start_unit < 0) return sqlite3_result_int(ctx, 0);
  size_t from = bytes ? (size_t)start_unit : utf8_off(s, (size_t)start_unit);
  for (;;) {
    size_t f = s.rfind(sub, from);
    if (f == std::string::npos) return sqlite3_result_int(ctx, 0);
    if (--occ == 0) return sqlite3_result_int64(ctx, char_index(f));
    if (f == 0) return sqlite3_result_int(ctx, 0);
    from = f - 1;
  }
}
void fn_instr(sqlite3_context* c, int n, sqlite3_value** v) { instr(c, n, v, false); }
void fn_instrb(sqlite3_context* c, int n, sqlite3_value** v) { instr(c, n, v, true); }

void substr(sqlite3_context* ctx, int n, sqlite3_value** v, bool bytes) {
  for (int i = 0; i < n; ++i)
    if (is_null(v[i])) return sqlite3_result_null(ctx);
  bool blob = sqlite3_value_type(v[0]) == SQLITE_BLOB;
  std::string s = blob ? std::string((const char*)sqlite3_value_blob(v[0]), (size_t)sqlite3_value_bytes(v[0]))
                       : text_of(v[0]);
  int64_t pos, len = -1;
  if (!int_arg(ctx, v[1], &pos)) return;
  if (n > 2) {
    if (!int_arg(ctx, v[2], &len)) return;
    if (len < 1) return sqlite3_result_null(ctx);
  }
  bool by_bytes = bytes || blob;
  int64_t units = by_bytes ? (int64_t)s.size() : (int64_t)utf8_len(s);
  if (pos == 0) pos = 1;
  if (pos < 0) pos = units + pos + 1;
  if (pos < 1 || pos > units) return sqlite3_result_null(ctx);
  int64_t end = len < 0 ? units : std::min(units, pos - 1 + len);
  size_t b0 = by_bytes ? (size_t)pos - 1 : utf8_off(s, (size_t)pos - 1);
  size_t b1 = by_bytes ? (size_t)end : utf8_off(s, (size_t)end);
  if (blob) {
    if (b1 <= b0) return sqlite3_result_null(ctx);
    return sqlite3_result_blob(ctx, s.data() + b0, (int)(b1 - b0), SQLITE_TRANSIENT);
  }
  std::string r = s.substr(b0, b1 - b0);
  if (by_bytes) {
    // Bytes of a character cut at either end are blanks, as in Oracle:
    // the value keeps its length in bytes and stays whole UTF-8.
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    for (size_t i = 0; i < r.size() && cont((unsigned char)r[i]); ++i) r[i] = ' ';
    size_t lead = r.size();
    while (lead > 0 && cont((unsigned char)r[lead - 1])) --lead;
    if (lead > 0) {
      const unsigned char c = (unsigned char)r[lead - 1];
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (r.size() - (lead - 1) < need) std::fill(r.begin() + (std::ptrdiff_t)(lead - 1), r.end(), ' ');
    }
  }
  result_text(ctx, r);
}
void fn_substr(sqlite3_context* c, int n, sqlite3_value** v) { substr(c, n, v, false); }
void fn_substrb(sqlite3_context* c, int n, sqlite3_value** v) { substr(c, n, v, true); }

void fn_upper(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  result_text(ctx, map_case(text_of(v[0]), 0));
}
void fn_lower(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  result_text(ctx, map_case(text_of(v[0]), 1));
}
void fn_initcap(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  result_text(ctx, map_case(text_of(v[0]), 2));
}

void pad(sqlite3_context* ctx, int n, sqlite3_value** v, bool left) {
  for (int i = 0; i < n; ++i)
    if (is_null(v[i])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  int64_t width;
  if (!int_arg(ctx, v[1], &width)) return;
  std::string p = n > 2 ? text_of(v[2]) : " ";
  if (width < 1 || p.empty()) return sqlite3_result_null(ctx);
  if (width > 32767) width = 32767;
  size_t len = utf8_len(s);
  if ((int64_t)len >= width) return result_text(ctx, s.substr(0, utf8_off(s, (size_t)width)));
  std::vector<std::string> pc = utf8_chars(p);
  std::string fill;
  for (int64_t k = 0; k < width - (int64_t)len; ++k) fill += pc[(size_t)k % pc.size()];
  result_text(ctx, left ? fill + s : s + fill);
}
void fn_lpad(sqlite3_context* c, int n, sqlite3_value** v) { pad(c, n, v, true); }
void fn_rpad(sqlite3_context* c, int n, sqlite3_value** v) { pad(c, n, v, false); }

std::string trim_set(const std::string& s, const std::string& set, bool left, bool right) {
  std::vector<std::string> chars = utf8_chars(s);
  std::vector<std::string> st = utf8_chars(set);
  auto in_set = [&](const std::string& c) { return std::find(st.begin(), st.end(), c) != st.end(); };
  size_t a = 0, b = chars.size();
  if (left)
    while (a < b && in_set(chars[a])) ++a;
  if (right)
    while (b > a && in_set(chars[b - 1])) --b;
  std::string r;
  for (size_t i = a; i < b; ++i) r += chars[i];
  return r;
}

void fn_ltrim(sqlite3_context* ctx, int n, sqlite3_value** v) {
  if (is_null(v[0]) || (n > 1 && is_null(v[1]))) return sqlite3_result_null(ctx);
  result_text(ctx, trim_set(text_of(v[0]), n > 1 ? text_of(v[1]) : " ", true, false));
}
void fn_rtrim(sqlite3_context* ctx, int n, sqlite3_value** v) {
  if (is_null(v[0]) || (n > 1 && is_null(v[1]))) return sqlite3_result_null(ctx);
  result_text(ctx, trim_set(text_of(v[0]), n > 1 ? text_of(v[1]) : " ", false, true));
}
// ORA_TRIM(mode, char, s): mode 0 both, 1 leading, 2 trailing
void fn_trim(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(ctx);
  std::string c = text_of(v[1]);
  if (utf8_len(c) != 1) return raise(ctx, 30001);
  int mode = sqlite3_value_int(v[0]);
  result_text(ctx, trim_set(text_of(v[2]), c, mode != 2, mode != 1));
}

void fn_replace(sqlite3_context* ctx, int n, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  if (is_null(v[1])) return result_text(ctx, s);
  std::string from = text_of(v[1]);
  std::string to = (n > 2 && !is_null(v[2])) ? text_of(v[2]) : std::string();
  std::string r;
  size_t i = 0;
  for (;;) {
    size_t f = s.find(from, i);
    if (f == std::string::npos) break;
    r.append(s, i, f - i);
    r += to;
    i = f + from.size();
  }
  r.append(s, i, std::string::npos);
  result_text(ctx, r);
}

void fn_translate(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(ctx);
  std::vector<std::string> from = utf8_chars(text_of(v[1])), to = utf8_chars(text_of(v[2]));
  std::string r;
  for (const std::string& c : utf8_chars(text_of(v[0]))) {
    auto it = std::find(from.begin(), from.end(), c);
    if (it == from.end()) {
      r += c;
    } else {
      size_t k = (size_t)(it - from.begin());
      if (k < to.size()) r += to[k];
    }
  }
  result_text(ctx, r);
}

void fn_chr(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  int64_t n;
  if (!int_arg(ctx, v[0], &n)) return;
  if (n < 0 || n > 0xFFFFFFFFLL) return raise(ctx, 1428, std::to_string(n).c_str());
  // the character whose encoding in the database character set (UTF-8) is n
  std::string s;
  uint32_t u = (uint32_t)n;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char b = (unsigned char)(u >> shift);
    if (b || started || shift == 0) {
      s += (char)b;
      started = true;
    }
  }
  sqlite3_result_text(ctx, s.data(), (int)s.size(), SQLITE_TRANSIENT);
}

void fn_ascii(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  std::vector<std::string> c = utf8_chars(s);
  if (c.empty()) return sqlite3_result_null(ctx);
  uint32_t r = 0;
  for (unsigned char b : c[0]) r = (r << 8) | b;
  sqlite3_result_int64(ctx, r);
}

void fn_soundex(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  static const char codes[] = "01230120022455012623010202";  // A..Z
  std::string r;
  char last = 0;
  for (char ch : s) {
    unsigned char c = (unsigned char)std::toupper((unsigned char)ch);
    if (c < 'A' || c > 'Z') continue;
    char code = codes[c - 'A'];
    if (r.empty()) {
      r += (char)c;
      last = code;
      continue;
    }
    if (c == 'H' || c == 'W') continue;
    if (code != '0' && code != last) r += code;
    last = code;
    if (r.size() == 4) break;
  }
  if (r.empty()) return sqlite3_result_null(ctx);
  r.resize(4, '0');
  result_text(ctx, r);
}

void fn_rawtohex(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v[0]) == SQLITE_BLOB) return result_text(ctx, text_of(v[0]));
  // character data converts to RAW byte for byte
  std::string s = text_of(v[0]);
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    r += hex[c >> 4];
    r += hex[c & 15];
  }
  result_text(ctx, r);
}

bool hex_to_bytes(const std::string& h, std::string* out) {
  out->clear();
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  size_t i = 0;
  if (h.size() % 2) {  // odd length: a leading 0 is implied
    int a = val(h[0]);
    if (a < 0) return false;
    *out += (char)a;
    i = 1;
  }
  for (; i < h.size(); i += 2) {
    int a = val(h[i]), b = val(h[i + 1]);
    if (a < 0 || b < 0) return false;
    *out += (char)(a * 16 + b);
  }
  return true;
}

void fn_hextoraw(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v[0]) == SQLITE_BLOB) return sqlite3_result_value(ctx, v[0]);
  std::string b;
  if (!hex_to_bytes(text_of(v[0]), &b)) return raise(ctx, 1465);
  if (b.empty()) return sqlite3_result_null(ctx);
  sqlite3_result_blob(ctx, b.data(), (int)b.size(), SQLITE_TRANSIENT);
}

// ORA_ROWIDTOCHAR(rowid [, object]): a row's ROWID text, naming its table
// when the translation knows it ("OWNER.TABLE").
void fn_rowidtochar(sqlite3_context* ctx, int argc, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v[0]) == SQLITE_TEXT) return sqlite3_result_value(ctx, v[0]);
  char buf[32];
  const char* obj = argc > 1 ? reinterpret_cast<const char*>(sqlite3_value_text(v[1])) : nullptr;
  const size_t n = obj ? dl_rowid_text_of(sqlite3_value_int64(v[0]), obj, std::strlen(obj), buf)
                       : dl_rowid_text(sqlite3_value_int64(v[0]), buf);
  sqlite3_result_text(ctx, buf, (int)n, SQLITE_TRANSIENT);
}

// ORA_ROWID_KEY(value, object): the rowid a ROWID value stands for in the
// table object ("OWNER.TABLE"). A value that stands for no row there (a
// ROWID of another table) stays the text it is, which equals no rowid. An
// integer is a rowid already.
void fn_rowid_key(sqlite3_context* ctx, int, sqlite3_value** v) {
  const int type = sqlite3_value_type(v[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (type == SQLITE_INTEGER) return sqlite3_result_value(ctx, v[0]);
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
  const int len = sqlite3_value_bytes(v[0]);
  const char* obj = reinterpret_cast<const char*>(sqlite3_value_text(v[1]));
  int64_t rowid = 0;
  if (!text || !dl_rowid_key(text, static_cast<size_t>(len), obj ? obj : "", obj ? std::strlen(obj) : 0, &rowid))
    return sqlite3_result_value(ctx, v[0]);
  sqlite3_result_int64(ctx, rowid);
}

// ------------------------------------------------------- conversions

void fn_to_char(sqlite3_context* ctx, int n, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  DlSession* ses = session_of(ctx);
  DlDateTime dt;
  bool ts;
  if (is_datetime_text(v[0], &dt, &ts)) {
    std::string f;
    if (n > 1) {
      if (is_null(v[1])) return sqlite3_result_null(ctx);
      f = text_of(v[1]);
    } else {
      f = ses ? (ts ? ses->nls_timestamp_format : ses->nls_date_format) : "DD-MON-RR";
    }
    std::string out;
    if (int rc = dl::format_datetime(dt, f.data(), f.size(), &out)) return raise(ctx, rc);
    return result_text(ctx, out);
  }
  int t = sqlite3_value_type(v[0]);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
    if (n < 2) return result_text(ctx, text_of(v[0]));
    if (is_null(v[1])) return sqlite3_result_null(ctx);
    std::string f = text_of(v[1]), out;
    int rc = dl::format_number(sqlite3_value_double(v[0]), t == SQLITE_INTEGER, sqlite3_value_int64(v[0]),
                               f.data(), f.size(), &out);
    if (rc) return raise(ctx, rc);
    return result_text(ctx, out);
  }
  if (n > 1 && t == SQLITE_TEXT) {
    // TO_CHAR(char, fmt): the text must be a number for a number format
    Num num;
    if (!num_arg(ctx, v[0], &num)) return;
    std::string f = text_of(v[1]), out;
    int rc = dl::format_number(num.as_double(), num.is_int, num.i, f.data(), f.size(), &out);
    if (rc) return raise(ctx, rc);
    return result_text(ctx, out);
  }
  result_text(ctx, text_of(v[0]));
}

void fn_to_number(sqlite3_context* ctx, int n, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  int t = sqlite3_value_type(v[0]);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_result_value(ctx, v[0]);
  if (n > 1 && !is_null(v[1])) {
    std::string s = text_of(v[0]), f = text_of(v[1]);
    Num r;
    int kind = 0;
    if (int rc = dl::parse_number_fmt(s.data(), s.size(), f.data(), f.size(), &r.i, &r.d, &kind))
      return raise(ctx, rc);
    r.is_int = kind == 1;
    return result_num(ctx, r);
  }
  Num r;
  if (!num_arg(ctx, v[0], &r)) return;
  result_num(ctx, r);
}

void to_datetime(sqlite3_context* ctx, int n, sqlite3_value** v, bool want_ts) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  DlSession* ses = session_of(ctx);
  DlDateTime dt;
  bool ts;
  if (n < 2 && is_datetime_text(v[0], &dt, &ts)) {
    if (!want_ts) dt.nanos = 0;
    return result_datetime(ctx, dt, want_ts);
  }
  if (n > 1 && is_null(v[1])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  std::string f = n > 1 ? text_of(v[1])
                        : (ses ? (want_ts ? ses->nls_timestamp_format : ses->nls_date_format)
                               : (want_ts ? "DD-MON-RR HH.MI.SSXFF AM" : "DD-MON-RR"));
  bool frac = false;
  int rc = dl::parse_datetime(s.data(), s.size(), f.data(), f.size(), session_now(ses), &dt, &frac);
  if (rc) return raise(ctx, rc);
  if (!want_ts && frac) return raise(ctx, 1821);
  result_datetime(ctx, dt, want_ts);
}
void fn_to_date(sqlite3_context* c, int n, sqlite3_value** v) { to_datetime(c, n, v, false); }
void fn_to_timestamp(sqlite3_context* c, int n, sqlite3_value** v) { to_datetime(c, n, v, true); }

// A column default: its text as the user wrote it (for the dictionary),
// then the value, its translation.
void fn_default(sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, v[1]); }

// ------------------------------------------------------------- dates

void fn_sysdate(sqlite3_context* ctx, int, sqlite3_value**) {
  DlDateTime dt = session_now(session_of(ctx));
  dt.nanos = 0;
  result_datetime(ctx, dt, false);
}

void fn_systimestamp(sqlite3_context* ctx, int, sqlite3_value**) {
  result_datetime(ctx, session_now(session_of(ctx)), true);
}

void fn_user(sqlite3_context* ctx, int, sqlite3_value**) {
  DlSession* s = session_of(ctx);
  if (!s || s->user.empty()) return sqlite3_result_null(ctx);
  result_text(ctx, s->user);
}

// ORA_VIEW_ERRORS(owner, view): 1 when owner's view reading another
// schema would answer ORA-04063 now (its owner lost a grant it reads
// through, or an object it reads is gone), else 0. Its query is translated
// as its owner's, as a read of the view translates it.
void fn_view_errors(sqlite3_context* ctx, int, sqlite3_value** v) {
  DlSession* s = session_of(ctx);
  const std::string owner = text_of(v[0]), view = text_of(v[1]);
  DlSession::CrossView cv;
  if (!s || !s->cross_view || s->cross_view(s->table_columns_ctx, owner, view, &cv) != 1)
    return sqlite3_result_int(ctx, 0);
  DlStatement st;
  DlError err;
  const int rc = dl_translate(cv.query.data(), cv.query.size(), s, &st, &err, owner.c_str());
  sqlite3_result_int(ctx, rc == 942 || rc == 1031 || rc == 4063 || (rc == 0 && st.kind != DL_SELECT));
}

void fn_uid(sqlite3_context* ctx, int, sqlite3_value**) {
  // a stable number per user name
  DlSession* s = session_of(ctx);
  uint32_t h = 2166136261u;
  if (s)
    for (char c : s->user) h = (h ^ (unsigned char)c) * 16777619u;
  sqlite3_result_int64(ctx, 100 + h % 100000);
}

void fn_add_months(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  DlDateTime dt;
  if (!date_arg(ctx, v[0], &dt)) return;
  int64_t m;
  if (!int_arg(ctx, v[1], &m)) return;
  bool last = dt.day == dl::days_in_month(dt.year, dt.month);
  int64_t total = (int64_t)dt.year * 12 + (dt.month - 1) + m;
  if (total < 12 || total > 9999 * 12 + 11) return raise(ctx, 1841);
  dt.year = (int)(total / 12);
  dt.month = (int)(total % 12) + 1;
  int dim = dl::days_in_month(dt.year, dt.month);
  if (last || dt.day > dim) dt.day = dim;
  dt.nanos = 0;
  result_datetime(ctx, dt, false);
}

void fn_last_day(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  DlDateTime dt;
  if (!date_arg(ctx, v[0], &dt)) return;
  dt.day = dl::days_in_month(dt.year, dt.month);
  dt.nanos = 0;
  result_datetime(ctx, dt, false);
}

void fn_next_day(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  DlDateTime dt;
  if (!date_arg(ctx, v[0], &dt)) return;
  std::string d = map_case(text_of(v[1]), 0);
  static const char* const days[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
  int want = -1;
  for (int i = 0; i < 7; ++i) {
    if (d.size() >= 3 && std::strncmp(days[i], d.c_str(), d.size()) == 0) want = i;
  }
  if (want < 0) return raise(ctx, 1846);
  Instant in = dl::to_instant(dt);
  int64_t days_n = in.secs / 86400;
  int wd = (int)((days_n + 1) % 7);
  int delta = (want - wd + 7) % 7;
  if (delta == 0) delta = 7;
  in.secs += (int64_t)delta * 86400;
  in.nanos = 0;
  result_instant(ctx, in, false);
}

void fn_months_between(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  DlDateTime a, b;
  if (!date_arg(ctx, v[0], &a) || !date_arg(ctx, v[1], &b)) return;
  int months = (a.year - b.year) * 12 + (a.month - b.month);
  bool a_last = a.day == dl::days_in_month(a.year, a.month);
  bool b_last = b.day == dl::days_in_month(b.year, b.month);
  if (a.day == b.day || (a_last && b_last)) return sqlite3_result_int64(ctx, months);
  double sa = a.day + (a.hour * 3600 + a.minute * 60 + a.second) / 86400.0;
  double sb = b.day + (b.hour * 3600 + b.minute * 60 + b.second) / 86400.0;
  result_double(ctx, months + (sa - sb) / 31.0);
}

void fn_extract(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[1])) return sqlite3_result_null(ctx);
  std::string f = text_of(v[0]);
  DlDateTime dt;
  bool ts = false;
  if (!date_arg(ctx, v[1], &dt, &ts)) return;
  if (f == "YEAR") return sqlite3_result_int(ctx, dt.year);
  if (f == "MONTH") return sqlite3_result_int(ctx, dt.month);
  if (f == "DAY") return sqlite3_result_int(ctx, dt.day);
  if (!ts) return raise(ctx, 30076);  // time fields need a TIMESTAMP
  if (f == "HOUR") return sqlite3_result_int(ctx, dt.hour);
  if (f == "MINUTE") return sqlite3_result_int(ctx, dt.minute);
  if (f == "SECOND") {
    if (dt.nanos == 0) return sqlite3_result_int(ctx, dt.second);
    return result_double(ctx, dt.second + dt.nanos / 1e9);
  }
  raise(ctx, 1878);
}

// ---------------------------------------------------------- comparisons

void greatest_least(sqlite3_context* ctx, int n, sqlite3_value** v, int sign) {
  for (int i = 0; i < n; ++i)
    if (is_null(v[i])) return sqlite3_result_null(ctx);
  int best = 0;
  for (int i = 1; i < n; ++i) {
    bool ok;
    int c = compare_values(ctx, v[i], v[best], &ok);
    if (!ok) return;
    if (c * sign > 0) best = i;
  }
  // the result has the type of the first argument
  int t0 = sqlite3_value_type(v[0]);
  if ((t0 == SQLITE_INTEGER || t0 == SQLITE_FLOAT) && sqlite3_value_type(v[best]) == SQLITE_TEXT) {
    Num num;
    if (!num_arg(ctx, v[best], &num)) return;
    return result_num(ctx, num);
  }
  if (t0 == SQLITE_TEXT && sqlite3_value_type(v[best]) != SQLITE_TEXT) return result_text(ctx, text_of(v[best]));
  sqlite3_result_value(ctx, v[best]);
}
void fn_greatest(sqlite3_context* c, int n, sqlite3_value** v) { greatest_least(c, n, v, 1); }
void fn_least(sqlite3_context* c, int n, sqlite3_value** v) { greatest_least(c, n, v, -1); }

// DECODE's match: NULL matches NULL; the search converts to the type of the
// expression.
void fn_decode_eq(sqlite3_context* ctx, int, sqlite3_value** v) {
  bool a = is_null(v[0]), b = is_null(v[1]);
  if (a || b) return sqlite3_result_int(ctx, a && b);
  bool ok;
  int c = compare_values(ctx, v[0], v[1], &ok);
  if (!ok) return;
  sqlite3_result_int(ctx, c == 0);
}

// SYS_CONTEXT('USERENV', parameter) and USERENV(parameter): what a session
// of the stand-in can tell about itself.
void userenv(sqlite3_context* ctx, const std::string& param_in) {
  DlSession* ses = session_of(ctx);
  std::string p = map_case(param_in, 0);
  std::string user = ses ? ses->user : std::string();
  if (p == "SESSION_USER" || p == "CURRENT_USER" || p == "CURRENT_SCHEMA") return result_text(ctx, user);
  if (p == "SESSIONID" || p == "SID") {
    return sqlite3_result_int64(ctx, (int64_t)(((uintptr_t)sqlite3_context_db_handle(ctx) >> 4) % 1000000));
  }
  if (p == "LANGUAGE") return result_text(ctx, "AMERICAN_AMERICA.AL32UTF8");
  if (p == "LANG") return result_text(ctx, "US");
  if (p == "NLS_TERRITORY") return result_text(ctx, "AMERICA");
  if (p == "NLS_DATE_FORMAT") return result_text(ctx, ses ? ses->nls_date_format : "DD-MON-RR");
  if (p == "NLS_DATE_LANGUAGE") return result_text(ctx, "AMERICAN");
  if (p == "DB_NAME" || p == "INSTANCE_NAME" || p == "SERVICE_NAME") return result_text(ctx, "OCILITE");
  if (p == "ISDBA") return result_text(ctx, "FALSE");
  if (p == "TERMINAL" || p == "HOST" || p == "OS_USER" || p == "CLIENT_INFO" || p == "MODULE" ||
      p == "ACTION" || p == "CLIENT_IDENTIFIER" || p == "IP_ADDRESS")
    return sqlite3_result_null(ctx);
  raise(ctx, 2003);  // invalid USERENV parameter
}

void fn_sys_context(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  if (map_case(text_of(v[0]), 0) != "USERENV") return sqlite3_result_null(ctx);  // no other contexts exist
  userenv(ctx, text_of(v[1]));
}

void fn_userenv(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  userenv(ctx, text_of(v[0]));
}

// ---------------------------------------------------------------- misc

void fn_empty_clob(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_text(ctx, "", 0, SQLITE_STATIC); }
void fn_empty_blob(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_zeroblob(ctx, 0); }

void fn_sys_guid(sqlite3_context* ctx, int, sqlite3_value**) {
  unsigned char b[16];
  sqlite3_randomness(16, b);
  sqlite3_result_blob(ctx, b, 16, SQLITE_TRANSIENT);
}

// CAST(x AS NUMBER(p, s)): ORA_CAST_NUMBER(x, p, s); s = -127 for none
void fn_cast_number(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  if (!no_dates(ctx, v, 1)) return;
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  int p = sqlite3_value_int(v[1]), s = sqlite3_value_int(v[2]);
  if (s != -127) {
    if (!a.is_int || s < 0) {
      double r = dl::round_decimal(a.as_double(), s, false);
      a.is_int = false;
      a.d = r;
      if (r == std::trunc(r) && std::fabs(r) < 9007199254740992.0) {
        a.is_int = true;
        a.i = (int64_t)r;
      }
    }
    if (p > 0 && (a.is_int ? !whole_fits(a.i, p - s) : std::fabs(a.as_double()) >= ten_to(p - s)))
      return raise(ctx, 1438);
  }
  result_num(ctx, a);
}

// CAST(x AS VARCHAR2(n) / CHAR(n)): ORA_CAST_CHAR(x, n, is_char[, bytes]);
// n counts characters, or bytes of UTF-8 when bytes is 1 (a length of BYTE
// semantics, which the result is described with).
void fn_cast_char(sqlite3_context* ctx, int argc, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  std::string s;
  DlDateTime dt;
  bool ts;
  DlSession* ses = session_of(ctx);
  if (is_datetime_text(v[0], &dt, &ts)) {
    std::string f = ses ? (ts ? ses->nls_timestamp_format : ses->nls_date_format) : "DD-MON-RR";
    if (int rc = dl::format_datetime(dt, f.data(), f.size(), &s)) return raise(ctx, rc);
  } else {
    s = text_of(v[0]);
  }
  int64_t n = sqlite3_value_int64(v[1]);
  size_t len = argc > 3 && sqlite3_value_int(v[3]) ? s.size() : utf8_len(s);
  if ((int64_t)len > n) return raise(ctx, 25137);
  if (sqlite3_value_int(v[2]) && (int64_t)len < n) s.append((size_t)(n - (int64_t)len), ' ');
  result_text(ctx, s);
}

// CAST(x AS DATE / TIMESTAMP): ORA_CAST_DATETIME(x, ts)
void fn_cast_datetime(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  bool want_ts = sqlite3_value_int(v[1]) != 0;
  DlDateTime dt;
  bool ts;
  if (is_datetime_text(v[0], &dt, &ts)) {
    if (!want_ts) dt.nanos = 0;
    return result_datetime(ctx, dt, want_ts);
  }
  to_datetime(ctx, 1, v, want_ts);
}

// ---- column rules (CHECK constraints and triggers of translated tables)

// "OWNER"."TABLE"."COLUMN" as ORA-12899 names a column (no owner: none).
std::string column_path(sqlite3_value* owner, sqlite3_value* table, sqlite3_value* column) {
  return dl::column_path(text_of(owner), text_of(table), text_of(column));
}

void too_large(sqlite3_context* ctx, const std::string& where, int64_t len, int64_t max) {
  raise(ctx, 12899, (where + " (actual: " + std::to_string(len) + ", maximum: " + std::to_string(max) + ")").c_str());
}

// The length of a value (not NULL) in characters (by_char) or bytes.
int64_t value_len(sqlite3_value* v, bool by_char) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    // No copy: the text is read as the bytes it is (UTF-8, which the byte
    // count makes it first), not as a string, which SQLite would first copy
    // to give it a terminator (a bound value has none).
    const int n = sqlite3_value_bytes(v);
    if (!by_char) return n;
    const unsigned char* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
    int64_t len = 0;
    for (int i = 0; i < n; ++i) len += (p[i] & 0xC0) != 0x80;
    return len;
  }
  std::string s = text_of(v);
  return by_char ? (int64_t)utf8_len(s) : (int64_t)s.size();
}

// ORA_CHK_LEN(value, max, by_char, owner, table, column): a value of at most
// max characters (by_char) or bytes, else ORA-12899.
void fn_chk_len(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_int(ctx, 1);
  const int64_t max = sqlite3_value_int64(v[1]);
  const int64_t len = value_len(v[0], sqlite3_value_int(v[2]) != 0);
  if (len <= max) return sqlite3_result_int(ctx, 1);
  too_large(ctx, column_path(v[3], v[4], v[5]), len, max);
}

// Whether a number fits a column of precision p (0: any) and scale s: 0, or
// the error Oracle gives. number: the column is a NUMBER, whose magnitude
// stops below 1E126 whatever its precision: beyond that Oracle answers
// "numeric overflow" instead of storing a value it cannot give back.
int number_fit(const Num& a, int p, int s, bool number) {
  if (number && !a.is_int && !(std::fabs(a.d) < 1e126)) return 1426;
  if (p > 0) {
    if (a.is_int && s >= 0) {
      if (!whole_fits(a.i, p - s)) return 1438;
    } else if (std::fabs(dl::round_decimal(a.as_double(), s, false)) >= ten_to(p - s)) {
      return 1438;
    }
  }
  return 0;
}

// A number (or number text) that fits NUMBER(p, s) (number_fit), else the
// error.
void check_num(sqlite3_context* ctx, sqlite3_value** v, int p, int s, bool number) {
  // Every stored value passes here: a number is taken as it is, and only
  // text (a date's, or a number's to read) needs the general argument road.
  Num a;
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_NULL:
      return sqlite3_result_int(ctx, 1);
    case SQLITE_INTEGER:
      a.i = sqlite3_value_int64(v[0]);
      break;
    case SQLITE_FLOAT:
      a.is_int = false;
      a.d = sqlite3_value_double(v[0]);
      break;
    default:
      if (!no_dates(ctx, v, 1)) return;
      if (!num_arg(ctx, v[0], &a)) return;
      break;
  }
  if (int code = number_fit(a, p, s, number)) return raise(ctx, code);
  sqlite3_result_int(ctx, 1);
}

// ORA_CHK_NUM(value, precision, scale[, number]): check_num. Tables made
// before the fourth argument keep the three-argument check.
void fn_chk_num(sqlite3_context* ctx, int argc, sqlite3_value** v) {
  check_num(ctx, v, sqlite3_value_int(v[1]), sqlite3_value_int(v[2]), argc > 3);
}

// ORA_NUM_FIX(value, scale): what a NUMBER column with that scale keeps of
// a value an INSERT or UPDATE stores, the rounding its rules apply. The column's numeric
// affinity decides as it would for the stored value: a number, or a text it
// reads as one, that is not whole at the scale becomes ORA_ROUND(value,
// scale); anything else goes on as given (the CHECK judges it). A negative
// scale rounds whole numbers too: NUMBER(5,-2) keeps 1250 as 1300.
void fn_num_fix(sqlite3_context* ctx, int, sqlite3_value** v) {
  double r;
  // A whole number at a negative scale: rounded as ORA_ROUND rounds it, the
  // argument handed on as it came where that changes nothing.
  auto whole = [&](int64_t i, int scale) {
    Num n;
    n.i = i;
    if (scale >= 0 || (scale >= -18 && i % ipow10(-scale) == 0)) return sqlite3_result_value(ctx, v[0]);
    round_trunc_number(ctx, n, scale, false);
  };
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_FLOAT:
      r = sqlite3_value_double(v[0]);
      break;
    case SQLITE_TEXT: {
      // The affinity works on a copy: the argument stays as it came.
      sqlite3_value* a = sqlite3_value_dup(v[0]);
      if (!a) return sqlite3_result_error_nomem(ctx);
      const int kind = sqlite3_value_numeric_type(a);
      const int64_t i = sqlite3_value_int64(a);
      r = sqlite3_value_double(a);
      sqlite3_value_free(a);
      if (kind == SQLITE_INTEGER) return whole(i, sqlite3_value_int(v[1]));
      if (kind != SQLITE_FLOAT) return sqlite3_result_value(ctx, v[0]);
      break;
    }
    case SQLITE_INTEGER: {
      // Every integer stored into the column passes here: handed on as the
      // integer it is, without the general copy of a value.
      const int scale = sqlite3_value_int(v[1]);
      if (scale >= 0) return sqlite3_result_int64(ctx, sqlite3_value_int64(v[0]));
      return whole(sqlite3_value_int64(v[0]), scale);
    }
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    default:
      return sqlite3_result_value(ctx, v[0]);
  }
  const double rounded = dl::round_decimal(r, sqlite3_value_int(v[1]), false);
  // ORA_ROUND's result as the column would compare it with the value.
  double kept = rounded;
  if (std::isfinite(rounded) && !(rounded == std::trunc(rounded) && std::fabs(rounded) < 9007199254740992.0)) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15g", rounded);
    kept = std::strtod(buf, nullptr);
  }
  if (std::isfinite(rounded) && kept == r) return sqlite3_result_value(ctx, v[0]);
  result_double(ctx, rounded);
}

// The bytes of a RAW value (not NULL), or of hex text; -1 (having raised
// ORA-01465) for text that is not hex.
int64_t raw_len(sqlite3_context* ctx, sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_BLOB) return sqlite3_value_bytes(v);
  std::string b;
  if (!hex_to_bytes(text_of(v), &b)) {
    raise(ctx, 1465);
    return -1;
  }
  return (int64_t)b.size();
}

// ORA_CHK_RAW(value, max, owner, table, column): at most max bytes (max 0:
// any), else ORA-12899.
void fn_chk_raw(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_int(ctx, 1);
  const int64_t len = raw_len(ctx, v[0]);
  if (len < 0) return;
  const int64_t max = sqlite3_value_int64(v[1]);
  if (max <= 0 || len <= max) return sqlite3_result_int(ctx, 1);
  too_large(ctx, column_path(v[2], v[3], v[4]), len, max);
}

// Column rules of tables made from now on: a test in plain SQL that passes
// the usual values, and the check function for the others, as in
//   "S" VARCHAR2(32) CHECK (ORA_BYTES("S") <= 32 OR
//                           ORA_CHK_LEN("S", ORA_RULE('32 0 "OWNER"."T"."S"')))
// SQLite evaluates the constant arguments of a CHECK's functions once per
// execution of the statement, that is once per inserted row, whether the
// function is called or not, and keeps a register for each; a constant
// that calls a function is evaluated where it stands, when reached. So the
// check function takes its arguments as one text, in ORA_RULE: a row whose
// values pass the plain tests pays for those alone.

// The bytes of a value of the type counted; more than any column holds for
// a value of another type (the check function's to judge), NULL for NULL.
void bytes_of(sqlite3_context* ctx, sqlite3_value* v, int counted) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return;
  if (type == counted) return sqlite3_result_int(ctx, sqlite3_value_bytes(v));
  sqlite3_result_int64(ctx, std::numeric_limits<int64_t>::max());
}

// ORA_BYTES(value): the bytes of a text (bytes_of); anything else, a
// blob's hex say, is left to the check function. Characters never
// outnumber bytes: it bounds a length in either semantics.
void fn_bytes(sqlite3_context* ctx, int, sqlite3_value** v) { bytes_of(ctx, v[0], SQLITE_TEXT); }

// ORA_CHARS(value): the characters of a text, counted as ORA_CHK_LEN
// counts them; otherwise as ORA_BYTES. The second test of a column of
// character semantics, for a text of more bytes than characters allowed.
void fn_chars(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_TEXT) return sqlite3_result_int64(ctx, value_len(v[0], true));
  fn_bytes(ctx, 1, v);
}

// ORA_RAW_BYTES(value): ORA_BYTES of a blob; anything else (hex text) is
// the check function's to read.
void fn_raw_bytes(sqlite3_context* ctx, int, sqlite3_value** v) { bytes_of(ctx, v[0], SQLITE_BLOB); }

// ORA_RULE(text): the text, as a value SQLite does not compute ahead.
void fn_rule(sqlite3_context* ctx, int, sqlite3_value** v) { sqlite3_result_value(ctx, v[0]); }

// A rule's text: whole numbers separated by blanks, then (after one blank)
// the column's path for the message.
struct Rule {
  int64_t n[3] = {};
  const char* where = "";
};

Rule parse_rule(sqlite3_value* v, int numbers) {
  Rule r;
  const char* p = (const char*)sqlite3_value_text(v);
  if (!p) p = "";
  // Read by hand: strtoll's locale and checks cost more than the check.
  for (int i = 0; i < numbers; ++i) {
    const bool minus = *p == '-';
    if (minus) ++p;
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
    r.n[i] = minus ? -n : n;
    if (*p == ' ') ++p;
  }
  r.where = p;
  return r;
}

// ORA_CHK_LEN(value, ORA_RULE('max by_char path')); by_char above 1: in
// characters, and at most that many bytes.
void fn_chk_len_rule(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_int(ctx, 1);
  const Rule r = parse_rule(v[1], 2);
  const int64_t len = value_len(v[0], r.n[1] != 0);
  if (len > r.n[0]) return too_large(ctx, r.where, len, r.n[0]);
  if (r.n[1] > 1) {
    const int64_t bytes = value_len(v[0], false);
    if (bytes > r.n[1]) return too_large(ctx, r.where, bytes, r.n[1]);
  }
  sqlite3_result_int(ctx, 1);
}

// ORA_CHK_RAW(value, ORA_RULE('max path'))
void fn_chk_raw_rule(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_int(ctx, 1);
  const int64_t len = raw_len(ctx, v[0]);
  if (len < 0) return;
  const Rule r = parse_rule(v[1], 1);
  if (r.n[0] <= 0 || len <= r.n[0]) return sqlite3_result_int(ctx, 1);
  too_large(ctx, r.where, len, r.n[0]);
}

// ORA_CHK_NUM(value, ORA_RULE('precision scale number'))
void fn_chk_num_rule(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_int(ctx, 1);
  const Rule r = parse_rule(v[1], 3);
  check_num(ctx, v, (int)r.n[0], (int)r.n[1], r.n[2] != 0);
}

// ORA_IS_DATETIME(value, ts[, scale]): already in the stored form of the
// column type, a TIMESTAMP's fraction within the column's precision (a
// bound or computed timestamp carries nanoseconds: the column keeps what
// its precision holds).
void fn_is_datetime(sqlite3_context* ctx, int n, sqlite3_value** v) {
  DlDateTime dt;
  bool ts;
  bool ok = is_datetime_text(v[0], &dt, &ts) && ts == (sqlite3_value_int(v[1]) != 0);
  if (ok && ts && n > 2) {
    const int scale = sqlite3_value_int(v[2]);
    if (scale >= 0 && scale < 9) ok = dt.nanos % ipow10(9 - scale) == 0;
  }
  sqlite3_result_int(ctx, ok);
}

// ORA_TO_DATETIME(value, ts, scale): the stored form for a DATE/TIMESTAMP column
void fn_to_datetime(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(ctx);
  bool want_ts = sqlite3_value_int(v[1]) != 0;
  int scale = sqlite3_value_int(v[2]);
  DlDateTime dt;
  bool ts;
  if (!is_datetime_text(v[0], &dt, &ts)) {
    if (sqlite3_value_type(v[0]) != SQLITE_TEXT) return raise(ctx, 932, want_ts ? "expected TIMESTAMP got NUMBER" : "expected DATE got NUMBER");
    DlSession* ses = session_of(ctx);
    std::string s = text_of(v[0]);
    // The driver's own text of a value (a TIMESTAMP(3) reads as
    // "2024-12-31 23:59:59.500") is taken back as it was written.
    if (!dl_datetime_parse_given(s.data(), s.size(), &dt, &ts)) {
      std::string f = ses ? (want_ts ? ses->nls_timestamp_format : ses->nls_date_format) : "DD-MON-RR";
      bool frac;
      if (int rc = dl::parse_datetime(s.data(), s.size(), f.data(), f.size(), session_now(ses), &dt, &frac))
        return raise(ctx, rc);
    }
  }
  if (!want_ts) {
    dt.nanos = 0;
  } else if (scale >= 0 && scale < 9) {
    // fractional seconds rounded to the column's precision
    int64_t unit = ipow10(9 - scale);
    int64_t ns = (dt.nanos + unit / 2) / unit * unit;
    Instant in = dl::to_instant(dt);
    in.nanos = 0;
    if (ns >= 1000000000) {
      in.secs += 1;
      ns -= 1000000000;
    }
    dt = dl::from_instant(in);
    dt.nanos = (int)ns;
  }
  result_datetime(ctx, dt, want_ts);
}

// ------------------------------------------------ the driver's package

void fn_left(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  int64_t n;
  if (!int_arg(ctx, v[1], &n)) return;
  if (n <= 0) return sqlite3_result_null(ctx);
  result_text(ctx, s.substr(0, utf8_off(s, (size_t)n)));
}

void fn_right(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  int64_t n;
  if (!int_arg(ctx, v[1], &n)) return;
  if (n <= 0) return sqlite3_result_null(ctx);
  size_t len = utf8_len(s);
  if ((size_t)n >= len) return result_text(ctx, s);
  result_text(ctx, s.substr(utf8_off(s, len - (size_t)n)));
}

void fn_repeat(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]);
  int64_t n;
  if (!int_arg(ctx, v[1], &n)) return;
  if (n <= 0 || s.empty()) return sqlite3_result_null(ctx);
  if ((int64_t)s.size() * n > 32767) return raise(ctx, 1489);
  std::string r;
  for (int64_t i = 0; i < n; ++i) r += s;
  result_text(ctx, r);
}

// INSERT_STRING(s, start, length, replacement)
void fn_insert_string(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(ctx);
  std::string s = text_of(v[0]), r = is_null(v[3]) ? std::string() : text_of(v[3]);
  int64_t start, len;
  if (!int_arg(ctx, v[1], &start) || !int_arg(ctx, v[2], &len)) return;
  if (start < 1 || len < 0) return sqlite3_result_null(ctx);
  size_t n = utf8_len(s);
  size_t a = utf8_off(s, std::min<size_t>((size_t)start - 1, n));
  size_t b = utf8_off(s, std::min<size_t>((size_t)(start - 1 + len), n));
  result_text(ctx, s.substr(0, a) + r + s.substr(b));
}

// LOCATE(search, s [, start]): position of search in s
void fn_locate(sqlite3_context* ctx, int n, sqlite3_value** v) {
  sqlite3_value* args[3] = {v[1], v[0], n > 2 ? v[2] : nullptr};
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(ctx);
  instr(ctx, n, args, false);
}

int64_t tsi_seconds(const std::string& unit) {
  if (unit == "SQL_TSI_SECOND") return 1;
  if (unit == "SQL_TSI_MINUTE") return 60;
  if (unit == "SQL_TSI_HOUR") return 3600;
  if (unit == "SQL_TSI_DAY") return 86400;
  if (unit == "SQL_TSI_WEEK") return 7 * 86400;
  return 0;
}

void fn_timestampadd(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(ctx);
  std::string unit = map_case(text_of(v[0]), 0);
  int64_t n;
  if (!int_arg(ctx, v[1], &n)) return;
  DlDateTime dt;
  bool ts = false;
  if (!date_arg(ctx, v[2], &dt, &ts)) return;
  int64_t months = unit == "SQL_TSI_MONTH" ? n : unit == "SQL_TSI_QUARTER" ? 3 * n : unit == "SQL_TSI_YEAR" ? 12 * n : 0;
  if (months) {
    int64_t total = (int64_t)dt.year * 12 + dt.month - 1 + months;
    if (total < 12 || total > 9999 * 12 + 11) return raise(ctx, 1841);
    dt.year = (int)(total / 12);
    dt.month = (int)(total % 12) + 1;
    dt.day = std::min(dt.day, dl::days_in_month(dt.year, dt.month));
    return result_datetime(ctx, dt, ts);
  }
  if (unit == "SQL_TSI_FRAC_SECOND") {
    // ODBC counts fractions of a second in billionths.
    Instant in = dl::to_instant(dt);
    const int64_t carry = n / 1000000000;
    int64_t ns = in.nanos + n % 1000000000;
    in.secs += carry + (ns < 0 ? -1 : ns >= 1000000000 ? 1 : 0);
    in.nanos = (int32_t)(ns < 0 ? ns + 1000000000 : ns >= 1000000000 ? ns - 1000000000 : ns);
    return result_instant(ctx, in, true);
  }
  int64_t secs = tsi_seconds(unit);
  if (!secs) return raise(ctx, 1428, unit.c_str());
  Instant in = dl::to_instant(dt);
  int64_t moved;
  if (__builtin_mul_overflow(n, secs, &moved) || __builtin_add_overflow(in.secs, moved, &in.secs))
    return raise(ctx, 1841);
  result_instant(ctx, in, ts);
}

void fn_timestampdiff(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(ctx);
  std::string unit = map_case(text_of(v[0]), 0);
  DlDateTime a, b;
  if (!date_arg(ctx, v[1], &a) || !date_arg(ctx, v[2], &b)) return;
  if (unit == "SQL_TSI_MONTH" || unit == "SQL_TSI_QUARTER" || unit == "SQL_TSI_YEAR") {
    int64_t m = ((int64_t)b.year * 12 + b.month) - ((int64_t)a.year * 12 + a.month);
    // a partial month does not count; from one month's last day to
    // another's is whole months, as MONTHS_BETWEEN has it (January 31st
    // and a month are February 29th)
    if (a.day == dl::days_in_month(a.year, a.month) && b.day == dl::days_in_month(b.year, b.month)) b.day = a.day;
    bool b_later = std::make_tuple(b.day, b.hour, b.minute, b.second, b.nanos) >=
                   std::make_tuple(a.day, a.hour, a.minute, a.second, a.nanos);
    if (m > 0 && !b_later) --m;
    else if (m < 0 && b_later && std::make_tuple(b.day, b.hour, b.minute, b.second, b.nanos) !=
                                     std::make_tuple(a.day, a.hour, a.minute, a.second, a.nanos))
      ++m;
    int64_t div = unit == "SQL_TSI_MONTH" ? 1 : unit == "SQL_TSI_QUARTER" ? 3 : 12;
    return sqlite3_result_int64(ctx, m / div);
  }
  Instant ia = dl::to_instant(a), ib = dl::to_instant(b);
  if (unit == "SQL_TSI_FRAC_SECOND") {
    // billionths of a second, as ODBC counts them
    int64_t ns;
    if (__builtin_mul_overflow(ib.secs - ia.secs, int64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, int64_t{ib.nanos - ia.nanos}, &ns))
      return raise(ctx, 1426);
    return sqlite3_result_int64(ctx, ns);
  }
  int64_t secs = tsi_seconds(unit);
  if (!secs) return raise(ctx, 1428, unit.c_str());
  int64_t d = ib.secs - ia.secs;
  if (d < 0 && ib.nanos > ia.nanos) ++d;
  else if (d > 0 && ib.nanos < ia.nanos) --d;
  sqlite3_result_int64(ctx, d / secs);
}

// ---------------------------------------------------------- aggregates

struct VarState {
  int64_t n;
  double mean;
  double m2;
};

void agg_var_step(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (is_null(v[0])) return;
  VarState* s = (VarState*)sqlite3_aggregate_context(ctx, sizeof(VarState));
  if (!s) return sqlite3_result_error_nomem(ctx);
  Num a;
  if (!num_arg(ctx, v[0], &a)) return;
  double x = a.as_double();
  s->n++;
  double d = x - s->mean;
  s->mean += d / (double)s->n;
  s->m2 += d * (x - s->mean);
}

void agg_var_final(sqlite3_context* ctx, bool stddev) {
  VarState* s = (VarState*)sqlite3_aggregate_context(ctx, 0);
  if (!s || s->n == 0) return sqlite3_result_null(ctx);
  double var = s->n == 1 ? 0.0 : s->m2 / (double)(s->n - 1);
  result_double(ctx, stddev ? std::sqrt(var) : var);
}
void agg_stddev_final(sqlite3_context* c) { agg_var_final(c, true); }
void agg_variance_final(sqlite3_context* c) { agg_var_final(c, false); }

// ORA_RAISE(code [, arg]): fails the statement with an Oracle error.
void fn_raise(sqlite3_context* ctx, int n, sqlite3_value** v) {
  std::string arg = n > 1 ? text_of(v[1]) : std::string();
  raise(ctx, sqlite3_value_int(v[0]), n > 1 ? arg.c_str() : nullptr);
}

// ORA_NEXTVAL(schema, name) / ORA_CURRVAL(schema, name)
// Steps the sequence: false once the error is the call's result.
bool seq_next(sqlite3_context* ctx, const std::string& schema, const std::string& name, int64_t* out) {
  std::string tab = (schema == "main" ? std::string("main") : "\"" + schema + "\"") + ".\"ORA$SEQ\"";
  std::string display = (schema == "main" ? std::string() : schema + ".") + name;
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* q = nullptr;
  std::string sql = "SELECT \"NEXTV\", \"INCR\", \"MINV\", \"MAXV\", \"CYC\" FROM " + tab + " WHERE \"NAME\" = ?1";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
    sqlite3_finalize(q);
    raise(ctx, 2289);
    return false;
  }
  sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(q) != SQLITE_ROW) {
    sqlite3_finalize(q);
    raise(ctx, 2289);
    return false;
  }
  int64_t cur = sqlite3_column_int64(q, 0), incr = sqlite3_column_int64(q, 1);
  int64_t minv = sqlite3_column_int64(q, 2), maxv = sqlite3_column_int64(q, 3);
  bool cyc = sqlite3_column_int(q, 4) != 0;
  sqlite3_finalize(q);
  DlSession* ses = session_of(ctx);
  // The schema's NEXTV is the sequence's first number; the numbers handed out
  // go on in the store outside transactions.
  std::string store_err;
  const int stepped =
      dl::seq_step(db, schema, name, dl::SeqDef{cur, incr, minv, maxv, cyc}, &cur, &store_err);
  if (stepped == 8004) return raise(ctx, 8004, display.c_str()), false;
  if (stepped < 0) return sqlite3_result_error(ctx, store_err.c_str(), -1), false;
  if (stepped == 1) {
    if (ses) ses->currval[schema + "." + name] = cur;
    *out = cur;
    return true;
  }
  if (cur > maxv || cur < minv) return raise(ctx, 8004, display.c_str()), false;
  // NEXTV is the value the next call hands out; past the range it makes
  // that call fail (or wraps with CYCLE).
  int64_t next;
  if (add_overflow(cur, incr, &next)) next = incr > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  if (cyc && (next > maxv || next < minv)) next = incr > 0 ? minv : maxv;
  sql = "UPDATE " + tab + " SET \"NEXTV\" = ?1 WHERE \"NAME\" = ?2";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
    sqlite3_finalize(q);
    sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    return false;
  }
  sqlite3_bind_int64(q, 1, next);
  sqlite3_bind_text(q, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(q);
  sqlite3_finalize(q);
  if (rc != SQLITE_DONE) return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1), false;
  if (ses) ses->currval[schema + "." + name] = cur;
  *out = cur;
  return true;
}

// ORA_NEXTVAL(schema, name[, place, count]): with a place, one of the
// count references a row makes to the sequence (NEXTVAL or CURRVAL),
// which all give the row's number whatever order SQLite calls them in: a
// reference that has already given it begins the next row.
void fn_nextval(sqlite3_context* ctx, int n, sqlite3_value** v) {
  const std::string schema = text_of(v[0]), name = text_of(v[1]);
  int64_t cur = 0;
  DlSession* ses = session_of(ctx);
  if (n < 4 || !ses) {
    if (seq_next(ctx, schema, name, &cur)) sqlite3_result_int64(ctx, cur);
    return;
  }
  const int64_t place = sqlite3_value_int64(v[2]), count = sqlite3_value_int64(v[3]);
  if (count < 1 || place < 0 || place >= count) return raise(ctx, 2287);
  DlSession::SeqRow& row = ses->seq_rows[schema + "." + name];
  if (row.given.size() != (size_t)count || row.given[(size_t)place]) {
    if (!seq_next(ctx, schema, name, &cur)) {
      ses->seq_rows.erase(schema + "." + name);
      return;
    }
    row.value = cur;
    row.given.assign((size_t)count, false);
  }
  row.given[(size_t)place] = true;
  ses->currval[schema + "." + name] = row.value;
  sqlite3_result_int64(ctx, row.value);
}

// ORA_SEQ_FORGET(schema, name): CREATE SEQUENCE starts the sequence from its
// definition, whatever an earlier one of the name handed out.
void fn_seq_forget(sqlite3_context* ctx, int, sqlite3_value** v) {
  std::string err;
  if (dl::seq_forget(sqlite3_context_db_handle(ctx), text_of(v[0]), text_of(v[1]), &err) < 0)
    return sqlite3_result_error(ctx, err.c_str(), -1);
  sqlite3_result_null(ctx);
}

void fn_currval(sqlite3_context* ctx, int, sqlite3_value** v) {
  std::string schema = text_of(v[0]), name = text_of(v[1]);
  DlSession* ses = session_of(ctx);
  auto it = ses ? ses->currval.find(schema + "." + name) : decltype(ses->currval.end()){};
  if (!ses || it == ses->currval.end()) {
    std::string display = (schema == "main" ? std::string() : schema + ".") + name;
    return raise(ctx, 8002, display.c_str());
  }
  sqlite3_result_int64(ctx, it->second);
}

// ORA_CTAS(oracle text): CREATE TABLE ... AS SELECT run from inside one
// SQLite statement, so that DDL text executed as it is still keeps the
// query's Oracle types.
void fn_ctas(sqlite3_context* ctx, int, sqlite3_value** v) {
  DlSession* ses = session_of(ctx);
  std::string text = text_of(v[0]);
  DlStatement st;
  DlError err;
  int rc = dl_translate(text.data(), text.size(), ses, &st, &err);
  if (rc == 0 && st.ctas_table.empty()) rc = dl_set_error(&err, 900);
  if (rc == 0) rc = dl_exec_ddl(sqlite3_context_db_handle(ctx), &st, ses, &err);
  if (rc) {
    char buf[600];
    std::snprintf(buf, sizeof buf, "ORA-%05d: %s", rc, err.message);
    return sqlite3_result_error(ctx, buf, -1);
  }
  sqlite3_result_null(ctx);
}

// ORA_ONE: the value of a scalar subquery's only row.
struct OneState {
  int64_t n;
  sqlite3_value* v;
};

void agg_one_step(sqlite3_context* ctx, int, sqlite3_value** v) {
  OneState* s = (OneState*)sqlite3_aggregate_context(ctx, sizeof(OneState));
  if (!s) return sqlite3_result_error_nomem(ctx);
  if (++s->n > 1) return raise(ctx, 1427);
  s->v = sqlite3_value_dup(v[0]);
  if (!s->v) sqlite3_result_error_nomem(ctx);
}

void agg_one_final(sqlite3_context* ctx) {
  OneState* s = (OneState*)sqlite3_aggregate_context(ctx, 0);
  if (!s || !s->v) return sqlite3_result_null(ctx);
  sqlite3_result_value(ctx, s->v);
  sqlite3_value_free(s->v);
  s->v = nullptr;
}

// Collation of DATE and TIMESTAMP columns: a missing fraction is zero, and
// text in the session's date format (Oracle's implicit conversion of a
// string compared with a date) compares as the date it names.
int compare_dt_text(const char* x, int na, const char* y, int nb) {
  int n = std::min(na, nb);
  int c = std::memcmp(x, y, (size_t)n);
  if (c) return c;
  // the longer one continues; ".000000000" counts as nothing
  const char* rest = na > nb ? x + n : y + n;
  int rn = na > nb ? na - n : nb - n;
  for (int i = 0; i < rn; ++i) {
    if (rest[i] != '0' && rest[i] != '.') return na > nb ? 1 : -1;
  }
  return 0;
}

int collate_dt(void* ses_ptr, int na, const void* a, int nb, const void* b) {
  const char* x = (const char*)a;
  const char* y = (const char*)b;
  DlDateTime dx, dy;
  bool ts;
  bool cx = dl_datetime_parse(x, (size_t)na, &dx, &ts);
  bool cy = dl_datetime_parse(y, (size_t)nb, &dy, &ts);
  if (cx != cy) {
    // one side is not in the stored form: read it with the session's format
    DlSession* ses = *static_cast<DlSession* const*>(ses_ptr);
    const char* t = cx ? y : x;
    int tn = cx ? nb : na;
    std::string fmt = ses ? ses->nls_date_format : "DD-MON-RR";
    DlDateTime dt;
    bool frac = false, given_ts = false;
    if (dl_datetime_parse_given(t, (size_t)tn, &dt, &given_ts) ||
        dl::parse_datetime(t, (size_t)tn, fmt.data(), fmt.size(), session_now(ses), &dt, &frac) == 0) {
      char buf[40];
      size_t len = dl_datetime_text(&dt, given_ts, buf);
      return cx ? compare_dt_text(x, na, buf, (int)len) : compare_dt_text(buf, (int)len, y, nb);
    }
  }
  return compare_dt_text(x, na, y, nb);
}

// ------------------------------------------------------------ registry

enum : unsigned { PURE = 1, SESSION = 2 };

struct FnReg {
  const char* name;
  int nargs;  // -1: any
  unsigned flags;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

constexpr FnReg kScalars[] = {
    {"ORA_ADD", 2, PURE, fn_add},
    {"ORA_SUB", 2, PURE, fn_sub},
    {"ORA_MUL", 2, PURE, fn_mul},
    {"ORA_DIV", 2, PURE, fn_div},
    {"ORA_NEG", 1, PURE, fn_neg},
    {"ORA_CONCAT", -1, PURE, fn_concat},
    {"ORA_ABS", 1, PURE, fn_abs},
    {"ORA_ACOS", 1, PURE, fn_acos},
    {"ORA_ASIN", 1, PURE, fn_asin},
    {"ORA_ATAN", 1, PURE, fn_math1<d_atan>},
    {"ORA_ATAN2", 2, PURE, fn_atan2},
    {"ORA_COS", 1, PURE, fn_math1<d_cos>},
    {"ORA_COSH", 1, PURE, fn_math1<d_cosh>},
    {"ORA_SIN", 1, PURE, fn_math1<d_sin>},
    {"ORA_SINH", 1, PURE, fn_math1<d_sinh>},
    {"ORA_TAN", 1, PURE, fn_math1<d_tan>},
    {"ORA_TANH", 1, PURE, fn_math1<d_tanh>},
    {"ORA_EXP", 1, PURE, fn_math1<d_exp>},
    {"ORA_LN", 1, PURE, fn_ln},
    {"ORA_LOG", 2, PURE, fn_log},
    {"ORA_SQRT", 1, PURE, fn_sqrt},
    {"ORA_POWER", 2, PURE, fn_power},
    {"ORA_MOD", 2, PURE, fn_mod},
    {"ORA_REMAINDER", 2, PURE, fn_remainder},
    {"ORA_SIGN", 1, PURE, fn_sign},
    {"ORA_CEIL", 1, PURE, fn_ceil},
    {"ORA_FLOOR", 1, PURE, fn_floor},
    {"ORA_ROUND", 1, PURE, fn_round},
    {"ORA_ROUND", 2, PURE, fn_round},
    {"ORA_TRUNC", 1, PURE, fn_trunc},
    {"ORA_TRUNC", 2, PURE, fn_trunc},
    {"ORA_BITAND", 2, PURE, fn_bitand},
    {"ORA_LENGTH", 1, PURE, fn_length},
    {"ORA_LENGTHB", 1, PURE, fn_lengthb},
    {"ORA_VSIZE", 1, PURE, fn_vsize},
    {"ORA_INSTR", -1, PURE, fn_instr},
    {"ORA_INSTRB", -1, PURE, fn_instrb},
    {"ORA_SUBSTR", -1, PURE, fn_substr},
    {"ORA_SUBSTRB", -1, PURE, fn_substrb},
    {"ORA_UPPER", -1, PURE, fn_upper},
    {"ORA_LOWER", -1, PURE, fn_lower},
    {"ORA_INITCAP", -1, PURE, fn_initcap},
    {"ORA_LPAD", -1, PURE, fn_lpad},
    {"ORA_RPAD", -1, PURE, fn_rpad},
    {"ORA_LTRIM", -1, PURE, fn_ltrim},
    {"ORA_RTRIM", -1, PURE, fn_rtrim},
    {"ORA_TRIM", 3, PURE, fn_trim},
    {"ORA_REPLACE", -1, PURE, fn_replace},
    {"ORA_TRANSLATE", 3, PURE, fn_translate},
    {"ORA_CHR", 1, PURE, fn_chr},
    {"ORA_ASCII", 1, PURE, fn_ascii},
    {"ORA_SOUNDEX", 1, PURE, fn_soundex},
    {"ORA_RAWTOHEX", 1, PURE, fn_rawtohex},
    {"ORA_HEXTORAW", 1, PURE, fn_hextoraw},
    {"ORA_ROWIDTOCHAR", 1, PURE, fn_rowidtochar},
    {"ORA_ROWIDTOCHAR", 2, PURE, fn_rowidtochar},
    {"ORA_ROWID_KEY", 2, PURE, fn_rowid_key},
    {"ORA_TO_CHAR", -1, SESSION, fn_to_char},
    {"ORA_TO_NUMBER", -1, PURE, fn_to_number},
    {"ORA_TO_DATE", -1, SESSION, fn_to_date},
    {"ORA_TO_TIMESTAMP", -1, SESSION, fn_to_timestamp},
    {"ORA_SYSDATE", 0, SESSION, fn_sysdate},
    {"ORA_SYSTIMESTAMP", 0, SESSION, fn_systimestamp},
    {"ORA_USER", 0, SESSION, fn_user},
    {"ORA_UID", 0, SESSION, fn_uid},
    {"ORA_VIEW_ERRORS", 2, SESSION, fn_view_errors},
    {"ORA_ADD_MONTHS", 2, SESSION, fn_add_months},
    {"ORA_LAST_DAY", 1, SESSION, fn_last_day},
    {"ORA_NEXT_DAY", 2, SESSION, fn_next_day},
    {"ORA_MONTHS_BETWEEN", 2, SESSION, fn_months_between},
    {"ORA_EXTRACT", 2, SESSION, fn_extract},
    {"ORA_GREATEST", -1, PURE, fn_greatest},
    {"ORA_LEAST", -1, PURE, fn_least},
    {"ORA_DECODE_EQ", 2, PURE, fn_decode_eq},
    {"ORA_EMPTY_CLOB", 0, PURE, fn_empty_clob},
    {"ORA_EMPTY_BLOB", 0, PURE, fn_empty_blob},
    {"ORA_SYS_GUID", 0, 0, fn_sys_guid},
    {"ORA_CAST_NUMBER", 3, PURE, fn_cast_number},
    {"ORA_CAST_CHAR", 3, SESSION, fn_cast_char},
    {"ORA_CAST_CHAR", 4, SESSION, fn_cast_char},
    {"ORA_CAST_DATETIME", 2, SESSION, fn_cast_datetime},
    {"ORA_CHK_LEN", 6, PURE, fn_chk_len},
    {"ORA_CHK_NUM", 3, PURE, fn_chk_num},
    {"ORA_CHK_NUM", 4, PURE, fn_chk_num},
    {"ORA_NUM_FIX", 2, PURE, fn_num_fix},
    {"ORA_CHK_RAW", 5, PURE, fn_chk_raw},
    {"ORA_CHK_LEN", 2, PURE, fn_chk_len_rule},
    {"ORA_CHK_NUM", 2, PURE, fn_chk_num_rule},
    {"ORA_CHK_RAW", 2, PURE, fn_chk_raw_rule},
    {"ORA_RULE", 1, PURE, fn_rule},
    {"ORA_BYTES", 1, PURE, fn_bytes},
    {"ORA_CHARS", 1, PURE, fn_chars},
    {"ORA_RAW_BYTES", 1, PURE, fn_raw_bytes},
    {"ORA_IS_DATETIME", 2, PURE, fn_is_datetime},
    {"ORA_IS_DATETIME", 3, PURE, fn_is_datetime},
    {"ORA_TO_DATETIME", 3, SESSION, fn_to_datetime},
    {"ORA_COT", 1, PURE, fn_math1<d_cot>},
    {"ORA_DEGREES", 1, PURE, fn_math1<d_degrees>},
    {"ORA_RADIANS", 1, PURE, fn_math1<d_radians>},
    {"ORA_LEFT", 2, PURE, fn_left},
    {"ORA_RIGHT", 2, PURE, fn_right},
    {"ORA_REPEAT", 2, PURE, fn_repeat},
    {"ORA_INSERT_STRING", 4, PURE, fn_insert_string},
    {"ORA_LOCATE", -1, PURE, fn_locate},
    {"ORA_TIMESTAMPADD", 3, SESSION, fn_timestampadd},
    {"ORA_TIMESTAMPDIFF", 3, SESSION, fn_timestampdiff},
    {"ORA_CTAS", 1, SESSION, fn_ctas},
    {"ORA_SYS_CONTEXT", -1, SESSION, fn_sys_context},
    {"ORA_USERENV", 1, SESSION, fn_userenv},
    {"ORA_RAISE", 1, 0, fn_raise},
    {"ORA_RAISE", 2, 0, fn_raise},
    {"ORA_NEXTVAL", 2, SESSION, fn_nextval},
    {"ORA_NEXTVAL", 4, SESSION, fn_nextval},
    {"ORA_CURRVAL", 2, SESSION, fn_currval},
    {"ORA_SEQ_FORGET", 2, 0, fn_seq_forget},
    {"ORA_DEFAULT", 2, 0, fn_default},
};

// Each scalar function of the table as SQLite calls it: guarded.
template <size_t... I>
constexpr auto guarded_scalars(std::index_sequence<I...>) {
  return std::array{&guard::SqlFn<kScalars[I].fn>::call...};
}
constexpr auto kGuardedScalars = guarded_scalars(std::make_index_sequence<std::size(kScalars)>());

// A collation cannot fail: without memory to compare, the values tie.
using GuardedCollateDt = guard::Guard<collate_dt, 0, 0>;

}  // namespace

int dl_register(sqlite3* db, DlSession* const* slot) {
  void* session = const_cast<DlSession**>(slot);
  int rc;
  // A misspelt name must be an error, never a string literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Oracle's LIKE is case-sensitive; Oracle enforces foreign keys.
  rc = sqlite3_exec(db, "PRAGMA case_sensitive_like = ON; PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  // A join's Bloom filter (SQLite 3.38 on) hashes a value's bytes whatever
  // the column's collation, and so drops rows RTRIM (CHAR(4) 'a   ' against
  // CHAR(6) 'a     ') or ORA_DT (a DATE against the same instant as a
  // TIMESTAMP) finds equal. Without it a join keeps its automatic index.
  constexpr int kBloomFilter = 0x00080000, kBloomPulldown = 0x00100000;  // SQLite's optimization bits
  sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kBloomFilter | kBloomPulldown);
  for (size_t i = 0; i < std::size(kScalars); ++i) {
    const FnReg& f = kScalars[i];
    // Functions used by CHECK constraints and indexes must be deterministic;
    // those that read the session (NLS formats, the clock) are not.
    int flags = SQLITE_UTF8;
    if (f.flags & PURE) flags |= SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    rc = sqlite3_create_function_v2(db, f.name, f.nargs, flags, session, kGuardedScalars[i], nullptr, nullptr,
                                    nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  rc = sqlite3_create_collation_v2(db, "ORA_DT", SQLITE_UTF8, session, GuardedCollateDt::call, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_create_function_v2(db, "ORA_ONE", 1, SQLITE_UTF8, session, nullptr, guard::SqlFn<agg_one_step>::call,
                                  guard::SqlFn<agg_one_final>::call, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_create_function_v2(db, "ORA_STDDEV", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, session, nullptr,
                                  guard::SqlFn<agg_var_step>::call, guard::SqlFn<agg_stddev_final>::call, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_create_function_v2(db, "ORA_VARIANCE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, session, nullptr,
                                  guard::SqlFn<agg_var_step>::call, guard::SqlFn<agg_variance_final>::call, nullptr);
  if (rc != SQLITE_OK) return rc;
  return dl_register_dictionary(db);
}

int dl::number_fit(bool is_int, int64_t i, double d, int p, int s, bool number) {
  Num a;
  a.is_int = is_int;
  a.i = i;
  a.d = d;
  return ::number_fit(a, p, s, number);
}
