#pragma once
// Application values on their way to the agent: which Dataset value type and
// cell width an ODBC C type travels as, and the conversions applied to the
// values on the way (date/time escape clauses written as text, numeric
// structs, GUIDs). Used by the parameter builders of the execute path and by
// every other builder of value Datasets (data at execution, SetPos, bulk
// operations), so that all of them send a C type the same way.
//
// NUMERIC: an SQL_NUMERIC_STRUCT travels as its exact decimal text (value
// type 1, width kNumericTextWidth, written with NumericToText), never as a
// double: a value with more significant digits than a double holds would
// otherwise reach the database altered. NumericToDouble stays for callers
// that need the value as a number.
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct DatasetCol;
struct Conn;

// An agent without wide value types: a W connection whose agent has no wide
// mode, and every connection of the ANSI driver, whose agent has none. Wide
// values and types reach it narrowed instead of being refused.
bool NarrowAgent(const Conn *conn);

// Reading bound application buffers, shared by every builder above.
// A buffer address moved by a byte count (binding offset, row stride); no buffer stays none.
template <class T, class N>
T *AppBufferAt(T *p, N bytes) {
  return p ? reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes)) : nullptr;
}
// A length or indicator, which the application's row-wise layout may leave unaligned.
inline int64_t LoadAppLength(const int64_t *p) {
  int64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
// The length marks a value sent later with SQLPutData.
inline bool IsDataAtExecLength(int64_t length) {
  return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}
// SQL types of binary data.
inline bool IsBinarySqlType(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
// SQL types of dates, times and timestamps (ODBC 2 and 3 codes).
inline bool IsDateTimeSqlType(int16_t t) {
  return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
         t == SQL_TYPE_TIMESTAMP;
}
// C types whose values have a length of their own rather than the type's size.
inline bool IsVariableCType(int16_t cType) {
  return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
}
// Bytes of text before its terminator: whole UTF-16 units (two bytes
// each) for SQL_C_WCHAR, else bytes before the NUL; never more than limit
// bytes when limit is not 0 (a value within its element of an array).
int64_t AppTextBytes(const void *text, int16_t cType, uint64_t limit);
// Whether the text of len bytes (whole UTF-16 units for SQL_C_WCHAR) holds
// a NUL with more text after it: such a value is more than a fixed text
// element, which ends at its first NUL, can carry. NULs with nothing but
// NULs after them are a buffer's padding: the text ends at the first.
bool AppTextHasNul(const void *text, int16_t cType, int64_t len);
// Bytes of a piece sent with SQL_NTS.
inline int64_t NtsPieceBytes(int16_t cType, const void *data) { return AppTextBytes(data, cType, 0); }

// One cell of an array the application bound: its length and indicator
// values (as the pointers give them) and the value's address. Row r lies
// at offset + r * valueStride from the data pointer; its length and
// indicator at offset + r * lengthStride from theirs.
struct AppArrayCell {
  bool hasLength, hasIndicator;
  int64_t length, indicator;
  const unsigned char *value;
};
inline AppArrayCell AppCellAt(const void *data, const int64_t *lengthPtr, const int64_t *indicatorPtr,
                              int64_t offset, int64_t valueStride, int64_t lengthStride, uint64_t row) {
  const auto r = static_cast<int64_t>(row);
  AppArrayCell c{lengthPtr != nullptr, indicatorPtr != nullptr, 0, 0, nullptr};
  if (lengthPtr) c.length = LoadAppLength(AppBufferAt(lengthPtr, offset + r * lengthStride));
  if (indicatorPtr) c.indicator = LoadAppLength(AppBufferAt(indicatorPtr, offset + r * lengthStride));
  c.value = static_cast<const unsigned char *>(AppBufferAt(data, offset + r * valueStride));
  return c;
}

// The arguments of one SQLPutData piece: 0, S1C00 for SQL_DEFAULT_PARAM,
// S1009 for no data with a length or a negative length no piece has.
int32_t PieceArgsCheck(const void *data, int64_t length);

// Data at execution collected by the driver: appends one SQLPutData piece
// to a cell's buffer (*buf, *held bytes; held SQL_NULL_DATA once a NULL
// piece came). SQL_NULL_DATA drops what came before and makes the value
// NULL; a value of fixed length (not CHAR, WCHAR or BINARY) comes in one
// piece of fixedSize bytes. 0 or a code (S1009 bad length, S1019 second
// piece of a fixed value, S1001 with the earlier pieces kept, S1C00
// SQL_DEFAULT_PARAM).
int32_t DaeAppendPiece(void **buf, int64_t *held, int16_t cType, int64_t fixedSize, const void *data,
                       int64_t length);

// Data at execution collected by the agent: one SQLPutData piece as it
// goes to the agent.
struct AppPiece {
  int32_t type = 0;       // ValueType
  int16_t indicator = 0;  // 0, or -1 for a NULL piece
  int64_t length = 0;     // bytes of the application's piece
  void *buf = nullptr;    // the piece's value (malloc'd; none for NULL or empty)
  int32_t size = 0;       // bytes at buf
};
// The piece's length and indicator; *pieces counts the cell's pieces (a
// value of fixed length comes in one). 0, S1019 or S1090. A NULL piece
// clears a held high surrogate.
int32_t AppPieceLength(int16_t cType, const void *data, int64_t length, uint16_t *pieces, uint16_t *held,
                       AppPiece *piece);
// The piece's value in the form its C type travels in (CTypeToValueType):
// text and bytes as given; numeric structs, GUIDs and big integers as
// their text; other fixed types fixedSize bytes as they stand (width 0 C
// types). 0 or S1001.
int32_t AppPieceValue(int16_t cType, uint32_t fixedSize, const void *data, AppPiece *piece);
// A wide piece for an agent without wide mode: narrowed (NarrowPiece), or
// announced as narrow text when it has no bytes. 0 or S1001.
int32_t AppPieceNarrow(bool narrowAgent, uint16_t *held, AppPiece *piece, uint16_t *odd = nullptr);

// UTF-16 piece to UTF-8 for an agent without wide mode. A high surrogate at
// the end waits for the next piece in *held (0 none), so that a pair split
// between pieces still becomes one character; with odd, so does the first
// byte of a unit split between pieces (0x100 | the byte; 0 none), else it
// is dropped. 0 or S1001.
int NarrowPiece(void **buf, int32_t *len, int32_t *valueType, uint16_t *held, uint16_t *odd = nullptr);

// Cell width of a NUMERIC value's text: sign, 39 digits of the 128-bit value,
// a point and up to 128 zeros that a scale of -128 adds, and room to spare.
constexpr uint32_t kNumericTextWidth = 170;
// Cell width of SBIGINT and UBIGINT values as decimal text.
constexpr uint32_t kBigintTextWidth = 32;
// Cell width of a GUID as text (no terminator).
constexpr uint32_t kGuidTextWidth = 36;

// The value type (ValueType) a C type travels as; *width (when given)
// receives the fixed width of the cell in bytes, 0 for variable-length data.
// SQL_C_DEFAULT, interval and unknown codes travel as character data.
int32_t CTypeToValueType(int16_t cType, uint32_t *width);

// A date, time or timestamp escape clause parsed from text.
struct EscapeValue {
  int32_t kind;  // 0 not an escape this SQL type takes; else VT_DATE, VT_TIME, VT_TIMESTAMP
  SQL_DATE_STRUCT date;
  SQL_TIME_STRUCT time;
  SQL_TIMESTAMP_STRUCT timestamp;
};

// Parses the escape clause at text (len bytes, beginning with its opening
// brace) for a parameter of the SQL type. kind is the structure the SQL type
// takes (DATE 9/91, TIME 10/92, TIMESTAMP 11/93; with SQL type 0 the
// escape's letter decides), filled from the fields the escape has: a time
// escape for a DATE parameter gives the date 0-0-0. kind is 0 for other SQL
// types and for text that is not a "d ", "t " or "ts " escape. Fractions are
// scaled to nanoseconds (".5" is 500000000); digits beyond the ninth are
// dropped. Reads at most the first 50 bytes.
EscapeValue ParseEscape(const char *text, size_t len, int16_t sqlType);
// The same for UTF-16 text of len bytes.
EscapeValue ParseEscapeW(const void *text, size_t len, int16_t sqlType);

// Writes the structure of an escape clause (len bytes of text) to dst, or
// copies the text unchanged (len bytes). The structure is written only when
// the escape is one the SQL type takes and len is at least the structure's
// size (6, or 16 for a timestamp); then col (when given) becomes a column of
// that value type and element size. Returns the value type written, or 0
// when the text was copied.
int32_t ParseDateTimeEscape(void *dst, const char *text, size_t len, DatasetCol *col, int16_t sqlType);
// The same for UTF-16 text; len in bytes, the copy is of the wide text.
int32_t ParseDateTimeEscapeW(void *dst, const void *text, size_t len, DatasetCol *col, int16_t sqlType);

// The escape's value as ISO text for a character column that also holds
// plain text: "YYYY-MM-DD", "HH:MM:SS" or "YYYY-MM-DD HH:MM:SS[.fraction]"
// (the fraction without trailing zeros). At most 40 bytes and a NUL are
// written; returns the text length, 0 when kind is 0.
size_t EscapeToText(const EscapeValue &v, char *out, size_t size);

// The value of a numeric struct as a double: the 16 little-endian value
// bytes divided by 10 to the power of the (signed) scale, negative for sign
// 0. The first len bytes (at most 8) of the double are copied to dst.
void NumericToDouble(void *dst, const SQL_NUMERIC_STRUCT *num, size_t len, DatasetCol *col);

// The exact decimal text of a numeric struct (scale from the struct; a
// negative scale appends zeros), without terminator, at most
// kNumericTextWidth - 1 bytes. Returns the length.
size_t NumericToText(char *dst, const SQL_NUMERIC_STRUCT *num);

// The 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper-case
// hexadecimal) of a GUID, without terminator.
void GUIDToChar(char *dst, const SQLGUID *guid);

// How one present application value is written into its Dataset cell.
enum AppFill : uint8_t {
  FILL_FIXED,          // the C type's bytes, the element's size
  FILL_CHAR,           // text as given
  FILL_CHAR_ESC,       // text; date/time escapes become ISO text
  FILL_WCHAR,
  FILL_WCHAR_ESC,
  FILL_ESC,            // escapes as date/time structures
  FILL_ESCW,
  FILL_HEX,            // hexadecimal text decoded into a fixed binary element
  FILL_HEX_PREFIX,     // hexadecimal text decoded after a 4-byte length
  FILL_BINARY,         // bytes after a 4-byte length
  FILL_LONG_BINARY,    // bytes in a buffer of their own (a long cell)
  FILL_NUMERIC,        // exact decimal text
  FILL_SBIGINT,        // decimal text as long as it is
  FILL_UBIGINT,
  FILL_SBIGINT_PADDED, // decimal text blank-padded to 31 characters and a NUL
  FILL_UBIGINT_PADDED,
  FILL_GUID,
  FILL_TIME_TEXT,      // a time of day as "hh:mm:ss"
  FILL_CHAR_LEN,       // text after a 4-byte length in bytes (it holds a NUL)
  FILL_WCHAR_LEN,      // UTF-16 after a 4-byte length in units (it holds a NUL)
  FILL_CHAR_ESC_LEN,   // FILL_CHAR_LEN; date/time escapes become ISO text
  FILL_WCHAR_ESC_LEN,
};

// Cell width of a time of day as text.
constexpr uint32_t kTimeTextWidth = 8;

// The escape clause of a present text value of C type CHAR or WCHAR (its
// first character an opening brace) read for the SQL type; kind 0 when it
// is none.
EscapeValue AppEscapeOf(int16_t cType, const unsigned char *value, int64_t len, int16_t sqlType);

// Writes one present value (len bytes at value, of C type cType, for a
// parameter of sqlType; 0 for a column) into the element e of size bytes
// of a column of value type `type`. *textLen (when given) receives the
// length of a big integer's unpadded text. 0 or a code (S1000 for a value
// its plan did not foresee, S1001, 22018 for a character that is no
// hexadecimal digit).
int FillAppValue(AppFill fill, int16_t cType, int16_t sqlType, int32_t type, unsigned char *e, uint32_t size,
                 const unsigned char *value, int64_t len, uint32_t *textLen);

// ---- Planning a column of application values ----------------------------------------
// Parameters and the row values of SetPos and bulk operations are planned by
// one planner: a column's value type, element size and filler follow from
// its C type, its SQL type and its values, by the rules below. Where the two
// builders send a C type differently, the difference is a rule of
// AppPlanRules, not a planner of their own.

// How a plan's element size follows from the values: not at all, from the
// longest value, or only by planning the column again.
enum AppSizeRule : uint8_t {
  SIZE_FIXED,   // the C type's
  SIZE_TEXT,    // text of the longest value (AppTextSize)
  SIZE_BINARY,  // the longest value after a 4-byte length
  SIZE_REPLAN,  // hexadecimal text and date/time text: the values decide more
};

// How one column of application values travels.
struct AppPlan {
  int32_t type;      // ValueType
  uint32_t size;     // element size
  AppFill fill;
  AppSizeRule rule;  // what sizes the column again for other values of the same bindings
};

// What sets the builders apart. Parameters go into the agent's parameter
// arrays, whose elements hold a value whole and are sized for the longest;
// row values go to the cursor layer, which keeps long bytes out of its rows
// and whose generic path writes a value back into a column of some room.
struct AppPlanRules {
  bool binaryInline;    // SQL_C_BINARY after a 4-byte length in its element; else a long cell of its own
  bool bigintPadded;    // big integers as text blank-padded to a fixed width; else as long as it is
  bool timeAsText;      // a time for a character SQL type as "hh:mm:ss"; else the structure
  bool hexForBinary;    // text (either C type) for a binary SQL type is hexadecimal to decode
  bool absentAsStruct;  // a date/time column without a present value is its SQL type's structure
  bool wholeUnits;      // wide text sized in whole UTF-16 units
  bool terminated;      // a text element has room for a terminator
  uint8_t textFloor;    // bytes a text element has at least besides a terminator's room
};

// Parameters, without and with the agent's parameter arrays (whose text
// elements carry their terminator).
constexpr AppPlanRules kParamPlanRules[2] = {
    {.binaryInline = true, .bigintPadded = false, .timeAsText = true, .hexForBinary = true, .absentAsStruct = true,
     .wholeUnits = true, .terminated = false, .textFloor = 0},
    {.binaryInline = true, .bigintPadded = false, .timeAsText = true, .hexForBinary = true, .absentAsStruct = true,
     .wholeUnits = true, .terminated = true, .textFloor = 0},
};
// Row values, on the generic path (whose text leaves room for the
// cursor's own writing back of a short value) and on the agent's.
constexpr AppPlanRules kRowPlanRules[2] = {
    {.binaryInline = false, .bigintPadded = true, .timeAsText = false, .hexForBinary = false,
     .absentAsStruct = false, .wholeUnits = false, .terminated = true, .textFloor = 16},
    {.binaryInline = false, .bigintPadded = true, .timeAsText = false, .hexForBinary = false,
     .absentAsStruct = false, .wholeUnits = false, .terminated = true, .textFloor = 0},
};

// The date/time escapes among a text column's present values.
struct AppEscapeCensus {
  int64_t escapes = 0, texts = 0;
  int32_t kind = 0;     // the first escape's
  bool uniform = true;  // every escape of that kind
  void Add(const EscapeValue &v) {
    if (v.kind == 0) {
      ++texts;
      return;
    }
    ++escapes;
    if (kind == 0) kind = v.kind;
    uniform = uniform && kind == v.kind;
  }
};

// The column to plan, as its builder reads it.
struct AppPlanColumn {
  int16_t cType;
  int16_t sqlType;   // the parameter's or column's (0 unknown)
  bool readEscapes;  // text is examined for date/time escapes
  bool array;        // more than one row: hexadecimal text carries its length
  int64_t longest;   // bytes of the longest present value of a C type sized by its values
  // Some present text value holds a NUL with text after it (AppTextHasNul):
  // the column's values carry their lengths, since a fixed text element
  // ends at its first NUL.
  bool nulInside = false;
  // The escapes among the present values, counted only when the text is
  // examined for them.
  AppEscapeCensus (*census)(const void *ctx);
  const void *ctx;
};

// Element size of text whose longest value has `longest` bytes, never
// beyond UINT32_MAX. Inline: a row of kept plans sizes its text by it.
inline uint32_t AppTextSize(const AppPlanRules &rules, bool wide, int64_t longest) {
  const int64_t unit = wide ? 2 : 1;
  if (wide && rules.wholeUnits) longest = (longest + 1) & ~int64_t{1};
  int64_t size = longest + (rules.terminated ? unit : 0);
  if (size < rules.textFloor + unit) size = rules.textFloor + unit;
  return size < int64_t{UINT32_MAX} ? static_cast<uint32_t>(size) : UINT32_MAX;
}

// Works out how the column travels.
void PlanAppColumn(const AppPlanRules &rules, const AppPlanColumn &col, AppPlan *plan);
