// Result sets through the agent: every type the stand-in has, described and
// fetched into Datasets in the narrow and the wide mode; NULLs; blocks of
// rows with a last partial block; long values refused cleanly while this
// build has no reader for them.
#include <cmath>

#include "drv_ora8/o-reg.h"
#include "odbc/data/rowset.h"
#include "util/codepage.h"
#include "fetch_fixture.h"

using namespace fetch_test;

namespace {

// The mode of a case: the wide mode only where the build has it.
class TypesTest : public FetchTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    Open(GetParam());
    Exec("CREATE TABLE ALLT (ID NUMBER(5) NOT NULL, N NUMBER, N2 NUMBER(2), N4 NUMBER(4), N10 NUMBER(10), "
         "N102 NUMBER(10,2), F FLOAT, BF BINARY_FLOAT, BD BINARY_DOUBLE, C CHAR(5), V VARCHAR2(10), "
         "NC NCHAR(4), NV NVARCHAR2(6), D DATE, TS TIMESTAMP(9), R RAW(4))");
    Exec("INSERT INTO ALLT VALUES (1, 3.25, -7, 1234, 1234567890, 12.5, 0.5, 1.5, 2.25, 'ab', "
         "'h\xC3\xA9llo', N'xy', N'\xC3\xBC" "ber', TO_DATE('2001-02-03 04:05:06', 'YYYY-MM-DD HH24:MI:SS'), "
         "TIMESTAMP '2024-02-29 23:59:58.123456789', HEXTORAW('DEADBEEF'))");
    Exec("INSERT INTO ALLT (ID) VALUES (2)");
  }

  // Every cell of a result as text, row after row: the bytes of each present
  // value, "<NULL>" for a NULL. `sizes` gives the rows asked for by each fetch
  // (the last one repeats); `oneDataset` fetches every block into the same
  // Dataset, as the cursor layer does, else each into a new one.
  std::vector<std::string> ReadAll(DrvHandle cur, std::vector<uint16_t> sizes, bool oneDataset) {
    std::vector<std::string> rows;
    OwnedDataset kept;
    for (size_t block = 0;; ++block) {
      OwnedDataset fresh;
      Dataset *ds = oneDataset ? kept.get() : fresh.get();
      const int32_t rc = Fetch(cur, sizes[std::min(block, sizes.size() - 1)], ds);
      EXPECT_EQ(0, rc);
      if (rc != 0 || ds->rows == 0) break;
      for (int32_t r = 0; r < ds->rows; ++r) {
        std::string row;
        for (uint16_t c = 0; c < ds->columns; ++c)
          row += (ds->cols[c].indicators[r] == kIndNull ? std::string("<NULL>") : CellBytes(*ds, c, r)) + "|";
        rows.push_back(row);
      }
    }
    return rows;
  }
};

INSTANTIATE_TEST_SUITE_P(Mode, TypesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Wide" : "Narrow"; });

struct ColExpect {
  const char *name;
  int32_t sqlType, wideSqlType;
  uint32_t columnSize;
  int16_t decimalDigits;
  int32_t displaySize;
  int32_t valueType, wideValueType;
  uint32_t octetLength;
  uint32_t nullable;
  uint32_t wideOctetLength = 0;  // 0: as octetLength
};

const ColExpect kAllCols[] = {
    {"ID", 4, 4, 5, 0, 7, VT_SLONG, VT_SLONG, 4, 0},
    {"N", 8, 8, 15, 0, 22, VT_VARCHAR2, VT_VARCHAR2, 64, 1},
    {"N2", -6, -6, 2, 0, 4, VT_STINYINT, VT_STINYINT, 1, 1},
    {"N4", 5, 5, 4, 0, 6, VT_SSHORT, VT_SSHORT, 2, 1},
    {"N10", 3, 3, 10, 0, 12, VT_VARCHAR2, VT_VARCHAR2, 64, 1},
    {"N102", 3, 3, 10, 2, 12, VT_VARCHAR2, VT_VARCHAR2, 64, 1},
    {"F", 12, 12, 38, 0, 40, VT_VARCHAR2, VT_VARCHAR2, 64, 1},
    {"BF", 6, 6, 7, 0, 13, VT_FLOAT, VT_FLOAT, 4, 1},
    {"BD", 8, 8, 15, 0, 22, VT_DOUBLE, VT_DOUBLE, 8, 1},
    {"C", 1, -8, 5, 0, 5, VT_CHAR, VT_WVARCHAR4, 5, 1},
    {"V", 12, -9, 10, 0, 10, VT_VARCHAR2, VT_WVARCHAR4, 10, 1},
    // National types count characters: room for four UTF-8 bytes each, or
    // for the byte size in UTF-16 units.
    {"NC", 1, -8, 4, 0, 4, VT_VARCHAR2, VT_WVARCHAR4, 16, 1, 8},
    {"NV", 12, -9, 6, 0, 6, VT_VARCHAR2, VT_WVARCHAR4, 24, 1, 12},
    {"D", 11, 11, 19, 0, 19, VT_TIMESTAMP, VT_TIMESTAMP, 16, 1},
    {"TS", 11, 11, 29, 9, 29, VT_TIMESTAMP, VT_TIMESTAMP, 16, 1},
    {"R", -3, -3, 4, 0, 8, VT_VARBIN2, VT_VARBIN2, 4, 1},
};

TEST_P(TypesTest, ColumnsDescribedAsTheyAreMapped) {
  DrvHandle cur = Query("SELECT * FROM ALLT ORDER BY ID");
  OwnedCols cols = Describe(cur);
  ASSERT_EQ(std::size(kAllCols), cols.count);
  for (size_t i = 0; i < std::size(kAllCols); ++i) {
    const ColExpect &e = kAllCols[i];
    const ColDesc &c = cols[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(e.name, c.name);
    EXPECT_STREQ(e.name, c.fullName);
    EXPECT_EQ(wide ? e.wideSqlType : e.sqlType, c.sqlType);
    EXPECT_EQ(e.columnSize, c.columnSize);
    EXPECT_EQ(e.decimalDigits, c.decimalDigits);
    EXPECT_EQ(e.displaySize, c.displaySize);
    EXPECT_EQ(wide ? e.wideValueType : e.valueType, c.valueType);
    EXPECT_EQ(wide && e.wideOctetLength ? e.wideOctetLength : e.octetLength, c.octetLength);
    EXPECT_EQ(e.nullable, c.flags & kColDescNullableMask);
    EXPECT_EQ(3u, (c.flags & kColDescUpdatableMask) >> kColDescUpdatableShift);
  }
  // The copy handed up is the caller's: a second one is independent.
  OwnedCols again = Describe(cur);
  ASSERT_EQ(cols.count, again.count);
  EXPECT_NE(cols.cols, again.cols);
  EXPECT_NE(cols[0].fullName, again[0].fullName);
  DropCursor(cur);
}

TEST_P(TypesTest, EveryTypeFetchedIntoItsCells) {
  DrvHandle cur = Query("SELECT * FROM ALLT ORDER BY ID");
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 10, ds.get())) << Errors(cur);
  ASSERT_EQ(2, ds->rows);
  ASSERT_EQ(std::size(kAllCols), ds->columns);
  const Dataset &d = ds.ds;
  for (uint16_t c = 0; c < d.columns; ++c)
    EXPECT_EQ(0, d.cols[c].indicators[0]) << kAllCols[c].name;

  EXPECT_EQ(1, CellAs<int32_t>(d, 0, 0));
  EXPECT_EQ("3.25", CellText(d, 1, 0));  // NUMBER: exact text
  EXPECT_EQ(-7, CellAs<int8_t>(d, 2, 0));
  EXPECT_EQ(1234, CellAs<int16_t>(d, 3, 0));
  EXPECT_EQ("1234567890", CellText(d, 4, 0));
  EXPECT_EQ("12.5", CellText(d, 5, 0));
  EXPECT_EQ("0.5", CellText(d, 6, 0));
  EXPECT_EQ(1.5f, CellAs<float>(d, 7, 0));
  EXPECT_EQ(2.25, CellAs<double>(d, 8, 0));
  EXPECT_EQ("ab   ", CellText(d, 9, 0));  // CHAR keeps its blank padding
  EXPECT_EQ("h\xC3\xA9llo", CellText(d, 10, 0));
  EXPECT_EQ("xy  ", CellText(d, 11, 0));  // NCHAR(4): four characters
  EXPECT_EQ("\xC3\xBC" "ber", CellText(d, 12, 0));
  EXPECT_EQ((Timestamp{2001, 2, 3, 4, 5, 6, 0}), CellAs<Timestamp>(d, 13, 0));
  EXPECT_EQ((Timestamp{2024, 2, 29, 23, 59, 58, 123456789}), CellAs<Timestamp>(d, 14, 0));
  EXPECT_EQ("\xDE\xAD\xBE\xEF", CellBytes(d, 15, 0));
  if (wide) {
    // Wide cells hold UTF-16: the CHAR cell its five units after their count.
    EXPECT_EQ(Utf16("ab   "), std::string(reinterpret_cast<const char *>(d.cols[9].values) + 4, 10));
    EXPECT_EQ(5u, CellAs<uint32_t>(d, 9, 0));
  }

  // The second row: NULL in every nullable column; a NULL DATE leaves its
  // cell as it was.
  EXPECT_EQ(0, d.cols[0].indicators[1]);
  EXPECT_EQ(2, CellAs<int32_t>(d, 0, 1));
  for (uint16_t c = 1; c < d.columns; ++c) EXPECT_EQ(kIndNull, d.cols[c].indicators[1]) << kAllCols[c].name;
  EXPECT_EQ((Timestamp{}), CellAs<Timestamp>(d, 13, 1));

  // The end: an empty Dataset.
  OwnedDataset end;
  ASSERT_EQ(0, Fetch(cur, 10, end.get()));
  EXPECT_EQ(0, end->columns);
  EXPECT_EQ(0, end->rows);
  DropCursor(cur);
}

// Blocks fetched into the Dataset of the block before read the same cells
// as blocks fetched into new ones, whatever the block sizes, after a new
// execution of the same statement and after another statement on the cursor.
TEST_P(TypesTest, BlocksIntoOneDatasetReadWhatNewDatasetsRead) {
  for (int i = 3; i <= 23; ++i) {
    const std::string n = std::to_string(i);
    if (i % 4 == 0) {
      Exec("INSERT INTO ALLT (ID) VALUES (" + n + ")");
      continue;
    }
    Exec("INSERT INTO ALLT VALUES (" + n + ", " + n + ".5, " + std::to_string(i % 90) + ", " + n + "0, 9" + n +
         ", " + n + ".25, 0." + n + ", " + n + ".5, " + n + ".75, 'c" + n + "', 'v" + std::string(i % 9, 'x') +
         "', N'n" + n + "', N'w" + n + "', TO_DATE('2001-02-" + std::to_string(i % 28 + 1) +
         "', 'YYYY-MM-DD'), TIMESTAMP '2024-03-01 10:00:" + std::to_string(i + 10) + ".5', HEXTORAW('0A" +
         std::to_string(i + 10) + "'))");
  }
  const std::string sql = "SELECT * FROM ALLT ORDER BY ID";
  DrvHandle ref = Query(sql);
  const std::vector<std::string> want = ReadAll(ref, {4}, false);
  DropCursor(ref);
  ASSERT_EQ(23u, want.size());

  DrvHandle cur = Query(sql);
  struct Case {
    const char *what;
    std::vector<uint16_t> sizes;
  };
  const Case cases[] = {{"blocks of 4", {4}}, {"5, 5, then 2", {5, 5, 2}}, {"one row, then 30", {1, 30}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(want, ReadAll(cur, k.sizes, true));
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_CloseCursor>(&drv, cur));
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Execute>(&drv, cur)) << Errors(cur);
  }
  // The rows changed between two executions are read as they are now.
  Exec("UPDATE ALLT SET V = 'changed', N = NULL, D = NULL WHERE MOD(ID, 3) = 0");
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_CloseCursor>(&drv, cur));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Execute>(&drv, cur)) << Errors(cur);
  std::vector<std::string> now = ReadAll(cur, {4}, true);
  ref = Query(sql);
  EXPECT_EQ(ReadAll(ref, {4}, false), now);
  DropCursor(ref);
  EXPECT_NE(want, now);
  // Another statement of another shape on the same cursor.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Prepare>(&drv, cur, "SELECT V, ID FROM ALLT WHERE ID > 20 ORDER BY ID"));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Execute>(&drv, cur)) << Errors(cur);
  const std::vector<std::string> other = ReadAll(cur, {2}, true);
  EXPECT_EQ(3u, other.size());
  ref = Query("SELECT V, ID FROM ALLT WHERE ID > 20 ORDER BY ID");
  EXPECT_EQ(ReadAll(ref, {2}, false), other);
  DropCursor(ref);
  DropCursor(cur);
}

TEST_P(TypesTest, ExpressionsAndCounts) {
  DrvHandle cur = Query("SELECT COUNT(*), MAX(V), ID * 2 FROM ALLT GROUP BY ID ORDER BY ID");
  OwnedCols cols = Describe(cur);
  ASSERT_EQ(3, cols.count);
  EXPECT_EQ(4, cols[0].sqlType);  // COUNT(...) is an INTEGER
  EXPECT_EQ(VT_SLONG, cols[0].valueType);
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 5, ds.get())) << Errors(cur);
  ASSERT_EQ(2, ds->rows);
  EXPECT_EQ(1, CellAs<int32_t>(ds.ds, 0, 0));
  EXPECT_EQ("h\xC3\xA9llo", CellText(ds.ds, 1, 0));
  EXPECT_EQ("<NULL>", CellText(ds.ds, 1, 1));
  DropCursor(cur);
}

// A text longer than its expression is described (RPAD to 4000) is cut at
// the described size, in bytes of UTF-8 or in UTF-16 units, on a whole
// character, and comes marked as cut with the database's warning when it
// fills the block.
TEST_P(TypesTest, TextBeyondItsDescribedSizeIsCutThere) {
  DrvHandle cur = Query("SELECT RPAD(V, 4100, '\xC3\xA9') FROM ALLT WHERE ID = 1");
  OwnedCols cols = Describe(cur);
  ASSERT_EQ(1, cols.count);
  EXPECT_EQ(4000u, cols[0].octetLength);
  OwnedDataset ds;
  ASSERT_EQ(E_IM902, Fetch(cur, 1, ds.get()));
  EXPECT_NE(std::string::npos, Errors(cur).find("ORA-01406")) << Errors(cur);
  ASSERT_EQ(1, ds->rows);
  EXPECT_EQ(1, ds->cols[0].indicators[0]);
  // "h\xC3\xA9llo" is five units in six bytes; each further e-acute one
  // unit in two bytes.
  std::string want = "h\xC3\xA9llo";
  for (int i = 0; i < (wide ? 3995 : 1997); ++i) want += "\xC3\xA9";
  EXPECT_EQ(want, CellText(ds.ds, 0, 0));
  DropCursor(cur);
}

// NUMBER(p) of up to 18 digits comes as a 64-bit integer and NUMBER(38) in
// Oracle's decimal form: both give the same exact text, at the ends of the
// precision too, and a NULL stays NULL.
TEST_P(TypesTest, WholeNumbersKeepTheirExactText) {
  Exec("CREATE TABLE WHOLE (K NUMBER(2), N10 NUMBER(10), N18 NUMBER(18), N38 NUMBER(38))");
  struct Row {
    const char *n10, *n18;
  };
  const Row rows[] = {
      {"0", "0"},
      {"-1", "1"},
      {"1000", "100000000000000000"},
      {"9999999999", "999999999999999999"},
      {"-9999999999", "-999999999999999999"},
      {"1234567890", "-123456789012345678"},
      {nullptr, nullptr},
  };
  for (size_t k = 0; k < std::size(rows); ++k) {
    const std::string n10 = rows[k].n10 ? rows[k].n10 : "NULL", n18 = rows[k].n18 ? rows[k].n18 : "NULL";
    Exec("INSERT INTO WHOLE VALUES (" + std::to_string(k) + ", " + n10 + ", " + n18 + ", " + n18 + ")");
  }
  DrvHandle cur = Query("SELECT N10, N18, N38 FROM WHOLE ORDER BY K");
  OwnedCols cols = Describe(cur);
  ASSERT_EQ(3, cols.count);
  for (uint16_t c = 0; c < 2; ++c) {
    EXPECT_EQ(3, cols[c].sqlType);  // still DECIMAL, as text
    EXPECT_EQ(VT_VARCHAR2, cols[c].valueType);
  }
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 10, ds.get())) << Errors(cur);
  ASSERT_EQ(static_cast<int32_t>(std::size(rows)), ds->rows);
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(k);
    const auto r = static_cast<int32_t>(k);
    EXPECT_EQ(rows[k].n10 ? rows[k].n10 : "<NULL>", CellText(ds.ds, 0, r));
    EXPECT_EQ(rows[k].n18 ? rows[k].n18 : "<NULL>", CellText(ds.ds, 1, r));
    EXPECT_EQ(CellText(ds.ds, 2, r), CellText(ds.ds, 1, r));
  }
  DropCursor(cur);
}

// Read forward through the cursor layer, the whole NUMBER(p) columns keep
// their 64-bit integers in the cells, at the ends of the precision too;
// NUMBER(38) keeps its values as mantissa and power of ten, a NULL stays
// NULL, and the next block is laid out the same. The agent asked by no one
// (any other reader) gives their text.
TEST_P(TypesTest, WholeNumbersStayBinaryWhereAskedFor) {
  Exec("CREATE TABLE WHOLEB (K NUMBER(2), N10 NUMBER(10), N18 NUMBER(18), N38 NUMBER(38))");
  const struct {
    const char *n10, *n18;
  } rows[] = {{"-9999999999", "999999999999999999"}, {"0", "-999999999999999999"}, {nullptr, nullptr},
              {"1234567890", "-123456789012345678"}, {"9999999999", "1"}};
  for (size_t k = 0; k < std::size(rows); ++k) {
    const std::string n10 = rows[k].n10 ? rows[k].n10 : "NULL", n18 = rows[k].n18 ? rows[k].n18 : "NULL";
    Exec("INSERT INTO WHOLEB VALUES (" + std::to_string(k) + ", " + n10 + ", " + n18 + ", " + n18 + ")");
  }
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "forward" : "agent alone");
    DrvHandle cur = Query("SELECT N10, N18, N38 FROM WHOLEB ORDER BY K");
    OwnedCols cols = Describe(cur);
    ASSERT_EQ(3, cols.count);
    EXPECT_EQ(VT_VARCHAR2, cols[0].valueType);  // described as text all the same
    size_t k = 0;
    for (const uint16_t block : {3, 3}) {
      OwnedDataset ds;
      ASSERT_EQ(0, asked ? Fetch(cur, block, ds.get()) : ORA_Fetch(cur, block, ds.get(), nullptr)) << Errors(cur);
      ASSERT_GT(ds->rows, 0);
      for (uint16_t c = 0; c < 2; ++c) EXPECT_EQ(asked ? VT_SBIGINT : VT_VARCHAR2, ds->cols[c].type);
      EXPECT_EQ(asked ? VT_SCALED : VT_VARCHAR2, ds->cols[2].type);
      for (int32_t r = 0; r < ds->rows; ++r, ++k) {
        SCOPED_TRACE(k);
        const char *want[] = {rows[k].n10, rows[k].n18, rows[k].n18};
        for (uint16_t c = 0; c < 3; ++c) {
          if (!want[c]) {
            EXPECT_EQ(kIndNull, ds->cols[c].indicators[r]);
          } else if (ds->cols[c].type == VT_SBIGINT) {
            EXPECT_EQ(std::stoll(want[c]), CellAs<int64_t>(ds.ds, c, static_cast<uint32_t>(r)));
          } else {
            EXPECT_EQ(want[c], CellText(ds.ds, c, static_cast<uint32_t>(r)));
          }
        }
      }
    }
    EXPECT_EQ(std::size(rows), k);
    DropCursor(cur);
  }
}

// The hints of a fetch hold for that call alone: text the front end reads
// narrow comes as narrow cells (the wide mode, a UTF-8 client character
// set, database-charset columns only) where a forward fetch through the
// cursor layer, a block or a rowset, passes them down, and as the column is
// described otherwise: without hints, or on the agent alone. Every cell
// reads the same text either way.
TEST_P(TypesTest, NarrowTextCellsOnlyWhereAFetchAsksForThem) {
  FetchHints ask{};
  ask.narrowText[0] = 0x3;  // V and NV
  const bool narrowed = wide && codepage_ansi_is_utf8();
  const int32_t described = wide ? VT_WVARCHAR4 : VT_VARCHAR2;
  enum Via { kBlock, kRowset, kAgent };
  const struct {
    const char *name;
    Via via;
    const FetchHints *hints;
    int32_t v;  // V's cells; NV's stay as described
  } cases[] = {
      {"layer block, hints", kBlock, &ask, narrowed ? VT_VARCHAR2 : described},
      {"layer rowset, hints", kRowset, &ask, narrowed ? VT_VARCHAR2 : described},
      {"layer block, none", kBlock, nullptr, described},
      {"layer rowset, none", kRowset, nullptr, described},
      {"agent alone, hints", kAgent, &ask, described},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DrvHandle cur = Query("SELECT V, NV FROM ALLT ORDER BY ID");
    OwnedDataset block;
    Rowset *rs = nullptr;
    uint32_t got = 0;
    int32_t count = 0;
    const int32_t rc =
        c.via == kBlock    ? DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, uint16_t{1}, block.get(), c.hints)
        : c.via == kRowset ? DrvCall<&DrvOps::DRV_ExtendedFetch>(&drv, cur, &rs, 1, &got, &count, c.hints)
                           : ORA_Fetch(cur, 1, block.get(), c.hints);
    const Dataset *ds = c.via == kRowset ? (rs ? rs->rows : nullptr) : block.get();
    EXPECT_EQ(0, rc) << Errors(cur);
    if (rc == 0 && ds && ds->rows == 1) {
      EXPECT_EQ(c.v, ds->cols[0].type);
      EXPECT_EQ(described, ds->cols[1].type);
      EXPECT_EQ("h\xC3\xA9llo", CellText(*ds, 0, 0));
      EXPECT_EQ("\xC3\xBC" "ber", CellText(*ds, 1, 0));
    } else {
      ADD_FAILURE() << "no row";
    }
    RowsetFree(&rs);
    DropCursor(cur);
  }
}

// Read forward, a NUMBER keeps each value as a 64-bit mantissa and a power
// of ten where that is exact and its text short, and its text otherwise:
// every value reads as the text the agent asked by no one gives, whatever
// its sign, size and exponent (within what the stand-in stores: 64-bit
// integers or 15 significant digits), and a NULL stays NULL.
TEST_P(TypesTest, NumbersKeptScaledReadAsTheirText) {
  Exec("CREATE TABLE SCALED (K NUMBER(3), N NUMBER)");
  const char *const values[] = {"0", "-0", "1", "-1", "0.1", "-3.14", "12345.25", "-0.005", "1200",
                                "2147483648", "-9007199254740993", "123456789012345678", "-0.12345678901234",
                                "1234567890123456789", "1.23456789012345E+37", "-123456789.012345", "1E-130",
                                "1E+125", "-1.5E+100", "1E+20",
                                "0.0000000000000000000001", "0.00000000000000000000001", "NULL"};
  for (size_t k = 0; k < std::size(values); ++k)
    Exec("INSERT INTO SCALED VALUES (" + std::to_string(k) + ", " + values[k] + ")");
  auto texts = [&](bool asked, bool *sawBinary, bool *sawText) {
    DrvHandle cur = Query("SELECT N FROM SCALED ORDER BY K");
    OwnedCols cols = Describe(cur);
    EXPECT_EQ(VT_VARCHAR2, cols[0].valueType);  // described as text all the same
    std::vector<std::string> out;
    for (const uint16_t block : {8, 8, 8}) {
      OwnedDataset ds;
      EXPECT_EQ(0, asked ? Fetch(cur, block, ds.get()) : ORA_Fetch(cur, block, ds.get(), nullptr)) << Errors(cur);
      if (ds->rows == 0) break;
      EXPECT_EQ(asked ? VT_SCALED : VT_VARCHAR2, ds->cols[0].type);
      for (int32_t r = 0; r < ds->rows; ++r) {
        out.push_back(CellText(ds.ds, 0, static_cast<uint32_t>(r)));
        if (ds->cols[0].type != VT_SCALED || ds->cols[0].indicators[r] == kIndNull) continue;
        int64_t m;
        int32_t e;
        (ScaledCellGet(ds->cols[0].values + static_cast<size_t>(r) * ds->cols[0].size, &m, &e) ? *sawBinary
                                                                                                : *sawText) = true;
      }
    }
    DropCursor(cur);
    return out;
  };
  bool binary = false, text = false;
  const std::vector<std::string> alone = texts(false, &binary, &text);
  ASSERT_EQ(std::size(values), alone.size());
  EXPECT_EQ("0", alone[1]);
  EXPECT_EQ("12345678901234500000000000000000000000", alone[14]);  // 38 digits
  EXPECT_EQ("<NULL>", alone.back());
  EXPECT_EQ(alone, texts(true, &binary, &text));
  EXPECT_TRUE(binary);
  EXPECT_TRUE(text);
}

// A NUMBER computed in binary keeps the 15 significant digits that Oracle
// keeps of a double, whether its shortest form is shorter or longer.
TEST_P(TypesTest, BinaryNumbersKeepFifteenDigits) {
  Exec("CREATE TABLE FRAC (K NUMBER(2), N NUMBER)");
  struct Case {
    const char *expr, *text;
  };
  const Case cases[] = {
      {"1.25", "1.25"},
      {"0.1 + 0.2", "0.3"},  // 0.30000000000000004
      {"1 / 3", "0.333333333333333"},
      {"-2 / 3", "-0.666666666666667"},
      {"123456789012.5", "123456789012.5"},
      {"1 - 1e-16", "1"},  // 0.9999999999999999: the rounding carries
      {"-2.5e-10", "-0.00000000025"},
      {"5e100 * 1", "5E+100"},
  };
  for (size_t k = 0; k < std::size(cases); ++k)
    Exec("INSERT INTO FRAC VALUES (" + std::to_string(k) + ", " + cases[k].expr + ")");
  DrvHandle cur = Query("SELECT N FROM FRAC ORDER BY K");
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 10, ds.get())) << Errors(cur);
  ASSERT_EQ(static_cast<int32_t>(std::size(cases)), ds->rows);
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(cases[k].text, CellText(ds.ds, 0, static_cast<int32_t>(k))) << cases[k].expr;
  DropCursor(cur);
}

TEST_P(TypesTest, DescribedBeforeExecutionAndOnlyOnce) {
  DrvHandle cur = NewCursor();
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Prepare>(&drv, cur, "SELECT ID, D FROM ALLT ORDER BY ID"));
  OwnedCols before = Describe(cur);
  ASSERT_EQ(2, before.count);
  EXPECT_EQ(11, before[1].sqlType);
  DB_Curs *c = Agent_Cursor(cur)->dbCurs;
  const OciColDesc *descs = c->resultDescs;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Execute>(&drv, cur));
  EXPECT_EQ(descs, c->resultDescs);  // the execution did not describe again
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 5, ds.get()));
  EXPECT_EQ(2, ds->rows);
  DropCursor(cur);
}

TEST_P(TypesTest, DataChangingStatementsHaveNoColumns) {
  DrvHandle cur = NewCursor();
  for (const char *sql : {"INSERT INTO ALLT (ID) VALUES (3)", "UPDATE ALLT SET N = 1 WHERE ID = 3"}) {
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Prepare>(&drv, cur, sql));
    uint16_t count = 99;
    ColDesc *cols = nullptr;
    EXPECT_EQ(0, DrvCall<&DrvOps::DRV_DescribeColumns>(&drv, cur, &count, &cols)) << sql;
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, cols);
  }
  // No parameters: an array all the same, the caller's to free.
  uint16_t count = 99;
  ColDesc *pars = nullptr;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DescribeParams>(&drv, cur, &count, &pars));
  EXPECT_EQ(0, count);
  EXPECT_NE(nullptr, pars);
  ColDescFree(pars, count);
  DropCursor(cur);
}

TEST_P(TypesTest, ExtendedAttributes) {
  DrvHandle cur = Query("SELECT N, C FROM ALLT");
  uint16_t colCount = 0;
  int16_t attrCount = 0;
  ColDesc *cols = nullptr;
  ColAttr *attrs = nullptr;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DescribeColumns2>(&drv, cur, &colCount, &attrCount, &cols, &attrs));
  ASSERT_EQ(2, colCount);
  // 30 rows built; the copy drops the not-final ones (searchable, 1053 and
  // 1055 per column) and the per-column rows that repeat the all-columns value.
  EXPECT_EQ(16, attrCount);
  HashTable *set = nullptr;
  ASSERT_EQ(0, ColAttrSetBuild(attrs, attrCount, &set));
  auto text = [&](int16_t id, int16_t col) {
    const char *t = nullptr;
    EXPECT_EQ(1, ColAttrLookup(set, id, col, nullptr, &t, nullptr)) << id << " " << col;
    return std::string(t ? t : "<null>");
  };
  auto integer = [&](int16_t id, int16_t col) {
    int32_t v = -99;
    EXPECT_EQ(1, ColAttrLookup(set, id, col, &v, nullptr, nullptr)) << id << " " << col;
    return v;
  };
  EXPECT_EQ("NUMBER", text(14, 1));
  EXPECT_EQ("CHAR", text(14, 2));
  EXPECT_EQ("", text(27, 1));
  EXPECT_EQ("'", text(27, 2));
  EXPECT_EQ("'", text(28, 2));
  EXPECT_EQ(0, integer(12, 1));  // case-sensitive: character types only
  EXPECT_EQ(1, integer(12, 2));
  EXPECT_EQ(2, integer(10, 1));  // updatable unknown
  EXPECT_EQ(0, integer(11, 2));
  EXPECT_EQ(0, integer(1053, 0));
  int32_t v = 0;
  EXPECT_EQ(0, ColAttrLookup(set, 13, 1, &v, nullptr, nullptr));  // searchable is left to the front end
  ColAttrSetFree(set);
  ColAttrListFree(attrs, attrCount);
  ColDescFree(cols, colCount);

  // Every output is required.
  EXPECT_EQ(E_S1009, DrvCall<&DrvOps::DRV_DescribeColumns2>(&drv, cur, &colCount, &attrCount, &cols, nullptr));
  DropCursor(cur);

  // Type names and literal affixes of further types.
  cur = Query("SELECT R, V, D FROM ALLT");
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DescribeColumns2>(&drv, cur, &colCount, &attrCount, &cols, &attrs));
  set = nullptr;
  ASSERT_EQ(0, ColAttrSetBuild(attrs, attrCount, &set));
  EXPECT_EQ("RAW", text(14, 1));
  EXPECT_EQ("0x", text(27, 1));
  EXPECT_EQ("", text(28, 1));
  EXPECT_EQ("VARCHAR2", text(14, 2));
  EXPECT_EQ("'", text(28, 2));
  EXPECT_EQ(2, integer(10, 2));
  EXPECT_EQ("DATE", text(14, 3));
  ColAttrSetFree(set);
  ColAttrListFree(attrs, attrCount);
  ColDescFree(cols, colCount);
  DropCursor(cur);
}

// ---- Blocks of rows ----------------------------------------------------------------

class BlocksTest : public FetchTest {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    Open(false);
    Exec("CREATE TABLE T10 (N NUMBER(2))");
    for (int i = 0; i < 10; ++i) Exec("INSERT INTO T10 VALUES (" + std::to_string(i) + ")");
  }
};

TEST_F(BlocksTest, FullBlocksThenThePartialOne) {
  // 20 rows in blocks of 7: 7, 7, 6, then the end; 21 rows end on a block
  // boundary.
  for (int total : {20, 21}) {
    DrvHandle cur = Query("SELECT A.N * 10 + B.N AS K FROM T10 A, T10 B WHERE A.N * 10 + B.N < " +
                          std::to_string(total) + " ORDER BY 1");
    std::vector<int> got;
    std::vector<int> blocks;
    for (;;) {
      OwnedDataset ds;
      ASSERT_EQ(0, Fetch(cur, 7, ds.get())) << Errors(cur);
      if (ds->rows == 0) {
        EXPECT_EQ(0, ds->columns);
        break;
      }
      blocks.push_back(ds->rows);
      for (int32_t r = 0; r < ds->rows; ++r) got.push_back(static_cast<int>(NumAt(ds.ds, 0, r)));
    }
    EXPECT_EQ(total == 20 ? std::vector<int>({7, 7, 6}) : std::vector<int>({7, 7, 7}), blocks);
    ASSERT_EQ(static_cast<size_t>(total), got.size());
    for (int i = 0; i < total; ++i) EXPECT_EQ(i, got[i]);
    // Past the end stays at the end.
    OwnedDataset more;
    ASSERT_EQ(0, Fetch(cur, 7, more.get()));
    EXPECT_EQ(0, more->rows);
    DropCursor(cur);
  }
}

TEST_F(BlocksTest, RowCountsBeyondSixteenBits) {
  // 70 000 rows: the largest block DRV_Fetch can ask for, then the rest; and
  // one fetch of a block larger than 65535 rows at the OCI level, counted in
  // 32 bits.
  const std::string sql =
      "SELECT A.N + 10 * B.N + 100 * C.N + 1000 * D.N + 10000 * E.N AS K FROM T10 A, T10 B, T10 C, T10 D, T10 E "
      "WHERE E.N < 7 ORDER BY 1";
  DrvHandle cur = Query(sql);
  {
    OwnedDataset ds;
    ASSERT_EQ(0, Fetch(cur, 65535, ds.get())) << Errors(cur);
    ASSERT_EQ(65535, ds->rows);
    EXPECT_EQ(65534, NumAt(ds.ds, 0, 65534));
    OwnedDataset rest;
    ASSERT_EQ(0, Fetch(cur, 65535, rest.get()));
    ASSERT_EQ(70000 - 65535, rest->rows);
    EXPECT_EQ(69999, NumAt(rest.ds, 0, rest->rows - 1));
  }
  DropCursor(cur);

  cur = Query(sql);
  AgentCursor *ac = Agent_Cursor(cur);
  OwnedDataset big;
  ASSERT_EQ(0, DatasetFromColDescs(ac->cols, ac->colCount, 100000, big.get()));
  int end = 0;
  ASSERT_EQ(0, DB_Fetch(ac->dbCurs, big.get(), 1, &end));
  EXPECT_EQ(1, end);
  ASSERT_EQ(70000, big->rows);
  ASSERT_EQ(0, DB_PostProcess(ac->dbCurs, big.get(), 0));
  EXPECT_EQ(0, big->cols[0].indicators[69999]);
  EXPECT_EQ(69999, NumAt(big.ds, 0, 69999));
  DropCursor(cur);
}

// ---- Long values without their reader --------------------------------------------

class LongTest : public FetchTest {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    Open(true);
    Exec("CREATE TABLE LT (ID NUMBER(5), CL CLOB, BL BLOB)");
    Exec("INSERT INTO LT VALUES (1, 'clob text', HEXTORAW('0102'))");
    Exec("CREATE TABLE LG (ID NUMBER(5), L LONG)");
    Exec("INSERT INTO LG VALUES (1, 'long text')");
  }
};

TEST_F(LongTest, DeferredLobsFetchTheirLocators) {
  // With deferred long data the LOB cells are marked present; their values
  // are read later in pieces.
  int32_t on = 1;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetInfo>(&drv, conn, INFO_DEFER_LONG, &on));
  DrvHandle cur = Query("SELECT ID, CL, BL FROM LT");
  OwnedDataset ds;
  ASSERT_EQ(0, Fetch(cur, 10, ds.get())) << Errors(cur);
  ASSERT_EQ(1, ds->rows);
  EXPECT_EQ(kIndDeferred, ds->cols[1].indicators[0]);
  EXPECT_EQ(kIndDeferred, ds->cols[2].indicators[0]);
  EXPECT_EQ(wide ? VT_LONGWCHAR : VT_LONGCHAR, ds->cols[1].type);
  EXPECT_EQ(VT_LONGBINARY, ds->cols[2].type);
  DropCursor(cur);
}

// ---- Failures --------------------------------------------------------------------------

TEST_F(BlocksTest, AFailedDescribeLeavesNoColumnsAndItsError) {
  DrvHandle cur = NewCursor();
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_Prepare>(&drv, cur, "SELECT N FROM T10"));
  ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, 900, 0, nullptr);
  uint16_t count = 99;
  ColDesc *cols = nullptr;
  EXPECT_EQ(0, DrvCall<&DrvOps::DRV_DescribeColumns>(&drv, cur, &count, &cols));
  EXPECT_EQ(0, count);
  Msgs m = TakeErrors(drv, cur);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_NE(std::string::npos, m.texts[0].find("ORA-00900")) << m.texts[0];
  DropCursor(cur);
}

// A fetch that fails keeps its rows for the next one; a fetch that answers
// a warning hands its rows up with the warning's code. Either way the
// record carries the ORA- text.
TEST_F(BlocksTest, AFailedOrWarnedFetchReportsItsRecord) {
  struct Case {
    int ora;
    int warning;
    int32_t code;       // of the fetch of 5 rows
    int32_t rows;       // it hands up
    int32_t nextRows;   // the fetch of 20 after it
  };
  const Case cases[] = {{1013, 0, E_S1000, 0, 10}, {24345, 1, E_IM902, 5, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ora);
    DrvHandle cur = Query("SELECT N FROM T10");
    ocilite_test_fault(OCILITE_T_FETCH, 1, 1, c.ora, c.warning, nullptr);
    OwnedDataset ds;
    EXPECT_EQ(c.code, Fetch(cur, 5, ds.get()));
    EXPECT_EQ(c.rows, ds->rows);
    Msgs m = TakeErrors(drv, cur);
    ASSERT_EQ(1u, m.texts.size());
    EXPECT_NE(std::string::npos, m.texts[0].find("ORA-" + std::to_string(c.ora + 100000).substr(1))) << m.texts[0];
    OwnedDataset next;
    ASSERT_EQ(0, Fetch(cur, 20, next.get()));
    EXPECT_EQ(c.nextRows, next->rows);
    DropCursor(cur);
  }
}

// A row the query cannot make stops its block: the rows before it go up
// as a block of their own, the next fetch answers the row's error, and
// the one after it ORA-01002, never rows read again.
TEST_F(BlocksTest, AFailingRowEndsTheResultAfterTheRowsBeforeIt) {
  const struct {
    int bad;                     // N of the failing row
    std::vector<int32_t> blocks;  // rows of each fetch of 5 before the error
  } cases[] = {{3, {3}}, {5, {5}}, {7, {5, 2}}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.bad);
    DrvHandle cur = Query("SELECT N, 1 / (N - " + std::to_string(k.bad) + ") FROM T10");
    std::vector<int32_t> blocks;
    int next = 0;
    for (;;) {
      OwnedDataset ds;
      const int32_t rc = Fetch(cur, 5, ds.get());
      if (rc) {
        EXPECT_EQ(E_S1000, rc);
        Msgs m = TakeErrors(drv, cur);
        ASSERT_EQ(1u, m.texts.size());
        EXPECT_NE(std::string::npos, m.texts[0].find("ORA-01476")) << m.texts[0];
        break;
      }
      ASSERT_GT(ds->rows, 0) << "the end before the failing row";
      blocks.push_back(ds->rows);
      for (int32_t r = 0; r < ds->rows; ++r) EXPECT_EQ(next++, static_cast<int>(NumAt(ds.ds, 0, r)));
    }
    EXPECT_EQ(k.blocks, blocks);
    OwnedDataset after;
    EXPECT_NE(0, Fetch(cur, 5, after.get()));
    EXPECT_EQ(0, after->rows);
    Msgs m = TakeErrors(drv, cur);
    ASSERT_EQ(1u, m.texts.size());
    EXPECT_NE(std::string::npos, m.texts[0].find("ORA-01002")) << m.texts[0];
    DropCursor(cur);
  }
}

}  // namespace
