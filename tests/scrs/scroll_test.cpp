// The scroll orientation logic: ODBC's positioning rules as moves, and what
// scs_ScrollFetch asks of the layer below for each orientation.
#include "fetch_fixture.h"
#include "scrs/scroll.h"

namespace fetchtest {
namespace {

TEST(ScrollMove, PositioningRules) {
  constexpr ScsPlace kBefore{ScsSpot::kBefore, 0};
  constexpr ScsPlace kAfter{ScsSpot::kAfter, 0};
  // Builds a place sitting on a rowset whose first row is `first`, so table rows can write on(3)
  // for a rowset starting at row 3.
  auto on = [](int64_t first) { return ScsPlace{ScsSpot::kOn, first}; };
  // Short aliases for the three move kinds so each table row fits on one line; F means the move
  // fetches, B ends before the start and A ends after the end.
  constexpr int F = ScsMove::kFetch, B = ScsMove::kBefore, A = ScsMove::kAfter;
  const struct {
    const char *name;
    uint16_t orientation;
    int64_t offset;
    ScsPlace place;
    // Row count of the result; -1 marks an uncounted result, where moves past the end cannot be
    // detected and still fetch, as the "uncounted" rows show.
    int64_t count;
    // prevSize is the rowset size of the previous fetch, which NEXT and PRIOR step by when it
    // differs from rowsetSize.
    int32_t rowsetSize, prevSize;
    int kind;
    // Expected first row of the fetched rowset; this and warn are only checked when kind is F.
    int64_t first;
    bool warn;
  } cases[] = {
      {"next from before the start", SQL_FETCH_NEXT, 0, kBefore, 10, 5, 5, F, 1, false},
      {"next to the last full rowset", SQL_FETCH_NEXT, 0, on(1), 10, 5, 5, F, 6, false},
      {"next overlapping the end", SQL_FETCH_NEXT, 0, on(3), 10, 5, 5, F, 8, false},
      {"next past the end", SQL_FETCH_NEXT, 0, on(6), 10, 5, 5, A, 0, false},
      {"next after the end", SQL_FETCH_NEXT, 0, kAfter, 10, 5, 5, A, 0, false},
      {"next uncounted", SQL_FETCH_NEXT, 0, on(1), -1, 5, 5, F, 6, false},
      {"next after a size change", SQL_FETCH_NEXT, 0, on(1), 100, 3, 5, F, 6, false},
      {"first", SQL_FETCH_FIRST, 0, on(6), 10, 5, 5, F, 1, false},
      {"first of nothing", SQL_FETCH_FIRST, 0, kBefore, 0, 5, 5, A, 0, false},
      {"last", SQL_FETCH_LAST, 0, on(1), 10, 5, 5, F, 6, false},
      {"last, rowset larger than the result", SQL_FETCH_LAST, 0, on(1), 25, 30, 30, F, 1, false},
      {"last uncounted", SQL_FETCH_LAST, 0, kBefore, -1, 5, 5, F, 0, false},
      {"prior from before the start", SQL_FETCH_PRIOR, 0, kBefore, 10, 5, 5, B, 0, false},
      {"prior from the first row", SQL_FETCH_PRIOR, 0, on(1), 10, 5, 5, B, 0, false},
      {"prior overlapping the start", SQL_FETCH_PRIOR, 0, on(3), 10, 5, 5, F, 1, true},
      {"prior", SQL_FETCH_PRIOR, 0, on(8), 10, 5, 5, F, 3, false},
      {"prior after the end", SQL_FETCH_PRIOR, 0, kAfter, 10, 5, 5, F, 6, false},
      {"prior after the end of a short result", SQL_FETCH_PRIOR, 0, kAfter, 1, 3, 3, F, 1, true},
      {"prior after the end, uncounted", SQL_FETCH_PRIOR, 0, kAfter, -1, 3, 3, F, 0, false},
      {"absolute 0", SQL_FETCH_ABSOLUTE, 0, on(1), 10, 5, 5, B, 0, false},
      {"absolute 4", SQL_FETCH_ABSOLUTE, 4, on(1), 10, 5, 5, F, 4, false},
      {"absolute past the end", SQL_FETCH_ABSOLUTE, 11, on(1), 10, 5, 5, A, 0, false},
      {"absolute -3", SQL_FETCH_ABSOLUTE, -3, on(1), 10, 5, 5, F, 8, false},
      {"absolute -10 of 10", SQL_FETCH_ABSOLUTE, -10, on(7), 10, 5, 5, F, 1, false},
      {"absolute -12 of 10 by 5", SQL_FETCH_ABSOLUTE, -12, on(1), 10, 5, 5, B, 0, false},
      // Counted back past the first row but within one rowset: the first rowset.
      {"absolute -12 of 10 by 12", SQL_FETCH_ABSOLUTE, -12, on(1), 10, 12, 12, F, 1, true},
      {"absolute -12 of 10 by 20", SQL_FETCH_ABSOLUTE, -12, on(1), 10, 20, 20, F, 1, true},
      {"absolute -13 of 10 by 12", SQL_FETCH_ABSOLUTE, -13, on(1), 10, 12, 12, B, 0, false},
      {"absolute -2 uncounted", SQL_FETCH_ABSOLUTE, -2, kBefore, -1, 5, 5, F, -2, false},
      {"relative 0 from before the start", SQL_FETCH_RELATIVE, 0, kBefore, 10, 5, 5, B, 0, false},
      {"relative +5 from before the start", SQL_FETCH_RELATIVE, 5, kBefore, 10, 5, 5, F, 5, false},
      {"relative -5 from before the start", SQL_FETCH_RELATIVE, -5, kBefore, 10, 5, 5, B, 0, false},
      {"relative -2 from after the end", SQL_FETCH_RELATIVE, -2, kAfter, 10, 5, 5, F, 9, false},
      {"relative +1 from after the end", SQL_FETCH_RELATIVE, 1, kAfter, 10, 5, 5, A, 0, false},
      {"relative 0 refreshes", SQL_FETCH_RELATIVE, 0, on(4), 10, 5, 5, F, 4, false},
      {"relative +2", SQL_FETCH_RELATIVE, 2, on(3), 10, 5, 5, F, 5, false},
      {"relative past the end", SQL_FETCH_RELATIVE, 20, on(3), 10, 5, 5, A, 0, false},
      {"relative back from the first row", SQL_FETCH_RELATIVE, -2, on(1), 1, 3, 3, B, 0, false},
      {"relative back past the start within a rowset", SQL_FETCH_RELATIVE, -5, on(4), 10, 5, 5, F, 1, true},
      {"relative back past the start beyond a rowset", SQL_FETCH_RELATIVE, -6, on(4), 10, 5, 5, B, 0, false},
      // Far offsets stay far instead of wrapping round.
      {"relative max", SQL_FETCH_RELATIVE, INT32_MAX, on(3), 12000, 5, 5, A, 0, false},
      {"relative max uncounted", SQL_FETCH_RELATIVE, INT32_MAX, on(3), -1, 5, 5, F, int64_t{INT32_MAX} + 3, false},
      {"relative min", SQL_FETCH_RELATIVE, INT32_MIN, on(3), 10, 5, 5, B, 0, false},
      {"bookmark", SQL_FETCH_BOOKMARK, 4, on(1), 10, 5, 5, F, 4, false},
      {"bookmark before the start", SQL_FETCH_BOOKMARK, 0, on(1), 10, 5, 5, B, 0, false},
      {"bookmark after the end", SQL_FETCH_BOOKMARK, 11, on(1), 10, 5, 5, A, 0, false},
  };
  // Each row is traced on its own. For example, "next overlapping the end" starts on row 3 of 10
  // with rowsets of 5 and expects 3 + 5 = 8, and "prior overlapping the start" from row 3 clamps
  // to row 1 with a warning.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // With rowsetSize 3 and prevSize 5, NEXT from row 1 lands on 1 + 5 = 6, so the old size
    // decides the step.
    const ScsMove m = scs_p_ScrollMove(c.orientation, c.offset, c.place, c.count, c.rowsetSize, c.prevSize);
    EXPECT_EQ(m.kind, c.kind);
    // The first row and the warning mean nothing for a before-start or after-end result, so only a
    // fetch compares them.
    if (m.kind == ScsMove::kFetch) {
      EXPECT_EQ(m.first, c.first);
      EXPECT_EQ(m.warn, c.warn);
    }
  }
}

// scs_ScrollFetch on a statement over the fake agent without the layer: the
// fake's DRV_FetchScroll logs "orientation,value".
struct ScrollFetch : FetchFixture {
  // Connects a statement to the fake agent and gives it a static cursor of 10 rows read 5 at a
  // time; each test then sets position and firstRow itself.
  void SetUp() override {
    FetchFixture::SetUp();
    env = front::NewEnv();
    dbc = front::NewDbc(env);
    front::FakeConnect(dbc);
    conn = front::ConnOf(dbc);
    conn->cn_hasScrlCurs = 1;
    // With this flag set, scs_ScrollFetch calls the DRV_FetchScroll slot; the last test clears it
    // and sees DRV_ExtendedFetch called instead.
    conn->cn_hasDynMixCurs = 1;
    fake::SetInfo(InfoGetInfoInt(SQL_FETCH_DIRECTION), 0xBF);
    hstmt = front::NewStmt(dbc);
    stmt = front::StmtOf(hstmt);
    cur = &stmt->cursor;
    cur->cursorType = SCS_STATIC;
    cur->rowsetSize = 5;
    cur->rowCount = 10;
  }
  // The call below and what it was asked; "" when nothing was asked.
  std::string Run(uint16_t orientation, int32_t offset, int *code) {
    // The driver's direction info is set again on every call, so a test can change `directions`
    // between calls.
    fake::SetInfo(InfoGetInfoInt(SQL_FETCH_DIRECTION), directions);
    fake::Script(SLOT_DRV_FetchScroll).result = below;
    // Comparing the call count before and after tells a fetch that reached the layer below from
    // one refused or decided above it.
    const int before = fake::CallCount(SLOT_DRV_FetchScroll);
    uint32_t rows = 77;
    *code = scs_ScrollFetch(cur, orientation, offset, &rows);
    if (fake::CallCount(SLOT_DRV_FetchScroll) == before) return "";
    // The fake logs "orientation,value", so the result reads as the ODBC orientation number and
    // the row or offset passed down.
    return fake::LogOf(SLOT_DRV_FetchScroll).back().text;
  }
  ScsCursor *cur = nullptr;
  // Result the fake DRV_FetchScroll returns; tests set an error code here to see how
  // scs_ScrollFetch maps it.
  int32_t below = 0;
  int32_t directions = 0xBF;
};

// Each orientation is rewritten into the fetch sent below. For example, "absolute -3" on 10 rows
// asks "5,8" (absolute row 8), and "relative +5" before the start asks "6,5". Refused moves ask
// nothing and return E_IM907.
TEST_F(ScrollFetch, OrientationsBecomeTheFetchBelow) {
  const struct {
    const char *name;
    int32_t position, first;
    uint16_t orientation;
    int32_t offset;
    std::string asked;
    int code;
    // Expected cursor state after the call; a before-start result leaves 0 in both fields.
    int32_t positionAfter, firstAfter;
  } cases[] = {
      {"next on a fresh cursor", 0, 0, SQL_FETCH_NEXT, 0, "1,1", 0, 1, 1},
      {"prior after the end", SCS_AFTER_LAST, SCS_AFTER_LAST, SQL_FETCH_PRIOR, 0, "4,6", 0, 1, 6},
      {"relative +5 before the start", 0, 0, SQL_FETCH_RELATIVE, 5, "6,5", 0, 1, 5},
      {"relative -5 before the start", 0, 0, SQL_FETCH_RELATIVE, -5, "", E_IM907, 0, 0},
      {"absolute -3", 1, 1, SQL_FETCH_ABSOLUTE, -3, "5,8", 0, 1, 8},
      {"absolute -12", 1, 1, SQL_FETCH_ABSOLUTE, -12, "", E_IM907, 0, 0},
      {"absolute 0", 1, 1, SQL_FETCH_ABSOLUTE, 0, "", E_IM907, 0, 0},
      {"absolute past the end", 1, 1, SQL_FETCH_ABSOLUTE, 11, "", E_IM907, SCS_AFTER_LAST, SCS_AFTER_LAST},
      {"prior overlapping the start", 1, 3, SQL_FETCH_PRIOR, 0, "4,1", E_01S06, 1, 1},
      {"prior from the first row", 1, 1, SQL_FETCH_PRIOR, 0, "", E_IM907, 0, 0},
      {"bookmark", 1, 1, SQL_FETCH_BOOKMARK, 4, "8,4", 0, 1, 4},
      {"bookmark 0", 1, 1, SQL_FETCH_BOOKMARK, 0, "", E_IM907, 0, 0},
      {"last of 10 by 5", 1, 1, SQL_FETCH_LAST, 0, "3,6", 0, 1, 6},
      {"undefined orientation", 1, 1, 7, 0, "", E_S1106, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    cur->position = c.position;
    cur->firstRow = c.first;
    // Cleared for every case so each one starts from the same direction settings.
    cur->fetchDirections = 0;
    int code = -1;
    EXPECT_EQ(Run(c.orientation, c.offset, &code), c.asked);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(cur->position, c.positionAfter);
    EXPECT_EQ(cur->firstRow, c.firstAfter);
  }
}

// From first row 1 with an old size of 5, NEXT asks row 6. The changed flag is then cleared, so
// the second NEXT steps by the new size 3, to row 9.
TEST_F(ScrollFetch, NextAfterARowsetSizeChangeMovesByTheOldSize) {
  cur->position = 1;
  cur->firstRow = 1;
  cur->rowCount = 100;
  cur->prevRowsetSize = 5;
  cur->rowsetSize = 3;
  cur->flags |= SCSF_ROWSET_CHANGED;
  int code = -1;
  EXPECT_EQ(Run(SQL_FETCH_NEXT, 0, &code), "1,6");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(cur->flags & SCSF_ROWSET_CHANGED);
  EXPECT_EQ(Run(SQL_FETCH_NEXT, 0, &code), "1,9");
}

TEST_F(ScrollFetch, CursorKindsRefuseOrientations) {
  int code = -1;
  // After a bulk operation only the orientations that need no position.
  cur->position = 1;
  // A firstRow of -1 means the cursor's first row is unknown. NEXT, which counts from it, is
  // refused with E_S1106, while FIRST still asks "2,1".
  cur->firstRow = -1;
  EXPECT_EQ(Run(SQL_FETCH_NEXT, 0, &code), "");
  EXPECT_EQ(code, E_S1106);
  EXPECT_EQ(Run(SQL_FETCH_FIRST, 0, &code), "2,1");
  EXPECT_EQ(code, 0);
  // Dynamic and mixed cursors have no absolute positions; their value is
  // the offset and their first row unknown.
  for (int32_t keyset : {0, 5}) {
    // A keyset size of 0 gives a dynamic cursor and 5 gives a keyset one. In both cases ABSOLUTE
    // is refused, RELATIVE passes its offset -2 down unchanged, and the first row becomes unknown
    // (-1).
    cur->cursorType = keyset ? SCS_KEYSET : SCS_DYNAMIC;
    cur->keysetSize = keyset;
    cur->position = 1;
    cur->firstRow = 1;
    EXPECT_EQ(Run(SQL_FETCH_ABSOLUTE, 3, &code), "");
    EXPECT_EQ(code, E_S1106);
    EXPECT_EQ(Run(SQL_FETCH_RELATIVE, -2, &code), "6,-2");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cur->firstRow, -1);
  }
  // Forward-only: NEXT only.
  cur->cursorType = SCS_FORWARD_ONLY;
  // A forward-only cursor refuses FIRST before anything is asked below.
  EXPECT_EQ(Run(SQL_FETCH_FIRST, 0, &code), "");
  EXPECT_EQ(code, E_S1106);
  // An orientation the driver does not list.
  cur->cursorType = SCS_STATIC;
  cur->firstRow = 1;
  // The driver now lists only NEXT, so PRIOR is refused above the layer without a call.
  directions = SQL_FD_FETCH_NEXT;
  cur->fetchDirections = 0;
  EXPECT_EQ(Run(SQL_FETCH_PRIOR, 0, &code), "");
  EXPECT_EQ(code, E_S1106);
}

// Two errors from below become positions: E_IM910 puts the cursor before the first row and E_IM911
// after the last, and both report E_IM907. Any other error is returned as it is and leaves
// position and firstRow unchanged.
TEST_F(ScrollFetch, BeforeStartAndAfterEndFromBelow) {
  cur->position = 1;
  cur->firstRow = 1;
  int code = -1;
  below = E_IM910;
  Run(SQL_FETCH_RELATIVE, 1, &code);
  EXPECT_EQ(code, E_IM907);
  EXPECT_EQ(cur->position, SCS_BEFORE_FIRST);
  cur->position = 1;
  cur->firstRow = 1;
  below = E_IM911;
  Run(SQL_FETCH_RELATIVE, 1, &code);
  EXPECT_EQ(code, E_IM907);
  EXPECT_EQ(cur->position, SCS_AFTER_LAST);
  // Another failure leaves the position.
  cur->position = 1;
  cur->firstRow = 1;
  below = E_S1000;
  Run(SQL_FETCH_RELATIVE, 1, &code);
  EXPECT_EQ(code, E_S1000);
  EXPECT_EQ(cur->position, 1);
  EXPECT_EQ(cur->firstRow, 1);
}

// Calls scs_ScrollFetch directly instead of through Run, so the fake's FetchScroll script is left
// unset. NEXT from a fresh cursor goes to DRV_ExtendedFetch with the log "1", and DRV_FetchScroll
// is never called.
TEST_F(ScrollFetch, WithoutDynamicCursorsTheExtendedFetchSlot) {
  conn->cn_hasDynMixCurs = 0;
  cur->position = 0;
  uint32_t rows = 0;
  EXPECT_EQ(scs_ScrollFetch(cur, SQL_FETCH_NEXT, 0, &rows), E_IM907);
  EXPECT_EQ(fake::CallCount(SLOT_DRV_ExtendedFetch), 1);
  EXPECT_EQ(fake::CallCount(SLOT_DRV_FetchScroll), 0);
  EXPECT_EQ(fake::LogOf(SLOT_DRV_ExtendedFetch).back().text, "1");
}

}  // namespace
}  // namespace fetchtest
