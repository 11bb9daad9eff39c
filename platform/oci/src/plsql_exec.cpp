// The interpreter of anonymous blocks and stored units: it walks the parsed
// tree, keeps the variables, and hands every expression, condition and SQL
// statement to the dialect as SQL in which variables, placeholders and calls
// of stored functions are replaced by bound values.
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "oci_int.h"
#include "plsql.h"
#include "privileges.h"

namespace ocl {

namespace {

// A REF CURSOR opened by OPEN ... FOR: the compiled query, stepped to its
// first row (its rows are those of the moment it was opened).
struct PlCursor {
  // The SQL as rendered when the cursor was opened. run_block passes it, with dl and be, to the
  // client's statement that receives the cursor.
  std::string text;
  // The translated statement, moved out of the Prepared that run_sql made for OPEN. Its kind is
  // checked to be DL_SELECT before the cursor is stepped.
  DlStatement dl;
  // Owned by this cursor and finalized by its destructor. run_block sets it to nullptr when it
  // hands the handle to a client statement, so this object no longer owns it.
  BeStmt* be = nullptr;
  // Whether the single be_step done at OPEN gave a row. The client statement that adopts the
  // cursor receives this flag with the handle.
  bool has_row = false;
  PlCursor() = default;
  // Copying is deleted because the object owns be. Values share a cursor through the shared_ptr in
  // PlVal instead.
  PlCursor(const PlCursor&) = delete;
  PlCursor& operator=(const PlCursor&) = delete;
  ~PlCursor() { be_finalize(be); }
};

// A runtime value. type chooses which of i, d or s holds it. A cursor is marked by is_cursor and
// cur, and its type may stay BE_NULL.
struct PlVal {
  BeType type = BE_NULL;
  int64_t i = 0;
  double d = 0;
  std::string s;
  uint16_t ora = DL_T_UNKNOWN;  // what the value is (DATE and NUMBER matter on output)
  std::shared_ptr<PlCursor> cur;
  bool is_cursor = false;

  // Returns a view whose p points into s. It stays valid only while this PlVal lives and s is not
  // changed, so callers pass it straight to be_bind or stmt_bind_output.
  BeValue be() const {
    BeValue v;
    v.type = type;
    v.i = i;
    v.d = d;
    v.p = s.data();
    v.n = s.size();
    return v;
  }
  // Copies the bytes of text and blob values into s, so the value outlives the statement row it
  // was read from. Integers and reals are copied field by field.
  static PlVal from(const BeValue& v, uint16_t ora) {
    PlVal r;
    r.type = v.type;
    r.i = v.i;
    r.d = v.d;
    if (v.type == BE_TEXT || v.type == BE_BLOB) r.s.assign(v.p, v.n);
    r.ora = ora;
    return r;
  }
  // A cursor value counts as not null even when no cursor has been opened into it, because its
  // type stays BE_NULL.
  bool null() const { return type == BE_NULL && !is_cursor; }
};

// A declared variable, argument or loop index. constant is set for CONSTANT declarations, for IN
// arguments and for FOR indices. assign refuses to write any of these.
struct Var {
  std::string name;
  PlType type;
  PlVal v;
  bool constant = false;
  bool not_null = false;
};

// A placeholder of the anonymous block. Its value is read from the bind lazily, once (loaded).
// After an assignment, written is set, and run_block copies the value back to the bind at the end
// of the run.
struct HostVar {
  std::string name;
  Bind* bind = nullptr;
  PlVal v;
  bool loaded = false, written = false;
};

// One running subprogram (or the block itself).
struct Frame {
  // The unit whose tokens and src every PlExpr of this frame indexes. For the block itself it
  // points at the statement's unit.
  const PlUnit* unit = nullptr;
  // Set only for called subprograms. For a package body it is also what resolve hands back when
  // the package calls its own subprograms.
  std::shared_ptr<PlUnit> body_unit;  // keeps the unit alive while it runs
  // Scopes are searched from the back, so inner declarations shadow outer ones. For a call, scope
  // 0 holds package variables, scope 1 the arguments (read back by index after the call), and
  // scope 2 the body's locals.
  std::vector<std::vector<Var>> scopes;
  PlVal ret;
  bool returned = false;
  bool function = false;
  PlType ret_type;
  // call copies this from the Callee. resolve uses it as the caller for privilege checks and as
  // the home schema of unqualified names.
  std::string owner;  // schema of the running unit ("" own)
};

// A prepared statement. It is either cached in cache_ and owned by the Interp, or, when run_sql is
// called with fresh, allocated and owned by the caller.
struct Prepared {
  DlStatement dl;
  BeStmt* be = nullptr;
};

// Column i of a stepped statement's row; a number is a NUMBER whatever the
// column was declared as.
PlVal column_value(Prepared* p, int i) {
  // be_column fills v with the value of column i. The described type is read only for values that
  // are not numbers.
  BeValue v;
  be_column(p->be, i, &v);
  DlColType meta;
  std::string cname;
  be_describe(p->be, &p->dl, i, &meta, &cname);
  // Values stored as integers or reals are tagged NUMBER. Any other value takes its described
  // column type, so a date column's text keeps DL_T_DATE for output.
  return PlVal::from(v, v.type == BE_INT || v.type == BE_REAL ? static_cast<uint16_t>(DL_T_NUMBER) : meta.type);
}

// Where an assignment goes: a variable of a frame or a placeholder.
struct Ref {
  Var* var = nullptr;
  HostVar* host = nullptr;
};

// For example, {"PKG","F"} gives "PKG.F". An empty vector gives "".
std::string joined(const std::vector<std::string>& name) {
  std::string r;
  for (const auto& n : name) r += (r.empty() ? "" : ".") + n;
  return r;
}

// What resolve picked: the subprogram, the unit that holds its body, and that unit's owner, which
// becomes the callee frame's owner.
struct Callee {
  std::shared_ptr<PlUnit> unit;  // the unit whose tokens the body uses
  const PlSub* sub = nullptr;
  std::string owner;
};

// One Interp serves every row of one pl_execute, so its cached statements, table columns and
// non-function names carry over from row to row.
class Interp {
 public:
  Interp(Session* s, Stmt* st, Error* e) : s_(s), st_(st), e_(e) {}
  // Only cached statements are finalized here. Fresh statements made for OPEN belong to their
  // PlCursor.
  ~Interp() {
    for (auto& [owner, texts] : cache_)
      for (auto& [text, p] : texts) be_finalize(p.be);
  }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  int run_block(const PlUnit& u, ub4 iter);
  // Counted by DML statements. A statement that changes no rows still adds 1, so pl_execute can
  // tell whether any DML ran.
  int64_t changes = 0;

 private:
  Session* s_;
  Stmt* st_;
  Error* e_;
  // The row of the bind arrays that the current run reads its placeholders from. It is set by
  // run_block.
  ub4 iter_ = 0;
  std::vector<HostVar> hosts_;
  // The statements prepared, by the names' owner and then the text (see
  // run_sql).
  std::map<std::string, std::map<std::string, Prepared>> cache_;
  // The owner of the running stored unit ("" the block's): the schema its
  // SQL's bare names mean, as a server runs a unit with its owner's rights.
  std::string owner_;
  // Names already found to be no stored function: identifiers of SQL text
  // (columns, tables) are looked up once per run, not at every evaluation.
  std::set<std::string> not_function_;
  // The nesting depth of calls. call refuses to go deeper than 50.
  int depth_ = 0;
  // Set by EXIT. The innermost loop clears it and stops, and exec returns early while it is set.
  // call and run_block clear it as well, so it cannot leak outward.
  bool exiting_ = false;
  // The value behind SQL%ROWCOUNT, SQL%FOUND and SQL%NOTFOUND. SELECT INTO sets it to 1 and DML
  // sets it from be_changes.
  int64_t rowcount_ = 0;

  // ---- errors
  int fail_text(int code, const std::string& text) {
    // Returns the code, so a caller can write return fail_text(...) and pass the error up the
    // chain of nonzero return codes.
    err_set_text(e_, code, text);
    return code;
  }
  int pls(const Frame& f, int tok, const std::string& msg) {
    return fail_text(6550, pl_where(*f.unit, tok) + "\n" + msg);
  }
  int from_dl(const DlError& d) {
    err_from(e_, d);
    // A dialect error with code 0 still becomes a failure (1), because callers treat only 0 as
    // success.
    return d.code ? d.code : 1;
  }
  int value_error(const char* why) { return fail_text(6502, std::string("PL/SQL: numeric or value error: ") + why); }

  // ---- variables
  Var* find_var(Frame& f, const std::string& name) {
    // The innermost scope is searched first. Within one scope the first variable with the name
    // wins.
    for (auto it = f.scopes.rbegin(); it != f.scopes.rend(); ++it)
      for (Var& v : *it)
        if (v.name == name) return &v;
    return nullptr;
  }
  HostVar* host(const std::string& name) {
    for (HostVar& h : hosts_)
      if (h.name == name) return &h;
    return nullptr;
  }
  int host_value(HostVar* h, PlVal* out);
  int declare(Frame& f, const std::vector<PlDecl>& decls);
  int convert(const PlType& t, PlVal* v);
  int assign(Ref r, PlVal v);
  int resolve_target(Frame& f, const PlTarget& t, Ref* r);

  // ---- expressions
  // Writes an expression or SQL statement as SQL, its variables, placeholders
  // and stored function calls as bound values. scope: the columns of the
  // statement's tables, whose names win over variables as in Oracle.
  // names (a cursor's query): the variables of its select list keep their
  // types (each placeholder is cast to its variable's type) and their names:
  // {the placeholder as a column name holds it, the variable's name}.
  int render(Frame& f, PlExpr e, std::string* sql, std::vector<PlVal>* binds,
             const std::set<std::string>* scope = nullptr,
             std::vector<std::pair<std::string, std::string>>* names = nullptr);
  void scope_columns(Frame& f, PlExpr e, std::set<std::string>* out);
  std::map<std::string, std::vector<std::string>> table_cols_;
  // names: see render; the columns named by their text show the variables
  // as written.
  // returning: the columns a DML's RETURNING clause gives, written after its
  // translation.
  int run_sql(const std::string& oracle_sql, const std::vector<PlVal>& binds, Prepared** out, bool fresh = false,
              const std::vector<std::pair<std::string, std::string>>* names = nullptr,
              const std::vector<std::string>* returning = nullptr);
  // Runs head, the expression and tail as one query and steps to its row,
  // which the caller reads before resetting the statement.
  int query_row(Frame& f, PlExpr e, std::string head, const char* tail, Prepared** out);
  int eval(Frame& f, PlExpr e, PlVal* out);
  int cond(Frame& f, PlExpr e, bool* out);
  bool simple_call(Frame& f, PlExpr e, std::vector<std::string>* name, std::vector<PlActual>* args);

  // ---- statements and calls
  int exec(Frame& f, const std::vector<PlStmt>& stmts);
  int exec_one(Frame& f, const PlStmt& s);
  int resolve(Frame& f, const std::vector<std::string>& name, bool function, int tok,
              const std::vector<PlActual>& args, Callee* out);
  int call(Frame& f, const std::vector<std::string>& name, const std::vector<PlActual>& args, int tok,
           bool function, PlVal* result);
  int builtin(Frame& f, const std::string& name, const std::vector<PlActual>& args, int tok, bool* handled);
};

// The bind is read for row iter_ on the first use only. Once the block has assigned the
// placeholder, the assigned value is returned and the bind is not read at all.
int Interp::host_value(HostVar* h, PlVal* out) {
  if (!h->loaded && !h->written) {
    h->loaded = true;
    // A cursor placeholder starts as an empty value. The block is expected to OPEN a cursor into
    // it.
    if (h->bind->dty == SQLT_RSET) {
      h->v = PlVal{};
    } else {
      BeValue v;
      if (int rc = stmt_bind_input(h->bind, iter_, &v, e_)) return rc;
      uint16_t ora = DL_T_UNKNOWN;
      switch (h->bind->dty) {
        case SQLT_DAT: case SQLT_ODT: case SQLT_DATE: ora = DL_T_DATE; break;
        case SQLT_TIMESTAMP: ora = DL_T_TIMESTAMP; break;
        case SQLT_INT: case SQLT_UIN: case SQLT_FLT: case SQLT_NUM: case SQLT_VNU: case SQLT_BDOUBLE:
        case SQLT_BFLOAT: ora = DL_T_NUMBER; break;
        default: ora = DL_T_VARCHAR2; break;
      }
      // A NULL input is left untagged, so convert and output treat it as having no type.
      h->v = PlVal::from(v, v.type == BE_NULL ? static_cast<uint16_t>(DL_T_UNKNOWN) : ora);
    }
  }
  *out = h->v;
  return 0;
}

// Converts a value to a variable's type (Oracle's implicit conversions for
// the types the language here has).
int Interp::convert(const PlType& t, PlVal* v) {
  // A cursor type accepts only a cursor or NULL, and marks the value as a cursor. Any other type
  // rejects a cursor value.
  if (t.cursor()) {
    if (!v->is_cursor && !v->null()) return fail_text(6550, "PLS-00382: expression is of wrong type");
    v->is_cursor = true;
    return 0;
  }
  if (v->is_cursor) return fail_text(6550, "PLS-00382: expression is of wrong type");
  // NULL converts to every type unchanged, but loses its tag.
  if (v->type == BE_NULL) {
    v->ora = DL_T_UNKNOWN;
    return 0;
  }
  switch (t.code) {
    case 2:
    case 3: {
      // Text is parsed as a number. A result of 1 gives an integer, any other nonzero result gives
      // a real, and 0 is a conversion error. For example, '12' becomes BE_INT 12.
      if (v->type == BE_TEXT) {
        int64_t i = 0;
        double d = 0;
        int k = dl_parse_number(v->s.data(), v->s.size(), &i, &d);
        if (!k) return value_error("character to number conversion error");
        v->type = k == 1 ? BE_INT : BE_REAL;
        v->i = i;
        v->d = d;
        v->s.clear();
      } else if (v->type == BE_BLOB) {
        return value_error("character to number conversion error");
      }
      // Type code 3, used for FOR indices as BINARY_INTEGER, always rounds to whole numbers. Code
      // 2 uses the declared scale, which is -1 when none was given.
      int scale = t.code == 3 ? 0 : t.scale;
      // Only reals are rounded, and only when a scale is known and either a precision is given or
      // the type is code 3. For example, NUMBER(5,2) takes 3.14159 to round(314.159)/100 = 3.14,
      // and code 3 takes 2.5 to 3.
      if (v->type == BE_REAL && scale >= 0 && (t.precision >= 0 || t.code == 3)) {
        double m = std::pow(10.0, scale);
        double r = std::round(v->d * m) / m;
        // The bound keeps the cast inside the int64 range. A larger whole value stays real.
        if (scale == 0 && std::fabs(r) < 9.2e18) {
          v->type = BE_INT;
          v->i = static_cast<int64_t>(r);
        } else {
          v->d = r;
        }
      }
      // The digits allowed before the point are the precision minus a positive scale. For
      // NUMBER(5,2) the limit is 10^3, so 999.99 passes and 1000 fails with ORA-06502.
      if (t.precision > 0) {
        double mag = v->type == BE_INT ? std::fabs(static_cast<double>(v->i)) : std::fabs(v->d);
        if (mag >= std::pow(10.0, t.precision - (scale > 0 ? scale : 0)))
          return value_error("number precision too large");
      }
      v->ora = DL_T_NUMBER;
      return 0;
    }
    case 1:
    case 96:
    case 112: {
      if (v->type == BE_INT || v->type == BE_REAL) {
        char buf[64];
        size_t n = v->type == BE_INT ? dl_int_text(v->i, buf) : dl_number_text(v->d, buf);
        v->s.assign(buf, n);
        v->type = BE_TEXT;
      } else if (v->type == BE_BLOB) {
        v->type = BE_TEXT;
      }
      // Length is counted in UTF-8 characters, not bytes, so a two-byte character uses one place
      // of a VARCHAR2(n).
      const size_t chars = utf8_char_count(v->s.data(), v->s.size());
      if (t.length > 0 && chars > static_cast<size_t>(t.length))
        return value_error("character string buffer too small");
      // A CHAR(n) holds n characters: a shorter value is blank-padded.
      if (t.code == 96 && t.length > 0 && !v->s.empty()) v->s.append(static_cast<size_t>(t.length) - chars, ' ');
      // Code 1 is tagged VARCHAR2, 96 CHAR, and 112 CLOB.
      v->ora = t.code == 1 ? DL_T_VARCHAR2 : t.code == 96 ? DL_T_CHAR : DL_T_CLOB;
      return 0;
    }
    case 12:
    case 187: {
      DlDateTime dt;
      bool ts = false;
      // Only text that dl_datetime_parse accepts converts to a date or timestamp. A number fails.
      if (v->type != BE_TEXT || !dl_datetime_parse(v->s.data(), v->s.size(), &dt, &ts))
        return value_error("date conversion error");
      char buf[40];
      // A DATE drops fractional seconds. The value is stored back as text written by
      // dl_datetime_text.
      if (t.code == 12) dt.nanos = 0;
      size_t n = dl_datetime_text(&dt, t.code == 187, buf);
      v->s.assign(buf, n);
      v->ora = t.code == 12 ? DL_T_DATE : DL_T_TIMESTAMP;
      return 0;
    }
    // Other type codes, including the one handled as a truth value (252), keep the value as it is.
    default:
      return 0;
  }
}

// Assigning to a variable checks that it is not constant, converts the value to the variable's
// type and checks NOT NULL. Assigning to a placeholder stores the value unconverted and marks it
// written for run_block.
int Interp::assign(Ref r, PlVal v) {
  if (r.var) {
    if (r.var->constant) return fail_text(6550, "PLS-00363: expression '" + r.var->name + "' cannot be used as an assignment target");
    if (int rc = convert(r.var->type, &v)) return rc;
    if (r.var->not_null && v.null()) return value_error("NULL assigned to a NOT NULL variable");
    r.var->v = std::move(v);
    return 0;
  }
  // run_block converts the value to the bind's external type when the block ends.
  r.host->v = std::move(v);
  r.host->written = true;
  return 0;
}

// A placeholder target must be one of the block's own placeholders (ORA-01008 otherwise). A name
// target must be a variable visible in the frame (PLS-00201 otherwise).
int Interp::resolve_target(Frame& f, const PlTarget& t, Ref* r) {
  *r = Ref{};
  if (t.bind) {
    r->host = host(t.name);
    if (!r->host) return fail_text(1008, "not all variables bound");
    return 0;
  }
  r->var = find_var(f, t.name);
  if (!r->var) return pls(f, t.tok, "PLS-00201: identifier '" + t.name + "' must be declared");
  return 0;
}

// Declarations are evaluated in order, and each variable is pushed into the current scope before
// the next initialiser runs. An initialiser can therefore use the variables declared above it.
int Interp::declare(Frame& f, const std::vector<PlDecl>& decls) {
  for (const PlDecl& d : decls) {
    Var v;
    v.name = d.name;
    v.type = d.type;
    // CONSTANT and NOT NULL declarations both require an initialiser.
    if ((d.constant || d.not_null) && d.init.empty())
      return fail_text(6550, "PLS-00218: a variable declared NOT NULL must have an initialization assignment");
    // Without an initialiser the variable is NULL, the default PlVal.
    if (!d.init.empty()) {
      PlVal x;
      if (int rc = eval(f, d.init, &x)) return rc;
      if (int rc = convert(d.type, &x)) return rc;
      v.v = std::move(x);
    }
    // Cursor variables are marked even when uninitialised, so OPEN and convert see them as
    // cursors.
    if (d.type.cursor()) v.v.is_cursor = true;
    if (d.not_null && v.v.null()) return value_error("NULL assigned to a NOT NULL variable");
    v.constant = d.constant;
    v.not_null = d.not_null;
    f.scopes.back().push_back(std::move(v));
  }
  return 0;
}

// ---- Expressions ---------------------------------------------------------------

bool is_sql_word(const std::string& w) {
  // render copies these words as written instead of looking them up as variables or stored
  // functions. scope_columns does not take them as table aliases.
  static const char* const words[] = {
      "NULL", "AND", "OR", "NOT", "IS", "IN", "LIKE", "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "END", "SELECT",
      "FROM", "WHERE", "GROUP", "BY", "ORDER", "HAVING", "DISTINCT", "AS", "ASC", "DESC", "UNION", "ALL", "INTO",
      "VALUES", "SET", "INSERT", "UPDATE", "DELETE", "EXISTS", "ANY", "SOME", "PRIOR", "ESCAPE", "TRUE", "FALSE",
      "SYSDATE", "SYSTIMESTAMP", "USER", "ROWNUM", "ROWID", "LEVEL", "DUAL", "JOIN", "ON", "LEFT", "RIGHT", "INNER",
      "OUTER", "FULL", "CROSS", "NULLS", "FIRST", "LAST", "WITH", "INTERVAL", "DATE", "TIMESTAMP", "MINUS",
      "INTERSECT", "FOR", "OF", "NOWAIT"};
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// Does the expression consist of one call "name[.name...] [(args)]"?
bool Interp::simple_call(Frame& f, PlExpr e, std::vector<std::string>* name, std::vector<PlActual>* args) {
  // For example, tokens PKG . F ( 1 , B => X + 1 ) give name {PKG, F} and args {"", [1]} and {"B",
  // [X + 1]}. The whole run [b, e) must be that one call, otherwise the function returns false.
  const auto& tk = f.unit->toks;
  int k = e.b;
  if (tk[static_cast<size_t>(k)].t != PK_WORD && tk[static_cast<size_t>(k)].t != PK_QID) return false;
  name->clear();
  args->clear();
  name->push_back(tk[static_cast<size_t>(k)].v);
  ++k;
  while (k + 1 < e.e && tk[static_cast<size_t>(k)].t == PK_OP && tk[static_cast<size_t>(k)].v == "." &&
         (tk[static_cast<size_t>(k + 1)].t == PK_WORD || tk[static_cast<size_t>(k + 1)].t == PK_QID)) {
    name->push_back(tk[static_cast<size_t>(k + 1)].v);
    k += 2;
  }
  // A bare dotted name with no parentheses counts as a call without arguments.
  if (k == e.e) return true;
  if (tk[static_cast<size_t>(k)].t != PK_OP || tk[static_cast<size_t>(k)].v != "(") return false;
  ++k;
  int depth = 0, start = k;
  std::string named;
  // "F()" gives no arguments, and only when the ")" is the last token.
  if (k < e.e && tk[static_cast<size_t>(k)].t == PK_OP && tk[static_cast<size_t>(k)].v == ")") return k + 1 == e.e;
  for (; k < e.e; ++k) {
    const PlTok& t = tk[static_cast<size_t>(k)];
    // The "(" right after the name was consumed above, so depth 0 is the argument level. Commas
    // and parentheses inside a nested "(...)" do not split arguments.
    if (t.t == PK_OP && t.v == "(") ++depth;
    if (t.t == PK_OP && t.v == ")" && depth > 0) {
      --depth;
      continue;
    }
    if (depth) continue;
    // "name =>" is recognised only at the start of an argument. The argument's expression then
    // begins after the arrow.
    if (k == start && (t.t == PK_WORD || t.t == PK_QID) && k + 1 < e.e && tk[static_cast<size_t>(k + 1)].v == "=>") {
      named = t.v;
      ++k;
      start = k + 1;
      continue;
    }
    if (t.t == PK_OP && (t.v == "," || t.v == ")")) {
      // An empty argument, as in "F(,1)" or "F(1,)", makes the text no simple call.
      if (k == start) return false;
      args->push_back(PlActual{named, PlExpr{start, k}});
      named.clear();
      start = k + 1;
      // The closing parenthesis must end the expression, so "F(1) + 2" is no simple call.
      if (t.v == ")") return k + 1 == e.e;
    }
  }
  return false;
}

// The columns of the tables a SQL statement reads or changes: those after
// FROM and JOIN, and the target of an UPDATE or DELETE. An INSERT's VALUES
// see no columns.
void Interp::scope_columns(Frame& f, PlExpr e, std::set<std::string>* out) {
  // Each table's column names are looked up once per Interp and cached under "schema.name". The
  // key uses an empty schema for the session's own tables, so T and USER.T share one entry. A
  // table that cannot be described is cached with no columns, and its names then resolve as
  // variables.
  const auto& tk = f.unit->toks;
  auto name_at = [&](int k) {
    return k < e.e && (tk[static_cast<size_t>(k)].t == PK_WORD || tk[static_cast<size_t>(k)].t == PK_QID);
  };
  auto table = [&](int k) -> int {  // reads [schema.]table [alias]; the index after it
    if (!name_at(k)) return k;
    std::string schema, name = tk[static_cast<size_t>(k)].v;
    ++k;
    if (k + 1 < e.e && tk[static_cast<size_t>(k)].v == "." && name_at(k + 1)) {
      schema = name;
      name = tk[static_cast<size_t>(k + 1)].v;
      k += 2;
    }
    // A schema that equals the session's user is dropped, so the key matches the unqualified form.
    if (schema == s_->user) schema.clear();
    const std::string key = schema + "." + name;
    auto it = table_cols_.find(key);
    if (it == table_cols_.end()) {
      std::vector<std::string> names;
      bool is_view = false;
      std::string rs, rn;
      std::vector<BeColumnInfo> cols;
      DlError d;
      if (be_describe_object(s_->conn, schema, name, &is_view, &rs, &rn, &cols, &d) == 0)
        for (const auto& c : cols) names.push_back(c.name);
      it = table_cols_.emplace(key, std::move(names)).first;
    }
    out->insert(it->second.begin(), it->second.end());
    // A following word that is not an SQL word is taken as an alias and skipped. This lets "FROM
    // emp e, dept d" read both tables.
    if (name_at(k) && !is_sql_word(tk[static_cast<size_t>(k)].v)) ++k;  // alias
    return k;
  };
  for (int k = e.b; k < e.e; ++k) {
    const PlTok& t = tk[static_cast<size_t>(k)];
    if (t.t != PK_WORD) continue;
    // Every FROM and JOIN in the text is read, including those of subqueries. Comma-separated
    // tables after them are read as well.
    if (t.v == "FROM" || t.v == "JOIN") {
      int j = table(k + 1);
      while (j < e.e && tk[static_cast<size_t>(j)].t == PK_OP && tk[static_cast<size_t>(j)].v == ",") j = table(j + 1);
    } else if ((t.v == "UPDATE" || t.v == "DELETE") && k == e.b) {
      table(k + 1);
    }
  }
}

namespace {

// The SQL type a variable of type t is described as in a select list; ""
// when its placeholder needs no cast.
std::string sql_type_of(const PlType& t) {
  // For example, a NUMBER(5) variable (precision 5, scale -1) is described as "NUMBER(5,0)". A
  // VARCHAR2 without a length and an unknown code give "", so the placeholder stays uncast.
  switch (t.code) {
    case 2:
      if (t.precision > 0)
        return "NUMBER(" + std::to_string(t.precision) + "," + std::to_string(t.scale < 0 ? 0 : t.scale) + ")";
      return "NUMBER";
    case 3:
      return "NUMBER";
    case 1:
      return t.length > 0 ? "VARCHAR2(" + std::to_string(t.length) + ")" : "";
    case 96:
      return "CHAR(" + std::to_string(t.length > 0 ? t.length : 1) + ")";
    case 12:
      return "DATE";
    case 187:
      return t.length > 0 ? "TIMESTAMP(" + std::to_string(t.length) + ")" : "TIMESTAMP";
    default:
      return "";
  }
}

}  // namespace

// Each token is copied with the source text from the end of the previous token, so the original
// spacing and comments between tokens survive. Values become :PLVn, where n is their 1-based
// position in binds; run_sql binds them by that number.
int Interp::render(Frame& f, PlExpr e, std::string* sql, std::vector<PlVal>* binds,
                   const std::set<std::string>* scope, std::vector<std::pair<std::string, std::string>>* names) {
  const auto& tk = f.unit->toks;
  const std::string& src = f.unit->src;
  // Spaces on both sides keep a placeholder from running into the neighbouring text.
  auto placeholder = [&](PlVal v) {
    binds->push_back(std::move(v));
    *sql += " :PLV" + std::to_string(binds->size()) + " ";
  };
  // The select list of a query: from its SELECT to the FROM of its level.
  bool in_list = names && e.b < e.e && tk[static_cast<size_t>(e.b)].t == PK_WORD && tk[static_cast<size_t>(e.b)].v == "SELECT";
  int depth = 0;
  // Column names that a statement's shape makes plain: the column list of
  // an INSERT and the SET targets of an UPDATE are never variables.
  std::vector<bool> column(static_cast<size_t>(e.e - e.b), false);
  auto word_at = [&](int k, const char* w) {
    return k >= e.b && k < e.e && tk[static_cast<size_t>(k)].t == PK_WORD && tk[static_cast<size_t>(k)].v == w;
  };
  auto op_at = [&](int k, const char* o) {
    return k >= e.b && k < e.e && tk[static_cast<size_t>(k)].t == PK_OP && tk[static_cast<size_t>(k)].v == o;
  };
  // For example, in "INSERT INTO t (a, b) VALUES (a, b)", the a and b of the column list are
  // copied as written, while those in VALUES may still be variables. Everything up to the first
  // ")" is marked.
  if (word_at(e.b, "INSERT")) {
    int k = e.b + 1;
    while (k < e.e && !op_at(k, "(") && !word_at(k, "VALUES") && !word_at(k, "SELECT")) ++k;
    if (op_at(k, "("))
      for (++k; k < e.e && !op_at(k, ")"); ++k) column[static_cast<size_t>(k - e.b)] = true;
  } else if (word_at(e.b, "UPDATE")) {
    // A name between SET or "," and "=" is a target column. For example, in "UPDATE t SET x = x +
    // 1, y = v", x and y on the left are copied, while the right-hand x is a column only if scope
    // names it.
    for (int k = e.b + 1; k + 1 < e.e; ++k)
      if (op_at(k + 1, "=") && (word_at(k - 1, "SET") || op_at(k - 1, ","))) column[static_cast<size_t>(k - e.b)] = true;
  }
  for (int k = e.b; k < e.e; ++k) {
    const PlTok& t = tk[static_cast<size_t>(k)];
    // Parentheses are counted so that a FROM inside a subquery of the select list does not end the
    // list.
    if (in_list) {
      if (t.t == PK_OP && t.v == "(") ++depth;
      else if (t.t == PK_OP && t.v == ")") --depth;
      else if (t.t == PK_WORD && t.v == "FROM" && depth == 0) in_list = false;
    }
    if (column[static_cast<size_t>(k - e.b)]) {
      // Starting from the previous token's end keeps the whitespace before the token.
      int from = k > e.b ? tk[static_cast<size_t>(k - 1)].end : t.off;
      *sql += src.substr(static_cast<size_t>(from), static_cast<size_t>(t.end - from));
      continue;
    }
    // A name after "." is a qualified part such as t.col and is never looked up as a variable or
    // function.
    const bool after_dot = k > e.b && tk[static_cast<size_t>(k - 1)].t == PK_OP && tk[static_cast<size_t>(k - 1)].v == ".";
    // A placeholder's value is bound as a new :PLVn. The client's own placeholders never reach the
    // dialect.
    if (t.t == PK_BIND) {
      HostVar* h = host(t.v);
      if (!h) return fail_text(1008, "not all variables bound");
      PlVal v;
      if (int rc = host_value(h, &v)) return rc;
      if (v.is_cursor) return fail_text(6550, "PLS-00382: expression is of wrong type");
      placeholder(std::move(v));
      continue;
    }
    if ((t.t == PK_WORD || t.t == PK_QID) && !after_dot) {
      // SQL%ROWCOUNT and friends.
      if (t.t == PK_WORD && t.v == "SQL" && k + 2 < e.e && tk[static_cast<size_t>(k + 1)].v == "%") {
        const std::string& a = tk[static_cast<size_t>(k + 2)].v;
        PlVal v;
        if (a == "ROWCOUNT") {
          v.type = BE_INT;
          v.i = rowcount_;
        } else if (a == "FOUND" || a == "NOTFOUND") {
          *sql += (rowcount_ > 0) == (a == "FOUND") ? " (1=1) " : " (1=0) ";
          k += 2;
          continue;
        } else {
          return pls(f, k, "PLS-00201: identifier 'SQL%" + a + "' must be declared");
        }
        placeholder(std::move(v));
        k += 2;
        continue;
      }
      // A name followed by "." or "(" is never a column or a variable. It can only be part of a
      // call or a qualified name.
      const bool dotted = k + 1 < e.e && tk[static_cast<size_t>(k + 1)].t == PK_OP && tk[static_cast<size_t>(k + 1)].v == ".";
      const bool paren = k + 1 < e.e && tk[static_cast<size_t>(k + 1)].t == PK_OP && tk[static_cast<size_t>(k + 1)].v == "(";
      // A column of the statement's tables wins over a variable with the same name.
      if (!dotted && !paren && scope && scope->count(t.v)) {
        int from = k > e.b ? tk[static_cast<size_t>(k - 1)].end : t.off;
        *sql += src.substr(static_cast<size_t>(from), static_cast<size_t>(t.end - from));
        continue;
      }
      if (!dotted && !paren) {
        if (Var* v = find_var(f, t.v)) {
          if (v->v.is_cursor) return fail_text(6550, "PLS-00382: expression is of wrong type");
          // A variable of type code 252 is written as a literal truth expression, or as NULL. Its
          // value is never bound.
          if (v->type.code == 252) {
            *sql += v->v.null() ? " NULL " : v->v.i ? " (1=1) " : " (1=0) ";
            continue;
          }
          // Only in the select list of OPEN's query is a placeholder cast to its variable's
          // declared type, so the cursor describes that type.
          const std::string type = in_list ? sql_type_of(v->type) : "";
          if (type.empty()) {
            placeholder(v->v);
            continue;
          }
          binds->push_back(v->v);
          const std::string mark = ":PLV" + std::to_string(binds->size());
          *sql += " CAST(" + mark + " AS " + type + ") ";
          // Oracle names an unaliased item by its text, upper-cased outside quotes.
          std::string shown = t.t == PK_QID ? "\"" + t.v + "\"" : t.v;
          if (t.t != PK_QID)
            for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          // The key is the cast with its spaces removed. This is the form show_variables looks for
          // in the items' names.
          names->emplace_back("CAST(" + mark + "AS" + type + ")", std::move(shown));
          continue;
        }
      }
      // SQL words are copied with one leading space instead of the source's preceding text.
      if (t.t == PK_WORD && is_sql_word(t.v)) {
        *sql += " " + src.substr(static_cast<size_t>(t.off), static_cast<size_t>(t.end - t.off));
        continue;
      }
      // A stored function: name[.name[.name]] [(args)].
      int j = k;
      std::vector<std::string> name{t.v};
      while (j + 2 < e.e && tk[static_cast<size_t>(j + 1)].v == "." &&
             (tk[static_cast<size_t>(j + 2)].t == PK_WORD || tk[static_cast<size_t>(j + 2)].t == PK_QID) &&
             name.size() < 3) {
        name.push_back(tk[static_cast<size_t>(j + 2)].v);
        j += 2;
      }
      int end = j + 1;
      // end moves to one past the matching ")", so [k, end) covers the name and its whole argument
      // list.
      if (end < e.e && tk[static_cast<size_t>(end)].v == "(" && tk[static_cast<size_t>(end)].t == PK_OP) {
        int depth = 0;
        for (; end < e.e; ++end) {
          if (tk[static_cast<size_t>(end)].t != PK_OP) continue;
          if (tk[static_cast<size_t>(end)].v == "(") ++depth;
          if (tk[static_cast<size_t>(end)].v == ")" && --depth == 0) break;
        }
        ++end;
      }
      Callee c;
      std::vector<std::string> cname;
      std::vector<PlActual> args;
      // simple_call must read exactly the same name parts, which rules out a fourth dotted part or
      // trailing tokens.
      if (simple_call(f, PlExpr{k, end}, &cname, &args) && cname.size() == name.size()) {
        const std::string key = joined(name);
        // A failed resolution is remembered in not_function_, so later evaluations skip the
        // lookup. The name then falls through and is copied as SQL, for example as a column.
        if (!not_function_.count(key) && resolve(f, name, true, k, args, &c) == 0 && c.sub) {
          PlVal v;
          if (int rc = call(f, name, args, k, true, &v)) return rc;
          if (v.is_cursor) return fail_text(6550, "PLS-00382: expression is of wrong type");
          placeholder(std::move(v));
          // The loop's ++k then continues after the call's ")".
          k = end - 1;
          continue;
        }
        not_function_.insert(key);
        // resolve set an error on e_ while failing. It is cleared because the name is now treated
        // as plain SQL.
        err_clear(e_);
      }
    }
    // Anything else is SQL as written.
    int from = k > e.b ? tk[static_cast<size_t>(k - 1)].end : t.off;
    *sql += src.substr(static_cast<size_t>(from), static_cast<size_t>(t.end - from));
  }
  return 0;
}

namespace {

// Embedded quotes are doubled: a"b becomes "a""b".
std::string quoted(const std::string& name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + '"';
}

// Names the select-list items named by their text after the variables they
// show (names: {placeholder as named, variable as written}), in the
// description and in the translated query's column names.
void show_variables(DlStatement* dl, const std::vector<std::pair<std::string, std::string>>& names) {
  // Only expression items are renamed. For each one, every placeholder key from names in its item
  // name is replaced by the variable's shown name, and the " AS " alias in the translated SQL is
  // renamed to match.
  for (DlItem& it : dl->items) {
    if (!it.expression) continue;
    // If no key occurs in the name, it is left as it is and the SQL is not touched.
    std::string name = it.name;
    for (const auto& [mark, shown] : names)
      for (size_t at = name.find(mark); at != std::string::npos; at = name.find(mark, at + shown.size()))
        name.replace(at, mark.size(), shown);
    // The renamed item's alias is then found and replaced throughout the SQL. Each search resumes
    // after the inserted text.
    if (name == it.name) continue;
    // A quoted variable alone is named as a quoted column is: without quotes.
    for (const auto& named : names)
      if (name == named.second && name.size() > 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    const std::string from = " AS " + quoted(it.name), to = " AS " + quoted(name);
    for (size_t at = dl->sql.find(from); at != std::string::npos; at = dl->sql.find(from, at + to.size()))
      dl->sql.replace(at, from.size(), to);
    it.name = std::move(name);
  }
}

}  // namespace

// Returns a prepared statement that has been reset and has binds applied. Cached statements are
// reused across loop passes and rows, while fresh ones (for OPEN) are never cached and must be
// freed by the caller.
int Interp::run_sql(const std::string& text, const std::vector<PlVal>& binds, Prepared** out, bool fresh,
                    const std::vector<std::pair<std::string, std::string>>* names,
                    const std::vector<std::string>* returning) {
  Prepared* p = nullptr;
  Prepared local;
  // A DML's RETURNING columns follow its text in the cache's key, apart from
  // any text a statement holds.
  std::string returning_sql;
  if (returning && !returning->empty()) {
    returning_sql = " RETURNING ";
    for (size_t i = 0; i < returning->size(); ++i)
      returning_sql += (i ? ", " : "") + dl_quoted((*returning)[i], '"');
  }
  // The NUL byte keeps a text with a RETURNING clause from sharing a cache key with the same text
  // without one.
  const std::string keyed = returning_sql.empty() ? std::string() : text + '\0' + returning_sql;
  const std::string& key = returning_sql.empty() ? text : keyed;
  // Fresh statements skip the cache, so every OPEN gets its own handle, which its cursor can keep.
  if (!fresh) {
    // By owner, then text: a statement run in a loop finds its own with no
    // copy of its text.
    if (auto texts = cache_.find(owner_); texts != cache_.end())
      if (auto it = texts->second.find(key); it != texts->second.end()) p = &it->second;
  }
  if (!p) {
    DlError d;
    DlStatement dl;
    // Bare names in the SQL are translated as owner_'s, which is the running unit's owner.
    if (dl_translate(text.data(), text.size(), &s_->dl, &dl, &d, owner_.c_str())) return from_dl(d);
    if (names && !names->empty()) show_variables(&dl, *names);
    if (!returning_sql.empty()) {
      // A RETURNING clause is appended only after an INSERT, UPDATE or DELETE. Anything else fails
      // with ORA-03001.
      if (dl.kind != DL_INSERT && dl.kind != DL_UPDATE && dl.kind != DL_DELETE)
        return fail_text(3001, "unimplemented feature: RETURNING here follows one INSERT, UPDATE or DELETE");
      dl.sql += returning_sql;
    }
    // The statement is wrapped as a materialized WITH query, so the rows are fixed when the cursor
    // is first stepped.
    if (fresh && dl.kind == DL_SELECT) {
      // A cursor's rows are those of the moment it is opened: its first
      // step copies them aside, so later changes of the session stay unseen.
      dl.sql = "WITH \"ORA$OPEN\" AS MATERIALIZED (" + dl.sql + ") SELECT * FROM \"ORA$OPEN\"";
    }
    BeStmt* be = nullptr;
    const sqlguard::Names names = be_names(dl);
    if (be_prepare(s_->conn, dl.sql, &be, &d, &names)) return from_dl(d);
    if (fresh) {
      local.dl = std::move(dl);
      local.be = be;
      p = new Prepared(std::move(local));
    } else {
      // A cache slot is created only after a successful prepare, so a failed translation or
      // prepare is retried on the next run.
      Prepared& slot = cache_[owner_][key];
      slot.dl = std::move(dl);
      slot.be = be;
      p = &slot;
    }
  }
  // A reused statement may still hold its previous run's row and values. Resetting and clearing
  // first makes every run start clean.
  be_reset(p->be);
  be_clear_bindings(p->be);
  for (const DlBind& b : p->dl.binds) {
    // Bind names are of the form PLVn. For example, "PLV3" takes binds[2]. Any other name, 0, or a
    // number past binds.size() fails with ORA-01008.
    size_t n = static_cast<size_t>(std::atoi(b.name + 3));
    if (std::strncmp(b.name, "PLV", 3) != 0 || n == 0 || n > binds.size()) {
      // A fresh statement is freed on failure because the caller never receives it.
      if (fresh) {
        be_finalize(p->be);
        delete p;
      }
      return fail_text(1008, "not all variables bound");
    }
    DlError d;
    if (be_bind(p->be, b.param, binds[n - 1].be(), &d)) {
      if (fresh) {
        be_finalize(p->be);
        delete p;
      }
      return from_dl(d);
    }
  }
  *out = p;
  return 0;
}

// The rendered expression is wrapped between head and tail, without a column scope, so every name
// is looked up as a variable or function. The statement is left stepped on its row, and the caller
// must be_reset it after reading.
int Interp::query_row(Frame& f, PlExpr e, std::string head, const char* tail, Prepared** out) {
  std::vector<PlVal> binds;
  if (int rc = render(f, e, &head, &binds)) return rc;
  head += tail;
  if (int rc = run_sql(head, binds, out)) return rc;
  DlError d;
  if (be_step((*out)->be, &d) < 0) return from_dl(d);
  return 0;
}

// Single tokens (a string literal, a placeholder, NULL, a variable) are answered without SQL. An
// empty string literal gives NULL.
int Interp::eval(Frame& f, PlExpr e, PlVal* out) {
  const auto& tk = f.unit->toks;
  // Single tokens need no SQL.
  if (e.e == e.b + 1) {
    const PlTok& t = tk[static_cast<size_t>(e.b)];
    if (t.t == PK_STR) {
      *out = PlVal{};
      if (!t.v.empty()) {
        out->type = BE_TEXT;
        out->s = t.v;
        out->ora = DL_T_VARCHAR2;
      }
      return 0;
    }
    if (t.t == PK_BIND) {
      HostVar* h = host(t.v);
      if (!h) return fail_text(1008, "not all variables bound");
      return host_value(h, out);
    }
    if (t.t == PK_WORD && t.v == "NULL") {
      *out = PlVal{};
      return 0;
    }
    // A single word that is not a variable, such as SYSDATE or a function without arguments, falls
    // through to the paths below.
    if (t.t == PK_WORD || t.t == PK_QID)
      if (Var* v = find_var(f, t.v)) {
        *out = v->v;
        return 0;
      }
  }
  // A call of a function returning a cursor cannot pass through SQL.
  std::vector<std::string> name;
  std::vector<PlActual> args;
  // A whole-expression call of a stored function is run directly. This is the only way a cursor
  // result can reach a variable. A one-part name that is a variable is not treated as a call, and
  // a failed resolution is cleared before falling back to SQL.
  if (simple_call(f, e, &name, &args)) {
    Callee c;
    if (!(name.size() == 1 && find_var(f, name[0])) && resolve(f, name, true, e.b, args, &c) == 0 && c.sub)
      return call(f, name, args, e.b, true, out);
    err_clear(e_);
  }
  Prepared* p = nullptr;
  // Anything else is evaluated as SELECT <expr> FROM DUAL, and the value of its first column is
  // returned.
  if (int rc = query_row(f, e, "SELECT ", " FROM DUAL", &p)) return rc;
  *out = column_value(p, 0);
  be_reset(p->be);
  return 0;
}

// TRUE, FALSE and variables of type code 252 are answered directly. Otherwise the condition is
// wrapped in CASE WHEN ... THEN 1 ELSE 0 END, so a condition that is NULL, such as x = NULL,
// counts as false.
int Interp::cond(Frame& f, PlExpr e, bool* out) {
  const auto& tk = f.unit->toks;
  if (e.e == e.b + 1 && (tk[static_cast<size_t>(e.b)].t == PK_WORD || tk[static_cast<size_t>(e.b)].t == PK_QID)) {
    const std::string& w = tk[static_cast<size_t>(e.b)].v;
    if (w == "TRUE" || w == "FALSE") {
      *out = w == "TRUE";
      return 0;
    }
    if (Var* v = find_var(f, w); v && v->type.code == 252) {
      *out = !v->v.null() && v->v.i != 0;
      return 0;
    }
  }
  Prepared* p = nullptr;
  // The answer is true only when the single column is the integer 1.
  if (int rc = query_row(f, e, "SELECT CASE WHEN ", " THEN 1 ELSE 0 END FROM DUAL", &p)) return rc;
  BeValue v;
  be_column(p->be, 0, &v);
  *out = v.type == BE_INT && v.i == 1;
  be_reset(p->be);
  return 0;
}

// ---- Statements -------------------------------------------------------------------

int Interp::exec(Frame& f, const std::vector<PlStmt>& stmts) {
  // The list stops after a RETURN, or after an EXIT that fired. exiting_ stays set until the
  // enclosing loop sees it.
  for (const PlStmt& s : stmts) {
    if (int rc = exec_one(f, s)) return rc;
    if (f.returned || exiting_) return 0;
  }
  return 0;
}

int Interp::exec_one(Frame& f, const PlStmt& s) {
  // The session's break flag is checked before every statement and fails the run with ORA-01013.
  if (s_->brk.load()) return fail_text(1013, ora_text(1013));
  switch (s.kind) {
    case PlStmt::NUL:
      return 0;
    case PlStmt::ASSIGN: {
      Ref r;
      if (int rc = resolve_target(f, s.target, &r)) return rc;
      PlVal v;
      // A variable of type code 252 takes its value through cond, so a comparison stores 1 or 0.
      if (r.var && r.var->type.code == 252) {
        bool b = false;
        if (int rc = cond(f, s.expr, &b)) return rc;
        v.type = BE_INT;
        v.i = b;
      } else if (int rc = eval(f, s.expr, &v)) {
        return rc;
      }
      return assign(r, std::move(v));
    }
    case PlStmt::IF: {
      // The branch of the first true condition runs. parts has one extra entry for ELSE.
      for (size_t i = 0; i < s.conds.size(); ++i) {
        bool b = false;
        if (int rc = cond(f, s.conds[i], &b)) return rc;
        if (b) return exec(f, s.parts[i]);
      }
      if (s.parts.size() > s.conds.size()) return exec(f, s.parts.back());
      return 0;
    }
    case PlStmt::LOOP:
    case PlStmt::WHILE:
      // LOOP and WHILE share this code. WHILE checks its condition before each pass. An EXIT is
      // consumed here, while a RETURN is passed upward with f.returned still set.
      for (;;) {
        if (s.kind == PlStmt::WHILE) {
          bool b = false;
          if (int rc = cond(f, s.conds[0], &b)) return rc;
          if (!b) break;
        }
        if (int rc = exec(f, s.parts[0])) return rc;
        if (f.returned) return 0;
        if (exiting_) {
          exiting_ = false;
          break;
        }
        if (s_->brk.load()) return fail_text(1013, ora_text(1013));
      }
      return 0;
    // The bounds are evaluated once and rounded to integers, so 1.6 becomes 2. For example,
    // REVERSE 1..3 runs 3, 2, 1, and lo greater than hi runs no pass. The index lives in its own
    // scope and is constant, so the body cannot assign it.
    case PlStmt::FOR: {
      PlVal lo, hi;
      PlType it;
      it.name = "BINARY_INTEGER";
      it.code = 3;
      if (int rc = eval(f, s.lo, &lo)) return rc;
      if (int rc = eval(f, s.hi, &hi)) return rc;
      if (lo.null() || hi.null()) return value_error("NULL index table key value");
      if (int rc = convert(it, &lo)) return rc;
      if (int rc = convert(it, &hi)) return rc;
      f.scopes.emplace_back();
      Var v;
      v.name = s.var;
      v.type = it;
      v.constant = true;
      f.scopes.back().push_back(v);
      int rc = 0;
      for (int64_t i = s.reverse ? hi.i : lo.i; s.reverse ? i >= lo.i : i <= hi.i; i += s.reverse ? -1 : 1) {
        // The index is fetched again on each pass, after any scopes the body pushed have been
        // popped.
        Var& lv = f.scopes.back()[0];
        lv.v = PlVal{};
        lv.v.type = BE_INT;
        lv.v.i = i;
        lv.v.ora = DL_T_NUMBER;
        if ((rc = exec(f, s.parts[0]))) break;
        if (f.returned) break;
        if (exiting_) {
          exiting_ = false;
          break;
        }
        if (s_->brk.load()) {
          rc = fail_text(1013, ora_text(1013));
          break;
        }
      }
      // The index's scope is popped on every way out of the loop, including errors.
      f.scopes.pop_back();
      return rc;
    }
    // EXIT without WHEN always exits. EXIT WHEN with a false condition leaves exiting_ false.
    case PlStmt::EXIT: {
      bool b = true;
      if (!s.expr.empty())
        if (int rc = cond(f, s.expr, &b)) return rc;
      exiting_ = b;
      return 0;
    }
    // In a procedure or block, RETURN only stops execution. In a function, the value is required
    // and is converted to the declared return type.
    case PlStmt::RETURN:
      if (f.function) {
        if (s.expr.empty()) return pls(f, s.tok, "PLS-00503: RETURN <value> statement required for this return from function");
        PlVal v;
        if (int rc = eval(f, s.expr, &v)) return rc;
        if (int rc = convert(f.ret_type, &v)) return rc;
        f.ret = std::move(v);
      }
      f.returned = true;
      return 0;
    // The target must be a cursor variable or a placeholder. The query is rendered with its
    // tables' columns in scope and its select-list variables named. It is prepared fresh and
    // stepped once, so its rows are fixed at this point.
    case PlStmt::OPEN: {
      Ref r;
      if (int rc = resolve_target(f, s.target, &r)) return rc;
      if (r.var && !r.var->type.cursor()) return pls(f, s.tok, "PLS-00382: expression is of wrong type");
      std::string sql;
      std::vector<PlVal> binds;
      std::set<std::string> scope;
      scope_columns(f, s.expr, &scope);
      std::vector<std::pair<std::string, std::string>> names;
      if (int rc = render(f, s.expr, &sql, &binds, &scope, &names)) return rc;
      Prepared* p = nullptr;
      if (int rc = run_sql(sql, binds, &p, true, &names)) return rc;
      auto cur = std::make_shared<PlCursor>();
      cur->text = sql;
      cur->dl = std::move(p->dl);

      cur->be = p->be;
      delete p;
      // The PlCursor already owns be here, so this early return frees the handle when cur goes out
      // of scope.
      if (cur->dl.kind != DL_SELECT) return pls(f, s.tok, "PLS-00103: Encountered the symbol \"" + sql + "\"");
      DlError d;
      int rc = be_step(cur->be, &d);
      if (rc < 0) return from_dl(d);
      cur->has_row = rc == 1;
      PlVal v;
      v.is_cursor = true;
      v.cur = std::move(cur);
      // A variable takes the cursor directly, without assign's conversion. A placeholder goes
      // through assign, which marks it written for run_block.
      if (r.var) {
        r.var->v = std::move(v);
        return 0;
      }
      return assign(r, std::move(v));
    }
    // The select list and the FROM part are rendered separately into one SQL text. Scope comes
    // from the FROM part, so its table columns win over variables in both.
    case PlStmt::SELECT_INTO: {
      std::string sql = "SELECT ";
      std::vector<PlVal> binds;
      std::set<std::string> scope;
      scope_columns(f, s.rest, &scope);
      if (int rc = render(f, s.list, &sql, &binds, &scope)) return rc;
      sql += " ";
      if (int rc = render(f, s.rest, &sql, &binds, &scope)) return rc;
      Prepared* p = nullptr;
      if (int rc = run_sql(sql, binds, &p)) return rc;
      DlError d;
      int r = be_step(p->be, &d);
      if (r < 0) return from_dl(d);
      // No row gives ORA-01403, after a reset so the cached statement is not left mid-query.
      if (r == 0) {
        be_reset(p->be);
        return fail_text(1403, "no data found");
      }
      // The number of columns must equal the number of INTO targets: fewer raises ORA-00947 and
      // more raises ORA-00913.
      int ncols = be_column_count(p->be);
      if (ncols != static_cast<int>(s.into.size()))
        return pls(f, s.tok, ncols < static_cast<int>(s.into.size()) ? "PL/SQL: ORA-00947: not enough values"
                                                                      : "PL/SQL: ORA-00913: too many values");
      std::vector<PlVal> vals;
      for (int i = 0; i < ncols; ++i) vals.push_back(column_value(p, i));
      // A second step checks for a further row, which makes the statement fail with ORA-01422. The
      // values are read before this step because stepping replaces the row.
      r = be_step(p->be, &d);
      be_reset(p->be);
      if (r < 0) return from_dl(d);
      if (r == 1) return fail_text(1422, "exact fetch returns more than requested number of rows");
      // Targets are assigned only after the statement has been reset, and only once exactly one
      // row is known.
      rowcount_ = 1;
      for (size_t i = 0; i < s.into.size(); ++i) {
        Ref t;
        if (int rc = resolve_target(f, s.into[i], &t)) return rc;
        if (int rc = assign(t, std::move(vals[i]))) return rc;
      }
      return 0;
    }
    case PlStmt::DML: {
      std::string sql;
      std::vector<PlVal> binds;
      std::set<std::string> scope;
      scope_columns(f, s.expr, &scope);
      if (int rc = render(f, s.expr, &sql, &binds, &scope)) return rc;
      Prepared* p = nullptr;
      if (int rc = run_sql(sql, binds, &p, false, nullptr, &s.returning)) return rc;
      DlError d;
      // RETURNING ... INTO: the one changed row's values (NULL when none
      // changed); more than one row fails as a SELECT INTO does.
      std::vector<PlVal> returned(s.returning.size());
      // The statement is stepped until done. Values are kept from the first returned row only, and
      // a second row fails with ORA-01422.
      int64_t rows = 0;
      for (;;) {
        int r = be_step(p->be, &d);
        if (r < 0) {
          be_reset(p->be);
          return from_dl(d);
        }
        if (r == 0) break;
        if (!s.returning.empty() && ++rows == 1)
          for (size_t i = 0; i < returned.size(); ++i) returned[i] = column_value(p, static_cast<int>(i));
      }
      be_reset(p->be);
      if (rows > 1) return fail_text(1422, "exact fetch returns more than requested number of rows");
      // Each DML adds at least 1 to changes, even when no row changed. pl_execute then leaves the
      // transaction open instead of committing.
      rowcount_ = be_changes(s_->conn);
      // be_changes reports rows changed by the last statement on the connection, which is this
      // DML.
      changes += rowcount_ ? rowcount_ : 1;
      // With no row returned, the INTO targets are assigned NULLs.
      for (size_t i = 0; i < s.into.size(); ++i) {
        Ref t;
        if (int rc = resolve_target(f, s.into[i], &t)) return rc;
        if (int rc = assign(t, std::move(returned[i]))) return rc;
      }
      return 0;
    }
    case PlStmt::CALL:
      return call(f, s.name, s.args, s.tok, false, nullptr);
    // A nested block gets its own scope, popped whether it succeeds or fails.
    case PlStmt::BLOCK: {
      f.scopes.emplace_back();
      int rc = declare(f, s.block->decls);
      if (!rc) rc = exec(f, s.block->stmts);
      f.scopes.pop_back();
      return rc;
    }
  }
  return 0;
}

// ---- Calls ----------------------------------------------------------------------

namespace {

// Can the subprogram take these actual arguments?
bool fits(const PlSub& sub, const std::vector<PlActual>& args) {
  // Positional arguments are taken from the front; a positional one after a named one makes the
  // call unfit. For example, P(a, b, c DEFAULT 0) called as (1, C => 2) gives a and c, but b has
  // no default, so it does not fit.
  size_t positional = 0;
  for (const PlActual& a : args) {
    if (!a.named.empty()) break;
    ++positional;
  }
  if (positional > sub.args.size()) return false;
  std::vector<bool> given(sub.args.size(), false);
  for (size_t i = 0; i < positional; ++i) given[i] = true;
  // A name matches only a formal not yet given, so naming one twice, or naming one already given
  // by position, fails.
  for (size_t i = positional; i < args.size(); ++i) {
    if (args[i].named.empty()) return false;
    bool found = false;
    for (size_t j = 0; j < sub.args.size(); ++j)
      if (sub.args[j].name == args[i].named && !given[j]) {
        given[j] = true;
        found = true;
      }
    if (!found) return false;
  }
  // Every formal not given must have a default.
  for (size_t j = 0; j < sub.args.size(); ++j)
    if (!given[j] && sub.args[j].def.empty()) return false;
  return true;
}

}  // namespace

// Finds the candidate subprograms for a name, then picks the first one of the requested kind
// (function or procedure) whose formals fit the arguments.
int Interp::resolve(Frame& f, const std::vector<std::string>& name, bool function, int tok,
                    const std::vector<PlActual>& args, Callee* out) {
  *out = Callee{};
  // Candidates: (unit to run, subprograms to choose from, owner, invalid unit name).
  std::shared_ptr<PlUnit> run_unit;
  std::vector<const PlSub*> cands;
  std::string owner, invalid;
  // Another owner's unit is called with EXECUTE on it, held by the running
  // unit's owner (or the session's user): without, it is not there.
  const std::string caller = f.owner.empty() ? s_->user : f.owner;
  const auto executable = [&](const PlStored& st, const std::string& unit) {
    // Units of the caller's own schema count as having every privilege. Otherwise EXECUTE must be
    // among the privileges held on the unit.
    const int held = st.owner == caller ? static_cast<int>(pv::ANY) : be_privileges(s_->conn, caller, st.owner, unit);
    return held > 0 && (held & pv::EXECUTE);
  };
  // The package spec must exist and be executable. An invalid spec or body, or a missing body, is
  // recorded as invalid but still counts as found.
  auto package = [&](const std::string& schema, const std::string& pkg, const std::string& sub) -> bool {
    PlStored spec;
    if (!pl_find(s_, schema, pkg, PU_PACKAGE, &spec) || !executable(spec, pkg)) return false;
    owner = spec.owner;
    PlStored body;
    // The name is reported as owner.package, which PLS-00905 uses.
    if (!spec.valid || !pl_find(s_, schema, pkg, PU_PACKAGE_BODY, &body) || !body.valid) {
      invalid = spec.owner + "." + pkg;
      return true;
    }
    run_unit = body.unit;
    bool in_spec = false;
    for (const PlSub& s : spec.unit->subs) in_spec = in_spec || s.name == sub;
    // A subprogram missing from the spec is private. The package is found but there are no
    // candidates, which ends in PLS-00201.
    if (!in_spec) return true;  // private: not callable from outside
    // All same-named overloads with bodies are candidates, in the body's declaration order.
    for (const PlSub& s : body.unit->subs)
      if (s.name == sub && s.body) cands.push_back(&s);
    return true;
  };
  // Looking up PU_PROCEDURE finds a standalone procedure or function. Its single subprogram is the
  // only candidate.
  auto standalone = [&](const std::string& schema, const std::string& unit) -> bool {
    PlStored st;
    // A unit that cannot be executed is treated as absent, so the next lookup is tried.
    if (!pl_find(s_, schema, unit, PU_PROCEDURE, &st) || !executable(st, unit)) return false;
    owner = st.owner;
    if (!st.valid || !st.unit->ok) {
      invalid = st.owner + "." + unit;
      return true;
    }
    run_unit = st.unit;
    cands.push_back(&st.unit->subs.at(0));
    return true;
  };
  bool found = false;
  // A name without its owner is the running unit's owner's.
  const std::string home = f.owner == s_->user ? std::string() : f.owner;
  if (name.size() == 1) {
    // The running package's own subprograms come first.
    if (f.unit->kind == PU_PACKAGE_BODY) {
      // Inside a package body, a one-part name first matches that body's own subprograms, private
      // ones included.
      for (const PlSub& s : f.unit->subs)
        if (s.name == name[0] && s.body) cands.push_back(&s);
      if (!cands.empty()) {
        found = true;
        run_unit = f.body_unit;
        owner = f.owner;
      }
    }
    if (!found) found = standalone(home, name[0]);
  } else if (name.size() == 2) {
    found = package(home, name[0], name[1]);
    if (!found) found = standalone(name[0], name[1]);
  } else {
    found = package(name[0], name[1], name[2]);
  }
  if (!found || (cands.empty() && invalid.empty()))
    return pls(f, tok, "PLS-00201: identifier '" + joined(name) + "' must be declared");
  // A found but invalid unit fails with PLS-00905 instead of being run.
  if (!invalid.empty()) return pls(f, tok, "PLS-00905: object " + invalid + " is invalid");
  const PlSub* pick = nullptr;
  // The candidate order decides between overloads that both fit.
  for (const PlSub* c : cands)
    if (c->function == function && fits(*c, args)) {
      pick = c;
      break;
    }
  if (!pick) {
    // When nothing fits, the error says whether the name has no subprogram of the requested kind
    // or only has ones with other arguments.
    bool kind_exists = false;
    for (const PlSub* c : cands) kind_exists = kind_exists || c->function == function;
    if (!kind_exists)
      return pls(f, tok, "PLS-" + std::string(function ? "00222: no function with name '" : "00221: '") +
                             name.back() + (function ? "' exists in this scope" : "' is not a procedure or is undefined"));
    return pls(f, tok, "PLS-00306: wrong number or types of arguments in call to '" + name.back() + "'");
  }
  out->unit = run_unit;
  out->sub = pick;
  out->owner = owner;
  return 0;
}

// Handles RAISE_APPLICATION_ERROR, unless a variable has that name. The code must lie in
// -20000..-20999 (ORA-21000 otherwise), and the run fails with the positive code: -20001 and 'x'
// give error 20001 with text x.
int Interp::builtin(Frame& f, const std::string& name, const std::vector<PlActual>& args, int tok, bool* handled) {
  *handled = false;
  // handled stays false for any other name, and call then resolves a stored procedure.
  if (name != "RAISE_APPLICATION_ERROR" || find_var(f, name)) return 0;
  *handled = true;
  if (args.size() < 2 || args.size() > 3)
    return pls(f, tok, "PLS-00306: wrong number or types of arguments in call to 'RAISE_APPLICATION_ERROR'");
  PlVal code, msg;
  if (int rc = eval(f, args[0].e, &code)) return rc;
  if (int rc = eval(f, args[1].e, &msg)) return rc;
  PlType num;
  num.code = 2;
  PlType text;
  text.code = 1;
  if (int rc = convert(num, &code)) return rc;
  if (int rc = convert(text, &msg)) return rc;
  // A real code is truncated toward zero, so -20001.7 gives -20001.
  int64_t n = code.type == BE_INT ? code.i : static_cast<int64_t>(code.d);
  if (code.null() || n > -20000 || n < -20999)
    return fail_text(21000, "error number argument to raise_application_error of " +
                                (code.null() ? std::string() : std::to_string(n)) + " is out of range");
  // The message is cut to its first 2048 bytes.
  std::string m = msg.s.substr(0, 2048);
  return fail_text(static_cast<int>(-n), m);
}

// Builds a frame for the callee and runs its body. It then copies OUT and IN OUT values back to
// the caller's actuals, and hands back a function's result.
int Interp::call(Frame& f, const std::vector<std::string>& name, const std::vector<PlActual>& args, int tok,
                 bool function, PlVal* result) {
  // Only a one-part procedure call can be the built-in.
  if (!function && name.size() == 1) {
    bool handled = false;
    int rc = builtin(f, name[0], args, tok, &handled);
    if (handled) return rc;
  }
  Callee c;
  if (int rc = resolve(f, name, function, tok, args, &c)) return rc;
  // The depth limit of 50 is checked after resolution, and ORA-00036 is raised when exceeded.
  if (depth_ >= 50) return fail_text(36, "maximum number of recursive SQL levels (50) exceeded");
  const PlSub& sub = *c.sub;
  Frame callee;
  callee.unit = c.unit.get();
  callee.body_unit = c.unit;
  callee.owner = c.owner;
  callee.function = sub.function;
  callee.ret_type = sub.ret;
  // Scope 0 receives a package body's variables. They are declared and initialised anew on every
  // call.
  callee.scopes.emplace_back();
  // Package variables, then the arguments.
  if (c.unit->kind == PU_PACKAGE_BODY)
    if (int rc = declare(callee, c.unit->decls)) return rc;
  // Actuals by formal.
  std::vector<const PlActual*> actual(sub.args.size(), nullptr);
  // Positional actuals fill formals in order, and named ones fill the formal with their name. fits
  // has already checked that the combination is valid.
  size_t k = 0;
  for (const PlActual& a : args) {
    if (a.named.empty()) {
      actual[k++] = &a;
    } else {
      for (size_t j = 0; j < sub.args.size(); ++j)
        if (sub.args[j].name == a.named) actual[j] = &a;
    }
  }
  std::vector<Ref> outs(sub.args.size());
  callee.scopes.emplace_back();
  for (size_t j = 0; j < sub.args.size(); ++j) {
    const PlArg& fa = sub.args[j];
    Var v;
    v.name = fa.name;
    v.type = fa.type;
    // IN arguments are constant inside the callee.
    v.constant = fa.mode == PL_IN;
    // An OUT or IN OUT actual must be one variable or placeholder, resolved in the caller's frame
    // before the body runs. A constant or an expression fails with PLS-00363.
    if (fa.mode != PL_IN) {
      if (!actual[j]) return pls(f, tok, "PLS-00306: wrong number or types of arguments in call to '" + name.back() + "'");
      // The actual must be a variable or a placeholder.
      const PlExpr& x = actual[j]->e;
      const PlTok& t = f.unit->toks[static_cast<size_t>(x.b)];
      if (x.e != x.b + 1 || (t.t != PK_BIND && t.t != PK_WORD && t.t != PK_QID))
        return pls(f, x.b, "PLS-00363: expression '" + t.v + "' cannot be used as an assignment target");
      PlTarget tg;
      tg.bind = t.t == PK_BIND;
      tg.name = t.v;
      tg.tok = x.b;
      if (int rc = resolve_target(f, tg, &outs[j])) return rc;
      if (outs[j].var && outs[j].var->constant)
        return pls(f, x.b, "PLS-00363: expression '" + t.v + "' cannot be used as an assignment target");
    }
    // IN and IN OUT values are evaluated in the caller's frame. A missing actual takes its
    // default, evaluated in the callee's frame, whose tokens the default belongs to. There it sees
    // package variables and earlier arguments.
    if (fa.mode != PL_OUT) {
      PlVal x;
      if (actual[j]) {
        if (int rc = eval(f, actual[j]->e, &x)) return rc;
      } else {
        // An OUT argument starts as NULL, or as an empty cursor when it has a cursor type.
        if (int rc = eval(callee, fa.def, &x)) return rc;
      }
      if (int rc = convert(fa.type, &x)) return rc;
      v.v = std::move(x);
    }
    // Marking a cursor-typed argument as a cursor lets the body OPEN into it.
    if (fa.type.cursor()) v.v.is_cursor = true;
    callee.scopes.back().push_back(std::move(v));
  }
  callee.scopes.emplace_back();
  ++depth_;
  // The SQL inside the callee translates bare names as the callee's owner's. owner_ is restored
  // before the return code is checked, so an error also restores it.
  std::string caller_owner = std::exchange(owner_, callee.owner);
  int rc = declare(callee, sub.body->decls);
  if (!rc) rc = exec(callee, sub.body->stmts);
  owner_ = std::move(caller_owner);
  --depth_;
  // This prevents an EXIT left pending in the callee from ending a loop of the caller.
  exiting_ = false;
  if (rc) return rc;
  // A function that finishes without RETURN fails with ORA-06503.
  if (sub.function && !callee.returned) return fail_text(6503, "PL/SQL: Function returned without value");
  // OUT and IN OUT values go back to their actuals.
  for (size_t j = 0; j < sub.args.size(); ++j) {
    if (sub.args[j].mode == PL_IN) continue;
    // Argument j is at scopes[1][j], because arguments were pushed in formal order into scope 1.
    PlVal v = callee.scopes[1][j].v;
    if (v.is_cursor && outs[j].var && !outs[j].var->type.cursor())
      return pls(f, tok, "PLS-00306: wrong number or types of arguments in call to '" + name.back() + "'");
    if (int rc2 = assign(outs[j], std::move(v))) return rc2;
  }
  if (result) *result = std::move(callee.ret);
  return 0;
}

// One run of the block for bind row iter. Each placeholder is matched to the client's bind by the
// position the statement recorded for its name. A placeholder without a bind fails with ORA-01008
// before anything runs.
int Interp::run_block(const PlUnit& u, ub4 iter) {
  iter_ = iter;
  hosts_.clear();
  for (const std::string& n : u.binds) {
    HostVar h;
    h.name = n;
    int pos = 0;
    for (const DlBind& b : st_->dl.binds)
      if (n == b.name) pos = b.position;
    // stmt_find_bind is asked by position and name. Position 0 is used when the name is not among
    // the statement's binds.
    h.bind = stmt_find_bind(st_, pos, n);
    if (!h.bind) return fail_text(1008, "not all variables bound");
    hosts_.push_back(std::move(h));
  }
  Frame f;
  f.unit = &u;
  f.scopes.emplace_back();
  if (int rc = declare(f, u.decls)) return rc;
  // Declarations and statements run in one scope. Placeholders are written back only after the
  // whole body succeeds.
  if (int rc = exec(f, u.body->stmts)) return rc;
  exiting_ = false;
  // Values assigned to placeholders go to their binds.
  for (HostVar& h : hosts_) {
    // Placeholders the block never assigned leave their binds untouched.
    if (!h.written) continue;
    // A cursor placeholder hands the opened query to the client's statement. be is cleared first
    // so that the PlCursor no longer owns it. An unopened cursor marks the target statement as
    // such.
    if (h.bind->dty == SQLT_RSET) {
      // The bind's value is the address of the statement handle.
      Stmt* target = nullptr;
      // The bind's value buffer holds a statement handle pointer, copied out with memcpy and
      // checked with as<Stmt> for OCI_HTYPE_STMT.
      if (void* vp = h.bind->valuep) {
        void* inner = nullptr;
        std::memcpy(&inner, vp, sizeof inner);
        target = as<Stmt>(inner, OCI_HTYPE_STMT);
      }
      if (!target) return fail_text(1008, "not all variables bound");
      if (!h.v.is_cursor && !h.v.null()) return fail_text(6550, "PLS-00382: expression is of wrong type");
      if (h.v.cur && h.v.cur->be) {
        BeStmt* be = h.v.cur->be;
        h.v.cur->be = nullptr;
        stmt_adopt_cursor(target, s_, h.v.cur->text, std::move(h.v.cur->dl), be, h.v.cur->has_row);
      } else {
        stmt_unopened_cursor(target);
      }
      // The indicator for this row is set to 0 (not NULL).
      if (h.bind->indp) static_cast<sb2*>(h.bind->indp)[iter] = 0;
      continue;
    }
    if (h.v.is_cursor) return fail_text(6550, "PLS-00382: expression is of wrong type");
    // A character value longer than its bind's buffer fails the block, as
    // a PL/SQL assignment to a too short variable does.
    if (h.v.type == BE_TEXT && !h.bind->ocb && h.bind->valuep) {
      // The usable room depends on the external type. For example, a 12-byte SQLT_STR buffer holds
      // 11 bytes after its terminator, SQLT_VCS loses 2 bytes to its length prefix, and SQLT_LVC
      // loses 4.
      long room = -1;
      switch (h.bind->dty) {
        case SQLT_CHR: case SQLT_AFC: case SQLT_AVC: case SQLT_LNG: room = h.bind->value_sz; break;
        case SQLT_STR: room = h.bind->value_sz - 1; break;
        case SQLT_VCS: room = h.bind->value_sz - 2; break;
        case SQLT_LVC: room = h.bind->value_sz - 4; break;
        default: break;
      }
      size_t need = h.v.s.size();
      // For a UTF-16 bind, need is twice the number of UTF-16 code units.
      if (h.bind->csid == OCI_UTF16ID) {
        size_t units = 0;
        utf8_to_utf16(h.v.s.data(), h.v.s.size(), nullptr, 0, &units);
        need = units * 2;
      }
      if (room >= 0 && need > static_cast<size_t>(room)) return value_error("character string buffer too small");
    }
    DlColType meta;
    // An untagged value (ora zero) is written as VARCHAR2.
    meta.type = h.v.ora ? h.v.ora : static_cast<uint16_t>(DL_T_VARCHAR2);
    if (int rc = stmt_bind_output(h.bind, h.v.be(), meta, e_, iter)) return rc;
  }
  return 0;
}

}  // namespace

// Runs the block once per row with one Interp. A transaction is started when none is open, and a
// savepoint around each row undoes only that row's changes when it fails.
int pl_execute(Session* s, Stmt* st, Error* e, uint32_t iters, uint32_t rowoff, uint32_t mode) {
  const PlUnit& u = *st->pl;
  DlError d;
  // opened records whether this call started the transaction, which decides the rollback and
  // commit below.
  const bool opened = !be_in_transaction(s->conn);
  if (e) e->dml_row_offset = rowoff;
  // The comma expression records the error on e, then returns its code.
  if (opened && be_begin(s->conn, &d)) return err_from(e, d), d.code;
  Interp in(s, st, e);  // one for all rows: its compiled SQL serves them all
  for (uint32_t i = 0; i < iters; ++i) {
    // The row a failure stops at, as for DML arrays.
    if (e) e->dml_row_offset = rowoff + i;
    // Each run of the block keeps none of its changes when it fails.
    if (be_exec_kept(s->conn, "SAVEPOINT ocilite_block", &d)) return err_from(e, d), d.code;
    // rowoff + i is the row of the bind arrays this run reads and writes.
    int rc = in.run_block(u, rowoff + i);
    if (rc) {
      // The failing run's changes go; earlier runs stay done (committed
      // when the call commits on success), as for DML arrays.
      DlError x;
      be_exec_kept(s->conn, "ROLLBACK TO ocilite_block", &x);
      be_exec_kept(s->conn, "RELEASE ocilite_block", &x);
      // A failure on the first row of a transaction this call opened rolls everything back.
      // Otherwise earlier rows stay, and they are committed when OCI_COMMIT_ON_SUCCESS is set.
      if (opened && i == 0) be_rollback(s->conn, &x);
      else if (mode & OCI_COMMIT_ON_SUCCESS) be_commit(s->conn, &x);
      return rc;
    }
    be_exec_kept(s->conn, "RELEASE ocilite_block", &d);
  }
  st->row_count = iters;
  // A commit happens when asked for, or when this call opened the transaction and no DML ran. A
  // block that only read thus leaves no transaction open, while DML without the flag leaves its
  // transaction to the client.
  if ((mode & OCI_COMMIT_ON_SUCCESS) || (opened && in.changes == 0)) {
    if (be_commit(s->conn, &d)) return err_from(e, d), d.code;
  }
  return 0;
}

}  // namespace ocl
