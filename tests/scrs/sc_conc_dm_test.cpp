// Concurrency of scrollable cursors as applications meet it: through
// unixODBC with both drivers on the real agent over a database of the OCI
// stand-in, a second connection (autocommit on) doing the others' work.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"

namespace {

// Integer attribute values travel in SQLSetStmtAttr's pointer argument, so they are cast to
// SQLPOINTER.
SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
// ODBC takes SQL text as non-const SQLCHAR *, and the calls here only read it.
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// T(K, A) with 25 rows; the row-version table TVXRVC only where a test
// makes it.
std::string Database(const std::string &name) {
  std::vector<std::string> sql = {"create table t (k number(10) primary key, a varchar2(20))"};
  for (int i = 1; i <= 25; ++i) sql.push_back("insert into t values (" + std::to_string(i) + ", 'a" + std::to_string(i) + "')");
  // The harness makes a database from these statements and returns its name, or an empty string
  // when it could not. The failure is recorded, but the test goes on with that value.
  std::string d = harness::AdminDatabase(name, sql);
  if (d.empty()) ADD_FAILURE() << "the database could not be made";
  return d;
}

// The others: a second connection with autocommit on.
struct Other : harness::DmSession {
  SQLRETURN Run(const std::string &sql) {
    // Closing first lets the one statement handle run a new statement after a query left its
    // cursor open.
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
  }
  std::string Diag() const { return harness::DmDiagText(SQL_HANDLE_STMT, stmt); }
};

struct DmConc : ::testing::TestWithParam<const char *>, harness::DmSession {
  std::string db;
  Other other;
  // The parameter is the DSN, so the same test runs against each driver. Extra options are
  // appended as they are, with their own leading semicolon.
  std::string ConnectString(const std::string &extra = "") const {
    return std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + db + extra;
  }
  void Connect(const std::string &extra = "") {
    harness::DmInit();
    Open(ConnectString(extra));
    // The other connection never gets the extra options.
    other.Open(ConnectString());
  }
  std::vector<std::string> States() const {
    std::vector<std::string> out;
    for (const auto &d : harness::DmDiags(SQL_HANDLE_STMT, stmt)) out.push_back(d.state);
    return out;
  }
  // Binds status and fetched for every fetch. status holds 10 entries, so the rowset sizes used
  // must stay at 10 or below.
  void Cursor(SQLULEN type, SQLULEN concurrency, SQLULEN rowset) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(concurrency)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(rowset)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  }
  SQLUSMALLINT status[10] = {};
  SQLULEN fetched = 0;
};

TEST_P(DmConc, RowVersionsWithoutTheirTableRefuseTheDynamicCursor) {
  db = Database(std::string("rvc_missing_") + GetParam());
  // DYN_CURS_SENSITIVITY=HIGH makes the dynamic cursor keep row versions, which need TVXRVC, and
  // this database has no such table.
  Connect(";DYN_CURS_SENSITIVITY=HIGH");
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_DYNAMIC), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLPrepare(stmt, Text("SELECT K, A FROM T"), SQL_NTS), SQL_ERROR);
  const auto states = States();
  // There must be exactly two records: the database's, then the layer's IM926 naming the table.
  ASSERT_EQ(states.size(), 2u) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(states[0], "42S02") << "the database's own record first";
  EXPECT_EQ(states[1], "IM926");
  auto diags = harness::DmDiags(SQL_HANDLE_STMT, stmt);
  EXPECT_NE(diags[1].message.find("TVXRVC"), std::string::npos) << diags[1].message;

  // Without row versions the same cursor needs no table of its own.
  Close();
  Connect();
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_DYNAMIC), 0), SQL_SUCCESS);
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("SELECT K, A FROM T"), SQL_NTS))) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
}

TEST_P(DmConc, LockedRowsWaitForTheCommit) {
  // The bound on the others' wait checked below, at least 250 ms, rests on this lock timeout.
  setenv("OCILITE_LOCK_TIMEOUT", "300", 1);
  db = Database(std::string("lock_") + GetParam());
  Connect();
  // Autocommit off keeps the cursor's locks until the SQLEndTran at the end of each pass, so each
  // cursor type starts with no rows locked.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(type);
    Cursor(type, SQL_CONCUR_LOCK, 5);
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, A FROM T ORDER BY K"), SQL_NTS), SQL_SUCCESS)
        << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(fetched, 5u);
    // The others wait for the lock, then give up; their reads go on.
    const auto begin = std::chrono::steady_clock::now();
    // K = 2 is in the first rowset of 5, so the fetch has locked it.
    EXPECT_EQ(other.Run("UPDATE T SET A = 'x' WHERE K = 2"), SQL_ERROR);
    EXPECT_NE(other.Diag().find("ORA-00054"), std::string::npos) << other.Diag();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
    ASSERT_TRUE(SQL_SUCCEEDED(other.Run("SELECT A FROM T WHERE K = 2"))) << other.Diag();
    EXPECT_EQ(SQLFetch(other.stmt), SQL_SUCCESS);
    // The application's commit lets them through.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    // The other's update commits at once, and the next pass locks the same row again.
    EXPECT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE T SET A = 'x' WHERE K = 2"))) << other.Diag();
  }
  // Read-only cursors take no locks.
  Cursor(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 5);
  // This runs after the loop with a keyset cursor only: its fetched rowset holds K = 2, yet the
  // update goes through.
  ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, A FROM T ORDER BY K"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE T SET A = 'y' WHERE K = 2"))) << other.Diag();
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
}

// With autocommit on, the rows a locking cursor read are the cursor's own
// transaction: closing the cursor (whichever way) ends it, and the others'
// writes go through without the application's SQLEndTran.
TEST_P(DmConc, AutocommitLocksEndWithTheCursor) {
  // The timeout is short because each of the twelve passes expects one update to wait and fail.
  setenv("OCILITE_LOCK_TIMEOUT", "50", 1);
  db = Database(std::string("lock_autocommit_") + GetParam());
  Connect();
  enum Close { kCloseCursor, kFreeStmtClose, kFreeHandle };
  const struct {
    SQLULEN type;
    SQLULEN keysetSize;
  } cursors[] = {{SQL_CURSOR_KEYSET_DRIVEN, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 10}, {SQL_CURSOR_DYNAMIC, 0},
                 {SQL_CURSOR_STATIC, 0}};
  // k steps 2, 3, 4, 5, 1, 2 and so on, so each pass updates a different row of the first rowset
  // (K 1 to 5) than the pass before.
  int k = 2;
  for (const auto &c : cursors) {
    for (Close how : {kCloseCursor, kFreeStmtClose, kFreeHandle}) {
      SCOPED_TRACE("cursor " + std::to_string(c.type) + " keyset " + std::to_string(c.keysetSize) + ", close " +
                   std::to_string(how));
      Cursor(c.type, SQL_CONCUR_LOCK, 5);
      // Keyset sizes 0 and 10 give the keyset-driven cursor two cases; the other types get 0.
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(c.keysetSize)), 0), SQL_SUCCESS);
      ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, A FROM T ORDER BY K"), SQL_NTS), SQL_SUCCESS)
          << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
      const std::string update = "UPDATE T SET A = 'x' WHERE K = " + std::to_string(k);
      // While the cursor is open its rows are locked.
      EXPECT_EQ(other.Run(update), SQL_ERROR);
      EXPECT_NE(other.Diag().find("ORA-00054"), std::string::npos) << other.Diag();
      switch (how) {
        case kCloseCursor: ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS); break;
        case kFreeStmtClose: ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); break;
        case kFreeHandle:
          // After freeing, a new statement is allocated so that the next pass and the fixture
          // still have one; Cursor sets its attributes again.
          ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
          stmt = SQL_NULL_HSTMT;
          ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
          break;
      }
      EXPECT_TRUE(SQL_SUCCEEDED(other.Run(update))) << other.Diag();
      k = k % 5 + 1;
    }
  }
}

TEST_P(DmConc, RowVersionsReportOthersUpdates) {
  db = Database(std::string("rvc_") + GetParam());
  Connect(";DYN_CURS_SENSITIVITY=HIGH");
  // The table is made through the other connection, whose autocommit makes it visible to the
  // application at once.
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run(
      "CREATE TABLE TVXRVC (HCONN VARCHAR2(8), HCURS VARCHAR2(8), KEYVER VARCHAR2(32), ROWVER VARCHAR2(32))")));
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run("CREATE TABLE P (K NUMBER(10) PRIMARY KEY, B VARCHAR2(5), C VARCHAR2(5))")));
  // Row 1 is ('AB', 'C') and row 2 is (NULL, 'x'), ready for updates below that keep the same text
  // end to end.
  for (const char *row : {"1, 'AB', 'C'", "2, NULL, 'x'", "3, 'p', 'q'", "4, 'r', 's'"})
    ASSERT_TRUE(SQL_SUCCEEDED(other.Run(std::string("INSERT INTO P VALUES (") + row + ")"))) << other.Diag();
  Cursor(SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 4);
  ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT K, B, C FROM P ORDER BY K"), SQL_NTS), SQL_SUCCESS)
      << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
  // Fetches at the orientation with offset 0 and returns the status of each fetched row.
  // SQL_FETCH_RELATIVE with 0 refetches the current rowset.
  auto statuses = [&](SQLSMALLINT orientation) {
    EXPECT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, stmt);
    std::vector<int> out;
    for (SQLULEN i = 0; i < fetched; ++i) out.push_back(status[i]);
    return out;
  };
  const int S = SQL_ROW_SUCCESS, U = SQL_ROW_UPDATED;
  EXPECT_EQ(statuses(SQL_FETCH_NEXT), (std::vector<int>{S, S, S, S})) << "first sight";
  // K = 1 becomes ('A', 'BC'), the same text end to end as before, and K = 2 swaps its null and
  // 'x'. Both still count as updated, as does K = 4.
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE P SET B = 'A', C = 'BC' WHERE K = 1")));
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE P SET B = 'x', C = NULL WHERE K = 2")));
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE P SET C = 'z' WHERE K = 4")));
  EXPECT_EQ(statuses(SQL_FETCH_RELATIVE), (std::vector<int>{U, U, S, U})) << "values moved across columns change rows";
  EXPECT_EQ(statuses(SQL_FETCH_RELATIVE), (std::vector<int>{S, S, S, S})) << "seen once";
  // An update to the same values is no change.
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run("UPDATE P SET B = 'p' WHERE K = 3")));
  // B of K = 3 was already 'p', so the row's values did not change.
  EXPECT_EQ(statuses(SQL_FETCH_RELATIVE), (std::vector<int>{S, S, S, S}));
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// Two processes run the same program on one table at once: each keeps its
// own versions and sees the others' change once, never S1000.
TEST_P(DmConc, ProcessesKeepTheirOwnVersions) {
  db = Database(std::string("rvc2_") + GetParam());
  Connect(";DYN_CURS_SENSITIVITY=HIGH");
  ASSERT_TRUE(SQL_SUCCEEDED(other.Run(
      "CREATE TABLE TVXRVC (HCONN VARCHAR2(8), HCURS VARCHAR2(8), KEYVER VARCHAR2(32), ROWVER VARCHAR2(32))")));
  // The parent's own session is closed before forking; each child opens its own connection.
  Close();
  // ready carries one byte from each child once its first rowset is fetched; go carries one byte
  // back to each child after the update.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int n = 0; n < 2; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child's verdict is its exit status: 0 when every status was right.
      int code = 0;
      {
        harness::DmSession s;
        s.Open(ConnectString(";DYN_CURS_SENSITIVITY=HIGH"));
        SQLUSMALLINT st[5] = {};
        SQLULEN got = 0;
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, P(SQL_CURSOR_DYNAMIC), 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(5), 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, st, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0);
        // Fetches a rowset of 5 at orientation o. A failure or a short rowset sets bit, and so
        // does any status other than SQL_ROW_UPDATED at index changed and SQL_ROW_SUCCESS
        // elsewhere; changed -1 expects no update.
        auto step = [&](SQLSMALLINT o, int changed, int bit) {
          if (SQLFetchScroll(s.stmt, o, 0) != SQL_SUCCESS || got != 5) {
            code |= bit;
            return;
          }
          for (int i = 0; i < 5; ++i)
            if (st[i] != (i == changed ? SQL_ROW_UPDATED : SQL_ROW_SUCCESS)) code |= bit;
        };
        if (SQLExecDirect(s.stmt, Text("SELECT K, A FROM T ORDER BY K"), SQL_NTS) != SQL_SUCCESS) code |= 1;
        step(SQL_FETCH_NEXT, -1, 2);
        char c = 'r';
        // Tells the parent the first rowset is read, then blocks until the update is made.
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) code |= 4;
        // The first refetch must show row 1 (K = 2) as updated, and the next one must no longer
        // show it.
        step(SQL_FETCH_RELATIVE, 1, 8);
        step(SQL_FETCH_RELATIVE, -1, 16);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
      }
      // By now the session's scope has closed it. _exit skips the atexit handlers and stdio
      // buffers copied from the parent.
      _exit(code);
    }
    kids.push_back(pid);
  }
  // Both have seen their first rowset: then the change.
  char c = 0;
  // Waits for both children before the update, so that each has a version of K = 2 first.
  for (int n = 0; n < 2; ++n) ASSERT_EQ(read(ready[0], &c, 1), 1);
  harness::DmSession third;
  third.Open(ConnectString());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(third.stmt, Text("UPDATE T SET A = 'new' WHERE K = 2"), SQL_NTS)));
  c = 'g';
  for (int n = 0; n < 2; ++n) ASSERT_EQ(write(go[1], &c, 1), 1);
  for (pid_t pid : kids) {
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "bits: 1 prepare, 2 first rowset, 4 pipe, 8 the change, 16 seen once";
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// Each driver's DSN also names its instance of the tests.
INSTANTIATE_TEST_SUITE_P(Drivers, DmConc, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
