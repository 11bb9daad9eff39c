// Dataset row and column operations: every long buffer is copied or moved,
// never shared, and freed exactly once; layouts and capacities are checked.
#include <gtest/gtest.h>

#include <functional>

#include "dstest.h"

using namespace dstest;

namespace {

class DatasetOpsTest : public ::testing::Test {
 protected:
  // Each test ends by setting g_dsAllocFailAt back to -1 before calling ExpectNoLeaks, so a
  // failure-injection setting left by one test is not carried into the next test or into the leak
  // check.
  void TearDown() override {
    g_dsAllocFailAt = -1;
    ExpectNoLeaks();
  }
};

using Rows = std::vector<std::vector<Val>>;

// Reads every cell through Get, row by row and then column by column, so a whole Dataset can be
// compared in one EXPECT_EQ. Only rows below ds.rows are read, so values or buffers kept in
// elements past the row count never show up here.
Rows AllRows(const Dataset &ds) {
  Rows out;
  for (int32_t r = 0; r < ds.rows; ++r) {
    std::vector<Val> row;
    for (uint16_t c = 0; c < ds.columns; ++c) row.push_back(Get(ds, c, uint32_t(r)));
    out.push_back(row);
  }
  return out;
}

// Wraps the four bytes of v exactly as they lie in memory. For example, I32(1) is the stored form
// of 1 in a VT_SLONG element.
Bytes I32(int32_t v) { return Bytes(reinterpret_cast<const char *>(&v), 4); }

// A key-like layout: an integer, a long text and a short string.
const std::initializer_list<ColSpec> kMixed = {{VT_SLONG, 4}, {VT_LONGCHAR, 16}, {VT_STRING, 7}};

// ---- RowInsert -------------------------------------------------------------------

TEST_F(DatasetOpsTest, RowInsertMovesLaterRowsDownWithTheirBuffers) {
  Owned d;
  Build(*d, kMixed, 3, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), kNull}});
  // The address of row 0's long buffer is kept so the test can tell whether the insertion moved
  // that buffer or copied it.
  void *bufA = LongAt(*d, 1, 0).buffer;
  // The Dataset has capacity 3 and 2 rows. Inserting at 0 shifts rows 0 and 1 down to 1 and 2 and
  // leaves a new all-NULL row 0.
  ASSERT_EQ(DatasetRowInsert(&*d, 0), 0);
  ExpectSound({&*d});
  EXPECT_EQ(AllRows(*d), (Rows{{kNull, kNull, kNull}, {I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), kNull}}));
  // The same pointer now at row 1 shows the buffer travelled with its row. Row 0 no longer holding
  // it means no two elements own one buffer.
  EXPECT_EQ(LongAt(*d, 1, 1).buffer, bufA);
  EXPECT_EQ(LongAt(*d, 1, 0).buffer, nullptr);
  // There are now 3 rows in a capacity of 3, so there is no element left to shift into.
  EXPECT_EQ(DatasetRowInsert(&*d, 0), E_S1000);  // full
}

TEST_F(DatasetOpsTest, RowInsertAtTheEndAndOutOfRange) {
  Owned d;
  Build(*d, kMixed, 4, {{I32(1), Bytes("A"), Bytes("a")}});
  // With capacity 4 and 1 row, index 2 lies past the rows and is refused. Index 1, which equals
  // the row count, appends instead.
  EXPECT_EQ(DatasetRowInsert(&*d, 2), E_S1000);  // above rows
  ASSERT_EQ(DatasetRowInsert(&*d, 1), 0);
  EXPECT_EQ(AllRows(*d), (Rows{{I32(1), Bytes("A"), Bytes("a")}, {kNull, kNull, kNull}}));
  // A buffer left in the element just past the rows is not lost when an
  // insertion in front shifts onto it.
  Put(*d, 1, 2, Bytes("stale"));
  // The element is marked NULL so it reads as no value, while its buffer from Put stays owned by
  // element 2.
  d->cols[1].indicators[2] = kIndNull;
  // With 2 rows in capacity 4, rows 0 and 1 shift onto 1 and 2. Element 2's buffer must be
  // released or reused, and ExpectSound and the leak check in TearDown verify that.
  ASSERT_EQ(DatasetRowInsert(&*d, 0), 0);
  ExpectSound({&*d});
  EXPECT_EQ(d->rows, 3);
  Owned empty;
  // DatasetInit with 0 gives a Dataset with no columns, and a row insertion into it is refused.
  ASSERT_EQ(DatasetInit(&*empty, 0), 0);
  EXPECT_EQ(DatasetRowInsert(&*empty, 0), E_S1000);  // no columns
  EXPECT_EQ(DatasetRowInsert(nullptr, 0), E_S1000);
}

// ---- RowCompare ----------------------------------------------------------------

struct CompareCase {
  // Labels the case for SCOPED_TRACE. Both sides get the single column col, and equal is the
  // result DatasetRowCompare must report.
  const char *what;
  ColSpec col;
  Val left, right;
  bool equal;
};

TEST_F(DatasetOpsTest, RowCompareComparesNullsAndOnlyTheValueBytes) {
  // NULL never equals a value, not even 0, '' or an empty long. Text equals only when both content
  // and length match, so 'ab' differs from 'abc' and counted 'abc' differs from 'abcd'.
  const CompareCase cases[] = {
      {"both NULL", {VT_SLONG, 4}, kNull, kNull, true},
      {"NULL is not 0", {VT_SLONG, 4}, kNull, I32(0), false},
      {"0 is not NULL", {VT_SLONG, 4}, I32(0), kNull, false},
      {"NULL is not ''", {VT_STRING, 5}, kNull, Bytes(""), false},
      {"NULL long is not an empty long", {VT_LONGCHAR, 16}, kNull, Bytes(""), false},
      {"same numbers", {VT_DOUBLE, 8}, Bytes("12345678"), Bytes("12345678"), true},
      {"different numbers", {VT_SLONG, 4}, I32(1), I32(2), false},
      {"strings", {VT_STRING, 8}, Bytes("abc"), Bytes("abc"), true},
      {"string prefix", {VT_STRING, 8}, Bytes("ab"), Bytes("abc"), false},
      {"counted text", {VT_VARCHAR4, 12}, Bytes("abc"), Bytes("abc"), true},
      {"counted text, other length", {VT_VARCHAR4, 12}, Bytes("abc"), Bytes("abcd"), false},
      {"1-byte prefix", {VT_VARBIN1, 6}, Bytes("ab"), Bytes("ax"), false},
      {"wide string", {VT_WSTRING, 10}, U16(u"ab"), U16(u"ab"), true},
      {"wide counted", {VT_WVARCHAR4, 12}, U16(u"ab"), U16(u"ac"), false},
      {"long text", {VT_LONGCHAR, 16}, Bytes("long"), Bytes("long"), true},
      {"long text, other content", {VT_LONGCHAR, 16}, Bytes("long"), Bytes("lung"), false},
      {"long wide", {VT_LONGWCHAR, 16}, U16(u"ab"), U16(u"ab"), true},
  };
  for (const CompareCase &c : cases) {
    SCOPED_TRACE(c.what);
    Owned l, r;
    Build(*l, {c.col}, 1, {{c.left}});
    // For the string and counted types, the left element's last byte is then overwritten with 'Z'.
    // For example, VT_STRING of size 8 holding 'abc' has byte 7 changed, so equality has to rest
    // on the value and not on all 8 bytes.
    Build(*r, {c.col}, 1, {{c.right}});
    // Bytes behind a value are not part of it: stale padding must not count.
    if (c.left && c.col.type != VT_LONGCHAR && c.col.type != VT_LONGWCHAR && c.col.type != VT_SLONG &&
        c.col.type != VT_DOUBLE)
      ElemPtr(*l, 0, 0)[c.col.size - 1] = 'Z';
    // Starting at -1 means a call that returns 0 without writing the result fails the check below.
    int equal = -1;
    ASSERT_EQ(DatasetRowCompare(&*l, 0, &*r, 0, &equal), 0);
    EXPECT_EQ(equal, c.equal ? 1 : 0);
  }
}

TEST_F(DatasetOpsTest, RowCompareComparesTheRowsAsked) {
  // The three rows differ from r's only in column 1 at rows 0 and 1, and they match at row 2.
  const Rows rows = {{I32(1), Bytes("x"), Bytes("k")}, {I32(1), Bytes("y"), Bytes("k")}, {I32(1), Bytes("same"), Bytes("k")}};
  Owned l, r;
  Build(*l, kMixed, 3, rows);
  Build(*r, kMixed, 3, {{I32(1), Bytes("p"), Bytes("k")}, {I32(1), Bytes("q"), Bytes("k")}, {I32(1), Bytes("same"), Bytes("k")}});
  int equal = -1;
  ASSERT_EQ(DatasetRowCompare(&*l, 2, &*r, 2, &equal), 0);
  EXPECT_EQ(equal, 1);
  ASSERT_EQ(DatasetRowCompare(&*l, 0, &*r, 0, &equal), 0);
  EXPECT_EQ(equal, 0);
  // A row compared with itself in the same Dataset counts as equal.
  ASSERT_EQ(DatasetRowCompare(&*l, 2, &*l, 2, &equal), 0);
  EXPECT_EQ(equal, 1);

  // Index 3 equals the row count, so it is out of range on either side.
  EXPECT_EQ(DatasetRowCompare(&*l, 3, &*r, 0, &equal), E_S1000);
  EXPECT_EQ(DatasetRowCompare(&*l, 0, &*r, 3, &equal), E_S1000);
  EXPECT_EQ(DatasetRowCompare(&*l, 0, &*r, 0, nullptr), E_S1000);
  EXPECT_EQ(DatasetRowCompare(nullptr, 0, &*r, 0, &equal), E_S1000);
  Owned other;
  // This layout differs from kMixed only in the last column's size, 8 against 7.
  Build(*other, {{VT_SLONG, 4}, {VT_LONGCHAR, 16}, {VT_STRING, 8}}, 1, {{I32(1), Bytes("x"), Bytes("k")}});
  EXPECT_EQ(DatasetRowCompare(&*l, 0, &*other, 0, &equal), E_S1000);  // element sizes differ
  Owned narrow;
  Build(*narrow, {{VT_SLONG, 4}}, 1, {{I32(1)}});
  EXPECT_EQ(DatasetRowCompare(&*l, 0, &*narrow, 0, &equal), E_S1000);  // column counts differ
}

// ---- RowCopy -------------------------------------------------------------------

TEST_F(DatasetOpsTest, RowCopyWithMoveHandsTheBufferOver) {
  Owned s, d;
  Build(*s, kMixed, 2, {{I32(7), Bytes("moved"), Bytes("m")}});
  Build(*d, kMixed, 2);
  void *buf = LongAt(*s, 1, 0).buffer;
  // The arguments are the target, the source, the target row, the source row and the move flag. d
  // has no rows, so target row 0 equals the row count and the copy appends. Move flag 1 hands the
  // long buffer over.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 0, 0, 1), 0);
  ExpectSound({&*s, &*d});
  EXPECT_EQ(LongAt(*d, 1, 0).buffer, buf);
  // The source slot is cleared, so the buffer keeps exactly one owner.
  EXPECT_EQ(LongAt(*s, 1, 0).buffer, nullptr);
  EXPECT_EQ(AllRows(*d), (Rows{{I32(7), Bytes("moved"), Bytes("m")}}));
  // Freeing both (at scope end) frees the buffer once: the sanitizer checks.
}

TEST_F(DatasetOpsTest, RowCopyWithoutMoveDeepCopiesAndReplacesTheTargetBuffer) {
  Owned s, d;
  Build(*s, kMixed, 2, {{I32(1), Bytes("one"), Bytes("a")}, {kNull, kNull, kNull}});
  Build(*d, kMixed, 3, {{I32(9), Bytes("old"), Bytes("z")}, {I32(8), Bytes("held by a NULL row"), kNull}});
  d->cols[1].indicators[1] = kIndNull;  // a NULL row that still owns a buffer
  // Move flag 0 deep-copies source row 0 over target row 0, replacing the buffer that held 'old'.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 0, 0, 0), 0);
  // The target row is NULL but still owns a buffer. The copy has to dispose of that buffer when it
  // writes 'one'.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 1, 0, 0), 0);
  ExpectSound({&*s, &*d});
  EXPECT_NE(LongAt(*d, 1, 0).buffer, LongAt(*s, 1, 0).buffer);
  // A NULL source value leaves the target without a buffer.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 1, 1, 0), 0);
  EXPECT_EQ(LongAt(*d, 1, 1).buffer, nullptr);
  ExpectSound({&*s, &*d});
  EXPECT_EQ(AllRows(*d), (Rows{{I32(1), Bytes("one"), Bytes("a")}, {kNull, kNull, kNull}}));
  // Nothing was moved, so the source keeps every value.
  EXPECT_EQ(AllRows(*s), (Rows{{I32(1), Bytes("one"), Bytes("a")}, {kNull, kNull, kNull}}));
}

TEST_F(DatasetOpsTest, RowCopyAppendsAtTheRowCountAndChecksIndexes) {
  Owned s, d;
  Build(*s, kMixed, 2, {{I32(1), Bytes("one"), Bytes("a")}, {I32(2), Bytes("two"), Bytes("b")}});
  Build(*d, kMixed, 2);
  // d has no rows, so target index 0 equals the row count and source row 1 is appended as row 0.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 0, 1, 0), 0);  // a = rows: appends
  // Index 7 lies past the single row, and the copy appends at index 1 rather than failing.
  ASSERT_EQ(DatasetRowCopy(&*d, &*s, 7, 0, 0), 0);  // past the rows: appends too
  EXPECT_EQ(AllRows(*d), (Rows{{I32(2), Bytes("two"), Bytes("b")}, {I32(1), Bytes("one"), Bytes("a")}}));
  // Two rows fill capacity 2, so no further append fits.
  EXPECT_EQ(DatasetRowCopy(&*d, &*s, 2, 0, 0), E_S1000);  // full
  EXPECT_EQ(DatasetRowCopy(&*d, &*s, 0, 2, 0), E_S1000);  // source row = source rows
  // Copying a row onto itself is a no-op, not a use after free.
  ASSERT_EQ(DatasetRowCopy(&*d, &*d, 1, 1, 0), 0);
  ASSERT_EQ(DatasetRowCopy(&*d, &*d, 1, 1, 1), 0);
  // Row 1 is deep-copied onto row 0 of the same Dataset, giving two equal rows with separate
  // buffers.
  ASSERT_EQ(DatasetRowCopy(&*d, &*d, 0, 1, 0), 0);
  ExpectSound({&*s, &*d});
  EXPECT_EQ(AllRows(*d), (Rows{{I32(1), Bytes("one"), Bytes("a")}, {I32(1), Bytes("one"), Bytes("a")}}));
}

TEST_F(DatasetOpsTest, RowCopyWithALaterLayoutMismatchCopiesNothing) {
  Owned s, d;
  Build(*s, {{VT_LONGCHAR, 16}, {VT_SLONG, 4}}, 1, {{Bytes("x"), I32(1)}});
  // Column 1 has the same size but a different type. Column 0 alone would match, so the layout
  // check has to finish before any column is written or moved.
  Build(*d, {{VT_LONGCHAR, 16}, {VT_ULONG, 4}}, 1);
  EXPECT_EQ(DatasetRowCopy(&*d, &*s, 0, 0, 1), E_S1000);
  EXPECT_EQ(d->rows, 0);
  EXPECT_EQ(LongAt(*d, 0, 0).buffer, nullptr);
  // The source keeps its buffer even though the move flag was 1.
  EXPECT_NE(LongAt(*s, 0, 0).buffer, nullptr);
  ExpectSound({&*s, &*d});
}

TEST_F(DatasetOpsTest, RowCopyChangesNothingWhenMemoryRunsOut) {
  Owned s, d;
  // The lambdas are passed in this order: a setup, the operation, a check given an int, and a
  // cleanup. The check expects d to still hold 'old' in both long columns, so a failed copy must
  // leave every target value in place.
  ForEachAllocFailure(
      [&] {
        Build(*s, {{VT_LONGCHAR, 16}, {VT_LONGWCHAR, 16}}, 1, {{Bytes("x"), U16(u"y")}});
        Build(*d, {{VT_LONGCHAR, 16}, {VT_LONGWCHAR, 16}}, 1, {{Bytes("old"), U16(u"old")}});
      },
      [&] { return DatasetRowCopy(&*d, &*s, 0, 0, 0); },
      [&](int) {
        ExpectSound({&*s, &*d});
        EXPECT_EQ(AllRows(*d), (Rows{{Bytes("old"), U16(u"old")}}));
      },
      [&] {
        DatasetFree(&*s);
        DatasetFree(&*d);
      });
}

// ---- Clone and CloneLayout -----------------------------------------------------

TEST_F(DatasetOpsTest, CloneIsDeep) {
  Owned s;
  Build(*s, kMixed, 3, {{I32(1), Bytes("one"), Bytes("a")}, {I32(2), kNull, kNull}});
  DatasetPtr c;
  ASSERT_EQ(DatasetClone(&c, &*s), 0);
  ExpectSound({&*s, c.get()});
  // Capacity is taken from the source, 3, not from its 2 rows.
  EXPECT_EQ(c->capacity, 3);
  EXPECT_EQ(AllRows(*c.get()), AllRows(*s));
  // Freeing the clone first and then reading the source shows the two share no buffers.
  c.reset();
  EXPECT_EQ(AllRows(*s), (Rows{{I32(1), Bytes("one"), Bytes("a")}, {I32(2), kNull, kNull}}));
}

TEST_F(DatasetOpsTest, CloneOfADatasetWithoutRowsHasNoColumnsInUse) {
  Owned s;
  Build(*s, kMixed, 3);
  DatasetPtr c;
  ASSERT_EQ(DatasetClone(&c, &*s), 0);
  ExpectSound({c.get()});
  // The source has rows 0. The clone keeps 3 column slots but has no columns in use and capacity
  // 0.
  EXPECT_EQ(c->slots, 3);
  EXPECT_EQ(c->columns, 0);
  EXPECT_EQ(c->capacity, 0);
  c.reset();
  EXPECT_EQ(DatasetClone(nullptr, &*s), E_S1000);
}

TEST_F(DatasetOpsTest, CloneFreesThePartialCopyWhenMemoryRunsOut) {
  Owned s;
  Build(*s, kMixed, 3, {{I32(1), Bytes("one"), Bytes("a")}, {I32(2), Bytes("two"), kNull}});
  DatasetPtr c;
  ForEachAllocFailure(
      [&] {}, [&] { return DatasetClone(&c, &*s); },
      [&](int) {
        // After every failed clone the out pointer stays null, so no partly built Dataset reaches
        // the caller.
        EXPECT_EQ(c.get(), nullptr);
        ExpectSound({&*s});
      },
      [&] { c.reset(); });
}

TEST_F(DatasetOpsTest, CloneLayoutNewExistingAndItself) {
  Owned s;
  Build(*s, kMixed, 2, {{I32(1), Bytes("one"), Bytes("a")}});
  DatasetPtr held;
  // The result has kMixed's column types and sizes, the asked capacity 5, and no rows.
  ASSERT_EQ(DatasetCloneLayout(&held, &*s, 5), 0);
  Dataset *t = held.get();
  ExpectSound({t});
  EXPECT_EQ(t->columns, 3);
  EXPECT_EQ(t->capacity, 5);
  EXPECT_EQ(t->rows, 0);
  EXPECT_EQ(t->cols[2].size, 7u);
  // An existing Dataset is emptied (its buffers freed) and reused.
  ASSERT_EQ(DatasetRowCopy(t, &*s, 0, 0, 0), 0);
  Dataset *same = t;
  // The existing record is kept and resized to capacity 1.
  ASSERT_EQ(DatasetCloneLayout(&held, &*s, 1), 0);
  t = held.get();
  EXPECT_EQ(t, same);
  EXPECT_EQ(t->rows, 0);
  EXPECT_EQ(t->capacity, 1);
  // Onto itself: same layout, fresh storage.
  ASSERT_EQ(DatasetRowCopy(t, &*s, 0, 0, 0), 0);
  // Source and target are the same Dataset. It keeps its 3 columns but gets empty storage for
  // capacity 4.
  ASSERT_EQ(DatasetCloneLayout(&held, t, 4), 0);
  EXPECT_EQ(held.get(), t);
  ExpectSound({t, &*s});
  EXPECT_EQ(t->columns, 3);
  EXPECT_EQ(t->capacity, 4);
  EXPECT_EQ(t->rows, 0);
  held.reset();
  EXPECT_EQ(DatasetCloneLayout(nullptr, &*s, 1), E_S1000);
}

TEST_F(DatasetOpsTest, CloneLayoutFailureFreesANewRecord) {
  Owned s;
  Build(*s, kMixed, 2);
  DatasetPtr t;
  ForEachAllocFailure(
      [&] {}, [&] { return DatasetCloneLayout(&t, &*s, 3); }, [&](int) { EXPECT_EQ(t.get(), nullptr); },
      [&] { t.reset(); });
}

// ---- Append ----------------------------------------------------------------------

TEST_F(DatasetOpsTest, AppendMovesTheSourceBuffers) {
  Owned d, s;
  // d has 1 row in capacity 4, and s adds 2.
  Build(*d, kMixed, 4, {{I32(1), Bytes("one"), Bytes("a")}});
  Build(*s, kMixed, 2, {{I32(2), Bytes("two"), kNull}, {I32(3), kNull, Bytes("c")}});
  void *two = LongAt(*s, 1, 0).buffer;
  // Afterwards d holds 3 rows and its capacity is 3, equal to the row count, not the 4 it had.
  ASSERT_EQ(DatasetAppend(&*d, &*s), 0);
  ExpectSound({&*d, &*s});
  EXPECT_EQ(d->rows, 3);
  EXPECT_EQ(d->capacity, 3);
  EXPECT_EQ(AllRows(*d), (Rows{{I32(1), Bytes("one"), Bytes("a")}, {I32(2), Bytes("two"), kNull}, {I32(3), kNull, Bytes("c")}}));
  // Source row 0's buffer is now d's row 1, moved and not copied.
  EXPECT_EQ(LongAt(*d, 1, 1).buffer, two);
  EXPECT_EQ(LongAt(*s, 1, 0).buffer, nullptr);
  EXPECT_EQ(s->rows, 2);  // the source keeps its rows, lengths and indicators
}

TEST_F(DatasetOpsTest, AppendGrowsTheStorageBlockByBlock) {
  Owned all;
  Build(*all, kMixed, 4);  // room for the first block, then growth
  Rows expected;
  for (int32_t i = 0; i < 5; ++i) {
    Owned block;
    // Each block holds two rows, so five blocks give the 10 rows checked at the end.
    Build(*block, kMixed, 3, {{I32(i), Bytes("long " + std::to_string(i)), kNull}, {kNull, kNull, Bytes("s")}});
    // A buffer past the destination's rows is freed, not lost.
    if (all->capacity > all->rows) Put(*all, 1, uint32_t(all->rows), Bytes("stale"));
    ASSERT_EQ(DatasetAppend(&*all, &*block), 0);
    ExpectSound({&*all, &*block});
    expected.push_back({I32(i), Bytes("long " + std::to_string(i)), kNull});
    expected.push_back({kNull, kNull, Bytes("s")});
  }
  EXPECT_EQ(all->rows, 10);
  EXPECT_EQ(all->capacity, 10);
  EXPECT_EQ(AllRows(*all), expected);
}

TEST_F(DatasetOpsTest, AppendOfNothingAndOfOtherLayouts) {
  Owned d, s, other;
  Build(*d, kMixed, 2, {{I32(1), Bytes("one"), Bytes("a")}});
  Build(*s, kMixed, 2);
  // Appending a source with no rows leaves d's rows at 1 and its capacity at 2.
  ASSERT_EQ(DatasetAppend(&*d, &*s), 0);
  EXPECT_EQ(d->rows, 1);
  EXPECT_EQ(d->capacity, 2);
  Build(*other, {{VT_SLONG, 4}, {VT_LONGCHAR, 16}}, 1, {{I32(2), Bytes("x")}});
  // A two-column layout does not match d's three columns, and appending d to itself is refused as
  // well.
  EXPECT_EQ(DatasetAppend(&*d, &*other), E_S1000);
  EXPECT_EQ(DatasetAppend(&*d, &*d), E_S1000);
  ExpectSound({&*d, &*s, &*other});
}

TEST_F(DatasetOpsTest, AppendChangesNoRowWhenMemoryRunsOut) {
  Owned d, s;
  ForEachAllocFailure(
      [&] {
        // d's capacity of 1 forces the append to grow it. After any failure the capacity is still
        // 1 and both row sets are unchanged.
        Build(*d, kMixed, 1, {{I32(1), Bytes("one"), Bytes("a")}});
        Build(*s, kMixed, 2, {{I32(2), Bytes("two"), Bytes("b")}});
      },
      [&] { return DatasetAppend(&*d, &*s); },
      [&](int) {
        ExpectSound({&*d, &*s});
        EXPECT_EQ(d->capacity, 1);
        EXPECT_EQ(AllRows(*d), (Rows{{I32(1), Bytes("one"), Bytes("a")}}));
        EXPECT_EQ(AllRows(*s), (Rows{{I32(2), Bytes("two"), Bytes("b")}}));
      },
      [&] {
        DatasetFree(&*d);
        DatasetFree(&*s);
      });
}

// ---- JoinCols --------------------------------------------------------------------

TEST_F(DatasetOpsTest, JoinColsPutsTheOthersColumnsFirst) {
  Owned d, o;
  Build(*d, {{VT_SLONG, 4}, {VT_STRING, 3}}, 2, {{I32(1), Bytes("d1")}, {I32(2), Bytes("d2")}});
  Build(*o, {{VT_LONGCHAR, 16}, {VT_DOUBLE, 8}, {VT_STRING, 5}}, 2,
        {{Bytes("o1"), Bytes("87654321"), Bytes("x")}, {kNull, Bytes("12345678"), Bytes("y")}});
  // o's three columns become d's columns 0 to 2, followed by d's own two, giving 5 columns in 5
  // slots.
  ASSERT_EQ(DatasetJoinCols(&*d, &*o), 0);
  ExpectSound({&*d, &*o});
  EXPECT_EQ(d->columns, 5);
  EXPECT_EQ(d->slots, 5);
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("o1"), Bytes("87654321"), Bytes("x"), I32(1), Bytes("d1")},
                               {kNull, Bytes("12345678"), Bytes("y"), I32(2), Bytes("d2")}}));
  // The other keeps its column records, without storage.
  EXPECT_EQ(o->columns, 0);
  // o keeps column 0's record and type, but its storage pointer is null and its column count is 0.
  EXPECT_EQ(o->cols[0].type, VT_LONGCHAR);
  EXPECT_EQ(o->cols[0].values, nullptr);
}

TEST_F(DatasetOpsTest, JoinColsRefusesMismatchedRowsAndTooSmallCapacity) {
  Owned d, o, small;
  // d has 1 row in capacity 3, while o has 2 rows, so the row counts differ.
  Build(*d, {{VT_SLONG, 4}}, 3, {{I32(1)}});
  Build(*o, {{VT_SLONG, 4}}, 3, {{I32(1)}, {I32(2)}});
  EXPECT_EQ(DatasetJoinCols(&*d, &*o), E_S1000);
  // Same rows, but the moved columns would hold fewer rows than the capacity.
  Build(*small, {{VT_LONGCHAR, 16}}, 1, {{Bytes("s")}});
  EXPECT_EQ(DatasetJoinCols(&*d, &*small), E_S1000);
  EXPECT_EQ(DatasetJoinCols(&*d, &*d), E_S1000);
  EXPECT_EQ(DatasetJoinCols(&*d, nullptr), E_S1000);
  ExpectSound({&*d, &*o, &*small});
}

TEST_F(DatasetOpsTest, JoinColsWithALargerOtherFreesItsBuffersBeyondTheCapacity) {
  Owned d, o;
  Build(*d, {{VT_SLONG, 4}}, 1, {{I32(1)}});
  Build(*o, {{VT_LONGCHAR, 16}}, 3, {{Bytes("kept")}});
  // Element 2 lies beyond d's capacity of 1. Its buffer must be freed during the join, which the
  // leak check confirms.
  Put(*o, 0, 2, Bytes("beyond"));
  ASSERT_EQ(DatasetJoinCols(&*d, &*o), 0);
  ExpectSound({&*d, &*o});
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("kept"), I32(1)}}));
}

// ---- Reverse ---------------------------------------------------------------------

TEST_F(DatasetOpsTest, ReverseGivesRowsInReverseOrderWithOwnBuffers) {
  Owned s;
  DatasetPtr d;
  Build(*s, kMixed, 3, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), kNull}, {I32(3), kNull, Bytes("c")}});
  ASSERT_EQ(DatasetClone(&d, &*s), 0);
  Dataset *before = d.get();
  // DatasetReverse replaces the held Dataset with a new one, so the pointer changes.
  ASSERT_EQ(DatasetReverse(&d), 0);
  EXPECT_NE(d.get(), before);
  ExpectSound({d.get(), &*s});
  EXPECT_EQ(AllRows(*d.get()), (Rows{{I32(3), kNull, Bytes("c")}, {I32(2), Bytes("B"), kNull}, {I32(1), Bytes("A"), Bytes("a")}}));
  d.reset();
  DatasetPtr none;
  // An empty holder is refused the same way as a null one.
  EXPECT_EQ(DatasetReverse(&none), E_S1000);
  EXPECT_EQ(DatasetReverse(nullptr), E_S1000);
}

TEST_F(DatasetOpsTest, ReverseKeepsTheOldDatasetWhenMemoryRunsOut) {
  Owned s;
  Build(*s, kMixed, 2, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), kNull}});
  DatasetPtr d;
  Dataset *before = nullptr;
  ForEachAllocFailure(
      [&] {
        ASSERT_EQ(DatasetClone(&d, &*s), 0);
        before = d.get();
      },
      [&] { return DatasetReverse(&d); },
      [&](int) {
        // Whenever reversal fails, the holder still has the same clone, in the original row order.
        EXPECT_EQ(d.get(), before);
        EXPECT_EQ(AllRows(*d.get()), AllRows(*s));
      },
      [&] { d.reset(); });
}

// ---- column operations -----------------------------------------------------------

TEST_F(DatasetOpsTest, ColDeleteMovesLaterColumnsDown) {
  Owned d;
  Build(*d, kMixed, 3, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), Bytes("b")}});
  // Row 2 is past the 2 rows. Its buffer sits in the LONGCHAR column that the second delete
  // removes.
  Put(*d, 1, 2, Bytes("past the rows"));  // freed with the column too
  ASSERT_EQ(DatasetColDelete(&*d, 0), 0);
  // The first delete removes the VT_SLONG column. The LONGCHAR column then moves to index 0 and is
  // removed in turn, leaving only the VT_STRING column.
  ASSERT_EQ(DatasetColDelete(&*d, 0), 0);
  ExpectSound({&*d});
  EXPECT_EQ(d->columns, 1);
  // Slots stay at 3 even though only 1 column remains in use.
  EXPECT_EQ(d->slots, 3);
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("a")}, {Bytes("b")}}));
  // Index 1 equals the column count of 1, so it is out of range.
  EXPECT_EQ(DatasetColDelete(&*d, 1), E_S1000);
  EXPECT_EQ(DatasetColDelete(nullptr, 0), E_S1000);
}

TEST_F(DatasetOpsTest, ColDeleteOfTheFirstOfThree) {
  Owned d;
  Build(*d, kMixed, 1, {{I32(1), Bytes("A"), Bytes("a")}});
  ASSERT_EQ(DatasetColDelete(&*d, 0), 0);
  ExpectSound({&*d});
  EXPECT_EQ(d->cols[0].type, VT_LONGCHAR);
  EXPECT_EQ(d->cols[1].type, VT_STRING);
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("A"), Bytes("a")}}));
}

TEST_F(DatasetOpsTest, ColInsertAddsAnAllNullColumnWithStorageForTheCapacity) {
  Owned d;
  Build(*d, {{VT_SLONG, 4}, {VT_STRING, 3}}, 3, {{I32(1), Bytes("a")}, {I32(2), Bytes("b")}});
  // The columns go SLONG, STRING, then SLONG, LONGWCHAR, STRING. Index 3 then equals the count and
  // appends DOUBLE, and index 0 puts WSTRING first. That gives the expected NULL, 1, NULL, 'a',
  // NULL.
  ASSERT_EQ(DatasetColInsert(&*d, 1, VT_LONGWCHAR, 16), 0);
  ASSERT_EQ(DatasetColInsert(&*d, 3, VT_DOUBLE, 8), 0);
  ASSERT_EQ(DatasetColInsert(&*d, 0, VT_WSTRING, 4), 0);
  ExpectSound({&*d});
  EXPECT_EQ(d->columns, 5);
  EXPECT_EQ(d->slots, 5);
  EXPECT_EQ(AllRows(*d), (Rows{{kNull, I32(1), kNull, Bytes("a"), kNull}, {kNull, I32(2), kNull, Bytes("b"), kNull}}));
  // Index 6 is above the 5 columns.
  EXPECT_EQ(DatasetColInsert(&*d, 6, VT_SLONG, 4), E_S1000);
  EXPECT_EQ(DatasetColInsert(&*d, 0, VT_VARCHAR4, 2), E_S1000);  // too small for its prefix
  ExpectSound({&*d});
}

TEST_F(DatasetOpsTest, ColInsertLeavesTheDatasetUnchangedWhenMemoryRunsOut) {
  Owned d;
  ForEachAllocFailure(
      [&] { Build(*d, {{VT_SLONG, 4}}, 2, {{I32(1)}}); },
      [&] { return DatasetColInsert(&*d, 0, VT_STRING, 4); },
      [&](int) {
        ExpectSound({&*d});
        EXPECT_EQ(AllRows(*d), (Rows{{I32(1)}}));
      },
      [&] { DatasetFree(&*d); });
}

TEST_F(DatasetOpsTest, ColCopyDeepCopiesOneColumn) {
  Owned s, d;
  Build(*s, kMixed, 2, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), kNull, Bytes("b")}});
  Build(*d, {{VT_LONGCHAR, 16}, {VT_SLONG, 4}}, 2, {{Bytes("old"), I32(5)}, {Bytes("old2"), I32(6)}});
  // Source column 1 (LONGCHAR) is deep-copied into target column 0 (LONGCHAR). Both sides have 2
  // rows, and target column 1 is left alone.
  ASSERT_EQ(DatasetColCopy(&*d, &*s, 0, 1), 0);
  ExpectSound({&*s, &*d});
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("A"), I32(5)}, {kNull, I32(6)}}));
  EXPECT_EQ(LongAt(*d, 0, 1).buffer, nullptr);  // a NULL long value gets no buffer

  // Target column 1 is VT_SLONG while source column 1 is LONGCHAR.
  EXPECT_EQ(DatasetColCopy(&*d, &*s, 1, 1), E_S1000);  // types differ
  EXPECT_EQ(DatasetColCopy(&*d, &*d, 0, 0), E_S1000);  // same column
  // d has two columns, so target index 2 is out of range, and source index 3 lies past kMixed's
  // three.
  EXPECT_EQ(DatasetColCopy(&*d, &*s, 2, 0), E_S1000);
  EXPECT_EQ(DatasetColCopy(&*d, &*s, 0, 3), E_S1000);
  Owned three;
  Build(*three, kMixed, 3, {{I32(1), kNull, kNull}, {I32(1), kNull, kNull}, {I32(1), kNull, kNull}});
  // The source has 3 rows against d's 2.
  EXPECT_EQ(DatasetColCopy(&*d, &*three, 0, 1), E_S1000);  // row counts differ
  ExpectSound({&*s, &*d, &*three});
}

TEST_F(DatasetOpsTest, ColCopyBuildsADatasetColumnByColumn) {
  Owned s;
  Build(*s, kMixed, 3, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), kNull}, {I32(3), kNull, Bytes("c")}});
  // The key-column way: insert a column, copy into it, one after the other.
  Owned d;
  // d starts with no columns. Each pass inserts a column with the source's type and size and then
  // copies into it, in the order 2, 0, 1.
  ASSERT_EQ(DatasetInit(&*d, 0), 0);
  const uint16_t order[] = {2, 0, 1};
  for (uint16_t i = 0; i < 3; ++i) {
    int32_t type;
    uint32_t size;
    ASSERT_EQ(DatasetColInfo(&*s, order[i], &type, &size), 0);
    ASSERT_EQ(DatasetColInsert(&*d, i, type, size), 0);
    ASSERT_EQ(DatasetColCopy(&*d, &*s, i, order[i]), 0);
    ExpectSound({&*s, &*d});
  }
  // The row count and capacity come from the first column copied into the empty Dataset.
  EXPECT_EQ(d->rows, 3);
  EXPECT_EQ(d->capacity, 3);
  EXPECT_EQ(AllRows(*d), (Rows{{Bytes("a"), I32(1), Bytes("A")}, {kNull, I32(2), Bytes("B")}, {Bytes("c"), I32(3), kNull}}));

  // With all columns laid out first, the columns not yet copied get storage
  // for the new capacity instead of being left short of it.
  Owned e;
  ASSERT_EQ(DatasetInit(&*e, 3), 0);
  // Sets the column records directly, with types and sizes but no storage, then declares all 3 in
  // use.
  for (uint16_t i = 0; i < 3; ++i) e->cols[i] = {s->cols[i].type, s->cols[i].size, nullptr, nullptr};
  e->columns = 3;
  // Column 1 is copied first, so columns 0 and 2 are still without storage when the row count is
  // taken from the source.
  ASSERT_EQ(DatasetColCopy(&*e, &*s, 1, 1), 0);
  ExpectSound({&*s, &*e});
  ASSERT_EQ(DatasetColCopy(&*e, &*s, 0, 0), 0);
  ASSERT_EQ(DatasetColCopy(&*e, &*s, 2, 2), 0);
  ExpectSound({&*s, &*e});
  EXPECT_EQ(AllRows(*e), AllRows(*s));
}

TEST_F(DatasetOpsTest, ColCopyLeavesTheTargetUnchangedWhenMemoryRunsOut) {
  Owned s, d;
  ForEachAllocFailure(
      [&] {
        Build(*s, kMixed, 2, {{I32(1), Bytes("A"), Bytes("a")}, {I32(2), Bytes("B"), Bytes("b")}});
        // d has capacity 1 against the source's 2 rows, so the copy must grow d. Every failure
        // leaves rows 0 and capacity 1.
        Build(*d, kMixed, 1);
      },
      [&] { return DatasetColCopy(&*d, &*s, 1, 1); },
      [&](int) {
        ExpectSound({&*s, &*d});
        EXPECT_EQ(d->rows, 0);
        EXPECT_EQ(d->capacity, 1);
      },
      [&] {
        DatasetFree(&*s);
        DatasetFree(&*d);
      });
}

// ---- Lent columns ------------------------------------------------------------------

// The row and column operations read a lent column where it is and write
// only into columns of their own: a target that lends makes its own copy
// first, a copy made from a lent column owns its bytes, and a moved column
// takes its loan along (LentBytes crashes on a write, a read past its end
// or a free).
TEST_F(DatasetOpsTest, LentColumnsAreReadInPlaceAndWrittenOnlyAsCopies) {
  // Both texts are 5000 bytes, matching the VT_CHAR 5000 column on each side.
  const Bytes lentText(5000, 'x'), otherText(5000, 'o');
  struct Case {
    const char *what;
    std::function<int(Dataset &lending, Dataset &other)> op;
    Rows lending, other;
    // lending and other are the rows expected afterwards in each Dataset.
    bool stillLent;  // the lending Dataset's first column, or the other's after a join
  };
  const Rows lendingRows{{lentText, Bytes("own")}}, otherRows{{otherText, Bytes("oth")}};
  // Each case runs one operation between a Dataset whose first column is lent and one whose
  // columns are its own. It then checks both row sets and whether the column holding the lent
  // bytes still borrows them.
  const Case cases[] = {
      {"row copied into it", [](Dataset &l, Dataset &o) { return DatasetRowCopy(&l, &o, 0, 0, 0); }, otherRows,
       otherRows, false},
      {"row copied from it", [](Dataset &l, Dataset &o) { return DatasetRowCopy(&o, &l, 0, 0, 0); }, lendingRows,
       lendingRows, true},
      {"appended to", [](Dataset &l, Dataset &o) { return DatasetAppend(&l, &o); },
       {lendingRows[0], otherRows[0]}, otherRows, false},
      {"appended from", [](Dataset &l, Dataset &o) { return DatasetAppend(&o, &l); }, lendingRows,
       {otherRows[0], lendingRows[0]}, true},
      {"column copied from", [](Dataset &l, Dataset &o) { return DatasetColCopy(&o, &l, 0, 0); }, lendingRows,
       {{lentText, Bytes("oth")}}, true},
      {"row inserted (no room)",
       [](Dataset &l, Dataset &) { return DatasetRowInsert(&l, 0) == E_S1000 ? 0 : -1; }, lendingRows, otherRows,
       true},
      {"cloned",
       [](Dataset &l, Dataset &o) {
         DatasetPtr copy;
         const int rc = DatasetClone(&copy, &l);
         if (rc) return rc;
         // o's own storage is freed before o is overwritten with the clone's record.
         DatasetFree(&o);
         // The struct copy gives o the clone's column storage without copying it.
         o = *copy.get();
         // Only the record the holder pointed to is freed. The storage now belongs to o.
         std::free(copy.release());
         // The case fails if the clone still borrows instead of owning its bytes.
         return o.cols[0].borrowed ? -1 : 0;
       },
       lendingRows, lendingRows, true},
      {"columns joined", [](Dataset &l, Dataset &o) { return DatasetJoinCols(&o, &l); }, {},
       {{lentText, Bytes("own"), otherText, Bytes("oth")}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh LentBytes is made for each case, so a crash or a stray write in one case cannot
    // reach the next.
    const LentBytes lent(lentText);
    Owned l, o;
    BuildLending(*l, VT_CHAR, lent);
    // o's layout, VT_CHAR 5000 and VT_STRING 8, matches the two columns the lending Dataset gets
    // from BuildLending.
    Build(*o, {{VT_CHAR, 5000}, {VT_STRING, 8}}, 1, otherRows);
    ASSERT_EQ(c.op(*l, *o), 0);
    ExpectSound({&*l, &*o});
    EXPECT_EQ(AllRows(*l), c.lending);
    EXPECT_EQ(AllRows(*o), c.other);
    // After a join the lending Dataset has no columns left. Its lent column is then o's column 0,
    // so that is the one checked.
    const Dataset &holder = l->columns ? *l : *o;
    EXPECT_EQ(holder.cols[0].borrowed, c.stillLent);
  }
}

}  // namespace
