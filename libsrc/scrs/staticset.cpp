// The static result set over the dataset cache.
#include "scrs/staticset.h"

#include <new>

#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "util/log.h"

// Makes the set, then its window; when the window cannot be made the set is deleted again, so a
// failure leaves *out null and nothing allocated.
int SS_New(StaticSet **out) {
  if (!out) return E_S1000;
  *out = nullptr;
  auto *ss = new (std::nothrow) StaticSet{};
  if (!ss) return E_S1001;
  ss->window = DatasetPtr::New();
  if (!ss->window) {
    delete ss;
    return E_S1001;
  }
  DSC_Init(&ss->cache);
  *out = ss;
  return 0;
}

// Empties the window, closes the cache and rewinds both positions to row 0; SS_GetRsltSet calls it
// first, so a refill never mixes with earlier rows.
void SS_Close(StaticSet *ss) {
  if (!ss) return;
  DatasetFree(ss->window.get());
  DSC_Close(&ss->cache);
  ss->nextRow = 0;
  ss->windowStart = 0;
}

void SS_Free(StaticSet **ss) {
  if (!ss || !*ss) return;
  SS_Close(*ss);
  delete *ss;
  *ss = nullptr;
}

int SS_GetRsltSet(StaticSet *ss, const DrvObject *lower, uint32_t cursor, int32_t *rowCount) {
  if (!ss) return E_S1000;
  SS_Close(ss);
  int64_t total = 0;
  int code = DSC_Fill(&ss->cache, lower, cursor, ss->window.get(), &total);
  // E_IM902 counts as a filled set: the count and the spill mark below are still set, and the code
  // goes back to the caller.
  if (code != 0 && code != E_IM902) {
    LOG(LOG_ERR, "SS_GetRsltSet: Could not fill dataset cache");
    return code;
  }
  // -1 says no window is loaded yet, so the first read must fetch one from the spilled files.
  if (ss->cache.mode == DSC_SPILLED) ss->windowStart = -1;
  if (rowCount) *rowCount = static_cast<int32_t>(total);  // the fill refuses more than int32 rows
  return code;
}

int SS_ReadRows(StaticSet *ss, int32_t first, int32_t n, Dataset *into) {
  if (!ss || !into) return E_S1000;
  const bool sequential = first < 0;
  // A sequential read after the end mark, or a request for no rows, empties into and still returns
  // 0.
  if ((sequential && ss->nextRow == -2) || n <= 0) {
    DatasetFree(into);
    return 0;
  }
  const int32_t start = sequential ? ss->nextRow : first;
  // Past the stored rows there is nothing to read: an empty delivery, not a
  // failed window read.
  if (ss->cache.mode == DSC_SPILLED && start >= DSC_StoredRows(&ss->cache)) {
    DatasetFree(into);
    if (sequential) ss->nextRow = -2;
    return 0;
  }
  if (int code = DSC_WindowGet(&ss->cache, start, n, &ss->windowStart, ss->window.get())) {
    DatasetFree(into);
    return code;
  }
  // from is start's offset inside the window (a negative windowStart counts as 0). Example:
  // windowStart 100, start 130, a window of 50 rows and n 40 give from 30 and m = 50 - 30 = 20
  // rows copied.
  const int64_t from = int64_t{start} - (ss->windowStart < 0 ? 0 : ss->windowStart);
  int64_t m = from >= 0 ? int64_t{ss->window->rows} - from : 0;
  if (m < 0) m = 0;
  if (m > n) m = n;
  int code = DatasetLayoutAs(into, ss->window.get(), static_cast<int32_t>(m));
  for (int32_t i = 0; code == 0 && i < m; ++i)
    code = DatasetRowCopy(into, ss->window.get(), static_cast<uint32_t>(i), static_cast<uint32_t>(from + i), 0);
  if (code != 0) {
    DatasetFree(into);
    return code;
  }
  // A sequential read that got fewer rows than asked marks the end with -2. An explicit read
  // leaves nextRow at its own first row, not past the rows it read.
  if (sequential)
    ss->nextRow = m == n ? start + n : -2;
  else
    ss->nextRow = start;
  return 0;
}

int SS_AppendRows(StaticSet *ss, Dataset *rows) {
  if (!ss || !rows) return E_S1000;
  return DSC_Append(&ss->cache, ss->window.get(), rows);
}

int SS_GetRowset(StaticSet *ss, int32_t first, int32_t n, DatasetPtr *out) {
  if (!ss || !out) return E_S1000;
  // A Dataset the caller already holds is read into directly; on failure SS_ReadRows has emptied
  // it, but it stays with the caller.
  if (*out) return SS_ReadRows(ss, first, n, out->get());
  // A Dataset made here goes to the caller only with the rows read into it.
  DatasetPtr made = DatasetPtr::New();
  if (!made) return E_S1001;
  if (int code = SS_ReadRows(ss, first, n, made.get())) return code;
  *out = std::move(made);
  return 0;
}
