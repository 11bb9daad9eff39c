// The statement object.
#include "odbc/stmt.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "odbc/agentx.h"
#include "odbc/colattr.h"
#include "odbc/conn.h"
#include "odbc/data/execute.h"
#include "odbc/data/services.h"
#include "odbc/data/setpos.h"
#include "odbc/desc.h"
#include "odbc/sqlstate.h"
#include "odbc/trace.h"

namespace {

// ParamInfo of a binding, as it is sent to the agent.
ParamInfo ParamInfoOf(const ParamBinding &b) {
  // Only the five fields sent to the agent are copied. columnSize is cut to 32 bits here, and
  // SameParamInfo compares the cut value.
  ParamInfo info{};
  info.sqlType = b.sqlType;
  info.cType = b.cType;
  info.columnSize = static_cast<uint32_t>(b.columnSize);
  info.decimalDigits = b.decimalDigits;
  info.paramType = b.paramType;
  return info;
}

// Compared field by field. Any difference makes StmtSetParam store the new info in the shadow slot
// and clear STMTF_PARAMINFO_SENT.
bool SameParamInfo(const ParamInfo &a, const ParamInfo &b) {
  return a.sqlType == b.sqlType && a.cType == b.cType && a.columnSize == b.columnSize &&
         a.decimalDigits == b.decimalDigits && a.paramType == b.paramType;
}

// Piece buffers are the front end's own whichever path filled them: an agent
// that collects pieces itself leaves them empty, and the generic path may
// have filled them on the same connection (a bulk operation needing data at
// execution), so they are freed with their binding in every case.
void FreeColPieces(const Stmt *, BoundCol *bc) { DaeBufFree(&bc->pieces, bc->pieceCount, &bc->pieceLengths); }

// The statement argument is not used. The binding's own pieceCount decides how many piece buffers
// are freed.
void FreeParamPieces(const Stmt *, ParamBinding *pb) { DaeBufFree(&pb->pieces, pb->pieceCount, &pb->pieceLengths); }

// The agent's hidden parameter columns are named "*I", "*O", "*B", "*U".
bool IsHiddenColumn(const ColDesc &d) {
  // Only the first two characters are tested, so "*Ixyz" counts as hidden just as "*I" does.
  // StmtNumResultCols leaves such columns out of its count.
  return d.name[0] == '*' && (d.name[1] == 'I' || d.name[1] == 'O' || d.name[1] == 'B' || d.name[1] == 'U');
}

void Unlink(Stmt *stmt) {
  // The walk goes through pointer-to-pointer, so the list head and inner nodes are removed the
  // same way. A statement that is not in the list leaves the list unchanged.
  for (Stmt **p = &StmtConnLoad(stmt)->statements; *p; p = &(*p)->next) {
    if (*p == stmt) {
      *p = stmt->next;
      break;
    }
  }
}

}  // namespace

Stmt *StmtNew(Conn *conn) {
  Stmt *stmt = StmtMemTake();
  // When memory runs out, no agent call is made. Only the connection's pending code records the
  // failure.
  if (!stmt) {
    conn->pending = E_S1001;
    return nullptr;
  }
  uint32_t cursor = 0;
  int32_t code = AgentDone(DrvCall<&DrvOps::DRV_AllocCursor>(&conn->drv, conn->agentConn, &cursor), &conn->pending);
  if (code != 0) {
    if (TraceIsOn()) TraceODBC("Unable to allocate statement handle");
    // The memory goes back before any magic is stored, so the block never looked like a live
    // statement.
    StmtMemGive(stmt);
    conn->pending = code;
    // The agent's reason (an OCI error of the statement's setup) comes along.
    ConnGetMsgs(conn, nullptr);
    return nullptr;
  }
  // The magic and the connection are stored before linking at the head of the connection's list.
  // This is the list that Unlink and any failure rollback search.
  StmtMagicStore(stmt, MAGIC_STMT);
  StmtConnStore(stmt, conn);
  stmt->drv = &conn->drv;
  stmt->agentCursor = cursor;
  stmt->next = conn->statements;
  conn->statements = stmt;
  StmtStateStore(stmt, STMT_IDLE);
  // Ids count up per connection, so the first statement on a connection gets id 1.
  stmt->id = ++conn->stmtCounter;
  stmt->maxLength = conn->maxLengthDefault;
  stmt->maxRows = conn->maxRowsDefault;
  stmt->queryTimeout = conn->queryTimeoutDefault;
  stmt->bindType = conn->bindTypeDefault;
  stmt->noScan = conn->noScanDefault;
  // There is one parameter set until StmtSetParamsetSize changes it.
  stmt->paramsetSize = 1;
  if (conn->cn_needbind) stmt->flags |= STMTF_NEEDBIND;
  scs_StmtCursorInit(&stmt->cursor, cursor, conn->agentConn, stmt->drv, stmt);

  // The four implicit descriptors, each registered as soon as it is made.
  static constexpr int16_t kKinds[] = {DESC_ARD, DESC_APD, DESC_IRD, DESC_IPD};
  // These arrays record exactly what was made, so the failure path deletes only those descriptors.
  Desc *made[4] = {};
  HandleValue handles[4] = {};
  code = 0;
  // The loop stops at the first failure. A descriptor whose HandleTable_Add failed is still in
  // made[] and is deleted with the rest.
  for (int i = 0; i < 4 && code == 0; ++i) {
    made[i] = DescNew(kKinds[i], DESC_ALLOC_AUTO, stmt, nullptr);
    if (!made[i]) {
      code = E_S1001;
      break;
    }
    code = HandleTable_Add(&g_odbc.descs, &handles[i], made[i]);
    if (code == 0) made[i]->handle = handles[i];
  }
  // The rollback undoes setup in reverse order: descriptors, connection list, rowset, agent
  // cursor, then the memory. The magic is marked dead before the memory is given back.
  if (code != 0) {
    for (Desc *d : made)
      if (d) DescDelete(d);
    Unlink(stmt);
    scs_FreeRowset(&stmt->cursor);
    DrvCall<&DrvOps::DRV_FreeCursor>(stmt->drv, cursor);
    StmtMagicStore(stmt, MAGIC_DEAD);
    StmtMemGive(stmt);
    conn->pending = code;
    return nullptr;
  }
  // Set only once every step has succeeded.
  stmt->asyncEnable = conn->asyncDefault;
  stmt->rowNumber = 0;
  return stmt;
}

void StmtClose(Stmt *stmt) {
  // Data at execution ends first, so a half-supplied parameter or column sequence cannot continue
  // on a closed cursor.
  StmtDaeStore(stmt, 0);
  SetPosFreeBuffers(stmt);
  scs_ResetPosition(&stmt->cursor);
  // Only a prepared statement has an agent cursor to close. Otherwise only the front end's
  // position and buffers are reset.
  if (stmt->state == STMT_PREPARED) {
    FreeFetchedRows(stmt);
    AgentDone(DrvCall<&DrvOps::DRV_CloseCursor>(stmt->drv, stmt->agentCursor), &stmt->pending);
    StmtStateStore(stmt, STMT_IDLE);
    // Clearing this flag makes a second odbc_CloseCursor answer 24000.
    stmt->flags &= static_cast<uint16_t>(~STMTF_RESULT_OPEN);
  }
  ColAttrSetFree(stmt->colAttrs);
  stmt->colAttrs = nullptr;
}

void StmtDelete(Stmt *stmt) {
  free(stmt->daeText);
  stmt->daeText = nullptr;
  free(stmt->wideCell);
  stmt->wideCell = nullptr;
  stmt->wideCellCap = 0;
  SetPosFreeBuffers(stmt);
  free(stmt->bulkBookmarks);
  free(stmt->bulkColumns);
  stmt->bulkBookmarks = nullptr;
  stmt->bulkColumns = nullptr;
  // StmtFreeResult also drops the parameter descriptions.
  StmtFreeResult(stmt);
  StmtBlockRenewed(stmt);
  DatasetFree(&stmt->fetched);  // storage a closed result kept
  ColAttrSetFree(stmt->colAttrs);
  stmt->colAttrs = nullptr;
  // An explicit ARD outlives the statement and may bind other statements'
  // columns: only the statement's own bindings go.
  if (stmt->ard && stmt->ard->alloc == DESC_ALLOC_USER) stmt->ard = stmt->implicitArd;
  // After the switch above, this trims only the implicit ARD's records, so a user ARD keeps its
  // records.
  StmtUnbindAll(stmt);
  StmtResetParams(stmt);
  ParamPlanMemoFree(stmt);
  // The descriptors are deleted only after the bindings that point into them are gone.
  Desc *own[] = {stmt->implicitArd, stmt->implicitApd, stmt->ird, stmt->ipd};
  for (Desc *d : own)
    if (d) DescDelete(d);
  stmt->implicitArd = stmt->implicitApd = stmt->ird = stmt->ipd = nullptr;
  stmt->ard = stmt->apd = nullptr;
  // The agent cursor is freed after the front-end state that refers to it.
  DrvCall<&DrvOps::DRV_FreeCursor>(stmt->drv, stmt->agentCursor);
  scs_FreeRowset(&stmt->cursor);
  free(stmt->cursor.sqlCopy);
  stmt->cursor.sqlCopy = nullptr;
  MsgListFree(stmt->messages);
  stmt->messages = nullptr;
  // SQLCancel finds statements under the handle-table lock from any thread:
  // the statement leaves the table and its memory only under that lock, so
  // a cancel either sees it whole or not at all.
  HandleLockGuard lock;
  Unlink(stmt);
  StmtMagicStore(stmt, MAGIC_DEAD);
  StmtStateStore(stmt, 0);
  HandleTable_Remove(&g_odbc.stmts, stmt->handle);
  StmtMemGive(stmt);
}

void StmtAddMsg(Stmt *stmt, const char *text, int32_t native) { MsgListAppend(&stmt->messages, text, native); }

int StmtGetAgentMsgs(Stmt *stmt) {
  int moved = 0;
  DrvMsgList list{};
  // Messages are walked only when DRV_GetErrors returns 0. Null entries are skipped and not
  // counted.
  if (DrvCall<&DrvOps::DRV_GetErrors>(stmt->drv, stmt->agentCursor, &list) == 0) {
    for (uint32_t i = 0; i < list.count; ++i) {
      if (list.messages && list.messages[i]) {
        // Each message is also shown to the connection before the statement keeps its copy.
        ConnNoteAgentMsg(stmt->conn, list.messages[i]);
        StmtAddMsg(stmt, list.messages[i], DrvMsgNative(list, i));
        ++moved;
      }
    }
  }
  // The list is freed whether or not the call succeeded.
  DrvMsgListFree(&list);
  // The connection's messages follow the cursor's, so the cursor's come first in the statement's
  // list.
  moved += ConnGetMsgs(stmt->conn, stmt);
  return moved != 0 ? 1 : 0;
}

// ---- Column bindings ---------------------------------------------------------

SQLRETURN StmtBindCol(Stmt *stmt, const BoundCol *binding) {
  // The node is allocated before the search, so a failed allocation leaves the list as it was.
  auto *node = static_cast<BoundCol *>(calloc(1, sizeof(BoundCol)));
  if (!node) {
    stmt->pending = E_S1001;
    return SQL_ERROR;
  }
  *node = *binding;
  node->next = nullptr;
  BoundCol **tail = &stmt->boundCols;
  // With no match, tail ends on the last link's next field, and the new node is appended there.
  for (; *tail; tail = &(*tail)->next) {
    BoundCol *old = *tail;
    if (old->bind.column == binding->bind.column) {
      // Replaced in place: the list keeps the order of first binding.
      FreeColPieces(stmt, old);
      BoundCol *next = old->next;
      *old = *node;
      old->next = next;
      // Its contents now live in the old node.
      free(node);
      return SQL_SUCCESS;
    }
  }
  *tail = node;
  return SQL_SUCCESS;
}

// StmtBindCol keeps one node per column, so removing the first match removes the only one.
void StmtUnbindCol(Stmt *stmt, uint16_t column) {
  for (BoundCol **p = &stmt->boundCols; *p; p = &(*p)->next) {
    if ((*p)->bind.column == column) {
      BoundCol *node = *p;
      *p = node->next;
      FreeColPieces(stmt, node);
      free(node);
      return;
    }
  }
}

BoundCol *StmtBoundCol(Stmt *stmt, uint16_t column) {
  for (BoundCol *b = stmt->boundCols; b; b = b->next)
    if (b->bind.column == column) return b;
  return nullptr;
}

void StmtUnbindAll(Stmt *stmt) {
  while (BoundCol *node = stmt->boundCols) {
    stmt->boundCols = node->next;
    FreeColPieces(stmt, node);
    free(node);
  }
  // The current ARD keeps only its first record, and the rest are reset and freed. The count goes
  // to 0 even when there were no extra records.
  Desc *ard = stmt->ard;
  if (ard && ard->records && ard->records->next) {
    DescRec *r = ard->records->next;
    ard->records->next = nullptr;
    while (r) {
      DescRec *next = r->next;
      DescRecReset(&r->rec);
      free(r);
      r = next;
    }
  }
  if (ard) ard->count = 0;
}

// ---- Parameter bindings --------------------------------------------------------

SQLRETURN StmtSetParam(Stmt *stmt, const ParamBinding *binding) {
  uint16_t n = binding->number;
  // Parameter numbers are 1-based. 0 or anything above kMaxParams gets S1093.
  if (n == 0 || n > kMaxParams) {
    stmt->pending = E_S1093;
    return SQL_ERROR;
  }
  if (n > stmt->paramCapacity) {
    // Growth leaves nine spare slots, clamped at kMaxParams. For example, binding parameter 3 on
    // an empty statement gives capacity 12.
    uint16_t cap = n > kMaxParams - 9 ? kMaxParams : static_cast<uint16_t>(n + 9);
    // Both arrays are made fresh with calloc, so new slots and their shadows start zeroed. On
    // failure the old arrays stay in use.
    auto *params = static_cast<ParamBinding *>(calloc(cap, sizeof(ParamBinding)));
    auto *shadow = static_cast<ParamInfo *>(calloc(cap, sizeof(ParamInfo)));
    if (!params || !shadow) {
      free(params);
      free(shadow);
      stmt->pending = E_S1001;
      return SQL_ERROR;
    }
    if (stmt->paramCapacity) {
      memcpy(params, stmt->params, stmt->paramCapacity * sizeof(ParamBinding));
      memcpy(shadow, stmt->paramShadow, stmt->paramCapacity * sizeof(ParamInfo));
    }
    free(stmt->params);
    free(stmt->paramShadow);
    stmt->params = params;
    stmt->paramShadow = shadow;
    stmt->paramCapacity = cap;
  }
  ParamBinding *entry = &stmt->params[n - 1];
  // The caller's piece fields are dropped. Piece buffers belong to the entry and are made by
  // StmtParamDaeBufAlloc.
  ParamBinding copy = *binding;
  copy.pieceCount = 0;
  copy.pieces = nullptr;
  copy.pieceLengths = nullptr;
  // The old entry's pieces are freed before it is overwritten.
  FreeParamPieces(stmt, entry);
  *entry = copy;
  ParamInfo info = ParamInfoOf(copy);
  // Rebinding parameter 2 with the same types keeps the flag. Changing only its cType clears it.
  if (!SameParamInfo(info, stmt->paramShadow[n - 1])) {
    stmt->flags &= static_cast<uint16_t>(~STMTF_PARAMINFO_SENT);
    stmt->paramShadow[n - 1] = info;
  }
  return SQL_SUCCESS;
}

ParamBinding *StmtParamEntry(Stmt *stmt, uint16_t number) {
  // Any slot within capacity is returned, bound or not. After binding only parameter 1, capacity
  // is 10, and number 5 gives a zeroed entry.
  if (number < 1 || number > stmt->paramCapacity) return nullptr;
  return &stmt->params[number - 1];
}

void StmtResetParams(Stmt *stmt) {
  // Each entry's pieces are freed before the arrays that hold them.
  for (uint16_t i = 0; i < stmt->paramCapacity; ++i) FreeParamPieces(stmt, &stmt->params[i]);
  free(stmt->params);
  free(stmt->paramShadow);
  stmt->params = nullptr;
  stmt->paramShadow = nullptr;
  stmt->paramCapacity = 0;
  // The Dataset handed down belongs to the layer below now.
  stmt->paramData = nullptr;
  // The next binding starts from zeroed shadows, so its info counts as changed.
  stmt->flags &= static_cast<uint16_t>(~STMTF_PARAMINFO_SENT);
}

// ---- Descriptions ------------------------------------------------------------------

ColDesc *StmtDescribe(Stmt *stmt) {
  // The descriptions are cached until StmtFreeResult clears them.
  if (stmt->resultDescs) return stmt->resultDescs;
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  int32_t code;
  if (StmtConnLoad(stmt)->cn_describe2) {
    // The descriptions come with the extended column attributes, which the
    // statement keeps as a set for SQLColAttribute.
    ColAttrSetFree(stmt->colAttrs);
    stmt->colAttrs = nullptr;
    int16_t attrCount = 0;
    ColAttr *attrs = nullptr;
    code = DrvCall<&DrvOps::DRV_DescribeColumns2>(stmt->drv, stmt->agentCursor, &count, &attrCount, &descs, &attrs);
    // The attribute set is built only from a successful answer with attributes. A failed build
    // undoes everything and reports S1001.
    if ((code == 0 || code == E_IM500) && attrs && attrCount > 0 && ColAttrSetBuild(attrs, attrCount, &stmt->colAttrs) != 0) {
      ColAttrSetFree(stmt->colAttrs);
      stmt->colAttrs = nullptr;
      ColAttrListFree(attrs, attrCount);
      if (descs) ColDescFree(descs, count);
      stmt->pending = E_S1001;
      return nullptr;
    }
    // In every other case the raw attribute list is freed, whether or not a set was built from it.
    ColAttrListFree(attrs, attrCount > 0 ? attrCount : 0);
  } else {
    code = DrvCall<&DrvOps::DRV_DescribeColumns>(stmt->drv, stmt->agentCursor, &count, &descs);
  }
  // Only a code other than 0 or E_IM500 counts as failure. The agent's messages are moved so the
  // caller can report them.
  if (code != 0 && code != E_IM500) {
    if (descs) ColDescFree(descs, count);
    stmt->pending = code;
    StmtGetAgentMsgs(stmt);
    return nullptr;
  }
  // 183: described, and a failover completed on the way; the call that
  // asked reports it.
  if (code == E_IM500) stmt->pending = code;
  stmt->resultDescs = descs;
  stmt->resultCount = count;
  // The block size is the smaller of the two. For example, 50 rows per block with a fetch size of
  // 20 gives 20.
  int rows = RowsPerBlock(descs, count);
  uint32_t fetchSize = StmtConnLoad(stmt)->cn_fetchSize;
  stmt->rowsPerBlock = static_cast<uint16_t>(static_cast<uint32_t>(rows) < fetchSize ? rows : fetchSize);
  return descs;
}

ColDesc *StmtGetColDesc(Stmt *stmt, uint16_t column) {
  // With bookmarks, column 0 gets a new allocation on every call, which the caller frees.
  if (column == 0 && stmt->cursor.useBookmarks) {
    ColDesc *d = ColDescAlloc(1);
    if (!d) {
      stmt->pending = E_S1001;
      return nullptr;
    }
    strcpy(d->name, "BOOKMARK");
    d->sqlType = SQL_CHAR;
    d->columnSize = 8;
    d->displaySize = 8;
    d->octetLength = 8;
    return d;
  }
  // Column 0 without bookmarks skips the describe and ends at S1002 below.
  ColDesc *descs = column ? StmtDescribe(stmt) : nullptr;
  // A describe that failed keeps its own pending code. A describe with no columns and no pending
  // code falls through to S1002.
  if (column && !descs && stmt->pending) return nullptr;
  if (column == 0 || column > stmt->resultCount || !descs) {
    stmt->pending = E_S1002;
    return nullptr;
  }
  return &descs[column - 1];
}

ColDesc *StmtGetParamDesc(Stmt *stmt, uint16_t number) {
  // The first check is against the count already known, before any descriptions are read.
  if (number == 0 || number > stmt->paramCount) {
    stmt->pending = E_S1093;
    return nullptr;
  }
  if (!stmt->paramDescsRead) {
    // Asked for as long as the statement stays prepared, executed or not.
    if (stmt->flags & STMTF_PREPARED) {
      int32_t one = 1;
      uint16_t count = 0;
      ColDesc *descs = nullptr;
      // Both agent calls must return 0 before the new descriptions replace the old ones. Otherwise
      // any partial list is freed.
      if (AgentDone(DrvCall<&DrvOps::DRV_SetInfo>(stmt->drv, stmt->agentCursor, InfoStmtOption(0x000F), &one),
                    &stmt->pending) == 0 &&
          AgentDone(DrvCall<&DrvOps::DRV_DescribeParams>(stmt->drv, stmt->agentCursor, &count, &descs),
                    &stmt->pending) == 0) {
        ColDescFree(stmt->paramDescs, stmt->paramCount);
        stmt->paramDescs = descs;
        stmt->paramCount = count;
      } else if (descs) {
        ColDescFree(descs, count);
      }
    }
    stmt->paramDescsRead = 1;
  }
  // The agent may report fewer parameters than the first check allowed, so the number is checked
  // again against the new count.
  if (number > stmt->paramCount || !stmt->paramDescs) {
    stmt->pending = E_S1093;
    return nullptr;
  }
  return &stmt->paramDescs[number - 1];
}

void StmtFreeResult(Stmt *stmt) {
  FreeFetchedRows(stmt);
  if (stmt->resultDescs) ColDescFree(stmt->resultDescs, stmt->resultCount);
  stmt->resultDescs = nullptr;
  stmt->resultCount = 0;
  StmtFreeParamDescs(stmt);
}

// Clearing paramDescsRead lets the next StmtGetParamDesc ask the agent again.
void StmtFreeParamDescs(Stmt *stmt) {
  if (stmt->paramDescs) ColDescFree(stmt->paramDescs, stmt->paramCount);
  stmt->paramDescs = nullptr;
  stmt->paramCount = 0;
  stmt->paramDescsRead = 0;
}

// ---- Data-at-execution piece buffers --------------------------------------------

namespace {

int PiecesAlloc(void ***pieces, int64_t **lengths, int32_t *pieceCount, int32_t count) {
  // The old buffers are freed with the old count before the new count is stored. A count of 0 or
  // less leaves both arrays null.
  DaeBufFree(pieces, *pieceCount, lengths);
  *pieceCount = count;
  if (count <= 0) return 0;
  *pieces = static_cast<void **>(calloc(static_cast<size_t>(count), sizeof(void *)));
  *lengths = static_cast<int64_t *>(calloc(static_cast<size_t>(count), sizeof(int64_t)));
  // calloc zeroed the piece array, so freeing it with the new count frees only null entries.
  if (!*pieces || !*lengths) {
    DaeBufFree(pieces, count, lengths);
    *pieceCount = 0;
    return E_S1001;
  }
  return 0;
}

}  // namespace

int StmtParamDaeBufAlloc(Stmt *stmt) {
  // Sizes above INT32_MAX are clamped to fit the piece count.
  int32_t count = stmt->paramsetSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stmt->paramsetSize);
  // Every slot within capacity gets buffers, bound or not. On the first failure the slots handled
  // before it keep their new buffers.
  for (uint16_t i = 0; i < stmt->paramCapacity; ++i) {
    ParamBinding *p = &stmt->params[i];
    if (int code = PiecesAlloc(&p->pieces, &p->pieceLengths, &p->pieceCount, count)) return code;
  }
  return 0;
}

int StmtColDaeBufAlloc(Stmt *stmt) {
  // The larger of the current and previous rowset sizes is used. For example, rowset 10 after a
  // previous 25 gives 25 buffers per column.
  int32_t count = stmt->cursor.rowsetSize;
  if (stmt->cursor.prevRowsetSize > count) count = stmt->cursor.prevRowsetSize;
  for (BoundCol *b = stmt->boundCols; b; b = b->next)
    if (int code = PiecesAlloc(&b->pieces, &b->pieceLengths, &b->pieceCount, count)) return code;
  return 0;
}

void DaeBufFree(void ***pieces, int32_t count, int64_t **lengths) {
  // Pointers are nulled afterwards, so a second call does nothing.
  if (*pieces) {
    for (int32_t i = 0; i < count; ++i) free((*pieces)[i]);
    free(*pieces);
  }
  free(*lengths);
  *pieces = nullptr;
  *lengths = nullptr;
}

// ---- Counts ------------------------------------------------------------------------

int StmtSetParamsetSize(Stmt *stmt, uint64_t size, uint64_t *rowsProcessed) {
  // Without parameter-array support only size 1 is accepted, and nothing is stored in either case.
  if (!StmtConnLoad(stmt)->cn_hasParamOp) return size == 1 ? 0 : E_IM001;
  if (size == 0) return E_S1107;
  stmt->paramsetSize = size;
  stmt->rowsProcessed = rowsProcessed;
  return 0;
}

int StmtRowCount(Stmt *stmt, int64_t *count) {
  int32_t value = 0;
  int16_t len = 0;
  int32_t code = DrvCall<&DrvOps::DRV_GetInfo>(stmt->drv, stmt->agentCursor, static_cast<uint32_t>(INFO_ROW_COUNT),
                                               &value, static_cast<uint16_t>(4), &len);
  // 183: the count came, and a failover completed on the way (the caller
  // decides where that is reported).
  if (code != 0 && code != E_IM500) return code;
  // The 32-bit answer is widened with its sign. With E_IM500 the count is still written and the
  // code is passed up.
  if (count) *count = value;
  return code;
}

int StmtNumResultCols(Stmt *stmt, int16_t *count) {
  if (stmt->state != STMT_PREPARED) return E_S1010;
  // A null count returns 0 without describing.
  if (!count) return 0;
  ColDesc *descs = StmtDescribe(stmt);
  if (!descs) {
    *count = 0;
    return stmt->pending;
  }
  int16_t n = 0;
  // Hidden columns are not counted. For example, five described columns with one named "*O" give
  // 4.
  for (uint16_t i = 0; i < stmt->resultCount; ++i)
    if (!IsHiddenColumn(descs[i])) ++n;
  *count = n;
  return 0;
}

int StmtNumParams(Stmt *stmt, int16_t *count) {
  if (stmt->state != STMT_PREPARED) return E_S1010;
  // This is the count of parameter descriptions read so far, not an agent query.
  if (count) *count = static_cast<int16_t>(stmt->paramCount);
  return 0;
}

SQLRETURN odbc_CloseCursor(void *object, const ApiArgs &) {
  auto *stmt = static_cast<Stmt *>(object);
  // Without an open result nothing is closed, and 24000 is reported.
  if (!(stmt->flags & STMTF_RESULT_OPEN)) {
    stmt->pending = E_24000;
    return SQL_ERROR;
  }
  StmtClose(stmt);
  // E_IM500 stays pending, so the report of the completed failover comes with
  // SQL_SUCCESS_WITH_INFO.
  if (stmt->pending == E_IM500) return SQL_SUCCESS_WITH_INFO;
  return stmt->pending ? SQL_ERROR : SQL_SUCCESS;
}
