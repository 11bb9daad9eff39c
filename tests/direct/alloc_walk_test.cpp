// Both drivers loaded directly on the real agent, each step of an
// application's work (connect, execute, fetch forward-only and static, LOB
// write and read, catalog calls, XA start, prepare and commit) run again and
// again with its Nth C++ allocation failed, N walking over every allocation
// the step makes. Whichever allocation fails, the call answers (never an
// abort: no exception leaves the driver or the OCI library), a failure
// explains itself with a SQLSTATE, and the handle, or a fresh one, works
// afterwards. The sanitizer build adds: nothing leaks on those roads.
//
// The allocator is interposed here: the test's operator new is the one the
// drivers and libocilite call. Only the thread that armed it fails, and only
// while armed, so the harness and gtest allocate as usual.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "direct_db.h"
#include "harness.h"
#include "xa.h"

// The replacement operator new below takes its memory from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

thread_local long t_countdown = 0;  // > 0: the allocation that makes it 0 fails
thread_local bool t_fired = false;
// The same over every thread of the process: XA calls run on a thread of
// the connection's own.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_fired{false};

void *Allocate(std::size_t n) {
  if (t_countdown > 0 && --t_countdown == 0) {
    t_fired = true;
    return nullptr;
  }
  if (g_countdown.load(std::memory_order_relaxed) > 0 && g_countdown.fetch_sub(1) == 1) {
    g_fired = true;
    return nullptr;
  }
  return std::malloc(n ? n : 1);
}

}  // namespace

void *operator new(std::size_t n) {
  if (void *p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  if (void *p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Fails the nth allocation of the calling thread from now on (0: none).
void Arm(long nth) {
  t_countdown = nth;
  t_fired = false;
}
// Disarms; whether the armed allocation was reached.
bool Disarm() {
  t_countdown = 0;
  return t_fired;
}
// Fails the nth allocation of any thread from now on.
void ArmAll(long nth) {
  g_fired = false;
  g_countdown = nth;
}
bool DisarmAll() {
  g_countdown = 0;
  return g_fired.exchange(false);
}

// On the sanitizer build: nothing the walk made so far is lost (LeakSanitizer
// reports what is, with its frames, above the failure). Checked after each
// step's walk and once the driver is let go.
void NoLeaks(const char *where) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "memory lost " << where;
#else
  (void)where;
#endif
}

// Each step's walk stops when a run reaches no failed allocation; a step
// making more allocations than this is walked with a stride (every Nth
// allocation below the bound, then every tenth) so that the whole test stays
// within tens of seconds on the sanitizer build.
constexpr long kDenseUpTo = 400;
constexpr long kWalkBound = 4000;

long NextN(long n) { return n < kDenseUpTo ? n + 1 : n + 10; }

const std::string kDoc(3000, 'd');

// A text in both forms, made before the allocator is armed: the harness's
// own conversions would otherwise meet the failure outside the driver.
struct Text {
  std::string narrow;
  std::basic_string<SQLWCHAR> wide;
  explicit Text(const std::string &s) : narrow(s), wide(harness::ToW(s)) {}
  SQLCHAR *n() const { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(narrow.c_str())); }
  SQLWCHAR *w() const { return const_cast<SQLWCHAR *>(wide.c_str()); }
};

class AllocWalk : public ::testing::TestWithParam<harness::Variant> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(direct::Database().empty());
    drv_ = std::make_unique<harness::Driver>(harness::DriverPath(GetParam(), harness::kReal));
    ASSERT_TRUE(drv_->ok()) << drv_->error();
    // KVD_WALK_NODELETE=1 keeps the library mapped after the test lets it
    // go, so that a leak report can name the driver's frames.
    if (getenv("KVD_WALK_NODELETE")) dlopen(drv_->path().c_str(), RTLD_NOW | RTLD_NODELETE);
    env_ = drv_->AllocEnv();
    ASSERT_NE(env_, nullptr);
    dbc_ = Connect();
    ASSERT_NE(dbc_, nullptr);
    table_ = std::string("aw_") + (GetParam() == harness::kUnicode ? "w" : "a");
    SQLHSTMT st = drv_->AllocStmt(dbc_);
    drv_->ExecDirect(st, "drop table " + table_);
    ASSERT_EQ(SQL_SUCCESS, drv_->ExecDirect(st, "create table " + table_ + " (id number(10), doc clob)"))
        << drv_->DiagText(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQL_SUCCESS, drv_->ExecDirect(st, "insert into " + table_ + " values (1, '" + kDoc + "')"));
    ASSERT_EQ(SQL_SUCCESS, drv_->ExecDirect(st, "insert into " + table_ + " values (2, 'two')"));
    drv_->FreeHandle(SQL_HANDLE_STMT, st);
  }
  void TearDown() override {
    Disarm();
    if (dbc_) {
      KVD_FN(*drv_, SQLDisconnect)(dbc_);
      drv_->FreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) drv_->FreeHandle(SQL_HANDLE_ENV, env_);
    drv_.reset();
    NoLeaks("once the driver is let go");
  }

  SQLHDBC Connect() const {
    SQLHDBC dbc = drv_->AllocDbc(env_);
    if (dbc && SQL_SUCCEEDED(drv_->DriverConnect(dbc, "SQLNET=" + direct::Database() + ";UID=scott;PWD=tiger")))
      return dbc;
    if (dbc) drv_->FreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }

  SQLRETURN Exec(SQLHSTMT st, const Text &sql) const {
    return drv_->unicode() ? KVD_FN(*drv_, SQLExecDirectW)(st, sql.w(), SQL_NTS)
                           : KVD_FN(*drv_, SQLExecDirect)(st, sql.n(), SQL_NTS);
  }
  SQLRETURN Prepare(SQLHSTMT st, const Text &sql) const {
    return drv_->unicode() ? KVD_FN(*drv_, SQLPrepareW)(st, sql.w(), SQL_NTS)
                           : KVD_FN(*drv_, SQLPrepare)(st, sql.n(), SQL_NTS);
  }
  SQLRETURN DriverConnect(SQLHDBC dbc, const Text &in) const {
    return drv_->unicode()
               ? KVD_FN(*drv_, SQLDriverConnectW)(dbc, nullptr, in.w(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
               : KVD_FN(*drv_, SQLDriverConnect)(dbc, nullptr, in.n(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  template <class F>
  SQLRETURN Catalog(SQLHSTMT st, F narrow, const Text &table) const {
    SQLRETURN rc;
    if (drv_->unicode()) {
      using W = decltype(&::SQLTablesW);
      rc = reinterpret_cast<W>(narrow.second)(st, nullptr, 0, nullptr, 0, table.w(), SQL_NTS, nullptr, 0);
    } else {
      using A = decltype(&::SQLTables);
      rc = reinterpret_cast<A>(narrow.first)(st, nullptr, 0, nullptr, 0, table.n(), SQL_NTS, nullptr, 0);
    }
    if (!SQL_SUCCEEDED(rc)) return rc;
    while (SQL_SUCCEEDED(rc = KVD_FN(*drv_, SQLFetch)(st))) {
    }
    return rc == SQL_NO_DATA ? SQL_SUCCESS : rc;
  }

  // The single value of "select 1 from dual" on a connection, as text.
  std::string One(SQLHDBC dbc) const {
    SQLHSTMT st = drv_->AllocStmt(dbc);
    std::string out = "<failed>";
    char buf[16] = "";
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(drv_->ExecDirect(st, "select 1 from dual")) && SQL_SUCCEEDED(KVD_FN(*drv_, SQLFetch)(st)) &&
        SQL_SUCCEEDED(KVD_FN(*drv_, SQLGetData)(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
      out = buf;
    drv_->FreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

  // A failed call explains itself: a SQLSTATE of five characters.
  void Explained(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string &what) const {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA || rc == SQL_NEED_DATA) return;
    ASSERT_EQ(SQL_ERROR, rc) << what;
    Disarm();
    const auto recs = drv_->Diags(type, h);
    ASSERT_FALSE(recs.empty()) << what << ": an error without a diagnostic";
    EXPECT_EQ(5u, recs[0].state.size()) << what;
  }

  // Walks one step on a statement of its own: run(stmt) does the work with
  // the allocator armed and gives the last return code; the same step then
  // runs unarmed on a fresh statement of the same connection and succeeds.
  template <class Run>
  void WalkStmt(const char *name, Run run) {
    long n = 1;
    for (; n < kWalkBound; n = NextN(n)) {
      SCOPED_TRACE(std::string(name) + " with allocation " + std::to_string(n) + " failed");
      SQLHSTMT st = drv_->AllocStmt(dbc_);
      ASSERT_NE(st, nullptr);
      Arm(n);
      SQLRETURN rc = run(st);
      const bool fired = Disarm();
      Explained(rc, SQL_HANDLE_STMT, st, name);
      KVD_FN(*drv_, SQLEndTran)(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      drv_->FreeHandle(SQL_HANDLE_STMT, st);
      SQLHSTMT again = drv_->AllocStmt(dbc_);
      ASSERT_NE(again, nullptr);
      const SQLRETURN ok = run(again);
      EXPECT_TRUE(SQL_SUCCEEDED(ok) || ok == SQL_NO_DATA) << drv_->DiagText(SQL_HANDLE_STMT, again);
      KVD_FN(*drv_, SQLEndTran)(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      drv_->FreeHandle(SQL_HANDLE_STMT, again);
      if (HasFailure()) return;
      if (!fired) break;
    }
    NoLeaks(name);
    EXPECT_LT(n, kWalkBound) << name << " allocates more than the walk's bound";
  }

  // Fetches every row, reading each column as text (the CLOB in pieces).
  SQLRETURN FetchAll(SQLHSTMT st) const {
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = KVD_FN(*drv_, SQLFetch)(st))) {
      char buf[1024];
      SQLLEN ind = 0;
      for (SQLUSMALLINT c = 1; c <= 2; ++c) {
        SQLRETURN g;
        while ((g = KVD_FN(*drv_, SQLGetData)(st, c, SQL_C_CHAR, buf, sizeof buf, &ind)) == SQL_SUCCESS_WITH_INFO) {
        }
        if (!SQL_SUCCEEDED(g) && g != SQL_NO_DATA) return g;
      }
    }
    return rc == SQL_NO_DATA ? SQL_SUCCESS : rc;
  }

  std::unique_ptr<harness::Driver> drv_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::string table_;
};

TEST_P(AllocWalk, Connect) {
  long n = 1;
  for (; n < kWalkBound; n = NextN(n)) {
    SCOPED_TRACE("connect with allocation " + std::to_string(n) + " failed");
    SQLHDBC dbc = drv_->AllocDbc(env_);
    ASSERT_NE(dbc, nullptr);
    const Text in("SQLNET=" + direct::Database() + ";UID=scott;PWD=tiger");
    Arm(n);
    SQLRETURN rc = DriverConnect(dbc, in);
    const bool fired = Disarm();
    Explained(rc, SQL_HANDLE_DBC, dbc, "connect");
    if (SQL_SUCCEEDED(rc)) KVD_FN(*drv_, SQLDisconnect)(dbc);
    EXPECT_EQ(SQL_SUCCESS, drv_->FreeHandle(SQL_HANDLE_DBC, dbc));
    // The connection already open still works, and so does a fresh one.
    EXPECT_EQ("1", One(dbc_));
    SQLHDBC fresh = drv_->AllocDbc(env_);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(SQL_SUCCEEDED(DriverConnect(fresh, in))) << drv_->DiagText(SQL_HANDLE_DBC, fresh);
    KVD_FN(*drv_, SQLDisconnect)(fresh);
    drv_->FreeHandle(SQL_HANDLE_DBC, fresh);
    if (HasFailure() || !fired) break;
  }
  NoLeaks("connect");
  EXPECT_LT(n, kWalkBound);
}

TEST_P(AllocWalk, PrepareAndExecute) {
  const Text sql("insert into " + table_ + " (id) values (?)");
  WalkStmt("execute", [&](SQLHSTMT st) {
    SQLRETURN rc = Prepare(st, sql);
    if (!SQL_SUCCEEDED(rc)) return rc;
    static SQLINTEGER id = 7;
    rc = KVD_FN(*drv_, SQLBindParameter)(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    if (!SQL_SUCCEEDED(rc)) return rc;
    return KVD_FN(*drv_, SQLExecute)(st);
  });
}

TEST_P(AllocWalk, FetchForwardOnlyAndStatic) {
  const Text sql("select id, doc from " + table_ + " order by id");
  auto setAttr = drv_->Fn<decltype(&::SQLSetStmtAttr)>(drv_->unicode() ? "SQLSetStmtAttrW" : "SQLSetStmtAttr");
  for (SQLULEN type : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
    WalkStmt(type == SQL_CURSOR_STATIC ? "static fetch" : "fetch", [&](SQLHSTMT st) {
      SQLRETURN rc = setAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
      if (!SQL_SUCCEEDED(rc)) return rc;
      rc = Exec(st, sql);
      if (!SQL_SUCCEEDED(rc)) return rc;
      return FetchAll(st);
    });
  }
}

TEST_P(AllocWalk, LobWriteAndRead) {
  const Text insert("insert into " + table_ + " values (3, ?)");
  const Text select("select id, doc from " + table_ + " where id = 1");
  WalkStmt("LOB write", [&](SQLHSTMT st) {
    SQLRETURN rc = Prepare(st, insert);
    if (!SQL_SUCCEEDED(rc)) return rc;
    static SQLLEN len = static_cast<SQLLEN>(kDoc.size());
    rc = KVD_FN(*drv_, SQLBindParameter)(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, kDoc.size(), 0,
                                         const_cast<char *>(kDoc.data()), len, &len);
    if (!SQL_SUCCEEDED(rc)) return rc;
    return KVD_FN(*drv_, SQLExecute)(st);
  });
  WalkStmt("LOB read", [&](SQLHSTMT st) {
    SQLRETURN rc = Exec(st, select);
    if (!SQL_SUCCEEDED(rc)) return rc;
    return FetchAll(st);
  });
}

TEST_P(AllocWalk, CatalogCalls) {
  const Text table(table_);
  const auto tables = std::make_pair(drv_->Sym("SQLTables"), drv_->Sym("SQLTablesW"));
  const auto columns = std::make_pair(drv_->Sym("SQLColumns"), drv_->Sym("SQLColumnsW"));
  WalkStmt("SQLTables", [&](SQLHSTMT st) { return Catalog(st, tables, table); });
  WalkStmt("SQLColumns", [&](SQLHSTMT st) { return Catalog(st, columns, table); });
}

// What an XA call may answer when memory runs out: the branch rolled back,
// or the resource manager's error or failure (never a code that claims work
// done it did not do).
bool XaFailure(int rc) {
  return (rc >= XA_RBBASE && rc <= XA_RBEND) || rc == XAER_RMERR || rc == XAER_RMFAIL || rc == XA_RETRY;
}

XID BranchId(long n) {
  XID x{};
  x.formatID = 0x4157;
  const std::string gtrid = "walk" + std::to_string(n);
  x.gtrid_length = static_cast<long>(gtrid.size());
  x.bqual_length = 1;
  std::memcpy(x.data, gtrid.data(), gtrid.size());
  x.data[gtrid.size()] = 'b';
  return x;
}

// The driver as a resource manager through its switch: each of xa_start,
// xa_prepare and xa_commit walked over its allocations (of every thread: the
// calls run on the connection's worker) in a branch that inserts one row.
// A failed call answers an XA error code; the branch then ends (rolled back,
// or committed when the commit got through) and the table shows which; the
// resource manager, or one opened afresh, then runs a whole branch.
TEST_P(AllocWalk, XaStartPrepareAndCommit) {
  // A data source on the walk's database, in the private odbc.ini.
  {
    std::ofstream ini(getenv("ODBCINI"));
    ini << "[AWXA]\nSQLNETConnect=" << direct::Database() << "\n";
  }
  std::string info = "DSN=AWXA;UID=scott;PWD=tiger";
  xa_switch_t *sw = reinterpret_cast<xa_switch_t *(*)()>(drv_->Sym("tvx_xa_switch"))();
  ASSERT_NE(sw, nullptr);
  auto getConnect = drv_->Fn<SQLRETURN (*)(SQLHDBC *)>("SQLGetXaConnect");
  constexpr int kRm = 1;
  ASSERT_EQ(XA_OK, sw->xa_open_entry(info.data(), kRm, TMNOFLAGS));

  // The rows of id on the walk's own (plain) connection.
  auto rows = [&](long id) {
    SQLHSTMT st = drv_->AllocStmt(dbc_);
    std::string out = "<failed>";
    char buf[16] = "";
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(drv_->ExecDirect(st, "select count(*) from " + table_ + " where id = " + std::to_string(id))) &&
        SQL_SUCCEEDED(KVD_FN(*drv_, SQLFetch)(st)) &&
        SQL_SUCCEEDED(KVD_FN(*drv_, SQLGetData)(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
      out = buf;
    drv_->FreeHandle(SQL_HANDLE_STMT, st);
    return out;
  };
  // One branch inserting id, the verb armed at its nth allocation (0: none).
  // Gives the verb's answer (XA_OK when every call went through).
  enum Verb { kStart, kPrepare, kCommit };
  auto branch = [&](long id, Verb armed, long nth, bool *fired) {
    XID x = BranchId(id);
    auto call = [&](Verb v, auto fn) {
      if (v == armed && nth) ArmAll(nth);
      const int rc = fn();
      if (v == armed && nth) *fired = DisarmAll();
      return rc;
    };
    int rc = call(kStart, [&] { return sw->xa_start_entry(&x, kRm, TMNOFLAGS); });
    if (rc != XA_OK) return rc;
    SQLHDBC xc = SQL_NULL_HDBC;
    EXPECT_EQ(SQL_SUCCESS, getConnect(&xc));
    SQLHSTMT st = drv_->AllocStmt(xc);
    const SQLRETURN done = drv_->ExecDirect(st, "insert into " + table_ + " (id) values (" + std::to_string(id) + ")");
    EXPECT_TRUE(SQL_SUCCEEDED(done)) << drv_->DiagText(SQL_HANDLE_STMT, st);
    drv_->FreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(XA_OK, sw->xa_end_entry(&x, kRm, TMSUCCESS));
    rc = call(kPrepare, [&] { return sw->xa_prepare_entry(&x, kRm, TMNOFLAGS); });
    if (rc != XA_OK) {
      EXPECT_TRUE(XaFailure(rc)) << "xa_prepare answered " << rc;
      if (rc == XAER_RMERR || rc == XA_RETRY || rc == XAER_RMFAIL) sw->xa_rollback_entry(&x, kRm, TMNOFLAGS);
      return rc;
    }
    rc = call(kCommit, [&] { return sw->xa_commit_entry(&x, kRm, TMNOFLAGS); });
    if (rc != XA_OK) {
      EXPECT_TRUE(XaFailure(rc)) << "xa_commit answered " << rc;
      // The branch stays prepared unless the answer says it went: a commit
      // tried again finishes it.
      if (rc == XA_RETRY || rc == XAER_RMFAIL) {
        const int again = sw->xa_commit_entry(&x, kRm, TMNOFLAGS);
        EXPECT_TRUE(again == XA_OK || (rc == XAER_RMFAIL && again == XAER_NOTA)) << "commit again answered " << again;
      }
    }
    return rc;
  };

  struct Walk {
    const char *name;
    Verb verb;
  } walks[] = {{"xa_start", kStart}, {"xa_prepare", kPrepare}, {"xa_commit", kCommit}};
  long id = 100;
  for (const Walk &w : walks) {
    long n = 1;
    for (; n < kWalkBound; n = NextN(n)) {
      SCOPED_TRACE(std::string(w.name) + " with allocation " + std::to_string(n) + " failed");
      bool fired = false;
      const long walked = ++id;
      const int rc = branch(walked, w.verb, n, &fired);
      if (w.verb == kStart && rc != XA_OK) {
        EXPECT_TRUE(XaFailure(rc)) << "xa_start answered " << rc;
      }
      // Committed exactly when the commit said so (or, failed outright, when
      // the one tried again did).
      const bool committed = rc == XA_OK || (w.verb == kCommit && (rc == XA_RETRY || rc == XAER_RMFAIL));
      EXPECT_EQ(committed ? "1" : "0", rows(walked));
      // The resource manager goes on, or one opened afresh does.
      const long check = ++id;
      bool ignored = false;
      if (branch(check, kStart, 0, &ignored) != XA_OK) {
        sw->xa_close_entry(info.data(), kRm, TMNOFLAGS);
        ASSERT_EQ(XA_OK, sw->xa_open_entry(info.data(), kRm, TMNOFLAGS));
        const long fresh = ++id;
        ASSERT_EQ(XA_OK, branch(fresh, kStart, 0, &ignored));
        EXPECT_EQ("1", rows(fresh));
      } else {
        EXPECT_EQ("1", rows(check));
      }
      if (HasFailure() || !fired) break;
    }
    NoLeaks(w.name);
    EXPECT_LT(n, kWalkBound) << w.name << " allocates more than the walk's bound";
  }
  EXPECT_EQ(XA_OK, sw->xa_close_entry(info.data(), kRm, TMNOFLAGS));
}

INSTANTIATE_TEST_SUITE_P(Drivers, AllocWalk, ::testing::Values(harness::kUnicode, harness::kAnsi),
                         [](const auto &info) { return info.param == harness::kUnicode ? "Unicode" : "Ansi"; });

}  // namespace

