// A cell of the row in hand read where it lies, for the fetch's quick row
// pass: each cell is written out as it is read, with no BeValue between and
// no call per cell beyond SQLite's own. What a cell gives is what be_column
// gives in a BeValue (and valid as long).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "backend.h"

namespace ocl {

// The statement's SQLite statement: fixed while it lives.
::sqlite3_stmt* be_sqlite_stmt(BeStmt* s);
// Whether the statement's rows are held aside (a write of its session met
// it part-way): its cells are then no longer where SQLite holds them, and
// only be_column and be_columns read them.
bool be_held(BeStmt* s);

struct BeCell {
  sqlite3_value* x;
  BeCell(sqlite3_stmt* st, int col) : x(sqlite3_column_value(st, col)) {}
  // The BeType of the value (SQLite's numbers are BeType's but for NULL).
  BeType type() const {
    const int t = sqlite3_value_type(x);
    return t == SQLITE_NULL ? BE_NULL : static_cast<BeType>(t);
  }
  int64_t i() const { return sqlite3_value_int64(x); }
  double d() const { return sqlite3_value_double(x); }
  // Text: its bytes, then their count (in that order, as SQLite asks).
  const char* text() const { return reinterpret_cast<const char*>(sqlite3_value_text(x)); }
  size_t bytes() const { return static_cast<size_t>(sqlite3_value_bytes(x)); }
};
static_assert(SQLITE_INTEGER == BE_INT && SQLITE_FLOAT == BE_REAL && SQLITE_TEXT == BE_TEXT &&
              SQLITE_BLOB == BE_BLOB);

}  // namespace ocl
