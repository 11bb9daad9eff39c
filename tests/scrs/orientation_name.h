#pragma once
// The name of a SQLFetchScroll orientation, for the messages of the tests
// that replay scroll sequences.
#include <sql.h>
#include <sqlext.h>

inline const char *OrientationName(SQLSMALLINT o) {
  switch (o) {
    case SQL_FETCH_NEXT: return "NEXT";
    case SQL_FETCH_PRIOR: return "PRIOR";
    case SQL_FETCH_FIRST: return "FIRST";
    case SQL_FETCH_LAST: return "LAST";
    case SQL_FETCH_ABSOLUTE: return "ABSOLUTE";
    case SQL_FETCH_RELATIVE: return "RELATIVE";
    case SQL_FETCH_BOOKMARK: return "BOOKMARK";
  }
  return "?";
}
