// The agent's catalog operations: each runs one dictionary query built from a
// catalog template on the caller's cursor and retypes the result columns that
// ODBC prescribes; SQLGetTypeInfo is served from the static type catalogue
// without SQL.
#include "drv_ora8/o-catalog.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_ora8/db-curs.h"
#include "drv_ora8/db-private.h"
#include "drv_ora8/o-exec.h"
#include "drv_ora8/o-reg.h"
#include "drv_ora8/sqltmpl.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "odbc/valuetype.h"
#include "util/mpl.h"
#include "util/utf.h"

namespace {

// Template switches: the argument lists are char *[], so these are writable arrays rather than
// string literals; kEmpty is passed wherever the option it stands for is off.
char kSwitchY[] = "Y";
char kSwitchR[] = "R";
char kSwitchOne[] = "1";
char kSwitchRowid[] = "ROWID";
char kSwitchUnique[] = "UNIQUE";
char kEmpty[] = "";

// A result column and the SQL type ORA_ForceColType gives it once the catalog query has run.
struct Retype {
  uint16_t column;
  int16_t sqlType;
};

const AgentOptions &opts(const AgentCursor *cur) { return cur->conn->opts; }
// The synonyms switch, set by the showSynonyms option and passed to every catalog template.
char *synonyms(const AgentCursor *cur) { return opts(cur).showSynonyms ? kSwitchY : kEmpty; }

// Runs the query and, when it succeeded, retypes the listed columns.
int32_t run(DrvHandle h, AgentCursor *cur, const char *tmpl, char **args, unsigned count,
            std::initializer_list<Retype> retypes) {
  // A failed query returns its code untouched and no column is retyped; on success the retypes are
  // applied in the order listed.
  int32_t rc = ORA_CatalogQuery(h, tmpl, args, count);
  if (rc != 0) return rc;
  for (const Retype &r : retypes) ORA_ForceColType(cur, r.column, r.sqlType);
  return 0;
}

// ---- Reading and writing cells of a fetched block (post-fetch steps) ---------------

int32_t cell_int(const Dataset *ds, int32_t row, uint16_t col) {
  // Reads only VT_SSHORT and VT_SLONG cells; any other type, a column past the end or a NULL cell
  // reads 0, so callers cannot tell NULL from zero. row is not checked against ds->rows.
  if (col >= ds->columns || ds->cols[col].indicators[row] < 0) return 0;  // NULL reads as 0
  const DatasetCol &c = ds->cols[col];
  const unsigned char *p = c.values + static_cast<size_t>(row) * c.size;
  switch (c.type) {
    case VT_SSHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case VT_SLONG: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

// Writes only VT_SSHORT and VT_SLONG columns and then marks the cell non-NULL; a cell of any other
// type is left as it was, indicator included. A VT_SSHORT keeps the low 16 bits: 70000 is stored
// as 4464.
void cell_put_int(Dataset *ds, int32_t row, uint16_t col, int32_t value) {
  if (col >= ds->columns) return;
  DatasetCol &c = ds->cols[col];
  unsigned char *p = c.values + static_cast<size_t>(row) * c.size;
  if (c.type == VT_SSHORT) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(p, &v, 2);
  } else if (c.type == VT_SLONG) {
    std::memcpy(p, &value, 4);
  } else {
    return;
  }
  c.indicators[row] = 0;
}

// The type name of a row as counted UTF-8 (at most 31 bytes: longer names
// are no Oracle type names anyway).
uint16_t cell_type_name(const Dataset *ds, int32_t row, uint16_t col, char out[32]) {
  // The result is a byte count and out gets no terminating zero; 0 comes back for a missing column
  // or an unreadable cell, which callers then handle as an empty type name.
  const void *data = nullptr;
  uint32_t len = 0;
  if (col >= ds->columns || DatasetValueRef(ds, static_cast<uint32_t>(row), col, &data, &len) != 0 || !data) return 0;
  const int32_t type = ds->cols[col].type;
  // Wide columns hold UTF-16, so len/2 code units are converted and the UTF-8 result is capped at
  // 31 bytes.
  if (type == VT_WVARCHAR4 || type == VT_WSTRING || type == VT_WCHAR) {
    uint32_t used = 0;
    return static_cast<uint16_t>(
        utf16_to_utf8_count(static_cast<const uint16_t *>(data), out, len / 2, 31, &used));
  }
  // Narrow text is copied as is, cut at 31 bytes.
  const uint32_t n = len > 31 ? 31 : len;
  std::memcpy(out, data, n);
  return static_cast<uint16_t>(n);
}

int32_t typeinfo_rc(AgentCursor *cur, int32_t rc) {
  // Only a failure goes onto the cursor's error list; 0 passes through untouched.
  if (rc) ErrList_PushCode(&cur->errs, rc);
  return rc;
}

// Upper-cases the table type list in place (ASCII letters only).
void upper_in_place(char *s) {
  // A null list is allowed and left alone.
  for (; s && *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

// ---- Common steps -----------------------------------------------------------

namespace {
// A query of the site's catalog views (ORACAT) on a database without them:
// Oracle's "table or view does not exist" names no view, so name it and the
// option that asked for it.
void name_missing_view(DrvHandle h, const char *tmpl) {
  // The view name runs from the prefix over letters, digits, '_' and '$', so the message names the
  // whole view as the template spells it.
  static constexpr char kPrefix[] = "ZEZUZERU$SQL_";
  const char *view = std::strstr(tmpl, kPrefix);
  AgentCursor *cur = Agent_Cursor(h);
  // Templates without the prefix leave the messages alone.
  if (!view || !cur) return;
  size_t len = sizeof kPrefix - 1;
  while (std::isalnum(static_cast<unsigned char>(view[len])) || view[len] == '_' || view[len] == '$') ++len;
  // Every record with native code 942 gets the note; snprintf cuts the note to the room left in
  // the message buffer.
  for (AgentErrRec *r = cur->errs.first; r; r = r->next) {
    if (r->native != 942) continue;
    const size_t used = std::strlen(r->message);
    std::snprintf(r->message + used, sizeof r->message - used,
                  " (the catalog view %.*s, read because ORACAT (OraCatalogs) is set: create the site's catalog "
                  "views, or set ORACAT=NO)",
                  static_cast<int>(len), view);
  }
}
}  // namespace

int32_t ORA_CatalogQuery(DrvHandle h, const char *tmpl, char **args, unsigned count) {
  MemPool pool;
  mpl_init(&pool);
  // The arguments are spliced into the template, quoted, in pool memory; mpl_finish yields the
  // finished text.
  SqlTmpl_ExpandQuoted(&pool, tmpl, args, count);
  const char *sql = static_cast<const char *>(mpl_finish(&pool));
  int32_t rc = ORA_Prepare(h, sql);
  // The expanded text is freed right after ORA_Prepare; ORA_Execute is passed only the handle.
  mpl_free_all(&pool);
  if (rc == 0) rc = ORA_Execute(h);
  // Runs for a failure of either the prepare or the execute.
  if (rc != 0) name_missing_view(h, tmpl);
  return rc;
}

const char *ORA_PickCatalogTemplate(const AgentCursor *cur, const char *builtIn, const char *view) {
  // showSynonyms wins over oraCatalogs: with both set the built-in dictionary query runs.
  if (opts(cur).showSynonyms) return builtIn;
  if (opts(cur).oraCatalogs) return view;
  return builtIn;
}

// Bit i stands for names[i] being exactly "%"; a null or empty name counts as not given.
uint32_t ORA_TablesSpecialCase(char *const names[4]) {
  auto given = [&](int i) { return names[i] && names[i][0] != 0; };
  auto all = [&](int i) { return names[i] && std::strcmp(names[i], "%") == 0; };
  uint32_t set = 0;
  for (int i = 0; i < 4; ++i)
    if (all(i)) set |= 1u << i;
  // Any of these conflicts clears the whole set, not just one bit: {"%", "", "", ""} gives 1, but
  // {"%", "X", "", ""} gives 0 and the call lists tables.
  if (all(0) && (given(1) || given(2))) set = 0;
  if (all(1) && (given(0) || given(2))) set = 0;
  // A "%" type list counts only when the first three names are all empty or null.
  if (all(3) && (given(0) || given(1) || given(2))) set = 0;
  return set;
}

// ---- The operations ---------------------------------------------------------------

int32_t ORA_DDColumnPrivileges(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  // A missing cursor or argument block is reported by code only; nothing goes onto an error list.
  if (!cur || !a) return E_S1009;
  char *args[] = {a->names[0], a->names[1], a->names[2], a->names[3], synonyms(cur)};
  // Four names and the synonyms switch, with no columns retyped.
  return run(h, cur, CatalogTemplate(CT_COLUMN_PRIVILEGES), args, 5, {});
}

int32_t ORA_DDTablePrivileges(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  char *args[] = {a->names[0], a->names[1], a->names[2], synonyms(cur)};
  return run(h, cur, CatalogTemplate(CT_TABLE_PRIVILEGES), args, 4, {});
}

int32_t ORA_DDTables(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  const uint32_t special = ORA_TablesSpecialCase(a->names);
  if (special & TSC_CATALOG) return E_S1C00;  // the driver lists no catalogs
  char *args[] = {synonyms(cur)};
  // The schema list is tried before the type list; neither special listing retypes a column, and
  // both get only the synonyms switch.
  if (special & TSC_SCHEMA) return ORA_CatalogQuery(h, CatalogTemplate(CT_TABLES_SCHEMAS), args, 1);
  if (special & TSC_TYPES) return ORA_CatalogQuery(h, CatalogTemplate(CT_TABLES_TYPES), args, 1);
  return ORA_DDTablesList(h, a);
}

int32_t ORA_DDTablesList(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  // The type list is uppercased in the caller's own buffer, which stays changed after the call.
  upper_in_place(a->names[3]);
  // SHOWREMARKS: each table's and view's comment (COMMENT ON TABLE), as
  // SQLColumns gives the columns' ones.
  char *args[] = {a->names[0], a->names[1], a->names[2], a->names[3],
                  opts(cur).userTablesFirst ? kSwitchR : kEmpty, synonyms(cur),
                  opts(cur).showRemarks ? kSwitchY : kEmpty};
  // Seven arguments: four names, then the userTablesFirst, synonyms and showRemarks switches, in
  // that order.
  return ORA_CatalogQuery(h, CatalogTemplate(CT_TABLES), args, 7);
}

int32_t ORA_DDColumns(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  // The fifth argument is always "1"; the showRemarks and synonyms switches follow it.
  char *args[] = {a->names[0], a->names[1], a->names[2], a->names[3], kSwitchOne,
                  opts(cur).showRemarks ? kSwitchY : kEmpty, synonyms(cur)};
  // The remarks column is retyped as wide text (-9) on a wide connection and as 12 otherwise.
  const int16_t remarks = cur->conn->wide ? -9 : 12;
  int32_t rc = run(h, cur, CatalogTemplate(CT_COLUMNS), args, 7,
                   {{5, 5}, {7, 4}, {8, 4}, {9, 5}, {10, 5}, {11, 5}, {13, remarks}, {14, 5}, {15, 5}, {16, 4},
                    {17, 4}});
  // The post-fetch step is attached only when the query ran.
  if (rc == 0) cur->postFetch = ORA_DDColumnsPostFetch;
  return rc;
}

int32_t ORA_DDForeignKeys(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  // Six names, then the synonyms switch.
  char *args[] = {a->names[0], a->names[1], a->names[2], a->names[3], a->names[4], a->names[5], synonyms(cur)};
  const char *tmpl =
      ORA_PickCatalogTemplate(cur, CatalogTemplate(CT_FOREIGN_KEYS), CatalogTemplate(CT_FOREIGN_KEYS_VIEW));
  // The same retypes apply whichever template was picked.
  return run(h, cur, tmpl, args, 7, {{9, 5}, {10, 5}, {11, 5}, {14, 5}});
}

int32_t ORA_DDPrimaryKeys(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  char *args[] = {a->names[0], a->names[1], a->names[2], synonyms(cur)};
  const char *tmpl =
      ORA_PickCatalogTemplate(cur, CatalogTemplate(CT_PRIMARY_KEYS), CatalogTemplate(CT_PRIMARY_KEYS_VIEW));
  // Only column 5 is retyped.
  return run(h, cur, tmpl, args, 4, {{5, 5}});
}

namespace {
// Without the catalog views, PKG.PROC names routine PROC of package PKG: the
// procedure text is cut at its first "." in place.
char *split_package(const AgentCursor *cur, char **procedure) {
  // Nothing is split when the site's views are read, or the name is null, empty or has no dot;
  // null comes back and procedure is unchanged.
  if (opts(cur).oraCatalogs || !*procedure || !**procedure) return nullptr;
  char *dot = std::strchr(*procedure, '.');
  if (!dot) return nullptr;
  *dot = 0;
  char *package = *procedure;
  *procedure = dot + 1;
  return package;
}
}  // namespace

int32_t ORA_DDProcedureColumns(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  char *procedure = a->names[2];
  char *package = split_package(cur, &procedure);
  // The package argument is null when no split took place.
  char *args[] = {a->names[0], a->names[1], procedure, a->names[3], package, synonyms(cur)};
  const char *builtIn = CatalogTemplate(CT_PROCEDURE_COLUMNS);
  // tmpl is later compared with builtIn by pointer to tell which template ran.
  const char *tmpl = ORA_PickCatalogTemplate(cur, builtIn, CatalogTemplate(CT_PROCEDURE_COLUMNS_VIEW));
  int32_t rc = run(h, cur, tmpl, args, 6,
                   {{5, 5}, {6, 5}, {8, 4}, {9, 4}, {10, 5}, {11, 5}, {12, 5}, {15, 5}, {16, 5}, {17, 4}, {18, 4}});
  // The site's views give their own types; the dictionary gives type names.
  if (rc == 0 && tmpl == builtIn) cur->postFetch = ORA_DDProcedureColumnsPostFetch;
  return rc;
}

int32_t ORA_DDProcedures(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  char *procedure = a->names[2];
  char *package = split_package(cur, &procedure);
  char *args[] = {a->names[0], a->names[1], procedure, package, synonyms(cur)};
  // countProcParams only chooses between the two site views; the built-in template is the same
  // either way.
  const char *view = CatalogTemplate(opts(cur).countProcParams ? CT_PROCEDURES_VIEW : CT_PROCEDURES_NO_COUNT_VIEW);
  const char *tmpl = ORA_PickCatalogTemplate(cur, CatalogTemplate(CT_PROCEDURES), view);
  return run(h, cur, tmpl, args, 5, {{4, 5}, {5, 5}, {6, 5}, {8, 5}});
}

int32_t ORA_DDSpecialColumns(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  // SQL_NO_NULLS: a unique index over a column that may be NULL tells no
  // row apart from another, so only indexes of NOT NULL columns answer
  // (else ROWID does).
  char *args[] = {a->names[0], a->names[1], a->names[2], a->options[0] == SQL_BEST_ROWID ? kSwitchRowid : kEmpty,
                  synonyms(cur), a->options[2] == SQL_NO_NULLS ? kSwitchY : kEmpty};
  const char *tmpl =
      ORA_PickCatalogTemplate(cur, CatalogTemplate(CT_SPECIAL_COLUMNS), CatalogTemplate(CT_SPECIAL_COLUMNS_VIEW));
  // The retypes are the same for the site's view and the built-in query.
  int32_t rc = run(h, cur, tmpl, args, 6, {{1, 5}, {3, 5}, {5, 4}, {6, 4}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {11, 5}});
  if (rc == 0) {
    cur->postFetch = ORA_DDSpecialColumnsPostFetch;
    // Reset before any fetch, because the post-fetch step counts rows over every block the result
    // gives.
    cur->catalogRowCounter = 0;
  }
  return rc;
}

int32_t ORA_DDStatistics(DrvHandle h, CatalogArgs *a) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur || !a) return E_S1009;
  // options[0] zero selects the UNIQUE switch; any other value passes kEmpty.
  char *args[] = {a->names[0], a->names[1], a->names[2], a->options[0] == 0 ? kSwitchUnique : kEmpty, synonyms(cur)};
  // Column 10 is retyped as 12, the others as 5 or 4.
  return run(h, cur, CatalogTemplate(CT_STATISTICS), args, 5, {{4, 5}, {7, 5}, {8, 5}, {10, 12}, {11, 4}, {12, 4}});
}

// ---- Post-fetch steps ---------------------------------------------------------------

int32_t ORA_DDColumnsPostFetch(AgentCursor *cur, Dataset *ds) {
  // For each row the type name in column 5 goes through db_TypeNameToSqlType, which may change the
  // size (column 6) and buffer length (column 7) it is handed; column 8 is passed as a further
  // input.
  const AgentConn *conn = cur->conn;
  for (int32_t r = 0; r < ds->rows; ++r) {
    char name[32];
    const uint16_t len = cell_type_name(ds, r, 5, name);
    int16_t sqlType = 0, sqlDataType = 0, sub = 0;
    int32_t size = cell_int(ds, r, 6), buffer = cell_int(ds, r, 7);
    db_TypeNameToSqlType(&sqlType, name, len, &size, &buffer, static_cast<int16_t>(cell_int(ds, r, 8)),
                         &sqlDataType, &sub, conn->odbcVersion, conn->opts.jet, conn->wide);
    // Results go to columns 4, 6, 7 and 13; a cell whose column is not VT_SSHORT or VT_SLONG stays
    // as fetched.
    cell_put_int(ds, r, 4, sqlType);
    cell_put_int(ds, r, 6, size);
    cell_put_int(ds, r, 7, buffer);
    cell_put_int(ds, r, 13, sqlDataType);
    // A sub of -1 means no subtype: column 14 is made NULL, with the bounds check written here
    // because kIndNull is stored directly.
    if (sub == -1) {
      if (ds->columns > 14) ds->cols[14].indicators[r] = kIndNull;
    } else {
      cell_put_int(ds, r, 14, sub);
    }
  }
  return 0;
}

namespace {
// Argument types of PL/SQL alone: no ODBC type describes them.
bool plsql_only_type(const char *name, uint16_t len) {
  // name is a counted, unterminated string, so each entry must match in length as well as bytes.
  static constexpr const char *kNames[] = {"REF CURSOR", "REF", "OBJECT", "TABLE", "VARRAY", "UNDEFINED"};
  for (const char *n : kNames)
    if (std::strlen(n) == len && std::memcmp(name, n, len) == 0) return true;
  // Any name starting "PL/SQL " counts too: "PL/SQL BOOLEAN" (14 bytes) does.
  return len >= 7 && std::memcmp(name, "PL/SQL ", 7) == 0;
}

// Substring search over a counted string; when want is longer than len the loop never runs and the
// result is false.
bool has_text(const char *name, uint16_t len, const char *want) {
  const size_t w = std::strlen(want);
  for (size_t i = 0; i + w <= len; ++i)
    if (std::memcmp(name + i, want, w) == 0) return true;
  return false;
}

void cell_put_null(Dataset *ds, int32_t row, uint16_t col) {
  if (col < ds->columns) ds->cols[col].indicators[row] = kIndNull;
}
}  // namespace

// An argument's ODBC type is the one SQLColumns gives a column of the same
// declared type. The dictionary records no length for most arguments (a
// VARCHAR2 argument takes any length): text and binary arguments have the
// catalog query's COLUMN_SIZE, 255 where no precision is recorded, which
// applications size their output buffers by; their BUFFER_LENGTH stays
// NULL without a recorded length.
int32_t ORA_DDProcedureColumnsPostFetch(AgentCursor *cur, Dataset *ds) {
  const AgentConn *conn = cur->conn;
  // Column indices of the procedure-columns result that this step reads and writes.
  enum : uint16_t { kDataType = 5, kTypeName = 6, kSize = 7, kBuffer = 8, kSqlDataType = 14, kSub = 15 };
  for (int32_t r = 0; r < ds->rows; ++r) {
    // A result with 15 or fewer columns is left as fetched; the check stands in the loop but gives
    // the same answer for every row.
    if (kSub >= ds->columns) break;
    char name[32];
    const uint16_t len = cell_type_name(ds, r, kTypeName, name);
    // Both indicators are read before any cell of the row is written, since cell_put_int clears
    // the indicator it writes.
    const bool lengthKnown = ds->cols[kBuffer].indicators[r] >= 0;
    const bool precisionKnown = ds->cols[kSize].indicators[r] >= 0;
    int16_t sqlType = 0, sqlDataType = 0, sub = -1;
    const int32_t precision = cell_int(ds, r, kSize);
    int32_t size = precision, buffer = cell_int(ds, r, kBuffer);
    // Tested first, so BINARY_INTEGER and PLS_INTEGER get type 4, size 10 and length 4 before the
    // PL/SQL-only check sees them.
    if (has_text(name, len, "INTEGER")) {  // BINARY_INTEGER, PLS_INTEGER
      sqlType = sqlDataType = 4, size = 10, buffer = 4;
    } else if (len == 0 || plsql_only_type(name, len)) {
      // Type 0 with NULL size and length for an empty name or a PL/SQL-only type.
      sqlType = sqlDataType = 0, size = buffer = -1;
    } else {
      db_TypeNameToSqlType(&sqlType, name, len, &size, &buffer, static_cast<int16_t>(cell_int(ds, r, 9)),
                           &sqlDataType, &sub, conn->odbcVersion, conn->opts.jet, conn->wide);
      // Codes 1, 12, -8, -9 and -3 are the text and binary types the comment above the function
      // speaks of.
      const bool sized = sqlType == 1 || sqlType == 12 || sqlType == -8 || sqlType == -9 || sqlType == -3;
      if (sized) {
        // Example: a VARCHAR2 argument with no precision and no length gets size 255 and a NULL
        // length; with precision 30 recorded it gets 30.
        size = precisionKnown ? precision : 255;
        if (!lengthKnown) buffer = -1;
      }
    }
    cell_put_int(ds, r, kDataType, sqlType);
    // A negative size or length stands for NULL, whichever branch set it.
    if (size < 0) cell_put_null(ds, r, kSize);
    else cell_put_int(ds, r, kSize, size);
    if (buffer < 0) cell_put_null(ds, r, kBuffer);
    else cell_put_int(ds, r, kBuffer, buffer);
    cell_put_int(ds, r, kSqlDataType, sqlDataType);
    // sub stays -1 in the integer and PL/SQL-only branches, so their subtype cell is NULL.
    if (sub == -1) cell_put_null(ds, r, kSub);
    else cell_put_int(ds, r, kSub, sub);
  }
  return 0;
}

int32_t ORA_DDSpecialColumnsPostFetch(AgentCursor *cur, Dataset *ds) {
  const AgentConn *conn = cur->conn;
  for (int32_t r = 0; r < ds->rows; ++r) {
    // The counter runs over the whole result, across fetched blocks, from the 0 that
    // ORA_DDSpecialColumns set.
    ++cur->catalogRowCounter;
    // Rows are kept while column 10 equals the running count: with column 10 reading 1, 2, 1 the
    // third row is cut and the block keeps 2 rows.
    if (cur->catalogRowCounter != cell_int(ds, r, 10)) {
      // Only the first unique index (or the ROWID row) is the answer.
      ds->rows = r;
      // The flag marks the rest of the result as fetched, so no row past the cut is handed out
      // from this cursor state.
      cur->state |= CURS_NO_MORE_ROWS;
      return 0;
    }
    char name[32];
    const uint16_t len = cell_type_name(ds, r, 3, name);
    int16_t sqlType = 0;
    int32_t size = cell_int(ds, r, 4), buffer = cell_int(ds, r, 5);
    // Only type, size and buffer length are asked for here; no SQL data type or subtype.
    db_TypeNameToSqlType(&sqlType, name, len, &size, &buffer, static_cast<int16_t>(cell_int(ds, r, 6)), nullptr,
                         nullptr, conn->odbcVersion, conn->opts.jet, conn->wide);
    // Written to columns 2, 4 and 5; the type name in column 3 stays as fetched.
    cell_put_int(ds, r, 2, sqlType);
    cell_put_int(ds, r, 4, size);
    cell_put_int(ds, r, 5, buffer);
  }
  return 0;
}

// ---- Type information ------------------------------------------------------------------

namespace {

ColDesc ti_desc(const char *name, int32_t sqlType) {
  // d{} zeroes the descriptor, so the name strncpy copies, cut at sizeof d.name - 1 bytes, always
  // ends in a zero.
  ColDesc d{};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.oraType = -9999;
  d.sqlType = sqlType;
  switch (sqlType) {
    // 12 is text of 32 bytes and 5 a two-byte short; every other type falls to the four-byte long
    // of the default.
    case 12:
      d.columnSize = 32, d.displaySize = 32, d.valueType = VT_STRING, d.octetLength = 32;
      break;
    case 5:
      d.columnSize = 5, d.displaySize = 6, d.valueType = VT_SSHORT, d.octetLength = 2;
      break;
    default:  // 4
      d.columnSize = 10, d.displaySize = 11, d.valueType = VT_SLONG, d.octetLength = 4;
      break;
  }
  return d;
}

// The four-byte-text columns (literal prefix and suffix) are narrower.
ColDesc ti_short_text(const char *name) {
  ColDesc d = ti_desc(name, 12);
  // Size, display size and octet length all drop to 4.
  d.columnSize = d.displaySize = d.octetLength = 4;
  return d;
}

// The 19 columns in the order ORA_TypeInfoFetch fills them, index for index.
const ColDesc kTypeInfoDescs[19] = {
    ti_desc("TYPE_NAME", 12),          ti_desc("DATA_TYPE", 5),          ti_desc("COLUMN_SIZE", 4),
    ti_short_text("LITERAL_PREFIX"),   ti_short_text("LITERAL_SUFFIX"),  ti_desc("CREATE_PARAMS", 12),
    ti_desc("NULLABLE", 5),            ti_desc("CASE_SENSITIVE", 5),     ti_desc("SEARCHABLE", 5),
    ti_desc("UNSIGNED_ATTRIBUTE", 5),  ti_desc("FIXED_PREC_SCALE", 5),   ti_desc("AUTO_UNIQUE_VALUE", 5),
    ti_desc("LOCAL_TYPE_NAME", 12),    ti_desc("MINIMUM_SCALE", 5),      ti_desc("MAXIMUM_SCALE", 5),
    ti_desc("SQL_DATA_TYPE", 5),       ti_desc("SQL_DATETIME_SUB", 5),   ti_desc("SQL_NUM_PREC_RADIX", 4),
    ti_desc("INTERVAL_PRECISION", 5),
};

}  // namespace

int32_t ORA_DDTypeInfo(DrvHandle h, int16_t sqlType) {
  AgentCursor *cur = Agent_Cursor(h);
  if (!cur) return E_S1009;
  AgentCursor_Reset(cur);
  ColDesc *descs = ColDescAlloc(19);
  // The allocation failure goes onto the cursor's error list, unlike the missing cursor, which
  // only returns E_S1009.
  if (!descs) return typeinfo_rc(cur, E_S1001);
  // The cursor gets its own copy of the static descriptors.
  std::memcpy(descs, kTypeInfoDescs, sizeof kTypeInfoDescs);
  cur->cols = descs;
  cur->colCount = 19;
  // These fields drive ORA_TypeInfoFetch: typeInfoType filters the rows, and typeInfoPos, starting
  // at 0, is where the catalogue walk resumes.
  cur->typeInfoState = TYPEINFO_SERVED;
  cur->typeInfoType = sqlType;
  cur->typeInfoPos = 0;
  // Marked executed and described without running any SQL.
  cur->state |= CURS_EXECUTED | CURS_DESCRIBED;
  // The statement that ran before is no longer what the result describes.
  if (cur->dbCurs) cur->dbCurs->kind = DBCURS_KIND_SELECT;
  return 0;
}

void ORA_CellSetStr(Dataset *ds, int32_t row, uint16_t column, const char *text) {
  DatasetCol &c = ds->cols[column];
  // A null text makes the cell NULL; the column's buffer is not touched.
  if (!text) {
    c.indicators[row] = kIndNull;
    return;
  }
  c.indicators[row] = 0;
  unsigned char *p = c.values + static_cast<size_t>(row) * c.size;
  const size_t n = std::strlen(text);
  // At most c.size - 1 bytes are copied and a zero ends them: "ABCDEF" in a 4-byte LITERAL_PREFIX
  // cell becomes "ABC".
  const size_t room = c.size > 0 ? c.size - 1 : 0;
  std::memcpy(p, text, n < room ? n : room);
  p[n < room ? n : room] = 0;
}

void ORA_CellSetInt(Dataset *ds, int32_t row, uint16_t column, int32_t value) {
  DatasetCol &c = ds->cols[column];
  // kTypeInfoNull is the catalogue's mark for a NULL cell.
  if (value == kTypeInfoNull) {
    c.indicators[row] = kIndNull;
    return;
  }
  c.indicators[row] = 0;
  unsigned char *p = c.values + static_cast<size_t>(row) * c.size;
  // A short cell keeps the low 16 bits; VT_SLONG and VT_ULONG cells get all four bytes.
  if (c.type == VT_SSHORT) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(p, &v, 2);
  } else if (c.type == VT_SLONG || c.type == VT_ULONG) {
    std::memcpy(p, &value, 4);
  }
}

int32_t ORA_TypeInfoFetch(AgentCursor *cur, uint16_t rows, Dataset *out) {
  // With no rows asked for, out is left untouched and 0 comes back.
  if (rows == 0) return 0;  // an empty Dataset: no columns
  // out gets room for rows rows shaped by the 19 descriptors; its row count starts at 0 and grows
  // as rows are filled.
  int32_t rc = DatasetFromColDescs(cur->cols, cur->colCount, rows, out);
  if (rc) return rc;
  out->rows = 0;
  const AgentConn *conn = cur->conn;
  for (int32_t r = 0; r < rows; ++r) {
    // db_TypeInfoNext advances typeInfoPos, so the next fetch carries on where this one stopped;
    // null means the catalogue walk has ended.
    const TypeInfoRow *t =
        db_TypeInfoNext(&cur->typeInfoPos, cur->typeInfoType, conn->odbcVersion, conn->wide, conn->opts.jet);
    if (!t) break;
    ORA_CellSetStr(out, r, 0, t->typeName);
    ORA_CellSetInt(out, r, 1, t->sqlType);
    ORA_CellSetInt(out, r, 2, t->columnSize);
    ORA_CellSetStr(out, r, 3, t->literalPrefix);
    ORA_CellSetStr(out, r, 4, t->literalSuffix);
    ORA_CellSetStr(out, r, 5, t->createParams);
    ORA_CellSetInt(out, r, 6, t->nullable);
    ORA_CellSetInt(out, r, 7, t->caseSensitive);
    ORA_CellSetInt(out, r, 8, t->searchable);
    ORA_CellSetInt(out, r, 9, t->unsignedAttribute);
    ORA_CellSetInt(out, r, 10, t->fixedPrecScale);
    ORA_CellSetInt(out, r, 11, t->autoUniqueValue);
    ORA_CellSetStr(out, r, 12, t->localTypeName);
    ORA_CellSetInt(out, r, 13, t->minimumScale);
    ORA_CellSetInt(out, r, 14, t->maximumScale);
    ORA_CellSetInt(out, r, 15, t->sqlDataType);
    ORA_CellSetInt(out, r, 16, t->sqlDatetimeSub);
    ORA_CellSetInt(out, r, 17, t->numPrecRadix);
    ORA_CellSetInt(out, r, 18, t->intervalPrecision);
    // A short block, with fewer rows than asked, still returns 0 with the rows it has.
    out->rows = r + 1;
  }
  // Zero rows filled means the walk had already ended; out is then freed rather than handed back
  // empty.
  if (out->rows == 0) DatasetFree(out);  // the end
  return 0;
}
