#pragma once
// The static result set: a static cursor's snapshot of its result, read
// from the lower cursor once and served from then on in any direction. The
// rows live in a dataset cache (in memory, or spilled to private temporary
// files with a window of rows in memory). Row numbers here are 0-based.
#include <cstdint>

#include "odbc/dataset.h"
#include "scrs/dsc.h"

struct DrvObject;

struct StaticSet {
  DatasetPtr window;    // every row in memory mode, the current window after a spill
  int32_t windowStart;  // row of the window's first row; -1 after a spill until read
  int32_t nextRow;      // where a sequential read goes on; -2 once it reached the end
  DSC cache;
};

// An empty set in memory mode. 15 without an out pointer, 16 out of memory.
int SS_New(StaticSet **out);
// Empties the window, closes (and so deletes) the cache files, rewinds.
void SS_Close(StaticSet *ss);
void SS_Free(StaticSet **ss);
// Reads every row of the lower cursor; *rowCount gets their number. 74
// (IM902): read, with the database's warning waiting below.
int SS_GetRsltSet(StaticSet *ss, const DrvObject *lower, uint32_t cursor, int32_t *rowCount);
// Copies up to n rows from row first (-1: where the last sequential read
// stopped) into into, which is emptied first. A sequential read that has
// reached the end delivers nothing more; a read at an explicit row is not
// affected by that mark.
int SS_ReadRows(StaticSet *ss, int32_t first, int32_t n, Dataset *into);
// Appends rows (of the set's layout; their long values move) after the
// last row of the set, which reads them from then on: a row a static
// cursor adds. All or nothing (DSC_Append).
int SS_AppendRows(StaticSet *ss, Dataset *rows);
// SS_ReadRows into the Dataset *out holds, one made when it holds none (held
// only when the read succeeds).
int SS_GetRowset(StaticSet *ss, int32_t first, int32_t n, DatasetPtr *out);
