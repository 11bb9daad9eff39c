// The statement call's road in without the handle-table lock: statements
// and connections freed (and their memory made into new ones) on one thread
// while other threads call on their handles. Every call must answer as for
// a live statement or with SQL_INVALID_HANDLE, never touch freed memory (run
// under ThreadSanitizer or AddressSanitizer to see a fault here), and never
// leave a connection's busy slot filled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake.h"
#include "front_support.h"
#include "odbc/sqlstate.h"
#include "odbc/trace.h"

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

// Two threads read one statement's rows (SQLFetch, then SQLGetData of its
// number and its text) while a third cancels it and a fourth opens and
// closes the trace, so that both calls switch between their plain road and
// the dispatcher's. Each call runs alone on the statement or is turned
// away; a text read whole is one of the result's values with its own
// length; and no slot stays taken.
TEST_F(QuickRoadRace, OneStatementReadFromTwoThreadsWhileCancelledAndTraced) {
  constexpr int kRows = 40;
  fake::SetColumns({{"N", SQL_INTEGER, VT_SLONG, 4}, {"T", SQL_VARCHAR, VT_VARCHAR2, 32}});
  std::vector<fake::Row> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({fake::I32(i), fake::Text("value" + std::to_string(i))});
  fake::SetRows(rows);
  SQLHDBC dbc = NewDbc(env);
  FakeConnect(dbc);
  SQLHSTMT s = NewStmt(dbc);
  auto *sql = reinterpret_cast<SQLCHAR *>(const_cast<char *>("select n, t from t"));
  ASSERT_EQ(SQLExecDirect(s, sql, SQL_NTS), SQL_SUCCESS);
  char path[64] = "/tmp/kvd_quickroad_traceXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("TVX_DEBUGFILE", path, 1);
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0}, texts{0};
  auto reader = [&] {
    for (int round = 0; round < kRounds * 4; ++round) {
      const SQLRETURN f = SQLFetch(s);
      if (f == SQL_NO_DATA || f == SQL_ERROR) {
        // At the end (or closed by the cancel): start again; the other
        // reader may be in a call meanwhile.
        SQLFreeStmt(s, SQL_CLOSE);
        SQLExecDirect(s, sql, SQL_NTS);
        continue;
      }
      if (f != SQL_SUCCESS && f != SQL_STILL_EXECUTING) ++unexpected;
      if (f != SQL_SUCCESS) continue;
      SQLINTEGER n = -1;
      SQLLEN nInd = 0;
      const SQLRETURN g1 = SQLGetData(s, 1, SQL_C_LONG, &n, 0, &nInd);
      if (g1 == SQL_SUCCESS && (n < 0 || n >= kRows || nInd != sizeof n)) ++unexpected;
      char text[40];
      std::memset(text, 0x7F, sizeof text);
      SQLLEN tInd = -7;
      const SQLRETURN g2 = SQLGetData(s, 2, SQL_C_CHAR, text, sizeof text, &tInd);
      if (g2 == SQL_SUCCESS) {
        ++texts;
        const std::string t(text, strnlen(text, sizeof text));
        if (t.rfind("value", 0) != 0 || tInd != static_cast<SQLLEN>(t.size()) || t.size() == sizeof text) ++unexpected;
      }
      for (SQLRETURN rc : {g1, g2})
        if (rc != SQL_SUCCESS && rc != SQL_ERROR && rc != SQL_STILL_EXECUTING && rc != SQL_NO_DATA) ++unexpected;
    }
  };
  std::thread canceller([&] {
    while (!done.load()) {
      const SQLRETURN rc = SQLCancel(s);
      if (!SQL_SUCCEEDED(rc)) ++unexpected;
      std::this_thread::yield();
    }
  });
  std::thread tracer([&] {
    while (!done.load()) {
      TraceOpen(TRACE_ODBC);
      std::this_thread::yield();
      TraceClose(TRACE_ODBC);
    }
  });
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  done = true;
  canceller.join();
  tracer.join();
  unsetenv("TVX_DEBUGFILE");
  unlink(path);
  EXPECT_FALSE(TraceIsOn());
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(ConnOf(dbc)->busy, nullptr);
  RecordProperty("texts", texts);
  // Quiet now: the statement reads its rows from the start.
  EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(s, sql, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  char text[16] = {};
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(s, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "value0");
  EXPECT_EQ(ind, 6);
}

}  // namespace
