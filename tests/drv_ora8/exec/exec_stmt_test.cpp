// Agent cursors, prepare and execute: DDL, DML with parameter rows and
// arrays, row counts, transactions, errors, read-only connections.
#include <cstdio>
#include <cstring>
#include <vector>

#include "drv_ora8/db-exec.h"
#include "drv_ora8/db-private.h"
#include "drv_ora8/o-exec.h"
#include "exec_fixture.h"
#include "variant.h"

using namespace exec_test;

namespace {

using CursorTest = ExecTest;

// The cursor's default name is "CN" followed by the low 32 bits of its AgentCursor record's
// address in uppercase hex. The expected text is built the same way, so a record at 0x7F001A2B3C4D
// should be named "CN1A2B3C4D".
TEST_F(CursorTest, AllocNamesAndFreesACursor) {
  Connect();
  DrvHandle cur = Cursor();
  EXPECT_EQ(kDrvTagCursor, DrvHandleTag(cur));
  AgentCursor *rec = Agent_Cursor(cur);
  ASSERT_NE(nullptr, rec);
  char expected[24];
  snprintf(expected, sizeof expected, "CN%lX", static_cast<unsigned long>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec))));

  char buf[64];
  int16_t len = 0;
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_GetCursorName>(&drv, cur, buf, uint16_t{sizeof buf}, &len));
  EXPECT_STREQ(expected, buf);
  EXPECT_EQ(static_cast<int16_t>(strlen(expected)), len);

  // The ten-character name set here lets the five-byte read below show truncation against a known
  // full length.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetCursorName>(&drv, cur, "CN1A2B3C4D"));
  memset(buf, 'x', sizeof buf);
  // A five-byte buffer holds four characters and the terminator, so "CN1A" comes back with E_01004
  // while len still reports all 10 characters.
  EXPECT_EQ(E_01004, DrvCall<&DrvOps::DRV_GetCursorName>(&drv, cur, buf, uint16_t{5}, &len));
  EXPECT_STREQ("CN1A", buf);
  EXPECT_EQ(10, len);
  // A NULL buffer asks for the length.
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_GetCursorName>(&drv, cur, nullptr, uint16_t{0}, &len));
  EXPECT_EQ(10, len);

  // Free must drop the record from the handle lookup, so the stale handle then reads as unknown,
  // and freeing it twice answers E_S1009.
  Free(cur);
  EXPECT_EQ(nullptr, Agent_Cursor(cur));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_FreeCursor>(&drv, cur));
}

// The second Connect argument switches the connection to wide mode, as the check of
// Agent_Conn(conn)->wide confirms.
TEST_F(CursorTest, WideModeNamesAndTextsRoundTrip) {
  if (!g_driverVariant.unicode) GTEST_SKIP() << "the ANSI build has no wide mode";
  Connect(0, true);
  ASSERT_EQ(1, Agent_Conn(conn)->wide);
  DrvHandle cur = Cursor();
  const char *name = "C\xc3\x9cRSOR";  // UTF-8
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetCursorName>(&drv, cur, name));
  char buf[32];
  int16_t len = 0;
  // The length is counted in bytes of the UTF-8 text, which is 7 for this name.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_GetCursorName>(&drv, cur, buf, uint16_t{sizeof buf}, &len));
  EXPECT_STREQ(name, buf);
  EXPECT_EQ(7, len);
  ASSERT_EQ(0, ExecDirect(cur, "CREATE TABLE t (s VARCHAR2(20))"));
  ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO t VALUES ('gr\xc3\xbc\xc3\x9f')"));
  Free(cur);
  // LENGTH(s) answers 4 although the literal takes six UTF-8 bytes, so the text reached the table
  // as characters.
  EXPECT_EQ((Rows{{"gr\xc3\xbc\xc3\x9f", "4"}}), Peek("SELECT s, LENGTH(s) FROM t"));
}

// Every entry point checks its handle first, and any value that is not a live handle of the
// expected kind gets E_S1009.
TEST_F(CursorTest, UnknownHandlesAnswerS1009) {
  Connect();
  const DrvHandle bad = 0xCCCC7777u;
  char buf[8];
  int16_t len = 0;
  Dataset ds{};
  void *piece = nullptr;
  int32_t a = 0, b = 0, c = 0;
  DrvHandle out = 1;
  // out starts at 1 so the check below can show that a failed allocation clears it to 0.
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_AllocCursor>(&drv, 0xBBBB7777u, &out));
  EXPECT_EQ(0u, out);
  // A valid connection with a null out pointer is refused in the same way.
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_AllocCursor>(&drv, conn, nullptr));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_FreeCursor>(&drv, bad));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_GetCursorName>(&drv, bad, buf, uint16_t{8}, &len));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_SetCursorName>(&drv, bad, "X"));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_Prepare>(&drv, bad, "SELECT 1 FROM DUAL"));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_SetParams>(&drv, bad, nullptr));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_Execute>(&drv, bad));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_SetParamInfo>(&drv, bad, uint16_t{0}, nullptr));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_Fetch>(&drv, bad, uint16_t{1}, &ds, nullptr));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_CloseCursor>(&drv, bad));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_MoreResults>(&drv, bad));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_ExecDirect>(&drv, bad, "X", nullptr, uint16_t{0}, nullptr));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_Cancel>(&drv, bad));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_GetDataChunk>(&drv, bad, 1, 1, 10, &piece, &a, &b, &c));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_NativeSql>(&drv, 0xBBBB7777u, "X", buf, uint16_t{8}, &len));
  // A live cursor passed where a connection is expected is unknown too.
  DrvHandle cur = Cursor();
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_NativeSql>(&drv, cur, "X", buf, uint16_t{8}, &len));
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_GetDataChunk>(&drv, cur, 1, 1, 10, nullptr, &a, &b, &c));
  // A live cursor passes the handle check here, so this call answers E_S1C00 and not E_S1009.
  EXPECT_EQ(E_S1C00, DrvCall<&DrvOps::DRV_Reserved14>(&drv, cur, uint16_t{0}, uint16_t{0}, nullptr));
  Free(cur);
}

// NativeSql returns the text the driver would send. The ODBC escape {fn UCASE(...)} becomes
// nls_upper(...), the ? marker becomes the positional name :1, and len gives the translated
// length.
TEST_F(CursorTest, NativeSqlShowsTheTranslation) {
  Connect();
  char buf[128];
  int16_t len = 0;
  const char *sql = "select {fn UCASE(name)} from t where a = ? and d = {d '2001-02-03'}";
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_NativeSql>(&drv, conn, sql, buf, uint16_t{sizeof buf}, &len));
  std::string text = buf;
  EXPECT_NE(std::string::npos, text.find("nls_upper(name)")) << text;
  EXPECT_NE(std::string::npos, text.find(":1")) << text;
  EXPECT_EQ(static_cast<int16_t>(text.size()), len);
  char small[8];
  // With an 8-byte buffer, the driver writes 7 characters and the terminator and returns
  // E_01004_109.
  EXPECT_EQ(E_01004_109, DrvCall<&DrvOps::DRV_NativeSql>(&drv, conn, sql, small, uint16_t{sizeof small}, &len));
  EXPECT_EQ(7u, strlen(small));
}

using DmlTest = ExecTest;

TEST_F(DmlTest, DdlAndDmlWithParametersAndRowCounts) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE emp (id NUMBER(10) PRIMARY KEY, name VARCHAR2(40))"));
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO emp VALUES (1, 'one')"));
  EXPECT_EQ(1, RowCount(cur));

  // Ten rows in one execution of ten iterations.
  Params p({{VT_SLONG, 4}, {VT_STRING, 40}}, 10);
  for (int32_t r = 0; r < 10; ++r) {
    std::string name = "n" + std::to_string(r + 2);
    p.Int(r, 0, r + 2).Bytes(r, 1, name.c_str(), name.size() + 1);
  }
  // The OCI stub's call counter shows that all ten rows go in a single OCI execute, not one per
  // row.
  const unsigned before = ocilite_test_calls(OCILITE_T_EXECUTE);
  ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO emp (id, name) VALUES (?, ?)", p.Give()));
  EXPECT_EQ(1u, ocilite_test_calls(OCILITE_T_EXECUTE) - before);
  EXPECT_EQ(10, RowCount(cur));

  // The table now holds ids 1 through 11, so id > 6 matches 7, 8, 9, 10 and 11, which is 5 rows.
  ASSERT_EQ(0, ExecDirect(cur, "UPDATE emp SET name = 'big' WHERE id > 6"));
  EXPECT_EQ(5, RowCount(cur));
  Params d({{VT_SLONG, 4}}, 1);
  d.Int(0, 0, 3);
  // id <= 3 removes ids 1, 2 and 3, which is 3 rows, leaving ids 4 through 11.
  ASSERT_EQ(0, ExecDirect(cur, "DELETE FROM emp WHERE id <= ?", d.Give()));
  EXPECT_EQ(3, RowCount(cur));
  ASSERT_EQ(0, ExecDirect(cur, "UPDATE emp SET name = 'none' WHERE id = 999"));
  EXPECT_EQ(0, RowCount(cur));
  Free(cur);

  // Eight rows remain (4 to 11). Index 3 is id 7, the first one renamed 'big', and index 7 is id
  // 11.
  Rows rows = Peek("SELECT id, name FROM emp ORDER BY id");
  ASSERT_EQ(8u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"4", "n4"}), rows[0]);
  EXPECT_EQ((std::vector<std::string>{"7", "big"}), rows[3]);
  EXPECT_EQ((std::vector<std::string>{"11", "big"}), rows[7]);
}

// A null statement text reruns the statement already prepared on the cursor, using the parameter
// rows and records handed with the call.
TEST_F(DmlTest, ExecDirectWithoutTextRunsThePreparedStatement) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER, b VARCHAR2(10))"));
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO t VALUES (?, ?)"));
  AgentCursor *rec = Agent_Cursor(cur);
  // Default descriptions, one per marker.
  ASSERT_EQ(2, rec->parCount);
  EXPECT_EQ(12, rec->pars[0].sqlType);
  EXPECT_EQ(VT_STRING, rec->pars[1].valueType);

  const ParamInfo info[2] = {{4, 4, 10, 0, PARAM_IN}, {12, 1, 10, 0, PARAM_IN}};
  Params p({{VT_SLONG, 4}, {VT_STRING, 10}}, 3);
  for (int32_t r = 0; r < 3; ++r) p.Int(r, 0, r).Bytes(r, 1, "abc", 4);
  // The two ParamInfo records handed here are copied into the cursor's paramInfo, and the three
  // rows run as one execution.
  ASSERT_EQ(0, ExecDirect(cur, nullptr, p.Give(), 2, info));
  EXPECT_EQ(3, RowCount(cur));
  ASSERT_EQ(2, rec->paramInfoCount);
  EXPECT_EQ(12, rec->paramInfo[1].sqlType);
  // Again with the same rows, no new records: the copy stays.
  ASSERT_EQ(0, ExecDirect(cur, nullptr));
  EXPECT_EQ(3, RowCount(cur));
  EXPECT_EQ(2, rec->paramInfoCount);
  // A count of 0 with a null array clears the cursor's copied records.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParamInfo>(&drv, cur, uint16_t{0}, nullptr));
  EXPECT_EQ(0, rec->paramInfoCount);

  // A statement without markers runs once, whatever rows the cursor kept.
  ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO t VALUES (9, 'x')"));
  EXPECT_EQ(1, RowCount(cur));
  Free(cur);
  // The count is 3 + 3 + 1 = 7: two array executions of three rows each, then the one literal
  // insert.
  EXPECT_EQ((Rows{{"7"}}), Peek("SELECT COUNT(*) FROM t"));
}

TEST_F(DmlTest, ExecuteBeforePrepareAndFetchWithoutResult) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  DrvHandle cur = Cursor();
  // Without a prepared statement, both Execute and Fetch are out of sequence and answer E_S1010.
  EXPECT_EQ(E_S1010, Execute(cur));
  Dataset ds{};
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, uint16_t{5}, &ds, nullptr));
  // A statement with markers and no parameter rows.
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO t VALUES (?)"));
  // A marker with no parameter rows to fill it is refused at execution with E_07001.
  EXPECT_EQ(E_07001, Execute(cur));
  // After an UPDATE the fetch reports the end at once.
  ASSERT_EQ(0, ExecDirect(cur, "UPDATE t SET a = 1"));
  // A statement without a result set still lets Fetch succeed, with zero columns and zero rows.
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, uint16_t{5}, &ds, nullptr));
  EXPECT_EQ(0, ds.columns);
  EXPECT_EQ(0, ds.rows);
  EXPECT_EQ(E_IM901, DrvCall<&DrvOps::DRV_MoreResults>(&drv, cur));
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_CloseCursor>(&drv, cur));
  // A failed re-execution leaves no result behind.
  ASSERT_EQ(0, ExecDirect(cur, "UPDATE t SET a = 1"));
  // This injects a failure into the next OCI execute. The failed Execute must drop the UPDATE's
  // earlier result, so Fetch afterwards is out of sequence.
  ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, 1013, 0, nullptr);
  EXPECT_EQ(E_S1000, Execute(cur));
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, uint16_t{5}, &ds, nullptr));
  EXPECT_EQ(E_IM901, DrvCall<&DrvOps::DRV_MoreResults>(&drv, cur));
  // A call of a procedure that does not exist fails at prepare and never runs.
  EXPECT_EQ(E_S1000, Prepare(cur, "{call no_such_proc(?)}"));
  EXPECT_EQ(E_S1010, Execute(cur));
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, uint16_t{5}, &ds, nullptr));
  Free(cur);
}

// Marked cells are asked for row by row, their pieces joined, NULL kept,
// and the statement runs once after the last cell.
TEST_F(DmlTest, DataAtExecutionCollectsPiecesThenRuns) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (k NUMBER(5), a VARCHAR2(20))"));
  Params p({{VT_SLONG, 4}, {VT_STRING, 10}}, 3);
  for (int32_t r = 0; r < 3; ++r) {
    const int32_t k = r + 1;
    // Column 0 is filled directly, with k = r + 1 and a zero indicator. Every cell of column 1 is
    // marked for data at execution.
    memcpy(p.ds->cols[0].values + 4 * r, &k, 4);
    p.ds->cols[0].indicators[r] = 0;
    p.ds->cols[1].indicators[r] = kIndDataAtExec;
  }
  DrvHandle cur = Cursor();
  int32_t col = 0, row = 0;
  // ParamData with no pending execution is out of sequence.
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  // Marked cells stop ExecDirect with E_IM922 before anything runs, so the table stays empty until
  // the last cell arrives.
  ASSERT_EQ(E_IM922, ExecDirect(cur, "INSERT INTO t VALUES (?, ?)", p.Give()));
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
  // Row 0 arrives as two pieces that join into 15 characters, more than the 10 bytes declared for
  // the column. Row 1 is sent as NULL through indicator -1. Row 2 starts with an empty piece
  // followed by "z".
  const char *pieces[3][2] = {{"abc", "defghijklmno"}, {nullptr, nullptr}, {"", "z"}};
  for (int32_t r = 0; r < 3; ++r) {
    // Each ParamData names the next marked cell: column 1, rows 0, 1, 2 in order.
    ASSERT_EQ(E_IM922, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
    EXPECT_EQ(1, col);
    EXPECT_EQ(r, row);
    if (!pieces[r][0]) {
      EXPECT_EQ(0, DrvCall<&DrvOps::DRV_PutData>(&drv, cur, uint32_t{VT_STRING}, int16_t{-1}, nullptr, 0));
      continue;
    }
    for (const char *piece : pieces[r])
      EXPECT_EQ(0, DrvCall<&DrvOps::DRV_PutData>(&drv, cur, uint32_t{VT_STRING}, int16_t{0}, piece,
                                                 static_cast<int32_t>(strlen(piece))));
  }
  // The ParamData after the last cell runs the statement once. The error count is streamed only as
  // a diagnostic if it fails.
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr)) << Errors(cur).texts.size();
  // After the run, nothing is pending any more.
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  Free(cur);
  EXPECT_EQ((Rows{{"1", "abcdefghijklmno"}, {"2", "<NULL>"}, {"3", "z"}}), Peek("SELECT k, a FROM t ORDER BY k"));
}

// A one-row value collected at execution becomes its column's storage only
// in a layout the Dataset keeps: UTF-16 text of an odd number of bytes is
// refused as on any other road, not run as an empty value.
TEST_F(DmlTest, DataAtExecutionOfWideTextOfAnOddLengthIsRefused) {
  if (!g_driverVariant.unicode) GTEST_SKIP() << "the ANSI build has no wide mode";
  Connect(0, true);
  ASSERT_EQ(0, Run("CREATE TABLE t (a NVARCHAR2(20))"));
  // One row with a VT_WVARCHAR4 column declared 8 bytes wide; its only cell is collected at
  // execution.
  Params p({{VT_WVARCHAR4, 8}}, 1);
  p.ds->cols[0].indicators[0] = kIndDataAtExec;
  DrvHandle cur = Cursor();
  ASSERT_EQ(E_IM922, ExecDirect(cur, "INSERT INTO t VALUES (?)", p.Give()));
  int32_t col = 0, row = 0;
  ASSERT_EQ(E_IM922, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  // 11 bytes cannot be a whole number of 2-byte UTF-16 units.
  const char piece[] = "a\0b\0c\0d\0e\0f";  // 11 bytes: five units and half of one
  // PutData accepts the odd length; the refusal comes only when the value is turned into column
  // storage at the final ParamData.
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_PutData>(&drv, cur, uint32_t{VT_WVARCHAR4}, int16_t{0}, piece, 11));
  EXPECT_EQ(E_S1000, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  Free(cur);
  // The refused execution inserted nothing.
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
}

// The first cell asked for is the first marked one row by row, wherever
// the marks of a parameter array lie among its rows and columns.
TEST_F(DmlTest, DataAtExecutionAsksFirstForTheFirstMarkedCellRowByRow) {
  // Each case lists the marked cells as (row, column) and the cell expected first. For example,
  // marks at (8,0) and (7,2) give (7,2), because row order wins over column order. Marks at (3,1),
  // (16,2) and (3,2) give (3,1), the lower column within the first marked row.
  struct Case {
    std::vector<std::pair<int32_t, uint16_t>> marks;  // row, column
    int32_t row;
    int32_t col;
  } cases[] = {
      {{{12, 2}, {13, 0}}, 12, 2}, {{{9, 1}, {9, 0}}, 9, 0}, {{{0, 2}, {19, 0}}, 0, 2},
      {{{19, 1}}, 19, 1},          {{{8, 0}, {7, 2}}, 7, 2}, {{{3, 1}, {16, 2}, {3, 2}}, 3, 1},
  };
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (k NUMBER(5), a VARCHAR2(20), b VARCHAR2(20))"));
  for (const Case &k : cases) {
    Params p({{VT_SLONG, 4}, {VT_STRING, 10}, {VT_STRING, 10}}, 20);
    // Every cell gets a value, so only the marked cells are collected.
    for (int32_t r = 0; r < 20; ++r) p.Int(r, 0, r).Bytes(r, 1, "x", 1).Bytes(r, 2, "y", 1);
    for (auto [r, c] : k.marks) p.ds->cols[c].indicators[r] = kIndDataAtExec;
    DrvHandle cur = Cursor();
    ASSERT_EQ(E_IM922, ExecDirect(cur, "INSERT INTO t VALUES (?, ?, ?)", p.Give()));
    int32_t col = -1, row = -1;
    ASSERT_EQ(E_IM922, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
    EXPECT_EQ(k.row, row) << k.row << "," << k.col;
    EXPECT_EQ(k.col, col) << k.row << "," << k.col;
    // Freeing the cursor leaves its pending execution unrun, which is why no case adds a row.
    Free(cur);
  }
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
}

// The cursor layer's pending update or insert collects its marked cells the
// same way; the last ParamData merges them into the layer's values and
// hands the operation back to the layer.
TEST_F(DmlTest, DataAtExecutionOfAPositionedUpdateMergesIntoTheLayersValues) {
  Connect();
  DrvHandle cur = Cursor();
  // The test sets the layer's pending operation directly on the record, without going through the
  // cursor layer.
  AgentCursor *rec = Agent_Cursor(cur);
  ASSERT_NE(nullptr, rec);
  Params p({{VT_SLONG, 4}, {VT_STRING, 10}}, 2);
  p.Int(0, 0, 7).Int(1, 0, 8);
  p.ds->cols[1].indicators[0] = kIndDataAtExec;
  p.ds->cols[1].indicators[1] = kIndDataAtExec;
  // setPosValues takes the Dataset pointer, so the merged values are the test's own rows.
  rec->scs.setPosValues.reset(p.ds);
  // A delete, or an update without marked cells, has nothing to collect.
  rec->scs.setPosOp = 3;
  EXPECT_EQ(0, DAE_StartSetPos(cur));
  rec->scs.setPosOp = 2;
  // An unknown handle is refused before the operation is looked at.
  EXPECT_EQ(E_S1009, DAE_StartSetPos(0xCCCCFFFF));
  // Operation 2 with two marked cells starts collection and answers E_IM922.
  ASSERT_EQ(E_IM922, DAE_StartSetPos(cur));
  int32_t col = 0, row = 0;
  ASSERT_EQ(E_IM922, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  EXPECT_EQ(1, col);
  EXPECT_EQ(0, row);
  for (const char *piece : {"ab", "cdefg"})
    EXPECT_EQ(0, DrvCall<&DrvOps::DRV_PutData>(&drv, cur, uint32_t{VT_STRING}, int16_t{0}, piece,
                                               static_cast<int32_t>(strlen(piece))));
  ASSERT_EQ(E_IM922, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  EXPECT_EQ(1, col);
  EXPECT_EQ(1, row);
  // Row 1's cell is sent as NULL.
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_PutData>(&drv, cur, uint32_t{VT_STRING}, int16_t{-1}, nullptr, 0));
  // status starts as a non-null sentinel, so the test can see ParamData overwrite it with nullptr.
  int16_t *status = reinterpret_cast<int16_t *>(0x1);
  int32_t count = 0;
  // The values go with the operation to the layer, which refuses it on a
  // forward-only cursor (what the merged values change is for the layer's
  // own tests to show).
  p.Give();
  // The final ParamData moves setPosValues out of the record, hands it to the layer, and passes
  // the layer's E_S1C00 through.
  EXPECT_EQ(E_S1C00, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, &status, &count));
  EXPECT_EQ(nullptr, status);
  EXPECT_EQ(nullptr, rec->scs.setPosValues.get());
  // After the hand-over, nothing is pending, so ParamData is out of sequence again.
  EXPECT_EQ(E_S1010, DrvCall<&DrvOps::DRV_ParamData>(&drv, cur, &col, &row, nullptr, nullptr));
  Free(cur);
}

using TxnTest = ExecTest;

// Autocommit is on after Connect, so Peek sees each row as soon as Run returns.
TEST_F(TxnTest, AutocommitOnCommitsEachStatement) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (1)"));
  EXPECT_EQ((Rows{{"1"}}), Peek("SELECT a FROM t"));
  // A statement of another kind that changes data is committed as well.
  ASSERT_EQ(0, Run("BEGIN INSERT INTO t VALUES (2); END;"));
  EXPECT_EQ((Rows{{"1"}, {"2"}}), Peek("SELECT a FROM t ORDER BY a"));
}

TEST_F(TxnTest, AutocommitOffWaitsForCommitOrRollback) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  int32_t off = 0;
  // A value of 0 for INFO_AUTOCOMMIT turns autocommit off on this connection.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetInfo>(&drv, conn, INFO_AUTOCOMMIT, &off));
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (1)"));
  // The insert is not yet committed, so Peek still counts 0 rows.
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
  // Rollback discards row 1, so the final rows are only the array's 2 and 3.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Rollback>(&drv, conn));
  Params p({{VT_SLONG, 4}}, 2);
  p.Int(0, 0, 2).Int(1, 0, 3);
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (?)", p.Give()));
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Commit>(&drv, conn));
  EXPECT_EQ((Rows{{"2"}, {"3"}}), Peek("SELECT a FROM t ORDER BY a"));
}

// Outside autocommit with serializable isolation the first statement that
// changes data begins the transaction, the later ones join it, and the
// first after a commit begins the next; read committed begins none.
TEST_F(TxnTest, SerializableIsolationBeginsOneTransactionPerCommit) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  int32_t off = 0;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetInfo>(&drv, conn, INFO_AUTOCOMMIT, &off));
  // Under the default isolation, the insert must not start an OCI transaction, so the TRANS_START
  // count stays at its baseline.
  const unsigned before = ocilite_test_calls(OCILITE_T_TRANS_START);
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(before, ocilite_test_calls(OCILITE_T_TRANS_START));
  int32_t serializable = 8;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetInfo>(&drv, conn, INFO_ISOLATION, &serializable));
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO t VALUES (2)"));
  // Two executions share one transaction, so TRANS_START rises by exactly 1.
  ASSERT_EQ(0, Execute(cur));
  ASSERT_EQ(0, Execute(cur));
  EXPECT_EQ(before + 1, ocilite_test_calls(OCILITE_T_TRANS_START));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Commit>(&drv, conn));
  // After the commit, the next change starts a second transaction, making the count before + 2.
  ASSERT_EQ(0, Execute(cur));
  EXPECT_EQ(before + 2, ocilite_test_calls(OCILITE_T_TRANS_START));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Commit>(&drv, conn));
  Free(cur);
  // Row 1 comes from the first insert, and the three 2s from the three executions of the prepared
  // statement.
  EXPECT_EQ((Rows{{"1"}, {"2"}, {"2"}, {"2"}}), Peek("SELECT a FROM t ORDER BY a"));
}

TEST_F(TxnTest, NoAutocommitOptionStartsWithAutocommitOff) {
  // The option is read at connection time, so it must be set before Connect.
  g_agentOptions.noAutocommit = 1;
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (1)"));
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM t"));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Commit>(&drv, conn));
  EXPECT_EQ((Rows{{"1"}}), Peek("SELECT COUNT(*) FROM t"));
}

TEST_F(TxnTest, WarningOfACommittedInsertIsASuccessWithItsRecords) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  DrvHandle cur = Cursor();
  // The next execute is made to return native error 24347 flagged as a warning, with the given
  // message.
  ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, 24347, 1, "Warning of a NULL column in an aggregate function");
  // The insert succeeded under the warning: ExecDirect answers E_IM902, the row is counted and
  // committed, and the warning stays as the cursor's one diagnostic record.
  EXPECT_EQ(E_IM902, ExecDirect(cur, "INSERT INTO t VALUES (1)"));
  EXPECT_EQ(1, RowCount(cur));
  EXPECT_EQ((Rows{{"1"}}), Peek("SELECT a FROM t"));
  Msgs m = Errors(cur);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_EQ(24347u, m.native);
  // Agent texts take the form "[Oracle Server]ORA-nnnnn: message[SQLSTATE:xxxxx]", with the native
  // code padded to five digits.
  EXPECT_EQ("[Oracle Server]ORA-24347: Warning of a NULL column in an aggregate function[SQLSTATE:S1000]",
            m.texts[0]);
  Free(cur);
}

using ErrorTest = ExecTest;

TEST_F(ErrorTest, OracleErrorsBecomeAgentTexts) {
  Connect();
  DrvHandle cur = Cursor();
  // A missing table fails at prepare with E_37000, and its record carries SQLSTATE 42S02.
  EXPECT_EQ(E_37000, Prepare(cur, "SELECT a FROM nosuch"));
  Msgs m = Errors(cur);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_EQ(942u, m.native);
  EXPECT_EQ("[Oracle Server]ORA-00942: table or view does not exist[SQLSTATE:42S02]", m.texts[0]);

  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER PRIMARY KEY)"));
  ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO t VALUES (1)"));
  // The second insert of key 1 breaks the primary key.
  EXPECT_EQ(E_S1000, ExecDirect(cur, "INSERT INTO t VALUES (1)"));
  // The parameter rows handed with a text that fails to prepare are the
  // cursor's all the same (freed with it, never leaked).
  Params lost({{VT_SLONG, 4}}, 1);
  lost.Int(0, 0, 5);
  Dataset *handed = lost.Give();
  EXPECT_EQ(E_37000, ExecDirect(cur, "INSERT INTO nosuch VALUES (?)", handed));
  // The rows handed with the failed text now belong to the cursor and are released with it.
  EXPECT_EQ(handed, Agent_Cursor(cur)->params.get());
  // Only the last failure's records stay.
  m = Errors(cur);
  // The earlier duplicate-key record was dropped when this call started, so only the new failure's
  // record remains.
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_EQ("[Oracle Server]ORA-00942: table or view does not exist[SQLSTATE:42S02]", m.texts[0]);
  EXPECT_EQ(E_S1000, ExecDirect(cur, "INSERT INTO t VALUES (1)"));
  m = Errors(cur);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_EQ(0u, m.texts[0].rfind("[Oracle Server]ORA-00001: unique constraint", 0)) << m.texts[0];
  EXPECT_NE(std::string::npos, m.texts[0].find("[SQLSTATE:23000]"));

  // An array stops at its failing row; the row count says how many went before.
  Params p({{VT_SLONG, 4}}, 4);
  // Rows hold 2, 3, 1, 4. Row index 2 repeats the existing key 1, so 2 and 3 are inserted first,
  // the array stops at 1, and 4 is never tried.
  p.Int(0, 0, 2).Int(1, 0, 3).Int(2, 0, 1).Int(3, 0, 4);
  EXPECT_EQ(E_S1000, ExecDirect(cur, "INSERT INTO t VALUES (?)", p.Give()));
  EXPECT_EQ(2, RowCount(cur));
  Free(cur);
}

TEST_F(ErrorTest, ReadOnlyConnectionRefusesAllButSelect) {
  {
    // The table comes from a writable connection.
    Connect();
    ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
    // Disconnecting and zeroing conn lets the next Connect set up a fresh read-only connection.
    EXPECT_EQ(0, DrvCall<&DrvOps::DRV_Disconnect>(&drv, conn));
    conn = 0;
  }
  // The argument 1 opens the connection read-only.
  Connect(1);
  DrvHandle cur = Cursor();
  for (const char *sql : {"INSERT INTO t VALUES (1)", "UPDATE t SET a = 2", "DELETE FROM t", "CREATE TABLE u (b NUMBER)"}) {
    // Each statement that is not a SELECT is refused at prepare with E_IM916 and one record.
    // Nothing stays prepared, so Execute answers E_S1010.
    EXPECT_EQ(E_IM916, Prepare(cur, sql)) << sql;
    Msgs m = Errors(cur);
    ASSERT_EQ(1u, m.texts.size()) << sql;
    EXPECT_EQ("[Oracle Server]Only SELECT statements are allowed during a read-only connection.[SQLSTATE:IM916]",
              m.texts[0]);
    EXPECT_EQ(E_S1010, Execute(cur)) << sql;
  }
  // The same read-only connection still accepts a SELECT.
  EXPECT_EQ(0, Prepare(cur, "SELECT a FROM t"));
  Free(cur);
}

using CacheTest = ExecTest;

TEST_F(CacheTest, StatementCacheHandsStatementsOutAtPrepare) {
  // A nonzero cache size must be set before Connect. With it, a new cursor holds no OCI statement
  // until Prepare takes one from the cache.
  g_agentOptions.ociStmtCacheSize = 4;
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  DrvHandle cur = Cursor();
  AgentCursor *rec = Agent_Cursor(cur);
  EXPECT_EQ(nullptr, rec->dbCurs->stmt);
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO t VALUES (?)"));
  EXPECT_NE(nullptr, rec->dbCurs->stmt);
  EXPECT_EQ(DBSTMT_CACHED, rec->dbCurs->stmtOrigin);
  // Each round runs the prepared insert with one row, then prepares the same text again, so a
  // statement is taken from the cache once more. The rows 0 and 1 show that both rounds ran.
  for (int round = 0; round < 2; ++round) {
    Params p({{VT_SLONG, 4}}, 1);
    p.Int(0, 0, round);
    ASSERT_EQ(0, ExecDirect(cur, nullptr, p.Give()));
    ASSERT_EQ(0, Prepare(cur, "INSERT INTO t VALUES (?)"));
  }
  Free(cur);
  DrvHandle plain = Cursor();
  EXPECT_EQ((Rows{{"0"}, {"1"}}), Peek("SELECT a FROM t ORDER BY a"));
  Free(plain);
}

TEST_F(CacheTest, WithoutTheCacheACursorOwnsItsStatementFromTheStart) {
  // 70000 prefetch rows are asked for, but the statement reports 65536 when read back.
  g_agentOptions.ociPrefetchRows = 70000;
  Connect();
  DrvHandle cur = Cursor();
  AgentCursor *rec = Agent_Cursor(cur);
  // With no cache configured, the cursor allocates its own statement handle at creation.
  ASSERT_NE(nullptr, rec->dbCurs->stmt);
  EXPECT_EQ(DBSTMT_ALLOCATED, rec->dbCurs->stmtOrigin);
  ub4 rows = 0;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrGet(rec->dbCurs->stmt, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_PREFETCH_ROWS,
                                    rec->dbCurs->err->errhp));
  EXPECT_EQ(65536u, rows);
  Free(cur);
}

TEST_F(CacheTest, FailedPrefetchSettingLeavesNoCursor) {
  Connect();
  // The next OCI attribute set, the prefetch setting, is made to fail with native error 1000.
  ocilite_test_fault(OCILITE_T_ATTR_SET, 1, 1, 1000, 0, nullptr);
  DrvHandle cur = 5;
  EXPECT_EQ(E_S1000, DrvCall<&DrvOps::DRV_AllocCursor>(&drv, conn, &cur));
  // The failed allocation clears the caller's handle from 5 to 0.
  EXPECT_EQ(0u, cur);
  // What OCI said stays with the connection, the only handle the caller has.
  Msgs m = Errors(conn);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_EQ(1000u, m.native);
}

// A prefetch setting answered with a warning is made: the cursor is there
// and runs its statement.
TEST_F(CacheTest, PrefetchSettingWarningStillMakesTheCursor) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER)"));
  // Here the injected 1000 is flagged as a warning, so the prefetch setting still counts as made.
  ocilite_test_fault(OCILITE_T_ATTR_SET, 1, 2, 1000, 1, nullptr);
  DrvHandle cur = 0;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_AllocCursor>(&drv, conn, &cur));
  EXPECT_NE(0u, cur);
  // The stub is reset between allocation and execution.
  ocilite_test_reset();
  EXPECT_EQ(0, ExecDirect(cur, "INSERT INTO t VALUES (1)"));
  Free(cur);
}

TEST_F(CacheTest, FailedStatementHandleLeavesNoCursor) {
  Connect();
  // The next OCI handle allocation is made to fail. The driver maps it to E_S1001 and returns no
  // cursor.
  ocilite_test_fault(OCILITE_T_HANDLE_ALLOC, 1, 1, 1019, 0, nullptr);
  DrvHandle cur = 5;
  EXPECT_EQ(E_S1001, DrvCall<&DrvOps::DRV_AllocCursor>(&drv, conn, &cur));
  EXPECT_EQ(0u, cur);
  // The next allocation works.
  cur = Cursor();
  EXPECT_NE(0u, cur);
  Free(cur);
}

}  // namespace
