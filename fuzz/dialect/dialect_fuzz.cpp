// One input: its translation (with and without a session), which must be
// the same each time and, when it succeeds, name a known statement kind; a
// failure must carry an Oracle error number. The SQLite text must hold no
// comment and no statement end outside its literals (a translation that
// does fails with ORA-00600, a fault of the translator), and compiled under
// the guard on a database where another user's schema holds a table, it
// must be allowed neither that schema (unless the input names it) nor SQLite's
// internals. Then the input as a number and as a date/time text: what
// parses must print and parse back the same.
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "dialect.h"
#include "sql_guard.h"

namespace {

// The session SCOTT's connection: its own schema and OTHER's, each with a
// table, and the functions the translation calls. Statements are only
// compiled here, never run.
struct Db {
  sqlite3 *db = nullptr;
  DlSession session;
  DlSession *slot = &session;
  bool strayed = false;  // the guard let through what it must not
  bool names_other = false;
  Db() {
    session.user = "SCOTT";
    sqlite3_open(":memory:", &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_MAINDBNAME, "SCOTT");
    sqlite3_exec(db,
                 "ATTACH ':memory:' AS OTHER; CREATE TABLE SCOTT.T (A, B); CREATE TABLE OTHER.SECRET (S);"
                 "CREATE TABLE SCOTT.\"ORA$SYN\" (A)",
                 nullptr, nullptr, nullptr);
    dl_register(db, &slot);
    sqlguard::harden(db);
    sqlite3_set_authorizer(db, &Db::observe, this);
  }
  static int observe(void *self, int action, const char *a1, const char *a2, const char *a3, const char *a4) {
    auto *d = static_cast<Db *>(self);
    const int r = sqlguard::authorize(d->db, action, a1, a2, a3, a4);
    if (r == SQLITE_OK && (action == SQLITE_ATTACH || action == SQLITE_DETACH)) d->strayed = true;
    const bool table = action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_DELETE;
    if (r == SQLITE_OK && table && a3 && !d->names_other && strcasecmp(a3, "OTHER") == 0) d->strayed = true;
    if (r == SQLITE_OK && table && a1 && sqlguard::internal_name(a1) && std::strcmp(a2 ? a2 : "", "ROWID") != 0)
      d->strayed = true;
    return r;
  }
};

bool mentions(const std::string &text, const char *word) {
  std::string up;
  for (char c : text) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up.find(word) != std::string::npos;
}

void sound(const std::string &sql, bool script) {
  const sqlguard::Lexed l = sqlguard::lex(sql);
  if (l.comment || l.open) std::abort();
  if (!script && !(l.ends.empty() || (l.ends.size() == 1 && l.ends[0] + 1 == sql.size()))) std::abort();
}

void translate(const std::string &text, const DlSession *session) {
  DlStatement a, b;
  DlError ea, eb;
  const int ra = dl_translate(text.data(), text.size(), session, &a, &ea);
  const int rb = dl_translate(text.data(), text.size(), session, &b, &eb);
  if (ra != rb || a.sql != b.sql || a.kind != b.kind) std::abort();
  if (ra == 600) std::abort();  // the translation wrote a comment or a second statement
  if (ra == 0) {
    if (dl_oci_stmt_type(a.kind) < 0) std::abort();
    if (a.position_count < 0 || static_cast<size_t>(a.position_count) > a.binds.size()) std::abort();
    sound(a.sql, a.ddl || a.kind >= DL_OTHER_DDL);
    sound(a.unrounded_sql, false);
    if (session && !a.ddl && a.kind < DL_OTHER_DDL) {
      static Db db;
      db.strayed = false;
      db.names_other = mentions(text, "OTHER");
      sqlite3_stmt *st = nullptr;
      const sqlguard::Names names{&a.named, false, a.kind == DL_INSERT || a.kind == DL_UPDATE || a.kind == DL_DELETE};
      sqlguard::prepare_one(db.db, a.sql, names, &st);
      sqlite3_finalize(st);
      sqlguard::take_refusal();
      if (db.strayed) std::abort();
    }
  } else if (ra < 0) {
    std::abort();
  }
}

void numbers(const std::string &text) {
  int64_t i = 0;
  double d = 0;
  const int r = dl_parse_number(text.data(), text.size(), &i, &d);
  char buf[64];
  if (r == 1) {
    const size_t n = dl_int_text(i, buf);
    int64_t back = 0;
    double unused = 0;
    if (n >= sizeof buf || dl_parse_number(buf, n, &back, &unused) != 1 || back != i) std::abort();
  }
  DlDateTime dt{};
  bool ts = false;
  if (dl_datetime_parse(text.data(), text.size(), &dt, &ts)) {
    const size_t n = dl_datetime_text(&dt, ts, buf);
    DlDateTime again{};
    bool ts2 = false;
    if (n >= sizeof buf || !dl_datetime_parse(buf, n, &again, &ts2)) std::abort();
    if (std::memcmp(&again, &dt, sizeof dt) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  translate(text, nullptr);
  DlSession session;
  session.user = "SCOTT";
  translate(text, &session);
  numbers(text);
  return 0;
}
