// Block fetch, SQLFetch, SQLFetchScroll, SQLExtendedFetch and the rowset
// fill.
#include "odbc/data/fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "odbc/connattr.h"
#include "odbc/data/cellcopy.h"
#include "odbc/data/ctype.h"
#include "odbc/data/getdata.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/desc.h"
#include "odbc/drvops.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"
#include "odbc/valuetype.h"
#include "scrs/sc_s.h"
#include "util/utf.h"

namespace {

SQLRETURN Fail(Stmt *stmt, int32_t code) {
  stmt->pending = code;
  return SQL_ERROR;
}

// The result columns, described once per result set. A statement without
// any (not a query) has no cursor to fetch from.
bool Describe(Stmt *stmt) {
  if (StmtDescribe(stmt) && stmt->resultCount > 0) return true;
  if (stmt->pending == 0) stmt->pending = E_24000;
  return false;
}

// Also after a bound column's conversion: what the bound buffer took is no
// part of SQLGetData's reading, which starts the cell afresh.
void ResetContinuation(Stmt *stmt) {
  stmt->getData.column = 0;
  stmt->getData.row = 0;
}

// A column whose data pointer a descriptor field cleared is unbound: a fetch
// leaves it alone.
bool Unbound(const BoundCol *bc) { return bc->bind.data == nullptr; }

// Whether the application bound column 0, the bookmark.
bool BookmarkBound(const Stmt *stmt) {
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next)
    if (bc->bind.column == 0 && !Unbound(bc)) return true;
  return false;
}

// A result code as a record of its own on the statement.
void PostCode(Stmt *stmt, int code) {
  const SqlStateRow *row = SqlStateLookup(code);
  if (!row) return;
  char text[160];
  snprintf(text, sizeof text, "[Driver]%s[SQLSTATE:%s]", row->message, row->state);
  StmtAddMsg(stmt, text, 0);
}

// The warnings the cells of one fetch leave (a text cut, 01004, and a
// fraction dropped, 01S07, say): one kind stays the pending code; two kinds
// become records of their own, each once, in ODBC's order of records: by
// row, then by column (the bound columns are met in the order they were
// bound).
struct CellWarnings {
  struct Seen {
    int code;
    uint32_t row;
    uint16_t column;
  };
  Seen seen[4] = {};
  int count = 0;
  void Note(const Stmt *stmt, SQLRETURN rc, uint32_t row, uint16_t column) {
    const int code = stmt->pending;
    if (rc != SQL_SUCCESS_WITH_INFO || code == 0 || code == E_IM902) return;
    for (int i = 0; i < count; ++i)
      if (seen[i].code == code) {
        if (seen[i].row == row && seen[i].column > column) seen[i].column = column;
        return;
      }
    if (count < static_cast<int>(std::size(seen))) seen[count++] = {code, row, column};
  }
  void Post(Stmt *stmt) {
    if (count < 2) return;
    const auto before = [](const Seen &a, const Seen &b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && before(seen[j], seen[j - 1]); --j) std::swap(seen[j], seen[j - 1]);
    for (int i = 0; i < count; ++i) PostCode(stmt, seen[i].code);
    // Posted: what stays pending only marks the call, and a record posted
    // beside the fill (01S06) does not post the last of them again.
    stmt->pending = E_IM902;
  }
};

// Converts the bound columns of one row of the fetch block.
SQLRETURN ConvertBlockRow(Stmt *stmt, bool skipBookmark) {
  SQLRETURN result = SQL_SUCCESS;
  CellWarnings warnings;
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    if (Unbound(bc)) continue;
    // SQL_COLUMN_IGNORE in a length marks a value SetPos and the bulk
    // operations leave out, never one a fetch skips: a fetch writes every
    // bound column and its length.
    if (skipBookmark && bc->bind.column == 0) continue;
    // Decided per row: a single row has no block to settle it for.
    const ColumnCopy copy = GetColumnCopy(stmt, &bc->bind, &stmt->fetched);
    SQLRETURN rc = GetColumnCopied(stmt, stmt->rowsInBlock, &bc->bind, &stmt->fetched, copy);
    warnings.Note(stmt, rc, 0, bc->bind.column);
    if (rc != SQL_SUCCESS) result = rc;
    if (rc == SQL_ERROR) break;
  }
  if (result != SQL_ERROR) warnings.Post(stmt);
  ResetContinuation(stmt);
  return result;
}

// The distance in bytes between two rows' values of a column bound
// column-wise: a fixed-size C type is as long as its type, whatever buffer
// length came with it.
uint64_t ValueStride(Stmt *stmt, const ColumnBinding &b) {
  int16_t cType = b.cType;
  if (cType == SQL_C_DEFAULT || cType == SQL_ARD_TYPE) cType = GetColumnCType(stmt, b.column, cType);
  if (b.column == 0) return b.bufferLength;
  const SQLLEN size = CTypeSize(cType);
  return size > 0 ? static_cast<uint64_t>(size) : b.bufferLength;
}

template <class T>
T *Advance(T *p, uint64_t bytes) {
  return p ? reinterpret_cast<T *>(reinterpret_cast<char *>(p) + bytes) : nullptr;
}

// A 64-bit offset as the cursor layer takes it: far offsets stay far.
int32_t ClampOffset(int64_t offset) {
  if (offset > INT32_MAX) return INT32_MAX;
  if (offset < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(offset);
}

// The most bytes of long values whose storage a statement keeps once its
// rows are gone.
constexpr uint64_t kKeptLongBytes = uint64_t{256} << 20;

// Bytes the long values of a block's storage take.
uint64_t LongBytes(const Dataset &ds) {
  uint64_t bytes = 0;
  for (uint16_t c = 0; c < ds.columns && ds.cols; ++c) {
    const DatasetCol &col = ds.cols[c];
    if (!VtIsLong(col.type) || !col.values) continue;
    for (int32_t r = 0; r < ds.capacity; ++r) {
      LongValue lv;
      memcpy(&lv, col.values + static_cast<size_t>(r) * col.size, sizeof lv);
      if (lv.buffer) bytes += col.type == VT_LONGWCHAR ? 2 * uint64_t{lv.length} : lv.length;
    }
  }
  return bytes;
}

// After a row converted from no pending code: the code held before comes
// back unless the row left a warning of its own. A database warning met on
// the way is posted already and only marks the call (E_IM902 where nothing
// else is pending), so an earlier code outranks it, as it would have had the
// row started from it.
void RestorePending(Stmt *stmt, int before) {
  if (stmt->pending == 0 || (stmt->pending == E_IM902 && before != 0)) stmt->pending = before;
}

// A row whose values came with a warning (a cut, a fraction dropped) is
// fetched with information; ODBC 2 applications know no such status.
void MarkRowWarned(const Stmt *stmt, uint16_t *status) {
  if (*status != SQL_ROW_SUCCESS) return;
  if (StmtOdbcVersion(stmt) == 2) return;
  *status = SQL_ROW_SUCCESS_WITH_INFO;
}

// A quick column of a rowset fill: its cells and their copy; its binding
// (its buffers those of the first row) and the rows, for a build that
// checks itself.
struct FillColumn {
  const DatasetCol *col;
  ColumnCopy copy;
  const ColumnBinding *b;
  const Dataset *ds;
};

// The fill's copy of one cell of a quick column: true when it is copied
// (*rc its result), false when the column's copy takes it.
template <uint8_t kKind>
[[gnu::always_inline]] inline bool FillCopy(Stmt *stmt, const FillColumn &fc, uint32_t row, const CellTarget &t,
                                            SQLRETURN *rc) {
  static_assert(CopiedInOneReading(kKind), "the fill copies the kinds of one reading");
  // The same copy whichever name of its C type the column's is.
  constexpr int16_t cType = CopyCType(kKind);
  const DatasetCol &col = *fc.col;
  const int16_t indicator = col.indicators[row];
  if (indicator == kIndNull || indicator == kIndDeferred || indicator == kIndCut) return false;
#ifdef KVD_CHECK_ROADS
  ColumnBinding at = *fc.b;
  at.data = t.data;
  at.lengthPtr = t.length;
  at.indicatorPtr = t.indicator;
  RoadCheck check(stmt, row, at, fc.ds, ROAD_FILL);
#endif
  const unsigned char *elem = col.values + static_cast<size_t>(row) * col.size;
  int quick;
  if constexpr (kKind == kCopyWhole || kKind == kCopyScaled) {
    quick = QuickCopy<kKind>(stmt, elem, col.size, 0, cType, t, false, [](SQLRETURN) {});
  } else {
    // A cut reported earlier in the row stays its warning.
    const uint32_t len = CopyValueBytes(fc.copy.prefix, fc.copy.maxUnits, CopyUnit(kKind), elem, col.size);
    quick = QuickCopy<kKind>(stmt, elem + fc.copy.prefix, len, 0, cType, t, stmt->pending == E_01004,
                             [](SQLRETURN) {});
  }
  if (quick == kNotQuick) return false;
#ifdef KVD_CHECK_ROADS
  check.Check(quick);
#endif
  *rc = static_cast<SQLRETURN>(quick);
  return true;
}

// FillCopy of a row converted whole, its column's copier told at run time.
inline bool FillCopyOf(Stmt *stmt, uint8_t kind, const FillColumn &fc, uint32_t row, const CellTarget &t,
                       SQLRETURN *rc) {
  switch (kind) {
    case kCopyWhole: return FillCopy<kCopyWhole>(stmt, fc, row, t, rc);
    case kCopyScaled: return FillCopy<kCopyScaled>(stmt, fc, row, t, rc);
    case kCopyText: return FillCopy<kCopyText>(stmt, fc, row, t, rc);
    case kCopyWideText: return FillCopy<kCopyWideText>(stmt, fc, row, t, rc);
    case kCopyWideNarrow: return FillCopy<kCopyWideNarrow>(stmt, fc, row, t, rc);
    default: return false;
  }
}

// One quick column's cells of the plain rows of a rowset fill, its reading
// and buffers held in locals for all its rows (the writes to the
// application's buffers could otherwise be any of them); a row with a cell
// that is not quick stops being plain. Rows start at first, plain[0].
struct ColumnRows {
  const DatasetCol *col;
  ColumnCopy copy;
  char *data;
  uint64_t stride;
  char *lengths;
  char *indicators;
  uint64_t lengthStride;
  uint64_t bufferLength;
  const ColumnBinding *b;
  const Dataset *ds;
};

template <uint8_t kKind>
void FillColumnRows(Stmt *stmt, const ColumnRows cr, uint32_t first, uint32_t end, uint8_t *plain) {
  const DatasetCol col = *cr.col;
  const FillColumn fc{&col, cr.copy, cr.b, cr.ds};
  char *const data = cr.data;
  char *const lengths = cr.lengths;
  char *const indicators = cr.indicators;
  const uint64_t stride = cr.stride, lengthStride = cr.lengthStride, bufferLength = cr.bufferLength;
  for (uint32_t r = first; r < end; ++r) {
    if (!plain[r - first]) continue;
    auto *lengthPtr = lengths ? reinterpret_cast<int64_t *>(lengths + r * lengthStride) : nullptr;
    auto *indicatorPtr = indicators ? reinterpret_cast<int64_t *>(indicators + r * lengthStride) : nullptr;
    SQLRETURN rc;
    const CellTarget t{reinterpret_cast<unsigned char *>(data + r * stride), bufferLength, lengthPtr, indicatorPtr};
    if (!FillCopy<kKind>(stmt, fc, r, t, &rc)) plain[r - first] = 0;
  }
}

}  // namespace

int FreeFetchedRows(Stmt *stmt, bool resultEnds) {
  // The rows go. A block of long values keeps its storage (up to
  // kKeptLongBytes of them) until the next fetch of this result or the next
  // execution's hands it down to the agent (as FetchBlock does), which reads
  // long values again into memory in use rather than fresh pages, a fault
  // each 4 KiB; StmtDelete frees what is left.
  StmtBlockRenewed(stmt);
  const uint64_t longBytes = LongBytes(stmt->fetched);
  if (longBytes == 0 || longBytes > kKeptLongBytes)
    DatasetFree(&stmt->fetched);
  else
    stmt->fetched.rows = 0;
  scs_FreeRowset(&stmt->cursor, resultEnds);
  // The rows are gone: so is what a continuation kept of them.
  FreeColumnPiece(&stmt->getData);
  stmt->getData = GetDataContinuation{};
  stmt->rowsInBlock = 0;
  return 0;
}

void BindOffsetRefresh(Stmt *stmt) {
  Desc *ard = stmt->ard;
  if (!ard || !ard->bindOffset) return;
  const int64_t offset = *ard->bindOffset;
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    if (bc->bind.column > ard->count) continue;
    const DescRecord *rec = DescGetRec(ard, bc->bind.column);
    if (!rec) continue;
    if (rec->dataPtr) bc->bind.data = static_cast<char *>(rec->dataPtr) + offset;
    if (rec->octetLengthPtr)
      bc->bind.lengthPtr = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(rec->octetLengthPtr) + offset);
    if (rec->indicatorPtr)
      bc->bind.indicatorPtr = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(rec->indicatorPtr) + offset);
  }
}

void NarrowTextHint(const Stmt *stmt, FetchHints *hints) {
  // The ANSI driver's text is narrow anyway.
  if (!DriverIsUnicode()) return;
  uint64_t narrow[4];
  for (size_t k = 0; k < std::size(narrow); ++k) narrow[k] = stmt->readChar[k] & ~stmt->readOther[k];
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    const uint32_t i = bc->bind.column - 1u;
    if (i >= 256 || !bc->bind.data) continue;
    const uint64_t bit = uint64_t{1} << (i % 64);
    // A buffer with room for any one character and the terminator gets the
    // same bytes from either cell: the whole characters that fit.
    if (bc->bind.cType == SQL_C_CHAR && bc->bind.bufferLength >= 5)
      narrow[i / 64] |= bit;
    else
      narrow[i / 64] &= ~bit;
  }
  memcpy(hints->narrowText, narrow, sizeof narrow);
}

SQLRETURN FetchBlock(Stmt *stmt) {
  if (!Describe(stmt)) return SQL_ERROR;
  // The last block's rows go; its storage goes down with the call, for the
  // agent to lay the next block out in when it can (a layer that does not
  // touch it leaves no rows).
  StmtBlockRenewed(stmt);
  scs_FreeRowset(&stmt->cursor, false);
  FreeColumnPiece(&stmt->getData);
  stmt->getData = GetDataContinuation{};
  stmt->rowsInBlock = 0;
  stmt->fetched.rows = 0;
  FetchHints hints{};
  NarrowTextHint(stmt, &hints);
  int32_t code = DrvCall<&DrvOps::DRV_Fetch>(stmt->drv, stmt->agentCursor, stmt->rowsPerBlock, &stmt->fetched, &hints);
  if (code != 0 && code != E_IM902 && code != E_IM500) DatasetFree(&stmt->fetched);
  stmt->pending = code;
  // 74: the rows came with the database's warning: its records go with the
  // call, which succeeds with information.
  if (code == E_IM902) {
    StmtGetAgentMsgs(stmt);
    return SQL_SUCCESS_WITH_INFO;
  }
  // 183: the rows came, and a failover completed on the way; the code stays
  // pending for the call to report.
  return code == 0 || code == E_IM500 ? SQL_SUCCESS : SQL_ERROR;
}

// A statement only prepared, or executed and still waiting for its
// data-at-execution values, has no result to fetch from: the agent's cursor
// is not executed (or holds an earlier execute's rows).
static bool HoldsResult(const Stmt *stmt) {
  return stmt->state == STMT_PREPARED && (stmt->flags & STMTF_RESULT_OPEN);
}

// Makes sure the block holds a row to hand out: SQL_SUCCESS (with
// information when the block came with a warning), SQL_NO_DATA at the end,
// SQL_ERROR with the agent's messages.
static SQLRETURN NeedBlockRow(Stmt *stmt) {
  if (stmt->rowsInBlock < stmt->fetched.rows) return SQL_SUCCESS;
  const SQLRETURN got = FetchBlock(stmt);
  if (!SQL_SUCCEEDED(got)) {
    StmtGetAgentMsgs(stmt);
    return SQL_ERROR;
  }
  return stmt->fetched.rows == 0 ? SQL_NO_DATA : got;
}

// The row's own result, made a success with information by the block's warning.
static SQLRETURN WithBlockWarning(SQLRETURN need, SQLRETURN row) {
  return need == SQL_SUCCESS_WITH_INFO && row == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : row;
}

SQLRETURN FetchNextRow(Stmt *stmt) {
  if (!HoldsResult(stmt)) return Fail(stmt, E_S1010);
  BindOffsetRefresh(stmt);
  const SQLRETURN need = NeedBlockRow(stmt);
  if (!SQL_SUCCEEDED(need)) return need;
  ResetContinuation(stmt);
  SQLRETURN result = ConvertBlockRow(stmt, false);
  // The row is used up, also when a column failed.
  ++stmt->rowsInBlock;
  ++stmt->rowNumber;
  return WithBlockWarning(need, result);
}

SQLRETURN FetchOneRow(Stmt *stmt) {
  if (stmt->ard && stmt->ard->bindOffset) BindOffsetRefresh(stmt);
  uint16_t *statuses = stmt->ird ? stmt->ird->arrayStatus : nullptr;
  SQLRETURN need = SQL_SUCCESS;
  if (stmt->rowsInBlock >= stmt->fetched.rows) [[unlikely]] {
    // No row until the next block brings one (a row in hand is told below).
    if (statuses) statuses[0] = SQL_ROW_NOROW;
    if (stmt->rowsFetched) *stmt->rowsFetched = 0;
    need = NeedBlockRow(stmt);
    if (!SQL_SUCCEEDED(need)) return need;
  }
  ResetContinuation(stmt);
  if (statuses) statuses[0] = SQL_ROW_SUCCESS;
  if (stmt->rowsFetched) *stmt->rowsFetched = 1;
  ++stmt->rowNumber;
  // SQLGetData alone (no bound column) is the common reader of single rows.
  SQLRETURN result = stmt->cursor.retrieveData && stmt->boundCols ? ConvertBlockRow(stmt, true) : SQL_SUCCESS;
  // The block's own warning is the call's, not the row's.
  if (statuses && result == SQL_SUCCESS_WITH_INFO) MarkRowWarned(stmt, &statuses[0]);
  ++stmt->rowsInBlock;
  return WithBlockWarning(need, result);
}

SQLRETURN StmtFetchScroll(Stmt *stmt, uint16_t orientation, int64_t offset) {
  if (!HoldsResult(stmt)) return Fail(stmt, E_S1010);
  const ScsCursor &cur = stmt->cursor;
  if (cur.cursorType == SCS_FORWARD_ONLY) {
    if (orientation != SQL_FETCH_NEXT) return Fail(stmt, E_S1106);
    if (cur.rowsetSize == 1) return FetchOneRow(stmt);
  }
  uint64_t local = 0;
  uint64_t *fetched = stmt->rowsFetched ? stmt->rowsFetched : &local;
  // Without a row status array of the application the rows need none: the
  // fill writes statuses only where there is an array.
  uint16_t *statuses = stmt->ird ? stmt->ird->arrayStatus : nullptr;
  if (orientation == SQL_FETCH_BOOKMARK && stmt->fetchBookmark) {
    int32_t bookmark;
    memcpy(&bookmark, stmt->fetchBookmark, sizeof bookmark);
    offset += bookmark;
  }
  SQLRETURN rc = StmtExtendedFetch(stmt, orientation, offset, fetched, statuses);
  if (stmt->cursor.cursorType == SCS_FORWARD_ONLY && SQL_SUCCEEDED(rc))
    stmt->rowNumber += static_cast<int64_t>(*fetched);
  return rc;
}

namespace {

// A warning of the fetch beside those the rowset fill left (a pending code
// or messages): the pending one becomes a record of its own first.
void PostBesideFill(Stmt *stmt, int code) {
  if (stmt->pending != 0 && stmt->pending != E_IM902) PostCode(stmt, stmt->pending);
  PostCode(stmt, code);
}

}  // namespace

SQLRETURN StmtExtendedFetch(Stmt *stmt, uint16_t orientation, int64_t offset, uint64_t *rowsFetched,
                            uint16_t *statuses) {
  ScsCursor &cur = stmt->cursor;
  if (!StmtConnLoad(stmt)->cn_hasScrlCurs) return Fail(stmt, E_IM001);
  BindOffsetRefresh(stmt);
  cur.fetchStatus = statuses;
  const bool mixed = cur.cursorType == SCS_KEYSET && cur.keysetSize != 0;
  if (stmt->paramsetSize > 1 && orientation != SQL_FETCH_NEXT && cur.cursorType != SCS_FORWARD_ONLY)
    return Fail(stmt, E_IM917);
  if (cur.cursorType == SCS_FORWARD_ONLY && orientation != SQL_FETCH_NEXT) return Fail(stmt, E_S1106);
  if ((cur.cursorType == SCS_DYNAMIC || mixed) &&
      (orientation == SQL_FETCH_ABSOLUTE || orientation == SQL_FETCH_BOOKMARK))
    return Fail(stmt, E_S1106);
  if (mixed && cur.keysetSize < cur.rowsetSize) return Fail(stmt, E_S1107);
  // Their rows have no bookmarks: refused before the cursor moves, so that
  // no buffer of the rowset is written.
  if ((cur.cursorType == SCS_DYNAMIC || mixed) && BookmarkBound(stmt)) return Fail(stmt, E_S1C00);
  if (orientation == SQL_FETCH_ABSOLUTE && offset == 0) {
    scs_SetRowPosition(&cur, SCS_BEFORE_FIRST);
    return SQL_NO_DATA;
  }
  if (stmt->state != STMT_PREPARED) return Fail(stmt, E_24000);
  if (!HoldsResult(stmt)) return Fail(stmt, E_S1010);
  if (!Describe(stmt)) return SQL_ERROR;
  // The rows go; the last rowset's storage stays for the next to reuse.
  Rowset *last = cur.rowset;
  cur.rowset = nullptr;
  FreeFetchedRows(stmt, false);
  cur.spareRowset = last;

  uint32_t rows = 0;
  int code = scs_ScrollFetch(&cur, orientation, ClampOffset(offset), &rows);
  if (code == E_IM907) return SQL_NO_DATA;
  // 01S06: the rowset was asked for before the first row and starts there.
  if (code != 0 && code != E_IM902 && code != E_01S06) return Fail(stmt, code);
  if (rowsFetched) *rowsFetched = rows;
  const SQLRETURN filled = RowsetFill(stmt, statuses, 0, -1);
  // The rowset came with the database's warning (its records are on the
  // statement already), or with the cursor's: a success carries it.
  if (code != 0 && filled == SQL_SUCCESS) {
    stmt->pending = code;
    return SQL_SUCCESS_WITH_INFO;
  }
  // The rowset's place and its values both warn: each has its record.
  if (code == E_01S06 && filled == SQL_SUCCESS_WITH_INFO) PostBesideFill(stmt, E_01S06);
  return filled;
}

SQLRETURN RowsetFill(Stmt *stmt, uint16_t *statuses, uint32_t startRow, int mode) {
  ScsCursor &cur = stmt->cursor;
  const Rowset *rowset = cur.rowset;
  const Dataset *ds = rowset ? rowset->rows : nullptr;
  const uint64_t bindType = static_cast<uint32_t>(stmt->bindType);
  const uint16_t *operations = stmt->ard ? stmt->ard->arrayStatus : nullptr;

  // The size of a SQL_C_DEFAULT binding is the size of the type it resolves
  // to; the bound column keeps it, so that its rows are that far apart.
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next)
    if (bc->bind.cType == SQL_C_DEFAULT && bc->bind.bufferLength == 0)
      bc->bind.bufferLength = static_cast<uint64_t>(CTypeSize(GetColumnCType(stmt, bc->bind.column, SQL_C_DEFAULT)));

  // What every row does with a column is decided once for the fill (the
  // stride of a column-wise bound column's values at its first row, as the
  // description it may need is read then).
  constexpr uint64_t kNoStride = UINT64_MAX;
  struct ColumnFill {
    const BoundCol *bc;
    uint64_t stride;
    bool bookmark;
    // The kind the fill copies itself (CopiedInOneReading), else none: any
    // cell it does not take whole (NULL, cut, deferred, out of range, too
    // long for its buffer) goes to the column's copier, from its start.
    uint8_t quick;
    ColumnCopy copy;
    ColumnCopier copier;
    const DatasetCol *col;  // a quick column's cells
  };
  ColumnFill local[16];
  std::vector<ColumnFill> more;
  ColumnFill *fills = local;
  size_t columns = 0;
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next) ++columns;
  if (columns > std::size(local)) {
    more.resize(columns);
    fills = more.data();
  }
  columns = 0;
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    if (Unbound(bc)) continue;
    const ColumnBinding &b = bc->bind;
    // The bookmark goes to the application whatever the row's status and
    // the retrieve-data option.
    const ColumnCopy copy = GetColumnCopy(stmt, &b, ds);
    fills[columns++] = {bc,
                        bindType != 0 ? bindType : kNoStride,
                        b.column == 0 && (b.cType == SQL_C_UBIGINT || b.cType == SQL_C_BINARY),
                        CopiedInOneReading(copy.kind) && !TraceIsOn() ? copy.kind : uint8_t{kCopyGetColumn},
                        copy,
                        GetColumnCopier(copy),
                        copy.kind != kCopyGetColumn ? &ds->cols[b.column - 1] : nullptr};
  }

  // The rowset's own size: a refresh after the application set another
  // size fills the rows the fetch returned, no more.
  uint32_t first = 0;
  const int32_t size = rowset ? rowset->count : cur.rowsetSize;
  uint32_t end = size > 0 ? static_cast<uint32_t>(size) : 0;
  if (startRow != 0) {
    first = startRow - 1;
    end = startRow;
  }
  SQLRETURN result = SQL_SUCCESS;
  CellWarnings warnings;
  uint32_t processed = 0, errors = 0;
  // Lengths and indicators row-wise with the rows, else one array each.
  const uint64_t lengthStride = bindType != 0 ? bindType : sizeof(int64_t);
  // SQLGetData reads no cell of the rowset on from where an earlier reading
  // or a bound copy stopped. Once before the fill and once after it is
  // enough: within the fill each cell is another column's or another row's,
  // which a copy never takes for the continuation of the one before.
  ResetContinuation(stmt);
  const GetDataContinuation &g = stmt->getData;
  const uint32_t dsRows = ds && ds->rows > 0 ? static_cast<uint32_t>(ds->rows) : 0;

  // Where every column is quick, the plain rows (values retrieved, status a
  // success, not ignored) are copied a column at a time first, each column's
  // reading and buffers at hand for all its rows; a row with a cell that is
  // not quick is marked, and the row loop below converts it whole, in its
  // order, as every row of another rowset. A row so copied needs only its
  // status there: its cells answer SQL_SUCCESS and leave nothing pending.
  // (Only a rowset that fails can tell the order: ODBC leaves its buffers
  // undefined.)
  bool byColumn = columns > 0 && cur.retrieveData && ds && rowset && rowset->status && !g.pieceOwned && first < end;
  for (size_t c = 0; byColumn && c < columns; ++c) byColumn = fills[c].quick != kCopyGetColumn;
  uint8_t plainLocal[1024];
  std::vector<uint8_t> plainMore;
  uint8_t *plain = plainLocal;  // by row from first: 1 once all its cells are copied
  if (byColumn) {
    const uint32_t n = end - first;
    if (n > std::size(plainLocal)) {
      plainMore.resize(n);
      plain = plainMore.data();
    }
    const auto count = static_cast<uint32_t>(rowset->count);
    for (uint32_t r = first; r < end; ++r)
      plain[r - first] = r < dsRows && r < count && rowset->status[r] == SQL_ROW_SUCCESS &&
                         !(mode != -1 && operations && operations[r] == SQL_ROW_IGNORE);
    for (size_t c = 0; c < columns; ++c) {
      ColumnFill &f = fills[c];
      const ColumnBinding &b = f.bc->bind;
      if (f.stride == kNoStride) f.stride = ValueStride(stmt, b);
      const ColumnRows cr = {f.col,
                             f.copy,
                             static_cast<char *>(b.data),
                             f.stride,
                             reinterpret_cast<char *>(b.lengthPtr),
                             reinterpret_cast<char *>(b.indicatorPtr),
                             lengthStride,
                             b.bufferLength,
                             &b,
                             ds};
      switch (f.quick) {
        case kCopyWhole: FillColumnRows<kCopyWhole>(stmt, cr, first, end, plain); break;
        case kCopyScaled: FillColumnRows<kCopyScaled>(stmt, cr, first, end, plain); break;
        case kCopyText: FillColumnRows<kCopyText>(stmt, cr, first, end, plain); break;
        case kCopyWideNarrow: FillColumnRows<kCopyWideNarrow>(stmt, cr, first, end, plain); break;
        default: FillColumnRows<kCopyWideText>(stmt, cr, first, end, plain); break;
      }
    }
  }

  for (uint32_t r = first; r < end; ++r) {
    if (byColumn && plain[r - first]) {
      if (statuses) statuses[r] = SQL_ROW_SUCCESS;
      ++processed;
      continue;
    }
    if (mode != -1 && operations && operations[r] == SQL_ROW_IGNORE) continue;
    // Rows past the rowset the layer made (a rowset size changed since) are
    // rows that did not come.
    const int status = rowset && r >= static_cast<uint32_t>(rowset->count)
                           ? SQL_ROW_NOROW
                           : scs_GetRowStatus(rowset, static_cast<int32_t>(r + 1));
    if (statuses) statuses[r] = static_cast<uint16_t>(status);
    if (status == SQL_ROW_NOROW) continue;
    ++processed;
    if (status == SQL_ROW_ERROR) {
      ++errors;
      result = SQL_SUCCESS_WITH_INFO;
      stmt->pending = E_S1000;
      continue;
    }
    const bool skipValues = status == SQL_ROW_DELETED || !cur.retrieveData;
    // A conversion's warning stays pending for the rest of the call, and
    // the copies answer with information while it does: the row's own
    // warnings are told from a clean start, and the call keeps the last one.
    const int pendingBefore = stmt->pending;
    stmt->pending = 0;
    bool rowWarned = false;
    for (size_t c = 0; c < columns; ++c) {
      ColumnFill &f = fills[c];
      if (skipValues && !f.bookmark) continue;
      const ColumnBinding &b = f.bc->bind;
      if (f.stride == kNoStride) f.stride = ValueStride(stmt, b);
      void *data = Advance(b.data, r * f.stride);
      int64_t *lengthPtr = Advance(b.lengthPtr, r * lengthStride);
      int64_t *indicatorPtr = Advance(b.indicatorPtr, r * lengthStride);
      SQLRETURN rc;
      // The copier's own tests of the continuation and the row, then the cell's.
      if (f.quick == kCopyGetColumn || r >= dsRows || g.pieceOwned || (g.column == b.column && g.row == r + 1) ||
          !FillCopyOf(stmt, f.quick, FillColumn{f.col, f.copy, &b, ds}, r,
                      CellTarget{static_cast<unsigned char *>(data), b.bufferLength, lengthPtr, indicatorPtr}, &rc)) {
        ColumnBinding at = b;
        at.data = data;
        at.lengthPtr = lengthPtr;
        at.indicatorPtr = indicatorPtr;
        rc = f.copier(stmt, r, &at, ds, f.copy);
      }
      warnings.Note(stmt, rc, r, b.column);
      if (rc != SQL_SUCCESS) result = rc;
      if (rc == SQL_ERROR) {
        ResetContinuation(stmt);
        return SQL_ERROR;
      }
      if (rc == SQL_SUCCESS_WITH_INFO) rowWarned = true;
    }
    RestorePending(stmt, pendingBefore);
    if (mode == SQL_REFRESH && statuses && (statuses[r] == SQL_ROW_UPDATED || statuses[r] == SQL_ROW_ADDED))
      statuses[r] = SQL_ROW_SUCCESS;
    if (rowWarned && statuses) MarkRowWarned(stmt, &statuses[r]);
  }
  ResetContinuation(stmt);
  if (errors == 0) warnings.Post(stmt);
  if (processed > 0 && errors == processed && result == SQL_SUCCESS_WITH_INFO) return SQL_ERROR;
  return result;
}

void DropWarning01S01(DrvMsgList *list) {
  if (!list || list->count == 0 || !list->messages) return;
  char *&last = list->messages[list->count - 1];
  if (last && strstr(last, "[SQLSTATE:01S01]")) {
    free(last);
    last = nullptr;
    --list->count;
  }
}

SQLRETURN StmtFetch(Stmt *stmt) {
  if (StmtOdbcVersion(stmt) == 2) return FetchNextRow(stmt);
  // StmtFetchScroll's road for a forward-only rowset of one row, taken at once.
  if (HoldsResult(stmt) && stmt->cursor.cursorType == SCS_FORWARD_ONLY && stmt->cursor.rowsetSize == 1)
    return FetchOneRow(stmt);
  return StmtFetchScroll(stmt, SQL_FETCH_NEXT, 0);
}

SQLRETURN odbc_Fetch(void *object, const ApiArgs &) { return StmtFetch(static_cast<Stmt *>(object)); }

SQLRETURN odbc_FetchScroll(void *object, const ApiArgs &args) {
  return StmtFetchScroll(static_cast<Stmt *>(object), static_cast<uint16_t>(args.i16(0)), args.i64(1));
}

SQLRETURN odbc_ExtendedFetch(void *object, const ApiArgs &args) {
  return StmtExtendedFetch(static_cast<Stmt *>(object), args.u16(0), args.i64(1), args.ptr<uint64_t>(2),
                           args.ptr<uint16_t>(3));
}
