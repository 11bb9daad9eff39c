// Fetching as applications do: through unixODBC with both drivers on the
// real agent over a database of the OCI stand-in. SQLFetch in ODBC 2 and 3,
// SQLFetchScroll and SQLExtendedFetch with rowsets of 1, 60 and 1000 rows
// bound column-wise and row-wise, SQLGetData in parts, wide text, NULLs,
// ignored columns and retrieve-data off, a fetch with the database's warning,
// a column bound past the result, and isql/iusql.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#include "ocilite.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

constexpr int kRows = 2500;
const char *const k25 = "abcdefghijklmnopqrstuvwxy";

// The rows of MBT in order: ASCII, 2-, 3- and 4-byte characters, NULL, and
// one of each.
const char *const kMbText[] = {"plain text",
                               "h\xC3\xA9llo w\xC3\xB6rld",
                               "\xE2\x82\xAC" "1 \xE2\x82\xAC" "22 \xE2\x82\xAC",
                               "\xF0\x9F\x98\x80" "a\xF0\x9F\x98\x81" "bc\xF0\x9F\x98\x82",
                               nullptr,
                               "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"};

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One database for the whole run, made with the stand-in's admin tool:
// NUMS(ID, NAME) holds 1..2500 and "n<id>"; VALS a few rows of other types.
const std::string &Database() {
  static const std::string dir = [] {
    std::vector<std::string> sql = {"create table d10 (n number(2))"};
    for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
    sql.push_back("create table nums (id number(10), name varchar2(30))");
    sql.push_back("insert into nums select a.n*1000+b.n*100+c.n*10+e.n+1, 'n' || to_char(a.n*1000+b.n*100+c.n*10+e.n+1) "
                  "from d10 a, d10 b, d10 c, d10 e where a.n*1000+b.n*100+c.n*10+e.n < " + std::to_string(kRows));
    sql.push_back("create table vals (id number(10), txt varchar2(40), n number(10))");
    sql.push_back(std::string("insert into vals values (1, '") + k25 + "', 7)");
    sql.push_back("insert into vals values (2, NULL, NULL)");
    sql.push_back("insert into vals values (3, 'h\xC3\xA9llo \xE2\x82\xAC', 9)");
    // MBT: text of 1- to 4-byte characters in VARCHAR2, CHAR and NVARCHAR2.
    sql.push_back("create table mbt (id number(2), t varchar2(40), c char(20), n nvarchar2(20))");
    for (size_t i = 0; i < std::size(kMbText); ++i) {
      const std::string v = kMbText[i] ? "'" + std::string(kMbText[i]) + "'" : "NULL";
      sql.push_back("insert into mbt values (" + std::to_string(i + 1) + ", " + v + ", " + v + ", " + v + ")");
    }
    // CSEM: columns sized in characters, each full of 4-byte characters, and
    // one sized in bytes.
    sql.push_back("create table csem (v varchar2(10 char), c char(5 char), n nvarchar2(10), b varchar2(10))");
    sql.push_back("insert into csem values ('" + Repeat("\xF0\x9F\x98\x80", 10) + "', '" +
                  Repeat("\xF0\x9F\x98\x80", 5) + "', '" + Repeat("\xF0\x9F\x98\x80", 10) + "', '" +
                  Repeat("\xC3\xA9", 5) + "')");
    // CUTMB: text whose cut in a small buffer falls inside a character.
    sql.push_back("create table cutmb (id number(2), t varchar2(20))");
    sql.push_back("insert into cutmb values (1, 'a\xF0\x9F\x98\x80xyz')");
    sql.push_back("insert into cutmb values (2, 'abc\xF0\x9F\x98\x80')");
    // PIECES: one value of each kind that SQLGetData reads in parts.
    sql.push_back("create table pieces (r raw(6), b blob, t varchar2(20), n nvarchar2(20), num number, d date)");
    sql.push_back("insert into pieces values (hextoraw('00A1FF10B2C3'), hextoraw('00A1FF10B2C3'), "
                  "'h\xC3\xA9llo \xE2\x82\xAC', 'h\xC3\xA9llo \xE2\x82\xAC', 12345.678, "
                  "to_date('2024-02-29 13:14:15', 'YYYY-MM-DD HH24:MI:SS'))");
    std::string d = harness::AdminDatabase("fetch_db", sql);
    if (d.empty()) ADD_FAILURE() << "the fetch database could not be made";
    return d;
  }();
  return dir;
}

struct DmFetch : ::testing::TestWithParam<const char *>, harness::DmSession {
  void Connect(SQLINTEGER version, const std::string &extra = "") {
    harness::DmSession::Connect(GetParam(), Database(), version, extra);
  }
  bool Unicode() const { return std::string(GetParam()) == "kvd_w"; }
  bool Query(const char *sql) {
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    return SQL_SUCCEEDED(rc);
  }
};

#define QUERY_OR_RETURN(sql) \
  do {                        \
    if (!Query(sql)) return;  \
  } while (0)

std::string Name(int id) { return "n" + std::to_string(id); }

TEST_P(DmFetch, SQLFetchInOdbc2And3) {
  for (SQLINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    Close();
    Connect(version);
    QUERY_OR_RETURN("select id, name from nums order by id");
    SQLINTEGER id = 0;
    char name[31];
    SQLLEN idInd = 0, nameLen = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
    int n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      ++n;
      ASSERT_EQ(id, n);
      ASSERT_EQ(std::string(name), Name(n));
      ASSERT_EQ(nameLen, static_cast<SQLLEN>(Name(n).size()));
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << State();
    EXPECT_EQ(n, kRows);
  }
}

// Every row once, through rowsets of the given size bound column-wise or
// row-wise, with a bind offset that moves between fetches, a row status array
// and a rows-fetched pointer.
struct RowsetCase {
  int size;
  bool rowWise;
  bool extended;  // SQLExtendedFetch in an ODBC 2 environment
};

TEST_P(DmFetch, RowsetsOfEverySize) {
  const RowsetCase cases[] = {{1, false, false}, {60, false, false}, {1000, false, false}, {60, true, false},
                              {1000, true, false}, {1, false, true}, {60, false, true}, {1000, true, true}};
  for (const RowsetCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.rowWise ? " row-wise" : " column-wise")
                                    << (c.extended ? " SQLExtendedFetch" : " SQLFetchScroll"));
    Close();
    Connect(c.extended ? SQL_OV_ODBC2 : SQL_OV_ODBC3, ";NRSSL=YES");
    const SQLULEN size = static_cast<SQLULEN>(c.size);
    if (c.extended)
      ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, size), SQL_SUCCESS) << State();
    else
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(c.size), 0), SQL_SUCCESS) << State();
    QUERY_OR_RETURN("select id, name from nums order by id");

    // Two rowsets' room: the offset alternates between the halves.
    struct Row {
      SQLINTEGER id;
      SQLLEN idInd;
      char name[12];
      SQLLEN nameLen;
    };
    std::vector<Row> rows(2 * size);
    std::vector<SQLINTEGER> ids(2 * size);
    std::vector<SQLLEN> idInd(2 * size), nameLen(2 * size);
    std::vector<char> names(2 * size * 12);
    std::vector<SQLUSMALLINT> status(size, 99);
    SQLULEN fetched = 0;
    SQLLEN offset = 0;
    if (c.rowWise) {
      if (c.extended)
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_BIND_TYPE, sizeof(Row)), SQL_SUCCESS) << State();
      else
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, P(sizeof(Row)), 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, 12, &rows[0].nameLen), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, idInd.data()), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names.data(), 12, nameLen.data()), SQL_SUCCESS);
    }
    if (!c.extended) {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    }
    int next = 1, fetches = 0;
    for (;;) {
      const size_t half = fetches % 2 ? size : 0;
      if (!c.extended) offset = static_cast<SQLLEN>(half * (c.rowWise ? sizeof(Row) : 0));
      // Every fetch of a row writes the count and every status afresh; past
      // the end only the forward fetch of one row tells no row (a rowset
      // fetch leaves both as they were).
      fetched = 99;
      std::fill(status.begin(), status.end(), SQLUSMALLINT{99});
      SQLRETURN rc = c.extended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status.data())
                                : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
      if (rc == SQL_NO_DATA) {
        const bool oneRow = !c.extended && c.size == 1;
        EXPECT_EQ(fetched, oneRow ? 0u : 99u);
        EXPECT_EQ(status[0], oneRow ? SQL_ROW_NOROW : 99);
        break;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << State();
      ASSERT_LE(fetched, size);
      ASSERT_TRUE(fetched == size || next + static_cast<int>(fetched) - 1 == kRows);
      for (SQLULEN r = 0; r < size; ++r) {
        if (r >= fetched) {
          ASSERT_EQ(status[r], SQL_ROW_NOROW);
          continue;
        }
        ASSERT_EQ(status[r], SQL_ROW_SUCCESS);
        const size_t at = (c.rowWise && !c.extended ? half : 0) + r;
        const SQLINTEGER id = c.rowWise ? rows[at].id : ids[at];
        const std::string name = c.rowWise ? rows[at].name : std::string(&names[at * 12]);
        ASSERT_EQ(id, next);
        ASSERT_EQ(name, Name(next));
        ++next;
      }
      ++fetches;
    }
    EXPECT_EQ(next - 1, kRows);
    EXPECT_EQ(fetches, (kRows + c.size - 1) / c.size);
  }
}

// Without NRSSL a rowset above 100 rows is kept at 100, with 01S02.
TEST_P(DmFetch, LargeRowsetWithoutNrssl) {
  Connect(SQL_OV_ODBC3);
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1000), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 100u);
  QUERY_OR_RETURN("select id from nums order by id");
  std::vector<SQLINTEGER> ids(1000, -1);
  std::vector<SQLLEN> ind(1000);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, ind.data()), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 100u);
  EXPECT_EQ(ids[99], 100);
  EXPECT_EQ(ids[100], -1);
}

TEST_P(DmFetch, GetDataInParts) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select txt from vals where id = 1");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char buf[10];
  SQLLEN len = 0;
  const struct {
    SQLRETURN rc;
    const char *text;
    SQLLEN len;
  } parts[] = {{SQL_SUCCESS_WITH_INFO, "abcdefghi", 25}, {SQL_SUCCESS_WITH_INFO, "jklmnopqr", 16},
               {SQL_SUCCESS, "stuvwxy", 7}};
  for (const auto &p : parts) {
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), p.rc);
    if (p.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01004");
    }
    EXPECT_STREQ(buf, p.text);
    EXPECT_EQ(len, p.len);
  }
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
}

// SQLGetData settles once per fetch block how it reads each column: the
// next result of the statement, with other types in the same columns, is
// read by its own, however the one before ended. Each result's first column
// is read as text (in both text C types) and its second as an integer,
// which the name is not.
TEST_P(DmFetch, GetDataReadsEachResultByItsOwnColumns) {
  Connect(SQL_OV_ODBC3);
  const char *const nameFirst = "select name, id from nums where id = 2";
  const char *const idFirst = "select id, name from nums where id = 2";
  enum End { kFreeClose, kCloseCursor, kReadToTheEnd, kPrepareAnother };
  // Reads a result's row: column 1 as text, column 2 as SQL_C_LONG.
  auto readRow = [this](const char *sql, SQLSMALLINT cType) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const bool nameFirstRow = std::strncmp(sql, "select name", 11) == 0;
    SQLWCHAR w[40] = {};
    char c[40] = {};
    SQLLEN len = 0;
    const bool wide = cType == SQL_C_WCHAR;
    ASSERT_EQ(SQLGetData(stmt, 1, cType, wide ? static_cast<void *>(w) : c, sizeof w, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(wide ? harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR)) : std::string(c),
              nameFirstRow ? "n2" : "2");
    SQLINTEGER n = 0;
    if (nameFirstRow) {
      ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS) << State();
      EXPECT_EQ(n, 2);
    } else {
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_ERROR);
      EXPECT_EQ(State(), "22018");
    }
  };
  for (const End end : {kFreeClose, kCloseCursor, kReadToTheEnd, kPrepareAnother}) {
    for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      for (const char *first : {nameFirst, idFirst}) {
        SCOPED_TRACE(testing::Message() << "end " << end << ", C type " << cType << ", first " << first);
        const char *const next = first == nameFirst ? idFirst : nameFirst;
        QUERY_OR_RETURN(first);
        readRow(first, cType);
        switch (end) {
          case kFreeClose: ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); break;
          case kCloseCursor: ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS); break;
          case kReadToTheEnd:
            ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            break;
          case kPrepareAnother: ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); break;
        }
        if (end == kPrepareAnother) {
          ASSERT_EQ(SQLPrepare(stmt, Text(next), SQL_NTS), SQL_SUCCESS);
          ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        } else {
          QUERY_OR_RETURN(next);
        }
        readRow(next, cType);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
      }
    }
  }
}

// A cell handed out whole in one SQLGetData is done: the same call again,
// or with another C type, finds no data; after another column it reads
// again from its start. For each reading the common calls take (text in
// both C types, whole and scaled numbers as integers, doubles and text),
// and for a value cut by a small buffer before another column is read.
TEST_P(DmFetch, GetDataOfACellReadWholeEndsIt) {
  Connect(SQL_OV_ODBC3);
  const char *const sql = "select name, id, id * 1.5 from nums where id = 3";
  // The cell as text, or "rc <n>" when the call does not succeed.
  auto read = [this](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN room = 40) -> std::string {
    SQLWCHAR w[40] = {};
    char c[40] = {};
    SQLINTEGER i = 0;
    double d = 0;
    void *to = cType == SQL_C_WCHAR ? static_cast<void *>(w) : cType == SQL_C_LONG ? static_cast<void *>(&i)
             : cType == SQL_C_DOUBLE ? static_cast<void *>(&d) : static_cast<void *>(c);
    SQLLEN len = 0;
    const SQLRETURN rc = SQLGetData(stmt, col, cType, to, room, &len);
    if (rc != SQL_SUCCESS) return "rc " + std::to_string(rc);
    if (cType == SQL_C_WCHAR) return harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR));
    if (cType == SQL_C_LONG) return std::to_string(i);
    if (cType == SQL_C_DOUBLE) return std::to_string(d);
    return c;
  };
  const std::string noData = "rc " + std::to_string(SQL_NO_DATA);
  const struct {
    SQLUSMALLINT col;
    SQLSMALLINT cType;
    const char *value;
  } cases[] = {
      {1, SQL_C_CHAR, "n3"},       {1, SQL_C_WCHAR, "n3"},   {2, SQL_C_LONG, "3"},  {2, SQL_C_DOUBLE, "3.000000"},
      {2, SQL_C_CHAR, "3"},        {3, SQL_C_DOUBLE, "4.500000"}, {3, SQL_C_CHAR, "4.5"}, {3, SQL_C_WCHAR, "4.5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.col << ", C type " << c.cType);
    QUERY_OR_RETURN(sql);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const SQLUSMALLINT other = c.col == 1 ? 2 : 1;
    EXPECT_EQ(read(c.col, c.cType), c.value);
    EXPECT_EQ(read(c.col, c.cType), noData);
    EXPECT_EQ(read(c.col, c.cType == SQL_C_CHAR ? SQL_C_WCHAR : SQL_C_CHAR), noData);
    EXPECT_EQ(read(other, SQL_C_CHAR), other == 1 ? "n3" : "3");
    EXPECT_EQ(read(c.col, c.cType), c.value);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
  // A value cut by a small buffer, then another column read whole, then
  // the first again: from its start.
  QUERY_OR_RETURN(sql);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char small[2];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_EQ(read(2, SQL_C_LONG), "3");
  EXPECT_EQ(read(1, SQL_C_CHAR), "n3");
  EXPECT_EQ(read(1, SQL_C_CHAR), noData);
}

// Each column of PIECES in each C type that takes a value in parts, through
// every buffer from the least that holds one character (or byte) and its
// terminator up to one that takes it whole: every call hands out something,
// the reading ends, and the parts make up the value read whole. A value
// that ODBC does not hand out in parts (a date as text) may instead refuse
// a buffer too small for it; it must not loop.
TEST_P(DmFetch, EveryReadingInPartsMakesProgressAndEnds) {
  Connect(SQL_OV_ODBC3);
  const char *const sql = "select r, b, t, n, num, d from pieces";
  const SQLUSMALLINT kColumns = 6;
  const char *const names[] = {"", "RAW", "BLOB", "VARCHAR2", "NVARCHAR2", "NUMBER", "DATE"};
  // One reading: the bytes handed out, with the terminators dropped; how it
  // ended ("" for SQL_SUCCESS then SQL_NO_DATA, else the SQLSTATE or what
  // went wrong).
  struct Reading {
    std::string bytes, end;
  };
  auto read = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN room) {
    Reading out;
    if (!Query(sql) || SQLFetch(stmt) != SQL_SUCCESS) return Reading{"", "no row"};
    std::vector<char> buf(static_cast<size_t>(room));
    // The bytes before the terminator (all that a binary buffer got).
    auto handedOut = [&](SQLRETURN rc, SQLLEN len) -> size_t {
      if (cType == SQL_C_CHAR) return strnlen(buf.data(), buf.size());
      if (cType == SQL_C_BINARY) return rc == SQL_SUCCESS ? static_cast<size_t>(len) : buf.size();
      size_t n = 0;
      while (n + 1 < buf.size() && (buf[n] || buf[n + 1])) n += 2;
      return n;
    };
    for (int call = 0;; ++call) {
      if (call > 400) {
        out.end = "no end";
        break;
      }
      SQLLEN len = 0;
      std::fill(buf.begin(), buf.end(), 0);
      const SQLRETURN rc = SQLGetData(stmt, col, cType, buf.data(), room, &len);
      if (rc == SQL_NO_DATA) {
        if (call == 0) out.end = "no data at once";
        break;
      }
      if (rc == SQL_ERROR) {
        out.end = State();
        break;
      }
      const size_t got = handedOut(rc, len);
      if (rc == SQL_SUCCESS_WITH_INFO && got == 0) {
        out.end = "01004 with nothing";
        break;
      }
      if (rc == SQL_SUCCESS_WITH_INFO && State() != "01004") {
        out.end = State();
        break;
      }
      out.bytes.append(buf.data(), got);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  };
  // A digit at a time, each call tells the length still to come.
  {
    SCOPED_TRACE("RAW through a buffer of one digit");
    ASSERT_TRUE(Query(sql));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char digit[2];
    SQLLEN len = 0;
    for (SQLLEN left = 12; left > 0; --left) {
      ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, digit, sizeof digit, &len), left > 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
      EXPECT_EQ(len, left);
      EXPECT_EQ(digit[0], "00A1FF10B2C3"[12 - left]);
    }
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, digit, sizeof digit, &len), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  const SQLSMALLINT cTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY};
  for (SQLUSMALLINT col = 1; col <= kColumns; ++col) {
    for (SQLSMALLINT cType : cTypes) {
      SCOPED_TRACE(testing::Message() << names[col] << " as C type " << cType);
      const Reading whole = read(col, cType, 256);
      if (whole.end != "") continue;  // a conversion ODBC does not make
      const SQLLEN unit = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1;
      const SQLLEN least = cType == SQL_C_BINARY ? 1 : 2 * unit;
      const bool inParts = col <= 4;  // raw, LOB and text; not a number or a date
      for (SQLLEN room = least; room <= static_cast<SQLLEN>(whole.bytes.size()) + unit; ++room) {
        SCOPED_TRACE(testing::Message() << "buffer of " << room);
        const Reading r = read(col, cType, room);
        if (inParts) {
          EXPECT_EQ(r.end, "");
          EXPECT_EQ(r.bytes, whole.bytes);
        } else {
          // A number may drop digits of its fraction with 01004 and end.
          EXPECT_TRUE(r.end.empty() || r.end.compare(0, 2, "22") == 0) << r.end;
          EXPECT_EQ(whole.bytes.compare(0, r.bytes.size(), r.bytes), 0) << r.bytes;
        }
      }
    }
  }
}

// A bound column read again with SQLGetData after the fetch gives its whole
// value from the start, whatever the bound buffer took: text cut by a short
// bound buffer, and an integer; on every road a fetch takes (ODBC 2's block
// fetch, a row of one, a forward-only rowset, scrollable cursors' rowsets).
TEST_P(DmFetch, GetDataOnABoundColumnReadsTheWholeValue) {
  enum How { kFetch, kScroll };
  const struct Road {
    const char *name;
    SQLINTEGER version;
    SQLULEN cursor;
    SQLULEN rowset;
    How how;
  } roads[] = {{"odbc2", SQL_OV_ODBC2, SQL_CURSOR_FORWARD_ONLY, 1, kFetch},
               {"row of one", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 1, kFetch},
               {"scrolled row of one", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 1, kScroll},
               {"forward-only rowset", SQL_OV_ODBC3, SQL_CURSOR_FORWARD_ONLY, 2, kFetch},
               {"static", SQL_OV_ODBC3, SQL_CURSOR_STATIC, 1, kScroll},
               {"keyset-driven", SQL_OV_ODBC3, SQL_CURSOR_KEYSET_DRIVEN, 1, kScroll}};
  for (const Road &road : roads) {
    // The column converted last is the one a continuation would be left on.
    for (SQLUSMALLINT column : {1, 2}) {
      SCOPED_TRACE(std::string(road.name) + ", column " + std::to_string(column));
      Close();
      Connect(road.version);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0), SQL_SUCCESS);
      QUERY_OR_RETURN("select txt, n from vals where id in (1, 3) order by id");
      char bound[2][10];
      SQLINTEGER n[2] = {0, 0};
      SQLLEN boundLen[2] = {0, 0};
      if (column == 1) {
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound[0], boundLen), SQL_SUCCESS);
      } else {
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, n, 0, boundLen), SQL_SUCCESS);
      }
      const SQLRETURN fetched = road.how == kScroll ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
      ASSERT_TRUE(SQL_SUCCEEDED(fetched)) << State();
      EXPECT_STREQ(column == 1 ? bound[0] : "abcdefghi", "abcdefghi");
      EXPECT_EQ(column == 2 ? n[0] : 7, 7);
      SQLLEN len = 0;
      if (column == 1) {
        char whole[40] = "";
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole, sizeof whole, &len), SQL_SUCCESS) << State();
        EXPECT_STREQ(whole, k25);
        EXPECT_EQ(len, 25);
      } else {
        SQLINTEGER again = 0;
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &again, 0, &len), SQL_SUCCESS) << State();
        EXPECT_EQ(again, 7);
        // Once read by SQLGetData, the cell is read.
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &again, 0, &len), SQL_NO_DATA);
      }
    }
  }
}

// A bound CLOB or BLOB column read again with SQLGetData after the fetch
// gives its whole value from the start, in parts, though the bound buffer
// took only its head: on a row of one, a forward-only rowset and a static
// cursor's rowset.
TEST_P(DmFetch, GetDataOnABoundLobStartsTheValueAgain) {
  std::string value;
  for (int i = 0; i < 8000; ++i) value += k25;  // 200,000 bytes: more than one piece
  const struct Road {
    const char *name;
    SQLULEN cursor, rowset;
  } roads[] = {{"row of one", SQL_CURSOR_FORWARD_ONLY, 1},
               {"forward-only rowset", SQL_CURSOR_FORWARD_ONLY, 2},
               {"static", SQL_CURSOR_STATIC, 1}};
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table blob1"), SQL_NTS);
  QUERY_OR_RETURN("create table blob1 (id number(2), c clob, b blob)");
  // The BLOB holds the text's bytes.
  SQLLEN valueLen = static_cast<SQLLEN>(value.size()), bytesLen = valueLen;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0, value.data(),
                             valueLen, &valueLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, value.size(), 0, value.data(),
                             bytesLen, &bytesLen),
            SQL_SUCCESS);
  QUERY_OR_RETURN("insert into blob1 values (1, ?, ?)");
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  for (const Road &road : roads) {
    for (SQLUSMALLINT column : {1, 2}) {
      SCOPED_TRACE(std::string(road.name) + (column == 1 ? ", CLOB" : ", BLOB"));
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0), SQL_SUCCESS);
      QUERY_OR_RETURN("select c, b from blob1");
      const SQLSMALLINT type = column == 1 ? SQL_C_CHAR : SQL_C_BINARY;
      char head[2][10];
      SQLLEN headLen[2] = {0, 0};
      ASSERT_EQ(SQLBindCol(stmt, column, type, head, sizeof head[0], headLen), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << State();
      EXPECT_EQ(std::string(head[0], column == 1 ? 9 : 10), value.substr(0, column == 1 ? 9 : 10));
      std::string got;
      char part[70000];
      SQLLEN len = 0;
      SQLRETURN rc;
      while ((rc = SQLGetData(stmt, column, type, part, sizeof part, &len)) == SQL_SUCCESS_WITH_INFO)
        got.append(part, column == 1 ? sizeof part - 1 : sizeof part);
      ASSERT_EQ(rc, SQL_SUCCESS) << State();
      got.append(part, static_cast<size_t>(len));
      EXPECT_EQ(got.size(), value.size());
      EXPECT_EQ(got, value);
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLExecDirect(stmt, Text("drop table blob1"), SQL_NTS);
}

TEST_P(DmFetch, WideTextAndNull) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select txt, n from vals where id >= 2 order by id");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLWCHAR w[20];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  SQLINTEGER n = 5;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_SUCCESS) << State();
  EXPECT_EQ(harness::FromW(w, static_cast<size_t>(len) / sizeof(SQLWCHAR)), "h\xC3\xA9llo \xE2\x82\xAC");
  EXPECT_EQ(len, 7 * 2);
}

// Text bound as SQL_C_CHAR reads alike in both drivers (the Unicode one
// converts its UTF-16 cells): ASCII cut, fitting exactly or with room, text
// beyond ASCII, NULL, and the rows after a cut one.
TEST_P(DmFetch, BoundNarrowTextOfEveryKind) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table bnt"), SQL_NTS);
  QUERY_OR_RETURN("create table bnt (id number(2), t varchar2(20))");
  QUERY_OR_RETURN("insert into bnt values (1, 'abcdefghijklmnop')");
  QUERY_OR_RETURN("insert into bnt values (2, 'abcde')");
  QUERY_OR_RETURN("insert into bnt values (4, NULL)");
  QUERY_OR_RETURN("insert into bnt values (5, 'abcdefghi')");
  // Text beyond ASCII goes in as UTF-16 to the Unicode driver.
  for (const char *sql : {"insert into bnt values (3, 'h\xC3\xA9llo')", "insert into bnt values (6, 'abcdefgh\xC3\xA9')"}) {
    const SQLRETURN rc = Unicode() ? SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(harness::ToW(sql).c_str()), SQL_NTS)
                                   : SQLExecDirect(stmt, Text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  }
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(6), 0), SQL_SUCCESS);
  SQLUSMALLINT status[6] = {};
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  QUERY_OR_RETURN("select t from bnt order by id");
  char text[6][10];
  SQLLEN len[6];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, text, sizeof text[0], len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  const struct {
    const char *text;
    SQLLEN len;
  } want[] = {{"abcdefghi", 16}, {"abcde", 5},     {"h\xC3\xA9llo", 6},
              {nullptr, SQL_NULL_DATA}, {"abcdefghi", 9}, {"abcdefgh", 10}};  // the e-acute does not fit whole
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(len[r], want[r].len);
    // Rows 1 and 6 are cut.
    EXPECT_EQ(status[r], r == 0 || r == 5 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS);
    if (want[r].text) {
      EXPECT_STREQ(text[r], want[r].text);
    }
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
}

// Text of 1- to 4-byte characters reads the same bytes and lengths however
// it is read and whatever the driver keeps it as between the database and
// the application (the Unicode driver brings text read as SQL_C_CHAR in
// narrow cells: bound so at the fetch, or read so by SQLGetData in the
// statement's earlier results or blocks): bound or in parts by SQLGetData,
// as SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY, with buffers that cut inside
// characters, a bound column read again by SQLGetData, in one statement
// executed again with the column read another way each time, in blocks of
// two rows, rowsets of three and a static cursor's rowsets (SQLGetData on
// the row SQLSetPos positions on); VARCHAR2, CHAR and NVARCHAR2. The
// columns keep their descriptions.
TEST_P(DmFetch, MultiByteTextReadsAlikeHoweverItIsRead) {
  struct Read {
    SQLUSMALLINT column;  // 1 T, 2 C, 3 N
    SQLSMALLINT type;
    SQLLEN buffer;
    bool bound;
  };
  struct Plan {
    const char *name;
    SQLULEN cursor;
    SQLULEN rowset;
    std::vector<std::vector<Read>> executions;
  };
  constexpr bool kBound = true, kGet = false;
  const Plan plans[] = {
      {"SQLGetData",
       SQL_CURSOR_FORWARD_ONLY,
       1,
       {{{1, SQL_C_CHAR, 5, kGet}, {2, SQL_C_CHAR, 64, kGet}, {3, SQL_C_CHAR, 4, kGet}},
        {{1, SQL_C_CHAR, 5, kGet}, {2, SQL_C_CHAR, 64, kGet}, {3, SQL_C_CHAR, 4, kGet}},
        {{1, SQL_C_WCHAR, 6, kGet}, {2, SQL_C_BINARY, 7, kGet}, {3, SQL_C_WCHAR, 64, kGet}},
        {{1, SQL_C_CHAR, 3, kGet}, {2, SQL_C_CHAR, 2, kGet}, {3, SQL_C_BINARY, 64, kGet}},
        {{1, SQL_C_CHAR, 64, kGet}, {2, SQL_C_WCHAR, 4, kGet}}}},
      {"bound, then SQLGetData",
       SQL_CURSOR_FORWARD_ONLY,
       1,
       {{{1, SQL_C_CHAR, 64, kBound}, {1, SQL_C_WCHAR, 64, kGet}, {2, SQL_C_CHAR, 7, kBound}},
        {{1, SQL_C_CHAR, 9, kBound}, {1, SQL_C_BINARY, 128, kGet}, {3, SQL_C_CHAR, 8, kBound}},
        {{1, SQL_C_WCHAR, 10, kBound}, {2, SQL_C_CHAR, 5, kGet}, {3, SQL_C_CHAR, 5, kGet}}}},
      {"forward-only rowsets",
       SQL_CURSOR_FORWARD_ONLY,
       3,
       {{{1, SQL_C_CHAR, 6, kBound}, {2, SQL_C_WCHAR, 20, kBound}, {3, SQL_C_CHAR, 64, kBound}},
        {{1, SQL_C_CHAR, 64, kBound}, {2, SQL_C_CHAR, 9, kBound}, {3, SQL_C_WCHAR, 12, kBound}},
        {{1, SQL_C_CHAR, 8, kBound}, {1, SQL_C_WCHAR, 7, kGet}, {2, SQL_C_CHAR, 5, kGet}, {3, SQL_C_BINARY, 9, kGet}}}},
      {"static rowsets",
       SQL_CURSOR_STATIC,
       2,
       {{{1, SQL_C_CHAR, 7, kBound}, {2, SQL_C_CHAR, 64, kBound}, {3, SQL_C_CHAR, 5, kBound}},
        {{1, SQL_C_CHAR, 5, kGet}, {2, SQL_C_WCHAR, 64, kBound}, {3, SQL_C_CHAR, 3, kGet}}}},
  };
  // Column C is blank-padded to its 20 bytes.
  auto value = [](size_t row, SQLUSMALLINT column) -> std::optional<std::string> {
    if (!kMbText[row]) return std::nullopt;
    std::string v = kMbText[row];
    if (column == 2) v.resize(20, ' ');
    return v;
  };
  // The bytes of text in the C type's encoding, and the whole characters of
  // it that fit room bytes.
  const bool unicode = Unicode();
  auto encode = [&](const std::string &v, SQLSMALLINT type) {
    if (type == SQL_C_CHAR || (type == SQL_C_BINARY && !unicode)) return v;
    const std::basic_string<SQLWCHAR> w = harness::ToW(v);
    return std::string(reinterpret_cast<const char *>(w.data()), w.size() * sizeof(SQLWCHAR));
  };
  auto wholeChars = [&](const std::string &v, SQLSMALLINT type, size_t room) {
    std::string fit;
    for (size_t at = 0; at < v.size();) {
      size_t n = 1;
      while (at + n < v.size() && (static_cast<unsigned char>(v[at + n]) & 0xC0) == 0x80) ++n;
      const std::string more = encode(v.substr(0, at + n), type);
      if (more.size() > room) break;
      fit = more;
      at += n;
    }
    return fit;
  };
  auto term = [](SQLSMALLINT type) -> size_t { return type == SQL_C_CHAR ? 1 : type == SQL_C_WCHAR ? 2 : 0; };

  for (const Plan &plan : plans) {
    Close();
    Connect(SQL_OV_ODBC3, ";FBS=2");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(plan.cursor)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(plan.rowset)), 0), SQL_SUCCESS);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    for (size_t e = 0; e < plan.executions.size(); ++e) {
      const std::vector<Read> &reads = plan.executions[e];
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      QUERY_OR_RETURN("select t, c, n from mbt order by id");
      // The columns are described as before whatever the fetch brings.
      auto describe = [&] {
        std::vector<SQLLEN> d;
        for (SQLUSMALLINT c = 1; c <= 3; ++c) {
          SQLSMALLINT type = 0;
          SQLULEN size = 0;
          SQLLEN octets = 0;
          EXPECT_EQ(SQLDescribeCol(stmt, c, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
          EXPECT_EQ(SQLColAttribute(stmt, c, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
          d.insert(d.end(), {type, static_cast<SQLLEN>(size), octets});
        }
        return d;
      };
      const std::vector<SQLLEN> described = describe();
      EXPECT_EQ(described[0], unicode ? SQL_WVARCHAR : SQL_VARCHAR);
      EXPECT_EQ(described[1], 40);
      std::vector<std::vector<char>> data(reads.size());
      std::vector<std::vector<SQLLEN>> lens(reads.size());
      for (size_t k = 0; k < reads.size(); ++k) {
        if (!reads[k].bound) continue;
        data[k].assign(plan.rowset * static_cast<size_t>(reads[k].buffer), 'x');
        lens[k].assign(plan.rowset, 0);
        ASSERT_EQ(SQLBindCol(stmt, reads[k].column, reads[k].type, data[k].data(), reads[k].buffer, lens[k].data()),
                  SQL_SUCCESS);
      }
      size_t row = 0;
      SQLRETURN rc;
      while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
        for (size_t r = 0; r < fetched; ++r, ++row) {
          ASSERT_LT(row, std::size(kMbText));
          // SQLGetData reads the row the cursor is positioned on: a
          // forward-only rowset's first, a static one's any.
          const bool positioned = r == 0 || plan.cursor == SQL_CURSOR_STATIC;
          if (r > 0 && positioned) {
            ASSERT_EQ(SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                      SQL_SUCCESS)
                << State();
          }
          for (size_t k = 0; k < reads.size(); ++k) {
            const Read &rd = reads[k];
            SCOPED_TRACE(std::string(plan.name) + ", execution " + std::to_string(e + 1) + ", row " +
                         std::to_string(row + 1) + ", column " + std::to_string(rd.column) + ", read " +
                         std::to_string(k + 1));
            const std::optional<std::string> v = value(row, rd.column);
            // What the buffer takes besides its terminator: whole UTF-16 units
            // for SQL_C_WCHAR.
            size_t room = static_cast<size_t>(rd.buffer) - term(rd.type);
            if (rd.type == SQL_C_WCHAR) room &= ~size_t{1};
            if (!rd.bound && !positioned) continue;
            if (rd.bound) {
              const char *got = data[k].data() + r * static_cast<size_t>(rd.buffer);
              if (!v) {
                EXPECT_EQ(lens[k][r], SQL_NULL_DATA);
                continue;
              }
              const std::string whole = encode(*v, rd.type), fit = wholeChars(*v, rd.type, room);
              EXPECT_EQ(lens[k][r], static_cast<SQLLEN>(whole.size()));
              EXPECT_EQ(std::string(got, fit.size() + term(rd.type)), fit + std::string(term(rd.type), '\0'));
              continue;
            }
            // SQLGetData reads the value in parts that fill the buffer.
            const std::string whole = v ? encode(*v, rd.type) : "";
            std::vector<char> buf(static_cast<size_t>(rd.buffer));
            for (size_t at = 0;; at += room) {
              SQLLEN len = 0;
              rc = SQLGetData(stmt, rd.column, rd.type, buf.data(), rd.buffer, &len);
              if (at > 0 && at >= whole.size()) {
                EXPECT_EQ(rc, SQL_NO_DATA) << State();
                break;
              }
              if (!v) {
                EXPECT_EQ(rc, SQL_SUCCESS);
                EXPECT_EQ(len, SQL_NULL_DATA);
                break;
              }
              const std::string part = whole.substr(at, room);
              EXPECT_EQ(rc, at + room < whole.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << State();
              EXPECT_EQ(len, static_cast<SQLLEN>(whole.size() - at));
              ASSERT_EQ(std::string(buf.data(), part.size()), part) << "at byte " << at;
              if (rc != SQL_SUCCESS_WITH_INFO) break;
            }
          }
        }
      }
      EXPECT_EQ(rc, SQL_NO_DATA) << State();
      EXPECT_EQ(row, std::size(kMbText));
      EXPECT_EQ(describe(), described);
    }
  }
}

// A column rebound between two rows of one fetch block reads the next rows
// as it would from a block fetched for its new binding: the binding of the
// row before (which decides the form the block's text comes in) does not
// show, not even in buffers too small for a whole character.
TEST_P(DmFetch, AColumnReboundWithinABlockReadsAsItsBlockHadBeenForIt) {
  struct Rebind {
    SQLSMALLINT type;
    SQLLEN buffer;
  };
  const Rebind rebinds[] = {{SQL_C_CHAR, 2},  {SQL_C_CHAR, 3},  {SQL_C_CHAR, 4},  {SQL_C_CHAR, 5},
                            {SQL_C_CHAR, 8},  {SQL_C_WCHAR, 4}, {SQL_C_WCHAR, 6}, {SQL_C_WCHAR, 10}};
  auto hex = [](const char *p, size_t n) {
    std::string h;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
      snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(p[i]));
      h += two;
    }
    return h;
  };
  for (const Rebind &rb : rebinds) {
    std::vector<std::string> got;
    for (SQLSMALLINT first : {SQL_C_WCHAR, SQL_C_CHAR}) {
      SCOPED_TRACE(testing::Message() << "first bound as " << first << ", then as " << rb.type << " in "
                                      << rb.buffer << " bytes");
      Close();
      Connect(SQL_OV_ODBC3, ";FBS=8");
      QUERY_OR_RETURN("select t from mbt where id in (2, 3, 4, 6) order by id");
      char buf[64];
      SQLLEN len = 0;
      ASSERT_EQ(SQLBindCol(stmt, 1, first, buf, sizeof buf, &len), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindCol(stmt, 1, rb.type, buf, rb.buffer, &len), SQL_SUCCESS);
      std::string seen;
      for (int row = 0; row < 3; ++row) {
        memset(buf, 'x', sizeof buf);
        const SQLRETURN rc = SQLFetch(stmt);
        EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << State();
        seen += std::to_string(len) + ":" + hex(buf, static_cast<size_t>(rb.buffer)) + "; ";
      }
      got.push_back(seen);
    }
    EXPECT_EQ(got[0], got[1]) << "first bound as SQL_C_WCHAR, then as SQL_C_CHAR";
  }
}

// A column sized in characters is described by the bytes of its largest
// value in the driver's encoding (SQL_DESC_OCTET_LENGTH of SQLColAttribute
// and of the IRD, and the ODBC 2 SQL_COLUMN_LENGTH), its size and display size in characters: a buffer of
// OCTET_LENGTH and the terminator takes a value of 4-byte characters whole.
// A column sized in bytes keeps its description.
TEST_P(DmFetch, ColumnsSizedInCharactersAreDescribedByTheirLargestValue) {
  Connect(SQL_OV_ODBC3);
  const bool unicode = Unicode();
  const struct {
    const char *column;
    SQLULEN size;
    SQLLEN octets;
  } cases[] = {{"v", 10, 40}, {"c", 5, 20}, {"n", 10, 40}, {"b", 10, unicode ? 20 : 10}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.column);
    Close();
    Connect(SQL_OV_ODBC3);
    const std::string sql = std::string("select ") + k.column + " from csem";
    QUERY_OR_RETURN(sql.c_str());
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLLEN octets = 0, display = 0, irdOctets = 0, odbc2Length = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &odbc2Length), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, &irdOctets, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, k.size);
    EXPECT_EQ(display, static_cast<SQLLEN>(k.size));
    EXPECT_EQ(octets, k.octets);
    EXPECT_EQ(irdOctets, k.octets);
    EXPECT_EQ(odbc2Length, k.octets) << "SQL_COLUMN_LENGTH, what an ODBC 2 application sizes its buffer by";
    const SQLSMALLINT cType = unicode ? SQL_C_WCHAR : SQL_C_CHAR;
    std::vector<char> buf(static_cast<size_t>(octets) + (unicode ? 2 : 1), 'x');
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, cType, buf.data(), static_cast<SQLLEN>(buf.size()), &len), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
    const SQLLEN want = k.column[0] == 'b' ? 10 : k.octets;  // five 2-byte characters, five units
    EXPECT_EQ(len, want);
  }
}

// Binary columns read as text are two hexadecimal digits a byte: a buffer
// of DISPLAY_SIZE characters and the terminator takes the whole value.
TEST_P(DmFetch, BinaryShownAsTextFitsItsDisplaySize) {
  Connect(SQL_OV_ODBC3);
  const bool unicode = Unicode();
  const struct {
    const char *sql;
    SQLULEN size;
    const char *hex;
  } cases[] = {{"select r from pieces", 6, "00A1FF10B2C3"},
               {"select hextoraw('0102') from dual", 2000, "0102"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.sql);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    QUERY_OR_RETURN(k.sql);
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLLEN display = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARBINARY);
    EXPECT_EQ(size, k.size);
    EXPECT_EQ(display, static_cast<SQLLEN>(2 * k.size));
    const size_t unit = unicode ? 2 : 1;
    std::vector<char> buf(static_cast<size_t>(display + 1) * unit, 'x');
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, unicode ? SQL_C_WCHAR : SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()),
                         &len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
    const std::string hex = k.hex;
    ASSERT_EQ(len, static_cast<SQLLEN>(hex.size() * unit));
    std::string got;
    for (size_t i = 0; i < hex.size(); ++i) got += buf[i * unit];
    EXPECT_EQ(got, hex);
  }
}

// An expression's description holds whichever value a row gives it: one
// of several results (NVL, COALESCE, NVL2, DECODE, GREATEST, CASE) by the
// longest, whichever comes first (v, ten 4-byte characters, where the first
// result is b, five 2-byte characters in ten bytes), and text made of
// national text (three 4-byte characters) by the bytes of its characters,
// in a concatenation, a DECODE and a compound query. A buffer of
// OCTET_LENGTH and the terminator takes the value whole.
TEST_P(DmFetch, ExpressionsAreDescribedByTheirLongestValue) {
  const bool unicode = Unicode();
  const std::string n3 = "cast(substr(n, 1, 3) as nvarchar2(3))";
  const struct {
    std::string query;  // after "select", or whole
    SQLLEN ansi, wide;  // the value's bytes
  } cases[] = {
      {"nvl(nullif(b, b), v)", 40, 40},
      {"coalesce(nullif(b, b), nullif(b, b), v)", 40, 40},
      {"nvl2(b, v, b)", 40, 40},
      {"decode(b, 'x', b, v)", 40, 40},
      {"greatest(b, v)", 40, 40},
      {"case when b = 'x' then b else v end", 40, 40},
      {"case when b = 'x' then 'abc' else v end", 40, 40},
      {"case b when 'x' then b when 'y' then c else v end", 40, 40},
      {n3 + " || 'x'", 13, 14},
      {"b || " + n3, 22, 22},
      {"decode(b, 'x', 'a', " + n3 + ")", 12, 12},
      {"select b from csem where b = 'x' union all select " + n3 + " from csem", 12, 12},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.query);
    Close();
    Connect(SQL_OV_ODBC3);
    const std::string sql = k.query.compare(0, 7, "select ") == 0 ? k.query : "select " + k.query + " from csem";
    QUERY_OR_RETURN(sql.c_str());
    SQLLEN octets = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    std::vector<char> buf(static_cast<size_t>(octets) + (unicode ? 2 : 1), 'x');
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, unicode ? SQL_C_WCHAR : SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()),
                         &len),
              SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
    EXPECT_EQ(len, unicode ? k.wide : k.ansi);
  }
}

// A bound text value cut by its buffer never ends inside a character, and
// the bytes from its terminator to the buffer's end are zeros: nothing the
// buffer held before (an earlier row's bytes) stays behind the text that an
// application told 01004 would read as the value's BufferLength - 1 bytes.
// Both C types (each driver keeps text in its own encoding, so the four
// conversions are covered), by SQLFetch and by SQLFetchScroll's rowsets.
TEST_P(DmFetch, ACutBoundValueLeavesNoEarlierBytes) {
  using namespace std::string_literals;
  const struct {
    int id;
    SQLSMALLINT cType;
    SQLLEN size;
    std::string bytes;  // the whole buffer after the fetch
    SQLLEN len;
  } cases[] = {
      // 'a' then a 4-byte character that does not fit in what is left.
      {1, SQL_C_CHAR, 5, "a\0\0\0\0"s, 8},
      {1, SQL_C_CHAR, 4, "a\0\0\0"s, 8},
      // "abc" then a surrogate pair whose high half alone would fit.
      {2, SQL_C_WCHAR, 10, "a\0b\0c\0\0\0\0\0"s, 10},
      // An odd byte past the terminator.
      {2, SQL_C_WCHAR, 9, "a\0b\0c\0\0\0\0"s, 10},
  };
  for (const auto &k : cases) {
    for (SQLULEN rowset : {SQLULEN{1}, SQLULEN{2}}) {
      SCOPED_TRACE(testing::Message() << "row " << k.id << " C type " << k.cType << " buffer " << k.size
                                      << " rowset " << rowset);
      Close();
      Connect(SQL_OV_ODBC3);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(rowset)), 0), SQL_SUCCESS);
      const std::string sql = "select t from cutmb where id = " + std::to_string(k.id);
      QUERY_OR_RETURN(sql.c_str());
      std::vector<char> data(2 * static_cast<size_t>(k.size), 'x');
      SQLLEN len[2] = {};
      ASSERT_EQ(SQLBindCol(stmt, 1, k.cType, data.data(), k.size, len), SQL_SUCCESS);
      const SQLRETURN rc = rowset == 1 ? SQLFetch(stmt) : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01004");
      EXPECT_EQ(len[0], k.len);
      EXPECT_EQ(std::string(data.data(), static_cast<size_t>(k.size)), k.bytes);
      // The second slot of the rowset had no row: untouched.
      EXPECT_EQ(std::string(data.data() + k.size, static_cast<size_t>(k.size)),
                std::string(static_cast<size_t>(k.size), 'x'));
    }
  }
}

// A row whose bound value was cut (01004, or 01S07 for a fraction dropped)
// is fetched with information: its status says so, the rows that fit keep
// SQL_ROW_SUCCESS, also after a cut one. Every kind of cell (text, a
// number kept binary cut in its fraction, raw, a decimal) into every C type
// that can cut it, on
// every road a rowset is filled: one-row
// and larger rowsets of forward-only, static and keyset-driven cursors,
// SQLSetPos's refresh; an ODBC 2 application keeps SQL_ROW_SUCCESS.
TEST_P(DmFetch, ACutRowIsFetchedWithInformation) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table cut4"), SQL_NTS);
  QUERY_OR_RETURN(
      "create table cut4 (id number(2) primary key, t varchar2(20), n number(20,10), r raw(12), f number(6,2))");
  for (int id = 1; id <= 4; ++id) {
    const std::string values =
        id % 2 ? "'abcdefghijklmnop', 12345.6789012345, hextoraw('00112233445566778899AABB'), 1.5"
               : "'abc', 42, hextoraw('AABB'), 2";
    const std::string sql = "insert into cut4 values (" + std::to_string(id) + ", " + values + ")";
    QUERY_OR_RETURN(sql.c_str());
  }
  const bool cut[4] = {true, false, true, false};  // rows 1 and 3 do not fit
  const struct {
    const char *column;
    SQLSMALLINT cType;
    SQLLEN size;
    const char *state;
  } cells[] = {{"t", SQL_C_CHAR, 10, "01004"},   {"t", SQL_C_WCHAR, 20, "01004"}, {"t", SQL_C_BINARY, 10, "01004"},
               {"n", SQL_C_CHAR, 10, "01004"},   {"n", SQL_C_WCHAR, 20, "01004"}, {"r", SQL_C_BINARY, 10, "01004"},
               {"r", SQL_C_CHAR, 10, "01004"},   {"f", SQL_C_LONG, 4, "01S07"}};
  enum How { kFetch, kScroll, kRefresh, kExtended };
  const struct {
    SQLULEN cursor;
    SQLULEN rowset;
    How how;
  } roads[] = {{SQL_CURSOR_FORWARD_ONLY, 1, kFetch},  {SQL_CURSOR_FORWARD_ONLY, 4, kFetch},
               {SQL_CURSOR_FORWARD_ONLY, 4, kScroll}, {SQL_CURSOR_STATIC, 1, kScroll},
               {SQL_CURSOR_STATIC, 4, kScroll},       {SQL_CURSOR_KEYSET_DRIVEN, 4, kScroll},
               {SQL_CURSOR_STATIC, 4, kRefresh},      {SQL_CURSOR_FORWARD_ONLY, 4, kExtended}};
  for (const auto &road : roads) {
    for (const auto &cell : cells) {
      SCOPED_TRACE(testing::Message() << "cursor " << road.cursor << " rowset " << road.rowset << " how " << road.how
                                      << ": " << cell.column << " as C type " << cell.cType);
      Close();
      Connect(road.how == kExtended ? SQL_OV_ODBC2 : SQL_OV_ODBC3);
      SQLUSMALLINT status[4] = {99, 99, 99, 99};
      SQLULEN fetched = 0;
      if (road.how == kExtended) {
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, road.rowset), SQL_SUCCESS) << State();
      } else {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS)
            << State();
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
      }
      const std::string sql = std::string("select id, ") + cell.column + " from cut4 order by id";
      QUERY_OR_RETURN(sql.c_str());
      std::vector<char> data(4 * static_cast<size_t>(cell.size));
      SQLLEN len[4];
      ASSERT_EQ(SQLBindCol(stmt, 2, cell.cType, data.data(), cell.size, len), SQL_SUCCESS);
      int row = 0;  // rows seen
      while (row < 4) {
        SQLRETURN rc = road.how == kExtended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                       : road.how == kFetch  ? SQLFetch(stmt)
                                             : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State();
        ASSERT_EQ(fetched, road.rowset);
        if (road.how == kRefresh) {
          std::fill(status, status + 4, 99);
          rc = SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE);
          ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State();
        }
        bool anyCut = false;
        for (SQLULEN r = 0; r < road.rowset; ++r, ++row) {
          SCOPED_TRACE(row + 1);
          const bool mine = road.how != kRefresh || r == 0;  // a refresh of row 1 sets its status only
          anyCut = anyCut || (cut[row] && mine);
          const SQLUSMALLINT want = !mine               ? 99
                                    : road.how == kExtended || !cut[row] ? SQL_ROW_SUCCESS
                                                                        : SQL_ROW_SUCCESS_WITH_INFO;
          EXPECT_EQ(status[r], want);
        }
        EXPECT_EQ(rc, anyCut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        if (anyCut) {
          EXPECT_EQ(State(), cell.state);
        }
      }
      EXPECT_EQ(road.how == kExtended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                                      : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0),
                SQL_NO_DATA);
    }
  }
}

// A text cut in one bound column (01004) and a fraction dropped in another
// (01S07) are two records, each once however many rows warn, in the order of
// the columns, on every road a fetch takes.
TEST_P(DmFetch, ACutAndADroppedFractionAreEachTheirOwnRecord) {
  Connect(SQL_OV_ODBC3);
  SQLExecDirect(stmt, Text("drop table cut5"), SQL_NTS);
  QUERY_OR_RETURN("create table cut5 (id number(2), t varchar2(20), f number(6,2))");
  QUERY_OR_RETURN("insert into cut5 values (1, 'abcdefghijklmnop', 1.5)");
  QUERY_OR_RETURN("insert into cut5 values (2, 'abc', 2)");
  QUERY_OR_RETURN("insert into cut5 values (3, 'abcdefghijklmnop', 3.25)");
  // kPrior: back from the second row to before the first (01S06 after the
  // cells' records).
  enum How { kFetch, kScroll, kExtended, kPrior };
  const struct {
    SQLULEN cursor, rowset;
    How how;
  } roads[] = {{SQL_CURSOR_FORWARD_ONLY, 1, kFetch},
               {SQL_CURSOR_FORWARD_ONLY, 3, kFetch},
               {SQL_CURSOR_STATIC, 3, kScroll},
               {SQL_CURSOR_KEYSET_DRIVEN, 1, kScroll},
               {SQL_CURSOR_FORWARD_ONLY, 3, kExtended},
               {SQL_CURSOR_STATIC, 3, kPrior}};
  const struct {
    const char *sql;
    std::vector<std::string> states;
  } orders[] = {{"select t, f from cut5 order by id", {"01004", "01S07"}},
                {"select f, t from cut5 order by id", {"01S07", "01004"}}};
  for (const auto &road : roads) {
    for (const auto &order : orders) {
      SCOPED_TRACE(testing::Message() << "cursor " << road.cursor << " rowset " << road.rowset << " how " << road.how
                                      << ": " << order.sql);
      Close();
      Connect(road.how == kExtended ? SQL_OV_ODBC2 : SQL_OV_ODBC3);
      SQLULEN fetched = 0;
      SQLUSMALLINT status[3];
      if (road.how == kExtended) {
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, road.rowset), SQL_SUCCESS) << State();
      } else {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(road.cursor)), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(road.rowset)), 0),
                  SQL_SUCCESS);
      }
      QUERY_OR_RETURN(order.sql);
      char text[3][10];
      SQLINTEGER whole[3];
      SQLLEN textLen[3], wholeLen[3];
      const bool textFirst = order.states[0] == "01004";
      ASSERT_EQ(SQLBindCol(stmt, textFirst ? 1 : 2, SQL_C_CHAR, text, sizeof text[0], textLen), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, textFirst ? 2 : 1, SQL_C_SLONG, whole, sizeof whole[0], wholeLen), SQL_SUCCESS);
      if (road.how == kPrior) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2))) << State();
      }
      const SQLRETURN rc = road.how == kExtended ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                           : road.how == kFetch  ? SQLFetch(stmt)
                           : road.how == kPrior  ? SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0)
                                                 : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
      ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << State();
      std::vector<std::string> states;
      for (const harness::DiagRec &d : harness::DmDiags(SQL_HANDLE_STMT, stmt)) states.push_back(d.state);
      std::vector<std::string> want = order.states;
      if (road.how == kPrior) want.push_back("01S06");
      EXPECT_EQ(states, want);
      EXPECT_STREQ(text[0], "abcdefghi");
      EXPECT_EQ(whole[0], 1);
    }
  }
}

TEST_P(DmFetch, IgnoredColumnsAndRetrieveDataOff) {
  Connect(SQL_OV_ODBC3);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
  QUERY_OR_RETURN("select id, name from nums order by id");
  SQLINTEGER ids[3] = {-1, -1, -1};
  SQLLEN ind[3] = {0, SQL_COLUMN_IGNORE, 0};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);  // SQL_COLUMN_IGNORE marks SetPos values only
  EXPECT_EQ(ind[1], 4);
  EXPECT_EQ(ids[2], 3);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_RETRIEVE_DATA, P(SQL_RD_OFF), 0), SQL_SUCCESS);
  ids[0] = -1;
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(ids[0], -1);
}

// Rows that come with the database's warning (ORA-24345, as for a value cut
// on the way) are a success with that record, and no row is lost: row by
// row and by rowsets, read through bound columns or SQLGetData (rowsets of
// one row: SQLSetPos does not position yet), on
// forward-only and static cursors. A static cursor reads its result whole
// when it runs, so the warning goes with that call there.
TEST_P(DmFetch, AFetchWarningIsASuccessWithItsRecord) {
  struct Case {
    SQLULEN cursor;
    SQLULEN rowset;
    bool getData;
  };
  const Case cases[] = {
      {SQL_CURSOR_FORWARD_ONLY, 1, false}, {SQL_CURSOR_FORWARD_ONLY, 2, false},
      {SQL_CURSOR_FORWARD_ONLY, 100, false}, {SQL_CURSOR_FORWARD_ONLY, 1, true},
      {SQL_CURSOR_STATIC, 1, false}, {SQL_CURSOR_STATIC, 2, false},
      {SQL_CURSOR_STATIC, 100, false}, {SQL_CURSOR_STATIC, 1, true},
  };
  Connect(SQL_OV_ODBC3);
  constexpr int kLast = 250;  // full blocks for every rowset size
  auto warned = [this](SQLRETURN rc, std::vector<const char *> oras = {"ORA-24345"}) {
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    const std::string text = harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    for (const char *ora : oras) EXPECT_NE(text.find(ora), std::string::npos) << ora << " in " << text;
  };
  for (const Case &c : cases) {
    const bool isStatic = c.cursor == SQL_CURSOR_STATIC;
    SCOPED_TRACE(std::string(isStatic ? "static" : "forward-only") + " rowset " + std::to_string(c.rowset) +
                 (c.getData ? " SQLGetData" : " bound"));
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(c.cursor)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(c.rowset)), 0), SQL_SUCCESS);
    std::vector<SQLINTEGER> ids(c.rowset);
    SQLULEN got = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0), SQL_SUCCESS);
    if (!c.getData) {
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, nullptr), SQL_SUCCESS);
    }
    // Every execute and fetch of the run warns (the layer's own catalog
    // queries run before the result is read): the execute's warning stays
    // beside the fetch's.
    if (isStatic) {
      ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1000, 24347, 1, nullptr);
      ocilite_test_fault(OCILITE_T_FETCH, 1, 1000, 24345, 1, nullptr);
    }
    const std::string sql = "select id from nums where id <= " + std::to_string(kLast) + " order by id";
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    if (isStatic) {
      warned(rc, {"ORA-24347", "ORA-24345"});
      ocilite_test_reset();
    } else {
      ASSERT_EQ(rc, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      ocilite_test_fault(OCILITE_T_FETCH, 1, 1, 24345, 1, nullptr);
    }
    int next = 1;
    bool first = true;
    while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
      if (first && !isStatic) {
        warned(rc);
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      }
      first = false;
      if (c.getData) {
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &ids[0], 0, nullptr), SQL_SUCCESS);
      }
      for (SQLULEN i = 0; i < got; ++i) ASSERT_EQ(ids[i], next++);
    }
    ocilite_test_reset();
    EXPECT_EQ(rc, SQL_NO_DATA) << State();
    EXPECT_EQ(next, kLast + 1);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }
}

// A column bound past the result's columns is accepted by SQLBindCol and
// reported by the fetch as 07009; the next fetch without it goes on.
TEST_P(DmFetch, AColumnBoundPastTheResultFailsTheFetch) {
  Connect(SQL_OV_ODBC3);
  QUERY_OR_RETURN("select id, name from nums where id <= 2 order by id");
  SQLINTEGER id = 0, extra = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, &extra, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
  EXPECT_EQ(id, 2);
}

// A dynamic or mixed cursor's rows have no bookmarks: with column 0 bound
// every scroll and refresh is refused (HYC00) before anything moves or is
// written, the values, the bookmarks, the statuses and the rows fetched
// alike, and the cursor goes on from where it stood once the bookmark is
// unbound.
TEST_P(DmFetch, ABookmarkBoundWhereRowsHaveNoneWritesNothing) {
  Connect(SQL_OV_ODBC3);
  const struct {
    const char *name;
    SQLULEN type, keyset;
  } cursors[] = {{"dynamic", SQL_CURSOR_DYNAMIC, 0}, {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6}};
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(c.type)), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(c.keyset)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(3), 0), SQL_SUCCESS);
    SQLUSMALLINT status[3];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    QUERY_OR_RETURN("select id, name from nums where id <= 20 order by id");
    SQLINTEGER id[3];
    char name[3][31];
    SQLLEN idInd[3], nameLen[3];
    BOOKMARK marks[3];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, id, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name[0], nameLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(id[0], 4);
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS) << State();
    for (SQLSMALLINT orientation : {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_NEXT, SQL_FETCH_PRIOR}) {
      SCOPED_TRACE(orientation);
      for (int r = 0; r < 3; ++r) {
        id[r] = -1;
        idInd[r] = nameLen[r] = -7;
        strcpy(name[r], "?");
        marks[r] = 77;
        status[r] = 99;
      }
      fetched = 55;
      EXPECT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_ERROR);
      EXPECT_EQ(State(), "HYC00");
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(id[r], -1) << r;
        EXPECT_EQ(idInd[r], -7) << r;
        EXPECT_STREQ(name[r], "?") << r;
        EXPECT_EQ(nameLen[r], -7) << r;
        EXPECT_EQ(marks[r], 77u) << r;
        EXPECT_EQ(status[r], 99) << r;
      }
      EXPECT_EQ(fetched, 55u);
    }
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(id[0], 7);
    EXPECT_STREQ(name[2], "n9");
    // A refresh fills the buffers as a fetch does: refused alike.
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr), SQL_SUCCESS) << State();
    for (SQLSETPOSIROW row : {0, 2}) {
      SCOPED_TRACE(row);
      id[0] = id[1] = -1;
      status[0] = status[1] = 99;
      EXPECT_EQ(SQLSetPos(stmt, row, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(State(), "HYC00");
      EXPECT_EQ(id[0], -1);
      EXPECT_EQ(id[1], -1);
      EXPECT_EQ(status[0], 99);
      EXPECT_EQ(status[1], 99);
    }
  }
}

// An explicit ARD shared by two statements binds the columns of both,
// whichever statement binds or unbinds through it, and outlives either
// statement; a length pointer it names apart from the indicator receives
// the length.
TEST_P(DmFetch, AnArdSharedByStatementsBindsEachOfThem) {
  Connect(SQL_OV_ODBC3);
  SQLHDESC desc = SQL_NULL_HDESC;
  SQLHSTMT other = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  SQLINTEGER id = 0;
  char name[31] = "";
  SQLLEN idInd = 0, nameLen = 0, nameInd = 0;
  // The record is described before the descriptor is any statement's.
  ASSERT_EQ(SQLSetDescField(desc, 2, SQL_DESC_TYPE, P(SQL_C_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 2, SQL_DESC_OCTET_LENGTH, P(sizeof name), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 2, SQL_DESC_OCTET_LENGTH_PTR, &nameLen, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 2, SQL_DESC_INDICATOR_PTR, &nameInd, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 2, SQL_DESC_DATA_PTR, name, 0), SQL_SUCCESS);
  for (SQLHSTMT s : {stmt, other})
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);

  auto fetchRow = [&](SQLHSTMT s, int row) {
    SQLFreeStmt(s, SQL_CLOSE);
    id = -1;
    idInd = nameLen = nameInd = -7;
    strcpy(name, "?");
    const std::string sql = "select id, name from nums where id = " + std::to_string(row);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s, Text(sql.c_str()), SQL_NTS)));
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, s);
  };
  const struct {
    SQLHSTMT *through;
    int row;
  } bound[] = {{&stmt, 7}, {&other, 8}};
  for (const auto &c : bound) {
    SCOPED_TRACE(c.row);
    fetchRow(*c.through, c.row);
    EXPECT_EQ(id, c.row);
    EXPECT_EQ(idInd, 4);
    EXPECT_EQ(std::string(name), Name(c.row));
    EXPECT_EQ(nameLen, static_cast<SQLLEN>(Name(c.row).size()));
    EXPECT_EQ(nameInd, 0);
  }

  // Unbound through one, no statement writes into the buffers any more.
  ASSERT_EQ(SQLFreeStmt(other, SQL_UNBIND), SQL_SUCCESS);
  fetchRow(stmt, 9);
  EXPECT_EQ(id, -1);
  EXPECT_STREQ(name, "?");
  EXPECT_EQ(idInd, -7);

  // Bound through one statement, which is then freed: the descriptor keeps
  // the binding for the other.
  ASSERT_EQ(SQLBindCol(other, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  ASSERT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  fetchRow(stmt, 10);
  EXPECT_EQ(id, 10);
  EXPECT_STREQ(name, "?");
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmFetch, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

// isql and iusql show the rows of a SELECT.
TEST(Isql, SelectShowsRows) {
  harness::DmInit({{"kvd_fetch_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                   {"kvd_fetch_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
  for (const char *tool : {"isql", "iusql"}) {
    for (const char *dsn : {"kvd_fetch_w", "kvd_fetch_a"}) {
      SCOPED_TRACE(std::string(tool) + " " + dsn);
      std::string cmd = std::string("echo 'select id, name from nums where id <= 3 order by id' | ") + tool +
                        " -b " + dsn + " scott tiger 2>&1";
      FILE *p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string out;
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
      EXPECT_NE(out.find("n1"), std::string::npos) << out;
      EXPECT_NE(out.find("n3"), std::string::npos) << out;
      EXPECT_EQ(out.find("n4"), std::string::npos) << out;
    }
  }
}

}  // namespace
