// Internals shared by the dialect's translation, function library and error
// mapping. Not part of the interface the statement path uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dialect.h"

namespace dl {

// Seconds since 0001-01-01 00:00:00 (proleptic Gregorian) plus nanoseconds.
struct Instant {
  int64_t secs = 0;
  int32_t nanos = 0;
};

int64_t days_from_civil(int y, int m, int d);
void civil_from_days(int64_t days, int* y, int* m, int* d);
int days_in_month(int y, int m);
Instant to_instant(const DlDateTime& dt);
DlDateTime from_instant(Instant in);
bool datetime_valid(const DlDateTime& dt);

// Current time (UTC microseconds since the Unix epoch) and the local offset.
int64_t now_us();
DlDateTime local_from_unix_us(int64_t us);

// Oracle datetime format models. A DlError-style result: 0 or an Oracle error
// number; the text goes to *msg_arg when the message takes an argument.
int format_datetime(const DlDateTime& dt, const char* fmt, size_t fmtlen, std::string* out);
int parse_datetime(const char* s, size_t len, const char* fmt, size_t fmtlen,
                   const DlDateTime& now, DlDateTime* out, bool* has_fraction);

// Oracle number format models (TO_CHAR / TO_NUMBER).
int format_number(double v, bool is_int, int64_t iv, const char* fmt, size_t fmtlen,
                  std::string* out);
int parse_number_fmt(const char* s, size_t len, const char* fmt, size_t fmtlen,
                     int64_t* i, double* d, int* kind);

// Decimal rounding and truncation at n digits after the point (n may be
// negative), done on the 15-digit decimal form so 2.675 rounds to 2.68.
double round_decimal(double v, int n, bool truncate);

// Whether a number (an integer i, else d) fits a column of precision p (0:
// any) and scale s, as the column's check judges it: 0, or ORA-01438 /
// ORA-01426 (number: a NUMBER column, below 1E126).
int number_fit(bool is_int, int64_t i, double d, int p, int s, bool number);

// A column as ORA-12899 names it: "OWNER"."TABLE"."COLUMN", without the
// owner when there is none.
std::string column_path(const std::string& owner, const std::string& table, const std::string& column);

// Canonical declared type text for a column definition; returns 0 or an
// Oracle error (ORA-00902 / ORA-00907 / ORA-00910 ...). The parsing of the
// tokens is done by the translator; this formats the result.
std::string decltype_text(const DlColType& t, bool char_semantics);

bool is_reserved(const std::string& upper_word);

// A schema's record of its tables' keys to tables of other schemas (SQLite
// cannot declare them): the statement making it when missing. table is the
// qualified name, e.g. main."ORA$FK".
inline std::string cross_key_table_sql(const std::string& table) {
  return "CREATE TABLE IF NOT EXISTS " + table +
         " (\"CONSTRAINT_NAME\" TEXT, \"TABLE_NAME\" TEXT, \"COLUMNS\" TEXT, \"R_OWNER\" TEXT, "
         "\"R_TABLE\" TEXT, \"R_COLUMNS\" TEXT, \"DELETE_RULE\" TEXT)";
}

// A schema's object grants (privileges.h reads them): the statement making
// the table when missing; table as for cross_key_table_sql.
inline std::string grants_table_sql(const std::string& table) {
  return "CREATE TABLE IF NOT EXISTS " + table +
         " (\"GRANTOR\" TEXT, \"GRANTEE\" TEXT NOT NULL, \"TABLE_NAME\" TEXT NOT NULL, \"COLUMN_NAME\" TEXT NOT NULL, "
         "\"PRIVILEGE\" TEXT NOT NULL, \"GRANTABLE\" TEXT, "
         "PRIMARY KEY (\"GRANTEE\", \"TABLE_NAME\", \"COLUMN_NAME\", \"PRIVILEGE\"))";
}

// The statements that take an object's grants with it when it is dropped
// (schema as the SQLite text names it: main or the quoted owner).
inline std::string drop_grants_sql(const std::string& schema, const std::string& quoted_name) {
  const std::string table = schema + ".\"ORA$GRANTS\"";
  return grants_table_sql(table) + "; DELETE FROM " + table + " WHERE \"TABLE_NAME\" = " + quoted_name;
}

// A sequence as its schema defines it: the first number, the step and the
// range.
struct SeqDef {
  int64_t start = 1, incr = 1, minv = 1, maxv = 0;
  bool cycle = false;
};

// Hands out a sequence's next number outside every transaction (schema is
// the connection's name of the schema file holding it): 1 with *out, 0 when
// that schema has no file (in memory: the caller steps it in its own
// transaction), 8004 past its range, -1 with *err when the store failed.
int seq_step(sqlite3* db, const std::string& schema, const std::string& name, const SeqDef& def, int64_t* out,
             std::string* err);

// A sequence made anew starts from its definition: drops the number an
// earlier sequence of the name left. 1, 0 (no schema file) or -1 with *err.
int seq_forget(sqlite3* db, const std::string& schema, const std::string& name, std::string* err);

}  // namespace dl
