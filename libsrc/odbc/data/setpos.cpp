// SQLSetPos, SQLBulkOperations, their value Datasets and the
// data-at-execution dialogue of bound columns.
#include "odbc/data/setpos.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "odbc/connattr.h"
#include "odbc/data/appval.h"
#include "odbc/data/ctype.h"
#include "odbc/data/execute.h"
#include "odbc/data/fetch.h"
#include "odbc/data/getdata.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/desc.h"
#include "odbc/drvops.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "scrs/sc_s.h"
#include "util/utf.h"

namespace {

SQLRETURN Fail(Stmt *stmt, int32_t code) {
  stmt->pending = code;
  return SQL_ERROR;
}

// DRV_BulkOperations counts rows in 16 bits.
constexpr uint64_t kMaxSlotRows = 65535;

// ---- The application's rows ------------------------------------------------------------

// The rows an operation addresses: application rows first .. first+count-1,
// Dataset rows 0 .. count-1.
struct Rows {
  uint32_t first = 0;
  uint32_t count = 0;
  bool bulk = false;     // rows of the bound arrays: no row-operation entries, no rowset statuses
  uint16_t op = 0;
};

Rows BulkRows(const Stmt *stmt) {
  Rows r;
  r.bulk = true;
  r.count = static_cast<uint32_t>(std::min<uint64_t>(stmt->ard ? stmt->ard->arraySize : 1, UINT32_MAX));
  return r;
}

// The rows of the rowset an operation on row 0 covers. A rowset size set
// since the last fetch waits for the next one: the rows the application
// holds are those that fetch returned. An ADD has no fetched rows of its
// own: it takes the rows of the bound arrays, as the size now says.
uint32_t RowsetRows(const Stmt *stmt, uint16_t op) {
  const ScsCursor &cur = stmt->cursor;
  const int32_t n = op != SQL_ADD && cur.rowset ? cur.rowset->count : cur.rowsetSize;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

Rows SetPosRows(const Stmt *stmt, int64_t row, uint16_t op) {
  // SQLBulkOperations(SQL_ADD) takes the rows whole: the row operation
  // array is SQLSetPos's alone.
  if (op == SQL_ADD && stmt->bulkOp == SQL_ADD) {
    Rows r = BulkRows(stmt);
    r.op = op;
    return r;
  }
  Rows r;
  r.op = op;
  if (row > 0) {
    r.first = static_cast<uint32_t>(row - 1);
    r.count = 1;
  } else {
    r.count = RowsetRows(stmt, op);
  }
  return r;
}

// The status the rowset holds for application row k (0-based): rows past
// the rowset the layer made are rows without data.
int RowStatus(const Stmt *stmt, uint32_t k) {
  const Rowset *rs = stmt->cursor.rowset;
  if (!rs || static_cast<int64_t>(k) >= rs->count) return SQL_ROW_NOROW;
  return scs_GetRowStatus(rs, static_cast<int32_t>(k + 1));
}

bool AppIgnores(const Stmt *stmt, uint32_t k) {
  const uint16_t *ops = stmt->ard ? stmt->ard->arrayStatus : nullptr;
  return ops && ops[k] == SQL_ROW_IGNORE;
}

// Rows not acted on: those the application ignores, and for every operation
// but ADD those where the rowset has no row.
bool Skipped(const Stmt *stmt, const Rows &rows, uint32_t k) {
  if (rows.bulk) return false;
  if (AppIgnores(stmt, k)) return true;
  if (rows.op == SQL_ADD) return false;
  const int s = RowStatus(stmt, k);
  return s == SQL_ROW_NOROW || s == SQL_ROW_DELETED;
}

int16_t CTypeOf(Stmt *stmt, const BoundCol *bc) {
  int16_t t = bc->bind.cType;
  if (t == SQL_C_DEFAULT || t == SQL_ARD_TYPE) t = GetColumnCType(stmt, bc->bind.column, t);
  return t;
}

// Column-wise, rows of a fixed-size C type lie that size apart whatever
// buffer length came with the binding; others lie a buffer length apart.
uint64_t DataStride(Stmt *stmt, const BoundCol *bc) {
  if (stmt->bindType != 0) return static_cast<uint32_t>(stmt->bindType);
  const int16_t t = CTypeOf(stmt, bc);
  const SQLLEN size = IsVariableCType(t) ? 0 : CTypeSize(t);
  return size > 0 ? static_cast<uint64_t>(size) : bc->bind.bufferLength;
}

const unsigned char *DataAt(Stmt *stmt, const BoundCol *bc, uint64_t k) {
  return AppBufferAt(static_cast<const unsigned char *>(bc->bind.data), k * DataStride(stmt, bc));
}

const int64_t *LenAt(const Stmt *stmt, const int64_t *p, uint64_t k) {
  if (!p) return nullptr;
  return stmt->bindType != 0 ? AppBufferAt(p, k * static_cast<uint32_t>(stmt->bindType)) : p + k;
}

// What the application holds for one cell.
struct AppCell {
  bool null = false;
  bool columnIgnored = false;
  bool dataAtExec = false;
  bool hasLength = false;
  int64_t length = 0;
  const unsigned char *data = nullptr;
};

AppCell CellOf(Stmt *stmt, const BoundCol *bc, uint64_t k) {
  // The bindings carry the bind offset already.
  const AppArrayCell a =
      AppCellAt(bc->bind.data, bc->bind.lengthPtr, bc->bind.indicatorPtr, 0, static_cast<int64_t>(DataStride(stmt, bc)),
                stmt->bindType != 0 ? static_cast<int64_t>(static_cast<uint32_t>(stmt->bindType))
                                    : static_cast<int64_t>(sizeof(int64_t)),
                k);
  AppCell c;
  c.hasLength = a.hasLength;
  c.length = a.length;
  // Without an indicator pointer the length tells NULL.
  const int64_t indicator = a.hasIndicator ? a.indicator : c.length;
  if (c.hasLength && c.length == SQL_COLUMN_IGNORE) c.columnIgnored = true;
  if ((a.hasIndicator || c.hasLength) && indicator == SQL_NULL_DATA) c.null = true;
  if (c.hasLength && IsDataAtExecLength(c.length)) c.dataAtExec = true;
  c.data = a.value;
  return c;
}

// The collected pieces of a data-at-execution cell; held < 0 when a NULL
// piece came, 0 with no data when none came.
const unsigned char *PieceOf(const BoundCol *bc, uint64_t k, int64_t *held) {
  *held = 0;
  if (!bc->pieces || !bc->pieceLengths || static_cast<int64_t>(k) >= bc->pieceCount) return nullptr;
  *held = bc->pieceLengths[k];
  return static_cast<const unsigned char *>(bc->pieces[k]);
}

// The length of a present value: text measured for SQL_NTS and for a
// character binding without a length, never beyond the buffer.
int64_t PresentLength(Stmt *stmt, const BoundCol *bc, const AppCell &c) {
  const int16_t t = CTypeOf(stmt, bc);
  const uint64_t buffer = bc->bind.bufferLength;
  if (!IsVariableCType(t)) {
    uint32_t w = 0;
    CTypeToValueType(t, &w);
    return w ? static_cast<int64_t>(CTypeSize(t)) : static_cast<int64_t>(buffer);
  }
  if ((!c.hasLength && t != SQL_C_BINARY) || c.length == SQL_NTS)
    return AppTextBytes(c.data, t, buffer);
  if (!c.hasLength || c.length < 0) return static_cast<int64_t>(buffer);
  return buffer && static_cast<uint64_t>(c.length) > buffer ? static_cast<int64_t>(buffer) : c.length;
}

// The length of cell k's value. *nul, when asked (text of C type t): the
// value holds a NUL with text after it, which only a value given with its
// length or sent in pieces can; a text measured for SQL_NTS is not scanned
// again.
int64_t ValueLength(Stmt *stmt, const BoundCol *bc, uint64_t k, bool agent, int16_t t, bool *nul) {
  const AppCell c = CellOf(stmt, bc, k);
  if (c.null || c.columnIgnored) return 0;
  if (c.dataAtExec) {
    if (agent) return 0;
    int64_t held = 0;
    const unsigned char *piece = PieceOf(bc, k, &held);
    if (held <= 0) return 0;
    if (nul && piece) *nul = AppTextHasNul(piece, t, held);
    return held;
  }
  if (!c.data) return 0;
  const int64_t len = PresentLength(stmt, bc, c);
  if (nul && c.hasLength && c.length >= 0) *nul = AppTextHasNul(c.data, t, len);
  return len;
}

// The longest value of the column over the rows; *nul: some text value
// holds a NUL with text after it (a fixed text element would end there).
int64_t MaxLength(Stmt *stmt, const BoundCol *bc, int16_t t, const Rows &rows, bool agent, bool *nul) {
  const bool text = t == SQL_C_CHAR || t == SQL_C_WCHAR;
  int64_t max = 0;
  *nul = false;
  for (uint32_t i = 0; i < rows.count; ++i) {
    const uint32_t k = rows.first + i;
    if (Skipped(stmt, rows, k)) continue;
    max = std::max(max, ValueLength(stmt, bc, k, agent, t, text && !*nul ? nul : nullptr));
  }
  return max;
}

// ---- Building value Datasets --------------------------------------------------------------

// How a column travels.
struct ColPlan : AppPlan {
  const BoundCol *bc = nullptr;
  int16_t cType = 0;
  int16_t sqlType = 0;  // the SQL type date/time escapes are read for
};

bool Updatable(const ColDesc *d) { return ((d->flags & kColDescUpdatableMask) >> kColDescUpdatableShift) != 1; }

// Whether the column's length is SQL_COLUMN_IGNORE in every row acted on.
bool IgnoredEverywhere(Stmt *stmt, const BoundCol *bc, const Rows &rows) {
  for (uint32_t i = 0; i < rows.count; ++i) {
    const uint32_t k = rows.first + i;
    if (Skipped(stmt, rows, k)) continue;
    if (!CellOf(stmt, bc, k).columnIgnored) return false;
  }
  return true;
}

// The present value of a cell for building: its bytes and length; false
// for NULL, ignored and agent data-at-execution cells.
bool ValueBytes(Stmt *stmt, const BoundCol *bc, uint64_t k, bool agent, const unsigned char **v, int64_t *len) {
  const AppCell c = CellOf(stmt, bc, k);
  if (c.null || c.columnIgnored) return false;
  if (c.dataAtExec) {
    if (agent) return false;
    int64_t held = 0;
    *v = PieceOf(bc, k, &held);
    *len = held > 0 ? held : 0;
    return held >= 0;
  }
  if (!c.data) return false;
  *v = c.data;
  *len = PresentLength(stmt, bc, c);
  return true;
}

// The escapes among a column's present values (the census of its plan).
struct CensusOf {
  Stmt *stmt;
  const Rows *rows;
  const ColPlan *p;
  bool agent;
};

AppEscapeCensus RowEscapes(const void *ctx) {
  const auto &[stmt, rows, p, agent] = *static_cast<const CensusOf *>(ctx);
  AppEscapeCensus n;
  for (uint32_t i = 0; i < rows->count; ++i) {
    const uint32_t k = rows->first + i;
    const unsigned char *v = nullptr;
    int64_t len = 0;
    if (Skipped(stmt, *rows, k) || !ValueBytes(stmt, p->bc, k, agent, &v, &len)) continue;
    n.Add(AppEscapeOf(p->cType, v, len, p->sqlType));
  }
  return n;
}

// Settles the column's type over every row. Escapes are read whatever the
// column on the generic path, and as a parameter of the column's type reads
// them on the agent path: there a date/time column takes them as the values
// they write, and any other column the text as written.
void PlanColumn(Stmt *stmt, const Rows &rows, bool agent, ColPlan *p) {
  bool readEscapes = !agent;
  if (agent) {
    const ColDesc *d = StmtGetColDesc(stmt, p->bc->bind.column);
    if (d && IsDateTimeSqlType(static_cast<int16_t>(d->sqlType))) {
      readEscapes = true;
      p->sqlType = static_cast<int16_t>(d->sqlType);
    }
  }
  const CensusOf census{stmt, &rows, p, agent};
  bool nul = false;
  const int64_t longest = MaxLength(stmt, p->bc, p->cType, rows, agent, &nul);
  const AppPlanColumn col{.cType = p->cType,
                          .sqlType = p->sqlType,
                          .readEscapes = readEscapes,
                          .array = rows.count > 1,
                          .longest = longest,
                          .nulInside = nul,
                          .census = RowEscapes,
                          .ctx = &census};
  PlanAppColumn(kRowPlanRules[agent], col, p);
}

int FillCell(const ColPlan &p, unsigned char *e, const unsigned char *v, int64_t len) {
  // Text keeps room for its terminator.
  const bool text = p.fill == FILL_CHAR || p.fill == FILL_WCHAR || p.fill == FILL_CHAR_ESC || p.fill == FILL_WCHAR_ESC;
  const uint32_t room = text && IsVariableCType(p.cType) ? p.size - (p.cType == SQL_C_WCHAR ? 2 : 1) : p.size;
  return FillAppValue(p.fill, p.cType, p.sqlType, p.type, e, room, v, len, nullptr);
}

// The bound columns a change of the rows writes: every bound column but 0
// that may be changed and is not ignored in every row, or (list given)
// those of the list.
int WrittenColumns(Stmt *stmt, const Rows &rows, const uint16_t *list, uint16_t listCount, std::vector<ColPlan> *plans) {
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    const uint16_t column = bc->bind.column;
    if (column == 0 || !bc->bind.data) continue;
    if (list) {
      if (std::find(list, list + listCount, column) == list + listCount) continue;
    } else {
      const ColDesc *d = StmtGetColDesc(stmt, column);
      if (!d) return E_S1000;
      if (!Updatable(d) || IgnoredEverywhere(stmt, bc, rows)) continue;
    }
    ColPlan p;
    p.bc = bc;
    p.cType = CTypeOf(stmt, bc);
    plans->push_back(p);
  }
  return 0;
}

// Whether a present value of the rows says it is longer than its buffer:
// the buffer holds only its start (as a fetch leaves a value it cut, with
// the whole length beside it), and writing that start would cut the value
// in the database without a word.
bool LongerThanItsBuffer(Stmt *stmt, const Rows &rows, const std::vector<ColPlan> &plans) {
  for (const ColPlan &p : plans) {
    const uint64_t buffer = p.bc->bind.bufferLength;
    if (!IsVariableCType(p.cType) || buffer == 0) continue;
    for (uint32_t i = 0; i < rows.count; ++i) {
      const uint32_t k = rows.first + i;
      if (Skipped(stmt, rows, k)) continue;
      const AppCell c = CellOf(stmt, p.bc, k);
      if (c.null || c.columnIgnored || c.dataAtExec || !c.data || !c.hasLength) continue;
      if (c.length >= 0 && static_cast<uint64_t>(c.length) > buffer) return true;
    }
  }
  return false;
}

// Builds the value Dataset of the rows from the bound columns: every bound
// column but 0 that may be changed, or (list given) those of the list.
int BuildRows(Stmt *stmt, const Rows &rows, bool agent, const uint16_t *list, uint16_t listCount, Dataset *ds,
              uint16_t **outCols, uint16_t *outCount) {
  StmtDaeStore(stmt, 0);
  std::vector<ColPlan> plans;
  if (int code = WrittenColumns(stmt, rows, list, listCount, &plans)) return code;
  if (plans.empty()) return E_21S02;
  if (plans.size() > UINT16_MAX || rows.count > INT32_MAX) return E_S1000;
  if (LongerThanItsBuffer(stmt, rows, plans)) return E_22001;
  for (ColPlan &p : plans) PlanColumn(stmt, rows, agent, &p);

  const auto ncols = static_cast<uint16_t>(plans.size());
  if (int code = DatasetInit(ds, ncols)) return code;
  for (uint16_t c = 0; c < ncols; ++c) {
    ds->cols[c].type = plans[c].type;
    ds->cols[c].size = plans[c].size;
  }
  ds->columns = ncols;
  const auto n = static_cast<int32_t>(rows.count);
  if (int code = DatasetAllocRows(ds, n)) {
    DatasetFree(ds);
    return code;
  }
  ds->rows = n;
  for (uint16_t c = 0; c < ncols; ++c) {
    const ColPlan &p = plans[c];
    DatasetCol &col = ds->cols[c];
    for (int32_t r = 0; r < n; ++r) {
      const uint32_t k = rows.first + static_cast<uint32_t>(r);
      int16_t &ind = col.indicators[r];
      if (Skipped(stmt, rows, k)) {
        ind = kIndRowIgnored;
        continue;
      }
      const AppCell cell = CellOf(stmt, p.bc, k);
      if (cell.columnIgnored) {
        ind = kIndColumnIgnored;
        continue;
      }
      if (cell.null) {
        ind = kIndNull;
        continue;
      }
      if (cell.dataAtExec && agent) {
        ind = kIndDataAtExec;
        continue;
      }
      const unsigned char *v = nullptr;
      int64_t len = 0;
      if (!ValueBytes(stmt, p.bc, k, agent, &v, &len)) {
        ind = kIndNull;
        continue;
      }
      ind = 0;
      // A data-at-execution value without a piece is an empty value.
      if (!v) {
        if (!IsVariableCType(p.cType)) ind = kIndNull;
        continue;
      }
      if (int code = FillCell(p, col.values + static_cast<uint64_t>(r) * col.size, v, len)) {
        DatasetFree(ds);
        return code;
      }
    }
  }
  auto *cols = static_cast<uint16_t *>(malloc(ncols * sizeof(uint16_t)));
  if (!cols) {
    DatasetFree(ds);
    return E_S1001;
  }
  for (uint16_t c = 0; c < ncols; ++c) cols[c] = plans[c].bc->bind.column;
  if (outCols) {
    *outCols = cols;
  } else {
    free(cols);
  }
  if (outCount) *outCount = ncols;
  return 0;
}

// After the slot call: what was handed down is the layer below's
// (drvops.h).
void HandedDown(DatasetPtr handed) {
  (void)handed.release();
  (void)handed.releaseCols();
}

int32_t ToRowArg(uint64_t row) { return row == 0 ? SCS_ALL_ROWS : static_cast<int32_t>(row); }

// ---- Results and statuses -----------------------------------------------------------------

// The statuses that came back: entry i is the status of addressed row i,
// and only the first `written` entries hold one.
struct Statuses {
  const int16_t *status = nullptr;
  int32_t written = 0;
  bool Has(uint32_t i) const { return status && static_cast<int64_t>(i) < written; }
};

// Whether the connection's changes wait for the transaction's end.
bool InTransaction(Stmt *stmt) {
  Conn *conn = StmtConnLoad(stmt);
  int32_t autocommit = 1;
  int16_t len = 0;
  return conn &&
         DrvCall<&DrvOps::DRV_GetInfo>(&conn->drv, conn->agentConn, INFO_AUTOCOMMIT, &autocommit,
                                       static_cast<uint16_t>(sizeof autocommit), &len) == 0 &&
         autocommit == 0;
}

// Writes the statuses that came back into the rowset and the application's
// row-status array (before any fetch: the one the statement has), leaving
// the rows not acted on, and those no status came for, as they are.
void WriteBack(Stmt *stmt, const Rows &rows, Statuses st) {
  ScsCursor &cur = stmt->cursor;
  uint16_t *app = cur.fetchStatus ? cur.fetchStatus : !cur.rowset && stmt->ird ? stmt->ird->arrayStatus : nullptr;
  // Rows this cursor changed inside a transaction are noted: a rollback
  // gives the rowset held their statuses back.
  int note = -1;  // not asked yet
  for (uint32_t i = 0; i < rows.count && st.Has(i); ++i) {
    const uint32_t k = rows.first + i;
    if (Skipped(stmt, rows, k)) continue;
    const int16_t s = st.status[i];
    if ((s == SQL_ROW_UPDATED || s == SQL_ROW_DELETED) && cur.rowset && note != 0) {
      if (note < 0) note = InTransaction(stmt) ? 1 : 0;
      int32_t row = 0;
      if (note && cur.rowset->bookmarks) row = cur.rowset->bookmarks[k];
      else if (note && scs_p_RowPlace(&cur, k, &row) != 0) row = 0;
      else if (note && scs_HeldByPlace(&cur)) row = -static_cast<int32_t>(k) - 1;
      const int before = scs_GetRowStatus(cur.rowset, static_cast<int32_t>(k + 1));
      if (row != 0) scs_NoteHeldChange(&cur, row, static_cast<uint16_t>(before));
    }
    scs_SetRowStatus(cur.rowset, static_cast<int32_t>(k + 1), st.status[i]);
    if (app) app[k] = static_cast<uint16_t>(st.status[i]);
  }
}

// Whether any row acted on came through (its status is not an error).
bool AnyRowDone(const Stmt *stmt, const Rows &rows, Statuses st) {
  for (uint32_t i = 0; i < rows.count && st.Has(i); ++i)
    if (!Skipped(stmt, rows, rows.first + i) && st.status[i] != SQL_ROW_ERROR) return true;
  return false;
}

// The result of an operation the layer below ran. 92 and 81 report some
// rows done: success with information (01S01) while any row acted on came
// through, else an error; statuses are written for them and for 91 (no
// row changed); any other failure writes none.
// "Error in row" after the failing rows' own messages, or alone.
void PostRowError(Stmt *stmt) {
  const SqlStateRow *row = stmt->messages ? SqlStateLookup(E_01S01) : nullptr;
  if (!row) {
    stmt->pending = E_01S01;
    return;
  }
  char text[128];
  snprintf(text, sizeof text, "[Driver]%s[SQLSTATE:%s]", row->message, row->state);
  StmtAddMsg(stmt, text, 0);
}

// The bookmark column of a bulk ADD's rows: each row added the bookmark
// the cursor knows it by (keyset-driven and static cursors take the rows
// they add at their result's end), every other row 0, which names no row. The bookmarks
// the buffer held (of the rows fetched before) never stay there to name
// the new rows: an operation by them would change the other rows.
// The bookmarks the cursor gave the rows of its last ADD (0: none). The
// rows taken at the result's end count in it: the last one's bookmark is
// the result's row count now, which scrolls from here on go by.
std::vector<int32_t> AddedBookmarks(Stmt *stmt, uint32_t count) {
  ScsCursor &cur = stmt->cursor;
  std::vector<int32_t> marks(count, 0);
  int16_t got = 0;
  const auto room = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{count} * sizeof(int32_t), 0x7FFC));
  if (count == 0 ||
      DrvCall<&DrvOps::DRV_GetInfo>(cur.drv, cur.lowerStmt, INFO_ADDED_BOOKMARKS, marks.data(), room, &got) != 0)
    std::fill(marks.begin(), marks.end(), 0);
  const int32_t last = marks.empty() ? 0 : *std::max_element(marks.begin(), marks.end());
  if (cur.rowCount >= 0 && last > cur.rowCount) cur.rowCount = last;
  return marks;
}

void WriteAddedBookmarks(Stmt *stmt, const Rows &rows) {
  ScsCursor &cur = stmt->cursor;
  // After the ADD the cursor has no position: any row of the result may be
  // named by bookmark.
  cur.firstRow = -1;
  const std::vector<int32_t> marks = AddedBookmarks(stmt, rows.count);
  BoundCol *bc = StmtBoundCol(stmt, 0);
  if (!bc || !bc->bind.data) return;
  BindOffsetRefresh(stmt);
  const int16_t t = CTypeOf(stmt, bc);
  const SQLLEN fixed = IsVariableCType(t) ? 0 : CTypeSize(t);
  const uint64_t width =
      std::min<uint64_t>(sizeof(int64_t), fixed > 0 ? static_cast<uint64_t>(fixed) : bc->bind.bufferLength);
  const uint64_t stride = DataStride(stmt, bc);
  const int64_t none = 0, length = static_cast<int64_t>(width);
  const auto lenAt = [stmt](int64_t *p, uint64_t k) {
    return stmt->bindType != 0 ? AppBufferAt(p, k * static_cast<uint32_t>(stmt->bindType)) : p + k;
  };
  for (uint64_t k = rows.first; k < uint64_t{rows.first} + rows.count; ++k) {
    const int64_t mark = marks[k - rows.first];
    memcpy(AppBufferAt(static_cast<unsigned char *>(bc->bind.data), k * stride), &mark, width);
    if (bc->bind.lengthPtr) memcpy(lenAt(bc->bind.lengthPtr, k), &length, sizeof length);
    if (bc->bind.indicatorPtr && bc->bind.indicatorPtr != bc->bind.lengthPtr)
      memcpy(lenAt(bc->bind.indicatorPtr, k), &none, sizeof none);
  }
}

SQLRETURN Outcome(Stmt *stmt, int32_t rc, const Rows &rows, Statuses st) {
  // A bulk ADD counts its rows however its values came.
  if (rows.bulk && rows.op == SQL_ADD) {
    if (stmt->ird && stmt->ird->rowsProcessed) *stmt->ird->rowsProcessed = rows.count;
    if (stmt->rowsFetched) *stmt->rowsFetched = rows.count;
    WriteAddedBookmarks(stmt, rows);
  } else if (rows.op == SQL_ADD) {
    // SQLSetPos's rows join the result as a bulk ADD's do.
    (void)AddedBookmarks(stmt, rows.count);
  }
  if (rc == 0 || rc == E_IM500) {
    WriteBack(stmt, rows, st);
    stmt->pending = rc;
    return rc == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  }
  const bool msgs = StmtGetAgentMsgs(stmt) != 0;
  if (rc == E_01S04 || rc == E_01S01) {
    // Asked before the write-back: a row just deleted is one the rowset
    // then shows deleted, which no longer counts as acted on.
    const bool any = AnyRowDone(stmt, rows, st);
    WriteBack(stmt, rows, st);
    PostRowError(stmt);
    return any || (rc == E_01S04 && !st.status) ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  }
  if (!msgs) stmt->pending = rc;
  if (rc == E_01S03) WriteBack(stmt, rows, st);
  return SQL_ERROR;
}

// Positions, and hands a value or row-mark Dataset down for UPDATE, ADD
// and DELETE; the statuses come back for the addressed rows.
SQLRETURN SendSetPos(Stmt *stmt, uint64_t row, uint16_t op, DatasetPtr ds, uint16_t count) {
  ScsCursor &cur = stmt->cursor;
  if (ds && NarrowAgent(stmt->conn)) {
    if (int code = DatasetToNarrow(ds.get())) return Fail(stmt, code);
  }
  int16_t *status = nullptr;
  int32_t written = 0;
  const int32_t rc = DrvCall<&DrvOps::DRV_SetPos>(cur.drv, cur.lowerStmt, ToRowArg(row), op, static_cast<uint16_t>(0),
                                                  SetPosRows(stmt, 0, op).count, &status, &written, ds.get(), ds.cols(), count);
  HandedDown(std::move(ds));
  const SQLRETURN result = Outcome(stmt, rc, SetPosRows(stmt, static_cast<int64_t>(row), op), {status, written});
  free(status);
  return result;
}

// ---- SQLSetPos ------------------------------------------------------------------------------

bool AnyBound(const Stmt *stmt) {
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next)
    if (bc->bind.column != 0 && bc->bind.data) return true;
  return false;
}

bool BookmarkBound(const Stmt *stmt) {
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next)
    if (bc->bind.column == 0 && bc->bind.data) return true;
  return false;
}

// The checks both paths make, in order. The row is compared at full
// width: a row above the rowset is refused, never taken modulo anything.
int SetPosCheck(Stmt *stmt, uint64_t row, uint16_t op) {
  ScsCursor &cur = stmt->cursor;
  // Nothing prepared or executed: the sequence error the Driver Manager
  // gives in that state.
  if (stmt->state != STMT_PREPARED) return E_S1010;
  if (!StmtConnLoad(stmt)->cn_hasScrlCurs) return E_IM001;
  if (op > SQL_ADD) return E_S1C00;
  if (cur.cursorType == SCS_FORWARD_ONLY) return E_S1109;
  // A read-only cursor (asked for, or one the prepare made read-only with
  // 01S02) changes no rows: the operation is not one it offers.
  if (cur.concurrency == SCS_READ_ONLY && (op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD)) return E_S1092;
  // A refresh fills the rowset's buffers as a fetch does: where the rows
  // have no bookmarks (dynamic and mixed cursors) a bound bookmark is
  // refused before any row is read again or written.
  const bool mixed = cur.cursorType == SCS_KEYSET && cur.keysetSize != 0;
  if (op == SQL_REFRESH && (cur.cursorType == SCS_DYNAMIC || mixed) && BookmarkBound(stmt)) return E_S1C00;
  if (stmt->state != STMT_PREPARED || !(stmt->flags & STMTF_RESULT_OPEN)) return E_24000;
  if (op != SQL_ADD && (cur.position == SCS_BEFORE_FIRST || cur.position == SCS_AFTER_LAST)) return E_24000;
  // Rows fetched by bookmark have no place among the rows the layer changes
  // by position: a change by position waits for the next scroll fetch
  // (changes by their bookmarks go on).
  if ((op == SQL_UPDATE || op == SQL_DELETE) && cur.rowset && cur.rowset->bookmarks) return E_24000;
  if (row > SetPosRows(stmt, 0, op).count) return E_S1107;
  // A given row must hold data that the operation can act on; row 0 acts
  // on the rows that exist and fails only when there are none.
  if (op != SQL_ADD) {
    const Rows rows = SetPosRows(stmt, static_cast<int64_t>(row), op);
    bool exists = false;
    for (uint32_t i = 0; i < rows.count; ++i) {
      const uint32_t k = rows.first + i;
      const int s = RowStatus(stmt, k);
      if (s == SQL_ROW_NOROW) {
        if (row != 0) return E_S1109;
        continue;
      }
      if (row == 0 && AppIgnores(stmt, k)) {
        exists = true;
        continue;
      }
      // A deleted row is no row to act on: every row passes it over. A row
      // in error is one whose change was refused (01001 when another user
      // changed it): it is there, to refresh, and to change or delete again.
      if (s == SQL_ROW_DELETED && op != SQL_POSITION) {
        if (row != 0) return E_S1109;
        continue;
      }
      exists = true;
    }
    if (!exists) return E_S1109;
  }
  if (op != SQL_ADD)
    if (int code = scs_SetRowPosition(&cur, row == 0 ? SCS_ALL_ROWS : static_cast<int32_t>(row))) return code;
  cur.setPosRow = static_cast<int32_t>(row);
  cur.setPosOp = op;
  return 0;
}

// Tells the layer below the rowset size its next read takes (one it took
// before: nothing to answer).
void TellRowsetSize(Stmt *stmt, int32_t size) {
  (void)DrvCall<&DrvOps::DRV_SetInfo>(stmt->drv, stmt->agentCursor, InfoStmtOption(SQL_ROWSET_SIZE), &size);
}

// The addressed rows of the rowset read again from the database: the
// rowset of a keyset-driven, mixed, dynamic or static cursor is fetched
// afresh at its first row (by key, so that changed and deleted rows show),
// and the addressed rows, statuses included, replace the ones held.
int RereadRows(Stmt *stmt, uint64_t row) {
  ScsCursor &cur = stmt->cursor;
  const bool keyset = cur.cursorType == SCS_KEYSET && cur.keysetSize == 0;
  // A mixed cursor's rowset has its place in the keyset window, not a row
  // number: it is read again by key where it stands. A dynamic cursor's is
  // read again by the keys it holds.
  const bool mixed = cur.cursorType == SCS_KEYSET && cur.keysetSize != 0;
  const bool dynamic = cur.cursorType == SCS_DYNAMIC;
  if ((!keyset && !mixed && !dynamic && cur.cursorType != SCS_STATIC) || (!mixed && !dynamic && cur.firstRow < 1) ||
      !cur.rowset || !cur.rowset->rows)
    return 0;
  // A static cursor's rowset is read again at its place from the database
  // as it stands now, by the keys its rows were read with.
  const bool isStatic = cur.cursorType == SCS_STATIC;
  const uint16_t orientation = dynamic || isStatic ? uint16_t{SCS_FETCH_REREAD}
                                                   : static_cast<uint16_t>(mixed ? SQL_FETCH_RELATIVE : SQL_FETCH_ABSOLUTE);
  Rowset *fresh = nullptr;
  uint32_t rows = 0;
  int32_t count = cur.rowCount;
  // The rows refreshed for the application: the one addressed, or every
  // row it does not ignore. The others keep the values compared with them.
  const auto heldRows = static_cast<uint32_t>(cur.rowset->count);
  std::vector<uint8_t> taken(heldRows, 0);
  bool allTaken = true;
  for (uint32_t k = 0; k < heldRows; ++k) {
    taken[k] = row == 0 ? !AppIgnores(stmt, k) : k == row - 1;
    allTaken = allTaken && taken[k];
  }
  DatasetPtr compared;
  if (!allTaken)
    if (int code = scs_SaveComparedValues(&cur, heldRows, &compared)) return code;
  // The layer below reads rowsets of the size it was told last. A size the
  // application set since the fetch waits for the next one: the rows are
  // read again at the fetched size, and the new size told again after.
  const int32_t fetchedSize = cur.rowset->count;
  const bool resized = fetchedSize > 0 && fetchedSize != cur.rowsetSize;
  if (resized) TellRowsetSize(stmt, fetchedSize);
  int32_t code = DrvCall<&DrvOps::DRV_FetchScroll>(cur.drv, cur.lowerStmt, &fresh, mixed || dynamic ? 0 : cur.firstRow,
                                                   &rows, &count, orientation, nullptr);
  if (resized) TellRowsetSize(stmt, cur.rowsetSize);
  if (compared) scs_RestoreComparedValues(&cur, compared, taken.data());
  if (code != 0 || !fresh) {
    RowsetFree(&fresh);
    return code == E_IM907 ? 0 : code;
  }
  Rowset *held = cur.rowset;
  if (row == 0) {
    // The whole rowset: the fresh one takes its place, at its size. Rows
    // the application ignores were not refreshed for it: they keep what
    // it holds of them, their status with it (a row in error stays one).
    for (int32_t i = 0; i < fresh->count && i < held->count; ++i) {
      if (!AppIgnores(stmt, static_cast<uint32_t>(i))) continue;
      if (fresh->rows && held->rows && i < fresh->rows->rows && i < held->rows->rows &&
          DatasetRowCopy(fresh->rows, held->rows, static_cast<uint32_t>(i), static_cast<uint32_t>(i), 1) != 0)
        continue;
      fresh->status[i] = held->status[i];
    }
    cur.rowset = fresh;
    RowsetFree(&held);
    return 0;
  }
  const auto r = static_cast<int32_t>(row - 1);
  if (r < fresh->count && r < held->count && fresh->rows && r < fresh->rows->rows && r < held->rows->rows) {
    DatasetPtr one;
    code = DatasetCloneLayout(&one, held->rows, held->rows->capacity);
    // Rows before r, the fresh row r, rows after r: the held Dataset
    // keeps its layout and its other rows.
    for (int32_t i = 0; code == 0 && i < held->rows->rows; ++i)
      code = DatasetRowCopy(one.get(), i == r ? fresh->rows : held->rows, static_cast<uint32_t>(i),
                            static_cast<uint32_t>(i), 1);
    if (code == 0) {
      // The Rowset holds its rows as a plain pointer: the old ones go here.
      const DatasetPtr old(held->rows);
      held->rows = one.release();
      held->status[r] = fresh->status[r];
    }
  } else if (r < held->count) {
    held->status[r] = r < fresh->count ? fresh->status[r] : static_cast<uint16_t>(SQL_ROW_DELETED);
  }
  RowsetFree(&fresh);
  return code;
}

// A refresh of the whole rowset is a bulk operation: the rows-fetched
// buffer gets the number of rows it refreshed, those the application
// ignores and those not there left out. A refresh of one row leaves the
// buffer as the fetch wrote it, as the other operations do (SQLRowCount
// tells theirs).
void CountRefreshed(Stmt *stmt) {
  if (!stmt->rowsFetched) return;
  const Rowset *rs = stmt->cursor.rowset;
  uint64_t refreshed = 0;
  for (int32_t k = 0; rs && k < rs->count; ++k)
    if (RowStatus(stmt, static_cast<uint32_t>(k)) != SQL_ROW_NOROW && !AppIgnores(stmt, static_cast<uint32_t>(k)))
      ++refreshed;
  *stmt->rowsFetched = refreshed;
}

SQLRETURN PositionOrRefresh(Stmt *stmt, uint64_t row, uint16_t op) {
  ScsCursor &cur = stmt->cursor;
  if (op == SQL_REFRESH) {
    if (int code = RereadRows(stmt, row)) {
      if (!StmtGetAgentMsgs(stmt)) stmt->pending = code;
      return SQL_ERROR;
    }
    const SQLRETURN filled = RowsetFill(stmt, cur.fetchStatus, static_cast<uint32_t>(row), SQL_REFRESH);
    if (row == 0 && filled != SQL_ERROR) CountRefreshed(stmt);
    return filled;
  }
  const int32_t rc = DrvCall<&DrvOps::DRV_SetPos>(cur.drv, cur.lowerStmt, ToRowArg(row), op, static_cast<uint16_t>(0),
                                                  SetPosRows(stmt, 0, op).count, static_cast<int16_t **>(nullptr),
                                                  static_cast<int32_t *>(nullptr),
                                                  static_cast<Dataset *>(nullptr), static_cast<uint16_t *>(nullptr),
                                                  static_cast<uint16_t>(0));
  if (rc == 0) return SQL_SUCCESS;
  if (!StmtGetAgentMsgs(stmt)) stmt->pending = rc;
  return SQL_ERROR;
}

SQLRETURN Delete(Stmt *stmt, uint64_t row) {
  DatasetPtr marks;
  if (int code = SetPosDeleteRows(stmt, ToRowArg(row), &marks)) return Fail(stmt, code);
  return SendSetPos(stmt, row, SQL_DELETE, std::move(marks), 0);
}

// Generic path: builds the values (the pieces collected included) and sends.
SQLRETURN BuildAndSend(Stmt *stmt, uint64_t row, uint16_t op) {
  DatasetPtr ds = DatasetPtr::New();
  if (!ds) return Fail(stmt, E_S1001);
  uint16_t count = 0;
  if (int code = SetPosBuildRows(stmt, ToRowArg(row), ds.get(), ds.colsOut(), &count)) return Fail(stmt, code);
  return SendSetPos(stmt, row, op, std::move(ds), count);
}

// Whether an operation has rows to act on at all (row 0 with every row
// ignored by the application has none: nothing is sent).
bool NothingToDo(const Stmt *stmt, uint64_t row, uint16_t op) {
  const Rows rows = SetPosRows(stmt, static_cast<int64_t>(row), op);
  for (uint32_t i = 0; i < rows.count; ++i)
    if (!Skipped(stmt, rows, rows.first + i)) return false;
  return true;
}

SQLRETURN SetPos(Stmt *stmt, uint64_t row, uint16_t op, bool agent) {
  BindOffsetRefresh(stmt);
  if (int code = SetPosCheck(stmt, row, op)) return Fail(stmt, code);
  // The cursor stands on its row afresh, as after a fetch: SQLGetData reads
  // each column from its start again, the same row's included.
  stmt->getData.column = 0;
  stmt->getData.row = 0;
  switch (op) {
    case SQL_POSITION:
    case SQL_REFRESH:
      return PositionOrRefresh(stmt, row, op);
    case SQL_DELETE:
      if (NothingToDo(stmt, row, op)) return SQL_SUCCESS;
      return Delete(stmt, row);
    default:
      break;
  }
  if (!AnyBound(stmt)) return Fail(stmt, E_21S02);
  if (NothingToDo(stmt, row, op)) return SQL_SUCCESS;
  // Refused before any value is asked for at execution, on either path.
  {
    const Rows rows = SetPosRows(stmt, static_cast<int64_t>(row), op);
    std::vector<ColPlan> plans;
    if (WrittenColumns(stmt, rows, nullptr, 0, &plans) == 0 && LongerThanItsBuffer(stmt, rows, plans))
      return Fail(stmt, E_22001);
  }
  if (!agent) {
    const SQLRETURN rc = SetPosNeedData(stmt, ToRowArg(row), nullptr, 0);
    if (rc != SQL_SUCCESS) return rc;
    return BuildAndSend(stmt, row, op);
  }
  DatasetPtr ds = DatasetPtr::New();
  if (!ds) return Fail(stmt, E_S1001);
  uint16_t count = 0;
  if (int code = SetPosBuildRowsAgent(stmt, ToRowArg(row), ds.get(), ds.colsOut(), &count)) return Fail(stmt, code);
  if (NarrowAgent(stmt->conn)) {
    if (int code = DatasetToNarrow(ds.get())) return Fail(stmt, code);
  }
  SetPosFreeBuffers(stmt);
  // The statement keeps its own copy of the column list: it names the
  // bindings of the cells the agent asks for, whoever frees the one sent.
  stmt->setPosColumns = static_cast<uint16_t *>(malloc(count * sizeof(uint16_t)));
  if (!stmt->setPosColumns) return Fail(stmt, E_S1001);
  memcpy(stmt->setPosColumns, ds.cols(), count * sizeof(uint16_t));
  stmt->setPosColumnCount = count;
  ScsCursor &cur = stmt->cursor;
  const int32_t rc = DrvCall<&DrvOps::DRV_SetPos>(cur.drv, cur.lowerStmt, ToRowArg(row), op, static_cast<uint16_t>(0),
                                                  SetPosRows(stmt, 0, op).count, &stmt->setPosStatus, &stmt->setPosStatusCount,
                                                  ds.get(), ds.cols(), count);
  HandedDown(std::move(ds));
  stmt->pending = rc;
  if (rc == E_IM922) {
    stmt->pending = 0;
    stmt->daeLocal = 0;
    stmt->daeAgentIndex = -1;
    stmt->daeCounters[0] = stmt->daeCounters[1] = stmt->daeCounters[2] = 0;
    StmtDaeStore(stmt, DAE_SETPOS);
    return SQL_NEED_DATA;
  }
  return SetPosFinish(stmt);
}

// ---- Data at execution, generic path ---------------------------------------------------------

BoundCol *NodeAt(Stmt *stmt, uint32_t index) {
  BoundCol *bc = stmt->boundCols;
  for (uint32_t i = 0; bc && i < index; ++i) bc = bc->next;
  return bc;
}

BoundCol *NodeOfColumn(Stmt *stmt, uint16_t column) {
  for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next)
    if (bc->bind.column == column) return bc;
  return nullptr;
}

// The rows a dialogue of this state scans: a SetPos dialogue skips the rows
// not acted on.
Rows DialogueRows(const Stmt *stmt, bool bulk) {
  if (bulk) return BulkRows(stmt);
  return SetPosRows(stmt, stmt->cursor.setPosRow, stmt->cursor.setPosOp);
}

int FindColumn(Stmt *stmt, const uint16_t *list, uint16_t count, bool bulk) {
  const Rows rows = DialogueRows(stmt, bulk);
  while (stmt->daeScanRow >= 0 && stmt->daeScanRow < stmt->daeRowEnd) {
    const auto k = static_cast<uint32_t>(stmt->daeScanRow);
    if (!Skipped(stmt, rows, k)) {
      uint32_t index = 0;
      for (BoundCol *bc = stmt->boundCols; bc; bc = bc->next, ++index) {
        if (index < stmt->daeScanIndex) continue;
        const uint16_t column = bc->bind.column;
        if (column == 0 || !bc->bind.data) continue;
        if (list && std::find(list, list + count, column) == list + count) continue;
        const int64_t *len = LenAt(stmt, bc->bind.lengthPtr, k);
        if (len && IsDataAtExecLength(LoadAppLength(len))) {
          stmt->daeScanIndex = static_cast<uint16_t>(index);
          return 1;
        }
      }
    }
    stmt->daeScanIndex = 0;
    ++stmt->daeScanRow;
  }
  stmt->daeScanIndex = 0;
  stmt->daeScanRow = 0;
  return 0;
}

SQLRETURN NextColumn(Stmt *stmt, void **token) {
  const uint16_t state = StmtDaeLoad(stmt);
  const bool bulk = state == DAE_BULK;
  stmt->daeCurRow = stmt->daeScanRow;
  stmt->daeCurIndex = stmt->daeScanIndex++;
  BoundCol *bc = NodeAt(stmt, stmt->daeCurIndex);
  if (!bc) {
    StmtDaeStore(stmt, 0);
    return Fail(stmt, E_S1000);
  }
  const auto k = static_cast<uint64_t>(stmt->daeCurRow);
  if (bc->pieces && static_cast<int64_t>(k) < bc->pieceCount) {
    free(bc->pieces[k]);
    bc->pieces[k] = nullptr;
    if (bc->pieceLengths) bc->pieceLengths[k] = 0;
  }
  stmt->daeAgentIndex = static_cast<int32_t>(stmt->daeCurIndex);  // a cell is current
  if (token) *token = const_cast<unsigned char *>(DataAt(stmt, bc, k));
  if (!FindColumn(stmt, bulk ? stmt->bulkColumns : nullptr, bulk ? stmt->bulkColumnCount : 0, bulk))
    StmtDaeStore(stmt, bulk ? DAE_BULK_READY : DAE_SETPOS_READY);
  return SQL_NEED_DATA;
}

SQLRETURN PutColumnLocal(Stmt *stmt, const void *data, int64_t length) {
  BoundCol *bc = stmt->daeAgentIndex >= 0 ? NodeAt(stmt, stmt->daeCurIndex) : nullptr;
  const auto k = stmt->daeCurRow;
  int32_t code = E_S1010;
  if (bc) {
    if (!bc->pieces || !bc->pieceLengths || k < 0 || k >= bc->pieceCount) {
      code = E_S1000;
    } else {
      const int16_t t = CTypeOf(stmt, bc);
      code = DaeAppendPiece(&bc->pieces[k], &bc->pieceLengths[k], t, CTypeSize(t), data, length);
    }
  }
  if (code != 0) {
    // The dialogue ends: nothing runs.
    StmtDaeStore(stmt, 0);
    return Fail(stmt, code);
  }
  return SQL_SUCCESS;
}

// ---- Data at execution, agent path ------------------------------------------------------------

SQLRETURN SetPosDialogueEnd(Stmt *stmt, int32_t code) {
  StmtDaeStore(stmt, 0);
  stmt->daeAgentIndex = -1;
  SetPosFreeBuffers(stmt);
  return Fail(stmt, code);
}

SQLRETURN ParamDataSetPosAgent(Stmt *stmt, void **token) {
  if (stmt->daeAgentIndex >= 0 && (stmt->daeCounters[1] != 0 || stmt->daeCounters[2] != 0)) {
    // The text ended with the first half of a surrogate pair or of a unit.
    return SetPosDialogueEnd(stmt, E_22018);
  }
  int32_t column = -1, row = -1, count = 0;
  int16_t *status = nullptr;
  const int32_t rc = DrvCall<&DrvOps::DRV_ParamData>(stmt->drv, stmt->agentCursor, &column, &row, &status, &count);
  if (rc != E_IM922) {
    StmtDaeStore(stmt, 0);
    // Only the entries the layer says it wrote are read.
    free(stmt->setPosStatus);
    stmt->setPosStatus = status;
    stmt->setPosStatusCount = status ? count : 0;
    stmt->pending = rc;
    return SetPosFinish(stmt);
  }
  free(status);
  // The agent names a cell of the value Dataset: its column's binding by
  // the result-column number, its row from the first addressed row.
  BoundCol *bc = column >= 0 && column < stmt->setPosColumnCount
                     ? NodeOfColumn(stmt, stmt->setPosColumns[column])
                     : nullptr;
  const Rows rows = SetPosRows(stmt, stmt->cursor.setPosRow, stmt->cursor.setPosOp);
  if (!bc || row < 0 || static_cast<uint32_t>(row) >= rows.count) return SetPosDialogueEnd(stmt, E_S1000);
  int32_t index = 0;
  for (BoundCol *b = stmt->boundCols; b != bc; b = b->next) ++index;
  stmt->daeAgentIndex = index;
  stmt->daeAgentRow = static_cast<int32_t>(rows.first) + row;
  stmt->daeCounters[0] = 0;
  stmt->daeCounters[1] = 0;
  stmt->daeCounters[2] = 0;
  stmt->pending = 0;
  if (token) *token = const_cast<unsigned char *>(DataAt(stmt, bc, static_cast<uint64_t>(stmt->daeAgentRow)));
  return SQL_NEED_DATA;
}

SQLRETURN PutDataSetPosAgent(Stmt *stmt, const void *data, int64_t length) {
  BoundCol *bc = stmt->daeAgentIndex >= 0 ? NodeAt(stmt, static_cast<uint32_t>(stmt->daeAgentIndex)) : nullptr;
  if (!bc) return Fail(stmt, E_S1010);
  // A piece that fails ends the dialogue, as it does for the Driver
  // Manager and on the parameter path: nothing runs.
  int32_t code = PieceArgsCheck(data, length);
  const int16_t t = CTypeOf(stmt, bc);
  AppPiece piece;
  if (code == 0) code = AppPieceLength(t, data, length, &stmt->daeCounters[0], &stmt->daeCounters[1], &piece);
  if (code == 0) code = AppPieceValue(t, static_cast<uint32_t>(CTypeSize(t)), data, &piece);
  if (code == 0) code = AppPieceNarrow(NarrowAgent(stmt->conn), &stmt->daeCounters[1], &piece, &stmt->daeCounters[2]);
  if (code != 0) {
    free(piece.buf);
    return SetPosDialogueEnd(stmt, code);
  }
  const int32_t rc = DrvCall<&DrvOps::DRV_PutData>(stmt->drv, stmt->agentCursor, static_cast<uint32_t>(piece.type),
                                                   piece.indicator, static_cast<const void *>(piece.buf), piece.size);
  free(piece.buf);
  if (rc != 0) {
    if (!StmtGetAgentMsgs(stmt)) stmt->pending = rc;
    StmtDaeStore(stmt, 0);
    stmt->daeAgentIndex = -1;
    SetPosFreeBuffers(stmt);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

// ---- SQLBulkOperations ----------------------------------------------------------------------

void BulkFree(Stmt *stmt) {
  free(stmt->bulkBookmarks);
  stmt->bulkBookmarks = nullptr;
  free(stmt->bulkColumns);
  stmt->bulkColumns = nullptr;
  stmt->bulkColumnCount = 0;
}

// Statuses into the IRD's array, each row's from the entry written for it
// (5 for a row none was written for), and n rows processed.
void BulkStatuses(Stmt *stmt, uint64_t n, Statuses st) {
  if (uint16_t *out = stmt->ird ? stmt->ird->arrayStatus : nullptr)
    for (uint64_t i = 0; i < n; ++i)
      out[i] = st.Has(static_cast<uint32_t>(i)) ? static_cast<uint16_t>(st.status[i]) : SQL_ROW_ERROR;
  if (stmt->ird && stmt->ird->rowsProcessed) *stmt->ird->rowsProcessed = n;
  if (stmt->rowsFetched) *stmt->rowsFetched = n;
}

// Rows changed by bookmark inside a transaction are noted as positioned
// changes are (WriteBack): a rollback gives the rowset held their statuses
// back, should it hold them then. Each keeps the status the rowset held
// shows for it now, or SQL_ROW_SUCCESS when it shows none.
void NoteBulkChanges(Stmt *stmt, uint64_t n, Statuses st) {
  ScsCursor &cur = stmt->cursor;
  const auto *marks = static_cast<const int32_t *>(stmt->bulkBookmarks);
  bool any = false;
  for (uint32_t i = 0; i < n && st.Has(i) && !any; ++i)
    any = st.status[i] == SQL_ROW_UPDATED || st.status[i] == SQL_ROW_DELETED;
  if (!any || !marks || !InTransaction(stmt)) return;
  std::unordered_map<int32_t, uint16_t> shown;
  try {
    for (int32_t j = 0; cur.rowset && cur.rowset->status && j < cur.rowset->count; ++j) {
      int32_t row = 0;
      if (cur.rowset->bookmarks) row = cur.rowset->bookmarks[j];
      else if (scs_p_RowPlace(&cur, static_cast<uint32_t>(j), &row) != 0) continue;
      shown.emplace(row, cur.rowset->status[j]);
    }
  } catch (...) {
    return;
  }
  for (uint32_t i = 0; i < n && st.Has(i); ++i) {
    if (st.status[i] != SQL_ROW_UPDATED && st.status[i] != SQL_ROW_DELETED) continue;
    const auto it = shown.find(marks[i]);
    scs_NoteHeldChange(&cur, marks[i], it != shown.end() ? it->second : static_cast<uint16_t>(SQL_ROW_SUCCESS));
  }
}

// Some rows done, some not: success with information (01S01) while any
// row came through, else an error.
SQLRETURN BulkResult(Stmt *stmt, int32_t rc, Statuses st) {
  if (rc == 0 || rc == E_IM500) {
    stmt->pending = rc;
    return rc == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  }
  const bool msgs = StmtGetAgentMsgs(stmt) != 0;
  if (rc == E_01S04 || rc == E_01S01) {
    bool any = false;
    for (uint32_t i = 0; st.Has(i); ++i) any = any || st.status[i] != SQL_ROW_ERROR;
    PostRowError(stmt);
    return any || (rc == E_01S04 && !st.status) ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  }
  if (!msgs) stmt->pending = rc;
  return SQL_ERROR;
}

// Sends a bookmark operation and finishes the call.
SQLRETURN BulkSend(Stmt *stmt, uint16_t op) {
  ScsCursor &cur = stmt->cursor;
  const uint64_t n = BulkRows(stmt).count;
  int16_t *status = nullptr;
  uint16_t have = 0;
  SQLRETURN result;
  if (op == SQL_UPDATE_BY_BOOKMARK) {
    DatasetPtr ds = DatasetPtr::New();
    if (!ds) {
      BulkFree(stmt);
      return Fail(stmt, E_S1001);
    }
    if (int code = BulkBuildRows(stmt, stmt->bulkColumns, stmt->bulkColumnCount, ds.get())) {
      BulkFree(stmt);
      return Fail(stmt, code);
    }
    if (NarrowAgent(stmt->conn)) {
      if (int code = DatasetToNarrow(ds.get())) {
        BulkFree(stmt);
        return Fail(stmt, code);
      }
    }
    const uint16_t count = stmt->bulkColumnCount;
    ds.resetCols(stmt->bulkColumns);  // handed down with the values
    stmt->bulkColumns = nullptr;
    stmt->bulkColumnCount = 0;
    const int32_t rc = DrvCall<&DrvOps::DRV_BulkOperations>(stmt->drv, stmt->agentCursor, static_cast<int16_t>(op),
                                                            static_cast<const int32_t *>(stmt->bulkBookmarks),
                                                            static_cast<uint16_t>(n), ds.get(), ds.cols(), count,
                                                            &status, &have, static_cast<Rowset **>(nullptr));
    HandedDown(std::move(ds));
    result = BulkResult(stmt, rc, {status, have});
    BulkStatuses(stmt, n, {status, have});
    NoteBulkChanges(stmt, n, {status, have});
  } else if (op == SQL_DELETE_BY_BOOKMARK) {
    // Above the slot's 16-bit count the rows go down in parts.
    std::vector<int16_t> all;
    int32_t rc = 0;
    for (uint64_t off = 0; off < n && rc == 0; off += kMaxSlotRows) {
      const auto part = static_cast<uint16_t>(std::min(kMaxSlotRows, n - off));
      int16_t *st = nullptr;
      uint16_t got = 0;
      rc = DrvCall<&DrvOps::DRV_BulkOperations>(stmt->drv, stmt->agentCursor, static_cast<int16_t>(op),
                                                static_cast<const int32_t *>(stmt->bulkBookmarks + off), part,
                                                static_cast<Dataset *>(nullptr), static_cast<uint16_t *>(nullptr),
                                                static_cast<uint16_t>(0), &st, &got, static_cast<Rowset **>(nullptr));
      for (int32_t i = 0; i < part; ++i) all.push_back(st && i < got ? st[i] : static_cast<int16_t>(SQL_ROW_ERROR));
      free(st);
    }
    result = BulkResult(stmt, rc, {all.data(), static_cast<int32_t>(all.size())});
    BulkStatuses(stmt, n, {all.data(), static_cast<int32_t>(all.size())});
    NoteBulkChanges(stmt, n, {all.data(), static_cast<int32_t>(all.size())});
  } else {
    Rowset *rs = nullptr;
    const int32_t rc = DrvCall<&DrvOps::DRV_BulkOperations>(
        stmt->drv, stmt->agentCursor, static_cast<int16_t>(op), static_cast<const int32_t *>(stmt->bulkBookmarks),
        static_cast<uint16_t>(n), static_cast<Dataset *>(nullptr), static_cast<uint16_t *>(nullptr),
        static_cast<uint16_t>(0), &status, &have, &rs);
    FreeFetchedRows(stmt, false);
    cur.rowset = rs;
    // The rows fetched are the cursor's rowset, also where it stood before
    // its first row (bookmarks a bulk ADD handed out name rows before any
    // fetch): their bookmarks and values are there to read.
    if (rs && (cur.position == SCS_BEFORE_FIRST || cur.position == SCS_AFTER_LAST)) {
      (void)scs_SetRowPosition(&cur, 1);
      // The statuses of the rowset are in the array the fetch wrote.
      if (!cur.fetchStatus && stmt->ird) cur.fetchStatus = stmt->ird->arrayStatus;
    }
    // Room for every row the fill writes: the rowset's own count.
    const int32_t held = rs ? rs->count : cur.rowsetSize;
    std::vector<uint16_t> filled(std::max<uint64_t>(n, held > 0 ? static_cast<uint64_t>(held) : 0), SQL_ROW_NOROW);
    const SQLRETURN fill = RowsetFill(stmt, filled.data(), 0, -1);
    result = rc != 0 ? BulkResult(stmt, rc, {status, have}) : fill;
    std::vector<int16_t> st(filled.begin(), filled.end());
    BulkStatuses(stmt, n, rc == 0 ? Statuses{st.data(), static_cast<int32_t>(st.size())} : Statuses{status, have});
  }
  free(status);
  BulkFree(stmt);
  cur.firstRow = -1;
  return result;
}

SQLRETURN Bulk(Stmt *stmt, uint16_t op, bool collected) {
  ScsCursor &cur = stmt->cursor;
  stmt->bulkOp = static_cast<int16_t>(op);
  if (collected) return BulkSend(stmt, op);
  const bool keyset = cur.cursorType == SCS_KEYSET && cur.keysetSize == 0;
  if (stmt->state != STMT_PREPARED) return Fail(stmt, E_S1010);
  // Rows are added on every scrollable cursor; only keyset-driven and static
  // cursors know rows by bookmark.
  if (cur.cursorType == SCS_FORWARD_ONLY || (op != SQL_ADD && !keyset && cur.cursorType != SCS_STATIC))
    return Fail(stmt, E_IM924);
  if (stmt->state != STMT_PREPARED || !(stmt->flags & STMTF_RESULT_OPEN)) return Fail(stmt, E_24000);
  if (cur.concurrency == SCS_READ_ONLY && op != SQL_FETCH_BY_BOOKMARK) return Fail(stmt, E_S1092);
  const uint64_t n = stmt->ard ? stmt->ard->arraySize : 1;
  if (n == 0) return SQL_SUCCESS;
  if (op < SQL_ADD || op > SQL_FETCH_BY_BOOKMARK) return Fail(stmt, E_S1092);
  if (op == SQL_ADD) {
    const SQLRETURN rc = StmtConnLoad(stmt)->cn_hasV2DAE ? SetPosAgent(stmt, 0, SQL_ADD) : SetPosLocal(stmt, 0, SQL_ADD);
    if (rc != SQL_NEED_DATA) {
      if (stmt->ird && stmt->ird->rowsProcessed) *stmt->ird->rowsProcessed = n;
      if (stmt->rowsFetched) *stmt->rowsFetched = n;
    }
    return rc;
  }
  if (!cur.useBookmarks) return Fail(stmt, E_S1092);
  const DescRecord *rec0 = stmt->ard ? DescGetRec(stmt->ard, 0) : nullptr;
  if (!rec0 || !rec0->dataPtr) return Fail(stmt, E_S1092);
  if (n > kMaxSlotRows && op != SQL_DELETE_BY_BOOKMARK) return Fail(stmt, E_S1107);
  BindOffsetRefresh(stmt);
  BulkFree(stmt);
  if (op == SQL_UPDATE_BY_BOOKMARK) {
    if (int code = BulkUpdatableColumns(stmt, &stmt->bulkColumns, &stmt->bulkColumnCount)) {
      BulkFree(stmt);
      return Fail(stmt, code);
    }
  }
  if (int code = BulkGetBookmarks(stmt, &stmt->bulkBookmarks)) {
    BulkFree(stmt);
    return Fail(stmt, code);
  }
  if (op == SQL_UPDATE_BY_BOOKMARK) {
    const SQLRETURN rc = SetPosNeedData(stmt, 0, stmt->bulkColumns, stmt->bulkColumnCount);
    if (rc == SQL_NEED_DATA) return rc;
    if (rc != SQL_SUCCESS) {
      BulkFree(stmt);
      return rc;
    }
  }
  return BulkSend(stmt, op);
}

}  // namespace

// ---- Public --------------------------------------------------------------------------------

SQLRETURN StmtSetPos(Stmt *stmt, uint64_t row, uint16_t op, uint16_t lock) {
  if (lock != SQL_LOCK_NO_CHANGE) return Fail(stmt, E_S1C00);
  // A dialogue in progress belongs to its own call.
  if (StmtDaeLoad(stmt) != 0) return Fail(stmt, E_S1010);
  stmt->bulkOp = 0;  // a SetPos ADD is not a bulk one
  if (StmtConnLoad(stmt)->cn_hasV2DAE) return SetPosAgent(stmt, row, op);
  return SetPosLocal(stmt, row, op);
}

SQLRETURN SetPosLocal(Stmt *stmt, uint64_t row, uint16_t op) { return SetPos(stmt, row, op, false); }
SQLRETURN SetPosAgent(Stmt *stmt, uint64_t row, uint16_t op) { return SetPos(stmt, row, op, true); }

void SetPosTransactionEnded(Stmt *stmt, bool undo) {
  ScsCursor &cur = stmt->cursor;
  // A static cursor's rows keep their values whatever their status; the
  // others read a row they find deleted with none.
  std::vector<uint32_t> deleted;
  const Rowset *held = cur.rowset;
  if (undo && cur.cursorType != SCS_STATIC && held && held->status)
    for (int32_t i = 0; i < held->count; ++i)
      if (held->status[i] == SQL_ROW_DELETED) deleted.push_back(static_cast<uint32_t>(i));
  scs_EndHeldChanges(&cur, undo);
  for (uint32_t i : deleted) {
    if (!cur.rowset || !cur.rowset->status || static_cast<int32_t>(i) >= cur.rowset->count ||
        cur.rowset->status[i] == SQL_ROW_DELETED)
      continue;
    // Read as a refresh of the row reads it; a row the rollback took away
    // (its insert went with it) keeps the status the rollback gave it, as
    // before the read, for a refresh to find it gone.
    const uint16_t back = cur.rowset->status[i];
    (void)RereadRows(stmt, uint64_t{i} + 1);
    if (cur.rowset && static_cast<int32_t>(i) < cur.rowset->count && cur.rowset->status[i] == SQL_ROW_DELETED)
      cur.rowset->status[i] = back;
  }
}

SQLRETURN SetPosFinish(Stmt *stmt) {
  const int32_t rc = stmt->pending;
  const Rows rows = SetPosRows(stmt, stmt->cursor.setPosRow, stmt->cursor.setPosOp);
  const SQLRETURN result = Outcome(stmt, rc, rows, {stmt->setPosStatus, stmt->setPosStatusCount});
  SetPosFreeBuffers(stmt);
  return result;
}

void SetPosFreeBuffers(Stmt *stmt) {
  free(stmt->setPosStatus);
  stmt->setPosStatus = nullptr;
  stmt->setPosStatusCount = 0;
  free(stmt->setPosColumns);
  stmt->setPosColumns = nullptr;
  stmt->setPosColumnCount = 0;
}

SQLRETURN StmtBulkOperations(Stmt *stmt, uint16_t op) {
  if (StmtDaeLoad(stmt) != 0) return Fail(stmt, E_S1010);
  return Bulk(stmt, op, false);
}

int BulkGetBookmarks(Stmt *stmt, int32_t **out) {
  const uint64_t n = BulkRows(stmt).count;
  const BoundCol *bc = StmtBoundCol(stmt, 0);
  if (!bc || !bc->bind.data) return E_S1000;
  auto *marks = static_cast<int32_t *>(malloc((n ? n : 1) * sizeof(int32_t)));
  if (!marks) return E_S1001;
  // The stride the fetch writes bookmarks at: a 4-byte SQL_C_BOOKMARK
  // column-wise at its size, whatever buffer length came with it.
  const uint64_t stride = DataStride(stmt, bc);
  const ScsCursor &cur = stmt->cursor;
  const auto lo = static_cast<uint32_t>(cur.firstRow);
  // The rowset fetched, whatever size the next fetch is to have.
  const int32_t held = cur.rowset ? cur.rowset->count : cur.rowsetSize;
  const uint32_t size = held > 0 ? static_cast<uint32_t>(held) : 0;
  for (uint64_t i = 0; i < n; ++i) {
    memcpy(&marks[i], static_cast<const char *>(bc->bind.data) + i * stride, sizeof(int32_t));
    const auto b = static_cast<uint32_t>(marks[i]);
    // After a bulk operation the rowset has no position: any row of the
    // result may be named, the layer below finds it or refuses it.
    const bool positioned = cur.firstRow >= 1;
    if (positioned ? size == 0 || b < lo || b - lo >= size : marks[i] < 1) {
      free(marks);
      return E_IM925;
    }
  }
  *out = marks;
  return 0;
}

int BulkUpdatableColumns(Stmt *stmt, uint16_t **list, uint16_t *count) {
  *list = nullptr;
  *count = 0;
  if (!stmt->ard || stmt->ard->count == 0) return E_S1000;
  Rows rows = BulkRows(stmt);
  std::vector<uint16_t> cols;
  for (const BoundCol *bc = stmt->boundCols; bc; bc = bc->next) {
    const uint16_t column = bc->bind.column;
    if (column == 0 || !bc->bind.data) continue;
    const ColDesc *d = StmtGetColDesc(stmt, column);
    if (!d) return E_S1000;
    if (!Updatable(d) || IgnoredEverywhere(stmt, bc, rows)) continue;
    cols.push_back(column);
  }
  if (cols.empty()) return E_21S02;
  *list = static_cast<uint16_t *>(malloc(cols.size() * sizeof(uint16_t)));
  if (!*list) return E_S1001;
  memcpy(*list, cols.data(), cols.size() * sizeof(uint16_t));
  *count = static_cast<uint16_t>(cols.size());
  return 0;
}

int SetPosBuildRows(Stmt *stmt, int32_t row, Dataset *ds, uint16_t **columns, uint16_t *count) {
  return BuildRows(stmt, SetPosRows(stmt, row < 0 ? 0 : row, stmt->cursor.setPosOp), false, nullptr, 0, ds, columns,
                   count);
}

int SetPosBuildRowsAgent(Stmt *stmt, int32_t row, Dataset *ds, uint16_t **columns, uint16_t *count) {
  return BuildRows(stmt, SetPosRows(stmt, row < 0 ? 0 : row, stmt->cursor.setPosOp), true, nullptr, 0, ds, columns,
                   count);
}

int SetPosDeleteRows(Stmt *stmt, int32_t row, DatasetPtr *out) {
  if (!out) return E_S1000;
  const Rows rows = SetPosRows(stmt, row < 0 ? 0 : row, SQL_DELETE);
  DatasetPtr ds = DatasetPtr::New();
  if (!ds || DatasetInit(ds.get(), 1) != 0) return E_S1001;
  ds->cols[0].type = VT_BIT;
  ds->cols[0].size = 1;
  ds->columns = 1;
  if (DatasetAllocRows(ds.get(), static_cast<int32_t>(rows.count)) != 0) return E_S1001;
  ds->rows = static_cast<int32_t>(rows.count);
  for (uint32_t i = 0; i < rows.count; ++i)
    if (Skipped(stmt, rows, rows.first + i)) ds->cols[0].indicators[i] = kIndRowIgnored;
  *out = std::move(ds);
  return 0;
}

int BulkBuildRows(Stmt *stmt, const uint16_t *columns, uint16_t count, Dataset *ds) {
  return BuildRows(stmt, BulkRows(stmt), false, columns, count, ds, nullptr, nullptr);
}

SQLRETURN SetPosNeedData(Stmt *stmt, int32_t row, const uint16_t *columns, uint16_t count) {
  if (StmtDaeLoad(stmt) != 0) return Fail(stmt, E_S1010);
  if (int code = StmtColDaeBufAlloc(stmt)) return Fail(stmt, code);
  const bool bulk = columns != nullptr;
  const Rows rows = bulk ? BulkRows(stmt) : SetPosRows(stmt, row < 0 ? 0 : row, stmt->cursor.setPosOp);
  stmt->daeScanIndex = 0;
  stmt->daeScanRow = static_cast<int32_t>(rows.first);
  stmt->daeRowEnd = static_cast<int32_t>(std::min<uint64_t>(uint64_t{rows.first} + rows.count, INT32_MAX));
  if (!FindColumn(stmt, columns, count, bulk)) return SQL_SUCCESS;
  stmt->daeLocal = 1;
  stmt->daeAgentIndex = -1;
  // Later exchanges of the connection take this path too; a dialogue
  // already running elsewhere keeps its own.
  if (bulk) StmtConnLoad(stmt)->cn_hasV2DAE = 0;
  StmtDaeStore(stmt, bulk ? DAE_BULK : DAE_SETPOS);
  return SQL_NEED_DATA;
}

SQLRETURN ParamDataColumns(Stmt *stmt, void **token) {
  const uint16_t state = StmtDaeLoad(stmt);
  if (state == DAE_SETPOS && !stmt->daeLocal) return ParamDataSetPosAgent(stmt, token);
  if (state == DAE_SETPOS_READY) {
    const ScsCursor &cur = stmt->cursor;
    StmtDaeStore(stmt, 0);
    return BuildAndSend(stmt, static_cast<uint64_t>(cur.setPosRow), cur.setPosOp);
  }
  if (state == DAE_BULK_READY) {
    StmtDaeStore(stmt, 0);
    return Bulk(stmt, static_cast<uint16_t>(stmt->bulkOp), true);
  }
  return NextColumn(stmt, token);
}

SQLRETURN PutDataColumns(Stmt *stmt, const void *data, int64_t length) {
  const uint16_t state = StmtDaeLoad(stmt);
  if (state == DAE_SETPOS && !stmt->daeLocal) return PutDataSetPosAgent(stmt, data, length);
  return PutColumnLocal(stmt, data, length);
}

SQLRETURN odbc_SetPos(void *object, const ApiArgs &args) {
  return StmtSetPos(static_cast<Stmt *>(object), args.u64(0), args.u16(1), args.u16(2));
}

SQLRETURN odbc_BulkOperations(void *object, const ApiArgs &args) {
  return StmtBulkOperations(static_cast<Stmt *>(object), static_cast<uint16_t>(args.i16(0)));
}
