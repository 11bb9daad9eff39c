// Prepare, bind and execute on the OCI level's cursor: the statement cache,
// default parameter descriptions, binds by position with array execution,
// commit on success, the query timeout by non-blocking polling, and the
// cancel handshake with DB_Cancel on another thread.
#include <malloc.h>
#include <strings.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "drv_ora8/db-exec.h"
#include "drv_ora8/db-fetch.h"
#include "drv_ora8/db-lob.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "util/bytecopy.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;

AgentErrList *OwnerErrs(DB_Curs *c) { return c->owner ? &c->owner->errs : nullptr; }

uint32_t LoadWord(const uint32_t *w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
void StoreWord(uint32_t *w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }

bool StartsWithWord(const char *text, const char *word) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return strncasecmp(text, word, strlen(word)) == 0;
}

// The array *slot when it has room for n elements, cleared as a new one
// would be, and *slot emptied; else null (the slot stays for the caller to
// free).
template <class T>
T *TakeArray(T **slot, size_t n) {
  T *a = *slot;
  if (!a || malloc_usable_size(a) < n * sizeof(T)) return nullptr;
  memset(a, 0, n * sizeof(T));
  *slot = nullptr;
  return a;
}

// The external types whose bytes are text in a character set.
bool IsNarrowTextExt(ub2 dty) {
  switch (dty) {
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_LNG:
    case SQLT_VCS:
    case SQLT_LVC:
    case SQLT_AFC:
    case SQLT_AVC:
      return true;
    default:
      return false;
  }
}

// Gives a bind the character set of its text. OCI hands back the handle a
// position already has when it is bound again, and the handle keeps the
// character set it was last given: once the statement took UTF-16 text,
// narrow text bound after it (pyodbc binds a str, then a Decimal as text on
// the same prepared statement) is set back to the environment's own, or its
// bytes would be read as UTF-16.
int32_t SetBindCharset(DB_Curs *c, OCIBind *b, int32_t valueType, ub2 dty) {
  ub2 csid = OCI_UTF16ID;
  sword st = OCI_SUCCESS;
  if (VtIsWide(valueType)) {
    c->utf16Bound = 1;
  } else {
    if (!c->utf16Bound || !IsNarrowTextExt(dty)) return 0;
    st = OCIAttrGet(c->conn->env, OCI_HTYPE_ENV, &csid, nullptr, OCI_ATTR_ENV_CHARSET_ID, c->err->errhp);
  }
  if (db_OciOk(st)) st = OCIAttrSet(b, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c->err->errhp);
  if (!db_OciOk(st)) {
    LOG(LOG_ERR, "DB_Bind: setting the character set of a bind failed");
    return db_OciFail(st, OwnerErrs(c), c->err);
  }
  return 0;
}

// Binds parameter j (position j + 1) at data/size with the given arrays.
int32_t BindOne(DB_Curs *c, uint16_t j, const void *data, uint32_t size, int16_t *ind, uint16_t *lens,
                uint16_t *rcodes) {
  const DbParamBind &p = c->paramBinds[j];
  if (size > static_cast<uint32_t>(INT32_MAX)) {
    LOG(LOG_ERR, "DB_Bind: parameter %u is too long (%u bytes).", static_cast<unsigned>(j + 1),
        static_cast<unsigned>(size));
    return E_S1000;
  }
  if (p.position == 0) return 0;  // a LOB target: its value goes through the returned locator
  sword st = OCIBindByPos(c->stmt, &c->binds[j], c->err->errhp, p.position, const_cast<void *>(data),
                          static_cast<sb4>(size), static_cast<ub2>(p.extType), ind, lens, rcodes, 0, nullptr,
                          OCI_DEFAULT);
  if (!db_OciOk(st)) {
    LOG(LOG_ERR, "DB_Bind: OCIBindByPos() failed");
    return db_OciFail(st, OwnerErrs(c), c->err);
  }
  return SetBindCharset(c, c->binds[j], p.valueType, static_cast<ub2>(p.extType));
}

// Single-row values up to this size are bound from the cursor's own copy;
// longer ones where they are, with their exact length.
constexpr uint32_t kRowCopyMax = 4000;

// Room of a character value's copy: grown in steps, so that the bind's
// size stays while the lengths of a column's values vary.
uint32_t CopyRoom(uint32_t len) {
  const uint32_t room = len <= 64 ? 64 : std::bit_ceil(len);
  return room < kRowCopyMax ? room : kRowCopyMax;
}

bool EnsureRowBinds(DB_Curs *c, uint16_t n) {
  if (c->rowBindCount >= n) return true;
  auto *grown = static_cast<DbRowBind *>(realloc(c->rowBinds, n * sizeof(DbRowBind)));
  if (!grown) return false;
  memset(grown + c->rowBindCount, 0, (n - c->rowBindCount) * sizeof(DbRowBind));
  c->rowBinds = grown;
  c->rowBindCount = n;
  return true;
}

// Binds the position of parameter j to its kept copy with these arguments
// and records them.
[[gnu::noinline]] int32_t BindCopy(DB_Curs *c, uint16_t j, sb4 size, ub2 dty, bool withLen, uint8_t wide) {
  const DbParamBind &p = c->paramBinds[j];
  DbRowBind &rb = c->rowBinds[j];
  rb.gen = 0;
  sword st = OCIBindByPos(c->stmt, &rb.handle, c->err->errhp, p.position, rb.copy, size, dty, &rb.ind,
                          withLen ? &rb.len : nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  if (!db_OciOk(st)) {
    LOG(LOG_ERR, "DB_Bind: OCIBindByPos() failed");
    return db_OciFail(st, OwnerErrs(c), c->err);
  }
  if (int32_t rc = SetBindCharset(c, rb.handle, p.valueType, dty)) return rc;
  rb.gen = c->prepareGen;
  rb.size = size;
  rb.dty = dty;
  rb.position = p.position;
  rb.withLen = withLen;
  rb.wide = wide;
  return 0;
}

// Puts parameter j's value (data, len bytes) into its kept copy; the
// position is bound again only when the bind's shape changed (withLen: a
// character value, bound with its length and the copy's whole room).
[[gnu::always_inline]] inline int32_t RefreshCopy(DB_Curs *c, uint16_t j, const void *data, uint32_t len,
                                                  bool withLen) {
  const DbParamBind &p = c->paramBinds[j];
  DbRowBind &rb = c->rowBinds[j];
  const uint32_t room = withLen ? CopyRoom(len) : (len ? len : 1);
  if (rb.copyCap < room) {
    void *grown = realloc(rb.copy, room);
    if (!grown) return E_S1001;
    rb.copy = grown;
    rb.copyCap = room;
  }
  if (len) BytesCopy(rb.copy, data, len);
  rb.len = static_cast<uint16_t>(len);
  const sb4 size = static_cast<sb4>(withLen ? rb.copyCap : len);
  const ub2 dty = static_cast<ub2>(p.extType);
  const uint8_t wide = VtIsWide(p.valueType) ? 1 : 0;
  if (rb.handle && rb.gen == c->prepareGen && rb.size == size && rb.dty == dty && rb.position == p.position &&
      rb.withLen == withLen && rb.wide == wide)
    return 0;
  return BindCopy(c, j, size, dty, withLen, wide);
}

// Binds parameter j's value (data, len bytes; indicator ind) through its
// kept copy, or in place when it is long or held in descriptors. Inlined
// into the row binds: a row-by-row execute mostly only refreshes the copy.
[[gnu::always_inline]] inline int32_t BindRowValue(DB_Curs *c, uint16_t j, const void *data, uint32_t len,
                                                   int16_t ind) {
  if (len > static_cast<uint32_t>(INT32_MAX)) {
    LOG(LOG_ERR, "DB_Bind: parameter %u is too long (%u bytes).", static_cast<unsigned>(j + 1),
        static_cast<unsigned>(len));
    return E_S1000;
  }
  const DbParamBind &p = c->paramBinds[j];
  DbRowBind &rb = c->rowBinds[j];
  rb.ind = ind;
  if (p.position == 0) return 0;  // a LOB target: its value goes through the returned locator
  if (len > kRowCopyMax || p.timestamps || VtIsLong(p.valueType)) {
    rb.gen = 0;  // the position is bound to something else now
    return BindOne(c, j, data, len, &rb.ind, nullptr, nullptr);
  }
  // Character values travel with a length, so the bind holds for any
  // length the copy has room for.
  return RefreshCopy(c, j, data, len, p.valueType == VT_CHAR || p.valueType == VT_WCHAR);
}

// Binds bound row r of every parameter as a single value.
int32_t BindRow(DB_Curs *c, uint32_t r) {
  if (!EnsureRowBinds(c, c->paramBindCount)) return E_S1001;
  for (uint16_t j = 0; j < c->paramBindCount; ++j) {
    const void *data = nullptr;
    uint32_t len = 0;
    db_ParamRow(c, j, &c->paramBinds[j], r, &data, &len);
    if (int32_t rc = BindRowValue(c, j, data, len, c->indicators[static_cast<size_t>(j) * c->bindRows + r]))
      return rc;
  }
  return 0;
}

// Binds all rows of every parameter as arrays.
int32_t BindArrays(DB_Curs *c) {
  const uint32_t rows = c->bindRows;
  // The positions are bound to the arrays now, not to the kept copies.
  for (uint16_t j = 0; j < c->rowBindCount; ++j) c->rowBinds[j].gen = 0;
  for (uint16_t j = 0; j < c->paramBindCount; ++j) {
    const DbParamBind &p = c->paramBinds[j];
    const size_t at = static_cast<size_t>(j) * rows;
    uint16_t *lens = nullptr;
    if (p.needsLengths) {
      lens = c->lengths + at;
      for (uint32_t r = 0; r < rows; ++r) lens[r] = static_cast<uint16_t>(p.rowLengths[r]);  // each <= 0xFFFF
    }
    if (int32_t rc = BindOne(c, j, p.data, p.valueSize, c->indicators + at, lens, c->returnCodes + at)) return rc;
  }
  return 0;
}

// The LOB target columns of a rebuilt INSERT or UPDATE (db_Check4LOBParams).
bool HasLobTargets(const DB_Curs *c) {
  return (c->kind == DBCURS_KIND_INSERT || c->kind == DBCURS_KIND_UPDATE) && c->resultDescCount > 0 &&
         c->resultDescs[0].paramNumber > 0;
}

bool IsLobTarget(const DB_Curs *c, uint16_t j) {
  if (!HasLobTargets(c)) return false;
  for (uint16_t i = 0; i < c->resultDescCount; ++i)
    if (c->resultDescs[i].paramNumber == j + 1) return true;
  return false;
}

// The layout of the last single-row DML bind holds for ds: a row of the
// same value types in the same columns, where the layout made no buffers of
// its own and no parameter is a LOB target.
bool KeptRowLayoutFits(const DB_Curs *c, const Dataset *ds) {
  if (!c->rowLayoutKept || ds->rows != 1 || c->bindRows != 1 || c->paramBindCount != ds->columns || HasLobTargets(c))
    return false;
  for (uint16_t j = 0; j < ds->columns; ++j)
    if (c->paramBinds[j].valueType != ds->cols[j].type) return false;
  return true;
}

// Binds the one row of ds through the kept layout: only the values and
// their indicators are new (the layout reads each value from the Dataset).
// A kept layout made no buffers of its own, so a value other than a long
// one is its element, measured as db_ParamRow measures it.
int32_t BindKeptRow(DB_Curs *c, const Dataset *ds) {
  const uint16_t n = c->paramBindCount;
  for (uint16_t j = 0; j < n; ++j) {
    DbParamBind &p = c->paramBinds[j];
    const DatasetCol &col = ds->cols[j];
    p.data = col.values;
    p.valueSize = col.size;
    const int16_t ind = col.indicators[0] == kIndNull ? -1 : 0;
    const void *data = col.values;
    uint32_t len = col.size;
    if (p.keptCopy == 0) {
      if (VtIsLong(p.valueType))
        db_ParamRow(c, j, &p, 0, &data, &len);
      else if (p.needsLengths)
        len = db_FixedTextBytes(p.valueType, col.values, col.size);
      if (int32_t rc = BindRowValue(c, j, data, len, ind)) return rc;
      continue;
    }
    // A value the kept copy takes: BindRowValue's road without asking its
    // type again.
    const bool text = p.keptCopy == 2;
    if (text) len = db_FixedTextBytes(p.valueType, col.values, col.size);
    if (len > kRowCopyMax) {
      if (int32_t rc = BindRowValue(c, j, data, len, ind)) return rc;
      continue;
    }
    c->rowBinds[j].ind = ind;
    if (int32_t rc = RefreshCopy(c, j, data, len, text)) return rc;
  }
  return 0;
}

// LOB targets run one parameter row per execution: each row's locators
// come back from its own execution.
bool AnyRowByRow(const DB_Curs *c) {
  if (HasLobTargets(c)) return true;
  for (uint16_t j = 0; j < c->paramBindCount; ++j)
    if (c->paramBinds[j].rowByRow) return true;
  return false;
}

// Puts the server handle into non-blocking (want true) or blocking mode.
// Setting the attribute toggles the mode, so the server's own answer decides
// whether to set it: after a switch that failed, the mode is not what the
// last execution left in the handshake word. Under the cursor's lock.
[[gnu::noinline]] bool SwitchNonBlocking(DB_Curs *c, bool want) {
  DB_Conn *dbc = c->conn;
  if (want) StoreWord(&dbc->nonBlockingUsed, 1);
  // An XA session's server handle belongs to the XA library, not to this
  // connection: it is the one its service context runs on.
  OCIServer *srv = dbc->srv;
  if (!srv && (!dbc->svc || OCIAttrGet(dbc->svc, OCI_HTYPE_SVCCTX, &srv, nullptr, OCI_ATTR_SERVER,
                                       c->err->errhp) != OCI_SUCCESS || !srv)) {
    StoreWord(&dbc->nonBlockingUsed, 1);
    return false;
  }
  ub1 mode = 0;
  if (OCIAttrGet(srv, OCI_HTYPE_SERVER, &mode, nullptr, OCI_ATTR_NONBLOCKING_MODE, c->err->errhp) != OCI_SUCCESS) {
    StoreWord(&dbc->nonBlockingUsed, 1);
    return false;
  }
  if ((mode != 0) == want) return true;
  if (OCIAttrSet(srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c->err->errhp) == OCI_SUCCESS)
    return true;
  StoreWord(&dbc->nonBlockingUsed, 1);
  return false;
}

// Every execution asks; one without a time-out on a server handle still in
// the blocking mode it was made in needs nothing.
inline bool SetNonBlocking(DB_Curs *c, bool want) {
  const DB_Conn *dbc = c->conn;
  if (!want && !LoadWord(&dbc->nonBlockingUsed) && dbc->srv && !dbc->xa) return true;
  return SwitchNonBlocking(c, want);
}

// Breaks off the running execution on the service context and resets it.
void BreakAndReset(DB_Curs *c) {
  sword b = OCIBreak(c->conn->svc, c->err->errhp);
  sword r = OCIReset(c->conn->svc, c->err->errhp);
  if (!db_OciOk(b)) {
    LOG(LOG_ERR, "Cancellation of statement execution failed (OCIBreak: %d)", static_cast<int>(b));
    if (b == OCI_ERROR) ErrList_PushOCI(OwnerErrs(c), c->err);
  } else if (!db_OciOk(r)) {
    LOG(LOG_DEBUG, "OCIReset returned: %d", static_cast<int>(r));
    if (r == OCI_ERROR) ErrList_PushOCI(OwnerErrs(c), c->err);
  }
}

// One OCIStmtExecute, polled while it runs in non-blocking mode.
int32_t RunOnce(DB_Curs *c, ub4 iters, ub4 mode, bool timed, Clock::time_point deadline) {
  for (;;) {
    sword st = OCIStmtExecute(c->conn->svc, c->stmt, c->err->errhp, iters, 0, nullptr, nullptr, mode);
    if (st == OCI_SUCCESS || st == OCI_NO_DATA) return 0;  // NO_DATA: a DML that touched no row
    if (st == OCI_SUCCESS_WITH_INFO) {
      // The statement ran (and was committed when asked): a success whose
      // warnings stay for the caller.
      if (c->execWarning)
        ErrList_AppendOCI(OwnerErrs(c), c->err);  // a later row of a row-by-row array
      else
        ErrList_PushOCI(OwnerErrs(c), c->err);
      c->execWarning = 1;
      return 0;
    }
    if (st == OCI_STILL_EXECUTING) {
      const bool cancel = LoadWord(&c->cancelRequested) != 0;
      if (cancel || (timed && Clock::now() > deadline)) {
        BreakAndReset(c);
        return cancel ? E_S1008 : E_S1T00;
      }
      // The deadline and the cancel word are tested between polls; a short
      // pause keeps the poll from spinning a core.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    const int32_t rc = LoadWord(&c->cancelRequested) ? E_S1008 : E_S1000;
    if (rc == E_S1000 && st == OCI_ERROR) ErrList_PushOCI(OwnerErrs(c), c->err);
    return rc;
  }
}

// Ends the handshake of one execution, back in blocking mode. A cancel that failed meanwhile left
// its OCI errors aside (the list belongs to this thread while it runs): they
// follow the execution's own, and a successful execution reports them as
// warnings.
void EndExecution(DB_Curs *c, int32_t rc, bool timed) {
  OsQuickLock lock(c->lock);
  if (timed) {
    // A failure is mended by the next execution, which asks the server.
    if (!SetNonBlocking(c, false)) LOG(LOG_ERR, "DB_Execute: Failed to switch OCI back to blocking mode.");
    StoreWord(&c->nonBlocking, 0);
  }
  StoreWord(&c->executing, 0);
  StoreWord(&c->cancelRequested, 0);
  if (!c->cancelErrs.first) return;
  AgentErrList *list = OwnerErrs(c);
  if (!list) {
    ErrList_Free(&c->cancelErrs);
    return;
  }
  if (rc == 0 && !c->execWarning) ErrList_Free(list);
  AgentErrRec **tail = &list->first;
  while (*tail) tail = &(*tail)->next;
  *tail = c->cancelErrs.first;
  c->cancelErrs.first = nullptr;
  if (rc == 0) c->execWarning = 1;
}

int64_t ReadRowCount(DB_Curs *c, bool *known) {
  ub4 n = 0;
  if (!db_OciOk(OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_ROW_COUNT, c->err->errhp))) {
    *known = false;
    return 0;
  }
  return n;
}

}  // namespace

int32_t db_FailedArrayRow(DB_Curs *c, uint32_t iters) {
  if (iters <= 1) return 0;
  ub4 at = 0;
  // The failure's records are already taken from the error handle, which
  // this call clears.
  if (!db_OciOk(OCIAttrGet(c->err->errhp, OCI_HTYPE_ERROR, &at, nullptr, OCI_ATTR_DML_ROW_OFFSET, c->err->errhp)))
    return -1;
  return at < iters ? static_cast<int32_t>(at) : -1;
}

int32_t db_PrepareText(DB_Curs *c, const char *text, const char *caller) {
  const ub4 len = static_cast<ub4>(strlen(text));
  const char *failed = nullptr;
  bool warned = false;
  sword st = OCI_SUCCESS;
  if (c->stmtCache) {
    db_StmtDrop(c);
    OCIStmt *stmt = nullptr;
    st = OCIStmtPrepare2(c->conn->svc, &stmt, c->err->errhp, reinterpret_cast<const OraText *>(text), len, nullptr,
                         0, OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (st == OCI_SUCCESS || st == OCI_SUCCESS_WITH_INFO) {
      c->stmt = stmt;
      c->stmtOrigin = DBSTMT_CACHED;
      // The prepare's warning is taken before the settings below reuse the
      // error handle; theirs follow it.
      AgentErrList *list = OwnerErrs(c);
      if (st == OCI_SUCCESS_WITH_INFO) {
        ErrList_PushOCI(list, c->err);
        warned = true;
      }
      // A statement from the cache may be another handle than the last
      // one: its prefetch settings are set each time.
      const int32_t keep = list ? list->keep : 0;
      if (list && warned) list->keep = 1;
      const int32_t rc = db_SetOCIPrefetching(c);
      if (list) list->keep = keep;
      if (rc == E_IM902)
        warned = true;
      else if (rc != 0)
        return rc;
    } else {
      failed = "OCIStmtPrepare2";
    }
  } else {
    st = OCIStmtPrepare(c->stmt, c->err->errhp, reinterpret_cast<const OraText *>(text), len, OCI_NTV_SYNTAX,
                        OCI_DEFAULT);
    if (st != OCI_SUCCESS && st != OCI_SUCCESS_WITH_INFO) failed = "OCIStmtPrepare";
  }
  if (failed) {
    LOG(LOG_ERR, "%s: %s() failed", caller, failed);
    db_OciFail(st, OwnerErrs(c), c->err);
    return E_37000;
  }
  // The bind handles of the statement's previous text are gone with it.
  if (c->binds) memset(c->binds, 0, c->bindCount * sizeof(OCIBind *));
  ++c->prepareGen;
  c->described = 0;
  // Prepared, with a warning the application gets to see.
  if (st == OCI_SUCCESS_WITH_INFO && !c->stmtCache) {
    ErrList_PushOCI(OwnerErrs(c), c->err);
    warned = true;
  }
  return warned ? E_IM902 : 0;
}

int32_t DB_Prepare(DB_Curs *c) {
  c->state &= static_cast<uint16_t>(~DBCURS_EXECUTED);
  const SqlRequest &req = c->owner->req;
  const char *text = req.translated ? req.translated : "";
  if (req.kind == REQ_KIND_SELECT)
    c->kind = DBCURS_KIND_SELECT;
  else if (req.kind == REQ_KIND_DML)
    c->kind = StartsWithWord(text, "INSERT") ? DBCURS_KIND_INSERT
              : StartsWithWord(text, "UPDATE") ? DBCURS_KIND_UPDATE
                                               : DBCURS_KIND_OTHER;
  else
    c->kind = DBCURS_KIND_OTHER;
  // Parameters that are whole values of LOB columns are written through
  // locators the statement returns: the text is rebuilt for that.
  if (c->kind == DBCURS_KIND_INSERT || c->kind == DBCURS_KIND_UPDATE) {
    if (!(req.flags & REQ_FLAG_MARKERS)) {
      db_ResultDescsFree(c);
    } else {
      std::string rebuilt;
      if (int32_t rc = db_Check4LOBParams(c, text, &rebuilt)) return rc;
      if (!rebuilt.empty()) {
        char *copy = strdup(rebuilt.c_str());
        if (!copy) {
          db_ResultDescsFree(c);
          return E_S1001;
        }
        free(c->owner->req.translated);
        c->owner->req.translated = copy;
        text = copy;
      }
    }
  }
  return db_PrepareText(c, text, "DB_Prepare");
}

int32_t DB_DefaultParamDescs(DB_Curs *c) {
  AgentCursor *cur = c->owner;
  const uint16_t n = cur->req.markerCount;
  ColDescFree(cur->pars, cur->parCount);
  cur->pars = nullptr;
  cur->parCount = 0;
  if (n == 0) return 0;
  ColDesc *pars = ColDescAlloc(n);
  if (!pars) return E_S1001;
  for (uint16_t i = 0; i < n; ++i) {
    ColDesc &d = pars[i];
    d.name[0] = '\0';
    d.oraType = -9999;
    d.sqlType = 12;  // SQL_VARCHAR
    d.displaySize = 255;
    d.valueType = VT_STRING;
    d.octetLength = 0;
    d.columnSize = 255;
    d.decimalDigits = 0;
    d.flags = 2;  // SQL_NULLABLE_UNKNOWN
  }
  cur->pars = pars;
  cur->parCount = n;
  return 0;
}

int32_t DB_Bind(DB_Curs *c) {
  AgentCursor *cur = c->owner;
  Dataset *ds = cur->params.get();
  // A query binds one parameter row per execution: the row of the
  // execution count.
  const bool query = cur->req.kind == REQ_KIND_SELECT;
  const uint32_t first = query ? cur->execCount : 0;
  if (!ds || ds->rows <= 0 || first >= static_cast<uint32_t>(ds->rows)) {
    LOG(LOG_WARNING, "execute without prior parameters set");
    return E_07001;
  }
  if (!query && KeptRowLayoutFits(c, ds)) {
    if (!EnsureRowBinds(c, c->paramBindCount)) return E_S1001;
    return BindKeptRow(c, ds);
  }
  c->rowLayoutKept = 0;
  const uint16_t params = ds->columns;
  const uint32_t rows = query ? 1 : static_cast<uint32_t>(ds->rows);
  const size_t n = static_cast<size_t>(params) * rows;

  // Row-by-row executes of one statement bind the same shape each time: the
  // row arrays and the bind handles of the last bind serve again (the
  // handles belong to the statement until it is prepared anew, and
  // OCIBindByPos re-points a handle it is given).
  const size_t alloc = n ? n : 1;
  uint16_t *lengths = TakeArray(&c->lengths, alloc);
  int16_t *indicators = TakeArray(&c->indicators, alloc);
  uint16_t *returnCodes = TakeArray(&c->returnCodes, alloc);
  db_ParamBindsClear(c);
  DbParamBind *paramBinds = TakeArray(&c->paramBinds, params ? params : 1);
  OCIBind **binds = c->binds;
  const uint16_t bindCount = c->bindCount;
  c->binds = nullptr;
  c->bindCount = 0;
  DB_Curs_FreeBuffers(c);
  c->binds = binds;
  c->bindCount = bindCount;
  c->lengths = lengths ? lengths : static_cast<uint16_t *>(calloc(alloc, sizeof(uint16_t)));
  c->indicators = indicators ? indicators : static_cast<int16_t *>(calloc(alloc, sizeof(int16_t)));
  c->returnCodes = returnCodes ? returnCodes : static_cast<uint16_t *>(calloc(alloc, sizeof(uint16_t)));
  c->paramBinds = paramBinds ? paramBinds : static_cast<DbParamBind *>(calloc(params ? params : 1, sizeof(DbParamBind)));
  if (!c->binds || c->bindCount < params) {
    free(c->binds);
    c->binds = static_cast<OCIBind **>(calloc(params ? params : 1, sizeof(OCIBind *)));
    c->bindCount = c->binds ? params : 0;
  }
  if (!c->lengths || !c->indicators || !c->returnCodes || !c->paramBinds || !c->binds) {
    DB_Curs_FreeBuffers(c);
    return E_S1001;
  }
  c->bindRows = rows;
  for (uint16_t j = 0; j < params; ++j) {
    int32_t rc = db_ParamLayout(c, j, first, rows, c->indicators + static_cast<size_t>(j) * rows, &c->paramBinds[j]);
    c->paramBindCount = static_cast<uint16_t>(j + 1);  // what the layout made is freed with the buffers
    if (rc) return rc;
  }
  c->paramBindCount = params;
  // A rebuilt statement keeps each marker's place (a LOB target's flag
  // stands where its marker stood), so positions are the markers' own.
  for (uint16_t j = 0; j < params; ++j) c->paramBinds[j].position = IsLobTarget(c, j) ? 0 : static_cast<uint16_t>(j + 1);
  if (rows > 1 && !AnyRowByRow(c)) return BindArrays(c);
  const int32_t rc = BindRow(c, 0);
  if (rc == 0 && !query && rows == 1 && !HasLobTargets(c)) {
    bool plain = true;
    for (uint16_t j = 0; plain && j < params; ++j) plain = !c->paramBinds[j].buffer && !c->paramBinds[j].rowLengths;
    c->rowLayoutKept = plain ? 1 : 0;
    // How each kept value reaches its copy, as BindRowValue decides it.
    for (uint16_t j = 0; plain && j < params; ++j) {
      DbParamBind &p = c->paramBinds[j];
      const bool copied = p.position != 0 && !p.timestamps && !VtIsLong(p.valueType);
      const bool text = p.valueType == VT_CHAR || p.valueType == VT_WCHAR;
      // A text measured to its NUL, or a value copied whole; the other
      // pairings take BindRowValue's road.
      p.keptCopy = !copied || text != (p.needsLengths != 0) ? 0 : text ? 2 : 1;
    }
  }
  return rc;
}

int32_t DB_Execute(DB_Curs *c, int commit) {
  AgentCursor *cur = c->owner;
  c->execWarning = 0;
  // A new result is defined afresh at its first fetch.
  c->definesKept = 0;
  if (!c->stmt) return E_S1010;
  db_LongCancel(c);  // a LONG value of the last result still waiting
  db_FetchFailureDrop(c);  // the last result's
  const bool query = cur->req.kind == REQ_KIND_SELECT;
  const bool markers = (cur->req.flags & REQ_FLAG_MARKERS) != 0;
  if (markers) {
    if (int32_t rc = DB_Bind(c)) return rc;
  }
  const bool timed = cur->queryTimeout > 0;
  // The clock is read only for a statement with a timeout.
  const Clock::time_point deadline = timed ? Clock::now() + std::chrono::seconds(cur->queryTimeout) : Clock::time_point{};
  {
    OsQuickLock lock(c->lock);
    StoreWord(&c->cancelRequested, 0);
    if (!SetNonBlocking(c, timed)) {
      if (timed) {
        LOG(LOG_ERR, "DB_Execute: Failed to switch OCI to non-blocking mode.");
        return E_S1000;
      }
      // Still non-blocking after a failed switch: the poll runs the
      // statement, and a cancel breaks it off directly all the same.
      LOG(LOG_ERR, "DB_Execute: Failed to switch OCI back to blocking mode.");
    }
    StoreWord(&c->nonBlocking, timed ? 1 : 0);
    StoreWord(&c->executing, 1);
  }
  // The parameter rows count only when the text has markers: a Dataset left
  // from an earlier statement never repeats a statement without any.
  const uint32_t rows = markers ? c->bindRows : 1;
  // LOB values are written after the statement ran: it commits once they are.
  const bool lobs = markers && !query && HasLobTargets(c);
  const bool rowByRow = markers && (lobs || (rows > 1 && AnyRowByRow(c)));
  const ub4 iters = query ? 0 : (rows > 1 && !rowByRow ? rows : 1);
  const ub4 mode = commit && !lobs ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT;

  int32_t rc = 0;
  bool countKnown = true;
  int64_t count = 0;
  if (!rowByRow) {
    rc = RunOnce(c, iters, mode, timed, deadline);
    // Also after a failure: an array stops at its failing row, and the rows
    // done before it stay.
    count = ReadRowCount(c, &countKnown);
    if (rc == E_S1000) cur->paramRowsDone = db_FailedArrayRow(c, iters);
  } else {
    // Rows whose lengths do not fit an array bind run one execution each;
    // only the last one commits, so the rows end as in one array.
    uint32_t done = 0;
    for (uint32_t r = 0; r < rows && rc == 0; ++r) {
      if (r > 0) rc = BindRow(c, r);
      if (rc == 0 && lobs)
        rc = db_BindLOBReturning(c, static_cast<uint16_t>(c->paramBindCount - c->resultDescCount), cur->params.get(), r);
      if (rc == 0) rc = RunOnce(c, 1, r + 1 == rows ? mode : OCI_DEFAULT, timed, deadline);
      if (rc == 0) count += ReadRowCount(c, &countKnown);
      if (rc == 0 && lobs) rc = db_LOBPutCells(c, cur->params.get(), r);
      if (rc == 0) done = r + 1;
    }
    // The rows before a failing one are told as done only where they stay:
    // a break takes every row back (below), and so does autocommit when
    // the rows write LOBs.
    bool rowsStay = rc != 0 && rc != E_S1008 && rc != E_S1T00 && !(lobs && commit && done > 0);
    if (!lobs && commit && rc != 0 && done > 0) {
      // One array stopped by a failing row keeps the rows before it,
      // committed by the same call, and a broken-off one keeps nothing: the
      // rows run one by one end alike at once, never left open (and their
      // locks held) for whatever the connection runs next.
      OCIError *errhp = c->conn->err->errhp;
      const bool keep = rc != E_S1008 && rc != E_S1T00;
      if (keep && !db_OciOk(OCITransCommit(c->conn->svc, errhp, OCI_DEFAULT))) {
        LOG(LOG_ERR, "DB_Execute: OCITransCommit() failed");
        ErrList_AppendOCI(OwnerErrs(c), c->conn->err);
        OCITransRollback(c->conn->svc, errhp, OCI_DEFAULT);
        count = 0;
        rowsStay = false;
      } else if (!keep) {
        OCITransRollback(c->conn->svc, errhp, OCI_DEFAULT);
        count = 0;
      }
    }
    if (lobs && commit) {
      if (rc == 0 && !db_OciOk(OCITransCommit(c->conn->svc, c->err->errhp, OCI_DEFAULT))) {
        LOG(LOG_ERR, "DB_Execute: OCITransCommit() failed");
        ErrList_PushOCI(OwnerErrs(c), c->err);
        rc = E_S1000;
      }
      // Autocommit never leaves a row whose LOB was not written for a later
      // commit to keep.
      if (rc != 0) OCITransRollback(c->conn->svc, c->conn->err->errhp, OCI_DEFAULT);
    }
    if (rowsStay) cur->paramRowsDone = static_cast<int32_t>(done);
  }
  EndExecution(c, rc, timed);
  cur->rowsAffected = countKnown ? static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count) : -1;
  if (rc != 0) return rc;
  c->state |= DBCURS_EXECUTED;
  return 0;
}

int32_t DB_Cancel(DB_Curs *c) {
  if (!c) return 0;
  OsQuickLock lock(c->lock);
  if (!LoadWord(&c->executing)) return 0;
  StoreWord(&c->cancelRequested, 1);
  // The polling loop sees the request and breaks off itself.
  if (LoadWord(&c->nonBlocking)) return 0;
  // The executing thread is inside an OCI call on the cursor's error handle
  // and owns the cursor's list: break and reset with an error handle of this
  // call's own, and leave its errors aside for that thread.
  void *errhp = nullptr;
  if (!db_OciOk(OCIHandleAlloc(c->conn->env, &errhp, OCI_HTYPE_ERROR, 0, nullptr))) {
    LOG(LOG_ERR, "DB_Cancel: Couldn't allocate OCI error handle.");
    ErrList_Append(&c->cancelErrs, ErrRec_New(E_S1001));
    return E_S1001;
  }
  OciErrWrap err{static_cast<OCIError *>(errhp), 1, c->conn->env, c->err->wide};
  int32_t rc = 0;
  sword b = OCIBreak(c->conn->svc, err.errhp);
  if (!db_OciOk(b)) {
    LOG(LOG_ERR, "Cancellation of statement execution failed (OCIBreak: %d)", static_cast<int>(b));
    if (b == OCI_ERROR) ErrList_AppendOCI(&c->cancelErrs, &err);
    rc = E_S1000;
  } else if (sword r = OCIReset(c->conn->svc, err.errhp); !db_OciOk(r)) {
    LOG(LOG_DEBUG, "OCIReset returned: %d", static_cast<int>(r));
    if (r == OCI_ERROR) ErrList_AppendOCI(&c->cancelErrs, &err);
    rc = E_S1000;
  }
  OCIHandleFree(errhp, OCI_HTYPE_ERROR);
  return rc;
}
