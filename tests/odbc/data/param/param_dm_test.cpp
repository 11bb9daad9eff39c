// Parameters end to end: the Unicode and ANSI drivers loaded by unixODBC,
// the real agent, a database of the OCI stand-in made for the test process.
// Values are inserted with bound parameters and read back as text.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dm_db.h"
#include "harness.h"
#include "ocilite.h"

namespace {

using dm_db::Database;
using dm_db::Rows;

// Fixture that opens one environment, connection and statement for each test, connecting to
// whatever DSN Dsn() names. Subclasses override only Dsn(), so the same test bodies run against
// the Unicode DSN here and the ANSI one in DmParamAnsi and DmDescribeParamAnsi.
class DmParam : public ::testing::Test {
 public:
  // The handles start null so TearDown frees only what SetUp got as far as allocating; an ASSERT
  // that fails partway through SetUp leaves the later handles null.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT st = SQL_NULL_HSTMT;

  // SetUp passes this name to SQLConnect, so any override must return one of the two names that
  // SetUp registers through DmInit.
  virtual const char *Dsn() const { return "kvd_param_w"; }

  void SetUp() override {
    // Both DSN entries below pass this database as their SQLNETConnect value, so an empty one ends
    // the test here, before anything is registered.
    ASSERT_FALSE(Database().empty());
    // Both DSNs are registered on every SetUp against the same database, one per driver kind, so
    // the Unicode and ANSI fixtures differ only in the name Dsn() returns.
    harness::DmInit({{"kvd_param_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                     {"kvd_param_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
    // ocilite_test_reset is called here and again first thing in TearDown, so a test such as
    // ExecuteWithAWarningCompletes, which arms ocilite_test_fault, leaves nothing behind for the
    // next test.
    ocilite_test_reset();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The ODBC version has to be set on the environment before a connection handle is allocated
    // from it. The return code is not checked; the next ASSERT catches a failed allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Any success code, including SQL_SUCCESS_WITH_INFO, counts as connected. On failure the
    // connection's diagnostic text goes into the assertion message.
    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)Dsn(), SQL_NTS, (SQLCHAR *)"scott", SQL_NTS, (SQLCHAR *)"tiger", SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << harness::DmDiagText(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
  }

  void TearDown() override {
    // The teardown order is the one ODBC requires: the statement is freed before the disconnect,
    // the connection is disconnected before it is freed, and the environment goes last.
    ocilite_test_reset();
    if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // Reports the diagnostics of the handle given, or of the fixture's own statement when h is null.
  // Run and Column pass their private handles so that a failure shows the right diagnostics.
  std::string Diag(SQLHSTMT h = nullptr) { return harness::DmDiagText(SQL_HANDLE_STMT, h ? h : st); }
  // Returns the SQLSTATE of the first diagnostic record on st, or an empty string when there is
  // none, so comparing it with an expected state fails cleanly instead of indexing an empty
  // vector.
  std::string State() {
    auto recs = harness::DmDiags(SQL_HANDLE_STMT, st);
    return recs.empty() ? "" : recs[0].state;
  }

  // Runs a statement without parameters on a statement of its own.
  void Run(const std::string &sql) {
    // Running on a private handle leaves the statement prepared and bound on st untouched, so
    // tests can call Run between Prepare and SQLExecute.
    SQLHSTMT h = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    // EXPECT rather than ASSERT, so the handle is still freed when the statement fails; the
    // message carries both the SQL and the diagnostics.
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << Diag(h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

  // A table made afresh.
  void Table(const std::string &name, const std::string &columns) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    // The result of the drop is ignored, since the table need not exist yet; only the create,
    // which goes through Run, is checked.
    SQLExecDirect(h, (SQLCHAR *)("drop table " + name).c_str(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    Run("create table " + name + " (" + columns + ")");
  }

  // Both helpers receive the connection and not st, so reading rows back does not disturb the
  // statement that a test has prepared and bound.
  Rows Query(const std::string &sql) { return dm_db::Query(dbc, sql); }
  std::string One(const std::string &sql) { return dm_db::One(dbc, sql); }

  // Prepares on st, the statement that later SQLBindParameter, SQLExecute and SQLDescribeParam
  // calls in the tests use. The code is returned unchecked so callers can assert on it with their
  // own message.
  SQLRETURN Prepare(const std::string &sql) { return SQLPrepare(st, (SQLCHAR *)sql.c_str(), SQL_NTS); }
};

// Runs the same fixture over kvd_param_a, which SetUp registers with harness::kDmAnsi.
class DmParamAnsi : public DmParam {
  const char *Dsn() const override { return "kvd_param_a"; }
};

// One value of each C type into each kind of column it goes into, read
// back as text.
TEST_F(DmParam, EveryCTypeIntoTheColumnsItFits) {
  // One column per kind of target. Each case writes only its own column in its own row, keyed by
  // id, and leaves the other columns NULL.
  Table("pm_types",
        "id number(10), c_num number(20), c_dec number(12,4), c_dbl binary_double, c_flt binary_float, "
        "c_vc varchar2(100), c_ch char(6), c_nvc nvarchar2(40), c_date date, c_ts timestamp, c_raw raw(32), "
        "c_clob clob, c_blob blob, c_long long, c_nch nchar(6), c_float float, c_int integer");
  // These are named variables because the cases keep their addresses, which SQLBindParameter
  // passes on to SQLExecute inside the loop.
  SQLINTEGER i32 = -42;
  SQLUINTEGER u32 = 4000000000u;
  SQLSMALLINT i16 = -7;
  SQLUSMALLINT u16 = 65000;
  SQLSCHAR s8 = -100;
  SQLCHAR u8 = 200, bit = 1;
  // This is 2^40 + 1, beyond the 32-bit range, so a bigint path that truncated to 32 bits would
  // show up in the read-back.
  SQLBIGINT s64 = 1099511627777LL;
  // The largest unsigned 64-bit value; the expected text holds all 20 of its digits.
  SQLUBIGINT u64 = 18446744073709551615ULL;
  SQLREAL f32 = 1.5f;
  SQLDOUBLE f64 = 2.25;
  // Under ODBC, val holds the unscaled magnitude with its least significant byte first, and a sign
  // of 0 means negative; scale 4 puts the last four digits after the point.
  SQL_NUMERIC_STRUCT num{12, 4, 0, {0x39, 0x30}};  // -1.2345
  // val starts zeroed here and is filled by the block below.
  SQL_NUMERIC_STRUCT wideNum{38, 10, 1, {}};       // 10^38 - 1 at scale 10
  {
    const unsigned __int128 big =
        (static_cast<unsigned __int128>(0x4B3B4CA85A86C47AULL) << 64) | 0x098A223FFFFFFFFFULL;
    // Byte i of the 128-bit magnitude goes to val[i], least significant first as
    // SQL_NUMERIC_STRUCT requires, filling all 16 bytes. The expected text has ten digits after
    // the point, matching scale 10.
    for (int i = 0; i < 16; ++i) wideNum.val[i] = static_cast<SQLCHAR>(big >> (8 * i));
  }
  SQL_DATE_STRUCT date{2001, 2, 3};
  // The fraction is in nanoseconds: 123456000 ns reads back as .123456 in the six-digit fraction
  // that the timestamp column shows.
  SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 123456000};
  // The expected text spells Data1, Data2 and Data3 in hex, then the eight Data4 bytes split 2 +
  // 6, so {1,...,8} becomes 0102-030405060708.
  SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  unsigned char bin[] = {0x00, 0x41, 0xFF};
  char hello[] = "hello", digits[] = "12.5", hex[] = "414243";
  char dEsc[] = "{d '2001-02-03'}", tsEsc[] = "{ts '2001-02-03 04:05:06.5'}";
  // char16_t arrays are UTF-16, which SQL_C_WCHAR means here. The one unit of é reads back as
  // UTF-8 C3 A9.
  char16_t wide[] = u"h\u00e9llo", wideTs[] = u"{ts '2002-03-04 05:06:07'}", wideHex[] = u"41ff0a";
  // read names the expression to select when the column itself cannot come back as text directly:
  // to_char for a CLOB, rawtohex for a BLOB, substr for a LONG, and trim for the NCHAR column.
  struct Case {
    const char *column;
    SQLSMALLINT cType, sqlType;
    void *data;
    SQLLEN len;
    const char *want;
    const char *read = nullptr;  // the expression read back, else the column
  } cases[] = {
      {"c_num", SQL_C_LONG, SQL_INTEGER, &i32, 0, "-42"},
      {"c_num", SQL_C_SLONG, SQL_INTEGER, &i32, 0, "-42"},
      {"c_num", SQL_C_ULONG, SQL_INTEGER, &u32, 0, "4000000000"},
      {"c_num", SQL_C_SHORT, SQL_SMALLINT, &i16, 0, "-7"},
      {"c_num", SQL_C_USHORT, SQL_SMALLINT, &u16, 0, "65000"},
      {"c_num", SQL_C_STINYINT, SQL_TINYINT, &s8, 0, "-100"},
      {"c_num", SQL_C_TINYINT, SQL_TINYINT, &s8, 0, "-100"},
      {"c_num", SQL_C_UTINYINT, SQL_TINYINT, &u8, 0, "200"},
      {"c_num", SQL_C_BIT, SQL_BIT, &bit, 0, "1"},
      {"c_num", SQL_C_SBIGINT, SQL_BIGINT, &s64, 0, "1099511627777"},
      {"c_vc", SQL_C_UBIGINT, SQL_BIGINT, &u64, 0, "18446744073709551615"},
      {"c_dec", SQL_C_CHAR, SQL_NUMERIC, digits, SQL_NTS, "12.5"},
      {"c_num", SQL_C_CHAR, SQL_NUMERIC, digits, SQL_NTS, "13"},  // NUMBER(20) rounds
      {"c_dec", SQL_C_NUMERIC, SQL_DECIMAL, &num, 0, "-1.2345"},
      {"c_vc", SQL_C_NUMERIC, SQL_VARCHAR, &wideNum, 0, "9999999999999999999999999999.9999999999"},
      {"c_dbl", SQL_C_DOUBLE, SQL_DOUBLE, &f64, 0, "2.25"},
      {"c_flt", SQL_C_FLOAT, SQL_REAL, &f32, 0, "1.5"},
      {"c_dec", SQL_C_DOUBLE, SQL_DOUBLE, &f64, 0, "2.25"},
      {"c_vc", SQL_C_CHAR, SQL_VARCHAR, hello, SQL_NTS, "hello"},
      {"c_ch", SQL_C_CHAR, SQL_CHAR, hello, SQL_NTS, "hello "},
      {"c_vc", SQL_C_WCHAR, SQL_WVARCHAR, wide, SQL_NTS, "h\xC3\xA9llo"},
      {"c_nvc", SQL_C_WCHAR, SQL_WVARCHAR, wide, SQL_NTS, "h\xC3\xA9llo"},
      {"c_nvc", SQL_C_CHAR, SQL_VARCHAR, hello, 3, "hel"},
      {"c_vc", SQL_C_GUID, SQL_GUID, &guid, 0, "12345678-9ABC-DEF0-0102-030405060708"},
      {"c_date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, "2001-02-03 00:00:00"},
      {"c_date", SQL_C_CHAR, SQL_TYPE_DATE, dEsc, SQL_NTS, "2001-02-03 00:00:00"},
      {"c_ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, 0, "2001-02-03 04:05:06.123456"},
      {"c_ts", SQL_C_TIMESTAMP, SQL_TIMESTAMP, &ts, 0, "2001-02-03 04:05:06.123456"},
      {"c_ts", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, tsEsc, SQL_NTS, "2001-02-03 04:05:06.500000"},
      {"c_ts", SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, wideTs, SQL_NTS, "2002-03-04 05:06:07.000000"},
      {"c_ts", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, "2001-02-03 00:00:00.000000"},
      {"c_raw", SQL_C_BINARY, SQL_VARBINARY, bin, 3, "0041FF"},
      {"c_raw", SQL_C_CHAR, SQL_VARBINARY, hex, SQL_NTS, "414243"},
      {"c_raw", SQL_C_WCHAR, SQL_VARBINARY, wideHex, SQL_NTS, "41FF0A"},
      {"c_blob", SQL_C_WCHAR, SQL_LONGVARBINARY, wideHex, SQL_NTS, "41FF0A", "rawtohex(c_blob)"},
      {"c_vc", SQL_C_CHAR, SQL_VARCHAR, dEsc, SQL_NTS, "{d '2001-02-03'}"},
      {"c_clob", SQL_C_CHAR, SQL_LONGVARCHAR, hello, SQL_NTS, "hello", "to_char(c_clob)"},
      {"c_clob", SQL_C_WCHAR, SQL_WLONGVARCHAR, wide, SQL_NTS, "h\xC3\xA9llo", "to_char(c_clob)"},
      {"c_blob", SQL_C_BINARY, SQL_LONGVARBINARY, bin, 3, "0041FF", "rawtohex(c_blob)"},
      {"c_long", SQL_C_CHAR, SQL_LONGVARCHAR, hello, SQL_NTS, "hello", "substr(c_long, 1, 40)"},
      {"c_nch", SQL_C_WCHAR, SQL_WCHAR, wide, SQL_NTS, "h\xC3\xA9llo", "trim(c_nch)"},
      {"c_float", SQL_C_DOUBLE, SQL_FLOAT, &f64, 0, "2.25"},
      {"c_int", SQL_C_SBIGINT, SQL_BIGINT, &s64, 0, "1099511627777"},
      {"c_int", SQL_C_CHAR, SQL_INTEGER, digits, SQL_NTS, "13"},
  };
  // id is incremented before its first use, so the rows are 1..N and each read-back selects only
  // the row its own case inserted.
  int id = 0;
  for (const Case &c : cases) {
    ++id;
    // The trace names the column and the numeric C type, so a failing case can be told apart from
    // the others that share its column.
    SCOPED_TRACE(std::string(c.column) + " from C type " + std::to_string(c.cType));
    ASSERT_EQ(Prepare(std::string("insert into pm_types (id, ") + c.column + ") values (?, ?)"), SQL_SUCCESS)
        << Diag();
    // key and len are new locals for each case. SQLBindParameter keeps their addresses and
    // SQLExecute reads them, so they must live until the execute returns. len is a copy because
    // the indicator pointer is not const.
    SQLINTEGER key = id;
    SQLLEN len = c.len;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, nullptr), SQL_SUCCESS);
    // Every case passes column size 40 and 6 decimal digits. The expected timestamps all carry six
    // fraction digits, for example .5 from the escape becomes .500000.
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 40, 6, c.data, 0, &len), SQL_SUCCESS)
        << Diag();
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diag();
    // Unbinding both markers means the next case starts with no leftover bindings; the next
    // Prepare replaces the statement text.
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // A CHAR(6) column comes back blank-padded, which is why c_ch expects "hello " while c_nch is
    // trimmed through its read expression.
    EXPECT_EQ(One(std::string("select ") + (c.read ? c.read : c.column) + " from pm_types where id = " + std::to_string(id)),
              c.want);
  }
}

TEST_F(DmParam, NullParametersOfEveryKind) {
  Table("pm_null", "id number(5), n number(10), s varchar2(10), d date, r raw(4)");
  ASSERT_EQ(Prepare("insert into pm_null values (?, ?, ?, ?, ?)"), SQL_SUCCESS) << Diag();
  // The buffers hold values, but every indicator except id's points at SQL_NULL_DATA. The four
  // columns must therefore come back NULL regardless of what the buffers contain; id has no
  // indicator, so its 1 is sent.
  SQLINTEGER id = 1, n = 0;
  char s[4] = "", d[4] = "", r[4] = "";
  // One indicator is shared by four input parameters; for input parameters ODBC only reads the
  // indicator and never writes it.
  SQLLEN null = SQL_NULL_DATA;
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, &null);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, s, 4, &null);
  // NULL is sent through character buffers for DATE and VARBINARY targets too, so the NULL path
  // also covers markers whose text would otherwise be parsed.
  SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, d, 4, &null);
  SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 4, 0, r, 4, &null);
  ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diag();
  EXPECT_EQ(Query("select id, n, s, d, r from pm_null"),
            (Rows{{"1", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}));
}

// size becomes SQL_ATTR_PARAMSET_SIZE. rowWise selects binding with a stride of sizeof(Row)
// instead of separate arrays.
struct ArrayCase {
  SQLULEN size;
  bool rowWise;
};

// Named by its fields, so that GoogleTest never prints the padding bytes.
void PrintTo(const ArrayCase &c, std::ostream *os) { *os << c.size << (c.rowWise ? " row-wise" : " column-wise"); }

// Inherits DmParam's connection setup; each instance reads its ArrayCase through GetParam.
class DmParamArrays : public DmParam, public ::testing::WithParamInterface<ArrayCase> {};

// Parameter arrays of 1, 10 and 1000 rows, bound column-wise and row-wise,
// with every seventh row ignored and every fifth name NULL.
TEST_P(DmParamArrays, InsertReadBack) {
  const ArrayCase &ac = GetParam();
  Table("pm_array", "id number(10), name varchar2(20), ts timestamp");
  ASSERT_EQ(Prepare("insert into pm_array values (?, ?, ?)"), SQL_SUCCESS) << Diag();
  const SQLULEN n = ac.size;
  // With SQL_ATTR_PARAM_BIND_TYPE set to sizeof(Row), row i of every parameter lies at the address
  // of row 0's field plus i * sizeof(Row), so the padding inside Row does not matter.
  struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    char name[21];
    SQLLEN nameLen;
    SQL_TIMESTAMP_STRUCT ts;
    SQLLEN tsInd;
  };
  // Both layouts are filled with the same values, so either binding must yield the same rows.
  // names holds 21-byte slots back to back, matching the buffer length of 21 passed when binding
  // it column-wise.
  std::vector<Row> rows(n);
  std::vector<SQLINTEGER> ids(n);
  std::vector<char> names(n * 21);
  // Under ODBC, an indicator of 0 on a fixed-length C type is not NULL, so none serves as the
  // indicator array for both id and ts in the column-wise layout.
  std::vector<SQLLEN> nameLen(n), none(n, 0);
  std::vector<SQL_TIMESTAMP_STRUCT> stamps(n);
  // status is prefilled with 99, which is no status code, so any row the driver leaves unwritten
  // fails the status check below.
  std::vector<SQLUSMALLINT> ops(n, SQL_PARAM_PROCEED), status(n, 99);
  SQLULEN processed = 0;
  SQLULEN expectRows = 0;
  for (SQLULEN i = 0; i < n; ++i) {
    // Rows are ignored only when n > 1, at 0-based i = 3, 10, 17, and so on. For 10 rows that is i
    // = 3 alone, giving 9 expected rows. For 1000 rows it is i = 3 to 997, 143 rows ignored and
    // 857 expected.
    const bool ignore = n > 1 && i % 7 == 3;
    ops[i] = ignore ? SQL_PARAM_IGNORE : SQL_PARAM_PROCEED;
    if (!ignore) ++expectRows;
    Row &r = rows[i];
    r.id = ids[i] = static_cast<SQLINTEGER>(i + 1);
    r.idInd = 0;
    // Names are "name-<i+1>". The modulo keeps the text at most "name-99999", 10 characters plus
    // the NUL, well inside the 21-byte slot.
    snprintf(r.name, sizeof r.name, "name-%u", static_cast<unsigned>(i + 1) % 100000u);
    memcpy(&names[i * 21], r.name, 21);
    // Every fifth row (i = 4, 9, ...) is NULL through its length indicator even though its name
    // buffer is filled; the read-back expects <NULL> there.
    r.nameLen = nameLen[i] = i % 5 == 4 ? SQL_NULL_DATA : SQL_NTS;
    // Seconds run through i % 60, so the stamps differ between rows while staying a valid second;
    // row 61 wraps back to second 0.
    r.ts = stamps[i] = SQL_TIMESTAMP_STRUCT{2020, 1, 1, 0, 0, static_cast<SQLUSMALLINT>(i % 60), 0};
    r.tsInd = 0;
  }
  // ODBC passes integer attributes in the pointer argument itself.
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
  // The driver writes status and processed during SQLExecute and reads ops, so these vectors must
  // outlive the execute.
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_OPERATION_PTR, ops.data(), 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  if (ac.rowWise) {
    // The bind type is set before binding, and each parameter is bound at row 0's field; row i is
    // reached through the stride.
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, &rows[0].idInd);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, rows[0].name, 21, &rows[0].nameLen);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &rows[0].ts, 0,
                     &rows[0].tsInd);
  } else {
    // No bind type is set on this branch, so the new statement allocated in SetUp stays
    // column-wise. Each array is indexed by row, and names uses an element stride of 21 bytes.
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids.data(), 0, none.data());
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names.data(), 21, nameLen.data());
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, stamps.data(), 0,
                     none.data());
  }
  ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diag();
  // The test expects ignored sets to be left out of the processed count: 9 for 10 rows, 857 for
  // 1000.
  EXPECT_EQ(processed, expectRows);
  // An ignored row must report SQL_PARAM_UNUSED and every other row SQL_PARAM_SUCCESS; the message
  // gives the row index.
  for (SQLULEN i = 0; i < n; ++i)
    ASSERT_EQ(status[i], ops[i] == SQL_PARAM_IGNORE ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS) << i;
  // count starts at -2 so an unwritten value fails. The expected total is the sum over all
  // executed sets, one row each.
  SQLLEN count = -2;
  ASSERT_EQ(SQLRowCount(st, &count), SQL_SUCCESS) << Diag();
  EXPECT_EQ(count, static_cast<SQLLEN>(expectRows));

  // Ignored ids are missing from the result, so k walks the fetched rows separately from i, which
  // walks the array.
  Rows got = Query("select id, name, ts from pm_array order by id");
  ASSERT_EQ(got.size(), expectRows);
  size_t k = 0;
  for (SQLULEN i = 0; i < n; ++i) {
    if (ops[i] == SQL_PARAM_IGNORE) continue;
    char want[32];
    // Built from the same i % 60 as the bound stamp, with the six fraction digits the timestamp
    // column reads back.
    snprintf(want, sizeof want, "2020-01-01 00:00:%02u.000000", static_cast<unsigned>(i % 60));
    const std::vector<std::string> &r = got[k++];
    ASSERT_EQ(r[0], std::to_string(i + 1));
    ASSERT_EQ(r[1], i % 5 == 4 ? "<NULL>" : "name-" + std::to_string(i + 1));
    ASSERT_EQ(r[2], want);
  }
}

// Six instances, each size in both layouts. The name generator gives identifiers such as
// 1000_RowWise, while PrintTo above formats the value in messages.
INSTANTIATE_TEST_SUITE_P(SizesAndLayouts, DmParamArrays,
                         ::testing::Values(ArrayCase{1, false}, ArrayCase{10, false}, ArrayCase{1000, false},
                                           ArrayCase{1, true}, ArrayCase{10, true}, ArrayCase{1000, true}),
                         [](const ::testing::TestParamInfo<ArrayCase> &i) {
                           return std::to_string(i.param.size) + (i.param.rowWise ? "_RowWise" : "_ColumnWise");
                         });

// A row that fails stops the array there: the sets processed count it, the
// statuses tell the rows before it succeeded and the rows after it unused,
// and the rows before it stay (autocommit). An UPDATE's rows change none
// or many rows each, so the rows it changed never tell the failing row.
void FailingRowOfAnArray(DmParam &t, SQLHSTMT st) {
  // keys and texts are the four array rows, bound column-wise. state is the SQLSTATE expected from
  // the execute, and after is the table contents expected once it stops.
  struct Case {
    const char *sql;
    SQLINTEGER keys[4];
    char texts[4][8];
    const char *state;
    Rows after;
  } cases[] = {
      {"insert into pm_fail (s, id, g) values (?, ?, 5)",
       {10, 11, 1, 12},
       {"a", "b", "c", "d"},
       "23000",
       {{"1", "p"}, {"2", "q"}, {"3", "r"}, {"4", "s"}, {"10", "a"}, {"11", "b"}}},
      {"update pm_fail set s = ? where g = ?",
       {9, 1, 2, 2},
       {"none", "one", "toolong", "two"},
       "22001",
       {{"1", "one"}, {"2", "one"}, {"3", "one"}, {"4", "s"}}},
  };
  // The table is created once; each case then deletes and reinserts the same four seed rows: ids 1
  // to 3 in group 1 and id 4 in group 2.
  t.Table("pm_fail", "id number(5) primary key, g number(5), s varchar2(4)");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    t.Run("delete from pm_fail");
    t.Run("insert into pm_fail values (1, 1, 'p')");
    t.Run("insert into pm_fail values (2, 1, 'q')");
    t.Run("insert into pm_fail values (3, 1, 'r')");
    t.Run("insert into pm_fail values (4, 2, 's')");
    ASSERT_EQ(t.Prepare(c.sql), SQL_SUCCESS) << t.Diag();
    SQLINTEGER keys[4];
    char texts[4][8];
    // The cases are const, and SQLBindParameter takes non-const pointers, so each case's arrays
    // are copied into locals before binding.
    std::memcpy(keys, c.keys, sizeof keys);
    std::memcpy(texts, c.texts, sizeof texts);
    SQLULEN processed = 0;
    SQLUSMALLINT status[4] = {99, 99, 99, 99};
    // No operation array is set, so all four rows proceed. For the insert, row 3's id 1 collides
    // with seed row 1 (23000). For the update, row 2 sets group 1's three rows to "one", and row
    // 3's "toolong" fails (22001).
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    // Marker 1 is the text and marker 2 the key. The insert names s before id, so the keys become
    // ids. The stride is 8 bytes, and the null indicator makes each element NUL-terminated.
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, texts, sizeof texts[0], nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, keys, 0, nullptr);
    // EXPECT rather than ASSERT, so every check runs for both cases, and the unbinding at the end
    // of the loop still happens.
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    EXPECT_EQ(t.State(), c.state) << t.Diag();
    // Three sets are processed: the two that succeeded plus the failing third. The fourth row is
    // never tried.
    EXPECT_EQ(processed, 3u) << "the third row failed";
    const SQLUSMALLINT want[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(status[r], want[r]) << r;
    EXPECT_EQ(t.Query("select id, s from pm_fail order by id"), c.after);
    // Parameters are unbound for the next case; the paramset size and the array pointers stay set
    // and are overwritten in the next iteration.
    SQLFreeStmt(st, SQL_RESET_PARAMS);
  }
  // Rows that write a LOB run one by one, and autocommit takes them all
  // back when one fails: no row is told as done, none is there.
  t.Table("pm_failc", "id number(5) primary key, c clob");
  // Seed row id 1, which the second array row below collides with.
  t.Run("insert into pm_failc values (1, 'p')");
  ASSERT_EQ(t.Prepare("insert into pm_failc values (?, ?)"), SQL_SUCCESS) << t.Diag();
  // Row 2's id 1 breaks the primary key. The test expects that processed is 2, that every status
  // is SQL_PARAM_DIAG_UNAVAILABLE, and that row 5 is gone as well, leaving only the seed row.
  SQLINTEGER ids[3] = {5, 1, 6};
  char texts[3][8] = {"a", "b", "c"};
  SQLUSMALLINT status[3] = {99, 99, 99};
  SQLULEN processed = 0;
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
  // Marker 2 goes into the CLOB column as SQL_LONGVARCHAR, which puts this array on the
  // one-row-at-a-time path described above.
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 7, 0, texts, sizeof texts[0], nullptr);
  EXPECT_EQ(SQLExecute(st), SQL_ERROR);
  EXPECT_EQ(t.State(), "23000") << t.Diag();
  EXPECT_EQ(processed, 2u);
  // Statuses are left unknown here, unlike the non-LOB cases where each row had a definite status.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(status[r], SQL_PARAM_DIAG_UNAVAILABLE) << r;
  EXPECT_EQ(t.Query("select id from pm_failc order by id"), (Rows{{"1"}}));
  SQLFreeStmt(st, SQL_RESET_PARAMS);
}

// The helpers are free functions taking the fixture, so one body serves both drivers; st is passed
// explicitly.
TEST_F(DmParam, FailingRowOfAnArray) { FailingRowOfAnArray(*this, st); }
TEST_F(DmParamAnsi, FailingRowOfAnArray) { FailingRowOfAnArray(*this, st); }

TEST_F(DmParam, ExecuteWithAWarningCompletes) {
  Table("pm_warn", "id number(5)");
  Run("insert into pm_warn values (7)");
  ASSERT_EQ(Prepare("select id from pm_warn where id = ?"), SQL_SUCCESS) << Diag();
  SQLINTEGER id = 7;
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  // Arms an ocilite fault on execute carrying code 24347. The test expects the execute to report
  // SQL_SUCCESS_WITH_INFO with ORA-24347 in its diagnostics, and the result set still to be
  // usable.
  ocilite_test_fault(OCILITE_T_EXECUTE, 1, 1, 24347, 1, nullptr);
  ASSERT_EQ(SQLExecute(st), SQL_SUCCESS_WITH_INFO) << Diag();
  EXPECT_NE(Diag().find("ORA-24347"), std::string::npos) << Diag();
  ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diag();
  SQLINTEGER got = 0;
  ASSERT_EQ(SQLGetData(st, 1, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS) << Diag();
  EXPECT_EQ(got, 7);
  // Exactly one row matches, so a second fetch must return SQL_NO_DATA.
  EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
}

// SQLDescribeParam describes each marker as the column it
// stands for, exactly as SQLDescribeCol describes that column.
struct ParamShape {
  // digits and nullable default to -1, so a field that the call under test never writes shows up
  // in a comparison.
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  // The defaulted comparison (C++20) compares all four fields.
  bool operator==(const ParamShape &) const = default;
};
// Lets GoogleTest print a ParamShape in failure messages.
std::ostream &operator<<(std::ostream &os, const ParamShape &p) {
  return os << "type " << p.type << " size " << p.size << " digits " << p.digits << " nullable " << p.nullable;
}

// SetUp recreates dp_t and dp_u with identical columns after connecting; dp_u is there for
// statements whose markers stand for a second table.
class DmDescribeParam : public DmParam {
 public:
  void SetUp() override {
    DmParam::SetUp();
    Table("dp_t", "n number(10) not null, p number(15,4), s varchar2(40), c char(3), d date, ts timestamp");
    Table("dp_u", "n number(10) not null, p number(15,4), s varchar2(40), c char(3), d date, ts timestamp");
  }

  // SQLDescribeCol of table.column.
  ParamShape Column(const std::string &ref) {
    // ref is "table.column", so "dp_t.p" becomes "select p from dp_t", prepared on a private
    // handle and never executed.
    const size_t dot = ref.find('.');
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    std::string sql = "select " + ref.substr(dot + 1) + " from " + ref.substr(0, dot);
    EXPECT_EQ(SQLPrepare(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << Diag(h);
    ParamShape c;
    SQLCHAR name[64];
    SQLSMALLINT len = 0;
    // Column 1's full description: type, size, digits and nullability. The name is read only
    // because the call needs a buffer for it.
    EXPECT_EQ(SQLDescribeCol(h, 1, name, sizeof name, &len, &c.type, &c.size, &c.digits, &c.nullable), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return c;
  }

  // Describes marker i on st, the statement the test has prepared.
  ParamShape Described(SQLUSMALLINT i) {
    ParamShape p;
    EXPECT_EQ(SQLDescribeParam(st, i, &p.type, &p.size, &p.digits, &p.nullable), SQL_SUCCESS) << Diag();
    return p;
  }

  // The handle is fetched again on each call and belongs to st.
  SQLHDESC Ipd() {
    SQLHDESC ipd = SQL_NULL_HDESC;
    SQLGetStmtAttr(st, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
    return ipd;
  }

  // A field of the IPD's record i: LENGTH is 32-bit, the others 16-bit.
  SQLLEN IpdField(SQLUSMALLINT i, SQLSMALLINT field) {
    // v starts at 0 and the value is narrowed to the field's own width, so bytes beyond what the
    // driver wrote do not count.
    SQLLEN v = 0;
    EXPECT_EQ(SQLGetDescField(Ipd(), static_cast<SQLSMALLINT>(i), field, &v, sizeof v, nullptr), SQL_SUCCESS)
        << "field " << field << " of record " << i;
    return field == SQL_DESC_LENGTH ? static_cast<SQLINTEGER>(v) : static_cast<SQLSMALLINT>(v);
  }

  // The IPD's record read back in SQLDescribeParam's terms. ODBC's rule:
  // an IPD's SQL_DESC_NULLABLE is always SQL_NULLABLE, since a parameter can
  // always be given NULL; whether its column takes one is what
  // SQLDescribeParam's nullability tells (SQL_NO_NULLS for dp_t.n).
  ParamShape FromIpd(SQLUSMALLINT i) {
    // Size comes from PRECISION for NUMERIC and DECIMAL and from LENGTH otherwise. Digits come
    // from PRECISION for time and timestamp, where that is the fraction's digits, and from SCALE
    // otherwise, matching what SQLDescribeParam reports for those types.
    ParamShape p;
    p.type = static_cast<SQLSMALLINT>(IpdField(i, SQL_DESC_CONCISE_TYPE));
    const bool exact = p.type == SQL_NUMERIC || p.type == SQL_DECIMAL;
    const bool fraction = p.type == SQL_TYPE_TIME || p.type == SQL_TYPE_TIMESTAMP;
    p.size = static_cast<SQLULEN>(IpdField(i, exact ? SQL_DESC_PRECISION : SQL_DESC_LENGTH));
    p.digits = static_cast<SQLSMALLINT>(IpdField(i, fraction ? SQL_DESC_PRECISION : SQL_DESC_SCALE));
    p.nullable = static_cast<SQLSMALLINT>(IpdField(i, SQL_DESC_NULLABLE));
    // The concise datetime types, SQL_TYPE_DATE through SQL_TYPE_TIMESTAMP, share SQL_DATETIME as
    // their verbose SQL_DESC_TYPE; every other type checked here has a verbose type equal to its
    // concise one.
    const SQLLEN verbose = p.type >= SQL_TYPE_DATE && p.type <= SQL_TYPE_TIMESTAMP ? SQL_DATETIME : p.type;
    EXPECT_EQ(IpdField(i, SQL_DESC_TYPE), verbose) << "record " << i;
    return p;
  }

  // Each marker described as its column, by SQLDescribeParam and by the IPD
  // that the prepare populated.
  void EachMarkerIsItsColumn() {
    // Each marker is paired with the column it stands for. BETWEEN gives two markers on p, UNION
    // gives a marker on dp_u, and INSERT ... SELECT maps its first marker to the target dp_t.n and
    // its second to dp_u.p.
    const struct {
      const char *sql;
      std::vector<std::string> columns;
    } cases[] = {
        {"insert into dp_t values (?, ?, ?, ?, ?, ?)", {"dp_t.n", "dp_t.p", "dp_t.s", "dp_t.c", "dp_t.d", "dp_t.ts"}},
        {"insert into dp_t (s, n, p) values (?, ?, ?)", {"dp_t.s", "dp_t.n", "dp_t.p"}},
        {"update dp_t set p = ?, d = ? where n = ?", {"dp_t.p", "dp_t.d", "dp_t.n"}},
        {"select n from dp_t where s = ? and p between ? and ? and c like ? and ts in (?, ?)",
         {"dp_t.s", "dp_t.p", "dp_t.p", "dp_t.c", "dp_t.ts", "dp_t.ts"}},
        {"delete from dp_t where ts = ? or d = ?", {"dp_t.ts", "dp_t.d"}},
        {"select n from dp_t where p = ? union select n from dp_u where s > ?", {"dp_t.p", "dp_u.s"}},
        {"insert into dp_t (n, d) select ?, d from dp_u where dp_u.p > ?", {"dp_t.n", "dp_u.p"}},
    };
    for (const auto &c : cases) {
      ASSERT_EQ(Prepare(c.sql), SQL_SUCCESS) << c.sql << ": " << Diag();
      // The IPD first: reading it runs the same description.
      const auto count = static_cast<SQLSMALLINT>(c.columns.size());
      // The record count must equal the number of markers, and reading one record past it must
      // return SQL_NO_DATA, as ODBC specifies for a record beyond SQL_DESC_COUNT.
      EXPECT_EQ(IpdField(0, SQL_DESC_COUNT), count) << c.sql;
      SQLSMALLINT v = 0;
      EXPECT_EQ(SQLGetDescField(Ipd(), static_cast<SQLSMALLINT>(count + 1), SQL_DESC_CONCISE_TYPE, &v, 0, nullptr),
                SQL_NO_DATA)
          << c.sql;
      for (SQLSMALLINT i = 1; i <= count; ++i) {
        // SQLDescribeParam must match the column exactly, nullability included, so dp_t.n is
        // SQL_NO_NULLS. The IPD copy then has its nullable set to SQL_NULLABLE, per the rule
        // stated at FromIpd.
        ParamShape want = Column(c.columns[static_cast<size_t>(i - 1)]);
        const auto n = static_cast<SQLUSMALLINT>(i);
        EXPECT_EQ(Described(n), want) << c.sql << " marker " << n;
        want.nullable = SQL_NULLABLE;
        EXPECT_EQ(FromIpd(n), want) << c.sql << " IPD record " << n;
      }
      // The statement is closed before the next case prepares on it.
      SQLFreeStmt(st, SQL_CLOSE);
    }
  }
};

class DmDescribeParamAnsi : public DmDescribeParam {
  const char *Dsn() const override { return "kvd_param_a"; }
};

// The same checks run once per driver.
TEST_F(DmDescribeParam, EachMarkerIsDescribedAsItsColumn) { EachMarkerIsItsColumn(); }
TEST_F(DmDescribeParamAnsi, EachMarkerIsDescribedAsItsColumn) { EachMarkerIsItsColumn(); }

// A marker standing for a column sized in characters has, in the IPD's
// SQL_DESC_OCTET_LENGTH, the bytes of the column's largest value, as the
// column's own description says: a buffer sized by it takes any value the
// column holds. A column sized in bytes keeps its size.
void MarkerOctetsAreTheColumns(DmDescribeParam &t) {
  // Three columns are sized in characters (the 10 char, the national and the 5 char); b is sized
  // in bytes.
  t.Table("dp_m", "v varchar2(10 char), n nvarchar2(10), c char(5 char), b varchar2(10)");
  ASSERT_EQ(t.Prepare("insert into dp_m values (?, ?, ?, ?)"), SQL_SUCCESS) << t.Diag();
  const char *const columns[] = {"v", "n", "c", "b"};
  for (SQLUSMALLINT i = 1; i <= 4; ++i) {
    SCOPED_TRACE(columns[i - 1]);
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, t.dbc, &h);
    const std::string sql = std::string("select ") + columns[i - 1] + " from dp_m";
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << t.Diag(h);
    SQLLEN column = 0, marker = 0;
    // For a numeric attribute, SQLColAttribute writes into its last argument, so the character
    // buffer arguments are null.
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &column), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLGetDescField(t.Ipd(), static_cast<SQLSMALLINT>(i), SQL_DESC_OCTET_LENGTH, &marker, sizeof marker,
                              nullptr),
              SQL_SUCCESS);
    // The marker's octet length must equal the column's own.
    EXPECT_EQ(marker, column);
    // Only lower bounds are checked: the character-sized columns must report at least 20 bytes,
    // and b at least its 10.
    EXPECT_GE(column, i == 4 ? 10 : 20);
  }
}
// The same checks run once per driver.
TEST_F(DmDescribeParam, MarkersOfColumnsSizedInCharactersTakeTheirLargestValue) { MarkerOctetsAreTheColumns(*this); }
TEST_F(DmDescribeParamAnsi, MarkersOfColumnsSizedInCharactersTakeTheirLargestValue) {
  MarkerOctetsAreTheColumns(*this);
}

// What the application set on an IPD record, by binding or by a field
// write, stays; the markers it left alone are described.
TEST_F(DmDescribeParam, TheApplicationsOwnIpdRecordsAreKept) {
  // Four markers: p, d, s and n. Marker 1 is then bound as SQL_INTEGER although p is NUMBER(15,4),
  // and marker 3 is set to SQL_CHAR of length 7 by field writes.
  ASSERT_EQ(Prepare("update dp_t set p = ?, d = ?, s = ? where n = ?"), SQL_SUCCESS) << Diag();
  SQLINTEGER v = 1;
  ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  // SQLSetDescField takes integer values in the pointer argument.
  ASSERT_EQ(SQLSetDescField(Ipd(), 3, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(Ipd(), 3, SQL_DESC_LENGTH, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
  // Reading the IPD fills in the two untouched records while leaving the count at 4 and the
  // records the application set as they are.
  EXPECT_EQ(IpdField(0, SQL_DESC_COUNT), 4);
  EXPECT_EQ(IpdField(1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
  EXPECT_EQ(IpdField(3, SQL_DESC_CONCISE_TYPE), SQL_CHAR);
  EXPECT_EQ(IpdField(3, SQL_DESC_LENGTH), 7);
  for (SQLUSMALLINT left : {2, 4}) {
    ParamShape want = Column(left == 2 ? "dp_t.d" : "dp_t.n");
    want.nullable = SQL_NULLABLE;
    EXPECT_EQ(FromIpd(left), want) << "record " << left;
  }
}

TEST_F(DmDescribeParam, WhatTheAnalysisCannotServeKeepsTheDefault) {
  // Members are initialised in declaration order, so this is type SQL_VARCHAR, digits 0, nullable
  // SQL_NULLABLE_UNKNOWN and size 255; digits is not checked.
  const ParamShape fallback{SQL_VARCHAR, 0, SQL_NULLABLE_UNKNOWN, 255};
  // Only marker 1 is checked. In "? = ?" neither marker stands for a column.
  const char *cases[] = {
      "select ?, n from dp_t where n = ?",                        // a marker in the select list
      "select n from dp_t where n in (select n from dp_u where p = ?)",  // in a subquery
      "select n from dp_t where ? = ?",
      "select n from dp_t where n = ? and s in (s)",              // text the analysis does not read
  };
  for (const char *sql : cases) {
    ASSERT_EQ(Prepare(sql), SQL_SUCCESS) << sql << ": " << Diag();
    ParamShape p = Described(1);
    EXPECT_EQ(p.type, fallback.type) << sql;
    EXPECT_EQ(p.size, fallback.size) << sql;
    EXPECT_EQ(p.nullable, fallback.nullable) << sql;
    EXPECT_EQ(IpdField(1, SQL_DESC_CONCISE_TYPE), fallback.type) << sql;
    EXPECT_EQ(IpdField(1, SQL_DESC_LENGTH), 255) << sql;
    SQLFreeStmt(st, SQL_CLOSE);
  }
}

// The descriptions hold for as long as the prepared statement lives: read
// first after SQLExecute (as pyodbc's parameter arrays do on a statement it
// already ran), with its result open, after closing it and after running it
// again, the markers are still their columns.
void DescriptionsOutliveTheExecute(DmDescribeParam &t) {
  const struct {
    const char *sql;
    std::vector<std::string> columns;
  } cases[] = {
      {"select n from dp_t where p = ? and ts < ?", {"dp_t.p", "dp_t.ts"}},
      {"insert into dp_u (n, ts, s) values (?, ?, ?)", {"dp_u.n", "dp_u.ts", "dp_u.s"}},
      {"update dp_t set ts = ? where s = ?", {"dp_t.ts", "dp_t.s"}},
  };
  // Every marker that is not a timestamp gets the text "1" with SQL_NTS, which the numeric and
  // text columns alike accept; ends_with (C++20) picks out the timestamp columns by name.
  SQLCHAR one[] = "1";
  SQLLEN nts = SQL_NTS;
  SQL_TIMESTAMP_STRUCT stamp{2024, 5, 6, 7, 8, 9, 654321000};
  for (const auto &c : cases) {
    ASSERT_EQ(t.Prepare(c.sql), SQL_SUCCESS) << c.sql << ": " << t.Diag();
    const auto count = static_cast<SQLUSMALLINT>(c.columns.size());
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      const bool ts = c.columns[i - 1].ends_with(".ts");
      ASSERT_EQ(ts ? SQLBindParameter(t.st, i, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &stamp,
                                      0, nullptr)
                   : SQLBindParameter(t.st, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, one, 2, &nts),
                SQL_SUCCESS);
    }
    // Checkpoints in order: after the first execute (the select's result is still open), after
    // SQL_CLOSE, then after a second execute. The insert case adds a row on each execute, which
    // nothing here reads.
    for (const char *when : {"after the execute", "after closing", "after the second execute"}) {
      if (std::string_view(when) == "after closing")
        SQLFreeStmt(t.st, SQL_CLOSE);
      else
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(t.st))) << c.sql << ": " << t.Diag();
      for (SQLUSMALLINT i = 1; i <= count; ++i)
        EXPECT_EQ(t.Described(i), t.Column(c.columns[i - 1])) << c.sql << " marker " << i << " " << when;
    }
    // One past the last marker must fail with 07009, invalid descriptor index, even though every
    // valid marker is still described.
    ParamShape beyond;
    EXPECT_EQ(SQLDescribeParam(t.st, static_cast<SQLUSMALLINT>(count + 1), &beyond.type, &beyond.size, &beyond.digits,
                               &beyond.nullable),
              SQL_ERROR);
    EXPECT_EQ(t.State(), "07009");
    // The cursor is closed and the parameters unbound, so the next case's prepare and bindings
    // start clean.
    SQLFreeStmt(t.st, SQL_CLOSE);
    SQLFreeStmt(t.st, SQL_RESET_PARAMS);
  }
}
TEST_F(DmDescribeParam, DescriptionsOutliveTheExecute) { DescriptionsOutliveTheExecute(*this); }
TEST_F(DmDescribeParamAnsi, DescriptionsOutliveTheExecute) { DescriptionsOutliveTheExecute(*this); }

// amount is NUMBER(15,4), so marker 1 reports size 15 with 4 digits. Marker 2 stands for id, which
// is NOT NULL, hence SQL_NO_NULLS.
TEST_F(DmParamAnsi, DescribeParamDescribesTheColumn) {
  Table("pm_desc", "id number(10) not null, amount number(15,4)");
  ASSERT_EQ(Prepare("update pm_desc set amount = ? where id = ?"), SQL_SUCCESS) << Diag();
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeParam(st, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << Diag();
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(digits, 4);
  ASSERT_EQ(SQLDescribeParam(st, 2, &type, &size, &digits, &nullable), SQL_SUCCESS) << Diag();
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
}

// Data at execution: the pieces of each asked-for value, by token.
struct Piece {
  SQLLEN len;  // SQL_NULL_DATA for a NULL piece
  // For a NULL piece the bytes are ignored.
  std::string bytes;
};
using Pieces = std::vector<std::vector<Piece>>;  // per token 1, 2, ...

// Answers the driver's requests (token n gets pieces[n-1]) until the
// statement runs; the tokens asked for in order.
std::vector<intptr_t> Serve(SQLHSTMT st, const Pieces &pieces, SQLRETURN *last) {
  // The tests bind small integers 1..5 as the parameter value pointers, and SQLParamData hands
  // that pointer back as the token, so token n selects pieces[n-1].
  std::vector<intptr_t> asked;
  SQLPOINTER token = nullptr;
  SQLRETURN rc;
  while ((rc = SQLParamData(st, &token)) == SQL_NEED_DATA) {
    const auto t = reinterpret_cast<intptr_t>(token);
    asked.push_back(t);
    // A token outside the pieces, or more than 16 requests, stops the loop. last then holds
    // SQL_NEED_DATA, and asked shows the token that caused the stop, so the comparison fails
    // instead of the loop running forever.
    if (t < 1 || static_cast<size_t>(t) > pieces.size() || asked.size() > 16) break;
    for (const Piece &p : pieces[static_cast<size_t>(t) - 1]) {
      // Each piece's result is an EXPECT, so a refused piece is reported and the dialogue goes on.
      SQLRETURN put = SQLPutData(st, const_cast<char *>(p.bytes.data()), p.len);
      EXPECT_EQ(put, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, st);
    }
  }
  *last = rc;
  return asked;
}

// The UTF-16 units' bytes in memory order, two per unit: u"x\U0001F600" is three units (x plus a
// surrogate pair), six bytes.
std::string U16(std::u16string_view s) { return std::string(reinterpret_cast<const char *>(s.data()), 2 * s.size()); }
// The length is the exact byte count, so embedded NULs pass through and "" gives a zero-length
// piece.
Piece Bytes(const std::string &b) { return {static_cast<SQLLEN>(b.size()), b}; }

// Character, wide and binary values in pieces into VARCHAR2, NVARCHAR2,
// CLOB and BLOB columns; a surrogate pair split between two pieces stays
// one character, and so does a UTF-16 unit split between its bytes (also
// inside a pair split so).
void PiecesIntoColumns(DmParam &t, SQLHSTMT st) {
  t.Table("pm_dae", "vc varchar2(40), nvc nvarchar2(20), rw raw(8), cl clob, bl blob");
  ASSERT_EQ(SQLPrepare(st, (SQLCHAR *)"insert into pm_dae values (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  // All five markers are data at execution; the vc, nvc, rw and bl markers use the length macro
  // with the values shown, and cl uses plain SQL_DATA_AT_EXEC.
  SQLLEN dae[5] = {SQL_LEN_DATA_AT_EXEC(7), SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(2), SQL_DATA_AT_EXEC,
                   SQL_LEN_DATA_AT_EXEC(4)};
  const SQLSMALLINT c[5] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_WCHAR, SQL_C_BINARY};
  const SQLSMALLINT q[5] = {SQL_VARCHAR, SQL_WVARCHAR, SQL_VARBINARY, SQL_WLONGVARCHAR, SQL_LONGVARBINARY};
  // The value pointer is the token i + 1, never dereferenced, which Serve maps to pieces[i].
  for (SQLUSMALLINT i = 0; i < 5; ++i)
    ASSERT_EQ(SQLBindParameter(st, i + 1, SQL_PARAM_INPUT, c[i], q[i], 40, 0, reinterpret_cast<SQLPOINTER>(i + 1), 0,
                               &dae[i]),
              SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  // The nvc pieces split the surrogate pair between its high and low units. The cl pieces cut "hé"
  // at byte 3, inside é's unit, and "l😀lo" at byte 5, inside the low unit of the pair (bytes 4 and
  // 5).
  const Pieces pieces = {
      {Bytes("abc"), Bytes(""), Bytes("defg")},
      {Bytes(U16(u"x\U0001F600").substr(0, 4)), Bytes(U16(u"\U0001F600").substr(2)), Bytes(U16(u"y"))},
      {Bytes("\xab"), Bytes("\xcd")},
      {Bytes(U16(u"h\u00e9").substr(0, 3)), Bytes(U16(u"h\u00e9").substr(3)), Bytes(U16(u"l\U0001F600lo").substr(0, 5)),
       Bytes(U16(u"l\U0001F600lo").substr(5))},
      {Bytes(std::string("\x00\x01", 2)), Bytes("\x02\xff")},
  };
  SQLRETURN last = 0;
  // The driver must ask for the markers in order, 1 to 5, once each.
  EXPECT_EQ(Serve(st, pieces, &last), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(last, SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  EXPECT_EQ(t.Query("select vc, nvc, rw, cl, bl from pm_dae"),
            (Rows{{"abcdefg", "x\xF0\x9F\x98\x80y", "ABCD", "h\xC3\xA9l\xF0\x9F\x98\x80lo", "000102FF"}}));
}

// Three rows ask three times, row by row; a NULL piece gives NULL; the
// parameters processed follow the row asked for. SQLParamData hands back
// the address of the row's element, as the application laid its array out
// (the bind offset added, row-wise or column-wise), and the application
// sends the value it finds there; a token bound with no buffer length
// comes back the same for every row.
void ThreeRows(DmParam &t, SQLHSTMT st) {
  // One table is reused for all three layouts, cleared at the start of each.
  t.Table("pm_dae3", "id number(5), s varchar2(20)");
  struct Row {
    SQLINTEGER id;
    char s[12];
    SQLLEN len;
  };
  // kToken binds marker 2 with the pointer value 1 and buffer length 0; kColumnWise uses texts
  // with a 12-byte stride; kRowWise uses rows with a stride of sizeof(Row) plus a bind offset.
  enum Layout { kToken, kColumnWise, kRowWise };
  for (Layout layout : {kToken, kColumnWise, kRowWise}) {
    SCOPED_TRACE(layout);
    t.Run("delete from pm_dae3");
    ASSERT_EQ(SQLPrepare(st, (SQLCHAR *)"insert into pm_dae3 values (?, ?)", SQL_NTS), SQL_SUCCESS);
    // Row-wise: one row ahead of the rows bound, reached by the bind offset.
    Row rows[4] = {{9, "", 0}, {1, "one", 0}, {2, "", 0}, {3, "three", 0}};
    SQLINTEGER ids[3] = {1, 2, 3};
    char texts[3][12] = {"one", "", "three"};
    SQLLEN lens[3];
    // Every row's marker 2 is data at execution, so each of the three rows asks once. Marker 1 has
    // no indicator, so the ids are read straight from their buffers.
    for (Row &r : rows) r.len = SQL_LEN_DATA_AT_EXEC(0);
    for (SQLLEN &l : lens) l = SQL_LEN_DATA_AT_EXEC(0);
    SQLULEN processed = 0;
    // Only the row-wise layout moves the addresses; the other two layouts set the same pointer
    // with an offset of 0.
    SQLLEN offset = layout == kRowWise ? static_cast<SQLLEN>(sizeof(Row)) : 0;
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    // The statement is reused across layouts, so the bind type is set on every pass, back to
    // column-wise for the first two layouts.
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE,
                   reinterpret_cast<SQLPOINTER>(layout == kRowWise ? sizeof(Row) : SQL_PARAM_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    if (layout == kRowWise) {
      ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, rows[0].s, sizeof rows[0].s,
                                 &rows[0].len),
                SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
      SQLPOINTER data = layout == kToken ? reinterpret_cast<SQLPOINTER>(1) : texts;
      ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, data,
                                 layout == kToken ? 0 : sizeof texts[0], lens),
                SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
    const char *values[3] = {"one", nullptr, "three"};
    SQLPOINTER token = nullptr;
    for (SQLULEN row = 0; row < 3; ++row) {
      ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA) << row;
      // The expected token is row 0's address plus the offset plus row times the stride: rows[row
      // + 1].s when row-wise, texts[row] when column-wise, and always 1 for kToken.
      const void *want = layout == kToken ? reinterpret_cast<SQLPOINTER>(1)
                         : layout == kRowWise ? static_cast<const void *>(rows[row + 1].s)
                                              : static_cast<const void *>(texts[row]);
      EXPECT_EQ(token, want) << row;
      // While a row's value is asked for, the processed count already includes that row: 1, then
      // 2, then 3.
      EXPECT_EQ(processed, row + 1);
      // The value sent is the one found by the address given, where there is one.
      const char *value = layout == kToken || token != want ? values[row] : static_cast<const char *>(token);
      if (value && *value)
        EXPECT_EQ(SQLPutData(st, const_cast<char *>(value), SQL_NTS), SQL_SUCCESS);
      else
        EXPECT_EQ(SQLPutData(st, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, st);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(t.Query("select id, s from pm_dae3 order by id"),
              (Rows{{"1", "one"}, {"2", "<NULL>"}, {"3", "three"}}));
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // The bind offset pointer is cleared before the local offset goes out of scope at the end of
    // this pass.
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0);
  }
}

// Both functions are claimed. Out of the dialogue SQLParamData is out of
// sequence; a second piece of a fixed-length value (HY019) or
// SQL_DEFAULT_PARAM (HYC00) ends it, and so does SQLCancel in the middle;
// nothing runs; the statement runs normally afterwards.
void SequenceAndCancel(DmParam &t, SQLHSTMT st) {
  // With a single function id, SQLGetFunctions writes SQL_TRUE or SQL_FALSE into claimed.
  for (SQLUSMALLINT f : {SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA}) {
    SQLUSMALLINT claimed = SQL_FALSE;
    EXPECT_EQ(SQLGetFunctions(t.dbc, f, &claimed), SQL_SUCCESS);
    EXPECT_EQ(claimed, SQL_TRUE) << f;
  }
  t.Table("pm_daec", "n number(5), s varchar2(20)");
  SQLPOINTER token = nullptr;
  // Before any execute there is no dialogue, so SQLParamData returns function sequence error
  // HY010.
  EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
  EXPECT_EQ(t.State(), "HY010");
  ASSERT_EQ(SQLPrepare(st, (SQLCHAR *)"insert into pm_daec values (?, ?)", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER n = 5;
  char s[] = "whole";
  // Both markers are data at execution. The token returned for marker 1 is &n, its bound buffer,
  // and for marker 2 it is s.
  SQLLEN nLen = SQL_LEN_DATA_AT_EXEC(0), sLen = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, &nLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s, 0, &sLen), SQL_SUCCESS);

  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &n);
  // Under ODBC the length of a fixed-length C type is ignored, so this put sends all of n. A
  // second put to the same marker is HY019, and the dialogue is over.
  EXPECT_EQ(SQLPutData(st, &n, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(st, &n, 0), SQL_ERROR);
  EXPECT_EQ(t.State(), "HY019");
  EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
  EXPECT_EQ(t.State(), "HY010");

  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  // SQL_DEFAULT_PARAM sent through SQLPutData is HYC00, and that also ends the dialogue.
  EXPECT_EQ(SQLPutData(st, &n, SQL_DEFAULT_PARAM), SQL_ERROR);
  EXPECT_EQ(t.State(), "HYC00");
  EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
  EXPECT_EQ(t.State(), "HY010");

  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(st, &n, 0), SQL_SUCCESS);
  // Cancelling midway ends the dialogue; the count of 0 below shows the insert never ran.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st)));
  EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
  EXPECT_EQ(t.State(), "HY010");
  EXPECT_EQ(t.One("select count(*) from pm_daec"), "0");

  // The complete dialogue: n's one piece, then s as a NUL-terminated string, then SQLParamData
  // runs the insert.
  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(st, &n, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, s);
  EXPECT_EQ(SQLPutData(st, s, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, st);
  EXPECT_EQ(t.Query("select n, s from pm_daec"), (Rows{{"5", "whole"}}));
}

// Hexadecimal text for a binary column in pieces, narrow or wide (a digit
// in each UTF-16 unit): a byte may be split between pieces; a character
// that is no digit, half a unit, or an odd number of digits in all, is
// 22018 and nothing runs.
void HexPieces(DmParam &t, SQLHSTMT st) {
  // RAW(8) takes the decoded bytes; the stored column comes back as upper-case hex.
  t.Table("pm_daeh", "rw raw(8)");
  ASSERT_EQ(SQLPrepare(st, (SQLCHAR *)"insert into pm_daeh values (?)", SQL_NTS), SQL_SUCCESS);
  SQLLEN len = SQL_LEN_DATA_AT_EXEC(0);
  struct Case {
    std::vector<std::string> pieces;
    const char *putState;    // of the last piece; "" when accepted
    const char *finalState;  // of the final SQLParamData; "" when it ran
    const char *stored;
  } cases[] = {
      {{"4", "14", "", "22a"}, "", "", "41422A"},
      {{"41", "4G"}, "22018", "", ""},
      {{"414"}, "", "22018", ""},
      {{"4", "1", "4"}, "", "22018", ""},
  };
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(cType);
    // The marker is bound once per C type: token 1, data at execution, column size 8.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, cType, SQL_VARBINARY, 8, 0, reinterpret_cast<SQLPOINTER>(1), 0,
                               &len),
              SQL_SUCCESS);
    for (const Case &c : cases) {
      t.Run("delete from pm_daeh");
      ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
      SQLRETURN put = SQL_SUCCESS;
      for (const std::string &narrow : c.pieces) {
        std::string piece = narrow;
        // Each narrow character becomes one UTF-16 unit, so the piece "4G" is four bytes.
        if (cType == SQL_C_WCHAR) piece = U16(std::u16string(narrow.begin(), narrow.end()));
        // Only the last put's result is kept. In the "4G" case the error comes on that last piece;
        // in every other case all puts must succeed.
        put = SQLPutData(st, piece.data(), SQLLEN(piece.size()));
      }
      // "4"+"14"+""+"22a" is six digits, stored as 41422A with the digit pair 41 split between
      // pieces. "414" and "4"+"1"+"4" are three digits each, an odd count, refused only at the
      // final SQLParamData.
      EXPECT_EQ(put, *c.putState ? SQL_ERROR : SQL_SUCCESS) << c.pieces[0];
      if (*c.putState) {
        EXPECT_EQ(t.State(), c.putState);
        // A refused piece leaves the dialogue open, so SQLCancel ends it before the next case's
        // execute.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st)));
      } else {
        const SQLRETURN last = SQLParamData(st, &token);
        EXPECT_EQ(last, *c.finalState ? SQL_ERROR : SQL_SUCCESS) << c.pieces[0] << harness::DmDiagText(SQL_HANDLE_STMT, st);
        if (*c.finalState) {
          EXPECT_EQ(t.State(), c.finalState);
        }
      }
      // An empty Rows means nothing was inserted.
      EXPECT_EQ(t.Query("select rw from pm_daeh"), *c.stored ? Rows{{c.stored}} : Rows{}) << c.pieces[0];
    }
  }
  // Half a UTF-16 unit is no digit.
  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(st, const_cast<char *>("4"), 1), SQL_ERROR);
  EXPECT_EQ(t.State(), "22018");
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st)));
}

// Date/time text in pieces is converted once whole, as if bound: an
// escape clause or plain text, split anywhere; text that is no date, time
// or timestamp in form is an invalid character value and nothing runs.
void DateTimePieces(DmParam &t, SQLHSTMT st) {
  t.Table("pm_daed", "d date, ts timestamp");
  ASSERT_EQ(SQLPrepare(st, (SQLCHAR *)"insert into pm_daed values (?, ?)", SQL_NTS), SQL_SUCCESS);
  // Both markers are data at execution with token 1 for the date and 2 for the timestamp.
  SQLLEN lens[2] = {SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0)};
  struct Case {
    SQLSMALLINT tsC;  // C type of the timestamp
    Pieces pieces;
    const char *finalState;
    Rows stored;
  } cases[] = {
      {SQL_C_CHAR,
       {{Bytes("{d '2001"), Bytes("-02-03'}")}, {Bytes("2001-02-03 0"), Bytes("4:05:06")}},
       "",
       {{"2001-02-03 00:00:00", "2001-02-03 04:05:06.000000"}}},
      {SQL_C_WCHAR,
       {{Bytes("2002-03-04")}, {Bytes(U16(u"{ts '2002-03-04 05:")), Bytes(U16(u"06:07'}"))}},
       "",
       {{"2002-03-04 00:00:00", "2002-03-04 05:06:07.000000"}}},
      {SQL_C_CHAR, {{Bytes("2001-02-03")}, {Bytes("not a"), Bytes(" date")}}, "22018", {}},
      {SQL_C_CHAR, {{Bytes("2001-02-03")}, {Bytes("{ts '2001-02-0"), Bytes("3 04:05'}")}}, "22018", {}},
      {SQL_C_CHAR, {{Bytes("2001-02-03")}, {Bytes("2001-02")}}, "22018", {}},
      {SQL_C_WCHAR, {{Bytes("2001-02-03")}, {Bytes(U16(u"2001-02-03 04:05:06.5 x"))}}, "22018", {}},
  };
  for (const Case &c : cases) {
    t.Run("delete from pm_daed");
    // Rebound for every case because marker 2's C type changes from case to case. The date is
    // always narrow text, even in the cases whose timestamp is wide.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &lens[0]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.tsC, SQL_TYPE_TIMESTAMP, 29, 9,
                               reinterpret_cast<SQLPOINTER>(2), 0, &lens[1]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << harness::DmDiagText(SQL_HANDLE_STMT, st);
    SQLRETURN last = 0;
    // Both markers are asked for even in the failing cases; the text is judged only once complete,
    // so the error comes at the final SQLParamData.
    EXPECT_EQ(Serve(st, c.pieces, &last), (std::vector<intptr_t>{1, 2}));
    // The failing cases are: "not a date"; an escape whose timestamp has no seconds; "2001-02", a
    // date cut short; and a valid timestamp followed by " x".
    EXPECT_EQ(last, *c.finalState ? SQL_ERROR : SQL_SUCCESS) << harness::DmDiagText(SQL_HANDLE_STMT, st);
    if (*c.finalState) {
      EXPECT_EQ(t.State(), c.finalState);
    }
    EXPECT_EQ(t.Query("select d, ts from pm_daed"), c.stored) << c.tsC;
  }
}

TEST_F(DmParam, DataAtExecutionPiecesIntoColumns) { PiecesIntoColumns(*this, st); }
TEST_F(DmParam, DataAtExecutionForThreeRows) { ThreeRows(*this, st); }
TEST_F(DmParam, DataAtExecutionSequenceAndCancel) { SequenceAndCancel(*this, st); }
TEST_F(DmParam, DataAtExecutionHexadecimalPieces) { HexPieces(*this, st); }
TEST_F(DmParam, DataAtExecutionDateTimePieces) { DateTimePieces(*this, st); }

// The ANSI driver: character, numeric and date values and an array.
TEST_F(DmParamAnsi, CharacterNumbersDatesAndAnArray) {
  Table("pm_ansi", "id number(5), s varchar2(20), d date");
  ASSERT_EQ(Prepare("insert into pm_ansi values (?, ?, ?)"), SQL_SUCCESS) << Diag();
  SQLINTEGER ids[3] = {1, 2, 3};
  // "{d 'x'" goes to a VARCHAR2 column and must come back unchanged; only the date marker's text
  // is taken as an escape.
  char names[3][8] = {"a", "{d 'x'", "c"};
  // Escapes in two rows of the array and a NULL in the third.
  char dates[3][20] = {"{d '2001-02-03'}", "{d '2002-03-04'}", ""};
  // Row 3 is NULL through its indicator, while its buffer is an empty string.
  SQLLEN dateLen[3] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA};
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
  // The arrays are column-wise with strides of 8 bytes for names and 20 for dates, matching the
  // buffer lengths passed; the null indicator on names makes each element NUL-terminated.
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nullptr);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, dates, 20, dateLen);
  ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diag();
  EXPECT_EQ(Query("select id, s, d from pm_ansi order by id"),
            (Rows{{"1", "a", "2001-02-03 00:00:00"}, {"2", "{d 'x'", "2002-03-04 00:00:00"}, {"3", "c", "<NULL>"}}));
}

// The ANSI driver's agent has no wide value types: wide text reaches it
// narrowed (as UTF-8), as pyodbc sends every Python string.
TEST_F(DmParamAnsi, WideTextIsNarrowedForTheAgent) {
  Table("pm_ansi_w", "s varchar2(20)");
  ASSERT_EQ(Prepare("insert into pm_ansi_w values (?)"), SQL_SUCCESS) << Diag();
  // Each row has an 8-unit slot, so the stride sizeof wide[0] is 16 bytes. The euro sign is one
  // unit and reads back as UTF-8 E2 82 AC.
  char16_t wide[2][8] = {u"h\u00e9llo", u"\u20ac"};
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, wide, sizeof wide[0], nullptr);
  ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diag();
  EXPECT_EQ(Query("select s from pm_ansi_w order by s"), (Rows{{"h\xC3\xA9llo"}, {"\xE2\x82\xAC"}}));
}

// The same data-at-execution bodies run through the ANSI driver.
TEST_F(DmParamAnsi, DataAtExecutionPiecesIntoColumns) { PiecesIntoColumns(*this, st); }
TEST_F(DmParamAnsi, DataAtExecutionForThreeRows) { ThreeRows(*this, st); }
TEST_F(DmParamAnsi, DataAtExecutionSequenceAndCancel) { SequenceAndCancel(*this, st); }
TEST_F(DmParamAnsi, DataAtExecutionHexadecimalPieces) { HexPieces(*this, st); }
TEST_F(DmParamAnsi, DataAtExecutionDateTimePieces) { DateTimePieces(*this, st); }

// Wide text narrowed for the ANSI driver's agent that ends with the first
// half of a surrogate pair is refused rather than cut.
TEST_F(DmParamAnsi, DataAtExecutionWideTextEndingInHalfAPair) {
  Table("pm_daes", "s varchar2(20)");
  ASSERT_EQ(Prepare("insert into pm_daes values (?)"), SQL_SUCCESS);
  SQLLEN len = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, reinterpret_cast<SQLPOINTER>(1),
                             0, &len),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << Diag();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
  // 'a' followed by a high surrogate with nothing after it, four bytes without the terminator.
  char16_t half[] = u"a\xD83D";
  // The piece itself is accepted; the refusal comes at the final SQLParamData, and the count of 0
  // shows the insert never ran.
  EXPECT_EQ(SQLPutData(st, half, 4), SQL_SUCCESS) << Diag();
  EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
  EXPECT_EQ(State(), "22018");
  EXPECT_EQ(One("select count(*) from pm_daes"), "0");
}

}  // namespace
