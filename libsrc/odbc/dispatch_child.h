#pragma once
// The dispatcher's road for statement and descriptor calls (see dispatch.h
// for the rules it keeps), written once as an inline template. CallODBC
// takes it with the record's implementation; the entry points of the calls
// made once a cell or a row (SQLFetch, SQLGetData) take it with their own
// function and typed arguments, skipping the argument slots, the kind switch
// and the indirect call, whenever tracing is off (a traced call goes through
// CallODBC, whose lines it writes).
#include <sql.h>

#include <atomic>
#include <type_traits>

#include "odbc/dispatch.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/trace.h"

namespace dispatch_detail {

// The busy slot is filled by compare-and-swap from null: under the
// handle-table lock by every call but a statement's, and without it by a
// statement call (QuickClaim). Emptying it after the call is one store.
// Every access is atomic (SQLCancel from another thread reads it while a
// call ends).
inline void *BusyGet(Conn *conn) { return conn->busy.load(std::memory_order_acquire); }
inline void BusySet(Conn *conn, void *obj) { conn->busy.store(obj, std::memory_order_release); }
inline void BusyClear(Conn *conn) { BusySet(conn, nullptr); }
// Fills an empty slot; false when it holds an object.
inline bool BusyTake(Conn *conn, void *obj) {
  void *empty = nullptr;
  return conn->busy.compare_exchange_strong(empty, obj, std::memory_order_acq_rel,
                                                                     std::memory_order_acquire);
}

// The statement call's road in without the handle-table lock: the statement
// the handle names, with its connection's busy slot taken for it; null when
// the handle names no live statement or the slot is not free (the locked
// road then gives the answer). Statement and connection memory is never
// given back (odbc/objects.h), so a statement freed meanwhile is still
// readable; once the slot is held nothing can free or move the statement
// or its connection, and the handle is checked again: it must still name
// this statement of this connection. The statement's own handle value
// tells that as the table would: a statement made meanwhile in this memory
// was made and published by a call holding this slot (its connection's) or
// is another connection's, and one freed meanwhile reads as dead.
[[gnu::always_inline]] inline Stmt *QuickClaim(HandleValue handle, Conn **connOut) {
  auto *stmt = static_cast<Stmt *>(HandleTable_Lookup(&g_odbc.stmts, handle));
  if (!stmt || StmtMagicLoad(stmt) != MAGIC_STMT) return nullptr;
  Conn *conn = StmtConnLoad(stmt);
  if (!conn || !BusyTake(conn, stmt)) return nullptr;
  if (StmtHandleLoad(stmt) == handle && StmtMagicLoad(stmt) == MAGIC_STMT && StmtConnLoad(stmt) == conn) [[likely]] {
    *connOut = conn;
    return stmt;
  }
  // Freed meanwhile, and its memory perhaps another connection's by now:
  // empty the slot only while it still holds what this call put there.
  void *mine = stmt;
  conn->busy.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel,
                                                              std::memory_order_relaxed);
  return nullptr;
}

inline void ClearDiag(DiagMsg **messages, int32_t *pending) {
  if (*messages) [[unlikely]] {
    MsgListFree(*messages);
    *messages = nullptr;
  }
  *pending = 0;
}

// What a road in gives: the object with its connection's busy slot taken
// for it; or, with a null object, the call's answer in `answer`.
struct Claim {
  void *obj;
  union {
    Conn *conn;
    intptr_t answer;
  };
};

// The locked road in: descriptor calls, and statement calls the quick road
// turned away. The handle is checked and the slot tested under the lock,
// which every destroy step also holds. Out of line and cold: the per-cell
// calls seldom take it.
template <class Obj>
[[gnu::noinline, gnu::cold]] Claim LockedClaim(HandleValue handle, HandleTable *table, int32_t magic) {
  Claim refused{};
  HandleLockGuard lock;
  auto *obj = static_cast<Obj *>(HandleTable_Lookup(table, handle));
  if (!obj || obj->magic != magic) {
    refused.answer = SQL_INVALID_HANDLE;
    return refused;
  }
  Conn *conn;
  if constexpr (std::is_same_v<Obj, Stmt>)
    conn = obj->conn;
  else
    conn = DescConn(obj);
  // A statement call may fill the slot without the lock in between.
  while (!BusyTake(conn, obj)) {
    void *busy = BusyGet(conn);
    if (busy == obj) {
      refused.answer = SQL_STILL_EXECUTING;
      return refused;
    }
    if (busy) {
      if constexpr (std::is_same_v<Obj, Stmt>)
        StmtRefusedStore(obj, E_S1010);
      else
        obj->pending = E_S1010;
      refused.answer = SQL_ERROR;
      return refused;
    }
  }
  Claim claim;
  claim.obj = obj;
  claim.conn = conn;
  return claim;
}

// The connection's call lock (when the call needs it), then the
// serialisation lock while the agent has not been found thread-safe;
// released in reverse order. Both decisions are made once, before the call:
// kLockCall and kLockSerial. Taken and given back out of the common road.
// Which locks a call takes is decided at run time, so the lock analysis is
// told nothing here; CallLocks pairs the two.
enum : unsigned { kLockCall = 1, kLockSerial = 2 };
[[gnu::noinline, gnu::cold]] inline void LocksEnter(Conn *conn, unsigned locks) KVD_NO_TSA {
  if (locks & kLockCall) conn->callLock.Wait();
  if (locks & kLockSerial) g_odbc.serialLock.Enter();
}
[[gnu::noinline, gnu::cold]] inline void LocksLeave(Conn *conn, unsigned locks) KVD_NO_TSA {
  if (locks & kLockSerial) g_odbc.serialLock.Leave();
  if (locks & kLockCall) conn->callLock.Release();
}

// The same locks held for a scope.
struct CallLocks {
  Conn *conn;
  unsigned locks;
  CallLocks(Conn *c, bool callLock, bool threadSafe)
      : conn(c), locks((callLock ? kLockCall : 0u) | (threadSafe ? 0u : kLockSerial)) {
    LocksEnter(conn, locks);
  }
  ~CallLocks() { LocksLeave(conn, locks); }
  CallLocks(const CallLocks &) = delete;
  CallLocks &operator=(const CallLocks &) = delete;
};

// A call's end on a connection with a failover callback: a success may
// carry 183 (a failover completed on the way) pending. The call may have
// freed its object: it is read only while still registered.
template <class Obj>
[[gnu::noinline, gnu::cold]] SQLRETURN FailoverEnd(HandleValue handle, HandleTable *table, Obj *obj, Conn *conn,
                                                   SQLRETURN rc) {
  bool failedOver = false;
  if (rc == SQL_SUCCESS) {
    HandleLockGuard lock;
    // Statement memory is kept and handed straight to the next statement,
    // maybe of another connection and with the same handle value: the
    // object counts as this call's only while it is still this connection's.
    bool same = HandleTable_Lookup(table, handle) == obj;
    if constexpr (std::is_same_v<Obj, Stmt>) same = same && StmtConnLoad(obj) == conn;
    failedOver = same && obj->pending == E_IM500;
  }
  if (rc != SQL_SUCCESS || failedOver)
    rc = FailoverNotify(conn, std::is_same_v<Obj, Stmt> ? HK_STMT : HK_DESC, rc);
  return rc;
}

}  // namespace dispatch_detail

// Statement and descriptor calls: the busy slot of the owning connection
// decides; the same object already in it means the application called again
// while its first call runs. run(obj) is the implementation. kClears is
// the record's clearsDiag where the caller knows it while compiling (0 or
// 1), else -1 (read from the record).
template <class Obj, int kClears, class Run>
[[gnu::always_inline]] inline SQLRETURN CallClaimedWith(const ApiRecord *rec, HandleValue handle, HandleTable *table,
                                                        Obj *obj, Conn *conn, Run &&run);

template <class Obj, int kClears = -1, class Run>
[[gnu::always_inline]] inline SQLRETURN CallChildWith(const ApiRecord *rec, HandleValue handle, HandleTable *table,
                                                      int32_t magic, Run &&run) {
  using namespace dispatch_detail;
  Obj *obj = nullptr;
  Conn *conn = nullptr;
  if constexpr (std::is_same_v<Obj, Stmt>) obj = QuickClaim(handle, &conn);
  if (!obj) [[unlikely]] {
    const Claim claim = LockedClaim<Obj>(handle, table, magic);
    if (!claim.obj) return static_cast<SQLRETURN>(claim.answer);
    obj = static_cast<Obj *>(claim.obj);
    conn = claim.conn;
  }
  return CallClaimedWith<Obj, kClears>(rec, handle, table, obj, conn, static_cast<Run &&>(run));
}

// The rest of a call once its object is claimed (the busy slot of its
// connection `conn` holds it).
template <class Obj, int kClears, class Run>
[[gnu::always_inline]] inline SQLRETURN CallClaimedWith(const ApiRecord *rec, HandleValue handle, HandleTable *table,
                                                        Obj *obj, Conn *conn, Run &&run) {
  using namespace dispatch_detail;
  if constexpr (std::is_same_v<Obj, Stmt>) {
    // Looked at first: the common call has none and writes nothing.
    if (StmtRefusedLoad(obj) != 0) [[unlikely]] {
      if (const int32_t refused = StmtRefusedTake(obj)) obj->pending = refused;
    }
  }
  // The connection's call lock (set only by a connection call, which held
  // the busy slot: the slot's release and acquire order it before this
  // read), then the serialisation lock while the agent has not been found
  // thread-safe. The busy slot keeps every other call of the connection
  // out; the call lock only has to wait for a transaction layer that may
  // hold it. On the per-cell path their atomic operations would be a good
  // part of the call: they are taken only where needed.
  const unsigned locks = (conn->callLockLent != 0 ? kLockCall : 0u) |
                         (g_odbc.threadSafe.load(std::memory_order_relaxed) == 0 ? kLockSerial : 0u);
  bool clearsDiag;
  if constexpr (kClears >= 0)
    clearsDiag = kClears != 0;
  else
    clearsDiag = rec->clearsDiag;
  if (clearsDiag) ClearDiag(&obj->messages, &obj->pending);
  if (locks) [[unlikely]]
    LocksEnter(conn, locks);
  SQLRETURN rc;
  try {
    rc = run(obj);
  } catch (...) {
    rc = CallCaught(&obj->pending);
  }
  if (locks) [[unlikely]]
    LocksLeave(conn, locks);
  if (conn->failoverCallback && clearsDiag) [[unlikely]]
    rc = FailoverEnd(handle, table, obj, conn, rc);
  BusyClear(conn);
  return rc;
}

// True when an entry point may take the typed road: the layer is up and no
// trace wants the dispatcher's lines.
inline bool DispatchDirect() { return g_odbc.initialised.load(std::memory_order_acquire) && !TraceIsOn(); }

// True when, besides, the agent is known thread-safe (no serialisation
// lock): what QuickStmtRoad's plain road takes for granted.
inline bool PlainRoadOpen() { return g_odbc.roadBlocks.load(std::memory_order_acquire) == 0; }

// A statement call with its own implementation and typed arguments;
// kClearsDiag is its record's clearsDiag (kApiClears_<ident>, apirec.h).
template <bool kClearsDiag, class Run>
[[gnu::always_inline]] inline SQLRETURN CallStmtWith(const ApiRecord &rec, SQLHSTMT handle, Run &&run) {
  return CallChildWith<Stmt, kClearsDiag ? 1 : 0>(&rec, HandleOf(handle), &g_odbc.stmts, MAGIC_STMT,
                                                  static_cast<Run &&>(run));
}

// The per-cell and per-row statement calls (SQLGetData, SQLFetch) in steps,
// their common case apart from the rest (bench/odbc/sidebyside/NOTES.md
// tells why): once PlainRoadOpen, QuickStmtRoad claims the statement
// without the handle-table lock and tells whether the call needs nothing
// beyond the claim (no refusal to report, no lock to take, no failover
// callback, no messages to free); StmtPlainRun runs such a call. The entry
// point hands every other case to a function of its own with the call's
// arguments: a claimed statement to CallClaimedStmtWith, the rest to
// CallStmtWith (which tries the quick claim again, then the locked one),
// or, while the plain road is closed, to the road DispatchDirect chooses.
enum QuickStmtRoadKind { kStmtRoadLocked, kStmtRoadClaimed, kStmtRoadPlain };
template <bool kClearsDiag>
[[gnu::always_inline]] inline QuickStmtRoadKind QuickStmtRoad(SQLHSTMT handle, Stmt **out) {
  using namespace dispatch_detail;
  Conn *conn;
  Stmt *stmt = QuickClaim(HandleOf(handle), &conn);
  if (!stmt) [[unlikely]]
    return kStmtRoadLocked;
  *out = stmt;
  // The same reads CallClaimedWith makes, made before the call: the slot,
  // now held, keeps every connection call (which alone changes the call
  // lock, the failover callback and the messages) out until it ends. The
  // serialisation lock is not needed: the caller found PlainRoadOpen.
  const bool plain = StmtRefusedLoad(stmt) == 0 && conn->callLockLent == 0 &&
                     (!kClearsDiag || (!conn->failoverCallback && !stmt->messages));
  return plain ? kStmtRoadPlain : kStmtRoadClaimed;
}
template <bool kClearsDiag, class Run>
[[gnu::always_inline]] inline SQLRETURN StmtPlainRun(Stmt *stmt, Run &&run) {
  if (kClearsDiag) stmt->pending = 0;
  SQLRETURN rc;
  try {
    rc = run(stmt);
  } catch (...) {
    // CallCaught answers SQL_ERROR whatever it caught: taken as that
    // constant (bench/odbc/sidebyside/NOTES.md tells why).
    CallCaught(&stmt->pending);
    rc = SQL_ERROR;
  }
  // The slot held: the statement is still its connection's.
  dispatch_detail::BusyClear(StmtConnLoad(stmt));
  return rc;
}
template <bool kClearsDiag, class Run>
[[gnu::always_inline]] inline SQLRETURN CallClaimedStmtWith(const ApiRecord &rec, Stmt *stmt, Run &&run) {
  return CallClaimedWith<Stmt, kClearsDiag ? 1 : 0>(&rec, StmtHandleLoad(stmt), &g_odbc.stmts, stmt,
                                                    StmtConnLoad(stmt), static_cast<Run &&>(run));
}
