// The store of prepared XA branches. A branch runs in an ordinary SQLite
// transaction behind the savepoint ocilite_xa. Prepare reads the changed
// rows as the branch left them, rolls back to the savepoint (the write locks
// stay held) and, in the same transaction, writes the XID, the changed row
// ids, an image table of the rows as they are to be and triggers that refuse
// writes to the changed tables and to the tables their foreign keys join
// them to; the commit makes that durable. Finishing the branch drops the
// triggers and either puts the images in place of the rows or only forgets
// them, again in one transaction per schema file.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "oci_xa_store.h"

#include <sqlite3.h>
#include <strings.h>

#include "guard.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include <unistd.h>

namespace ocl {

namespace {

// Test hook: the number of schema files a finish may complete before the
// process ends as if it had crashed (0: never).
std::atomic<int> g_crashAfter{0};

std::string quote(const std::string& name) { return dl_quoted(name, '"'); }

bool internal_table(const char* name) {
  return std::strncmp(name, "sqlite_", 7) == 0 || std::strncmp(name, "ocilite_xa_", 11) == 0;
}

int fail(sqlite3* db, int rc, DlError* err) {
  dl_map_sqlite_error(rc, sqlite3_errmsg(db), err, nullptr);
  return dl_name_key_error(db, sqlite3_errmsg(db), err);
}

int run(sqlite3* db, const std::string& sql, DlError* err) {
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : fail(db, rc, err);
}

// Opens the store's own tables to the statements of c for a scope.
struct StoreAccess {
  BeConn* c;
  explicit StoreAccess(BeConn* conn) : c(conn) { be_xa_store_access(c, true); }
  ~StoreAccess() { be_xa_store_access(c, false); }
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;
};

// A prepared statement that finalizes itself.
struct Q {
  sqlite3_stmt* st = nullptr;
  int rc = SQLITE_OK;
  Q(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
  ~Q() { sqlite3_finalize(st); }
  Q(const Q&) = delete;
  Q& operator=(const Q&) = delete;
  bool ok() const { return rc == SQLITE_OK; }
};

// The temporary schema holds no data of a branch, only the stand-in's own
// work tables (an UPDATE's final rows are worked out in one, dropped
// before the statement ends): recorded, prepare would look for it.
void preupdate(void* ctx, int op, const char* db, const char* table, int64_t oldKey, int64_t newKey) {
  auto* rows = static_cast<XaRows*>(ctx);
  if (!rows->on || internal_table(table) || std::strcmp(db, "temp") == 0) return;
  auto& keys = rows->rows[{db, table}];
  if (op != SQLITE_INSERT) keys.insert(oldKey);
  if (op != SQLITE_DELETE) keys.insert(newKey);
}

std::vector<std::string> schemas(sqlite3* db) {
  std::vector<std::string> out;
  Q q(db, "PRAGMA database_list");
  while (q.ok() && sqlite3_step(q.st) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 1));
    if (name != "temp") out.push_back(name);
  }
  return out;
}

bool has_store(sqlite3* db, const std::string& schema) {
  Q q(db, "SELECT 1 FROM " + quote(schema) + ".sqlite_master WHERE type='table' AND name='ocilite_xa_branch'");
  return q.ok() && sqlite3_step(q.st) == SQLITE_ROW;
}

bool has_column(sqlite3* db, const std::string& schema, const char* column) {
  Q q(db, "SELECT 1 FROM pragma_table_info('ocilite_xa_branch', ?) WHERE name = ?");
  if (!q.ok()) return false;
  sqlite3_bind_text(q.st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(q.st, 2, column, -1, SQLITE_STATIC);
  return sqlite3_step(q.st) == SQLITE_ROW;
}

bool has_owner_column(sqlite3* db, const std::string& schema) { return has_column(db, schema, "owner"); }

std::string sql_text(const std::string& s) {
  std::string q = "'";
  for (char ch : s) {
    if (ch == '\'') q += '\'';
    q += ch;
  }
  return q + "'";
}

// The condition on ocilite_xa_branch rows that who may see, with the
// parameters ?8 (any) and ?9 (the user). A branch recorded before branches
// had owners is the schema's user's.
std::string visible(sqlite3* db, const std::string& schema) {
  const std::string owner = has_owner_column(db, schema) ? "COALESCE(owner, " + sql_text(schema) + ")" : sql_text(schema);
  return "(?8 OR " + owner + " = ?9)";
}

void bind_owner(sqlite3_stmt* st, const XaOwner& who) {
  sqlite3_bind_int(st, 8, who.any ? 1 : 0);
  sqlite3_bind_text(st, 9, who.user.c_str(), -1, SQLITE_TRANSIENT);
}

void bind_xid(sqlite3_stmt* st, int first, const XID& xid) {
  sqlite3_bind_int64(st, first, xid.formatID);
  sqlite3_bind_blob(st, first + 1, xid.data, static_cast<int>(xid.gtrid_length), SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, first + 2, xid.data + xid.gtrid_length, static_cast<int>(xid.bqual_length),
                    SQLITE_TRANSIENT);
}

std::string xid_text(const XID& xid) {
  std::string t = std::to_string(xid.formatID) + ".";
  char hex[3];
  for (long i = 0; i < xid.gtrid_length + xid.bqual_length; ++i) {
    if (i == xid.gtrid_length) t += '.';
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(xid.data[i]));
    t += hex;
  }
  return t;
}

std::string obj_name(const char* kind, int64_t branch, size_t seq) {
  return std::string("ocilite_xa_") + kind + "_" + std::to_string(branch) + "_" + std::to_string(seq);
}

// The rows of one table as the branch left them: the row ids it touched and
// the rows still there (row id first, then the columns).
struct Image {
  std::string schema, table;
  std::vector<int64_t> keys;
  std::vector<std::string> cols;
  std::vector<std::vector<sqlite3_value*>> rows;
  ~Image() {
    for (auto& r : rows)
      for (sqlite3_value* v : r) sqlite3_value_free(v);
  }
};

int read_image(sqlite3* db, Image* img, DlError* err) {
  Q q(db, "SELECT rowid, * FROM " + quote(img->schema) + "." + quote(img->table) + " WHERE rowid = ?");
  if (!q.ok()) return fail(db, q.rc, err);
  int n = sqlite3_column_count(q.st);
  for (int i = 1; i < n; ++i) img->cols.push_back(sqlite3_column_name(q.st, i));
  for (int64_t key : img->keys) {
    sqlite3_reset(q.st);
    sqlite3_bind_int64(q.st, 1, key);
    int rc = sqlite3_step(q.st);
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return fail(db, rc, err);
    // Each copy is the image's as soon as it is made (memory running out
    // midway loses none).
    std::vector<sqlite3_value*>& row = img->rows.emplace_back();
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(sqlite3_value_dup(sqlite3_column_value(q.st, i)));
  }
  return 0;
}

int write_image(sqlite3* db, int64_t branch, size_t seq, const Image& img, DlError* err) {
  const std::string s = quote(img.schema) + ".";
  {
    Q q(db, "INSERT INTO " + s + "ocilite_xa_table(branch, seq, tbl) VALUES (?, ?, ?)");
    sqlite3_bind_int64(q.st, 1, branch);
    sqlite3_bind_int64(q.st, 2, static_cast<int64_t>(seq));
    sqlite3_bind_text(q.st, 3, img.table.c_str(), -1, SQLITE_TRANSIENT);
    if (!q.ok() || sqlite3_step(q.st) != SQLITE_DONE) return fail(db, sqlite3_errcode(db), err);
  }
  {
    Q q(db, "INSERT INTO " + s + "ocilite_xa_key(branch, seq, rid) VALUES (?, ?, ?)");
    if (!q.ok()) return fail(db, q.rc, err);
    for (int64_t key : img.keys) {
      sqlite3_reset(q.st);
      sqlite3_bind_int64(q.st, 1, branch);
      sqlite3_bind_int64(q.st, 2, static_cast<int64_t>(seq));
      sqlite3_bind_int64(q.st, 3, key);
      if (sqlite3_step(q.st) != SQLITE_DONE) return fail(db, sqlite3_errcode(db), err);
    }
  }
  const std::string image = s + quote(obj_name("img", branch, seq));
  std::string create = "CREATE TABLE " + image + "(ocilite_rid";
  std::string marks = "?";
  for (const std::string& c : img.cols) {
    create += ", " + quote(c);
    marks += ", ?";
  }
  if (int rc = run(db, create + ")", err)) return rc;
  Q ins(db, "INSERT INTO " + image + " VALUES (" + marks + ")");
  if (!ins.ok()) return fail(db, ins.rc, err);
  for (const auto& row : img.rows) {
    sqlite3_reset(ins.st);
    for (size_t i = 0; i < row.size(); ++i) sqlite3_bind_value(ins.st, static_cast<int>(i + 1), row[i]);
    if (sqlite3_step(ins.st) != SQLITE_DONE) return fail(db, sqlite3_errcode(db), err);
  }
  return 0;
}

// The tables of a schema whose foreign keys name the table (its children),
// or that the table's foreign keys name (its parents).
std::vector<std::string> fk_related(sqlite3* db, const std::string& schema, const std::string& table, bool children) {
  std::vector<std::string> out;
  const std::string s = quote(schema);
  Q q(db, children ? "SELECT DISTINCT m.name FROM " + s + ".sqlite_master m, pragma_foreign_key_list(m.name, ?1) f "
                     "WHERE m.type = 'table' AND f.\"table\" = ?2 COLLATE NOCASE"
                   : "SELECT DISTINCT \"table\" FROM pragma_foreign_key_list(?2, ?1)");
  if (!q.ok()) return out;
  sqlite3_bind_text(q.st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(q.st, 2, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(q.st) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0));
    if (name && !internal_table(name)) out.emplace_back(name);
  }
  return out;
}

// Refuses, until the branch is finished, every write to the tables it
// changed, and the writes that could break a foreign key its images rely on
// at commit: updates and deletes of their parents (a parent row its new
// children name must stay), inserts and updates of their children (no row
// may come to name a parent row it changed or deleted).
int lock_tables(sqlite3* db, int64_t branch, const std::string& schema, const std::vector<Image*>& imgs,
                const std::string& lockMsg, DlError* err) {
  const std::string s = quote(schema) + ".";
  size_t n = 0;
  auto lock = [&](const std::string& table, std::initializer_list<const char*> events) {
    ++n;
    for (const char* ev : events) {
      std::string trig = s + quote(obj_name("lock", branch, n) + "_" + ev);
      std::string sql = "CREATE TRIGGER " + trig + " BEFORE " + ev + " ON " + quote(table) +
                        " BEGIN SELECT RAISE(ABORT, '" + lockMsg + "'); END";
      if (int rc = run(db, sql, err)) return rc;
    }
    return 0;
  };
  for (const Image* img : imgs) {
    if (int rc = lock(img->table, {"INSERT", "UPDATE", "DELETE"})) return rc;
    for (const std::string& parent : fk_related(db, schema, img->table, false))
      if (int rc = lock(parent, {"UPDATE", "DELETE"})) return rc;
    for (const std::string& child : fk_related(db, schema, img->table, true))
      if (int rc = lock(child, {"INSERT", "UPDATE"})) return rc;
  }
  return 0;
}

const char* const kStoreTables =
    "CREATE TABLE IF NOT EXISTS %1$s.ocilite_xa_branch(id INTEGER PRIMARY KEY, fmt INTEGER, gtrid BLOB, "
    "bqual BLOB, owner TEXT);"
    "CREATE TABLE IF NOT EXISTS %1$s.ocilite_xa_table(branch INTEGER, seq INTEGER, tbl TEXT);"
    "CREATE TABLE IF NOT EXISTS %1$s.ocilite_xa_key(branch INTEGER, seq INTEGER, rid INTEGER);";

// The branch's record in one file names every file the branch changed and
// carries a mark of this prepare (token) shared by all of them: SQLite
// commits the files one after the other, and a prepare cut short between
// two leaves records that must not pass for a prepared branch.
int record_schema(sqlite3* db, const std::string& schema, const std::vector<Image*>& imgs, const XID& xid,
                  const std::string& owner, const std::string& token, const std::string& files, int64_t* id,
                  DlError* err) {
  const std::string s = quote(schema);
  char sql[1024];
  std::snprintf(sql, sizeof sql, kStoreTables, s.c_str());
  if (int rc = run(db, sql, err)) return rc;
  // A store an earlier version made has no owners yet.
  for (const char* column : {"owner", "token", "files"})
    if (!has_column(db, schema, column))
      if (int rc = run(db, "ALTER TABLE " + s + ".ocilite_xa_branch ADD COLUMN " + column + " TEXT", err)) return rc;
  int64_t branch;
  {
    Q q(db, "INSERT INTO " + s + ".ocilite_xa_branch(fmt, gtrid, bqual, owner, token, files) VALUES (?, ?, ?, ?, ?, ?)");
    if (!q.ok()) return fail(db, q.rc, err);
    bind_xid(q.st, 1, xid);
    sqlite3_bind_text(q.st, 4, owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q.st, 5, token.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q.st, 6, files.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q.st) != SQLITE_DONE) return fail(db, sqlite3_errcode(db), err);
    branch = sqlite3_last_insert_rowid(db);
    *id = branch;
  }
  const std::string msg = "ORA-01591: lock held by in-doubt distributed transaction " + xid_text(xid);
  for (size_t i = 0; i < imgs.size(); ++i)
    if (int rc = write_image(db, branch, i + 1, *imgs[i], err)) return rc;
  return lock_tables(db, branch, schema, imgs, msg, err);
}

std::string new_token() {
  std::random_device rd;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d.%08x%08x%08x", static_cast<int>(getpid()), rd(), rd(), rd());
  return buf;
}

// Tries the commit of the branches just recorded (schema, branch id).
int try_commit(sqlite3* db, const std::vector<std::pair<std::string, int64_t>>& recorded, DlError* err);

}  // namespace

bool xs_same_xid(const XID& a, const XID& b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length && a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

void xs_track(BeConn* c, XaRows* rows) { be_row_hook(c, guard::Guard<preupdate, 0, 0>::call, rows); }

int xs_begin(BeConn* c, DlError* err) {
  if (int rc = be_begin(c, err)) return rc;
  return run(be_sqlite(c), "SAVEPOINT ocilite_xa", err);
}

int xs_prepare(BeConn* c, XaRows* rows, const XID& xid, const std::string& owner, DlError* err) {
  StoreAccess access(c);
  sqlite3* db = be_sqlite(c);
  rows->on = false;
  std::vector<std::unique_ptr<Image>> imgs;
  int rc = 0;
  // A deferred foreign key the branch left broken would fail its commit:
  // the branch cannot be prepared.
  int pending = 0, high = 0;
  if (sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &high, 0) == SQLITE_OK && pending > 0) {
    dl_set_error(err, 2291, "");
    rc = dl_name_key_error(db, nullptr, err);
  }
  for (auto it = rows->rows.begin(); rc == 0 && it != rows->rows.end(); ++it) {
    auto img = std::make_unique<Image>();
    img->schema = it->first.first;
    img->table = it->first.second;
    img->keys.assign(it->second.begin(), it->second.end());
    if ((rc = read_image(db, img.get(), err)) != 0) break;
    imgs.push_back(std::move(img));
  }
  if (rc == 0) rc = run(db, "ROLLBACK TO ocilite_xa", err);
  std::map<std::string, std::vector<Image*>> bySchema;
  for (auto& img : imgs) bySchema[img->schema].push_back(img.get());
  std::vector<std::pair<std::string, int64_t>> recorded;
  std::string files;
  for (const auto& [schema, ignored] : bySchema) files += (files.empty() ? "" : ",") + schema;
  const std::string token = new_token();
  for (auto it = bySchema.begin(); rc == 0 && it != bySchema.end(); ++it) {
    int64_t id = 0;
    rc = record_schema(db, it->first, it->second, xid, owner, token, files, &id, err);
    if (rc == 0) recorded.emplace_back(it->first, id);
  }
  // A prepared branch must commit: what its commit will do is done now,
  // on the rows it will meet (its tables stay locked until then), and
  // taken back; a branch whose rows could not go in is not prepared.
  if (rc == 0) rc = try_commit(db, recorded, err);
  rows->rows.clear();
  if (rc == 0) rc = run(db, "COMMIT", err);
  if (rc != 0) {
    DlError ignored;
    be_rollback(c, &ignored);
  }
  return rc;
}

namespace {

// The tables of one recorded branch in a schema, parents before children
// by the foreign keys among them (a cycle keeps the rest in record order).
struct Applied {
  int64_t seq;
  std::string table;
};

std::vector<Applied> parents_first(sqlite3* db, const std::string& schema, std::vector<Applied> tables) {
  std::vector<Applied> out;
  while (!tables.empty()) {
    size_t pick = 0;
    for (size_t i = 0; i < tables.size(); ++i) {
      bool waits = false;
      for (const std::string& parent : fk_related(db, schema, tables[i].table, false))
        for (size_t j = 0; j < tables.size() && !waits; ++j)
          waits = j != i && strcasecmp(tables[j].table.c_str(), parent.c_str()) == 0;
      if (!waits) {
        pick = i;
        break;
      }
    }
    out.push_back(tables[pick]);
    tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return out;
}

// Puts a branch's images in place, exactly as the branch left its rows:
// the rows it deleted go (children first), the rows it kept are updated in
// place, so that no foreign-key action of a delete touches their children,
// and the rows it inserted come (parents first). Foreign keys are checked
// at the commit, against the branch's final state.
int apply_branch(sqlite3* db, const std::string& schema, int64_t branch, const std::vector<Applied>& order,
                 DlError* err) {
  const std::string s = quote(schema) + ".";
  auto image = [&](const Applied& a) { return s + quote(obj_name("img", branch, static_cast<size_t>(a.seq))); };
  auto keys = [&](const Applied& a) {
    return "SELECT rid FROM " + s + "ocilite_xa_key WHERE branch = " + std::to_string(branch) +
           " AND seq = " + std::to_string(a.seq);
  };
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (int rc = run(db, "DELETE FROM " + s + quote(it->table) + " WHERE rowid IN (" + keys(*it) +
                             ") AND rowid NOT IN (SELECT ocilite_rid FROM " + image(*it) + ")",
                     err))
      return rc;
  for (const Applied& a : order) {
    std::string cols, vals;
    {
      Q q(db, "SELECT * FROM " + image(a));
      if (!q.ok()) return fail(db, q.rc, err);
      for (int i = 1; i < sqlite3_column_count(q.st); ++i) {
        cols += std::string(i > 1 ? ", " : "") + quote(sqlite3_column_name(q.st, i));
        vals += std::string(i > 1 ? ", " : "") + "i." + quote(sqlite3_column_name(q.st, i));
      }
    }
    const std::string target = s + quote(a.table);
    // Kept rows may take one another's unique keys (a key moved from row
    // to row, two values swapped): written one by one they could meet a
    // key another still holds, so they go in as a whole.
    if (!cols.empty())
      if (int rc = be_apply_final_rows(db, schema, a.table, image(a), "ocilite_rid", err)) return rc;
    if (int rc = run(db, "INSERT INTO " + target + "(rowid" + (cols.empty() ? "" : ", " + cols) + ") SELECT i.ocilite_rid" +
                             (vals.empty() ? "" : ", " + vals) + " FROM " + image(a) +
                             " i WHERE i.ocilite_rid NOT IN (SELECT rowid FROM " + target + ")",
                     err))
      return rc;
  }
  return 0;
}

// The tables of a recorded branch in a schema, in record order.
std::vector<Applied> branch_tables(sqlite3* db, const std::string& schema, int64_t branch) {
  std::vector<Applied> tables;
  Q q(db, "SELECT seq, tbl FROM " + quote(schema) + ".ocilite_xa_table WHERE branch = ? ORDER BY seq");
  sqlite3_bind_int64(q.st, 1, branch);
  while (q.ok() && sqlite3_step(q.st) == SQLITE_ROW)
    tables.push_back({sqlite3_column_int64(q.st, 0), reinterpret_cast<const char*>(sqlite3_column_text(q.st, 1))});
  return tables;
}

// The commit's work done on the branch's own connection inside its
// transaction, as a finish's connection does it (no trigger, foreign keys
// checked at the end), then taken back.
int try_commit(sqlite3* db, const std::vector<std::pair<std::string, int64_t>>& recorded, DlError* err) {
  if (int rc = run(db, "SAVEPOINT ocilite_xa_try", err)) return rc;
  int rc = 0;
  DlError ignored;
  {
    BeTriggersOff quiet(db);
    rc = run(db, "PRAGMA defer_foreign_keys = ON", err);
    for (size_t i = 0; rc == 0 && i < recorded.size(); ++i) {
      const auto& [schema, branch] = recorded[i];
      rc = apply_branch(db, schema, branch, parents_first(db, schema, branch_tables(db, schema, branch)), err);
    }
    int pending = 0, high = 0;
    if (rc == 0 && sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &high, 0) == SQLITE_OK &&
        pending > 0) {
      dl_set_error(err, 2291, "");
      rc = dl_name_key_error(db, nullptr, err);
    }
    run(db, "PRAGMA defer_foreign_keys = OFF", &ignored);
  }
  run(db, "ROLLBACK TO ocilite_xa_try", &ignored);
  run(db, "RELEASE ocilite_xa_try", &ignored);
  return rc;
}

// Finishes the branches with the XID recorded in one schema; *found is set
// when there was one.
// With a token, the branches of that prepare instead (whatever their XID).
int finish_schema(sqlite3* db, const std::string& schema, const XID& xid, bool commit, const XaOwner& who,
                  bool* found, DlError* err, const std::string* token = nullptr) {
  const std::string s = quote(schema) + ".";
  std::vector<int64_t> branches;
  {
    Q q(db, token ? "SELECT id FROM " + s + "ocilite_xa_branch WHERE token = ?1"
                  : "SELECT id FROM " + s + "ocilite_xa_branch WHERE fmt = ?1 AND gtrid = ?2 AND bqual = ?3 AND " +
                        visible(db, schema));
    if (!q.ok()) return fail(db, q.rc, err);
    if (token) {
      sqlite3_bind_text(q.st, 1, token->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      bind_xid(q.st, 1, xid);
      bind_owner(q.st, who);
    }
    while (sqlite3_step(q.st) == SQLITE_ROW) branches.push_back(sqlite3_column_int64(q.st, 0));
  }
  for (int64_t branch : branches) {
    *found = true;
    const std::vector<Applied> tables = branch_tables(db, schema, branch);
    std::vector<std::string> locks;
    {
      Q q(db, "SELECT name FROM " + s + "sqlite_master WHERE type = 'trigger' AND name GLOB ?");
      const std::string pattern = "ocilite_xa_lock_" + std::to_string(branch) + "_*";
      sqlite3_bind_text(q.st, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
      while (q.ok() && sqlite3_step(q.st) == SQLITE_ROW)
        locks.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
    }
    for (const std::string& name : locks)
      if (int rc = run(db, "DROP TRIGGER IF EXISTS " + s + quote(name), err)) return rc;
    if (commit)
      if (int rc = apply_branch(db, schema, branch, parents_first(db, schema, tables), err)) return rc;
    for (const Applied& a : tables)
      if (int rc = run(db, "DROP TABLE IF EXISTS " + s + quote(obj_name("img", branch, static_cast<size_t>(a.seq))), err))
        return rc;
    const std::string id = std::to_string(branch);
    for (const char* t : {"ocilite_xa_key", "ocilite_xa_table"})
      if (int rc = run(db, "DELETE FROM " + s + t + " WHERE branch = " + id, err)) return rc;
    if (int rc = run(db, "DELETE FROM " + s + "ocilite_xa_branch WHERE id = " + id, err)) return rc;
  }
  return 0;
}

bool has_xid(sqlite3* db, const std::string& schema, const XID& xid, const XaOwner& who) {
  if (!has_store(db, schema)) return false;
  Q q(db, "SELECT 1 FROM " + quote(schema) + ".ocilite_xa_branch WHERE fmt = ?1 AND gtrid = ?2 AND bqual = ?3 AND " +
              visible(db, schema));
  if (!q.ok()) return false;
  bind_xid(q.st, 1, xid);
  bind_owner(q.st, who);
  return sqlite3_step(q.st) == SQLITE_ROW;
}

// A finish that cannot be done now but may be later: another session holds
// the schema's write lock, or a foreign key would not hold at the end.
bool transient(int code, int sqliteCode) {
  return code == 54 || (sqliteCode & 0xff) == SQLITE_BUSY || (sqliteCode & 0xff) == SQLITE_LOCKED ||
         sqliteCode == SQLITE_CONSTRAINT_FOREIGNKEY;
}

// Calls fn(schema) for every schema of the database, attaching in turn those
// beyond SQLite's limit that c has not attached (c has no transaction open);
// stops at the first non-zero answer.
template <class F>
int each_schema(BeConn* c, DlError* err, F&& fn) {
  for (const std::string& schema : schemas(be_sqlite(c)))
    if (int rc = fn(schema)) return rc;
  for (const std::string& schema : be_unattached(c)) {
    if (int rc = be_attach(c, schema, err)) return rc;
    if (int rc = fn(schema)) return rc;
  }
  return 0;
}

// The prepares recorded in the database: per token, the files its records
// name and the files that hold one.
struct Prepared {
  std::set<std::string> files, in;
  bool finishing = false;  // a finish began: the files gone are finished
  bool whole() const {
    for (const std::string& f : files)
      if (!in.count(f)) return false;
    return true;
  }
};

int gather(BeConn* c, std::map<std::string, Prepared>* out, DlError* err) {
  sqlite3* db = be_sqlite(c);
  return each_schema(c, err, [&](const std::string& schema) {
    if (!has_store(db, schema) || !has_column(db, schema, "token")) return 0;
    const char* finishing = has_column(db, schema, "finishing") ? "finishing" : "NULL";
    Q q(db, std::string("SELECT token, files, ") + finishing + " FROM " + quote(schema) +
                ".ocilite_xa_branch WHERE token IS NOT NULL");
    if (!q.ok()) return fail(db, q.rc, err);
    while (sqlite3_step(q.st) == SQLITE_ROW) {
      Prepared& p = (*out)[reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0))];
      p.finishing = p.finishing || sqlite3_column_int(q.st, 2) != 0;
      if (const unsigned char* f = sqlite3_column_text(q.st, 1)) {
        const std::vector<std::string> named = dl_split_list(reinterpret_cast<const char*>(f));
        p.files = std::set<std::string>(named.begin(), named.end());
      }
      p.in.insert(schema);
    }
    return 0;
  });
}

// Whether the file holds a record of the prepare, read under its write
// lock: a prepare still committing holds that lock until every file of it
// is written, so a record missing then is missing for good. 1 held, 0 not,
// -1 when the lock could not be had (nothing may be concluded). The first
// statement of the transaction writes, so that it waits for the lock
// rather than failing on a snapshot older than a prepare's commit.
int holds_token(BeConn* c, const std::string& schema, const std::string& token) {
  sqlite3* db = be_sqlite(c);
  DlError ignored;
  if (be_attach(c, schema, &ignored) || sqlite3_db_filename(db, schema.c_str()) == nullptr) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0;; ++tries) {
    int rc = 0;
    if (!has_store(db, schema)) {
      char sql[1024];
      std::snprintf(sql, sizeof sql, kStoreTables, quote(schema).c_str());
      rc = run(db, sql, &ignored);
    }
    int held = -1;
    if (rc == 0 && run(db, "BEGIN", &ignored) == 0 &&
        run(db, "UPDATE " + quote(schema) + ".ocilite_xa_branch SET id = id WHERE 0", &ignored) == 0) {
      held = 0;
      if (has_column(db, schema, "token")) {
        Q q(db, "SELECT 1 FROM " + quote(schema) + ".ocilite_xa_branch WHERE token = ?");
        sqlite3_bind_text(q.st, 1, token.c_str(), -1, SQLITE_TRANSIENT);
        if (!q.ok()) held = -1;
        else held = sqlite3_step(q.st) == SQLITE_ROW ? 1 : 0;
      }
    }
    be_rollback(c, &ignored);
    if (held >= 0 || !be_lock_wait(start, -1, tries)) return held;
  }
}

// The prepares whose every file holds its record (*whole); the others, cut
// short by a crash, are rolled back in the files that hold a part.
int settle(BeConn* c, std::set<std::string>* whole, DlError* err) {
  std::map<std::string, Prepared> all;
  if (int rc = gather(c, &all, err)) return rc;
  sqlite3* db = be_sqlite(c);
  for (auto& [token, p] : all) {
    bool unknown = false;
    for (const std::string& f : p.files) {
      if (p.in.count(f)) continue;
      const int held = holds_token(c, f, token);
      if (held > 0) p.in.insert(f);
      unknown = unknown || held < 0;
    }
    if (p.whole() || p.finishing) {
      whole->insert(token);
      continue;
    }
    // Neither listed nor taken back: the next scan decides.
    if (unknown) continue;
    for (const std::string& schema : p.in) {
      if (int rc = be_attach(c, schema, err)) return rc;
      int r = run(db, "BEGIN", err);
      if (r == 0) r = run(db, "UPDATE " + quote(schema) + ".ocilite_xa_branch SET id = id WHERE 0", err);
      bool here = false;
      if (r == 0) r = finish_schema(db, schema, XID{}, false, XaOwner{}, &here, err, &token);
      if (r == 0) r = run(db, "COMMIT", err);
      if (r != 0) {
        DlError ignored;
        be_rollback(c, &ignored);
        return r;
      }
    }
  }
  return 0;
}

// Whether a recorded branch's row counts: one recorded before prepares had
// tokens, or one of a whole prepare.
bool counts(sqlite3_stmt* st, int col, const std::set<std::string>& whole) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return !t || whole.count(reinterpret_cast<const char*>(t));
}

}  // namespace

// Each schema file is finished in a transaction of its own, which writes
// that file alone: a session writing another schema of the database does
// not hold the finish up. SQLite's WAL mode makes a transaction over
// attached files atomic per file only, so a crash part-way leaves the
// record in the files not finished yet: the branch is still listed by
// xa_recover, and finishing it again completes the rest.
//
// The images are the branch's own final rows, so they go in as they are:
// the connection (one of the finish's own) runs no trigger of the schemas,
// whose work the branch recorded already, and no foreign-key trigger of the
// session, and SQLite checks its keys deferred, at each file's commit.
int xs_finish(BeConn* c, const XID& xid, bool commit, const XaOwner& who, DlError* err) {
  StoreAccess access(c);
  sqlite3* db = be_sqlite(c);
  BeTriggersOff quiet(db);
  // A prepare cut short is no branch: its parts go before anything is
  // finished.
  std::set<std::string> whole;
  if (int rc = settle(c, &whole, err)) return rc;
  // Every file's record says first that the finish began: once one file
  // is finished (its record gone), the others' records are no prepare cut
  // short, and the next finish completes them.
  if (int rc = each_schema(c, err, [&](const std::string& schema) {
        if (!has_xid(db, schema, xid, who)) return 0;
        int r = run(db, "BEGIN", err);
        if (r == 0) r = run(db, "UPDATE " + quote(schema) + ".ocilite_xa_branch SET id = id WHERE 0", err);
        if (r == 0 && !has_column(db, schema, "finishing"))
          r = run(db, "ALTER TABLE " + quote(schema) + ".ocilite_xa_branch ADD COLUMN finishing INTEGER", err);
        if (r == 0) {
          Q q(db, "UPDATE " + quote(schema) + ".ocilite_xa_branch SET finishing = 1 WHERE fmt = ?1 AND gtrid = ?2 "
                  "AND bqual = ?3 AND " + visible(db, schema));
          if (!q.ok()) {
            r = fail(db, q.rc, err);
          } else {
            bind_xid(q.st, 1, xid);
            bind_owner(q.st, who);
            if (sqlite3_step(q.st) != SQLITE_DONE) r = fail(db, sqlite3_errcode(db), err);
          }
        }
        if (r == 0) r = run(db, "COMMIT", err);
        const int sqliteCode = sqlite3_extended_errcode(db);
        if (r != 0) {
          DlError ignored;
          be_rollback(c, &ignored);
          return transient(r, sqliteCode) ? kXsNotNow : r;
        }
        return 0;
      }))
    return rc;
  bool found = false;
  int rc = each_schema(c, err, [&](const std::string& schema) {
    if (!has_xid(db, schema, xid, who)) return 0;
    // The first statement writes, so that the transaction waits for the
    // file's write lock rather than failing on a stale snapshot.
    int r = run(db, "BEGIN", err);
    if (r == 0) r = run(db, "PRAGMA defer_foreign_keys = ON", err);
    if (r == 0) r = run(db, "UPDATE " + quote(schema) + ".ocilite_xa_branch SET id = id WHERE 0", err);
    bool here = false;
    if (r == 0) r = finish_schema(db, schema, xid, commit, who, &here, err);
    if (r == 0 && here) r = run(db, "COMMIT", err);
    const int sqliteCode = sqlite3_extended_errcode(db);
    if (r != 0 || !here) {
      DlError ignored;
      be_rollback(c, &ignored);
    }
    if (r != 0) return transient(r, sqliteCode) ? kXsNotNow : r;
    if (here) {
      found = true;
      if (int left = g_crashAfter.load(); left > 0) {
        if (left == 1) raise(SIGKILL);
        g_crashAfter.store(left - 1);
      }
    }
    return 0;
  });
  if (rc != 0) return rc;
  return found ? 0 : -1;
}

void xs_test_crash_after(int files) { g_crashAfter.store(files); }

int xs_recover(BeConn* c, std::vector<XID>* out, const XaOwner& who, DlError* err) {
  StoreAccess access(c);
  sqlite3* db = be_sqlite(c);
  out->clear();
  std::set<std::string> whole;
  if (int rc = settle(c, &whole, err)) return rc;
  return each_schema(c, err, [&](const std::string& schema) {
    if (!has_store(db, schema)) return 0;
    const std::string token = has_column(db, schema, "token") ? "token" : "NULL";
    Q q(db, "SELECT fmt, gtrid, bqual, " + token + " FROM " + quote(schema) + ".ocilite_xa_branch WHERE " +
                visible(db, schema) + " ORDER BY id");
    if (!q.ok()) return fail(db, q.rc, err);
    bind_owner(q.st, who);
    while (sqlite3_step(q.st) == SQLITE_ROW) {
      // A prepare finished by another process since the settling is
      // listed by the next scan.
      if (!counts(q.st, 3, whole)) continue;
      XID x{};
      x.formatID = sqlite3_column_int64(q.st, 0);
      x.gtrid_length = sqlite3_column_bytes(q.st, 1);
      x.bqual_length = sqlite3_column_bytes(q.st, 2);
      if (x.gtrid_length + x.bqual_length > XIDDATASIZE) continue;
      if (x.gtrid_length) std::memcpy(x.data, sqlite3_column_blob(q.st, 1), static_cast<size_t>(x.gtrid_length));
      if (x.bqual_length)
        std::memcpy(x.data + x.gtrid_length, sqlite3_column_blob(q.st, 2), static_cast<size_t>(x.bqual_length));
      bool seen = false;
      for (const XID& y : *out) seen = seen || xs_same_xid(y, x);
      if (!seen) out->push_back(x);
    }
    return 0;
  });
}

bool xs_recorded(BeConn* c, const XID& xid, const XaOwner& who) {
  std::vector<XID> all;
  DlError ignored;
  xs_recover(c, &all, who, &ignored);
  for (const XID& y : all)
    if (xs_same_xid(y, xid)) return true;
  return false;
}

}  // namespace ocl
