// Both drivers loaded directly (no Driver Manager, whose own locking would
// keep the calls apart): one thread uses statements of a shared connection
// while another disconnects it, frees it and connects a new one in its
// place. Every call answers with a code the rules allow, each statement is
// freed once, and nothing reads memory another thread freed (the sanitizer
// stages run this). Bounded by rounds, not by time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "direct_db.h"
#include "harness.h"

namespace {

constexpr int kRounds = 40;


using direct::Variant;

// A new connection handle may have the value of the one freed just before,
// which the other thread may still be calling with: its connect may meet it
// busy and is made again then.
constexpr int kConnectTries = 1000;

class DisconnectRace : public direct::DriverTest {};

// The user of the connection meets it busy (S1010 / HY010), gone (an
// invalid handle), or not connected (08003); the one that disconnects meets
// it busy. The diagnostics may not be readable either: reading them is a
// call of the handle, which may meet it busy or gone as well.
// Anything else, and any crash or sanitizer report, is a fault.
TEST_P(DisconnectRace, StatementsOfAConnectionThatIsDisconnectedAndMadeAgain) {
  std::atomic<SQLHDBC> shared{Connect(kConnectTries)};
  ASSERT_NE(shared.load(), nullptr);
  std::atomic<bool> done{false};
  std::mutex mu;
  std::vector<std::string> faults;
  auto fault = [&](const std::string &what, SQLSMALLINT type, SQLHANDLE h) {
    std::lock_guard<std::mutex> g(mu);
    faults.push_back(what + ": " + drv_->DiagText(type, h));
  };
  auto allowed = [&](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_INVALID_HANDLE || rc == SQL_NO_DATA) return true;
    const auto recs = drv_->Diags(type, h);
    const std::string state = recs.empty() ? "" : recs[0].state;
    return state == "S1010" || state == "HY010" || state == "08003" || state == "24000" ||
           state.empty();
  };
  std::thread user([&] {
    while (!done.load()) {
      SQLHDBC dbc = shared.load();
      SQLHSTMT h = SQL_NULL_HSTMT;
      SQLRETURN rc = drv_->AllocHandle(SQL_HANDLE_STMT, dbc, &h);
      if (!allowed(rc, SQL_HANDLE_DBC, dbc)) fault("alloc", SQL_HANDLE_DBC, dbc);
      if (!SQL_SUCCEEDED(rc)) continue;
      rc = drv_->ExecDirect(h, "select 1 from dual");
      if (!allowed(rc, SQL_HANDLE_STMT, h)) fault("execute", SQL_HANDLE_STMT, h);
      if (SQL_SUCCEEDED(rc)) {
        rc = KVD_FN(*drv_, SQLFetch)(h);
        if (!allowed(rc, SQL_HANDLE_STMT, h)) fault("fetch", SQL_HANDLE_STMT, h);
      }
      // Gone with its connection, busy, or freed now: never freed twice.
      for (;;) {
        rc = drv_->FreeHandle(SQL_HANDLE_STMT, h);
        if (rc != SQL_ERROR) break;
        if (!allowed(rc, SQL_HANDLE_STMT, h)) {
          fault("free", SQL_HANDLE_STMT, h);
          break;
        }
      }
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    SQLHDBC dbc = shared.load();
    SQLRETURN rc;
    while ((rc = KVD_FN(*drv_, SQLDisconnect)(dbc)) == SQL_ERROR && allowed(rc, SQL_HANDLE_DBC, dbc)) {
    }
    if (!SQL_SUCCEEDED(rc)) fault("disconnect", SQL_HANDLE_DBC, dbc);
    while ((rc = drv_->FreeHandle(SQL_HANDLE_DBC, dbc)) == SQL_ERROR && allowed(rc, SQL_HANDLE_DBC, dbc)) {
    }
    if (rc != SQL_SUCCESS) fault("free connection", SQL_HANDLE_DBC, dbc);
    SQLHDBC next = Connect(kConnectTries);
    shared.store(next);
    if (!next) break;
  }
  done = true;
  user.join();
  for (const std::string &f : faults) ADD_FAILURE() << f;
  if (!shared.load()) return;
  EXPECT_EQ(SQL_SUCCESS, KVD_FN(*drv_, SQLDisconnect)(shared.load()));
  drv_->FreeHandle(SQL_HANDLE_DBC, shared.load());
}

INSTANTIATE_TEST_SUITE_P(Drivers, DisconnectRace,
                         ::testing::Values(Variant{harness::kUnicode, "unicode"}, Variant{harness::kAnsi, "ansi"}),
                         direct::VariantName);

}  // namespace
