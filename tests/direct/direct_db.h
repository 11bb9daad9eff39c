#pragma once
// The process's stand-in database for tests that load a driver directly
// (dm_db's, user scott/tiger), with private ini files beside it so that no
// data source of the machine's is read. "" when it could not be made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <thread>

#include "../drv_ora8/exec/dm_db.h"
#include "harness.h"

namespace direct {

inline const std::string &Database() {
  static const std::string db = [] {
    const std::string &d = dm_db::Database();
    if (d.empty()) return d;
    const std::string dir = d.substr(0, d.rfind('/'));
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    return d;
  }();
  return db;
}

// One driver of the real agent, by variant, with an ODBC 3 environment.
struct Variant {
  harness::Variant variant;
  const char *name;
};

class DriverTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Database().empty());
    drv_ = std::make_unique<harness::Driver>(harness::DriverPath(GetParam().variant, harness::kReal));
    ASSERT_TRUE(drv_->ok()) << drv_->error();
    env_ = drv_->AllocEnv();
    ASSERT_NE(env_, nullptr);
  }
  void TearDown() override {
    if (env_) drv_->FreeHandle(SQL_HANDLE_ENV, env_);
  }
  // A connected handle, or SQL_NULL_HDBC. A connect that fails is made
  // again up to `tries` times in all.
  SQLHDBC Connect(int tries = 1) const {
    SQLHDBC dbc = drv_->AllocDbc(env_);
    if (!dbc) return SQL_NULL_HDBC;
    SQLRETURN rc = SQL_ERROR;
    for (int i = 0; i < tries && rc == SQL_ERROR; ++i) {
      // Met busy by another thread's call on a handle of this value: let
      // that thread run before trying again, or a loaded machine can spend
      // every try inside the other thread's call.
      if (i > 0) std::this_thread::yield();
      rc = drv_->DriverConnect(dbc, "SQLNET=" + Database() + ";UID=scott;PWD=tiger");
    }
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << drv_->DiagText(SQL_HANDLE_DBC, dbc);
    if (SQL_SUCCEEDED(rc)) return dbc;
    drv_->FreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  void Disconnect(SQLHDBC dbc) const {
    EXPECT_EQ(SQL_SUCCESS, KVD_FN(*drv_, SQLDisconnect)(dbc));
    drv_->FreeHandle(SQL_HANDLE_DBC, dbc);
  }

  std::unique_ptr<harness::Driver> drv_;
  SQLHENV env_ = SQL_NULL_HENV;
};

inline std::string VariantName(const ::testing::TestParamInfo<Variant> &i) { return i.param.name; }

}  // namespace direct
