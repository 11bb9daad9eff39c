// Server attach, user sessions, transactions, break/reset and connection
// pools.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "oci_int.h"

namespace ocl {

namespace {

// Connection pools by name, for OCIServerAttach in OCI_CPOOL mode.
struct PoolRegistry {
  // Guards both the map and next.
  std::mutex mu;
  // Keyed by the generated pool name. The registry points at pool handles but does not delete
  // them.
  std::map<std::string, CPool*> pools;
  // Serial source for pool names and for the ordering in ocilite_test_pools. It is only
  // incremented while mu is held.
  unsigned next = 1;
};

// Never destroyed: a process may exit with sessions and servers still
// open, and the driver's detach, which runs after the static destructors of
// this library, still ends them through the registry.
PoolRegistry& pools() {
  static PoolRegistry& r = *new PoolRegistry;
  return r;
}

// A null pointer gives an empty string, and a negative length means the text is NUL-terminated.
// Otherwise exactly len bytes are taken, embedded NULs included.
std::string text_arg(const OraText* p, sb4 len) {
  if (!p) return {};
  if (len < 0) return reinterpret_cast<const char*>(p);
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

// Break callback given to be_open with the session as context. It reads the flag that OCIBreak
// raises.
bool session_break(void* ctx) { return static_cast<Session*>(ctx)->brk.load(); }

// The table columns a translation asks for, read on the connection the
// session has at the time (a pooled session between calls has none).
int session_table_columns(void* ctx, const std::string& schema, const std::string& table,
                          std::vector<std::pair<std::string, std::string>>* out) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_table_columns(s->conn, schema, table, out);
}

int session_column_default(void* ctx, const std::string& schema, const std::string& table, const std::string& column,
                           std::string* out) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_column_default(s->conn, schema, table, column, out);
}

// Like the other catalog callbacks here, it answers -1 when the session currently holds no
// connection.
int session_privileges(void* ctx, const std::string& user, const std::string& owner, const std::string& object) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_privileges(s->conn, user, owner, object);
}

int session_object_kind(void* ctx, const std::string& owner, const std::string& name) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_object_kind(s->conn, owner, name);
}

int session_table_exists(void* ctx, const std::string& owner, const char* table) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_table_exists(s->conn, owner, table);
}

int session_system_privilege(void* ctx, const std::string& user, const char* privilege) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_sys_priv_held(s->conn, user, privilege);
}

int session_user_exists(void* ctx, const std::string& user) {
  auto* s = static_cast<Session*>(ctx);
  if (!s->conn) return -1;
  return be_user_exists(s->conn, user);
}

// Output is cleared first, so with no connection the caller simply sees an empty list, as there is
// no status to return.
void session_view_types(void* ctx, const std::string& schema, const std::string& view,
                        std::vector<std::pair<std::string, DlColType>>* out) {
  auto* s = static_cast<Session*>(ctx);
  out->clear();
  if (s->conn) be_view_types(s->conn, schema, view, out);
}

int session_cross_view(void* ctx, const std::string& owner, const std::string& view, DlSession::CrossView* out) {
  auto* s = static_cast<Session*>(ctx);
  return s->conn ? be_cross_view(s->conn, owner, view, out) : -1;
}

// The registry lock covers only the lookup, and the pointer is used after it is released.
CPool* find_pool(const std::string& name) {
  PoolRegistry& r = pools();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.pools.find(name);
  return it == r.pools.end() ? nullptr : it->second;
}

}  // namespace

// Nothing to do for an unpooled session or one that already holds a slot. With busy 2, open 2, max
// 5 and incr 2, open grows to 4 (peak 4) and the slot is taken. Once open reaches max, a nowait
// pool fails with 24401 and any other pool waits.
bool pool_borrow(Session* s, Error* e) {
  if (s->pool.empty() || s->holds) return true;
  CPool* p = find_pool(s->pool);
  // With the pool gone, the session proceeds without counting against any limit.
  if (!p) return true;  // destroyed under its sessions: they keep working
  std::unique_lock<std::mutex> g(p->mu);
  for (;;) {
    if (p->busy < p->open) break;
    if (p->open < p->max) {
      // An increment of 0 still grows the pool by one, and growth is capped at max.
      p->open = std::min(p->max, p->open + std::max<ub4>(p->incr, 1));
      p->peak = std::max(p->peak, p->open);
      break;
    }
    if (p->nowait) {
      err_set(e, 24401);
      return false;
    }
    // Waits for pool_settle to notify. The loop re-checks the counts after every wakeup.
    p->freed.wait(g);
  }
  ++p->busy;
  s->holds = true;
  return true;
}

// Without force, the slot stays held while a transaction or an open cursor still needs the
// connection. The busy count never drops below zero, and one waiting borrower is woken.
void pool_settle(Session* s, bool force) {
  if (!s->holds) return;
  if (!force && ((s->conn && be_in_transaction(s->conn)) || session_has_open_cursor(s))) return;
  s->holds = false;
  if (CPool* p = find_pool(s->pool)) {
    std::lock_guard<std::mutex> g(p->mu);
    if (p->busy) --p->busy;
    p->freed.notify_one();
  }
}

// The entry is erased only if it still points at this handle, and only for a pool that was created
// and not already destroyed.
CPool::~CPool() {
  if (!created) return;
  PoolRegistry& r = pools();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.pools.find(name);
  if (it != r.pools.end() && it->second == this) r.pools.erase(it);
}

// Clears the session's pointer back to this server only if that session is alive and still refers
// here. A pooled attach gives back the user count taken in OCIServerAttach.
Server::~Server() {
  if (Session* s = session.load(); s && is_live(s) && s->server == this) s->server = nullptr;
  if (attached && !pool.empty()) {
    PoolRegistry& r = pools();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.pools.find(pool);
    if (it != r.pools.end()) it->second->users.fetch_sub(1);
  }
}

namespace {

// Ends a session: its statements lose their compiled SQL, cached statements
// are freed, its open transaction is rolled back and the connection closes.
void session_end(Session* s) {
  // Does nothing for a session not begun, so the destructor after OCISessionEnd is harmless.
  if (!s->begun) return;
  {
    // call_mu is held for the teardown, so no call on this session runs while its connection is
    // closed.
    std::lock_guard<std::recursive_mutex> g(s->call_mu);
    be_values_close(s->conn);  // LOB reads left part way end with the session
    // Forced, so the pool slot is returned even with a transaction still open.
    pool_settle(s, true);
    // The cache is emptied before its statements are freed, and each statement's link to its owner
    // is cleared before deletion.
    std::vector<Stmt*> cached(s->cache.begin(), s->cache.end());
    s->cache.clear();
    for (Stmt* st : cached) {
      st->cache_owner = nullptr;
      env_release(st);
      delete st;
    }
    // A copy is iterated, so the loop is not disturbed if stmt_uncompile changes compiled.
    std::vector<Stmt*> live(s->compiled.begin(), s->compiled.end());
    for (Stmt* st : live) stmt_uncompile(st);
    // After its statements: a query still open would take the rest of its
    // rows aside before the rollback, only to be dropped.
    DlError ignored;
    // A rollback failure is ignored: the session ends either way.
    be_rollback(s->conn, &ignored);
    be_close(s->conn);
    s->conn = nullptr;
    s->begun = false;
  }
  if (s->server) {
    Session* expected = s;
    // The server's session is cleared only if it still names this session, not a later one.
    s->server->session.compare_exchange_strong(expected, nullptr);
  }
  if (s->env) {
    std::lock_guard<std::mutex> g(s->env->mu);
    auto& v = s->env->sessions;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
  }
  s->server = nullptr;
}

}  // namespace

Session::~Session() { session_end(this); }

// Opens one more connection for the logged-on user with the session's settings and break callback.
// Error 1012 is returned when the session is not begun or has no server.
int session_conn_open(Session* s, BeConn** out, DlError* err) {
  *out = nullptr;
  if (!s->begun || !s->server) return dl_set_error(err, 1012);
  return be_open(s->server->dir, s->user, &s->dl, session_break, s, out, err, nullptr, s->read_only);
}

// Switching to a different connection uncompiles every compiled statement first. Passing the
// current connection changes nothing.
void session_use_conn(Session* s, BeConn* c) {
  std::lock_guard<std::recursive_mutex> g(s->call_mu);
  if (s->conn == c) return;
  std::vector<Stmt*> live(s->compiled.begin(), s->compiled.end());
  for (Stmt* st : live) stmt_uncompile(st);
  s->conn = c;
}

// Inside an XA branch, only calls that end a transaction are refused, with 2089. With an XA logon,
// only calls that open work are refused, with 24776. Everything else gets 0.
int xa_refusal(const Session* s, bool ends_transaction, bool opens_work) {
  if (s->xa_branch) return ends_transaction ? 2089 : 0;
  return s->xa_logon && opens_work ? 24776 : 0;
}

// Returns null unless the context has a live session that has begun.
Session* svc_session(SvcCtx* svc) {
  if (!svc || !svc->session || !is_live(svc->session) || !svc->session->begun) return nullptr;
  return svc->session;
}

}  // namespace ocl

using namespace ocl;

// ---- Server ----------------------------------------------------------------------

// The connect identifier names no database: Oracle's error, with the
// directory that was tried, so that a user can tell a typing error in the
// data source from a database never created. With no identifier at all (a
// data source whose SQLNETConnect is missing or misspelt) the default was
// tried, which the user may never have heard of: say so.
//
// An Oracle server's connect identifier (//host:port/service, host:port/...,
// a (DESCRIPTION=...)) cannot be a directory to make: this build has no
// client to reach a server. A plain name was looked up under $OCILITE_ROOT
// too, which is where the advice puts it.
static bool server_identifier(const std::string& id) {
  // Callers pass a non-empty id. "//h:1521/s", "(DESCRIPTION=...)" and "db:1521" count as server
  // identifiers, while "/data/db", "./db" and "db:x" do not.
  if (id.rfind("//", 0) == 0 || id[0] == '(') return true;
  if (id[0] == '/' || id[0] == '.' || id[0] == '~') return false;
  const size_t colon = id.find(':');
  return colon != std::string::npos && colon + 1 < id.size() &&
         std::isdigit(static_cast<unsigned char>(id[colon + 1])) != 0;
}

// Starts from the backend's reason and replaces it with advice for server identifiers or for
// $OCILITE_ROOT. A blank link then gets the default database prefixed to the reason.
static sword unresolved(Error* e, const std::string& link, const std::string& dir) {
  std::string why = be_database_missing(dir);
  // The identifier is the link with surrounding whitespace trimmed.
  const size_t from = link.find_first_not_of(" \t\r\n\f\v");
  const std::string id =
      from == std::string::npos ? "" : link.substr(from, link.find_last_not_of(" \t\r\n\f\v") + 1 - from);
  const char* root = std::getenv("OCILITE_ROOT");
  if (!id.empty() && server_identifier(id)) {
    why = id + " is an Oracle server's connect identifier, and this build of the drivers has no Oracle client: "
               "it opens only databases of the embedded default, which are directories (ocilite-admin create DIR "
               "makes one); build against an Oracle client (-DKVD_USE_REAL_OCI=ON) to reach a server";
  } else if (!id.empty() && root && *root && id[0] != '/' && id[0] != '~' && dir == id && access(id.c_str(), F_OK) != 0) {
    // Avoids a doubled slash: root "/srv/" or "/srv" with id "db" both give "/srv/db".
    const std::string under = std::string(root) + (root[std::strlen(root) - 1] == '/' ? "" : "/") + id;
    why = "no database directory " + id + " here, nor " + under + " under $OCILITE_ROOT (make it with: ocilite-admin create " +
          under + ")";
  }
  if (link.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    const auto def = be_default_database();
    why = "no connect identifier was given (the data source has no SQLNETConnect), so the default database " +
          def.first + " (" + def.second + ") was used: " + why;
  }
  return err_set_text(e, 12154, ora_text(12154) + ": " + why);
}

OCI_EXPORT sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink,
                                 sb4 dblink_len, ub4 mode) try {
  Server* srv = as<Server>(srvhp, OCI_HTYPE_SERVER);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!srv || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  // f may carry a warning from fault injection, which is then returned on success.
  sword f = fault_check(OCILITE_T_ATTACH, e);
  if (f == OCI_ERROR) return f;
  if (!fault_slow(OCILITE_T_ATTACH, nullptr, e)) return OCI_ERROR;
  // 24309: this handle is already attached.
  if (srv->attached) return err_set(e, 24309);
  std::string link = text_arg(dblink, dblink_len);
  std::string dir;
  // In pool mode the link is a pool name, and its user count is taken under the registry lock. An
  // unknown name fails with 12154 and leaves srv untouched.
  if (mode & OCI_CPOOL) {
    PoolRegistry& r = pools();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.pools.find(link);
    if (it == r.pools.end()) return err_set(e, 12154);
    dir = it->second->dir;
    it->second->users.fetch_add(1);
    srv->pool = link;
  } else {
    dir = be_resolve_database(link);
    if (!be_database_exists(dir)) return unresolved(e, link, dir);
  }
  srv->dblink = link;
  srv->dir = dir;
  srv->attached = true;
  return f;
} OCI_CATCH(errhp)

static sword server_detach_work(OCIServer* srvhp, OCIError* errhp, ub4 mode) {
  Server* srv = as<Server>(srvhp, OCI_HTYPE_SERVER);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!srv || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  // 3114 when the handle is not attached.
  if (!srv->attached) return err_set(e, 3114);
  // The pool's user count is given back here, and the pool name is cleared. Since attached becomes
  // false, ~Server cannot give it back a second time.
  if (!srv->pool.empty()) {
    PoolRegistry& r = pools();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.pools.find(srv->pool);
    if (it != r.pools.end()) it->second->users.fetch_sub(1);
    srv->pool.clear();
  }
  srv->attached = false;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 mode) try {
  return with_fault(OCILITE_T_SERVER_DETACH, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return server_detach_work(srvhp, errhp, mode);
  });
} OCI_CATCH(errhp)

OCI_EXPORT sword OCIServerVersion(void* hndlp, OCIError* errhp, OraText* bufp, ub4 bufsz,
                                  ub1 hndltype) try {
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!e) return OCI_INVALID_HANDLE;
  Server* srv = nullptr;
  // Accepts a service context, which stands for its server, or a server handle. Any other handle
  // type is invalid.
  if (hndltype == OCI_HTYPE_SVCCTX) {
    SvcCtx* svc = as<SvcCtx>(hndlp, OCI_HTYPE_SVCCTX);
    if (!svc) return OCI_INVALID_HANDLE;
    srv = svc->server;
  } else if (hndltype == OCI_HTYPE_SERVER) {
    srv = as<Server>(hndlp, OCI_HTYPE_SERVER);
    if (!srv) return OCI_INVALID_HANDLE;
  } else {
    return OCI_INVALID_HANDLE;
  }
  err_clear(e);
  sword f = fault_check(OCILITE_T_SERVER_VERSION, e);
  if (f == OCI_ERROR) return f;
  if (!srv || !is_live(srv) || !srv->attached) return err_set(e, 3114);
  static const char kVersion[] =
      "Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production\n"
      "ocilite: embedded SQLite stand-in";
  // The text is cut to bufsz-1 bytes plus a NUL, so bufsz 10 yields nine characters. A null buffer
  // or a size of 0 writes nothing.
  if (bufp && bufsz) {
    size_t n = std::min<size_t>(sizeof kVersion - 1, bufsz - 1);
    std::memcpy(bufp, kVersion, n);
    bufp[n] = '\0';
  }
  return f;
} OCI_CATCH(errhp)

// ---- Sessions --------------------------------------------------------------------

OCI_EXPORT sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt,
                                 ub4 mode) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Session* s = as<Session>(usrhp, OCI_HTYPE_SESSION);
  if (!svc || !e || !s) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_SESSION_BEGIN, e);
  if (f == OCI_ERROR) return f;
  if (!fault_slow(OCILITE_T_SESSION_BEGIN, nullptr, e)) return OCI_ERROR;
  Server* srv = svc->server;
  // 24327: the service context has no attached server.
  if (!srv || !is_live(srv) || !srv->attached) return err_set(e, 24327);
  if (s->begun) return err_set(e, 24313);
  if (credt != OCI_CRED_RDBMS) return err_set(e, 1017);  // no external authentication here
  // OCI_STMT_CACHE and OCI_MIGRATE are the only modes accepted.
  if (mode & ~(OCI_STMT_CACHE | OCI_MIGRATE)) return err_set(e, 24300);

  std::string user = s->user_attr;
  std::string password = s->password_attr;
  if (user.empty()) return err_set(e, 1017);
  int flags = 0;
  DlError d;
  std::vector<BeUser> users;  // read with the check: the catalog is opened once per logon
  // The users read during the check are handed to be_open below.
  if (be_check_logon(srv->dir, user, password, &flags, &d, &users, s->read_only)) return err_from(e, d);
  if (flags & OCILITE_USER_LOCKED) return err_set(e, 28000);
  if (flags & OCILITE_USER_EXPIRED) return err_set(e, 28001);

  // A pooled logon needs one of the pool's connections for its own call.
  s->pool = srv->pool;
  s->holds = false;
  if (!pool_borrow(s, e)) return OCI_ERROR;
  BeConn* conn = nullptr;
  int opened = 0;
  // If reserving space or opening throws, the borrowed pool slot is returned before the exception
  // propagates.
  try {
    s->dl = DlSession{};  // a session handle used again starts with fresh settings
    {
      // Room in the environment's list is made before a connection is
      // held: adding the session at the end cannot run out of memory.
      std::lock_guard<std::mutex> g(s->env->mu);
      s->env->sessions.reserve(s->env->sessions.size() + 1);
    }
    opened = be_open(srv->dir, user, &s->dl, session_break, s, &conn, &d, &users, s->read_only);
  } catch (...) {
    pool_settle(s, true);
    throw;
  }
  // A non-zero result from be_open is a failure, and the slot goes back to the pool.
  if (opened) {
    pool_settle(s, true);
    return err_from(e, d);
  }
  s->fo_dead = false;
  s->fo_txn_lost = false;
  // The translator's catalog questions are answered through this session's current connection.
  s->dl.table_columns = session_table_columns;
  s->dl.table_columns_ctx = s;
  s->dl.column_default = session_column_default;
  s->dl.privileges = session_privileges;
  s->dl.object_kind = session_object_kind;
  s->dl.table_exists = session_table_exists;
  s->dl.system_privilege = session_system_privilege;
  s->dl.user_exists = session_user_exists;
  s->dl.view_types = session_view_types;
  s->dl.cross_view = session_cross_view;
  s->conn = conn;
  try {
    s->user = s->dl.user;
  } catch (...) {  // out of memory: the connection goes back unused
    s->conn = nullptr;
    be_close(conn);
    pool_settle(s, true);
    throw;
  }
  s->server = srv;
  s->begun = true;
  // Not forced: a fresh session with no transaction or cursor gives its pool slot back
  // immediately.
  pool_settle(s);
  s->cache_on = (mode & OCI_STMT_CACHE) != 0;
  if (svc->cache_size) s->cache_size = svc->cache_size;
  // The server always records the latest session, while the service context keeps its first one.
  srv->session = s;
  if (!svc->session) svc->session = s;
  {
    std::lock_guard<std::mutex> g(s->env->mu);
    s->env->sessions.push_back(s);
  }
  // An expired password still in grace logs on with warning 28002 instead of success.
  if (flags & OCILITE_USER_EXPIRE_GRACE) f = warn_set(e, 28002, "7");
  return f;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e) return OCI_INVALID_HANDLE;
  // A null session handle ends the service context's own session.
  Session* s = usrhp ? as<Session>(usrhp, OCI_HTYPE_SESSION) : svc->session;
  if (!s || !is_live(s)) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_SESSION_END, e);
  if (f == OCI_ERROR) return f;
  // 1012: the session is not logged on.
  if (!s->begun) return err_set(e, 1012);
  session_end(s);
  return f;
} OCI_CATCH(errhp)

static sword ping_work(OCISvcCtx* svchp, OCIError* errhp, ub4 mode) {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  // Only the local state is checked: 3114 when no live, begun session is reachable.
  if (!svc_session(svc)) return err_set(e, 3114);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIPing(OCISvcCtx* svchp, OCIError* errhp, ub4 mode) try {
  return with_fault(OCILITE_T_PING, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return ping_work(svchp, errhp, mode);
  });
} OCI_CATCH(errhp)

// ---- Break and reset ---------------------------------------------------------------

namespace {
// For a server handle, the target is the session most recently begun on it.
Session* break_target(void* hndlp) {
  if (SvcCtx* svc = as<SvcCtx>(hndlp, OCI_HTYPE_SVCCTX)) return svc_session(svc);
  if (Server* srv = as<Server>(hndlp, OCI_HTYPE_SERVER)) return srv->session.load();
  return nullptr;
}
}  // namespace

// OCIBreak may come from another thread while a call runs: it only raises the
// session's break flag, which the running statement and its lock waits check.
OCI_EXPORT sword OCIBreak(void* hndlp, OCIError* errhp) try {
  if (!as<SvcCtx>(hndlp, OCI_HTYPE_SVCCTX) && !as<Server>(hndlp, OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!e) return OCI_INVALID_HANDLE;
  // Under fault injection the break reports 3113 as a lost connection.
  if (fault_check(OCILITE_T_BREAK, nullptr) == OCI_ERROR) return err_set(e, 3113);
  Session* s = break_target(hndlp);
  // The flag is raised only while a call is active, so a break with nothing running leaves no
  // stale flag behind.
  if (s && s->active.load() > 0) s->brk.store(true);
  return OCI_SUCCESS;
} OCI_CATCH(errhp)

// Waits until the broken-off call has ended (a statement running on its own
// thread in non-blocking mode is collected and dropped), then clears the break.
OCI_EXPORT sword OCIReset(void* hndlp, OCIError* errhp) try {
  if (!as<SvcCtx>(hndlp, OCI_HTYPE_SVCCTX) && !as<Server>(hndlp, OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!e) return OCI_INVALID_HANDLE;
  if (fault_check(OCILITE_T_RESET, nullptr) == OCI_ERROR) return err_set(e, 3113);
  Session* s = break_target(hndlp);
  if (!s) return OCI_SUCCESS;
  // The broken-off call (blocking, on another thread) returns on its own once
  // it sees the break; wait for that before the break is cleared.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s->active.load() > 0 && s->brk.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Jobs are taken out under job_mu and joined after it is released.
  std::vector<Stmt*> stmts;
  {
    std::lock_guard<std::mutex> g(s->job_mu);
    stmts.assign(s->jobs.begin(), s->jobs.end());
    s->jobs.clear();
  }
  for (Stmt* st : stmts) {
    if (st->job) {
      if (st->job->th.joinable()) st->job->th.join();
      st->job.reset();
    }
  }
  // Cleared last, after every job has been collected.
  s->brk.store(false);
  return OCI_SUCCESS;
} OCI_CATCH(errhp)

// ---- Transactions ------------------------------------------------------------------

OCI_EXPORT sword OCITransStart(OCISvcCtx* svchp, OCIError* errhp, uword timeout, ub4 flags) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_TRANS_START, e);
  if (f == OCI_ERROR) return f;
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  // Joining or resuming a global transaction is refused with 3001.
  if (flags & (OCI_TRANS_JOIN | OCI_TRANS_RESUME)) return err_set(e, 3001);
  CallScope call(s);
  DlError d;
  if (be_begin(s->conn, &d)) return err_from(e, d);
  return f;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4 flags) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_COMMIT, e);
  if (f == OCI_ERROR) return f;
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  // Commit checks run in order: failover, call scope, pool slot, injected delay, then XA refusal.
  // Only then does the backend commit.
  if (failover_check(OCILITE_T_COMMIT, svc, s->server, e) != OCI_SUCCESS) return OCI_ERROR;
  CallScope call(s);
  PoolUse use(s, e);
  if (!use.ok) return OCI_ERROR;
  if (!fault_slow(OCILITE_T_COMMIT, s, e)) return OCI_ERROR;
  if (int refused = xa_refusal(s, true, false)) return err_set(e, refused);
  DlError d;
  if (be_commit(s->conn, &d)) return err_from(e, d);
  return f;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4 flags) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_ROLLBACK, e);
  if (f == OCI_ERROR) return f;
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  if (failover_check(OCILITE_T_ROLLBACK, svc, s->server, e) != OCI_SUCCESS) return OCI_ERROR;
  CallScope call(s);
  PoolUse use(s, e);
  if (!use.ok) return OCI_ERROR;
  // The same as commit, but with no injected delay before the XA check.
  if (int refused = xa_refusal(s, true, false)) return err_set(e, refused);
  DlError d;
  if (be_rollback(s->conn, &d)) return err_from(e, d);
  return f;
} OCI_CATCH(errhp)

// ---- Connection pools -------------------------------------------------------------

OCI_EXPORT sword OCIConnectionPoolCreate(OCIEnv* envhp, OCIError* errhp, OCICPool* poolhp,
                                         OraText** poolName, sb4* poolNameLen,
                                         const OraText* dblink, sb4 dblinkLen, ub4 connMin,
                                         ub4 connMax, ub4 connIncr, const OraText* poolUserName,
                                         sb4 poolUserLen, const OraText* poolPassword,
                                         sb4 poolPassLen, ub4 mode) try {
  Env* env = as<Env>(envhp, OCI_HTYPE_ENV);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  CPool* p = as<CPool>(poolhp, OCI_HTYPE_CPOOL);
  if (!env || !e || !p) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_CPOOL_CREATE, e);
  if (f == OCI_ERROR) return f;
  // 24328: max is zero or below min.
  if (connMax < connMin || connMax == 0) return err_set(e, 24328);
  std::string link = text_arg(dblink, dblinkLen);
  std::string dir = be_resolve_database(link);
  if (!be_database_exists(dir)) return unresolved(e, link, dir);
  std::string user = text_arg(poolUserName, poolUserLen);
  std::string password = text_arg(poolPassword, poolPassLen);
  // Pool credentials are checked only when a pool user is given.
  if (!user.empty()) {
    int flags = 0;
    DlError d;
    if (be_check_logon(dir, user, password, &flags, &d)) return err_from(e, d);
  }
  PoolRegistry& r = pools();
  std::lock_guard<std::mutex> g(r.mu);
  // A name and serial are assigned only on first creation. Calling again on the same handle
  // reconfigures it without renaming it or resetting its counts.
  if (!p->created) {
    p->serial = r.next;
    p->name = "OCILITE_CPOOL_" + std::to_string(r.next++);
    r.pools[p->name] = p;
    p->created = true;
    std::lock_guard<std::mutex> pg(p->mu);
    p->open = p->peak = connMin;  // opened at creation
    p->busy = 0;
  }
  p->dblink = link;
  p->dir = dir;
  p->user = user;
  p->password = password;
  p->min = connMin;
  p->max = connMax;
  p->incr = connIncr;
  // The returned name points into the handle's own string.
  if (poolName) *poolName = reinterpret_cast<OraText*>(p->name.data());
  if (poolNameLen) *poolNameLen = static_cast<sb4>(p->name.size());
  return f;
} OCI_CATCH(errhp)

static sword connection_pool_destroy_work(OCICPool* poolhp, OCIError* errhp, ub4 mode) {
  CPool* p = as<CPool>(poolhp, OCI_HTYPE_CPOOL);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!p || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  // 24400: the pool was never created or is already destroyed.
  if (!p->created) return err_set(e, 24400);
  PoolRegistry& r = pools();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.pools.find(p->name);
  if (it != r.pools.end() && it->second == p) r.pools.erase(it);
  // Sessions still using this pool keep working, since pool_borrow finds no pool. ~CPool then
  // leaves the registry alone.
  p->created = false;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIConnectionPoolDestroy(OCICPool* poolhp, OCIError* errhp, ub4 mode) try {
  return with_fault(OCILITE_T_CPOOL_DESTROY, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return connection_pool_destroy_work(poolhp, errhp, mode);
  });
} OCI_CATCH(errhp)

extern "C" __attribute__((visibility("default"))) int ocilite_test_pools(struct ocilite_pool_info* out, int max) {
  PoolRegistry& r = pools();
  std::lock_guard<std::mutex> g(r.mu);
  std::vector<CPool*> live;
  for (auto& [name, p] : r.pools) live.push_back(p);
  std::sort(live.begin(), live.end(), [](const CPool* a, const CPool* b) { return a->serial < b->serial; });
  for (size_t i = 0; i < live.size() && static_cast<int>(i) < max; ++i) {
    CPool* p = live[i];
    std::lock_guard<std::mutex> pg(p->mu);
    out[i] = {p->min, p->max, p->incr, p->nowait, p->open, p->busy, p->peak, p->users.load()};
  }
  return static_cast<int>(live.size());
}
