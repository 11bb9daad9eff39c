// Statement execution: the parameter Dataset builders, sending values and
// parameter information to the agent, and completing an execute.
#include "odbc/data/execute.h"
#include "odbc/data/setpos.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/apirec.h"
#include "odbc/connattr.h"
#include "odbc/connopen.h"
#include "odbc/data/appval.h"
#include "odbc/data/ctype.h"
#include "odbc/data/getdata.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/desc.h"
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

// ---- Reading the application's cells ---------------------------------------------

// How the application's arrays are laid out for this execute.
struct BindCtx {
  int64_t offset;      // the APD's bind offset, added once to every pointer
  int64_t bindType;    // row size of row-wise binding, 0 column-wise
  uint64_t size;       // paramset rows
  const uint16_t *ops; // SQL_ATTR_PARAM_OPERATION_PTR, or none
};

BindCtx CtxOf(const Stmt *stmt) {
  BindCtx c{};
  if (const Desc *apd = stmt->apd) {
    if (apd->bindOffset) memcpy(&c.offset, apd->bindOffset, sizeof c.offset);
    c.bindType = apd->bindType;
    c.ops = apd->arrayStatus;
  }
  c.size = stmt->paramsetSize ? stmt->paramsetSize : 1;
  return c;
}

bool Ignored(const BindCtx &c, uint64_t row) { return c.ops && c.ops[row] == SQL_PARAM_IGNORE; }

// One cell of a bound parameter: its length and indicator values and the
// value's address.
struct Cell {
  int64_t length;
  int64_t indicator;
  const unsigned char *value;
};

Cell ReadCell(const BindCtx &c, const ParamBinding &b, uint64_t row, int64_t elemLen) {
  const AppArrayCell a = AppCellAt(b.data, b.lengthPtr, b.indicatorPtr, c.offset, c.bindType ? c.bindType : elemLen,
                                   c.bindType ? c.bindType : static_cast<int64_t>(sizeof(int64_t)), row);
  // Without a length pointer the length is the C type's size: -3 (SQL_NTS)
  // for the variable-length types. Without an indicator pointer the value
  // is present.
  return Cell{a.hasLength ? a.length : b.elemSize, a.hasIndicator ? a.indicator : 0, a.value};
}

bool IsNull(const Cell &cell) { return cell.indicator == SQL_NULL_DATA; }

// Length of a NUL-terminated value; within an element of a column-wise
// array it cannot run past the element.
int64_t MeasureNts(const ParamBinding &b, const Cell &cell, const BindCtx &c, int64_t elemLen) {
  const bool bounded = c.bindType == 0 && c.size > 1 && elemLen > 0;
  return AppTextBytes(cell.value, b.cType, bounded ? static_cast<uint64_t>(elemLen) : 0);
}

const void *PieceOf(const ParamBinding &b, uint64_t row, int64_t *len) {
  if (!b.pieces || row >= static_cast<uint64_t>(b.pieceCount)) {
    *len = 0;
    return nullptr;
  }
  *len = b.pieceLengths ? b.pieceLengths[row] : 0;
  return b.pieces[row];
}

// The octet length of a cell's value; -1 for a length the C type cannot
// have (a negative one other than NULL, SQL_NTS and data at execution).
[[gnu::always_inline]] inline int64_t CellLength(const ParamBinding &b, const Cell &cell, uint64_t row,
                                                 const BindCtx &c, int64_t elemLen, bool agent) {
  if (IsNull(cell)) return 0;
  if (IsDataAtExecLength(cell.length)) {
    if (agent) return 0;
    int64_t len = 0;
    PieceOf(b, row, &len);
    return len < 0 ? 0 : len;  // SQL_NULL_DATA put
  }
  if (!cell.value) return 0;
  if (!IsVariableCType(b.cType)) return b.elemSize;
  if (cell.length == SQL_NTS) return MeasureNts(b, cell, c, elemLen);
  return cell.length >= 0 ? cell.length : -1;
}

int64_t MaxLength(Stmt *stmt, const ParamBinding *b, uint64_t count, int64_t elemLen, bool agent) {
  BindCtx c = CtxOf(stmt);
  int64_t max = 0;
  for (uint64_t r = 0; r < count; ++r) {
    if (Ignored(c, r)) continue;
    int64_t len = CellLength(*b, ReadCell(c, *b, r, elemLen), r, c, elemLen, agent);
    if (len > max) max = len;
  }
  return max;
}

// ---- Classes ------------------------------------------------------------------------

void RecomputeClasses(Stmt *stmt) {
  stmt->inCount = stmt->outCount = stmt->inOutCount = 0;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    switch (ParamClassOf(stmt, i)) {
      case PARAM_CLASS_OUT:
        ++stmt->outCount;
        break;
      case PARAM_CLASS_INOUT:
        ++stmt->inOutCount;
        break;
      default:
        ++stmt->inCount;
        break;
    }
  }
}

uint16_t BoundCount(const Stmt *stmt) {
  return stmt->paramCount < stmt->paramCapacity ? stmt->paramCount : stmt->paramCapacity;
}

// Every parameter of the statement has a binding with something to read
// (an output parameter of the agent path may have nothing).
int CheckBindings(const Stmt *stmt, bool agent) {
  if (stmt->paramCount > stmt->paramCapacity) return E_07001;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    const ParamBinding &b = stmt->params[i];
    if (b.number == 0) return E_07001;  // never bound
    if (!b.data && !b.lengthPtr && !b.indicatorPtr) {
      if (!agent) return E_07001;
      if (b.paramType != SQL_PARAM_OUTPUT) return E_S1009;
    }
  }
  return 0;
}

// What SQLParamData hands back for a value asked for at execution: the
// address of the row's element of the bound buffer (the bind offset, and
// the row size, or for column-wise arrays the BufferLength bound), so that
// an application that finds each row's value by that address sends the
// row asked for. A token bound with BufferLength 0, as applications bind
// a number that names the parameter, comes back the same for every row.
void *DaeToken(const Stmt *stmt, const ParamBinding &b, uint64_t row) {
  const BindCtx c = CtxOf(stmt);
  const int64_t stride = c.bindType ? c.bindType : b.bufferLength;
  return AppBufferAt(b.data, c.offset + static_cast<int64_t>(row) * stride);
}

// Without an agent that collects them, data at execution values are
// gathered here: the next cell at or after the scan position (row, then
// parameter) that asks for one. Nothing left: false, the scan back at the
// start.
bool DAEFindParam(Stmt *stmt) {
  const BindCtx c = CtxOf(stmt);
  const uint16_t count = BoundCount(stmt);
  for (uint64_t r = static_cast<uint64_t>(stmt->daeScanRow); r < c.size; ++r) {
    const uint16_t from = r == static_cast<uint64_t>(stmt->daeScanRow) ? stmt->daeScanIndex : 0;
    if (Ignored(c, r)) continue;  // an ignored row does not run
    for (uint16_t i = from; i < count; ++i) {
      if (ParamClassOf(stmt, i) == PARAM_CLASS_OUT) continue;
      const ParamBinding &b = stmt->params[i];
      if (!b.lengthPtr) continue;
      const Cell cell = ReadCell(c, b, r, ParamBufferLength(&b));
      if (IsNull(cell) || !IsDataAtExecLength(cell.length)) continue;
      stmt->daeScanRow = static_cast<int32_t>(r);
      stmt->daeScanIndex = i;
      return true;
    }
  }
  stmt->daeScanRow = 0;
  stmt->daeScanIndex = 0;
  return false;
}

// ---- Column plans --------------------------------------------------------------------


// A parameter's column plan, with what its cells are read by.
struct Plan : AppPlan {
  const ParamBinding *b;
  int64_t elemLen;  // stride of column-wise binding
};

const AppPlanRules &ParamRules(const Stmt *stmt) { return kParamPlanRules[StmtConnLoad(stmt)->cn_hasParamOp != 0]; }

// The longest value of a variable-length column (0 for the other C types),
// or the code that refuses the column; *nul: some present text value holds
// a NUL with text after it (AppTextHasNul).
[[gnu::always_inline]] inline int LongestCell(const BindCtx &c, const Plan &p, bool agent, int64_t *maxLen,
                                              bool *nul) {
  const ParamBinding &b = *p.b;
  *maxLen = 0;
  *nul = false;
  if (!IsVariableCType(b.cType)) return 0;
  const bool text = b.cType != SQL_C_BINARY;
  // In a column-wise array every value lies within its element: a
  // negative element length, or a value longer than its element, would
  // read outside the application's array.
  const bool strided = c.bindType == 0 && c.size > 1;
  if (strided && p.elemLen < 0) return E_S1090;
  int64_t longest = 0;
  bool anyNul = false;
  for (uint64_t r = 0; r < c.size; ++r) {
    if (Ignored(c, r)) continue;
    const Cell cell = ReadCell(c, b, r, p.elemLen);
    int64_t len = CellLength(b, cell, r, c, p.elemLen, agent);
    if (len < 0) return E_S1090;
    if (strided && len > p.elemLen && !IsDataAtExecLength(cell.length)) return E_S1090;
    if (len > longest) longest = len;
    // A value given with SQL_NTS ends at its NUL; one with a length may hold one.
    if (text && !anyNul && cell.length >= 0 && !IsNull(cell) && !IsDataAtExecLength(cell.length))
      anyNul = AppTextHasNul(cell.value, b.cType, len);
  }
  if (longest > static_cast<int64_t>(UINT32_MAX) - 128) return E_S1001;
  *maxLen = longest;
  *nul = anyNul;
  return 0;
}

// The escapes among a column's present values (the census of its plan).
struct CensusOf {
  const BindCtx *c;
  const Plan *p;
};

AppEscapeCensus ParamEscapes(const void *ctx) {
  const auto &[c, p] = *static_cast<const CensusOf *>(ctx);
  const ParamBinding &b = *p->b;
  AppEscapeCensus n;
  for (uint64_t r = 0; r < c->size; ++r) {
    if (Ignored(*c, r)) continue;
    const Cell cell = ReadCell(*c, b, r, p->elemLen);
    if (IsNull(cell) || IsDataAtExecLength(cell.length) || !cell.value) continue;
    n.Add(AppEscapeOf(b.cType, cell.value, CellLength(b, cell, r, *c, p->elemLen, true), b.sqlType));
  }
  return n;
}

// Works out the value type and element size of one parameter's column.
int PlanColumn(Stmt *stmt, const BindCtx &c, Plan *p, bool agent) {
  const ParamBinding &b = *p->b;
  p->elemLen = ParamBufferLength(&b);
  int64_t longest = 0;
  bool nul = false;
  if (int code = LongestCell(c, *p, agent, &longest, &nul)) return code;
  const CensusOf census{&c, p};
  const AppPlanColumn col{.cType = b.cType,
                          .sqlType = b.sqlType,
                          .readEscapes = IsDateTimeSqlType(b.sqlType) || b.sqlType == 0,
                          .array = stmt->paramsetSize >= 2,
                          .longest = longest,
                          .nulInside = nul,
                          .census = ParamEscapes,
                          .ctx = &census};
  PlanAppColumn(ParamRules(stmt), col, p);
  return 0;
}

// The plan of a column whose kept plan holds: only a size the cells decide
// is worked out again.
int Replan(Stmt *stmt, const BindCtx &c, Plan *p, bool agent) {
  if (p->rule == SIZE_FIXED) return 0;
  if (p->rule == SIZE_REPLAN) return PlanColumn(stmt, c, p, agent);
  int64_t maxLen = 0;
  bool nul = false;
  if (int code = LongestCell(c, *p, agent, &maxLen, &nul)) return code;
  if (nul && p->rule == SIZE_TEXT) return PlanColumn(stmt, c, p, agent);
  p->size = p->rule == SIZE_BINARY ? static_cast<uint32_t>(maxLen + 8)
                                   : AppTextSize(ParamRules(stmt), p->b->cType == SQL_C_WCHAR, maxLen);
  return 0;
}

}  // namespace

// The plans of a statement's last execute with everything they were worked
// out from except the cells: while none of it has changed, the next execute
// takes them and only measures and copies its values. Made for statements
// whose parameters fit the planner's stack arrays.
struct ParamPlanMemo {
  // One parameter's binding, direction and description as the plans read
  // them (ParamBufferLength, CTypeToValueType, ParamClassOf).
  struct Key {
    int16_t cType, sqlType, dir;
    char cls[2];
    int64_t elemSize, bufferLength;
    uint64_t columnSize;
  };
  bool agent, paramOp, described;
  // Every column is sized by its C type or its text and filled by a plain
  // copy: a row needs neither the planner nor a cleared Dataset.
  bool plainRow;
  uint16_t paramCount, columns;
  const ParamBinding *params;
  int64_t bindType;
  uint64_t size;
  Key keys[16];
  Plan plans[16];
};

void ParamPlanMemoFree(Stmt *stmt) {
  free(stmt->planMemo);
  stmt->planMemo = nullptr;
}

namespace {

// The direction marker of parameter i's description, as ParamClassOf reads
// it: the name's first character, and its second after a '*'.
void MarkerOf(const Stmt *stmt, uint16_t i, char cls[2]) {
  cls[0] = cls[1] = 0;
  if (!stmt->paramDescs) return;
  const char *name = stmt->paramDescs[i].name;
  cls[0] = name[0];
  if (cls[0] == '*') cls[1] = name[1];
}

bool KeyHolds(const ParamPlanMemo::Key &k, const Stmt *stmt, uint16_t i) {
  const ParamBinding &b = stmt->params[i];
  if (k.cType != b.cType || k.sqlType != b.sqlType || k.elemSize != b.elemSize || k.bufferLength != b.bufferLength ||
      k.columnSize != b.columnSize || k.dir != stmt->paramShadow[i].paramType)
    return false;
  char cls[2];
  MarkerOf(stmt, i, cls);
  return cls[0] == k.cls[0] && cls[1] == k.cls[1];
}

// The kept plans when they hold for this execute: the same bindings,
// directions, descriptions, connection and array shape.
// Everything the kept plans were made from but the parameters' own keys.
bool MemoHeaderHolds(const ParamPlanMemo *m, const Stmt *stmt, const BindCtx &c, bool agent) {
  return m && m->paramCount == stmt->paramCount && m->params == stmt->params && m->agent == agent &&
         m->paramOp == (StmtConnLoad(stmt)->cn_hasParamOp != 0) && m->described == (stmt->paramDescs != nullptr) &&
         m->bindType == c.bindType && m->size == c.size;
}

const ParamPlanMemo *MemoHolding(const Stmt *stmt, const BindCtx &c, bool agent) {
  const ParamPlanMemo *m = stmt->planMemo;
  // An array's plans cost little beside its cells: the plans serve the
  // row-by-row executes.
  if (c.size != 1) return nullptr;
  if (!MemoHeaderHolds(m, stmt, c, agent)) return nullptr;
  for (uint16_t i = 0; i < m->paramCount; ++i)
    if (!KeyHolds(m->keys[i], stmt, i)) return nullptr;
  return m;
}

// Keeps this execute's plans with what they were made from (or none, when
// they do not fit or memory runs out: the next execute plans anew).
void MemoKeep(Stmt *stmt, const BindCtx &c, bool agent, const Plan *plans, uint16_t columns) {
  if (c.size != 1 || stmt->paramCount > 16 || columns > 16) {
    ParamPlanMemoFree(stmt);
    return;
  }
  if (!stmt->planMemo) stmt->planMemo = static_cast<ParamPlanMemo *>(malloc(sizeof(ParamPlanMemo)));
  ParamPlanMemo *m = stmt->planMemo;
  if (!m) return;
  m->agent = agent;
  m->paramOp = StmtConnLoad(stmt)->cn_hasParamOp != 0;
  m->described = stmt->paramDescs != nullptr;
  m->paramCount = stmt->paramCount;
  m->columns = columns;
  m->params = stmt->params;
  m->bindType = c.bindType;
  m->size = c.size;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    const ParamBinding &b = stmt->params[i];
    ParamPlanMemo::Key &k = m->keys[i];
    k.cType = b.cType;
    k.sqlType = b.sqlType;
    k.dir = stmt->paramShadow[i].paramType;
    k.elemSize = b.elemSize;
    k.bufferLength = b.bufferLength;
    k.columnSize = b.columnSize;
    MarkerOf(stmt, i, k.cls);
  }
  memcpy(m->plans, plans, columns * sizeof(Plan));
  m->plainRow = true;
  for (uint16_t j = 0; j < columns; ++j) {
    const Plan &p = plans[j];
    const bool plainFill = p.fill == FILL_FIXED || p.fill == FILL_CHAR || p.fill == FILL_WCHAR;
    m->plainRow = m->plainRow && plainFill && (p.rule == SIZE_FIXED || p.rule == SIZE_TEXT);
  }
}

// ---- Lending values ---------------------------------------------------------------------

// Values at least this long, bound whole for a single row, are lent to the
// Dataset for the execution instead of being copied into it: the driver
// then holds no copy of a large value the agent takes unchanged. Shorter
// ones are copied, as every value of an array or of a dialogue is.
constexpr int64_t kLendFrom = 64 * 1024;

// The value type a present value of the plan's column (len bytes) is lent
// as, or 0 when it is copied: an input parameter's bytes that reach the
// agent as they are (narrow text, UTF-16 text for an agent that takes it,
// binary bytes), long enough to be worth lending.
int32_t LendType(const Stmt *stmt, const Plan &p, int64_t len) {
  if (len < kLendFrom || len > static_cast<int64_t>(UINT32_MAX) - 128) return 0;
  int32_t type = 0;
  switch (p.fill) {
    case FILL_CHAR:
      type = VT_CHAR;
      break;
    case FILL_WCHAR:
      // An odd byte count is laid out in whole units by a copy.
      if (len % 2 || NarrowAgent(stmt->conn)) return 0;
      type = VT_WCHAR;
      break;
    case FILL_BINARY:
      type = VT_BINARY;
      break;
    default:
      return 0;
  }
  // An input and output parameter's cell is written with its output.
  const auto index = static_cast<uint16_t>(p.b - stmt->params);
  return ParamClassOf(stmt, index) == PARAM_CLASS_IN ? type : 0;
}

// Whether the values of this execution may be lent: a single row, and no
// value at execution anywhere in it (the agent keeps a Dataset that asks
// for one across the calls of the dialogue, beyond the loan).
bool RowMayLend(const Stmt *stmt, const BindCtx &c) {
  if (c.size != 1 || Ignored(c, 0)) return false;
  for (uint16_t i = 0; i < BoundCount(stmt); ++i) {
    if (ParamClassOf(stmt, i) == PARAM_CLASS_OUT) continue;
    const ParamBinding &b = stmt->params[i];
    const Cell cell = ReadCell(c, b, 0, ParamBufferLength(&b));
    if (!IsNull(cell) && IsDataAtExecLength(cell.length)) return false;
  }
  return true;
}

// The value the plan's column lends for the single row, or 0 (*value and
// *len unset) when it copies it.
bool MayLend(const Plan &p) { return p.fill == FILL_CHAR || p.fill == FILL_WCHAR || p.fill == FILL_BINARY; }

int32_t LentValue(const Stmt *stmt, const BindCtx &c, const Plan &p, const unsigned char **value, int64_t *len) {
  if (!MayLend(p)) return 0;
  const Cell cell = ReadCell(c, *p.b, 0, p.elemLen);
  if (IsNull(cell) || IsDataAtExecLength(cell.length) || !cell.value) return 0;
  const int64_t n = CellLength(*p.b, cell, 0, c, p.elemLen, true);
  const int32_t type = LendType(stmt, p, n);
  if (type) {
    *value = cell.value;
    *len = n;
  }
  return type;
}

// ---- Filling cells -----------------------------------------------------------------------

size_t Clamp(int64_t len, uint32_t size) {
  return len < 0 ? 0 : static_cast<uint64_t>(len) > size ? size : static_cast<size_t>(len);
}

// Writes one present value into element e of the column. 0 or a code.
int FillValue(Stmt *stmt, const Plan &p, DatasetCol &col, unsigned char *e, const unsigned char *value,
              int64_t len) {
  uint32_t textLen = 0;
  const int code = FillAppValue(p.fill, p.b->cType, p.b->sqlType, col.type, e, col.size, value, len, &textLen);
  // Without parameter arrays there is one row: a big integer's element is its text.
  if (code == 0 && (p.fill == FILL_SBIGINT || p.fill == FILL_UBIGINT) && !StmtConnLoad(stmt)->cn_hasParamOp)
    col.size = textLen;
  return code;
}

// A column of fixed values bound column-wise, without ignored rows or data
// at execution, whose elements are the application's own: its array copied
// whole, then each row without a value cleared again (the Dataset comes
// cleared). False, having touched nothing, when it is not such a column.
bool FillFixedArray(const BindCtx &c, const Plan &p, DatasetCol &col) {
  const ParamBinding &b = *p.b;
  if (p.fill != FILL_FIXED || c.ops || c.bindType != 0 || c.size < 2 || !b.data || p.elemLen != col.size)
    return false;
  // The cells' lengths and indicators as ReadCell reads them, row by row.
  const int64_t *lengths = AppBufferAt(b.lengthPtr, c.offset);
  const int64_t *indicators = AppBufferAt(b.indicatorPtr, c.offset);
  const auto isNull = [&](uint64_t r) { return indicators && LoadAppLength(indicators + r) == SQL_NULL_DATA; };
  if (lengths)
    for (uint64_t r = 0; r < c.size; ++r)
      if (IsDataAtExecLength(LoadAppLength(lengths + r)) && !isNull(r)) return false;
  memcpy(col.values, AppBufferAt(b.data, c.offset), static_cast<size_t>(c.size) * col.size);
  for (uint64_t r = 0; r < c.size; ++r) {
    if (isNull(r))
      memset(col.values + static_cast<size_t>(r) * col.size, 0, col.size);  // the indicator is NULL already
    else
      col.indicators[r] = 0;
  }
  return true;
}

int FillColumn(Stmt *stmt, const BindCtx &c, const Plan &p, DatasetCol &col, bool agent) {
  if (col.borrowed) return 0;  // the value is lent, not copied
  if (FillFixedArray(c, p, col)) return 0;
  const ParamBinding &b = *p.b;
  int32_t k = 0;
  for (uint64_t r = 0; r < c.size; ++r) {
    if (Ignored(c, r)) continue;
    const int32_t row = k++;
    const Cell cell = ReadCell(c, b, r, p.elemLen);
    if (IsNull(cell)) continue;  // the indicator is NULL already
    const unsigned char *value = cell.value;
    int64_t len = 0;
    if (IsDataAtExecLength(cell.length)) {
      if (agent) {
        col.indicators[row] = kIndDataAtExec;
        continue;
      }
      value = static_cast<const unsigned char *>(PieceOf(b, r, &len));
      if (!value) {
        if (len == SQL_NULL_DATA) continue;  // NULL put: the indicator is NULL already
        // Nothing was put: an empty value for the plain markers.
        if (cell.length == SQL_DATA_AT_EXEC || cell.length == SQL_LEN_DATA_AT_EXEC_OFFSET) col.indicators[row] = 0;
        continue;
      }
    } else {
      if (!value) continue;
      len = CellLength(b, cell, r, c, p.elemLen, agent);
    }
    unsigned char *e = col.values + static_cast<size_t>(row) * col.size;
    // The plain copies inline (as FillValue makes them): most cells are these.
    if (p.fill == FILL_FIXED)
      memcpy(e, value, col.size);
    else if (p.fill == FILL_CHAR || p.fill == FILL_WCHAR)
      memcpy(e, value, Clamp(len, col.size));
    else if (int code = FillValue(stmt, p, col, e, value, len))
      return code;
    col.indicators[row] = 0;
  }
  return 0;
}

// The one row of an execute whose kept plans hold and are plain, every
// parameter carrying a value, measured and copied straight into the
// recycled Dataset's columns as the planner and FillColumn would lay them
// out; each parameter's key is checked as its cell is read. -1 when the
// row takes the general road: plans that do not hold or are not plain, a
// data-at-execution cell, or a Dataset of another width. Nothing is
// touched before that is known.
[[gnu::flatten]] int BuildRowKept(Stmt *stmt, const BindCtx &c, bool agent, Dataset *ds) {
  const ParamPlanMemo *memo = stmt->planMemo;
  if (c.size != 1 || !MemoHeaderHolds(memo, stmt, c, agent) || !memo->plainRow) return -1;
  const ParamPlanMemo &m = *memo;
  const uint16_t columns = m.columns;
  if (columns != m.paramCount || !ds->cols || ds->slots != columns || columns == 0 || columns > 16) return -1;
  const AppPlanRules &rules = ParamRules(stmt);
  DatasetRowCell cells[16];
  int code = 0;
  for (uint16_t j = 0; code == 0 && j < columns; ++j) {
    // Every parameter carries a value: plan j is parameter j's.
    if (!KeyHolds(m.keys[j], stmt, j)) return -1;
    const Plan &p = m.plans[j];
    const ParamBinding &b = *p.b;
    const Cell cell = ReadCell(c, b, 0, p.elemLen);
    if (!IsNull(cell) && IsDataAtExecLength(cell.length)) return -1;
    DatasetRowCell &out = cells[j];
    out.type = p.type;
    out.value = IsNull(cell) ? nullptr : cell.value;
    const int64_t len = CellLength(b, cell, 0, c, p.elemLen, agent);
    if (p.rule == SIZE_FIXED) {
      out.size = p.size;
    } else if (len < 0 || len > static_cast<int64_t>(UINT32_MAX) - 128) {
      code = len < 0 ? E_S1090 : E_S1001;
      break;
    } else {
      out.size = AppTextSize(rules, b.cType == SQL_C_WCHAR, len);
    }
    out.n = p.fill == FILL_FIXED ? p.size : static_cast<uint32_t>(Clamp(len, out.size));
    // Text holding a NUL with text after it is the planner's to lay out (it
    // carries its length).
    if ((b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) && out.value && cell.length >= 0 &&
        AppTextHasNul(out.value, b.cType, len))
      return -1;
    // A value long enough to be lent is the planned road's.
    if (len >= kLendFrom && LendType(stmt, p, len)) return -1;
  }
  if (code == 0) code = DatasetPutRow(ds, columns, cells);
  if (code != 0) DatasetFree(ds);
  return code;
}

// ---- Sending -----------------------------------------------------------------------------------


// The parameter information to send: a copy of the statement's shadow for
// the parameter count (narrowed for an agent without wide mode).
ParamInfo *InfoToSend(Stmt *stmt, uint16_t count) {
  auto *info = static_cast<ParamInfo *>(calloc(count ? count : 1, sizeof(ParamInfo)));
  if (!info) return nullptr;
  uint16_t have = count < stmt->paramCapacity ? count : stmt->paramCapacity;
  if (have) memcpy(info, stmt->paramShadow, have * sizeof(ParamInfo));
  if (NarrowAgent(stmt->conn)) NarrowParamInfo(info, count);
  return info;
}

bool Filled(const Stmt *stmt, int slot) { return stmt->drv && stmt->drv->table && DrvOpsSlotFilled(*stmt->drv->table, slot); }

// Hands the values (held, or none) and the parameter information the agent
// still needs to the agent and executes. Returns the agent's code; the
// Dataset is the agent's once handed over (drvops.h), else it goes to the
// recycler.
int32_t SendAndExecute(Stmt *stmt, DatasetPtr held) {
  Conn *conn = stmt->conn;
  const bool outputs = stmt->outCount + stmt->inOutCount > 0;
  const uint16_t count = stmt->paramCount;
  const DrvHandle cursor = stmt->agentCursor;
  Dataset *const ds = held.get();
  const bool loans = DatasetHasLoans(ds);
  int32_t rc = 0;
  bool handed = false;

  if (conn->cn_hasExecute2) {
    scs_ResetPosition(&stmt->cursor);
    const bool infoDue = (stmt->flags & STMTF_NEEDBIND) && !(stmt->flags & STMTF_PARAMINFO_SENT);
    const int slot = conn->cn_execDirect2 ? SLOT_DRV_ExecDirect2 : SLOT_DRV_ExecDirect;
    if (!ds && (!outputs || !infoDue)) {
      rc = DrvCall<&DrvOps::DRV_Execute>(stmt->drv, cursor);
    } else if (!Filled(stmt, slot)) {
      rc = E_S1C00;
    } else {
      if (ds && NarrowAgent(conn)) rc = DatasetToNarrow(ds);
      ParamInfo *info = nullptr;
      if (rc == 0 && infoDue && !(info = InfoToSend(stmt, count))) rc = E_S1001;
      const uint16_t n = infoDue ? count : 0;
      if (rc == 0 && conn->cn_execDirect2) {
        ParamDesc *descs = n ? ParamDescsBuild(info, n, stmt->ipd) : nullptr;
        if (n && !descs) {
          rc = E_S1001;
        } else {
          handed = true;
          rc = DrvCall<&DrvOps::DRV_ExecDirect2>(stmt->drv, cursor, static_cast<const char *>(nullptr), ds, n,
                                                 static_cast<const ParamDesc *>(descs));
          ParamDescsFree(descs, n);
          free(descs);
        }
      } else if (rc == 0) {
        handed = true;
        rc = DrvCall<&DrvOps::DRV_ExecDirect>(stmt->drv, cursor, static_cast<const char *>(nullptr), ds, n,
                                              static_cast<const ParamInfo *>(info));
      }
      if (handed && infoDue) stmt->flags |= STMTF_PARAMINFO_SENT;
      free(info);
    }
  } else {
    // A failover that completed while the values or their descriptions went
    // down (183) does not stop the execution; the execution reports it.
    int32_t failedOver = 0;
    if (ds) {
      if (NarrowAgent(conn)) rc = DatasetToNarrow(ds);
      if (rc == 0 && !Filled(stmt, SLOT_DRV_SetParams)) rc = E_S1C00;
      if (rc == 0) {
        handed = true;
        rc = AgentDone(DrvCall<&DrvOps::DRV_SetParams>(stmt->drv, cursor, ds), &failedOver);
      }
    }
    if (rc == 0 && (stmt->flags & STMTF_NEEDBIND) && (ds || outputs)) {
      ParamInfo *info = InfoToSend(stmt, count);
      rc = info ? AgentDone(DrvCall<&DrvOps::DRV_SetParamInfo>(stmt->drv, cursor, count,
                                                               static_cast<const ParamInfo *>(info)),
                            &failedOver)
                : E_S1001;
      free(info);
    }
    if (rc == 0) {
      scs_ResetPosition(&stmt->cursor);
      rc = DrvCall<&DrvOps::DRV_Execute>(stmt->drv, cursor);
      if (rc == 0) rc = failedOver;
    }
  }
  // The application's values lent for the call are given back before the
  // call returns, whatever became of it: nothing reads them afterwards.
  // (The agent asks for values at execution only of a Dataset that has
  // cells marked for them, and such a Dataset lends nothing.)
  if (loans) DatasetEndLoans(ds);
  if (handed) {
    (void)held.release();
    // The agent asks for the data at execution values: it works on the
    // Dataset until the last of them is in.
    if (rc == E_IM922) stmt->paramData = ds;
    return rc;
  }
  if (held) DatasetRecycle(held.release());
  return rc;
}

// ---- Parameter status array -------------------------------------------------------------------

void StatusesStart(Stmt *stmt) {
  uint16_t *status = stmt->ipd ? stmt->ipd->arrayStatus : nullptr;
  if (!status) return;
  for (uint64_t r = 0; r < stmt->paramsetSize; ++r) status[r] = SQL_PARAM_DIAG_UNAVAILABLE;
}

// After the execute: ignored rows were not used; on a complete success of a
// statement other than a query every row sent succeeded. Where the driver
// cannot tell a row's outcome (an error, a warning, a query), the row stays
// SQL_PARAM_DIAG_UNAVAILABLE.
void StatusesFinish(Stmt *stmt, bool succeeded) {
  uint16_t *status = stmt->ipd ? stmt->ipd->arrayStatus : nullptr;
  if (!status) return;
  const BindCtx c = CtxOf(stmt);
  for (uint64_t r = 0; r < c.size; ++r) {
    if (Ignored(c, r))
      status[r] = SQL_PARAM_UNUSED;
    else if (succeeded && !stmt->isSelect)
      status[r] = SQL_PARAM_SUCCESS;
  }
}

// After a failed execute whose failing row is known (1-based among the
// rows sent, 0 when unknown): the rows sent before it succeeded, and the
// rows after it were never used, as the array stopped there.
void StatusesFailed(Stmt *stmt, uint64_t failing) {
  uint16_t *status = stmt->ipd ? stmt->ipd->arrayStatus : nullptr;
  if (!status || failing == 0) return StatusesFinish(stmt, false);
  const BindCtx c = CtxOf(stmt);
  uint64_t sent = 0;
  for (uint64_t r = 0; r < c.size; ++r) {
    if (Ignored(c, r)) {
      status[r] = SQL_PARAM_UNUSED;
      continue;
    }
    ++sent;
    status[r] = sent < failing ? SQL_PARAM_SUCCESS : sent == failing ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED;
  }
}

// An agent's 32-bit answer for a cursor item; 0 or the agent's code.
int32_t AgentNumber(Stmt *stmt, uint32_t code, int32_t *value) {
  int16_t len = 0;
  return DrvCall<&DrvOps::DRV_GetInfo>(stmt->drv, stmt->agentCursor, code, value, static_cast<uint16_t>(4), &len);
}

}  // namespace

// ---- Public helpers -----------------------------------------------------------------------

ParamClass ParamClassOf(const Stmt *stmt, uint16_t index) {
  if (index >= stmt->paramCount || !stmt->paramDescs) return PARAM_CLASS_IN;
  const char *name = stmt->paramDescs[index].name;
  if (name[0] != '*') return PARAM_CLASS_IN;
  const int16_t dir = index < stmt->paramCapacity ? stmt->paramShadow[index].paramType : 0;
  switch (name[1]) {
    case 'O':
      return PARAM_CLASS_OUT;
    case 'B':
      return PARAM_CLASS_INOUT;
    case 'U':
      return dir == SQL_PARAM_OUTPUT ? PARAM_CLASS_OUT
             : dir == SQL_PARAM_INPUT_OUTPUT ? PARAM_CLASS_INOUT
                                             : PARAM_CLASS_IN;
    default:
      return PARAM_CLASS_IN;
  }
}

int64_t ParamBufferLength(const ParamBinding *b) {
  switch (b->cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      return b->bufferLength ? b->bufferLength : static_cast<int64_t>(b->columnSize);
    case SQL_C_WCHAR:
      return b->bufferLength ? b->bufferLength : 2 * static_cast<int64_t>(b->columnSize);
    default:
      return b->elemSize;
  }
}

int64_t ParamValueLength2(Stmt *stmt, const ParamBinding *b, uint64_t row, int64_t elemLen) {
  const BindCtx c = CtxOf(stmt);
  int64_t len = CellLength(*b, ReadCell(c, *b, row, elemLen), row, c, elemLen, true);
  return len < 0 ? 0 : len;
}

int64_t ParamMaxLength2(Stmt *stmt, const ParamBinding *b, uint64_t count, int64_t elemLen) {
  return MaxLength(stmt, b, count, elemLen, true);
}

void NarrowParamInfo(ParamInfo *info, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    switch (info[i].sqlType) {
      case SQL_WLONGVARCHAR:
        info[i].sqlType = SQL_LONGVARCHAR;
        break;
      case SQL_WVARCHAR:
        info[i].sqlType = SQL_VARCHAR;
        break;
      case SQL_WCHAR:
        info[i].sqlType = SQL_CHAR;
        break;
      default:
        break;
    }
    if (info[i].cType == SQL_C_WCHAR) info[i].cType = SQL_C_CHAR;
  }
}

ParamDesc *ParamDescsBuild(const ParamInfo *info, uint16_t count, Desc *ipd) {
  auto *descs = static_cast<ParamDesc *>(calloc(count ? count : 1, sizeof(ParamDesc)));
  if (!descs) return nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    descs[i].info = info[i];
    const DescRecord *rec = ipd ? DescGetRec(ipd, i + 1) : nullptr;
    if (rec && rec->unnamed == SQL_NAMED && rec->name) {
      descs[i].name = strdup(rec->name);
      if (!descs[i].name) {
        ParamDescsFree(descs, count);
        free(descs);
        return nullptr;
      }
    }
  }
  return descs;
}

void ParamDescsFree(ParamDesc *descs, uint16_t count) {
  if (!descs) return;
  for (uint16_t i = 0; i < count; ++i) {
    free(descs[i].name);
    descs[i].name = nullptr;
  }
}

void FreeResultColDescs(Stmt *stmt) {
  if (stmt->resultDescs) ColDescFree(stmt->resultDescs, stmt->resultCount);
  stmt->resultDescs = nullptr;
  stmt->resultCount = 0;
}

namespace {

// The Dataset of the planned road: every column planned, or its kept plan
// sized anew, then filled cell by cell.
[[gnu::noinline]] int BuildPlanned(Stmt *stmt, const BindCtx &c, int agent, Dataset *ds) {
  if (c.size > static_cast<uint64_t>(INT32_MAX)) return E_S1107;
  int32_t rows = 0;
  for (uint64_t r = 0; r < c.size; ++r)
    if (!Ignored(c, r)) ++rows;
  // The plans of the last execute serve while nothing they were made from
  // has changed: the columns and how each is filled stay, the sizes the
  // values decide are worked out again.
  const ParamPlanMemo *memo = MemoHolding(stmt, c, agent != 0);
  // Which parameters carry a value, worked out once for the count and the
  // plans (a statement's parameters fit the array on the stack).
  bool sentOnStack[16];
  bool *sent = memo || stmt->paramCount <= 16 ? sentOnStack : static_cast<bool *>(malloc(stmt->paramCount));
  if (!sent) return E_S1001;
  uint16_t columns = memo ? memo->columns : 0;
  for (uint16_t i = 0; !memo && i < stmt->paramCount; ++i) {
    sent[i] = ParamClassOf(stmt, i) != PARAM_CLASS_OUT;
    if (sent[i]) ++columns;
  }

  // A statement's parameters fit the plans on the stack (PlanColumn sets
  // every field of each).
  Plan onStack[16];
  Plan *plans = columns <= 16 ? onStack : static_cast<Plan *>(calloc(columns, sizeof(Plan)));
  if (!plans) {
    if (sent != sentOnStack) free(sent);
    return E_S1001;
  }
  // A recycled Dataset of this width is laid out again in its own storage.
  const bool reuse = ds->cols && ds->slots == columns && columns > 0;
  if (!reuse) DatasetFree(ds);
  int code = reuse ? 0 : DatasetInit(ds, columns);
  if (memo) {
    memcpy(plans, memo->plans, columns * sizeof(Plan));
    for (uint16_t j = 0; code == 0 && j < columns; ++j) {
      code = Replan(stmt, c, &plans[j], agent != 0);
      ds->cols[j].type = plans[j].type;
      ds->cols[j].size = plans[j].size;
    }
  }
  uint16_t col = 0;
  for (uint16_t i = 0; !memo && code == 0 && i < stmt->paramCount; ++i) {
    if (!sent[i]) continue;
    Plan &p = plans[col];
    p.b = &stmt->params[i];
    code = PlanColumn(stmt, c, &p, agent != 0);
    if (code == 0) {
      ds->cols[col].type = p.type;
      ds->cols[col].size = p.size;
      ++col;
    }
  }
  if (code == 0 && !memo) MemoKeep(stmt, c, agent != 0, plans, columns);
  // The values a single row lends (among the first 16 columns): their
  // columns get no storage for them.
  struct Loan {
    int32_t type;
    const unsigned char *value;
    int64_t len;
  } loans[16];
  // Only a column of text or bytes may lend; the row is read for its
  // values at execution only when one of them is there.
  uint16_t lenders = code == 0 && rows == 1 ? std::min<uint16_t>(columns, 16) : 0;
  while (lenders > 0 && !MayLend(plans[lenders - 1])) --lenders;
  if (lenders > 0 && !RowMayLend(stmt, c)) lenders = 0;
  for (uint16_t j = 0; j < lenders; ++j) {
    loans[j].type = LentValue(stmt, c, plans[j], &loans[j].value, &loans[j].len);
    if (loans[j].type) {
      ds->cols[j].type = loans[j].type;
      ds->cols[j].size = 0;
    }
  }
  if (code == 0) {
    ds->columns = columns;
    code = reuse ? DatasetAllocRowsReusing(ds, rows) : DatasetAllocRows(ds, rows);
  }
  if (code == 0) {
    ds->rows = rows;
    for (uint16_t j = 0; code == 0 && j < lenders; ++j)
      if (loans[j].type)
        code = DatasetColLend(ds, j, loans[j].type, loans[j].value, static_cast<uint32_t>(loans[j].len));
    for (uint16_t j = 0; code == 0 && j < columns; ++j)
      code = FillColumn(stmt, c, plans[j], ds->cols[j], agent != 0);
  }
  if (plans != onStack) free(plans);
  if (sent != sentOnStack) free(sent);
  if (code != 0) DatasetFree(ds);
  return code;
}

}  // namespace

int BuildParamDataset(Stmt *stmt, int agent, Dataset *ds) {
  const BindCtx c = CtxOf(stmt);
  if (stmt->paramCount > stmt->paramCapacity) return E_07001;
  // A row-by-row execute whose kept plans hold goes without the planner.
  if (c.size == 1 && !Ignored(c, 0))
    if (int code = BuildRowKept(stmt, c, agent != 0, ds); code >= 0) return code;
  return BuildPlanned(stmt, c, agent, ds);
}

// ---- Execution ---------------------------------------------------------------------------------

namespace {

// An agent that asks for data at execution values starts the dialogue of
// SQLParamData and SQLPutData; the statement runs at its end.
SQLRETURN Sent(Stmt *stmt, int32_t rc, uint64_t rows) {
  if (rc == E_IM922) {
    stmt->pending = 0;
    stmt->daeAgentIndex = -1;
    free(stmt->daeText);
    stmt->daeText = nullptr;
    stmt->daeTextLen = 0;
    stmt->daeCounters[0] = stmt->daeCounters[1] = stmt->daeCounters[2] = 0;
    stmt->daeLocal = 0;
    StmtDaeStore(stmt, 1);
    return SQL_NEED_DATA;
  }
  stmt->pending = rc;
  return ExecuteFinish(stmt, rows);
}

// Executes with the bindings of the statement; agent: the agent builder.
SQLRETURN Execute(Stmt *stmt, bool agent) {
  if (!(stmt->flags & STMTF_PREPARED)) return Fail(stmt, E_S1010);
  if (int code = CheckBindings(stmt, agent)) return Fail(stmt, code);
  StmtDaeStore(stmt, 0);
  StatusesStart(stmt);
  if (stmt->hasUnknownParam) RecomputeClasses(stmt);

  if (stmt->inCount + stmt->inOutCount == 0) return Sent(stmt, SendAndExecute(stmt, DatasetPtr()), 0);

  // The Dataset of an earlier execution that its holder let go serves again.
  DatasetPtr ds(DatasetTakeRecycled());
  if (!ds) ds = DatasetPtr::New();
  if (!ds) return Fail(stmt, E_S1001);
  if (int code = BuildParamDataset(stmt, agent ? 1 : 0, ds.get())) return Fail(stmt, code);
  const auto rows = static_cast<uint64_t>(ds->rows);
  if (rows == 0) {
    // Every row is ignored: nothing runs.
    FreeResultColDescs(stmt);
    if (stmt->rowsProcessed) *stmt->rowsProcessed = 0;
    StatusesFinish(stmt, false);
    return SQL_SUCCESS;
  }
  // SendAndExecute disposes of it: hands it down, keeps it for the data at
  // execution dialogue, or lets it serve again.
  return Sent(stmt, SendAndExecute(stmt, std::move(ds)), rows);
}

}  // namespace

SQLRETURN ExecuteFinish(Stmt *stmt, uint64_t rowsProcessed) {
  FreeResultColDescs(stmt);
  // The Dataset of a dialogue that ends was handed down: the agent's.
  stmt->paramData = nullptr;
  const int32_t code = stmt->pending;
  // 183 (a failover completed on the way) is a success with information.
  const bool failedOver = code == E_IM500;
  if (code != 0 && code != E_IM906 && code != E_IM902 && !failedOver) {
    StmtGetAgentMsgs(stmt);
    // A failed DDL statement may have committed (Oracle commits before it
    // runs, unless it fails before that), and so may a block or a call
    // before it failed.
    if (stmt->tranOnRun == RunTran::kDdl || stmt->tranOnRun == RunTran::kMayCommit)
      ConnTranEndedByRun(StmtConnLoad(stmt), RunTran::kMayCommit);
    // The rows before the failing one went through: the failing row
    // follows the rows the agent says it got through, or else its row
    // count (one row each, as an INSERT ... VALUES changes), never beyond
    // the rows sent. Only the first tells each row's outcome.
    uint64_t failing = 0;
    if (stmt->rowsProcessed || (stmt->ipd && stmt->ipd->arrayStatus)) {
      bool exact = true;
      int32_t done = 0;
      int32_t got = AgentNumber(stmt, INFO_PARAM_ROWS_DONE, &done);
      if (got != 0 && got != E_IM500) {
        exact = false;
        got = AgentNumber(stmt, INFO_ROW_COUNT, &done);
      }
      if (got == 0 || got == E_IM500) {
        int64_t n = static_cast<int64_t>(done) + 1;
        if (n < 0) n = 0;
        if (static_cast<uint64_t>(n) > rowsProcessed) n = static_cast<int64_t>(rowsProcessed);
        if (stmt->rowsProcessed) *stmt->rowsProcessed = static_cast<uint64_t>(n);
        if (exact) failing = static_cast<uint64_t>(n);
      }
    }
    StatusesFailed(stmt, failing);
    return SQL_ERROR;
  }
  // Completed, with a warning or with output values waiting: the statement
  // is executed either way.
  if (code == E_IM902) StmtGetAgentMsgs(stmt);
  if (stmt->rowsProcessed) *stmt->rowsProcessed = stmt->isSelect && stmt->paramsetSize > 1 ? 1 : rowsProcessed;
  stmt->rowsInBlock = 0;
  StmtStateStore(stmt, STMT_PREPARED);
  stmt->flags |= STMTF_RESULT_OPEN;
  StatusesFinish(stmt, code != E_IM902);
  if (stmt->tranOnRun != RunTran::kNone) ConnTranEndedByRun(StmtConnLoad(stmt), stmt->tranOnRun);

  const SQLRETURN done = code == E_IM902 || failedOver ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  if (code == E_IM906) stmt->pending = 0;
  if (StmtConnLoad(stmt)->cn_spOutDeferFetch && code != E_IM906) return done;
  if (stmt->outCount + stmt->inOutCount == 0) return done;
  SQLRETURN rc = FetchOutputParams(stmt);
  if (rc != SQL_SUCCESS) return rc;
  if (code == E_IM902 || failedOver) stmt->pending = code;
  return done;
}

SQLRETURN FetchOutputParams(Stmt *stmt) {
  FreeFetchedRows(stmt);
  int32_t rc =
      DrvCall<&DrvOps::DRV_Fetch>(stmt->drv, stmt->agentCursor, static_cast<uint16_t>(0), &stmt->fetched, nullptr);
  if (rc != 0) return Fail(stmt, rc);
  stmt->getData.column = 0;
  stmt->getData.row = 0;
  const BindCtx c = CtxOf(stmt);
  const int version = StmtOdbcVersion(stmt);
  uint16_t column = 0;
  int32_t warning = 0;
  for (uint16_t i = 0; i < BoundCount(stmt); ++i) {
    if (ParamClassOf(stmt, i) == PARAM_CLASS_IN) continue;
    ++column;
    const ParamBinding &b = stmt->params[i];
    if (!b.data) continue;
    ColumnBinding cb{};
    cb.column = column;
    cb.param = static_cast<uint16_t>(i + 1);
    cb.cType = b.cType == SQL_C_DEFAULT ? DefaultCType(b.sqlType, version) : b.cType;
    cb.scale = b.decimalDigits;
    cb.data = AppBufferAt(b.data, c.offset);
    cb.bufferLength = static_cast<uint64_t>(IsVariableCType(b.cType) ? b.bufferLength : b.elemSize);
    cb.lengthPtr = AppBufferAt(b.lengthPtr, c.offset);
    cb.indicatorPtr = AppBufferAt(b.indicatorPtr, c.offset);
    stmt->pending = E_IM906;  // parameter mode
    SQLRETURN r = GetColumn(stmt, 0, &cb, &stmt->fetched);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return r;
    // A value cut on its way to the application (its fraction, its
    // characters) is reported, as a value read with SQLGetData is.
    if (r == SQL_SUCCESS_WITH_INFO && !warning) warning = stmt->pending;
  }
  stmt->pending = warning;
  return warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN ExecuteCheckParams(Stmt *stmt) {
  if (StmtDaeLoad(stmt) != 0) return Fail(stmt, E_S1010);
  if (int code = StmtParamDaeBufAlloc(stmt)) return Fail(stmt, code);
  stmt->daeScanIndex = stmt->daeCurIndex = 0;
  stmt->daeScanRow = stmt->daeCurRow = 0;
  if (!(stmt->flags & STMTF_PREPARED)) return SQL_SUCCESS;  // the execute refuses it
  if (int code = CheckBindings(stmt, false)) return Fail(stmt, code);
  if (!DAEFindParam(stmt)) return SQL_SUCCESS;
  // Pieces of an earlier execute are gone: a cell without one is empty.
  for (uint16_t i = 0; i < BoundCount(stmt); ++i) {
    ParamBinding &b = stmt->params[i];
    for (int32_t r = 0; b.pieces && r < b.pieceCount; ++r) {
      free(b.pieces[r]);
      b.pieces[r] = nullptr;
      if (b.pieceLengths) b.pieceLengths[r] = 0;
    }
  }
  stmt->daeLocal = 1;
  StmtDaeStore(stmt, 1);
  return SQL_NEED_DATA;
}

SQLRETURN ExecuteLocal(Stmt *stmt) { return Execute(stmt, false); }

SQLRETURN ExecuteAgent(Stmt *stmt) { return Execute(stmt, true); }

SQLRETURN odbc_Execute(void *object, const ApiArgs &) {
  auto *stmt = static_cast<Stmt *>(object);
  // An execution lets the rows of a result still open go: its block would
  // otherwise be handed out as the new result's rows, also while the new
  // execution waits for data-at-execution values, and a failed execution
  // leaves no result to fetch. The agent's cursor is left to its next
  // execution, as between two runs of any statement: closing it here (as
  // SQLCloseCursor does) would cost an INSERT run again a call to the agent
  // on every run.
  if (stmt->flags & STMTF_RESULT_OPEN) {
    FreeFetchedRows(stmt);
    stmt->flags &= static_cast<uint16_t>(~STMTF_RESULT_OPEN);
  }
  if (StmtConnLoad(stmt)->cn_hasV2DAE) return ExecuteAgent(stmt);
  SQLRETURN rc = ExecuteCheckParams(stmt);
  if (rc != SQL_SUCCESS) return rc;
  return ExecuteLocal(stmt);
}

// ---- Data at execution with the agent ---------------------------------------------------------

namespace {

// The binding and paramset row of the agent's Dataset cell (column among
// the parameters that carry a value, row among the rows not ignored).
bool AgentCell(Stmt *stmt, int32_t column, int32_t row, uint16_t *index, uint64_t *paramRow) {
  if (column < 0 || row < 0) return false;
  int32_t k = -1;
  uint16_t i = 0;
  for (; i < BoundCount(stmt); ++i)
    if (ParamClassOf(stmt, i) != PARAM_CLASS_OUT && ++k == column) break;
  if (i >= BoundCount(stmt)) return false;
  const BindCtx c = CtxOf(stmt);
  int64_t left = row;
  for (uint64_t r = 0; r < c.size; ++r) {
    if (Ignored(c, r)) continue;
    if (left-- == 0) {
      *index = i;
      *paramRow = r;
      return true;
    }
  }
  return false;
}

uint64_t RowsSent(const Stmt *stmt) {
  const BindCtx c = CtxOf(stmt);
  uint64_t n = 0;
  for (uint64_t r = 0; r < c.size; ++r) n += Ignored(c, r) ? 0 : 1;
  return n;
}

}  // namespace

namespace {

// Hexadecimal text for a binary parameter: decoded piece by piece.
bool HexCell(const ParamBinding &b) {
  return (b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) && IsBinarySqlType(b.sqlType);
}

// Decodes a piece of hexadecimal text in place (wide: a digit in each
// UTF-16 unit). A digit left over waits in *held (0x100 | its value; 0
// none) for the next piece, so that a byte may be split between pieces. A
// character that is no digit, or half a unit: 22018, with *held unchanged.
int HexPiece(void **buf, int32_t *len, uint16_t *held, bool wide) {
  const auto *in = static_cast<const unsigned char *>(*buf);
  if (wide && *len % 2) return E_22018;
  const int32_t digits = wide ? *len / 2 : *len;
  auto *out = static_cast<uint8_t *>(malloc(static_cast<size_t>(digits) / 2 + 1));
  if (!out) return E_S1001;
  uint16_t h = *held;
  int32_t n = 0;
  for (int32_t i = 0; i < digits; ++i) {
    uint16_t c = in[i];
    if (wide) memcpy(&c, in + 2 * i, 2);
    const int v = HexDigitValue(c);
    if (v < 0) {
      free(out);
      return E_22018;
    }
    if (h) {
      out[n++] = static_cast<uint8_t>(((h & 0xF) << 4) | v);
      h = 0;
    } else {
      h = static_cast<uint16_t>(0x100 | v);
    }
  }
  free(*buf);
  *buf = out;
  *len = n;
  *held = h;
  return 0;
}

bool DateTimeTextCell(const ParamBinding &b) {
  return (b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) && IsDateTimeSqlType(b.sqlType);
}

void DaeTextDrop(Stmt *stmt) {
  free(stmt->daeText);
  stmt->daeText = nullptr;
  stmt->daeTextLen = 0;
  stmt->daeCounters[1] = 0;
}

// The date/time text of the cell, whole now, sent as the cell's column
// holds it: a structure parsed from an escape clause or from plain text
// (read as the clause of the parameter's SQL type), or the text itself in
// a text column. Text that is neither: 22018.
// Whether the quoted literal of an escape clause is a date, a time or a
// timestamp in form (digits and separators where they belong); the escape
// parser alone reads any text as some date.
bool DateTimeLiteralInForm(const std::string &text, size_t start) {
  const size_t open = text.find('\'', start);
  const size_t close = text.rfind('\'');
  if (open == std::string::npos || close <= open) return false;
  for (size_t i = close + 1; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '}') return false;
  const char *p = text.data() + open + 1;
  const char *const end = text.data() + close;
  while (p < end && *p == ' ') ++p;
  auto digits = [&]() {
    const char *q = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p > q;
  };
  auto field = [&](char sep) { return p < end && *p == sep && (++p, digits()); };
  auto time = [&]() {
    if (!(digits() && field(':') && field(':'))) return false;
    if (p < end && *p == '.') {
      ++p;
      digits();
    }
    return true;
  };
  const char *first = p;
  digits();
  const bool isDate = p < end && *p == '-';
  p = first;
  if (isDate) {
    if (!(digits() && field('-') && field('-'))) return false;
    if (p < end && *p == ' ') {
      while (p < end && *p == ' ') ++p;
      if (p < end && !time()) return false;
    }
  } else if (!time()) {
    return false;
  }
  while (p < end && *p == ' ') ++p;
  return p == end;
}

int32_t SendDateTimeText(Stmt *stmt) {
  const ParamBinding &b = stmt->params[stmt->daeAgentIndex];
  uint16_t column = 0;
  for (uint16_t i = 0; i < stmt->daeAgentIndex; ++i)
    if (ParamClassOf(stmt, i) != PARAM_CLASS_OUT) ++column;
  const Dataset *ds = stmt->paramData;
  if (!ds || column >= ds->columns) return E_S1000;
  const int32_t colType = ds->cols[column].type;
  // The text as UTF-8.
  std::string text;
  if (b.cType == SQL_C_WCHAR) {
    const size_t units = static_cast<size_t>(stmt->daeTextLen) / 2;
    text.resize(utf16_value_bytes(stmt->daeText, units));
    text.resize(utf16_value_to_utf8(stmt->daeText, units, reinterpret_cast<uint8_t *>(text.data()), text.size(),
                                    nullptr));
  } else {
    text.assign(stmt->daeText ? stmt->daeText : "", static_cast<size_t>(stmt->daeTextLen));
  }
  if (colType != VT_DATE && colType != VT_TIME && colType != VT_TIMESTAMP) {
    const bool wideCol = colType == VT_WCHAR;
    std::string bytes = wideCol ? std::string(stmt->daeText ? stmt->daeText : "", static_cast<size_t>(stmt->daeTextLen))
                                : text;
    return DrvCall<&DrvOps::DRV_PutData>(stmt->drv, stmt->agentCursor, static_cast<uint32_t>(wideCol ? VT_WCHAR : VT_CHAR),
                                         static_cast<int16_t>(0), static_cast<const void *>(bytes.data()),
                                         static_cast<int32_t>(bytes.size()));
  }
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start == text.size() || text[start] != '{') {
    const char *open = b.sqlType == SQL_DATE || b.sqlType == SQL_TYPE_DATE   ? "{d '"
                       : b.sqlType == SQL_TIME || b.sqlType == SQL_TYPE_TIME ? "{t '"
                                                                             : "{ts '";
    text = open + text.substr(start) + "'}";
    start = 0;
  }
  const EscapeValue v = ParseEscape(text.data() + start, text.size() - start, b.sqlType);
  if (v.kind != colType || !DateTimeLiteralInForm(text, start)) return E_22018;
  const void *value = v.kind == VT_DATE ? static_cast<const void *>(&v.date)
                      : v.kind == VT_TIME ? static_cast<const void *>(&v.time)
                                          : static_cast<const void *>(&v.timestamp);
  return DrvCall<&DrvOps::DRV_PutData>(stmt->drv, stmt->agentCursor, static_cast<uint32_t>(v.kind),
                                       static_cast<int16_t>(0), value,
                                       static_cast<int32_t>(v.kind == VT_TIMESTAMP ? 16 : 6));
}

}  // namespace

SQLRETURN ParamDataAgent(Stmt *stmt, void **token) {
  if (StmtDaeLoad(stmt) != 1) return Fail(stmt, E_S1010);
  if (stmt->daeAgentIndex >= 0 && stmt->daeAgentIndex < BoundCount(stmt) &&
      DateTimeTextCell(stmt->params[stmt->daeAgentIndex]) && stmt->daeCounters[1] != 0) {
    const int32_t rc = AgentDone(SendDateTimeText(stmt), &stmt->pending);
    DaeTextDrop(stmt);
    if (rc != 0) {
      StmtDaeStore(stmt, 0);
      stmt->daeAgentIndex = -1;
      StmtGetAgentMsgs(stmt);
      return Fail(stmt, rc);
    }
  }
  if (stmt->daeAgentIndex >= 0 && (stmt->daeCounters[1] != 0 || stmt->daeCounters[2] != 0)) {
    // The value ended with half of something: hexadecimal text of an odd
    // number of digits, or text narrowed for the agent that ends with the
    // first half of a surrogate pair or of a UTF-16 unit. The dialogue ends
    // and nothing runs.
    StmtDaeStore(stmt, 0);
    stmt->daeAgentIndex = -1;
    stmt->daeCounters[1] = stmt->daeCounters[2] = 0;
    return Fail(stmt, E_22018);
  }
  int32_t column = -1, row = -1, count = 0;
  int16_t *status = nullptr;
  const int32_t rc = DrvCall<&DrvOps::DRV_ParamData>(stmt->drv, stmt->agentCursor, &column, &row, &status, &count);
  // A failover met by a piece before stays reported with the execution.
  if (rc != 0 || stmt->pending != E_IM500) stmt->pending = rc;
  if (rc != E_IM922) {
    // The last value is in and the statement ran (or failed).
    StmtDaeStore(stmt, 0);
    return ExecuteFinish(stmt, RowsSent(stmt));
  }
  uint16_t index = 0;
  uint64_t paramRow = 0;
  if (!AgentCell(stmt, column, row, &index, &paramRow)) {
    StmtDaeStore(stmt, 0);
    return Fail(stmt, E_S1000);
  }
  stmt->pending = 0;
  stmt->daeAgentIndex = index;
  stmt->daeAgentRow = static_cast<int32_t>(paramRow);
  stmt->daeCounters[0] = 0;  // pieces of this cell
  stmt->daeCounters[1] = 0;  // a held-back high surrogate
  stmt->daeCounters[2] = 0;  // a held-back first byte of a UTF-16 unit
  if (stmt->rowsProcessed) *stmt->rowsProcessed = paramRow + 1;
  if (token) *token = DaeToken(stmt, stmt->params[index], paramRow);
  return SQL_NEED_DATA;
}

namespace {

SQLRETURN PutPiece(Stmt *stmt, const void *data, int64_t length) {
  if (int32_t code = PieceArgsCheck(data, length)) return Fail(stmt, code);
  if (stmt->daeAgentIndex < 0 || stmt->daeAgentIndex >= BoundCount(stmt)) return Fail(stmt, E_S1010);
  const ParamBinding &b = stmt->params[stmt->daeAgentIndex];
  AppPiece piece;
  if (int32_t code = AppPieceLength(b.cType, data, length, &stmt->daeCounters[0], &stmt->daeCounters[1], &piece))
    return Fail(stmt, code);
  const int64_t len = piece.length;
  if (DateTimeTextCell(b) && piece.indicator == 0) {
    // Kept until the value is whole: it is converted then, as if bound.
    if (stmt->daeTextLen + len > INT32_MAX) return Fail(stmt, E_S1090);
    if (len > 0) {
      auto *grown = static_cast<char *>(realloc(stmt->daeText, static_cast<size_t>(stmt->daeTextLen + len)));
      if (!grown) return Fail(stmt, E_S1001);
      memcpy(grown + stmt->daeTextLen, data, static_cast<size_t>(len));
      stmt->daeText = grown;
      stmt->daeTextLen += len;
    }
    stmt->daeCounters[1] = 1;  // a value is pending
    return SQL_SUCCESS;
  }
  if (DateTimeTextCell(b)) DaeTextDrop(stmt);
  if (int32_t code = AppPieceValue(b.cType, static_cast<uint32_t>(b.elemSize > 0 ? b.elemSize : 0), data, &piece))
    return Fail(stmt, code);
  if (HexCell(b) && piece.indicator == 0) {
    if (int code = HexPiece(&piece.buf, &piece.size, &stmt->daeCounters[1], b.cType == SQL_C_WCHAR)) {
      free(piece.buf);
      return Fail(stmt, code);
    }
    piece.type = VT_BINARY;
  }
  if (int32_t code = AppPieceNarrow(NarrowAgent(stmt->conn), &stmt->daeCounters[1], &piece, &stmt->daeCounters[2])) {
    free(piece.buf);
    return Fail(stmt, code);
  }
  const int32_t rc = AgentDone(DrvCall<&DrvOps::DRV_PutData>(stmt->drv, stmt->agentCursor,
                                                             static_cast<uint32_t>(piece.type), piece.indicator,
                                                             static_cast<const void *>(piece.buf), piece.size),
                               &stmt->pending);
  free(piece.buf);
  if (rc != 0) {
    StmtGetAgentMsgs(stmt);
    return Fail(stmt, rc);
  }
  return SQL_SUCCESS;
}

}  // namespace

// A piece that fails ends the dialogue, as it does for the Driver Manager:
// the statement is back as before its execution and nothing runs.
SQLRETURN PutDataAgent(Stmt *stmt, const void *data, int64_t length) {
  if (StmtDaeLoad(stmt) != 1) return Fail(stmt, E_S1010);
  const SQLRETURN rc = PutPiece(stmt, data, length);
  if (rc == SQL_ERROR) {
    StmtDaeStore(stmt, 0);
    stmt->daeAgentIndex = -1;
    DaeTextDrop(stmt);
  }
  return rc;
}

// ---- Data at execution without the agent ---------------------------------------------------------

// States of the dialogue on this path: collecting, and every value in.
constexpr uint16_t kDaeCollecting = 1;
constexpr uint16_t kDaeAllIn = 7;

SQLRETURN ParamDataLocal(Stmt *stmt, void **token) {
  const uint16_t state = StmtDaeLoad(stmt);
  if (state != kDaeCollecting && state != kDaeAllIn) return Fail(stmt, E_S1010);
  stmt->daeCurRow = stmt->daeScanRow;
  if (state == kDaeAllIn) return ExecuteLocal(stmt);
  if (stmt->rowsProcessed) *stmt->rowsProcessed = static_cast<uint64_t>(stmt->daeScanRow) + 1;
  stmt->daeCurIndex = stmt->daeScanIndex++;
  ParamBinding &b = stmt->params[stmt->daeCurIndex];
  const auto row = static_cast<int32_t>(stmt->daeCurRow);
  if (b.pieces && row < b.pieceCount) {
    free(b.pieces[row]);
    b.pieces[row] = nullptr;
    if (b.pieceLengths) b.pieceLengths[row] = 0;
  }
  if (token) *token = DaeToken(stmt, b, stmt->daeCurRow);
  if (!DAEFindParam(stmt)) StmtDaeStore(stmt, kDaeAllIn);
  return SQL_NEED_DATA;
}

namespace {

int32_t DAEAppendParam(Stmt *stmt, const void *data, int64_t length) {
  ParamBinding &b = stmt->params[stmt->daeCurIndex];
  const auto row = static_cast<int32_t>(stmt->daeCurRow);
  if (!b.pieces || !b.pieceLengths || row >= b.pieceCount) return E_S1000;
  return DaeAppendPiece(&b.pieces[row], &b.pieceLengths[row], b.cType, b.elemSize, data, length);
}

}  // namespace

// A piece that fails ends the dialogue, as on the agent path.
SQLRETURN PutDataLocal(Stmt *stmt, const void *data, int64_t length) {
  const uint16_t state = StmtDaeLoad(stmt);
  if (state != kDaeCollecting && state != kDaeAllIn) return Fail(stmt, E_S1010);
  if (const int32_t code = DAEAppendParam(stmt, data, length)) {
    StmtDaeStore(stmt, 0);
    return Fail(stmt, code);
  }
  return SQL_SUCCESS;
}

// A dialogue goes on on the path it began on; SetPos and bulk dialogues
// have their own.
SQLRETURN odbc_ParamData(void *object, const ApiArgs &args) {
  auto *stmt = static_cast<Stmt *>(object);
  const uint16_t state = StmtDaeLoad(stmt);
  if (DaeIsColumnState(state)) return ParamDataColumns(stmt, args.ptr<void *>(0));
  const bool local = state != 0 ? stmt->daeLocal != 0 : !StmtConnLoad(stmt)->cn_hasV2DAE;
  if (local) return ParamDataLocal(stmt, args.ptr<void *>(0));
  return ParamDataAgent(stmt, args.ptr<void *>(0));
}

SQLRETURN odbc_PutData(void *object, const ApiArgs &args) {
  auto *stmt = static_cast<Stmt *>(object);
  const uint16_t state = StmtDaeLoad(stmt);
  if (DaeIsColumnState(state)) return PutDataColumns(stmt, args.ptr(0), args.i64(1));
  const bool local = state != 0 ? stmt->daeLocal != 0 : !StmtConnLoad(stmt)->cn_hasV2DAE;
  if (local) return PutDataLocal(stmt, args.ptr(0), args.i64(1));
  return PutDataAgent(stmt, args.ptr(0), args.i64(1));
}
