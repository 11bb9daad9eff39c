// Oracle SQL on SQLite: the stand-in client library's translation layer.
//
// The statement path calls dl_translate once per prepare; the connection path
// calls dl_register once per sqlite3 connection (after opening and attaching
// the schemas). Everything here returns plain codes: 0 for success, else an
// Oracle error number with its text in a DlError.
//
// How Oracle values live in SQLite (the statement path relies on it when it
// binds and fetches):
// - NUMBER: INTEGER when integral and within 64 bits, else REAL. Fetched as
//   text it must use dl_number_text (Oracle's form: ".5", "-.5", "10").
// - VARCHAR2/CHAR/CLOB/LONG: TEXT (UTF-8). The empty string is NULL: bind an
//   empty character value as NULL.
// - DATE: TEXT "YYYY-MM-DD HH24:MI:SS"; TIMESTAMP: TEXT
//   "YYYY-MM-DD HH24:MI:SS.FFFFFFFFF" (always nine fraction digits). Both sort
//   and compare as text; the function library does the arithmetic. Use
//   dl_datetime_parse / dl_datetime_text to convert.
// - RAW/LONG RAW/BLOB: BLOB. BINARY_FLOAT/BINARY_DOUBLE: REAL.
// - ROWID: SQLite's rowid; its text form names its table too
//   (dl_rowid_text_of): six letters of the table, then the rowid's digits.
//
// Tables made by the translated DDL call the library (CHECK constraints that
// raise Oracle's errors, triggers that pad CHAR and round NUMBER(p,s), the
// ORA_DT and RTRIM collations): every connection that writes to them needs
// dl_register. The translation also keeps objects of its own in a schema:
// the table "ORA$SEQ" (sequences) and triggers named "<table>$<column>$I/U";
// a listing of the user's tables should leave out names containing '$'
// that it did not create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Statement kinds. 1 to 10 are the values of OCI_ATTR_STMT_TYPE; OCI reports
// the others as 0 (dl_oci_stmt_type).
enum DlKind : int {
  DL_UNKNOWN = 0,
  DL_SELECT = 1,
  DL_UPDATE = 2,
  DL_DELETE = 3,
  DL_INSERT = 4,
  DL_CREATE = 5,
  DL_DROP = 6,
  DL_ALTER = 7,
  DL_BEGIN = 8,    // PL/SQL block beginning with BEGIN
  DL_DECLARE = 9,  // PL/SQL block beginning with DECLARE
  DL_CALL = 10,    // CALL statement
  DL_OTHER_DDL = 20,      // TRUNCATE, RENAME, COMMENT, GRANT, REVOKE
  DL_COMMIT = 21,
  DL_ROLLBACK = 22,
  DL_SAVEPOINT = 23,      // sql holds "SAVEPOINT name"
  DL_ROLLBACK_TO = 24,    // sql holds "ROLLBACK TO name"
  DL_SET_TRANSACTION = 25,
  DL_ALTER_SESSION = 26,  // apply with dl_session_apply; nothing to run
  DL_LOCK_TABLE = 27,     // accepted; sql reads the tables (ORA-00942 for a missing one)
};

// Oracle type codes as OCI describe reports them.
enum DlOraType : uint16_t {
  DL_T_UNKNOWN = 0,
  DL_T_VARCHAR2 = 1,
  DL_T_NUMBER = 2,
  DL_T_LONG = 8,
  DL_T_DATE = 12,
  DL_T_RAW = 23,
  DL_T_LONG_RAW = 24,
  DL_T_CHAR = 96,
  DL_T_BINARY_FLOAT = 100,
  DL_T_BINARY_DOUBLE = 101,
  DL_T_ROWID = 104,
  DL_T_CLOB = 112,
  DL_T_BLOB = 113,
  DL_T_TIMESTAMP = 187,
};

// One error: the Oracle error number, Oracle's message text without the
// "ORA-nnnnn: " prefix and without a trailing newline, and the byte offset in
// the statement text where a translation error was found (0 when unknown).
struct DlError {
  int code = 0;
  int offset = 0;
  char message[512] = {};
  // A DDL statement's failure that Oracle meets only as it runs the
  // statement, after the commit it makes first (a name already taken):
  // found at the prepare, it is told at the execute, which commits.
  bool after_commit = false;
};

// One bind placeholder occurrence in the statement, in text order.
// SQL statements: every occurrence is its own position (1, 2, 3 ... in text
// order) even when names repeat; binding by name binds every occurrence with
// that name. PL/SQL blocks: positions count distinct names.
struct DlBind {
  char name[32] = {};  // without the colon; upper-cased unless quoted ("1", "ID")
  int position = 0;    // the position OCIBindByPos gives for this occurrence
  int param = 0;       // SQLite parameter number in DlStatement::sql ("?NNN")
  bool output = false; // PL/SQL assignment target: receives column 1 of the
                       // translated SELECT (see DlStatement::plsql_result)
  // The column of DlStatement::target_table this placeholder's value is
  // stored into when it is a whole VALUES item or SET value: by name, or by
  // place (0-based) for an INSERT without a column list; empty and -1 else.
  std::string target_column;
  int target_index = -1;
  // A whole VALUES item that DlStatement::sql rounds to its column's scale
  // and DlStatement::unrounded_sql leaves as it is.
  bool rounded = false;
};

// The type of a column or select-list expression as describe reports it.
struct DlColType {
  uint16_t type = DL_T_UNKNOWN;  // DlOraType
  uint32_t size = 0;             // OCI_ATTR_DATA_SIZE (bytes)
  int16_t precision = 0;         // NUMBER: 0 when not given; FLOAT: binary precision
  int8_t scale = 0;              // -127 for NUMBER without precision and FLOAT
  uint8_t csform = 1;            // 1 implicit, 2 NCHAR (NCHAR, NVARCHAR2, NCLOB)
  uint32_t char_length = 0;      // declared length in characters (CHAR semantics)
  bool nullable = true;
};

// One select-list item of a SELECT.
struct DlItem {
  std::string name;   // the name Oracle reports: alias, column name or the
                      // upper-cased expression text without blanks
  bool star = false;  // "*" or "t.*": expands to several columns
  DlColType type;     // what the expression is known to give; DL_T_UNKNOWN when
                      // only the column's declared type can tell
  bool is_count = false;  // COUNT(...): NUMBER precision 0 scale 0
  bool expression = false;  // named by its text (no alias, not a plain column)
  // When the type depends on a column whose type only the schema knows:
  // probe[0] (and probe[1]) are SQLite queries whose one column's declared
  // type is looked up at describe time, and rule says how to combine them
  // (dl_describe_column does this).
  int rule = 0;
  std::string probe[2];
  // A plain column of the top query: its text at column_at of the
  // statement's SQL and the rowid of its row, so that a large value (a LOB)
  // can be read in place instead of whole with the row; for "*" and "t.*"
  // that text and the rowid of the one table they stand for (or of the
  // only table of the FROM). Empty when the query's shape does not allow it
  // (grouped, DISTINCT, compound).
  std::string column_sql, rowid_sql;
  size_t column_at = 0;
};

// ALTER TABLE ... ADD or DROP of a constraint. SQLite can do neither in
// place: dl_alter_constraint checks the rows and remakes the table.
struct DlConstraintChange {
  bool add = false;
  std::string schema;  // the table's SQLite schema ("main" or the owner)
  std::string table;
  char type = 0;       // 'P', 'U', 'R', 'C'; 0 for a DROP CONSTRAINT by name
  std::string name;    // as written; "" for an unnamed one
  std::vector<std::string> columns;   // P, U, R
  std::string clause;  // ADD: the SQLite table constraint, without its name
  std::string check;   // C: the SQLite condition
  // R: the referenced table ("" owner: the table's schema), its columns as
  // written ("" the key) and the delete rule.
  std::string r_owner, r_table, rule;
  std::vector<std::string> r_columns;
  bool cascade = false;  // DROP ... CASCADE: the keys referencing it go too
  // A RENAME of the table or of a column (table: its name after): the
  // SQLite statement doing it, after which the names its column rules give
  // in their messages follow.
  std::string rename;
  std::string renamed_from;  // a RENAME of the table: its name before
  std::string column_from, column_to;  // a RENAME COLUMN: its names before and after
};

// One translated statement.
struct DlStatement {
  DlKind kind = DL_UNKNOWN;
  std::string sql;           // SQLite text; may hold several statements separated
                             // by ";" (DDL only: run it whole, e.g. sqlite3_exec)
  bool ddl = false;          // commits the open transaction before and after
  bool has_for_update = false;
  // FOR UPDATE: how long to wait for the locks (ms); 0 NOWAIT, -1 the
  // session's lock timeout.
  int for_update_wait_ms = -1;
  bool plsql_result = false; // PL/SQL "BEGIN :x := expr; END;": sql is a SELECT
                             // whose one column goes to the bind marked output
  std::vector<DlBind> binds; // in text order
  // INSERT ... VALUES whose placeholders (binds marked rounded) sql rounds:
  // the same statement without that rounding, "" when none is. ORA_NUM_FIX
  // leaves an integer and NULL as they are, so a row whose rounded binds are
  // all integers or NULL may run this one instead, to the same effect.
  std::string unrounded_sql;
  // INSERT and UPDATE: the table written (schema as written, "" for the
  // session's own, and name), for the placeholders' target columns.
  std::string target_schema, target_table;
  // UPDATE: where " SET " begins in sql, and the name the target's columns
  // are qualified with there (its alias, else its name as written), so that
  // the statement can run again on a copy of the table.
  size_t update_set_at = 0;
  std::string update_alias;
  // The translation follows the target table's columns (known: read them;
  // else they could not be read and the next execute translates again).
  bool column_rules = false, column_rules_known = false;
  // The tables, views and synonyms the statement names, as resolved:
  // {schema as the SQLite text names it ("main", "temp" or the owner),
  // name}. The statement is allowed these and no others (see sql_guard.h).
  std::vector<std::pair<std::string, std::string>> named;
  // A table name written without its owner was resolved for the session:
  // its own object (or the synonym it stands for), never another user's.
  // What the name stands for may change with DDL: the next execute translates again.
  bool bare_names = false;
  // An object of another schema was allowed through a privilege, which a
  // REVOKE (DDL) may take away: the next execute after DDL translates again.
  // privileges_known is false when the privileges could not be read (no
  // connection): the next execute translates again.
  bool other_schemas = false;
  bool privileges_known = true;
  int position_count = 0;    // distinct positions (what PARAM_COUNT reports)
  std::vector<DlItem> items; // SELECT only
  // The select lists of a compound query's later members (UNION ...): a
  // column is described from every member, as Oracle does.
  std::vector<std::vector<DlItem>> member_items;
  std::vector<std::string> member_sql;  // their SQLite text, to describe them alone
  std::string savepoint;     // DL_SAVEPOINT / DL_ROLLBACK_TO: the name
  std::string session_param; // DL_ALTER_SESSION: last parameter name (upper-case);
                             // DL_SET_TRANSACTION: the options as written
  std::string session_value; // DL_ALTER_SESSION: its value, quotes removed
  std::vector<std::pair<std::string, std::string>> session_params;  // every pair
                             // of an ALTER SESSION SET, in order
  // CREATE TABLE ... AS SELECT: the table (schema prefix and name) and the
  // query; dl_exec_ddl creates the table with the query's Oracle types.
  std::string ctas_schema, ctas_table, ctas_query;
  // CREATE VIEW: the view's query, name and column list as written, and the
  // schema's record of its views' types, into which dl_exec_ddl writes how
  // the query describes each column.
  std::string view_query, view_name, view_types_table;
  std::vector<std::string> view_columns;
  // CREATE VIEW of a query reading another schema, which SQLite keeps in no
  // stored view of the owner's file: the query as written, kept in the
  // schema's ORA$XVIEW for the queries naming the view to read in its place.
  // dl_exec_ddl gives the view a stand-in of its columns in the schema's file.
  bool view_cross = false;
  std::string view_schema;  // the view's schema as the SQL names it ("main.")
  // The view's select list holds "*" or "t.*": dl_make_cross_view writes
  // it out as the columns it stands for now, which the view keeps.
  bool view_star = false;
  // ALTER TABLE ... ADD/DROP CONSTRAINT (table set): run by
  // dl_alter_constraint instead of sql.
  DlConstraintChange constraint;
  // DROP TABLE: the table (its SQLite schema, "main" or the owner) and
  // whether CASCADE CONSTRAINTS goes with it; see dl_drop_referenced.
  std::string drop_schema, drop_table;
  bool drop_cascade = false;
};

// Per-connection state read by the function library (USER, SYSDATE, NLS
// formats). It must outlive the sqlite3 connection it is registered on.
struct DlSession {
  std::string user;                  // upper-case schema of the session ("SCOTT")
  std::string nls_date_format = "DD-MON-RR";
  std::string nls_timestamp_format = "DD-MON-RR HH.MI.SSXFF AM";
  int64_t statement_time_us = 0;     // SYSDATE of the running statement (UTC
                                     // microseconds); 0: read the clock
  bool statement_time_due = false;   // a statement began: the clock is read
                                     // at its first SYSDATE, then kept
  std::map<std::string, int64_t> currval;  // "SCHEMA.SEQ" -> last NEXTVAL here
  // A statement naming a sequence's NEXTVAL more than once: the number of
  // the row being made and which of its references have given it.
  struct SeqRow {
    int64_t value = 0;
    std::vector<bool> given;
  };
  std::map<std::string, SeqRow> seq_rows;  // "SCHEMA.SEQ"; emptied as a statement starts
  // The synonyms the session sees: {owner, name} -> {table owner, table}.
  // Owner "" holds the names a bare reference finds (the session's own
  // private synonyms, then the public ones, where no own object has the
  // name), owner "PUBLIC" the public ones; dl_refresh_synonyms keeps it.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> synonyms;
  // A view whose query reads another schema: the query as written and
  // the column list given (empty: the query's own names). A query naming
  // the view reads its query, translated with the owner's names and
  // privileges.
  struct CrossView {
    std::string query;
    std::vector<std::string> columns;
  };
  // The columns of a table (schema "" is the session's own) in order, as
  // {name, declared type}: 1, 0 when there is no such table, -1 when it
  // cannot be told now (no connection). INSERT and UPDATE ask it for the rules
  // their values follow; unset, they apply none themselves.
  int (*table_columns)(void* ctx, const std::string& schema, const std::string& table,
                       std::vector<std::pair<std::string, std::string>>* out) = nullptr;
  void* table_columns_ctx = nullptr;
  // A column's default as an expression of the translation (its ctx is
  // table_columns_ctx): 1 with the text, 0 when it has none, -1 when it
  // cannot be told (no such column, no connection). DEFAULT as a value of
  // INSERT and UPDATE asks for it.
  int (*column_default)(void* ctx, const std::string& schema, const std::string& table, const std::string& column,
                        std::string* out) = nullptr;
  // Object privileges, asked on the session's connection (ctx is
  // table_columns_ctx): the privilege bits (privileges.h) user holds on
  // owner.object, -1 when that cannot be told now. Set, the translation
  // refuses another schema's object the acting user holds no privilege on
  // (ORA-00942) and DDL in another user's schema (ORA-01031); unset, it
  // checks none.
  int (*privileges)(void* ctx, const std::string& user, const std::string& owner, const std::string& object) = nullptr;
  // What a name is in owner's schema (a pv::Kind: 'T', 'V', 'S', 'Q', 'P',
  // 0 free), -1 when that cannot be told now: one namespace per schema.
  int (*object_kind)(void* ctx, const std::string& owner, const std::string& name) = nullptr;
  // Whether owner's schema (the session's own when empty) has the table: 1,
  // 0, -1 when that cannot be told now. Set, DROP TABLE leaves out making
  // the schema's bookkeeping tables it finds there already (they are never
  // dropped but with the schema).
  int (*table_exists)(void* ctx, const std::string& owner, const char* table) = nullptr;
  // Whether user holds a system privilege the administrator grants
  // (ocilite-admin grant), and whether a user exists: 1 or 0, -1 when that
  // cannot be told now (ctx is table_columns_ctx). Unset, the translation
  // takes both as so.
  int (*system_privilege)(void* ctx, const std::string& user, const char* privilege) = nullptr;
  int (*user_exists)(void* ctx, const std::string& user) = nullptr;
  // The types a view's columns were described with when it was made, in
  // order, as {column, type} (DL_T_UNKNOWN where SQLite's declared type
  // tells): SQLite knows none for a column made of an expression. Empty
  // when none were kept or they cannot be read now (ctx is
  // table_columns_ctx; schema "" is the session's own).
  void (*view_types)(void* ctx, const std::string& schema, const std::string& view,
                     std::vector<std::pair<std::string, DlColType>>* out) = nullptr;
  // Whether owner's object name is a view reading another schema (ctx is
  // table_columns_ctx): 1 with what it keeps, 0 when not, -1 when that
  // cannot be told now. Unset, no name is one.
  int (*cross_view)(void* ctx, const std::string& owner, const std::string& name, CrossView* out) = nullptr;
  // Counts the DDL the session has seen (its own and, once noticed, other
  // sessions'): a translation that read a table's columns is redone after it.
  uint64_t ddl_epoch = 0;
};

// Translates one Oracle SQL statement. session may be null (no schema
// rewriting of the own user's name to "main"). names_owner (null or empty:
// the session's user) is the schema a name without its owner means: a
// stored unit runs with its owner's names. Returns 0, or the Oracle error
// number (also in *err).
int dl_translate(const char* text, size_t len, const DlSession* session,
                 DlStatement* out, DlError* err, const char* names_owner = nullptr);

// After a CREATE VIEW ran: keeps how its query describes each column, for
// the queries reading the view (DlSession::view_types). 0 or an Oracle error;
// nothing for any other statement.
int dl_keep_view_types(sqlite3* db, const DlStatement* st, const DlSession* session, DlError* err);

// What db_name's record keeps of its view reading another schema: 1 with
// it in *out, 0 when the schema keeps none of that name.
int dl_cross_view(sqlite3* db, const std::string& db_name, const std::string& view, DlSession::CrossView* out);

// The table in its schema's file that gives a view reading another schema
// its columns and their declared types (the view itself selects from it).
std::string dl_cross_view_table(const std::string& view);

// After the script of a CREATE VIEW reading another schema (view_cross):
// the view's stand-in in its schema's file, a view of an empty table with
// the query's columns and their declared types, which the dictionary lists,
// grants name and DROP drops as any view's. 0 or an Oracle error (the
// view's record is then removed). Of any view whose select list has a "*"
// (view_star), the columns it stands for as the view is made: the view
// keeps those, whatever its tables gain later.
int dl_make_cross_view(sqlite3* db, const DlStatement* st, const DlSession* session, DlError* err);

// Reads the types CREATE VIEW kept for a view of the schema SQLite names
// db_name (see DlSession::view_types).
void dl_view_types(sqlite3* db, const std::string& db_name, const std::string& view,
                   std::vector<std::pair<std::string, DlColType>>* out);

// OCI_ATTR_STMT_TYPE of a kind.
int dl_oci_stmt_type(DlKind kind);

// Registers the Oracle function library and the connection settings the
// translation relies on (case-sensitive LIKE, no double-quoted string
// literals). The functions read the session *slot names when they run, so
// that a connection can serve one session after another. Returns a SQLite
// result code.
int dl_register(sqlite3* db, DlSession* const* slot);

// Runs a translated DDL statement (st->ddl) on db: its script, or for
// CREATE TABLE ... AS SELECT a table whose columns keep the query's Oracle
// types. session names the owner in messages. Returns 0 or an Oracle error.
int dl_exec_ddl(sqlite3* db, const DlStatement* st, const DlSession* session, DlError* err);

// Applies a translated ALTER SESSION. Returns 0 or an Oracle error number.
int dl_session_apply(DlSession* session, const DlStatement* st, DlError* err);

// Fixes SYSDATE/SYSTIMESTAMP for the statement about to run (call at every
// execute). Reads the system clock.
void dl_session_statement_start(DlSession* session);

// Maps a SQLite failure (extended result code and message, as from
// sqlite3_extended_errcode / sqlite3_errmsg) to an Oracle error. Returns the
// Oracle error number (also in *err).
// session (may be null) names the schema in messages that quote a column.
int dl_map_sqlite_error(int sqlite_rc, const char* sqlite_msg, DlError* err,
                        const DlSession* session = nullptr);
// sqlite3_extended_errcode of db, except that an I/O error the system
// answered with "no space left" (or over quota) is SQLITE_FULL: a full disk
// is said as such wherever it is met, opening a session as much as writing.
int dl_sqlite_errcode(sqlite3* db);

// Fills err with an Oracle error number and its standard text; the text may
// contain one "%s", filled from arg. Returns code.
int dl_set_error(DlError* err, int code, const char* arg = nullptr);

// s between two q characters, each q inside doubled: a name in double
// quotes, a text literal in single ones, as SQLite reads them.
std::string dl_quoted(const std::string& s, char q);

// The items of a comma-separated list as the stand-in writes its own (no
// blanks, no quoting); none for an empty text.
std::vector<std::string> dl_split_list(const std::string& list);

// A column default's text as the user wrote it, kept by the translation of
// CREATE TABLE and ALTER TABLE ADD as the first argument of ORA_DEFAULT
// (text, translation), whose value is the translation's;
// dl_default_original reads both back from SQLite's text of the default,
// false when that is no such call.
std::string dl_default_kept(const std::string& text, const std::string& translation);
bool dl_default_original(const std::string& dflt, std::string* text, std::string* translation = nullptr);

// Standard message text of an Oracle error number (without "ORA-nnnnn: ").
const char* dl_ora_message(int code);

// Describe: parses a SQLite declared column type written by the translation
// of CREATE TABLE ("NUMBER(10,2)", "VARCHAR2(20)", "DATE" ...). False when it is
// not one of ours.
bool dl_parse_decltype(const char* decl, DlColType* out);

// NUMBER values are kept as 64-bit integers or doubles. true when the decimal
// text (sign, digits, point, exponent) is a whole number within 64 bits or has
// at most 15 significant digits, so that it is stored without rounding.
bool dl_number_exact(const char* text, size_t len);
// The message of ORA-03001 for a number that is not (names value and limit).
std::string dl_number_inexact_message(const std::string& value);
// The message of ORA-03001 for the difference of two datetimes of which one
// is a TIMESTAMP: Oracle's answer is an INTERVAL DAY TO SECOND, a type the
// embedded database does not have.
extern const char dl_interval_message[];

// Registers Oracle's dictionary views (ALL_OBJECTS, ALL_TAB_COLUMNS, ...) on a
// session's connection (dictionary.cpp).
int dl_register_dictionary(sqlite3* db);
// Names the key of an error mapped from SQLite's msg as Oracle does, OWNER.NAME:
// the unique key or index of ORA-00001 (SQLite names its columns), the
// foreign key a row of the schemas now breaks for an ORA-02291 or ORA-02292
// that names none. Returns err's code; err keeps its text when no key is
// found.
int dl_name_key_error(sqlite3* db, const char* msg, DlError* err);

// Makes the synonyms a session can use found by their names on its
// connection (temporary views of their targets), after the logon and after
// DDL. user: the session's schema; session (may be null) gets the synonym
// map the translation resolves DML targets with. Returns a SQLite result code.
// record (may be null: every schema is read instead) gives the database's
// synonyms as dl_schema_record read them. keyed_tables (may be null) gets
// the number of tables of the attached schemas that have keys.
struct DlSchemaRecord;
int dl_refresh_synonyms(sqlite3* db, const std::string& user, DlSession* session = nullptr,
                        const DlSchemaRecord* record = nullptr, int* keyed_tables = nullptr);

// The schema record: what every session must know of the other schemas at
// its logon, kept by the backend beside the catalog so that a logon need not
// open them all: every synonym (owner PUBLIC for the public ones) and which
// schema's keys reference another's tables.
struct DlSynonym {
  std::string owner, name, table_owner, table;
};
struct DlSchemaRecord {
  std::vector<DlSynonym> synonyms;
  std::vector<std::pair<std::string, std::string>> links;  // {child schema, parent schema}
};
// Reads it from every schema of the database (the attached ones through db,
// the others through side connections, closed again). users, when
// given, are the database's users as the catalog lists them now (else the
// catalog is read).
void dl_schema_record(sqlite3* db, DlSchemaRecord* out, const std::vector<std::string>* users = nullptr);
// Schema files opened or attached by sessions so far (tests count them).
void dl_note_schema_open();
unsigned dl_schema_opens();

// Whether a name is one of the data dictionary's (ALL_TABLES, USER_OBJECTS,
// DUAL ...): SYS's on a server, where its public synonym is no user's to
// make, replace or drop.
bool dl_dictionary_name(const std::string& name);

// Runs an ALTER TABLE that adds or drops a constraint (st->constraint): the
// existing rows are checked against a new one, the table is remade with its
// rows, indexes and triggers, and keys to other schemas are recorded.
// Runs outside a transaction. Returns 0 or an Oracle error.
int dl_alter_constraint(sqlite3* db, const DlStatement* st, const DlSession* session, DlError* err);

// Before a DROP TABLE (st->drop_table set) runs: the foreign keys of other
// tables, of any schema, that reference it refuse the drop (ORA-02449), or
// with CASCADE CONSTRAINTS are dropped first, their tables keeping their
// rows. A table's key to itself goes with it. Runs outside a transaction.
// Returns 0 or an Oracle error.
int dl_drop_referenced(sqlite3* db, const DlStatement* st, const DlSession* session, DlError* err);

// Describe of result column col (0-based) of a prepared statement translated
// as st: the select-list item's type when known, else the column's declared
// type, else VARCHAR2(4000). Also gives the name Oracle reports.
void dl_describe_column(const DlStatement* st, sqlite3_stmt* stmt, int col,
                        DlColType* out, std::string* name);

// A compound query (UNION, INTERSECT, MINUS) whose members select a LONG or
// LONG RAW column: ORA-00997, as Oracle refuses it. Returns 0 or the error.
int dl_check_set_operation(const DlStatement* st, sqlite3_stmt* stmt, DlError* err);

// --- Value forms ---

// Oracle's text form of a number: at most 40 characters, ".5", "-.5", "100",
// "1.0E+40". Writes a NUL-terminated text into buf (at least 48 bytes) and
// returns its length.
size_t dl_number_text(double v, char* buf);
size_t dl_int_text(int64_t v, char* buf);

// Parses Oracle number text (blanks around allowed; "1e3", ".5", "+3").
// Returns 1 for an integer (*i set), 2 for a double (*d set), 0 when invalid.
int dl_parse_number(const char* s, size_t len, int64_t* i, double* d);
// Whether a number is one NUMBER cannot hold for its smallness: a magnitude
// below 1E-130, which Oracle rounds to zero (from 1E126 up it answers
// ORA-01426 instead).
inline bool dl_number_underflows(double d) { return d != 0 && d > -1e-130 && d < 1e-130; }

struct DlDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int nanos = 0;
};

// Parses the stored DATE or TIMESTAMP text; *is_timestamp tells which
// (may be null). False when the text is not one of the two forms.
bool dl_datetime_parse(const char* s, size_t len, DlDateTime* out, bool* is_timestamp);
// The same text as a value given for a DATE or TIMESTAMP column may spell it:
// 0 to 9 fractional digits, as Oracle's FF reads them, or a date alone
// (midnight). *is_timestamp: a fraction was given.
bool dl_datetime_parse_given(const char* s, size_t len, DlDateTime* out, bool* is_timestamp);

// Writes the stored form (19 characters for a DATE, 29 for a TIMESTAMP) with a
// NUL into buf (at least 32 bytes); returns the length.
size_t dl_datetime_text(const DlDateTime* dt, bool timestamp, char* buf);

// The 18-character text of a rowid (decimal, zero-padded, so it sorts as the
// rowid does and SQLite compares it equal to the rowid).
size_t dl_rowid_text(int64_t rowid, char* buf);
// The text of a row's ROWID in object ("OWNER.TABLE"): six letters that
// stand for the object, then the rowid in 12 digits (more when it needs
// them), so that texts of one table sort as their rowids do. Empty object:
// dl_rowid_text. buf: at least 32 bytes; returns the length.
size_t dl_rowid_text_of(int64_t rowid, const char* object, size_t object_len, char* buf);
// The rowid a ROWID text stands for in object: false when the text is no
// ROWID or names another object (it matches no row there). Bare digits
// (dl_rowid_text) and an empty object name no object.
bool dl_rowid_key(const char* text, size_t len, const char* object, size_t object_len, int64_t* rowid);
