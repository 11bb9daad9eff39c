// Rowset fetches of keyset-driven, mixed and dynamic cursors (see ksfetch.h).
#include "scrs/ksfetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "odbc/data/rowset.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "odbc/sqlstate.h"
#include "scrs/dsc.h"
#include "scrs/keyquery.h"
#include "scrs/ks.h"
#include "scrs/sc_conc.h"
#include "scrs/sc_s.h"
#include "util/log.h"

namespace {

int Analyse(AnalysedSQL *a, const char *text, int noCatalogs) {
  SCR_AnalysedFree(a);
  SCR_AnalysedInit(a);
  const int rc = SCR_AnalyseSQL(a, text, 1, noCatalogs);
  if (rc != E_NONE) {
    LOG(LOG_DEBUG, "SCR_AnalyseSQL failed: %s", text ? text : "");
    LOG(LOG_DEBUG, "%s", a->errMsg ? a->errMsg : "");
    LOG(LOG_DEBUG, "%s", a->text2 ? a->text2 : "");
  }
  return rc;
}

KsKeyCols KeyCols(const ScsCursor *cur) { return {cur->keyset->keyCols, cur->keyset->tableCount}; }
uint32_t KeyCount(const ScsCursor *cur) {
  return cur->keyset && cur->keyset->keyCols ? cur->keyset->keyCols->count : 0;
}
uint32_t OrderItems(const ScsCursor *cur) { return cur->orderCols ? cur->orderCols->count : 0; }
bool HasUserParams(const ScsCursor *cur) { return (cur->flags & SCSF_HAS_PARAMS) && cur->userParams; }

int EnsureCursor(ScsCursor *cur, uint32_t *aux) {
  if (*aux) return E_NONE;
  DrvHandle h = 0;
  if (int rc = DrvCall<&DrvOps::DRV_AllocCursor>(cur->drv, cur->lowerConn, &h)) return rc;
  if (!h) return E_S1000;
  *aux = h;
  return E_NONE;
}

// Hands parameters to a lower cursor: the user's (when the statement has
// them) behind the layer's own, whose markers stand first. The Dataset
// goes to the layer below.
int SendParams(ScsCursor *cur, uint32_t aux, DatasetPtr mine) {
  DatasetPtr sent;
  if (HasUserParams(cur)) {
    if (int rc = DatasetClone(&sent, cur->userParams.get())) return rc;
    if (mine && mine->columns)
      if (int rc = DatasetJoinCols(sent.get(), mine.get())) return rc;
  } else if (mine && mine->columns) {
    sent = std::move(mine);
  }
  if (!sent) return E_NONE;
  return DrvCall<&DrvOps::DRV_SetParams>(cur->drv, aux, sent.release());
}

// The parameter descriptions of groups key groups and the user's, for a
// lower connection that binds by them.
int SendParamInfo(ScsCursor *cur, uint32_t aux, uint32_t groups) {
  if (!cur->needbind) return E_NONE;
  const auto *cols = reinterpret_cast<const ScsColDesc *>(cur->keyset->keyCols->data);
  if (int rc = scs_p_ParamInfoKeyGroups(cur, cols, KeyCount(cur), groups, HasUserParams(cur) ? 1 : 0)) return rc;
  return DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, aux, cur->paramDescCount, cur->paramDescs);
}

// Up to n rows of a lower cursor appended to out; long values left with the
// agent are read into their cells before the agent moves on.
int ReadRows(ScsCursor *cur, uint32_t aux, int32_t n, Dataset *out) {
  Dataset more{};
  int rc = E_NONE;
  while (rc == E_NONE && out->rows < n) {
    const bool first = out->columns == 0;
    Dataset *into = first ? out : &more;
    const int32_t want = n - out->rows;
    rc = DrvCall<&DrvOps::DRV_Fetch>(cur->drv, aux, static_cast<uint16_t>(want < 65535 ? want : 65535), into, nullptr);
    if (rc == E_IM902 || rc == E_IM907) rc = E_NONE;
    if (rc != E_NONE || into->rows == 0) break;
    rc = scs_p_ReadDeferredCells(cur->drv, aux, into);
    if (rc == E_IM902) rc = E_NONE;
    if (rc == E_NONE && !first) rc = DatasetAppend(out, &more);
    DatasetFree(&more);
  }
  DatasetFree(&more);
  return rc;
}

}  // namespace

int KS_SelListAppendKeys(ScsCursor *cur, AnalysedSQL *a) {
  // A bare "*" beside more items needs its table named, as the FROM
  // clause names it: by its alias, else by the table's own name.
  std::string star;
  if (cur->tables && cur->tables->count == 1) {
    const auto *t = static_cast<const TableRef *>(VArray_At(cur->tables, 0));
    star = t->alias[0] ? t->alias : t->table;
  }
  int rc = SCR_SelectListAppendMark(a, star.c_str());
  if (rc != E_NONE) return rc;
  try {
    std::string piece;
    const KsKeyCols keys = KeyCols(cur);
    for (uint32_t i = 0; i < KeyCount(cur); ++i) {
      if (i) piece += ", ";
      piece += KS_ColumnRef(*static_cast<const ScsColDesc *>(VArray_At(keys.cols, i)), keys.tableCount);
    }
    return KS_Splice(a, piece);
  } catch (...) {
    return E_S1001;
  }
}

int KS_StaticKeyedText(ScsCursor *cur, std::string *ordered, std::string *withKeys) {
  if (!cur || !cur->keyset || KeyCount(cur) == 0 || !cur->sqlCopy) return E_S1000;
  ScopedAnalysed order, keyed;
  int rc = Analyse(&order.a, cur->sqlCopy, cur->noCatalogs);
  if (rc == E_NONE) rc = KS_KeyOrderByBuild(&order.a, KeyCols(cur), OrderItems(cur), cur->maxOrderByColumns);
  if (rc == E_NONE) rc = Analyse(&keyed.a, order.a.text2 ? order.a.text2 : cur->sqlCopy, cur->noCatalogs);
  if (rc == E_NONE) rc = KS_SelListAppendKeys(cur, &keyed.a);
  if (rc != E_NONE) return rc;
  try {
    *ordered = order.a.text2 ? order.a.text2 : cur->sqlCopy;
    *withKeys = keyed.a.text2 ? keyed.a.text2 : "";
  } catch (...) {
    return E_S1001;
  }
  return withKeys->empty() ? E_S1000 : E_NONE;
}

namespace {

// The rows-by-key statement: the cursor's SELECT, its select list followed
// by the key columns, restricted to groups keys.
int PrepareReread(ScsCursor *cur, KsFetchState *st, uint32_t groups) {
  if (st->rereadGroups == groups) return E_NONE;
  st->rereadGroups = 0;
  if (int rc = EnsureCursor(cur, &cur->aux2)) return rc;
  AnalysedSQL *a = &cur->rereadStmt;
  if (int rc = Analyse(a, cur->sqlCopy, cur->noCatalogs)) return rc;
  int rc = KS_SelListAppendKeys(cur, a);
  if (rc != E_NONE) return rc;
  std::string text = a->text2 ? a->text2 : "";
  if ((rc = Analyse(a, text.c_str(), cur->noCatalogs))) return rc;
  if ((rc = KS_KeyWhereBuild(a, KeyCols(cur), groups))) return rc;
  // Under lock concurrency the rows are locked as they are read.
  if ((rc = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux2, scs_p_LockedText(cur, a->text2).c_str()))) return rc;
  cur->aux2Contents = SCS_AUX2_ROWS_BY_KEY;
  st->rereadGroups = groups;
  return E_NONE;
}

// The rows of keys[first .. first+n-1] that still answer, each followed by
// its key columns, in blocks as the parameter limit allows.
int RowsByKey(ScsCursor *cur, KsFetchState *st, const Dataset *keys, uint32_t first, uint32_t n, Dataset *out) {
  const uint32_t nk = KeyCount(cur);
  const int32_t room = cur->maxParams - (HasUserParams(cur) ? cur->userParams->columns : 0);
  if (nk == 0 || room < static_cast<int32_t>(nk)) return E_S1000;
  const uint32_t perStatement = static_cast<uint32_t>(room) / nk;
  const uint32_t rowset = static_cast<uint32_t>(cur->rowsetSize > 0 ? cur->rowsetSize : 1);
  const uint32_t groups = std::min(perStatement, std::max(rowset, n));
  if (int rc = PrepareReread(cur, st, groups)) return rc;
  for (uint32_t done = 0; done < n;) {
    const uint32_t rows = std::min(groups, n - done);
    DatasetPtr params;
    int rc = KS_KeyParamsBuild(keys, first + done, groups, rows, &params, cur->lowerParamArrays, 0, 0, nullptr,
                               nullptr);
    if (rc == E_NONE) rc = SendParams(cur, cur->aux2, std::move(params));
    if (rc == E_NONE && done == 0) rc = SendParamInfo(cur, cur->aux2, groups);
    if (rc == E_NONE) rc = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux2);
    if (rc == E_NONE) rc = ReadRows(cur, cur->aux2, out->rows + static_cast<int32_t>(rows), out);
    // No read stays open between fetches: others' writes must not wait.
    DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux2);
    if (rc != E_NONE) return rc;
    done += rows;
  }
  return E_NONE;
}

// The key cells of a row, hashed: a NULL mark and the value's bytes per cell.
uint64_t KeyHash(const Dataset *ds, uint32_t row, uint16_t from, uint16_t nk) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const unsigned char *p, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (uint16_t c = from; c < from + nk; ++c) {
    const void *data = nullptr;
    uint32_t len = 0;
    const unsigned char null = ds->cols[c].indicators[row] == kIndNull;
    mix(&null, 1);
    if (!null && DatasetValueRef(ds, row, c, &data, &len) == 0 && data) mix(static_cast<const unsigned char *>(data), len);
    const unsigned char end = 0xFF;
    mix(&end, 1);
  }
  return h;
}

bool KeyEqual(const Dataset *a, uint32_t ra, uint16_t fromA, const Dataset *b, uint32_t rb, uint16_t nk) {
  for (uint16_t c = 0; c < nk; ++c) {
    const bool na = a->cols[fromA + c].indicators[ra] == kIndNull, nb = b->cols[c].indicators[rb] == kIndNull;
    if (na || nb) {
      if (na != nb) return false;
      continue;
    }
    const void *pa = nullptr, *pb = nullptr;
    uint32_t la = 0, lb = 0;
    if (DatasetValueRef(a, ra, static_cast<uint16_t>(fromA + c), &pa, &la) != 0 ||
        DatasetValueRef(b, rb, c, &pb, &lb) != 0 || la != lb || (la && memcmp(pa, pb, la) != 0))
      return false;
  }
  return true;
}

// The rows of n keys into the Rowset, placed by key.
int ReadRowset(ScsCursor *cur, KsFetchState *st, const Dataset *keys, uint32_t first, uint32_t n, Rowset *rs,
               int16_t *keyStatus, uint32_t *missing) {
  DatasetPtr fetched = DatasetPtr::New();
  if (!fetched) return E_S1001;
  if (int rc = RowsByKey(cur, st, keys, first, n, fetched.get())) return rc;
  return scs_p_MarkMissingRows(cur, fetched.get(), keys, first, n, rs, keyStatus, missing);
}

// The fetched rows (key columns last) into out, laid out for n rows, each
// at its key's place among keys[first ..]; placed marks the keys that got
// a row, the others' rows stay NULL.
int PlaceRows(Dataset *fetched, const Dataset *keys, uint32_t first, uint32_t n, uint16_t nk, Dataset *out,
              char *placed) {
  const uint16_t from = static_cast<uint16_t>(fetched->columns - nk);
  if (int rc = DatasetLayoutAs(out, fetched, static_cast<int32_t>(n))) return rc;
  out->rows = static_cast<int32_t>(n);
  for (uint16_t c = 0; c < out->columns; ++c)
    for (uint32_t r = 0; r < n; ++r) out->cols[c].indicators[r] = kIndNull;
  // Keys by hash; each fetched row looks its key up there.
  std::vector<std::pair<uint64_t, uint32_t>> index(n);
  for (uint32_t i = 0; i < n; ++i) index[i] = {KeyHash(keys, first + i, 0, nk), i};
  std::sort(index.begin(), index.end());
  int rc = E_NONE;
  for (uint32_t j = 0; rc == E_NONE && j < static_cast<uint32_t>(fetched->rows); ++j) {
    const uint64_t h = KeyHash(fetched, j, from, nk);
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(h, uint32_t{0}));
    for (; it != index.end() && it->first == h; ++it) {
      const uint32_t i = it->second;
      if (placed[i] || !KeyEqual(fetched, j, from, keys, first + i, nk)) continue;
      rc = DatasetRowCopy(out, fetched, i, j, 1);
      placed[i] = 1;
      break;
    }
  }
  return rc;
}

// The layout of the cursor's rows when no row came back at all.
int LayoutFromColumns(ScsCursor *cur, uint32_t n, Dataset *out) {
  if (int rc = scs_p_ResultColDescsGet(cur)) return rc;
  return DatasetFromColDescs(cur->resultCols, cur->resultCount, static_cast<int32_t>(n), out);
}

void FillDyn(ScsCursor *cur, KsFetchState *st, uint32_t keysetSize) {
  KsDynFetch &f = st->dyn;
  f.lower = cur->drv;
  f.aux = cur->aux1;
  f.sql = cur->sqlCopy;
  f.noCatalogs = cur->noCatalogs;
  f.sort.keys = KeyCols(cur);
  f.sort.orderCols = cur->orderCols;
  f.sort.d = cur->orderingColumns ? cur->orderingColumns : static_cast<uint16_t>(KeyCount(cur));
  f.sort.nullCollation = cur->nullCollation;
  f.sort.bounds = f.bounds.get();
  f.maxOrderBy = cur->maxOrderByColumns;
  f.keysetSize = keysetSize;
  f.userParams = HasUserParams(cur) ? cur->userParams.get() : nullptr;
}

uint32_t HeldKeys(const KsFetchState *st) { return st->dyn.keys ? static_cast<uint32_t>(st->dyn.keys->rows) : 0; }

// The keys of a move of a dynamic cursor or a mixed cursor's window.
int MoveKeys(ScsCursor *cur, KsFetchState *st, uint32_t keysetSize, int direction, int32_t offset) {
  if (int rc = scs_p_AuxCursor(cur)) return rc;
  FillDyn(cur, st, keysetSize);
  // Nothing held to move from: NEXT and PRIOR start from their end.
  if (!st->dyn.bounds) {
    if (direction == KS_NEXT) direction = KS_FIRST;
    else if (direction == KS_PRIOR) direction = KS_LAST;
    else if (direction == KS_RELATIVE) return E_IM907;
  }
  return KS_FetchDynKeys(&st->dyn, direction, offset);
}

// A dynamic cursor's RELATIVE: offset rows from the held first row as the
// result stands now (see KS_FetchDynKeysFrom).
int MoveKeysFrom(ScsCursor *cur, KsFetchState *st, uint32_t keysetSize, int32_t offset, int64_t *before) {
  *before = -1;
  if (int rc = scs_p_AuxCursor(cur)) return rc;
  FillDyn(cur, st, keysetSize);
  if (!st->dyn.bounds) return E_IM907;
  return KS_FetchDynKeysFrom(&st->dyn, offset, before);
}

}  // namespace

void KS_FetchStateReset(KsFetchState *st) {
  if (!st) return;
  KS_DynFetchFree(&st->dyn);
  st->dyn = KsDynFetch{};
  st->rereadGroups = 0;
  st->rowCount = -1;
  st->windowStart = 0;
  st->windowState = MixedWindow::kNone;
  st->windowRow = -1;
  st->lastRowset = 0;
}

void KS_OwnRowsAdded(KsFetchState *st, int32_t keysetRows) {
  if (!st) return;
  st->rowCount = -1;
  const bool endsResult = st->windowState == MixedWindow::kAtEnd ||
                          (st->windowState == MixedWindow::kAtStart && static_cast<int32_t>(HeldKeys(st)) < keysetRows);
  if (endsResult) st->windowState = MixedWindow::kMoved;
}

int KS_GetKeySet_KSD(ScsCursor *cur) {
  if (!cur || !cur->keyset || KeyCount(cur) == 0 || !cur->sqlCopy) return E_S1000;
  ScopedAnalysed order, key;
  int rc = Analyse(&order.a, cur->sqlCopy, cur->noCatalogs);
  if (rc == E_NONE) rc = KS_KeyOrderByBuild(&order.a, KeyCols(cur), OrderItems(cur), cur->maxOrderByColumns);
  if (rc == E_NONE) rc = Analyse(&key.a, order.a.text2, cur->noCatalogs);
  if (rc == E_NONE) rc = ks_SelListKeys(&key.a, KeyCols(cur));
  if (rc == E_NONE) rc = scs_p_AuxCursor(cur);
  // The keyset is the result: it holds no more rows than the statement's
  // most rows let the result have. The auxiliary cursor serves other
  // queries too, which the limit is taken off again for.
  int32_t maxRows = 0;
  int16_t len = 0;
  if (rc == E_NONE && DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->lowerStmt, InfoStmtOption(SQL_MAX_ROWS), &maxRows,
                                                    static_cast<uint16_t>(sizeof maxRows), &len) != 0)
    maxRows = 0;
  struct LiftLimit {
    ScsCursor *cur;
    bool set;
    ~LiftLimit() {
      int32_t none = 0;
      if (set) DrvCall<&DrvOps::DRV_SetInfo>(cur->drv, cur->aux1, InfoStmtOption(SQL_MAX_ROWS), &none);
    }
  } lift{cur, false};
  if (rc == E_NONE && maxRows > 0) {
    lift.set = true;
    rc = DrvCall<&DrvOps::DRV_SetInfo>(cur->drv, cur->aux1, InfoStmtOption(SQL_MAX_ROWS), &maxRows);
    if (rc == E_01S02) rc = E_NONE;
  }
  if (rc == E_NONE) rc = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux1, key.a.text2);
  if (rc == E_NONE) rc = SendParams(cur, cur->aux1, DatasetPtr());
  if (rc == E_NONE && cur->needbind && cur->userParamDescCount)
    rc = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, cur->aux1, cur->userParamDescCount, cur->userParamDescs);
  if (rc == E_NONE) rc = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1);
  if (rc == E_IM902) rc = E_NONE;
  if (rc != E_NONE) return rc;
  KeySet *ks = cur->keyset;
  KS_Close(ks);
  int64_t total = 0;
  rc = DSC_Fill(&ks->cache, cur->drv, cur->aux1, ks->keys.get(), &total);
  if (rc == E_IM902) rc = E_NONE;  // the keys, read with the database's warning
  DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux1);
  if (rc != E_NONE) {
    LOG(LOG_ERR, "KS_GetKeySet_KSD: Could not fill dataset cache");
    KS_Close(ks);
    return rc;
  }
  cur->rowCount = static_cast<int32_t>(total);
  ks->windowStart = ks->cache.mode == DSC_SPILLED ? -1 : 0;
  ks->rowStatus = static_cast<int16_t *>(calloc(static_cast<size_t>(total > 0 ? total : 1), sizeof(int16_t)));
  if (!ks->rowStatus) {
    KS_Close(ks);
    return E_S1001;
  }
  return E_NONE;
}

int scs_p_MarkMissingRows(ScsCursor *cur, Dataset *fetched, const Dataset *keys, uint32_t first, uint32_t n,
                          Rowset *rs, int16_t *keyStatus, uint32_t *missing) {
  if (!cur || !fetched || !keys || !rs || !rs->rows || n > static_cast<uint32_t>(rs->count)) return E_S1000;
  const uint16_t nk = static_cast<uint16_t>(KeyCount(cur));
  std::vector<char> placed(n, 0);
  Dataset *out = rs->rows;
  DatasetFree(out);
  int rc = E_NONE;
  if (fetched->columns == 0) {
    rc = LayoutFromColumns(cur, n, out);
  } else {
    if (fetched->columns <= nk) return E_S1000;
    const uint16_t from = static_cast<uint16_t>(fetched->columns - nk);
    // Every key answered, in key order (the read sorts as the keys were
    // read): the rows stand where they belong and are taken as they came.
    bool inOrder = fetched->rows == static_cast<int32_t>(n);
    for (uint32_t i = 0; inOrder && i < n; ++i) inOrder = KeyEqual(fetched, i, from, keys, first + i, nk);
    if (inOrder) {
      *out = *fetched;
      *fetched = Dataset{};
      std::fill(placed.begin(), placed.end(), 1);
    } else {
      rc = PlaceRows(fetched, keys, first, n, nk, out, placed.data());
    }
    while (rc == E_NONE && out->columns > from) rc = DatasetColDelete(out, static_cast<uint16_t>(out->columns - 1));
  }
  if (rc != E_NONE) return rc;
  if (out->rows < static_cast<int32_t>(n)) {
    for (uint16_t c = 0; c < out->columns; ++c)
      for (uint32_t r = static_cast<uint32_t>(out->rows); r < n; ++r) out->cols[c].indicators[r] = kIndNull;
    out->rows = static_cast<int32_t>(n);
  }
  uint32_t lost = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int16_t s = keyStatus ? keyStatus[i] : SQL_ROW_SUCCESS;
    if (!placed[i]) {
      s = SQL_ROW_DELETED;
      ++lost;
    } else if (s == SQL_ROW_DELETED || s == SQL_ROW_ERROR || s == SQL_ROW_NOROW) {
      s = SQL_ROW_SUCCESS;
    }
    if (keyStatus) keyStatus[i] = s;
    rs->status[i] = static_cast<uint16_t>(s);
  }
  if (missing) *missing = lost;
  return E_NONE;
}

int scs_p_RowsetStart(int32_t target, int64_t count, int64_t size, int64_t *start) {
  int64_t s;
  if (target > 0) {
    s = int64_t{target} - 1;
  } else if (target == 0) {
    s = count - size > 0 ? count - size : 0;
  } else {
    s = count + target;
    // Counted back past the first row but within one rowset: ODBC's rule
    // gives the first rowset.
    if (s < 0 && -int64_t{target} <= size) s = 0;
  }
  *start = s;
  if (s < 0) return E_IM910;
  if (s >= count) return E_IM911;
  return E_NONE;
}

int scs_p_ReadRowsByKey(ScsCursor *cur, KsFetchState *st, const Dataset *keys, uint32_t first, uint32_t n,
                        Rowset *rs, int16_t *keyStatus) {
  return ReadRowset(cur, st, keys, first, n, rs, keyStatus, nullptr);
}

int scs_p_FetchKeyset(ScsCursor *cur, KsFetchState *st, Rowset *rs, int32_t target) {
  KeySet *ks = cur->keyset;
  if (!ks->rowStatus)
    if (int rc = KS_GetKeySet_KSD(cur)) return rc;
  const int64_t count = cur->rowCount;
  int64_t start = 0;
  if (int rc = scs_p_RowsetStart(target, count, rs->count, &start)) return rc;
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(rs->count, count - start));
  if (int rc = DSC_WindowGet(&ks->cache, static_cast<int32_t>(start), static_cast<int32_t>(n), &ks->windowStart,
                             ks->keys.get()))
    return rc;
  const uint32_t first = static_cast<uint32_t>(start - (ks->windowStart > 0 ? ks->windowStart : 0));
  if (int rc = ReadRowset(cur, st, ks->keys.get(), first, n, rs, ks->rowStatus + start, nullptr)) return rc;
  return scs_p_ConcAfterRowset(cur, ks->keys.get(), first, n, ks->rowStatus + start, rs->status);
}

namespace {

// The rows of a dynamic cursor's move; a RELATIVE move back past the first
// row gives 85 with *before as KS_FetchDynKeysFrom tells it.
int FetchDynamicRows(ScsCursor *cur, KsFetchState *st, uint16_t orientation, int32_t offset, Rowset *rs,
                     int64_t *before) {
  int direction;
  switch (orientation) {
    case SQL_FETCH_NEXT: direction = KS_NEXT; break;
    case SQL_FETCH_FIRST: direction = KS_FIRST; break;
    case SQL_FETCH_LAST: direction = KS_LAST; break;
    case SQL_FETCH_PRIOR: direction = KS_PRIOR; break;
    case SQL_FETCH_RELATIVE: direction = KS_RELATIVE; break;
    default: return E_S1106;
  }
  *before = -1;
  const uint32_t size = static_cast<uint32_t>(rs->count);
  // A row that changed between the key read and the row read: its keys
  // are read again where the cursor stands.
  for (int run = 0; run < 3; ++run) {
    int rc;
    if (run > 0) rc = MoveKeys(cur, st, size, KS_RELATIVE, 0);
    else if (direction == KS_RELATIVE) rc = MoveKeysFrom(cur, st, size, offset, before);
    else rc = MoveKeys(cur, st, size, direction, offset);
    if (rc != E_NONE) return rc;
    uint32_t missing = 0;
    if ((rc = ReadRowset(cur, st, st->dyn.keys.get(), 0, HeldKeys(st), rs, nullptr, &missing))) return rc;
    if (missing == 0) return scs_p_ConcAfterRowset(cur, st->dyn.keys.get(), 0, HeldKeys(st), nullptr, rs->status);
  }
  return E_IM920;
}

}  // namespace

int scs_p_FetchDynamic(ScsCursor *cur, KsFetchState *st, uint16_t orientation, int32_t offset, Rowset *rs) {
  int64_t before = -1;
  return FetchDynamicRows(cur, st, orientation, offset, rs, &before);
}

int scs_p_RereadDynamic(ScsCursor *cur, KsFetchState *st, Rowset *rs) {
  const uint32_t n = std::min(HeldKeys(st), static_cast<uint32_t>(rs->count));
  if (n == 0) return E_IM911;
  if (int rc = ReadRowset(cur, st, st->dyn.keys.get(), 0, n, rs, st->dyn.status, nullptr)) return rc;
  return scs_p_ConcAfterRowset(cur, st->dyn.keys.get(), 0, n, st->dyn.status, rs->status);
}

int scs_p_FetchDynamicScroll(ScsCursor *cur, KsFetchState *st, int32_t value, uint16_t orientation, Rowset *rs) {
  const uint32_t size = static_cast<uint32_t>(rs->count);
  int64_t before = -1;
  int rc = FetchDynamicRows(cur, st, orientation, value, rs, &before);
  const bool none = rc == E_IM907;
  const bool pastFirst = rc == E_IM910 && before >= 0;
  if (rc != E_NONE && !none && !pastFirst) return rc;
  const bool shortSet = !none && !pastFirst && HeldKeys(st) < size;
  switch (orientation) {
    case SQL_FETCH_NEXT:
      return none ? E_IM911 : E_NONE;
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
      if (none) {
        st->rowCount = 0;
        return E_IM911;
      }
      if (shortSet) st->rowCount = static_cast<int32_t>(HeldKeys(st));
      return E_NONE;
    case SQL_FETCH_PRIOR:
      if (none) return E_IM910;
      // Fewer rows than a rowset before the one held: the first rowset,
      // asked for before the first row.
      if (!shortSet) return E_NONE;
      rc = scs_p_FetchDynamic(cur, st, SQL_FETCH_FIRST, 0, rs);
      return rc == E_NONE ? E_01S06 : rc;
    case SQL_FETCH_RELATIVE:
      if (none) return value < 0 ? E_IM910 : E_IM911;
      if (!pastFirst) return E_NONE;
      // Back past the first row: before the start from the first row or by
      // more than a rowset, else the first rowset.
      if (before == 0 || -int64_t{value} > static_cast<int64_t>(size)) return E_IM910;
      rc = scs_p_FetchDynamic(cur, st, SQL_FETCH_FIRST, 0, rs);
      return rc == E_NONE ? E_01S06 : rc;
    default:
      return E_S1106;
  }
}

namespace {

// A mixed fetch's move of the keyset window: the sizes it works with, the
// keys the window holds and the rowset's place in it, and whether the
// rowset was asked for before the first row (then it is the first rowset,
// said with 01S06).
struct MixedMove {
  ScsCursor *cur;
  KsFetchState *st;
  int32_t rowsetRows;  // the rowset asked for
  int32_t keysetRows;  // the window holds a keyset's keys, never fewer than a rowset's
  int32_t lastRows;    // the rows the last fetch asked for: NEXT starts after them
  bool held;           // a window is held to move in
  int32_t heldKeys;    // the keys the window holds
  int32_t at;          // the rowset's first row within the window
  bool overlapsStart;

  // A window short of a keyset's keys ends with the result's last key
  // (unless it was made by a move from a row, which reads one way only).
  bool EndsResult() const { return heldKeys < keysetRows && st->windowState != MixedWindow::kMoved; }
};

// The window was made anew, as state says, its first key at windowRow of
// the result (-1: not known): the rowset starts at its first key.
void WindowMade(MixedMove &m, MixedWindow state, int64_t windowRow) {
  m.heldKeys = static_cast<int32_t>(HeldKeys(m.st));
  assert(m.heldKeys <= m.keysetRows);
  m.st->windowRow = windowRow;
  m.st->windowState = state;
  m.at = 0;
}

// Makes the window anew in the direction. The window's first row is known
// from FIRST on while it moves forward.
int MakeWindow(MixedMove &m, int direction, int32_t offset, MixedWindow state) {
  KsFetchState *st = m.st;
  const int rc = MoveKeys(m.cur, st, static_cast<uint32_t>(m.keysetRows), direction, offset);
  if (rc != E_NONE) return rc;
  const int64_t row = direction == KS_FIRST                                          ? 0
                      : direction == KS_RELATIVE && offset > 0 && st->windowRow >= 0 ? st->windowRow + offset
                                                                                     : -1;
  WindowMade(m, state, row);
  return E_NONE;
}

// A move out of the window from held row `row` (the rowset's first),
// counted as a dynamic cursor counts, in the result as it stands now: a
// deleted row's place is the next row's, rows inserted count. The window
// then starts where the move lands; 85 with *before as
// KS_FetchDynKeysFrom tells it for a move back past the first row.
int MoveFromRow(MixedMove &m, int32_t row, int32_t offset, int64_t *before) {
  int rc = scs_p_AuxCursor(m.cur);
  if (rc != E_NONE) return rc;
  FillDyn(m.cur, m.st, static_cast<uint32_t>(m.keysetRows));
  rc = KS_FetchDynKeysFromRow(&m.st->dyn, static_cast<uint32_t>(row), offset, before);
  if (rc == E_IM902) rc = E_NONE;
  if (rc != E_NONE) return rc;
  WindowMade(m, MixedWindow::kMoved, -1);
  return E_NONE;
}

int MixedNext(MixedMove &m) {
  KsFetchState *st = m.st;
  if (m.held && m.at + m.lastRows + m.rowsetRows <= m.heldKeys) {
    m.at += m.lastRows;
    return E_NONE;
  }
  if (m.held && m.EndsResult() && m.at + m.lastRows < m.heldKeys) {
    m.at += m.lastRows;  // the window holds the result's last keys
    return E_NONE;
  }
  int rc;
  if (m.held) {
    // The window that starts after the rowset's last row, where that row
    // stands in the order whether others deleted it or not: a count of
    // rows from the window's first would skip a live row for each row
    // others deleted before it.
    const int32_t lastRow = std::min(m.at + m.lastRows, m.heldKeys) - 1;
    rc = scs_p_AuxCursor(m.cur);
    if (rc == E_NONE) {
      FillDyn(m.cur, st, static_cast<uint32_t>(m.keysetRows));
      rc = lastRow == m.heldKeys - 1 ? KS_FetchDynKeys(&st->dyn, KS_NEXT, 0)
                                     : KS_FetchDynKeysAfter(&st->dyn, static_cast<uint32_t>(lastRow));
    }
    if (rc == E_IM902) rc = E_NONE;
    if (rc == E_NONE) WindowMade(m, MixedWindow::kMoved, st->windowRow >= 0 ? st->windowRow + lastRow + 1 : -1);
  } else {
    rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);
  }
  if (rc == E_IM907) {
    st->windowState = MixedWindow::kBeyondEnd;
    return E_IM911;
  }
  return rc;
}

int MixedFirst(MixedMove &m) {
  if (m.held && m.st->windowState == MixedWindow::kAtStart) {
    m.at = 0;
    return E_NONE;
  }
  return MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);
}

int MixedLast(MixedMove &m) {
  int rc = E_NONE;
  if (!(m.held && m.st->windowState == MixedWindow::kAtEnd)) rc = MakeWindow(m, KS_LAST, 0, MixedWindow::kAtEnd);
  m.at = m.heldKeys > m.rowsetRows ? m.heldKeys - m.rowsetRows : 0;
  return rc;
}

int MixedPrior(MixedMove &m) {
  const MixedWindow state = m.st->windowState;
  if (m.held && state == MixedWindow::kBeyondEnd) {
    const int rc = MakeWindow(m, KS_LAST, 0, MixedWindow::kAtEnd);
    m.at = m.heldKeys > m.rowsetRows ? m.heldKeys - m.rowsetRows : 0;
    return rc;
  }
  if (m.held && m.at - m.rowsetRows >= 0) {
    m.at -= m.rowsetRows;
    return E_NONE;
  }
  if (m.held && state == MixedWindow::kAtStart) {
    if (m.at == 0) return E_IM910;
    m.at = 0;
    m.overlapsStart = true;
    return E_NONE;
  }
  if (!m.held) {
    int rc = MakeWindow(m, KS_LAST, 0, MixedWindow::kMoved);
    if (rc == E_IM907) return E_IM910;
    if (rc == E_NONE && m.heldKeys < m.keysetRows) rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);  // the whole result
    else m.at = m.heldKeys > m.rowsetRows ? m.heldKeys - m.rowsetRows : 0;
    return rc;
  }
  // The window of the keyset's size that ends where the rowset starts;
  // fewer rows before it decide by ODBC's rule.
  int64_t rowsBefore = -1;
  int rc = MoveFromRow(m, m.at, -m.keysetRows, &rowsBefore);
  if (rc == E_NONE) {
    m.at = m.heldKeys > m.rowsetRows ? m.heldKeys - m.rowsetRows : 0;
  } else if (rc == E_IM910 && rowsBefore >= 0) {
    if (rowsBefore == 0) return E_IM910;
    // Fewer rows before than a keyset holds: the window from the first
    // row holds them and the rowset.
    rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);
    m.overlapsStart = rowsBefore < m.rowsetRows;
    if (rc == E_NONE && !m.overlapsStart) m.at = static_cast<int32_t>(rowsBefore - m.rowsetRows);
  }
  return rc;
}

int MixedRelative(MixedMove &m, int32_t value) {
  KsFetchState *st = m.st;
  const int64_t to = int64_t{m.at} + value;
  const bool atEnd = st->windowState == MixedWindow::kAtEnd || m.EndsResult();
  if (m.held && to >= 0 && (to + m.rowsetRows <= m.heldKeys || (atEnd && to < m.heldKeys))) {
    m.at = static_cast<int32_t>(to);
    return E_NONE;
  }
  if (m.held && to < 0 && st->windowState == MixedWindow::kAtStart) {
    // ODBC's rule: back from the first row, or by more than a rowset, is
    // before the start; else the first rowset.
    if (m.at == 0 || -int64_t{value} > m.rowsetRows) return E_IM910;
    m.at = 0;
    m.overlapsStart = true;
    return E_NONE;
  }
  int rc;
  if (m.held) {
    int64_t rowsBefore = -1;
    rc = MoveFromRow(m, m.at, value, &rowsBefore);
    if (rc == E_IM907) {
      if (value >= 0) st->windowState = MixedWindow::kBeyondEnd;
      return value < 0 ? E_IM910 : E_IM911;
    }
    if (rc == E_IM910 && rowsBefore >= 0) {
      // Back past the first row: ODBC's rule from the row the rowset
      // started at.
      if (rowsBefore == 0 || -int64_t{value} > m.rowsetRows) return E_IM910;
      rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);
      m.overlapsStart = true;
    }
    return rc;
  }
  rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kMoved);
  if (rc == E_IM907) {
    if (value >= 0) st->windowState = MixedWindow::kBeyondEnd;
    return value < 0 ? E_IM910 : E_IM911;
  }
  if (rc == E_NONE && value < 0 && m.heldKeys < m.rowsetRows) rc = MakeWindow(m, KS_FIRST, 0, MixedWindow::kAtStart);
  return rc;
}

}  // namespace

int scs_p_FetchMixed(ScsCursor *cur, KsFetchState *st, int32_t value, uint16_t orientation, Rowset *rs) {
  const int32_t rowsetRows = rs->count;
  // NEXT starts after the rows the last fetch returned, whatever size the
  // application set since.
  const int32_t keysetRows = cur->keysetSize > rowsetRows ? cur->keysetSize : rowsetRows;
  MixedMove m{cur, st, rowsetRows, keysetRows, st->lastRowset > 0 ? st->lastRowset : rowsetRows, false, 0, 0, false};
  st->lastRowset = rowsetRows;
  if (cur->flags & SCSF_KEYSET_CHANGED) {
    st->windowState = MixedWindow::kNone;
    cur->flags &= static_cast<uint16_t>(~SCSF_KEYSET_CHANGED);
  }
  m.held = st->windowState != MixedWindow::kNone && st->dyn.keys;
  m.heldKeys = static_cast<int32_t>(HeldKeys(st));
  m.at = st->windowStart;
  int rc;
  switch (orientation) {
    case SQL_FETCH_NEXT: rc = MixedNext(m); break;
    case SQL_FETCH_FIRST: rc = MixedFirst(m); break;
    case SQL_FETCH_LAST: rc = MixedLast(m); break;
    case SQL_FETCH_PRIOR: rc = MixedPrior(m); break;
    case SQL_FETCH_RELATIVE: rc = MixedRelative(m, value); break;
    default: return E_S1106;
  }
  if (rc == E_IM907) return E_IM911;
  if (rc != E_NONE) return rc;
  const int32_t heldKeys = m.heldKeys, at = m.at;
  // A rowset is read from a window made or kept, from a place inside it;
  // a window made from the first row knows where it stands.
  assert(st->windowState != MixedWindow::kNone && at >= 0);
  assert(st->windowState != MixedWindow::kAtStart || st->windowRow == 0);
  st->windowStart = at;
  if (at >= heldKeys) return E_IM911;
  const uint32_t n = static_cast<uint32_t>(std::min(rowsetRows, heldKeys - at));
  int16_t *status = st->dyn.status ? st->dyn.status + at : nullptr;
  if ((rc = ReadRowset(cur, st, st->dyn.keys.get(), static_cast<uint32_t>(at), n, rs, status, nullptr))) return rc;
  if ((rc = scs_p_ConcAfterRowset(cur, st->dyn.keys.get(), static_cast<uint32_t>(at), n, status, rs->status)))
    return rc;
  // A short window ends the result: its count is known when the window's
  // place is.
  if (heldKeys < m.keysetRows && st->windowRow >= 0 && st->windowRow + heldKeys <= INT32_MAX)
    st->rowCount = static_cast<int32_t>(st->windowRow + heldKeys);
  return m.overlapsStart ? E_01S06 : E_NONE;
}
