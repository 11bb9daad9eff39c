#pragma once
// The dynamic key fetch: a dynamic cursor (and a mixed one leaving its
// keyset) asks the database afresh, at every scroll, for the keys of the
// block it moves to: the cursor's SELECT with the key columns as its select
// list, in the cursor's order completed by the keys, restricted by the
// boundary predicate of keyquery.h to the rows beyond the block it holds.
// Rows others inserted or deleted since are thus seen.
#include <cstdint>

#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "scrs/keyquery.h"

struct KsDynFetch {
  const DrvObject *lower = nullptr;  // the table below the cursor layer
  DrvHandle aux = 0;                 // the lower cursor the key queries run on
  const char *sql = nullptr;         // the cursor's SELECT
  int noCatalogs = 0;
  // Keys, ORDER BY items, sort columns used and NULL collation; its bounds
  // are those of the block held (none before the first fetch).
  KsSortSpec sort;
  uint16_t maxOrderBy = 0;           // SQL_MAX_COLUMNS_IN_ORDER_BY, 0 none
  uint32_t keysetSize = 0;           // keys one fetch holds
  const Dataset *userParams = nullptr;  // the statement's own parameters, or none
  // Results (KS_DynFetchFree lets them go): the keys held in ascending
  // sort order (key columns only), the boundary rows of the block (key
  // columns, then the non-key sort columns), and one status per keyset
  // slot: 0 for a key held, 3 beyond.
  DatasetPtr keys;
  DatasetPtr bounds;
  // The keys held again with every sort column: a move from a row inside
  // the block starts at its sort values.
  DatasetPtr sortRows;
  int16_t *status = nullptr;
};

// Reads the keys of the block in the direction: KS_FIRST, KS_LAST, KS_NEXT,
// KS_PRIOR (from the block held) or KS_RELATIVE by offset rows from the
// held block's first row. 0; 74 (IM902) when read, and a lower call
// warned (its records wait on the aux cursor); 82 (IM907) when no key lies
// there (what was held stays); 15, 16, or an analysis or lower code. A large
// offset is read in bounded chunks, never cut to the 16 bits of one lower
// fetch.
int KS_FetchDynKeys(KsDynFetch *f, int direction, int32_t offset);
// The block that starts offset rows from the held block's first row, counted
// in the result as it stands now, as a dynamic cursor's RELATIVE counts:
// rows others inserted count, rows they deleted do not, and a held first
// row deleted since leaves its place to the row after it. A move back past
// the first row gives 85 (IM910) with *before the rows that stand before
// the held first row (what was held stays); otherwise *before is -1 and the
// codes are those of KS_FetchDynKeys. A move back by fewer rows than a block
// reads the keys on both sides of the held first row, in two statements.
int KS_FetchDynKeysFrom(KsDynFetch *f, int32_t offset, int64_t *before);
// The block that follows held key last (an index into the keys held), as
// the result stands now: a mixed cursor's NEXT from a rowset that ends
// inside its window. It starts after where the held row stands in the sort
// order, whether others deleted it since or not; rows others inserted after
// it come in. Codes as KS_FetchDynKeys.
int KS_FetchDynKeysAfter(KsDynFetch *f, uint32_t last);
// As KS_FetchDynKeysFrom, counted from held key row (an index into the keys
// held) instead of the block's first: a mixed cursor's move out of its
// window from a rowset that starts inside it.
int KS_FetchDynKeysFromRow(KsDynFetch *f, uint32_t row, int32_t offset, int64_t *before);
void KS_DynFetchFree(KsDynFetch *f);
