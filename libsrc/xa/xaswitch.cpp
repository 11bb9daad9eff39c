// The exported XA switch, its connections and its per-thread contexts.
#include "xa/xaswitch.h"

#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xa.h"

#include "odbc/connattr.h"
#include "odbc/dispatch.h"
#include "odbc/drvops.h"
#include "odbc/objects.h"
#include "odbc/odbcinst.h"
#include "odbc/trace.h"
#include "util/threadsafety.h"
#include "xa/xaw.h"

namespace {

constexpr size_t kInfoMax = 256;

}  // namespace

// ---- Names ---------------------------------------------------------------------------

const char *xa_code_name(int code) {
  switch (code) {
    case XA_OK: return "XA_OK";
    case XA_RDONLY: return "XA_RDONLY";
    case XA_RETRY: return "XA_RETRY";
    case XA_HEURMIX: return "XA_HEURMIX";
    case XA_HEURRB: return "XA_HEURRB";
    case XA_HEURCOM: return "XA_HEURCOM";
    case XA_HEURHAZ: return "XA_HEURHAZ";
    case XA_NOMIGRATE: return "XA_NOMIGRATE";
    case XA_RBROLLBACK: return "XA_RBROLLBACK";
    case XA_RBCOMMFAIL: return "XA_RBCOMMFAIL";
    case XA_RBDEADLOCK: return "XA_RBDEADLOCK";
    case XA_RBINTEGRITY: return "XA_RBINTEGRITY";
    case XA_RBPROTO: return "XA_RBPROTO";
    case XA_RBTIMEOUT: return "XA_RBTIMEOUT";
    case XA_RBTRANSIENT: return "XA_RBTRANSIENT";
    case XAER_ASYNC: return "XAER_ASYNC";
    case XAER_RMERR: return "XAER_RMERR";
    case XAER_NOTA: return "XAER_NOTA";
    case XAER_INVAL: return "XAER_INVAL";
    case XAER_PROTO: return "XAER_PROTO";
    case XAER_RMFAIL: return "XAER_RMFAIL";
    case XAER_DUPID: return "XAER_DUPID";
    case XAER_OUTSIDE: return "XAER_OUTSIDE";
    default: return "Unknown";
  }
}

// The front end's own parser reads the string, so a "DSN=" inside another
// item's value (a password, say) is never taken for the data source.
bool xa_info_dsn(const char *xaInfo, char out[256]) {
  // Out is cleared first, so a caller sees an empty name whenever false comes back, including for
  // a null string.
  out[0] = '\0';
  if (!xaInfo) return false;
  const char *pos = xaInfo;
  char *key = nullptr, *value = nullptr;
  bool quoted = false, found = false;
  // Only the first DSN item counts. The parser allocates key and value for every item, so both are
  // freed on each pass, matched or not.
  while (!found && ConnStrNextItem(&pos, &key, &value, &quoted, nullptr)) {
    if (key && std::strcmp(key, "DSN") == 0) {
      std::string v = value ? value : "";
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      // Cut to 255 characters so the copy and its terminator fit the 256-byte out.
      if (v.size() > 255) v.resize(255);
      std::memcpy(out, v.c_str(), v.size() + 1);
      found = true;
    }
    std::free(key);
    std::free(value);
  }
  return found;
}

// The data source's "XaInfo" value: empty when missing; false when too long.
bool xa_dsn_xainfo(const char *dsn, char *out, size_t size) {
  out[0] = '\0';
  char buf[256] = {};
  // An absent key yields the empty default, which the caller treats as a valid empty value.
  int len = OdbcInstGetPrivateProfileString(dsn, "XaInfo", "", buf, sizeof buf, "odbc.ini");
  if (len < 0) len = 0;
  // Fails when the value would not fit out with its terminator, or fills buf to 255 characters or
  // more. Example: with size 256, a length of 254 is copied and a length of 255 returns false.
  if (static_cast<size_t>(len) >= size || static_cast<size_t>(len) >= sizeof buf - 1) return false;
  std::memcpy(out, buf, static_cast<size_t>(len));
  out[len] = '\0';
  return true;
}

namespace {

// ---- The shared environment -------------------------------------------------------

Mutex g_envLock;
// One ODBC environment is shared by every XA connection of the process. g_envUsers counts its
// holders, and the handle lives while the count is above zero.
SQLHENV g_env KVD_GUARDED_BY(g_envLock) = nullptr;
int g_envUsers KVD_GUARDED_BY(g_envLock) = 0;

// Counts the caller as a holder before it allocates anything, so even a failed acquire needs a
// matching xa_env_release. The environment is set to ODBC 3 behaviour before any connection is
// allocated on it.
bool xa_env_acquire() {
  MutexLock g(g_envLock);
  ++g_envUsers;
  if (g_env) return true;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env))) {
    g_env = nullptr;
    return false;
  }
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    SQLFreeHandle(SQL_HANDLE_ENV, g_env);
    g_env = nullptr;
    return false;
  }
  return true;
}

// The shared environment of a connection that holds it (xa_env_acquire):
// no other thread frees it meanwhile.
SQLHENV xa_env_held() {
  MutexLock g(g_envLock);
  return g_env;
}

void xa_env_release() {
  MutexLock g(g_envLock);
  // Only the release that brings the count to zero frees the handle. A release with no holders
  // changes nothing.
  if (g_envUsers > 0 && --g_envUsers == 0 && g_env) {
    SQLFreeHandle(SQL_HANDLE_ENV, g_env);
    g_env = nullptr;
  }
}

// ---- Connections -----------------------------------------------------------------------

struct XaConn {
  SQLHDBC hdbc = nullptr;
  // The driver's record for hdbc, looked up after connecting. It is null before that and after
  // Release, and the verbs refuse a context whose record is null.
  Conn *conn = nullptr;
  // Set once this connection counts as a holder of the shared environment, so Release gives it
  // back exactly once.
  bool envHeld = false;

  bool Connect(const char *xaInfo) {
    // The caller must already hold the shared environment; xa_env_held only reads it under its
    // lock.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, xa_env_held(), &hdbc))) {
      hdbc = nullptr;
      return false;
    }
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    // The whole xa_info string is the connection string. NOPROMPT means no dialog can open under a
    // transaction manager.
    SQLRETURN rc = SQLDriverConnect(hdbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(xaInfo)), SQL_NTS,
                                    out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
      hdbc = nullptr;
      return false;
    }
    {
      HandleLockGuard lock;
      // The public handle is turned into the driver record under the handle-table lock. That
      // record carries the operation table and agent handle the verbs dispatch through.
      conn = static_cast<Conn *>(HandleTable_Lookup(&g_odbc.conns, HandleOf(hdbc)));
    }
    // These failures leave hdbc connected; the caller's Release disconnects and frees it.
    if (!conn) return false;
    if (!conn->cn_dtc) {
      TraceXA(0, "Agent does not support XA");
      return false;
    }
    return true;
  }

  // Disconnects and gives the environment back.
  void Release() {
    if (hdbc) {
      SQLDisconnect(hdbc);
      SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
      hdbc = nullptr;
      conn = nullptr;
    }
    if (envHeld) xa_env_release();
    envHeld = false;
  }
  // A null object and a zero agent handle while no connection is open.
  DrvObject *Drv() const { return conn ? &conn->drv : nullptr; }
  uint32_t AgentHandle() const { return conn ? conn->agentConn : 0; }
};

// ---- Contexts ------------------------------------------------------------------------

// One open XA connection of a thread: one per (thread, rmid). The contexts
// live in one process-wide list, each with its thread's id, rather than in
// thread-local storage, whose destructors would keep the library from being
// unloaded.
struct XaContext {
  // The opening thread's id. Every lookup compares it with the caller's, so a thread only ever
  // reaches its own connections.
  std::thread::id thread;
  int rmid;
  std::string xaInfo;     // whole: a close must match it exactly
  std::string agentInfo;  // the data source's XaInfo the agent was opened with
  XaConn conn;
};

// The lookups hand out raw pointers used after this lock is dropped. An entry is destroyed only by
// XaContext_Release, from xa_switch_close.
Mutex g_ctxLock;
std::vector<std::unique_ptr<XaContext>> g_contexts KVD_GUARDED_BY(g_ctxLock);  // oldest first

// A null xaInfo matches any string: open uses that to detect a repeated rmid, and the verbs use it
// to find the connection. Close passes its string, which must match exactly.
XaContext *XaContext_Find(int rmid, const char *xaInfo) {
  MutexLock g(g_ctxLock);
  const auto me = std::this_thread::get_id();
  for (auto &c : g_contexts)
    if (c->thread == me && c->rmid == rmid && (!xaInfo || c->xaInfo == xaInfo)) return c.get();
  return nullptr;
}

// The thread's latest context.
XaContext *XaContext_Current() {
  MutexLock g(g_ctxLock);
  const auto me = std::this_thread::get_id();
  // Walks from the newest entry, so with several rmids open the handle getters report the one
  // opened last.
  for (auto it = g_contexts.rbegin(); it != g_contexts.rend(); ++it)
    if ((*it)->thread == me) return it->get();
  return nullptr;
}

void XaContext_Add(std::unique_ptr<XaContext> ctx) {
  MutexLock g(g_ctxLock);
  // The id is stamped on the opening thread just before the entry becomes visible to lookups.
  ctx->thread = std::this_thread::get_id();
  g_contexts.push_back(std::move(ctx));
}

void XaContext_Release(XaContext *ctx) {
  MutexLock g(g_ctxLock);
  for (auto it = g_contexts.begin(); it != g_contexts.end(); ++it) {
    if (it->get() == ctx) {
      g_contexts.erase(it);
      return;
    }
  }
}

// Traces every switch result by name and passes it through unchanged.
int Result(int rc) {
  TraceXA(1, "Call returned: %s(%d)", xa_code_name(rc), rc);
  return rc;
}

// ---- Switch entries ----------------------------------------------------------------------

int xa_switch_open(char *xaInfo, int rmid, long flags) {
  char dsn[256];
  if (!xa_info_dsn(xaInfo, dsn)) {
    TraceXA(1, "xa_switch_open(***, %d, %lX)", rmid, flags);
    TraceXA(1, "xa_switch_open: invalid xaInfo string format");
    return Result(XAER_RMERR);
  }
  TraceXA(1, "xa_switch_open(%s, %d, %lX)", dsn, rmid, flags);
  // A repeated open of the same rmid on the same thread connects nothing. It answers XA_OK if the
  // string is identical, else XAER_PROTO.
  if (XaContext *old = XaContext_Find(rmid, nullptr))
    return Result(old->xaInfo == xaInfo ? XA_OK : XAER_PROTO);
  auto ctx = std::make_unique<XaContext>();
  ctx->rmid = rmid;
  ctx->xaInfo = xaInfo;
  // Set before the acquire, because xa_env_acquire counts the holder even when it fails, so
  // Release must give it back on that path too.
  ctx->conn.envHeld = true;
  if (!xa_env_acquire()) {
    ctx->conn.Release();
    return Result(XAER_RMERR);
  }
  char agentInfo[kInfoMax];
  // The connection is made with the caller's string, while the agent is opened with the data
  // source's XaInfo. If either step fails, Release undoes both.
  if (!ctx->conn.Connect(xaInfo) || !xa_dsn_xainfo(dsn, agentInfo, sizeof agentInfo)) {
    ctx->conn.Release();
    return Result(XAER_RMERR);
  }
  ctx->agentInfo = agentInfo;
  // The 1 is the threaded flag, so the worker layer gives this connection a thread of its own. The
  // context is published only after the agent has accepted the open.
  int rc = DrvCall<&DrvOps::DRV_XaOpen>(ctx->conn.Drv(), ctx->conn.AgentHandle(), 1, agentInfo, rmid,
                                       static_cast<int32_t>(flags));
  if (rc != XA_OK) {
    ctx->conn.Release();
    return Result(rc);
  }
  XaContext_Add(std::move(ctx));
  return Result(XA_OK);
}

int xa_switch_close(char *xaInfo, int rmid, long flags) {
  char dsn[256];
  if (!xa_info_dsn(xaInfo, dsn)) {
    TraceXA(1, "xa_switch_close(***, %d, %lX)", rmid, flags);
    TraceXA(1, "xa_switch_close: invalid xaInfo string format");
    return Result(XAER_RMERR);
  }
  TraceXA(1, "xa_switch_close(%s, %d, %lX)", dsn, rmid, flags);
  // Looked up with the full string, so a close whose string differs from the open's gets
  // XAER_RMERR.
  XaContext *ctx = XaContext_Find(rmid, xaInfo);
  if (!ctx || !ctx->conn.conn) return Result(XAER_RMERR);
  // The agent gets the string it was opened with, never the caller's, which
  // may carry a password.
  int rc = DrvCall<&DrvOps::DRV_XaClose>(ctx->conn.Drv(), ctx->conn.AgentHandle(), ctx->agentInfo.c_str(), rmid,
                                        static_cast<int32_t>(flags));
  // A refused close (a branch still works on the connection) changes
  // nothing: the connection stays open for the branch to end.
  if (rc == XAER_PROTO || rc == XAER_INVAL || rc == XAER_ASYNC) return Result(rc);
  // Any other result, success or failure, ends the context: disconnect, environment release, then
  // removal from the list.
  ctx->conn.Release();
  XaContext_Release(ctx);
  return Result(rc);
}

// Runs a call on the calling thread's connection of rmid; XAER_RMERR when
// the thread has opened none.
template <class F>
int Verb(int rmid, F &&call) {
  XaContext *ctx = XaContext_Find(rmid, nullptr);
  // The lambda runs only when this thread has an open connection for rmid; otherwise the result is
  // XAER_RMERR without any agent call.
  return Result(ctx && ctx->conn.conn ? call(ctx->conn) : XAER_RMERR);
}

// A verb on one branch: traced by its name, then the agent's slot.
template <auto Slot>
int XidVerb(const char *name, XID *xid, int rmid, long flags) {
  TraceXA(1, "%s(%p, %d, %lX)", name, static_cast<void *>(xid), rmid, flags);
  return Verb(rmid, [&](XaConn &c) {
    // DrvCall dispatches to the agent operation named by Slot, passing the branch id and the flags
    // narrowed to 32 bits.
    return DrvCall<Slot>(c.Drv(), c.AgentHandle(), xid, rmid, static_cast<int32_t>(flags));
  });
}

int xa_switch_start(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaStart>("xa_switch_start", xid, rmid, flags);
}
int xa_switch_end(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaEnd>("xa_switch_end", xid, rmid, flags);
}
int xa_switch_rollback(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaRollback>("xa_switch_rollback", xid, rmid, flags);
}
int xa_switch_prepare(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaPrepare>("xa_switch_prepare", xid, rmid, flags);
}
int xa_switch_commit(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaCommit>("xa_switch_commit", xid, rmid, flags);
}
int xa_switch_forget(XID *xid, int rmid, long flags) {
  return XidVerb<&DrvOps::DRV_XaForget>("xa_switch_forget", xid, rmid, flags);
}
int xa_switch_recover(XID *xids, long count, int rmid, long flags) {
  TraceXA(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid, flags);
  return Verb(rmid, [&](XaConn &c) {
    return DrvCall<&DrvOps::DRV_XaRecover>(c.Drv(), c.AgentHandle(), xids, static_cast<int32_t>(count), rmid,
                                           static_cast<int32_t>(flags));
  });
}
int xa_switch_complete(int *handle, int *retval, int rmid, long flags) {
  TraceXA(1, "xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid, flags);
  return Verb(rmid, [&](XaConn &c) {
    // A null handle pointer sends 0. The agent's result reaches the caller only when retval is
    // given.
    int32_t h = handle ? *handle : 0;
    int32_t result = 0;
    int rc = DrvCall<&DrvOps::DRV_XaComplete>(c.Drv(), c.AgentHandle(), &h, &result, rmid,
                                              static_cast<int32_t>(flags));
    if (retval) *retval = result;
    return rc;
  });
}

// ---- The record ----------------------------------------------------------------------------

xa_switch_t g_switch;
// g_switch is filled once; g_started records that init ran, so xa_switch_term can tell whether
// there is anything to end.
std::once_flag g_fillOnce;
std::atomic<bool> g_started{false};

// A transaction manager's call is a C boundary: an exception from below
// answers XAER_RMERR instead of unwinding into the manager; one from a call
// that would finish a branch answers XAER_RMFAIL, which claims nothing of
// the branch (it stays for the call to be made again).
template <auto F, int OnThrow = XAER_RMERR>
struct XaGuard;
// The partial specialization deduces F's parameter list, so call has exactly the entry's C
// signature and can be stored in the record.
template <class... A, int (*F)(A...), int OnThrow>
struct XaGuard<F, OnThrow> {
  static int call(A... a) noexcept {
    try {
      return F(a...);
    } catch (...) {
      return OnThrow;
    }
  }
};

void xa_switch_fill() {
  // Zeroing first leaves the name terminated, since the copy stops one byte short of the field.
  std::memset(&g_switch, 0, sizeof g_switch);
  std::strncpy(g_switch.name, "ZEZUZERU", sizeof g_switch.name - 1);
  g_switch.flags = TMNOFLAGS;
  g_switch.version = 0;
  g_switch.xa_open_entry = XaGuard<xa_switch_open>::call;
  g_switch.xa_close_entry = XaGuard<xa_switch_close>::call;
  g_switch.xa_start_entry = XaGuard<xa_switch_start>::call;
  g_switch.xa_end_entry = XaGuard<xa_switch_end>::call;
  g_switch.xa_rollback_entry = XaGuard<xa_switch_rollback, XAER_RMFAIL>::call;
  g_switch.xa_prepare_entry = XaGuard<xa_switch_prepare>::call;
  g_switch.xa_commit_entry = XaGuard<xa_switch_commit, XAER_RMFAIL>::call;
  g_switch.xa_recover_entry = XaGuard<xa_switch_recover>::call;
  g_switch.xa_forget_entry = XaGuard<xa_switch_forget, XAER_RMFAIL>::call;
  g_switch.xa_complete_entry = XaGuard<xa_switch_complete>::call;
}

// Shared by both handle getters: out is cleared first so a failure leaves it null, and pick takes
// the wanted handle from the thread's newest context.
SQLRETURN GetHandle(const char *what, void **out, void *(*pick)(XaContext *)) {
  TraceXA(1, "%s(%p)", what, static_cast<void *>(out));
  if (!out) return SQL_ERROR;
  *out = nullptr;
  XaContext *ctx = XaContext_Current();
  if (!ctx || !ctx->conn.conn) {
    TraceXA(1, "Call returned: %s(%d)", xa_code_name(-1), -1);
    return SQL_ERROR;
  }
  *out = pick(ctx);
  TraceXA(1, "Call returned: %s(%d)", "XA_OK", 0);
  return SQL_SUCCESS;
}

}  // namespace

int xa_switch_init() {
  // The outer flag opens the trace and marks the layer started once per process. The fill keeps
  // its own flag, shared with no other caller here.
  static std::once_flag once;
  std::call_once(once, [] {
    TraceOpen(TRACE_XA);
    std::call_once(g_fillOnce, xa_switch_fill);
    g_started.store(true);
  });
  return 0;
}

xa_switch_t *xa_switch_record() {
  xa_switch_init();
  return &g_switch;
}

void xa_switch_term() {
  // The exchange lets only the first term after init trace, close the trace and end the worker
  // layer; later calls return at once.
  if (!g_started.exchange(false)) return;
  TraceXA(0, "** normal end **");
  TraceClose(TRACE_XA);
  xaw_Term();
}

SQLRETURN xa_get_env(SQLHENV *out) {
  // The shared environment is read under its lock. It is the same for every context, so the
  // context itself is ignored.
  return GetHandle("SQLGetXaEnv", reinterpret_cast<void **>(out), [](XaContext *) -> void * {
    MutexLock g(g_envLock);
    return g_env;
  });
}

SQLRETURN xa_get_connect(SQLHDBC *out) {
  return GetHandle("SQLGetXaConnect", reinterpret_cast<void **>(out),
                   [](XaContext *ctx) -> void * { return ctx->conn.hdbc; });
}
