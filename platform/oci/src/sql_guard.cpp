#include "sql_guard.h"

#include <cctype>
#include <cstring>

namespace sqlguard {

namespace {

bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool starts(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && same(s.substr(0, prefix.size()), prefix);
}

bool word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// The tokens of sql that matter here: names (bare or quoted, unquoted) and
// the signs "(", ")" and ","; a literal stands as "'".
struct Token {
  std::string text;
  bool name = false;
};

std::vector<Token> tokens(std::string_view sql) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      for (++i; i < n; ++i)
        if (sql[i] == '\'') {
          if (i + 1 < n && sql[i + 1] == '\'') ++i;
          else break;
        }
      ++i;
      out.push_back({"'", false});
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::string name;
      for (++i; i < n; ++i) {
        if (sql[i] == close) {
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            name += close;
            ++i;
            continue;
          }
          break;
        }
        name += sql[i];
      }
      ++i;
      out.push_back({std::move(name), true});
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (word_char(static_cast<unsigned char>(c))) {
      const size_t from = i;
      while (i < n && word_char(static_cast<unsigned char>(sql[i]))) ++i;
      out.push_back({std::string(sql.substr(from, i - from)), true});
    } else {
      if (c == '(' || c == ')' || c == ',') out.push_back({std::string(1, c), false});
      ++i;
    }
  }
  return out;
}

struct Active {
  sqlite3* db = nullptr;
  Names named;
  std::string_view sql;
  std::string main_name;
  // The names the text gives and those of its WITH queries (a name before
  // "AS (", its columns in parentheses between), read when first needed.
  bool read = false;
  std::vector<std::string> names, queries;
  // Tables read inside a view the statement may read {schema, name}:
  // SQLite reports such a table again, with no column, once it has merged
  // the view into the statement and reads none of its columns (count(*)
  // over the view); a view in a schema names it without its schema.
  std::vector<std::pair<std::string, std::string>> in_views;
};

thread_local Active* tl_active = nullptr;
thread_local int tl_refusal = 0;

bool schema_table(std::string_view name) {
  return same(name, "sqlite_master") || same(name, "sqlite_schema") || same(name, "sqlite_temp_master") ||
         same(name, "sqlite_temp_schema");
}

// The schema as the translation names it: the connection's own one is "main".
std::string_view schema_of(const Active& a, const char* db) {
  if (!db) return "main";
  if (same(db, a.main_name)) return "main";
  return db;
}

bool is_named(const Active& a, std::string_view schema, std::string_view name) {
  if (!a.named.objects) return false;
  for (const auto& o : *a.named.objects)
    if (same(o.second, name) && (same(o.first, schema) || (schema == "main" && same(o.first, a.main_name))))
      return true;
  return false;
}

// A DDL statement's own schemas: its own, temp, and those it names.
bool ddl_schema(const Active& a, std::string_view schema) {
  if (schema == "main" || same(schema, "temp")) return true;
  if (a.named.objects)
    for (const auto& o : *a.named.objects)
      if (same(o.first, schema)) return true;
  return false;
}

void read_text(Active& a) {
  if (a.read) return;
  a.read = true;
  const std::vector<Token> t = tokens(a.sql);
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].name) continue;
    a.names.push_back(t[i].text);
    size_t j = i + 1;
    if (j < t.size() && t[j].text == "(") {
      while (j < t.size() && t[j].text != ")") ++j;
      ++j;
    }
    if (j >= t.size() || !t[j].name || !same(t[j].text, "AS")) continue;
    for (++j; j < t.size() && t[j].name && (same(t[j].text, "NOT") || same(t[j].text, "MATERIALIZED"));) ++j;
    if (j < t.size() && t[j].text == "(") a.queries.push_back(t[i].text);
  }
}

bool among(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (same(n, name)) return true;
  return false;
}

bool among_named(const Active& a, std::string_view name) {
  if (!a.named.objects) return false;
  for (const auto& o : *a.named.objects)
    if (same(o.second, name)) return true;
  return false;
}

void note_in_view(Active& a, std::string_view schema, std::string_view table) {
  for (const auto& t : a.in_views)
    if (same(t.first, schema) && same(t.second, table)) return;
  a.in_views.emplace_back(schema, table);
}

// A table read with no column, that a view let through read above (db:
// the schema SQLite names, none for a view's own). A name without its
// schema that the text itself gives is the text's, not a view's: it passes
// only where the statement names that table.
bool read_in_view(Active& a, const char* db, std::string_view table) {
  read_text(a);
  for (const auto& t : a.in_views) {
    if (!same(t.second, table)) continue;
    if (db ? same(t.first, schema_of(a, db)) : (!among(a.names, table) || is_named(a, t.first, table))) return true;
  }
  return false;
}

int refuse(int ora) {
  tl_refusal = ora;
  return SQLITE_DENY;
}

// The pragmas of a table's columns and indexes the stand-in's DDL reads,
// and the check SQLite runs itself on a column added with a CHECK.
bool ddl_pragma(std::string_view name) {
  if (starts(name, "pragma_")) name.remove_prefix(7);
  for (const char* p : {"table_info", "table_xinfo", "index_list", "index_info", "foreign_key_list", "quick_check"})
    if (same(name, p)) return true;
  return false;
}

int check_table(Active& a, int action, const char* table, const char* column, const char* db,
                const char* context) {
  if (!table) return refuse(942);
  const std::string_view schema = schema_of(a, db);
  // SQLite asks so when it first connects a table-valued function; it
  // refuses every real write of its schema table itself (defensive mode).
  // Connecting one reads the own schema table's row ids.
  if (schema_table(table) && schema == "main" &&
      (action == SQLITE_UPDATE || (action == SQLITE_READ && context == nullptr && column && same(column, "ROWID"))))
    return SQLITE_OK;
  if (a.named.ddl) {
    // The stand-in's DDL keeps its bookkeeping in the schema's own tables
    // and looks up columns with pragma_table_info.
    if (!ddl_schema(a, schema)) return refuse(942);
    if (internal_name(table) && !schema_table(table) && !starts(table, "ORA$") && !same(table, "sqlite_sequence") &&
        !(action == SQLITE_READ && ddl_pragma(table)))
      return refuse(942);
    return SQLITE_OK;
  }
  // SQLite's table-valued functions do their work when they run, past what
  // is checked here: none is allowed, whatever name the translation met.
  if (internal_name(table)) return refuse(942);
  if (is_named(a, schema, table)) {
    if (context) note_in_view(a, schema, table);
    return SQLITE_OK;
  }
  if (a.named.writes && !context && !internal_name(table) && ddl_schema(a, schema) && !same(schema, "temp"))
    return SQLITE_OK;
  // Inside a view or trigger: a view the statement named, or a trigger
  // (the stand-in's own: users make none) or a view inside a view, which
  // the text does not name. A WITH query, whatever its name, reads only
  // what the statement names.
  if (context && !internal_name(table)) {
    read_text(a);
    if (!among(a.queries, context) && (among_named(a, context) || !among(a.names, context))) {
      note_in_view(a, schema, table);
      return SQLITE_OK;
    }
  }
  // A table no column of which is read: one a view read above, merged
  // into the statement. Only after its view was let through does it pass.
  if (action == SQLITE_READ && column && !*column && read_in_view(a, db, table)) return SQLITE_OK;
  return refuse(942);
}

int decide(Active& a, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return SQLITE_OK;
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return check_table(a, action, a1, a2, a3, a4);
    case SQLITE_FUNCTION: {
      const std::string_view f = a2 ? a2 : "";
      if (a.named.ddl && (starts(f, "sqlite_rename_") || same(f, "sqlite_drop_column"))) return SQLITE_OK;
      if (starts(f, "sqlite_") || same(f, "load_extension") || same(f, "fts3_tokenizer") || same(f, "readfile") ||
          same(f, "writefile") || same(f, "edit"))
        return refuse(904);
      return SQLITE_OK;
    }
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
      if (a.named.ddl && ddl_schema(a, schema_of(a, a3)) &&
          !(a1 && internal_name(a1) && !starts(a1, "ORA$") && !starts(a1, "sqlite_autoindex_")))
        return SQLITE_OK;
      return refuse(1031);
    case SQLITE_PRAGMA:  // a1 the pragma, a2 its argument
      if (a.named.ddl && a1 && ddl_pragma(a1)) return SQLITE_OK;
      return refuse(1031);
    case SQLITE_ALTER_TABLE:  // a1 the schema, a2 the table
      if (a.named.ddl && ddl_schema(a, schema_of(a, a1)) && !(a2 && internal_name(a2) && !starts(a2, "ORA$")))
        return SQLITE_OK;
      return refuse(1031);
    default:  // ATTACH, DETACH, PRAGMA, virtual tables made or dropped
      return refuse(1031);
  }
}

}  // namespace

Lexed lex(std::string_view sql) {
  Lexed out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      bool closed = false;
      for (++i; i < n; ++i)
        if (sql[i] == close) {
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            ++i;
            continue;
          }
          closed = true;
          break;
        }
      if (!closed) {
        out.open = true;
        return out;
      }
      ++i;
    } else if ((c == '-' && i + 1 < n && sql[i + 1] == '-') || (c == '/' && i + 1 < n && sql[i + 1] == '*')) {
      out.comment = true;
      return out;
    } else {
      if (c == ';') out.ends.push_back(i);
      ++i;
    }
  }
  return out;
}

bool split(std::string_view sql, std::vector<std::string_view>* out) {
  out->clear();
  const Lexed l = lex(sql);
  if (l.comment || l.open) return false;
  size_t from = 0;
  auto piece = [&](size_t to) {
    std::string_view s = sql.substr(from, to - from);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty()) out->push_back(s);
  };
  // A trigger's body holds statements of its own: a ";" ends the statement
  // only where SQLite's reading of the text so far completes one.
  std::string text;
  for (size_t e : l.ends) {
    text.assign(sql.substr(from, e + 1 - from));
    if (!sqlite3_complete(text.c_str())) continue;
    piece(e);
    from = e + 1;
  }
  piece(sql.size());
  return true;
}

bool internal_name(std::string_view name) {
  static const char* const kPrefixes[] = {"sqlite_", "pragma_", "ORA$", "OCILITE"};
  for (const char* p : kPrefixes)
    if (starts(name, p)) return true;
  static const char* const kNames[] = {"dbstat", "json_each", "json_tree", "fts3tokenize", "generate_series",
                                       "zipfile", "carray", "completion"};
  for (const char* k : kNames)
    if (same(name, k)) return true;
  return false;
}

void harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

SchemaEdit::SchemaEdit(sqlite3* db) : db_(db) {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, -1, &was_);
  if (was_) sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}

SchemaEdit::~SchemaEdit() {
  if (was_) sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

int authorize(sqlite3* db, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
  Active* a = tl_active;
  if (!a || a->db != db) return SQLITE_OK;
  return decide(*a, action, a1, a2, a3, a4);
}

UserScope::UserScope(sqlite3* db, const Names& named, std::string_view sql) : prev_(tl_active) {
  auto* a = new Active{db, named, sql, sqlite3_db_name(db, 0) ? sqlite3_db_name(db, 0) : "main"};
  tl_active = a;
  tl_refusal = 0;
}

UserScope::~UserScope() {
  delete tl_active;
  tl_active = static_cast<Active*>(prev_);
}

OwnScope::OwnScope() : prev_(tl_active) { tl_active = nullptr; }
OwnScope::~OwnScope() { tl_active = static_cast<Active*>(prev_); }

int take_refusal() {
  const int r = tl_refusal;
  tl_refusal = 0;
  return r;
}

bool foreign_verb(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  size_t j = i;
  while (j < sql.size() && word_char(static_cast<unsigned char>(sql[j]))) ++j;
  const std::string_view verb = sql.substr(i, j - i);
  // Their work is done when they run, past what the authorizer sees while
  // they are prepared.
  for (const char* v : {"VACUUM", "ATTACH", "DETACH", "PRAGMA", "ANALYZE", "REINDEX"})
    if (same(verb, v)) return true;
  return false;
}

int prepare_one(sqlite3* db, std::string_view sql, const Names& named, sqlite3_stmt** out) {
  *out = nullptr;
  if (foreign_verb(sql)) {
    tl_refusal = 1031;
    return SQLITE_AUTH;
  }
  const char* tail = nullptr;
  int rc;
  {
    UserScope scope(db, named, sql);
    rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), out, &tail);
  }
  if (rc != SQLITE_OK) return rc;
  const char* end = sql.data() + sql.size();
  while (tail && tail < end && (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) ++tail;
  if (!*out || (tail && tail < end)) {
    tl_refusal = *out ? 933 : 900;
    sqlite3_finalize(*out);
    *out = nullptr;
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int run_script(sqlite3* db, std::string_view sql, const Names& named) {
  std::vector<std::string_view> parts;
  if (!split(sql, &parts)) {
    tl_refusal = 933;
    return SQLITE_ERROR;
  }
  for (std::string_view part : parts) {
    sqlite3_stmt* st = nullptr;
    if (int rc = prepare_one(db, part, named, &st)) return rc;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

}  // namespace sqlguard
