// Installation of the cursor layer: its table of operations, its record of
// each lower cursor, and the operations that are not preparation, fetch or
// connection (execute, close, free, information, catalog calls, parameters,
// errors).
#include "scrs/sc_install.h"

#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <new>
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

DrvObject g_lower;   // the object below, as it stood at the first installation

}  // namespace scs_layer

namespace {

DrvOps g_table;      // the layer's table: a copy of the one below with its slots
Mutex g_installMutex;

// Every execute and fetch looks its cursor up: a section whose free
// enter and leave are one atomic operation each (zero storage is a free one).
OsQuickSection g_cursorsSection;
std::unordered_map<DrvHandle, LayerCursor> g_cursors;

// Set at every connect (always to the same function) while other threads'
// statements read it.
std::atomic<ScsCursorLookup> g_lookup{nullptr};
std::atomic<ScsParamsLookup> g_paramsLookup{nullptr};

}  // namespace

namespace scs_layer {


// The agent's own record of a cursor, when the agent keeps one.
ScsCursor *AgentRecord(DrvHandle cursor) {
  const ScsCursorLookup lookup = g_lookup.load(std::memory_order_acquire);
  return lookup ? lookup(cursor) : nullptr;
}

}  // namespace scs_layer

namespace {

// Frees what a record holds. Lower cursors are freed only while the lower
// connection is known to hold them.
void DropRecord(LayerCursor &lc, bool freeLowerCursors) {
  SS_Free(&lc.ss);
  KS_FetchStateReset(&lc.fetch);
  if (lc.scs) {
    if (!freeLowerCursors) lc.scs->aux1 = lc.scs->aux2 = lc.scs->valuesStmt = 0;
    scs_p_CursorStateFree(lc.scs);
    delete lc.scs;
    lc.scs = nullptr;
  }
}

// The layer instance of a new lower cursor.
int32_t NewInstance(LayerCursor &lc, DrvHandle cursor, DrvHandle conn) {
  auto *scs = new (std::nothrow) ScsCursor{};
  if (!scs) return E_S1001;
  scs_CursorInit(scs, cursor, conn, &g_lower, nullptr);
  if (int32_t code = scs_p_CursorStateInit(scs, cursor, conn, &g_lower, nullptr)) {
    delete scs;
    return code;
  }
  lc.scs = scs;
  return 0;
}

}  // namespace

namespace scs_layer {

// The cursor's record, made on first use; none when memory runs out. Calls
// on one cursor are serialised by its connection's call lock, so the record
// may be used after the map's lock is left (the map never moves its nodes).
LayerCursor *CursorState(DrvHandle cursor) {
  const OsQuickLock lock(g_cursorsSection);
  try {
    LayerCursor &lc = g_cursors[cursor];
    if (!lc.ss && SS_New(&lc.ss) != 0) return nullptr;
    if (!lc.scs) {
      const ScsCursor *rec = AgentRecord(cursor);
      if (NewInstance(lc, cursor, rec ? rec->lowerConn : 0) != 0) return nullptr;
    }
    return &lc;
  } catch (...) {
    return nullptr;
  }
}

LayerCursor *FindCursorState(DrvHandle cursor) {
  const OsQuickLock lock(g_cursorsSection);
  auto it = g_cursors.find(cursor);
  return it == g_cursors.end() ? nullptr : &it->second;
}

void ForgetCursorState(DrvHandle cursor) {
  const OsQuickLock lock(g_cursorsSection);
  auto it = g_cursors.find(cursor);
  if (it == g_cursors.end()) return;
  DropRecord(it->second, true);
  g_cursors.erase(it);
}

}  // namespace scs_layer

namespace {

// A cursor just allocated below: a record left under the same handle
// belonged to a cursor the agent freed with its connection, whose lower
// cursors went with it.
int32_t StartCursorState(DrvHandle cursor, DrvHandle conn) {
  const OsQuickLock lock(g_cursorsSection);
  try {
    LayerCursor &lc = g_cursors[cursor];
    DropRecord(lc, false);
    lc = LayerCursor{};
    if (SS_New(&lc.ss) != 0) return E_S1001;
    return NewInstance(lc, cursor, conn);
  } catch (...) {
    return E_S1001;
  }
}

int32_t KeepParams(DrvHandle cursor, LayerCursor *lc, const Dataset *params);
int32_t KeepParamInfo(ScsCursor *cur, uint16_t count, const ParamInfo *info, const ParamDesc *desc);

}  // namespace

namespace scs_layer {

// Drops the cached result: the next result is read again.
void Uncache(LayerCursor *lc) {
  if (!lc) return;
  if (!lc->idle) {
    SS_Close(lc->ss);
    KS_FetchStateReset(&lc->fetch);
    lc->idle = true;
  }
  if (lc->scs && lc->scs->keyset && !KS_Closed(lc->scs->keyset)) KS_Close(lc->scs->keyset);
  lc->cached = false;
  lc->rowCount = -1;
  lc->staticKeys = 0;
  lc->ownChanges.clear();
}

// A new statement on the cursor: nothing of the last one's result stays,
// and a catalog call's static cursor was for that result only.
void NewStatement(LayerCursor *lc, StmtKind kind) {
  if (!lc) return;
  Uncache(lc);
  lc->kind = kind;
  lc->forcedStatic = false;
  lc->locksRows = false;
}

// A cursor option as the cursor answers it; the default when it has none.
int32_t CursorOption(DrvHandle cursor, uint16_t option, int32_t dflt) {
  int32_t value = dflt;
  int16_t len = 0;
  if (DrvCall<&DrvOps::DRV_GetInfo>(&g_lower, cursor, InfoStmtOption(option), &value,
                                    static_cast<uint16_t>(sizeof value), &len) != 0)
    return dflt;
  return value;
}

Options OptionsOf(DrvHandle cursor) {
  if (const ScsCursor *r = AgentRecord(cursor))
    return {r->cursorType, r->concurrency, r->rowsetSize, r->retrieveData, r->keysetSize, r->selectColumnsMode,
            r->private1052, r->private1054};
  return {CursorOption(cursor, 6, SCS_FORWARD_ONLY), CursorOption(cursor, 7, SCS_READ_ONLY), CursorOption(cursor, 9, 1),
          CursorOption(cursor, 11, 1), CursorOption(cursor, 8, 0), CursorOption(cursor, 1050, 1),
          CursorOption(cursor, 1052, 0), CursorOption(cursor, 1054, 0)};
}

// The cursor type alone (every execute with values asks for it).
int32_t CursorTypeOf(DrvHandle cursor) {
  if (const ScsCursor *r = AgentRecord(cursor)) return r->cursorType;
  return CursorOption(cursor, 6, SCS_FORWARD_ONLY);
}

// The cursor type the layer serves the cursor's result with.
int32_t EffectiveType(DrvHandle cursor, int32_t type) {
  if (type == SCS_KEYSET || type == SCS_DYNAMIC) {
    LayerCursor *lc = FindCursorState(cursor);
    if (lc && lc->forcedStatic) return SCS_STATIC;
  }
  return type;
}

}  // namespace scs_layer

namespace {

// After a successful execute: a static read-only SELECT is read whole now,
// so that its row count is known at once.
int32_t AfterExecute(DrvHandle cursor, LayerCursor *lc, int32_t code) {
  if (!lc) return code;
  // Values at execution: the cursor is built on the success of the last
  // SQLParamData, not now.
  lc->awaitingValues = code == E_IM922;
  Uncache(lc);
  if ((code != 0 && code != E_IM902) || lc->kind != KIND_SELECT) return code;
  const Options o = OptionsOf(cursor);
  if (o.type == SCS_FORWARD_ONLY) return code;
  // A scrollable SELECT keeps its result columns at hand.
  if (lc->scs && lc->scs->stmt.kind == kKindSelect)
    if (int32_t described = scs_p_ResultColDescsGet(lc->scs)) {
      scs_p_AuxErrorsCollect(lc->scs);
      return described;
    }
  if ((o.type == SCS_KEYSET || o.type == SCS_DYNAMIC) && lc->scs && (lc->scs->flags & SCSF_ANALYSED) &&
      !lc->forcedStatic) {
    // The rows are read by key from now on; the cursor's own read would
    // only hold the tables.
    DrvCall<&DrvOps::DRV_CloseCursor>(&g_lower, cursor);
    if (o.type == SCS_KEYSET && o.keysetSize == 0)
      if (int32_t built = KS_GetKeySet_KSD(lc->scs)) {
        scs_p_AuxErrorsCollect(lc->scs);
        return built;
      }
    return code;
  }
  if (o.type != SCS_STATIC) return code;
  if (o.concurrency != SCS_READ_ONLY) {
    const int32_t keyed = ReadStaticWithKeys(cursor, lc);
    return keyed != 0 ? keyed : code;
  }
  const int32_t cached = CacheResult(cursor, lc);
  return cached != 0 ? cached : code;
}

}  // namespace

int32_t scs_Execute(DrvHandle cursor) {
  LayerCursor *lc = FindCursorState(cursor);
  if (int32_t code = PrepareAgainAfterClose(cursor, lc, false)) return code;
  const int32_t code = DrvCall<&DrvOps::DRV_Execute>(&g_lower, cursor);
  return AfterExecute(cursor, lc ? lc : FindCursorState(cursor), code);
}

int32_t scs_ParamData(DrvHandle cursor, int32_t *column, int32_t *row, int16_t **status, int32_t *count) {
  LayerCursor *lc = FindCursorState(cursor);
  const int32_t code = DrvCall<&DrvOps::DRV_ParamData>(&g_lower, cursor, column, row, status, count);
  if (!lc || !lc->awaitingValues || code == E_IM922) return code;
  // The last value is in and the statement ran: the values the layer's own
  // statements send again are the whole ones the agent ran it with.
  if (code == 0 || code == E_IM902) {
    const ScsParamsLookup lookup = g_paramsLookup.load(std::memory_order_acquire);
    if (const Dataset *sent = lookup ? lookup(cursor) : nullptr)
      if (int32_t kept = KeepParams(cursor, lc, sent)) {
        lc->awaitingValues = false;
        return kept;
      }
  }
  return AfterExecute(cursor, lc, code);
}

int32_t scs_ExecDirect(DrvHandle cursor, const char *sql, Dataset *params, uint16_t count, const ParamInfo *info) {
  // Prepared here, so that the statement is looked at as a prepared one is;
  // the execute below goes without the text. The cursor's record is looked
  // up once the statement is prepared (a record stays where it is until its
  // cursor is freed).
  int32_t code = sql ? scs_Prepare(cursor, sql) : 0;
  LayerCursor *lc = FindCursorState(cursor);
  if (!sql) code = PrepareAgainAfterClose(cursor, lc, params != nullptr);
  if (code == 0 && params) code = KeepParams(cursor, lc, params);
  if (code == 0 && count && info && lc && lc->scs) code = KeepParamInfo(lc->scs, count, info, nullptr);
  if (code != 0) {
    // The rows belong to the cursor below whatever happens: hand them on.
    if (params) DrvCall<&DrvOps::DRV_SetParams>(&g_lower, cursor, params);
    return code;
  }
  code = DrvCall<&DrvOps::DRV_ExecDirect>(&g_lower, cursor, nullptr, params, count, info);
  return AfterExecute(cursor, lc ? lc : FindCursorState(cursor), code);
}

bool scs_p_ChangesPending(const ScsCursor *cur) {
  if (!cur || !cur->drv || !cur->lowerConn) return false;
  int32_t autocommit = 1;
  int16_t len = 0;
  return DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->lowerConn, INFO_AUTOCOMMIT, &autocommit,
                                       static_cast<uint16_t>(sizeof autocommit), &len) == 0 &&
         autocommit == 0;
}

namespace {
// A key row's values as bytes, NULLs apart: equal keys give equal texts.
// False when a value cannot be read (or out of memory).
bool KeyText(const Dataset *keys, uint32_t row, std::string *out) {
  try {
    out->clear();
    for (uint16_t c = 0; c < keys->columns; ++c) {
      if (keys->cols[c].indicators[row] == kIndNull) {
        out->push_back('\0');
        continue;
      }
      const void *p = nullptr;
      uint32_t len = 0;
      if (DatasetValueRef(keys, row, c, &p, &len) != 0) return false;
      out->push_back('\1');
      out->append(reinterpret_cast<const char *>(&len), sizeof len);
      out->append(static_cast<const char *>(p), len);
    }
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

void scs_p_NoteOwnChange(const ScsCursor *cur, int64_t row, int16_t before, int64_t valuesRow) {
  LayerCursor *lc = cur ? FindCursorState(cur->lowerStmt) : nullptr;
  if (!lc || lc->scs != cur) return;
  // A mixed or dynamic cursor's row is known by its key.
  const bool byKey = scs_HeldByPlace(cur);
  std::string key;
  if (byKey) {
    const Dataset *keys = lc->fetch.dyn.keys.get();
    if (!keys || row < 0 || row >= keys->rows || !KeyText(keys, static_cast<uint32_t>(row), &key)) return;
  }
  LayerCursor::OwnChanges &own = lc->ownChanges;
  if (byKey ? own.byKey.count(key) != 0 : own.byRow.count(row) != 0) return;  // the first change holds what the row was
  // Unrecorded (out of memory), the change stays shown after a rollback.
  DatasetPtr values;
  const Dataset *cache = cur->valuesCache.get();
  if (cache && valuesRow >= 0 && valuesRow < cache->rows) {
    if (DatasetCloneLayout(&values, cache, 1) != 0 ||
        DatasetRowCopy(values.get(), const_cast<Dataset *>(cache), 0, static_cast<uint32_t>(valuesRow), 0) != 0)
      return;
  }
  try {
    LayerCursor::OwnChange change{before, std::move(values)};
    if (byKey) own.byKey.emplace(std::move(key), std::move(change));
    else own.byRow.emplace(row, std::move(change));
  } catch (...) {
  }
}

namespace {

// How a connection's transaction ended, as far as the layer knows.
enum class TranEnd { kCommit, kRollback, kMaybeCommit };

// What the cursors of a connection hold of their own changes after the
// transaction ended: kept on commit, put back on rollback, in the keyset's
// statuses and in the statuses of the rowset the application holds. After
// what may have been a commit, the rows a cursor added stay noted (a
// rollback shows them deleted, which is no row the database does not hold
// either way), the rest is kept as on a commit (a rollback then brings
// back no row the commit may have made go).
void EndOwnChanges(DrvHandle conn, TranEnd end) {
  const bool undo = end == TranEnd::kRollback;
  std::vector<DrvHandle> touched;
  {
    const OsQuickLock lock(g_cursorsSection);
    try {
      // The connection first: another connection's cursors change their
      // records under their own call lock, which this thread does not hold
      // (the instance and its connection are set once, under this lock).
      for (auto &[handle, lc] : g_cursors)
        if (lc.scs && lc.scs->lowerConn == conn && !lc.ownChanges.empty()) touched.push_back(handle);
    } catch (...) {
      return;
    }
  }
  for (DrvHandle handle : touched) {
    LayerCursor *lc = FindCursorState(handle);
    if (!lc || !lc->scs) continue;
    LayerCursor::OwnChanges changes;
    std::swap(changes, lc->ownChanges);
    if (end == TranEnd::kMaybeCommit) {
      try {
        for (auto &[row, c] : changes.byRow)
          if (c.before == SQL_ROW_DELETED) lc->ownChanges.byRow.emplace(row, std::move(c));
        for (auto &[key, c] : changes.byKey)
          if (c.before == SQL_ROW_DELETED) lc->ownChanges.byKey.emplace(key, std::move(c));
      } catch (...) {
      }
    }
    if (!undo) continue;
    ScsCursor *cur = lc->scs;
    KeySet *ks = cur->keyset;
    const bool isStatic = cur->cursorType == SCS_STATIC;
    const int64_t count = isStatic ? lc->rowCount : cur->rowCount;
    // A static cursor's values cache holds its result from this row on.
    const int64_t valuesStart =
        cur->valuesDsc.mode == DSC_SPILLED && cur->valuesWindowStart > 0 ? cur->valuesWindowStart : 0;
    KsDynFetch &dyn = lc->fetch.dyn;
    // The values compared go back to the row's from before the change, at
    // its place in the values cache: a static cursor's whole result, else
    // the rowset fetched (a fetch since, inside the transaction, read the
    // changed values too).
    const bool whole = isStatic && cur->selectColumnsMode != 2;
    const bool mixed = cur->cursorType == SCS_KEYSET && cur->keysetSize > 0;
    const auto putValues = [cur](const LayerCursor::OwnChange &c, int64_t at) {
      if (c.values && cur->valuesCache && at >= 0 && at < cur->valuesCache->rows &&
          cur->valuesCache->columns == c.values->columns)
        (void)DatasetRowCopy(cur->valuesCache.get(), c.values.get(), static_cast<uint32_t>(at), 0, 0);
    };
    // A mixed or dynamic cursor's rows are back wherever it holds their
    // keys now.
    std::string key;
    for (int32_t i = 0; !changes.byKey.empty() && dyn.keys && dyn.status && i < dyn.keys->rows; ++i) {
      if (!KeyText(dyn.keys.get(), static_cast<uint32_t>(i), &key)) continue;
      const auto it = changes.byKey.find(key);
      if (it == changes.byKey.end()) continue;
      dyn.status[i] = it->second.before;
      putValues(it->second, i - (mixed ? lc->fetch.windowStart : 0));
    }
    for (const auto &[row, c] : changes.byRow) {
      if (ks && ks->rowStatus && row >= 0 && row < count) ks->rowStatus[row] = c.before;
      putValues(c, whole ? row - valuesStart : row - (int64_t{cur->firstRow} - 1));
    }
    ScsCursor *rec = AgentRecord(handle);
    Rowset *held = rec ? rec->rowset : nullptr;
    // (The front end puts back the statuses of a mixed or dynamic cursor's
    // rowset itself.)
    if (scs_HeldByPlace(cur)) continue;
    // After a change the front end's rowset has no place of its own, yet
    // holds the rows the layer last fetched.
    const int32_t first = rec && rec->firstRow >= 1 ? rec->firstRow : cur->firstRow;
    if (!held || !held->status || (!held->bookmarks && first < 1)) continue;
    for (int32_t i = 0; i < held->count; ++i) {
      const int64_t row = held->bookmarks ? int64_t{held->bookmarks[i]} - 1 : int64_t{first} - 1 + i;
      const auto it = changes.byRow.find(row);
      if (it != changes.byRow.end()) held->status[i] = static_cast<uint16_t>(it->second.before);
    }
  }
}

}  // namespace

int32_t scs_Commit(DrvHandle conn) {
  const int32_t code = DrvCall<&DrvOps::DRV_Commit>(&g_lower, conn);
  if (code == 0) EndOwnChanges(conn, TranEnd::kCommit);
  return code;
}

void scs_Committed(DrvHandle conn) { EndOwnChanges(conn, TranEnd::kCommit); }
void scs_RolledBack(DrvHandle conn) { EndOwnChanges(conn, TranEnd::kRollback); }
void scs_MaybeCommitted(DrvHandle conn) { EndOwnChanges(conn, TranEnd::kMaybeCommit); }

void scs_p_AddedRowsBegin(const ScsCursor *cur, int32_t rows) {
  LayerCursor *lc = cur ? FindCursorState(cur->lowerStmt) : nullptr;
  if (!lc || lc->scs != cur) return;
  try {
    lc->addedMarks.assign(static_cast<size_t>(rows > 0 ? rows : 0), 0);
  } catch (...) {
    lc->addedMarks.clear();
  }
}

namespace {

// The compared values of the row of the key (one row), read as a refetch
// reads them; none when they cannot be read.
DatasetPtr AddedValues(ScsCursor *cur, const Dataset *key) {
  DatasetPtr kept = std::move(cur->valuesCache);
  const int code = scs_p_GetOptConcColVals(cur, nullptr, key, 0, 1);
  DatasetPtr fresh = std::move(cur->valuesCache);
  cur->valuesCache = std::move(kept);
  if (code != 0 || !fresh || fresh->rows != 1) return DatasetPtr();
  return fresh;
}

// A static cursor that reads its rows with their keys takes the row it
// added at its result's end: read back by its key in the result's layout
// (the row as the database holds it, defaults and triggers done), its key
// after it as the static set keeps every row's. Under values concurrency
// over the whole result the values compared with it follow it into the
// values cache; where they cannot, the cache goes and changes compare with
// the rows as fetched, so that no row is ever changed without a comparison.
// The row's bookmark, or 0 for none (nothing changed).
int32_t AddStaticRow(LayerCursor *lc, ScsCursor *cur, Dataset *key) {
  KeySet *ks = cur->keyset;
  const int32_t n = lc->rowCount;
  if (!lc->cached || !lc->staticKeys || !ks || !ks->rowStatus || key->rows != 1 || key->columns != lc->staticKeys ||
      n < 0 || n == INT32_MAX)
    return 0;
  Rowset *fresh = nullptr;
  if (RowsetNew(&fresh, 1) != 0) return 0;
  int32_t code = scs_p_ReadRowsByKey(cur, &lc->fetch, key, 0, 1, fresh, nullptr);
  DatasetPtr full;
  DatasetPtr read(fresh->rows);
  fresh->rows = nullptr;
  // A row the cursor's query does not answer (its condition, or gone) is
  // none of its result.
  const bool found = code == 0 && read && read->rows == 1 && fresh->status[0] != SQL_ROW_DELETED;
  RowsetFree(&fresh);
  if (code != 0) scs_p_AuxErrorsCollect(cur);
  if (!found || DatasetCloneLayout(&full, key, 1) != 0 || DatasetRowCopy(full.get(), key, 0, 0, 0) != 0 ||
      DatasetJoinCols(full.get(), read.get()) != 0)
    return 0;
  const bool compared = cur->concurrency == SCS_VALUES && cur->selectColumnsMode != 2 && cur->valuesCache;
  DatasetPtr values = compared ? AddedValues(cur, key) : DatasetPtr();
  auto *grown = static_cast<int16_t *>(realloc(ks->rowStatus, (static_cast<size_t>(n) + 1) * sizeof(int16_t)));
  if (!grown) return 0;
  ks->rowStatus = grown;
  if (SS_AppendRows(lc->ss, full.get()) != 0) return 0;
  // From here on the row is the result's.
  if (compared) {
    const int64_t held = cur->valuesDsc.mode == DSC_SPILLED ? DSC_StoredRows(&cur->valuesDsc) : cur->valuesCache->rows;
    if (!values || held != n || DSC_Append(&cur->valuesDsc, cur->valuesCache.get(), values.get()) != 0) {
      cur->valuesCache.reset();
      DSC_Close(&cur->valuesDsc);
      cur->valuesWindowStart = 0;
    }
  }
  grown[n] = SQL_ROW_SUCCESS;
  lc->rowCount = cur->rowCount = n + 1;
  // Added inside a transaction, the row is the cursor's own change: a
  // rollback takes it away and the cursor shows it deleted.
  if (scs_p_ChangesPending(cur)) scs_p_NoteOwnChange(cur, n, SQL_ROW_DELETED, -1);
  return n + 1;
}

}  // namespace

void scs_p_AddedRow(ScsCursor *cur, int32_t row, Dataset *key) {
  LayerCursor *lc = cur ? FindCursorState(cur->lowerStmt) : nullptr;
  if (!lc || lc->scs != cur || row < 0 || static_cast<size_t>(row) >= lc->addedMarks.size() || !key) return;
  if (cur->cursorType == SCS_STATIC) {
    lc->addedMarks[static_cast<size_t>(row)] = AddStaticRow(lc, cur, key);
    return;
  }
  KeySet *ks = cur->keyset;
  const int32_t n = cur->rowCount;
  if (!ks || !ks->rowStatus || !ks->keys || ks->cache.mode != DSC_MEMORY || ks->windowStart > 0 || n < 0 ||
      n == INT32_MAX || ks->keys->rows != n || key->rows != 1)
    return;
  auto *grown = static_cast<int16_t *>(realloc(ks->rowStatus, (static_cast<size_t>(n) + 1) * sizeof(int16_t)));
  if (!grown) return;
  ks->rowStatus = grown;
  grown[n] = SQL_ROW_SUCCESS;
  // A key of another layout is none the keyset can hold: no bookmark.
  if (DatasetAppend(ks->keys.get(), key) != 0) return;
  cur->rowCount = n + 1;
  lc->addedMarks[static_cast<size_t>(row)] = n + 1;
}

void scs_p_AddedRowsEnd(const ScsCursor *cur) {
  LayerCursor *lc = cur ? FindCursorState(cur->lowerStmt) : nullptr;
  if (!lc || lc->scs != cur || cur->cursorType != SCS_KEYSET || cur->keysetSize == 0) return;
  KS_OwnRowsAdded(&lc->fetch, std::max(cur->keysetSize, cur->rowsetSize));
}

int32_t scs_Rollback(DrvHandle conn) {
  const int32_t code = DrvCall<&DrvOps::DRV_Rollback>(&g_lower, conn);
  if (code == 0) EndOwnChanges(conn, TranEnd::kRollback);
  return code;
}

namespace {
// A locking query's cursor ends its locks when it closes or goes: under
// lock concurrency, or when the application's own text locks its rows on
// any cursor (with autocommit on nothing else would end them until the
// connection does).
int32_t EndLocks(DrvHandle cursor, const LayerCursor *lc) {
  if (!lc || !lc->scs || lc->kind != KIND_SELECT || !(lc->scs->flags & SCSF_VIA_LAYER)) return 0;
  if (lc->locksRows) return scs_p_EndCursorLocks(lc->scs, SCS_KEYSET, SCS_LOCK);
  const Options o = OptionsOf(cursor);
  return scs_p_EndCursorLocks(lc->scs, EffectiveType(cursor, o.type), o.concurrency);
}
}  // namespace

int32_t scs_CloseCursor(DrvHandle cursor) {
  LayerCursor *lc = FindCursorState(cursor);
  Uncache(lc);
  const int32_t closed = DrvCall<&DrvOps::DRV_CloseCursor>(&g_lower, cursor);
  const int32_t ended = EndLocks(cursor, lc);
  if (lc && lc->scs) {
    lc->scs->flags |= SCSF_REPREPARE;
    lc->scs->flags &= static_cast<uint16_t>(~(SCSF_VIA_LAYER | SCSF_STATIC_CACHED));
    lc->paramsSent = false;
  }
  return closed != 0 ? closed : ended;
}

int32_t scs_FreeCursor(DrvHandle cursor) {
  const int32_t ended = EndLocks(cursor, FindCursorState(cursor));
  ForgetCursorState(cursor);
  MarkColumnInfo(cursor, false);
  const int32_t freed = DrvCall<&DrvOps::DRV_FreeCursor>(&g_lower, cursor);
  return freed != 0 ? freed : ended;
}

int32_t scs_MoreResults(DrvHandle cursor) {
  LayerCursor *lc = FindCursorState(cursor);
  // A cached result of anything but a procedure call was the only one: the
  // lower cursor is closed already.
  const bool done = lc && lc->cached && lc->kind != KIND_CALL;
  Uncache(lc);
  if (done) return E_IM901;
  return DrvCall<&DrvOps::DRV_MoreResults>(&g_lower, cursor);
}

namespace {
int32_t CapabilityString(DrvHandle conn, void *buf, uint16_t bufLen, int16_t *outLen);

// A mixed or dynamic cursor's rowset row i is its held key windowStart + i
// (a dynamic cursor's rowset is its held keys).
int32_t HeldStatuses(DrvHandle cursor, void *buf, uint16_t bufLen, int16_t *outLen) {
  LayerCursor *lc = FindCursorState(cursor);
  const ScsCursor *cur = lc ? lc->scs : nullptr;
  if (!cur || !buf) return E_S1009;
  if (!scs_HeldByPlace(cur)) return 43;
  const bool mixed = cur->cursorType == SCS_KEYSET;
  const KsDynFetch &dyn = lc->fetch.dyn;
  const int64_t base = mixed ? lc->fetch.windowStart : 0;
  int64_t n = 0;
  if (dyn.status && dyn.keys && base >= 0 && base < dyn.keys->rows)
    n = std::min<int64_t>(bufLen / sizeof(uint16_t), dyn.keys->rows - base);
  for (int64_t i = 0; i < n; ++i) {
    const auto s = static_cast<uint16_t>(dyn.status[base + i]);
    memcpy(static_cast<char *>(buf) + i * sizeof s, &s, sizeof s);
  }
  if (outLen) *outLen = static_cast<int16_t>(n * static_cast<int64_t>(sizeof(uint16_t)));
  return 0;
}
}  // namespace

int32_t scs_GetInfo(DrvHandle h, uint32_t code, void *buf, uint16_t bufLen, int16_t *outLen) {
  if (code == INFO_CAPS_STRING && DrvHandleTag(h) == kDrvTagConn) return CapabilityString(h, buf, bufLen, outLen);
  if (code == INFO_HELD_STATUSES && DrvHandleTag(h) == kDrvTagCursor) return HeldStatuses(h, buf, bufLen, outLen);
  if (code == INFO_ADDED_BOOKMARKS && DrvHandleTag(h) == kDrvTagCursor) {
    const LayerCursor *lc = FindCursorState(h);
    if (!lc || !lc->scs || !(lc->scs->cursorType == SCS_STATIC ||
                             (lc->scs->cursorType == SCS_KEYSET && lc->scs->keysetSize == 0)))
      return E_S1C00;
    if (!buf) return E_S1009;
    const size_t n = std::min<size_t>({lc->addedMarks.size(), bufLen / sizeof(int32_t), INT16_MAX / sizeof(int32_t)});
    if (n) memcpy(buf, lc->addedMarks.data(), n * sizeof(int32_t));
    if (outLen) *outLen = static_cast<int16_t>(n * sizeof(int32_t));
    return 0;
  }
  if (code == INFO_ROW_COUNT && DrvHandleTag(h) == kDrvTagCursor) {
    LayerCursor *lc = FindCursorState(h);
    // After a positioned operation: the rows it changed.
    if (lc && lc->scs && lc->scs->rowsAffected != -1 && lc->scs->cursorType != SCS_FORWARD_ONLY) {
      if (!buf || bufLen < 4) return E_S1009;
      memcpy(buf, &lc->scs->rowsAffected, 4);
      if (outLen) *outLen = 4;
      return 0;
    }
    const int32_t type = lc ? EffectiveType(h, OptionsOf(h).type) : SCS_FORWARD_ONLY;
    const bool byKey = lc && lc->kind == KIND_SELECT && lc->scs && (type == SCS_KEYSET || type == SCS_DYNAMIC);
    if (byKey || (lc && lc->cached && lc->kind == KIND_SELECT)) {
      if (!buf || bufLen < 4) return E_S1009;
      int32_t count = lc->rowCount;
      if (byKey)
        count = type == SCS_KEYSET && OptionsOf(h).keysetSize == 0 && lc->scs->keyset->rowStatus ? lc->scs->rowCount
                                                                                                : lc->fetch.rowCount;
      memcpy(buf, &count, 4);
      if (outLen) *outLen = 4;
      return 0;
    }
  }
  return DrvCall<&DrvOps::DRV_GetInfo>(&g_lower, h, code, buf, bufLen, outLen);
}

namespace {

// A catalog call starts a new result on the cursor: what was cached of the
// last one goes.
template <auto Slot, class F>
struct CatalogCall;
template <auto Slot, class... A>
struct CatalogCall<Slot, int32_t (*)(DrvHandle, A...)> {
  static int32_t Call(DrvHandle cursor, A... args) {
    const Options o = OptionsOf(cursor);
    if (LayerCursor *lc = CursorState(cursor)) {
      NewStatement(lc, KIND_OTHER);
      // Catalog results are static read-only on a scrollable cursor. The
      // cursor state says so for this result only: nothing is sent below,
      // and the next preparation starts from the application's options.
      // What was analysed of an earlier statement is no longer the cursor's.
      ScsCursor *cur = lc->scs;
      scs_p_CursorReset(cur);
      lc->forcedStatic = o.type == SCS_KEYSET || o.type == SCS_DYNAMIC;
      cur->cursorType = lc->forcedStatic ? SCS_STATIC : o.type;
      cur->concurrency = lc->forcedStatic ? SCS_READ_ONLY : o.concurrency;
      cur->keysetSize = o.keysetSize;
      cur->rowsAffected = -1;
    }
    return DrvCall<Slot>(&g_lower, cursor, args...);
  }
};

template <auto Slot>
void InstallCatalog(DrvOps &table) {
  using F = std::remove_reference_t<decltype(table.*Slot)>;
  table.*Slot = &CatalogCall<Slot, F>::Call;
}

}  // namespace

// ---- Cursors: allocation and parameters ------------------------------------------------------

int32_t scs_AllocCursor(DrvHandle conn, DrvHandle *cursor) {
  int32_t code = DrvCall<&DrvOps::DRV_AllocCursor>(&g_lower, conn, cursor);
  if (code != 0 || !cursor) return code;
  if ((code = StartCursorState(*cursor, conn)) != 0) {
    // No cursor is handed out without the layer's state.
    ForgetCursorState(*cursor);
    DrvCall<&DrvOps::DRV_FreeCursor>(&g_lower, *cursor);
    *cursor = 0;
  }
  return code;
}

namespace {

bool ScrollableType(int32_t type) { return type == SCS_KEYSET || type == SCS_DYNAMIC || type == SCS_STATIC; }

// Keeps a copy of the ParamInfo records the layer sends with its own statements.
int32_t KeepParamInfo(ScsCursor *cur, uint16_t count, const ParamInfo *info, const ParamDesc *desc) {
  free(cur->userParamDescs);
  cur->userParamDescs = nullptr;
  cur->userParamDescCount = 0;
  if (count == 0) return 0;
  auto *copy = static_cast<ParamInfo *>(malloc(sizeof(ParamInfo) * count));
  if (!copy) return E_S1001;
  for (uint16_t i = 0; i < count; ++i) copy[i] = info ? info[i] : desc[i].info;
  cur->userParamDescs = copy;
  cur->userParamDescCount = count;
  return 0;
}

}  // namespace

// The lower layer answers first: a handle it does not know gets no record
// here (a record made for it would never be freed).
int32_t scs_SetParamInfo(DrvHandle cursor, uint16_t count, const ParamInfo *info) {
  if (int32_t code = DrvCall<&DrvOps::DRV_SetParamInfo>(&g_lower, cursor, count, info)) return code;
  LayerCursor *lc = CursorState(cursor);
  if (!lc) return E_S1001;
  return KeepParamInfo(lc->scs, info ? count : 0, info, nullptr);
}

int32_t scs_SetParamInfo2(DrvHandle cursor, uint16_t count, const ParamDesc *desc) {
  // An agent without named parameter records has nothing to take.
  if (g_lower.table->DRV_SetParamInfo2)
    if (int32_t code = DrvCall<&DrvOps::DRV_SetParamInfo2>(&g_lower, cursor, count, desc)) return code;
  LayerCursor *lc = CursorState(cursor);
  if (!lc) return E_S1001;
  return KeepParamInfo(lc->scs, desc ? count : 0, nullptr, desc);
}

namespace {

// A scrollable cursor keeps a copy of the values the application gives,
// which the layer's own statements send again on its behalf.
int32_t KeepParams(DrvHandle cursor, LayerCursor *lc, const Dataset *params) {
  if (!lc || !lc->scs || !params) return 0;
  lc->paramsSent = true;
  if (!ScrollableType(CursorTypeOf(cursor))) return 0;
  ScsCursor *cur = lc->scs;
  if (int32_t code = DatasetClone(&cur->userParams, params)) return code;
  cur->flags |= SCSF_HAS_PARAMS;
  return 0;
}

}  // namespace

int32_t scs_SetParams(DrvHandle cursor, Dataset *params) {
  const int32_t kept = KeepParams(cursor, FindCursorState(cursor), params);
  // The rows belong to the cursor below whatever happens.
  const int32_t code = DrvCall<&DrvOps::DRV_SetParams>(&g_lower, cursor, params);
  return kept != 0 ? kept : code;
}

int32_t scs_ExecDirect2(DrvHandle cursor, const char *sql, Dataset *params, uint16_t count, const ParamDesc *desc) {
  if (sql)
    if (int32_t code = scs_Prepare(cursor, sql)) {
      if (params) DrvCall<&DrvOps::DRV_SetParams>(&g_lower, cursor, params);
      return code;
    }
  if (params)
    if (int32_t code = scs_SetParams(cursor, params)) return code;
  if (count)
    if (int32_t code = scs_SetParamInfo2(cursor, count, desc)) return code;
  return scs_Execute(cursor);
}

// ---- The layer's capability string -------------------------------------------------------------

namespace {

int32_t ConnItem(DrvHandle conn, uint32_t item, int32_t *value) {
  int16_t len = 0;
  *value = 0;
  return DrvCall<&DrvOps::DRV_GetInfo>(&g_lower, conn, item, value, static_cast<uint16_t>(sizeof *value), &len);
}

int32_t CapabilityString(DrvHandle conn, void *buf, uint16_t bufLen, int16_t *outLen) {
  int32_t word = 3, v = 0;
  DrvCall<&DrvOps::DRV_SetInfo>(&g_lower, conn, 0x2201000Cu, &word);
  ConnItem(conn, 0x22010012u, &v);
  int d[12] = {};
  int32_t mask = 0;
  if (ConnItem(conn, INFO_CAPS_MASK, &mask) == 0) {
    const int32_t bits[5] = {0x08, 0x80, 0x04, 0x10, 0x40};
    for (int i = 0; i < 5; ++i) d[i] = (mask & bits[i]) != 0;
    d[9] = (mask & 0x400) != 0;
    d[10] = (mask & 0x2000) != 0;
    d[11] = (mask & 0x4000) != 0;
  } else {
    const uint32_t items[5] = {0x22010006u, 0x2201000Eu, 0x22010004u, 0x22010008u, 0x22010005u};
    for (int i = 0; i < 5; ++i) d[i] = ConnItem(conn, items[i], &v) == 0 && v != 0;
  }
  d[5] = 1;
  d[6] = ConnItem(conn, InfoGetInfoInt(SQL_CURSOR_COMMIT_BEHAVIOR), &v) == 0 ? v : 0;
  d[7] = ConnItem(conn, 0x22010014u, &v) == 0 && v != 0;
  d[8] = ConnItem(conn, 0x22010015u, &v) == 0 && v != 0;
  char text[64];
  snprintf(text, sizeof text, "%.3d.%.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
           d[7], d[8], d[9], d[10], d[11]);
  return StrCopyOut(text, static_cast<char *>(buf), bufLen, outLen);
}

}  // namespace

// ---- Errors of the layer's own statements ---------------------------------------------------

void scs_p_AuxErrorsCollect(ScsCursor *cur) {
  if (!cur) return;
  LayerCursor *lc = FindCursorState(cur->lowerStmt);
  if (!lc) return;
  // Those of the statements run beside it, then those of the row-version
  // statement and connection, IM926 among them.
  auto keep = [lc](DrvMsgList &list) {
    for (uint32_t i = 0; i < list.count; ++i) {
      if (!list.messages[i]) continue;
      try {
        lc->auxErrors.push_back({list.messages[i], DrvMsgNative(list, i)});
      } catch (...) {
      }
    }
    DrvMsgListFree(&list);
  };
  for (uint32_t aux : {cur->aux1, cur->aux2, cur->valuesStmt}) {
    if (!aux) continue;
    DrvMsgList list{};
    if (DrvCall<&DrvOps::DRV_GetErrors>(cur->drv, aux, &list) == 0) keep(list);
    DrvMsgListFree(&list);
  }
  DrvMsgList kept{};
  if (RVC_TakeErrors(&cur->rvc, &kept) == 0) keep(kept);
}

int32_t scs_GetErrors(DrvHandle h, DrvMsgList *out) {
  const int32_t code = DrvCall<&DrvOps::DRV_GetErrors>(&g_lower, h, out);
  LayerCursor *lc = DrvHandleTag(h) == kDrvTagCursor ? FindCursorState(h) : nullptr;
  if (code != 0 || !out || !lc || lc->auxErrors.empty()) return code;
  // The statement's own records first, then those of the statements the
  // layer ran on its behalf; as many as memory allows.
  for (const LayerCursor::AuxError &e : lc->auxErrors)
    if (DrvMsgListAppend(out, e.text.c_str(), e.native) != 0) break;
  lc->auxErrors.clear();
  return 0;
}

void scs_SetCursorLookup(ScsCursorLookup lookup) { g_lookup.store(lookup, std::memory_order_release); }
void scs_SetParamsLookup(ScsParamsLookup lookup) { g_paramsLookup.store(lookup, std::memory_order_release); }

ScsCursor *scs_p_AgentRecord(DrvHandle cursor) { return AgentRecord(cursor); }

ScsCursor *scs_p_LayerCursor(DrvHandle cursor) {
  LayerCursor *lc = FindCursorState(cursor);
  return lc ? lc->scs : nullptr;
}

int scs_p_StaticRowsByBookmark(ScsCursor *cur, const int32_t *bookmarks, uint16_t count, DatasetPtr *rows,
                               DatasetPtr *keys) {
  if (!rows) return E_S1000;
  rows->reset();
  if (keys) keys->reset();
  if (!cur || !bookmarks || count == 0) return E_S1000;
  LayerCursor *lc = FindCursorState(cur->lowerStmt);
  if (!lc || !lc->cached) return E_S1010;
  DatasetPtr out = DatasetPtr::New();
  if (!out) return E_S1001;
  DatasetPtr one;
  int code = 0;
  for (uint16_t i = 0; i < count && code == 0; ++i) {
    const int32_t b = bookmarks[i];
    if (b < 1 || b > lc->rowCount) {
      code = E_IM925;
      break;
    }
    code = SS_GetRowset(lc->ss, b - 1, 1, &one);
    if (code == 0 && (!one || one->rows != 1)) code = E_S1000;
    if (code == 0 && i == 0) code = DatasetCloneLayout(&out, one.get(), count);
    if (code == 0) code = DatasetRowCopy(out.get(), one.get(), i, 0, 1);
  }
  DatasetPtr keyRows;
  if (code == 0 && lc->staticKeys) {
    keyRows = DatasetPtr::New();
    code = keyRows ? SplitKeys(out.get(), lc->staticKeys, keyRows.get()) : E_S1001;
  }
  if (code != 0) return code;
  *rows = std::move(out);
  if (keys) *keys = std::move(keyRows);
  return 0;
}

const KsFetchState *scs_p_FetchState(DrvHandle cursor) {
  const LayerCursor *lc = FindCursorState(cursor);
  return lc ? &lc->fetch : nullptr;
}

const DrvObject *scs_LowerObject() { return &g_lower; }

void scs_Install(DrvObject *obj) {
  if (!obj) return;
  MutexLock lock(g_installMutex);
  if (!g_lower.table) {
    if (!obj->table) return;
    g_lower = *obj;
    g_table = *obj->table;
    g_table.DRV_ExtendedFetch = scs_ExtendedFetch;
    g_table.DRV_FetchScroll = scs_FetchScroll;
    g_table.DRV_GetInfo = scs_GetInfo;
    g_table.DRV_FreeCursor = scs_FreeCursor;
    g_table.DRV_Prepare = scs_Prepare;
    g_table.DRV_Execute = scs_Execute;
    g_table.DRV_ParamData = scs_ParamData;
    g_table.DRV_ExecDirect = scs_ExecDirect;
    g_table.DRV_Fetch = scs_Fetch;
    g_table.DRV_CloseCursor = scs_CloseCursor;
    g_table.DRV_MoreResults = scs_MoreResults;
    g_table.DRV_Connect = scs_Connect;
    g_table.DRV_Disconnect = scs_Disconnect;
    g_table.DRV_Commit = scs_Commit;
    g_table.DRV_Rollback = scs_Rollback;
    g_table.DRV_AllocCursor = scs_AllocCursor;
    g_table.DRV_SetParams = scs_SetParams;
    g_table.DRV_SetParamInfo = scs_SetParamInfo;
    g_table.DRV_SetParamInfo2 = scs_SetParamInfo2;
    g_table.DRV_ExecDirect2 = scs_ExecDirect2;
    g_table.DRV_GetErrors = scs_GetErrors;
    g_table.DRV_SetPos = scs_SetPos;
    g_table.DRV_BulkOperations = scs_BulkOperations;
    InstallCatalog<&DrvOps::DRV_DDColumnPrivileges>(g_table);
    InstallCatalog<&DrvOps::DRV_DDColumns>(g_table);
    InstallCatalog<&DrvOps::DRV_DDForeignKeys>(g_table);
    InstallCatalog<&DrvOps::DRV_DDPrimaryKeys>(g_table);
    InstallCatalog<&DrvOps::DRV_DDProcedureColumns>(g_table);
    InstallCatalog<&DrvOps::DRV_DDProcedures>(g_table);
    InstallCatalog<&DrvOps::DRV_DDSpecialColumns>(g_table);
    InstallCatalog<&DrvOps::DRV_DDStatistics>(g_table);
    InstallCatalog<&DrvOps::DRV_DDTablePrivileges>(g_table);
    InstallCatalog<&DrvOps::DRV_DDTables>(g_table);
    InstallCatalog<&DrvOps::DRV_DDTypeInfo>(g_table);
    scs_InstallExtended(g_table);
  }
  obj->table = &g_table;
}
