// Parameter values of every value type reach the database intact: each row
// with its own exact length, never cut, never padded with NULs, also past
// 65535 bytes and in arrays of long values.
#include <functional>
#include <memory>

#include "drv_ora8/db-private.h"
#include "exec_fixture.h"
#include "variant.h"

using namespace exec_test;

namespace {

struct BindCase {
  const char *name;
  int32_t type;
  uint32_t size;
  int32_t rows;
  std::function<void(Params &)> fill;  // fills column 1 (column 0 is the row key)
  const char *column;                  // target column: c (text), b (raw), n (number), d (date), ts (timestamp)
  const char *read;                    // what the peek selects for it
  Rows expected;
  bool wide = false;                   // Unicode build only
};

void PrintTo(const BindCase &c, std::ostream *os) { *os << c.name; }

std::string Padded(const std::string &text, size_t size) {
  std::string s = text;
  s.resize(size, '\0');
  return s;
}

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kGuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

std::vector<BindCase> Cases() {
  return {
      {"GuidTextWithoutTerminator", VT_CHAR, 36, 1,
       [](Params &p) { p.Bytes(0, 1, kGuid.data(), 36); }, "c", "c, LENGTH(c)", {{kGuid, "36"}}},
      {"SbigintTextInA32ByteElement", VT_CHAR, 32, 1,
       [](Params &p) { p.Bytes(0, 1, Padded("-9223372036854775808", 32).data(), 32); }, "c", "c, LENGTH(c)",
       {{"-9223372036854775808", "20"}}},
      {"FixedTextArrayEachRowItsLength", VT_CHAR, 36, 3,
       [](Params &p) {
         p.Bytes(0, 1, kGuid.data(), 36);
         p.Bytes(1, 1, Padded("ab", 36).data(), 36);
         p.Null(2, 1);
       },
       "c", "c, LENGTH(c)", {{kGuid, "36"}, {"ab", "2"}, {"<NULL>", "<NULL>"}}},
      {"NulTerminated", VT_STRING, 11, 2,
       [](Params &p) {
         p.Bytes(0, 1, "hello", 6);
         p.Bytes(1, 1, "0123456789", 11);
       },
       "c", "c", {{"hello"}, {"0123456789"}}},
      {"TwoBytePrefix", VT_VARCHAR2, 20, 2,
       [](Params &p) {
         p.Prefixed(0, 1, "abc");
         p.Prefixed(1, 1, "a longer one");
       },
       "c", "c", {{"abc"}, {"a longer one"}}},
      {"FourBytePrefix", VT_VARCHAR4, 20, 2,
       [](Params &p) {
         p.Prefixed(0, 1, "x");
         p.Prefixed(1, 1, "yz");
       },
       "c", "c", {{"x"}, {"yz"}}},
      {"LongTextArray", VT_LONGCHAR, 0, 3,
       [](Params &p) {
         p.Long(0, 1, "abc");
         p.Null(1, 1);
         p.Long(2, 1, "defgh");
       },
       "c", "c", {{"abc"}, {"<NULL>"}, {"defgh"}}},
      {"LongTextOneRow", VT_LONGCHAR, 0, 1, [](Params &p) { p.Long(0, 1, "single"); }, "c", "c", {{"single"}}},
      {"LongBinaryArray", VT_LONGBINARY, 0, 3,
       [](Params &p) {
         p.Long(0, 1, std::string(10, '\x11'));
         p.Null(1, 1);
         p.Long(2, 1, std::string(25, '\x22'));
       },
       "b", "LENGTH(b), RAWTOHEX(b)",
       {{"10", std::string(20, '1')}, {"<NULL>", "<NULL>"}, {"25", std::string(50, '2')}}},
      {"FourBytePrefixBinaryArray", VT_VARBIN4, 24, 3,
       [](Params &p) {
         p.Prefixed(0, 1, std::string("\x01\x02", 2));
         p.Prefixed(1, 1, std::string(20, '\xAB'));
         p.Prefixed(2, 1, std::string("\x00\xFF\x00", 3));
       },
       "b", "RAWTOHEX(b)", {{"0102"}, {Repeat("AB", 20)}, {"00FF00"}}},
      {"TwoBytePrefixBinary", VT_VARBIN2, 10, 1, [](Params &p) { p.Prefixed(0, 1, std::string("\xCA\xFE", 2)); },
       "b", "RAWTOHEX(b)", {{"CAFE"}}},
      {"FixedBinary", VT_BINARY, 4, 2,
       [](Params &p) {
         p.Bytes(0, 1, "\x01\x02\x03\x04", 4);
         p.Bytes(1, 1, "\x00\x00\x00\x05", 4);
       },
       "b", "RAWTOHEX(b)", {{"01020304"}, {"00000005"}}},
      {"Integers", VT_SLONG, 4, 2,
       [](Params &p) {
         p.Int(0, 1, -2147483647 - 1);
         p.Int(1, 1, 42);
       },
       "n", "n", {{"-2147483648"}, {"42"}}},
      {"Doubles", VT_DOUBLE, 8, 1,
       [](Params &p) {
         double v = 2.5;
         p.Bytes(0, 1, &v, 8);
       },
       "n", "n", {{"2.5"}}},
      {"Dates", VT_DATE, 6, 2,
       [](Params &p) {
         const int16_t d[3] = {2024, 2, 29};
         p.Bytes(0, 1, d, 6);
         p.Null(1, 1);
       },
       "d", "TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS')", {{"2024-02-29 00:00:00"}, {"<NULL>"}}},
      {"Timestamps", VT_TIMESTAMP, 16, 2,
       [](Params &p) {
         const uint16_t t[6] = {1999, 12, 31, 23, 59, 58};
         const uint32_t frac = 0;
         unsigned char cell[16];
         memcpy(cell, t, 12);
         memcpy(cell + 12, &frac, 4);
         p.Bytes(0, 1, cell, 16);
         const uint16_t u[6] = {2001, 2, 3, 4, 5, 6};
         memcpy(cell, u, 12);
         p.Bytes(1, 1, cell, 16);
       },
       "ts", "TO_CHAR(ts, 'YYYY-MM-DD HH24:MI:SS')", {{"1999-12-31 23:59:58"}, {"2001-02-03 04:05:06"}}},
      {"WideFixed", VT_WCHAR, 20, 2,
       [](Params &p) {
         p.Bytes(0, 1, Padded(U16("h\xe9llo"), 20).data(), 20);
         p.Bytes(1, 1, U16("0123456789").data(), 20);
       },
       "c", "c, LENGTH(c)", {{"h\xc3\xa9llo", "5"}, {"0123456789", "10"}}, true},
      // Past the first eight units, which are looked at together.
      {"WideFixedLonger", VT_WCHAR, 40, 2,
       [](Params &p) {
         p.Bytes(0, 1, Padded(U16("twelve chars"), 40).data(), 40);
         p.Bytes(1, 1, U16("abcdefghijklmnopqrst").data(), 40);
       },
       "c", "c, LENGTH(c)", {{"twelve chars", "12"}, {"abcdefghijklmnopqrst", "20"}}, true},
      {"WideNulTerminated", VT_WSTRING, 22, 1, [](Params &p) { p.Bytes(0, 1, (U16("wide") + std::string(2, '\0')).data(), 10); },
       "c", "c", {{"wide"}}, true},
      {"WidePrefixed", VT_WVARCHAR4, 24, 1, [](Params &p) { p.Prefixed(0, 1, U16("pre")); }, "c", "c", {{"pre"}},
       true},
      {"WideLongArray", VT_LONGWCHAR, 0, 2,
       [](Params &p) {
         p.Long(0, 1, U16("one"));
         p.Long(1, 1, U16("three"));
       },
       "c", "c", {{"one"}, {"three"}}, true},
  };
}

class BindValues : public ExecTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindValues, ReachTheTableIntact) {
  const BindCase &c = GetParam();
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE v (k NUMBER, c VARCHAR2(100), b RAW(100), n NUMBER, d DATE, ts TIMESTAMP)"));
  uint32_t size = c.size ? c.size : sizeof(LongValue);
  Params p({{VT_SLONG, 4}, {c.type, size}}, c.rows);
  for (int32_t r = 0; r < c.rows; ++r) p.Int(r, 0, r);
  c.fill(p);
  std::string sql = std::string("INSERT INTO v (k, ") + c.column + ") VALUES (?, ?)";
  int32_t rc = Run(sql.c_str(), p.Give());
  if (c.wide && !g_driverVariant.unicode) {
    // The ANSI build has no wide value types.
    EXPECT_EQ(E_07006, rc);
    return;
  }
  ASSERT_EQ(0, rc);
  EXPECT_EQ(c.expected, Peek(std::string("SELECT ") + c.read + " FROM v ORDER BY k"));
}

// The same rows executed one at a time on one prepared statement: from the
// second row on the statement binds through its kept single-row layout.
TEST_P(BindValues, ReachTheTableIntactRowByRow) {
  const BindCase &c = GetParam();
  if (c.wide && !g_driverVariant.unicode) GTEST_SKIP() << "the ANSI build has no wide value types";
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE v (k NUMBER, c VARCHAR2(100), b RAW(100), n NUMBER, d DATE, ts TIMESTAMP)"));
  const uint32_t size = c.size ? c.size : sizeof(LongValue);
  Params all({{VT_SLONG, 4}, {c.type, size}}, c.rows);
  for (int32_t r = 0; r < c.rows; ++r) all.Int(r, 0, r);
  c.fill(all);
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, (std::string("INSERT INTO v (k, ") + c.column + ") VALUES (?, ?)").c_str()));
  // Each row twice, so that even a case of one row runs through the kept layout.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t r = 0; r < c.rows; ++r) {
      Params one({{VT_SLONG, 4}, {c.type, size}}, 1);
      ASSERT_EQ(0, DatasetRowCopy(one.ds, all.ds, 0, static_cast<uint32_t>(r), 0));
      ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, one.Give()));
      ASSERT_EQ(0, Execute(cur)) << pass << " " << r;
    }
  Free(cur);
  Rows expected;
  for (const auto &row : c.expected) expected.push_back(row), expected.push_back(row);
  EXPECT_EQ(expected, Peek(std::string("SELECT ") + c.read + " FROM v ORDER BY k"));
}

INSTANTIATE_TEST_SUITE_P(Types, BindValues, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BindCase> &i) { return std::string(i.param.name); });

using BindTest = ExecTest;

TEST_F(BindTest, ValueTypesWithoutAnOracleFormAreRefused) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE v (c VARCHAR2(10))"));
  for (int32_t type : {VT_VARCHAR1, VT_VARBIN1}) {
    Params p({{type, 8}}, 1);
    p.Cell(0, 0);
    EXPECT_EQ(E_07006, Run("INSERT INTO v VALUES (?)", p.Give())) << type;
  }
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM v"));
}

TEST_F(BindTest, RowsLongerThan65535BytesAreNeverCut) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE big (k NUMBER, c CLOB)"));
  const std::string huge(70000, 'x');
  // Long values: an array whose longest row does not fit 16 bits.
  Params longs({{VT_SLONG, 4}, {VT_LONGCHAR, sizeof(LongValue)}}, 3);
  longs.Int(0, 0, 1).Long(0, 1, huge);
  longs.Int(1, 0, 2).Long(1, 1, "short");
  longs.Int(2, 0, 3).Null(2, 1);
  // Fixed character elements bigger than 64 KB.
  Params fixed({{VT_SLONG, 4}, {VT_CHAR, 70001}}, 2);
  fixed.Int(0, 0, 4).Bytes(0, 1, huge.data(), huge.size());
  fixed.Int(1, 0, 5).Bytes(1, 1, "tiny", 4);
  // A 4-byte prefix says its length itself, also past 64 KB.
  Params prefixed({{VT_SLONG, 4}, {VT_VARCHAR4, 70004}}, 2);
  prefixed.Int(0, 0, 6).Prefixed(0, 1, huge);
  prefixed.Int(1, 0, 7).Prefixed(1, 1, "p");

  DrvHandle cur = Cursor();
  for (Params *p : {&longs, &fixed, &prefixed}) {
    const int32_t rows = p->ds->rows;
    ASSERT_EQ(0, ExecDirect(cur, "INSERT INTO big VALUES (?, ?)", p->Give()));
    EXPECT_EQ(rows, RowCount(cur));
  }
  Free(cur);
  EXPECT_EQ((Rows{{"1", "70000"}, {"2", "5"}, {"3", "<NULL>"}, {"4", "70000"}, {"5", "4"}, {"6", "70000"}, {"7", "1"}}),
            Peek("SELECT k, LENGTH(c) FROM big ORDER BY k"));
  // The end of each long value arrived too.
  EXPECT_EQ((Rows{{"1", "xxxxxxxxxxx"}, {"4", "xxxxxxxxxxx"}, {"6", "xxxxxxxxxxx"}}),
            Peek("SELECT k, SUBSTR(c, 69990, 20) FROM big WHERE k IN (1, 4, 6) ORDER BY k"));
}

TEST_F(BindTest, RowByRowArrayCommitsOnlyWhenEveryRowWent) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE big (k NUMBER PRIMARY KEY, c CLOB)"));
  const std::string huge(66000, 'z');
  Params p({{VT_SLONG, 4}, {VT_LONGCHAR, sizeof(LongValue)}}, 3);
  p.Int(0, 0, 1).Long(0, 1, huge);
  p.Int(1, 0, 2).Long(1, 1, "b");
  p.Int(2, 0, 1).Long(2, 1, "duplicate key");
  DrvHandle cur = Cursor();
  EXPECT_EQ(E_S1000, ExecDirect(cur, "INSERT INTO big VALUES (?, ?)", p.Give()));
  Msgs m = Errors(cur);
  ASSERT_EQ(1u, m.texts.size());
  EXPECT_NE(std::string::npos, m.texts[0].find("ORA-00001")) << m.texts[0];
  // Nothing was committed by the failing array.
  EXPECT_EQ((Rows{{"0"}}), Peek("SELECT COUNT(*) FROM big"));
  Free(cur);
}

// One prepared INSERT executed again and again keeps its binds while only
// the values change: every execution must still send its own values, also
// when a value outgrows the room of the kept bind, after an array execution
// bound the same positions, and after the statement is prepared anew.
TEST_F(BindTest, RepeatedExecutionsOfOnePreparedInsertSendTheirOwnValues) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE r (k NUMBER, c VARCHAR2(200), n NUMBER)"));
  struct Row {
    int32_t k;
    const char *text;  // null: NULL
    size_t repeat;     // the text repeated this often
    const double *n;   // null: NULL
  };
  const double one = 1.5, four = -4.25, many = 1e10;
  const Row rows[] = {
      {1, "a", 1, &one}, {2, nullptr, 0, nullptr}, {3, "x", 150, &four},  // the kept copy grows
      {4, "q", 1, &many}, {5, "y", 100, &one},         {6, "bc", 1, nullptr},
  };
  auto single = [](const Row &row) {
    auto *p = new Params({{VT_SLONG, 4}, {VT_CHAR, 151}, {VT_DOUBLE, 8}}, 1);
    p->Int(0, 0, row.k);
    if (row.text) {
      std::string t;
      for (size_t i = 0; i < row.repeat; ++i) t += row.text;
      p->Bytes(0, 1, t.data(), t.size());
    } else {
      p->Null(0, 1);
    }
    if (row.n) p->Bytes(0, 2, row.n, sizeof *row.n); else p->Null(0, 2);
    return std::unique_ptr<Params>(p);
  };
  DrvHandle cur = Cursor();
  auto run = [&](std::unique_ptr<Params> p) {
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, p->Give()));
    ASSERT_EQ(0, Execute(cur));
  };
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO r VALUES (?, ?, ?)"));
  for (const Row &row : rows) run(single(row));
  // An array binds the same positions; the single row after it binds again.
  Params array({{VT_SLONG, 4}, {VT_CHAR, 8}, {VT_DOUBLE, 8}}, 2);
  array.Int(0, 0, 7).Bytes(0, 1, "arr1", 4).Bytes(0, 2, &one, 8);
  array.Int(1, 0, 8).Bytes(1, 1, "arr22", 5).Null(1, 2);
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, array.Give()));
  ASSERT_EQ(0, Execute(cur));
  run(single({9, "after", 1, &four}));
  // Prepared anew: the statement's binds are new ones.
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO r VALUES (?, ?, ?)"));
  run(single({10, "again", 1, nullptr}));
  run(single({11, "z", 3, &many}));
  Free(cur);
  EXPECT_EQ((Rows{{"1", "1", "a", "1.5"},
                  {"2", "<NULL>", "<NULL>", "<NULL>"},
                  {"3", "150", "xxx", "-4.25"},
                  {"4", "1", "q", "10000000000"},
                  {"5", "100", "yyy", "1.5"},
                  {"6", "2", "bc", "<NULL>"},
                  {"7", "4", "arr", "1.5"},
                  {"8", "5", "arr", "<NULL>"},
                  {"9", "5", "aft", "-4.25"},
                  {"10", "5", "aga", "<NULL>"},
                  {"11", "3", "zzz", "10000000000"}}),
            Peek("SELECT k, LENGTH(c), SUBSTR(c, 1, 3), n FROM r ORDER BY k"));
}

// A single-row execution keeps the last one's layout only while every
// parameter has the same value type; a row of another shape (a number sent
// as text, a date with its converted buffer) is laid out anew, and a row the
// database refuses after kept rows fails as any other and leaves the binds
// sound for the next one.
TEST_F(BindTest, KeptSingleRowLayoutGivesWayToAnotherShape) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE s (k NUMBER, c VARCHAR2(6), d DATE)"));
  enum Shape { kPlain, kKeyAsText, kWithDate };
  const struct {
    Shape shape;
    int32_t k;
    const char *c;  // null: NULL
    int32_t rc;
  } steps[] = {
      {kPlain, 1, "a", 0},          {kPlain, 2, nullptr, 0},     {kKeyAsText, 3, "bb", 0},
      {kKeyAsText, 4, "cc", 0},     {kPlain, 5, "toolong", E_S1000}, {kPlain, 6, "dd", 0},
      {kWithDate, 7, "ee", 0},      {kWithDate, 8, "ff", 0},     {kPlain, 9, nullptr, 0},
  };
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO s VALUES (?, ?, ?)"));
  for (const auto &k : steps) {
    const int32_t keyType = k.shape == kKeyAsText ? VT_CHAR : VT_SLONG;
    const uint32_t keySize = k.shape == kKeyAsText ? 8 : 4;
    Params p({{keyType, keySize}, {VT_CHAR, 8}, {k.shape == kWithDate ? VT_DATE : VT_CHAR, k.shape == kWithDate ? 6u : 8u}}, 1);
    if (k.shape == kKeyAsText) {
      const std::string t = std::to_string(k.k);
      p.Bytes(0, 0, t.data(), t.size());
    } else {
      p.Int(0, 0, k.k);
    }
    if (k.c) p.Bytes(0, 1, k.c, strlen(k.c)); else p.Null(0, 1);
    if (k.shape == kWithDate) {
      const int16_t date[3] = {2024, 2, static_cast<int16_t>(k.k)};  // year, month, day
      p.Bytes(0, 2, date, sizeof date);
    } else {
      p.Null(0, 2);
    }
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, p.Give())) << k.k;
    ASSERT_EQ(k.rc, Execute(cur)) << k.k;
    if (k.rc) {
      Msgs m = Errors(cur);
      ASSERT_EQ(1u, m.texts.size()) << k.k;
      EXPECT_NE(std::string::npos, m.texts[0].find("ORA-12899")) << m.texts[0];
    }
  }
  Free(cur);
  EXPECT_EQ((Rows{{"1", "a", "<NULL>"},
                  {"2", "<NULL>", "<NULL>"},
                  {"3", "bb", "<NULL>"},
                  {"4", "cc", "<NULL>"},
                  {"6", "dd", "<NULL>"},
                  {"7", "ee", "2024-02-07"},
                  {"8", "ff", "2024-02-08"},
                  {"9", "<NULL>", "<NULL>"}}),
            Peek("SELECT k, c, SUBSTR(d, 1, 10) FROM s ORDER BY k"));
}

// A position bound with UTF-16 text and then, on the same prepared
// statement, with narrow text (as pyodbc binds a str and then a Decimal or
// a large int) sends the narrow bytes as they are: the bind made for the
// UTF-16 value leaves nothing behind, whichever road (kept copy, long
// value, array) each execution takes.
TEST_F(BindTest, NarrowTextAfterWideTextOnOnePosition) {
  if (!g_driverVariant.unicode) GTEST_SKIP() << "the ANSI build has no wide value types";
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE w (k NUMBER, c VARCHAR2(4000))"));
  struct Step {
    bool wide;
    std::string text;  // bound as UTF-16 when wide
    int32_t rows;      // 2: the value twice, as an array
  };
  const Step steps[] = {
      {true, "wide", 1},        {false, "1.25", 1},      {true, "again", 1},
      {false, std::string(4000, 'n'), 1},  // past the kept copy's room
      {true, std::string(2100, 'w'), 1},  {false, "1000000000000000", 1},
      {true, "arr", 2},         {false, "7.5", 2},
  };
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, "INSERT INTO w VALUES (?, ?)"));
  int32_t k = 0;
  Rows expected;
  for (const Step &s : steps) {
    const std::string bytes = s.wide ? U16(s.text) : s.text;
    Params p({{VT_SLONG, 4}, {s.wide ? VT_WCHAR : VT_CHAR, static_cast<uint32_t>(bytes.size())}}, s.rows);
    for (int32_t r = 0; r < s.rows; ++r) {
      p.Int(r, 0, ++k);
      p.Bytes(r, 1, bytes.data(), bytes.size());
      expected.push_back({std::to_string(k), std::to_string(s.text.size()), s.text.substr(0, 8)});
    }
    ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, p.Give())) << k;
    ASSERT_EQ(0, Execute(cur)) << k;
  }
  Free(cur);
  EXPECT_EQ(expected, Peek("SELECT k, LENGTH(c), SUBSTR(c, 1, 8) FROM w ORDER BY k"));
}

TEST_F(BindTest, SelectBindsTheRowOfItsExecution) {
  Connect();
  ASSERT_EQ(0, Run("CREATE TABLE t (a NUMBER, b VARCHAR2(10))"));
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (1, 'one')"));
  ASSERT_EQ(0, Run("INSERT INTO t VALUES (2, 'two')"));
  Params p({{VT_SLONG, 4}}, 2);
  p.Int(0, 0, 2).Int(1, 0, 1);
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Prepare(cur, "SELECT b FROM t WHERE a = ?"));
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_SetParams>(&drv, cur, p.Give()));
  AgentCursor *rec = Agent_Cursor(cur);
  ASSERT_EQ(0, Execute(cur));
  // One parameter row per execution: the first, then the second.
  EXPECT_EQ(1u, rec->dbCurs->bindRows);
  EXPECT_EQ(0u, rec->dbCurs->paramBinds[0].first);
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_MoreResults>(&drv, cur));
  EXPECT_EQ(1u, rec->dbCurs->paramBinds[0].first);
  EXPECT_EQ(E_IM901, DrvCall<&DrvOps::DRV_MoreResults>(&drv, cur));
  Free(cur);
}

}  // namespace
