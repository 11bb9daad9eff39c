// The cursor state's small operations for the front end: position, row
// numbers, row statuses and the SQLGetInfo filter, and the parameter
// description by SQL analysis. The scroll orientation logic is in
// scrs/scroll.cpp, the layer's installation and its forward-only fetch in
// scrs/sc_install.cpp, the SQL analysis in scrs/scr.cpp, positioned and
// bulk operations in scrs/sc_pos.cpp.
#include "scrs/sc_s.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "odbc/data/rowset.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "scrs/ks.h"
#include "scrs/sc_conc.h"
#include "scrs/sc_install.h"
#include "util/threadsafety.h"

namespace {
// Row statuses as kept in a Rowset's status array, one uint16_t per row; they are compared here
// with the statuses the layer below reports.
constexpr int kRowSuccess = 0;  // SQL_ROW_SUCCESS
constexpr int kRowDeleted = 1;  // SQL_ROW_DELETED
constexpr int kRowUpdated = 2;  // SQL_ROW_UPDATED
constexpr int kRowError = 5;    // SQL_ROW_ERROR
}

// Puts every field the front end reads before its first fetch into a known state. The defaults are
// one row per rowset, a forward-only read-only cursor, a row count of -1 (not yet known) and a
// position before the first row. It always returns 0.
int scs_CursorInit(ScsCursor *cur, uint32_t lowerStmt, uint32_t lowerConn, DrvObject *drv, void *owner) {
  cur->rowsetSize = 1;
  cur->keysetSize = 0;
  cur->rowCount = -1;
  cur->cursorType = SCS_FORWARD_ONLY;
  cur->concurrency = SCS_READ_ONLY;
  cur->simulateCursor = 0;
  cur->useBookmarks = 0;
  cur->rowVersions = 0;
  cur->retrieveData = 1;
  cur->private1052 = 0;
  cur->private1054 = 0;
  cur->selectColumnsMode = 1;
  cur->position = SCS_BEFORE_FIRST;
  cur->firstRow = 0;
  cur->lowerStmt = lowerStmt;
  cur->lowerConn = lowerConn;
  cur->drv = drv;
  cur->owner = owner;
  return 0;
}

// Takes the connection's cursorDefaults over the plain defaults only when the statement has a
// connection. A statement with no owner, or no connection, keeps what scs_CursorInit set.
int scs_StmtCursorInit(ScsCursor *cur, uint32_t lowerStmt, uint32_t lowerConn, DrvObject *drv, Stmt *owner) {
  scs_CursorInit(cur, lowerStmt, lowerConn, drv, owner);
  cur->fetchDirections = 0;
  cur->rowset = nullptr;
  cur->spareRowset = nullptr;
  cur->fetchStatus = nullptr;
  if (owner && owner->conn) {
    const ScsCursor &d = StmtConnLoad(owner)->cursorDefaults;
    cur->concurrency = d.concurrency;
    cur->cursorType = d.cursorType;
    cur->keysetSize = d.keysetSize;
    cur->retrieveData = d.retrieveData;
    cur->rowsetSize = d.rowsetSize;
    cur->simulateCursor = d.simulateCursor;
    cur->useBookmarks = d.useBookmarks;
  }
  return 0;
}

// The two end positions also reset firstRow, so row numbers computed later from firstRow cannot
// come from a rowset that is no longer current.
int scs_SetRowPosition(ScsCursor *cur, int32_t position) {
  if (position == SCS_BEFORE_FIRST || position == SCS_AFTER_LAST) {
    cur->position = position;
    cur->firstRow = position;
    return 0;
  }
  // Unlike the ends, SCS_ALL_ROWS leaves firstRow alone.
  if (position == SCS_ALL_ROWS) {
    cur->position = position;
    return 0;
  }
  // Any other negative value is refused. A positive one is refused only when the row count is
  // known and is exceeded. Position equal to rowCount is allowed, and any position is allowed
  // while rowCount is -1.
  if (position < 0) return E_S1107;
  if (cur->rowCount != -1 && position > cur->rowCount) return E_S1107;
  cur->position = position;
  return 0;
}

// A front-end instance's notes (see scs_NoteHeldChange, scrs/sc_s.h): each row's status
// before the cursor's first change of it.
struct ScsHeldChanges {
  // Key is the row's bookmark, its row number, or -index-1 for cursors held by place (see
  // scs_EndHeldChanges). Value is the status the row had before the cursor first changed it.
  std::unordered_map<int32_t, uint16_t> before;
};

namespace {

// Notes are made on the statement's thread and ended on the connection's
// (SQLEndTran ends every statement's): a cursor's notes change hands only
// under this lock.
Mutex g_heldMutex;
std::atomic<size_t> g_heldCursors{0};  // cursors holding notes: none, no lock taken

}  // namespace

// The notes are allocated on the first change, and only then is the cursor counted in
// g_heldCursors, so each counted cursor owns exactly one ScsHeldChanges.
void scs_NoteHeldChange(ScsCursor *cur, int32_t row, uint16_t before) {
  MutexLock lock(g_heldMutex);
  try {
    if (!cur->heldChanges) {
      cur->heldChanges = new ScsHeldChanges;
      g_heldCursors.fetch_add(1, std::memory_order_relaxed);
    }
    // emplace does not overwrite, so after an update and then a delete of the same row, the status
    // from before the update is kept.
    cur->heldChanges->before.emplace(row, before);  // a row noted already keeps its first status
  } catch (...) {
    // Unnoted, the change stays shown after a rollback.
  }
}

namespace {

// After a rollback, the rows a mixed or dynamic cursor shows changed take
// the statuses the layer below holds for them now: a fetch since the
// cursor's own change took away the places it was noted by, yet the layer
// put the row's status back in the keys it holds. A row shown changed
// that the layer holds unchanged was changed by this cursor, in the
// transaction that went.
void TakeHeldStatuses(ScsCursor *cur) {
  // It does nothing unless there is a rowset with statuses, at least one row, and a driver to ask.
  Rowset *held = cur->rowset;
  if (!held || !held->status || held->count <= 0 || !cur->drv) return;
  bool changed = false;
  // It asks the layer only if some row is shown deleted or updated; otherwise a rollback has
  // nothing to undo here.
  for (int32_t i = 0; i < held->count && !changed; ++i)
    changed = held->status[i] == kRowDeleted || held->status[i] == kRowUpdated;
  if (!changed) return;
  std::vector<uint16_t> now;
  try {
    // The element count is capped at INT16_MAX/2 = 16383, so the byte size (at most 32766) fits
    // both the uint16_t buffer length and the int16_t returned length.
    now.resize(static_cast<size_t>(std::min<int32_t>(held->count, INT16_MAX / 2)));
  } catch (...) {
    return;
  }
  int16_t len = 0;
  // Any failure of the lower call leaves the shown statuses as they are.
  if (DrvCall<&DrvOps::DRV_GetInfo>(cur->drv, cur->lowerStmt, INFO_HELD_STATUSES, now.data(),
                                    static_cast<uint16_t>(now.size() * sizeof(uint16_t)), &len) != 0)
    return;
  // len counts bytes. For example, 10 bytes back for a 16-row rowset gives n = 5, and rows past
  // the fifth keep their statuses.
  const size_t n = std::min(now.size(), static_cast<size_t>(len > 0 ? len : 0) / sizeof(uint16_t));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t s = held->status[i];
    // Only a row shown deleted or updated that the layer now holds as success or updated takes the
    // layer's status. Every other combination is left unchanged.
    if ((s == kRowDeleted || s == kRowUpdated) && (now[i] == kRowSuccess || now[i] == kRowUpdated))
      held->status[i] = now[i];
  }
}

}  // namespace

// For cursors held by place, the layer's statuses are applied first. The notes are applied after
// them, so a noted status wins for any row both touch.
void scs_EndHeldChanges(ScsCursor *cur, bool undo) {
  if (undo && scs_HeldByPlace(cur)) TakeHeldStatuses(cur);
  // This is a lock-free early return for the common case where no cursor holds notes. A cursor
  // with notes is counted before its notes pointer is set, under the lock.
  if (g_heldCursors.load(std::memory_order_relaxed) == 0) return;
  std::unique_ptr<ScsHeldChanges> mine;
  {
    MutexLock lock(g_heldMutex);
    if (!cur->heldChanges) return;
    // The notes are detached under the lock and read after it is released. The unique_ptr frees
    // them on every path out, including when undo is false and the loop below never runs.
    mine.reset(cur->heldChanges);
    cur->heldChanges = nullptr;
    g_heldCursors.fetch_sub(1, std::memory_order_relaxed);
  }
  const std::unordered_map<int32_t, uint16_t> &notes = mine->before;
  Rowset *held = cur->rowset;
  const bool byPlace = scs_HeldByPlace(cur);
  // The loop runs only on undo. Each row is looked up by its bookmark if the rowset has bookmarks,
  // by -i-1 for place-held cursors, and otherwise by its absolute row place.
  for (int32_t i = 0; undo && held && held->status && i < held->count; ++i) {
    int32_t row = 0;
    if (held->bookmarks) row = held->bookmarks[i];
    else if (byPlace) row = -i - 1;
    else if (scs_p_RowPlace(cur, static_cast<uint32_t>(i), &row) != 0) continue;
    // Row 0 means no place was found, so it is never looked up.
    const auto it = row != 0 ? notes.find(row) : notes.end();
    if (it != notes.end()) held->status[i] = it->second;
  }
}

bool scs_HeldByPlace(const ScsCursor *cur) {
  // Dynamic cursors and mixed cursors (keyset with a nonzero keyset size) key their notes by
  // position in the rowset rather than by row number.
  return cur->cursorType == SCS_DYNAMIC || (cur->cursorType == SCS_KEYSET && cur->keysetSize != 0);
}

// Drops the notes without undoing them, marks the row count unknown, and moves before the first
// row, which also clears firstRow.
void scs_ResetPosition(ScsCursor *cur) {
  scs_EndHeldChanges(cur, false);
  cur->rowCount = -1;
  scs_SetRowPosition(cur, SCS_BEFORE_FIRST);
}

void scs_FreeRowset(ScsCursor *cur, bool resultEnds) {
  RowsetFree(&cur->rowset);
  RowsetFree(&cur->spareRowset);
  // Place-held notes are keyed by rowset index, which means nothing once the rowset is gone, so
  // they are dropped even while the result goes on. Other cursors keep their notes until the
  // result ends.
  if (resultEnds || scs_HeldByPlace(cur)) scs_EndHeldChanges(cur, false);
}

// Any earlier spare rowset is freed before the current one is moved into its place. With no
// current rowset, the existing spare is kept.
void scs_SpareRowset(ScsCursor *cur) {
  if (!cur->rowset) return;
  RowsetFree(&cur->spareRowset);
  cur->spareRowset = cur->rowset;
  cur->rowset = nullptr;
}

// Rows here are 1-based. Row 0, a row past count, or a rowset without statuses reads as kRowError.
int scs_GetRowStatus(const Rowset *rowset, int32_t row) {
  if (!rowset || !rowset->status || row < 1 || row > rowset->count) return kRowError;
  return rowset->status[row - 1];
}

// An out-of-range row or a missing status array is ignored silently.
void scs_SetRowStatus(Rowset *rowset, int32_t row, int32_t status) {
  if (!rowset || !rowset->status || row < 1 || row > rowset->count) return;
  rowset->status[row - 1] = static_cast<uint16_t>(status);
}

namespace {
// The rows of the rowset the cursor holds: a size set since its fetch waits
// for the next one.
uint32_t HeldRows(const ScsCursor *cur) {
  // Uses the held rowset's own count when one exists. Before the first fetch it uses the
  // configured rowsetSize, and a negative value counts as 0 rows.
  const int32_t n = cur->rowset ? cur->rowset->count : cur->rowsetSize;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
}  // namespace

int scs_GetRowNumber(ScsCursor *cur, uint32_t index, int32_t *number) {
  // The index is 0-based and is checked before *number is written. A bad index or null pointer
  // therefore leaves *number untouched and returns E_S1009.
  if (!number || index >= HeldRows(cur)) return E_S1009;
  *number = 0;
  // No row is current before the first row or after the last, so the call fails with E_24000 and
  // *number is 0.
  if (cur->position == SCS_BEFORE_FIRST || cur->position == SCS_AFTER_LAST) return E_24000;
  // Only static cursors and pure keyset cursors (keysetSize 0) have numbered rows. Other cursor
  // types get E_S1C00.
  if ((cur->cursorType == SCS_KEYSET && cur->keysetSize == 0) || cur->cursorType == SCS_STATIC)
    return scs_p_GetRowNumber(cur, index, number);
  return E_S1C00;
}

// Unlike scs_GetRowNumber, this answers 0 with *number 0 for cursor types without row numbers.
// Callers such as scs_EndHeldChanges treat that as "no place".
int scs_p_RowPlace(ScsCursor *cur, uint32_t index, int32_t *number) {
  if (!number) return E_S1009;
  *number = 0;
  // Forward-only, dynamic and mixed cursors have no absolute row numbers.
  if (cur->cursorType == SCS_FORWARD_ONLY || cur->cursorType == SCS_DYNAMIC ||
      (cur->cursorType == SCS_KEYSET && cur->keysetSize != 0))
    return 0;
  // The index check comes after the cursor-type test, so unnumbered cursors never fail on the
  // index.
  if (index >= HeldRows(cur)) return E_S1009;
  // The 0-based index is checked against the held rowset's count by HeldRows.
  if (cur->position == SCS_BEFORE_FIRST || cur->position == SCS_AFTER_LAST) return E_24000;
  // Rows fetched by bookmark keep their own, in whatever order they came.
  if (cur->rowset && cur->rowset->bookmarks && static_cast<int64_t>(index) < cur->rowset->count) {
    *number = cur->rowset->bookmarks[index];
    // The bookmark is used only when index is inside the actual rowset's count, not the configured
    // rowsetSize.
    return 0;
  }
  // After an update, delete or add the front end's rowset has no place
  // among the rows, yet holds the rows the layer last fetched: theirs.
  int32_t first = cur->firstRow;
  // For example, with firstRow 0 on this cursor and firstRow 11 on the layer's cursor, index 2
  // gives row 13. When neither is at least 1, the result is first + index, unchanged.
  if (first < 1)
    if (const ScsCursor *layer = scs_p_LayerCursor(cur->lowerStmt); layer && layer != cur && layer->firstRow >= 1)
      first = layer->firstRow;
  *number = first + static_cast<int32_t>(index);
  return 0;
}

int scs_p_GetRowNumber(ScsCursor *cur, uint32_t index, int32_t *number) {
  // It reuses RowPlace and then checks the row's status. Status uses 1-based rows, hence index +
  // 1.
  const int code = scs_p_RowPlace(cur, index, number);
  // A row in error is no row to stand on.
  if (code == 0 && *number != 0 && scs_GetRowStatus(cur->rowset, static_cast<int32_t>(index) + 1) == kRowError) {
    *number = 0;
    // *number is cleared so a caller ignoring the code still sees no row.
    return E_S1109;
  }
  return code;
}

// Answers only the listed info types, passing each through the lower driver's info type that
// InfoGetInfoInt or InfoGetInfoStr maps it to. Any other type gets E_S1092.
int scs_GetODBCInfo(const DrvObject *lower, uint32_t lowerConn, uint16_t infoType, void *buf, int16_t bufLen,
                    int16_t *outLen) {
  switch (infoType) {
    case 8: case 26: case 28: case 43: case 44: case 72: case 78: case 79: case 80: case 82: case 83: case 93:
    case 99: {
      int32_t value = 0;
      int16_t len = 0;
      // Integer answers are always written as 4 bytes, whatever length the lower driver reported.
      int32_t code = DrvCall<&DrvOps::DRV_GetInfo>(lower, lowerConn, InfoGetInfoInt(infoType), &value,
                                                   static_cast<uint16_t>(sizeof value), &len);
      if (code != 0) return code;
      // The lower call's failure is returned first. A buffer shorter than 4 bytes then gets
      // E_S1009 with nothing written.
      if (bufLen < 4) return E_S1009;
      if (buf) memcpy(buf, &value, sizeof value);
      if (outLen) *outLen = 4;
      return 0;
    }
    case 11: case 17: case 29: case 47: {
      char text[256] = {};
      int16_t len = 0;
      int32_t code = DrvCall<&DrvOps::DRV_GetInfo>(lower, lowerConn, InfoGetInfoStr(infoType), text,
                                                   static_cast<uint16_t>(sizeof text), &len);
      if (code != 0) return code;
      // The last byte is forced to a terminator, so strlen stays within the 256-byte buffer even
      // if the driver filled it.
      text[sizeof text - 1] = '\0';
      // The answer is at most 255 characters. *outLen gets the full length even when the answer
      // does not fit.
      const size_t n = strlen(text);
      if (outLen) *outLen = static_cast<int16_t>(n);
      // Callers leave the buffer alone when the answer did not fit.
      if (bufLen <= 0 || n >= static_cast<size_t>(bufLen)) return E_01004;
      if (buf) memcpy(buf, text, n + 1);
      return 0;
    }
    default:
      return E_S1092;
  }
}


// ---- Parameter description by SQL analysis ------------------------------------------

namespace {

// A marker among the node's descendants outside subqueries: a subquery's
// markers are never described, so that they stay uncounted.
bool Holds(const PTNode *n) { return n && PT_FindTypeNotOf(n->child, PT_PARAM, PT_SUBQUERY) != nullptr; }

// Collects one probe's inputs. tables holds owned copies of table texts. entries holds borrowed
// parse nodes, one per counted marker.
struct Lists {
  VArray *tables = VArray_New(sizeof(char *));
  VArray *entries = VArray_New(sizeof(PTNode *));  // counterpart, or none: the default expression
  // Table strings are freed through SCR_StrItemFree. Entries point into the parse tree and are not
  // freed.
  ~Lists() {
    VArray_Free(&tables, SCR_StrItemFree);
    VArray_Free(&entries, nullptr);
  }
  // Either array may be null after a failed allocation, so every user checks ok() before
  // appending.
  bool ok() const { return tables && entries; }
};

// Copies the text into a new NUL-terminated string. If appending fails, the copy is freed here,
// since the list does not own it yet.
int AddTable(Lists &l, std::string_view text) {
  char *s = static_cast<char *>(malloc(text.size() + 1));
  if (!s) return E_S1001;
  memcpy(s, text.data(), text.size());
  s[text.size()] = '\0';
  if (!VArray_Append(l.tables, &s)) {
    free(s);
    return E_S1001;
  }
  return 0;
}

int AddEntry(Lists &l, PTNode *counterpart) { return VArray_Append(l.entries, &counterpart) ? 0 : E_S1001; }

// The FROM clause's elements as written: a join or derived table is one
// element, so the probe reads the same tables the statement does.
int TablesOfList(Lists &l, PTNode *list) {
  // A missing or non-list node adds nothing and is no error. A list with no elements is E_S1000.
  if (!list || list->type != PT_TABLELIST) return 0;
  VArray *elems = VArray_New(sizeof(PTNode *));
  if (!elems) return E_S1001;
  int rc = PT_CollectOutermost(PT_TABLEELEM, list, elems) ? 0 : E_S1001;
  if (rc == 0 && elems->count == 0) rc = E_S1000;
  // Each outermost table element is stored with its full text. For example, a join in FROM is
  // copied as one table text.
  for (uint32_t i = 0; rc == 0 && i < elems->count; ++i) rc = AddTable(l, PT_Text(VArray_Get<PTNode *>(elems, i)));
  VArray_Free(&elems, nullptr);
  return rc;
}

// Searches only immediate children and returns the first of the given type, so a matching node
// deeper inside a subquery is never reached.
PTNode *DirectChild(PTNode *n, int32_t type) {
  for (PTNode *c = n ? n->child : nullptr; c; c = c->next)
    if (c->type == type) return c;
  return nullptr;
}

// Each operand holding a marker is counted as one entry. Its counterpart is the first operand
// without a marker, so the probe selects that expression in the marker's place. When every operand
// holds a marker, nothing is counted.
int Predicate(Lists &l, PTNode *p) {
  PTNode *o1 = PT_Child(p, 1), *o2 = PT_Child(p, 2), *o3 = PT_Child(p, 3);
  switch (p->type) {
    case PT_BETWEEN: {
      if (!o1 || !o2 || !o3) return E_S1000;
      // For example, `x BETWEEN ? AND ?` picks x as the counterpart and adds two entries for x.
      PTNode *c = !Holds(o1) ? o1 : !Holds(o2) ? o2 : !Holds(o3) ? o3 : nullptr;
      if (!c) return 0;
      for (PTNode *o : {o1, o2, o3})
        if (Holds(o))
          if (int rc = AddEntry(l, c)) return rc;
      return 0;
    }
    case PT_COMPARISON: {
      if (!o1 || !o3) return E_S1000;
      // A subquery on the right is never treated as holding a marker. A marker on the left
      // compared with a subquery finds no counterpart, so nothing is counted.
      bool m1 = Holds(o1), m3 = o3->type != PT_SUBQUERY && Holds(o3);
      PTNode *c = !m1 ? o1 : !m3 ? (o3->type == PT_SUBQUERY ? nullptr : o3) : nullptr;
      if (!c) return 0;
      if (m1)
        if (int rc = AddEntry(l, c)) return rc;
      if (m3)
        if (int rc = AddEntry(l, c)) return rc;
      return 0;
    }
    case PT_IN: {
      if (!o1 || !o2) return E_S1000;
      if (Holds(o1)) {
        // A marker on the left of IN takes the first list value as its counterpart. If that value
        // holds a marker itself, E_S1000 is returned.
        if (o2->type == PT_SUBQUERY) return AddEntry(l, nullptr);  // no column to stand for it
        PTNode *first = PT_FindType(o2->child, PT_VALUE);
        if (!first || Holds(first)) return E_S1000;
        return AddEntry(l, first);
      }
      if (o2->type == PT_SUBQUERY) return 0;
      VArray *vals = VArray_New(sizeof(PTNode *));
      if (!vals) return E_S1001;
      int rc = PT_CollectBelow(PT_VALUE, o2, vals) ? 0 : E_S1001;
      if (rc == 0 && vals->count == 0) rc = E_S1000;
      // For example, `c IN (?, 3, ?)` adds c twice, once per marker value.
      for (uint32_t i = 0; rc == 0 && i < vals->count; ++i)
        if (Holds(VArray_Get<PTNode *>(vals, i))) rc = AddEntry(l, o1);
      VArray_Free(&vals, nullptr);
      return rc;
    }
    case PT_LIKE: {
      if (!o1 || !o2) return E_S1000;
      PTNode *c = !Holds(o1) ? o1 : !Holds(o2) ? o2 : nullptr;
      if (!c) return 0;
      for (PTNode *o : {o1, o2})
        if (Holds(o))
          if (int rc = AddEntry(l, c)) return rc;
      return 0;
    }
    case PT_ISNULL:
      if (!o1) return E_S1000;
      // `? IS NULL` has no expression to describe it, so its entry is null and the probe uses the
      // default expression there.
      return Holds(o1) ? AddEntry(l, nullptr) : 0;
    case PT_QUANTCMP: {
      PTNode *o4 = PT_Child(p, 4);
      // All four parts must be present; a missing one is E_S1000.
      if (!o1 || !o2 || !o3 || !o4) return E_S1000;
      // The subquery is no column of the probe: a marker compared with it
      // has no counterpart.
      if (Holds(o1)) return AddEntry(l, nullptr);
      return 0;
    }
    default:
      return 0;
  }
}

// The predicates of a WHERE clause (part of type 54) or HAVING part.
int Predicates(Lists &l, PTNode *part) {
  // A part without tmpl contributes nothing, the same as a part that is absent.
  if (!part || !part->tmpl) return 0;
  PTNode *cond = PT_FindType(part->child, PT_CONDITION);
  if (!cond) return E_S1000;
  VArray *preds = VArray_New(sizeof(PTNode *));
  if (!preds) return E_S1001;
  int rc = 0;
  // The condition itself may be a bare predicate wrapper's parent.
  if (!PT_CollectBelowNotOf(PT_PREDICATE, PT_SUBQUERY, cond, preds)) rc = E_S1001;
  for (uint32_t i = 0; rc == 0 && i < preds->count; ++i) {
    PTNode *w = VArray_Get<PTNode *>(preds, i);
    // Each collected node wraps its predicate as its first child. A wrapper without a child is
    // skipped.
    if (w->child) rc = Predicate(l, w->child);
  }
  VArray_Free(&preds, nullptr);
  return rc;
}

// An assignment whose value holds a marker counts once, with the assignment's first child as
// counterpart. For example, `SET a = ?, b = 2` adds only a.
int SetEntries(Lists &l, PTNode *setList) {
  if (!setList || setList->type != PT_SETLIST) return E_S1000;
  VArray *as = VArray_New(sizeof(PTNode *));
  if (!as) return E_S1001;
  int rc = PT_CollectBelow(PT_ASSIGN, setList, as) ? 0 : E_S1001;
  for (uint32_t i = 0; rc == 0 && i < as->count; ++i) {
    PTNode *a = VArray_Get<PTNode *>(as, i);
    PTNode *value = PT_Child(a, 2);
    if (value && Holds(value)) rc = AddEntry(l, a->child);
  }
  VArray_Free(&as, nullptr);
  return rc;
}

// Copies the text including its terminator. The probe array grows by exactly one slot.
int AppendProbe(DescParamSQL *d, std::string &&text) {
  char *s = static_cast<char *>(malloc(text.size() + 1));
  if (!s) return E_S1001;
  memcpy(s, text.c_str(), text.size() + 1);
  // On realloc failure the old array and count stay intact and only the new copy is freed.
  auto **grown = static_cast<char **>(realloc(d->probes, sizeof(char *) * (static_cast<size_t>(d->probeCount) + 1)));
  if (!grown) {
    free(s);
    return E_S1001;
  }
  d->probes = grown;
  d->probes[d->probeCount++] = s;
  return 0;
}

// One probe from the tables and entries; none when either is empty.
int BuildProbe(DescParamSQL *d, Lists &l) {
  // Without a table there is nothing to select from. Without an entry there is no marker to
  // describe, so no probe is built and total is unchanged.
  if (l.entries->count == 0 || l.tables->count == 0) return 0;
  const int32_t kind = d->stmt.kind;
  std::string prefix;
  // For UPDATE, unqualified column references are prefixed with the updated table, the first table
  // added. This keeps them unambiguous next to FROM tables.
  if (kind == PT_UPDATE_POS || kind == PT_UPDATE) prefix = VArray_Get<char *>(l.tables, 0);
  std::string sql = "SELECT ";
  int32_t counted = 0;
  const bool several = l.entries->count >= 2;
  for (uint32_t i = 0; i < l.entries->count; ++i) {
    if (i) sql += ", ";
    PTNode *c = VArray_Get<PTNode *>(l.entries, i);
    ++counted;
    if (!c) {
      // A null entry selects the caller's default expression, or NULL when none was given.
      sql += d->defaultExpr ? d->defaultExpr : "NULL";
      continue;
    }
    const bool qualify = !prefix.empty() &&
                         (c->type == PT_COLNAME || PT_FindType(c->child, PT_COLNAME)) &&
                         c->type != PT_TABLEPART && !PT_FindType(c->child, PT_TABLEPART);
    std::string pre = qualify ? prefix + "." : std::string();
    // Aggregates are rewritten only when the probe has two or more entries. A single entry keeps
    // the aggregate's text whole.
    PTNode *agg = several ? PT_FindType(c->child, PT_AGGREGATE) : nullptr;
    if (agg) {
      std::string_view fn = agg->child ? PT_Text(agg->child) : std::string_view("COUNT");
      auto is = [&](const char *n) { return fn.size() == strlen(n) && strncasecmp(fn.data(), n, fn.size()) == 0; };
      // SUM, AVG, MAX and MIN are replaced by their argument in parentheses. Any other aggregate,
      // or one with no function name read as COUNT, becomes the constant 1.
      if (is("SUM") || is("AVG") || is("MAX") || is("MIN")) {
        sql += "(" + pre;
        sql += PT_Text(PT_Child(agg, 2));
        sql += ")";
      } else {
        sql += "1";
      }
      continue;
    }
    sql += pre;
    sql += PT_Text(c);
  }
  sql += " FROM ";
  for (uint32_t i = 0; i < l.tables->count; ++i) {
    if (i) sql += ", ";
    sql += VArray_Get<char *>(l.tables, i);
  }
  // `1=0` makes the probe return no rows, so only its result-column descriptions are of use. For
  // example, `UPDATE t SET a=? WHERE b>?` with plain column names gives `SELECT t.a, t.b FROM t
  // WHERE 1=0 ` and adds 2 to total.
  sql += " WHERE 1=0 ";
  if (int rc = AppendProbe(d, std::move(sql))) return rc;
  // total advances only after the probe is stored, so a failed append leaves these markers
  // uncounted.
  d->total += counted;
  return 0;
}

// A query specification and those that follow it by UNION.
int SelectWalk(DescParamSQL *d, PTNode *q) {
  // Each query specification of a UNION gets its own Lists and its own probe. The loop ends when
  // no further UNION clause holds a query specification.
  while (q && q->type == PT_QUERYSPEC) {
    PTNode *head = PT_Child(q, 1), *list = PT_Child(q, 2), *te = PT_Child(q, 3);
    // A query specification shaped otherwise ends the walk quietly with success. Probes already
    // built are kept.
    if (!head || head->type != PT_SELHEAD || !list || list->type != PT_SELLIST || !te || te->type != PT_TABLEEXPR)
      return 0;
    Lists l;
    if (!l.ok()) return E_S1001;
    if (int rc = TablesOfList(l, DirectChild(te, PT_TABLELIST))) return rc;
    if (int rc = Predicates(l, DirectChild(te, PT_WHEREPART))) return rc;
    if (int rc = Predicates(l, DirectChild(te, PT_HAVING))) return rc;
    if (int rc = BuildProbe(d, l)) return rc;
    PTNode *un = DirectChild(te, PT_UNIONPART);
    PTNode *clause = un && un->tmpl ? un->child : nullptr;
    q = clause ? DirectChild(clause, PT_QUERYSPEC) : nullptr;
  }
  return 0;
}

// The first three children must be the target table, its column list and the value source. A
// missing one is E_S1000.
int InsertWalk(DescParamSQL *d, PTNode *ins) {
  PTNode *name = PT_Child(ins, 1), *cols = PT_Child(ins, 2), *src = PT_Child(ins, 3);
  if (!name || !cols || !src || !src->child) return E_S1000;
  VArray *columns = VArray_New(sizeof(PTNode *));
  VArray *vals = VArray_New(sizeof(PTNode *));
  // This guard frees both arrays on every return path below, including the early failures.
  struct Free {
    VArray **a, **b;
    ~Free() {
      VArray_Free(a, nullptr);
      VArray_Free(b, nullptr);
    }
  } hold{&columns, &vals};
  if (!columns || !vals || !PT_CollectBelow(PT_COLREF, cols, columns)) return E_S1001;
  PTNode *first = src->child;
  if (first->type == PT_VALUELIST) {
    if (!PT_CollectBelow(PT_VALUE, first, vals)) return E_S1001;
    if (columns->count == 0) {
      std::string m;
      // With no column list, each value becomes '?' if it holds a marker and 'X' otherwise. For
      // example, `VALUES (?, 5, ?)` gives "?X?".
      for (uint32_t i = 0; i < vals->count; ++i) m += Holds(VArray_Get<PTNode *>(vals, i)) ? '?' : 'X';
      d->marker = strdup(m.c_str());
      if (!d->marker) return E_S1001;
      std::string sql = "SELECT * FROM ";
      sql += PT_Text(name);
      sql += " WHERE 1=0 ";
      if (int rc = AppendProbe(d, std::move(sql))) return rc;
      // Here total grows by the count of all values, not just markers: 3 for "?X?". The probe
      // selects every column of the table.
      d->total += static_cast<int32_t>(m.size());
      return 0;
    }
    Lists l;
    if (!l.ok()) return E_S1001;
    if (int rc = AddTable(l, PT_Text(name))) return rc;
    for (uint32_t i = 0; i < vals->count; ++i) {
      if (!Holds(VArray_Get<PTNode *>(vals, i))) continue;
      // The i-th value feeds the i-th listed column. A marker value with no column at its position
      // is E_S1000.
      if (i >= columns->count) return E_S1000;
      if (int rc = AddEntry(l, VArray_Get<PTNode *>(columns, i))) return rc;
    }
    return BuildProbe(d, l);
  }
  if (first->type == PT_QUERYSPEC) {
    PTNode *list = PT_Child(first, 2);
    if (!PT_Child(first, 3) || !list || list->type != PT_SELLIST) return E_S1000;
    {
      // Each select item feeds the column at its own position.
      Lists l;
      if (!l.ok()) return E_S1001;
      if (int rc = AddTable(l, PT_Text(name))) return rc;
      VArray *items = VArray_New(sizeof(PTNode *));
      if (!items) return E_S1001;
      // Select items inside subqueries are not collected, so item positions count only the outer
      // select list.
      int rc = PT_CollectBelowNotOf(PT_SELITEM, PT_SUBQUERY, list, items) ? 0 : E_S1001;
      for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
        if (!Holds(VArray_Get<PTNode *>(items, i))) continue;
        if (i >= columns->count)
          rc = E_S1000;
        else
          rc = AddEntry(l, VArray_Get<PTNode *>(columns, i));
      }
      VArray_Free(&items, nullptr);
      if (rc) return rc;
      if ((rc = BuildProbe(d, l))) return rc;
    }
    // The query's own WHERE and HAVING markers are then described by SelectWalk, which adds
    // further probes after the column probe.
    return SelectWalk(d, first);
  }
  return E_S1000;
}

}  // namespace

// The element slot holds a char pointer, and the string it points to is freed. The slot itself
// belongs to the array.
void SCR_StrItemFree(void *elem) {
  if (elem) free(*static_cast<char **>(elem));
}

void SCR_DescParamSQLInit(DescParamSQL *d, const char *defaultExpr) {
  if (!d) return;
  *d = DescParamSQL{};
  SCR_AnalysedInit(&d->stmt);
  d->defaultExpr = defaultExpr;
}

// defaultExpr is left alone: it is not freed here and is kept by Build across its own call to
// Free.
void SCR_DescParamSQLFree(DescParamSQL *d) {
  if (!d) return;
  for (int32_t i = 0; i < d->probeCount; ++i) free(d->probes[i]);
  free(d->probes);
  d->probes = nullptr;
  d->probeCount = 0;
  free(d->marker);
  d->marker = nullptr;
  d->total = 0;
  SCR_AnalysedFree(&d->stmt);
}

// Each call discards the previous probes, marker and total before parsing, so one structure can be
// built again for a new statement.
int SCR_DescParamSQLBuild(DescParamSQL *d, const char *sql) {
  if (!d || !sql) return E_S1000;
  const char *keep = d->defaultExpr;
  SCR_DescParamSQLFree(d);
  d->defaultExpr = keep;
  try {
    int rc = SCR_ParseInto(&d->stmt, sql);
    // Only a parse failure or an allocation failure reaches the caller. The rest of the switch
    // ignores the walks' return codes.
    if (rc != 0) return rc;
    PTNode *root = d->stmt.root;
    // The walks' own failures are not the caller's: what was built stays,
    // and a walk that stopped early leaves markers uncounted.
    switch (d->stmt.kind) {
      case PT_SELECT:
        SelectWalk(d, PT_FindType(root, PT_QUERYSPEC));
        break;
      case PT_DELETE: {
        PTNode *del = PT_FindType(root, PT_DELETE);
        Lists l;
        // For DELETE the first child gives the table. Markers are taken from the second child's
        // predicates.
        if (!del || !l.ok() || AddTable(l, PT_Text(del->child)) != 0) break;
        if (Predicates(l, PT_Child(del, 2)) == 0) BuildProbe(d, l);
        break;
      }
      case PT_INSERT:
        if (PTNode *ins = PT_FindType(root, PT_INSERT)) InsertWalk(d, ins);
        break;
      case PT_UPDATE_POS:
      case PT_UPDATE: {
        PTNode *up = PT_FindType(root, d->stmt.kind);
        Lists l;
        if (!up || !l.ok() || AddTable(l, PT_Text(up->child)) != 0) break;
        int rc = 0;
        // The children after the table name are taken in order. A FROM list adds tables, and SET
        // and WHERE add entries, until any of them fails.
        for (PTNode *c = up->child->next; c && rc == 0; c = c->next) {
          if (c->type == PT_TABLELIST)
            rc = TablesOfList(l, c);
          else if (c->type == PT_SETLIST)
            rc = SetEntries(l, c);
          else if (c->type == PT_WHEREPART)
            rc = Predicates(l, c);
        }
        // On any failure no probe is built for this statement, and total stays at 0.
        if (rc == 0) BuildProbe(d, l);
        break;
      }
      default:
        break;
    }
  } catch (const std::bad_alloc &) {
    return E_S1001;
  }
  return 0;
}

// ---- The layer instance ---------------------------------------------------------------------

int scs_p_CursorStateInit(ScsCursor *cur, uint32_t lowerStmt, uint32_t lowerConn, DrvObject *lower, void *owner) {
  // Only the instance's own fields are set here, and the key set is created last, so a KS_New
  // failure is returned after everything else is ready.
  if (!cur) return E_S1000;
  cur->lowerStmt = lowerStmt;
  cur->lowerConn = lowerConn;
  cur->drv = lower;
  cur->owner = owner;
  cur->rowsAffected = -1;
  // maxParams 255 caps the markers a key statement may use; scs_p_KeyBlocks takes the user's
  // parameters from it.
  cur->quotedIdentCase = 4;
  cur->identCase = 1;
  cur->maxParams = 255;
  SCR_AnalysedInit(&cur->stmt);
  SCR_AnalysedInit(&cur->keyStmt);
  SCR_AnalysedInit(&cur->rereadStmt);
  DSC_Init(&cur->valuesDsc);
  RVC_Init(&cur->rvc);
  // The rest of the instance is assumed already zeroed; only these fields get values here.
  return KS_New(&cur->keyset);
}

namespace {

void FreeLists(ScsCursor *cur) {
  VArray_Free(&cur->tables, SCR_TableRefFree);
  VArray_Free(&cur->tableCols, nullptr);
  VArray_Free(&cur->orderCols, nullptr);
  VArray_Free(&cur->selectCols, nullptr);
}

// The analysis is put back into its initial state after freeing, so it can be reused without
// another Init.
void FreeAnalysis(AnalysedSQL *a) {
  SCR_AnalysedFree(a);
  SCR_AnalysedInit(a);
}

}  // namespace

// Frees what belongs to one analysed statement. The key set, aux statements and names live until
// scs_p_CursorStateFree.
void scs_p_CursorReset(ScsCursor *cur) {
  if (!cur) return;
  free(cur->sqlCopy);
  cur->sqlCopy = nullptr;
  free(cur->orderedText);
  cur->orderedText = nullptr;
  FreeAnalysis(&cur->stmt);
  FreeAnalysis(&cur->keyStmt);
  FreeAnalysis(&cur->rereadStmt);
  RowsetFree(&cur->rowset);
  cur->fetchedRows.reset();
  // The flags and counters are cleared with the lists so that no part of the last analysis
  // survives a new one.
  cur->flags = 0;
  cur->aux2Contents = 0;
  cur->valuesGroups = 0;
  ColDescFree(cur->resultCols, cur->resultCount);
  cur->resultCols = nullptr;
  cur->resultCount = 0;
  free(cur->paramDescs);
  cur->paramDescs = nullptr;
  cur->paramDescCount = 0;
  free(cur->userParamDescs);
  cur->userParamDescs = nullptr;
  cur->userParamDescCount = 0;
  FreeLists(cur);
}

// Row versions, the values descriptor and the key set are released before the reset. After the
// reset, the lower driver's cursors are freed.
void scs_p_CursorStateFree(ScsCursor *cur) {
  if (!cur) return;
  scs_p_RowVersionsRelease(cur);
  DSC_Close(&cur->valuesDsc);
  KS_Free(&cur->keyset);
  // What one analysis holds (lists, texts, descriptions, a rowset of the
  // layer's own), then what the instance keeps for its whole life.
  scs_p_CursorReset(cur);
  // A positioned operation still waiting for data at execution.
  cur->setPosValues.reset();
  cur->userParams.reset();
  cur->valuesCache.reset();
  cur->fetchedRows.reset();
  if (cur->aux1) DrvCall<&DrvOps::DRV_FreeCursor>(cur->drv, cur->aux1);
  if (cur->aux2) DrvCall<&DrvOps::DRV_FreeCursor>(cur->drv, cur->aux2);
  if (cur->valuesStmt) DrvCall<&DrvOps::DRV_FreeCursor>(cur->drv, cur->valuesStmt);
  // The handles are zeroed so a second call does not free them again.
  cur->aux1 = cur->aux2 = cur->valuesStmt = 0;
  free(cur->userName);
  cur->userName = nullptr;
  free(cur->dbmsName);
  cur->dbmsName = nullptr;
}

// The exact value 512 is refused on its own before any bit is tested. Otherwise GROUP BY is
// reported ahead of UNION.
int scs_p_KeysetRefusal(const ScsCursor *cur) {
  const uint16_t f = cur->selectFlags;
  if (f == 512) return E_IM915;
  if (f & SCR_GROUPBY) return E_IM913;
  if (f & SCR_UNION) return E_IM914;
  return 0;
}

// When several flags are set, the first in this order is reported: several tables, then GROUP BY,
// then UNION, then aggregates.
int scs_p_UpdatableRefusal(const ScsCursor *cur) {
  const uint16_t f = cur->selectFlags;
  if (f & SCR_MULTITABLE) return E_IM912;
  if (f & SCR_GROUPBY) return E_IM913;
  if (f & SCR_UNION) return E_IM914;
  if (f & SCR_AGGREGATE) return E_IM923;
  return 0;
}

// Splits one rowset's keys into statements that each stay within maxParams markers, after the
// user's own parameters are counted.
int scs_p_KeyBlocks(const ScsCursor *cur, int32_t *blocks, int32_t *lastRows, int32_t *rowsPerBlock) {
  const uint32_t keyCols = cur->keyset && cur->keyset->keyCols ? cur->keyset->keyCols->count : 0;
  const int32_t room = cur->maxParams - cur->userParamDescCount;
  // Without key columns, or with no room left beside the user's parameters,
  // no key can be sent at all.
  if (keyCols == 0 || room < static_cast<int32_t>(keyCols) || cur->rowsetSize < 1) return E_S1000;
  // For example, maxParams 255, 5 user parameters and 3 key columns give room 250 and 83 rows per
  // statement. A rowset of 200 then needs 3 blocks, the last with 34 rows.
  const int32_t perStatement = room / static_cast<int32_t>(keyCols);
  const int32_t rowset = cur->rowsetSize;
  *rowsPerBlock = perStatement < rowset ? perStatement : rowset;
  *blocks = rowset / perStatement + (rowset % perStatement ? 1 : 0);
  *lastRows = rowset % perStatement ? rowset % perStatement : *rowsPerBlock;
  return 0;
}

// ---- Result columns of the lower statement ----------------------------------------------------

int scs_p_ResultColDescsGet(ScsCursor *cur) {
  // Descriptions are fetched once and cached until scs_p_CursorReset frees them. A failed fetch
  // caches nothing, so the next call asks again.
  if (cur->resultCols) return 0;
  uint16_t count = 0;
  ColDesc *cols = nullptr;
  if (int code = DrvCall<&DrvOps::DRV_DescribeColumns>(cur->drv, cur->lowerStmt, &count, &cols)) return code;
  cur->resultCols = cols;
  cur->resultCount = count;
  return 0;
}

int scs_p_ResultColDescGet(ScsCursor *cur, uint32_t column, ColDesc **out) {
  if (!out) return E_S1009;
  *out = nullptr;
  if (int code = scs_p_ResultColDescsGet(cur)) return code;
  // Columns are 1-based. Column 0 or one past the count gets E_S1002, and *out stays null.
  if (column == 0 || column > cur->resultCount) return E_S1002;
  *out = &cur->resultCols[column - 1];
  return 0;
}
