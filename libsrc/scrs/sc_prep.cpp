// The cursor layer's preparation: what it reads of a statement just
// prepared below (analysis, tables, columns, keys) and the refusals and
// downgrades the cursor type calls for.
#include "scrs/sc_install.h"

#include <sqlext.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <vector>

#include "odbc/agentx.h"
#include "odbc/colattr.h"
#include "odbc/data/rowset.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "scrs/dsc.h"
#include "scrs/keycols.h"
#include "scrs/ks.h"
#include "scrs/ksfetch.h"
#include "scrs/sc_conc.h"
#include "scrs/sc_ext.h"
#include "scrs/sc_layer.h"
#include "scrs/sc_pos.h"
#include "scrs/sc_s.h"
#include "scrs/scr.h"
#include "scrs/staticset.h"
#include "util/log.h"
#include "util/osthread.h"
#include "util/strutil.h"

using namespace scs_layer;

namespace {

// The statement's kind, decided here once per statement from its first word
// and kept in the cursor's record for everything the layer does with the
// result (read at execute, closed after the read, locks ended). A
// forward-only statement is never analysed, so this word test is the only
// kind it has. An analysed statement also carries the analysis's own kind,
// which is not this one and is not made to agree with it: the analysis
// refuses text this test accepts (a WITH query, anything the grammar does
// not cover, which then runs downgraded on a static cursor as the kind
// here says), and it tells positioned updates and deletes from other
// statements, which this test need not. The analysis's kind decides what
// preparation reads of the statement (tables, keys, columns); the kind here
// decides what happens to its result.
StmtKind KindOf(const char *sql) {
  if (!sql) return KIND_NONE;
  // Spaces, opening parentheses and comments before the first word, as the
  // database and the analysis skip them.
  sql = str_skip_sql_lead(sql);
  if (!sql) return KIND_OTHER;
  if (*sql == '{') return KIND_CALL;
  if (strncasecmp(sql, "SELECT", 6) == 0 || strncasecmp(sql, "WITH", 4) == 0) return KIND_SELECT;
  return KIND_OTHER;
}

// Whether a query's text locks the rows it reads: the words FOR UPDATE
// outside literals, quoted names and comments.
bool LocksRows(const char *sql) {
  bool afterFor = false;
  for (const char *p = sql; *p;) {
    const char c = *p;
    if (c == '\'' || c == '"') {
      const char *end = strchr(p + 1, c);
      if (!end) return false;
      p = end + 1;
      afterFor = false;
    } else if (c == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (c == '/' && p[1] == '*') {
      const char *end = strstr(p + 2, "*/");
      if (!end) return false;
      p = end + 2;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#') {
      const char *from = p;
      while (isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$' || *p == '#') ++p;
      const size_t n = static_cast<size_t>(p - from);
      if (afterFor && n == 6 && strncasecmp(from, "UPDATE", 6) == 0) return true;
      afterFor = n == 3 && strncasecmp(from, "FOR", 3) == 0;
    } else {
      if (!isspace(static_cast<unsigned char>(c))) afterFor = false;
      ++p;
    }
  }
  return false;
}

// Static read-only in place of a keyset-driven or dynamic cursor, on the
// cursor below. The front end reads the change back after the prepare
// (01S02) and sends the application's own choice again before its next
// prepare, so the change holds for this statement only.
// One cursor option set below, with the step's log line.
int32_t SwitchOption(DrvHandle cursor, uint16_t option, int32_t value, const char *failed, const char *done) {
  const int32_t code = DrvCall<&DrvOps::DRV_SetInfo>(&g_lower, cursor, InfoStmtOption(option), &value);
  if (code != 0 && code != E_01S02) {
    LOG(LOG_DEBUG, "%s", failed);
    return E_S1C00;
  }
  LOG(LOG_DEBUG, "%s", done);
  return 0;
}

int32_t ChangeCursorType(DrvHandle cursor, ScsCursor *cur) {
  cur->savedCursorType = cur->cursorType;
  cur->savedConcurrency = cur->concurrency;
  if (cur->cursorType != SCS_FORWARD_ONLY && cur->cursorType != SCS_STATIC) {
    if (int32_t code = SwitchOption(cursor, 6, SCS_STATIC, "scs_p_ChangeCursorType: Couldn't switch to static cursor",
                                    "scs_p_ChangeCursorType: Switched to static cursor"))
      return code;
    cur->cursorType = SCS_STATIC;
    cur->flags |= SCSF_DOWNGRADED;
  }
  if (cur->concurrency != SCS_READ_ONLY) {
    if (int32_t code =
            SwitchOption(cursor, 7, SCS_READ_ONLY, "scs_p_ChangeCursorType: Couldn't switch toread-only concurrency",
                         "scs_p_ChangeCursorType: Switched to read-only concurrency"))
      return code;
    cur->concurrency = SCS_READ_ONLY;
    cur->flags |= SCSF_DOWNGRADED;
  }
  return 0;
}

bool BeginsWithSelect(const char *sql) {
  while (sql && isspace(static_cast<unsigned char>(*sql))) ++sql;
  return sql && strncasecmp(sql, "SELECT", 6) == 0 && !isalnum(static_cast<unsigned char>(sql[6])) && sql[6] != '_';
}

// The key columns of the cursor's tables, from the connection's cache or
// the catalog; 84 (IM909) when a table has no key that identifies its rows.
int32_t FindKeyColumns(ScsCursor *cur) {
  KeySet *ks = cur->keyset;
  VArray_Free(&ks->keyCols, nullptr);
  ks->tableCount = static_cast<uint8_t>(cur->tables->count);
  ks->keyCols = VArray_New(sizeof(ScsColDesc));
  if (!ks->keyCols) return E_S1001;
  const int cached = scs_p_KeyCacheFind(cur->lowerConn, cur->tables, ks->keyCols);
  if (cached == 0 && ks->keyCols->count > 0) return 0;
  if (cached != 0 && cached != 1) return cached;
  if (int32_t code = scs_p_AuxCursor(cur)) return code;
  KsCatalog cat;
  cat.lower = cur->drv;
  cat.aux = cur->aux1;
  cat.identQuote = cur->identQuote;
  if (int code = KS_GetKeyColDescs(cat, cur->tables, &ks->keyCols, &ks->tableCount)) return code;
  return scs_p_KeyCacheStore(cur->lowerConn, cur->tables, ks->keyCols);
}
int32_t FindPrimaryKeys(ScsCursor *cur) { return FindKeyColumns(cur); }


}  // namespace

namespace scs_layer {

// Tells the agent's record whether the layer has column information for
// the statement (its column description then asks for it).
void MarkColumnInfo(DrvHandle cursor, bool on) {
  if (ScsCursor *rec = AgentRecord(cursor)) {
    if (on)
      rec->flags |= SCSF_COLUMN_INFO;
    else
      rec->flags &= static_cast<uint16_t>(~SCSF_COLUMN_INFO);
  }
}

// A static SELECT whose rows the database locks as the cursor reads them.
bool StaticLocked(const ScsCursor *cur) {
  return cur->cursorType == SCS_STATIC && cur->concurrency == SCS_LOCK && !cur->rowLocks &&
         cur->stmt.kind == kKindSelect && scs_p_UpdatableRefusal(cur) == 0;
}

}  // namespace scs_layer

namespace {

// The tables of the cursor's SELECT, resolved by the catalog.
int32_t ResolveTables(ScsCursor *cur) {
  cur->tables = VArray_New(sizeof(TableRef));
  if (!cur->tables) return E_S1001;
  if (int32_t code = SCR_TablesGet(&cur->stmt, cur->tables, cur->noCatalogs)) {
    LOG(LOG_DEBUG, "SCR_TablesGet failed");
    return code;
  }
  if (cur->tables->count == 0) return 0;
  return scs_p_GetTblDescs(cur, cur->tables);
}

// The base columns of a forward-only statement's result (private options
// 1052 and 1054). Whatever cannot be resolved leaves the statement as it
// is, without column information: it runs all the same.
void PrepareColumnInfo(DrvHandle cursor, ScsCursor *cur, const char *sql) {
  if (ResolveTables(cur) != 0 || cur->tables->count == 0) return;
  cur->keyset->tableCount = static_cast<uint8_t>(cur->tables->count);
  VArray_Free(&cur->keyset->keyCols, nullptr);
  cur->keyset->keyCols = VArray_New(sizeof(ScsColDesc));
  if (!cur->keyset->keyCols) return;
  // Keys only add to the column information: without them it goes on.
  if (FindPrimaryKeys(cur) != 0) {
    LOG(LOG_DEBUG, "ks_GetKeyColDescs_PKeys failed");
    VArray_Free(&cur->keyset->keyCols, nullptr);
    cur->keyset->keyCols = VArray_New(sizeof(ScsColDesc));
    if (!cur->keyset->keyCols) return;
  }
  cur->tableCols = VArray_New(sizeof(ScsColDesc));
  cur->selectCols = VArray_New(sizeof(ScsColDesc));
  if (!cur->tableCols || !cur->selectCols) return;
  const auto *first = static_cast<const TableRef *>(VArray_At(cur->tables, 0));
  if (scs_p_GetTblColDescs(cur, first, cur->tables->count, 0, cur->tableCols) != 0) {
    LOG(LOG_DEBUG, "scs_p_GetTblColDescs failed");
    return;
  }
  VArray *raw = nullptr;
  if (scs_p_SelectColsGet(cur, cur->selectCols, &raw) != 0) {
    LOG(LOG_DEBUG, "scs_p_SelectColsGet failed");
    return;
  }
  scs_p_SelectCol_ColDescComplete(cur);
  int changed = 0;
  const int32_t code = scs_p_SelListAddKeysnXpandWC(cur, raw, &changed);
  VArray_Free(&raw, nullptr);
  if (code != 0) {
    LOG(LOG_DEBUG, "scs_p_SelListAddKeysnXpandWC failed");
    return;
  }
  if (changed && DrvCall<&DrvOps::DRV_Prepare>(&g_lower, cursor, cur->stmt.text2) != 0) {
    // The written-out statement must not leave the cursor unprepared.
    DrvCall<&DrvOps::DRV_Prepare>(&g_lower, cursor, sql);
    return;
  }
  cur->flags |= SCSF_COLUMN_INFO;
  MarkColumnInfo(cursor, true);
}

// Analysis, tables, columns and keys of a statement just prepared below,
// and the refusals and downgrades its cursor type calls for.
int32_t PrepareCursor(DrvHandle cursor, ScsCursor *cur, const char *sql) {
  const Options o = OptionsOf(cursor);
  cur->cursorType = o.type;
  cur->concurrency = o.concurrency;
  cur->keysetSize = o.keysetSize;
  cur->selectColumnsMode = o.p1050;
  cur->private1052 = o.p1052;
  cur->private1054 = o.p1054;
  MarkColumnInfo(cursor, false);
  if (cur->flags & SCSF_ANALYSED) scs_p_CursorReset(cur);
  const bool forward = o.type == SCS_FORWARD_ONLY;
  if (forward && !(o.p1052 || o.p1054)) return 0;
  if (forward && !BeginsWithSelect(sql)) return 0;
  cur->flags |= SCSF_ANALYSED;
  // A dynamic cursor's row versions start afresh with every statement.
  if (int32_t code = scs_p_RowVersionsPrepare(cur)) return code;
  cur->sqlCopy = strdup(sql ? sql : "");
  if (!cur->sqlCopy) return E_S1001;
  if (SCR_AnalyseSQL(&cur->stmt, sql, 0, cur->noCatalogs) != 0) {
    LOG(LOG_DEBUG, "SCR_AnalyseSQL failed: %s", sql ? sql : "");
    LOG(LOG_DEBUG, "%s", cur->stmt.errMsg ? cur->stmt.errMsg : "");
    LOG(LOG_DEBUG, "%s", cur->stmt.text2 ? cur->stmt.text2 : "");
    // The database took the statement: what the analysis cannot read
    // still runs, on a static read-only cursor that needs no keys.
    return forward ? 0 : ChangeCursorType(cursor, cur);
  }
  const int32_t kind = cur->stmt.kind;
  if (kind != kKindPosDelete && kind != kKindPosUpdate) {
    cur->selectFlags = 512;
    KS_Reset(cur->keyset);
    scs_ResetPosition(cur);
    DSC_Close(&cur->valuesDsc);
    if (cur->valuesCache) DatasetFree(cur->valuesCache.get());
  }
  if (kind != kKindSelect) {
    if (forward) return 0;
    if (kind == kKindPosDelete || kind == kKindPosUpdate) return scs_p_UpdatableRefusal(cur);
    if (kind == kKindCall || kind == kKindOther) return ChangeCursorType(cursor, cur);  // procedure calls and DDL
    return 0;
  }
  cur->selectFlags = cur->stmt.flags;
  if (forward) {
    PrepareColumnInfo(cursor, cur, sql);
    return 0;
  }
  if (o.type != SCS_STATIC && (cur->selectFlags & SCR_OUTERJOIN)) return E_IM928;
  if (o.type == SCS_KEYSET)
    if (int32_t code = scs_p_KeysetRefusal(cur)) return code;
  int32_t code = ResolveTables(cur);
  if (code == 0 && cur->tables->count == 0 && o.type != SCS_STATIC) return E_IM934;
  if (code == 0 && (cur->selectFlags & SCR_ORDERBY)) {
    code = scs_p_OrderColsGet(cur);
    if (code == 0 && (cur->selectFlags & SCR_ORDERBYNUM)) {
      if ((code = SCR_OrderNumbersResolve(&cur->stmt, cur->orderCols)) == 0) {
        char *text = strdup(std::string(PT_Text(cur->stmt.root)).c_str());
        if (!text) return E_S1001;
        free(cur->sqlCopy);
        cur->sqlCopy = text;
      }
    }
  }
  // Ordering by a select-list alias orders by what the select list
  // computes: the layer's own statements (keys, values) have no such name.
  if (code == 0 && cur->orderCols)
    for (uint32_t i = 0; i < cur->orderCols->count && code == 0; ++i) {
      const auto *oc = static_cast<const ScsOrderCol *>(VArray_At(cur->orderCols, i));
      if (oc->colNumber == 0 && !oc->table[0] && SCR_IsSelectAlias(&cur->stmt, oc->name)) code = E_IM919;
    }
  if (code == E_S1001) return code;
  const bool updatable = scs_p_UpdatableRefusal(cur) == 0;
  const bool needsKeys = o.type != SCS_STATIC || (o.concurrency != SCS_READ_ONLY && updatable);
  if (code != 0) {
    // A table the catalog cannot resolve (a synonym, a link), or ordering
    // by an expression: no keys can be had, but a static cursor without
    // them serves the statement as the database runs it.
    LOG(LOG_DEBUG, "scs_p_PrepareCursor: no table information (%d)", static_cast<int>(code));
    return needsKeys ? ChangeCursorType(cursor, cur) : 0;
  }
  // Dynamic and mixed cursors order their keys by the ORDER BY columns,
  // whose types come from the table columns.
  const bool mixed = o.type == SCS_KEYSET && o.keysetSize > 0;
  if (o.type == SCS_DYNAMIC || mixed || (o.concurrency == SCS_VALUES && updatable)) {
    cur->tableCols = VArray_New(sizeof(ScsColDesc));
    if (!cur->tableCols) return E_S1001;
    const auto *first = static_cast<const TableRef *>(VArray_At(cur->tables, 0));
    // Values concurrency compares long values too (by content, read
    // back); the other uses need only the columns a condition can name.
    const int skipLong = o.concurrency == SCS_VALUES && updatable ? 0 : 1;
    if ((code = scs_p_GetTblColDescs(cur, first, cur->tables->count, skipLong, cur->tableCols))) {
      LOG(LOG_DEBUG, "scs_p_GetTblColDescs failed");
      return code;
    }
    if (o.p1050 == 2) {
      cur->selectCols = VArray_New(sizeof(ScsColDesc));
      if (!cur->selectCols) return E_S1001;
      if ((code = scs_p_SelectColsGet(cur, cur->selectCols, nullptr))) {
        LOG(LOG_DEBUG, "scs_p_SelectColsGet failed");
        return code;
      }
      for (uint32_t i = 0; cur->needbind && i < cur->selectCols->count; ++i) {
        auto *item = static_cast<ScsColDesc *>(VArray_At(cur->selectCols, i));
        if (item->sqlType) continue;
        const ScsColDesc *col = scs_p_ColDescFind(cur->tableCols, item, nullptr);
        if (!col) return E_S1000;
        item->sqlType = col->sqlType;
        item->columnSize = col->columnSize;
        item->decimalDigits = col->decimalDigits;
      }
    }
  }
  if (needsKeys) {
    cur->keyset->tableCount = static_cast<uint8_t>(cur->tables->count);
    code = FindKeyColumns(cur);
    if (code == E_S1001) return code;
    if (code != 0) {
      // No key, or none the catalog could tell: the rows cannot be found
      // again, but a static read-only cursor serves the statement.
      if (code != E_IM909) LOG(LOG_DEBUG, "KS_GetKeyColDescs failed (%d)", static_cast<int>(code));
      return ChangeCursorType(cursor, cur);
    }
  }
  if (cur->cursorType == SCS_DYNAMIC || (cur->cursorType == SCS_KEYSET && cur->keysetSize > 0))
    if ((code = scs_p_MatchOrderKeys(cur))) return code;
  if (cur->selectFlags & SCR_ORDERBY) scs_p_KeyOrderMark(cur);
  // A static cursor under lock concurrency locks its rows as it reads them.
  if (StaticLocked(cur))
    if (int32_t code = DrvCall<&DrvOps::DRV_Prepare>(&g_lower, cursor, scs_p_LockedText(cur, cur->sqlCopy).c_str()))
      return code;
  return 0;
}

// A scrollable cursor closed since its preparation: the layer may have
// prepared the cursor below with a statement of its own (a key lookup), so
// the application's statement is prepared again, with the values and
// descriptions the application gave it unless it has just sent new ones.
[[gnu::noinline]] int32_t PrepareAgain(DrvHandle cursor, LayerCursor *lc, bool valuesGiven) {
  ScsCursor *cur = lc->scs;
  cur->flags &= static_cast<uint16_t>(~SCSF_REPREPARE);
  if (cur->cursorType == SCS_FORWARD_ONLY || !cur->sqlCopy) return 0;
  const std::string text = StaticLocked(cur) ? scs_p_LockedText(cur, cur->sqlCopy) : std::string(cur->sqlCopy);
  if (int32_t code = DrvCall<&DrvOps::DRV_Prepare>(&g_lower, cursor, text.c_str()); code != 0 && code != E_IM902)
    return code;
  if (!valuesGiven && !lc->paramsSent && (cur->flags & SCSF_HAS_PARAMS) && cur->userParams) {
    DatasetPtr copy;
    if (int32_t code = DatasetClone(&copy, cur->userParams.get())) return code;
    if (int32_t code = DrvCall<&DrvOps::DRV_SetParams>(&g_lower, cursor, copy.release())) return code;
  }
  scs_p_CursorFacts(cur);
  if (cur->needbind && cur->userParamDescCount)
    return DrvCall<&DrvOps::DRV_SetParamInfo>(&g_lower, cursor, cur->userParamDescCount,
                                              static_cast<const ParamInfo *>(cur->userParamDescs));
  return 0;
}

}  // namespace

namespace scs_layer {

// Every execute asks; only a cursor closed since its preparation does more.
int32_t PrepareAgainAfterClose(DrvHandle cursor, LayerCursor *lc, bool valuesGiven) {
  const ScsCursor *cur = lc ? lc->scs : nullptr;
  if (!cur || !(cur->flags & SCSF_REPREPARE)) return 0;
  return PrepareAgain(cursor, lc, valuesGiven);
}

}  // namespace scs_layer

int32_t scs_Prepare(DrvHandle cursor, const char *sql) {
  int32_t code = DrvCall<&DrvOps::DRV_Prepare>(&g_lower, cursor, sql);
  if (code != 0) return code;
  LayerCursor *lc = CursorState(cursor);
  if (!lc) return E_S1001;
  NewStatement(lc, KindOf(sql));
  lc->locksRows = lc->kind == KIND_SELECT && LocksRows(sql);
  lc->auxErrors.clear();
  lc->scs->rowsAffected = -1;
  lc->scs->flags &= static_cast<uint16_t>(~SCSF_REPREPARE);  // the statement below is the application's
  if ((code = PrepareCursor(cursor, lc->scs, sql)) != 0) {
    scs_p_AuxErrorsCollect(lc->scs);
    return code;
  }
  lc->scs->flags |= SCSF_VIA_LAYER;
  return 0;
}
