// Application values end to end: the same C types and values sent as a
// parameter, as the new values of a positioned UPDATE and as a row of a
// bulk ADD, bound whole and at execution, through unixODBC with both
// drivers and the real agent on a database of the OCI stand-in; every road
// stores the same thing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dm_db.h"
#include "dm_session.h"
#include "harness.h"

namespace {

using dm_db::Database;

SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

std::string U16(std::u16string_view s) {
  std::string b;
  for (char16_t u : s) {
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

template <class T>
std::string BytesOf(const T &v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

SQL_NUMERIC_STRUCT Numeric(uint32_t value, SQLSCHAR scale, bool negative) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 10;
  n.scale = scale;
  n.sign = negative ? 0 : 1;
  for (int i = 0; i < 4; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  return n;
}

// One piece sent with SQLPutData: its bytes and length argument.
using Piece = std::pair<std::string, SQLLEN>;

struct Value {
  const char *name;
  SQLSMALLINT cType, sqlType;  // the SQL type of the parameter
  const char *column;          // the column of AV that stores it
  std::string bytes;           // bound whole: the buffer's bytes
  SQLLEN len;                  // bound whole: its length or indicator
  std::vector<Piece> pieces;   // none: bound whole; else sent at execution
  const char *stored;          // the column read back as text
};

enum Road { PARAM, SETPOS_UPDATE, BULK_ADD };
const char *const kRoadNames[] = {"parameter", "SetPos UPDATE", "bulk ADD"};

class DmAppValues : public ::testing::TestWithParam<const char *>, public harness::DmSession {
 public:
  void SetUp() override {
    ASSERT_FALSE(Database().empty());
    harness::DmInit({{"kvd_av_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                     {"kvd_av_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
    Open(std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger");
    Exec("drop table av", true);
    Exec("create table av (id number(10) primary key, t varchar2(200), n number(20,4), d date, "
         "ts timestamp)");
    Exec("insert into av (id) values (0)");
  }

  std::string Diag() const { return harness::DmDiagText(SQL_HANDLE_STMT, stmt); }
  std::string State() const {
    auto d = harness::DmDiags(SQL_HANDLE_STMT, stmt);
    return d.empty() ? "" : d[0].state;
  }
  void Exec(const std::string &sql, bool mayFail = false) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    const SQLRETURN rc = SQLExecDirect(h, Text(sql.c_str()), SQL_NTS);
    if (!mayFail) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // Text read back shows a NUL it holds as '~'.
  std::string Stored(const Value &v, int id) {
    const std::string shown = std::string(v.column) == "t" ? "replace(t, chr(0), '~')" : v.column;
    return dm_db::One(dbc, "select " + shown + " from av where id = " + std::to_string(id));
  }

  // Sends the pieces of the one value asked for; the last SQLParamData's result.
  SQLRETURN SendPieces(const Value &v, SQLRETURN rc) {
    SQLPOINTER token = nullptr;
    if (rc != SQL_NEED_DATA) return rc;
    rc = SQLParamData(stmt, &token);
    if (rc != SQL_NEED_DATA) return rc;
    for (const Piece &p : v.pieces) {
      const SQLRETURN put = SQLPutData(stmt, const_cast<char *>(p.first.data()), p.second);
      if (put != SQL_SUCCESS) return put;
    }
    return SQLParamData(stmt, &token);
  }

  // Sends the value for row id by one road: the result of the call that
  // stores it (the last SQLParamData, or the first call that fails).
  SQLRETURN Send(const Value &v, Road road, int id) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    const bool atExec = !v.pieces.empty();
    buf = v.bytes;
    buf.resize(buf.size() + 64, '\0');  // room behind text sent with SQL_NTS
    len = atExec ? SQL_LEN_DATA_AT_EXEC(0) : v.len;
    const SQLLEN bufLen = static_cast<SQLLEN>(v.bytes.size());
    if (road == PARAM) {
      if (SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, v.cType, v.sqlType, 200, 4, buf.data(), bufLen, &len) !=
          SQL_SUCCESS)
        return SQL_ERROR;
      const std::string sql = std::string("insert into av (id, ") + v.column + ") values (" + std::to_string(id) + ", ?)";
      return SendPieces(v, SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS));
    }
    if (road == SETPOS_UPDATE) Exec("insert into av (id) values (" + std::to_string(id) + ")");
    const std::string sql = std::string("select id, ") + v.column + " from av where id = " +
                            std::to_string(road == SETPOS_UPDATE ? id : 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    key = id;
    keyLen = 0;
    if (SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS) != SQL_SUCCESS ||
        SQLBindCol(stmt, 1, SQL_C_LONG, &key, 0, &keyLen) != SQL_SUCCESS ||
        SQLBindCol(stmt, 2, SQL_C_CHAR, fetched, sizeof fetched, &fetchedLen) != SQL_SUCCESS ||
        SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) != SQL_SUCCESS)
      return SQL_ERROR;
    key = id;
    keyLen = 0;
    if (SQLBindCol(stmt, 2, v.cType, buf.data(), bufLen, &len) != SQL_SUCCESS) return SQL_ERROR;
    return SendPieces(v, road == SETPOS_UPDATE ? SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)
                                               : SQLBulkOperations(stmt, SQL_ADD));
  }

  // Stores the value into row id by one road.
  void Store(const Value &v, Road road, int id) {
    const SQLRETURN rc = Send(v, road, id);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  // The buffers bound for the road taken last.
  std::string buf;
  SQLLEN len = 0;
  SQLINTEGER key = 0;
  SQLLEN keyLen = 0;
  char fetched[256] = "";
  SQLLEN fetchedLen = 0;
};

TEST_P(DmAppValues, EveryRoadStoresTheSame) {
  const std::string mixed = U16(u"\u00e9\u4e2d\U0001F600x");
  const std::string mixedUtf8 = "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x";
  const SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  const SQLBIGINT minusFive = -5;
  const std::string numeric = BytesOf(Numeric(12345, 2, true));
  const std::string nulInside("a\0bc", 4), padded("ab\0\0", 4);
  const Value values[] = {
      {"NULL", SQL_C_CHAR, SQL_VARCHAR, "t", "x", SQL_NULL_DATA, {}, "<NULL>"},
      {"text NTS", SQL_C_CHAR, SQL_VARCHAR, "t", "plain text", SQL_NTS, {}, "plain text"},
      {"text with a length", SQL_C_CHAR, SQL_VARCHAR, "t", "abcdef", 3, {}, "abc"},
      {"text in pieces", SQL_C_CHAR, SQL_VARCHAR, "t", "", 0, {{"abc", 3}, {"def", SQL_NTS}}, "abcdef"},
      {"NULL piece", SQL_C_CHAR, SQL_VARCHAR, "t", "", 0, {{"", SQL_NULL_DATA}}, "<NULL>"},
      {"wide text of 2-, 3- and 4-byte characters", SQL_C_WCHAR, SQL_WVARCHAR, "t", mixed, SQL_NTS, {},
       mixedUtf8.c_str()},
      // A piece ends inside the surrogate pair.
      {"wide text in pieces", SQL_C_WCHAR, SQL_WVARCHAR, "t", "", 0,
       {{mixed.substr(0, 6), 6}, {mixed.substr(6), static_cast<SQLLEN>(mixed.size() - 6)}}, mixedUtf8.c_str()},
      {"numeric struct", SQL_C_NUMERIC, SQL_NUMERIC, "n", numeric, 0, {}, "-123.45"},
      {"numeric struct at execution", SQL_C_NUMERIC, SQL_NUMERIC, "n", "", 0, {{numeric, 0}}, "-123.45"},
      {"big integer", SQL_C_SBIGINT, SQL_BIGINT, "n", BytesOf(minusFive), 0, {}, "-5"},
      {"big integer at execution", SQL_C_SBIGINT, SQL_BIGINT, "n", "", 0, {{BytesOf(minusFive), 0}}, "-5"},
      {"GUID", SQL_C_GUID, SQL_VARCHAR, "t", BytesOf(guid), 0, {}, "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"GUID at execution", SQL_C_GUID, SQL_VARCHAR, "t", "", 0, {{BytesOf(guid), 0}},
       "01234567-89AB-CDEF-0123-456789ABCDEF"},
      // A NUL inside text given with its length keeps the text after it;
      // NULs with only NULs after them are padding, and SQL_NTS ends at the
      // first NUL.
      {"a NUL inside", SQL_C_CHAR, SQL_VARCHAR, "t", nulInside, 4, {}, "a~bc"},
      {"trailing NULs", SQL_C_CHAR, SQL_VARCHAR, "t", padded, 4, {}, "ab"},
      {"a NUL with SQL_NTS", SQL_C_CHAR, SQL_VARCHAR, "t", nulInside, SQL_NTS, {}, "a"},
      {"a NUL inside a piece", SQL_C_CHAR, SQL_VARCHAR, "t", "", 0, {{nulInside, 4}}, "a~bc"},
      {"wide, a NUL inside", SQL_C_WCHAR, SQL_WVARCHAR, "t", U16({u"a\0bc", 4}), 8, {}, "a~bc"},
      {"wide, trailing NULs", SQL_C_WCHAR, SQL_WVARCHAR, "t", U16({u"ab\0\0", 4}), 8, {}, "ab"},
      {"wide, a NUL with SQL_NTS", SQL_C_WCHAR, SQL_WVARCHAR, "t", U16({u"a\0bc", 4}), SQL_NTS, {}, "a"},
      {"wide, a NUL inside a piece", SQL_C_WCHAR, SQL_WVARCHAR, "t", "", 0, {{U16({u"a\0bc", 4}), 8}}, "a~bc"},
      {"timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "ts", "{ts '2001-02-03 04:05:06'}", SQL_NTS, {}, nullptr},
      {"date escape", SQL_C_CHAR, SQL_TYPE_DATE, "d", "{d '2001-02-03'}", SQL_NTS, {}, nullptr},
  };
  int id = 1;
  for (const Value &v : values) {
    SCOPED_TRACE(v.name);
    std::string first;
    for (Road road : {PARAM, SETPOS_UPDATE, BULK_ADD}) {
      SCOPED_TRACE(kRoadNames[road]);
      Store(v, road, id);
      const std::string stored = Stored(v, id++);
      if (v.stored) {
        EXPECT_EQ(stored, v.stored);
      }
      if (road == PARAM) first = stored;
      EXPECT_EQ(stored, first);
    }
  }
}

// A column of text one of whose values holds a NUL inside (so that it
// carries lengths) takes another row's value sent at execution, narrow or
// wide, as an array of parameters and as the rows of a positioned UPDATE.
TEST_P(DmAppValues, PiecesJoinAColumnHoldingANul) {
  for (const bool wide : {false, true}) {
    for (Road road : {PARAM, SETPOS_UPDATE}) {
      SCOPED_TRACE(std::string(kRoadNames[road]) + (wide ? ", wide" : ", narrow"));
      const int id = 300 + 10 * wide + 2 * road;
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      const SQLSMALLINT cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
      const std::string first = wide ? U16({u"a\0bc", 4}) : std::string("a\0bc", 4);
      const std::string piece = wide ? U16(u"xy") : "xy";
      char text[2][16] = {};
      memcpy(text[0], first.data(), first.size());
      SQLLEN lens[2] = {static_cast<SQLLEN>(first.size()), SQL_DATA_AT_EXEC};
      SQLINTEGER ids[2] = {id, id + 1};
      SQLLEN idLens[2] = {0, 0};
      SQLRETURN rc;
      if (road == PARAM) {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, idLens),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, cType, SQL_VARCHAR, 20, 0, text, 16, lens), SQL_SUCCESS);
        rc = SQLExecDirect(stmt, Text("insert into av (id, t) values (?, ?)"), SQL_NTS);
      } else {
        Exec("insert into av (id) values (" + std::to_string(id) + ")");
        Exec("insert into av (id) values (" + std::to_string(id + 1) + ")");
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        const std::string sql = "select id, t from av where id in (" + std::to_string(id) + ", " +
                                std::to_string(id + 1) + ") order by id";
        ASSERT_EQ(SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << Diag();
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diag();
        ASSERT_EQ(SQLBindCol(stmt, 2, cType, text, 16, lens), SQL_SUCCESS);
        rc = SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      }
      ASSERT_EQ(rc, SQL_NEED_DATA) << Diag();
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
      ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(piece.data()), static_cast<SQLLEN>(piece.size())), SQL_SUCCESS)
          << Diag();
      EXPECT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << Diag();
      const Value t{"t", cType, SQL_VARCHAR, "t", "", 0, {}, nullptr};
      EXPECT_EQ(Stored(t, id), "a~bc");
      EXPECT_EQ(Stored(t, id + 1), "xy");
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
      SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    }
  }
}

// A column of a parameter array read for date/time escapes (a date/time SQL
// type) whose values mix escapes with text holding a NUL keeps each: the
// escapes go as ISO text, the NUL and the text after it stay, narrow or
// wide.
TEST_P(DmAppValues, AnArrayMixingEscapesAndANulKeepsEach) {
  const std::string values[] = {"{ts '2024-01-02 03:04:05'}", std::string("a\0b", 3), "plain", "{d '2024-05-06'}"};
  constexpr size_t kRows = std::size(values);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    const int id = 400 + 10 * wide;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    char text[kRows][64] = {};
    SQLLEN lens[kRows];
    SQLINTEGER ids[kRows];
    SQLLEN idLens[kRows] = {};
    for (size_t r = 0; r < kRows; ++r) {
      std::string v;
      for (char ch : values[r]) v += wide ? std::string{ch, '\0'} : std::string(1, ch);
      memcpy(text[r], v.data(), v.size());
      lens[r] = static_cast<SQLLEN>(v.size());
      ids[r] = id + static_cast<SQLINTEGER>(r);
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, wide ? SQL_C_WCHAR : SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0,
                               text, sizeof text[0], lens),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("insert into av (id, t) values (?, ?)"), SQL_NTS))) << Diag();
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    const Value t{"t", SQL_C_CHAR, SQL_VARCHAR, "t", "", 0, {}, nullptr};
    const char *const want[] = {"2024-01-02 03:04:05", "a~b", "plain", "2024-05-06 00:00:00"};
    for (size_t r = 0; r < kRows; ++r) EXPECT_EQ(Stored(t, id + static_cast<int>(r)), want[r]) << r;
  }
}

// SQL_DEFAULT_PARAM is no piece of a value on any road.
TEST_P(DmAppValues, DefaultIsNoPieceOnAnyRoad) {
  const Value v{"default piece", SQL_C_CHAR, SQL_VARCHAR, "t", "", 0, {{"x", SQL_DEFAULT_PARAM}}, nullptr};
  int id = 100;
  for (Road road : {PARAM, SETPOS_UPDATE, BULK_ADD}) {
    SCOPED_TRACE(kRoadNames[road]);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLLEN len = SQL_LEN_DATA_AT_EXEC(0);
    char buf[8] = "";
    SQLRETURN rc;
    if (road == PARAM) {
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 200, 0, buf, 8, &len), SQL_SUCCESS);
      rc = SQLExecDirect(stmt, Text(("insert into av (id, t) values (" + std::to_string(id) + ", ?)").c_str()), SQL_NTS);
    } else {
      if (road == SETPOS_UPDATE) Exec("insert into av (id) values (" + std::to_string(id) + ")");
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                SQL_SUCCESS);
      const std::string sql = "select id, t from av where id = " + std::to_string(road == SETPOS_UPDATE ? id : 0);
      ASSERT_EQ(SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << Diag();
      SQLINTEGER key = id;
      SQLLEN keyLen = 0;
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &key, 0, &keyLen), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diag();
      key = id;
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, buf, 8, &len), SQL_SUCCESS);
      rc = road == SETPOS_UPDATE ? SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE) : SQLBulkOperations(stmt, SQL_ADD);
    }
    ASSERT_EQ(rc, SQL_NEED_DATA) << Diag();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
    EXPECT_EQ(SQLPutData(stmt, const_cast<char *>("x"), SQL_DEFAULT_PARAM), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");
    SQLFreeStmt(stmt, SQL_CLOSE);
    ++id;
  }
}

// A piece that fails (a second piece of a fixed-length value) ends the
// dialogue on every road, as it ends it for the Driver Manager: nothing
// runs, and the same statement (its cursor still open) then stores a value
// bound whole by the same road.
TEST_P(DmAppValues, AFailedPieceEndsTheDialogueOnEveryRoad) {
  const SQLINTEGER seven = 7;
  const Value atExec{"fixed value in two pieces", SQL_C_SLONG, SQL_INTEGER, "n", "", 0,
                     {{BytesOf(seven), 0}, {BytesOf(seven), 0}}, nullptr};
  int id = 200;
  for (Road road : {PARAM, SETPOS_UPDATE, BULK_ADD}) {
    SCOPED_TRACE(kRoadNames[road]);
    EXPECT_EQ(Send(atExec, road, id), SQL_ERROR);
    EXPECT_EQ(State(), "HY019") << Diag();
    EXPECT_EQ(Stored(atExec, id), road == SETPOS_UPDATE ? "<NULL>" : "<0 rows>");
    // The same value bound whole, sent again.
    memcpy(buf.data(), &seven, sizeof seven);
    len = 0;
    const std::string insert = "insert into av (id, n) values (" + std::to_string(id) + ", ?)";
    const SQLRETURN rc = road == PARAM           ? SQLExecDirect(stmt, Text(insert.c_str()), SQL_NTS)
                         : road == SETPOS_UPDATE ? SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)
                                                 : SQLBulkOperations(stmt, SQL_ADD);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
    EXPECT_EQ(Stored(atExec, id), "7");
    SQLFreeStmt(stmt, SQL_CLOSE);
    ++id;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmAppValues, ::testing::Values("kvd_av_w", "kvd_av_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param) == "kvd_av_w" ? "Unicode" : "Ansi";
                         });

}  // namespace
