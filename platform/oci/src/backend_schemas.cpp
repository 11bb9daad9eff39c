// Other users' schemas as a session sees them. At logon a session attaches
// only the schemas a key joins to its own; another user's schema is
// attached under the user's name when a statement, a dictionary view or a
// key first needs it, at most SQLite's limit of attached schemas. At the
// limit the oldest attached schema that no running statement, open
// transaction or key holds is detached to make room: key-joined schemas
// stay attached. Here: the schema record (the database's synonyms and
// cross-schema keys, kept beside the catalog so that a logon need not read
// every schema), attaching and detaching, letting go of a dropped user's
// schema, and what the session derives from the schemas (the keys'
// triggers, the synonyms' views) again after DDL.
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "backend.h"
#include "backend_int.h"
#include "guard.h"
#include "tx_store.h"

namespace ocl {

using namespace store;

// ---- The schema record: what a logon reads of the other schemas ----------------
//
// Every session needs the database's synonyms and which schemas' keys
// reference which, and these live in every user's schema. So that a logon
// need not read every schema, they are kept in a small file beside the
// catalog, stamped with the DDL counter they were read under. A session that
// finds the stamp behind the counter (DDL since, or no file yet) reads them
// from the schemas once more and writes them back for the others.

namespace {

constexpr const char* kSchemaRecordFile = "ocilite_reach.db";
constexpr int kSchemaRecordFormat = 1;

// The session's connection to the record, opened when first needed (read
// and write, but read-only for a read-only session); null when it cannot be.
// Waits on the file are a session's other waits: bounded by the lock
// timeout, and a break (the login timeout) ends them.
sqlite3* open_schema_record(BeConn* c) {
  if (c->record_db) return c->record_db.get();
  const std::string path = join(c->dir, kSchemaRecordFile);
  if (!c->read_only && create_private(path) != 0) return nullptr;
  sqlite3* db = nullptr;
  const std::string name = c->as_is ? as_is_uri(path) : path;
  if (sqlite3_open_v2(name.c_str(), &db,
                      (c->read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                          SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_handler(db, guard::Guard<busy_cb, 0, 0>::call, c);
  // Never synced: whatever a crash of the system leaves of the file is
  // found stale (its rows' version is not the one the stamp file names) or
  // damaged, and read again from the schemas.
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  c->record_db.reset(db);
  return db;
}

// The record's rows and the version they are as db holds them (inside a
// transaction of the caller's); false when it holds none of this format.
bool read_record_rows(sqlite3* db, int64_t* at, DlSchemaRecord* out) {
  auto rows = [&](const char* sql, auto&& fn) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return false;
    guard::StmtOwner st(raw);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) fn(raw);
    return rc == SQLITE_DONE;
  };
  auto text = [](sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  int format = 0;
  *at = -1;
  const bool ok =
      rows("PRAGMA user_version", [&](sqlite3_stmt* st) { format = sqlite3_column_int(st, 0); }) &&
      format == kSchemaRecordFormat &&
      rows("SELECT V FROM STAMP", [&](sqlite3_stmt* st) { *at = sqlite3_column_int64(st, 0); }) &&
      rows("SELECT OWNER, NAME, TABLE_OWNER, TABLE_NAME FROM SYN ORDER BY SEQ",
           [&](sqlite3_stmt* st) { out->synonyms.push_back({text(st, 0), text(st, 1), text(st, 2), text(st, 3)}); }) &&
      rows("SELECT CHILD, PARENT FROM LINK ORDER BY rowid",
           [&](sqlite3_stmt* st) { out->links.emplace_back(text(st, 0), text(st, 1)); });
  if (!ok) *out = DlSchemaRecord{};
  return ok;
}

bool same_record(const DlSchemaRecord& a, const DlSchemaRecord& b) {
  auto same = [](const DlSynonym& x, const DlSynonym& y) {
    return x.owner == y.owner && x.name == y.name && x.table_owner == y.table_owner && x.table == y.table;
  };
  return a.links == b.links && std::equal(a.synonyms.begin(), a.synonyms.end(), b.synonyms.begin(), b.synonyms.end(), same);
}

// The record as of stamp, when the stamp file says the record is good for
// that one and the file holds the rows it names; false otherwise (without
// opening the file when the stamp is another).
bool read_schema_record(BeConn* c, uint64_t stamp, DlSchemaRecord* out) {
  if (!c->ddl.word || !c->ddl.record_for(stamp)) return false;
  const uint64_t version = c->ddl.record_version();
  sqlite3* db = open_schema_record(c);
  if (!db) return false;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  int64_t at = -1;
  const bool ok = read_record_rows(db, &at, out) && at == static_cast<int64_t>(version);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) *out = DlSchemaRecord{};
  c->record_rows = ok ? at : -1;
  return ok;
}

// Makes the record the one for stamp, unless it is for a later one: rows
// the file already holds are only named good for stamp (in the stamp
// file, which costs no write), other rows are written under stamp as their
// version. known is the version of the rows the session's record last
// mirrored (-1: none). Called with the record byte held exclusive. The
// version of the file's rows r now mirrors, or -1. Nothing written (a
// directory this session may not write) costs the next logon a read of
// every schema, nothing else.
int64_t write_schema_record(BeConn* c, uint64_t stamp, const DlSchemaRecord& r, int64_t known) {
  if (c->read_only || !c->ddl.word) return -1;
  if (c->ddl.record_for(stamp) || c->ddl.record_later(stamp)) return -1;  // as good, or a later one
  // The rows the session last read or wrote are still the file's, and say
  // the same: no need to read them again. Rows are written under the stamp
  // they are for, and never twice under one, so the version tells.
  if (known >= 0 && static_cast<int64_t>(c->ddl.record_version()) == known && same_record(c->record, r)) {
    c->ddl.set_record(stamp, static_cast<uint64_t>(known));
    return known;
  }
  sqlite3* d = open_schema_record(c);
  if (!d) return -1;
  auto run = [&](const char* sql) { return sqlite3_exec(d, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  if (!run("BEGIN IMMEDIATE")) return -1;
  int64_t at = -1;
  DlSchemaRecord held;
  if (read_record_rows(d, &at, &held) && at >= 0 && same_record(held, r)) {
    run("COMMIT");
    c->ddl.set_record(stamp, static_cast<uint64_t>(at));
    return at;
  }
  auto bound = [&](const char* sql, std::initializer_list<const std::string*> args) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(d, sql, -1, &raw, nullptr) != SQLITE_OK) return false;
    guard::StmtOwner st(raw);
    int i = 0;
    for (const std::string* a : args) sqlite3_bind_text(raw, ++i, a->c_str(), static_cast<int>(a->size()), SQLITE_STATIC);
    return sqlite3_step(raw) == SQLITE_DONE;
  };
  bool ok = run(
      "CREATE TABLE IF NOT EXISTS STAMP(V INTEGER);"
      "CREATE TABLE IF NOT EXISTS SYN(SEQ INTEGER PRIMARY KEY, OWNER TEXT, NAME TEXT, TABLE_OWNER TEXT, TABLE_NAME TEXT);"
      "CREATE TABLE IF NOT EXISTS LINK(CHILD TEXT, PARENT TEXT);"
      "DELETE FROM STAMP; DELETE FROM SYN; DELETE FROM LINK");
  for (const DlSynonym& y : r.synonyms)
    ok = ok && bound("INSERT INTO SYN(OWNER, NAME, TABLE_OWNER, TABLE_NAME) VALUES (?, ?, ?, ?)",
                     {&y.owner, &y.name, &y.table_owner, &y.table});
  for (const auto& l : r.links) ok = ok && bound("INSERT INTO LINK VALUES (?, ?)", {&l.first, &l.second});
  const std::string v = std::to_string(stamp);
  ok = ok && bound("INSERT INTO STAMP VALUES (CAST(? AS INTEGER))", {&v});
  char pragma[48];
  std::snprintf(pragma, sizeof pragma, "PRAGMA user_version = %d", kSchemaRecordFormat);
  ok = ok && run(pragma);
  if (ok && run("COMMIT")) {
    c->ddl.set_record(stamp, stamp);
    return static_cast<int64_t>(stamp);
  }
  const int rc = sqlite3_errcode(d) & 0xff;
  run("ROLLBACK");
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    // Damaged: made anew by the next write.
    c->record_db.reset();
    const std::string path = join(c->dir, kSchemaRecordFile);
    std::remove((path + "-journal").c_str());
    std::remove(path.c_str());
  }
  return -1;
}

}  // namespace

namespace store {

bool listed(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace store

namespace {

// Users made since the catalog was last read join the unattached ones.
void reload_users(BeConn* c) {
  std::vector<BeUser> users;
  DlError ignored;
  if (be_user_list(c->dir, &users, &ignored)) return;
  for (const BeUser& u : users)
    if (u.name != c->main_name && !listed(c->attached, u.name) && !listed(c->unattached, u.name))
      c->unattached.push_back(u.name);
}

// Notes the identity of an attached schema's file, as its user's.
void note_attached_id(BeConn* c, const std::string& schema) {
  struct stat st{};
  if (stat(join(c->dir, schema + ".db").c_str(), &st) == 0) c->attached_ids[schema] = {st.st_dev, st.st_ino};
}

}  // namespace

namespace store {

// Whether schema is another user's the session has not attached: one known
// since the logon, or a user made since (the catalog is read again for a
// name not known, so that a user made by another session is found).
bool unattached_user(BeConn* c, const std::string& schema) {
  if (schema.empty() || schema == c->main_name || listed(c->attached, schema)) return false;
  if (sqlite3_db_filename(c->db, schema.c_str()) != nullptr) {
    // Attached by a statement's own function (a public synonym's or a
    // key's DDL writing the schema that holds it): attached from now on.
    c->unattached.erase(std::remove(c->unattached.begin(), c->unattached.end(), schema), c->unattached.end());
    c->attached.push_back(schema);
    note_attached_id(c, schema);
    return false;
  }
  if (!listed(c->unattached, schema)) reload_users(c);
  if (!listed(c->unattached, schema)) return false;
  // Only a user's existing file: no name a statement gives makes one.
  return file_exists(join(c->dir, schema + ".db"));
}

}  // namespace store

namespace {

bool older_than_now(const struct timespec& t) {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return t.tv_sec < now.tv_sec || (t.tv_sec == now.tv_sec && t.tv_nsec < now.tv_nsec);
}

// The check of be_check_commits, for the session's schemas and one more
// about to be attached. Once the transaction has read, its snapshot stands:
// only the schema it attaches is looked at (its commit looks at the files
// it wrote, be_commit).
int check_commits(BeConn* c, const std::string* more, DlError* err) {
  uint64_t* pending = c->ddl.pending();
  if (pending && __atomic_load_n(pending, __ATOMIC_ACQUIRE) == 0) return 0;
  const bool reading = sqlite3_txn_state(c->db, nullptr) != SQLITE_TXN_NONE;
  if (reading && !more) return 0;
  std::vector<std::string> schemas;
  if (!reading) {
    schemas = c->attached;
    schemas.push_back(c->main_name);
  }
  if (more) schemas.push_back(*more);
  if (pending) return tx_complete_for(c->dir, schemas, pending, nullptr, err);
  // Without the mapped count (a session that may not write the stamp
  // file), the directory's status: a marker made or removed changes its
  // time. Kept only once the clock has moved past that time, so that a
  // marker made within the same tick is not missed.
  struct stat now{};
  if (stat(join(c->dir, "ocilite_tx").c_str(), &now) != 0) return 0;
  const struct stat& was = c->tx_seen;
  if (now.st_ino == was.st_ino && now.st_dev == was.st_dev && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == was.st_mtim.tv_nsec && now.st_ctim.tv_sec == was.st_ctim.tv_sec &&
      now.st_ctim.tv_nsec == was.st_ctim.tv_nsec)
    return 0;
  bool clean = false;
  const int r = tx_complete_for(c->dir, schemas, nullptr, &clean, err);
  if (r == 0 && clean && older_than_now(now.st_mtim) && older_than_now(now.st_ctim)) c->tx_seen = now;
  return r;
}

// Attaches another user's schema file (not beyond SQLite's limit); 0 or the
// error.
int attach_one(BeConn* c, const std::string& schema, DlError* err) {
  // A session open since before another process was cut short in a commit
  // over several files reads none of them before that commit is whole.
  if (int r = check_commits(c, &schema, err)) return r;
  dl_note_schema_open();
  char* attach = sqlite3_mprintf("ATTACH DATABASE %Q AS \"%w\"", schema_file(c, schema).c_str(), schema.c_str());
  if (!attach) return dl_set_error(err, 4030);
  const int rc = sqlite3_exec(c->db, attach, nullptr, nullptr, nullptr);
  sqlite3_free(attach);
  if (rc != SQLITE_OK) {
    if (c->as_is)
      if (int r = wal_companions_problem(join(c->dir, schema + ".db"), err)) return r;
    return conn_err(c, rc, err);
  }
  if (!c->read_only) keep_wal_files(c->db, schema);
  c->unattached.erase(std::remove(c->unattached.begin(), c->unattached.end(), schema), c->unattached.end());
  c->attached.push_back(schema);
  // The file stays open while attached, so no other file can take its
  // identity meanwhile.
  note_attached_id(c, schema);
  return 0;
}

// Lets go of the attached schemas whose user has been dropped since they
// were attached (their file removed, or another user's of the same name in
// its place): no statement reads or writes the old file any more, and the
// old user's grants, synonyms and keys go with it. A schema an open
// transaction holds cannot be detached until it ends; it is refused to
// every statement meanwhile.
void forget_dropped(BeConn* c) {
  for (size_t i = 0; i < c->attached.size();) {
    const std::string schema = c->attached[i];
    const auto id = c->attached_ids.find(schema);
    if (id == c->attached_ids.end() || same_file(join(c->dir, schema + ".db"), id->second.first, id->second.second)) {
      ++i;
      continue;
    }
    c->grant_readers.erase(schema);
    char* detach = sqlite3_mprintf("DETACH DATABASE \"%w\"", schema.c_str());
    const bool detached = detach && sqlite3_exec(c->db, detach, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_free(detach);
    if (!detached) {
      c->gone.insert(schema);
      ++i;
      continue;
    }
    c->gone.erase(schema);
    c->attached_ids.erase(id);
    c->attached.erase(c->attached.begin() + static_cast<long>(i));
    c->unattached.push_back(schema);
  }
}

// Attaches the schemas the keys of the session's schemas join it to, and
// those theirs join in turn: a row the session writes is checked against (or carries
// its delete rule to) every schema a key joins it to. Within SQLite's limit.
void attach_linked(BeConn* c) {
  const size_t limit = static_cast<size_t>(sqlite3_limit(c->db, SQLITE_LIMIT_ATTACHED, -1));
  for (bool more = true; more && c->attached.size() < limit;) {
    more = false;
    for (const auto& [child, parent] : c->record.links) {
      const bool has_child = child == c->main_name || listed(c->attached, child);
      const bool has_parent = parent == c->main_name || listed(c->attached, parent);
      if (has_child == has_parent) continue;
      const std::string& other = has_child ? parent : child;
      if (c->attached.size() >= limit || !unattached_user(c, other)) continue;
      DlError ignored;
      if (attach_one(c, other, &ignored) == 0) more = true;
    }
  }
}

// Runs fn inside one read transaction of the session's connection when
// none is open: each of its many queries would otherwise take and let go
// of the schemas' locks on its own. False when that transaction could not
// be ended (what fn made in it is gone with it).
template <class Fn>
bool in_one_read(BeConn* c, Fn fn) {
  const bool own = sqlite3_get_autocommit(c->db) != 0 &&
                   sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  fn();
  if (!own || sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// Makes the schemas the keys need attached, the keys' triggers and the
// synonyms' views as the record stands; session (may be null) gets the
// synonym map.
void remake(BeConn* c, DlSession* session) {
  attach_linked(c);
  const bool outside = sqlite3_get_autocommit(c->db) != 0;
  c->keyed_tables = -1;
  int keyed = -1;
  const bool kept = in_one_read(c, [&] { dl_refresh_synonyms(c->db, c->main_name, session, &c->record, &keyed); });
  c->keyed_tables = keyed;
  // Made inside the session's transaction (or lost with a read that could
  // not end): made again once no transaction is open.
  c->derived_in_transaction = !outside || !kept;
}

}  // namespace

namespace store {

// Remakes what the session derives from the other schemas: the record
// (read again only when DDL has been done since it was), the schemas its
// keys need, the keys' triggers and the synonyms' views.
void derive(BeConn* c) {
  // The counter as the caller read it before this refresh; without a
  // mapped counter nothing tells whether the file is current.
  const bool stamped = c->ddl.word != nullptr;
  DlSchemaRecord record;
  if (!stamped || !read_schema_record(c, c->ddl_seen, &record)) {
    // Written only when no DDL is under way anywhere, from before the
    // schemas are read until the record is: every change begun before
    // then is done (or was cut short with the counter already stepped past
    // the stamp), so the record never says less than the schemas.
    const bool writer = stamped && !c->ddl_open && !c->read_only && c->lock_fd >= 0 &&
                        lock_byte(c->lock_fd, F_WRLCK, kRecordByte);
    std::vector<std::string> users;
    const bool listed_users = current_users(c->dir, &users);
    in_one_read(c, [&] { dl_schema_record(c->db, &record, listed_users ? &users : nullptr); });
    const int64_t known = c->record_rows;
    c->record_rows = -1;
    if (writer) {
      c->record_rows = write_schema_record(c, c->ddl_seen, record, known);
      lock_byte(c->lock_fd, F_UNLCK, kRecordByte);
    }
  }
  c->record = std::move(record);
  remake(c, c->session);
}

}  // namespace store

namespace {
bool same_stamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}  // namespace

void be_refresh_synonyms(BeConn* c) {
  // The counter as of this refresh, read first: DDL done meanwhile is
  // still noticed.
  if (c->ddl.word) c->ddl_seen = c->ddl.load();
  // A user's drop steps the counter too.
  forget_dropped(c);
  derive(c);
  if (c->session) ++c->session->ddl_epoch;
  if (!c->ddl.word) stat(c->stamp.c_str(), &c->seen);
}

namespace {
std::atomic<bool> g_ddl_crash{false};  // the next DDL dies before its counter step
}  // namespace

void be_test_ddl_crash(bool on) { g_ddl_crash.store(on); }

int be_ddl_begin(BeConn* c, DlError* err) {
  if (c->ddl_open || !c->ddl.word || c->lock_fd < 0 || c->read_only) return 0;
  if (!hold_record_shared(c->lock_fd)) return dl_set_error(err, 54);
  c->ddl_open = true;
  // Before the change: a process that dies once the change is committed
  // leaves the record behind the counter (read again from the schemas),
  // never stamped current without the change.
  c->ddl_from = c->ddl.step();
  return 0;
}

void be_ddl_end(BeConn* c) {
  if (!c->ddl_open) return;
  lock_byte(c->lock_fd, F_UNLCK, kRecordByte);
  c->ddl_open = false;
}

namespace {

// Whether the session's DDL just done, a table of its own made without
// keys or dropped, leaves what the session derives from the schemas as it
// was: no other DDL came since the last refresh (from the one before the
// DDL's first step to after its second), no table of the attached schemas
// has keys (none can gain or lose a trigger, nor find a parent the new
// table would be), no key joins the schema to another, and no synonym is
// named as the table or stands for it. Reading the schemas again for these
// cost as much as the DDL itself.
bool derived_unchanged(const BeConn* c, const std::string& table, uint64_t before_second) {
  if (c->ddl_from != c->ddl_seen || before_second != c->ddl_from + 1) return false;
  if (c->keyed_tables != 0 || c->derived_in_transaction || !c->gone.empty() || c->record_rows < 0) return false;
  for (const auto& [child, parent] : c->record.links)
    if (child == c->main_name || parent == c->main_name) return false;
  for (const DlSynonym& y : c->record.synonyms)
    if (y.name == table || y.table == table) return false;
  return true;
}

}  // namespace

void be_note_ddl(BeConn* c, const std::string* plain_table) {
  if (g_ddl_crash.load(std::memory_order_relaxed) && g_ddl_crash.exchange(false)) raise(SIGKILL);
  if (c->ddl.word) {
    const bool ours = c->ddl_open;
    // Again once done: sessions that looked between the first step and
    // the change's commit look again.
    const uint64_t before = c->ddl.step();
    be_ddl_end(c);
    if (ours && plain_table && derived_unchanged(c, *plain_table, before)) {
      c->ddl_seen = before + 1;
      // The record stands as it was: named good for the new value, which
      // writes nothing, so that other sessions need not read the schemas.
      const int64_t known = c->record_rows;
      c->record_rows = -1;
      if (!c->read_only && c->lock_fd >= 0 && lock_byte(c->lock_fd, F_WRLCK, kRecordByte)) {
        c->record_rows = write_schema_record(c, c->ddl_seen, c->record, known);
        lock_byte(c->lock_fd, F_UNLCK, kRecordByte);
      }
      if (c->session) ++c->session->ddl_epoch;
      return;
    }
    be_refresh_synonyms(c);
    return;
  }
  // A new content (and time) for every DDL, so that every session notices.
  static std::atomic<unsigned> n{0};
  char buf[64];
  const int len = std::snprintf(buf, sizeof buf, "%ld %u %lld\n", static_cast<long>(getpid()), ++n,
                                static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  if (const int fd = open(c->stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFile); fd >= 0) {
    // A short write still changes the stamp's time, which sessions follow.
    [[maybe_unused]] const ssize_t n = write(fd, buf, static_cast<size_t>(len));
    close(fd);
  }
  be_refresh_synonyms(c);
}

int be_check_commits(BeConn* c, DlError* err) { return check_commits(c, nullptr, err); }

void be_check_ddl(BeConn* c) {
  if (!c->gone.empty() && sqlite3_get_autocommit(c->db)) {
    // The transaction that held a dropped user's schema has ended.
    forget_dropped(c);
    remake(c, nullptr);
  }
  if (c->derived_in_transaction && sqlite3_get_autocommit(c->db)) remake(c, nullptr);
  if (c->ddl.word) {
    if (c->ddl.load() != c->ddl_seen) be_refresh_synonyms(c);
    return;
  }
  struct stat now{};
  if (stat(c->stamp.c_str(), &now) == 0 && !same_stamp(now, c->seen)) be_refresh_synonyms(c);
}

namespace {

// Attaches a schema a statement names, detaching the oldest attached one
// that no statement running and no open transaction holds, that no key
// joins to the session's schemas and that the statement does not name (in
// sql, or among named: {schema, object} as its translation found them),
// when the limit is reached.
int attach_on_demand(BeConn* c, const std::string& schema, const std::string& sql, DlError* err,
                     const std::vector<std::pair<std::string, std::string>>* named = nullptr) {
  const size_t limit = static_cast<size_t>(sqlite3_limit(c->db, SQLITE_LIMIT_ATTACHED, -1));
  if (c->attached.size() >= limit) {
    bool freed = false;
    for (size_t i = 0; i < c->attached.size() && !freed; ++i) {
      const std::string victim = c->attached[i];
      if (sql.find("\"" + victim + "\".") != std::string::npos) continue;
      if (named && std::any_of(named->begin(), named->end(), [&](const auto& n) { return n.first == victim; }))
        continue;
      // A schema a key joins to the session's own or to another attached
      // one stays: detached, its key's checks would be skipped unseen.
      if (std::any_of(c->record.links.begin(), c->record.links.end(), [&](const auto& l) {
            const std::string& other = l.first == victim ? l.second : l.second == victim ? l.first : victim;
            return other != victim && (other == c->main_name || listed(c->attached, other));
          }))
        continue;
      char* detach = sqlite3_mprintf("DETACH DATABASE \"%w\"", victim.c_str());
      freed = sqlite3_exec(c->db, detach, nullptr, nullptr, nullptr) == SQLITE_OK;
      sqlite3_free(detach);
      if (freed) {
        c->attached_ids.erase(victim);
        c->attached.erase(c->attached.begin() + static_cast<long>(i));
        c->unattached.push_back(victim);
      }
    }
    if (!freed) {
      std::snprintf(err->message, sizeof err->message,
                    "unimplemented feature: schema %s cannot be reached while %zu other schemas are in use "
                    "(the embedded database's limit)",
                    schema.c_str(), limit);
      err->code = 3001;
      return err->code;
    }
  }
  if (int r = attach_one(c, schema, err)) return r;
  // The keys the schema takes part in, and the synonyms' views (one of a
  // detached schema's table would fail the connection's ALTER TABLE), as
  // they now stand; nothing is read again from the other schemas. The
  // session's synonym map stays as it is: a translation under way may be
  // holding one of its entries, and an attach changes none.
  remake(c, nullptr);
  return 0;
}

}  // namespace

namespace store {

// Attaches, before a user's statement is prepared, the other users' schemas
// it names that the session has not attached: its translation found every
// object the statement names, by its owner's name or through a synonym
// (whose target's schema is among them). Without them SQLite would refuse
// the statement as naming a table that does not exist. 0 or the error
// (ORA-03001 when every attached schema is held).
int attach_named(BeConn* c, const sqlguard::Names& user, const std::string& sql, DlError* err) {
  if (!user.objects) return 0;
  for (const auto& [schema, object] : *user.objects) {
    if (schema == "main" || schema == "temp" || !unattached_user(c, schema)) continue;
    if (int r = attach_on_demand(c, schema, sql, err, user.objects)) return r;
  }
  return 0;
}

}  // namespace store

std::vector<std::string> be_unattached(BeConn* c) {
  reload_users(c);  // users made since
  std::vector<std::string> out;
  for (const std::string& u : c->unattached)
    if (file_exists(join(c->dir, u + ".db"))) out.push_back(u);
  return out;
}

int be_attach_named(BeConn* c, const sqlguard::Names& user, const std::string& sql, DlError* err) {
  return attach_named(c, user, sql, err);
}

int be_attach(BeConn* c, const std::string& schema, DlError* err) {
  if (!unattached_user(c, schema)) return 0;
  return attach_on_demand(c, schema, "", err);
}

}  // namespace ocl
