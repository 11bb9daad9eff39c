// The data exchange services the front end relies on that belong to no one
// record implementation: the rowset release and the block size of a fetch.
#include "odbc/data/services.h"

#include <cstdlib>

#include "odbc/apirec.h"
#include "odbc/dataset.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"

// ---------------------------------------------------------------------------

void RowsetFree(Rowset **rowset) {
  Rowset *r = *rowset;
  *rowset = nullptr;
  if (!r) return;
  if (r->rows) {
    DatasetFree(r->rows);
    free(r->rows);
  }
  free(r->status);
  free(r->bookmarks);
  free(r);
}

int RowsPerBlock(const ColDesc *descs, uint16_t count) {
  if (count == 0 || !descs) return 0;
  uint64_t row = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const ColDesc &d = descs[i];
    switch (d.valueType) {
      case VT_NONE:
      case VT_BIT:
      case VT_STINYINT:
      case VT_UTINYINT:
        row += 3;
        break;
      case VT_SSHORT:
      case VT_USHORT:
        row += 4;
        break;
      case VT_SLONG:
      case VT_ULONG:
      case VT_FLOAT:
        row += 6;
        break;
      case VT_DOUBLE:
        row += 10;
        break;
      case VT_DATE:
      case VT_TIME:
        row += 8;
        break;
      case VT_CHAR:
      case VT_BINARY:
        row += static_cast<uint64_t>(d.octetLength) + 2;
        break;
      case VT_WCHAR:
        row += 2 * static_cast<uint64_t>(d.octetLength) + 2;
        break;
      default:
        row += 18;
        break;
    }
  }
  // A row wider than 65535 bytes still needs blocks of one row: a block of
  // none would never fetch anything.
  uint64_t rows = 65535 / row;
  return rows == 0 ? 1 : static_cast<int>(rows);
}
