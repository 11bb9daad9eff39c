// The agent's catalog operations against the stand-in's dictionary: exact
// rows on a small schema with named and unnamed keys, a foreign key, unique
// and plain indexes, a view, and names that need care (A_B, AXB, O'NEIL).
#include "drv_ora8/o-catalog.h"

#include <cstdio>

#include "drv_ora8/db-private.h"
#include "exec_fixture.h"
#include "util/utf.h"

using namespace exec_test;

namespace {

// One cell as text: NULL as "<NULL>", numbers in decimal.
std::string CellText(const Dataset &ds, int32_t r, uint16_t c) {
  const DatasetCol &col = ds.cols[c];
  // A negative indicator marks a NULL cell, so the value bytes of that row are never read.
  if (col.indicators[r] < 0) return "<NULL>";
  // Values lie packed row after row, each col.size bytes wide; row 3 of a column 22 bytes wide
  // starts at byte 66.
  const unsigned char *p = col.values + static_cast<size_t>(r) * col.size;
  switch (col.type) {
    case VT_SSHORT: {
      int16_t v;
      // memcpy is used instead of a cast because the row offset need not be aligned for the target
      // type; the 4- and 8-byte reads below work the same way.
      memcpy(&v, p, 2);
      return std::to_string(v);
    }
    case VT_SLONG: {
      int32_t v;
      memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case VT_DOUBLE: {
      double v;
      memcpy(&v, p, 8);
      char buf[40];
      // %.15g keeps up to fifteen significant digits and drops trailing zeros, so 2.0 prints as
      // "2".
      snprintf(buf, sizeof buf, "%.15g", v);
      return buf;
    }
    case VT_SCALED: {
      // A number read forward: kept as m x 10^e, or its text.
      int64_t m;
      int32_t e;
      // A scaled cell that cannot be decoded breaks out of the switch and is read by the generic
      // reference path below.
      if (!ScaledCellGet(p, &m, &e)) break;
      char buf[kScaledTextMax];
      // ScaledText returns how many characters it wrote into buf, and the string is built from
      // exactly that many.
      return std::string(buf, ScaledText(m, e, buf));
    }
    default:
      break;
  }
  const void *data = nullptr;
  uint32_t len = 0;
  // Types not handled above, and undecodable scaled cells, come back as a pointer and a byte
  // length; a nonzero return marks the test failed, but a string is still built.
  EXPECT_EQ(0, DatasetValueRef(&ds, static_cast<uint32_t>(r), c, &data, &len));
  // The wide types hold UTF-16 code units, so len counts bytes and len / 2 is the number of units
  // passed to the converter.
  if (col.type == VT_WVARCHAR4 || col.type == VT_WSTRING || col.type == VT_WCHAR) {
    // Two output bytes per input byte plus one: a two-byte unit becomes at most three UTF-8 bytes
    // and a four-byte pair exactly four, so any conversion fits.
    std::string out(len * 2 + 1, '\0');
    uint32_t used = 0;
    // The string is cut to the count the converter returns, which drops the unused tail.
    out.resize(utf16_to_utf8_count(static_cast<const uint16_t *>(data), out.data(), len / 2, out.size(), &used));
    return out;
  }
  // Narrow types are copied byte for byte, with no conversion.
  return std::string(static_cast<const char *>(data), len);
}

class CatalogTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
  }

  // The ODBC version the front end passes at connect.
  void Odbc3() { Agent_Conn(conn)->odbcVersion = 3; }

  // Builds the shared schema after setting ODBC 3. EMP's primary key is unnamed, so the server
  // names it, and KeysAndIndexes checks only its SYS_C prefix. DEPTNO references DEPT's key, and
  // EMP_SAL is the only non-unique index.
  void Fixture() {
    Odbc3();
    const char *ddl[] = {
        "CREATE TABLE DEPT (DEPTNO NUMBER(2) CONSTRAINT PK_DEPT PRIMARY KEY, DNAME VARCHAR2(14), LOC VARCHAR2(13))",
        "CREATE TABLE EMP (EMPNO NUMBER(4) PRIMARY KEY, ENAME VARCHAR2(10) NOT NULL, HIREDATE DATE, "
        "SAL NUMBER(7,2), DEPTNO NUMBER(2) CONSTRAINT FK_DEPTNO REFERENCES DEPT, CONSTRAINT UQ_ENAME UNIQUE (ENAME))",
        "CREATE INDEX EMP_SAL ON EMP (SAL)",
        "CREATE VIEW EMP_V AS SELECT EMPNO, ENAME FROM EMP",
        "CREATE TABLE A_B (X NUMBER)",
        "CREATE TABLE AXB (X NUMBER)",
        "CREATE TABLE \"O'NEIL\" (X NUMBER)",
        "CREATE SEQUENCE EMP_SEQ",
    };
    // Each statement must return 0; on failure the message shows the statement and the
    // connection's first error text, or nothing if there is none.
    for (const char *s : ddl) ASSERT_EQ(0, Run(s)) << s << ": " << (Errors(conn).texts.empty() ? "" : Errors(conn).texts[0]);
  }

  // Every row of the cursor's result, the chosen columns (from 1) joined by '|'.
  std::vector<std::string> All(DrvHandle cur, std::initializer_list<uint16_t> cols, uint16_t block = 50) {
    // Fetches block by block into one Dataset until a fetch yields no rows, turning each row into
    // one string.
    std::vector<std::string> out;
    Dataset ds{};
    for (;;) {
      // Each fetch refills ds with at most block rows; callers pass 1 or 2 to make results cross
      // fetch boundaries.
      EXPECT_EQ(0, DrvCall<&DrvOps::DRV_Fetch>(&drv, cur, block, &ds, nullptr));
      // A fetch of zero rows ends the result, and it is the loop's only exit.
      if (ds.rows == 0) break;
      for (int32_t r = 0; r < ds.rows; ++r) {
        std::string line;
        for (uint16_t c : cols) {
          // A separator goes before every column except the first listed, so {2, 3, 4} yields
          // "a|b|c".
          if (!line.empty() || c != *cols.begin()) line += "|";
          line += c <= ds.columns ? CellText(ds, r, static_cast<uint16_t>(c - 1)) : "<none>";
        }
        out.push_back(line);
      }
    }
    // Freed once, after the loop, because every fetch reuses the same dataset.
    DatasetFree(&ds);
    return out;
  }

  // A catalog call with up to six names ("%" or "" as the front end passes them).
  // opt2: SQLSpecialColumns' Nullable (0, SQL_NO_NULLS, unless given).
  int32_t Catalog(DRV_Catalog_t DrvOps::*slot, DrvHandle cur,
                  std::initializer_list<const char *> names, uint16_t opt0 = 0, uint16_t opt2 = 0) {
    // Copies the list into a vector so both overloads share one body.
    return Catalog(slot, cur, std::vector<const char *>(names), opt0, opt2);
  }
  int32_t Catalog(DRV_Catalog_t DrvOps::*slot, DrvHandle cur, const std::vector<const char *> &names,
                  uint16_t opt0 = 0, uint16_t opt2 = 0) {
    // CatalogArgs gets only raw pointers, so the strings live in the member store_ until the next
    // Catalog call replaces them.
    store_.assign(names.begin(), names.end());
    // Value-initialised, so name slots not passed stay null and unused options stay zero.
    CatalogArgs a{};
    // Slots as the tests use them: 0 catalog, 1 schema, 2 table, 3 column or table-type list;
    // foreign keys put the foreign table's schema and name in slots 4 and 5.
    for (size_t i = 0; i < store_.size(); ++i) a.names[i] = store_[i].data();
    // options[0] is the first numeric argument: for statistics 1 lists all indexes and 0 unique
    // ones only; for special columns 1 asks for the best row id and 2 for row versions. options[1]
    // always stays zero.
    a.options[0] = opt0;
    a.options[2] = opt2;
    // Calls through a pointer to member of the driver's table, so one helper serves every catalog
    // entry point.
    return (drv.table->*slot)(cur, &a);
  }

  std::vector<std::string> store_;
};

TEST_F(CatalogTest, TablesByPatternTypeAndSpecialCases) {
  Connect();
  Fixture();
  DrvHandle cur = Cursor();
  // Each case gives a schema, a table pattern and a type list, with the rows expected in columns 2
  // to 4. As a pattern, A_B also matches AXB, because _ matches any one character; escaped as
  // A\_B, it matches only A_B. AXB sorts first because 'X' is 0x58 and '_' is 0x5F.
  struct Case {
    const char *schema, *table, *types;
    std::vector<std::string> want;
  } cases[] = {
      {"SCOTT", "A_B", "", {"SCOTT|AXB|TABLE", "SCOTT|A_B|TABLE"}},  // Oracle's binary order
      {"SCOTT", "A\\_B", "", {"SCOTT|A_B|TABLE"}},
      {"SCOTT", "O'NEIL", "", {"SCOTT|O'NEIL|TABLE"}},
      {"SCOTT", "%", "'view'", {"SCOTT|EMP_V|VIEW"}},
      {"SCOTT", "EMP%", "'TABLE','VIEW'", {"SCOTT|EMP|TABLE", "SCOTT|EMP_V|VIEW"}},
      // A name that tries to end the literal matches nothing and breaks nothing.
      {"x' OR 'a'='a", "%", "", {}},
      {"SYS", "DUAL", "", {"SYS|DUAL|SYSTEM TABLE"}},
  };
  // One cursor serves every case; each Catalog call replaces the previous result.
  for (const Case &c : cases) {
    ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", c.schema, c.table, c.types})) << c.table;
    EXPECT_EQ(All(cur, {2, 3, 4}), c.want) << c.schema << "." << c.table;
  }
  // The whole listing hides the stand-in's own objects.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", "SCOTT", "%", ""}));
  EXPECT_EQ(All(cur, {3}), (std::vector<std::string>{"AXB", "A_B", "DEPT", "EMP", "EMP_V", "O'NEIL"}));
  // Catalogs are not listed; schemas and table types are.
  EXPECT_EQ(E_S1C00, Catalog(&DrvOps::DRV_DDTables, cur, {"%", "", "", ""}));
  // A schema of "%" with empty table and type names lists schemas; only SCOTT is checked because
  // other owners depend on the database.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", "%", "", ""}));
  std::vector<std::string> owners = All(cur, {2});
  EXPECT_NE(std::find(owners.begin(), owners.end(), "SCOTT"), owners.end());
  // A type of "%" with empty names lists the table types, sorted.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", "", "", "%"}));
  EXPECT_EQ(All(cur, {4}), (std::vector<std::string>{"SYSTEM TABLE", "SYSTEM VIEW", "TABLE", "VIEW"}));
  Free(cur);
}

TEST_F(CatalogTest, ColumnsCarryOdbcTypes) {
  Connect();
  Fixture();
  DrvHandle cur = Cursor();
  // Precision decides the ODBC type: NUMBER(4) gives 5 with buffer 2, NUMBER(2) gives -6 with
  // buffer 1, and NUMBER(7,2) gives 3 with buffer 22. DATE gives 93 with SQL_DATA_TYPE 9 and
  // subcode 3. Fetching two rows per block spreads the five rows over three fetches.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "EMP", "%"}));
  // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS,
  // NUM_PREC_RADIX, NULLABLE, SQL_DATA_TYPE, SQL_DATETIME_SUB, ORDINAL_POSITION, IS_NULLABLE
  EXPECT_EQ(All(cur, {4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 17, 18}, 2),
            (std::vector<std::string>{
                "EMPNO|5|NUMBER|4|2|0|10|0|5|<NULL>|1|NO",
                "ENAME|12|VARCHAR2|10|10|<NULL>|<NULL>|0|12|<NULL>|2|NO",
                "HIREDATE|93|DATE|19|16|<NULL>|<NULL>|1|9|3|3|YES",
                "SAL|3|NUMBER|7|22|2|10|1|3|<NULL>|4|YES",
                "DEPTNO|-6|NUMBER|2|1|0|10|1|-6|<NULL>|5|YES",
            }));
  // A pattern on the column; a quoted name is found as written.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "O'NEIL", "X"}));
  // Column 3, the table name, keeps the quote exactly as created.
  EXPECT_EQ(All(cur, {3, 4}), (std::vector<std::string>{"O'NEIL|X"}));
  Free(cur);
}

TEST_F(CatalogTest, KeysAndIndexes) {
  Connect();
  Fixture();
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDPrimaryKeys, cur, {"", "SCOTT", "DEPT"}));
  EXPECT_EQ(All(cur, {2, 3, 4, 5, 6}), (std::vector<std::string>{"SCOTT|DEPT|DEPTNO|1|PK_DEPT"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDPrimaryKeys, cur, {"", "SCOTT", "EMP"}));
  // Columns 4 and 6 are the column and key names; the server names the unnamed key, so only its
  // prefix is fixed.
  std::vector<std::string> pk = All(cur, {4, 6});
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].substr(0, 11), "EMPNO|SYS_C");
  // Key calls take names as given: no pattern matching.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDPrimaryKeys, cur, {"", "SCOTT", "DEP_"}));
  EXPECT_TRUE(All(cur, {4}).empty());

  // Both sides of the foreign key.
  const std::vector<std::string> fk = {"SCOTT|DEPT|DEPTNO|SCOTT|EMP|DEPTNO|1|1|1|FK_DEPTNO|PK_DEPT|0"};
  // The same row comes back whether the primary table (slots 1 and 2) or the foreign table (slots
  // 4 and 5) is named.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDForeignKeys, cur, {"", "SCOTT", "DEPT", "", "", ""}));
  EXPECT_EQ(All(cur, {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}), fk);
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDForeignKeys, cur, {"", "", "", "", "SCOTT", "EMP"}));
  EXPECT_EQ(All(cur, {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}), fk);

  // A key of two columns: each column pairs with the key column at its
  // position, in the foreign key's order, not the table's.
  for (const char *ddl : {"CREATE TABLE PK2 (A NUMBER, B NUMBER, CONSTRAINT PK2_K PRIMARY KEY (A, B))",
                          "CREATE TABLE FK2 (Y NUMBER, X NUMBER, CONSTRAINT FK2_R FOREIGN KEY (X, Y) REFERENCES PK2)"})
    ASSERT_EQ(0, Run(ddl)) << ddl;
  // FK2 declares Y before X, but its key lists (X, Y) against (A, B), so X pairs with A at
  // position 1 and Y with B at position 2.
  const std::vector<std::string> two = {"A|X|1", "B|Y|2"};
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDForeignKeys, cur, {"", "SCOTT", "PK2", "", "", ""}));
  EXPECT_EQ(All(cur, {4, 8, 9}), two);
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDForeignKeys, cur, {"", "", "", "", "SCOTT", "FK2"}));
  EXPECT_EQ(All(cur, {4, 8, 9}), two);

  // Statistics: every index column (no table row before ANALYZE), unique only.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDStatistics, cur, {"", "SCOTT", "EMP"}, 1));
  std::vector<std::string> all = All(cur, {4, 6, 7, 8, 9});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].substr(0, 2), "0|");
  EXPECT_EQ(all[2], "1|EMP_SAL|3|1|SAL");
  // Option 0 keeps the two unique indexes only.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDStatistics, cur, {"", "SCOTT", "EMP"}, 0));
  EXPECT_EQ(All(cur, {6}).size(), 2u);

  // Best row id: the columns of the first unique index, else ROWID; row
  // versions: nothing.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", "EMP"}, 1));
  // EMP's primary key, named SYS_C by the server, sorts before UQ_ENAME, so EMPNO answers. It has
  // scope 2 and pseudo-column flag 1. Fetching one row per block also covers a single-row fetch.
  EXPECT_EQ(All(cur, {1, 2, 3, 4, 5, 6, 7, 8}, 1), (std::vector<std::string>{"2|EMPNO|5|NUMBER|4|2|0|1"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", "A_B"}, 1));
  // A_B has no unique index, so the pseudo-column ROWID answers as CHAR(18), with scope 1 and flag
  // 2.
  EXPECT_EQ(All(cur, {1, 2, 3, 4, 5, 6, 7, 8}), (std::vector<std::string>{"1|ROWID|1|CHAR|18|18|0|2"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", "EMP"}, 2));
  // Option 2 (row versions) yields no rows.
  EXPECT_TRUE(All(cur, {2}).empty());
  Free(cur);
}

// Best row id and the Nullable argument: under SQL_NO_NULLS a unique index
// over a column that may be NULL identifies no row, so the next index of
// NOT NULL columns answers, else ROWID; under SQL_NULLABLE any unique index
// does.
TEST_F(CatalogTest, BestRowIdHonoursNullable) {
  // No Fixture here: each case's table is created directly, and ODBC 3 is set by hand.
  Connect();
  Odbc3();
  for (const char *ddl : {"CREATE TABLE NU1 (A NUMBER, B NUMBER NOT NULL, CONSTRAINT NU1_A UNIQUE (A), "
                          "CONSTRAINT NU1_B PRIMARY KEY (B))",
                          "CREATE TABLE NU2 (A NUMBER, CONSTRAINT NU2_A UNIQUE (A))",
                          "CREATE TABLE NU3 (A NUMBER NOT NULL, B NUMBER, CONSTRAINT NU3_AB UNIQUE (A, B))",
                          "CREATE TABLE NU4 (A NUMBER NOT NULL, B NUMBER NOT NULL, CONSTRAINT NU4_AB UNIQUE (A, B))"})
    ASSERT_EQ(0, Run(ddl)) << ddl;
  struct Case {
    const char *table;
    uint16_t nullable;
    std::vector<std::string> want;
  } cases[] = {
      {"NU1", 0, {"B|2|1"}},
      {"NU1", 1, {"A|2|1"}},  // the first unique index by name
      {"NU2", 0, {"ROWID|1|2"}},
      {"NU2", 1, {"A|2|1"}},
      {"NU3", 0, {"ROWID|1|2"}},
      {"NU3", 1, {"A|2|1", "B|2|1"}},
      {"NU4", 0, {"A|2|1", "B|2|1"}},
  };
  DrvHandle cur = Cursor();
  for (const Case &c : cases) {
    // The fifth argument is the Nullable option; columns 2, 1 and 8 are the name, scope and
    // pseudo-column flag.
    ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", c.table}, 1, c.nullable)) << c.table;
    EXPECT_EQ(All(cur, {2, 1, 8}), c.want) << c.table << " nullable " << c.nullable;
  }
  Free(cur);
}

TEST_F(CatalogTest, PrivilegesAndProceduresAreEmptyResults) {
  Connect();
  Fixture();
  DrvHandle cur = Cursor();
  // No grants exist yet, so no privilege rows come back; GrantsAndRevokesAreListed shows rows
  // after grants.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTablePrivileges, cur, {"", "SCOTT", "EMP"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumnPrivileges, cur, {"", "SCOTT", "EMP", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDProcedures, cur, {"", "%", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  // A dotted procedure name is accepted and simply matches nothing.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDProcedureColumns, cur, {"", "%", "PKG.PROC", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  Free(cur);
}

TEST_F(CatalogTest, TypeInfoRowByRowEqualsOneBlock) {
  Connect();
  Odbc3();
  DrvHandle cur = Cursor();
  // Type 0 asks for every type. The query runs twice on the same cursor, fetched once in a block
  // of 100 and once a row at a time, so the comparison shows that block size does not change the
  // rows.
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DDTypeInfo>(&drv, cur, 0));
  std::vector<std::string> block = All(cur, {1, 2, 3, 4, 5, 6, 7, 12, 14, 15, 16, 17, 18, 19}, 100);
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DDTypeInfo>(&drv, cur, 0));
  std::vector<std::string> single = All(cur, {1, 2, 3, 4, 5, 6, 7, 12, 14, 15, 16, 17, 18, 19}, 1);
  EXPECT_EQ(block, single);
  ASSERT_EQ(block.size(), 15u);
  EXPECT_EQ(block.back(), "DATE|93|19|<NULL>|<NULL>|<NULL>|1|<NULL>|0|0|9|3|<NULL>|<NULL>");
  // Rows come in DATA_TYPE order, from -4 (BLOB) up to 93 (DATE).
  EXPECT_EQ(block[0], "BLOB|-4|2147483647|0x|<NULL>|<NULL>|1|<NULL>|<NULL>|<NULL>|-4|<NULL>|<NULL>|<NULL>");
  // The result describes as 19 columns; a further fetch gives no row.
  uint16_t n = 0;
  ColDesc *cols = nullptr;
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DescribeColumns>(&drv, cur, &n, &cols));
  EXPECT_EQ(n, 19);
  EXPECT_STREQ(cols[0].name, "TYPE_NAME");
  // Frees the array describe allocated, given its count.
  ColDescFree(cols, n);
  EXPECT_TRUE(All(cur, {1}).empty());
  Free(cur);
}

TEST_F(CatalogTest, UnknownCursorAndFailedQueries) {
  Connect();
  CatalogArgs a{};
  char empty[] = "";
  for (char *&n : a.names) n = empty;
  // A handle never returned by Cursor is refused with E_S1009; every name is an empty string, so
  // the handle is the only fault.
  EXPECT_EQ(E_S1009, ORA_DDTables(0x12345, &a));
  EXPECT_EQ(E_S1009, ORA_DDTypeInfo(0x12345, 0));
  // The catalog views option reads views the database does not have: the
  // server's error comes back, naming the view and the option.
  ResetOptions();
  // The option is set and the connection rebuilt before any catalog call; each call must then fail
  // with ORA-00942 in its first message, naming the view and the option.
  g_agentOptions.oraCatalogs = 1;
  DrvCall<&DrvOps::DRV_Disconnect>(&drv, conn);
  // conn is cleared so Connect opens a fresh connection.
  conn = 0;
  Connect();
  DrvHandle cur = Cursor();
  const struct {
    DRV_Catalog_t DrvOps::*op;
    std::vector<const char *> names;
    const char *view;
  } cases[] = {
      {&DrvOps::DRV_DDPrimaryKeys, {"", "SCOTT", "EMP"}, "ZEZUZERU$SQL_PRIMARY_KEYS"},
      {&DrvOps::DRV_DDForeignKeys, {"", "SCOTT", "DEPT", "", "", ""}, "ZEZUZERU$SQL_FOREIGN_KEYS"},
      {&DrvOps::DRV_DDProcedures, {"", "SCOTT", "%"}, "ZEZUZERU$SQL_PROCS_NOCOUNT"},
  };
  for (const auto &c : cases) {
    EXPECT_NE(0, Catalog(c.op, cur, c.names)) << c.view;
    // The error is read from the cursor, not the connection.
    Msgs m = Errors(cur);
    ASSERT_FALSE(m.texts.empty()) << c.view;
    EXPECT_NE(m.texts[0].find("ORA-00942"), std::string::npos) << m.texts[0];
    EXPECT_NE(m.texts[0].find(std::string("the catalog view ") + c.view + ", read because ORACAT (OraCatalogs) is set"),
              std::string::npos)
        << m.texts[0];
  }
  Free(cur);
}

class CatalogOptionTest : public CatalogTest {
 protected:
  // Reconnects with the options set.
  void With(void (*set)(AgentOptions *)) {
    // The setter runs after ResetOptions and before Connect and Fixture, so the new connection
    // sees the options it sets.
    ResetOptions();
    set(&g_agentOptions);
    Connect();
    Fixture();
  }
};

TEST_F(CatalogOptionTest, SynonymsOptionRunsEveryBuiltInQuery) {
  With([](AgentOptions *o) {
    o->showSynonyms = 1;
    // No catalog views are installed here, and UnknownCursorAndFailedQueries shows those views
    // fail, so every call succeeding proves the synonym queries ran.
    o->oraCatalogs = 1;  // synonyms win over the catalog views
  });
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", "SCOTT", "EMP%", ""}));
  EXPECT_EQ(All(cur, {3}), (std::vector<std::string>{"EMP", "EMP_V"}));
  // Column 13 is the column default, NULL for every row here.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "DEPT", "%"}));
  // With synonyms the column default is never read (a LONG in a UNION ALL).
  EXPECT_EQ(All(cur, {4, 13}), (std::vector<std::string>{"DEPTNO|<NULL>", "DNAME|<NULL>", "LOC|<NULL>"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDPrimaryKeys, cur, {"", "SCOTT", "DEPT"}));
  EXPECT_EQ(All(cur, {4, 6}), (std::vector<std::string>{"DEPTNO|PK_DEPT"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDForeignKeys, cur, {"", "SCOTT", "DEPT", "", "", ""}));
  EXPECT_EQ(All(cur, {12}), (std::vector<std::string>{"FK_DEPTNO"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDStatistics, cur, {"", "SCOTT", "EMP"}, 1));
  // With option 1, statistics still give the same three index rows.
  EXPECT_EQ(All(cur, {6}).size(), 3u);
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", "EMP"}, 1));
  EXPECT_EQ(All(cur, {2}), (std::vector<std::string>{"EMPNO"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTablePrivileges, cur, {"", "SCOTT", "EMP"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumnPrivileges, cur, {"", "SCOTT", "EMP", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDProcedures, cur, {"", "%", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDProcedureColumns, cur, {"", "%", "%", "%"}));
  EXPECT_TRUE(All(cur, {3}).empty());
  Free(cur);
}

// The same rule when the name is a synonym's.
TEST_F(CatalogOptionTest, BestRowIdThroughSynonymHonoursNullable) {
  // Through synonym NU1S, Nullable 0 picks B from the primary key, and Nullable 1 picks A from
  // NU1_A, which sorts first by name.
  With([](AgentOptions *o) { o->showSynonyms = 1; });
  for (const char *ddl : {"CREATE TABLE NU1 (A NUMBER, B NUMBER NOT NULL, CONSTRAINT NU1_A UNIQUE (A), "
                          "CONSTRAINT NU1_B PRIMARY KEY (B))",
                          "CREATE SYNONYM NU1S FOR NU1"})
    ASSERT_EQ(0, Run(ddl)) << ddl;
  DrvHandle cur = Cursor();
  for (uint16_t nullable : {0, 1}) {
    ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDSpecialColumns, cur, {"", "SCOTT", "NU1S"}, 1, nullable));
    EXPECT_EQ(All(cur, {2}), (std::vector<std::string>{nullable ? "A" : "B"})) << nullable;
  }
  Free(cur);
}

TEST_F(CatalogOptionTest, UserTablesFirstAndRemarks) {
  With([](AgentOptions *o) {
    o->userTablesFirst = 1;
    o->showRemarks = 1;
  });
  DrvHandle cur = Cursor();
  // The schema pattern %S% matches SCOTT and SYS. SCOTT's tables come before SYS's DUAL, and
  // column 6 is 0 on SCOTT's rows and 1 on DUAL.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTables, cur, {"", "%S%", "%", "'TABLE','SYSTEM TABLE'"}));
  EXPECT_EQ(All(cur, {2, 3, 4, 6}),
            (std::vector<std::string>{"SCOTT|AXB|TABLE|0", "SCOTT|A_B|TABLE|0", "SCOTT|DEPT|TABLE|0",
                                      "SCOTT|EMP|TABLE|0", "SCOTT|O'NEIL|TABLE|0", "SYS|DUAL|SYSTEM TABLE|1"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "DEPT", "DNAME"}));
  // Column 12 is the remark, NULL because DNAME has no comment.
  EXPECT_EQ(All(cur, {4, 12}), (std::vector<std::string>{"DNAME|<NULL>"}));
  Free(cur);
}

TEST_F(CatalogOptionTest, JetMakesLargeNumbersDoubleAndOffersInteger) {
  With([](AgentOptions *o) { o->jet = 1; });
  ASSERT_EQ(0, Run("CREATE TABLE BIG (N NUMBER(12), F FLOAT)"));
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "BIG", "%"}));
  // NUMBER(12) and FLOAT both come back as type 8 with size 15 and buffer 8.
  EXPECT_EQ(All(cur, {4, 5, 7, 8}), (std::vector<std::string>{"N|8|15|8", "F|8|15|8"}));
  // Asking the type info for type 4 yields the one row NUMBER(10).
  ASSERT_EQ(0, DrvCall<&DrvOps::DRV_DDTypeInfo>(&drv, cur, 4));
  EXPECT_EQ(All(cur, {1, 2}), (std::vector<std::string>{"NUMBER(10)|4"}));
  Free(cur);
}

TEST_F(CatalogOptionTest, CatalogViewsOptionReadsTheInstalledViews) {
  struct Case {
    int countParams;
    const char *want;
  } cases[] = {{1, "COUNTED"}, {0, "NOCOUNT"}};
  for (const Case &c : cases) {
    // Drops any open connection so the options for this case take effect on a fresh one.
    if (conn) {
      DrvCall<&DrvOps::DRV_Disconnect>(&drv, conn);
      conn = 0;
    }
    ResetOptions();
    g_agentOptions.oraCatalogs = 1;
    // With parameter counting on, procedures are read from the counted view; with it off, from the
    // NOCOUNT view. Each view returns one row whose name shows which one was read.
    g_agentOptions.countProcParams = c.countParams;
    Connect();
    const char *views[] = {
        "CREATE OR REPLACE VIEW ZEZUZERU$SQL_PROCEDURES AS SELECT NULL PROCEDURE_CAT, 'SCOTT' PROCEDURE_SCHEM, "
        "'COUNTED' PROCEDURE_NAME, 1 NUM_INPUT_PARAMETERS FROM DUAL",
        "CREATE OR REPLACE VIEW ZEZUZERU$SQL_PROCS_NOCOUNT AS SELECT NULL PROCEDURE_CAT, 'SCOTT' PROCEDURE_SCHEM, "
        "'NOCOUNT' PROCEDURE_NAME, 1 NUM_INPUT_PARAMETERS FROM DUAL",
        "CREATE OR REPLACE VIEW ZEZUZERU$SQL_PRIMARY_KEYS AS SELECT NULL TABLE_CAT, 'SCOTT' TABLE_SCHEM, "
        "'T' TABLE_NAME, 'C' COLUMN_NAME, 1 KEY_SEQ, 'PK_T' PK_NAME FROM DUAL",
    };
    for (const char *v : views) ASSERT_EQ(0, Run(v)) << v;
    DrvHandle cur = Cursor();
    ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDProcedures, cur, {"", "SCOTT", "%"}));
    EXPECT_EQ(All(cur, {3}), (std::vector<std::string>{c.want}));
    // The primary-key view returns its fixed row for table T, which does not exist, so the row
    // comes from the view and not the dictionary.
    ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDPrimaryKeys, cur, {"", "SCOTT", "T"}));
    EXPECT_EQ(All(cur, {4, 6}), (std::vector<std::string>{"C|PK_T"}));
    Free(cur);
  }
}

TEST_F(CatalogOptionTest, CommentsAndStatisticsOnceRecorded) {
  With([](AgentOptions *o) { o->showRemarks = 1; });
  const char *sql[] = {
      "COMMENT ON TABLE EMP IS 'Employees'",
      "COMMENT ON COLUMN SCOTT.EMP.ENAME IS 'Family name'",
      "INSERT INTO EMP (EMPNO, ENAME, SAL) VALUES (1, 'KING', 10)",
      "INSERT INTO EMP (EMPNO, ENAME, SAL) VALUES (2, 'FORD', 10)",
      "INSERT INTO EMP (EMPNO, ENAME, SAL) VALUES (3, 'SCOTT', 20)",
      "ANALYZE TABLE EMP COMPUTE STATISTICS",
  };
  const char *nulls = "SELECT COLUMN_NAME, NUM_NULLS FROM ALL_TAB_COLUMNS WHERE TABLE_NAME = 'EMP' AND COLUMN_ID <= 3";
  for (const char *s : sql) {
    // Column statistics stay NULL until the table is analysed.
    if (std::strncmp(s, "ANALYZE", 7) == 0) {
      EXPECT_EQ(Peek(nulls), (Rows{{"EMPNO", "<NULL>"}, {"ENAME", "<NULL>"}, {"HIREDATE", "<NULL>"}}));
    }
    ASSERT_EQ(0, Run(s)) << s;
  }
  // After ANALYZE, EMPNO and ENAME have no NULLs, and HIREDATE has 3 because no insert set it.
  EXPECT_EQ(Peek(nulls), (Rows{{"EMPNO", "0"}, {"ENAME", "0"}, {"HIREDATE", "3"}}));
  // A comment on a missing table must fail.
  EXPECT_NE(0, Run("COMMENT ON TABLE NOPE IS 'x'"));
  DrvHandle cur = Cursor();
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumns, cur, {"", "SCOTT", "EMP", "%NAME"}));
  EXPECT_EQ(All(cur, {4, 12}), (std::vector<std::string>{"ENAME|Family name"}));
  // The table's row (NULL NON_UNIQUE) sorts last, with the analysed counts;
  // index cardinalities are their distinct keys.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDStatistics, cur, {"", "SCOTT", "EMP"}, 1));
  // Columns 4, 6, 7 and 11 are NON_UNIQUE, index name, type and cardinality. EMP_SAL has 2
  // distinct keys over salaries 10, 10 and 20, and the table row has type 0 and 3 rows.
  std::vector<std::string> rows = All(cur, {4, 6, 7, 11});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], "1|EMP_SAL|3|2");
  EXPECT_EQ(rows[3], "<NULL>|<NULL>|0|3");
  Free(cur);
  EXPECT_EQ(Peek("SELECT COMMENTS FROM ALL_TAB_COMMENTS WHERE TABLE_NAME = 'EMP'"), (Rows{{"Employees"}}));
}

TEST_F(CatalogOptionTest, GrantsAndRevokesAreListed) {
  With([](AgentOptions *) {});
  const char *sql[] = {
      "GRANT SELECT, INSERT ON EMP TO PUBLIC",
      "GRANT UPDATE (SAL) ON SCOTT.EMP TO PUBLIC WITH GRANT OPTION",
      "REVOKE INSERT ON EMP FROM PUBLIC",
      "GRANT CREATE SESSION TO SCOTT",  // a system privilege: accepted, not listed
  };
  // INSERT is revoked after being granted, so only SELECT stays at table level. The column grant
  // on SAL carries the grant option, so it lists as YES.
  for (const char *s : sql) ASSERT_EQ(0, Run(s)) << s;
  // A grant on a missing table must fail.
  EXPECT_NE(0, Run("GRANT SELECT ON NOPE TO PUBLIC"));
  DrvHandle cur = Cursor();
  // E% matches both EMP and EMP_V, but only EMP has grants.
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDTablePrivileges, cur, {"", "SCOTT", "E%"}));
  EXPECT_EQ(All(cur, {2, 3, 4, 5, 6, 7}), (std::vector<std::string>{"SCOTT|EMP|SCOTT|PUBLIC|SELECT|NO"}));
  ASSERT_EQ(0, Catalog(&DrvOps::DRV_DDColumnPrivileges, cur, {"", "SCOTT", "EMP", "%"}));
  EXPECT_EQ(All(cur, {2, 3, 4, 5, 6, 7, 8}), (std::vector<std::string>{"SCOTT|EMP|SAL|SCOTT|PUBLIC|UPDATE|YES"}));
  Free(cur);
}

}  // namespace
