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

bool any_row(sqlite3* db, const std::string& sql, std::initializer_list<const std::string*> params) {
  bool found = false;
  each_row(db, sql, params, [&](sqlite3_stmt*) { found = true; });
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

Kind object_kind(sqlite3* db, const std::string& owner, const std::string& name) {
  const std::string s = qid(owner);
  Kind kind = NONE;
  each_row(db, "SELECT type FROM " + s + ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1", {&name},
           [&](sqlite3_stmt* st) { kind = col_text(st, 0) == "view" ? VIEW : TABLE; });
  if (kind != NONE) return kind;
  // A synonym row of this schema is this schema's synonym whatever its
  // OWNER column says; only PUBLIC marks one of the public namespace.
  if (any_row(db, "SELECT 1 FROM " + s + ".\"ORA$SYN\" WHERE \"SYNONYM_NAME\" = ?1 AND \"OWNER\" IS NOT 'PUBLIC'", {&name}))
    return SYNONYM;
  if (any_row(db, "SELECT 1 FROM " + s + ".\"ORA$SEQ\" WHERE \"NAME\" = ?1", {&name})) return SEQUENCE;
  if (any_row(db, "SELECT 1 FROM " + s + ".\"ORA$PLSQL\" WHERE \"NAME\" = ?1", {&name})) return UNIT;
  return NONE;
}

}  // namespace pv
