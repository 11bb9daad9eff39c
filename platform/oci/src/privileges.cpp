// Object privileges and a schema's namespace, read from the schema files.
#include "privileges.h"

#include <sqlite3.h>

#include <functional>

#include "dialect.h"
#include "guard.h"

namespace pv {

namespace {

std::string qid(const std::string& s) { return dl_quoted(s, '"'); }

// Runs a query with text parameters, calling fn for each row. A table the
// schema does not have yet (no grant, unit or sequence was ever made there)
// reads as empty.
void each_row(sqlite3* db, const std::string& sql, std::initializer_list<const std::string*> params,
              const std::function<void(sqlite3_stmt*)>& fn) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  guard::StmtOwner st(raw);
  if (rc != SQLITE_OK) return;
  int i = 0;
  for (const std::string* p : params)
    sqlite3_bind_text(st.get(), ++i, p->data(), static_cast<int>(p->size()), SQLITE_STATIC);
  while (sqlite3_step(st.get()) == SQLITE_ROW) fn(st.get());
}

// each_row on a statement kept prepared in kept (each_row itself without).
// A kept statement that fails (its schema was detached or remade under it)
// is dropped and the query compiled afresh, so a failure reads as it would
// have without keeping. A query that does not compile is not kept: its
// table may be made later.
void kept_rows(sqlite3* db, Kept* kept, const std::string& sql, const std::string& param,
               const std::function<void(sqlite3_stmt*)>& fn) {
  if (!kept) return each_row(db, sql, {&param}, fn);
  auto it = kept->find(sql);
  if (it == kept->end()) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(raw);
      return;
    }
    it = kept->emplace(sql, raw).first;
  }
  sqlite3_stmt* st = it->second;
  sqlite3_bind_text(st, 1, param.data(), static_cast<int>(param.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) fn(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc == SQLITE_DONE) return;
  sqlite3_finalize(st);
  kept->erase(it);
  each_row(db, sql, {&param}, fn);
}

// kept_rows finding whether the query has a row. The query reads table of
// the schema attached as owner; a schema without the table (most have no
// synonym, sequence or stored unit) has no row, known from the schema
// SQLite has loaded without compiling a query that would fail.
bool kept_any(sqlite3* db, Kept* kept, const std::string& owner, const char* table, const std::string& sql,
              const std::string& param) {
  if (sqlite3_table_column_metadata(db, owner.c_str(), table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return false;
  bool found = false;
  kept_rows(db, kept, sql, param, [&](sqlite3_stmt*) { found = true; });
  return found;
}

std::string col_text(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

unsigned from_name(const std::string& privilege) {
  static const struct {
    const char* name;
    unsigned bit;
  } names[] = {{"SELECT", SELECT}, {"INSERT", INSERT},         {"UPDATE", UPDATE}, {"DELETE", DELETE},
               {"EXECUTE", EXECUTE}, {"REFERENCES", REFERENCES}, {"ALTER", ALTER},   {"INDEX", INDEX}};
  for (const auto& n : names)
    if (privilege == n.name) return n.bit;
  return 0;
}

// A column grant (UPDATE (C), say) counts as the privilege on the object:
// the stand-in keeps privileges per object, and refusing what the owner
// granted would be the worse fault.
unsigned held(sqlite3* db, const std::string& user, const std::string& owner, const std::string& object) {
  if (user == owner) return ANY | ANY << GRANTABLE_SHIFT;
  unsigned bits = 0;
  each_row(db,
           "SELECT \"PRIVILEGE\", \"GRANTABLE\" FROM " + qid(owner) +
               ".\"ORA$GRANTS\" WHERE \"TABLE_NAME\" = ?1 AND \"GRANTEE\" IN (?2, 'PUBLIC')",
           {&object, &user}, [&](sqlite3_stmt* st) {
             const unsigned bit = from_name(col_text(st, 0));
             bits |= bit;
             if (col_text(st, 1) == "YES") bits |= bit << GRANTABLE_SHIFT;
           });
  return bits;
}

std::map<std::string, unsigned> held_in(sqlite3* db, const std::string& user, const std::string& owner) {
  std::map<std::string, unsigned> out;
  each_row(db,
           "SELECT \"TABLE_NAME\", \"PRIVILEGE\" FROM " + qid(owner) + ".\"ORA$GRANTS\" WHERE \"GRANTEE\" IN (?1, 'PUBLIC')",
           {&user}, [&](sqlite3_stmt* st) { out[col_text(st, 0)] |= from_name(col_text(st, 1)); });
  return out;
}

Kind object_kind(sqlite3* db, const std::string& owner, const std::string& name, Kept* kept) {
  const std::string s = qid(owner);
  Kind kind = NONE;
  kept_rows(db, kept, "SELECT type FROM " + s + ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1", name,
            [&](sqlite3_stmt* st) { kind = col_text(st, 0) == "view" ? VIEW : TABLE; });
  if (kind != NONE) return kind;
  // A synonym row of this schema is this schema's synonym whatever its
  // OWNER column says; only PUBLIC marks one of the public namespace.
  if (kept_any(db, kept, owner, "ORA$SYN", "SELECT 1 FROM " + s + ".\"ORA$SYN\" WHERE \"SYNONYM_NAME\" = ?1 AND \"OWNER\" IS NOT 'PUBLIC'",
               name))
    return SYNONYM;
  if (kept_any(db, kept, owner, "ORA$SEQ", "SELECT 1 FROM " + s + ".\"ORA$SEQ\" WHERE \"NAME\" = ?1", name)) return SEQUENCE;
  if (kept_any(db, kept, owner, "ORA$PLSQL", "SELECT 1 FROM " + s + ".\"ORA$PLSQL\" WHERE \"NAME\" = ?1", name)) return UNIT;
  return NONE;
}

}  // namespace pv
