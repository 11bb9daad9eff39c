// Row locks, optimistic concurrency by values and row versions of the
// cursor layer (see sc_conc.h).
#include "scrs/sc_conc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "odbc/sqlstate.h"
#include "scrs/keyquery.h"
#include "scrs/ks.h"
#include "scrs/rvc.h"
#include "scrs/sc_install.h"
#include "scrs/sc_s.h"
#include "util/log.h"
#include "util/utf.h"

namespace {

// Status written into keyStatus for a key whose row the values lookup no longer finds;
// scs_p_RowVersionsCheck leaves any status entry already holding this value unchanged.
constexpr int16_t kRowDeleted = 1;          // SQL_ROW_DELETED
// FetchInto asks for at most this many rows per call: a want of 70000 rows is asked for as 65535
// and then 4465.
constexpr uint16_t kMaxFetch = 65535;       // DRV_Fetch counts rows in 16 bits

// Runs f and returns its code unchanged, except that a std::bad_alloc thrown by the string, vector
// or map work inside f becomes E_S1001; other exceptions are not caught.
template <class F>
int Guarded(F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return E_S1001;
  }
}

// Null when the cursor has no keyset, so KeyCount is then 0; the callers that build key lookups
// reject a zero count before using the columns.
const VArray *KeyColumns(const ScsCursor *cur) { return cur->keyset ? cur->keyset->keyCols : nullptr; }
uint32_t KeyCount(const ScsCursor *cur) {
  const VArray *k = KeyColumns(cur);
  return k ? k->count : 0;
}
// The keyset's table count when it is nonzero, else the size of the cursor's table list, else 1
// when there is no list.
uint8_t TableCount(const ScsCursor *cur) {
  if (cur->keyset && cur->keyset->tableCount) return cur->keyset->tableCount;
  return static_cast<uint8_t>(cur->tables ? cur->tables->count : 1);
}

// The columns positioned changes compare.
const VArray *ComparedColumns(const ScsCursor *cur) {
  // selectColumnsMode 2 compares the select list; any other mode compares the table's columns.
  return cur->selectColumnsMode == 2 ? cur->selectCols : cur->tableCols;
}

// The text a cursor's own statement runs with as the layer last built it.
std::string CurrentText(const ScsCursor *cur) {
  // Preference order: a static cursor's ordered text, then the saved SQL copy, then the analysed
  // text, then text rebuilt from the parse tree; an empty string when none is present.
  if (cur->cursorType == SCS_STATIC && cur->orderedText) return cur->orderedText;
  if (cur->sqlCopy) return cur->sqlCopy;
  if (cur->stmt.text2) return cur->stmt.text2;
  return cur->stmt.root ? std::string(PT_Text(cur->stmt.root)) : std::string();
}

// Allocates the lower statement only on the first call and stores it in *aux, so later calls reuse
// it; a failed call or a zero handle gives E_S1000 and leaves *aux zero.
int EnsureAux(ScsCursor *cur, uint32_t *aux) {
  if (*aux) return E_NONE;
  DrvHandle h = 0;
  if (DrvCall<&DrvOps::DRV_AllocCursor>(cur->drv, cur->lowerConn, &h) != 0 || !h) return E_S1000;
  *aux = h;
  return E_NONE;
}

// The dataset's ownership passes to the driver through release(), so callers that keep their own
// parameters send a clone.
int SendParams(ScsCursor *cur, DrvHandle h, DatasetPtr ds) {
  return DrvCall<&DrvOps::DRV_SetParams>(cur->drv, h, ds.release());
}

// The descriptions the layer sends with a lookup: the key columns once per
// key group, then (withUser) the user's own.
int SendKeyParamInfo(ScsCursor *cur, DrvHandle h, uint32_t groups, int withUser) {
  if (!cur->needbind) return E_NONE;
  const VArray *keys = KeyColumns(cur);
  // The key column descriptions repeat groups times, followed by the user's when withUser is set;
  // the result lands in paramDescs and paramDescCount, which the next call hands to the driver.
  if (int rc = scs_p_ParamInfoKeyGroups(cur, static_cast<const ScsColDesc *>(VArray_At(keys, 0)), keys->count, groups,
                                        withUser))
    return rc;
  return DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, h, cur->paramDescCount, cur->paramDescs);
}

// Every row the executed lower statement h yields, up to want rows, into
// out (appended). Long values the agent left with itself are read now.
int FetchInto(ScsCursor *cur, DrvHandle h, uint32_t want, Dataset *out) {
  Dataset block{};
  int rc = E_NONE;
  uint32_t got = 0;
  while (got < want) {
    // Each request asks for the smaller of the rows still wanted and kMaxFetch, so the 16-bit
    // count never wraps.
    const uint32_t ask = want - got < kMaxFetch ? want - got : kMaxFetch;
    rc = DrvCall<&DrvOps::DRV_Fetch>(cur->drv, h, static_cast<uint16_t>(ask), &block, nullptr);
    // E_IM902 counts as success and the loop goes on; E_IM907 ends the loop without an error, like
    // an empty block does.
    if (rc == E_IM902) rc = E_NONE;
    if (rc == E_IM907) {
      rc = E_NONE;
      break;
    }
    if (rc != E_NONE || block.rows == 0) break;
    if ((rc = scs_p_ReadDeferredCells(cur->drv, h, &block))) break;
    got += static_cast<uint32_t>(block.rows);
    // The first block with rows is taken over whole when out has no columns yet, and block is
    // reset so the DatasetFree below does not free what out now owns; later blocks are appended
    // instead.
    if (out->columns == 0) {
      DatasetFree(out);
      *out = block;
      block = Dataset{};
    } else if ((rc = DatasetAppend(out, &block))) {
      break;
    }
  }
  // Frees whatever the last fetch left in block, on success and on every early break alike.
  DatasetFree(&block);
  return rc;
}

// The bytes a key value is matched by: wide text as UTF-8, so that keys
// read in either form meet.
int AppendKeyBytes(const Dataset *ds, uint32_t row, uint16_t col, std::string *out) {
  // Each value becomes one flag byte (0 for NULL, 1 otherwise), its length as four bytes in host
  // byte order, then its bytes. On a little-endian host "AB" gives 01 02 00 00 00 'A' 'B' and NULL
  // gives 00 00 00 00 00, and the length prefix keeps ("A","BC") apart from ("AB","C").
  const void *data = nullptr;
  uint32_t n = 0;
  if (int rc = DatasetValueRef(ds, row, col, &data, &n)) return rc;
  const bool null = ds->cols[col].indicators[row] == kIndNull;
  std::string value;
  const int32_t type = ds->cols[col].type;
  if (!null && VtIsWide(type)) {
    // n counts bytes; UTF-16 units are two bytes each, hence n / 2.
    char *utf8 = utf16_to_utf8_dupn(static_cast<const uint16_t *>(data), static_cast<int32_t>(n / 2));
    if (!utf8) return E_S1001;
    value = utf8;
    free(utf8);
  } else if (!null) {
    value.assign(static_cast<const char *>(data), n);
  }
  const uint32_t len = static_cast<uint32_t>(value.size());
  out->push_back(null ? '\0' : '\1');
  out->append(reinterpret_cast<const char *>(&len), sizeof len);
  out->append(value);
  return E_NONE;
}

// Concatenates the encodings of cols consecutive columns from firstCol; out is cleared first so a
// reused string holds only this row's key.
int KeyOf(const Dataset *ds, uint32_t row, uint16_t firstCol, uint16_t cols, std::string *out) {
  out->clear();
  for (uint16_t c = 0; c < cols; ++c)
    if (int rc = AppendKeyBytes(ds, row, static_cast<uint16_t>(firstCol + c), out)) return rc;
  return E_NONE;
}

// The layout of the values query's result, for a lookup that found no row.
int LayoutFromLower(ScsCursor *cur, DrvHandle h, Dataset *out) {
  uint16_t count = 0;
  ColDesc *cols = nullptr;
  if (int rc = DrvCall<&DrvOps::DRV_DescribeColumns>(cur->drv, h, &count, &cols)) return rc;
  // A count of zero columns gives E_S1000; the described columns are freed whether or not the
  // dataset was built.
  const int rc = count ? DatasetFromColDescs(cols, count, 1, out) : E_S1000;
  ColDescFree(cols, count);
  return rc;
}

// The values cache made of the fetched rows (compared columns, then the
// key columns) in the order of keys rows first .. first + count - 1: a key
// without row gets an all-NULL row. The key columns are dropped after.
int PlaceByKey(ScsCursor *cur, Dataset *fetched, const Dataset *keys, uint32_t first, uint32_t count,
               int16_t *keyStatus, uint32_t *missing) {
  // fetched holds the compared columns first and the key columns last, while keys holds the key
  // columns from column 0. With 3 compared and 2 key columns, fetched has 5 columns, keys are read
  // from columns 3 and 4, and 3 columns remain at the end.
  const uint16_t nKeys = static_cast<uint16_t>(KeyCount(cur));
  if (fetched->columns < nKeys || keys->columns < nKeys) return E_S1000;
  const uint16_t nValues = static_cast<uint16_t>(fetched->columns - nKeys);
  return Guarded([&]() -> int {
    std::unordered_map<std::string, uint32_t> byKey;
    // Reserving twice the row count keeps the map from rehashing while it is filled.
    byKey.reserve(static_cast<size_t>(fetched->rows) * 2);
    std::string key;
    for (uint32_t r = 0; r < static_cast<uint32_t>(fetched->rows); ++r) {
      if (int rc = KeyOf(fetched, r, nValues, nKeys, &key)) return rc;
      // emplace keeps the first fetched row when two rows encode the same key.
      byKey.emplace(key, r);
    }
    if (int rc = DatasetCloneLayout(&cur->valuesCache, fetched, static_cast<int32_t>(count))) return rc;
    Dataset *vc = cur->valuesCache.get();
    uint32_t lost = 0;
    for (uint32_t k = 0; k < count; ++k) {
      if (int rc = KeyOf(keys, first + k, 0, nKeys, &key)) return rc;
      auto it = byKey.find(key);
      // Cache row k follows key row first + k: a found key copies its fetched row, and a key with
      // no row gets a row inserted at k.
      int rc = it == byKey.end() ? DatasetRowInsert(vc, k) : DatasetRowCopy(vc, fetched, k, it->second, 1);
      if (rc) return rc;
      if (it != byKey.end()) continue;
      ++lost;
      // The key stays; the row behind it is gone.
      if (keyStatus) keyStatus[k] = kRowDeleted;
    }
    // Deleting at index nValues nKeys times removes every key column, since each deletion shifts
    // the next key column into that index.
    for (uint16_t c = 0; c < nKeys; ++c)
      if (int rc = DatasetColDelete(vc, nValues)) return rc;
    if (missing) *missing = lost;
    return E_NONE;
  });
}

// Prepares the values query on its own lower statement unless it is
// prepared there for groups key groups (-1: a static cursor's) already.
int PrepareValuesQuery(ScsCursor *cur, int32_t groups) {
  // A statement prepared for the same group count is reused, so successive rowsets of one size
  // prepare once; valuesGroups is zeroed first so that a failure below forces a fresh prepare next
  // time.
  if (cur->valuesStmt && cur->valuesGroups == groups) return E_NONE;
  cur->valuesGroups = 0;
  if (int rc = EnsureAux(cur, &cur->valuesStmt)) return rc;
  return Guarded([&]() -> int {
    std::string text = CurrentText(cur);
    const bool keyed = groups > 0;
    if (keyed) {
      // The row-by-key condition of groups keys in front of the statement's own.
      if (int rc = SCR_AnalyseSQL(&cur->rereadStmt, text.c_str(), 1, cur->noCatalogs)) {
        LOG(LOG_DEBUG, "SCR_AnalyseSQL failed: %s", text.c_str());
        return rc;
      }
      if (int rc = KS_KeyWhereBuild(&cur->rereadStmt, KsKeyCols{KeyColumns(cur), TableCount(cur)},
                                    static_cast<uint32_t>(groups)))
        return rc;
      text = cur->rereadStmt.text2;
    }
    // For a static cursor (groups -1) only the select list of the cursor's own text is replaced,
    // with no key condition.
    if (int rc = scs_p_OptConcSelectBuild(cur, text.c_str(), &cur->rereadStmt, keyed)) return rc;
    if (int rc = DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->valuesStmt, cur->rereadStmt.text2)) return rc;
    cur->valuesGroups = groups;
    return E_NONE;
  });
}

int StaticValues(ScsCursor *cur, const Dataset *params) {
  const DrvHandle h = cur->valuesStmt;
  if (params && params->columns) {
    DatasetPtr copy;
    // The caller keeps params, so a clone is what SendParams hands over; the descriptions sent
    // carry no key groups, only the user's parameters.
    if (int rc = DatasetClone(&copy, params)) return rc;
    if (int rc = SendParams(cur, h, std::move(copy))) return rc;
    if (cur->needbind) {
      if (int rc = scs_p_ParamInfoKeyGroups(cur, nullptr, 0, 0, 1)) return rc;
      if (int rc = DrvCall<&DrvOps::DRV_SetParamInfo>(cur->drv, h, cur->paramDescCount, cur->paramDescs)) return rc;
    }
  }
  if (int rc = DrvCall<&DrvOps::DRV_Execute>(cur->drv, h)) return rc;
  // The previous fill is closed before the new one starts.
  DSC_Close(&cur->valuesDsc);
  int64_t total = 0;
  int rc = DSC_Fill(&cur->valuesDsc, cur->drv, h, cur->valuesCache.get(), &total);
  // The lower cursor is closed even when filling failed, so no read stays open.
  DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, h);
  if (rc) {
    LOG(LOG_ERR, "scs_p_GetOptConcColVals: Could not fill optimistic concurrency values cache");
    return rc;
  }
  // -1 marks a spilled cache; ComparedStart uses the window start only when it is above 0, so -1
  // and 0 both give an offset of 0.
  cur->valuesWindowStart = cur->valuesDsc.mode == DSC_SPILLED ? -1 : 0;
  return E_NONE;
}

// Keys one lookup carries: as many as the parameter limit leaves room for
// beside the user's parameters, no more than a rowset holds.
int32_t KeysPerLookup(const ScsCursor *cur, bool withUser) {
  // With maxParams 100, 4 user parameters and 3 key columns, room is 96 and per is 32; a rowset of
  // 20 caps it at 20. Room smaller than the key count gives 0, which the caller rejects.
  const int32_t room = cur->maxParams - (withUser ? cur->userParams->columns : 0);
  const int32_t per = room / static_cast<int32_t>(KeyCount(cur));
  const int32_t rowset = cur->rowsetSize > 0 ? cur->rowsetSize : 1;
  return per < rowset ? per : rowset;
}

}  // namespace

// Analyses text again, marks its select list, then splices in the qualified compared columns
// followed by the key column references; PlaceByKey relies on the key columns coming last.
int scs_p_OptConcSelectBuild(ScsCursor *cur, const char *text, AnalysedSQL *reread, int withKeys) {
  if (!cur || !text || !reread) return E_S1000;
  const VArray *compared = ComparedColumns(cur);
  if (!compared || compared->count == 0 || (withKeys && KeyCount(cur) == 0)) return E_S1000;
  if (int rc = SCR_AnalyseSQL(reread, text, 1, cur->noCatalogs)) {
    LOG(LOG_DEBUG, "SCR_AnalyseSQL failed: %s", text);
    LOG(LOG_DEBUG, "%s", reread->errMsg ? reread->errMsg : "");
    LOG(LOG_DEBUG, "%s", reread->text2 ? reread->text2 : "");
    return rc;
  }
  if (int rc = SCR_SelectListMark(reread)) return rc;
  return Guarded([&]() -> int {
    // Compared names are qualified by the table list's size, while key references use TableCount,
    // which prefers the keyset's count.
    const uint32_t tables = cur->tables ? cur->tables->count : 1;
    std::string list;
    for (uint32_t i = 0; i < compared->count; ++i) {
      char *name = scs_p_ColNameQualify(tables, static_cast<const ScsColDesc *>(VArray_At(compared, i)));
      if (!name) return E_S1001;
      if (i) list += ", ";
      list += name;
      free(name);
    }
    const VArray *keys = KeyColumns(cur);
    for (uint32_t i = 0; withKeys && i < keys->count; ++i)
      list += ", " + KS_ColumnRef(*static_cast<const ScsColDesc *>(VArray_At(keys, i)), TableCount(cur));
    return KS_Splice(reread, list);
  });
}

// The values cache is emptied or created first. A static cursor without keys reads its whole
// result at once; any other call looks up the rows of keys first .. first + count - 1 in batches
// of per keys.
int scs_p_GetOptConcColVals(ScsCursor *cur, const Dataset *params, const Dataset *keys, uint32_t first,
                            uint32_t count, int16_t *keyStatus, uint32_t *missing) {
  if (missing) *missing = 0;
  if (!cur) return E_S1000;
  if (cur->valuesCache)
    DatasetFree(cur->valuesCache.get());
  else if (!(cur->valuesCache = DatasetPtr::New()))
    return E_S1001;
  if (cur->cursorType == SCS_STATIC && !keys) {
    if (int rc = PrepareValuesQuery(cur, -1)) return rc;
    return StaticValues(cur, params);
  }
  // first + count is summed in 64 bits so a uint32 wrap cannot pass the range check.
  if (!keys || KeyCount(cur) == 0 || keys->columns < KeyCount(cur) || uint64_t{first} + count > uint64_t(keys->rows))
    return E_S1000;
  const bool withUser = (cur->flags & SCSF_HAS_PARAMS) && cur->userParams && cur->userParams->columns;
  const int32_t per = KeysPerLookup(cur, withUser);
  if (per < 1) return E_S1000;
  // A count of zero returns here with the cache left empty.
  if (count == 0) return E_NONE;
  if (int rc = PrepareValuesQuery(cur, per)) return rc;
  const DrvHandle h = cur->valuesStmt;
  Dataset fetched{};
  int rc = E_NONE;
  for (uint32_t done = 0; rc == E_NONE && done < count;) {
    // With count 45 and per 20 the batches hold 20, 20 and 5 keys, all run on the statement
    // prepared for 20 groups.
    const uint32_t rows = count - done < static_cast<uint32_t>(per) ? count - done : static_cast<uint32_t>(per);
    DatasetPtr sent;
    if ((rc = KS_KeyParamsBuild(keys, first + done, static_cast<uint32_t>(per), rows, &sent, 0, 0, 0, nullptr,
                                nullptr)))
      break;
    if (withUser) {
      DatasetPtr user;
      // The user's parameters come first and the key parameters are joined after them, in the
      // order SendKeyParamInfo describes them.
      if ((rc = DatasetClone(&user, cur->userParams.get())) || (rc = DatasetJoinCols(user.get(), sent.get()))) break;
      sent = std::move(user);
    }
    if ((rc = SendParams(cur, h, std::move(sent)))) break;
    // Parameter descriptions go out only with the first batch.
    if (done == 0 && (rc = SendKeyParamInfo(cur, h, static_cast<uint32_t>(per), withUser))) break;
    if ((rc = DrvCall<&DrvOps::DRV_Execute>(cur->drv, h))) break;
    rc = FetchInto(cur, h, rows, &fetched);
    // No read stays open between fetches: others' writes must not wait.
    DrvCall<&DrvOps::DRV_CloseCursor>(cur->drv, h);
    done += rows;
  }
  // When no batch returned a row, fetched still has no columns, so its layout comes from the lower
  // statement and every key is then placed as missing.
  if (rc == E_NONE && fetched.columns == 0) rc = LayoutFromLower(cur, h, &fetched);
  if (rc == E_NONE) rc = PlaceByKey(cur, &fetched, keys, first, count, keyStatus, missing);
  DatasetFree(&fetched);
  return rc;
}

// Lock concurrency without row locks reads with FOR UPDATE; with rowLocks set, scs_p_LockRows
// takes the locks instead.
std::string scs_p_LockedText(const ScsCursor *cur, const char *text) {
  std::string out = text ? text : "";
  if (cur && cur->concurrency == SCS_LOCK && !cur->rowLocks) out += " FOR UPDATE";
  return out;
}

// Commits the lower connection only for lock concurrency on a scrollable cursor while autocommit
// is on; failing to read the autocommit setting, or autocommit off, returns E_NONE without
// committing.
int scs_p_EndCursorLocks(const ScsCursor *cur, int32_t cursorType, int32_t concurrency) {
  if (!cur || !cur->drv || !cur->lowerConn || concurrency != SCS_LOCK || cursorType == SCS_FORWARD_ONLY) return E_NONE;
  int32_t autocommit = 0;
  int16_t len = 0;
  if (DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->lowerConn, INFO_AUTOCOMMIT, &autocommit,
                                    static_cast<uint16_t>(sizeof autocommit), &len) != 0 ||
      autocommit == 0)
    return E_NONE;
  const int code = DrvCall<&DrvOps::DRV_Commit>(cur->drv, cur->lowerConn);
  // Inside a global transaction the locks are the transaction's to end.
  return code == E_25S01 ? E_NONE : code;
}

// Locks each chosen key's row with an UPDATE that sets the key columns to the same key values it
// matches on. Only keys whose status is 0 or 2 are chosen, and none are chosen when keyStatus is
// null.
int scs_p_LockRows(ScsCursor *cur, const Dataset *keys, uint32_t first, uint32_t count, const int16_t *keyStatus) {
  if (!cur) return E_S1000;
  std::vector<uint32_t> todo;
  for (uint32_t k = 0; k < count; ++k)
    if (!keyStatus || keyStatus[k] == 0 || keyStatus[k] == 2) todo.push_back(first + k);
  if (todo.empty()) return E_NONE;
  if (!keys || KeyCount(cur) == 0 || uint64_t{first} + count > uint64_t(keys->rows) || !cur->tables ||
      cur->tables->count == 0)
    return E_S1000;
  int rc = Guarded([&]() -> int {
    // Only the cursor's first table is updated.
    const auto *t = static_cast<const TableRef *>(VArray_At(cur->tables, 0));
    const VArray *cols = KeyColumns(cur);
    std::string set, where;
    for (uint32_t i = 0; i < cols->count; ++i) {
      const char *name = static_cast<const ScsColDesc *>(VArray_At(cols, i))->name;
      set += std::string(i ? ", " : "") + name + " = ?";
      where += std::string(i ? " AND " : "") + name + " = ?";
    }
    std::string text = "UPDATE ";
    if (t->owner && t->owner[0]) text += std::string(t->owner) + ".";
    text += std::string(t->table) + " SET " + set + " WHERE " + where;
    if (int rc2 = scs_p_AuxCursor(cur)) return rc2;
    return DrvCall<&DrvOps::DRV_Prepare>(cur->drv, cur->aux1, text.c_str());
  });
  // Two groups of key descriptions are sent, one for the SET list and one for the WHERE list, with
  // no user parameters.
  if (rc == E_NONE) rc = SendKeyParamInfo(cur, cur->aux1, 2, 0);
  if (rc != E_NONE) return rc;
  size_t locked = 0;
  for (uint32_t row : todo) {
    DatasetPtr params;
    if ((rc = KS_KeyParamsBuild(keys, row, 2, 1, &params, 0, 0, 0, nullptr, nullptr))) break;
    if ((rc = SendParams(cur, cur->aux1, std::move(params)))) break;
    if ((rc = DrvCall<&DrvOps::DRV_Execute>(cur->drv, cur->aux1))) break;
    int32_t changed = 0;
    int16_t len = 0;
    if ((rc = DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->aux1, INFO_ROW_COUNT, &changed, 4, &len))) break;
    // A row count of zero means the key matched no row, and the loop stops.
    if (changed == 0) break;
    ++locked;
  }
  // Fewer locks than chosen keys, whether from a missing row or a failed call, returns E_01S01 in
  // place of the failing code.
  if (locked < todo.size()) {
    LOG(LOG_ERR, "scs_p_LockRows: Couldn't acquire row lock(s).");
    return E_01S01;
  }
  return rc;
}

// Reads fresh values for keys first .. first + count - 1 and copies fresh row rows[i] into cached
// row to[i], or into row rows[i] when to is null; with rows {0,2} and to {5,7}, fresh row 2 lands
// in cached row 7.
int scs_p_RefetchOptConcVals(ScsCursor *cur, const Dataset *keys, uint32_t first, uint32_t count,
                             const uint32_t *rows, uint32_t n, const int64_t *to) {
  if (!cur || (n && !rows) || !keys) return E_S1000;
  // The values are read into a cache of their own, then moved to their rows.
  DatasetPtr kept = std::move(cur->valuesCache);
  int rc = scs_p_GetOptConcColVals(cur, nullptr, keys, first, count);
  DatasetPtr fresh = std::move(cur->valuesCache);
  cur->valuesCache = std::move(kept);
  Dataset *into = cur->valuesCache.get();
  for (uint32_t i = 0; rc == E_NONE && into && fresh && i < n; ++i) {
    const int64_t at = to ? to[i] : int64_t{rows[i]};
    // Targets outside the kept cache and sources outside the fresh values are skipped rather than
    // treated as errors.
    if (at < 0 || at >= into->rows || rows[i] >= static_cast<uint32_t>(fresh->rows)) continue;
    rc = DatasetRowCopy(into, fresh.get(), static_cast<uint32_t>(at), rows[i], 1);
  }
  return rc;
}

// After a rowset is fetched, row locks are taken first, then the values cache is read for values
// concurrency or row versions, and the versions are checked last against that cache. keyStatus
// flows on, so keys the lookup marks deleted keep that status.
int scs_p_ConcAfterRowset(ScsCursor *cur, const Dataset *keys, uint32_t first, uint32_t count, int16_t *keyStatus,
                          uint16_t *status) {
  if (!cur || count == 0) return E_NONE;
  scs_p_CursorFacts(cur);
  const bool versions = cur->cursorType == SCS_DYNAMIC && cur->rowVersions && cur->rvc.stmt;
  const bool updatable = scs_p_UpdatableRefusal(cur) == 0;
  if (cur->concurrency == SCS_LOCK && cur->rowLocks && updatable)
    if (int rc = scs_p_LockRows(cur, keys, first, count, keyStatus)) return rc;
  if (!versions && !(cur->concurrency == SCS_VALUES && updatable)) return E_NONE;
  if (int rc = scs_p_GetOptConcColVals(cur, nullptr, keys, first, count, keyStatus)) return rc;
  return versions ? scs_p_RowVersionsCheck(cur, keys, first, count, status) : E_NONE;
}

// ---- Row versions ----------------------------------------------------------------------

int scs_p_RowVersionsPrepare(ScsCursor *cur) {
  // Only dynamic cursors with row versions act; the version checker is attached once, and stored
  // versions are deleted on every call.
  if (!cur || cur->cursorType != SCS_DYNAMIC) return E_NONE;
  scs_p_CursorFacts(cur);
  if (!cur->rowVersions) return E_NONE;
  if (!cur->rvc.stmt) {
    const ConnectReq *req = scs_p_ConnectInfo(cur->lowerConn);
    if (!req) return E_S1000;
    if (int rc = RVC_Attach(&cur->rvc, cur->drv, scs_p_ConnectServer(cur->lowerConn), req, cur->lowerConn,
                            cur->lowerStmt, cur->needbind))
      return rc;
  }
  return RVC_DeleteVersions(&cur->rvc);
}

int scs_p_RowVersionsCheck(ScsCursor *cur, const Dataset *keys, uint32_t first, uint32_t count, uint16_t *status) {
  if (!cur || !cur->rowVersions || !cur->rvc.stmt || count == 0) return E_NONE;
  if (!status || !keys || !cur->valuesCache) return E_S1000;
  return Guarded([&]() -> int {
    // Entries the checker does not set stay 0.
    std::vector<int16_t> st(count, 0);
    const int rc = RVC_CheckVersions(&cur->rvc, keys, first, cur->valuesCache.get(), count, st.data());
    for (uint32_t k = 0; k < count; ++k)
      if (status[k] != kRowDeleted) status[k] = static_cast<uint16_t>(st[k]);
    return rc;
  });
}

// Does nothing when no checker was attached; stored versions are deleted before the checker is
// detached.
void scs_p_RowVersionsRelease(ScsCursor *cur) {
  if (!cur || !cur->rvc.stmt) return;
  RVC_DeleteVersions(&cur->rvc);
  RVC_Detach(&cur->rvc);
}

// ---- A refresh of one row --------------------------------------------------------------

namespace {
// The rows values concurrency compares with: the values cache, else the
// rowset's rows as fetched.
Dataset *ComparedRows(const ScsCursor *cur) { return cur->valuesCache ? cur->valuesCache.get() : cur->fetchedRows.get(); }
// Where the rowset's first row is among them: a static cursor's values
// cache holds its whole result (a window of it once spilled) unless the
// select list is compared; the others' hold the rowset.
int64_t ComparedStart(const ScsCursor *cur) {
  // firstRow counts from 1: firstRow 101 with a spilled window starting at 64 gives 36, and
  // without spilling it gives 100.
  if (cur->cursorType != SCS_STATIC || cur->selectColumnsMode == 2 || !cur->valuesCache) return 0;
  const int64_t cacheStart = cur->valuesDsc.mode == DSC_SPILLED && cur->valuesWindowStart > 0 ? cur->valuesWindowStart : 0;
  return int64_t{cur->firstRow} - 1 - cacheStart;
}
}  // namespace

// Copies up to rows compared rows from the rowset's start in the cursor layer found through cur's
// lower statement. With 50 rows and a start of 45, a request for 10 saves 5. A start outside the
// rows leaves saved empty and returns E_NONE.
int scs_SaveComparedValues(ScsCursor *cur, uint32_t rows, DatasetPtr *saved) {
  if (!saved) return E_S1000;
  saved->reset();
  const ScsCursor *layer = cur ? scs_p_LayerCursor(cur->lowerStmt) : nullptr;
  Dataset *compared = layer ? ComparedRows(layer) : nullptr;
  const int64_t from = layer ? ComparedStart(layer) : -1;
  if (!compared || from < 0 || from >= compared->rows) return E_NONE;
  const auto n = static_cast<int32_t>(std::min<int64_t>(rows, compared->rows - from));
  if (n <= 0) return E_NONE;
  if (int rc = DatasetCloneLayout(saved, compared, n)) return rc;
  for (int32_t i = 0; i < n; ++i)
    if (int rc = DatasetRowCopy(saved->get(), compared, static_cast<uint32_t>(i), static_cast<uint32_t>(from + i), 0)) {
      // A partial copy is discarded, so saved is either complete or empty.
      saved->reset();
      return rc;
    }
  return E_NONE;
}

// Copies saved row i back wherever taken[i] is zero, and taken needs an entry for each saved row.
// Copy failures are ignored, as are a changed column count and rows past the current end.
void scs_RestoreComparedValues(ScsCursor *cur, const DatasetPtr &saved, const uint8_t *taken) {
  ScsCursor *layer = cur && saved ? scs_p_LayerCursor(cur->lowerStmt) : nullptr;
  Dataset *now = layer ? ComparedRows(layer) : nullptr;
  const int64_t from = layer ? ComparedStart(layer) : -1;
  if (!now || from < 0 || now->columns != saved->columns) return;
  for (int32_t i = 0; i < saved->rows && from + i < now->rows; ++i)
    if (!taken[i]) (void)DatasetRowCopy(now, saved.get(), static_cast<uint32_t>(from + i), static_cast<uint32_t>(i), 0);
}
