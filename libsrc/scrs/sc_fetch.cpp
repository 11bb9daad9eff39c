// The cursor layer's fetches: the forward-only rowset, the static set read
// whole and served in any direction, and the keyset-driven, mixed and
// dynamic fetches by key.
#include "scrs/sc_install.h"

#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <vector>

#include "odbc/agentx.h"
#include "odbc/colattr.h"
#include "odbc/data/rowset.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "scrs/dsc.h"
#include "scrs/keycols.h"
#include "scrs/ks.h"
#include "scrs/ksfetch.h"
#include "scrs/sc_conc.h"
#include "scrs/sc_ext.h"
#include "scrs/sc_layer.h"
#include "scrs/sc_pos.h"
#include "scrs/sc_s.h"
#include "scrs/scr.h"
#include "scrs/staticset.h"
#include "util/log.h"
#include "util/osthread.h"

using namespace scs_layer;

namespace scs_layer {

// Moves the last n columns of rows (the keys a static row was read with)
// into keys, which is emptied first; none moves when rows has no more
// columns than that.
int32_t SplitKeys(Dataset *rows, uint16_t n, Dataset *keys) {
  if (!keys) return E_S1000;
  DatasetFree(keys);
  if (n == 0 || !rows || rows->columns <= n) return n == 0 ? 0 : E_S1000;
  if (int32_t code = DatasetInit(keys, n)) return code;
  const uint16_t from = static_cast<uint16_t>(rows->columns - n);
  for (uint16_t c = 0; c < n; ++c) {
    keys->cols[c] = rows->cols[from + c];
    rows->cols[from + c] = DatasetCol{};
  }
  keys->columns = n;
  keys->capacity = rows->capacity;
  keys->rows = rows->rows;
  rows->columns = from;
  return 0;
}

}  // namespace scs_layer

namespace {

// DRV_Fetch counts rows in 16 bits.
constexpr int32_t kMaxFetchRows = 65535;

uint16_t FetchCount(int32_t n) { return static_cast<uint16_t>(n < kMaxFetchRows ? n : kMaxFetchRows); }

// A forward-only result's rows go to the application only through
// GetColumn, which reads whole numbers kept binary: the agent may hand them
// so, and the text the front end reads narrow in narrow cells.
FetchHints ForwardHints(const FetchHints *asked) {
  FetchHints h = asked ? *asked : FetchHints{};
  h.wholeCells = true;
  return h;
}

// Fills rows with up to n rows of the cursor's result. One DRV_Fetch may
// hand over fewer rows than asked before the end (one row at a time when
// the result has long columns), so the fetch goes on until the rowset is
// full or a fetch brings nothing. Long values left with the agent are read
// by their row within the agent's last block: a rowset of one block keeps
// them there; once another block follows, every block has them read into
// its cells (the first one's before the next fetch moves the agent on).
// Rows with the database's warning are rows: the rowset is filled all the
// same and comes with 74 (IM902), the records waiting below.
int32_t FetchForward(DrvHandle cursor, int32_t n, Dataset *rows, const FetchHints *hints) {
  const FetchHints whole = ForwardHints(hints);
  bool warned = false;
  auto noteWarning = [&warned](int32_t c) {
    if (c != E_IM902) return c;
    warned = true;
    return 0;
  };
  int32_t code = noteWarning(DrvCall<&DrvOps::DRV_Fetch>(&g_lower, cursor, FetchCount(n), rows, &whole));
  if (code == 0 && rows->rows > 0 && rows->rows < n) {
    code = noteWarning(scs_p_ReadDeferredCells(&g_lower, cursor, rows));
    Dataset more{};
    while (code == 0 && rows->rows < n) {
      code = noteWarning(DrvCall<&DrvOps::DRV_Fetch>(&g_lower, cursor, FetchCount(n - rows->rows), &more, &whole));
      if (code != 0 || more.rows == 0) break;
      code = noteWarning(scs_p_ReadDeferredCells(&g_lower, cursor, &more));
      if (code == 0) code = DatasetAppend(rows, &more);
    }
    DatasetFree(&more);
  }
  return code == 0 && warned ? E_IM902 : code;
}

}  // namespace

namespace scs_layer {

// Reads the whole result into the static set, once per result. The lower
// cursor is closed after it, except for a procedure call, whose further
// results are still to come from it. 74 (IM902): read, with the database's
// warning for the call that read it.
int32_t CacheResult(DrvHandle cursor, LayerCursor *lc) {
  if (lc->cached) return 0;
  int32_t count = 0;
  lc->idle = false;
  const int32_t code = SS_GetRsltSet(lc->ss, &g_lower, cursor, &count);
  if (code != 0 && code != E_IM902) {
    Uncache(lc);
    return code;
  }
  lc->rowCount = count;
  lc->cached = true;
  ScsCursor *cur = lc->scs;
  const bool concurrent = cur && cur->cursorType == SCS_STATIC && cur->stmt.kind == kKindSelect &&
                          (cur->flags & SCSF_ANALYSED) && scs_p_UpdatableRefusal(cur) == 0;
  // The close keeps the warning's records: they wait on the cursor's list.
  // Locks taken by the read are the transaction's and stay; a read left
  // open would hold the session to a snapshot its own later writes could
  // not move on from.
  if (lc->kind != KIND_CALL) DrvCall<&DrvOps::DRV_CloseCursor>(&g_lower, cursor);
  // The values later positioned changes compare, as they stand now.
  if (concurrent && cur->concurrency == SCS_VALUES && cur->selectColumnsMode != 2)
    if (int32_t read = scs_p_GetOptConcColVals(cur, (cur->flags & SCSF_HAS_PARAMS) ? cur->userParams.get() : nullptr,
                                               nullptr, 0, 0)) {
      scs_p_AuxErrorsCollect(cur);
      Uncache(lc);
      return read;
    }
  return code;
}

// A static cursor that changes rows by key reads its result at execute on
// the layer's own lower cursor, each row followed by its key and in an
// order without ties (which its compared values are read in too): the
// keys line up with the rows because they come in the same row. Cursors
// without keys (a join, a downgrade, no analysis) read as read-only ones
// do, at their first fetch.
int32_t ReadStaticWithKeys(DrvHandle cursor, LayerCursor *lc) {
  ScsCursor *cur = lc->scs;
  if (!cur || lc->forcedStatic || !(cur->flags & SCSF_ANALYSED) || cur->stmt.kind != kKindSelect ||
      cur->cursorType != SCS_STATIC || cur->concurrency == SCS_READ_ONLY || scs_p_UpdatableRefusal(cur) != 0 ||
      !cur->keyset->keyCols || cur->keyset->keyCols->count == 0)
    return 0;
  std::string ordered, withKeys;
  int32_t code = KS_StaticKeyedText(cur, &ordered, &withKeys);
  if (code == 0) {
    free(cur->orderedText);
    cur->orderedText = strdup(ordered.c_str());
    if (!cur->orderedText) code = E_S1001;
  }
  // The application's own read is not used: the rows come from the layer's.
  DrvCall<&DrvOps::DRV_CloseCursor>(&g_lower, cursor);
  scs_p_CursorFacts(cur);
  if (code == 0) code = scs_p_AuxCursor(cur);
  if (code == 0) code = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux1, scs_p_LockedText(cur, withKeys.c_str()).c_str());
  if (code == 0 && (cur->flags & SCSF_HAS_PARAMS) && cur->userParams) {
    DatasetPtr copy;
    code = DatasetClone(&copy, cur->userParams.get());
    if (code == 0) code = DrvCall<&DrvOps::DRV_SetParams>(cur->drv, cur->aux1, copy.release());
  }
  if (code == 0 && cur->needbind && cur->userParamDescCount)
    code = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, cur->aux1, cur->userParamDescCount,
                                              static_cast<const ParamInfo *>(cur->userParamDescs));
  if (code == 0) code = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1);
  if (code == E_IM902) code = 0;
  int32_t count = 0;
  if (code == 0) {
    lc->idle = false;
    code = SS_GetRsltSet(lc->ss, cur->drv, cur->aux1, &count);
    if (code == E_IM902) code = 0;
  }
  DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux1);
  KeySet *ks = cur->keyset;
  KS_Close(ks);
  if (code == 0) {
    ks->rowStatus = static_cast<int16_t *>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(int16_t)));
    if (!ks->rowStatus) code = E_S1001;
  }
  if (code == 0) {
    lc->rowCount = count;
    lc->cached = true;
    lc->staticKeys = static_cast<uint16_t>(cur->keyset->keyCols->count);
    cur->rowCount = count;
    ks->windowStart = 0;
    // The values later positioned changes compare, as they stand now.
    if (cur->concurrency == SCS_VALUES && cur->selectColumnsMode != 2)
      code = scs_p_GetOptConcColVals(cur, (cur->flags & SCSF_HAS_PARAMS) ? cur->userParams.get() : nullptr, nullptr, 0, 0);
  }
  if (code != 0) {
    scs_p_AuxErrorsCollect(cur);
    Uncache(lc);
  }
  return code;
}

}  // namespace scs_layer

namespace {

// The rowset of a static cursor from its 1-based target row (negative:
// counted from the end; 0: the last rowset). 85 before the start, 86 after
// the end.
int32_t FetchStatic(DrvHandle cursor, LayerCursor *lc, int32_t target, Rowset *rs) {
  const int32_t cached = CacheResult(cursor, lc);
  if (cached != 0 && cached != E_IM902) return cached;
  int64_t start = 0;
  if (int32_t code = scs_p_RowsetStart(target, lc->rowCount, rs->count, &start)) return code;
  lc->idle = false;
  if (int32_t code = SS_ReadRows(lc->ss, static_cast<int32_t>(start), rs->count, rs->rows)) return code;
  for (int32_t i = 0; i < rs->rows->rows && i < rs->count; ++i) rs->status[i] = 0;  // SQL_ROW_SUCCESS
  ScsCursor *cur = lc->scs;
  if (lc->staticKeys && cur) {
    // The rowset's keys are what its rows are changed by; the rows this
    // cursor deleted show so, those it updated once.
    KeySet *ks = cur->keyset;
    if (int32_t code = SplitKeys(rs->rows, lc->staticKeys, ks->keys.get())) return code;
    ks->windowStart = static_cast<int32_t>(start);
    for (int32_t i = 0; ks->rowStatus && i < rs->rows->rows && i < rs->count && start + i < lc->rowCount; ++i) {
      int16_t &s = ks->rowStatus[start + i];
      rs->status[i] = static_cast<uint16_t>(s == SQL_ROW_ERROR ? SQL_ROW_SUCCESS : s);
      if (s == SQL_ROW_UPDATED || s == SQL_ROW_ERROR) s = SQL_ROW_SUCCESS;
    }
  }
  if (cur && cur->concurrency == SCS_VALUES && cur->stmt.kind == kKindSelect && scs_p_UpdatableRefusal(cur) == 0) {
    // The compared values follow the rowset: its own rows when the select
    // list is compared, else the window of the values read at the start.
    if (cur->selectColumnsMode == 2) {
      if (int32_t code = DatasetClone(&cur->valuesCache, rs->rows)) return code;
    } else if (cur->valuesDsc.mode == DSC_SPILLED) {
      if (int32_t code = DSC_WindowGet(&cur->valuesDsc, static_cast<int32_t>(start), rs->count,
                                       &cur->valuesWindowStart, cur->valuesCache.get()))
        return code;
    }
  }
  return cached;
}

// A static cursor's rowset read again from the database by the keys its
// rows were read with (a refresh). Each row takes its place and its status
// in the rowset as it stands now (a row no longer there shows deleted),
// and under values concurrency the values compared for it become those
// read: the optimistic loop (update, 01001, refresh, update again) goes
// through. The static set and the statuses it keeps stay the snapshot the
// later fetches show: others' changes are not seen by scrolling. A cursor
// without keys (read-only) has its snapshot only.
int32_t RereadStaticRows(LayerCursor *lc, Rowset *rs) {
  ScsCursor *cur = lc->scs;
  if (!lc->staticKeys || !cur || !cur->keyset || !cur->keyset->keys || !rs->rows) return 0;
  KeySet *ks = cur->keyset;
  const int32_t n = std::min(rs->rows->rows, rs->count);
  if (n <= 0) return 0;
  const int32_t start = ks->windowStart;  // the rowset's first row, as FetchStatic placed it
  Rowset *fresh = nullptr;
  if (int32_t code = RowsetNew(&fresh, n)) return code;
  int32_t code = scs_p_ReadRowsByKey(cur, &lc->fetch, ks->keys.get(), 0, static_cast<uint32_t>(n), fresh, nullptr);
  for (int32_t i = 0; code == 0 && i < n; ++i) {
    code = DatasetRowCopy(rs->rows, fresh->rows, static_cast<uint32_t>(i), static_cast<uint32_t>(i), 1);
    rs->status[i] = fresh->status[i];
  }
  RowsetFree(&fresh);
  // The compared values: the rowset's rows when the select list is
  // compared (FetchStatic cloned them as the snapshot had them), else those
  // of the whole result (a window of them once spilled).
  if (code == 0 && cur->concurrency == SCS_VALUES && cur->stmt.kind == kKindSelect &&
      scs_p_UpdatableRefusal(cur) == 0) {
    if (cur->selectColumnsMode == 2) {
      code = DatasetClone(&cur->valuesCache, rs->rows);
    } else {
      const int32_t cacheStart =
          cur->valuesDsc.mode == DSC_SPILLED && cur->valuesWindowStart > 0 ? cur->valuesWindowStart : 0;
      std::vector<uint32_t> rows(static_cast<size_t>(n));
      std::vector<int64_t> to(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        rows[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
        to[static_cast<size_t>(i)] = int64_t{start} + i - cacheStart;
      }
      code = scs_p_RefetchOptConcVals(cur, ks->keys.get(), 0, static_cast<uint32_t>(n), rows.data(),
                                      static_cast<uint32_t>(n), to.data());
    }
  }
  if (code != 0) scs_p_AuxErrorsCollect(cur);
  return code;
}

// A keyset-driven, mixed or dynamic fetch on the layer's instance of the
// cursor state; the cursor's rows are read by key, never from the cursor.
int32_t FetchByKey(LayerCursor *lc, const Options &o, int32_t value, uint16_t orientation, Rowset *rs,
                   int32_t *rowCount) {
  ScsCursor *cur = lc->scs;
  if (!cur || !(cur->flags & SCSF_ANALYSED) || !cur->keyset->keyCols || cur->keyset->keyCols->count == 0)
    return E_S1010;
  cur->rowsetSize = rs->count;
  if (cur->keysetSize != o.keysetSize) cur->flags |= SCSF_KEYSET_CHANGED;
  cur->keysetSize = o.keysetSize;
  lc->idle = false;
  int32_t code;
  if (o.type == SCS_KEYSET && o.keysetSize == 0) {
    code = scs_p_FetchKeyset(cur, &lc->fetch, rs, value);
    *rowCount = cur->rowCount;
  } else if (o.type == SCS_KEYSET) {
    code = scs_p_FetchMixed(cur, &lc->fetch, value, orientation, rs);
    *rowCount = lc->fetch.rowCount;
  } else {
    code = orientation == SCS_FETCH_REREAD ? scs_p_RereadDynamic(cur, &lc->fetch, rs)
                                           : scs_p_FetchDynamicScroll(cur, &lc->fetch, value, orientation, rs);
    *rowCount = lc->fetch.rowCount;
  }
  if (code != 0 && code != E_IM910 && code != E_IM911 && code != E_01S06) scs_p_AuxErrorsCollect(cur);
  return code;
}

// What positioned operations need of the rowset just fetched: where it
// starts among the keys of a keyset-driven or static cursor, and under
// values concurrency its rows as they were.
void KeepRowset(LayerCursor *lc, const Options &o, int32_t type, int32_t value, const Rowset *rs) {
  ScsCursor *cur = lc->scs;
  int64_t start = 0;
  const int64_t count = type == SCS_STATIC ? lc->rowCount : cur->rowCount;
  if ((type == SCS_STATIC || (type == SCS_KEYSET && o.keysetSize == 0)) &&
      scs_p_RowsetStart(value, count, rs->count, &start) == 0) {
    cur->firstRow = static_cast<int32_t>(start + 1);
    cur->position = 1;
  }
  cur->fetchedRows.reset();
  // Without the copy (out of memory) nothing is compared.
  if (o.concurrency == SCS_VALUES && rs->rows) (void)DatasetClone(&cur->fetchedRows, rs->rows);
}

}  // namespace

int32_t scs_FetchScroll(DrvHandle cursor, Rowset **out, int32_t value, uint32_t *rows, int32_t *rowCount,
                        uint16_t orientation, const FetchHints *hints) {
  if (!out) return E_S1009;
  Rowset *last = *out;  // the caller's last rowset, taken whatever happens
  *out = nullptr;
  if (!rows || !rowCount) {
    RowsetFree(&last);
    return E_S1009;
  }
  *rows = 0;
  if (ScsCursor *scs = scs_p_LayerCursor(cursor)) scs->rowsAffected = -1;
  const Options o = OptionsOf(cursor);
  const int32_t type = EffectiveType(cursor, o.type);
  const int32_t size = o.rowsetSize < 1 ? 1 : o.rowsetSize;
  const int32_t retrieve = o.retrieve;
  LayerCursor *lc = nullptr;
  if (type != SCS_FORWARD_ONLY && !(lc = CursorState(cursor))) {
    RowsetFree(&last);
    return E_S1001;
  }
  // A rowset read again: a dynamic cursor's by the keys it holds, a static
  // cursor's at row value by the keys its rows were read with.
  const bool reread = orientation == SCS_FETCH_REREAD && type == SCS_STATIC;
  if (orientation == SCS_FETCH_REREAD && type != SCS_DYNAMIC && !reread) {
    RowsetFree(&last);
    return E_S1106;
  }

  // A forward-only rowset of the same size is laid out in the last one's
  // storage, which the agent keeps when the block's layout is the same.
  Rowset *rs = nullptr;
  if (!lc && last && last->count == size && last->rows && last->status) {
    rs = last;
    last = nullptr;
    free(rs->bookmarks);
    rs->bookmarks = nullptr;
    for (int32_t i = 0; i < size; ++i) rs->status[i] = SQL_ROW_NOROW;
    rs->rows->rows = 0;
  } else {
    RowsetFree(&last);
    if (int32_t code = RowsetNew(&rs, size)) return code;
  }
  int32_t keyCount = -1;
  const bool byKey = type == SCS_KEYSET || type == SCS_DYNAMIC;
  int32_t code = byKey ? FetchByKey(lc, o, value, orientation, rs, &keyCount)
                 : lc  ? FetchStatic(cursor, lc, value, rs)
                       : FetchForward(cursor, size, rs->rows, hints);
  if (reread && (code == 0 || code == E_IM902))
    if (int32_t read = RereadStaticRows(lc, rs)) code = read;
  // 01S06: a rowset all the same, asked for before the first row.
  if (code != 0 && code != E_IM902 && code != E_01S06) {
    RowsetFree(&rs);
    // Before the start or after the end, the result has been counted all
    // the same: the front end places its next moves by the count.
    if (code == E_IM910 || code == E_IM911) *rowCount = byKey ? keyCount : lc ? lc->rowCount : -1;
    return code;
  }
  const int32_t got = rs->rows->rows;
  if (got == 0) {
    RowsetFree(&rs);
    return E_IM907;
  }
  if (!lc)
    for (int32_t i = 0; i < got && i < rs->count; ++i) rs->status[i] = 0;  // SQL_ROW_SUCCESS
  if (lc && lc->scs) KeepRowset(lc, o, type, value, rs);
  // Without data retrieval only the statuses go up.
  if (!retrieve) DatasetFree(rs->rows);
  *rowCount = byKey ? keyCount : lc ? lc->rowCount : -1;  // a forward-only result is never counted
  *rows = static_cast<uint32_t>(got);
  *out = rs;
  return code;
}

int32_t scs_ExtendedFetch(DrvHandle cursor, Rowset **out, int32_t value, uint32_t *rows, int32_t *rowCount,
                          const FetchHints *hints) {
  return scs_FetchScroll(cursor, out, value, rows, rowCount, 0, hints);
}

int32_t scs_Fetch(DrvHandle cursor, uint16_t rows, Dataset *out, const FetchHints *hints) {
  const int32_t type = rows == 0 || !out ? SCS_FORWARD_ONLY : EffectiveType(cursor, OptionsOf(cursor).type);
  if (type == SCS_FORWARD_ONLY && rows != 0) {
    const FetchHints whole = ForwardHints(hints);
    return DrvCall<&DrvOps::DRV_Fetch>(&g_lower, cursor, rows, out, &whole);
  }
  if (type != SCS_STATIC) return DrvCall<&DrvOps::DRV_Fetch>(&g_lower, cursor, rows, out, nullptr);
  LayerCursor *lc = CursorState(cursor);
  if (!lc) return E_S1001;
  const int32_t cached = CacheResult(cursor, lc);
  if (cached != 0 && cached != E_IM902) return cached;
  lc->idle = false;
  int32_t code = SS_ReadRows(lc->ss, -1, rows, out);
  if (code == 0 && lc->staticKeys && out->columns > lc->staticKeys) {
    Dataset keys{};
    code = SplitKeys(out, lc->staticKeys, &keys);
    DatasetFree(&keys);
  }
  return code != 0 ? code : cached;
}
