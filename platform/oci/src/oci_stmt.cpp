// Statements: prepare (with the statement cache), binds and defines, execute
// (DML arrays in one call, implicit transactions, DDL commits, non-blocking
// mode) and the array fetch with its piecewise path for LONG columns.
#include <strings.h>

#include <memory>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "backend_cell.h"
#include "oci_int.h"
#include "plsql.h"
#include "utf8_utf16.h"

namespace ocl {

namespace {

bool is_lob_dty(ub2 dty) { return dty == SQLT_CLOB || dty == SQLT_BLOB || dty == SQLT_BFILEE; }

// Statement kinds that run as compiled SQL with binds.
bool runs_compiled(const DlStatement& dl) {
  if (dl.ddl) return false;
  switch (dl.kind) {
    case DL_COMMIT:
    case DL_ROLLBACK:
    case DL_SAVEPOINT:
    case DL_ROLLBACK_TO:
    case DL_SET_TRANSACTION:
    case DL_ALTER_SESSION:
    case DL_LOCK_TABLE:
    case DL_OTHER_DDL:
    case DL_CREATE:
    case DL_DROP:
    case DL_ALTER:
      return false;
    default:
      return !dl.sql.empty();
  }
}

bool is_query(const Stmt* st) { return st->dl.kind == DL_SELECT && !st->dl.plsql_result; }

// What an XA branch refuses: whatever would commit or roll back its work.
bool ends_transaction(const Stmt* st, bool query, ub4 mode) {
  if (st->pl_ddl || st->dl.ddl) return true;
  if (!query && (mode & OCI_COMMIT_ON_SUCCESS)) return true;
  switch (st->dl.kind) {
    case DL_COMMIT:
    case DL_ROLLBACK:
    case DL_OTHER_DDL:
    case DL_CREATE:
    case DL_DROP:
    case DL_ALTER:
      return true;
    default:
      return false;
  }
}

// What would leave work behind on an XA logon outside any branch.
bool opens_work(const Stmt* st, bool query) {
  if (query) return st->dl.has_for_update;
  switch (st->dl.kind) {
    case DL_COMMIT:
    case DL_ROLLBACK:
    case DL_ALTER_SESSION:
      return false;
    default:
      return true;
  }
}

void free_params(Stmt* st) {
  for (Param* p : st->col_params) delete p;
  st->col_params.clear();
}

// The form of the compiled statement the last row ran on, the one bind_row
// binds the next row into. It is the only one that may have stepped since
// its reset: a row resets it before binding, and the other form takes the
// row's bindings (and steps) only after that.
BeStmt* row_form(const Stmt* st) { return st->unrounded_last ? st->be_unrounded : st->be; }

void reset_exec_state(Stmt* st) {
  if (st->be) be_reset(row_form(st));
  st->executed = false;
  st->has_row = false;
  st->eof = false;
  st->fetch_failed = false;
  st->row_count = 0;
  st->rows_fetched = 0;
  st->ps = PieceState{};
}

// Whether a translation follows the session's objects (a table's columns,
// what a bare name stands for), which DDL may change.
inline bool follows_ddl(const DlStatement& dl) { return dl.column_rules || dl.bare_names || dl.other_schemas; }

// Whether such a translation is out of date: DDL came since, or it could
// not read the columns.
inline bool translation_stale(const Stmt* st, const Session* s) {
  return s && ((st->dl.column_rules && !st->dl.column_rules_known) || !st->dl.privileges_known ||
               (follows_ddl(st->dl) && st->translated_epoch != s->dl.ddl_epoch));
}

// Whether the statement's translation serves the session as it is (see
// translate), and succeeded: what every execute after the first finds.
inline bool translation_current(const Stmt* st, const Session* s) {
  return st->translated && st->translated_for == s && !st->dl_rc && !translation_stale(st, s);
}

// SQL naming a stored function of the session's schema: the stand-in runs
// stored functions through {call} and PL/SQL blocks only, and the error says
// so rather than leave the name looking unknown. The name comes quoted from
// SQLite (a name without arguments) or bare from the translation (a call).
void explain_stored_function(Session* s, DlError* d) {
  static constexpr char kTail[] = ": invalid identifier";
  if (!s || d->code != 904) return;
  const char* end = std::strstr(d->message, kTail);
  if (!end || std::strcmp(end, kTail) != 0) return;
  const char* from = d->message;
  if (*from == '"') {
    if (end - from < 2 || end[-1] != '"') return;
    ++from;
    --end;
  }
  const std::string name(from, static_cast<size_t>(end - from));
  if (name.find_first_of(".\"") != std::string::npos) return;
  PlStored found;
  if (name.empty() || !pl_find(s, "", name, PU_FUNCTION, &found) || found.unit->kind != PU_FUNCTION) return;
  std::snprintf(d->message, sizeof d->message,
                "\"%s\": invalid identifier: stored function %s is called only through {call} or PL/SQL here, "
                "not from SQL",
                name.c_str(), name.c_str());
}

// Translates the text for the session (its schema name and settings are part
// of the translation). 0 or the Oracle error number, with the record in *e.
int translate(Stmt* st, Session* s, Error* e) {
  // A translation that follows a table's columns or resolved a bare name is
  // redone after DDL (the table may have been made again differently, or a
  // name may stand for another object) or when it could not read the columns.
  const bool stale = st->translated && translation_stale(st, s);
  if (st->translated && st->translated_for == s && !stale) {
    if (st->dl_rc) err_from(e, st->dl_err);
    return st->dl_rc;
  }
  stmt_uncompile(st);
  forget_row_plan(st);
  // Synonyms another session made or dropped decide what a name stands for.
  if (s && s->conn) be_check_ddl(s->conn);
  st->dl = DlStatement{};
  st->dl_err = DlError{};
  st->pl.reset();
  st->pl_ddl = false;
  if (PlTextKind pk = pl_text_kind(st->text); pk != PT_NONE) {
    // Stored code and anonymous blocks go to the interpreter.
    st->ret = Returning{};
    st->translated = true;
    st->translated_for = s;
    st->described = false;
    st->cols.clear();
    free_params(st);
    st->dl_rc = 0;
    if (pk == PT_BLOCK) {
      auto u = pl_parse(st->text, &st->dl_err);
      bool declare = false;
      for (size_t i = 0; i < st->text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(st->text[i]))) {
          declare = std::toupper(static_cast<unsigned char>(st->text[i])) == 'D';
          break;
        }
      st->dl.kind = declare ? DL_DECLARE : DL_BEGIN;
      if (!u->ok) {
        st->dl_rc = 6550;
        st->dl_err.code = 6550;
        std::snprintf(st->dl_err.message, sizeof st->dl_err.message, "%s", u->error.c_str());
        err_from(e, st->dl_err);
        return st->dl_rc;
      }
      int pos = 0;
      for (const std::string& n : u->binds) {
        DlBind b;
        std::snprintf(b.name, sizeof b.name, "%s", n.c_str());
        b.position = ++pos;
        st->dl.binds.push_back(b);
      }
      st->dl.position_count = pos;
      st->pl = std::move(u);
    } else {
      st->dl.kind = pk == PT_CREATE ? DL_CREATE : DL_DROP;
      st->dl.ddl = true;
      st->pl_ddl = true;
    }
    return 0;
  }
  std::string stripped;
  if (split_returning(st->text, &stripped, &st->ret)) {
    st->dl_rc = dl_translate(stripped.data(), stripped.size(), s ? &s->dl : nullptr, &st->dl,
                             &st->dl_err);
    // The INTO placeholders follow every placeholder of the statement.
    int pos = st->dl.position_count;
    for (auto& it : st->ret.items) it.position = ++pos;
    if (st->dl.kind != DL_INSERT && st->dl.kind != DL_UPDATE && st->dl.kind != DL_DELETE)
      st->ret = Returning{};
  } else {
    st->ret = Returning{};
    st->dl_rc = dl_translate(st->text.data(), st->text.size(), s ? &s->dl : nullptr, &st->dl,
                             &st->dl_err);
  }
  st->translated = true;
  st->translated_for = s;
  st->translated_epoch = s ? s->dl.ddl_epoch : 0;
  st->described = false;
  st->cols.clear();
  free_params(st);
  if (st->dl_rc) {
    explain_stored_function(s, &st->dl_err);
    err_from(e, st->dl_err);
  }
  return st->dl_rc;
}

// Compiles one form of the statement's SQL on s.
int compile_sql(const Stmt* st, Session* s, std::string sql, BeStmt** out, DlError* d) {
  if (!st->ret.items.empty()) {
    // SQLite hands back the rowid and the values of every changed row.
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
      sql.pop_back();
    sql += " RETURNING rowid";
    for (const auto& it : st->ret.items) {
      sql += ", \"";
      for (char c : it.column) {
        if (c == '"') sql += '"';
        sql += c;
      }
      sql += "\"";
    }
  }
  const sqlguard::Names names = be_names(st->dl);
  if (int rc = be_prepare(s->conn, sql, out, d, &names)) {
    explain_stored_function(s, d);
    return rc;
  }
  if (int rc = be_check_compiled(*out, &st->dl, d)) {
    be_finalize(*out);
    *out = nullptr;
    return rc;
  }
  return 0;
}

// Owns a compiled statement until it is handed on: the work between a
// compile and the hand-over allocates, and a throw there must not lose the
// SQLite statement (the connection cannot close past it).
struct BeStmtOwner {
  BeStmt* p = nullptr;
  ~BeStmtOwner() { be_finalize(p); }
  BeStmt* release() {
    BeStmt* q = p;
    p = nullptr;
    return q;
  }
};

// A query's plain LOB columns of one table row are compiled to give the
// row's rowid instead of the value: SQLite reads a whole value into memory
// at each step, and a large LOB is then read in place a range at a time
// (see lazy_value), and a locator knows the row its writes go to. b is the
// query as written; when some column can be read so, *b becomes the query
// giving rowids and st->lazy says what they stand for. A "*" or "t.*" (one
// in the list) is written out as its columns for that. Anything SQLite
// does not resolve to the same table row keeps the query as it was.
void compile_lazy_lobs(Stmt* st, Session* s, BeStmt** b) {
  if (!is_query(st)) return;
  const std::vector<DlItem>& items = st->dl.items;
  const int n = be_column_count(*b);
  // The select-list item of each column: the items around a star have one
  // column each, and one star has the rest (several share them unknown).
  size_t stars = 0, star = items.size(), last_star = 0;
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k].star) {
      ++stars;
      if (star == items.size()) star = k;
      last_star = k;
    }
  if (stars == 0 ? static_cast<size_t>(n) != items.size() : static_cast<size_t>(n) < items.size() - stars) return;
  // Columns of the stars, from column star on; the items after the last
  // star have the last columns.
  const size_t star_cols = stars == 0 ? 0 : static_cast<size_t>(n) - (items.size() - stars);
  const size_t after = stars == 0 ? 0 : items.size() - 1 - last_star;
  const auto item_of = [&](size_t col) -> const DlItem* {
    if (col < star) return &items[col];
    if (col >= static_cast<size_t>(n) - after) return &items[items.size() - (static_cast<size_t>(n) - col)];
    return stars == 1 ? &items[star] : nullptr;
  };
  const auto col_of = [&](size_t k) -> int {
    if (k < star) return static_cast<int>(k);
    if (k > last_star) return n - static_cast<int>(items.size() - k);
    return -1;
  };
  std::vector<int> at(static_cast<size_t>(n), -1);
  std::vector<LazyColumn> lazy;
  for (int i = 0; i < n; ++i) {
    const DlItem* it = item_of(static_cast<size_t>(i));
    if (!it || it->column_sql.empty()) continue;
    // A LOB or LONG column of a table (a cheap test before the describe).
    const char* decl = be_column_decltype(*b, i);
    if (!decl || (strcasecmp(decl, "CLOB") != 0 && strcasecmp(decl, "NCLOB") != 0 && strcasecmp(decl, "BLOB") != 0 &&
                  strcasecmp(decl, "LONG VARCHAR") != 0 && strcasecmp(decl, "LONG RAW BLOB") != 0))
      continue;
    LazyColumn lc;
    be_describe(*b, &st->dl, i, &lc.type, &lc.name);
    if (lc.type.type != DL_T_CLOB && lc.type.type != DL_T_BLOB && lc.type.type != DL_T_LONG &&
        lc.type.type != DL_T_LONG_RAW)
      continue;
    be_column_origin(*b, i, &lc.schema, &lc.table, &lc.column);
    if (lc.schema.empty() || lc.table.empty() || lc.column.empty()) continue;
    at[static_cast<size_t>(i)] = static_cast<int>(lazy.size());
    lazy.push_back(std::move(lc));
  }
  if (lazy.empty()) return;
  // The new text, from the last item back so that each item's place in the
  // text holds: a column's rowid for a traced column, and a star traced in
  // its columns spelt out, each by its name (qualified as the star was)
  // under the name it had.
  std::string sql = st->dl.sql;
  for (size_t k = items.size(); k-- > 0;) {
    const DlItem& it = items[k];
    if (it.column_sql.empty()) continue;
    if (!it.star) {
      const int col = col_of(k);
      if (col >= 0 && at[static_cast<size_t>(col)] >= 0) sql.replace(it.column_at, it.column_sql.size(), it.rowid_sql);
      continue;
    }
    if (stars != 1 || std::none_of(at.begin() + static_cast<long>(star),
                                   at.begin() + static_cast<long>(star + star_cols), [](int a) { return a >= 0; }))
      continue;
    const std::string qualifier = it.rowid_sql.substr(0, it.rowid_sql.size() - 5);  // less "rowid"
    std::string list;
    for (size_t col = star; col < star + star_cols; ++col) {
      DlColType type;
      std::string name;
      be_describe(*b, &st->dl, static_cast<int>(col), &type, &name);
      if (!list.empty()) list += ", ";
      list += (at[col] >= 0 ? it.rowid_sql : qualifier + quoted_name(name)) + " AS " + quoted_name(name);
    }
    sql.replace(it.column_at, it.column_sql.size(), list);
  }
  DlError d;
  BeStmt* r = nullptr;
  if (compile_sql(st, s, sql, &r, &d)) return;
  BeStmtOwner owned{r};
  if (be_column_count(r) != n) return;
  for (int i = 0; i < n; ++i) {
    const int k = at[static_cast<size_t>(i)];
    std::string schema, table, column;
    be_column_origin(r, i, &schema, &table, &column);
    if (k >= 0) {
      if (schema != lazy[static_cast<size_t>(k)].schema || table != lazy[static_cast<size_t>(k)].table) return;
      // The row's own rowid, which SQLite declares INTEGER: a column the
      // table names "rowid" itself hides it, and its values would name
      // other rows.
      const char* decl = be_column_decltype(r, i);
      if (!decl || strcasecmp(decl, "INTEGER") != 0) return;
      continue;
    }
    // A column spelt out anew is the column it was.
    const DlItem* it = item_of(static_cast<size_t>(i));
    if (!it || !it->star) continue;
    std::string schema0, table0, column0;
    be_column_origin(*b, i, &schema0, &table0, &column0);
    const char* decl0 = be_column_decltype(*b, i);
    const char* decl = be_column_decltype(r, i);
    if (schema != schema0 || table != table0 || column != column0 ||
        std::string_view(decl0 ? decl0 : "") != std::string_view(decl ? decl : ""))
      return;
  }
  be_finalize(*b);
  *b = owned.release();
  st->lazy_at = std::move(at);
  st->lazy = std::move(lazy);
}

// The LOB columns of a table the query could not trace to their row (a
// compound's, an inline view's): their locators name a table's value all
// the same, which the stand-in cannot write, so a write through one must
// fail, not change the locator's copy alone (a LOB an expression makes is
// the locator's own).
std::vector<unsigned char> untraced_lobs(const Stmt* st, BeStmt* b) {
  std::vector<unsigned char> untraced;
  if (!is_query(st)) return untraced;
  const int n = be_column_count(b);
  for (int i = 0; i < n; ++i) {
    if (static_cast<size_t>(i) < st->lazy_at.size() && st->lazy_at[static_cast<size_t>(i)] >= 0) continue;
    const char* decl = be_column_decltype(b, i);
    if (!decl || (strcasecmp(decl, "CLOB") != 0 && strcasecmp(decl, "NCLOB") != 0 && strcasecmp(decl, "BLOB") != 0))
      continue;
    std::string schema, table, column;
    be_column_origin(b, i, &schema, &table, &column);
    if (table.empty() || column.empty()) continue;
    untraced.resize(static_cast<size_t>(n));
    untraced[static_cast<size_t>(i)] = 1;
  }
  return untraced;
}

int compile(Stmt* st, Session* s, Error* e) {
  if (st->be && st->be_session == s) return 0;
  stmt_uncompile(st);
  DlError d;
  BeStmt* b = nullptr;
  if (int rc = compile_sql(st, s, st->dl.sql, &b, &d)) {
    err_from(e, d);
    return rc;
  }
  BeStmtOwner owned{b};
  compile_lazy_lobs(st, s, &owned.p);
  try {
    st->lob_untraced = untraced_lobs(st, owned.p);
    s->compiled.insert(st);
  } catch (...) {
    st->lazy_at.clear();  // they describe the statement just let go
    st->lazy.clear();
    st->lob_untraced.clear();
    throw;
  }
  st->be = owned.release();
  st->be_session = s;
  forget_put_plan(st);
  return 0;
}

void describe(Stmt* st) {
  forget_put_plan(st);
  int n = be_column_count(st->be);
  st->cols.assign(static_cast<size_t>(n), ColMeta{});
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (k < st->lazy_at.size() && st->lazy_at[k] >= 0) {
      const LazyColumn& lc = st->lazy[static_cast<size_t>(st->lazy_at[k])];
      st->cols[k].type = lc.type;
      st->cols[k].name = lc.name;
      continue;
    }
    be_describe(st->be, &st->dl, i, &st->cols[k].type, &st->cols[k].name);
  }
  free_params(st);
  st->described = true;
}

// Prepares st for session s (null: only translate; the environment's session
// is not known yet).
sword prepare(Stmt* st, Session* s, Error* e, const OraText* text, ub4 len) {
  drop_job(st);
  stmt_free_binds(st);
  stmt_uncompile(st);
  reset_exec_state(st);
  st->translated = false;
  st->translated_for = nullptr;
  st->described = false;
  st->cols.clear();
  free_params(st);
  st->text.assign(reinterpret_cast<const char*>(text), len);
  st->prepared = false;
  if (translate(st, s, e)) {
    // Oracle meets such a failure only at the execute, after its commit.
    if (!st->dl_err.after_commit) return OCI_ERROR;
    err_clear(e);
    st->prepared = true;
    return OCI_SUCCESS;
  }
  if (s && runs_compiled(st->dl)) {
    CallScope call(s);
    if (compile(st, s, e)) return OCI_ERROR;
  }
  st->prepared = true;
  return OCI_SUCCESS;
}

// Upper-cases an unquoted placeholder name and drops the colon.
std::string bind_name(const OraText* p, sb4 len) {
  std::string n(reinterpret_cast<const char*>(p), len < 0 ? std::strlen(reinterpret_cast<const char*>(p))
                                                         : static_cast<size_t>(len));
  if (!n.empty() && n[0] == ':') n.erase(0, 1);
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') return n.substr(1, n.size() - 2);
  for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

// ---- Binding one row ----------------------------------------------------------

struct RowValue {
  BeValue v;
  bool set = false;
};

// Reads the bind's value for one iteration (input side).
// A bound value that cannot be stored: 3001 names the number and the limit.
sword bind_value_error(Error* e, int code, const std::string& detail) {
  if (code == 3001 && !detail.empty()) return err_set_text(e, code, dl_number_inexact_message(detail));
  return err_set(e, code);
}

int bind_value(Bind* b, ub4 iter, BeValue* v, Error* e) {
  if (b->mode & OCI_DATA_AT_EXEC) {
    *v = BeValue{};
    if (!b->icb) return err_set(e, 3001), 3001;
    b->scratch.clear();
    ub1 piece = OCI_ONE_PIECE;
    bool any = false, null = false;
    for (int guard = 0; guard < 1000000; ++guard) {
      void* buf = nullptr;
      ub4 alen = 0;
      void* ind = nullptr;
      piece = OCI_ONE_PIECE;
      sb4 rc = b->icb(b->ictx, reinterpret_cast<OCIBind*>(b), iter, 0, &buf, &alen, &piece, &ind);
      if (rc != OCI_CONTINUE) return err_set(e, 1013), 1013;
      if (ind && *static_cast<sb2*>(ind) == -1) null = true;
      if (buf && alen) {
        b->scratch.append(static_cast<const char*>(buf), alen);
        any = true;
      }
      if (piece == OCI_ONE_PIECE || piece == OCI_LAST_PIECE) break;
    }
    if (null || !any) return 0;  // NULL
    std::string raw;
    raw.swap(b->scratch);
    int rc = get_value(raw.data(), static_cast<sb4>(raw.size()), b->dty, b->csid == OCI_UTF16ID, v,
                       &b->scratch);
    if (rc) return bind_value_error(e, rc, b->scratch), rc;
    if (v->p == raw.data()) {  // keep the bytes alive in the bind
      b->scratch = std::move(raw);
      v->p = b->scratch.data();
    }
    return 0;
  }
  // get_value clears v itself: only the NULLs here do.
  if ((b->indp && static_cast<sb2*>(b->indp)[iter] == -1) || !b->valuep) {
    *v = BeValue{};
    return 0;
  }
  const char* elem = static_cast<const char*>(b->valuep) + static_cast<size_t>(iter) * b->value_sz;
  sb4 len = b->alenp ? b->alenp[iter] : b->value_sz;
  if (is_lob_dty(b->dty) && len >= static_cast<sb4>(sizeof(void*))) {
    // A locator whose value is still in its row is read whole to be bound.
    void* p = nullptr;
    std::memcpy(&p, elem, sizeof p);
    Lob* lob = as<Lob>(p, OCI_DTYPE_LOB);
    Session* s = b->stmt ? b->stmt->be_session : nullptr;
    if (lob && lob->lazy) {
      if (!s) return err_set(e, 22275), 22275;
      if (int ora = lob_load(s, lob)) return err_set(e, ora), ora;
    }
  }
  int rc = get_value(elem, len, b->dty, b->csid == OCI_UTF16ID, v, &b->scratch);
  if (rc) return bind_value_error(e, rc, b->scratch), rc;
  // Oracle stores a zero-length character or raw value as NULL; a LOB stays.
  if ((v->type == BE_TEXT || v->type == BE_BLOB) && v->n == 0 && !is_lob_dty(b->dty))
    v->type = BE_NULL;
  return 0;
}

Bind* find_bind(Stmt* st, int position, const std::string& name) {
  Bind* by_name = nullptr;
  for (Bind* b : st->binds) {
    if (b->pos && static_cast<int>(b->pos) == position) return b;
    if (!b->pos && b->name == name) by_name = b;
  }
  return by_name;
}

Bind* find_bind(Stmt* st, const DlBind& occ) {
  Bind* by_name = nullptr;
  for (Bind* b : st->binds) {
    if (b->pos && static_cast<int>(b->pos) == occ.position) return b;
    if (!b->pos && b->name == occ.name) by_name = b;
  }
  return by_name;
}

// Most text is no number at all: its first character says so. A visible
// ASCII character is no space in any locale, so only the others need the
// closer look of check_number_text (which asks the locale).
inline bool may_be_number(const BeValue& v) {
  if (v.n == 0) return false;
  const unsigned char c = static_cast<unsigned char>(*v.p);
  return !(c > ' ' && c < 0x7F && (c < '0' || c > '9') && c != '+' && c != '-' && c != '.');
}

// Whether the placeholder gives the value of a NUMBER column of an INSERT or
// UPDATE. It reads the table's columns: only a value that needs to know
// pays for it.
bool into_number(Stmt* st, const DlBind& occ) {
  return (occ.target_index >= 0 || !occ.target_column.empty()) &&
         be_column_is_number(st->be, st->dl.target_schema, st->dl.target_table, occ.target_column,
                             occ.target_index);
}

// A number too small for NUMBER (dl_number_underflows) bound for a NUMBER
// column: zero, as Oracle stores it.
void number_zero(BeValue* v) {
  *v = BeValue{};
  v->type = BE_INT;
}

// A text stored into a NUMBER column is converted by SQLite, which would
// round a number beyond what it keeps exactly: refuse it as a number bind is,
// and make one too small for NUMBER zero. Every text bind of an INSERT or
// UPDATE passes here (a planned row's only when may_be_number lets it by):
// the text is looked at in place, copied only for the error.
int check_number_text(Stmt* st, const DlBind& occ, BeValue& v, Error* e) {
  const char* t = v.p;
  size_t n = v.n;
  while (n > 0 && *t == ' ') ++t, --n;
  while (n > 0 && t[n - 1] == ' ') --n;
  if (n == 0) return 0;
  const unsigned char c0 = static_cast<unsigned char>(*t);
  if (!std::isdigit(c0) && !std::isspace(c0) && c0 != '+' && c0 != '-' && c0 != '.') return 0;
  int64_t i = 0;
  double d = 0;
  const int kind = dl_parse_number(t, n, &i, &d);
  if (kind == 0) return 0;
  const bool tiny = kind == 2 && dl_number_underflows(d);
  if (!tiny && dl_number_exact(t, n)) return 0;
  if (!be_column_is_number(st->be, st->dl.target_schema, st->dl.target_table, occ.target_column,
                           occ.target_index))
    return 0;
  if (tiny) return number_zero(&v), 0;
  return bind_value_error(e, 3001, std::string(t, n)), 3001;
}

// Moves the row's bindings to the other form of an INSERT (see
// DlStatement::unrounded_sql), compiling the unrounded one the first time a
// row can run on it. One that does not compile as the rounded one did is
// given up: its rows run rounded, as they would without it.
void switch_form(Stmt* st, bool unrounded) {
  if (unrounded && !st->be_unrounded) {
    DlError d;
    BeStmt* b = nullptr;
    if (compile_sql(st, st->be_session, st->dl.unrounded_sql, &b, &d) ||
        be_param_count(b) != be_param_count(st->be)) {
      be_finalize(b);
      st->dl.unrounded_sql.clear();
      return;
    }
    st->be_unrounded = b;
  }
  be_move_bindings(row_form(st), unrounded ? st->be_unrounded : st->be);
  st->unrounded_last = unrounded;
}

// bind_row for statements whose placeholders are not all bound: reads and
// binds in order up to the one without a bind (ORA-01008).
int bind_row_unplanned(Stmt* st, ub4 iter, Error* e, DlError* d, bool held) {
  std::vector<std::pair<Bind*, BeValue>> done;
  BeStmt* const to = row_form(st);
  bool unrounded = !st->dl.unrounded_sql.empty();
  for (const DlBind& occ : st->dl.binds) {
    if (occ.output) continue;
    Bind* b = find_bind(st, occ);
    if (!b) return err_set(e, 1008), 1008;
    BeValue v;
    auto it = std::find_if(done.begin(), done.end(), [b](auto& p) { return p.first == b; });
    if (it != done.end()) {
      v = it->second;
    } else {
      if (int rc = bind_value(b, iter, &v, e)) return rc;
      done.emplace_back(b, v);
    }
    if (v.type == BE_TEXT && (occ.target_index >= 0 || !occ.target_column.empty()))
      if (int rc = check_number_text(st, occ, v, e)) return rc;
    if (v.type == BE_REAL && dl_number_underflows(v.d) && into_number(st, occ)) number_zero(&v);
    if (occ.rounded && v.type != BE_INT && v.type != BE_NULL) unrounded = false;
    if (int rc = be_bind(to, occ.param, v, d, held)) return err_from(e, *d), rc;
  }
  if (unrounded != st->unrounded_last) switch_form(st, unrounded);
  return 0;
}

// Resolves every input placeholder to its bind handle (by position first,
// else by name); false when one has none.
bool make_row_plan(Stmt* st) {
  std::vector<RowSlot> plan;
  plan.reserve(st->dl.binds.size());
  for (const DlBind& occ : st->dl.binds) {
    if (occ.output) continue;
    RowSlot slot;
    slot.bind = find_bind(st, occ);
    if (!slot.bind) return false;
    slot.occ = &occ;
    slot.param = occ.param;
    slot.check_text = occ.target_index >= 0 || !occ.target_column.empty();
    slot.rounded = occ.rounded;
    // A bind that serves several placeholders is read once a row (a
    // callback's pieces come once).
    for (size_t k = 0; k < plan.size(); ++k)
      if (plan[k].bind == slot.bind) {
        slot.same = static_cast<int>(k);
        plan[k].kept = true;
        break;
      }
    plan.push_back(slot);
  }
  st->row_plan = std::move(plan);
  st->row_values.assign(st->row_plan.size(), BeValue{});
  st->row_plan_made = true;
  return true;
}

template <class T>
T load_as(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads and binds one placeholder's value the general way: bind_value, and
// the checks of a text and of a rounded placeholder.
int bind_slot(Stmt* st, size_t k, ub4 iter, BeStmt* to, bool held, bool* unrounded, Error* e,
              DlError* d) {
  const RowSlot& slot = st->row_plan[k];
  BeValue v;
  if (slot.same >= 0) {
    v = st->row_values[static_cast<size_t>(slot.same)];
  } else {
    if (int rc = bind_value(slot.bind, iter, &v, e)) return rc;
    if (slot.kept) st->row_values[k] = v;
  }
  if (v.type == BE_TEXT && slot.check_text && may_be_number(v))
    if (int rc = check_number_text(st, *slot.occ, v, e)) return rc;
  if (v.type == BE_REAL && slot.check_text && dl_number_underflows(v.d) && into_number(st, *slot.occ))
    number_zero(&v);
  if (slot.rounded && v.type != BE_INT && v.type != BE_NULL) *unrounded = false;
  if (int rc = be_bind(to, slot.param, v, d, held)) return err_from(e, *d), rc;
  return 0;
}

// Binds the row into the form the last row ran on, and switches forms when
// this row runs on the other (rows of one kind run on, unmoved).
// held: the statement runs to its end before the values' buffers may change
// (a DML execute), so their bytes are bound where they are. d takes a
// failing bind's error: the caller's, made once per execution rather than
// once per row (it is half a kilobyte to clear).
//
// The external types the drivers bind most (integers, doubles, texts) of a
// plain bind that serves one placeholder go to SQLite straight from the
// application's buffer, read as get_value reads them; everything else, and
// any value get_value would refuse, takes bind_slot.
int bind_row(Stmt* st, ub4 iter, Error* e, DlError* d, bool held = false) {
  if (!st->row_plan_made && !make_row_plan(st)) return bind_row_unplanned(st, iter, e, d, held);
  BeStmt* const to = row_form(st);
  bool unrounded = !st->dl.unrounded_sql.empty();
  const RowSlot* const slots = st->row_plan.data();
  const size_t n = st->row_plan.size();
  for (size_t k = 0; k < n; ++k) {
    const RowSlot& slot = slots[k];
    const Bind* const b = slot.bind;
    int rc = 0;
    if (slot.same < 0 && !slot.kept && !(b->mode & OCI_DATA_AT_EXEC)) {
      const char* const base = static_cast<const char*>(b->valuep);
      if ((b->indp && static_cast<const sb2*>(b->indp)[iter] == -1) || !base) {
        rc = be_bind_null(to, slot.param);
        goto bound;
      }
      const char* const elem = base + static_cast<size_t>(iter) * b->value_sz;
      const sb4 len = b->alenp ? b->alenp[iter] : b->value_sz;
      switch (b->dty) {
        case SQLT_INT:
          if (len == 4) {
            rc = be_bind_int(to, slot.param, load_as<int32_t>(elem));
            goto bound;
          }
          if (len == 8) {
            rc = be_bind_int(to, slot.param, load_as<int64_t>(elem));
            goto bound;
          }
          break;
        case SQLT_FLT:
        case SQLT_BDOUBLE:
        case SQLT_IBDOUBLE:
          if (len == 8) {
            const double x = load_as<double>(elem);
            if (!std::isfinite(x)) break;  // refused by get_value
            if (dl_number_underflows(x)) break;  // zero for a NUMBER column: bind_slot sees to it
            if (slot.rounded) unrounded = false;
            rc = be_bind_double(to, slot.param, x);
            goto bound;
          }
          break;
        case SQLT_CHR:
        case SQLT_AFC: {
          // A zero-length value is NULL, as bind_value makes it.
          BeValue v;
          if (b->csid == OCI_UTF16ID) {
            if (len >= 2) text16_input(elem, static_cast<size_t>(len) / 2, &v, &slot.bind->scratch);
          } else if (len > 0) {
            v.type = BE_TEXT;
            v.p = elem;
            v.n = static_cast<size_t>(len);
          }
          if (v.n == 0) {
            rc = be_bind_null(to, slot.param);
            goto bound;
          }
          if (slot.check_text && may_be_number(v))
            if (int r = check_number_text(st, *slot.occ, v, e)) return r;
          if (v.type == BE_INT) {
            rc = be_bind_int(to, slot.param, v.i);
            goto bound;
          }
          if (slot.rounded) unrounded = false;
          rc = be_bind_text(to, slot.param, v.p, v.n, held);
          goto bound;
        }
        default:
          break;
      }
    }
    if (int r = bind_slot(st, k, iter, to, held, &unrounded, e, d)) return r;
    continue;
  bound:
    if (rc) {
      const int ora = be_bind_failed(to, rc, d);
      err_from(e, *d);
      return ora;
    }
  }
  if (unrounded != st->unrounded_last) switch_form(st, unrounded);
  return 0;
}

// Writes a value to an output bind (PL/SQL assignment target).
int put_out_bind(Bind* b, const BeValue& v, const DlColType& meta, Error* e, ub4 iter = 0,
                 ub4 index = 0, const Returning* ret = nullptr, const std::string* column = nullptr,
                 int64_t rowid = 0) {
  Sink s;
  s.dty = b->dty;
  s.utf16 = b->csid == OCI_UTF16ID;
  s.env = b->env;
  if (b->ocb) {
    void* buf = nullptr;
    ub4* alen = nullptr;
    ub1 piece = OCI_ONE_PIECE;
    void* ind = nullptr;
    ub2* rcode = nullptr;
    sb4 rc = b->ocb(b->octx, reinterpret_cast<OCIBind*>(b), iter, index, &buf, &alen, &piece, &ind,
                    &rcode);
    if (rc != OCI_CONTINUE) return err_set(e, 1013), 1013;
    s.buf = static_cast<char*>(buf);
    s.size = alen ? static_cast<sb4>(*alen) : b->value_sz;
    s.alen4 = alen;
    s.ind = static_cast<sb2*>(ind);
    s.rcode = rcode;
  } else {
    if (index > 0) return 0;  // more rows than one per iteration need callbacks
    s.buf = static_cast<char*>(b->valuep) + static_cast<size_t>(iter) * b->value_sz;
    s.size = b->value_sz;
    s.ind = b->indp ? static_cast<sb2*>(b->indp) + iter : nullptr;
    s.alen = b->alenp ? b->alenp + iter : nullptr;
    s.rcode = b->rcodep ? b->rcodep + iter : nullptr;
  }
  if (is_lob_dty(b->dty)) {
    // A LOB comes back as a locator of its row, so that writes through it
    // reach the table. The buffer holds the locator or a pointer to it.
    if (!s.buf) return err_set(e, 22275), 22275;
    Lob* lob = as<Lob>(s.buf, OCI_DTYPE_LOB);
    if (!lob) {
      void* p = nullptr;
      std::memcpy(&p, s.buf, sizeof p);
      lob = as<Lob>(p, OCI_DTYPE_LOB);
    }
    if (!lob) return err_set(e, 22275), 22275;
    lob_release(lob);
    lob->changed();
    lob->init = true;
    lob->lazy = false;
    lob->lobtype = static_cast<ub1>(b->dty);
    lob->csform = b->csform;
    if (v.type == BE_TEXT || v.type == BE_BLOB) lob->data.assign(v.p, v.n);
    else lob->data.clear();
    lob->persistent = lob->located = ret && column;
    if (ret && column) {
      lob->schema = ret->schema;
      lob->table = ret->table;
      lob->column = *column;
      lob->rowid = rowid;
    }
    if (s.ind) *s.ind = 0;
    if (s.rcode) *s.rcode = 0;
    if (s.alen4) *s.alen4 = sizeof(void*);
    return 0;
  }
  int ora = 0;
  switch (put_value(s, v, meta, &ora)) {
    case PUT_OK:
    case PUT_TRUNCATED:
      return 0;
    case PUT_NULL_NO_IND:
      return err_set(e, 1405), 1405;
    default:
      return err_set(e, ora), ora;
  }
}

// ---- Execution ----------------------------------------------------------------

// Before DDL: statements of the session still reading a result would keep
// their tables locked; Oracle lets DDL through. Queries part-way through
// their rows take the rest aside and read on as they began, as across any
// write of their session; any other cursor (and a query there was no
// memory to hold) ends here.
void close_cursors(Session* s, Stmt* except) {
  be_values_close(s->conn);
  DlError ignored;
  be_hold_reading(s->conn, &ignored);
  for (Stmt* o : s->compiled) {
    if (o == except || !o->be || be_held(o->be)) continue;
    if (o->has_row || (o->executed && !o->eof)) {
      be_reset(o->be);
      o->has_row = false;
      o->eof = true;
    }
  }
}

// A DDL statement whose translation failed where Oracle has committed
// first (see DlError::after_commit): the commit, then the failure, as on a
// server; in an XA branch DDL is refused before anything, and a describe
// runs nothing.
sword failed_translation(Session* s, Stmt* st, ub4 mode, Error* e) {
  if (!st->dl_err.after_commit || (mode & OCI_DESCRIBE_ONLY)) return OCI_ERROR;
  err_clear(e);
  if (int refused = xa_refusal(s, true, true)) return err_set(e, refused);
  DlError d;
  if (be_commit(s->conn, &d)) return err_from(e, d);
  err_from(e, st->dl_err);
  return OCI_ERROR;
}

// The session's own table that a DDL statement only makes, without keys,
// or only drops, read from the SQL the translation writes for those; ""
// for any other statement (its refresh then reads the schemas again).
std::string plain_table_ddl(const DlStatement& dl) {
  if (dl.kind != DL_CREATE && dl.kind != DL_DROP) return {};
  if (!dl.constraint.table.empty() || !dl.ctas_table.empty() || !dl.view_name.empty() || dl.view_cross) return {};
  std::string_view sql = dl.sql;
  const std::string_view verb = dl.kind == DL_CREATE ? "CREATE TABLE " : "DROP TABLE ";
  if (sql.substr(0, verb.size()) != verb) return {};
  std::string_view name = sql.substr(verb.size());
  // The session's schema named or not, never another's.
  if (name.substr(0, 5) == "main.") name.remove_prefix(5);
  if (name.empty() || name[0] != '"') return {};
  const size_t end = name.find('"', 1);
  if (end == std::string_view::npos || end == 1) return {};
  const std::string_view after = name.substr(end + 1);
  if (dl.kind == DL_CREATE) {
    if (after.substr(0, 2) != " (") return {};
    // Any REFERENCES, even in a literal, may be a key.
    for (size_t i = 0; i + 10 <= sql.size(); ++i)
      if (strncasecmp(sql.data() + i, "REFERENCES", 10) == 0) return {};
  } else if (!after.empty() && after[0] != ';') {
    return {};
  }
  return std::string(name.substr(1, end - 1));
}

int run_ddl(Session* s, Stmt* st, Error* e) {
  DlError d;
  if (be_commit(s->conn, &d)) return err_from(e, d), d.code;
  close_cursors(s, st);
  if (be_ddl_begin(s->conn, &d)) return err_from(e, d), d.code;
  struct DdlEnd {
    BeConn* c;
    ~DdlEnd() { be_ddl_end(c); }
  } ddl_end{s->conn};
  if (!st->dl.constraint.table.empty()) {
    const int rc = dl_alter_constraint(be_sqlite(s->conn), &st->dl, &s->dl, &d);
    be_note_ddl(s->conn);  // a failure may have undone a half-made table
    if (rc) return err_from(e, d), d.code;
    return 0;
  }
  if (dl_drop_referenced(be_sqlite(s->conn), &st->dl, &s->dl, &d)) {
    if (st->dl.drop_cascade) be_note_ddl(s->conn);  // keys dropped before the failure stay dropped
    return err_from(e, d), d.code;
  }
  if (be_exec_user(s->conn, st->dl.sql, sqlguard::Names{&st->dl.named, true}, &d)) {
    if (!st->dl.drop_table.empty() && st->dl.drop_cascade) be_note_ddl(s->conn);
    return err_from(e, d), d.code;
  }
  if (dl_make_cross_view(be_sqlite(s->conn), &st->dl, &s->dl, &d)) {
    be_note_ddl(s->conn);
    return err_from(e, d), d.code;
  }
  // A view made: the types of its columns, kept after it. Without them
  // (should that fail) its expressions describe as text, as before.
  dl_keep_view_types(be_sqlite(s->conn), &st->dl, &s->dl, &d);
  const std::string plain = plain_table_ddl(st->dl);
  be_note_ddl(s->conn, plain.empty() ? nullptr : &plain);
  return 0;
}

// The work of one DML execution, undone unless kept. When the statement
// opened the transaction (always so in autocommit) undoing ends it, so no
// transaction stays open holding locks and an old snapshot, to be committed
// later by another statement. Inside a transaction the application opened,
// a savepoint taken before the statement brings just its work back. One
// SQLite statement that fails takes back its own changes, so a single
// execution without RETURNING needs no savepoint (which would copy the
// page it writes on every execute); arrays and RETURNING, whose earlier
// rows or hand-back may come before the failure, take one.
class StmtWork {
 public:
  StmtWork(BeConn* c, bool autocommit, bool whole)
      : c_(c), opened_(!be_in_transaction(c)), autocommit_(autocommit) {
    if (!opened_ && !whole) {
      DlError d;
      saved_ = be_exec_kept(c_, "SAVEPOINT ocilite_stmt", &d) == 0;
    }
  }
  // Whether the work can still be taken back as a whole.
  bool undoable() const { return opened_ || saved_; }
  // Whether no transaction was open before the statement.
  bool opens() const { return opened_; }
  StmtWork(const StmtWork&) = delete;
  StmtWork& operator=(const StmtWork&) = delete;
  ~StmtWork() { keep(); }
  // Failed: the failing row's own change is already gone and the rows before
  // it are reported done, so they stay (committed at once in autocommit);
  // when nothing was done, or the statement was broken off, all is undone.
  void failed(bool nothing_done) {
    if (nothing_done) {
      undo();
    } else if (autocommit_) {
      DlError d;
      if (be_commit(c_, &d)) undo();
    }
    keep();
  }
  void undo() {
    DlError d;
    if (opened_) {
      be_rollback(c_, &d);
    } else if (saved_) {
      be_undo_kept(c_, "ROLLBACK TO ocilite_stmt", &d);
    }
    opened_ = false;
  }
  void keep() {
    if (saved_) release();
    opened_ = false;
  }
  // Takes the work back for the statement to run again from its start, in
  // a transaction of its own again (only when it opened the one it ran in).
  void restart() {
    undo();
    opened_ = true;
  }

 private:
  void release() {
    if (be_in_transaction(c_)) {
      DlError d;
      be_undo_kept(c_, "RELEASE ocilite_stmt", &d);
    }
    saved_ = false;
  }
  BeConn* c_;
  bool opened_, autocommit_, saved_ = false;
};

// The statement's own error record, all zero whenever no DML runs: clearing
// half a kilobyte for every execution cost more than binding a row, and
// only an execution that failed has anything to clear afterwards.
class DmlError {
 public:
  explicit DmlError(Stmt* st) : d(st->dml_err) {}
  DmlError(const DmlError&) = delete;
  DmlError& operator=(const DmlError&) = delete;
  ~DmlError() {
    if (d.code || d.offset || d.message[0]) d = DlError{};
  }
  DlError& d;
};

// Whether an execution that began its own transaction and failed with a
// lock it could not get runs again. SQLite waits for another session's
// write lock only while the connection holds no snapshot: the first write
// of a transaction that read first, or that read a snapshot another commit
// has since made old, is refused at once (ORA-00054, ORA-08177). Taken back
// and run again from its start it waits as any statement does, up to the
// lock timeout, counted from the first try. Not when another statement of
// the session reads (its cursor would go with the transaction) or a break
// came.
bool lock_wait_again(Session* s, bool opened, int code, std::chrono::steady_clock::time_point began, int tries) {
  if (!opened || (code != 54 && code != 8177) || s->brk.load() || be_reading(s->conn)) return false;
  return be_lock_wait(began, -1, tries);
}

// begin: no transaction is open yet.
int run_dml(Session* s, Stmt* st, Error* e, ub4 iters, ub4 rowoff, bool begin) {
  DmlError scratch(st);
  DlError& d = scratch.d;
  if (e) e->dml_row_offset = rowoff;
  if (begin && be_begin(s->conn, &d)) return err_from(e, d), d.code;
  for (ub4 i = 0; i < iters; ++i) {
    // The row a failure stops at, for the caller to tell the rows done
    // from the row count (an UPDATE's row may change none or many).
    if (e) e->dml_row_offset = rowoff + i;
    // The first row's statement was reset with the execution's state.
    if (i > 0) be_reset(row_form(st));
    if (int rc = bind_row(st, rowoff + i, e, &d, true)) return rc;
    // A break that came while the values were read stops the row before it
    // does anything.
    if (s->brk.load()) return err_set(e, 1013), 1013;
    BeStmt* const be = row_form(st);
    ub4 returned = 0;
    int64_t finalRows = -1;  // the rows of an update run again on its final rows
    for (;;) {
      int rc = be_step(be, &d);
      if (rc == 0) break;
      if (rc < 0 && d.code == 1 && st->dl.kind == DL_UPDATE && st->ret.items.empty()) {
        // Oracle checks unique keys at the statement's end: one refused
        // row by row may still hold on its final rows.
        DlError again;
        const int r = be_update_final(be, st->dl.sql, st->dl.update_set_at, st->dl.update_alias, &finalRows, &again);
        if (r == 0) break;
        finalRows = -1;
        if (r > 0) d = again;
      }
      if (rc < 0) return err_from(e, d), d.code;
      if (st->ret.items.empty()) continue;
      // One changed row: its rowid, then the RETURNING columns.
      BeValue rid;
      be_column(be, 0, &rid);
      for (size_t j = 0; j < st->ret.items.size(); ++j) {
        const ReturnItem& it = st->ret.items[j];
        Bind* b = find_bind(st, it.position, it.name);
        if (!b) return err_set(e, 1008), 1008;
        BeValue v;
        be_column(be, static_cast<int>(j + 1), &v);
        DlColType meta;
        if (int r = put_out_bind(b, v, meta, e, rowoff + i, returned, &st->ret, &it.column, rid.i))
          return r;
      }
      ++returned;
    }
    for (const auto& it : st->ret.items)
      if (Bind* b = find_bind(st, it.position, it.name)) b->rows_returned = returned;
    st->row_count += static_cast<ub4>(finalRows >= 0 ? finalRows : be_changes(s->conn));
  }
  be_reset(row_form(st));
  return 0;
}

int run_plsql_result(Session* s, Stmt* st, Error* e) {
  be_reset(st->be);
  DlError d;
  if (int rc = bind_row(st, 0, e, &d)) return rc;
  int rc = be_step(st->be, &d);
  if (rc < 0) return err_from(e, d), d.code;
  if (rc == 0) {
    be_reset(st->be);
    return err_set(e, 1403), 1403;
  }
  BeValue v;
  be_column(st->be, 0, &v);
  DlColType meta;
  std::string name;
  be_describe(st->be, &st->dl, 0, &meta, &name);
  for (const DlBind& occ : st->dl.binds) {
    if (!occ.output) continue;
    Bind* b = find_bind(st, occ);
    if (!b) {
      be_reset(st->be);
      return err_set(e, 1008), 1008;
    }
    if (int r = put_out_bind(b, v, meta, e)) {
      be_reset(st->be);
      return r;
    }
  }
  be_reset(st->be);
  st->row_count = 1;
  return 0;
}

int run_other(Session* s, Stmt* st, Error* e) {
  DlError d;
  int rc = 0;
  const sqlguard::Names names = be_names(st->dl);
  switch (st->dl.kind) {
    case DL_COMMIT:
      rc = be_commit(s->conn, &d);
      break;
    case DL_ROLLBACK:
      rc = be_rollback(s->conn, &d);
      break;
    case DL_SAVEPOINT:
      rc = be_begin(s->conn, &d);
      if (!rc) rc = be_exec_user(s->conn, st->dl.sql, names, &d);
      break;
    case DL_ROLLBACK_TO:
      if (!be_in_transaction(s->conn)) return err_set(e, 1086, st->dl.savepoint.c_str()), 1086;
      rc = be_exec_user(s->conn, st->dl.sql, names, &d);
      if (rc) return err_set(e, 1086, st->dl.savepoint.c_str()), 1086;
      break;
    case DL_SET_TRANSACTION:
      rc = be_begin(s->conn, &d);
      break;
    case DL_LOCK_TABLE:
      // A table the session is not allowed fails before the transaction.
      rc = be_exec_user(s->conn, st->dl.sql, names, &d);
      if (!rc) rc = be_begin(s->conn, &d);
      break;
    case DL_ALTER_SESSION:
      rc = dl_session_apply(&s->dl, &st->dl, &d);
      break;
    default:
      if (st->dl.sql.empty()) return 0;
      rc = be_exec_user(s->conn, st->dl.sql, names, &d);
      break;
  }
  if (rc) err_from(e, d);
  return rc;
}

}  // namespace

int stmt_bind_input(Bind* b, ub4 iter, BeValue* v, Error* e) { return bind_value(b, iter, v, e); }

int stmt_bind_output(Bind* b, const BeValue& v, const DlColType& meta, Error* e, ub4 iter) {
  return put_out_bind(b, v, meta, e, iter);
}

Bind* stmt_find_bind(Stmt* st, int position, const std::string& name) { return find_bind(st, position, name); }

void stmt_adopt_cursor(Stmt* st, Session* s, const std::string& text, DlStatement&& dl, BeStmt* be,
                       bool has_row) {
  drop_job(st);
  stmt_uncompile(st);
  reset_exec_state(st);
  for (Define* d : st->defines) delete d;
  st->defines.clear();
  forget_put_plan(st);
  st->text = text;
  st->pl.reset();
  st->pl_ddl = false;
  st->ret = Returning{};
  forget_row_plan(st);
  st->dl = std::move(dl);
  st->dl_rc = 0;
  st->translated = true;
  st->translated_for = s;
  st->prepared = true;
  st->be = be;
  st->be_session = s;
  s->compiled.insert(st);
  st->exec_session = s;
  st->fo_epoch = s->fo_epoch;
  st->described = false;
  describe(st);
  st->executed = true;
  st->has_row = has_row;
  st->eof = !has_row;
}

void stmt_unopened_cursor(Stmt* st) {
  drop_job(st);
  stmt_uncompile(st);
  reset_exec_state(st);
  forget_row_plan(st);
  st->dl = DlStatement{};
  st->pl.reset();
  st->pl_ddl = false;
  st->translated = false;
  st->prepared = true;
  st->described = false;
  st->cols.clear();
  free_params(st);
}

bool session_has_open_cursor(Session* s) {
  for (Stmt* st : s->compiled)
    if (st->executed && !st->eof && st->be && st->be_session == s && is_query(st)) return true;
  return false;
}

void stmt_uncompile(Stmt* st) {
  forget_put_plan(st);
  if (!st->be) return;
  if (st->be_session) st->be_session->compiled.erase(st);
  be_finalize(st->be);
  be_finalize(st->be_unrounded);
  st->be = nullptr;
  st->be_unrounded = nullptr;
  st->unrounded_last = false;
  st->be_session = nullptr;
  st->has_row = false;
  st->lazy_at.clear();
  st->lazy.clear();
  st->lob_untraced.clear();
}

void stmt_free_binds(Stmt* st) {
  forget_row_plan(st);
  for (Bind* b : st->binds) delete b;
  st->binds.clear();
  for (Define* d : st->defines) delete d;
  st->defines.clear();
  forget_put_plan(st);
}

void drop_job(Stmt* st) {
  if (!st->job) return;
  if (st->job->th.joinable()) st->job->th.join();
  if (Session* s = st->job->session; s && is_live(s)) {
    std::lock_guard<std::mutex> g(s->job_mu);
    s->jobs.erase(st);
  }
  st->job.reset();
}

Stmt::~Stmt() {
  drop_job(this);
  if (cache_owner && is_live(cache_owner)) {
    std::lock_guard<std::recursive_mutex> g(cache_owner->call_mu);
    cache_owner->cache.remove(this);
  }
  if (be_session && is_live(be_session)) {
    std::lock_guard<std::recursive_mutex> g(be_session->call_mu);
    stmt_uncompile(this);
  } else {
    be_finalize(be);
    be_finalize(be_unrounded);
    be = nullptr;
    be_unrounded = nullptr;
  }
  stmt_free_binds(this);
  free_params(this);
}

// Fetches up to nrows rows into the defines; see OCIStmtFetch.
sword stmt_fetch(Stmt* st, Error* e, ub4 nrows);

sword stmt_execute(SvcCtx* svc, Stmt* st, Error* e, ub4 iters, ub4 rowoff, ub4 mode) {
  forget_put_plan(st);
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  if (!st->prepared) return err_set(e, 24337);
  sword f = fault_check(OCILITE_T_EXECUTE, e);
  if (f == OCI_ERROR) return f;
  if (failover_check(OCILITE_T_EXECUTE, svc, s->server, e) != OCI_SUCCESS) return OCI_ERROR;
  CallScope call(s);
  PoolUse use(s, e);
  if (!use.ok) return OCI_ERROR;
  st->fo_epoch = s->fo_epoch;
  if (!fault_slow(OCILITE_T_EXECUTE, s, e)) return OCI_ERROR;
  // DDL another session made since shows in the session's epoch only once
  // seen: a statement that follows the session's objects looks first.
  const bool ddl_checked = st->translated && follows_ddl(st->dl);
  if (ddl_checked) be_check_ddl(s->conn);
  if (!translation_current(st, s) && translate(st, s, e)) return failed_translation(s, st, mode, e);
  bool compiled = runs_compiled(st->dl);
  if (compiled && !(st->be && st->be_session == s)) {
    if (compile(st, s, e)) return OCI_ERROR;
  } else if (compiled && !st->dl.named.empty()) {
    // Compiled at an earlier execute: a schema it names may have been
    // detached since to make room for another statement's.
    DlError d;
    if (be_attach_named(s->conn, be_names(st->dl), st->dl.sql, &d)) return err_from(e, d);
  }
  st->exec_session = s;
  dl_session_statement_start(&s->dl);

  if (mode & OCI_DESCRIBE_ONLY) {
    reset_exec_state(st);
    if (compiled && is_query(st)) describe(st);
    return f;
  }
  bool query = is_query(st);
  if (iters == 0 && !query) return err_set(e, 24333);
  if (int refused = xa_refusal(s, ends_transaction(st, query, mode), opens_work(st, query)))
    return err_set(e, refused);
  reset_exec_state(st);
  // Outside a transaction: a commit another process left part-way in the
  // session's schemas is completed before the statement reads them.
  if (DlError d; be_check_commits(s->conn, &d)) return err_from(e, d);
  if (st->pl_ddl) {
    close_cursors(s, st);
    int rc = pl_run_ddl(s, st->text, e);
    if (rc && rc != 24344) return OCI_ERROR;
    st->executed = true;
    return rc == 24344 ? OCI_SUCCESS_WITH_INFO : f;
  }
  if (st->pl) {
    // A block run once in a transaction of its own is taken back whole when
    // it fails, and may run again as a DML statement does.
    const bool fresh = iters == 1 && !be_in_transaction(s->conn);
    const auto began = std::chrono::steady_clock::now();
    int failure = pl_execute(s, st, e, iters, rowoff, mode);
    for (int tries = 0;
         failure && lock_wait_again(s, fresh && !be_in_transaction(s->conn), failure, began, tries); ++tries)
      failure = pl_execute(s, st, e, iters, rowoff, mode);
    if (failure) return OCI_ERROR;
    st->executed = true;
    return f;
  }

  int rc = 0;
  if (query) {
    DlError d;
    if (st->dl.has_for_update && be_lock_for_update(s->conn, st->dl.sql, st->dl.for_update_wait_ms, &d))
      return err_from(e, d);
    if (bind_row(st, rowoff, e, &d)) return OCI_ERROR;
    rc = be_step(st->be, &d);
    if (rc == 1) {
      st->has_row = true;
    } else if (rc == 0) {
      st->eof = true;
      be_reset(st->be);
    } else {
      return err_from(e, d);
    }
    if (!st->described) describe(st);
    st->executed = true;
    if (iters > 0) {
      sword fr = stmt_fetch(st, e, iters);
      if (fr != OCI_SUCCESS) return fr;
    }
  } else if (st->dl.ddl || !compiled) {
    rc = st->dl.ddl ? run_ddl(s, st, e) : run_other(s, st, e);
    if (rc) return OCI_ERROR;
    st->executed = true;
  } else if (st->dl.plsql_result) {
    if (run_plsql_result(s, st, e)) return OCI_ERROR;
    st->executed = true;
  } else {
    // DML arrays run as one call; a failing row stops the array, the rows
    // before it stay done and ROW_COUNT counts them.
    if (!ddl_checked) be_check_ddl(s->conn);
    StmtWork work(s->conn, (mode & OCI_COMMIT_ON_SUCCESS) != 0, iters == 1 && st->ret.items.empty());
    const auto began = std::chrono::steady_clock::now();
    int failure = run_dml(s, st, e, iters, rowoff, work.opens());
    for (int tries = 0; failure && lock_wait_again(s, work.opens(), failure, began, tries); ++tries) {
      work.restart();
      st->row_count = 0;
      failure = run_dml(s, st, e, iters, rowoff, true);
    }
    if (failure) {
      work.failed(st->row_count == 0 || s->brk.load());
      return OCI_ERROR;
    }
    // Every row went through: a failure from here on (the commit) is no
    // row's, and takes them all back.
    e->dml_row_offset = rowoff + iters;
    // A break that came while the statement ran cancels it even when it got
    // to its end, where it can be taken back: an answer of ORA-01013 always
    // means nothing was done. A single statement inside the application's
    // transaction that got to its end has done its work: the break came too
    // late for it, as it would for a server that had already answered.
    if (s->brk.load() && work.undoable()) {
      work.undo();
      return err_set(e, 1013);
    }
    if (mode & OCI_COMMIT_ON_SUCCESS) {
      DlError d;
      if (be_commit(s->conn, &d)) {
        work.undo();
        return err_from(e, d);
      }
    }
    work.keep();
    st->executed = true;
    return f;
  }
  if (mode & OCI_COMMIT_ON_SUCCESS) {
    DlError d;
    if (be_commit(s->conn, &d)) return err_from(e, d);
  }
  return f;
}

namespace {

// Text v as UTF-16 after its unit count (prefix 2 or 4 bytes) in an element
// of size bytes at buf; *len the bytes written. False, with the element
// unusable, when the whole value does not fit: the long way converts it
// again and reports the cut.
// put_utf16_counted where size holds the prefix (a prefix of 2 or 4 bytes
// known at compile time).
template <size_t prefix>
[[gnu::always_inline]] inline bool put_utf16_prefixed(const char* text, size_t bytes, char* buf, sb4 size,
                                                      size_t* len) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  auto* out = reinterpret_cast<ub2*>(buf + prefix);
  const size_t cap = (static_cast<size_t>(size) - prefix) / 2;
  size_t units = utf8_ascii_head(p, bytes, out, cap);
  if (units != bytes) {
    size_t need = 0;
    units = utf8_to_utf16_from(p, bytes, units, units, units, out, cap, &need);
    if (need != units) return false;
  }
  *len = prefix + 2 * units;
  if (*len > 0xFFFF) return false;
  if constexpr (prefix == 2) {
    const ub2 n = static_cast<ub2>(units);
    std::memcpy(buf, &n, 2);
  } else {
    const sb4 n = static_cast<sb4>(units);
    std::memcpy(buf, &n, 4);
  }
  return true;
}

inline bool put_utf16_counted(const BeValue& v, char* buf, sb4 size, size_t prefix, size_t* len) {
  if (static_cast<size_t>(size) < prefix) return false;
  return prefix == 2 ? put_utf16_prefixed<2>(v.p, v.n, buf, size, len) : put_utf16_prefixed<4>(v.p, v.n, buf, size, len);
}

// The common cases of the fetch path written straight into the define's
// buffer: integers, doubles, character values with a length prefix or NUL,
// and dates. False sends the value through put_value.
inline bool put_fast(const Define* d, ub4 row, const BeValue& v, const DlColType& meta) {
  if (!d->valuep) return false;  // refused by put_value
  char* buf = static_cast<char*>(d->valuep) + static_cast<size_t>(row) * d->value_sz;
  const sb4 size = d->value_sz;
  size_t len;
  switch (d->dty) {
    case SQLT_INT:
      if (v.type != BE_INT) return false;
      if (size >= 8) {
        std::memcpy(buf, &v.i, 8);
        len = 8;
      } else if (size == 4 && v.i >= INT32_MIN && v.i <= INT32_MAX) {
        int32_t i = static_cast<int32_t>(v.i);
        std::memcpy(buf, &i, 4);
        len = 4;
      } else {
        return false;
      }
      break;
    case SQLT_BDOUBLE:
    case SQLT_FLT:
      if (size < 8) return false;
      if (v.type == BE_REAL) {
        std::memcpy(buf, &v.d, 8);
      } else if (v.type == BE_INT) {
        double x = static_cast<double>(v.i);
        std::memcpy(buf, &x, 8);
      } else {
        return false;
      }
      len = 8;
      break;
    case SQLT_VCS:
    case SQLT_LVC:
    case SQLT_STR:
    case SQLT_CHR:
      if (v.type != BE_TEXT || meta.type == DL_T_CHAR) return false;
      if (d->csid == OCI_UTF16ID) {
        // UTF-16 after its unit count (the Unicode driver's text), converted
        // straight into the buffer; a value that does not fit goes the long
        // way, which converts it again and reports the cut.
        const size_t prefix = d->dty == SQLT_VCS ? 2 : d->dty == SQLT_LVC ? 4 : 0;
        if (prefix == 0 || !put_utf16_counted(v, buf, size, prefix, &len)) return false;
        break;
      }
      if (d->dty == SQLT_LVC) return false;
      if (d->dty == SQLT_VCS) {
        if (v.n + 2 > static_cast<size_t>(size)) return false;
        ub2 n = static_cast<ub2>(v.n);
        std::memcpy(buf, &n, 2);
        std::memcpy(buf + 2, v.p, v.n);
        len = v.n + 2;
      } else if (d->dty == SQLT_STR) {
        if (v.n + 1 > static_cast<size_t>(size)) return false;
        std::memcpy(buf, v.p, v.n);
        buf[v.n] = '\0';
        len = v.n;
      } else {
        if (v.n > static_cast<size_t>(size)) return false;
        std::memcpy(buf, v.p, v.n);
        len = v.n;
      }
      break;
    case SQLT_VNU: {
      // A stored number in Oracle's form after its length byte; anything
      // out of its range or short of room is put_value's to report.
      if (v.type != BE_INT && v.type != BE_REAL) return false;
      ub1 bytes[22];
      const int n = num_to_oracle(v, bytes);
      if (n < 0 || static_cast<size_t>(size) < static_cast<size_t>(n) + 1) return false;
      buf[0] = static_cast<char>(n);
      std::memcpy(buf + 1, bytes, static_cast<size_t>(n));
      len = static_cast<size_t>(n) + 1;
      break;
    }
    case SQLT_DAT: {
      DlDateTime dt;
      if (size < 7 || !stored_datetime(v, &dt)) return false;
      auto* b = reinterpret_cast<unsigned char*>(buf);
      b[0] = static_cast<unsigned char>(dt.year / 100 + 100);
      b[1] = static_cast<unsigned char>(dt.year % 100 + 100);
      b[2] = static_cast<unsigned char>(dt.month);
      b[3] = static_cast<unsigned char>(dt.day);
      b[4] = static_cast<unsigned char>(dt.hour + 1);
      b[5] = static_cast<unsigned char>(dt.minute + 1);
      b[6] = static_cast<unsigned char>(dt.second + 1);
      len = 7;
      break;
    }
    default:
      return false;
  }
  if (d->indp) static_cast<sb2*>(d->indp)[row] = 0;
  if (d->rlenp) d->rlenp[row] = static_cast<ub2>(len);
  if (d->rcodep) d->rcodep[row] = 0;
  return true;
}

// The kinds of PutPlan: put_fast's common cases, each settled once a call
// rather than on every cell. kPutGeneral leaves every cell to put_fast.
enum : ub1 {
  kPutGeneral,
  kPutInt8,       // SQLT_INT of 8 bytes or more
  kPutDouble,     // SQLT_BDOUBLE or SQLT_FLT of 8 bytes or more
  kPutText2,      // SQLT_VCS, narrow
  kPutUtf16,      // SQLT_VCS, UTF-16, with room for its length
  kPutUtf16Long,  // SQLT_LVC, UTF-16, with room for its length
  kPutNumber,     // SQLT_VNU
};

PutPlan plan_of(Define* d, const DlColType& meta) {
  PutPlan p;
  p.d = d;
  if (!d) return p;
  p.buf = static_cast<char*>(d->valuep);
  p.stride = static_cast<size_t>(d->value_sz);
  p.size = d->value_sz;
  p.ind = static_cast<sb2*>(d->indp);
  p.rlen = d->rlenp;
  p.rcode = d->rcodep;
  if (!d->valuep || (d->mode & OCI_DYNAMIC_FETCH)) return p;
  const bool utf16 = d->csid == OCI_UTF16ID;
  switch (d->dty) {
    case SQLT_INT:
      if (d->value_sz >= 8) p.kind = kPutInt8;
      break;
    case SQLT_BDOUBLE:
    case SQLT_FLT:
      if (d->value_sz >= 8) p.kind = kPutDouble;
      break;
    case SQLT_VCS:
      // A buffer without room for the length goes the general way.
      if (meta.type != DL_T_CHAR && (!utf16 || d->value_sz >= 2)) p.kind = utf16 ? kPutUtf16 : kPutText2;
      break;
    case SQLT_LVC:
      if (meta.type != DL_T_CHAR && utf16 && d->value_sz >= 4) p.kind = kPutUtf16Long;
      break;
    case SQLT_VNU:
      p.kind = kPutNumber;
      break;
    default:
      break;
  }
  return p;
}

// A BeValue read as a BeCell is, so that put_planned takes either.
struct HeldCell {
  const BeValue& v;
  BeType type() const { return v.type; }
  int64_t i() const { return v.i; }
  double d() const { return v.d; }
  const char* text() const { return v.p; }
  size_t bytes() const { return v.n; }
};

// put_fast of a planned define: the same bytes, lengths and codes, or false
// (nothing written) for put_fast and put_value to decide. Settled: the
// plan's indicator, length and code arrays are all there; CodesLater, the
// caller writes the indicator and code (both zero) of the cells it puts,
// a run of rows at a time (put_zero_codes). The cell is a HeldCell or a
// BeCell (read from the row as it is written).
template <bool Settled = false, bool CodesLater = false, class Cell>
[[gnu::always_inline]] inline bool put_planned(const PutPlan& p, ub4 row, const Cell& c) {
  static_assert(Settled || !CodesLater, "codes written later go to arrays that are there");
  char* buf = p.buf + static_cast<size_t>(row) * p.stride;
  size_t len;
  switch (p.kind) {
    case kPutInt8: {
      if (c.type() != BE_INT) return false;
      const int64_t i = c.i();
      std::memcpy(buf, &i, 8);
      len = 8;
      break;
    }
    case kPutDouble: {
      const BeType t = c.type();
      double x;
      if (t == BE_REAL)
        x = c.d();
      else if (t == BE_INT)
        x = static_cast<double>(c.i());
      else
        return false;
      std::memcpy(buf, &x, 8);
      len = 8;
      break;
    }
    case kPutText2: {
      if (c.type() != BE_TEXT) return false;
      const char* text = c.text();
      const size_t bytes = c.bytes();
      if (bytes + 2 > static_cast<size_t>(p.size)) return false;
      const ub2 n = static_cast<ub2>(bytes);
      std::memcpy(buf, &n, 2);
      std::memcpy(buf + 2, text, bytes);
      len = bytes + 2;
      break;
    }
    case kPutUtf16: {
      if (c.type() != BE_TEXT) return false;
      const char* text = c.text();
      if (!put_utf16_prefixed<2>(text, c.bytes(), buf, p.size, &len)) return false;
      break;
    }
    case kPutUtf16Long: {
      if (c.type() != BE_TEXT) return false;
      const char* text = c.text();
      if (!put_utf16_prefixed<4>(text, c.bytes(), buf, p.size, &len)) return false;
      break;
    }
    case kPutNumber: {
      const BeType t = c.type();
      if (t != BE_INT && t != BE_REAL) return false;
      const auto form = [&](ub1* out) { return t == BE_INT ? int_to_oracle(c.i(), out) : real_to_oracle(c.d(), out); };
      int n;
      if (p.size >= 22) {
        // Room for any form (21 bytes at most) after its length byte:
        // written in place; nothing at all when out of range.
        n = form(reinterpret_cast<ub1*>(buf) + 1);
        if (n < 0) return false;
      } else {
        ub1 bytes[22];
        n = form(bytes);
        if (n < 0 || static_cast<size_t>(p.size) < static_cast<size_t>(n) + 1) return false;
        std::memcpy(buf + 1, bytes, static_cast<size_t>(n));
      }
      buf[0] = static_cast<char>(n);
      len = static_cast<size_t>(n) + 1;
      break;
    }
    default:
      return false;
  }
  if (Settled) {
    if (!CodesLater) p.ind[row] = 0;
    p.rlen[row] = static_cast<ub2>(len);
    if (!CodesLater) p.rcode[row] = 0;
    return true;
  }
  if (p.ind) p.ind[row] = 0;
  if (p.rlen) p.rlen[row] = static_cast<ub2>(len);
  if (p.rcode) p.rcode[row] = 0;
  return true;
}

// The indicators and codes put_planned<true, true> left of the cells it put:
// rows from `row` on, `rows` of them whole, then the cells of the plans from
// first up to `upto` of the row after them.
void put_zero_codes(const PutPlan* first, const PutPlan* end, const PutPlan* upto, ub4 row, ub4 rows) {
  for (const PutPlan* p = first; p != end; ++p) {
    const ub4 n = rows + (p < upto ? 1 : 0);
    std::fill_n(p->ind + row, n, sb2{0});
    std::fill_n(p->rcode + row, n, ub2{0});
  }
}

}  // namespace

// A value at least this large stays in its row when a LOB locator is
// fetched; a smaller one is read with the row, as the locator's own.
std::atomic<size_t> g_lazy_lob_min{256 * 1024};

// The value of a query's column compiled to give its row's rowid (see
// compile_lazy_lobs): for a LOB define of a large text or binary value,
// *lazy says where it lies and v is left alone; otherwise v becomes the
// value (read into st->lazy_buf). 0 or the Oracle error.
int lazy_value(Stmt* st, const Define* d, ub4 col, BeValue* v, LazyValue* lazy, bool* is_lazy) {
  const LazyColumn& lc = st->lazy[static_cast<size_t>(st->lazy_at[col])];
  BeConn* conn = st->be_session->conn;
  const int64_t rowid = v->i;
  *is_lazy = false;
  *lazy = LazyValue{&lc.schema, &lc.table, &lc.column, rowid, 0, st->dl.has_for_update};
  if (is_lob_dty(d->dty) && !(d->mode & OCI_DYNAMIC_FETCH)) {
    BeValueRef* r = nullptr;
    size_t n = 0;
    if (!be_value_open(conn, lc.schema, lc.table, lc.column, rowid, &r, &n)) {
      // Closed on every way out: an open value is a read the connection
      // cannot close past, so a throw below must not leave it open.
      struct Closer {
        BeValueRef*& r;
        ~Closer() { be_value_close(r); }
      } closer{r};
      int rc = 0;
      if (n >= g_lazy_lob_min.load(std::memory_order_relaxed)) {
        lazy->bytes = n;
        *is_lazy = true;
      } else {
        st->lazy_buf.resize(n);
        rc = be_value_read(r, 0, st->lazy_buf.data(), n);
        v->type = d->dty == SQLT_BLOB ? BE_BLOB : BE_TEXT;
        v->p = st->lazy_buf.data();
        v->n = n;
      }
      be_value_close(r);
      r = nullptr;
      if (!rc) return 0;
    }
  }
  DlError derr;
  if (be_row_value(conn, lc.schema, lc.table, lc.column, rowid, v, &st->lazy_buf, &derr))
    return derr.code ? derr.code : 1403;
  return 0;
}

// The length of the UTF-8 sequence a lead byte opens (1 for a stray byte).
size_t utf8_seq_len(unsigned char b) { return b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// The next piece of a LONG value read in place (ps.in_place), into out
// (room bytes): its bytes as they lie, or for UTF-16 its text converted a
// range at a time, whole characters each but for a pair the room cuts (its
// second unit waits in ps.carry). *n the bytes written; 0 or the Oracle error.
int in_place_piece(Stmt* st, PieceState& ps, bool utf16, char* out, size_t room, size_t* n) {
  *n = 0;
  if (!utf16) {
    const size_t k = std::min(room, ps.bytes - ps.offset);
    if (be_value_read(ps.in_place.r, ps.offset, out, k)) return 1403;
    ps.offset += k;
    *n = k;
    return 0;
  }
  constexpr size_t kRange = 64 * 1024;
  size_t w = 0;
  auto put = [&](ub2 u) {
    std::memcpy(out + w, &u, 2);
    w += 2;
  };
  if (ps.has_carry && room >= 2) {
    put(ps.carry);
    ps.has_carry = false;
  }
  std::string& text = st->scratch;
  std::vector<ub2> units;
  while (room - w >= 2 && ps.offset < ps.bytes && !ps.has_carry) {
    const size_t left = ps.bytes - ps.offset;
    const size_t want = std::min({(room - w) / 2, left, kRange});
    const size_t take = std::min(want + 3, left);  // enough to see where a character ends
    text.resize(take);
    if (be_value_read(ps.in_place.r, ps.offset, text.data(), take)) return 1403;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // Whole characters: the range ends before a sequence it would cut.
    size_t cut = want;
    for (size_t back = 0; cut < take && cut > 0 && back < 3 && (p[cut] & 0xC0) == 0x80; ++back) --cut;
    if (cut < take && (p[cut] & 0xC0) == 0x80) cut = want;  // not UTF-8 there: as it lies
    if (cut == 0) {
      // One character wider than the room left: its first unit now.
      const size_t len = std::min(utf8_seq_len(p[0]), take);
      ub2 u[2] = {0, 0};
      const size_t got = utf8_to_utf16(text.data(), len, u, 2, nullptr);
      ps.offset += len;
      if (got > 0) put(u[0]);
      if (got > 1) {
        if (room - w >= 2) put(u[1]);
        else {
          ps.carry = u[1];
          ps.has_carry = true;
        }
      }
      continue;
    }
    units.resize(cut);
    const size_t got = utf8_to_utf16(text.data(), cut, units.data(), cut, nullptr);
    std::memcpy(out + w, units.data(), got * 2);
    w += got * 2;
    ps.offset += cut;
  }
  *n = w;
  return 0;
}

// Settles how stmt_fetch writes each define's cells (Stmt::put_plan) for
// calls of up to nrows rows.
void make_put_plan(Stmt* st, ub4 nrows) {
  const ub4 ncols = static_cast<ub4>(st->cols.size());
  const ub4 ndefs = static_cast<ub4>(st->defines.size());
  st->put_plan_made = false;
  st->put_plan_bad_pos = false;
  for (Define* d : st->defines)
    if (d && d->pos > ncols) st->put_plan_bad_pos = true;
  Define* const* defs = st->defines.data();
  const ColMeta* cols = st->cols.data();
  std::vector<PutPlan>& plan = st->put_plan;
  plan.resize(ndefs);
  // A define lies within the columns (when not put_plan_bad_pos); a position past them has none.
  ub4 nread = 0;
  // Where every define has a fast kind, a row's cells are written in one
  // pass over them alone (put_row).
  std::vector<PutPlan>& put_row = st->put_row;
  put_row.clear();
  bool all_planned = true;
  for (ub4 k = 0; k < ndefs; ++k) {
    plan[k] = k < ncols ? plan_of(defs[k], cols[k].type) : PutPlan{};
    plan[k].col = k;
    // A column compiled to give its row's rowid reads its value elsewhere.
    if (k < st->lazy_at.size() && st->lazy_at[k] >= 0) plan[k].kind = kPutGeneral;
    if (!plan[k].d) continue;
    nread = k + 1;
    if (plan[k].kind == kPutGeneral)
      all_planned = false;
    else
      put_row.push_back(plan[k]);
  }
  bool sinks = false;
  if (all_planned) {
    // The arrays a define lacks: writes nobody reads, into room for the call's rows.
    for (const PutPlan& p : put_row) sinks = sinks || !p.ind || !p.rlen || !p.rcode;
    if (sinks) {
      if (st->put_row_ind.size() < nrows) st->put_row_ind.resize(nrows);
      if (st->put_row_codes.size() < nrows) st->put_row_codes.resize(nrows);
      for (PutPlan& p : put_row) {
        if (!p.ind) p.ind = st->put_row_ind.data();
        if (!p.rlen) p.rlen = st->put_row_codes.data();
        if (!p.rcode) p.rcode = st->put_row_codes.data();
      }
    }
  }
  if (st->fetched_values.size() < nread) st->fetched_values.resize(nread);
  st->put_plan_all = all_planned;
  st->put_plan_sinks = sinks;
  st->put_plan_nread = nread;
  st->put_plan_made = true;
}

// A row the query could not make (ORA-01476 in its select list, ORA-01722
// in a conversion) ends the cursor, as on a server: its rows before it
// stay fetched, and a further fetch answers ORA-01002 until the statement
// runs again. SQLite would run the query again from its start at the next
// step.
sword fetch_failure(Stmt* st, Error* e, const DlError& d) {
  be_reset(st->be);
  st->fetch_failed = true;
  return err_from(e, d);
}

sword stmt_fetch(Stmt* st, Error* e, ub4 nrows) {
  PieceState& ps = st->ps;
  if (!ps.active) {
    ps = PieceState{};
    ps.active = true;
    ps.nrows = nrows;
    st->rows_fetched = 0;
  }
  // The plan is kept while its defines, columns and row count hold.
  if (!st->put_plan_made || (st->put_plan_sinks && st->put_row_ind.size() < ps.nrows))
    make_put_plan(st, ps.nrows);
  if (st->put_plan_bad_pos) {
    ps = PieceState{};
    return err_set(e, 1007);
  }
  const ub4 ndefs = static_cast<ub4>(st->defines.size());
  BeStmt* be = st->be;
  sqlite3_stmt* const sq = be_sqlite_stmt(be);
  // Rows held aside go the general way, from their values.
  const bool live = !be_held(be);
  const ColMeta* cols = st->cols.data();
  const std::vector<PutPlan>& plan = st->put_plan;
  const ub4 nread = st->put_plan_nread;
  const bool all_planned = st->put_plan_all;
  const std::vector<PutPlan>& put_row = st->put_row;
  std::vector<BeValue>& vals = st->fetched_values;
  bool null_error = false;
  int conv_error = 0;
  ub4 row = ps.row;
  ub4 col = ps.col;
  DlError derr;  // once per call: it is large, and only a failing step fills it
  if (all_planned && live && col == 0 && !ps.waiting) {
    // The quick rows: each stepped to and its cells written as they are
    // read. A row with a cell its plan leaves (a NULL, a value of another
    // kind, one without room) stays in hand for the general way below,
    // from that cell on.
    // The indicators and codes of the cells put are all zero: written
    // after the rows, a column at a time.
    const PutPlan* const first = put_row.data();
    const PutPlan* const end = first + put_row.size();
    const ub4 from = row;
    const PutPlan* upto = first;  // the cells put of the row left in hand
    ub4 done = 0;
    for (; row < ps.nrows; ++row) {
      if (!st->has_row) {
        if (st->eof) break;
        const int rc = be_step(be, &derr);
        if (rc == 0) {
          st->eof = true;
          be_reset(be);
          break;
        }
        if (rc != 1) {
          put_zero_codes(first, end, first, from, done);
          st->rows_fetched += done;
          st->row_count += done;
          ps = PieceState{};
          return fetch_failure(st, e, derr);
        }
      }
      const PutPlan* p = first;
      while (p != end && put_planned<true, true>(*p, row, BeCell(sq, static_cast<int>(p->col)))) ++p;
      if (p != end) {
        st->has_row = true;
        col = p->col;
        upto = p;
        break;
      }
      st->has_row = false;
      ++done;
    }
    put_zero_codes(first, end, upto, from, done);
    st->rows_fetched += done;
    st->row_count += done;
  }
  for (; row < ps.nrows; ++row, col = 0) {
    if (col == 0 && !ps.waiting) {
      if (!st->has_row) {
        if (st->eof) break;
        int rc = be_step(be, &derr);
        if (rc == 0) {
          st->eof = true;
          be_reset(be);
          break;
        }
        if (rc != 1) {
          ps = PieceState{};
          return fetch_failure(st, e, derr);
        }
        st->has_row = true;
      }
    }
    if (all_planned && live && col == 0) {
      // Each cell written as it is read. The first cell its plan leaves and
      // those after it go the general way below.
      const PutPlan* p = put_row.data();
      const PutPlan* const end = p + put_row.size();
      while (p != end && put_planned<true>(*p, row, BeCell(sq, static_cast<int>(p->col)))) ++p;
      col = p == end ? ndefs : p->col;
      if (p != end) be_columns(be, static_cast<int>(nread), vals.data());
    } else {
      be_columns(be, static_cast<int>(nread), vals.data());
    }
    for (; col < ndefs; ++col) {
      const PutPlan& pl = plan[col];
      Define* d = pl.d;
      if (!d) continue;
      if (pl.kind != kPutGeneral && put_planned(pl, row, HeldCell{vals[col]})) continue;
      BeValue v = vals[col];
      LazyValue lazy;
      bool is_lazy = false;
      const bool by_rowid = col < st->lazy_at.size() && st->lazy_at[col] >= 0 && v.type == BE_INT;
      // A LONG value in pieces: from its row a range at a time, when it is
      // text or bytes there (else whole, below).
      bool pieces_in_place = false;
      if (by_rowid && (d->mode & OCI_DYNAMIC_FETCH) && !is_lob_dty(d->dty)) {
        if (!ps.waiting) {
          const LazyColumn& lc = st->lazy[static_cast<size_t>(st->lazy_at[col])];
          BeValueRef* r = nullptr;
          size_t n = 0;
          ps.in_place = OpenValue{};
          if (!be_value_open(st->be_session->conn, lc.schema, lc.table, lc.column, v.i, &r, &n)) {
            ps.in_place.r = r;
            ps.bytes = n;
            ps.handed = 0;
            ps.has_carry = false;
          }
        }
        pieces_in_place = ps.in_place.r != nullptr;
      }
      if (by_rowid && !pieces_in_place) {
        if (int ora = lazy_value(st, d, col, &v, &lazy, &is_lazy)) {
          if (!conv_error) conv_error = ora;
          continue;
        }
      }
      const DlColType& meta = cols[col].type;
      if (d->mode & OCI_DYNAMIC_FETCH) {
        // Piecewise: hand the value out in pieces through OCI_NEED_DATA.
        auto* ind = static_cast<sb2*>(d->indp);
        if (v.type == BE_NULL && !pieces_in_place) {
          if (ind) ind[row] = -1;
          if (d->rlenp) d->rlenp[row] = 0;
          continue;
        }
        ps.row = row;
        ps.col = col;
        if (!ps.waiting) {
          ps.waiting = true;
          ps.offset = 0;
          ps.piece = OCI_FIRST_PIECE;
          d->piece_buf = nullptr;
          d->piece_alen = nullptr;
          return OCI_NEED_DATA;
        }
        if (!d->piece_buf || !d->piece_alen) {
          ps = PieceState{};
          return err_set(e, 24307);
        }
        if (pieces_in_place) {
          size_t n = 0;
          // Text by the column's type, as a value read whole is by its
          // stored type: the define's type does not make bytes text.
          const bool utf16 = d->csid == OCI_UTF16ID && meta.type != DL_T_LONG_RAW;
          if (int ora = in_place_piece(st, ps, utf16, static_cast<char*>(d->piece_buf), *d->piece_alen, &n)) {
            ps = PieceState{};
            return err_set(e, ora);
          }
          *d->piece_alen = static_cast<ub4>(n);
          ps.handed += n;
          d->piece_buf = nullptr;
          if (ps.offset < ps.bytes || ps.has_carry) {
            ps.piece = OCI_NEXT_PIECE;
            return OCI_NEED_DATA;
          }
          ps.in_place = OpenValue{};  // read to its end: nothing stays open
          if (d->piece_ind) *static_cast<sb2*>(d->piece_ind) = 0;
          if (d->piece_rcode) *d->piece_rcode = 0;
          if (ind) ind[row] = 0;
          if (d->rlenp) d->rlenp[row] = static_cast<ub2>(std::min<size_t>(ps.handed, 0xFFFF));
          ps.waiting = false;
          continue;
        }
        char num[64];
        const char* data = v.p;
        size_t len = v.n;
        if (v.type == BE_INT) {
          len = dl_int_text(v.i, num);
          data = num;
        } else if (v.type == BE_REAL) {
          len = dl_number_text(v.d, num);
          data = num;
        }
        if (d->csid == OCI_UTF16ID && v.type != BE_BLOB) {
          // Wide pieces: the value is converted once, at its first piece.
          if (ps.offset == 0) {
            size_t units = 0;
            utf8_to_utf16(data, len, nullptr, 0, &units);
            st->scratch.resize(units * 2);
            utf8_to_utf16(data, len, reinterpret_cast<ub2*>(st->scratch.data()), units, nullptr);
          }
          data = st->scratch.data();
          len = st->scratch.size();
        }
        size_t rest = len - ps.offset;
        size_t n = std::min<size_t>(*d->piece_alen, rest);
        std::memcpy(d->piece_buf, data + ps.offset, n);
        *d->piece_alen = static_cast<ub4>(n);
        ps.offset += n;
        d->piece_buf = nullptr;
        if (ps.offset < len) {
          ps.piece = OCI_NEXT_PIECE;
          return OCI_NEED_DATA;
        }
        if (d->piece_ind) *static_cast<sb2*>(d->piece_ind) = 0;
        if (d->piece_rcode) *d->piece_rcode = 0;
        if (ind) ind[row] = 0;
        if (d->rlenp) d->rlenp[row] = static_cast<ub2>(std::min<size_t>(len, 0xFFFF));
        ps.waiting = false;
        continue;
      }
      if (v.type == BE_NULL && d->indp) {
        static_cast<sb2*>(d->indp)[row] = -1;
        if (d->rlenp) d->rlenp[row] = 0;
        if (d->rcodep) d->rcodep[row] = 0;
        continue;
      }
      if (!is_lazy && put_fast(d, row, v, meta)) continue;
      Sink sk;
      if (is_lazy) sk.lazy = &lazy;
      else if (by_rowid && !pieces_in_place) sk.origin = &lazy;
      else sk.untraced = col < st->lob_untraced.size() && st->lob_untraced[col];
      // A define without a buffer has no row to write into, not even past the first.
      sk.buf = d->valuep ? static_cast<char*>(d->valuep) + static_cast<size_t>(row) * d->value_sz : nullptr;
      sk.size = d->value_sz;
      sk.dty = d->dty;
      sk.ind = d->indp ? static_cast<sb2*>(d->indp) + row : nullptr;
      sk.alen = d->rlenp ? d->rlenp + row : nullptr;
      sk.rcode = d->rcodep ? d->rcodep + row : nullptr;
      sk.utf16 = d->csid == OCI_UTF16ID;
      sk.env = st->env;
      int ora = 0;
      switch (put_value(sk, v, meta, &ora)) {
        case PUT_OK:
          break;
        case PUT_TRUNCATED:
          ps.info = true;
          break;
        case PUT_NULL_NO_IND:
          null_error = true;
          break;
        default:
          if (!conv_error) conv_error = ora;
          break;
      }
    }
    st->has_row = false;
    // A row that could not be put is no row fetched (ROWS_FETCHED counts
    // the rows put whole).
    if (null_error || conv_error) break;
    ++st->rows_fetched;
    ++st->row_count;
  }
  bool info = ps.info;
  ps = PieceState{};
  if (conv_error) return err_set(e, conv_error);
  if (null_error) return err_set(e, 1405);
  if (info) warn_set(e, 1406);
  if (st->rows_fetched < nrows) return OCI_NO_DATA;
  return info ? OCI_SUCCESS_WITH_INFO : OCI_SUCCESS;
}

}  // namespace ocl

using namespace ocl;

extern "C" __attribute__((visibility("default"))) void ocilite_test_lob_in_place(size_t min_bytes) {
  g_lazy_lob_min.store(min_bytes);
}

// ---- Prepare and release ---------------------------------------------------------

OCI_EXPORT sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len,
                                ub4 language, ub4 mode) try {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (!stmt) return err_set(e, 24333);
  sword f = fault_check(OCILITE_T_PREPARE, e);
  if (f == OCI_ERROR) return f;
  sword r = prepare(st, env_single_session(st->env), e, stmt, stmt_len);
  return r == OCI_SUCCESS ? f : r;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCIStmtPrepare2(OCISvcCtx* svchp, OCIStmt** stmtp, OCIError* errhp,
                                 const OraText* stmt, ub4 stmt_len, const OraText* key,
                                 ub4 key_len, ub4 language, ub4 mode) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !e || !stmtp) return OCI_INVALID_HANDLE;
  *stmtp = nullptr;
  err_clear(e);
  sword f = fault_check(OCILITE_T_PREPARE, e);
  if (f == OCI_ERROR) return f;
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  std::string cache_key = key && key_len ? std::string(reinterpret_cast<const char*>(key), key_len)
                                         : std::string(reinterpret_cast<const char*>(stmt ? stmt : key),
                                                       stmt ? stmt_len : 0);
  if (s->cache_on) {
    std::lock_guard<std::recursive_mutex> g(s->call_mu);
    for (auto it = s->cache.begin(); it != s->cache.end(); ++it) {
      if ((*it)->cache_key == cache_key) {
        Stmt* hit = *it;
        s->cache.erase(it);
        hit->from_cache = true;
        *stmtp = reinterpret_cast<OCIStmt*>(hit);
        return f;
      }
    }
    if (mode & OCI_PREP2_CACHE_SEARCHONLY) return err_set(e, 24431);
  }
  if (!stmt) return err_set(e, 24333);
  auto* st = new Stmt();
  env_adopt(svc->env, st);
  sword r = prepare(st, s, e, stmt, stmt_len);
  if (r != OCI_SUCCESS) {
    env_release(st);
    delete st;
    return r;
  }
  st->cache_owner = s;
  st->cache_key = cache_key;
  *stmtp = reinterpret_cast<OCIStmt*>(st);
  return f;
} OCI_CATCH(errhp)

static sword stmt_release_work(OCIStmt* stmtp, OCIError* errhp, const OraText* key, ub4 key_len,
                               ub4 mode) {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  Session* s = st->cache_owner;
  if (s && is_live(s) && s->begun && s->cache_on && s->cache_size > 0 &&
      !(mode & OCI_STRLS_CACHE_DELETE) && st->prepared) {
    std::lock_guard<std::recursive_mutex> g(s->call_mu);
    drop_job(st);
    reset_exec_state(st);
    stmt_free_binds(st);
    if (key && key_len) st->cache_key.assign(reinterpret_cast<const char*>(key), key_len);
    s->cache.push_front(st);
    while (s->cache.size() > s->cache_size) {
      Stmt* old = s->cache.back();
      s->cache.pop_back();
      old->cache_owner = nullptr;
      env_release(old);
      delete old;
    }
    return OCI_SUCCESS;
  }
  env_release(st);
  delete st;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIStmtRelease(OCIStmt* stmtp, OCIError* errhp, const OraText* key, ub4 key_len,
                                ub4 mode) try {
  return with_fault(OCILITE_T_STMT_RELEASE, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return stmt_release_work(stmtp, errhp, key, key_len, mode);
  });
} OCI_CATCH(errhp)

// ---- Execute and fetch -----------------------------------------------------------

namespace {

sword collect_job(Stmt* st, Error* e) {
  AsyncJob* j = st->job.get();
  if (j->th.joinable()) j->th.join();
  for (auto& r : j->recs) e->list.add(r.code, r.text);
  e->dml_row_offset = j->dml_row_offset;
  sword status = j->status;
  drop_job(st);
  return status;
}

}  // namespace

OCI_EXPORT sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters,
                                ub4 rowoff, const OCISnapshot* snap_in, OCISnapshot* snap_out,
                                ub4 mode) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!svc || !st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  Server* srv = svc->server;
  bool nonblocking = srv && is_live(srv) && srv->nonblocking && !(mode & OCI_DESCRIBE_ONLY);
  if (st->job) {
    // A call started in non-blocking mode: report until it has ended.
    if (!st->job->done.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (!st->job->done.load()) return OCI_STILL_EXECUTING;
    }
    return collect_job(st, e);
  }
  if (!nonblocking) return stmt_execute(svc, st, e, iters, rowoff, mode);
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012);
  st->job = std::make_unique<AsyncJob>();
  AsyncJob* j = st->job.get();
  j->session = s;
  {
    std::lock_guard<std::mutex> g(s->job_mu);
    s->jobs.insert(st);
  }
  // The call counts as running from here, not only once its thread is
  // inside the statement: an OCIBreak in between must not find the session
  // idle and be dropped, which let the statement run (and commit) to its end.
  s->active.fetch_add(1);
  j->th = std::thread([=] {
    Error tmp;
    j->status = stmt_execute(svc, st, &tmp, iters, rowoff, mode);
    j->recs = tmp.list.recs;
    j->dml_row_offset = tmp.dml_row_offset;
    if (s->active.fetch_sub(1) == 1) s->brk.store(false);
    j->done.store(true);
  });
  // Short statements finish within the first call.
  for (int i = 0; i < 20 && !j->done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (!j->done.load()) return OCI_STILL_EXECUTING;
  return collect_job(st, e);
} OCI_CATCH(errhp)

OCI_EXPORT sword OCIStmtFetch2(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation,
                               sb4 scrollOffset, ub4 mode) try {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT) return err_set(e, 1002);
  if (!st->executed || !is_query(st) || !st->be) return err_set(e, st->executed ? 1002 : 24338);
  if (st->fetch_failed) return err_set(e, 1002);
  Session* s = st->be_session;
  if (!s || !is_live(s) || !s->begun) return err_set(e, 3114);
  sword f = fault_check(OCILITE_T_FETCH, e);
  if (f == OCI_ERROR) return f;
  if (failover_check(OCILITE_T_FETCH, nullptr, s->server, e, st) != OCI_SUCCESS) return OCI_ERROR;
  CallScope call(s);
  PoolUse use(s, e);
  if (!use.ok) return OCI_ERROR;
  if (!fault_slow(OCILITE_T_FETCH, s, e)) return OCI_ERROR;
  if (nrows == 0) {
    // Fetching no rows cancels the cursor.
    be_reset(st->be);
    st->has_row = false;
    st->eof = true;
    st->ps = PieceState{};
    return f;
  }
  if (st->ps.active && st->ps.nrows != nrows && !st->ps.waiting) st->ps = PieceState{};
  sword r = stmt_fetch(st, e, nrows);
  if (r == OCI_SUCCESS && f == OCI_SUCCESS_WITH_INFO) return f;
  return r;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation,
                              ub4 mode) try {
  return OCIStmtFetch2(stmtp, errhp, nrows, orientation, 0, mode);
} OCI_CATCH(errhp)

static sword stmt_get_piece_info_work(OCIStmt* stmtp, OCIError* errhp, void** hndlpp, ub4* typep,
                                      ub1* in_outp, ub4* iterp, ub4* idxp, ub1* piecep) {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (!st->ps.active || !st->ps.waiting || st->ps.col >= st->defines.size())
    return err_set(e, 1002);
  if (hndlpp) *hndlpp = st->defines[st->ps.col];
  if (typep) *typep = OCI_HTYPE_DEFINE;
  if (in_outp) *in_outp = OCI_PARAM_OUT;
  if (iterp) *iterp = st->ps.row;
  if (idxp) *idxp = 0;
  if (piecep) *piecep = st->ps.piece;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIStmtGetPieceInfo(OCIStmt* stmtp, OCIError* errhp, void** hndlpp, ub4* typep,
                                     ub1* in_outp, ub4* iterp, ub4* idxp, ub1* piecep) try {
  return with_fault(OCILITE_T_PIECE_INFO, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return stmt_get_piece_info_work(stmtp, errhp, hndlpp, typep, in_outp, iterp, idxp, piecep);
  });
} OCI_CATCH(errhp)

static sword stmt_set_piece_info_work(void* hndlp, ub4 type, OCIError* errhp, const void* bufp,
                                      ub4* alenp, ub1 piece, const void* indp, ub2* rcodep) {
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (type == OCI_HTYPE_DEFINE) {
    Define* d = as<Define>(hndlp, OCI_HTYPE_DEFINE);
    if (!d) return OCI_INVALID_HANDLE;
    if (!bufp || !alenp) return err_set(e, 24307);
    d->piece_buf = const_cast<void*>(bufp);
    d->piece_alen = alenp;
    d->piece_ind = const_cast<void*>(indp);
    d->piece_rcode = rcodep;
    return OCI_SUCCESS;
  }
  if (type == OCI_HTYPE_BIND) {
    if (!as<Bind>(hndlp, OCI_HTYPE_BIND)) return OCI_INVALID_HANDLE;
    return err_set(e, 3001);  // input pieces travel through OCIBindDynamic callbacks
  }
  return OCI_INVALID_HANDLE;
}

OCI_EXPORT sword OCIStmtSetPieceInfo(void* hndlp, ub4 type, OCIError* errhp, const void* bufp,
                                     ub4* alenp, ub1 piece, const void* indp, ub2* rcodep) try {
  return with_fault(OCILITE_T_PIECE_INFO, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return stmt_set_piece_info_work(hndlp, type, errhp, bufp, alenp, piece, indp, rcodep);
  });
} OCI_CATCH(errhp)

// ---- Binds and defines --------------------------------------------------------------

namespace {

sword do_bind(Stmt* st, Error* e, OCIBind** bindp, ub4 pos, std::string name, void* valuep,
              sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len,
              ub4* curelep, ub4 mode) {
  if (!st->prepared) return err_set(e, 24337);
  if (value_sz < 0) return err_set(e, 24328);
  if (st->translated && !st->dl_rc) {
    bool known = false;
    for (const DlBind& occ : st->dl.binds)
      if ((pos && occ.position == static_cast<int>(pos)) || (!pos && occ.name == name)) known = true;
    for (const auto& it : st->ret.items)
      if ((pos && it.position == static_cast<int>(pos)) || (!pos && it.name == name)) known = true;
    if (!known) return err_set(e, 1036);
  }
  Bind* b = nullptr;
  for (Bind* o : st->binds)
    if ((pos && o->pos == pos) || (!pos && !o->pos && o->name == name)) b = o;
  if (!b) {
    auto fresh = std::make_unique<Bind>();
    fresh->env = st->env;
    fresh->stmt = st;
    st->binds.push_back(fresh.get());
    b = fresh.release();
    forget_row_plan(st);
  }
  b->pos = pos;
  b->name = std::move(name);
  b->valuep = valuep;
  b->value_sz = value_sz;
  b->dty = dty;
  b->indp = indp;
  b->alenp = alenp;
  b->rcodep = rcodep;
  b->maxarr = maxarr_len;
  b->curelep = curelep;
  b->mode = mode;
  b->icb = nullptr;
  b->ocb = nullptr;
  if (bindp) *bindp = reinterpret_cast<OCIBind*>(b);
  return OCI_SUCCESS;
}

}  // namespace

static sword bind_by_pos_work(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position,
                              void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                              ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode) {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (position == 0) return err_set(e, 1036);
  return do_bind(st, e, bindp, position, {}, valuep, value_sz, dty, indp, alenp, rcodep,
                 maxarr_len, curelep, mode);
}

OCI_EXPORT sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position,
                              void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                              ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode) try {
  return with_fault(OCILITE_T_BIND, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return bind_by_pos_work(stmtp, bindp, errhp, position, valuep, value_sz, dty, indp, alenp,
                            rcodep, maxarr_len, curelep, mode);
  });
} OCI_CATCH(errhp)

static sword bind_by_name_work(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp,
                               const OraText* placeholder, sb4 placeh_len, void* valuep,
                               sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep,
                               ub4 maxarr_len, ub4* curelep, ub4 mode) {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (!placeholder) return err_set(e, 1036);
  std::string name = bind_name(placeholder, placeh_len);
  if (name.empty()) return err_set(e, 1036);
  return do_bind(st, e, bindp, 0, std::move(name), valuep, value_sz, dty, indp, alenp, rcodep,
                 maxarr_len, curelep, mode);
}

OCI_EXPORT sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp,
                               const OraText* placeholder, sb4 placeh_len, void* valuep,
                               sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep,
                               ub4 maxarr_len, ub4* curelep, ub4 mode) try {
  return with_fault(OCILITE_T_BIND, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return bind_by_name_work(stmtp, bindp, errhp, placeholder, placeh_len, valuep, value_sz, dty,
                             indp, alenp, rcodep, maxarr_len, curelep, mode);
  });
} OCI_CATCH(errhp)

static sword bind_dynamic_work(OCIBind* bindp, OCIError* errhp, void* ictxp,
                               OCICallbackInBind icbfp, void* octxp, OCICallbackOutBind ocbfp) {
  Bind* b = as<Bind>(bindp, OCI_HTYPE_BIND);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!b || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  b->ictx = ictxp;
  b->icb = icbfp;
  b->octx = octxp;
  b->ocb = ocbfp;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIBindDynamic(OCIBind* bindp, OCIError* errhp, void* ictxp,
                                OCICallbackInBind icbfp, void* octxp, OCICallbackOutBind ocbfp) try {
  return with_fault(OCILITE_T_BIND, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return bind_dynamic_work(bindp, errhp, ictxp, icbfp, octxp, ocbfp);
  });
} OCI_CATCH(errhp)

static sword define_by_pos_work(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position,
                                void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* rlenp,
                                ub2* rcodep, ub4 mode) {
  Stmt* st = as<Stmt>(stmtp, OCI_HTYPE_STMT);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!st || !e) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (position == 0) return err_set(e, 1007);
  if (value_sz < 0) return err_set(e, 24328);
  if (st->described && position > st->cols.size()) return err_set(e, 1007);
  if (st->defines.size() < position) st->defines.resize(position, nullptr);
  Define*& slot = st->defines[position - 1];
  if (!slot) {
    slot = new Define();
    slot->env = st->env;
    slot->stmt = st;
  }
  Define* d = slot;
  forget_put_plan(st);
  d->pos = position;
  d->valuep = valuep;
  d->value_sz = value_sz;
  d->dty = dty;
  d->indp = indp;
  d->rlenp = rlenp;
  d->rcodep = rcodep;
  d->mode = mode;
  d->piece_buf = nullptr;
  d->piece_alen = nullptr;
  if (defnp) *defnp = reinterpret_cast<OCIDefine*>(d);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position,
                                void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* rlenp,
                                ub2* rcodep, ub4 mode) try {
  return with_fault(OCILITE_T_DEFINE, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return define_by_pos_work(stmtp, defnp, errhp, position, valuep, value_sz, dty, indp, rlenp,
                              rcodep, mode);
  });
} OCI_CATCH(errhp)
