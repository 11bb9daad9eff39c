#pragma once
// In-process fetch tests: a statement of a connection on the scripted fake
// agent with the cursor layer installed above it, and a result opened the
// way the execute path leaves one.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake.h"
#include "front_support.h"
#include "odbc/data/fetch.h"
#include "odbc/data/getdata.h"
#include "odbc/data/services.h"
#include "odbc/desc.h"
#include "odbc/drvops.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "scrs/sc_s.h"

namespace fetchtest {

struct FetchFixture : front::FrontTest {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  Conn *conn = nullptr;
  Stmt *stmt = nullptr;

  // A connected statement of an environment of the given ODBC version.
  void Open(SQLINTEGER version = SQL_OV_ODBC3) {
    env = front::NewEnv(version);
    dbc = front::NewDbc(env);
    front::FakeConnect(dbc);
    conn = front::ConnOf(dbc);
    conn->cn_hasScrlCurs = 1;
    scs_Install(&conn->drv);
    fake::SetInfo(InfoGetInfoInt(SQL_FETCH_DIRECTION), 0xBF);
    hstmt = front::NewStmt(dbc);
    stmt = front::StmtOf(hstmt);
  }

  // Prepares and executes on the agent cursor and marks the result open, as
  // the execute path does.
  void Execute(const char *sql = "select * from t") {
    ASSERT_EQ(DrvCall<&DrvOps::DRV_Prepare>(stmt->drv, stmt->agentCursor, sql), 0);
    ASSERT_EQ(DrvCall<&DrvOps::DRV_Execute>(stmt->drv, stmt->agentCursor), 0);
    stmt->state = STMT_PREPARED;
    stmt->flags |= STMTF_PREPARED | STMTF_RESULT_OPEN;
  }

  // The rowset size on both sides, as the statement option leaves it.
  void RowsetSize(int32_t n) {
    stmt->cursor.rowsetSize = n;
    fake::SetInfo(InfoStmtOption(SQL_ROWSET_SIZE), n);
  }
  void CursorType(int32_t type) {
    stmt->cursor.cursorType = type;
    fake::SetInfo(InfoStmtOption(SQL_CURSOR_TYPE), type);
  }
  void RetrieveData(int32_t on) {
    stmt->cursor.retrieveData = on;
    fake::SetInfo(InfoStmtOption(SQL_RETRIEVE_DATA), on);
  }

  SQLRETURN Bind(SQLUSMALLINT col, SQLSMALLINT cType, void *data, SQLLEN len, SQLLEN *ind) {
    return SQLBindCol(hstmt, col, cType, data, len, ind);
  }

  // The first diagnostic record's SQLSTATE, "" when none.
  std::string State() {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, state, &native, text, sizeof text, &len))) return "";
    return reinterpret_cast<char *>(state);
  }

  // What one column of the result reads as, for the tables that compare two
  // cell forms of one value: the rowset of n rows bound with one C type and
  // buffer (the fetch's result and SQLSTATE, then each row's length and
  // bytes), the same rows fetched one by one, and every SQLGetData call on the
  // current row's column until it says no more.
  std::string RowsetBytes(SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len, int32_t n) {
    Execute();
    RowsetSize(n);
    std::vector<unsigned char> buf(static_cast<size_t>(n * 40), 0xAB);
    std::vector<SQLLEN> ind(static_cast<size_t>(n), -12345);
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(hstmt, col, cType, buf.data(), len, ind.data()), SQL_SUCCESS);
    const SQLRETURN rc = SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0);
    std::string out = std::to_string(rc) + " " + State();
    for (int32_t r = 0; r < n; ++r) out += " " + std::to_string(ind[static_cast<size_t>(r)]);
    out += " " + std::string(buf.begin(), buf.end());
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
    return out;
  }
  std::string RowByRowBytes(SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len, int32_t n) {
    Execute();
    RowsetSize(1);
    unsigned char buf[40];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(hstmt, col, cType, buf, len, &ind), SQL_SUCCESS);
    std::string out;
    for (int32_t r = 0; r < n; ++r) {
      std::memset(buf, 0xAB, sizeof buf);
      ind = -12345;
      const SQLRETURN rc = SQLFetch(hstmt);
      out += std::to_string(rc) + " " + State() + " " + std::to_string(ind) + " " +
             std::string(reinterpret_cast<char *>(buf), sizeof buf) + "\n";
    }
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
    return out;
  }
  std::vector<std::string> GetDataCalls(SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN len) {
    std::vector<std::string> calls;
    for (int call = 0; call < 25; ++call) {
      unsigned char buf[80];
      std::memset(buf, 0xAB, sizeof buf);
      SQLLEN ind = -12345;
      const SQLRETURN rc = SQLGetData(hstmt, col, cType, buf, len, &ind);
      calls.push_back(std::to_string(rc) + " " + (rc == SQL_SUCCESS ? "" : State()) + " " + std::to_string(ind) + " " +
                      std::string(reinterpret_cast<const char *>(buf), sizeof buf));
      if (rc != SQL_SUCCESS_WITH_INFO) break;
    }
    return calls;
  }
};

// n rows of (ID integer, NAME varchar(20)): i and "row<i>".
inline void IntTextRows(int n) {
  fake::SetColumns({{"ID", SQL_INTEGER, VT_SLONG, 4}, {"NAME", SQL_VARCHAR, VT_STRING, 20}});
  std::vector<fake::Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({fake::I32(i), fake::Text("row" + std::to_string(i))});
  fake::SetRows(rows);
}

// One row per value of (W decimal kept binary, T decimal as its exact text).
inline void WholeAndTextRows(const std::vector<int64_t> &values) {
  fake::SetColumns({{"W", SQL_DECIMAL, VT_SBIGINT, 8}, {"T", SQL_DECIMAL, VT_VARCHAR2, 64}});
  std::vector<fake::Row> rows;
  for (const int64_t v : values)
    rows.push_back({fake::Text(std::string(reinterpret_cast<const char *>(&v), sizeof v)), fake::Text(std::to_string(v))});
  fake::SetRows(rows);
}

// A number as a cell of VT_SCALED: m x 10^e kept binary, or (text set)
// the text the agent keeps for a number it cannot keep so.
struct ScaledValue {
  int64_t m;
  int32_t e;
  const char *text;
};

// One row per value of (S decimal in a VT_SCALED cell, T decimal as its
// exact text).
inline void ScaledAndTextRows(const std::vector<ScaledValue> &values) {
  constexpr uint32_t kTextMax = 64;
  fake::SetColumns({{"S", SQL_DECIMAL, VT_SCALED, kTextMax},
                    {"T", SQL_DECIMAL, VT_VARCHAR2, kTextMax}});
  std::vector<fake::Row> rows;
  for (const ScaledValue &v : values) {
    std::string cell(DatasetElemSize(VT_SCALED, kTextMax), '\0');
    auto *p = reinterpret_cast<unsigned char *>(cell.data());
    std::string text;
    if (v.text) {
      text = v.text;
      const auto n = static_cast<uint16_t>(text.size());
      std::memcpy(p, &n, 2);
      std::memcpy(p + 2, text.data(), text.size());
    } else {
      char buf[kScaledTextMax];
      text.assign(buf, ScaledText(v.m, v.e, buf));
      ScaledCellPut(p, v.m, static_cast<int16_t>(v.e));
    }
    rows.push_back({fake::Text(cell), fake::Text(text)});
  }
  fake::SetRows(rows);
}

}  // namespace fetchtest
