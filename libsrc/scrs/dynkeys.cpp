// The dynamic key fetch (see dynkeys.h).
#include "scrs/dynkeys.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "odbc/dataset.h"
#include "odbc/sqlstate.h"

namespace {

constexpr uint16_t kChunk = 1000;  // keys per lower fetch

// A lower call's result with its warning taken aside: the call did its
// work, and the key fetch goes on and ends with the warning.
struct Warnings {
  bool seen = false;
  int operator()(int rc) {
    if (rc != E_IM902) return rc;
    seen = true;
    return E_NONE;
  }
};

// Reads up to want rows from the lower cursor in bounded chunks.
int ReadKeys(const KsDynFetch &f, uint64_t want, Dataset *out, Warnings &warn) {
  Dataset more{};
  int rc = E_NONE;
  for (bool first = true; rc == E_NONE && static_cast<uint64_t>(out->rows) < want; first = false) {
    const uint64_t left = want - static_cast<uint64_t>(first ? 0 : out->rows);
    const uint16_t ask = static_cast<uint16_t>(left < kChunk ? left : kChunk);
    Dataset *into = first ? out : &more;
    rc = warn(DrvCall<&DrvOps::DRV_Fetch>(f.lower, f.aux, ask, into, nullptr));
    if (rc == E_IM907) rc = E_NONE;
    if (rc != E_NONE) break;
    const int32_t got = into->rows;
    if (!first && got > 0) rc = DatasetAppend(out, &more);
    if (!first) DatasetFree(&more);
    if (got < ask) break;
  }
  DatasetFree(&more);
  return rc;
}

// Keeps count rows of ds from row start (in fetched order); ds is left as
// it was when that fails.
int Keep(DatasetPtr *ds, uint32_t start, uint32_t count) {
  DatasetPtr kept;
  if (int rc = DatasetCloneLayout(&kept, ds->get(), static_cast<int32_t>(count))) return rc;
  for (uint32_t r = 0; r < count; ++r)
    if (int rc = DatasetRowCopy(kept.get(), ds->get(), r, start + r, 1)) return rc;
  *ds = std::move(kept);
  return E_NONE;
}

}  // namespace

void KS_DynFetchFree(KsDynFetch *f) {
  if (!f) return;
  f->keys.reset();
  f->bounds.reset();
  f->sortRows.reset();
  free(f->status);
  f->status = nullptr;
  f->sort.bounds = nullptr;
}

namespace {

bool Usable(const KsDynFetch *f) {
  return f && f->lower && f->sql && f->sort.keys.cols && f->keysetSize != 0;
}

// Runs the key statement in direction dir (PRIOR and LAST read backwards)
// restricted by the predicate of mode against the held block's bounds, and
// reads up to want key rows, in fetched order, into *out.
int ReadKeyBlock(const KsDynFetch *f, int dir, int mode, uint64_t want, DatasetPtr *out, Warnings &warn) {
  const uint32_t orderItems = f->sort.orderCols ? f->sort.orderCols->count : 0;
  ScopedAnalysed cursor, key;
  int rc = SCR_AnalyseSQL(&cursor.a, f->sql, 0, f->noCatalogs);
  if (rc == E_NONE) rc = KS_KeyOrderByBuild(&cursor.a, f->sort.keys, orderItems, f->maxOrderBy);
  if (rc == E_NONE) rc = SCR_AnalyseSQL(&key.a, cursor.a.text2, 1, f->noCatalogs);
  if (rc != E_NONE) return rc;
  KsSortSpec spec = f->sort;
  spec.bounds = f->bounds.get();
  DatasetPtr params;
  if ((rc = KS_KeySelectBuild(spec, &key.a, dir, mode, f->noCatalogs, &params))) return rc;
  std::string text = key.a.text2 ? key.a.text2 : "";
  if (dir == KS_PRIOR || dir == KS_LAST) {
    // Backwards from the boundary: the keys come in reverse order.
    if ((rc = SCR_AnalyseSQL(&key.a, text.c_str(), 1, f->noCatalogs)) || (rc = SCR_OrderByReverse(&key.a))) return rc;
    text = std::string(PT_Text(key.a.root));
  }

  if ((rc = warn(DrvCall<&DrvOps::DRV_Prepare>(f->lower, f->aux, text.c_str())))) return rc;
  DatasetPtr sent;
  if (f->userParams) {
    if ((rc = DatasetClone(&sent, f->userParams))) return rc;
    if (params && params->columns && (rc = DatasetJoinCols(sent.get(), params.get()))) return rc;
  } else if (params && params->columns) {
    sent = std::move(params);
  }
  if (sent) {
    rc = warn(DrvCall<&DrvOps::DRV_SetParams>(f->lower, f->aux, sent.release()));
    if (rc != E_NONE) return rc;
  }
  if ((rc = warn(DrvCall<&DrvOps::DRV_Execute>(f->lower, f->aux)))) return rc;
  *out = DatasetPtr::New();
  if (!*out) return E_S1001;
  rc = ReadKeys(*f, want, out->get(), warn);
  // A close that fails takes nothing from the keys read; its warning is kept.
  warn(DrvCall<&DrvOps::DRV_CloseCursor>(f->lower, f->aux));
  return rc;
}

// Keeps count rows of a block read from row start on; fewer when fewer follow.
int KeepRows(DatasetPtr *rows, uint64_t start, uint64_t count) {
  const uint64_t got = static_cast<uint64_t>((*rows)->rows);
  if (start >= got) count = 0;
  else if (count > got - start) count = got - start;
  if (start == 0 && count == got) return E_NONE;
  return Keep(rows, static_cast<uint32_t>(count ? start : 0), static_cast<uint32_t>(count));
}

// The block read, in ascending sort order, becomes the block held: its
// first and last rows with every sort column are the new bounds, the keys
// keep the key columns alone. 82 when the block is empty (what was held
// stays).
int HoldBlock(KsDynFetch *f, DatasetPtr rows) {
  if (!rows || rows->rows == 0) return E_IM907;
  const uint32_t K = f->keysetSize;
  DatasetPtr bounds;
  int rc = DatasetCloneLayout(&bounds, rows.get(), 2);
  if (rc != E_NONE) return rc;
  if ((rc = DatasetRowCopy(bounds.get(), rows.get(), 0, 0, 0)) ||
      (rc = DatasetRowCopy(bounds.get(), rows.get(), 1, static_cast<uint32_t>(rows->rows - 1), 0)))
    return rc;
  DatasetPtr sortRows;
  if ((rc = DatasetClone(&sortRows, rows.get()))) return rc;
  const uint32_t keyCount = f->sort.keys.cols->count;
  while (rows->columns > keyCount)
    if ((rc = DatasetColDelete(rows.get(), static_cast<uint16_t>(rows->columns - 1)))) return rc;
  auto *status = static_cast<int16_t *>(malloc(sizeof(int16_t) * K));
  if (!status) return E_S1001;
  for (uint32_t i = 0; i < K; ++i) status[i] = i < static_cast<uint32_t>(rows->rows) ? 0 : 3;
  KS_DynFetchFree(f);
  f->keys = std::move(rows);
  f->bounds = std::move(bounds);
  f->sortRows = std::move(sortRows);
  f->status = status;
  f->sort.bounds = f->bounds.get();
  return E_NONE;
}

int FetchDynKeys(KsDynFetch *f, int direction, int32_t offset, Warnings &warn) {
  if (!Usable(f)) return E_S1000;
  const uint32_t K = f->keysetSize;
  const uint32_t n = f->keys ? static_cast<uint32_t>(f->keys->rows) : 0;

  // Direction, mode and how many keys to read.
  int dir = direction, mode = KS_BEYOND;
  uint64_t want = K;
  const uint64_t a = offset < 0 ? -static_cast<int64_t>(offset) : offset;
  if (direction == KS_RELATIVE) {
    dir = offset < 0 ? KS_PRIOR : KS_NEXT;
    if (offset == 0) mode = KS_FROM_OTHER;
    else if (a < K) mode = (n < K && offset < 0) ? KS_FROM_OTHER : KS_BEYOND_OTHER;
    if (offset != 0) want += a < K ? a - 1 : a - K;
  } else if (direction != KS_NEXT && direction != KS_PRIOR && direction != KS_FIRST && direction != KS_LAST) {
    return E_S1000;
  }
  if ((dir == KS_NEXT || dir == KS_PRIOR) && !f->bounds) return E_S1000;

  DatasetPtr rows;
  if (int rc = ReadKeyBlock(f, dir, mode, want, &rows, warn)) return rc;
  // The block out of what a relative move read, in fetched order.
  if (direction == KS_RELATIVE && offset != 0 && rows->rows > 0) {
    uint64_t start = 0, count = K;
    if (mode == KS_BEYOND) start = a - K;
    else if (mode == KS_BEYOND_OTHER) start = a - 1;
    else {
      const uint64_t span = n + a;  // n - offset
      count = span < K ? span : K;
      start = span > K ? span - K : 0;
    }
    if (int rc = KeepRows(&rows, start, count)) return rc;
  }
  if (rows->rows > 0 && (dir == KS_PRIOR || dir == KS_LAST))
    if (int rc = DatasetReverse(&rows)) return rc;
  return HoldBlock(f, std::move(rows));
}

int FetchDynKeysFrom(KsDynFetch *f, int32_t offset, int64_t *before, Warnings &warn) {
  if (!Usable(f) || !before) return E_S1000;
  *before = -1;
  if (!f->bounds) return E_S1000;
  const uint64_t K = f->keysetSize;
  DatasetPtr rows;
  int rc;
  if (offset >= 0) {
    // From the held first row on (a row deleted since leaves its place to
    // the next one), past offset rows.
    const uint64_t skip = static_cast<uint64_t>(offset);
    if ((rc = ReadKeyBlock(f, KS_NEXT, KS_FROM_OTHER, skip + K, &rows, warn))) return rc;
    if ((rc = KeepRows(&rows, skip, K))) return rc;
    return HoldBlock(f, std::move(rows));
  }
  // Back from the held first row: the rows before it, the nearest first.
  const uint64_t a = static_cast<uint64_t>(-static_cast<int64_t>(offset));
  if ((rc = ReadKeyBlock(f, KS_PRIOR, KS_BEYOND, a, &rows, warn))) return rc;
  if (static_cast<uint64_t>(rows->rows) < a) {
    *before = rows->rows;
    return E_IM910;
  }
  if (a >= K) {
    if ((rc = KeepRows(&rows, a - K, K)) || (rc = DatasetReverse(&rows))) return rc;
    return HoldBlock(f, std::move(rows));
  }
  // The block starts before the held first row and goes on from it.
  if ((rc = DatasetReverse(&rows))) return rc;
  DatasetPtr rest;
  if ((rc = ReadKeyBlock(f, KS_NEXT, KS_FROM_OTHER, K - a, &rest, warn))) return rc;
  if (rest->rows > 0 && (rc = DatasetAppend(rows.get(), rest.get()))) return rc;
  return HoldBlock(f, std::move(rows));
}

// Runs a move with the held block's bounds both at held row `row`, as if
// the block started and ended there. A move that holds a new block has
// replaced them; else what was held stays as it was.
template <class Move>
int FromHeldRow(KsDynFetch *f, uint32_t row, Move &&move) {
  if (!Usable(f) || !f->bounds || !f->sortRows || row >= static_cast<uint32_t>(f->sortRows->rows)) return E_S1000;
  DatasetPtr at;
  int rc = DatasetCloneLayout(&at, f->sortRows.get(), 2);
  if (rc != E_NONE) return rc;
  if ((rc = DatasetRowCopy(at.get(), f->sortRows.get(), 0, row, 0)) ||
      (rc = DatasetRowCopy(at.get(), f->sortRows.get(), 1, row, 0)))
    return rc;
  DatasetPtr held = std::move(f->bounds);
  f->bounds = std::move(at);
  f->sort.bounds = f->bounds.get();
  rc = move();
  if (rc != E_NONE) {
    f->bounds = std::move(held);
    f->sort.bounds = f->bounds.get();
  }
  return rc;
}

}  // namespace

int KS_FetchDynKeysAfter(KsDynFetch *f, uint32_t last) {
  Warnings warn;
  const int rc = FromHeldRow(f, last, [&] { return FetchDynKeys(f, KS_NEXT, 0, warn); });
  return rc == E_NONE && warn.seen ? E_IM902 : rc;
}

int KS_FetchDynKeysFromRow(KsDynFetch *f, uint32_t row, int32_t offset, int64_t *before) {
  if (before) *before = -1;
  Warnings warn;
  const int rc = FromHeldRow(f, row, [&] { return FetchDynKeysFrom(f, offset, before, warn); });
  return rc == E_NONE && warn.seen ? E_IM902 : rc;
}

int KS_FetchDynKeys(KsDynFetch *f, int direction, int32_t offset) {
  Warnings warn;
  const int rc = FetchDynKeys(f, direction, offset, warn);
  return rc == E_NONE && warn.seen ? E_IM902 : rc;
}

int KS_FetchDynKeysFrom(KsDynFetch *f, int32_t offset, int64_t *before) {
  Warnings warn;
  const int rc = FetchDynKeysFrom(f, offset, before, warn);
  return rc == E_NONE && warn.seen ? E_IM902 : rc;
}
