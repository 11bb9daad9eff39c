#pragma once
// Barriers for the functions the stand-in hands to C code (SQLite's
// callbacks, the XA switch): no C++ exception may unwind through a C frame,
// so each such function is registered as a guarded instance that turns an
// exception into the failure its caller understands.
#include <sqlite3.h>

#include <exception>
#include <memory>
#include <new>

namespace guard {

// A function answering a status: OnNomem when memory ran out, OnError for
// any other exception. Guard<f, SQLITE_NOMEM, SQLITE_ERROR>::call.
template <auto F, auto OnNomem, auto OnError>
struct Guard;
template <class R, class... A, R (*F)(A...), auto OnNomem, auto OnError>
struct Guard<F, OnNomem, OnError> {
  static R call(A... a) noexcept {
    try {
      return F(a...);
    } catch (const std::bad_alloc&) {
      return static_cast<R>(OnNomem);
    } catch (...) {
      return static_cast<R>(OnError);
    }
  }
};

// A SQLite status callback: SQLITE_NOMEM or SQLITE_ERROR.
template <auto F>
using SqlRc = Guard<F, SQLITE_NOMEM, SQLITE_ERROR>;

// A SQL function's step, final or scalar call: the exception becomes the
// statement's error (SQLite's own out-of-memory for std::bad_alloc).
template <auto F>
struct SqlFn;
template <class... A, void (*F)(sqlite3_context*, A...)>
struct SqlFn<F> {
  static void call(sqlite3_context* ctx, A... a) noexcept {
    try {
      F(ctx, a...);
    } catch (const std::bad_alloc&) {
      sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& x) {
      sqlite3_result_error(ctx, x.what(), -1);
    } catch (...) {
      sqlite3_result_error(ctx, "internal error", -1);
    }
  }
};

// A SQLite statement or connection that goes with its scope, also when an
// exception leaves it: a statement never finalized keeps its connection from
// closing (sqlite3_close_v2 waits for it), and both are lost.
struct FinalizeStmt {
  void operator()(sqlite3_stmt* st) const noexcept { sqlite3_finalize(st); }
};
using StmtOwner = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;
struct CloseDb {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DbOwner = std::unique_ptr<sqlite3, CloseDb>;

}  // namespace guard
