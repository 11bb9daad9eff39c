// The rowset of one scroll fetch.
#include "odbc/data/rowset.h"

#include <sqlext.h>

#include <cstdlib>

#include "odbc/dataset.h"
#include "odbc/sqlstate.h"

// The Dataset's contents are freed before the record that holds them; the count stays so that
// RowsetInit can reuse the record.
void RowsetClear(Rowset *rowset) {
  if (!rowset) return;
  if (rowset->rows) {
    DatasetFree(rowset->rows);
    free(rowset->rows);
    rowset->rows = nullptr;
  }
  free(rowset->status);
  rowset->status = nullptr;
  free(rowset->bookmarks);
  rowset->bookmarks = nullptr;
}

int RowsetKeepBookmarks(Rowset *rowset, const int32_t *bookmarks, int32_t n) {
  if (!rowset || !bookmarks || n < 0 || n > rowset->count) return E_S1000;
  // At least one entry is allocated, so a count of 0 still yields an array; with count 4 and n 2
  // the rows get {bookmarks[0], bookmarks[1], 0, 0}.
  auto *own = static_cast<int32_t *>(malloc(static_cast<size_t>(rowset->count > 0 ? rowset->count : 1) * sizeof(int32_t)));
  if (!own) return E_S1001;
  for (int32_t i = 0; i < rowset->count; ++i) own[i] = i < n ? bookmarks[i] : 0;
  free(rowset->bookmarks);
  rowset->bookmarks = own;
  return 0;
}

int RowsetInit(Rowset *rowset, int32_t n) {
  if (!rowset || n <= 0) return E_S1000;
  // The old contents go first: a later failure leaves the rowset cleared, with its previous count.
  RowsetClear(rowset);
  auto *status = static_cast<uint16_t *>(malloc(static_cast<size_t>(n) * sizeof(uint16_t)));
  if (!status) return E_S1001;
  DatasetPtr rows = DatasetPtr::New();
  if (!rows) {
    free(status);
    return E_S1001;
  }
  for (int32_t i = 0; i < n; ++i) status[i] = SQL_ROW_NOROW;
  // The Dataset starts with no columns.
  if (int code = DatasetInit(rows.get(), 0)) {
    free(status);
    return code;
  }
  rowset->status = status;
  // The Rowset is handed up the table as a plain record: it holds its rows
  // as a plain pointer, freed with it (RowsetFree).
  rowset->rows = rows.release();
  rowset->count = n;
  return 0;
}

int RowsetNew(Rowset **out, int32_t n) {
  if (!out || n <= 0) return E_S1000;
  auto *r = static_cast<Rowset *>(calloc(1, sizeof(Rowset)));
  if (!r) return E_S1001;
  // On failure RowsetFree releases the half-built record and nulls r, so *out keeps what it held.
  if (int code = RowsetInit(r, n)) {
    RowsetFree(&r);
    return code;
  }
  *out = r;
  return 0;
}
