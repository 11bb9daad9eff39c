// SQLDescribeCol, SQLColAttributes and SQLColAttribute.
#include "odbc/coldesc.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>

#include "odbc/colattr.h"
#include "odbc/data/services.h"
#include "odbc/dataset.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"
#include "util/utf.h"

namespace {

// The cursor layer's key-column attribute.
constexpr uint16_t kKeyColumnAttr = 1053;

// Clamps a 64-bit length into the 16-bit length fields: a negative value gives 0 and anything
// above INT16_MAX gives INT16_MAX, so 40000 is reported as 32767.
int16_t Len16(int64_t n) { return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n < 0 ? 0 : n); }

// A column description that StmtGetColDesc made for the bookmark column is
// the caller's; the others belong to the statement.
struct ColRef {
  // Null when StmtGetColDesc finds no such column; callers then return SQL_ERROR with the
  // statement's pending state left as StmtGetColDesc set it.
  ColDesc *desc = nullptr;
  // Decided before the lookup and only for column 0 with bookmarks on, so the destructor frees the
  // bookmark description and nothing else.
  bool owned = false;
  ColRef(Stmt *stmt, uint16_t column) {
    owned = column == 0 && stmt->cursor.useBookmarks;
    desc = StmtGetColDesc(stmt, column);
  }
  // Frees one description only when it belongs to this reference, which ties its lifetime to the
  // scope of the call using it.
  ~ColRef() {
    if (owned && desc) ColDescFree(desc, 1);
  }
  // Copying is deleted so that an owned description can never be freed twice.
  ColRef(const ColRef &) = delete;
  ColRef &operator=(const ColRef &) = delete;
};

// A text into the caller's buffer by the mode: "A" bytes (cut to bufLen - 1
// and a NUL), "W" UTF-16 into bufLen bytes; the full length (in bytes) out.
// A cut text gives 01004.
SQLRETURN OutText(Stmt *stmt, const char *text, void *buf, int64_t bufLen, int64_t *fullLen, char mode) {
  // A null text is written as the empty string, so the caller gets a length of 0 rather than an
  // error.
  if (!text) text = "";
  bool cut = false;
  if (mode == 'W') {
    uint32_t units = 0;
    // The UTF-16 converter takes a 32-bit byte count, so larger buffer lengths are capped at
    // INT32_MAX.
    const int32_t n = bufLen > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bufLen);
    // With no buffer the converter is given 0 bytes and only counts units; a truncation counts
    // only when there was a buffer to fill. The full length is in bytes, so "abc" reports 3 units
    // and 6 bytes.
    cut = utf8_to_utf16_bufb(text, static_cast<uint16_t *>(buf), buf ? n : 0, &units) != 0 && buf;
    if (fullLen) *fullLen = static_cast<int64_t>(units) * 2;
  } else {
    const size_t len = strlen(text);
    if (fullLen) *fullLen = static_cast<int64_t>(len);
    if (buf) {
      // The text fits only when the buffer holds its bytes plus the NUL: "NAME" (4 bytes) needs
      // bufLen 5 or more.
      if (bufLen > static_cast<int64_t>(len)) {
        memcpy(buf, text, len + 1);
      } else {
        cut = true;
        // A zero-length buffer receives nothing, yet the call still reports truncation.
        if (bufLen > 0) {
          // Starts at bufLen - 1 and steps back over UTF-8 continuation bytes (10xxxxxx). For "a"
          // followed by the two-byte "é" and bufLen 3: n = 2 lands on a continuation byte, so n
          // becomes 1 and only "a" is copied.
          size_t n = static_cast<size_t>(bufLen) - 1;
          // Whole characters only.
          while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
          memcpy(buf, text, n);
          static_cast<char *>(buf)[n] = '\0';
        }
      }
    }
  }
  if (!cut) return SQL_SUCCESS;
  // The warning is stored on the statement, where its diagnostics are later read.
  stmt->pending = E_01004;
  return SQL_SUCCESS_WITH_INFO;
}

// Same as OutText for the callers whose length out-parameter is 16-bit; the byte length is clamped
// by Len16.
SQLRETURN OutText16(Stmt *stmt, const char *text, void *buf, int16_t bufLen, int16_t *strLen, char mode) {
  int64_t full = 0;
  SQLRETURN rc = OutText(stmt, text, buf, bufLen, &full, mode);
  if (strLen) *strLen = Len16(full);
  return rc;
}

// Every numeric answer goes through here, so a null number pointer is ignored, not dereferenced.
void PutNumber(int64_t *number, int64_t v) {
  if (number) *number = v;
}

// A non-empty fullName wins; otherwise the plain name is used.
const char *NameOf(const ColDesc &d) { return d.fullName && *d.fullName ? d.fullName : d.name; }

// The extended attribute's integer, when the agent gave the attributes.
bool ExtendedInt(Stmt *stmt, uint16_t field, uint16_t column, int32_t *value) {
  // Extended attributes are consulted only when the connection has cn_describe2 set and the
  // statement holds a colAttrs set. Otherwise callers use their own fallback.
  if (!StmtConnLoad(stmt)->cn_describe2 || !stmt->colAttrs) return false;
  return ColAttrLookup(stmt->colAttrs, static_cast<int16_t>(field), static_cast<int16_t>(column), value, nullptr,
                       nullptr) != 0;
}

// A lookup that succeeds but yields a null text counts as a miss, so the caller's fallback
// applies.
bool ExtendedText(Stmt *stmt, uint16_t field, uint16_t column, const char **value) {
  if (!StmtConnLoad(stmt)->cn_describe2 || !stmt->colAttrs) return false;
  return ColAttrLookup(stmt->colAttrs, static_cast<int16_t>(field), static_cast<int16_t>(column), nullptr, value,
                       nullptr) != 0 &&
         *value != nullptr;
}

// The fallback when the agent gives no searchable attribute: character types are searchable, long
// character types LIKE-only, binary types unsearchable, and every other type all-except-LIKE.
int32_t Searchable(int32_t sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return SQL_SEARCHABLE;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_LIKE_ONLY;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_UNSEARCHABLE;
    default:
      return SQL_ALL_EXCEPT_LIKE;
  }
}

bool IsUnsigned(int32_t valueType) {
  return valueType == VT_BIT || valueType == VT_UTINYINT || valueType == VT_USHORT || valueType == VT_ULONG;
}

// Reads an IRD field through the descriptor operation; while that is not
// built, from the column's description.
SQLRETURN IrdField(Stmt *stmt, uint16_t column, int16_t field, void *value, int64_t bufLen, int64_t *len, char mode) {
  // A column that does not exist is 07009 here, not the descriptor's "no
  // such record".
  if (!ColRef(stmt, column).desc) return SQL_ERROR;
  // With no IRD built, the value comes straight from the column description.
  Desc *ird = stmt->ird;
  if (ird) {
    SQLRETURN rc = DescGetField(ird, static_cast<int16_t>(column), field, value, bufLen, len, mode);
    // Any non-error result, including a truncation warning, is passed back unchanged.
    if (rc != SQL_ERROR) return rc;
    // Only E_S1C00 from the descriptor falls back to the column description. Any other error is
    // copied to the statement so the caller reports it there.
    if (ird->pending != E_S1C00) {
      stmt->pending = ird->pending;
      return rc;
    }
    // Clears the descriptor's not-capable state so that it does not linger after the fallback
    // answers.
    ird->pending = 0;
  }
  return ColDescIrdField(stmt, column, field, value, bufLen, len, mode);
}

// ---- SQLColAttribute for the bookmark column -------------------------------------

SQLRETURN BookmarkAttribute(Stmt *stmt, uint16_t field, void *text, int16_t bufLen, int16_t *strLen, int64_t *number,
                            char mode) {
  // Fixed answers for the bookmark column: the type is SQL_CHAR, the octet length 8, the listed
  // numeric fields 0 and the listed text fields empty. The column description is never read.
  switch (field) {
    case SQL_DESC_TYPE:
      PutNumber(number, SQL_CHAR);
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      PutNumber(number, 8);
      return SQL_SUCCESS;
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_ROWVER:
    case SQL_DESC_COUNT:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_UNNAMED:
    case kKeyColumnAttr:
      PutNumber(number, 0);
      return SQL_SUCCESS;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
      // Only the text fields check the buffer length; a numeric field ignores bufLen.
      if (bufLen < 0) {
        stmt->pending = E_S1090;
        return SQL_ERROR;
      }
      return OutText16(stmt, "", text, bufLen, strLen, mode);
    default:
      // An identifier outside both lists is S1091, traced when tracing is on.
      if (TraceIsOn()) TraceODBC("SQLColAttribute - unknown field identifier");
      stmt->pending = E_S1091;
      return SQL_ERROR;
  }
}

// The Oracle type names of the agent's common column types; the agent's
// extended attributes give the name where it has one.
const char *OracleTypeName(const ColDesc &d) {
  // Maps the description's oraType code to a type name. For the codes with national variants,
  // sqlType picks between them. Any code not listed yields the empty string, not an error.
  switch (d.oraType) {
    case 1:
      return d.sqlType == SQL_WVARCHAR ? "NVARCHAR2" : "VARCHAR2";
    case 2:
      return "NUMBER";
    case 8:
      return "LONG";
    case 12:
      return "DATE";
    case 23:
      return "RAW";
    case 24:
      return "LONG RAW";
    case 96:
      return d.sqlType == SQL_WCHAR ? "NCHAR" : "CHAR";
    case 100:
      return "BINARY_FLOAT";
    case 101:
      return "BINARY_DOUBLE";
    case 11:
    case 104:
      return "ROWID";
    case 112:
      return d.sqlType == SQL_WLONGVARCHAR ? "NCLOB" : "CLOB";
    case 113:
      return "BLOB";
    case 180:
      return "TIMESTAMP";
    case 181:
      return "TIMESTAMP WITH TIME ZONE";
    case 231:
      return "TIMESTAMP WITH LOCAL TIME ZONE";
    default:
      return "";
  }
}

// Character types, narrow and wide, including the long variants.
bool IsCharType(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR;
}

// Both the ODBC 2 and ODBC 3 datetime codes.
bool IsDatetimeType(int32_t t) {
  return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
         t == SQL_TYPE_TIMESTAMP;
}

}  // namespace

// The byte length of a value in its default C type, chosen by SQL type. NUMERIC of size 10 gives
// 12 for sign and point, WCHAR of size 10 gives 20, any interval 28, and an unlisted type
// SQL_NO_TOTAL.
int64_t ColumnTransferLength(int32_t sqlType, uint32_t size) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return size;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return static_cast<int64_t>(size) + 2;
    case SQL_INTEGER:
    case SQL_REAL:
      return 4;
    case SQL_SMALLINT:
      return 2;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return 8;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      return 6;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
    case SQL_GUID:
      return 16;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return 2 * static_cast<int64_t>(size);
    case SQL_BIT:
    case SQL_TINYINT:
      return 1;
    case SQL_BIGINT:
      return 20;
    default:
      // The interval codes from SQL_INTERVAL_YEAR to SQL_INTERVAL_MINUTE_TO_SECOND are contiguous
      // in sqlext.h, so one range test covers them all.
      if (sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND) return 28;
      return SQL_NO_TOTAL;
  }
}

namespace {

// The bytes of a column's largest value in its default C type: a text
// sized in characters is described by what its characters take in the
// driver's encoding, not by their count.
int64_t TransferOctets(const ColDesc &d) {
  // A nonzero textOctets wins; zero means it is not known, and the length is derived from type and
  // size.
  return d.textOctets ? d.textOctets : ColumnTransferLength(d.sqlType, d.columnSize);
}

}  // namespace

// Numeric fields are computed into n and written by the common tail. Text fields return through
// OutText, taking the agent's extended text first and a local fallback otherwise.
SQLRETURN ColDescIrdField(Stmt *stmt, uint16_t column, int16_t field, void *value, int64_t bufLen,
                          int64_t *returnedLength, char mode) {
  ColRef ref(stmt, column);
  if (!ref.desc) return SQL_ERROR;
  const ColDesc &d = *ref.desc;
  int64_t n = 0;
  switch (field) {
    case SQL_DESC_TYPE:
      // The verbose type: any datetime code becomes SQL_DATETIME, any interval becomes
      // SQL_INTERVAL, and every other type keeps its own code.
      n = IsDatetimeType(d.sqlType) ? SQL_DATETIME
          : d.sqlType >= SQL_INTERVAL_YEAR && d.sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND ? SQL_INTERVAL
                                                                                          : d.sqlType;
      break;
    case SQL_DESC_PRECISION:
      // For datetime types the precision is the fractional-second digits, not the column size.
      n = IsDatetimeType(d.sqlType) ? d.decimalDigits : static_cast<int64_t>(d.columnSize);
      break;
    case SQL_DESC_SCALE:
      // Scale applies only to NUMERIC and DECIMAL; every other type gets 0.
      n = d.sqlType == SQL_NUMERIC || d.sqlType == SQL_DECIMAL ? d.decimalDigits : 0;
      break;
    case SQL_DESC_UNNAMED:
      // A column counts as unnamed only when both fullName and name are empty.
      n = *NameOf(d) ? SQL_NAMED : SQL_UNNAMED;
      break;
    case SQL_DESC_LENGTH:
      n = d.columnSize;
      break;
    case SQL_DESC_OCTET_LENGTH:
      n = TransferOctets(d);
      break;
    case SQL_DESC_NUM_PREC_RADIX:
      // Radix 2 for approximate numeric types, 10 for exact numeric types, and 0 for anything
      // else.
      n = d.sqlType == SQL_FLOAT || d.sqlType == SQL_REAL || d.sqlType == SQL_DOUBLE ? 2
          : d.sqlType == SQL_NUMERIC || d.sqlType == SQL_DECIMAL || d.sqlType == SQL_INTEGER ||
                  d.sqlType == SQL_SMALLINT || d.sqlType == SQL_TINYINT || d.sqlType == SQL_BIGINT
              ? 10
              : 0;
      break;
    default: {
      const char *text = nullptr;
      if (!ExtendedText(stmt, static_cast<uint16_t>(field), column, &text)) {
        switch (field) {
          case SQL_DESC_TYPE_NAME:
          case SQL_DESC_LOCAL_TYPE_NAME:
            text = OracleTypeName(d);
            break;
          case SQL_DESC_BASE_COLUMN_NAME:
            // Only a column of a known table has a known base column: an
            // alias or an expression is never one.
            text = d.table && *d.table ? NameOf(d) : "";
            break;
          case SQL_DESC_BASE_TABLE_NAME:
            text = d.table;
            break;
          case SQL_DESC_LITERAL_PREFIX:
          case SQL_DESC_LITERAL_SUFFIX:
            // Character and datetime literals are quoted; all other types get an empty prefix and
            // suffix.
            text = IsCharType(d.sqlType) || IsDatetimeType(d.sqlType) ? "'" : "";
            break;
          default:
            // Text fields without a fallback here are S1091 when the agent gave no value.
            stmt->pending = E_S1091;
            return SQL_ERROR;
        }
      }
      return OutText(stmt, text, value, bufLen, returnedLength, mode);
    }
  }
  // The width written follows bufLen: 2 stores a 16-bit value and 4 or more a 32-bit one. Any
  // other length, such as 0, 1 or 3, writes nothing.
  if (value) {
    if (bufLen == 2) {
      const int16_t v = static_cast<int16_t>(n);
      memcpy(value, &v, 2);
    } else if (bufLen >= 4) {
      const int32_t v = static_cast<int32_t>(n);
      memcpy(value, &v, 4);
    }
  }
  // The reported length is 2 only for a 2-byte buffer and 4 in every other case, even when nothing
  // was written.
  if (returnedLength) *returnedLength = bufLen == 2 ? 2 : 4;
  return SQL_SUCCESS;
}

// Serves the ODBC 2 field codes, and the ODBC 3 codes that odbc_ColAttribute forwards to it. A
// statement that is not STMT_PREPARED and a negative buffer length are rejected before anything
// else.
SQLRETURN ColAttributesCore(Stmt *stmt, uint16_t column, uint16_t field, void *text, int16_t bufLen, int16_t *strLen,
                            int64_t *number, char mode) {
  if (stmt->state != STMT_PREPARED) {
    stmt->pending = E_S1010;
    return SQL_ERROR;
  }
  if (bufLen < 0) {
    stmt->pending = E_S1090;
    return SQL_ERROR;
  }
  if (field == SQL_COLUMN_COUNT) {
    // The count SQLNumResultCols reports, so that the two always agree.
    int16_t count = 0;
    if (int code = StmtNumResultCols(stmt, &count); code != 0) {
      stmt->pending = code;
      return SQL_ERROR;
    }
    PutNumber(number, count);
    return SQL_SUCCESS;
  }
  // The column is resolved before the early return below, so a bad column number is reported even
  // when there is nowhere to put the answer.
  ColRef ref(stmt, column);
  if (!ref.desc) return SQL_ERROR;
  const ColDesc &d = *ref.desc;
  // Without a number pointer, the fields numbered below SQL_COLUMN_TYPE_NAME other than the name
  // succeed without writing anything.
  if (!number && field < SQL_COLUMN_TYPE_NAME && field != SQL_COLUMN_NAME) return SQL_SUCCESS;

  int32_t ext = 0;
  switch (field) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return OutText16(stmt, NameOf(d), text, bufLen, strLen, mode);
    case SQL_COLUMN_TYPE:
      PutNumber(number, d.sqlType);
      return SQL_SUCCESS;
    case SQL_COLUMN_LENGTH:
      PutNumber(number, TransferOctets(d));
      return SQL_SUCCESS;
    case SQL_COLUMN_PRECISION:
      PutNumber(number, d.columnSize);
      return SQL_SUCCESS;
    case SQL_COLUMN_SCALE:
      PutNumber(number, d.decimalDigits);
      return SQL_SUCCESS;
    case SQL_COLUMN_DISPLAY_SIZE:
      PutNumber(number, d.displaySize);
      return SQL_SUCCESS;
    case SQL_COLUMN_NULLABLE:
      // The nullability value is kept directly in the low bits of flags.
      PutNumber(number, d.flags & kColDescNullableMask);
      return SQL_SUCCESS;
    case SQL_COLUMN_UNSIGNED:
      PutNumber(number, IsUnsigned(d.valueType) ? SQL_TRUE : SQL_FALSE);
      return SQL_SUCCESS;
    case SQL_COLUMN_MONEY:
      PutNumber(number, 0);
      return SQL_SUCCESS;
    case SQL_COLUMN_UPDATABLE: {
      if (ExtendedInt(stmt, field, column, &ext)) {
        PutNumber(number, ext);
      } else {
        // The updatability in flags is stored plus one, with 0 meaning unknown. A stored 2 reports
        // 1, and a stored 0 reports SQL_ATTR_READWRITE_UNKNOWN.
        const uint32_t u = (d.flags & kColDescUpdatableMask) >> kColDescUpdatableShift;
        PutNumber(number, u != 0 ? u - 1 : SQL_ATTR_READWRITE_UNKNOWN);
      }
      return SQL_SUCCESS;
    }
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    case SQL_DESC_ROWVER:
    case kKeyColumnAttr:
      // These fields are 0 unless the agent's extended attributes give a value.
      PutNumber(number, ExtendedInt(stmt, field, column, &ext) ? ext : 0);
      return SQL_SUCCESS;
    case SQL_COLUMN_SEARCHABLE:
      PutNumber(number, ExtendedInt(stmt, field, column, &ext) ? ext : Searchable(d.sqlType));
      return SQL_SUCCESS;
    case SQL_COLUMN_TYPE_NAME: {
      int64_t len = 0;
      // The type name goes through the IRD path, so it matches what the descriptor reports; the
      // 64-bit length is clamped into strLen.
      SQLRETURN rc = IrdField(stmt, column, SQL_DESC_TYPE_NAME, text, bufLen, &len, mode);
      if (strLen) *strLen = Len16(len);
      return rc;
    }
    case SQL_COLUMN_TABLE_NAME:
      return OutText16(stmt, d.table, text, bufLen, strLen, mode);
    case SQL_COLUMN_OWNER_NAME:
      return OutText16(stmt, d.schema, text, bufLen, strLen, mode);
    case SQL_COLUMN_QUALIFIER_NAME:
      return OutText16(stmt, d.catalog, text, bufLen, strLen, mode);
    // Any other code reports 0 and succeeds rather than raising an error.
    default:
      PutNumber(number, 0);
      return SQL_SUCCESS;
  }
}

// Arguments are read by position from ApiArgs. The column name is always written as narrow text
// (mode 'A').
SQLRETURN odbc_DescribeCol(void *object, const ApiArgs &a) {
  auto *stmt = static_cast<Stmt *>(object);
  const uint16_t column = a.u16(0);
  char *name = a.ptr<char>(1);
  const int16_t bufLen = a.i16(2);
  auto *nameLen = a.ptr<int16_t>(3);
  auto *type = a.ptr<int16_t>(4);
  auto *size = a.ptr<SQLULEN>(5);
  auto *digits = a.ptr<int16_t>(6);
  auto *nullable = a.ptr<int16_t>(7);
  // A negative buffer length is rejected before the statement's state is looked at.
  if (bufLen < 0) {
    stmt->pending = E_S1090;
    return SQL_ERROR;
  }
  // Nothing to describe before a statement is prepared or executed.
  if (stmt->state != STMT_PREPARED && !(column == 0 && stmt->cursor.useBookmarks)) {
    stmt->pending = E_S1010;
    return SQL_ERROR;
  }
  // The bookmark column gets a fixed description in any statement state: SQL_CHAR, size 8, no
  // digits, never null, named "BOOKMARK".
  if (column == 0 && stmt->cursor.useBookmarks) {
    if (type) *type = SQL_CHAR;
    if (size) *size = 8;
    if (digits) *digits = 0;
    if (nullable) *nullable = SQL_NO_NULLS;
    return OutText16(stmt, "BOOKMARK", name, bufLen, nameLen, 'A');
  }
  ColRef ref(stmt, column);
  if (!ref.desc) return SQL_ERROR;
  const ColDesc &d = *ref.desc;
  // The SQL type code is narrowed to 16 bits for the caller.
  if (type) *type = static_cast<int16_t>(d.sqlType);
  if (size) *size = d.columnSize;
  if (digits) *digits = d.decimalDigits;
  if (nullable) *nullable = static_cast<int16_t>(d.flags & kColDescNullableMask);
  return OutText16(stmt, NameOf(d), name, bufLen, nameLen, 'A');
}

// Passes the ODBC 2 arguments straight through; all checks happen in ColAttributesCore.
SQLRETURN odbc_ColAttributes(void *object, const ApiArgs &a) {
  return ColAttributesCore(static_cast<Stmt *>(object), a.u16(0), a.u16(1), a.ptr(2), a.i16(3), a.ptr<int16_t>(4),
                           a.ptr<int64_t>(5), a.mode(6));
}

SQLRETURN odbc_ColAttribute(void *object, const ApiArgs &a) {
  auto *stmt = static_cast<Stmt *>(object);
  const uint16_t column = a.u16(0);
  const uint16_t field = a.u16(1);
  void *text = a.ptr(2);
  const int16_t bufLen = a.i16(3);
  auto *strLen = a.ptr<int16_t>(4);
  auto *number = a.ptr<int64_t>(5);
  const char mode = a.mode(6);

  // The bookmark column is answered before any state check, in any statement state.
  if (column == 0 && stmt->cursor.useBookmarks) return BookmarkAttribute(stmt, field, text, bufLen, strLen, number, mode);

  switch (field) {
    // Fields 0, 1 and 7 and their ODBC 3 names map to the count, name and nullability; the count
    // takes no column lookup.
    case 0:
    case SQL_DESC_COUNT:
      return ColAttributesCore(stmt, column, SQL_COLUMN_COUNT, text, bufLen, strLen, number, mode);
    case 1:
    case SQL_DESC_NAME:
      return ColAttributesCore(stmt, column, SQL_COLUMN_NAME, text, bufLen, strLen, number, mode);
    case 7:
    case SQL_DESC_NULLABLE:
      return ColAttributesCore(stmt, column, SQL_COLUMN_NULLABLE, text, bufLen, strLen, number, mode);
    // These codes go to ColAttributesCore unchanged.
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case SQL_DESC_ROWVER:
    case kKeyColumnAttr:
      return ColAttributesCore(stmt, column, field, text, bufLen, strLen, number, mode);
    case SQL_DESC_TYPE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_NUM_PREC_RADIX: {
      // With no number pointer, strLen is set to 0 and the call succeeds, before the statement's
      // state is checked.
      if (!number) {
        if (strLen) *strLen = 0;
        return SQL_SUCCESS;
      }
      if (stmt->state != STMT_PREPARED) {
        stmt->pending = E_S1010;
        return SQL_ERROR;
      }
      // Fields that are 16-bit in the descriptor are read through a 2-byte buffer, so
      // ColDescIrdField writes an int16. The rest use a 4-byte buffer and an int32.
      const bool small = field == SQL_DESC_TYPE || field == SQL_DESC_PRECISION || field == SQL_DESC_SCALE ||
                         field == SQL_DESC_UNNAMED;
      int64_t len = 0;
      SQLRETURN rc;
      if (small) {
        int16_t v = 0;
        rc = IrdField(stmt, column, static_cast<int16_t>(field), &v, 2, &len, mode);
        // number is written only when the read succeeds; on failure it keeps its old value.
        if (SQL_SUCCEEDED(rc)) *number = v;
      } else {
        int32_t v = 0;
        rc = IrdField(stmt, column, static_cast<int16_t>(field), &v, 4, &len, mode);
        if (SQL_SUCCEEDED(rc)) *number = v;
      }
      if (strLen) *strLen = Len16(len);
      return rc;
    }
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME: {
      if (bufLen < 0) {
        stmt->pending = E_S1090;
        return SQL_ERROR;
      }
      // With neither a buffer nor a length pointer there is nothing to return, so the call
      // succeeds without a state check.
      if (!text && !strLen) return SQL_SUCCESS;
      if (stmt->state != STMT_PREPARED) {
        stmt->pending = E_S1010;
        return SQL_ERROR;
      }
      int64_t len = 0;
      SQLRETURN rc = IrdField(stmt, column, static_cast<int16_t>(field), text, bufLen, &len, mode);
      if (strLen) *strLen = Len16(len);
      return rc;
    }
    default:
      // Unknown identifiers are S1091 here too, traced when tracing is on.
      if (TraceIsOn()) TraceODBC("SQLColAttribute - unknown field identifier");
      stmt->pending = E_S1091;
      return SQL_ERROR;
  }
}
