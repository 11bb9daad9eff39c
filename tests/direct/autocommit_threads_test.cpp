// Both drivers loaded directly (no Driver Manager, whose own locking would
// serialise the calls): threads, each on its own connection, insert
// distinct keys in autocommit, some as single statements and some as
// blocks that read the table first. Distinct keys do not conflict: where
// the embedded database lets one writer at a time, each waits its turn,
// and every insert answers success, however loaded the machine.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "direct_db.h"
#include "harness.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRows = 60;

using direct::Database;

using AutocommitThreads = direct::DriverTest;

TEST_P(AutocommitThreads, DistinctKeysFromEveryThreadAllGoIn) {
  const std::string table = std::string("autocommit_") + GetParam().name;
  SQLHDBC owner = Connect();
  ASSERT_NE(owner, nullptr);
  SQLHSTMT ownerStmt = drv_->AllocStmt(owner);
  drv_->ExecDirect(ownerStmt, "drop table " + table);
  ASSERT_EQ(SQL_SUCCESS, drv_->ExecDirect(ownerStmt, "create table " + table + " (id number(10) primary key)"))
      << drv_->DiagText(SQL_HANDLE_STMT, ownerStmt);

  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      SQLHDBC dbc = Connect();
      if (!dbc) return;
      SQLHSTMT h = drv_->AllocStmt(dbc);
      for (int i = 0; i < kRows; ++i) {
        const std::string id = std::to_string(t * 1000 + i);
        // Every third one reads the table before it writes, in one block.
        const std::string sql = i % 3 == 2 ? "declare n number; begin select count(*) into n from " + table +
                                                 "; insert into " + table + " values (" + id + "); end;"
                                           : "insert into " + table + " values (" + id + ")";
        if (!SQL_SUCCEEDED(drv_->ExecDirect(h, sql))) {
          std::lock_guard<std::mutex> g(mu);
          failures.push_back(sql + ": " + drv_->DiagText(SQL_HANDLE_STMT, h));
        }
        KVD_FN(*drv_, SQLFreeStmt)(h, SQL_CLOSE);
      }
      drv_->FreeHandle(SQL_HANDLE_STMT, h);
      Disconnect(dbc);
    });
  }
  for (std::thread &w : workers) w.join();
  for (const std::string &f : failures) ADD_FAILURE() << f;
  ASSERT_TRUE(SQL_SUCCEEDED(drv_->ExecDirect(ownerStmt, "select count(*) from " + table)));
  SQLINTEGER n = 0;
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(KVD_FN(*drv_, SQLFetch)(ownerStmt)));
  KVD_FN(*drv_, SQLGetData)(ownerStmt, 1, SQL_C_SLONG, &n, 0, &ind);
  KVD_FN(*drv_, SQLFreeStmt)(ownerStmt, SQL_CLOSE);
  EXPECT_EQ(kThreads * kRows, n);
  drv_->ExecDirect(ownerStmt, "drop table " + table);
  drv_->FreeHandle(SQL_HANDLE_STMT, ownerStmt);
  Disconnect(owner);
}

INSTANTIATE_TEST_SUITE_P(Drivers, AutocommitThreads,
                         ::testing::Values(direct::Variant{harness::kUnicode, "unicode"},
                                           direct::Variant{harness::kAnsi, "ansi"}),
                         direct::VariantName);

}  // namespace
