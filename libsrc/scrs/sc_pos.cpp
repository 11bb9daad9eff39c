// Positioned update, delete and insert, and bulk operations by bookmark.
#include "scrs/sc_pos.h"

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "odbc/data/rowset.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "scrs/dsc.h"
#include "scrs/sc_conc.h"
#include "scrs/keyquery.h"
#include "scrs/ksfetch.h"
#include "scrs/ks.h"
#include "scrs/sc_install.h"
#include "scrs/sc_s.h"
#include "scrs/scr.h"

namespace {

std::atomic<ScsSetPosStarter> g_starter{nullptr};  // set at every connect

std::string TargetTable(const ScsCursor *cur) {
  const auto *t = static_cast<const TableRef *>(VArray_At(cur->tables, 0));
  std::string s;
  if (t->owner && t->owner[0]) {
    s = t->owner;
    s += ".";
  }
  s += t->table;
  return s;
}

const VArray *KeyCols(const ScsCursor *cur) { return cur->keyset ? cur->keyset->keyCols : nullptr; }

const ScsColDesc *ColAt(const VArray *cols, uint32_t i) { return static_cast<const ScsColDesc *>(VArray_At(cols, i)); }

std::string ResultColName(const ScsCursor *cur, const ColDesc *d) {
  const char *name = d->fullName && d->fullName[0] ? d->fullName : d->name;
  if (!cur->identQuote) return name;
  return std::string(1, cur->identQuote) + name + cur->identQuote;
}

ParamInfo InfoOfResultCol(const ColDesc *d) {
  ScsColDesc c{};
  c.sqlType = static_cast<int16_t>(d->sqlType);
  c.columnSize = static_cast<int32_t>(d->columnSize);
  c.decimalDigits = d->decimalDigits;
  ParamInfo p{};
  scs_p_ParamInfoFromColDesc(&c, &p);
  return p;
}

ParamInfo InfoOf(const ScsColDesc *c) {
  ParamInfo p{};
  scs_p_ParamInfoFromColDesc(c, &p);
  return p;
}

// What a change under values concurrency compares: the values the last
// fetch saw (the values cache, or else the rows of the rowset as fetched)
// and, per column, its name in the condition (none: not compared there)
// and its parameter description. A long value cannot stand in a
// condition: its column's name is in longNames instead, and the row's
// value is read back and compared with it before the change.
struct Compared {
  const Dataset *rows = nullptr;
  std::vector<std::string> names;
  std::vector<ParamInfo> info;
  std::vector<std::string> longNames;
  bool anyLong = false;
};

bool LongSqlType(int16_t t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }

int ComparedOf(ScsCursor *cur, Compared *out) {
  if (cur->concurrency != SCS_VALUES) return 0;
  const VArray *cols = cur->selectColumnsMode == 2 ? cur->selectCols : cur->tableCols;
  if (cur->valuesCache && cols) {
    out->rows = cur->valuesCache.get();
    for (uint32_t j = 0; j < cols->count; ++j) {
      const bool isLong = LongSqlType(ColAt(cols, j)->sqlType) ||
                          (j < cur->valuesCache->columns && VtIsLong(cur->valuesCache->cols[j].type));
      out->names.emplace_back(isLong ? "" : ColAt(cols, j)->name);
      out->longNames.emplace_back(isLong ? ColAt(cols, j)->name : "");
      out->anyLong = out->anyLong || isLong;
      out->info.push_back(InfoOf(ColAt(cols, j)));
    }
    return 0;
  }
  if (!cur->fetchedRows) return 0;
  out->rows = cur->fetchedRows.get();
  for (uint16_t c = 0; c < cur->fetchedRows->columns; ++c) {
    ColDesc *d = nullptr;
    if (int code = scs_p_ResultColDescGet(cur, c + 1u, &d)) return code;
    const bool isLong = VtIsLong(cur->fetchedRows->cols[c].type) || VtIsLong(d->valueType);
    out->names.push_back(isLong ? std::string() : ResultColName(cur, d));
    out->longNames.push_back(isLong ? ResultColName(cur, d) : std::string());
    out->anyLong = out->anyLong || isLong;
    out->info.push_back(InfoOfResultCol(d));
  }
  return 0;
}

// A static cursor's values cache holds its whole result, unless the select
// list is what it compares (then it holds the rowset's rows).
bool StaticValuesWhole(const ScsCursor *cur) { return cur->cursorType == SCS_STATIC && cur->selectColumnsMode != 2; }
// The row of a static cursor's result its values cache starts at.
int32_t StaticValuesStart(const ScsCursor *cur) {
  return cur->valuesDsc.mode == DSC_SPILLED && cur->valuesWindowStart > 0 ? cur->valuesWindowStart : 0;
}

// Whether row r of a values or row-mark Dataset is one the application
// does not act on.
bool RowIgnored(const Dataset *ds, int64_t r) {
  return ds && ds->columns > 0 && r >= 0 && r < ds->rows && ds->cols[0].indicators[r] == kIndRowIgnored;
}

bool ColumnIgnored(const Dataset *ds, uint16_t c, int64_t r) { return ds->cols[c].indicators[r] == kIndColumnIgnored; }

// One row's parameters from row r of src: fixed text sent at its length,
// the columns ignored in that row left out.
int RowParams(const ScsCursor *cur, const Dataset *src, uint32_t r, bool skipIgnored, DatasetPtr *out) {
  out->reset();
  DatasetPtr ds;
  if (int code = KS_KeyParamsBuild(src, r, 1, 1, &ds, 1, 1, 0, nullptr, nullptr)) return code;
  (void)cur;
  if (skipIgnored)
    for (uint16_t c = src->columns; c-- > 0;)
      if (ColumnIgnored(src, c, r))
        if (int code = DatasetColDelete(ds.get(), c)) return code;
  *out = std::move(ds);
  return 0;
}

// other's columns in front of ds's; other goes.
int Join(Dataset *ds, DatasetPtr other) {
  if (!other) return 0;
  return other->columns ? DatasetJoinCols(ds, other.get()) : 0;
}

// The statement the rows of an operation run on, prepared again only when
// its text changes from one row to the next.
struct Runner {
  ScsCursor *cur;
  std::string prepared;
  bool any = false;

  // Prepares text unless it stands prepared; a failure ends the operation.
  int Prepare(const std::string &text) {
    if (any && text == prepared) return 0;
    any = false;
    if (int code = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux1, text.c_str())) return code;
    prepared = text;
    any = true;
    return 0;
  }

  // Runs the prepared statement with one row of parameters (handed on);
  // *changed gets the rows it changed (asked only when given). A failure
  // is the row's, its messages kept for the application.
  bool Run(DatasetPtr params, const std::vector<ParamInfo> &info, int32_t *changed) {
    int32_t code = DrvCall<&DrvOps::DRV_SetParams>(cur->drv, cur->aux1, params.release());
    if (code == 0 && cur->needbind && !info.empty())
      code = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, cur->aux1, static_cast<uint16_t>(info.size()), info.data());
    if (code == 0) code = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1);
    if (code == 0 && changed) {
      int32_t n = 0;
      int16_t len = 0;
      code = DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->aux1, INFO_ROW_COUNT, &n, static_cast<uint16_t>(sizeof n), &len);
      *changed = n;
    }
    if (code != 0) scs_p_AuxErrorsCollect(cur);
    return code == 0;
  }

  // Runs the prepared query with one row of parameters (handed on) and
  // reads its first row into *read (none there: no rows). The query stays
  // open for its long values to be read; the caller closes it.
  int32_t ReadFirstRow(DatasetPtr params, const std::vector<ParamInfo> &info, DatasetPtr *read) {
    int32_t code = DrvCall<&DrvOps::DRV_SetParams>(cur->drv, cur->aux1, params.release());
    if (code == 0 && cur->needbind)
      code = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, cur->aux1, static_cast<uint16_t>(info.size()), info.data());
    if (code == 0) code = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1);
    if (code == E_IM902) code = 0;
    *read = DatasetPtr::New();
    if (code == 0 && !*read) code = E_S1001;
    if (code == 0) {
      code = DrvCall<&DrvOps::DRV_Fetch>(cur->drv, cur->aux1, static_cast<uint16_t>(1), read->get(), nullptr);
      if (code == E_IM902 || code == E_IM907) code = 0;
    }
    return code;
  }
};

// One row changed by key: its key, its new values (update) and the values
// the last fetch saw (values concurrency).
struct KeyedRow {
  const Dataset *keys;
  uint32_t keyRow;
  const Dataset *values;  // none for a delete
  uint32_t valueRow;
  const Compared *current;  // none but under values concurrency
  uint32_t currentRow;
};

// Whether the long value in cell (r, c) of the row read back is the one
// the fetch saw, cell (baseRow, baseCol) of base: the length first, then
// piece by piece, reading no further than the first difference. A value
// that cannot be read or compared is taken as changed.
bool SameLongValue(ScsCursor *cur, const Dataset *read, uint16_t c, const Dataset *base, uint32_t baseRow,
                   uint16_t baseCol) {
  const bool baseNull = base->cols[baseCol].indicators[baseRow] == kIndNull;
  const int16_t ind = read->cols[c].indicators[0];
  if (ind == kIndNull || baseNull) return ind == kIndNull && baseNull;
  const void *want = nullptr;
  uint32_t wantLen = 0;
  if (DatasetValueRef(base, baseRow, baseCol, &want, &wantLen) != 0 || read->cols[c].type != base->cols[baseCol].type)
    return false;
  const auto *expected = static_cast<const unsigned char *>(want);
  if (ind != kIndDeferred) {
    const void *have = nullptr;
    uint32_t haveLen = 0;
    return DatasetValueRef(read, 0, c, &have, &haveLen) == 0 && haveLen == wantLen &&
           (wantLen == 0 || memcmp(have, expected, wantLen) == 0);
  }
  constexpr int32_t kPiece = 1 << 16;
  uint64_t at = 0;
  for (bool first = true;; first = false) {
    void *piece = nullptr;
    int32_t size = 0, type = 0, left = 0;
    int32_t code = DrvCall<&DrvOps::DRV_GetDataChunk>(cur->drv, cur->aux1, int32_t{c} + 1, first ? -1 : 1, kPiece,
                                                      &piece, &size, &type, &left);
    if (code == E_IM902) code = 0;
    bool same = code == 0 && left >= 0;
    // The length first: what is left with the first piece is the whole value.
    if (same && first) same = static_cast<uint64_t>(left) == wantLen;
    if (same && piece && size > 0)
      same = at + static_cast<uint64_t>(size) <= wantLen && memcmp(piece, expected + at, static_cast<size_t>(size)) == 0;
    free(piece);
    if (!same) return false;
    if (!piece || size <= 0) return at == wantLen;
    at += static_cast<uint64_t>(size);
    if (at == wantLen && left == size) return true;
  }
}

// Under values concurrency, whether the row's long values are those the
// fetch saw; read back locked, so that no change comes between the reading
// and the row's own change.
int LongValuesSame(Runner &run, const KeyedRow &row, bool *same) {
  ScsCursor *cur = run.cur;
  const Compared &cmp = *row.current;
  *same = false;
  std::string list;
  std::vector<uint16_t> baseCols;
  for (uint16_t j = 0; j < cmp.longNames.size() && j < cmp.rows->columns; ++j) {
    if (cmp.longNames[j].empty()) continue;
    list += (list.empty() ? "" : ", ") + cmp.longNames[j];
    baseCols.push_back(j);
  }
  if (baseCols.empty()) {
    *same = true;
    return 0;
  }
  std::string text = "SELECT " + list + " FROM " + TargetTable(cur) + " WHERE ";
  std::vector<ParamInfo> info;
  const VArray *keys = KeyCols(cur);
  for (uint32_t i = 0; i < keys->count; ++i) {
    if (i) text += " AND ";
    text += std::string(ColAt(keys, i)->name) + " = ?";
    info.push_back(InfoOf(ColAt(keys, i)));
  }
  text += " FOR UPDATE";
  DatasetPtr params;
  if (int code = KS_KeyParamsBuild(row.keys, row.keyRow, 1, 1, &params, cur->lowerParamArrays, 0, 0, nullptr,
                                   nullptr))
    return code;
  if (int code = run.Prepare(text)) return code;
  DatasetPtr read;
  const int32_t code = run.ReadFirstRow(std::move(params), info, &read);
  // A row gone, or a value that differs: the change is refused. The row is
  // read to its end only while its values agree.
  bool agree = code == 0 && read->rows == 1 && read->columns == baseCols.size();
  for (uint16_t c = 0; agree && c < read->columns; ++c)
    agree = SameLongValue(cur, read.get(), c, cmp.rows, row.currentRow, baseCols[c]);
  DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux1);
  if (code != 0) {
    scs_p_AuxErrorsCollect(cur);
    return 0;  // the row fails, the others go on
  }
  *same = agree;
  return 0;
}

// Runs the row's DELETE or UPDATE. *done when it changed a row; a code
// that ends the operation otherwise.
int RunKeyed(Runner &run, const KeyedRow &row, const uint16_t *columns, bool *done) {
  ScsCursor *cur = run.cur;
  *done = false;
  std::string text;
  std::vector<ParamInfo> info;
  DatasetPtr params;
  DatasetPtr newValues;
  if (row.values) {
    if (int code = RowParams(cur, row.values, row.valueRow, true, &newValues)) return code;
    text = "UPDATE " + TargetTable(cur) + " SET ";
    bool first = true;
    for (uint16_t c = 0; c < row.values->columns; ++c) {
      if (ColumnIgnored(row.values, c, row.valueRow)) continue;
      ColDesc *d = nullptr;
      if (int code = scs_p_ResultColDescGet(cur, columns[c], &d)) return code;
      if (!first) text += ", ";
      first = false;
      text += ResultColName(cur, d) + " = ?";
      info.push_back(InfoOfResultCol(d));
    }
    // Every column left as it is: the row stands as it was.
    if (first) {
      *done = true;
      return 0;
    }
    text += " WHERE ";
  } else {
    text = "DELETE FROM " + TargetTable(cur) + " WHERE ";
  }
  const VArray *keys = KeyCols(cur);
  for (uint32_t i = 0; i < keys->count; ++i) {
    if (i) text += " AND ";
    text += std::string(ColAt(keys, i)->name) + " = ?";
    info.push_back(InfoOf(ColAt(keys, i)));
  }
  if (int code = KS_KeyParamsBuild(row.keys, row.keyRow, 1, 1, &params, cur->lowerParamArrays, 0, 0, nullptr,
                                   nullptr))
    return code;
  if (int code = Join(params.get(), std::move(newValues))) return code;
  if (row.current) {
    const Compared &cmp = *row.current;
    DatasetPtr now;
    uint16_t nulls = 0;
    int16_t *isNull = nullptr;
    if (int code = KS_KeyParamsBuild(cmp.rows, row.currentRow, 1, 1, &now, cur->lowerParamArrays, 0, 1, &nulls,
                                     &isNull))
      return code;
    // Non-NULL values stand in column order; those not compared go.
    std::vector<uint16_t> at(cmp.rows->columns, 0);
    uint16_t kept = 0;
    for (uint16_t j = 0; j < cmp.rows->columns; ++j) {
      at[j] = kept;
      if (!isNull[j]) ++kept;
    }
    int code = 0;
    for (uint16_t j = cmp.rows->columns; code == 0 && j-- > 0;)
      if (!isNull[j] && (j >= cmp.names.size() || cmp.names[j].empty())) code = DatasetColDelete(now.get(), at[j]);
    for (uint16_t j = 0; code == 0 && j < cmp.rows->columns && j < cmp.names.size(); ++j) {
      if (cmp.names[j].empty()) continue;
      text += " AND " + cmp.names[j];
      if (isNull[j]) {
        text += " IS NULL";
      } else {
        text += " = ?";
        info.push_back(cmp.info[j]);
      }
    }
    free(isNull);
    // The current values follow the key's.
    if (code == 0 && now->columns) code = DatasetJoinCols(now.get(), params.get());
    if (now->columns) params = std::move(now);
    if (code) return code;
  }
  if (row.current && row.current->anyLong) {
    bool same = false;
    if (int code = LongValuesSame(run, row, &same)) return code;
    if (!same) {
      // Refused: the lock the read took goes as an autocommitted
      // statement's would.
      (void)scs_p_EndCursorLocks(cur, SCS_KEYSET, SCS_LOCK);
      return 0;
    }
  }
  if (int code = run.Prepare(text)) return code;
  int32_t changed = 0;
  *done = run.Run(std::move(params), info, &changed) && changed > 0;
  return 0;
}

// The keys a positioned operation finds the rowset's rows by: a
// keyset-driven cursor's keyset (key numbers count in the whole result, its
// Dataset holds them from its window start on), or the keys a mixed cursor
// holds for its window or a dynamic one for its rowset (key numbers count
// in what is held).
struct KeySource {
  const Dataset *keys = nullptr;
  int32_t windowStart = 0;    // key number of the Dataset's first row
  int64_t base = 0;           // 1-based key number of the rowset's first row
  int16_t *status = nullptr;  // one row status per key number; none: every held key is a row
};

KeySource KeysOf(const ScsCursor *cur) {
  KeySource src;
  const bool mixed = cur->cursorType == SCS_KEYSET && cur->keysetSize > 0;
  if (cur->cursorType == SCS_DYNAMIC || mixed) {
    const KsFetchState *st = scs_p_FetchState(cur->lowerStmt);
    if (!st || !st->dyn.keys) return src;
    src.keys = st->dyn.keys.get();
    src.base = mixed ? int64_t{st->windowStart} + 1 : 1;
    src.status = st->dyn.status;
    return src;
  }
  if (!cur->keyset || !cur->keyset->rowStatus) return src;
  src.keys = cur->keyset->keys.get();
  src.windowStart = cur->keyset->windowStart < 0 ? 0 : cur->keyset->windowStart;
  src.base = cur->firstRow;
  src.status = cur->keyset->rowStatus;
  return src;
}

// The rows of the keyset a positioned operation reaches are there to act on.
int KeyedReady(ScsCursor *cur, const Dataset *keyRows) {
  if (int code = scs_p_UpdatableRefusal(cur)) return code;
  if (cur->concurrency == SCS_READ_ONLY) return E_S1092;
  const VArray *keys = KeyCols(cur);
  if (!cur->tables || cur->tables->count == 0 || !keys || keys->count == 0) return E_S1000;
  // No keys held for the rows: nothing to change them by.
  if (!keyRows) return E_S1C00;
  scs_p_CursorFacts(cur);
  return scs_p_AuxCursor(cur);
}

int Outcome(int32_t acted, int32_t done, bool noneIsError) {
  if (acted == 0 || done == acted) return 0;
  if (done == 0 && noneIsError) return E_01S03;
  return E_01S01;
}

// Ends a positioned operation: a failure that ended it hands out no
// statuses; else the statuses, their count and the outcome of the rows.
int Finish(ScsCursor *cur, int code, int16_t *st, int32_t entries, int32_t acted, int32_t done, bool noneIsError,
           int16_t **status, int32_t *count) {
  if (code) {
    free(st);
    scs_p_AuxErrorsCollect(cur);
    return code;
  }
  cur->rowsAffected = done;
  *status = st;
  *count = entries;
  return Outcome(acted, done, noneIsError);
}

// The status entries of an operation on row (or every row, -2) of a
// rowset of rows rows, and whether its values or row-mark Dataset holds a
// row for each; 0 or the refusal.
int Covered(int32_t row, uint32_t rows, const Dataset *ds, int32_t *entries) {
  *entries = 0;
  if (row == SCS_ALL_ROWS) {
    if (rows > INT32_MAX) return E_S1009;
    *entries = static_cast<int32_t>(rows);
  } else {
    if (row < 1 || static_cast<uint32_t>(row) > rows) return E_S1107;
    *entries = 1;
  }
  if (ds && ds->rows < *entries) return E_S1009;
  return 0;
}

// Positioned DELETE (values none) or UPDATE of the addressed rows.
int PosKeyed(ScsCursor *cur, int32_t row, uint32_t rows, int16_t **status, int32_t *count, Dataset *values,
             uint16_t *columns, const Dataset *marks) {
  int32_t entries = 0;
  if (int code = Covered(row, rows, values ? values : marks, &entries)) return code;
  const KeySource src = KeysOf(cur);
  if (int code = KeyedReady(cur, src.keys)) return code;
  const int32_t ws = src.windowStart;
  const int64_t base = src.base;
  const bool all = row == SCS_ALL_ROWS;
  int64_t first = all ? base - 1 : base + row - 2;
  int64_t last = all ? base + entries - 2 : first;
  const int64_t held = int64_t{ws} + src.keys->rows - 1;
  if (last > held) last = held;
  auto *st = static_cast<int16_t *>(malloc(sizeof(int16_t) * static_cast<size_t>(entries ? entries : 1)));
  if (!st) return E_S1001;
  for (int32_t e = 0; e < entries; ++e) st[e] = SQL_ROW_NOROW;
  const bool update = values != nullptr;
  Compared cmp;
  if (int code = ComparedOf(cur, &cmp)) {
    free(st);
    return code;
  }
  const Dataset *cache = cmp.rows;
  Runner run{cur};
  int32_t acted = 0, done = 0;
  int code = 0;
  // The rows updated here, counted from the rowset's first key, and where
  // the values cache keeps each.
  std::vector<uint32_t> updated;
  std::vector<int64_t> cacheRows;
  // A cursor's changes inside a transaction are noted, for a rollback to
  // undo them in the cursor too.
  const bool note = src.status && scs_p_ChangesPending(cur);
  for (int64_t i = first; i <= last && code == 0; ++i) {
    const int64_t v = i - first;
    if (i < ws) continue;
    if (src.status) st[v] = src.status[i];
    else st[v] = SQL_ROW_SUCCESS;
    if (RowIgnored(update ? values : marks, v)) continue;
    ++acted;
    const int64_t k = all ? v : row - 1;
    // A static cursor's values cache holds the whole result (a window of
    // it once spilled); else rows of the rowset.
    const int64_t c = StaticValuesWhole(cur) && cache == cur->valuesCache.get() ? i - StaticValuesStart(cur) : k;
    KeyedRow kr{src.keys, static_cast<uint32_t>(i - ws), values, static_cast<uint32_t>(v), nullptr, 0};
    if (cache && c >= 0 && c < cache->rows) {
      kr.current = &cmp;
      kr.currentRow = static_cast<uint32_t>(c);
    }
    bool ok = false;
    code = RunKeyed(run, kr, columns, &ok);
    if (code) break;
    // Only a change made is noted (one refused leaves the row as the
    // database holds it, and a REFRESH may read it before the change that
    // goes through), with the values compared, which stay the row's until
    // the loop ends.
    if (note && ok)
      scs_p_NoteOwnChange(cur, i, src.status[i], kr.current && cache == cur->valuesCache.get() ? c : -1);
    const int16_t s = ok ? (update ? SQL_ROW_UPDATED : SQL_ROW_DELETED) : SQL_ROW_ERROR;
    st[v] = s;
    // A refusal tells the application about this call alone: a row the
    // cursor holds as gone (it deleted it, or its own added row went with
    // a rollback) stays so, or a static cursor, which reads no row again,
    // would show it live with values the database no longer holds.
    if (src.status && !(s == SQL_ROW_ERROR && src.status[i] == SQL_ROW_DELETED)) src.status[i] = s;
    if (ok) ++done;
    if (ok && update && kr.current && cache == cur->valuesCache.get()) {
      updated.push_back(static_cast<uint32_t>(k));
      cacheRows.push_back(kr.currentRow);
    }
  }
  // The compared values of a row this cursor updated are its new ones: a
  // second update before the next fetch must not take our own change for
  // someone else's. Where they cannot be read again the old ones stay, and
  // such an update is refused (01001), never done blind. A static cursor's
  // cache of its whole result takes them at the rows' place in it.
  // Only the keys up to the last row updated are read again.
  if (code == 0 && !updated.empty() && base - 1 - ws >= 0 && base - 1 - ws < src.keys->rows)
    (void)scs_p_RefetchOptConcVals(cur, src.keys, static_cast<uint32_t>(base - 1 - ws), updated.back() + 1,
                                   updated.data(), static_cast<uint32_t>(updated.size()), cacheRows.data());
  return Finish(cur, code, st, entries, acted, done, true, status, count);
}

}  // namespace

void scs_SetSetPosStarter(ScsSetPosStarter starter) { g_starter.store(starter, std::memory_order_release); }

int scs_p_PosDelete(ScsCursor *cur, int32_t row, uint32_t rows, int16_t **status, int32_t *count, DatasetPtr marks) {
  return PosKeyed(cur, row, rows, status, count, nullptr, nullptr, marks.get());
}

int scs_p_PosUpdate(ScsCursor *cur, int32_t row, uint32_t rows, int16_t **status, int32_t *count, DatasetPtr values) {
  return PosKeyed(cur, row, rows, status, count, values.get(), values.cols(), nullptr);
}

namespace {

// The key of the row just added from row l of values, read back by the
// values given for the key columns in the layout the keyset holds keys in;
// none where a key column got no value (or the cursor is neither a
// keyset-driven nor a static one, or the read fails).
DatasetPtr AddedKey(ScsCursor *cur, Runner &run, const Dataset *values, const uint16_t *columns, uint32_t l) {
  const VArray *keys = KeyCols(cur);
  const bool counted = cur->cursorType == SCS_STATIC || (cur->cursorType == SCS_KEYSET && cur->keysetSize == 0);
  if (!counted || !keys || keys->count == 0 || (cur->keyset && cur->keyset->tableCount > 1)) return DatasetPtr();
  // The values column that gives each key column: the result column of
  // the key's name.
  std::vector<int> from(values->columns, -1);
  for (uint32_t i = 0; i < keys->count; ++i) {
    std::string name = ColAt(keys, i)->name;
    if (cur->identQuote && name.size() > 1 && name.front() == cur->identQuote && name.back() == cur->identQuote)
      name = name.substr(1, name.size() - 2);
    bool found = false;
    for (uint16_t c = 0; c < values->columns && !found; ++c) {
      ColDesc *d = nullptr;
      if (from[c] >= 0 || scs_p_ResultColDescGet(cur, columns[c], &d) != 0 || name != d->name) continue;
      if (ColumnIgnored(values, c, l) || values->cols[c].indicators[l] == kIndNull) return DatasetPtr();
      from[c] = static_cast<int>(i);
      found = true;
    }
    if (!found) return DatasetPtr();
  }
  std::string list, where;
  for (uint32_t i = 0; i < keys->count; ++i) list += (i ? ", " : "") + std::string(ColAt(keys, i)->name);
  std::vector<ParamInfo> info;
  DatasetPtr params;
  if (RowParams(cur, values, l, false, &params) != 0) return DatasetPtr();
  for (uint16_t c = values->columns; c-- > 0;)
    if (from[c] < 0 && DatasetColDelete(params.get(), c) != 0) return DatasetPtr();
  for (uint16_t c = 0; c < values->columns; ++c) {
    if (from[c] < 0) continue;
    const ScsColDesc *k = ColAt(keys, static_cast<uint32_t>(from[c]));
    where += (where.empty() ? "" : " AND ") + std::string(k->name) + " = ?";
    info.push_back(InfoOf(k));
  }
  if (run.Prepare("SELECT " + list + " FROM " + TargetTable(cur) + " WHERE " + where) != 0) return DatasetPtr();
  // The insert is prepared again for the next row.
  run.any = false;
  DatasetPtr read;
  const int32_t code = run.ReadFirstRow(std::move(params), info, &read);
  DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux1);
  if (code != 0 || !read || read->rows != 1) {
    // (The row is added all the same; it has no bookmark.)
    if (code != 0) scs_p_AuxErrorsCollect(cur);
    return DatasetPtr();
  }
  return read;
}

}  // namespace

int scs_p_PosInsert(ScsCursor *cur, int32_t row, uint32_t covered, int16_t **status, int32_t *count,
                    DatasetPtr held) {
  const Dataset *values = held.get();
  const uint16_t *columns = held.cols();
  int32_t rows = 0;
  if (int code = Covered(row, covered, values, &rows)) return code;
  if (int code = scs_p_UpdatableRefusal(cur)) return code;
  if (!cur->tables || cur->tables->count == 0) return E_S1000;
  scs_p_CursorFacts(cur);
  if (int code = scs_p_AuxCursor(cur)) return code;
  auto *st = static_cast<int16_t *>(malloc(sizeof(int16_t) * static_cast<size_t>(rows ? rows : 1)));
  if (!st) return E_S1001;
  Runner run{cur};
  int32_t acted = 0, added = 0;
  int code = 0;
  scs_p_AddedRowsBegin(cur, rows);
  for (int32_t l = 0; l < rows && code == 0; ++l) {
    st[l] = SQL_ROW_SUCCESS;
    if (RowIgnored(values, l)) continue;
    ++acted;
    st[l] = SQL_ROW_ERROR;
    std::string names, marks;
    std::vector<ParamInfo> info;
    for (uint16_t c = 0; c < values->columns && code == 0; ++c) {
      if (ColumnIgnored(values, c, l)) continue;
      ColDesc *d = nullptr;
      if ((code = scs_p_ResultColDescGet(cur, columns[c], &d))) break;
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += ResultColName(cur, d);
      marks += "?";
      info.push_back(InfoOfResultCol(d));
    }
    if (code) break;
    if (names.empty()) continue;  // no value to insert: the row fails
    DatasetPtr params;
    if ((code = RowParams(cur, values, static_cast<uint32_t>(l), true, &params))) break;
    if ((code = run.Prepare("INSERT INTO " + TargetTable(cur) + " ( " + names + " ) VALUES ( " + marks + " )"))) break;
    if (run.Run(std::move(params), info, nullptr)) {
      st[l] = SQL_ROW_ADDED;
      ++added;
      DatasetPtr key = AddedKey(cur, run, values, columns, static_cast<uint32_t>(l));
      scs_p_AddedRow(cur, l, key.get());
    }
  }
  if (added > 0) scs_p_AddedRowsEnd(cur);
  return Finish(cur, code, st, rows, acted, added, false, status, count);
}

int scs_p_SetPosOp(ScsCursor *cur, int32_t row, uint16_t op, uint32_t rows, int16_t **status, int32_t *count,
                   DatasetPtr values) {
  switch (op) {
    case SQL_UPDATE:
    case SQL_ADD:
      if (!status || !count || !values || !values.cols()) break;
      return op == SQL_UPDATE ? scs_p_PosUpdate(cur, row, rows, status, count, std::move(values))
                              : scs_p_PosInsert(cur, row, rows, status, count, std::move(values));
    case SQL_DELETE:
      if (!status || !count || !values) break;
      values.resetCols();
      return scs_p_PosDelete(cur, row, rows, status, count, std::move(values));
    default:
      return op == SQL_REFRESH ? E_S1C00 : 0;
  }
  return E_S1009;
}

int scs_SetPosRun(ScsCursor *cur, int16_t **status, int32_t *count) {
  if (status) *status = nullptr;
  if (count) *count = 0;
  if (!cur) return E_S1009;
  // The pending operation leaves the record it waited on.
  DatasetPtr h = std::move(cur->setPosValues);
  const int32_t row = cur->setPosRow;
  const uint16_t op = cur->setPosOp;
  const uint32_t rows = cur->setPosRows;
  ScsCursor *layer = scs_p_LayerCursor(cur->lowerStmt);
  if (!layer) layer = cur;
  if (op != SQL_ADD)
    if (int code = scs_SetRowPosition(layer, row)) return code;
  const int32_t type = layer->cursorType;
  if (type != SCS_KEYSET && type != SCS_DYNAMIC && type != SCS_STATIC) return E_S1C00;
  return scs_p_SetPosOp(layer, row, op, rows, status, count, std::move(h));
}

int32_t scs_SetPos(DrvHandle cursor, int32_t row, uint16_t op, uint16_t lock, uint32_t rows, int16_t **status,
                   int32_t *count, Dataset *values, uint16_t *columns, uint16_t columnCount) {
  (void)lock;
  (void)columnCount;  // the values Dataset has one column per entry
  if (status) *status = nullptr;
  if (count) *count = 0;
  DatasetPtr h(values, columns);
  ScsCursor *layer = scs_p_LayerCursor(cursor);
  if (!layer) return E_S1009;
  if (!(layer->flags & SCSF_VIA_LAYER)) return E_24000;
  // The pending operation is kept where the agent's data-at-execution
  // dialogue finds it.
  ScsCursor *rec = scs_p_AgentRecord(cursor);
  ScsCursor *hold = rec ? rec : layer;
  hold->setPosRow = row;
  hold->setPosOp = op;
  hold->setPosRows = rows;
  hold->setPosValues = std::move(h);
  layer->rowsAffected = 0;
  const ScsSetPosStarter starter = g_starter.load(std::memory_order_acquire);
  int32_t rc = rec && starter ? starter(cursor) : 0;
  if (rc == E_IM922) return rc;
  if (rc == 0) rc = scs_SetPosRun(hold, status, count);
  if (rc != 0) {
    hold->setPosValues.reset();
    scs_p_AuxErrorsCollect(layer);
  }
  return rc;
}

// ---- Bulk operations by bookmark ---------------------------------------------------------

int scs_p_RowsByBookmark(const Dataset *src, const int32_t *bookmarks, uint16_t count, int32_t offset,
                         DatasetPtr *out) {
  if (!out) return E_S1000;
  out->reset();
  if (!bookmarks || !src || count == 0) return E_S1000;
  DatasetPtr ds;
  if (int code = DatasetCloneLayout(&ds, src, count)) return code;
  for (uint16_t i = 0; i < count; ++i) {
    const int64_t r = int64_t{bookmarks[i]} - offset - 1;
    int code = r < 0 || r >= src->rows
                   ? E_IM925
                   : DatasetRowCopy(ds.get(), const_cast<Dataset *>(src), i, static_cast<uint32_t>(r), 0);
    if (code) return code;
  }
  *out = std::move(ds);
  return 0;
}

namespace {

// Where values concurrency compares the bookmarked rows with: the cursor's
// values cache, row bookmark - offset - 1 holding the row of that bookmark
// (cache null: nothing kept there).
struct CacheRows {
  const Dataset *cache;
  const int32_t *bookmarks;
  int64_t offset;
};

// Values concurrency changes a row only against values a fetch read: with
// none held (rows reached by bookmark alone, before any scroll fetch) the
// change is refused as for a row outside them, never made blind over
// another user's.
int ComparedHeld(const ScsCursor *cur, const Compared &cmp) {
  return cur->concurrency == SCS_VALUES && !cmp.rows ? E_IM925 : 0;
}

// Update or delete of the bookmarked rows, one statement per row.
int BulkKeyed(ScsCursor *cur, const Dataset *keyRows, const Compared *current, Dataset *values,
              const uint16_t *columns, uint16_t n, int16_t *st, const int32_t *bookmarks, CacheRows kept = {}) {
  const KeySource src = KeysOf(cur);
  if (int code = KeyedReady(cur, src.keys)) return code;
  Runner run{cur};
  int32_t done = 0;
  cur->rowsAffected = 0;
  // As with positioned changes, those inside a transaction are noted (with
  // the values compared, which a static cursor also shows) for a rollback
  // to undo them in the cursor too.
  const bool counted = cur->cursorType == SCS_STATIC || (cur->cursorType == SCS_KEYSET && cur->keysetSize == 0);
  const bool note = counted && src.status && bookmarks && scs_p_ChangesPending(cur);
  for (uint16_t k = 0; k < n; ++k) {
    KeyedRow kr{keyRows, k, values, k, current && current->rows ? current : nullptr, k};
    // (The bookmarks were checked against the result on the way in.)
    const int64_t row = note ? int64_t{bookmarks[k]} - 1 : -1;
    bool ok = false;
    if (int code = RunKeyed(run, kr, columns, &ok)) {
      scs_p_AuxErrorsCollect(cur);
      return code;
    }
    // Only a change made is noted, as with positioned changes.
    if (row >= 0 && ok) {
      // The values compared are put back at the row's place in the values
      // cache (a static cursor's whole result, else the rowset fetched).
      const bool cached = kept.cache && kept.cache == cur->valuesCache.get();
      const int64_t at = cached ? int64_t{bookmarks[k]} - kept.offset - 1 : -1;
      scs_p_NoteOwnChange(cur, row, src.status[row], at >= 0 && at < kept.cache->rows ? at : -1);
    }
    st[k] = ok ? (values ? SQL_ROW_UPDATED : SQL_ROW_DELETED) : SQL_ROW_ERROR;
    if (ok) ++done;
    // The result holds the row as a positioned change leaves it: a static
    // cursor, which reads no row again, shows a row it deleted so at its
    // next fetch whatever way the delete came.
    if (ok && counted && src.status && bookmarks) src.status[bookmarks[k] - 1] = st[k];
  }
  // The compared values of a row this cursor updated are its new ones, as
  // after a positioned update: another change of it before the next fetch
  // must not take our own for someone else's. Where they cannot be read
  // again the old ones stay, and such a change is refused (01001).
  // The rows are read again in one pass.
  if (values && kept.cache && kept.cache == cur->valuesCache.get()) {
    std::vector<uint32_t> updated;
    std::vector<int64_t> cacheRows;
    for (uint16_t k = 0; k < n; ++k) {
      const int64_t to = int64_t{kept.bookmarks[k]} - kept.offset - 1;
      if (st[k] != SQL_ROW_UPDATED || to < 0 || to >= kept.cache->rows) continue;
      updated.push_back(k);
      cacheRows.push_back(to);
    }
    if (!updated.empty())
      (void)scs_p_RefetchOptConcVals(cur, keyRows, 0, updated.back() + 1, updated.data(),
                                     static_cast<uint32_t>(updated.size()), cacheRows.data());
  }
  cur->rowsAffected = done;
  return Outcome(n, done, true);
}

// The rows of the bookmarks read again by key, in the bookmarks' order.
int BulkFetch(ScsCursor *cur, const Dataset *keyRows, const int32_t *bookmarks, uint16_t n, int16_t *st, Rowset **out) {
  const VArray *keys = KeyCols(cur);
  if (!cur->sqlCopy || !keys || keys->count == 0) return E_S1000;
  scs_p_CursorFacts(cur);
  if (int code = scs_p_AuxCursor(cur)) return code;
  AnalysedSQL a;
  SCR_AnalysedInit(&a);
  int code = SCR_AnalyseSQL(&a, cur->sqlCopy, 1, cur->noCatalogs);
  if (code == 0) code = KS_KeyWhereBuild(&a, KsKeyCols{keys, cur->keyset->tableCount}, 1);
  std::string text = code == 0 && a.text2 ? a.text2 : "";
  SCR_AnalysedFree(&a);
  if (code) return code;
  if (cur->concurrency == SCS_LOCK && !cur->rowLocks) text += " FOR UPDATE";
  if ((code = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux1, text.c_str()))) return code;
  std::vector<DatasetPtr> got(n);
  for (uint16_t k = 0; k < n && code == 0; ++k) {
    DatasetPtr params;
    if ((code = KS_KeyParamsBuild(keyRows, k, 1, 1, &params, cur->lowerParamArrays, 0, 0, nullptr, nullptr)))
      break;
    if (cur->userParams && cur->userParams->columns) {
      DatasetPtr user;
      if ((code = DatasetClone(&user, cur->userParams.get())) == 0) {
        // The key's markers stand in front of the statement's own.
        code = DatasetJoinCols(user.get(), params.get());
        params = std::move(user);
      }
      if (code) break;
    }
    std::vector<ParamInfo> info;
    for (uint32_t i = 0; i < keys->count; ++i) info.push_back(InfoOf(ColAt(keys, i)));
    for (uint16_t i = 0; i < cur->userParamDescCount; ++i) info.push_back(cur->userParamDescs[i]);
    code = DrvCall<&DrvOps::DRV_SetParams>(cur->drv, cur->aux1, params.release());
    if (code == 0 && cur->needbind)
      code = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, cur->aux1, static_cast<uint16_t>(info.size()), info.data());
    if (code == 0) code = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1);
    DatasetPtr one = DatasetPtr::New();
    if (!one) code = code ? code : E_S1001;
    if (code == 0) {
      code = DrvCall<&DrvOps::DRV_Fetch>(cur->drv, cur->aux1, static_cast<uint16_t>(1), one.get(), nullptr);
      if (code == E_IM902) code = 0;
      if (code == 0 && one->rows > 0) code = scs_p_ReadDeferredCells(cur->drv, cur->aux1, one.get());
    }
    // Closed under lock concurrency too: the locks are the transaction's,
    // and a read left open would hold the session to a snapshot its own
    // later writes could not move on from.
    DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, cur->aux1);
    if (code == 0 && one->rows > 0) got[k] = std::move(one);
  }
  if (code) {
    scs_p_AuxErrorsCollect(cur);
    return code;
  }
  Rowset *rs = nullptr;
  if ((code = RowsetNew(&rs, n))) return code;
  const Dataset *layout = nullptr;
  for (const DatasetPtr &d : got)
    if (d && !layout) layout = d.get();
  if (layout) {
    code = DatasetLayoutAs(rs->rows, layout, n);
  } else if ((code = scs_p_ResultColDescsGet(cur)) == 0) {
    DatasetFree(rs->rows);
    code = DatasetFromColDescs(cur->resultCols, cur->resultCount, n, rs->rows);
  }
  for (uint16_t k = 0; k < n && code == 0; ++k) {
    if (got[k]) {
      code = DatasetRowCopy(rs->rows, got[k].get(), k, 0, 1);
      st[k] = SQL_ROW_SUCCESS;
    } else {
      code = DatasetRowInsert(rs->rows, k);
      st[k] = SQL_ROW_DELETED;
    }
    rs->status[k] = static_cast<uint16_t>(st[k]);
  }
  if (code == 0) code = RowsetKeepBookmarks(rs, bookmarks, n);
  if (code) {
    RowsetFree(&rs);
    return code;
  }
  *out = rs;
  return 0;
}

// Values concurrency compares a row with what the application last fetched
// of it: the rows of the rowset the compared values follow that were just
// fetched again by bookmark take the values read (a row found deleted none,
// as a fetch leaves it). A row whose values do not fit keeps those it had:
// a change of it is then refused, never lost.
void RenewComparedRows(ScsCursor *cur, const int32_t *bookmarks, uint16_t n, const Rowset *rs) {
  Dataset *base = cur->valuesCache ? cur->valuesCache.get() : cur->fetchedRows.get();
  if (cur->concurrency != SCS_VALUES || !base || !rs || !rs->rows || cur->firstRow < 1) return;
  for (uint16_t k = 0; k < n && k < rs->rows->rows; ++k) {
    const int64_t r = int64_t{bookmarks[k]} - cur->firstRow;
    if (r >= 0 && r < base->rows) (void)DatasetRowCopy(base, rs->rows, static_cast<uint32_t>(r), k, 0);
  }
}

// A static cursor's bulk operations: rows by bookmark come from its own
// result, fetched ones as it holds them (with the status of a row it
// deleted), changed ones by the key each row was read with.
int StaticBulk(ScsCursor *cur, int16_t op, const int32_t *bookmarks, uint16_t count, Dataset *values,
               const uint16_t *columns, int16_t *st, Rowset **rowset) {
  DatasetPtr holdRows, holdKeys;
  if (op == 7) {
    if (!rowset) return E_S1009;
    if (int code = scs_p_StaticRowsByBookmark(cur, bookmarks, count, &holdRows, nullptr)) return code;
    Rowset *rs = nullptr;
    if (int code = RowsetNew(&rs, count)) return code;
    // The rows read take the place of the new Rowset's empty Dataset.
    const DatasetPtr empty(rs->rows);
    rs->rows = holdRows.release();
    const int16_t *kept = cur->keyset ? cur->keyset->rowStatus : nullptr;
    for (uint16_t k = 0; k < count; ++k) {
      st[k] = kept && kept[bookmarks[k] - 1] == SQL_ROW_DELETED ? SQL_ROW_DELETED : SQL_ROW_SUCCESS;
      rs->status[k] = static_cast<uint16_t>(st[k]);
    }
    if (int code = RowsetKeepBookmarks(rs, bookmarks, count)) {
      RowsetFree(&rs);
      return code;
    }
    *rowset = rs;
    return 0;
  }
  if (op != 5 && op != 6) return E_S1092;
  if (op == 5 && (!values || !columns)) return E_S1000;
  if (int code = KeyedReady(cur, cur->keyset ? cur->keyset->rowStatus ? cur->keyset->keys.get() : nullptr : nullptr))
    return code;
  if (int code = scs_p_StaticRowsByBookmark(cur, bookmarks, count, &holdRows, &holdKeys)) return code;
  const Dataset *const keys = holdKeys.get();
  if (!keys) return E_S1C00;
  Compared cmp;
  DatasetPtr current;
  if (int code = ComparedOf(cur, &cmp)) return code;
  if (int code = ComparedHeld(cur, cmp)) return code;
  CacheRows kept{};
  const bool whole = cmp.rows && cmp.rows == cur->valuesCache.get() && StaticValuesWhole(cur);
  if (whole && cur->valuesDsc.mode == DSC_SPILLED) {
    // A spilled values cache holds a window of the result: the one the
    // bookmarks need (rows the cursor added at the end among them) when
    // they fit in one; else those outside it are refused below.
    const auto [lo, hi] = std::minmax_element(bookmarks, bookmarks + count);
    if (int64_t{*hi} - *lo + 1 <= cur->valuesDsc.windowRows / 2)
      (void)DSC_WindowGet(&cur->valuesDsc, *lo - 1, *hi - *lo + 1, &cur->valuesWindowStart, cur->valuesCache.get());
  }
  if (cmp.rows) {
    const int32_t offset = whole ? StaticValuesStart(cur) : cur->firstRow - 1;
    if (int code = scs_p_RowsByBookmark(cmp.rows, bookmarks, count, offset, &current)) return code;
    kept = {cmp.rows, bookmarks, int64_t{offset}};
    cmp.rows = current.get();
  }
  return BulkKeyed(cur, keys, &cmp, op == 5 ? values : nullptr, columns, count, st, bookmarks, kept);
}

}  // namespace

int scs_p_BulkOps(ScsCursor *cur, int16_t op, const int32_t *bookmarks, uint16_t count, Dataset *values,
                  uint16_t *columns, int16_t **status, uint16_t *statusCount, Rowset **rowset) {
  DatasetPtr h(values, columns);
  if (status) *status = nullptr;
  if (statusCount) *statusCount = 0;
  if (rowset) *rowset = nullptr;
  if (!status || !statusCount) return E_S1009;
  // Every entry is written from here on: a row not done stays an error.
  auto *st = static_cast<int16_t *>(malloc(sizeof(int16_t) * (count ? count : 1u)));
  if (!st) return E_S1001;
  for (uint16_t k = 0; k < count; ++k) st[k] = SQL_ROW_ERROR;
  *status = st;
  *statusCount = count;
  if (count == 0) return 0;
  if (cur->cursorType == SCS_STATIC) return StaticBulk(cur, op, bookmarks, count, values, columns, st, rowset);
  KeySet *ks = cur->keyset;
  if (!ks || !ks->keys) return E_S1000;
  DatasetPtr holdKeys;
  if (int code = scs_p_RowsByBookmark(ks->keys.get(), bookmarks, count, ks->windowStart < 0 ? 0 : ks->windowStart, &holdKeys))
    return code;
  const Dataset *keyRows = holdKeys.get();
  // The values each bookmarked row had when fetched, under values concurrency.
  Compared cmp;
  DatasetPtr current;
  CacheRows kept{};
  if (op != 7) {
    if (int code = ComparedOf(cur, &cmp)) return code;
    if (int code = ComparedHeld(cur, cmp)) return code;
    if (cmp.rows) {
      const bool whole = cur->cursorType == SCS_STATIC && cmp.rows == cur->valuesCache.get();
      const int32_t offset = whole ? 0 : cur->firstRow - 1;
      if (int code = scs_p_RowsByBookmark(cmp.rows, bookmarks, count, offset, &current)) return code;
      kept = {cmp.rows, bookmarks, int64_t{offset}};
      cmp.rows = current.get();
    }
  }
  switch (op) {
    case 5:
      if (!values || !columns) return E_S1000;
      return BulkKeyed(cur, keyRows, &cmp, values, columns, count, st, bookmarks, kept);
    case 6:
      return BulkKeyed(cur, keyRows, &cmp, nullptr, nullptr, count, st, bookmarks, kept);
    case 7: {
      if (!rowset) return E_S1009;
      const int code = BulkFetch(cur, keyRows, bookmarks, count, st, rowset);
      if (code == 0) RenewComparedRows(cur, bookmarks, count, *rowset);
      return code;
    }
    default:
      return E_S1092;
  }
}

int32_t scs_BulkOperations(DrvHandle cursor, int16_t op, const int32_t *bookmarks, uint16_t count, Dataset *values,
                           uint16_t *columns, uint16_t columnCount, int16_t **status, uint16_t *statusCount,
                           Rowset **rowset) {
  (void)columnCount;
  ScsCursor *cur = scs_p_LayerCursor(cursor);
  if (!cur) {
    DatasetPtr h(values, columns);
    return E_S1009;
  }
  if (op == SQL_ADD || !bookmarks || (op == 5 && !values)) {
    DatasetPtr h(values, columns);
    return E_S1000;
  }
  const int32_t rc = scs_p_BulkOps(cur, op, bookmarks, count, values, columns, status, statusCount, rowset);
  if (rc != 0) scs_p_AuxErrorsCollect(cur);
  return rc;
}
