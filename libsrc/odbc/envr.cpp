// Environments, handle allocation and freeing, environment attributes.
#include "odbc/envr.h"

#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <type_traits>

#include "odbc/conn.h"
#include "odbc/desc.h"
#include "odbc/dispatch_child.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"

// Creates and destroys the driver's environments and serves the allocate and free entry points for
// all four handle kinds, along with the environment attribute calls. Every allocation takes the
// same path: check the output slot, write zero to it, build the object, then Publish registers it
// in the matching table of g_odbc and writes out its handle; if registration fails, the new object
// is torn down again. Environments sit on g_envrList, newest first, and that list and the
// environment calls are guarded by g_handleLock. Freeing an environment first takes the busy slot
// of each of its connections, so a connection with a call in progress makes the free fail with
// S1010 and nothing is closed. Errors go into the pending code of whichever object can carry the
// diagnostic.
constinit EnvrList g_envrList{};

namespace {

// It is not in kEnvAttrs, so a set of it is ignored; only odbc_GetEnvAttr answers it.
constexpr int32_t kAttrUnknown1056 = 1056;  // answered with the constant 2

// The environment attributes kept in the environment: the field and the
// values a set takes (others are ignored without an error).
struct EnvAttr {
  int32_t attr;
  // Member pointer to the Envr field that stores the attribute, so one table serves both get and
  // set.
  int32_t Envr::*field;
  // Inclusive bounds checked by odbc_SetEnvAttr; a value outside them leaves the field unchanged
  // and the call still succeeds.
  int32_t lowest, highest;
};

// With the standard values SQL_OV_ODBC2 = 2 and SQL_OV_ODBC3 = 3, setting SQL_ATTR_ODBC_VERSION to
// 3 is stored, but setting SQL_ATTR_CONNECTION_POOLING to 5 fails the 0..2 check and is dropped.
constexpr EnvAttr kEnvAttrs[] = {
    {SQL_ATTR_ODBC_VERSION, &Envr::odbcVersion, SQL_OV_ODBC2, SQL_OV_ODBC3},
    {SQL_ATTR_CONNECTION_POOLING, &Envr::connPooling, 0, 2},
    {SQL_ATTR_CP_MATCH, &Envr::cpMatch, 0, 1},
    {SQL_ATTR_OUTPUT_NTS, &Envr::outputNts, 0, 1},
};

// Linear search; nullptr means the attribute is not kept here, and both callers then skip the
// field.
const EnvAttr *FindEnvAttr(int32_t attr) {
  for (const EnvAttr &a : kEnvAttrs)
    if (a.attr == attr) return &a;
  return nullptr;
}

// The output handle slot receives the 32-bit value zero-extended.
void PutHandle(void *out, HandleValue h) {
  *static_cast<SQLHANDLE *>(out) = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(h));
}

// Registers a new object in its handle table and hands its handle out.
// Returns 0, or the table's code; the caller then discards the object.
template <class T>
int Publish(HandleTable *table, T *obj, void *out) {
  HandleValue h;
  // On a nonzero code nothing is published and the output slot keeps the zero the caller wrote.
  if (int code = HandleTable_Add(table, &h, obj)) return code;
  // Statements record their handle through StmtHandleStore, while the other kinds have a plain
  // handle member.
  if constexpr (std::is_same_v<T, Stmt>)
    StmtHandleStore(obj, h);
  else
    obj->handle = h;
  // The handle reaches the application only after registration has succeeded.
  PutHandle(out, h);
  return 0;
}

// The environment calls run inside the handle-table lock (dispatch.h).
SQLRETURN AllocEnvCommon(const ApiArgs &args, int32_t version) KVD_REQUIRES(g_handleLock) {
  void *out = args.ptr(0);
  // No object exists yet to hold a diagnostic, so this is a bare SQL_ERROR.
  if (!out) return SQL_ERROR;
  // Zeroed first, so every later failure leaves a null handle for the caller.
  PutHandle(out, 0);
  Envr *env = EnvrNew();
  if (!env) return SQL_ERROR;
  // This overrides the ODBC 2 default from EnvrNew: odbc_AllocEnv passes 2 and
  // odbc_AllocHandle_Env passes 3.
  env->odbcVersion = version;
  // EnvrCloseConns acts only on an open environment, so an environment must be opened before its
  // connections can be cleaned up.
  EnvrOpen(env);
  if (Publish(&g_odbc.envs, env, out) != 0) {
    // No object is left to carry a diagnostic.
    EnvrDelete(env);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

// The start of a statement or descriptor allocation: the output slot must
// be there (it holds zero until the handle is known) and the connection open.
bool ConnChildAllowed(Conn *conn, void *out) {
  if (!out) {
    conn->pending = E_S1009;
    return false;
  }
  PutHandle(out, 0);
  if (conn->state != CONN_CONNECTED) {
    conn->pending = E_08003;
    return false;
  }
  return true;
}

SQLRETURN AllocConnCommon(Envr *env, const ApiArgs &args) KVD_REQUIRES(g_handleLock) {
  void *out = args.ptr(0);
  if (!out) {
    // Here the environment exists, so the S1009 for a missing output slot goes onto it.
    env->pending = E_S1009;
    return SQL_ERROR;
  }
  PutHandle(out, 0);
  Conn *conn = ConnNew(env);
  if (!conn) return SQL_ERROR;
  // ConnClose, ConnDelete and ConnRelease undo ConnNew, and the table's code is reported on the
  // environment.
  if (int code = Publish(&g_odbc.conns, conn, out)) {
    ConnClose(conn);
    ConnDelete(conn);
    ConnRelease(conn);
    env->pending = code;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN AllocStmtCommon(Conn *conn, const ApiArgs &args) {
  void *out = args.ptr(0);
  if (!ConnChildAllowed(conn, out)) return SQL_ERROR;
  Stmt *stmt = StmtNew(conn);
  if (!stmt) return SQL_ERROR;
  if (int code = Publish(&g_odbc.stmts, stmt, out)) {
    StmtDelete(stmt);
    conn->pending = code;
    return SQL_ERROR;
  }
  // If the connection holds E_IM500 after StmtNew, the statement is still handed out, but the
  // result becomes SQL_SUCCESS_WITH_INFO.
  return conn->pending == E_IM500 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN FreeEnvCommon(Envr *env) KVD_REQUIRES(g_handleLock) {
  // The connections are destroyed holding their slots.
  if (!EnvrClaimConns(env)) {
    // EnvrClaimConns has already dropped any slots it took, so nothing is left held on this path.
    env->pending = E_S1010;
    return SQL_ERROR;
  }
  EnvrCloseConns(env);
  EnvrDelete(env);
  return SQL_SUCCESS;
}

SQLRETURN FreeConnCommon(Conn *conn) {
  int code = ConnClose(conn);
  // A close error is accepted only when it is E_01002 and the connection is no longer connected;
  // any other code keeps the connection and fails the call.
  if (code != 0 && !(code == E_01002 && conn->state != CONN_CONNECTED)) {
    conn->pending = code;
    return SQL_ERROR;
  }
  // The dispatcher leaves the call lock and frees the memory after the call.
  HandleLockGuard lock;
  ConnDelete(conn);
  return SQL_SUCCESS;
}

// E_IM500 maps to success with info, any other nonzero code to error, and zero to success.
SQLRETURN PendingResult(const Stmt *stmt) {
  if (stmt->pending == E_IM500) return SQL_SUCCESS_WITH_INFO;
  return stmt->pending ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------

Envr *EnvrNew() {
  // calloc zeroes every field, so the message list, connection list and handle all start empty.
  auto *env = static_cast<Envr *>(calloc(1, sizeof(Envr)));
  if (!env) return nullptr;
  env->magic = MAGIC_ENVR;
  env->state = ENVR_ALLOCATED;
  env->odbcVersion = SQL_OV_ODBC2;
  env->outputNts = 1;
  // Pre-increment, so the first environment gets id 1.
  env->id = ++g_envrList.counter;
  env->next = g_envrList.first;
  g_envrList.first = env;
  return env;
}

void EnvrOpen(Envr *env) {
  if (env->state == ENVR_ALLOCATED) env->state = ENVR_OPEN;
}

void EnvrCloseConns(Envr *env) {
  if (env->state != ENVR_OPEN) return;
  // The head is read on each pass, so the loop ends only once these calls have taken the
  // connection off env->connections.
  while (Conn *conn = env->connections) {
    ConnClose(conn);
    ConnDelete(conn);
    ConnRelease(conn);
  }
  // Back to ENVR_ALLOCATED, so a second call does nothing.
  env->state = ENVR_ALLOCATED;
}

void EnvrDelete(Envr *env) {
  // The pointer-to-pointer walk unlinks the head and inner nodes the same way; an environment that
  // is not on the list leaves the list as it is.
  for (Envr **p = &g_envrList.first; *p; p = &(*p)->next) {
    if (*p == env) {
      *p = env->next;
      break;
    }
  }
  MsgListFree(env->messages);
  env->messages = nullptr;
  env->magic = MAGIC_DEAD;
  env->state = 0;
  // The handle is unregistered before the memory is freed.
  HandleTable_Remove(&g_odbc.envs, env->handle);
  free(env);
}

bool EnvrClaimConns(Envr *env) {
  for (Conn *c = env->connections; c; c = c->next) {
    if (dispatch_detail::BusyTake(c, c)) continue;
    // When connection c is busy, only the slots taken before it (from the head up to c) are
    // cleared, so the function fails with none held.
    for (Conn *t = env->connections; t != c; t = t->next) dispatch_detail::BusyClear(t);
    return false;
  }
  return true;
}

void EnvrReleaseConns(Envr *env) {
  // Clears every connection's slot, so it must follow a successful EnvrClaimConns.
  for (Conn *c = env->connections; c; c = c->next) dispatch_detail::BusyClear(c);
}

// ---------------------------------------------------------------------------

SQLRETURN odbc_AllocHandle_Env(void *, const ApiArgs &args) KVD_REQUIRES(g_handleLock) { return AllocEnvCommon(args, SQL_OV_ODBC3); }
SQLRETURN odbc_AllocEnv(void *, const ApiArgs &args) KVD_REQUIRES(g_handleLock) { return AllocEnvCommon(args, SQL_OV_ODBC2); }

SQLRETURN odbc_AllocHandle_Dbc(void *object, const ApiArgs &args) KVD_REQUIRES(g_handleLock) {
  return AllocConnCommon(static_cast<Envr *>(object), args);
}
SQLRETURN odbc_AllocConnect(void *object, const ApiArgs &args) KVD_REQUIRES(g_handleLock) {
  return AllocConnCommon(static_cast<Envr *>(object), args);
}

SQLRETURN odbc_AllocHandle_Stmt(void *object, const ApiArgs &args) {
  return AllocStmtCommon(static_cast<Conn *>(object), args);
}
SQLRETURN odbc_AllocStmt(void *object, const ApiArgs &args) {
  return AllocStmtCommon(static_cast<Conn *>(object), args);
}

SQLRETURN odbc_AllocHandle_Desc(void *object, const ApiArgs &args) {
  auto *conn = static_cast<Conn *>(object);
  void *out = args.ptr(0);
  if (!ConnChildAllowed(conn, out)) return SQL_ERROR;
  // Marked DESC_ALLOC_USER, which is the only kind odbc_FreeHandle_Desc agrees to free.
  Desc *desc = DescNew(DESC_EXPLICIT_KIND, DESC_ALLOC_USER, nullptr, conn);
  if (!desc) return SQL_ERROR;
  if (int code = Publish(&g_odbc.descs, desc, out)) {
    DescDelete(desc);
    conn->pending = code;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN odbc_FreeHandle_Env(void *object, const ApiArgs &) KVD_REQUIRES(g_handleLock) { return FreeEnvCommon(static_cast<Envr *>(object)); }
SQLRETURN odbc_FreeEnv(void *object, const ApiArgs &) KVD_REQUIRES(g_handleLock) { return FreeEnvCommon(static_cast<Envr *>(object)); }

SQLRETURN odbc_FreeHandle_Dbc(void *object, const ApiArgs &) { return FreeConnCommon(static_cast<Conn *>(object)); }
SQLRETURN odbc_FreeConnect(void *object, const ApiArgs &) { return FreeConnCommon(static_cast<Conn *>(object)); }

SQLRETURN odbc_FreeHandle_Stmt(void *object, const ApiArgs &) {
  auto *stmt = static_cast<Stmt *>(object);
  StmtClose(stmt);
  StmtDelete(stmt);
  return SQL_SUCCESS;
}

SQLRETURN odbc_FreeHandle_Desc(void *object, const ApiArgs &) {
  auto *desc = static_cast<Desc *>(object);
  // Descriptors the application did not allocate are refused with S1017 and kept.
  if (desc->alloc != DESC_ALLOC_USER) {
    desc->pending = E_S1017;
    return SQL_ERROR;
  }
  DescDelete(desc);
  return SQL_SUCCESS;
}

SQLRETURN odbc_FreeStmt(void *object, const ApiArgs &args) {
  auto *stmt = static_cast<Stmt *>(object);
  // The option is the first argument: SQL_DROP always reports success, the other known options
  // report the statement's pending code, and an unknown option gives S1092.
  switch (args.u16(0)) {
    case SQL_CLOSE:
      StmtClose(stmt);
      return PendingResult(stmt);
    case SQL_DROP:
      StmtClose(stmt);
      StmtDelete(stmt);
      return SQL_SUCCESS;
    case SQL_UNBIND:
      StmtUnbindAll(stmt);
      StmtShareARD(stmt);
      return PendingResult(stmt);
    case SQL_RESET_PARAMS:
      StmtResetParams(stmt);
      return PendingResult(stmt);
    default:
      stmt->pending = E_S1092;
      return SQL_ERROR;
  }
}

SQLRETURN odbc_SetEnvAttr(void *object, const ApiArgs &args) {
  auto *env = static_cast<Envr *>(object);
  // The value is an integer passed in the pointer-sized argument.
  const auto value = static_cast<int32_t>(args.u64(1));
  const EnvAttr *a = FindEnvAttr(args.i32(0));
  // Unknown attributes and out-of-range values both end in SQL_SUCCESS without a change.
  if (a && value >= a->lowest && value <= a->highest) env->*a->field = value;
  return SQL_SUCCESS;
}

SQLRETURN odbc_GetEnvAttr(void *object, const ApiArgs &args) {
  auto *env = static_cast<Envr *>(object);
  auto *out = args.ptr<int32_t>(1);
  // With no output pointer, nothing is read and the call succeeds.
  if (!out) return SQL_SUCCESS;
  const int32_t attr = args.i32(0);
  // For any attribute other than those in the table and 1056, *out is left untouched.
  if (const EnvAttr *a = FindEnvAttr(attr))
    *out = env->*a->field;
  else if (attr == kAttrUnknown1056)
    *out = 2;
  return SQL_SUCCESS;
}
