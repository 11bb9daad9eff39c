// The guard below the translation: what SQL text a user's statement may run
// on a session's connection.
//
// The translator writes SQLite text from Oracle text; a fault of it could
// let a user's words get to SQLite as SQL of their own. So besides what the
// translator checks, every statement it makes runs under SQLite's authorizer
// (sqlite3_set_authorizer) with the objects the translation resolved: a read
// or write of anything else, ATTACH, DETACH, PRAGMA, SQLite's own tables and
// table-valued functions, and schema changes outside a DDL statement's own
// schemas are refused. The stand-in's own statements (its bookkeeping, the
// dictionary, the XA store) are trusted and pass.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqlguard {

// SQLite's lexical reading of a text: where a statement ends (";" outside
// literals and quoted names), and whether a comment or an unterminated
// literal is met.
struct Lexed {
  std::vector<size_t> ends;  // offsets of the separators
  bool comment = false;      // "--" or "/*" outside literals
  bool open = false;         // a literal or quoted name not closed
};
Lexed lex(std::string_view sql);

// The statements of a script the stand-in wrote, split where SQLite ends
// each. False when the text holds a comment or an unterminated literal,
// neither of which the translation writes.
bool split(std::string_view sql, std::vector<std::string_view>* out);

// The objects one user statement names, which are all it is allowed:
// {schema as the SQL names it ("main", "temp" or the owner), object name}, compared without case as SQLite does.
// ddl: the statement changes the schema; it may then make, change and drop
// objects of the schemas it names (always its own and "temp") and read and
// write their bookkeeping, as the stand-in's DDL does.
// writes: an INSERT, UPDATE or DELETE, for which SQLite's own foreign-key
// checks and actions read and write other tables of the schemas it names.
struct Names {
  const std::vector<std::pair<std::string, std::string>>* objects = nullptr;
  bool ddl = false;
  bool writes = false;
};

// Settings of a user session's connection SQLite recommends for untrusted
// SQL: defensive mode, no extension loading.
void harden(sqlite3* db);

// While alive, SQLite's defensive mode is off on db, for the stand-in's own
// edit of a table's stored text (a rename's column rules).
class SchemaEdit {
 public:
  explicit SchemaEdit(sqlite3* db);
  ~SchemaEdit();
  SchemaEdit(const SchemaEdit&) = delete;
  SchemaEdit& operator=(const SchemaEdit&) = delete;

 private:
  sqlite3* db_;
  int was_ = 0;
};

// The decision for one call of the authorizer on db (SQLITE_OK or
// SQLITE_DENY): a statement prepared under a UserScope of db is checked
// against its Names; any other statement is the stand-in's own.
int authorize(sqlite3* db, int action, const char* a1, const char* a2, const char* a3, const char* a4);

// While alive, statements prepared on db on this thread are a user's, with
// text sql, and are allowed only what named names.
class UserScope {
 public:
  UserScope(sqlite3* db, const Names& named, std::string_view sql);
  ~UserScope();
  UserScope(const UserScope&) = delete;
  UserScope& operator=(const UserScope&) = delete;

 private:
  void* prev_;
};

// While alive, the stand-in's own statements on this thread pass (SQL the
// stand-in runs from inside a user statement: a function, a virtual table).
class OwnScope {
 public:
  OwnScope();
  ~OwnScope();
  OwnScope(const OwnScope&) = delete;
  OwnScope& operator=(const OwnScope&) = delete;

 private:
  void* prev_;
};

// The Oracle error for the last refusal on this thread, cleared by the
// call: 942 (an object the statement is not allowed), 1031 (a kind of
// statement no user runs) or 0 when the guard refused nothing.
int take_refusal();

// A statement SQLite does its work for when it runs (VACUUM, ATTACH,
// PRAGMA ...), which no translation writes and no user may run.
bool foreign_verb(std::string_view sql);

// Prepares one statement of a user's (checked against named) and refuses
// any text after it: SQLITE_OK with *out, else a SQLite result code
// (SQLITE_ERROR with no statement for a tail or an empty text).
int prepare_one(sqlite3* db, std::string_view sql, const Names& named, sqlite3_stmt** out);

// Runs a script the stand-in wrote for a user's statement, one prepared
// statement at a time, each checked against named. SQLite's result code.
int run_script(sqlite3* db, std::string_view sql, const Names& named);

// True for names of SQLite's internals and of the stand-in's own tables,
// which no user's statement names ("SQLITE_MASTER", "PRAGMA_TABLE_INFO",
// "ORA$SYN", ...).
bool internal_name(std::string_view name);

}  // namespace sqlguard
