// Row locks and the values optimistic concurrency compares, over the
// scripted fake agent: the statements the layer runs, the parameters it
// sends, and where each re-read row lands.
#include "scrs/sc_conc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake.h"
#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "odbc/sqlstate.h"
#include "scrs/ks.h"
#include "scrs/sc_s.h"

namespace {

// Builds a column of table SCOTT.T with size 10 and the given SQL type; snprintf cuts names that
// would overflow the fixed buffers.
ScsColDesc Col(const char *name, int16_t sqlType = 4) {
  ScsColDesc c{};
  snprintf(c.name, sizeof c.name, "%s", name);
  snprintf(c.table, sizeof c.table, "T");
  snprintf(c.owner, sizeof c.owner, "SCOTT");
  c.sqlType = sqlType;
  c.columnSize = 10;
  c.kind = 4;
  return c;
}

// Builds a cursor state by hand over the fake lower driver, so that each test sets only the plan
// it needs and reads back what the layer sent.
struct ConcTest : ::testing::Test {
  DrvObject lower{};
  DrvHandle server = 0, conn = 0, cursor = 0;
  ScsCursor *cur = nullptr;

  void SetUp() override {
    fake::Reset();
    ASSERT_EQ(fake::Register(&lower), 0);
    DrvInitReq init{"", ""};
    ASSERT_EQ(DrvCall<&DrvOps::DRV_Init>(&lower, &init, &server), 0);
    ConnectReq req{};
    req.dataSource = "Default";
    ASSERT_EQ(DrvCall<&DrvOps::DRV_Connect>(&lower, server, &req, &conn), 0);
    ASSERT_EQ(DrvCall<&DrvOps::DRV_AllocCursor>(&lower, conn, &cursor), 0);
    // calloc zeroes the cursor, so any field the init calls leave alone starts at zero; TearDown
    // releases it with free.
    cur = static_cast<ScsCursor *>(calloc(1, sizeof(ScsCursor)));
    scs_CursorInit(cur, cursor, conn, &lower, nullptr);
    ASSERT_EQ(scs_p_CursorStateInit(cur, cursor, conn, &lower, nullptr), 0);
    cur->factsAsked = 1;
    cur->needbind = 1;
    // The cursor is keyset-driven with values concurrency unless a test changes them.
    cur->cursorType = SCS_KEYSET;
    cur->concurrency = SCS_VALUES;
    // Sets up one table, SCOTT.T, with empty lists of compared and key columns for the tests to
    // fill.
    cur->tables = VArray_New(sizeof(TableRef));
    TableRef t{strdup(""), strdup("SCOTT"), strdup("T"), strdup("")};
    VArray_Append(cur->tables, &t);
    cur->tableCols = VArray_New(sizeof(ScsColDesc));
    cur->keyset->tableCount = 1;
    cur->keyset->keyCols = VArray_New(sizeof(ScsColDesc));
  }
  void TearDown() override {
    scs_p_CursorStateFree(cur);
    free(cur);
  }

  // Columns appended here are the ones the values query reads and the cache keeps.
  void Compared(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      ScsColDesc c = Col(n);
      VArray_Append(cur->tableCols, &c);
    }
  }
  void KeyColumns(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      ScsColDesc c = Col(n);
      VArray_Append(cur->keyset->keyCols, &c);
    }
  }
  // The keyset: one 4-byte integer column per key column, rows of values,
  // statuses success unless given.
  void Keys(const std::vector<std::vector<int32_t>> &rows, std::vector<int16_t> status = {}) {
    Dataset *ks = cur->keyset->keys.get();
    DatasetFree(ks);
    // With no rows, the keyset still gets one column.
    const uint16_t cols = static_cast<uint16_t>(rows.empty() ? 1 : rows[0].size());
    ASSERT_EQ(DatasetInit(ks, cols), 0);
    for (uint16_t c = 0; c < cols; ++c) ks->cols[c] = {VT_SLONG, 4, nullptr, nullptr};
    ks->columns = cols;
    ASSERT_EQ(DatasetAllocRows(ks, static_cast<int32_t>(rows.size())), 0);
    for (size_t r = 0; r < rows.size(); ++r)
      for (uint16_t c = 0; c < cols; ++c) {
        // Each column's values lie 4 bytes per row, so row r starts at byte 4 * r.
        memcpy(ks->cols[c].values + 4 * r, &rows[r][c], 4);
        ks->cols[c].indicators[r] = 0;
      }
    ks->rows = static_cast<int32_t>(rows.size());
    // Window start 0 makes a key's row in the dataset the same as its row in the keyset.
    cur->keyset->windowStart = 0;
    free(cur->keyset->rowStatus);
    // Allocates one entry more than there are rows, all zero, so unlisted rows read as status 0;
    // listed statuses fill from the first row.
    cur->keyset->rowStatus = static_cast<int16_t *>(calloc(rows.size() + 1, sizeof(int16_t)));
    for (size_t i = 0; i < status.size(); ++i) cur->keyset->rowStatus[i] = status[i];
  }
  const Dataset *K() const { return cur->keyset->keys.get(); }
  int16_t *S() const { return cur->keyset->rowStatus; }
  std::string Text(const Dataset *ds, uint32_t row, uint16_t col) {
    const void *data = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(DatasetValueRef(ds, row, col, &data, &n), 0);
    // A null cell reads as "NULL", which the tests compare like any other text.
    if (ds->cols[col].indicators[row] == kIndNull) return "NULL";
    return std::string(static_cast<const char *>(data), n);
  }
  // The texts of the calls of a slot, blanks squeezed as the regenerated
  // SQL has them.
  static std::vector<std::string> Texts(int slot) {
    std::vector<std::string> out;
    for (const fake::Call &c : fake::LogOf(slot)) {
      std::string t;
      // A blank is kept only after a character that is not a blank, so leading and repeated blanks
      // go: "SELECT  A ,  K " becomes "SELECT A , K".
      for (char ch : c.text)
        if (ch != ' ' || (!t.empty() && t.back() != ' ')) t += ch;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  static int32_t Int(const fake::Cell &c) {
    int32_t v = 0;
    // Reads the first 4 bytes of the cell as a native int32.
    memcpy(&v, c.bytes.data(), 4);
    return v;
  }
};

TEST_F(ConcTest, ValuesLandAtTheirKeysWhateverOrderTheyComeIn) {
  Compared({"A"});
  KeyColumns({"K"});
  Keys({{1}, {2}, {3}, {4}, {5}});
  cur->rowsetSize = 5;
  cur->maxParams = 3;  // three keys per lookup
  cur->sqlCopy = strdup("SELECT K, A FROM T ORDER BY A");
  // The fake answers with A as text and then K as a 4-byte integer, the order in which the values
  // query selects them.
  fake::SetColumns({{"A"}, {"K", 4, VT_SLONG, 4}});
  // Two lookups of three keys: the first finds 3 and 1 (in the order of A),
  // the second 5 and 4; nobody has key 2 any more.
  int executes = 0;
  // The hook runs at each execute, so the first lookup gets keys 3 and 1 and the second gets 5 and
  // 4.
  fake::Script(SLOT_DRV_Execute).hook = [&] {
    if (executes++ == 0)
      fake::SetRows({{fake::Text("c"), fake::I32(3)}, {fake::Text("a"), fake::I32(1)}});
    else
      fake::SetRows({{fake::Text("e"), fake::I32(5)}, {fake::Text("d"), fake::I32(4)}});
  };
  uint32_t missing = 99;
  // Passes the keys from row 0, five of them, with the row statuses and a counter of keys that
  // found no row.
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 5, S(), &missing), 0);
  EXPECT_EQ(missing, 1u);
  const Dataset *vc = cur->valuesCache.get();
  ASSERT_EQ(vc->columns, 1) << "the key columns read along stay out of the cache";
  ASSERT_EQ(vc->rows, 5);
  const char *want[] = {"a", "NULL", "c", "d", "e"};
  // Each value lands at its key's row, not at its place in the answer; key 2 got no row and is
  // null.
  for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(Text(vc, r, 0), want[r]) << r;
  EXPECT_EQ(cur->keyset->rowStatus[1], 1) << "a key without a row is deleted";
  EXPECT_EQ(cur->keyset->rowStatus[0], 0);

  const auto prepared = Texts(SLOT_DRV_Prepare);
  ASSERT_EQ(prepared.size(), 1u) << "one values query for both lookups";
  // The compared columns come first, then the key columns, then one key test per parameter place,
  // and the query's own ORDER BY stays.
  EXPECT_EQ(prepared[0], "SELECT A, K FROM T WHERE ( K = ? OR K = ? OR K = ? ) ORDER BY A");
  // The short last lookup repeats its last key.
  auto params = fake::ParamRows();
  ASSERT_EQ(params.size(), 1u);
  ASSERT_EQ(params[0].size(), 3u);
  // The one parameter row seen holds the second lookup's keys: 4 and 5, then 5 again for the third
  // place.
  EXPECT_EQ(Int(params[0][0]), 4);
  EXPECT_EQ(Int(params[0][1]), 5);
  EXPECT_EQ(Int(params[0][2]), 5);
  EXPECT_EQ(Texts(SLOT_DRV_SetParamInfo), (std::vector<std::string>{"3"})) << "described once per read";

  // The next rowset of the same size uses the prepared query again.
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 2, 3), 0);
  // Keys 3 to 5 are three again, as many as maxParams, so the prepared statement serves unchanged.
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Prepare), 1);
  EXPECT_EQ(cur->valuesCache->rows, 3);
}

TEST_F(ConcTest, UserParametersFollowTheKeysAndCompositeKeysMatchWhole) {
  cur->selectColumnsMode = 2;  // the select list is compared
  cur->selectCols = VArray_New(sizeof(ScsColDesc));
  ScsColDesc b = Col("B");
  VArray_Append(cur->selectCols, &b);
  KeyColumns({"K1", "K2"});
  // The keys (1, 2) and (2, 1) hold the same numbers, so only matching both columns together keeps
  // their values apart.
  Keys({{1, 2}, {2, 1}});
  cur->rowsetSize = 2;
  cur->sqlCopy = strdup("SELECT B FROM T WHERE B > ?");
  // The dataset is made on the heap because cur->userParams takes it over below.
  Dataset *user = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
  ASSERT_EQ(DatasetInit(user, 1), 0);
  user->cols[0] = {VT_SLONG, 4, nullptr, nullptr};
  user->columns = 1;
  ASSERT_EQ(DatasetAllocRows(user, 1), 0);
  const int32_t seven = 7;
  memcpy(user->cols[0].values, &seven, 4);
  user->cols[0].indicators[0] = 0;
  user->rows = 1;
  cur->userParams.reset(user);
  // The flag and one parameter description make the layer send the user's parameter after the
  // keys.
  cur->flags |= SCSF_HAS_PARAMS;
  cur->userParamDescCount = 1;
  cur->userParamDescs = static_cast<ParamInfo *>(calloc(1, sizeof(ParamInfo)));
  fake::SetColumns({{"B"}, {"K1", 4, VT_SLONG, 4}, {"K2", 4, VT_SLONG, 4}});
  // (1,2) and (2,1) share their values but not their order.
  fake::SetRows({{fake::Text("second"), fake::I32(2), fake::I32(1)}, {fake::Text("first"), fake::I32(1), fake::I32(2)}});
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 2), 0);
  EXPECT_EQ(Text(cur->valuesCache.get(), 0, 0), "first");
  EXPECT_EQ(Text(cur->valuesCache.get(), 1, 0), "second");
  // Composite keys join their columns with AND and the keys with OR; the query's own condition
  // follows in parentheses.
  EXPECT_EQ(Texts(SLOT_DRV_Prepare).at(0),
            "SELECT B, K1, K2 FROM T WHERE ( K1 = ? AND K2 = ? OR K1 = ? AND K2 = ? ) AND ( B > ? )");
  auto params = fake::ParamRows();
  ASSERT_EQ(params.at(0).size(), 5u);
  // The parameters are two keys of two columns each, then the user's 7.
  const int32_t want[] = {1, 2, 2, 1, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Int(params[0][i]), want[i]) << i;
  EXPECT_EQ(Texts(SLOT_DRV_SetParamInfo), (std::vector<std::string>{"5"}));
}

TEST_F(ConcTest, NoRowsLeftGivesEmptyRowsOfTheQuerysLayout) {
  Compared({"A"});
  KeyColumns({"K"});
  Keys({{1}, {2}});
  cur->rowsetSize = 2;
  cur->sqlCopy = strdup("SELECT A FROM T");
  fake::SetColumns({{"A"}, {"K", 4, VT_SLONG, 4}});
  fake::SetRows({});
  uint32_t missing = 0;
  // Neither key finds a row, so both count as missing.
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 2, S(), &missing), 0);
  EXPECT_EQ(missing, 2u);
  // The cache keeps one row per key, with nulls where no row came.
  ASSERT_EQ(cur->valuesCache->rows, 2);
  EXPECT_EQ(Text(cur->valuesCache.get(), 1, 0), "NULL");
}

TEST_F(ConcTest, BadPlansAndMissingColumnsAreRefused) {
  KeyColumns({"K"});
  Keys({{1}});
  cur->sqlCopy = strdup("SELECT A FROM T");
  EXPECT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 1), E_S1000) << "no compared columns";
  Compared({"A"});
  EXPECT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 1, 1), E_S1000) << "past the keys";
  EXPECT_EQ(scs_p_GetOptConcColVals(cur, nullptr, nullptr, 0, 1), E_S1000);
  cur->maxParams = 0;
  EXPECT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 1), E_S1000) << "no room for a key";
  cur->maxParams = 255;
  // None of the refusals above reached the lower driver's execute.
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Execute), 0);
  fake::Script(SLOT_DRV_Execute).result = E_S1000;
  EXPECT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 1), E_S1000) << "the lower failure comes back";
}

TEST_F(ConcTest, StaticCursorsReadEveryRowWithTheUsersParameters) {
  // A static cursor passes no keys: the layer runs the query as it stands, with the user's
  // parameters, and caches every row of the result.
  cur->cursorType = SCS_STATIC;
  Compared({"K", "A"});
  cur->sqlCopy = strdup("SELECT K, A FROM T WHERE A > ?");
  cur->userParamDescCount = 1;
  cur->userParamDescs = static_cast<ParamInfo *>(calloc(1, sizeof(ParamInfo)));
  // The dataset is on the stack and freed by the test after the call; unlike the keyset test, it
  // is not handed to the cursor.
  Dataset user{};
  ASSERT_EQ(DatasetInit(&user, 1), 0);
  user.cols[0] = {VT_SLONG, 4, nullptr, nullptr};
  user.columns = 1;
  ASSERT_EQ(DatasetAllocRows(&user, 1), 0);
  user.cols[0].indicators[0] = 0;
  user.rows = 1;
  fake::SetColumns({{"K", 4, VT_SLONG, 4}, {"A"}});
  std::vector<fake::Row> rows;
  for (int i = 0; i < 450; ++i) rows.push_back({fake::I32(i), fake::Text("v" + std::to_string(i))});
  fake::SetRows(rows);
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, &user, nullptr, 0, 0), 0);
  DatasetFree(&user);
  EXPECT_EQ(Texts(SLOT_DRV_Prepare).at(0), "SELECT K, A FROM T WHERE A > ?");
  EXPECT_EQ(cur->valuesCache->rows, 450);
  EXPECT_EQ(Text(cur->valuesCache.get(), 449, 1), "v449");
  // The cached window starts at row 0 of the result.
  EXPECT_EQ(cur->valuesWindowStart, 0);
  EXPECT_EQ(fake::ParamRows().size(), 1u);
  EXPECT_EQ(Texts(SLOT_DRV_SetParamInfo), (std::vector<std::string>{"1"}));
}

TEST_F(ConcTest, RowLocksUpdateEachLiveKeyToItself) {
  KeyColumns({"K"});
  // Deleted (1) and error (5) rows are not locked; updated (2) ones are.
  Keys({{10}, {11}, {12}, {13}}, {0, 1, 2, 5});
  // Each lock update reports one row changed.
  fake::SetInfo(INFO_ROW_COUNT, 1);
  ASSERT_EQ(scs_p_LockRows(cur, K(), 0, 4, S()), 0);
  // The lock sets each key column to its own value, so the row is locked without being changed.
  EXPECT_EQ(Texts(SLOT_DRV_Prepare), (std::vector<std::string>{"UPDATE SCOTT.T SET K = ? WHERE K = ?"}));
  // There are two executes, for keys 10 and 12; keys 11 and 13 are skipped because of their
  // status.
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Execute), 2);
  auto params = fake::ParamRows();
  ASSERT_EQ(params.at(0).size(), 2u);
  // The parameter row seen holds key 12, the second locked row, as both the new value and the
  // match.
  EXPECT_EQ(Int(params[0][0]), 12);
  EXPECT_EQ(Int(params[0][1]), 12);
  EXPECT_EQ(Texts(SLOT_DRV_SetParamInfo), (std::vector<std::string>{"2"}));

  // A row another user deleted changes nothing: the rowset is in error.
  fake::SetInfo(INFO_ROW_COUNT, 0);
  EXPECT_EQ(scs_p_LockRows(cur, K(), 0, 1, S()), E_01S01);
  // Nothing to lock, nothing run.
  const int before = fake::CallCount(SLOT_DRV_Prepare);
  // The status pointer moves to the first row asked, so S() + 1 gives row 1 its deleted status and
  // S() + 3 gives row 3 its error.
  EXPECT_EQ(scs_p_LockRows(cur, K(), 1, 1, S() + 1), 0);
  EXPECT_EQ(scs_p_LockRows(cur, K(), 3, 1, S() + 3), 0);
  EXPECT_EQ(fake::CallCount(SLOT_DRV_Prepare), before);
}

TEST_F(ConcTest, RowLocksOverATwoColumnKeySendTheKeyTwice) {
  KeyColumns({"K1", "K2"});
  Keys({{1, 2}});
  // A size of 1 leaves only the terminator, so the owner is empty and the UPDATE names T alone.
  snprintf(static_cast<TableRef *>(VArray_At(cur->tables, 0))->owner, 1, "%s", "");
  fake::SetInfo(INFO_ROW_COUNT, 1);
  // With no statuses passed, the row is locked.
  ASSERT_EQ(scs_p_LockRows(cur, K(), 0, 1), 0);
  EXPECT_EQ(Texts(SLOT_DRV_Prepare).at(0), "UPDATE T SET K1 = ?, K2 = ? WHERE K1 = ? AND K2 = ?");
  auto params = fake::ParamRows();
  ASSERT_EQ(params.at(0).size(), 4u);
  const int32_t want[] = {1, 2, 1, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Int(params[0][i]), want[i]) << i;
}

TEST_F(ConcTest, RefreshReplacesOnlyTheRowsAsked) {
  Compared({"A"});
  KeyColumns({"K"});
  Keys({{1}, {2}, {3}});
  cur->rowsetSize = 3;
  cur->sqlCopy = strdup("SELECT A FROM T");
  fake::SetColumns({{"A"}, {"K", 4, VT_SLONG, 4}});
  fake::SetRows({{fake::Text("a"), fake::I32(1)}, {fake::Text("b"), fake::I32(2)}, {fake::Text("c"), fake::I32(3)}});
  // The first read caches a, b and c for keys 1 to 3.
  ASSERT_EQ(scs_p_GetOptConcColVals(cur, nullptr, K(), 0, 3), 0);
  fake::SetRows({{fake::Text("A"), fake::I32(1)}, {fake::Text("B"), fake::I32(2)}, {fake::Text("C"), fake::I32(3)}});
  const uint32_t changed[] = {1};
  // Only row index 1 of the window is refetched, so B replaces b while a and c stay.
  ASSERT_EQ(scs_p_RefetchOptConcVals(cur, K(), 0, 3, changed, 1), 0);
  EXPECT_EQ(Text(cur->valuesCache.get(), 0, 0), "a");
  EXPECT_EQ(Text(cur->valuesCache.get(), 1, 0), "B");
  EXPECT_EQ(Text(cur->valuesCache.get(), 2, 0), "c");
}

TEST_F(ConcTest, LockedTextsAskForUpdateOnlyWhenTheLowerConnectionDoesNotLock) {
  cur->concurrency = SCS_LOCK;
  // Lock concurrency adds FOR UPDATE while rowLocks is 0; with rowLocks set, or with values
  // concurrency, the text is kept as given.
  EXPECT_EQ(scs_p_LockedText(cur, "SELECT A FROM T"), "SELECT A FROM T FOR UPDATE");
  cur->rowLocks = 1;
  EXPECT_EQ(scs_p_LockedText(cur, "SELECT A FROM T"), "SELECT A FROM T");
  cur->rowLocks = 0;
  cur->concurrency = SCS_VALUES;
  EXPECT_EQ(scs_p_LockedText(cur, "SELECT A FROM T"), "SELECT A FROM T");
}

}  // namespace
