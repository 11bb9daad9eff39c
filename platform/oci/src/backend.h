// The storage engine behind the OCI stand-in. The OCI layer sees opaque
// connections and statements, Oracle error numbers and plain values through
// these functions, whose SQLite side is backend_users.cpp (databases, users,
// logons), backend_schemas.cpp (other users' schemas) and backend_sqlite.cpp
// (connections, statements). SQLite is also spoken directly where the
// stand-in extends SQLite or must work inside its calls: orafuncs.cpp (Oracle's SQL functions as SQLite functions),
// dictionary.cpp (the data dictionary views as SQLite virtual tables),
// dialect.cpp (asks SQLite the declared types of the columns of the queries
// it translates), oci_xa_store.cpp (prepared XA branches kept in SQLite
// tables beside the session's transaction), oci_stmt.cpp with backend_cell.h
// (the fetch's quick row pass reads each cell where SQLite holds it),
// oraerr.cpp (SQLite's result codes as Oracle error numbers) and guard.h (the
// barriers around the callbacks SQLite makes). Results: 0 for success, else
// an Oracle error number with its text in the DlError.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"
#include "sql_guard.h"

struct sqlite3;

namespace ocl {

struct BeConn;
struct BeStmt;

enum BeType : int { BE_NULL = 0, BE_INT = 1, BE_REAL = 2, BE_TEXT = 3, BE_BLOB = 4 };

// One value read from a result column or handed to a bind. Text and blob
// pointers stay valid until the statement steps, resets or is finalized.
struct BeValue {
  BeType type = BE_NULL;
  int64_t i = 0;
  double d = 0;
  const char* p = nullptr;
  size_t n = 0;
};

// Called while a statement runs or waits for a lock: a true answer interrupts
// it (Oracle error 1013).
using BeBreakFn = bool (*)(void* ctx);

// ---- Database directories and users ----------------------------------------

struct BeUser {
  std::string name;
  int flags = 0;
};

// Resolves a connect identifier to a database directory ("" when none): an
// empty one is the default database, a leading ~ the home directory.
std::string be_resolve_database(const std::string& connect_id);
// The default database's directory and where it came from, as a user would
// write it ("$OCILITE_DEFAULT_DB" or "~/.ocilite/default").
std::pair<std::string, std::string> be_default_database();
bool be_database_exists(const std::string& dir);
// Why dir is no database, naming the path: for the text of a failed attach.
std::string be_database_missing(const std::string& dir);
// ~ and ~/... as the home directory; anything else as it is.
std::string be_expand_home(const std::string& path);
// Makes the database; *note says what was done to a directory that existed
// (tightened), else stays as it is.
int be_db_create(const std::string& dir, std::string* note, DlError* err);
int be_user_create(const std::string& dir, const std::string& user, const std::string& password,
                   DlError* err);
int be_user_drop(const std::string& dir, const std::string& user, DlError* err);
int be_user_password(const std::string& dir, const std::string& user,
                     const std::string& password, DlError* err);
int be_user_flags(const std::string& dir, const std::string& user, int flags, DlError* err);
int be_user_list(const std::string& dir, std::vector<BeUser>* out, DlError* err);
// System privileges the administrator grants (ocilite-admin grant), kept in
// the catalog: FORCE ANY TRANSACTION (finishing and listing other users'
// prepared XA branches), CREATE PUBLIC SYNONYM (making and replacing one)
// and DROP PUBLIC SYNONYM. be_sys_priv_set: 0, 990 unknown privilege, 1918
// no such user, or another Oracle error.
constexpr const char* kForceAnyTransaction = "FORCE ANY TRANSACTION";
constexpr const char* kSystemPrivileges[] = {kForceAnyTransaction, "CREATE PUBLIC SYNONYM", "DROP PUBLIC SYNONYM"};
int be_sys_priv_set(const std::string& dir, const std::string& user, const std::string& privilege, bool grant,
                    DlError* err);
// Whether the user holds the system privilege now; false when the catalog
// cannot tell.
bool be_has_sys_priv(const std::string& dir, const std::string& user, const std::string& privilege);
// For a session's translation: whether its connection's database has the
// user (1, 0; -1 when the catalog cannot tell), and whether the user holds
// the system privilege (1, 0).
int be_user_exists(BeConn* c, const std::string& user);
int be_sys_priv_held(BeConn* c, const std::string& user, const char* privilege);
// Checks a logon: 0 (user's flags in *flags), 1017 wrong user or password.
// With users, a successful check also lists the database's users (as
// be_user_list does) from the same opening of the catalog.
// read_only: the session only reads, and a database this OS user may read
// but not write is no refusal.
int be_check_logon(const std::string& dir, const std::string& user, const std::string& password,
                   int* flags, DlError* err, std::vector<BeUser>* users = nullptr, bool read_only = false);

// ---- Connections -------------------------------------------------------------

// Opens the user's schema as main, attaches the other schemas by name and
// registers the Oracle function library with the session state (which must
// outlive the connection). users: the database's users when the caller has
// just read them (be_check_logon), else NULL and they are read here.
int be_open(const std::string& dir, const std::string& user, DlSession* session,
            BeBreakFn brk, void* brk_ctx, BeConn** out, DlError* err,
            const std::vector<BeUser>* users = nullptr, bool read_only = false);
void be_close(BeConn* c);
// Runs a whole text (one or more statements) without results.
int be_exec(BeConn* c, const char* sql, DlError* err);
// One statement without results, kept prepared on the connection for the
// next time the same text runs (texts the stand-in itself runs often).
int be_exec_kept(BeConn* c, const char* sql, DlError* err);
bool be_in_transaction(BeConn* c);
// Whether a statement of c is part-way through its rows (a cursor open).
bool be_reading(BeConn* c);
// One step of waiting for another session's lock, tries made since start:
// false once wait_ms (the lock timeout when negative) has passed, else
// true after a short sleep (longer after the first tries).
bool be_lock_wait(std::chrono::steady_clock::time_point start, int wait_ms, int tries);
// Makes the synonyms and keys across schemas the session can see take
// effect on its connection again.
void be_refresh_synonyms(BeConn* c);
// Before the session's DDL: steps the database's DDL stamp ahead of the
// change and keeps the schema record from being written until
// be_note_ddl (or be_ddl_end, when the DDL fails before it); 0 or the error.
int be_ddl_begin(BeConn* c, DlError* err);
void be_ddl_end(BeConn* c);
// After the session's DDL: tells the other sessions (through the database's
// DDL stamp) and refreshes this one. plain_table (may be null) names the
// table of the session's own schema the DDL made without keys or dropped,
// when that is all it did: the refresh may then be spared.
void be_note_ddl(BeConn* c, const std::string* plain_table = nullptr);
// Test hook (ocilite_test_ddl_crash): the next DDL kills its process once
// its change is committed, before the stamp steps after it.
void be_test_ddl_crash(bool on);
// Before DML: refreshes when another session's DDL came since.
void be_check_ddl(BeConn* c);
int be_begin(BeConn* c, DlError* err);
// Before a statement outside a transaction, and at a transaction's start:
// a commit over several schema files that another process left part-way
// and that wrote a schema the session has attached is completed first (or
// waited for while its process lives), so that the session neither reads
// it torn nor writes rows its completion would write over. One load of a
// mapped word when no such commit is under way. 0, ORA-00054 or ORA-00376
// (see tx_complete_for).
int be_check_commits(BeConn* c, DlError* err);
int be_commit(BeConn* c, DlError* err);
// Test hook (ocilite_test_commit_break): where the next commit meets a break.
void be_test_commit_break(int when);
// Test hook (ocilite_test_fault of a kind that is no call): true, with the
// armed error in err, when a fault armed for kind fails this step.
bool be_test_fault(int kind, DlError* err);
// Takes the transaction back; no break stops it (see be_undo_kept).
int be_rollback(BeConn* c, DlError* err);
// be_exec_kept for a statement that takes work back or ends a statement's
// savepoint (ROLLBACK TO, RELEASE): it runs to its end whatever break comes.
int be_undo_kept(BeConn* c, const char* sql, DlError* err);
// SELECT ... FOR UPDATE: opens the transaction when none is open and takes
// the write lock of every schema the query (SQLite text) reads, held to its
// end. Waits wait_ms for another session's lock (0 none, -1 the session's
// lock timeout), then ORA-00054; a break gives ORA-01013. A failure leaves
// no transaction that this call opened.
int be_lock_for_update(BeConn* c, const std::string& sql, int wait_ms, DlError* err);
int64_t be_changes(BeConn* c);
// The other users' schemas c has not attached, and attaching one of them
// (past SQLite's limit, in place of one that no statement or transaction
// holds), for the XA branch store, which visits every schema.
std::vector<std::string> be_unattached(BeConn* c);
int be_attach(BeConn* c, const std::string& schema, DlError* err);
// Attaches again, before a statement compiled earlier runs, the other users'
// schemas it names (user, as for be_prepare; sql its SQLite text) that were
// detached since to make room for another statement's: SQLite would compile
// it again without them. 0 or the error (ORA-03001 when every attached
// schema is held).
int be_attach_named(BeConn* c, const sqlguard::Names& user, const std::string& sql, DlError* err);
// Called for each row change on c (SQLite's preupdate hook), with the
// schema, table and row ids; null stops it. For the XA branch store.
using BeRowFn = void (*)(void* ctx, int op, const char* db, const char* table, int64_t oldKey, int64_t newKey);
void be_row_hook(BeConn* c, BeRowFn fn, void* ctx);
// Lets the XA branch store's statements name its own tables on c (they are
// refused to every other statement).
void be_xa_store_access(BeConn* c, bool on);
// The SQLite connection underneath, for the XA branch store (oci_xa_store.cpp).
::sqlite3* be_sqlite(BeConn* c);

// ---- Statements --------------------------------------------------------------

// The objects a translated statement names, which the guard lets it use.
inline sqlguard::Names be_names(const DlStatement& st) {
  return sqlguard::Names{&st.named, st.ddl, st.kind == DL_INSERT || st.kind == DL_UPDATE || st.kind == DL_DELETE};
}
// user: the statement is a user's, with the objects its translation named
// (the guard refuses anything else; other users' schemas among them are
// attached first); null for the stand-in's own statements.
int be_prepare(BeConn* c, const std::string& sql, BeStmt** out, DlError* err,
               const sqlguard::Names* user = nullptr);
// Runs a user's DDL or other statement without results, which the
// translation may have written as several statements: each is prepared
// alone, checked against user, and nothing may follow the last.
int be_exec_user(BeConn* c, const std::string& sql, const sqlguard::Names& user, DlError* err);
// Every query of the connection part-way through its rows takes the rest
// aside, as before a write of its session (see be_step), and reads on from
// there: its SQLite statement holds no lock any more. 4030 when memory ran
// short (the queries not yet held read on live).
int be_hold_reading(BeConn* c, DlError* err);
void be_finalize(BeStmt* s);
// 1 a row is ready, 0 done, -1 failed (the Oracle error in *err).
int be_step(BeStmt* s, DlError* err);
void be_reset(BeStmt* s);
int be_column_count(BeStmt* s);
int be_param_count(BeStmt* s);
void be_column(BeStmt* s, int col, BeValue* v);
// be_column of columns 0 to n - 1 of the row into v[0] to v[n - 1]: one
// call a fetched row.
void be_columns(BeStmt* s, int n, BeValue* v);
// The column's type and name as Oracle's describe reports them.
void be_describe(BeStmt* s, const DlStatement* st, int col, DlColType* type, std::string* name);
// The declared type of a result column that is a table's column (nullptr
// otherwise).
const char* be_column_decltype(BeStmt* s, int col);
// Where a result column comes from: schema, table and column, when it is a
// plain column of a table ("" otherwise).
void be_column_origin(BeStmt* s, int col, std::string* schema, std::string* table,
                      std::string* column);
// An identifier in double quotes, its own double quotes doubled: any name
// SQLite reported stands in a statement as it is.
std::string quoted_name(const std::string& id);
// A text or binary value of a table row read in place, a range at a time
// (SQLite's incremental I/O): be_value_open fails (non-zero) when the row is
// gone or its value is neither text nor binary (NULL, a number).
struct BeValueRef;
int be_value_open(BeConn* c, const std::string& schema, const std::string& table,
                  const std::string& column, int64_t rowid, BeValueRef** out, size_t* bytes);
// Reads n bytes at off (within the value): 0, or non-zero when the row
// changed or went since the open, or the handle was closed under it.
// Reading on through one open handle passes the value once; each new open
// walks it from its start.
int be_value_read(BeValueRef* r, size_t off, void* out, size_t n);
void be_value_close(BeValueRef* r);
// Writes a value of n bytes to a table row's column a piece at a time, so
// that no whole copy of it is made besides the row SQLite builds: the row
// first takes a placeholder of n bytes, as text (SQLite needs a whole value
// to build its row from: the n bytes at placeholder, any the caller already
// holds, or without them n NUL bytes of a mapping that may cost no memory)
// or as binary (n zero bytes, which SQLite writes to the table without a
// row of them in memory), which fill then writes over in place (fill puts
// up to cap bytes at out and says how many; together exactly n). Returns
// 0, or -1 when the column cannot be so written (indexed, checked, under a
// trigger: the caller writes the value whole), or the Oracle error in
// *err; on failure the row keeps its value.
using BeFill = int (*)(void* ctx, char* out, size_t cap, size_t* got);
int be_value_write(BeConn* c, const std::string& schema, const std::string& table, const std::string& column,
                   int64_t rowid, bool text, const char* placeholder, size_t n, BeFill fill, void* ctx,
                   DlError* err);
// Closes every handle open on c (before DDL, and when c closes); their
// owners still free them with be_value_close.
void be_values_close(BeConn* c);
// The whole value of a table row's column, whatever its type: 0 with *v
// (text and bytes kept in *buf), or the Oracle error in *err.
int be_row_value(BeConn* c, const std::string& schema, const std::string& table,
                 const std::string& column, int64_t rowid, BeValue* v, std::string* buf,
                 DlError* err);
// held: the bytes of a text or binary value stay where they are until the
// statement has run to its end (a DML execute), so SQLite need not copy them.
// A table's columns {name, declared type} in order (schema "" the
// connection's own), attaching its schema when needed: 1, or 0 when there is
// no such table.
int be_table_columns(BeConn* c, const std::string& schema, const std::string& table,
                     std::vector<std::pair<std::string, std::string>>* out);
// A column's default as SQLite keeps its text (an expression SQLite reads):
// 1 with the text, 0 when the column has none, -1 when there is no such
// column.
int be_column_default(BeConn* c, const std::string& schema, const std::string& table, const std::string& column,
                      std::string* out);
// The object privileges (privileges.h bits) user holds on owner.object, and
// what a name is in owner's schema (a pv::Kind), attaching the schema when
// needed.
int be_privileges(BeConn* c, const std::string& user, const std::string& owner, const std::string& object);
int be_object_kind(BeConn* c, const std::string& owner, const std::string& name);
// Whether owner's schema (the session's own when empty) has the table (1,
// 0; -1 when that cannot be told), from the schema SQLite has loaded: no
// query is compiled.
int be_table_exists(BeConn* c, const std::string& owner, const char* table);
// The types CREATE VIEW kept for a view's columns (DlSession::view_types).
// Whether owner's name is a view reading another schema (DlSession::cross_view).
int be_cross_view(BeConn* c, const std::string& owner, const std::string& view, DlSession::CrossView* out);

void be_view_types(BeConn* c, const std::string& schema, const std::string& view,
                   std::vector<std::pair<std::string, DlColType>>* out);
// SQLite's own result of a bind (0 for success), which be_bind_failed makes
// the Oracle error: a row's binds take no more than the library's own calls.
int be_bind_value(BeStmt* s, int param, const BeValue& v, bool held);
int be_bind_int(BeStmt* s, int param, int64_t i);
int be_bind_double(BeStmt* s, int param, double d);
int be_bind_text(BeStmt* s, int param, const char* p, size_t n, bool held);
int be_bind_null(BeStmt* s, int param);
int be_bind_failed(BeStmt* s, int rc, DlError* err);
inline int be_bind(BeStmt* s, int param, const BeValue& v, DlError* err, bool held = false) {
  const int rc = be_bind_value(s, param, v, held);
  return rc ? be_bind_failed(s, rc, err) : 0;
}
// Checks what only the compiled statement tells (LONG in a set operation).
int be_check_compiled(BeStmt* s, const DlStatement* st, DlError* err);
void be_clear_bindings(BeStmt* s);
// Moves every bound value of from (left unbound) to to; both reset, with as
// many parameters.
void be_move_bindings(BeStmt* from, BeStmt* to);

// Every trigger of db off for a scope: the schemas' ones and the temporary
// ones (all of them, or those on tables of that name), which SQLite's own
// switch leaves on and which are dropped and made again. With the table's
// schema, the checks that children in other schemas keep their parent keys
// stay on: nothing else checks those keys at the end.
class BeTriggersOff {
 public:
  explicit BeTriggersOff(::sqlite3* db, const std::string& table = "", const std::string& schema = "");
  ~BeTriggersOff();
  BeTriggersOff(const BeTriggersOff&) = delete;
  BeTriggersOff& operator=(const BeTriggersOff&) = delete;

 private:
  ::sqlite3* db_;
  int was_ = 0;
  std::vector<std::pair<std::string, std::string>> temp_;  // name, SQL
};

// Writes the final rows of an image (a table or query with a column rid of
// row ids and columns named as the table's) over the table's rows with
// those ids, so that unique keys are checked on the final rows only, never
// on a mix of old and new ones. Foreign keys are counted as deferred while
// it works. 0 or an Oracle error.
int be_apply_final_rows(::sqlite3* db, const std::string& schema, const std::string& table, const std::string& image,
                        const char* rid, DlError* err);
// Runs again, with unique keys checked on its final rows only, an UPDATE
// (translated as sql, with " SET " at set_at and its columns qualified by
// alias) that failed with ORA-00001; its binds are those of failed. 0 with
// the changed rows in *changes, an Oracle error (nothing of it done), or -1
// when the statement cannot be so run (its first error stands).
int be_update_final(BeStmt* failed, const std::string& sql, size_t set_at, const std::string& alias,
                    int64_t* changes, DlError* err);

// ---- Catalog -----------------------------------------------------------------

struct BeColumnInfo {
  std::string name;
  DlColType type;
};

// Describes a table or view of a schema ("" = the session's own). Returns 0,
// or 4043 when there is no such object. *is_view tells which.
int be_describe_object(BeConn* c, const std::string& schema, const std::string& name,
                       bool* is_view, std::string* real_schema, std::string* real_name,
                       std::vector<BeColumnInfo>* cols, DlError* err);

// True when a table's column (by name, or by place when name is empty) is
// declared NUMBER or FLOAT; s gives the connection. schema "" is the
// session's own.
bool be_column_is_number(BeStmt* s, const std::string& schema, const std::string& table,
                         const std::string& column, int index);

}  // namespace ocl
