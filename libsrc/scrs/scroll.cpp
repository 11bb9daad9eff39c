// Scroll orientation logic: which rowset a SQLExtendedFetch or
// SQLFetchScroll asks for, worked out on the statement's cursor state
// before anything is asked of the layer below.
//
// The cursor's place is one of three spots: before the start, on a rowset
// (whose first row a keyset-driven or static cursor knows), after the end.
// Every move is ODBC's positioning rule for its orientation from that
// place; the row count, where it is not known yet, is left to the layer
// below, which counts the result and places a rowset counted from its end.
#include "scrs/scroll.h"

#include <sqlext.h>

#include <cstdint>

#include "odbc/data/fetch.h"
#include "odbc/data/services.h"
#include "odbc/dispatch.h"
#include "odbc/drvops.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "scrs/sc_s.h"

namespace {

// The SQL_FETCH_DIRECTION bit of an orientation; 0 for codes ODBC does not
// define (their fetch is refused).
uint32_t DirectionBit(uint16_t orientation) {
  switch (orientation) {
    case SQL_FETCH_NEXT: return SQL_FD_FETCH_NEXT;
    case SQL_FETCH_FIRST: return SQL_FD_FETCH_FIRST;
    case SQL_FETCH_LAST: return SQL_FD_FETCH_LAST;
    case SQL_FETCH_PRIOR: return SQL_FD_FETCH_PRIOR;
    case SQL_FETCH_ABSOLUTE: return SQL_FD_FETCH_ABSOLUTE;
    case SQL_FETCH_RELATIVE: return SQL_FD_FETCH_RELATIVE;
    case SQL_FETCH_BOOKMARK: return SQL_FD_FETCH_BOOKMARK;
    default: return 0;
  }
}

// Dynamic and mixed cursors keep their position below; they have no
// absolute row numbers here.
bool DynamicOrMixed(const ScsCursor *cur) {
  return cur->cursorType == SCS_DYNAMIC || (cur->cursorType == SCS_KEYSET && cur->keysetSize != 0);
}

// A row number worked out in 64 bits, as the 32-bit target the layer below
// takes: far beyond either end stays far beyond it.
int32_t Target32(int64_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

int NoData(uint32_t *rows) {
  if (rows) *rows = 0;
  return E_IM907;
}

int NoDataAt(ScsCursor *cur, int32_t spot, uint32_t *rows) {
  scs_SetRowPosition(cur, spot);
  return NoData(rows);
}

constexpr ScsMove Fetch(int64_t first, bool warn = false) { return {ScsMove::kFetch, first, warn}; }
constexpr ScsMove Before() { return {ScsMove::kBefore, 0, false}; }
constexpr ScsMove After() { return {ScsMove::kAfter, 0, false}; }

// Row t of count rows (-1 not counted): after the end beyond the last row.
constexpr ScsMove At(int64_t t, int64_t count) { return count >= 0 && t > count ? After() : Fetch(t); }

// ABSOLUTE n: from the start for n > 0, from the end for n < 0; counted back
// past the first row, the first rowset while n stays within one rowset.
constexpr ScsMove Absolute(int64_t n, int64_t count, int32_t rowsetSize) {
  if (n == 0) return Before();
  if (n > 0) return At(n, count);
  if (count < 0) return Fetch(n);
  if (-n <= count) return Fetch(count + n + 1);
  if (-n > rowsetSize || count == 0) return Before();
  return Fetch(1, true);
}

}  // namespace

ScsMove scs_p_ScrollMove(uint16_t orientation, int64_t offset, ScsPlace place, int64_t count, int32_t rowsetSize,
                         int32_t prevRowsetSize) {
  const int64_t k = place.first;
  const int64_t R = rowsetSize;
  switch (orientation) {
    case SQL_FETCH_NEXT:
      if (place.spot == ScsSpot::kBefore) return At(1, count);
      if (place.spot == ScsSpot::kAfter) return After();
      return At(k + prevRowsetSize, count);
    case SQL_FETCH_PRIOR:
      if (place.spot == ScsSpot::kBefore) return Before();
      if (place.spot == ScsSpot::kAfter) {
        if (count < 0) return Fetch(0);
        if (count == 0) return After();
        return count < R ? Fetch(1, true) : Fetch(count - R + 1);
      }
      if (k <= 1) return Before();
      return k <= R ? Fetch(1, true) : Fetch(k - R);
    case SQL_FETCH_FIRST:
      return At(1, count);
    case SQL_FETCH_LAST:
      if (count < 0) return Fetch(0);
      if (count == 0) return After();
      return Fetch(count > R ? count - R + 1 : 1);
    case SQL_FETCH_ABSOLUTE:
      return Absolute(offset, count, rowsetSize);
    case SQL_FETCH_RELATIVE: {
      if (place.spot == ScsSpot::kBefore) return offset > 0 ? Absolute(offset, count, rowsetSize) : Before();
      if (place.spot == ScsSpot::kAfter) return offset < 0 ? Absolute(offset, count, rowsetSize) : After();
      const int64_t t = k + offset;
      if (t >= 1) return At(t, count);
      if (k == 1 || -offset > R) return Before();
      return Fetch(1, true);
    }
    case SQL_FETCH_BOOKMARK:
      // The offset has the bookmark's row added already.
      return offset < 1 ? Before() : At(offset, count);
    default:
      return {ScsMove::kRefuse, 0, false};
  }
}

ScsPlace scs_p_PlaceOf(const ScsCursor *cur) {
  if (cur->position == SCS_BEFORE_FIRST) return {ScsSpot::kBefore, 0};
  if (cur->position == SCS_AFTER_LAST) return {ScsSpot::kAfter, 0};
  return {ScsSpot::kOn, cur->firstRow >= 1 ? cur->firstRow : 0};
}

int scs_p_ScrollCallDown(ScsCursor *cur, uint16_t orientation, int32_t value, uint32_t *rows) {
  auto *stmt = static_cast<Stmt *>(cur->owner);
  // The last rowset goes down for its storage; the layer takes it either way.
  cur->rowset = cur->spareRowset;
  cur->spareRowset = nullptr;
  FetchHints hints{};
  if (stmt && stmt->magic == MAGIC_STMT) NarrowTextHint(stmt, &hints);
  int32_t code;
  if (stmt && stmt->conn && StmtConnLoad(stmt)->cn_hasDynMixCurs)
    code = DrvCall<&DrvOps::DRV_FetchScroll>(cur->drv, cur->lowerStmt, &cur->rowset, value, rows, &cur->rowCount,
                                             orientation, &hints);
  else
    code = DrvCall<&DrvOps::DRV_ExtendedFetch>(cur->drv, cur->lowerStmt, &cur->rowset, value, rows, &cur->rowCount,
                                               &hints);
  if (code != 0 && stmt) StmtGetAgentMsgs(stmt);
  return code;
}

namespace {

// The call down and what its answer makes of the position: before the
// start or after the end (no data), a failure (the position stays), or the
// rowset (the cursor stands on it; first row as the caller works it out).
int CallDown(ScsCursor *cur, uint16_t orientation, int32_t value, uint32_t *rows, uint32_t *fetched) {
  cur->flags &= static_cast<uint16_t>(~SCSF_ROWSET_CHANGED);
  *fetched = 0;
  int code = scs_p_ScrollCallDown(cur, orientation, value, fetched);
  if (code == E_IM910 || code == E_IM911) return NoDataAt(cur, code == E_IM910 ? SCS_BEFORE_FIRST : SCS_AFTER_LAST, rows);
  // 74 (IM902): the rowset came with the database's warning, whose records
  // the call down moved to the statement; it is a rowset all the same.
  if (code != 0 && code != E_IM902 && code != E_01S06) {
    if (rows) *rows = 0;
    return code;
  }
  if (rows) *rows = *fetched;
  cur->position = 1;
  return code;
}

// A rowset came: with the database's warning (IM902) or asked for before
// the first row (01S06) too.
bool Landed(int code) { return code == 0 || code == E_IM902 || code == E_01S06; }

// Forward-only cursors with a rowset of more than one row: NEXT only.
int ForwardFetch(ScsCursor *cur, uint32_t *rows) {
  const bool fresh = cur->position == SCS_BEFORE_FIRST;
  const int32_t target = fresh ? 1 : Target32(int64_t{cur->firstRow} + cur->prevRowsetSize);
  uint32_t fetched;
  const int code = CallDown(cur, fresh ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, target, rows, &fetched);
  if (Landed(code)) cur->firstRow = target;
  return code;
}

// Dynamic and mixed cursors: the layer below moves from its own place. Here
// only the moves that start before the start or after the end are decided.
// A dynamic cursor's first row moves with the rows others insert or delete
// before it, and so does a mixed cursor's once it has left its first window:
// only the layer below, asking the database, knows how many rows stand
// before the rowset.
int DynamicFetch(ScsCursor *cur, uint16_t orientation, int32_t offset, uint32_t *rows) {
  const ScsSpot spot = scs_p_PlaceOf(cur).spot;
  bool warnShort = false;
  switch (orientation) {
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_BOOKMARK:
      return E_S1106;
    case SQL_FETCH_NEXT:
      if (spot == ScsSpot::kAfter) return NoData(rows);
      if (spot == ScsSpot::kBefore) orientation = SQL_FETCH_FIRST;
      break;
    case SQL_FETCH_PRIOR:
      if (spot == ScsSpot::kBefore) return NoData(rows);
      if (spot == ScsSpot::kAfter) {
        // The last rowset; shorter than a rowset, it was asked for before
        // the first row.
        orientation = SQL_FETCH_LAST;
        warnShort = true;
      }
      break;
    case SQL_FETCH_RELATIVE:
      // From before the start forwards, or from after the end backwards,
      // RELATIVE is ABSOLUTE, which these cursors do not have.
      if (spot == ScsSpot::kBefore) return offset > 0 ? E_S1106 : NoData(rows);
      if (spot == ScsSpot::kAfter) return offset < 0 ? E_S1106 : NoData(rows);
      break;
    default:
      break;
  }
  uint32_t fetched;
  int code = CallDown(cur, orientation, orientation == SQL_FETCH_FIRST ? 0 : offset, rows, &fetched);
  if (!Landed(code)) return code;
  cur->firstRow = -1;
  if (code == 0 && warnShort && fetched < static_cast<uint64_t>(cur->rowsetSize)) code = E_01S06;
  return code;
}

// Keyset-driven and static cursors: the move is worked out here on absolute
// row numbers.
int CountedFetch(ScsCursor *cur, uint16_t orientation, int32_t offset, uint32_t *rows) {
  const ScsPlace place = scs_p_PlaceOf(cur);
  // After a bulk operation the absolute position is lost: only the
  // orientations that do not start from it remain.
  if (place.spot == ScsSpot::kOn && place.first == 0 &&
      (orientation == SQL_FETCH_NEXT || orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_RELATIVE))
    return E_S1106;
  const int32_t R = cur->rowsetSize;
  const ScsMove m = scs_p_ScrollMove(orientation, offset, place, cur->rowCount, R, cur->prevRowsetSize);
  switch (m.kind) {
    case ScsMove::kBefore: return NoDataAt(cur, SCS_BEFORE_FIRST, rows);
    case ScsMove::kAfter: return NoDataAt(cur, SCS_AFTER_LAST, rows);
    case ScsMove::kRefuse: return E_S1106;
    case ScsMove::kFetch: break;
  }
  uint32_t fetched;
  int code = CallDown(cur, orientation, Target32(m.first), rows, &fetched);
  if (!Landed(code)) return code;
  int64_t first = m.first;
  bool warn = m.warn;
  if (first < 1) {
    // Counted from the end while the result was not counted: the layer has
    // counted it now and placed the rowset as ODBC's rules do.
    const int64_t count = cur->rowCount;
    if (first == 0) {
      first = count > R ? count - R + 1 : 1;
      // PRIOR from after the end over fewer rows than a rowset.
      warn = orientation == SQL_FETCH_PRIOR && count < R;
    } else {
      first = count + first + 1;
      if (first < 1) {
        first = 1;
        warn = true;
      }
    }
  }
  cur->firstRow = Target32(first);
  return code == 0 && warn ? E_01S06 : code;
}

}  // namespace

int scs_ScrollFetch(ScsCursor *cur, uint16_t orientation, int32_t offset, uint32_t *rows) {
  scs_SpareRowset(cur);
  if (!(cur->flags & SCSF_ROWSET_CHANGED)) cur->prevRowsetSize = cur->rowsetSize;
  if (cur->cursorType == SCS_FORWARD_ONLY && orientation != SQL_FETCH_NEXT) return E_S1106;

  if (cur->fetchDirections == 0) {
    uint32_t mask = 0;
    int16_t len = 0;
    g_odbc.connectLock.Enter();
    int code = scs_GetODBCInfo(cur->drv, cur->lowerConn, SQL_FETCH_DIRECTION, &mask, sizeof mask, &len);
    g_odbc.connectLock.Leave();
    if (code == 0) cur->fetchDirections = mask;
  }
  if (!(cur->fetchDirections & DirectionBit(orientation))) return E_S1106;

  if (cur->cursorType == SCS_FORWARD_ONLY) return ForwardFetch(cur, rows);
  if (DynamicOrMixed(cur)) return DynamicFetch(cur, orientation, offset, rows);
  return CountedFetch(cur, orientation, offset, rows);
}
