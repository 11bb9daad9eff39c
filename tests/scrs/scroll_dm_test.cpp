// Where SQLFetchScroll lands, every orientation on every cursor type,
// through unixODBC with both drivers: random sequences from fixed seeds,
// and the sequences once found wrong, each step compared with a small model
// of ODBC's cursor positioning rules (the rowset's first row, the rows
// fetched, the row statuses and the return code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#include "orientation_name.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// T(ID, V) holds ID = 1..70; the results are its first 0, 1, 25 and 70 rows.
const std::string &Database() {
  static const std::string dir = [] {
    std::vector<std::string> sql = {"create table d10 (n number(2))"};
    for (int i = 0; i < 10; ++i) sql.push_back("insert into d10 values (" + std::to_string(i) + ")");
    sql.push_back("create table t (id number(10) not null primary key, v varchar2(10))");
    sql.push_back("insert into t select a.n*10+b.n+1, 'v' from d10 a, d10 b where a.n*10+b.n < 70");
    std::string d = harness::AdminDatabase("scroll_db", sql);
    if (d.empty()) ADD_FAILURE() << "the scroll database could not be made";
    return d;
  }();
  return dir;
}

enum class Kind { kStatic, kKeyset, kMixed, kDynamic };
const char *KindName(Kind k) {
  switch (k) {
    case Kind::kStatic: return "static";
    case Kind::kKeyset: return "keyset";
    case Kind::kMixed: return "mixed";
    case Kind::kDynamic: return "dynamic";
  }
  return "?";
}
bool Counted(Kind k) { return k == Kind::kStatic || k == Kind::kKeyset; }


struct Step {
  SQLSMALLINT orientation;
  SQLLEN offset;    // BOOKMARK: added to the bookmark
  SQLINTEGER mark;  // BOOKMARK: the bookmark's row
};

// What ODBC's positioning rules say a step gives.
struct Outcome {
  SQLRETURN rc;  // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01S06), SQL_NO_DATA, SQL_ERROR (HY106)
  long first;    // the rowset's first row, with data
  long fetched;
};

// The model: the block cursor before the start, on the rowset at `first`,
// or after the end, over n rows with rowset size r.
struct Model {
  enum Spot { kBefore, kOn, kAfter } spot = kBefore;
  long first = 0;
  long n;
  long r;
  bool counted;

  Outcome Land(long row, bool warn) {
    if (row > n || n == 0) return Leave(kAfter);
    spot = kOn;
    first = row;
    return {static_cast<SQLRETURN>(warn ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS), row, std::min(r, n - row + 1)};
  }
  Outcome Leave(Spot s) {
    spot = s;
    return {SQL_NO_DATA, 0, 0};
  }
  Outcome Absolute(long o) {
    if (o == 0) return Leave(kBefore);
    if (o > 0) return Land(o, false);
    if (-o <= n) return Land(n + o + 1, false);
    if (-o > r || n == 0) return Leave(kBefore);
    return Land(1, true);
  }
  Outcome Apply(const Step &s) {
    const long o = s.offset;
    switch (s.orientation) {
      case SQL_FETCH_NEXT:
        if (spot == kBefore) return Land(1, false);
        if (spot == kAfter) return Leave(kAfter);
        return Land(first + r, false);
      case SQL_FETCH_PRIOR:
        if (spot == kBefore) return Leave(kBefore);
        if (spot == kAfter) {
          if (n == 0) return Leave(kAfter);
          return n < r ? Land(1, true) : Land(n - r + 1, false);
        }
        if (first == 1) return Leave(kBefore);
        return first <= r ? Land(1, true) : Land(first - r, false);
      case SQL_FETCH_FIRST:
        return Land(1, false);
      case SQL_FETCH_LAST:
        return Land(n > r ? n - r + 1 : 1, false);
      case SQL_FETCH_ABSOLUTE:
        // Dynamic and mixed cursors have no absolute positions.
        if (!counted) return {SQL_ERROR, 0, 0};
        return Absolute(o);
      case SQL_FETCH_RELATIVE:
        if (spot == kBefore) {
          if (o <= 0) return Leave(kBefore);
          return counted ? Absolute(o) : Outcome{SQL_ERROR, 0, 0};
        }
        if (spot == kAfter) {
          if (o >= 0) return Leave(kAfter);
          return counted ? Absolute(o) : Outcome{SQL_ERROR, 0, 0};
        }
        if (first + o >= 1) return Land(first + o, false);
        if (first == 1 || -o > r) return Leave(kBefore);
        return Land(1, true);
      case SQL_FETCH_BOOKMARK:
        if (!counted) return {SQL_ERROR, 0, 0};
        if (s.mark + o < 1) return Leave(kBefore);
        return Land(s.mark + o, false);
    }
    return {SQL_ERROR, 0, 0};
  }
};

std::string Describe(const std::vector<Step> &steps, size_t upTo) {
  std::ostringstream o;
  for (size_t i = 0; i <= upTo && i < steps.size(); ++i) {
    o << (i ? ", " : "") << OrientationName(steps[i].orientation);
    if (steps[i].orientation == SQL_FETCH_BOOKMARK) o << " @" << steps[i].mark;
    if (steps[i].orientation >= SQL_FETCH_ABSOLUTE) o << " " << steps[i].offset;
  }
  return o.str();
}

constexpr int kMaxRowset = 30;

struct DmScroll : ::testing::TestWithParam<const char *>, harness::DmSession {
  SQLINTEGER id[kMaxRowset];
  SQLLEN idInd[kMaxRowset];
  SQLUSMALLINT status[kMaxRowset];
  SQLULEN fetched = 0;
  SQLINTEGER bookmark = 0;
  int failures = 0;

  void SetUp() override {
    harness::DmInit();
    Open(std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + Database());
  }

  // A new statement with the cursor, prepared over the first n rows.
  void Cursor(Kind kind, long r, long n) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLULEN type = kind == Kind::kStatic    ? SQL_CURSOR_STATIC
                   : kind == Kind::kDynamic ? SQL_CURSOR_DYNAMIC
                                            : SQL_CURSOR_KEYSET_DRIVEN;
    if (kind == Kind::kMixed) {
      // A keyset smaller than the longer results, never smaller than the rowset.
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(r < 10 ? 10 : r), 0))) << State();
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0), SQL_SUCCESS) << State();
    if (Counted(kind)) {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_ON), 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS) << State();
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(r), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    const std::string sql = "SELECT ID, V FROM T WHERE ID <= " + std::to_string(n) + " ORDER BY ID";
    ASSERT_EQ(SQLPrepare(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, id, 0, idInd), SQL_SUCCESS);
  }

  // Runs one sequence from a fresh execute; false at its first step that
  // differs from the model (reported with the steps that led there).
  bool Sequence(Kind kind, long r, long n, const std::vector<Step> &steps, Outcome *last = nullptr) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLRETURN rc = SQLExecute(stmt);
    if (!SQL_SUCCEEDED(rc)) {
      ADD_FAILURE() << KindName(kind) << " rowset " << r << " over " << n << ": execute " << State();
      return false;
    }
    Model model{Model::kBefore, 0, n, r, Counted(kind)};
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step &s = steps[i];
      const Outcome want = model.Apply(s);
      if (last) *last = want;
      for (long j = 0; j < r; ++j) {
        id[j] = -1;
        status[j] = 99;
      }
      fetched = 777;
      bookmark = s.mark;
      rc = SQLFetchScroll(stmt, s.orientation, s.offset);
      std::ostringstream why;
      if (rc != want.rc) {
        why << "returned " << rc << " (" << State() << "), the rules say " << want.rc;
      } else if (rc == SQL_ERROR && State() != "HY106") {
        why << "refused with " << State() << ", the rules say HY106";
      } else if (rc == SQL_SUCCESS_WITH_INFO && State() != "01S06") {
        why << "warned " << State() << ", the rules say 01S06";
      } else if (SQL_SUCCEEDED(rc)) {
        if (static_cast<long>(fetched) != want.fetched) why << "fetched " << fetched << ", the rules say " << want.fetched;
        for (long j = 0; j < r && why.str().empty(); ++j) {
          const bool row = j < want.fetched;
          if (status[j] != (row ? SQL_ROW_SUCCESS : SQL_ROW_NOROW))
            why << "row " << j + 1 << " status " << status[j];
          else if (row && id[j] != want.first + j)
            why << "row " << j + 1 << " is " << id[j] << ", the rules say " << want.first + j;
        }
        // The cursor knows where it stands: its row number is the rowset's first row.
        SQLULEN number = 0;
        if (why.str().empty() && model.counted &&
            (SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr) != SQL_SUCCESS ||
             static_cast<long>(number) != want.first))
          why << "row number " << number << " (" << State() << "), the rules say " << want.first;
      }
      if (!why.str().empty()) {
        if (++failures <= 25)
          ADD_FAILURE() << GetParam() << " " << KindName(kind) << ", rowset " << r << " over " << n
                        << " rows: " << Describe(steps, i) << ": " << why.str();
        return false;
      }
    }
    return true;
  }
};

// Random sequences: every orientation with offsets around both ends, the
// bookmark of any row; a few seconds in all.
TEST_P(DmScroll, RandomSequencesFollowThePositioningRules) {
  const SQLSMALLINT orientations[] = {SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST,   SQL_FETCH_LAST,
                                      SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK};
  int runs = 0;
  int wrong = 0;
  for (Kind kind : {Kind::kStatic, Kind::kKeyset, Kind::kMixed, Kind::kDynamic}) {
    for (long r : {1L, 3L, 7L, 30L}) {
      for (long n : {0L, 1L, 25L, 70L}) {
        Cursor(kind, r, n);
        if (HasFatalFailure()) return;
        std::mt19937 rng(static_cast<unsigned>(1000 * static_cast<int>(kind) + 31 * r + n));
        const long reach = n + r + 2;
        for (int seq = 0; seq < 6; ++seq) {
          std::vector<Step> steps;
          for (int i = 0; i < 9; ++i) {
            Step s{orientations[rng() % 7], 0, 0};
            if (s.orientation >= SQL_FETCH_ABSOLUTE) {
              // Small offsets most of the time, then anything past either end.
              s.offset = rng() % 3 ? static_cast<SQLLEN>(rng() % 9) - 4
                                   : static_cast<SQLLEN>(rng() % (2 * reach + 1)) - reach;
            }
            if (s.orientation == SQL_FETCH_BOOKMARK) s.mark = static_cast<SQLINTEGER>(1 + rng() % (n ? n : 1));
            steps.push_back(s);
          }
          ++runs;
          if (!Sequence(kind, r, n, steps)) ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << runs << " sequences";
}

// The sequences once found wrong, on every cursor type, each with what its
// last step gives on a keyset-driven or static cursor.
TEST_P(DmScroll, KnownSequences) {
  const struct {
    long n, r;
    std::vector<Step> steps;
    Outcome last;
  } cases[] = {
      {25, 1, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_NEXT, 0, 0}}, {SQL_NO_DATA, 0, 0}},
      {25, 1, {{SQL_FETCH_ABSOLUTE, -1, 0}, {SQL_FETCH_PRIOR, 0, 0}}, {SQL_SUCCESS, 24, 1}},
      {25, 3, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}}, {SQL_SUCCESS, 20, 3}},
      {25, 3, {{SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}}, {SQL_SUCCESS, 20, 3}},
      {25, 30, {{SQL_FETCH_LAST, 0, 0}}, {SQL_SUCCESS, 1, 25}},
      {25, 30, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_RELATIVE, -3, 0}}, {SQL_NO_DATA, 0, 0}},
      {1, 3, {{SQL_FETCH_FIRST, 0, 0}, {SQL_FETCH_RELATIVE, -2, 0}}, {SQL_NO_DATA, 0, 0}},
      {1, 3, {{SQL_FETCH_RELATIVE, 0, 0}}, {SQL_NO_DATA, 0, 0}},
      {1, 3, {{SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}}, {SQL_SUCCESS_WITH_INFO, 1, 1}},
      {1, 3, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_FIRST, 0, 0}},
       {SQL_SUCCESS, 1, 1}},
      {1, 3, {{SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, 0, 0}},
       {SQL_SUCCESS, 1, 1}},
      {25, 7, {{SQL_FETCH_ABSOLUTE, 4, 0}, {SQL_FETCH_PRIOR, 0, 0}}, {SQL_SUCCESS_WITH_INFO, 1, 7}},
      {25, 7, {{SQL_FETCH_ABSOLUTE, 4, 0}, {SQL_FETCH_RELATIVE, -5, 0}}, {SQL_SUCCESS_WITH_INFO, 1, 7}},
      {5, 7, {{SQL_FETCH_ABSOLUTE, -6, 0}}, {SQL_SUCCESS_WITH_INFO, 1, 5}},
      // Back from the end to fewer than a rowset before the first row: the
      // first rowset, said with 01S06 (a dynamic cursor reached from LAST
      // does not know its row numbers).
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}},
       {SQL_SUCCESS_WITH_INFO, 1, 7}},
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, -5, 0}},
       {SQL_SUCCESS_WITH_INFO, 1, 7}},
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, -13, 0}}, {SQL_NO_DATA, 0, 0}},
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, -8, 0}}, {SQL_SUCCESS, 4, 7}},
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, -7, 0}},
       {SQL_SUCCESS_WITH_INFO, 1, 7}},
      {25, 7, {{SQL_FETCH_LAST, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_RELATIVE, -8, 0}},
       {SQL_NO_DATA, 0, 0}},
      // Back by one from a short last rowset: the rows from there to the end.
      {25, 7,
       {{SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_NEXT, 0, 0},
        {SQL_FETCH_RELATIVE, -1, 0}},
       {SQL_SUCCESS, 21, 5}},
  };
  for (Kind kind : {Kind::kStatic, Kind::kKeyset, Kind::kMixed, Kind::kDynamic}) {
    for (const auto &c : cases) {
      Cursor(kind, c.r, c.n);
      if (HasFatalFailure()) return;
      Outcome last{};
      if (!Sequence(kind, c.r, c.n, c.steps, &last)) continue;
      if (Counted(kind)) {
        SCOPED_TRACE(Describe(c.steps, c.steps.size()));
        EXPECT_EQ(last.rc, c.last.rc);
        EXPECT_EQ(last.first, c.last.first);
        EXPECT_EQ(last.fetched, c.last.fetched);
      }
    }
  }
}

// A rowset asked for before the first row whose values are also cut comes
// with both warnings, on every cursor type.
TEST_P(DmScroll, BeforeTheFirstRowBesideACutValue) {
  for (Kind kind : {Kind::kStatic, Kind::kKeyset, Kind::kMixed, Kind::kDynamic}) {
    SCOPED_TRACE(KindName(kind));
    Cursor(kind, 7, 25);
    if (HasFatalFailure()) return;
    char v[kMaxRowset][1];  // room for the terminator alone: every value is cut
    SQLLEN vLen[kMaxRowset];
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, v, sizeof v[0], vLen), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO) << State();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_RELATIVE, 3), SQL_SUCCESS_WITH_INFO) << State();
    ASSERT_EQ(id[0], 4);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(id[0], 1);
    EXPECT_EQ(fetched, 7u);
    std::vector<std::string> states;
    for (const auto &d : harness::DmDiags(SQL_HANDLE_STMT, stmt)) states.push_back(d.state);
    EXPECT_NE(std::find(states.begin(), states.end(), "01S06"), states.end()) << ::testing::PrintToString(states);
    EXPECT_NE(std::find(states.begin(), states.end(), "01004"), states.end()) << ::testing::PrintToString(states);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// A cursor whose query has a long bound value (read again by the cursor's
// own queries) scrolls like any other, whatever the value's length: the
// cursor stays the type asked for, and a refusal comes with its reason and
// leaves the cursor where it stood.
TEST_P(DmScroll, LongParameterScrollsEveryCursorType) {
  const struct {
    Kind kind;
    size_t length;
  } cases[] = {{Kind::kKeyset, 10},  {Kind::kKeyset, 2000},  {Kind::kKeyset, 5000},  {Kind::kMixed, 10},
               {Kind::kMixed, 2000}, {Kind::kMixed, 4001},   {Kind::kMixed, 5000},   {Kind::kDynamic, 10},
               {Kind::kDynamic, 2000}, {Kind::kDynamic, 5000}, {Kind::kStatic, 2000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + ", value of " + std::to_string(c.length) + " bytes");
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_UNBIND);
    const SQLULEN type = c.kind == Kind::kStatic    ? SQL_CURSOR_STATIC
                         : c.kind == Kind::kDynamic ? SQL_CURSOR_DYNAMIC
                                                    : SQL_CURSOR_KEYSET_DRIVEN;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(c.kind == Kind::kMixed ? 2 : 0), 0), SQL_SUCCESS) << State();
    std::string value(c.length, 'p');
    SQLLEN valueLen = static_cast<SQLLEN>(value.size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0, value.data(),
                               valueLen, &valueLen),
              SQL_SUCCESS)
        << State();
    const SQLRETURN exec =
        SQLExecDirect(stmt, Text("SELECT ID FROM T WHERE ID <= 5 AND LENGTH(?) > 0 ORDER BY ID"), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(exec)) << State();
    SQLULEN used = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &used, 0, nullptr), SQL_SUCCESS) << State();
    // The table has a key: nothing makes the cursor another than the one asked for.
    EXPECT_EQ(used, type);
    EXPECT_EQ(exec, SQL_SUCCESS) << State();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, id, 0, idInd), SQL_SUCCESS);
    // Dynamic and mixed cursors have no absolute positions: the refusal
    // leaves the cursor where it was.
    const bool counted = Counted(c.kind);
    const struct {
      SQLSMALLINT how;
      SQLLEN at;
      SQLINTEGER counted, uncounted;  // the row landed on; 0: refused with HY106
    } moves[] = {{SQL_FETCH_NEXT, 0, 1, 1},  {SQL_FETCH_NEXT, 0, 2, 2},     {SQL_FETCH_NEXT, 0, 3, 3},
                 {SQL_FETCH_ABSOLUTE, 5, 5, 0}, {SQL_FETCH_PRIOR, 0, 4, 2}, {SQL_FETCH_LAST, 0, 5, 5},
                 {SQL_FETCH_PRIOR, 0, 4, 4},  {SQL_FETCH_FIRST, 0, 1, 1}};
    for (const auto &m : moves) {
      id[0] = -1;
      const SQLRETURN rc = SQLFetchScroll(stmt, m.how, m.at);
      const SQLINTEGER want = counted ? m.counted : m.uncounted;
      if (want == 0) {
        EXPECT_EQ(rc, SQL_ERROR) << OrientationName(m.how);
        EXPECT_EQ(State(), "HY106") << OrientationName(m.how);
        continue;
      }
      EXPECT_EQ(rc, SQL_SUCCESS) << OrientationName(m.how) << ": " << State();
      EXPECT_EQ(id[0], want) << OrientationName(m.how);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmScroll, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
