// The type catalogue, the type columns of catalog rows and the forced column
// types of catalog results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_ora8/o-catalog.h"
#include "variant.h"

namespace {

// Walks the type catalogue by calling db_TypeInfoNext with a cursor that starts at 0 and is
// advanced by the call, until it returns null. Each row is rendered as "typeName/sqlType" so that
// whole result lists can be compared at once. The first argument picks one SQL type, and 0 asks
// for every type, as the tests below use it.
std::vector<std::string> Served(int16_t type, int32_t odbc, int wide, int jet) {
  std::vector<std::string> out;
  uint32_t pos = 0;
  while (const TypeInfoRow *r = db_TypeInfoNext(&pos, type, odbc, wide, jet))
    out.push_back(std::string(r->typeName) + "/" + std::to_string(r->sqlType));
  return out;
}

TEST(TypeCatalogue, AllTypesInServingOrder) {
  // All fifteen narrow rows for ODBC 3, with no Unicode rows and no jet rows, in the exact order
  // db_TypeInfoNext serves them.
  const std::vector<std::string> narrow3 = {
      "BLOB/-4",  "LONG RAW/-4",   "RAW/-3",       "CLOB/-1",      "LONG/-1",     "CHAR/1",
      "NUMBER/3", "NUMBER(10)/4",  "FLOAT/6",      "BINARY_FLOAT/7", "BINARY_DOUBLE/8", "FLOAT/8",
      "VARCHAR2/12", "TIMESTAMP/93", "DATE/93"};
  EXPECT_EQ(Served(0, 3, 0, 0), narrow3);
  // ODBC 2 gets the old datetime codes before VARCHAR2.
  std::vector<std::string> two = Served(0, 2, 0, 0);
  // The size is asserted first so that the end() - 3 arithmetic below stays inside the vector.
  // ODBC 2 keeps the same fifteen rows; only the datetime codes change, to 11, and they move ahead
  // of VARCHAR2.
  ASSERT_EQ(two.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(two.end() - 3, two.end()),
            (std::vector<std::string>{"TIMESTAMP/11", "DATE/11", "VARCHAR2/12"}));
  // The wide rows come first, only in the Unicode build.
  std::vector<std::string> wide = Served(0, 3, 1, 0);
  // Asking for wide rows adds seven rows only when the build's variant is Unicode, so 15 + 7 = 22.
  // A narrow build serves the same fifteen rows as before.
  ASSERT_EQ(wide.size(), g_driverVariant.unicode ? 22u : 15u);
  if (g_driverVariant.unicode) {
    EXPECT_EQ(wide[0], "CLOB/-10");
  }
}

// Each case asks for one SQL type under ODBC 3. An empty list means the catalogue serves no row
// for that type. For example, type 4 is served as NUMBER(10) only when jet is set, and an unknown
// code such as 999 gives nothing.
TEST(TypeCatalogue, SingleTypes) {
  struct Case {
    int16_t type;
    int jet;
    std::vector<std::string> want;
  } cases[] = {
      {4, 0, {}},
      {4, 1, {"NUMBER(10)/4"}},
      {2, 0, {}},  // SQL_NUMERIC
      {5, 0, {}},  // SQL_SMALLINT
      {8, 0, {"BINARY_DOUBLE/8", "FLOAT/8"}},
      {93, 0, {"TIMESTAMP/93", "DATE/93"}},
      {-1, 0, {"CLOB/-1", "LONG/-1"}},
      {-9, 0, g_driverVariant.unicode ? std::vector<std::string>{"VARCHAR2/-9", "NVARCHAR2/-9"} : std::vector<std::string>{}},
      {999, 0, {}},
  };
  // The streamed type code labels whichever case fails.
  for (const Case &c : cases) EXPECT_EQ(Served(c.type, 3, 0, c.jet), c.want) << c.type;
}

TEST(TypeCatalogue, RowFieldsReadNullWhereTheCatalogueHasNone) {
  uint32_t pos = 0;
  // Type 12 under ODBC 3, with no wide or jet rows, yields VARCHAR2 as its first row.
  const TypeInfoRow *r = db_TypeInfoNext(&pos, 12, 3, 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->literalPrefix, "'");
  EXPECT_STREQ(r->createParams, "length");
  // Attributes that do not apply to a type read as kTypeInfoNull rather than as 0.
  EXPECT_EQ(r->unsignedAttribute, kTypeInfoNull);
  EXPECT_EQ(r->autoUniqueValue, kTypeInfoNull);
  EXPECT_STREQ(r->localTypeName, "VARCHAR2");
  // The cursor is reset here, because reusing it would continue the previous walk instead of
  // starting the NUMBER lookup from the top.
  pos = 0;
  r = db_TypeInfoNext(&pos, 3, 3, 0, 0);
  ASSERT_NE(r, nullptr);
  // NUMBER reports a decimal radix and a scale range of -84 to 127.
  EXPECT_EQ(r->minimumScale, -84);
  EXPECT_EQ(r->maximumScale, 127);
  EXPECT_EQ(r->numPrecRadix, 10);
}

// Collects every output of db_TypeNameToSqlType so that a whole case can be checked field by
// field.
struct Derived {
  int16_t type, dataType, sub;
  int32_t size, buffer;
};

// Seeds size with the precision and buffer with the length, because db_TypeNameToSqlType reads
// both pointers as inputs and overwrites them. The name is passed with an explicit length, so the
// call reads only that many bytes.
Derived Derive(const char *name, int32_t precision, int32_t length, int16_t scale, int32_t odbc = 3, int jet = 0,
               int wide = 0) {
  Derived d{};
  d.size = precision;
  d.buffer = length;
  db_TypeNameToSqlType(&d.type, name, static_cast<uint16_t>(std::strlen(name)), &d.size, &d.buffer, scale,
                       &d.dataType, &d.sub, odbc, jet, wide);
  return d;
}

TEST(TypeNames, OracleNamesGiveOdbcColumns) {
  struct Case {
    const char *name;
    int32_t precision, length;
    int16_t scale;
    int32_t odbc;
    int jet, wide;
    Derived want;
  } cases[] = {
      {"NUMBER", 4, 22, 0, 3, 0, 0, {5, 5, -1, 4, 2}},
      {"NUMBER", 2, 22, 0, 3, 0, 0, {-6, -6, -1, 2, 1}},
      {"NUMBER", 9, 22, 0, 3, 0, 0, {4, 4, -1, 9, 4}},
      {"NUMBER", 10, 22, 0, 3, 0, 0, {3, 3, -1, 10, 22}},
      {"NUMBER", 10, 22, 0, 3, 1, 0, {4, 4, -1, 10, 4}},
      {"NUMBER", 11, 22, 0, 3, 0, 0, {3, 3, -1, 11, 22}},
      {"NUMBER", 11, 22, 0, 3, 1, 0, {8, 8, -1, 15, 8}},
      {"NUMBER", 0, 22, 0, 3, 0, 0, {3, 3, -1, 38, 38}},
      {"NUMBER", 8, 22, 2, 3, 0, 0, {3, 3, -1, 8, 22}},
      {"FLOAT", 126, 22, 0, 3, 0, 0, {12, 12, -1, 38, 40}},
      {"FLOAT", 126, 22, 0, 3, 1, 0, {8, 8, -1, 15, 8}},
      {"FLOAT", 50, 22, 0, 3, 0, 0, {8, 8, -1, 15, 8}},
      // Its digits are narrow text in the Unicode build too, as described.
      {"FLOAT", 126, 22, 0, 3, 0, 1, {12, 12, -1, 38, 40}},
      {"DATE", 0, 7, 0, 3, 0, 0, {93, 9, 3, 19, 16}},
      {"DATE", 0, 7, 0, 2, 0, 0, {11, 9, 3, 19, 16}},
      {"TIMESTAMP(6)", 0, 11, 6, 3, 0, 0, {93, 9, 3, 26, 16}},
      {"TIMESTAMP(0)", 0, 11, 0, 3, 0, 0, {93, 9, 3, 19, 16}},
      {"TIMESTAMP", 0, 11, 0, 3, 0, 0, {93, 9, 3, 19, 16}},
      {"VARCHAR2", 0, 30, 0, 3, 0, 0, {12, 12, -1, 30, 30}},
      {"VARCHAR2", 0, 30, 0, 3, 0, 1, {-9, -9, -1, 30, 30}},
      {"CLOB", 0, 4000, 0, 3, 0, 1, {-10, -10, -1, 4000, 4000}},
      {"NCLOB", 0, 4000, 0, 3, 0, 0, {-1, -1, -1, 4000, 4000}},
      {"NCLOB", 0, 4000, 0, 3, 0, 1, {-10, -10, -1, 4000, 4000}},
      {"CHAR", 0, 1, 0, 3, 0, 1, {-8, -8, -1, 1, 1}},
      {"LONG", 0, 0, 0, 3, 0, 0, {-1, -1, -1, 2147483643, 2147483643}},
      {"RAW", 0, 16, 0, 3, 0, 0, {-3, -3, -1, 16, 16}},
      {"BINARY_DOUBLE", 0, 8, 0, 3, 0, 0, {8, 8, -1, 15, 8}},
      {"XMLTYPE", 0, 2000, 0, 3, 0, 0, {1, 1, -1, 2000, 2000}},
  };
  for (const Case &c : cases) {
    Derived d = Derive(c.name, c.precision, c.length, c.scale, c.odbc, c.jet, c.wide);
    SCOPED_TRACE(std::string(c.name) + " p" + std::to_string(c.precision) + " s" + std::to_string(c.scale) + " jet" +
                 std::to_string(c.jet) + " wide" + std::to_string(c.wide));
    EXPECT_EQ(d.type, c.want.type);
    EXPECT_EQ(d.dataType, c.want.dataType);
    EXPECT_EQ(d.sub, c.want.sub);
    EXPECT_EQ(d.size, c.want.size);
    EXPECT_EQ(d.buffer, c.want.buffer);
  }
  // A counted name is read to its length only.
  int16_t type = 0;
  int32_t size = 0, buffer = 7;
  // Only 4 of the 7 characters are read, so the call sees "DATE" and returns 93. Null dataType and
  // sub pointers are accepted here.
  db_TypeNameToSqlType(&type, "DATEXYZ", 4, &size, &buffer, 0, nullptr, nullptr, 3, 0, 0);
  EXPECT_EQ(type, 93);
}

}  // namespace
