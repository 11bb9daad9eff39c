// The statement call's road in without the handle-table lock: statements
// and connections freed (and their memory made into new ones) on one thread
// while other threads call on their handles. Every call must answer as for
// a live statement or with SQL_INVALID_HANDLE, never touch freed memory (run
// under ThreadSanitizer or AddressSanitizer to see a fault here), and never
// leave a connection's busy slot filled.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake.h"
#include "front_support.h"
#include "odbc/sqlstate.h"

using namespace front;

namespace {

constexpr int kCallers = 3;
constexpr int kRounds = 300;

// Answers a statement call may give while its handle is being freed: the
// call ran on the statement (an idle statement's fetch fails with a
// sequence error), found the slot held by the freeing call (on this very
// statement: still executing; on another object: S1010), or found no
// statement.
bool Expected(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_ERROR || rc == SQL_STILL_EXECUTING || rc == SQL_INVALID_HANDLE;
}

// Callers hammer whichever statement handle `current` holds, through the
// typed road (SQLFetch, SQLGetData) and through the dispatcher's records
// (SQLFreeStmt, SQLNumResultCols), until `done`.
struct Callers {
  std::atomic<uintptr_t> current{0};
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;

  void Start() {
    for (int t = 0; t < kCallers; ++t)
      threads.emplace_back([this] {
        SQLINTEGER value = 0;
        SQLLEN ind = 0;
        SQLSMALLINT cols = 0;
        while (!done.load()) {
          auto h = reinterpret_cast<SQLHSTMT>(current.load());
          const SQLRETURN rcs[] = {SQLFetch(h), SQLGetData(h, 1, SQL_C_LONG, &value, 0, &ind),
                                   SQLFreeStmt(h, SQL_CLOSE), SQLNumResultCols(h, &cols)};
          for (SQLRETURN rc : rcs)
            if (!Expected(rc)) ++unexpected;
        }
      });
  }
  void Stop() {
    done = true;
    for (std::thread &t : threads) t.join();
  }
};

// The test's own calls on a connection the callers are using: a caller may
// hold the busy slot for a moment, so a refused call is made again.
template <class Call>
SQLRETURN Insist(Call call) {
  SQLRETURN rc = SQL_ERROR;
  for (int i = 0; i < 1000000; ++i) {
    rc = call();
    if (rc == SQL_SUCCESS) break;
    std::this_thread::yield();
  }
  return rc;
}

SQLHSTMT AllocStmt(SQLHDBC dbc) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  EXPECT_EQ(Insist([&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s); }), SQL_SUCCESS);
  return s;
}

struct QuickRoadRace : FrontTest {
  SQLHENV env{};
  void SetUp() override {
    FrontTest::SetUp();
    env = NewEnv();
  }
};

TEST_F(QuickRoadRace, StatementsFreedWhileOtherThreadsCallOnThem) {
  SQLHDBC dbc = NewDbc(env);
  FakeConnect(dbc);
  Callers callers;
  callers.Start();
  for (int i = 0; i < kRounds; ++i) {
    SQLHSTMT a = AllocStmt(dbc);
    SQLHSTMT b = AllocStmt(dbc);
    callers.current = reinterpret_cast<uintptr_t>(i % 2 ? a : b);
    // Freed through both roads; the next round's statements reuse the
    // memory (and mostly the handle values) of these.
    EXPECT_EQ(Insist([&] { return SQLFreeStmt(a, SQL_DROP); }), SQL_SUCCESS);
    EXPECT_EQ(Insist([&] { return SQLFreeHandle(SQL_HANDLE_STMT, b); }), SQL_SUCCESS);
  }
  callers.Stop();
  EXPECT_EQ(callers.unexpected, 0);
  EXPECT_EQ(ConnOf(dbc)->busy, nullptr);
  EXPECT_EQ(fake::LiveCursors(), 0);
  // The connection takes calls as before.
  SQLHSTMT s = NewStmt(dbc);
  EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
}

// The statement's connection goes too, and new connections are made from
// its memory: a caller that still reads the old statement must not take a
// new connection's slot for good.
TEST_F(QuickRoadRace, ConnectionsFreedUnderTheirStatements) {
  Callers callers;
  callers.Start();
  SQLHDBC survivor = NewDbc(env);
  FakeConnect(survivor);
  for (int i = 0; i < kRounds / 3; ++i) {
    SQLHDBC dbc = NewDbc(env);
    FakeConnect(dbc);
    SQLHSTMT s = NewStmt(dbc);
    callers.current = reinterpret_cast<uintptr_t>(s);
    // SQLDisconnect frees the statements, then the connection goes.
    EXPECT_EQ(Insist([&] { return SQLDisconnect(dbc); }), SQL_SUCCESS);
    EXPECT_EQ(Insist([&] { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); }), SQL_SUCCESS);
  }
  callers.Stop();
  EXPECT_EQ(callers.unexpected, 0);
  EXPECT_EQ(ConnOf(survivor)->busy, nullptr);
  // A new connection (on reused memory) starts with an empty slot.
  SQLHDBC fresh = NewDbc(env);
  FakeConnect(fresh);
  EXPECT_EQ(ConnOf(fresh)->busy, nullptr);
  SQLHSTMT s = NewStmt(fresh);
  EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
}

// The environment-wide calls take every connection's slot while statement
// calls on those connections run on other threads: each connection is
// either held by a statement call (the environment call refuses with
// S1010) or by the environment call, never by both; and afterwards no slot
// stays taken.
TEST_F(QuickRoadRace, EnvironmentCallsAgainstStatementCalls) {
  SQLHDBC dbcs[2];
  SQLHSTMT stmts[2];
  for (int i = 0; i < 2; ++i) {
    dbcs[i] = NewDbc(env);
    FakeConnect(dbcs[i]);
    stmts[i] = NewStmt(dbcs[i]);
  }
  Callers callers;
  callers.current = reinterpret_cast<uintptr_t>(stmts[1]);
  callers.Start();
  int refused = 0;
  for (int i = 0; i < kRounds; ++i) {
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT);
    ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << rc;
    if (rc == SQL_ERROR) {
      ++refused;
      EXPECT_EQ(EnvOf(env)->pending, E_S1010);
    }
  }
  callers.Stop();
  EXPECT_EQ(callers.unexpected, 0);
  for (SQLHDBC d : dbcs) EXPECT_EQ(ConnOf(d)->busy, nullptr);
  // Quiet now: the environment-wide commit and the statement calls go in.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
  for (SQLHSTMT s : stmts) EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  EXPECT_EQ(fake::LiveCursors(), 0);
  RecordProperty("refused", refused);
}

}  // namespace
