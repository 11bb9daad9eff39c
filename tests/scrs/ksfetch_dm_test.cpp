// Keyset-driven, mixed and dynamic cursors as applications use them:
// through unixODBC with both drivers on the real agent over a database of
// the OCI stand-in, a second connection (autocommit on) changing rows while
// the cursor is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#ifdef KVD_OCILITE_HOOKS
#include "ocilite.h"
#endif

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// D10 holds 0..9; KT(K, A, N) holds K = 1..25, A = 'a<K>' and N = K * 10;
// BIG(K) holds 1..100,000; NK (no index) holds 1..5; a view over NK has no
// key at all.
std::string MakeDatabase() {
  std::vector<std::string> sql = {"create table d10 (n number(2))"};
  for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
  sql.push_back("create table kt (k number(10) not null primary key, a varchar2(20), n number(10))");
  sql.push_back("insert into kt select a.n*10+b.n+1, 'a' || to_char(a.n*10+b.n+1), (a.n*10+b.n+1)*10 from d10 a, "
                "d10 b where a.n*10+b.n < 25");
  sql.push_back("create table big (k number(10) not null primary key)");
  const std::string n = "a.n*10000+b.n*1000+c.n*100+d.n*10+e.n";
  sql.push_back("insert into big select " + n + "+1 from d10 a, d10 b, d10 c, d10 d, d10 e");
  sql.push_back("create table nk (k number(10), a varchar2(10))");
  for (int i = 1; i <= 5; ++i) sql.push_back("insert into nk values (" + std::to_string(i) + ", 'x')");
  sql.push_back("create view nkv as select k, a from nk");
  // DT: K = 10, 20, .. 250 with A cycling NULL, 'b', 'a', 'c' (NULLs and ties).
  sql.push_back("create table dt (k number(10) not null primary key, a varchar2(20))");
  sql.push_back("insert into dt select (a.n*10+b.n+1)*10, case mod(a.n*10+b.n+1, 4) when 0 then null when 1 then 'b' "
                "when 2 then 'a' else 'c' end from d10 a, d10 b where a.n*10+b.n < 25");
  // MT: K = 10, 20, .. 480.
  sql.push_back("create table mt (k number(10) not null primary key, a varchar2(20))");
  sql.push_back("insert into mt select (a.n*10+b.n+1)*10, 'm' from d10 a, d10 b where a.n*10+b.n < 48");
  // PU: keyed by its primary key although a nullable unique index sorts first.
  sql.push_back("create table pu (k number(10) not null primary key, u number(10), a varchar2(20))");
  sql.push_back("create unique index a_first on pu (u)");
  for (int i = 1; i <= 4; ++i)
    sql.push_back("insert into pu values (" + std::to_string(i) + ", " + (i % 2 ? "null" : std::to_string(i)) +
                  ", 'p')");
  std::string d = harness::AdminDatabase("keyset_db", sql);
  if (d.empty()) ADD_FAILURE() << "the keyset cursor database could not be made";
  return d;
}

struct Rowset {
  SQLINTEGER k[20];
  SQLLEN kInd[20];
  char a[20][24];
  SQLLEN aLen[20];
  SQLUSMALLINT status[20];
  SQLULEN fetched = 0;
};

struct DmKeyset : ::testing::TestWithParam<const char *>, harness::DmSession {
  std::string db;
  harness::DmSession other;  // the other user

  void SetUp() override {
    db = MakeDatabase();
    harness::DmInit();
    Open(ConnStr());
    other.Open(ConnStr());
  }
  std::string ConnStr() const { return std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + db; }

  void Cursor(SQLULEN type, SQLULEN rowset, SQLULEN keyset = 0) {
    if (keyset) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(keyset), 0))) << State();
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(type), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(rowset), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rs.status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rs.fetched, 0), SQL_SUCCESS);
  }
  void Run(const char *sql, bool bindA = true) {
    ASSERT_EQ(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_SUCCESS) << sql << ": " << State();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.k, 0, rs.kInd), SQL_SUCCESS);
    if (bindA) {
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rs.a, 24, rs.aLen), SQL_SUCCESS);
    }
  }
  void Other(const std::string &sql) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &h), SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(h, Text(sql.c_str()), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // The rowset's K values, 0 for a row without one (deleted, or no row).
  std::vector<int> Ks() const {
    std::vector<int> out;
    for (SQLULEN i = 0; i < rs.fetched; ++i) out.push_back(rs.status[i] == SQL_ROW_DELETED ? 0 : rs.k[i]);
    return out;
  }
  SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset = 0) { return SQLFetchScroll(stmt, orientation, offset); }

  // A fetch, after another connection's change (none when null).
  struct FetchStep {
    const char *change;
    SQLSMALLINT orientation;
    SQLLEN offset;
  };
  // MT cut to K = 10..120, the cursor opened on it and the moves made; every
  // move but the last must succeed. The last move's result.
  SQLRETURN MovesOnTwelveRows(SQLULEN type, SQLULEN rowset, SQLULEN keyset, const std::vector<FetchStep> &moves) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    Other("DELETE FROM MT");
    Other("INSERT INTO MT SELECT (a.n*10+b.n+1)*10, 'm' FROM D10 a, D10 b WHERE a.n*10+b.n < 12");
    Cursor(type, rowset, keyset);
    Run("SELECT K, A FROM MT ORDER BY K");
    SQLRETURN rc = SQL_SUCCESS;
    for (size_t i = 0; i < moves.size(); ++i) {
      if (moves[i].change) Other(moves[i].change);
      rc = Fetch(moves[i].orientation, moves[i].offset);
      if (i + 1 < moves.size()) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "step " << i << ": " << State();
        if (!SQL_SUCCEEDED(rc)) return SQL_ERROR;
      }
    }
    return rc;
  }

  Rowset rs;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST_P(DmKeyset, KeysetNextThreeTimesThenNoData) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  Run("SELECT K, A FROM KT ORDER BY K");
  SQLULEN type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_KEYSET_DRIVEN);
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(1, 10));
  EXPECT_STREQ(rs.a[3], "a4");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(11, 20));
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(21, 25));
  for (int i = 5; i < 10; ++i) EXPECT_EQ(rs.status[i], SQL_ROW_NOROW) << i;
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), SQL_NO_DATA);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 25);
}

// The statement's most rows bound the keyset, as they bound any result:
// no orientation reaches a row past them, and the count is theirs. The
// limit is the statement's: taken off, the same query has all its rows.
TEST_P(DmKeyset, KeysetHoldsNoMoreRowsThanTheMostRowsAsked) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, P(12), 0), SQL_SUCCESS) << State();
  Run("SELECT K, A FROM KT ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(1, 10));
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(11, 12));
  EXPECT_EQ(rs.status[2], SQL_ROW_NOROW);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), SQL_NO_DATA);
  ASSERT_EQ(Fetch(SQL_FETCH_LAST), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(3, 12));
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 13), SQL_NO_DATA);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 12);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, P(0), 0), SQL_SUCCESS) << State();
  Run("SELECT K, A FROM KT ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_LAST), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(16, 25));
}

TEST_P(DmKeyset, KeysetEveryOrientationLandsOnItsRow) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  Run("SELECT K, A FROM KT ORDER BY K DESC");
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    int firstK;  // 0: no data
  } steps[] = {
      {SQL_FETCH_FIRST, 0, 25},     {SQL_FETCH_NEXT, 0, 15},      {SQL_FETCH_LAST, 0, 10},
      {SQL_FETCH_PRIOR, 0, 20},     {SQL_FETCH_ABSOLUTE, 7, 19},  {SQL_FETCH_ABSOLUTE, -3, 3},
      {SQL_FETCH_RELATIVE, -2, 5},  {SQL_FETCH_RELATIVE, 0, 5},   {SQL_FETCH_ABSOLUTE, 26, 0},
      {SQL_FETCH_PRIOR, 0, 10},     {SQL_FETCH_BOOKMARK, 4, 0},
  };
  for (const Step &s : steps) {
    if (s.orientation == SQL_FETCH_BOOKMARK) break;
    SQLRETURN rc = Fetch(s.orientation, s.offset);
    if (s.firstK == 0) {
      EXPECT_EQ(rc, SQL_NO_DATA) << s.orientation << " " << s.offset;
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << s.orientation << " " << s.offset << ": " << State();
    EXPECT_EQ(rs.k[0], s.firstK) << s.orientation << " " << s.offset;
  }
}

TEST_P(DmKeyset, KeysetSeesOthersUpdatesAndDeletesButNoInserts) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  Run("SELECT K, A FROM KT ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  Other("UPDATE KT SET A = 'changed' WHERE K = 12");
  Other("DELETE FROM KT WHERE K = 15");
  Other("INSERT INTO KT VALUES (100, 'new', 1)");
  ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << State();
  std::vector<int> want = Range(11, 20);
  want[4] = 0;
  EXPECT_EQ(Ks(), want);
  EXPECT_STREQ(rs.a[1], "changed");
  EXPECT_EQ(rs.status[4], SQL_ROW_DELETED);
  EXPECT_EQ(rs.status[1], SQL_ROW_SUCCESS);
  ASSERT_EQ(Fetch(SQL_FETCH_LAST), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.k[9], 25);  // no K=100
}

// The statement's own parameters go with every key query and every read
// by key, behind the keys.
TEST_P(DmKeyset, KeysetAndDynamicCursorsWithParameters) {
  for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    Cursor(type, 10);
    SQLINTEGER from = 20;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr),
              SQL_SUCCESS);
    Run("SELECT K, A FROM KT WHERE K > ? ORDER BY K");
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << type << ": " << State();
    EXPECT_EQ(Ks(), Range(21, 25)) << type;
    EXPECT_STREQ(rs.a[0], "a21");
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), SQL_NO_DATA) << type;
  }
}

TEST_P(DmKeyset, KeysetKeepsPositionsWhenSortValuesChange) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  Run("SELECT K, A FROM KT ORDER BY A");
  ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
  const std::vector<int> before = Ks();
  Other("UPDATE KT SET A = 'zzz' WHERE K = " + std::to_string(before[2]));
  ASSERT_EQ(Fetch(SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), before);
  EXPECT_STREQ(rs.a[2], "zzz");
}

TEST_P(DmKeyset, DynamicSeesInsertsAndDeletesBetweenFetches) {
  Cursor(SQL_CURSOR_DYNAMIC, 5);
  Run("SELECT K, A FROM DT ORDER BY K");
  SQLULEN type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_DYNAMIC);
  struct Step {
    const char *change;  // the other connection's, before the fetch; none
    SQLSMALLINT orientation;
    std::vector<int> ks;
  } steps[] = {
      {nullptr, SQL_FETCH_NEXT, {10, 20, 30, 40, 50}},
      {"INSERT INTO DT VALUES (65, 'x')", SQL_FETCH_NEXT, {60, 65, 70, 80, 90}},
      {"DELETE FROM DT WHERE K = 100", SQL_FETCH_NEXT, {110, 120, 130, 140, 150}},
      {"INSERT INTO DT VALUES (105, 'x')", SQL_FETCH_PRIOR, {70, 80, 90, 105}},
      {"DELETE FROM DT WHERE K = 120", SQL_FETCH_NEXT, {110, 130, 140, 150, 160}},
      {nullptr, SQL_FETCH_LAST, {210, 220, 230, 240, 250}},
      {nullptr, SQL_FETCH_NEXT, {}},
  };
  // PRIOR above: 105 sorts before 110, so it is the last of the rows before.
  steps[3].ks.insert(steps[3].ks.begin(), 65);
  for (const Step &s : steps) {
    if (s.change) Other(s.change);
    SQLRETURN rc = Fetch(s.orientation);
    if (s.ks.empty()) {
      EXPECT_EQ(rc, SQL_NO_DATA);
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << s.orientation << ": " << State();
    EXPECT_EQ(Ks(), s.ks) << (s.change ? s.change : "") << " then " << s.orientation;
  }
}

// NEXT to the end and PRIOR back to the start over a sort with NULLs and
// ties, rowset 3: every row once, in the order the database sorts them.
TEST_P(DmKeyset, DynamicWalksNullsAndTiesInSortOrder) {
  for (const char *dir : {"ASC", "DESC"}) {
    const std::string order = std::string("SELECT K, A FROM DT ORDER BY A ") + dir;
    std::vector<int> want;
    {
      SQLHSTMT h = SQL_NULL_HSTMT;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
      ASSERT_EQ(SQLExecDirect(h, Text((order + ", K").c_str()), SQL_NTS), SQL_SUCCESS);
      SQLINTEGER k = 0;
      SQLBindCol(h, 1, SQL_C_LONG, &k, 0, nullptr);
      while (SQLFetch(h) == SQL_SUCCESS) want.push_back(k);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    ASSERT_EQ(want.size(), 25u);
    SQLFreeStmt(stmt, SQL_CLOSE);
    Cursor(SQL_CURSOR_DYNAMIC, 3);
    Run(order.c_str());
    std::vector<int> forward;
    while (Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS)
      for (int k : Ks()) forward.push_back(k);
    EXPECT_EQ(forward, want) << dir;
    // Back: each rowset the slice of the order that ends where the one
    // after it began, down to the first rowset (with 01S06 when fewer rows
    // than a rowset stood before).
    size_t end = want.size();
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = Fetch(SQL_FETCH_PRIOR))) {
      EXPECT_EQ(rc == SQL_SUCCESS_WITH_INFO, end < 3) << dir << " before " << end << ": " << State();
      const std::vector<int> ks = Ks();
      const size_t from = end >= 3 ? end - 3 : 0;
      EXPECT_EQ(ks, std::vector<int>(want.begin() + from, want.begin() + from + 3)) << dir << " before " << end;
      end = from;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << State();
    EXPECT_EQ(end, 0u) << dir;
  }
}

// PRIOR and RELATIVE count from the first row of the rowset as the result
// stands now: rows others inserted before it or inside it count, rows they
// deleted do not, and a first row deleted leaves its place to the next.
// MT is cut to K = 10..120 for each case; the last step is checked.
TEST_P(DmKeyset, DynamicMovesBackAndRelativeCountTheResultAsItIsNow) {
  using Step = FetchStep;
  const Step first{nullptr, SQL_FETCH_FIRST, 0}, next{nullptr, SQL_FETCH_NEXT, 0};
  const struct {
    const char *what;
    SQLULEN rowset;
    std::vector<Step> steps;
    SQLRETURN rc;
    std::vector<int> ks;  // none for SQL_NO_DATA
  } cases[] = {
      {"PRIOR past a row inserted before the first rowset", 5,
       {first, {"INSERT INTO MT VALUES (5, 'x')", SQL_FETCH_PRIOR, 0}}, SQL_SUCCESS_WITH_INFO, {5, 10, 20, 30, 40}},
      {"RELATIVE -1 past a row inserted before the first rowset", 5,
       {first, {"INSERT INTO MT VALUES (5, 'x')", SQL_FETCH_RELATIVE, -1}}, SQL_SUCCESS, {5, 10, 20, 30, 40}},
      {"RELATIVE -1 with two rows inserted before the first rowset", 5,
       {first, {"INSERT INTO MT VALUES (5, 'x')", SQL_FETCH_NEXT, 0}, {nullptr, SQL_FETCH_PRIOR, 0},
        {"INSERT INTO MT VALUES (7, 'x')", SQL_FETCH_RELATIVE, -1}},
       SQL_SUCCESS, {7, 10, 20, 30, 40}},
      {"RELATIVE -1 from the first row", 5, {first, {nullptr, SQL_FETCH_RELATIVE, -1}}, SQL_NO_DATA, {}},
      {"RELATIVE 3 over a row deleted from the rowset", 3,
       {first, {"DELETE FROM MT WHERE K = 20", SQL_FETCH_RELATIVE, 3}}, SQL_SUCCESS, {50, 60, 70}},
      {"RELATIVE 2 over a row deleted from the rowset", 3,
       {first, {"DELETE FROM MT WHERE K = 20", SQL_FETCH_RELATIVE, 2}}, SQL_SUCCESS, {40, 50, 60}},
      {"RELATIVE 3 over a row inserted into the rowset", 3,
       {{"DELETE FROM MT WHERE K = 30", SQL_FETCH_NEXT, 0}, {"INSERT INTO MT VALUES (35, 'x')", SQL_FETCH_RELATIVE, 3}},
       SQL_SUCCESS, {40, 50, 60}},
      {"RELATIVE 1 after the first row was deleted", 3,
       {first, {"DELETE FROM MT WHERE K = 10", SQL_FETCH_RELATIVE, 1}}, SQL_SUCCESS, {30, 40, 50}},
      {"RELATIVE -2 over a row deleted before the rowset", 3,
       {first, next, {"DELETE FROM MT WHERE K = 20", SQL_FETCH_RELATIVE, -2}}, SQL_SUCCESS, {10, 30, 40}},
      {"RELATIVE -3 past the first row, by no more than a rowset", 3,
       {first, next, {"DELETE FROM MT WHERE K = 20", SQL_FETCH_RELATIVE, -3}}, SQL_SUCCESS_WITH_INFO, {10, 30, 40}},
      {"RELATIVE -4 past rows deleted before the rowset", 3,
       {first, next, {"DELETE FROM MT WHERE K = 20", SQL_FETCH_RELATIVE, -4}}, SQL_NO_DATA, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const SQLRETURN rc = MovesOnTwelveRows(SQL_CURSOR_DYNAMIC, c.rowset, 0, c.steps);
    EXPECT_EQ(rc, c.rc) << State();
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01S06");
    }
    if (SQL_SUCCEEDED(rc)) {
      EXPECT_EQ(Ks(), c.ks);
    }
  }
}

// A mixed cursor's move that leaves its window places the rowset as a
// dynamic cursor would, from the rowset it stands on, in the result as it
// stands now: NEXT after the last row fetched (where it stood, though
// deleted since), PRIOR and RELATIVE counted from the rowset's first row,
// whatever others deleted inside the window or inserted before it. MT is
// cut to K = 10..120 for each case; the last step is checked.
TEST_P(DmKeyset, MixedMovesOutOfItsWindowCountTheResultAsItIsNow) {
  using Step = FetchStep;
  const Step first{nullptr, SQL_FETCH_FIRST, 0}, next{nullptr, SQL_FETCH_NEXT, 0};
  const struct {
    const char *what;
    SQLULEN keyset, rowset;
    std::vector<Step> steps;
    SQLRETURN rc;
    std::vector<int> ks;
  } cases[] = {
      {"NEXT after the rowset's last row, deleted since", 4, 3,
       {first, {"DELETE FROM MT WHERE K = 30", SQL_FETCH_NEXT, 0}}, SQL_SUCCESS, {40, 50, 60}},
      {"the same with a row inserted before it", 4, 3,
       {first, {"INSERT INTO MT VALUES (25, 'x')", SQL_FETCH_FIRST, 0}, {"DELETE FROM MT WHERE K = 30", SQL_FETCH_NEXT, 0}},
       SQL_SUCCESS, {40, 50, 60}},
      {"RELATIVE out of the window over a row deleted inside it", 3, 1,
       {first, next, {"DELETE FROM MT WHERE K = 30", SQL_FETCH_RELATIVE, 3}}, SQL_SUCCESS, {60}},
      {"RELATIVE back out of the window with a row deleted after the rowset", 3, 1,
       {first, next, next, next, {"DELETE FROM MT WHERE K = 50", SQL_FETCH_RELATIVE, -2}}, SQL_SUCCESS, {20}},
      {"PRIOR out of the window with a row of the rowset deleted", 4, 2,
       {first, next, next, {nullptr, SQL_FETCH_RELATIVE, 1}, {"DELETE FROM MT WHERE K = 70", SQL_FETCH_PRIOR, 0}},
       SQL_SUCCESS, {40, 50}},
      {"PRIOR after rows inserted before the rowset", 6, 5,
       {first, {"INSERT INTO MT VALUES (15, 'x')", SQL_FETCH_FIRST, 0}, {"INSERT INTO MT VALUES (25, 'x')", SQL_FETCH_NEXT, 0},
        {nullptr, SQL_FETCH_PRIOR, 0}},
       SQL_SUCCESS, {20, 25, 30, 40, 50}},
      {"PRIOR again: fewer rows than a rowset before it", 6, 5,
       {first, {"INSERT INTO MT VALUES (15, 'x')", SQL_FETCH_FIRST, 0}, {"INSERT INTO MT VALUES (25, 'x')", SQL_FETCH_NEXT, 0},
        {nullptr, SQL_FETCH_PRIOR, 0}, {nullptr, SQL_FETCH_PRIOR, 0}},
       SQL_SUCCESS_WITH_INFO, {10, 15, 20, 25, 30}},
      {"RELATIVE back by a rowset after rows inserted before the rowset", 6, 5,
       {first, {"INSERT INTO MT VALUES (15, 'x')", SQL_FETCH_FIRST, 0}, next, {nullptr, SQL_FETCH_RELATIVE, -5},
        {nullptr, SQL_FETCH_RELATIVE, -1}},
       SQL_SUCCESS, {10, 15, 20, 30, 40}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const SQLRETURN rc = MovesOnTwelveRows(SQL_CURSOR_KEYSET_DRIVEN, c.rowset, c.keyset, c.steps);
    EXPECT_EQ(rc, c.rc) << State();
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01S06");
    }
    EXPECT_EQ(Ks(), c.ks);
  }
}

TEST_P(DmKeyset, MixedMovesItsWindowOnlyWhenTheRowsetLeavesIt) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 5, 20);
  Run("SELECT K, A FROM MT ORDER BY K");
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.k[0], 10 + 50 * i);
  }
  // Inside the window the keys stay as they were read; once it moves the
  // new row is there.
  Other("INSERT INTO MT VALUES (25, 'new')");
  ASSERT_EQ(Fetch(SQL_FETCH_RELATIVE, -5), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), (std::vector<int>{110, 120, 130, 140, 150}));
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.k[0], 160);
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();  // the window moves
  EXPECT_EQ(rs.k[0], 210);
  ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), (std::vector<int>{10, 20, 25, 30, 40}));
  int rows = 0;
  SQLRETURN rc = SQL_SUCCESS;
  for (rc = SQL_SUCCESS; rc == SQL_SUCCESS; rc = Fetch(SQL_FETCH_NEXT)) rows += static_cast<int>(rs.fetched);
  EXPECT_EQ(rc, SQL_NO_DATA) << State();
  EXPECT_EQ(rows, 49);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 49);  // the last window, reached forward from the first, ends the result
  ASSERT_EQ(Fetch(SQL_FETCH_PRIOR), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), (std::vector<int>{440, 450, 460, 470, 480}));
}

// The rows a mixed cursor adds itself are there to LAST, whether its window
// was made by LAST or holds the whole result from FIRST: LAST returns the
// last rowset (a NEXT after it finds nothing), and a row the cursor deleted
// before adding more never takes another row's place.
TEST_P(DmKeyset, MixedLastReachesTheRowsItAdded) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(SQL_CONCUR_VALUES), 0), SQL_SUCCESS);
  for (SQLULEN keyset : {6, 60})
    for (bool deleteFirst : {false, true}) {
      SCOPED_TRACE("keyset " + std::to_string(keyset) + (deleteFirst ? ", a row deleted between" : ""));
      SQLFreeStmt(stmt, SQL_CLOSE);
      Cursor(SQL_CURSOR_KEYSET_DRIVEN, 3, keyset);
      Run("SELECT K, A FROM MT ORDER BY K");
      ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
      const auto add = [&](int from) {
        for (int r = 0; r < 3; ++r) {
          rs.k[r] = from + r;
          rs.kInd[r] = 0;
          snprintf(rs.a[r], sizeof rs.a[r], "n%d", from + r);
          rs.aLen[r] = SQL_NTS;
        }
        ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
      };
      add(1000);
      ASSERT_EQ(Fetch(SQL_FETCH_LAST), SQL_SUCCESS) << State();
      ASSERT_EQ(Ks(), (std::vector<int>{1000, 1001, 1002}));
      if (deleteFirst) {
        ASSERT_EQ(SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      }
      add(1003);
      ASSERT_EQ(Fetch(SQL_FETCH_LAST), SQL_SUCCESS) << State();
      EXPECT_EQ(Ks(), (std::vector<int>{1003, 1004, 1005}));
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rs.status[r], SQL_ROW_SUCCESS) << r;
        EXPECT_EQ(std::string(rs.a[r]), "n" + std::to_string(1003 + r)) << r;
      }
      EXPECT_EQ(Fetch(SQL_FETCH_NEXT), SQL_NO_DATA) << State();
      ASSERT_EQ(Fetch(SQL_FETCH_PRIOR), SQL_SUCCESS) << State();
      EXPECT_EQ(Ks(), (std::vector<int>{1003, 1004, 1005}));
      SQLFreeStmt(stmt, SQL_CLOSE);
      Other("DELETE FROM MT WHERE K > 480");
    }
}

// NEXT starts after the last row the rowset showed, whatever rows another
// user deleted before it: a mixed cursor whose keyset is barely larger than
// its rowset leaves its window at every NEXT, and must not count the rows
// gone from the window's start as if they were still there.
TEST_P(DmKeyset, NextAfterOthersDeleteShowsEveryLiveRow) {
  struct Case {
    SQLULEN type, keyset;
    int nextsBefore;  // NEXTs after FIRST before the other user deletes
    int deleted;
    std::vector<int> want;  // the NEXT after the delete
  };
  const std::vector<Case> cases = {
      {SQL_CURSOR_KEYSET_DRIVEN, 6, 0, 2, Range(6, 10)},
      {SQL_CURSOR_KEYSET_DRIVEN, 6, 1, 8, Range(11, 15)},
      {SQL_CURSOR_KEYSET_DRIVEN, 6, 0, 5, Range(6, 10)},   // the rowset's own last row
      {SQL_CURSOR_KEYSET_DRIVEN, 6, 0, 1, Range(6, 10)},   // the window's first row
      {SQL_CURSOR_KEYSET_DRIVEN, 7, 0, 3, Range(6, 10)},   // the rowset ends inside the window
      {SQL_CURSOR_KEYSET_DRIVEN, 20, 0, 2, Range(6, 10)},  // the window holds the next rowset
      {SQL_CURSOR_DYNAMIC, 0, 1, 8, Range(11, 15)},
  };
  for (const Case &c : cases) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    Cursor(c.type, 5, c.keyset);
    Run("SELECT K, A FROM KT ORDER BY K");
    const std::string what = "keyset " + std::to_string(c.keyset) + ", delete " + std::to_string(c.deleted);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << what << ": " << State();
    for (int i = 0; i < c.nextsBefore; ++i) ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << what << ": " << State();
    Other("DELETE FROM KT WHERE K = " + std::to_string(c.deleted));
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << what << ": " << State();
    EXPECT_EQ(Ks(), c.want) << what;
    // Row by row to the end: every live row after it comes once.
    std::vector<int> rest;
    while (Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS)
      for (int k : Ks()) rest.push_back(k);
    std::vector<int> live = Range(c.want.back() + 1, 25);
    live.erase(std::remove(live.begin(), live.end(), c.deleted), live.end());
    EXPECT_EQ(rest, live) << what;
    Other("INSERT INTO KT VALUES (" + std::to_string(c.deleted) + ", 'a" + std::to_string(c.deleted) + "', " +
          std::to_string(c.deleted * 10) + ")");
  }
}

// ODBC's positioning rules over n rows for rowsets of r rows, as a mixed
// cursor answers them: the first row of the rowset a move lands on (0 when
// it lands before the start or after the end), whether it comes with
// 01S06, and HY106 for the moves from beyond either end that only a count
// from the start would serve.
struct Place {
  enum Spot { kBefore, kOn, kAfter } spot = kBefore;
  int first = 0;
};
struct Landing {
  int first = 0;  // 0: no data
  bool warned = false;
  bool refused = false;
};
Landing Move(Place &p, SQLSMALLINT orientation, int offset, int n, int r) {
  auto on = [&p](int first, bool warned = false) {
    p = {Place::kOn, first};
    return Landing{first, warned, false};
  };
  auto off = [&p](Place::Spot spot) {
    p = {spot, 0};
    return Landing{};
  };
  switch (orientation) {
    case SQL_FETCH_FIRST: return n ? on(1) : off(Place::kAfter);
    case SQL_FETCH_LAST: return n ? on(n > r ? n - r + 1 : 1) : off(Place::kAfter);
    case SQL_FETCH_NEXT:
      if (p.spot == Place::kAfter) return Landing{};
      if (p.spot == Place::kBefore) return n ? on(1) : off(Place::kAfter);
      return p.first + r > n ? off(Place::kAfter) : on(p.first + r);
    case SQL_FETCH_PRIOR:
      if (p.spot == Place::kBefore) return Landing{};
      if (p.spot == Place::kAfter) return n > r ? on(n - r + 1) : on(1, true);
      if (p.first == 1) return off(Place::kBefore);
      return p.first <= r ? on(1, true) : on(p.first - r);
    default: {  // RELATIVE
      if (p.spot != Place::kOn) {
        const bool backIntoIt = (p.spot == Place::kBefore) == (offset > 0);
        return backIntoIt ? Landing{0, false, true} : Landing{};
      }
      const int to = p.first + offset;
      if (to > n) return off(Place::kAfter);
      if (to >= 1) return on(to);
      if (p.first == 1 || -offset > r) return off(Place::kBefore);
      return on(1, true);
    }
  }
}

// PRIOR and RELATIVE of a mixed cursor (keyset of 10 over KT's 25 rows)
// land where ODBC's rules put them when the move takes the keyset window
// back over its edge: each sequence of moves compared with the rules step
// by step, with the sequences that landed on row 1 instead of the rows
// just before the rowset among them.
TEST_P(DmKeyset, MixedPriorAndRelativeAcrossTheWindowEdge) {
  struct Step {
    SQLSMALLINT orientation;
    int offset;
  };
  constexpr SQLSMALLINT N = SQL_FETCH_NEXT, P = SQL_FETCH_PRIOR, L = SQL_FETCH_LAST,
                        R = SQL_FETCH_RELATIVE;
  struct Case {
    int rowset;
    std::vector<Step> steps;
  };
  std::vector<Case> cases = {
      {7, {{N, 0}, {R, -14}, {N, 0}, {R, 1}, {N, 0}, {P, 0}, {P, 0}, {N, 0}, {N, 0}, {P, 0}}},
      {1, {{L, 0}, {L, 0}, {P, 0}, {R, -20}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {N, 0}}},
      {3, {{L, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {N, 0}}},
      {7, {{N, 0}, {N, 0}, {N, 0}, {P, 0}, {P, 0}, {P, 0}, {P, 0}, {N, 0}}},
      {3, {{N, 0}, {N, 0}, {N, 0}, {N, 0}, {R, -4}, {R, -9}, {R, -2}, {R, 11}, {R, -12}, {P, 0}}},
      {10, {{L, 0}, {R, -13}, {P, 0}, {R, 12}, {R, -11}, {R, -2}, {P, 0}}},
      {4, {{N, 0}, {R, 9}, {R, 2}, {P, 0}, {R, -3}, {R, -5}, {P, 0}}},
  };
  // And from every rowset a backward move can start from: reached from
  // the last rowset, then moved back across the window's edge.
  for (int rowset : {1, 3, 7}) {
    const int last = 25 - rowset + 1;
    for (int first = 1; first <= last; ++first)
      cases.push_back({rowset, {{L, 0}, {R, first - last}, {P, 0}, {R, -1}, {P, 0}}});
  }
  for (const Case &c : cases) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    Cursor(SQL_CURSOR_KEYSET_DRIVEN, static_cast<SQLULEN>(c.rowset), 10);
    Run("SELECT K, A FROM KT ORDER BY K");
    Place place;
    std::string done = "rowset " + std::to_string(c.rowset) + ":";
    for (const Step &s : c.steps) {
      done += " " + std::to_string(s.orientation) + "/" + std::to_string(s.offset);
      const Landing want = Move(place, s.orientation, s.offset, 25, c.rowset);
      const SQLRETURN rc = Fetch(s.orientation, s.offset);
      if (want.refused) {
        EXPECT_EQ(rc, SQL_ERROR) << done;
        continue;
      }
      if (want.first == 0) {
        EXPECT_EQ(rc, SQL_NO_DATA) << done << ": " << State();
        continue;
      }
      EXPECT_EQ(rc, want.warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << done << ": " << State();
      const std::vector<int> ks = Ks();
      EXPECT_EQ(ks, Range(want.first, std::min(want.first + c.rowset - 1, 25))) << done;
      // Once off the rules' place, the rest of the sequence says no more.
      if (!SQL_SUCCEEDED(rc) || ks.empty() || ks[0] != want.first) break;
    }
  }
}

// SQLSetPos(SQL_REFRESH) on a mixed or dynamic cursor reads its rowset
// again by the keys it holds: another user's update shows, a row deleted
// since is SQL_ROW_DELETED (no row comes in its place); the cursor stays on
// its rowset.
TEST_P(DmKeyset, RefreshReadsTheRowsetAgainByKey) {
  const struct {
    const char *name;
    SQLULEN type, keyset;
  } cursors[] = {{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10}, {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(c.keyset)), 0), SQL_SUCCESS);
    Cursor(c.type, 5);
    Run("SELECT K, A FROM KT ORDER BY K");
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    ASSERT_EQ(Ks(), Range(6, 10));
    Other("UPDATE KT SET A = 'seven' WHERE K = 7");
    Other("DELETE FROM KT WHERE K = 9");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE))) << State();
    EXPECT_STREQ(rs.a[1], "seven");
    EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    EXPECT_EQ(rs.status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(rs.status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(rs.k[4], 10);
    // One row alone.
    Other("UPDATE KT SET A = 'six' WHERE K = 6");
    Other("UPDATE KT SET A = 'eight' WHERE K = 8");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE))) << State();
    EXPECT_STREQ(rs.a[0], "six");
    EXPECT_STREQ(rs.a[2], "a8");
    EXPECT_EQ(rs.status[3], SQL_ROW_DELETED);
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    EXPECT_EQ(Ks(), Range(11, 15));
    // Put back for the next cursor.
    for (int k : {6, 7, 8}) Other("UPDATE KT SET A = 'a" + std::to_string(k) + "' WHERE K = " + std::to_string(k));
    Other("INSERT INTO KT VALUES (9, 'a9', 90)");
  }
}

// ORDER BY a column outside the key, or a select-list alias, runs on every
// cursor type and concurrency, in the order asked.
TEST_P(DmKeyset, OrderByANonKeyColumnOrAnAlias) {
  const struct {
    const char *name;
    SQLULEN type, keyset;
  } cursors[] = {{"static", SQL_CURSOR_STATIC, 0},
                 {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
                 {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10},
                 {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  const struct {
    const char *sql;
    std::vector<int> first;
  } queries[] = {{"SELECT K, A FROM KT WHERE K <= 12 ORDER BY N DESC", {12, 11, 10, 9, 8}},
                 {"SELECT K, A FROM KT WHERE K <= 12 ORDER BY A", {1, 10, 11, 12, 2}},
                 {"SELECT K, N * -1 AS M FROM KT WHERE K <= 12 ORDER BY M", {12, 11, 10, 9, 8}}};
  for (const auto &c : cursors) {
    for (SQLULEN concurrency : {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES}) {
      for (const auto &q : queries) {
        SCOPED_TRACE(std::string(c.name) + ", concurrency " + std::to_string(concurrency) + ": " + q.sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(concurrency)), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(c.keyset)), 0), SQL_SUCCESS);
        Cursor(c.type, 5);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text(q.sql), SQL_NTS))) {
          ADD_FAILURE() << "execute: " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
          continue;
        }
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, rs.k, 0, rs.kInd), SQL_SUCCESS);
        if (!SQL_SUCCEEDED(Fetch(SQL_FETCH_NEXT))) {
          ADD_FAILURE() << "fetch: " << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
          continue;
        }
        EXPECT_EQ(Ks(), q.first);
      }
    }
  }
}

// RELATIVE far in both directions over 100,000 rows, for every cursor
// that keeps its keys below.
TEST_P(DmKeyset, RelativeFarOverAHundredThousandRows) {
  struct Case {
    SQLULEN type, keyset;
  } cases[] = {{SQL_CURSOR_KEYSET_DRIVEN, 0}, {SQL_CURSOR_DYNAMIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 20}};
  for (const Case &c : cases) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    Cursor(c.type, 10, c.keyset);
    Run("SELECT K FROM BIG ORDER BY K", false);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
    ASSERT_EQ(Fetch(SQL_FETCH_RELATIVE, 70000), SQL_SUCCESS) << c.type << "/" << c.keyset << ": " << State();
    EXPECT_EQ(Ks(), Range(70001, 70010)) << c.type << "/" << c.keyset;
    ASSERT_EQ(Fetch(SQL_FETCH_RELATIVE, -70000), SQL_SUCCESS) << State();
    EXPECT_EQ(Ks(), Range(1, 10)) << c.type << "/" << c.keyset;
    ASSERT_EQ(Fetch(SQL_FETCH_RELATIVE, 99995), SQL_SUCCESS) << State();
    EXPECT_EQ(Ks(), Range(99996, 100000)) << c.type << "/" << c.keyset;
  }
}

TEST_P(DmKeyset, WhatDynamicAndMixedCursorsRefuse) {
  struct Case {
    SQLULEN type, keyset;
  } cases[] = {{SQL_CURSOR_DYNAMIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 20}};
  for (const Case &c : cases) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    Cursor(c.type, 5, c.keyset);
    Run("SELECT K, A FROM KT ORDER BY K");
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
    EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
    if (c.type == SQL_CURSOR_DYNAMIC) {
      SQLULEN n = 0;
      EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_ERROR);
      EXPECT_EQ(State(), "HYC00");
    }
  }
}

TEST_P(DmKeyset, CapabilitiesAnswerWhatWorks) {
  // The navigation bits: what the fetches serve (the keyset-driven ones
  // describe keyset-driven cursors; a mixed one goes by NEXT and RELATIVE
  // only).
  const SQLUINTEGER navigation = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK;
  struct Case {
    SQLUSMALLINT type;
    SQLUINTEGER mask, value;
  } cases[] = {
      {SQL_SCROLL_OPTIONS, ~0u,
       SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED | SQL_SO_STATIC},
      {SQL_STATIC_CURSOR_ATTRIBUTES1, navigation, navigation},
      {SQL_KEYSET_CURSOR_ATTRIBUTES1, navigation, navigation},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, navigation, SQL_CA1_NEXT | SQL_CA1_RELATIVE},
  };
  for (const Case &c : cases) {
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(dbc, c.type, &v, sizeof v, nullptr), SQL_SUCCESS) << c.type;
    EXPECT_EQ(v & c.mask, c.value) << c.type;
  }
  SQLUSMALLINT collation = 9;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_NULL_COLLATION, &collation, sizeof collation, nullptr), SQL_SUCCESS);
  EXPECT_EQ(collation, SQL_NC_HIGH);
}

// Every bit SQLGetInfo claims for a cursor type works on that type, and
// every capability it leaves out is refused: each is tried on a fresh
// cursor over KT (in a transaction rolled back after it). The keyset-driven
// attributes describe keyset-driven cursors; a mixed cursor (a keyset size
// set) refuses what needs row numbers: ABSOLUTE and everything by bookmark.
// A concurrency and a row count are only asked where claimed (a
// forward-only cursor keeps the concurrency asked, though it changes no
// rows). Positioned statements (WHERE CURRENT OF) are not served at all.
TEST_P(DmKeyset, CursorAttributesClaimOnlyWhatWorks) {
  SQLUINTEGER positioned = 1;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_POSITIONED_STATEMENTS, &positioned, sizeof positioned, nullptr), SQL_SUCCESS);
  EXPECT_EQ(positioned, 0u);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  struct Kind {
    const char *name;
    SQLULEN type, keyset;
    SQLUSMALLINT attrs1, attrs2;
  } kinds[] = {{"forward-only", SQL_CURSOR_FORWARD_ONLY, 0, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
                SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2},
               {"static", SQL_CURSOR_STATIC, 0, SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2},
               {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_KEYSET_CURSOR_ATTRIBUTES1,
                SQL_KEYSET_CURSOR_ATTRIBUTES2},
               {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2},
               {"dynamic", SQL_CURSOR_DYNAMIC, 0, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2}};
  // A cursor of the kind over KT, rowset of 5, on its first rowset.
  BOOKMARK marks[5] = {};
  const auto open = [&](const Kind &k, SQLULEN concurrency, bool bookmarks) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(concurrency)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(k.keyset)), 0);
    Cursor(k.type, 5);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text("SELECT K, A FROM KT ORDER BY K"), SQL_NTS))) return false;
    SQLBindCol(stmt, 1, SQL_C_LONG, rs.k, 0, rs.kInd);
    SQLBindCol(stmt, 2, SQL_C_CHAR, rs.a, 24, rs.aLen);
    if (bookmarks) SQLBindCol(stmt, 0, SQL_C_BOOKMARK, marks, 0, nullptr);
    return SQL_SUCCEEDED(Fetch(SQL_FETCH_NEXT));
  };
  const auto fetch = [&](SQLSMALLINT orientation, SQLLEN offset) {
    return [=, this, &open](const Kind &k) {
      return open(k, SQL_CONCUR_READ_ONLY, orientation == SQL_FETCH_BOOKMARK) &&
             SQL_SUCCEEDED(SQLFetchScroll(stmt, orientation, offset));
    };
  };
  const auto setPos = [&](SQLUSMALLINT op, SQLUSMALLINT lock = SQL_LOCK_NO_CHANGE) {
    return [=, this, &open](const Kind &k) {
      return open(k, SQL_CONCUR_LOCK, false) && SQL_SUCCEEDED(SQLSetPos(stmt, 1, op, lock));
    };
  };
  const auto bulk = [&](SQLUSMALLINT op) {
    return [=, this, &open](const Kind &k) {
      if (!open(k, SQL_CONCUR_LOCK, op != SQL_ADD)) return false;
      SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(1), 0);
      if (op == SQL_ADD) rs.k[0] = 900;
      return SQL_SUCCEEDED(SQLBulkOperations(stmt, op));
    };
  };
  // A row the cursor added is one it scrolls to: the last, at LAST.
  const auto added = [&](const Kind &k) {
    if (!bulk(SQL_ADD)(k) || !SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0))) return false;
    return rs.fetched == 1 && rs.k[0] == 900 && rs.status[0] != SQL_ROW_DELETED;
  };
  // A row count claimed exact or approximate is known once a rowset came.
  const auto counted = [&](const Kind &k) {
    if (!open(k, SQL_CONCUR_READ_ONLY, false)) return false;
    SQLLEN count = -1;
    return SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &count, 0, nullptr)) &&
           count != -1;
  };
  // A concurrency claimed is kept by the cursor, not changed with 01S02.
  const auto kept = [&](SQLULEN concurrency) {
    return [=, this, &open](const Kind &k) {
      SQLULEN now = 0;
      return open(k, concurrency, false) &&
             SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, &now, 0, nullptr)) && now == concurrency;
    };
  };
  const auto never = [](const Kind &) { return false; };
  const struct Probe {
    bool second;  // of the attributes2 word
    SQLUINTEGER bit;
    const char *name;
    std::function<bool(const Kind &)> works;
    bool onlyClaimed = false;  // tried only where claimed
  } probes[] = {
      {false, SQL_CA1_NEXT, "NEXT", fetch(SQL_FETCH_NEXT, 0)},
      {false, SQL_CA1_ABSOLUTE, "ABSOLUTE", fetch(SQL_FETCH_ABSOLUTE, 3)},
      {false, SQL_CA1_RELATIVE, "RELATIVE", fetch(SQL_FETCH_RELATIVE, 2)},
      {false, SQL_CA1_BOOKMARK, "BOOKMARK", fetch(SQL_FETCH_BOOKMARK, 1)},
      {false, SQL_CA1_LOCK_NO_CHANGE, "LOCK_NO_CHANGE", setPos(SQL_POSITION)},
      {false, SQL_CA1_LOCK_EXCLUSIVE, "LOCK_EXCLUSIVE", setPos(SQL_POSITION, SQL_LOCK_EXCLUSIVE)},
      {false, SQL_CA1_LOCK_UNLOCK, "LOCK_UNLOCK", setPos(SQL_POSITION, SQL_LOCK_UNLOCK)},
      {false, SQL_CA1_POS_POSITION, "POS_POSITION", setPos(SQL_POSITION)},
      {false, SQL_CA1_POS_REFRESH, "POS_REFRESH", setPos(SQL_REFRESH)},
      {false, SQL_CA1_POS_UPDATE, "POS_UPDATE", setPos(SQL_UPDATE)},
      {false, SQL_CA1_POS_DELETE, "POS_DELETE", setPos(SQL_DELETE)},
      {false, SQL_CA1_POSITIONED_UPDATE, "POSITIONED_UPDATE", never},
      {false, SQL_CA1_POSITIONED_DELETE, "POSITIONED_DELETE", never},
      {false, SQL_CA1_SELECT_FOR_UPDATE, "SELECT_FOR_UPDATE", never},
      {false, SQL_CA1_BULK_ADD, "BULK_ADD", bulk(SQL_ADD)},
      {false, SQL_CA1_BULK_UPDATE_BY_BOOKMARK, "BULK_UPDATE_BY_BOOKMARK", bulk(SQL_UPDATE_BY_BOOKMARK)},
      {false, SQL_CA1_BULK_DELETE_BY_BOOKMARK, "BULK_DELETE_BY_BOOKMARK", bulk(SQL_DELETE_BY_BOOKMARK)},
      {false, SQL_CA1_BULK_FETCH_BY_BOOKMARK, "BULK_FETCH_BY_BOOKMARK", bulk(SQL_FETCH_BY_BOOKMARK)},
      {true, SQL_CA2_LOCK_CONCURRENCY, "LOCK_CONCURRENCY", kept(SQL_CONCUR_LOCK), true},
      {true, SQL_CA2_OPT_VALUES_CONCURRENCY, "OPT_VALUES_CONCURRENCY", kept(SQL_CONCUR_VALUES), true},
      {true, SQL_CA2_SENSITIVITY_ADDITIONS, "SENSITIVITY_ADDITIONS", added},
      {true, SQL_CA2_CRC_EXACT, "CRC_EXACT", counted, true},
      {true, SQL_CA2_CRC_APPROXIMATE, "CRC_APPROXIMATE", counted, true},
  };
  const SQLUINTEGER mixedRefuses = SQL_CA1_ABSOLUTE | SQL_CA1_BOOKMARK | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                   SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
  for (const Kind &k : kinds) {
    SQLUINTEGER attrs[2] = {0, 0};
    ASSERT_EQ(SQLGetInfo(dbc, k.attrs1, &attrs[0], sizeof attrs[0], nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfo(dbc, k.attrs2, &attrs[1], sizeof attrs[1], nullptr), SQL_SUCCESS);
    EXPECT_NE(attrs[0] & SQL_CA1_NEXT, 0u) << k.name;
    if (k.keyset) attrs[0] &= ~mixedRefuses;
    for (const Probe &p : probes) {
      const bool claimed = (attrs[p.second ? 1 : 0] & p.bit) != 0;
      if (!claimed && p.onlyClaimed) continue;
      EXPECT_EQ(p.works(k), claimed) << k.name << (claimed ? " claims " : " leaves out ") << p.name << ": "
                                     << State();
    }
  }
  // The sensitivity of static and keyset-driven cursors to their own
  // changes: both show the rows they add; a row they delete leaves a hole
  // (SQL_ROW_DELETED) where the deletions bit would say it goes.
  SQLUINTEGER sensitivity = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_STATIC_SENSITIVITY, &sensitivity, sizeof sensitivity, nullptr), SQL_SUCCESS);
  EXPECT_EQ((sensitivity & SQL_SS_ADDITIONS) != 0, added(kinds[1]) && added(kinds[2]));
  EXPECT_EQ(sensitivity & SQL_SS_DELETIONS, 0u);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
}

TEST_P(DmKeyset, KeysFoundForEveryKindOfTable) {
  // No index: the rows are read back by ROWID (beside a select list of "*").
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
  Run("SELECT * FROM NK ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(Ks(), Range(1, 5));
  Other("UPDATE NK SET A = 'y' WHERE K = 2");
  ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
  EXPECT_STREQ(rs.a[1], "y");
  // A primary key is taken before a nullable unique index: the rows with
  // NULL there come back.
  SQLFreeStmt(stmt, SQL_CLOSE);
  Run("SELECT K, A FROM PU ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
  EXPECT_EQ(Ks(), Range(1, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rs.status[i], SQL_ROW_SUCCESS) << i;
  // A view without keys: static read-only, said with 01S02.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLRETURN rc = SQLExecDirect(stmt, Text("SELECT K, A FROM NKV ORDER BY K"), SQL_NTS);
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  SQLULEN type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_STATIC);
}

#ifdef KVD_OCILITE_HOOKS
// A mixed cursor reads keys only when its rowset leaves the keyset window:
// the rowsets inside it prepare nothing, the one beyond prepares the key
// query anew.
TEST_P(DmKeyset, MixedPreparesItsKeyQueryOnlyWhenTheWindowMoves) {
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, 5, 20);
  Run("SELECT K, A FROM MT ORDER BY K");
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  const unsigned prepares = ocilite_test_calls(OCILITE_T_PREPARE);
  for (int i = 1; i < 4; ++i) {
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    EXPECT_EQ(rs.k[0], 10 + 50 * i);
  }
  EXPECT_EQ(ocilite_test_calls(OCILITE_T_PREPARE), prepares);
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
  EXPECT_EQ(rs.k[0], 210);
  EXPECT_GT(ocilite_test_calls(OCILITE_T_PREPARE), prepares);
}
#endif

// Users A and AB own tables BC and C: the same letters, other keys. Prepared
// in turn on one connection, each table is read back by its own key.
TEST_P(DmKeyset, TablesWhoseOwnerAndNameRunTogetherKeepTheirOwnKeys) {
  const std::string tool = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' ";
  const std::string dir = harness::AdminDatabase(std::string("keyset_owners_") + GetParam(), {});
  ASSERT_FALSE(dir.empty());
  const std::string quoted = "'" + dir + "' ";
  const struct {
    const char *user;
    std::vector<const char *> sql;
  } owners[] = {
      {"a", {"create table bc (k number(10) not null primary key, v varchar2(10))", "insert into bc values (1, 'a1')",
             "insert into bc values (2, 'a2')", "grant select, update on bc to scott"}},
      {"ab", {"create table c (id number(10) not null primary key, v varchar2(10))", "insert into c values (10, 'b1')",
              "insert into c values (20, 'b2')", "insert into c values (30, 'b3')", "grant select, update on c to scott"}},
  };
  for (const auto &o : owners) {
    ASSERT_EQ(std::system((tool + "adduser " + quoted + o.user + " Pw1 >/dev/null").c_str()), 0) << o.user;
    for (const char *sql : o.sql)
      ASSERT_EQ(std::system((tool + "sql " + quoted + o.user + " Pw1 \"" + sql + "\" >/dev/null").c_str()), 0) << sql;
  }
  Close();
  other.Close();
  db = dir;
  Open(ConnStr());
  other.Open(ConnStr());
  const struct {
    const char *select;
    const char *update;
    const char *value;  // the second row's value after the update
    std::vector<int> keys;
  } reads[] = {
      {"SELECT K, V FROM A.BC ORDER BY K", "UPDATE A.BC SET V = 'z' WHERE K = 2", "z", {1, 2}},
      {"SELECT ID, V FROM AB.C ORDER BY ID", "UPDATE AB.C SET V = 'z' WHERE ID = 20", "z", {10, 20, 30}},
      {"SELECT K, V FROM A.BC ORDER BY K", "UPDATE A.BC SET V = 'y' WHERE K = 2", "y", {1, 2}},
  };
  for (const auto &r : reads) {
    SCOPED_TRACE(r.select);
    Cursor(SQL_CURSOR_KEYSET_DRIVEN, 10);
    Run(r.select);
    ASSERT_EQ(Fetch(SQL_FETCH_NEXT), SQL_SUCCESS) << State();
    EXPECT_EQ(Ks(), r.keys);
    Other(r.update);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST), SQL_SUCCESS) << State();
    EXPECT_EQ(Ks(), r.keys);
    EXPECT_STREQ(rs.a[1], r.value);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmKeyset, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
