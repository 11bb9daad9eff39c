// SQLite storage of the OCI stand-in: the per-session connection and its
// statements. A session opens its own schema, <USER>.db in the database
// directory, as the main database (also named by the user's name);
// backend_users.cpp keeps the directories, users and logons, and
// backend_schemas.cpp the other users' schemas a session attaches.
// For clearing a distributed branch's row tracking on a parked connection.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <climits>
#include <exception>
#include <new>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "backend.h"
#include "backend_cell.h"
#include "backend_int.h"
#include "guard.h"
#include "sql_guard.h"
#include "ocilite.h"
#include "privileges.h"
#include "tx_store.h"

namespace ocl {

using namespace store;

// ---- Connections -------------------------------------------------------------

namespace {

void row_hook(void* ctx, sqlite3*, int op, const char* db, const char* table, sqlite3_int64 oldKey,
              sqlite3_int64 newKey) {
  auto* c = static_cast<BeConn*>(ctx);
  try {
    tx_note(&c->tx_rows, db, table, op, oldKey, newKey);
  } catch (const std::bad_alloc&) {
    c->tx_rows.lost = true;
  }
  if (c->row_fn) c->row_fn(c->row_ctx, op, db, table, oldKey, newKey);
}

}  // namespace

namespace store {

int busy_cb(void* ctx, int count) {
  auto* c = static_cast<BeConn*>(ctx);
  if (c->brk && c->brk(c->brk_ctx)) {
    c->broke = true;
    return 0;
  }
  if (c->no_wait) return 0;
  // Short sleeps first so that a lock held for a moment costs little.
  int slept_ms = count < 10 ? count : 10 + (count - 10) * 10;
  if (slept_ms >= lock_timeout_ms()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 10));
  return 1;
}

// The XA branch store's tables, images and locks are the stand-in's own:
// no statement of a user may read, write, make or drop them.
}  // namespace store

namespace {

bool xa_store_name(const char* n) { return n && strncasecmp(n, "ocilite_xa_", 11) == 0; }

bool xa_store_refused(void* ctx, int action, const char* a1, const char* a2) {
  switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_ALTER_TABLE:
      if (!xa_store_name(a1) && !xa_store_name(a2)) return false;
      // Making a table, trigger or index of such a name is refused alike
      // whether the store exists or not.
      if (action != SQLITE_CREATE_TABLE && action != SQLITE_CREATE_TRIGGER && action != SQLITE_CREATE_INDEX)
        static_cast<BeConn*>(ctx)->xa_store_named = true;
      return true;
    default:
      return false;
  }
}

int xa_store_guard(void* ctx, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
  auto* c = static_cast<BeConn*>(ctx);
  if (!c->gone.empty() && a3 && c->gone.count(a3)) {
    // A dropped user's schema that an open transaction still holds.
    c->gone_named = true;
    return SQLITE_DENY;
  }
  if (c->xa_store) return SQLITE_OK;
  if (xa_store_refused(ctx, action, a1, a2)) return SQLITE_DENY;
  // Then what a user's statement is allowed.
  return sqlguard::authorize(static_cast<BeConn*>(ctx)->db, action, a1, a2, a3, a4);
}

int progress_cb(void* ctx) {
  auto* c = static_cast<BeConn*>(ctx);
  if (c->undoing) return 0;
  if (c->test_break || (c->brk && c->brk(c->brk_ctx))) {
    c->broke = true;
    return 1;
  }
  return 0;
}

}  // namespace

namespace store {

int conn_err(BeConn* c, int rc, DlError* err) {
  int xrc = dl_sqlite_errcode(c->db);
  // The guard refused what the statement's translation did not name.
  const bool denied = (rc & 0xff) == SQLITE_AUTH || std::strcmp(sqlite3_errmsg(c->db), "not authorized") == 0;
  if (const int ora = sqlguard::take_refusal(); ora && (denied || ((rc & 0xff) == SQLITE_ERROR && (ora == 900 || ora == 933))))
    return dl_set_error(err, ora);
  if (c->gone_named) {
    c->gone_named = false;
    if (denied) return dl_set_error(err, 942);
  }
  // A refusal met while SQLite prepared the statement again.
  if (denied && !c->xa_store_named) return dl_set_error(err, 1031);
  if (c->xa_store_named) {
    c->xa_store_named = false;
    if ((rc & 0xff) == SQLITE_AUTH) return dl_set_error(err, 942);
  }
  if ((rc & 0xff) == SQLITE_INTERRUPT || ((rc & 0xff) == SQLITE_BUSY && c->broke)) {
    c->broke = false;
    return dl_set_error(err, 1013);
  }
  if ((rc & 0xff) == SQLITE_BUSY && (xrc & 0xff) == SQLITE_BUSY) {
    if (xrc == SQLITE_BUSY_SNAPSHOT) return dl_set_error(err, 8177);
    return dl_set_error(err, 54);
  }
  dl_map_sqlite_error(xrc, sqlite3_errmsg(c->db), err, c->session);
  return dl_name_key_error(c->db, sqlite3_errmsg(c->db), err);
}

}  // namespace store

namespace {

void close_conn(BeConn* c) {
  for (auto& k : c->kept) sqlite3_finalize(k.second);
  sqlite3_close_v2(c->db);
  delete c;
}

// Takes the session's share of its user's lock (waiting, up to the lock
// timeout, for a drop of the user under way); 0 or the error. Without a
// stamp file to lock (a read-only session of a database it may not
// write), the session goes without.
int lock_user(BeConn* c, DlError* err) {
  if (c->user_locked) return 0;
  if (c->lock_fd < 0) c->lock_fd = open_stamp(c->dir, !c->read_only);
  if (c->lock_fd < 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0; !lock_byte(c->lock_fd, F_RDLCK, user_lock_byte(c->main_name)); ++tries) {
    if (errno != EAGAIN && errno != EACCES) return 0;
    if ((c->brk && c->brk(c->brk_ctx)) || !be_lock_wait(start, -1, tries)) return dl_set_error(err, 54);
  }
  c->user_locked = true;
  return 0;
}

void unlock_user(BeConn* c) {
  if (!c->user_locked) return;
  lock_byte(c->lock_fd, F_UNLCK, user_lock_byte(c->main_name));
  c->user_locked = false;
}

// Connections of ended sessions, kept open a while. SQLite removes a
// schema's WAL and shared-memory files when the schema's last connection in
// the process closes, and the next logon makes and sizes them anew; opening
// a connection, registering the function library and deriving the synonyms
// and cross-schema keys costs a logon more again. A parked connection keeps
// the files, and serves the next logon of its user when nothing it was made
// from has changed since (see reusable()). The oldest is closed when more
// are parked; one per schema file is enough.
class Parking {
 public:
  ~Parking() {
    g_kept_closed = true;
    forget_if_inherited();
    for (BeConn* c : parked_) close_conn(c);
  }
  void park(BeConn* c) {
    BeConn* closing = nullptr;
    bool parked = true;
    {
      std::lock_guard<std::mutex> g(mu_);
      forget_if_inherited();
      for (auto it = parked_.begin(); it != parked_.end(); ++it)
        if ((*it)->dir == c->dir && (*it)->main_name == c->main_name) {
          closing = *it;
          parked_.erase(it);
          break;
        }
      if (!closing && parked_.size() >= kMax) {
        closing = parked_.front();
        parked_.erase(parked_.begin());
      }
      try {
        parked_.push_back(c);
      } catch (const std::bad_alloc&) {
        parked = false;  // no room to keep it: it is closed instead
      }
    }
    // Outside the lock: a close may write a checkpoint.
    if (closing) close_conn(closing);
    if (!parked) close_conn(c);
  }
  // The parked connection of user in dir, taken out; NULL when none.
  BeConn* take(const std::string& dir, const std::string& user) {
    std::lock_guard<std::mutex> g(mu_);
    forget_if_inherited();
    for (auto it = parked_.begin(); it != parked_.end(); ++it)
      if ((*it)->dir == dir && (*it)->main_name == user) {
        BeConn* c = *it;
        parked_.erase(it);
        return c;
      }
    return nullptr;
  }

 private:
  // Connections parked by the parent of a forked process are the parent's:
  // the child neither uses nor closes them.
  void forget_if_inherited() {
    const pid_t now = getpid();
    if (pid_ == now) return;
    pid_ = now;
    for (BeConn* c : parked_) keep_inherited(c);
    parked_.clear();
  }
  static constexpr size_t kMax = 4;
  std::mutex mu_;
  pid_t pid_ = getpid();
  std::vector<BeConn*> parked_;
};

Parking& parking() {
  static Parking p;
  return p;
}

}  // namespace

namespace store {

// A session that may only read another account's database maps the
// owner's shared-memory index read-only. When its read begins while the
// owner writes that index's header, and the owner is done before SQLite
// looks at the write lock, SQLite takes the torn header for one left by a
// crash and answers SQLITE_READONLY_RECOVERY, which the next try does not
// meet. An owner that did die leaves it for good: then the answer stands.
bool header_caught_mid_write(sqlite3* db, int* tries) {
  constexpr int kTries = 20;
  if (sqlite3_extended_errcode(db) != SQLITE_READONLY_RECOVERY || *tries >= kTries) return false;
  if (++*tries > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The name a connection opens or attaches a user's schema file by: its
// path, or for a read-only session a URI that opens it read-only. Never as
// it is on disk (immutable), even where this OS user may not write the
// directory: such a reader would miss the commits in the owner's WAL, stay
// with the pages it first read, and take a page the owner's checkpoint is
// writing for a damaged one. SQLite reads the owner's WAL through its
// shared-memory file, opened read-only (wal_companions_problem).
std::string schema_file(const BeConn* c, const std::string& schema) {
  const std::string path = join(c->dir, schema + ".db");
  if (!c->read_only) return path;
  std::string uri = as_is_uri(path);
  return uri.substr(0, uri.size() - std::strlen("&immutable=1"));
}

bool same_file(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace store

namespace {

// A parked connection may serve a logon when the catalog is the one it was
// opened under, its schema file is the same file, and the other users'
// schemas it has attached are still users' schemas, their files there.
bool reusable(const BeConn* c, uint64_t generation, const std::vector<BeUser>& users, bool read_only) {
  if (c->generation == 0 || c->generation != generation || c->read_only != read_only) return false;
  if (!same_file(join(c->dir, c->main_name + ".db"), c->dev, c->ino)) return false;
  for (const std::string& a : c->attached)
    if (std::none_of(users.begin(), users.end(), [&](const BeUser& u) { return u.name == a; }) ||
        !file_exists(join(c->dir, a + ".db")))
      return false;
  return true;
}

// Statements of the connection beyond its kept ones: one of them would
// outlive the session that made it.
bool only_kept_statements(BeConn* c) {
  size_t n = 0;
  for (sqlite3_stmt* st = sqlite3_next_stmt(c->db, nullptr); st; st = sqlite3_next_stmt(c->db, st)) ++n;
  return n == c->kept.size();
}

}  // namespace

int be_open(const std::string& dir, const std::string& user_in, DlSession* session,
            BeBreakFn brk, void* brk_ctx, BeConn** out, DlError* err,
            const std::vector<BeUser>* known_users, bool read_only) {
  *out = nullptr;
  std::string user = upper(user_in);
  // A commit over several schema files that a process left part-way is
  // completed before anything of the database is read.
  if (!read_only) tx_recover(dir);
  std::vector<BeUser> read_users;
  if (!known_users) {
    if (int rc = be_user_list(dir, &read_users, err)) return rc;
    known_users = &read_users;
  }
  const std::vector<BeUser>& users = *known_users;
  // Only the catalog just read by the logon tells whether a parked
  // connection is still what a fresh one would be.
  const uint64_t generation = known_users != &read_users ? catalog_generation(dir) : 0;
  if (generation != 0) {
    if (BeConn* parked = g_kept_closed ? nullptr : parking().take(dir, user)) try {
      parked->brk = brk;
      parked->brk_ctx = brk_ctx;
      if (int r = lock_user(parked, err)) {
        close_conn(parked);
        return r;
      }
      // Checked under the lock: a drop of the user done meanwhile removed
      // the file the connection has open.
      if (reusable(parked, generation, users, read_only)) {
        parked->brk = brk;
        parked->brk_ctx = brk_ctx;
        parked->broke = false;
        parked->no_wait = false;
        session->user = user;
        session->synonyms = std::move(parked->synonyms);
        parked->synonyms.clear();
        parked->session = session;
        // DDL done while it was parked is caught up with now.
        be_check_ddl(parked);
        *out = parked;
        return 0;
      }
      close_conn(parked);
    } catch (...) {
      // Taken out of the parking and not handed on: closed.
      close_conn(parked);
      throw;
    }
  }
  auto c = std::make_unique<BeConn>();
  // Memory running out on the way closes the database opened so far.
  struct CloseOnThrow {
    BeConn* c;
    int before = std::uncaught_exceptions();
    ~CloseOnThrow() {
      if (c && c->db && std::uncaught_exceptions() > before) sqlite3_close_v2(c->db);
    }
  } closer{c.get()};
  c->brk = brk;
  c->brk_ctx = brk_ctx;
  c->main_name = user;
  c->dir = dir;
  c->read_only = read_only;
  c->as_is = read_only && faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0;
  std::string path = join(dir, user + ".db");
  if (int r = lock_user(c.get(), err)) return r;
  if (!read_only && !file_exists(path)) {
    // No schema file under the lock: the user was dropped since the logon
    // read the catalog, or a drop was cut short before the catalog changed
    // and left the files set aside, which are the user's still.
    std::vector<BeUser> now;
    DlError ignored;
    if (be_user_list(dir, &now, &ignored) == 0 &&
        std::none_of(now.begin(), now.end(), [&](const BeUser& u) { return u.name == user; }))
      return dl_set_error(err, 1017);
    const std::string aside = set_aside_path(dir, user);
    for (const char* suffix : {"", "-wal"}) std::rename((aside + suffix).c_str(), (path + suffix).c_str());
  }
  if (!read_only) create_private(path);  // a failure shows at the open
  dl_note_schema_open();
  // The OCI layer runs one call at a time on a session's connection (its call
  // lock), so SQLite's own per-call mutex is not needed. A read-only session
  // names its files as URIs (attached ones too).
  int rc = sqlite3_open_v2(schema_file(c.get(), user).c_str(), &c->db,
                           (read_only ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                               SQLITE_OPEN_NOMUTEX,
                           tx_vfs());
  if (rc != SQLITE_OK) {
    int r = sqlite_err(c->db, rc, err);
    sqlite3_close_v2(c->db);
    return r;
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_handler(c->db, guard::Guard<busy_cb, 0, 0>::call, c.get());
  sqlite3_preupdate_hook(c->db, guard::Guard<row_hook, 0, 0>::call, c.get());
  sqlite3_set_authorizer(c->db, guard::Guard<xa_store_guard, SQLITE_DENY, SQLITE_DENY>::call, c.get());
  sqlguard::harden(c->db);
  sqlite3_progress_handler(c->db, 1000, guard::Guard<progress_cb, 0, 0>::call, c.get());
  // The own schema answers to the user's name as well as to "main".
  sqlite3_db_config(c->db, SQLITE_DBCONFIG_MAINDBNAME, c->main_name.c_str());
  auto fail = [&](int r) {
    sqlite3_close_v2(c->db);
    return r;
  };
  // SQLite's own page cache size: a larger one costs a first scan time and
  // every session memory, and the operating system caches the file anyway.
  // A read-only file keeps the journal mode its owner gave it.
  if (int r = exec(c->db, read_only ? "PRAGMA foreign_keys=ON"
                                    : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                      "PRAGMA foreign_keys=ON",
                   err))
    return fail(r);
  if (!read_only) keep_wal_files(c->db, c->main_name);
  c->stamp = join(dir, "ocilite_ddl.stamp");
  c->ddl.map(c->stamp);
  for (const auto& u : users)
    if (u.name != user) c->unattached.push_back(u.name);
  session->user = user;
  c->session = session;
  rc = dl_register(c->db, &c->session);
  if (rc != SQLITE_OK) return fail(sqlite_err(c->db, rc, err));
  // The DDL stamp as of this refresh (read first, so that DDL done meanwhile
  // is still noticed): the session's first statement need not refresh again.
  if (c->ddl.word)
    c->ddl_seen = c->ddl.load();
  else if (struct stat now{}; stat(c->stamp.c_str(), &now) == 0)
    c->seen = now;
  derive(c.get());
  // A read-only session completes what a commit cut short left of its
  // schemas before it reads them, or reads nothing (markers of any age:
  // the count read later covers only those made from now on).
  if (read_only) {
    std::vector<std::string> schemas = c->attached;
    schemas.push_back(c->main_name);
    if (int r = tx_complete_for(dir, schemas, c->ddl.pending(), nullptr, err)) {
      for (auto& k : c->kept) sqlite3_finalize(k.second);
      c->kept.clear();
      return fail(r);
    }
  }
  if (struct stat st{}; generation != 0 && stat(path.c_str(), &st) == 0) {
    c->generation = generation;
    c->dev = st.st_dev;
    c->ino = st.st_ino;
  }
  closer.c = nullptr;
  *out = c.release();
  return 0;
}

void be_close(BeConn* c) {
  if (!c) return;
  be_values_close(c);
  // A connection left in a transaction (never: sessions roll back first)
  // would keep its locks while parked.
  if (sqlite3_get_autocommit(c->db) == 0) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Nothing of the ended session is called any more: no break, no row
  // tracking of a distributed branch.
  c->row_fn = nullptr;
  c->row_ctx = nullptr;
  c->brk = nullptr;
  c->brk_ctx = nullptr;
  try {
    if (c->session && only_kept_statements(c))
      c->synonyms = c->session->synonyms;
    else
      c->generation = 0;
  } catch (const std::bad_alloc&) {
    c->generation = 0;  // parked without its synonyms: never reused
  }
  c->session = nullptr;
  // A parked connection is no session of its user: a drop goes ahead.
  unlock_user(c);
  // A parked connection holds no more memory than it must: its page cache
  // is given back (the next session reads through the system's cache).
  sqlite3_db_release_memory(c->db);
  if (g_kept_closed)
    close_conn(c);
  else
    parking().park(c);
}

int be_exec(BeConn* c, const char* sql, DlError* err) {
  c->broke = false;
  int rc = sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : conn_err(c, rc, err);
}

int be_exec_kept(BeConn* c, const char* sql, DlError* err) {
  c->broke = false;
  auto it = c->kept.find(std::string_view(sql));
  if (it == c->kept.end()) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
    guard::StmtOwner fresh(raw);
    if (rc != SQLITE_OK) return conn_err(c, rc, err);
    it = c->kept.emplace(sql, fresh.get()).first;
    fresh.release();
  }
  sqlite3_stmt* st = it->second;
  int rc = sqlite3_step(st);
  int r = rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : conn_err(c, rc, err);
  sqlite3_reset(st);
  return r;
}

bool be_in_transaction(BeConn* c) { return sqlite3_get_autocommit(c->db) == 0; }

bool be_reading(BeConn* c) {
  for (sqlite3_stmt* st = sqlite3_next_stmt(c->db, nullptr); st; st = sqlite3_next_stmt(c->db, st))
    if (sqlite3_stmt_busy(st)) return true;
  return false;
}

bool be_lock_wait(std::chrono::steady_clock::time_point start, int wait_ms, int tries) {
  if (wait_ms < 0) wait_ms = lock_timeout_ms();
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (waited >= wait_ms) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : 10));
  return true;
}

namespace {
void stop_reading(BeStmt* s);
int now_reading(BeStmt* s, DlError* err);
int hold_reading(BeConn* c, DlError* err);
int held_step(BeStmt* s, DlError* err);
}  // namespace

// A transaction's start and end are kept prepared too: in autocommit every
// DML statement begins and commits one, and compiling the two texts cost a
// third of an inserted row.
int be_begin(BeConn* c, DlError* err) {
  if (sqlite3_get_autocommit(c->db) == 0) return 0;
  if (int r = be_check_commits(c, err)) return r;
  c->tx_rows.clear();
  return be_exec_kept(c, "BEGIN", err);
}

namespace {
std::atomic<int> g_commit_break{0};  // OCILITE_BREAK_*: the next commit's break
std::atomic<bool> g_undo_break{false};  // the next undo meets the break too
}  // namespace

void be_test_commit_break(int when) {
  g_undo_break.store(false);
  g_commit_break.store(when);
}

int be_commit(BeConn* c, DlError* err) {
  if (sqlite3_get_autocommit(c->db) != 0) return 0;
  const int brk = g_commit_break.load(std::memory_order_relaxed) ? g_commit_break.exchange(0) : 0;
  if (brk == OCILITE_BREAK_BEFORE_COMMIT_AND_UNDO) g_undo_break.store(true);
  // Interrupted before its work, COMMIT leaves the transaction open.
  if (brk == OCILITE_BREAK_BEFORE_COMMIT || brk == OCILITE_BREAK_BEFORE_COMMIT_AND_UNDO)
    return dl_set_error(err, 1013);
  TxCommit tx;
  c->xa_store = true;
  // A transaction that read before another process was cut short in a
  // commit over several files, and wrote since a file that commit had not
  // reached, would have its rows written over by the completion.
  if (uint64_t* pending = c->ddl.pending(); pending && __atomic_load_n(pending, __ATOMIC_ACQUIRE) != 0)
    if (int r = tx_check_writes(c->db, c->dir, err)) {
      c->xa_store = false;
      return r;
    }
  const int logged = tx_prepare(c->db, c->dir, &c->tx_rows, &tx, err, c->ddl.pending());
  c->xa_store = false;
  if (logged) return logged;
  int r = be_exec_kept(c, "COMMIT", err);
  if (brk == OCILITE_BREAK_AFTER_COMMIT && r == 0) r = dl_set_error(err, 1013);
  // The kept COMMIT's steps add up across its runs, so the progress handler
  // may run at the end of one whose commit is already done and report a
  // break as an interrupt. An interrupted COMMIT leaves its transaction
  // open; none left means the work is committed, and that is the answer.
  if (r == 1013 && sqlite3_get_autocommit(c->db) != 0) {
    *err = DlError{};
    r = 0;
  }
  if (tx.whole) {
    // Clearing the log waits for no other session: a file another one
    // holds keeps it for the next opening of the database.
    const bool no_wait = c->no_wait;
    c->no_wait = true;
    c->xa_store = true;
    tx_end(c->db, tx, r == 0 && sqlite3_get_autocommit(c->db) != 0);
    c->xa_store = false;
    c->no_wait = no_wait;
  }
  if (sqlite3_get_autocommit(c->db) != 0) c->tx_rows.clear();
  return r;
}

int be_undo_kept(BeConn* c, const char* sql, DlError* err) {
  // The break that made the statement fail is usually still raised while
  // its work is taken back. An interrupted ROLLBACK (or ROLLBACK TO) would
  // leave that work in the open transaction, for the next commit to keep
  // although the statement answered that nothing was done: the undo runs
  // to its end whatever break comes.
  const bool test = g_undo_break.load(std::memory_order_relaxed) && g_undo_break.exchange(false);
  if (test) {
    // The break checked at every step, as one arriving at any moment would be.
    c->test_break = true;
    sqlite3_progress_handler(c->db, 1, guard::Guard<progress_cb, 0, 0>::call, c);
  }
  c->undoing = true;
  const int r = be_exec_kept(c, sql, err);
  c->undoing = false;
  if (test) {
    c->test_break = false;
    sqlite3_progress_handler(c->db, 1000, guard::Guard<progress_cb, 0, 0>::call, c);
  }
  return r;
}

int be_rollback(BeConn* c, DlError* err) {
  if (sqlite3_get_autocommit(c->db) != 0) return 0;
  // A query's rows are those of its start, the session's own changes of
  // that moment among them: the queries part-way through their rows take
  // the rest aside before those changes are taken back. Short of memory
  // for that, they read on live: the rollback itself must not fail.
  DlError ignored;
  be_hold_reading(c, &ignored);
  const int r = be_undo_kept(c, "ROLLBACK", err);
  if (sqlite3_get_autocommit(c->db) != 0) c->tx_rows.clear();
  return r;
}

void be_row_hook(BeConn* c, BeRowFn fn, void* ctx) {
  c->row_fn = fn;
  c->row_ctx = ctx;
}

namespace {

// The tables a query reads, one per schema ("db" -> table), from the
// statement's program: SQLite names no table there, only root pages, which
// the schema's catalog turns into table names.
int read_tables(BeConn* c, const std::string& sql, std::map<std::string, std::string>* out,
                DlError* err) {
  std::map<int, std::string> dbs;  // index -> name
  {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c->db, "PRAGMA database_list", -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    if (rc != SQLITE_OK) return conn_err(c, rc, err);
    while (sqlite3_step(st.get()) == SQLITE_ROW)
      dbs[sqlite3_column_int(st.get(), 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
  }
  std::vector<std::pair<int, int>> roots;  // (db index, root page)
  {
    sqlite3_stmt* raw = nullptr;
    const std::string explain = "EXPLAIN " + sql;
    int rc = sqlite3_prepare_v2(c->db, explain.c_str(), -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    if (rc != SQLITE_OK) return conn_err(c, rc, err);
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      const char* op = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      if (op && std::strcmp(op, "OpenRead") == 0)
        roots.emplace_back(sqlite3_column_int(st.get(), 4), sqlite3_column_int(st.get(), 3));
    }
  }
  for (const auto& [db, root] : roots) {
    auto name = dbs.find(db);
    if (name == dbs.end() || name->second == "temp" || out->count(name->second)) continue;
    char* q = sqlite3_mprintf("SELECT tbl_name FROM \"%w\".sqlite_master WHERE rootpage = %d",
                              name->second.c_str(), root);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c->db, q, -1, &raw, nullptr);
    sqlite3_free(q);
    guard::StmtOwner st(raw);
    if (rc != SQLITE_OK) return conn_err(c, rc, err);
    if (sqlite3_step(st.get()) == SQLITE_ROW) {
      std::string table = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      if (table.rfind("sqlite_", 0) != 0) (*out)[name->second] = table;
    }
  }
  return 0;
}

}  // namespace

int be_lock_for_update(BeConn* c, const std::string& sql, int wait_ms, DlError* err) {
  std::map<std::string, std::string> tables;
  if (int rc = read_tables(c, sql, &tables, err)) return rc;
  const bool fresh = !be_in_transaction(c);
  if (int rc = be_begin(c, err)) return rc;
  if (wait_ms < 0) wait_ms = lock_timeout_ms();
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  // Schema by schema in name order, so that two sessions locking the same
  // schemas cannot each hold one the other waits for. A statement that would
  // write the schema but changes nothing takes its write lock.
  for (const auto& [db, table] : tables) {
    char* lock = sqlite3_mprintf("DELETE FROM \"%w\".\"%w\" WHERE 0", db.c_str(), table.c_str());
    for (int tries = 0;; ++tries) {
      c->no_wait = true;
      int rc = sqlite3_exec(c->db, lock, nullptr, nullptr, nullptr);
      c->no_wait = false;
      if (rc == SQLITE_OK) break;
      const int xrc = sqlite3_extended_errcode(c->db);
      // A snapshot older than the holder's commit stays old inside a
      // transaction that read before; a fresh one takes a new one each try.
      const bool waitable = xrc == SQLITE_BUSY || (xrc == SQLITE_BUSY_SNAPSHOT && fresh);
      if ((rc & 0xff) != SQLITE_BUSY || !waitable) {
        result = conn_err(c, rc, err);
        break;
      }
      if (c->brk && c->brk(c->brk_ctx)) {
        result = dl_set_error(err, 1013);
        break;
      }
      if (!be_lock_wait(start, wait_ms, tries)) {
        result = dl_set_error(err, 54);
        break;
      }
    }
    sqlite3_free(lock);
    if (result) break;
  }
  if (result && fresh) {
    DlError ignored;
    be_rollback(c, &ignored);
  }
  return result;
}

int64_t be_changes(BeConn* c) { return sqlite3_changes64(c->db); }
sqlite3* be_sqlite(BeConn* c) { return c->db; }

void be_xa_store_access(BeConn* c, bool on) { c->xa_store = on; }

// ---- Statements --------------------------------------------------------------

namespace {

// A view whose table or column is gone fails the compile of every
// statement that reads it, with SQLite's words for what is missing, which
// the reader may not even see. Oracle answers that the view has errors and
// names the view: the first view the statement named that no longer
// compiles on its own. `code` when there is none.
int view_with_errors(BeConn* c, const sqlguard::Names& user, DlError* err, int code) {
  if (!user.objects) return code;
  for (const auto& [named_schema, object] : *user.objects) {
    if (named_schema == "temp") continue;
    const std::string& schema = named_schema == "main" ? c->main_name : named_schema;
    if (!sqlite3_db_filename(c->db, schema.c_str())) continue;  // not attached: nothing of it was compiled
    const std::string q = dl_quoted(schema, '"') + "." + dl_quoted(object, '"');
    bool view = false;
    {
      sqlite3_stmt* st = nullptr;
      const std::string kind =
          "SELECT 1 FROM " + dl_quoted(schema, '"') + ".sqlite_master WHERE type = 'view' AND name = " + dl_quoted(object, '\'');
      if (sqlite3_prepare_v2(c->db, kind.c_str(), -1, &st, nullptr) == SQLITE_OK) view = sqlite3_step(st) == SQLITE_ROW;
      sqlite3_finalize(st);
    }
    if (!view) continue;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(c->db, ("SELECT * FROM " + q).c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return dl_set_error(err, 4063, q.c_str());
  }
  return code;
}

}  // namespace

int be_prepare(BeConn* c, const std::string& sql, BeStmt** out, DlError* err, const sqlguard::Names* user) {
  *out = nullptr;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // A user's statement is checked against what its translation named; the
  // refreshing between the tries is the stand-in's own.
  auto prepare = [&] {
    std::optional<sqlguard::UserScope> scope;
    if (user) scope.emplace(c->db, *user, sql);
    return sqlite3_prepare_v3(c->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
  };
  if (user && sqlguard::foreign_verb(sql)) return dl_set_error(err, 1031);
  // Other schemas the statement names, not attached yet, are attached first.
  if (user)
    if (int r = attach_named(c, *user, sql, err)) return r;
  int rc = prepare();
  for (int tries = 0; rc != SQLITE_OK && header_caught_mid_write(c->db, &tries);) rc = prepare();
  if (rc != SQLITE_OK && std::strncmp(sqlite3_errmsg(c->db), "no such table: ", 15) == 0) {
    // Perhaps a synonym another session made since: look again, once.
    be_refresh_synonyms(c);
    rc = prepare();
  }
  if (rc != SQLITE_OK) {
    const int code = conn_err(c, rc, err);
    return user && (code == 942 || code == 904) ? view_with_errors(c, *user, err, code) : code;
  }
  if (!st) return dl_set_error(err, 900);  // nothing but blanks or comments
  while (tail && *tail && (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) ++tail;
  if (tail && *tail) {
    sqlite3_finalize(st);
    return dl_set_error(err, 933);
  }
  guard::StmtOwner owned(st);
  *out = new BeStmt{st, c};
  owned.release();
  return 0;
}

int be_exec_user(BeConn* c, const std::string& sql, const sqlguard::Names& user, DlError* err) {
  // A script is not stepped by be_step: the queries part-way through their
  // rows take the rest aside here (a ROLLBACK TO takes back rows they began
  // with; DDL changes what they read).
  if (!c->reading.empty())
    if (int rc = hold_reading(c, err)) return rc;
  c->broke = false;
  const int rc = sqlguard::run_script(c->db, sql, user);
  return rc == SQLITE_OK ? 0 : conn_err(c, rc, err);
}

int be_hold_reading(BeConn* c, DlError* err) { return c->reading.empty() ? 0 : hold_reading(c, err); }

void be_finalize(BeStmt* s) {
  if (!s) return;
  stop_reading(s);
  sqlite3_finalize(s->st);
  delete s;
}

// A query sees the rows as they were when it began, also after its own
// session writes: before the first step of a statement that writes, every
// query of the connection part-way through its rows takes the rest of them
// aside (the row in hand first) and reads on from there. A query no write
// meets reads live.
int be_step(BeStmt* s, DlError* err) {
  if (s->held) return held_step(s, err);
  s->conn->broke = false;
  const bool first = !s->stepped;
  if (first && !s->conn->reading.empty() && !sqlite3_stmt_readonly(s->st) && hold_reading(s->conn, err))
    return -1;
  s->stepped = true;
  int rc = sqlite3_step(s->st);
  if (rc == SQLITE_ROW) return first ? now_reading(s, err) : 1;
  if (rc == SQLITE_DONE) return 0;
  // Nothing of the statement has run before its read began: run it again.
  for (int tries = 0; first && header_caught_mid_write(s->conn->db, &tries);) {
    sqlite3_reset(s->st);
    rc = sqlite3_step(s->st);
    if (rc == SQLITE_ROW) return now_reading(s, err);
    if (rc == SQLITE_DONE) return 0;
  }
  conn_err(s->conn, rc, err);
  sqlite3_reset(s->st);
  s->stepped = false;
  return -1;
}

void be_reset(BeStmt* s) {
  if (!s->stepped) return;
  sqlite3_reset(s->st);
  s->held.reset();
  stop_reading(s);
  s->stepped = false;
}
int be_column_count(BeStmt* s) { return sqlite3_column_count(s->st); }
int be_param_count(BeStmt* s) { return sqlite3_bind_parameter_count(s->st); }

// A column's value on the fetch path: the value object is read directly
// (one API call to get it, then the cheap value accessors).
namespace {
inline void value_of(sqlite3_value* x, BeValue* v) {
  switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER:
      v->type = BE_INT;
      v->i = sqlite3_value_int64(x);
      break;
    case SQLITE_FLOAT:
      v->type = BE_REAL;
      v->d = sqlite3_value_double(x);
      break;
    case SQLITE_TEXT:
      v->type = BE_TEXT;
      v->p = reinterpret_cast<const char*>(sqlite3_value_text(x));
      v->n = static_cast<size_t>(sqlite3_value_bytes(x));
      break;
    case SQLITE_BLOB:
      v->type = BE_BLOB;
      v->p = static_cast<const char*>(sqlite3_value_blob(x));
      v->n = static_cast<size_t>(sqlite3_value_bytes(x));
      break;
    default:
      v->type = BE_NULL;
      break;
  }
}
}  // namespace

// ---- Rows held for read consistency (see be_step) ----------------------------

namespace {

void stop_reading(BeStmt* s) {
  if (s->reading_at < 0) return;
  std::vector<BeStmt*>& r = s->conn->reading;
  BeStmt* last = r.back();
  r[static_cast<size_t>(s->reading_at)] = last;
  last->reading_at = s->reading_at;
  r.pop_back();
  s->reading_at = -1;
}

// s stepped to its first row: a query is listed for the writes to come.
int now_reading(BeStmt* s, DlError* err) {
  if (s->reading_at >= 0 || !sqlite3_stmt_readonly(s->st)) return 1;
  try {
    s->conn->reading.push_back(s);
  } catch (const std::bad_alloc&) {
    sqlite3_reset(s->st);
    s->stepped = false;
    return dl_set_error(err, 4030), -1;
  }
  s->reading_at = static_cast<int>(s->conn->reading.size() - 1);
  return 1;
}

// Appends the row in hand of s to h; false when memory ran out (h as it was).
bool keep_row(BeStmt* s, BeHeldRows* h) {
  const size_t cells = h->cells.size();
  const size_t bytes = h->bytes.size();
  try {
    for (size_t col = 0; col < h->ncols; ++col) {
      BeValue v;
      value_of(sqlite3_column_value(s->st, static_cast<int>(col)), &v);
      if (v.type == BE_TEXT || v.type == BE_BLOB) {
        v.i = static_cast<int64_t>(h->bytes.size());  // where p will point
        h->bytes.append(v.p ? v.p : "", v.n);
        if (v.type == BE_TEXT) h->bytes.push_back('\0');
      }
      h->cells.push_back(v);
    }
  } catch (const std::bad_alloc&) {
    h->cells.resize(cells);
    h->bytes.resize(bytes);
    return false;
  }
  ++h->rows;
  return true;
}

// Takes the rest of s's rows aside, the row in hand first; 4030 when there
// was no room even for that row (s then reads on live).
int hold_rows(BeStmt* s, DlError* err) {
  std::unique_ptr<BeHeldRows> h;
  try {
    h = std::make_unique<BeHeldRows>();
    h->ncols = static_cast<size_t>(sqlite3_column_count(s->st));
    size_t first = 0;
    for (size_t col = 0; col < h->ncols; ++col) {
      BeValue v;
      value_of(sqlite3_column_value(s->st, static_cast<int>(col)), &v);
      if (v.type == BE_TEXT || v.type == BE_BLOB) first += v.n + 1;
    }
    h->cells.reserve(h->ncols);
    h->bytes.reserve(first);
  } catch (const std::bad_alloc&) {
    return dl_set_error(err, 4030);
  }
  keep_row(s, h.get());  // within the room just made
  for (;;) {
    const int rc = sqlite3_step(s->st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      h->failed = true;
      conn_err(s->conn, rc, &h->err);
      break;
    }
    if (!keep_row(s, h.get())) {
      // The rows kept are read; the cursor then fails.
      h->failed = true;
      dl_set_error(&h->err, 4030);
      break;
    }
  }
  for (BeValue& v : h->cells) {
    if (v.type != BE_TEXT && v.type != BE_BLOB) continue;
    v.p = v.type == BE_TEXT || v.n ? h->bytes.data() + v.i : nullptr;
    v.i = 0;
  }
  sqlite3_reset(s->st);
  s->held = std::move(h);
  return 0;
}

int hold_reading(BeConn* c, DlError* err) {
  while (!c->reading.empty()) {
    BeStmt* o = c->reading.back();
    if (sqlite3_stmt_busy(o->st))
      if (int rc = hold_rows(o, err)) return rc;
    stop_reading(o);
  }
  c->broke = false;
  return 0;
}

int held_step(BeStmt* s, DlError* err) {
  BeHeldRows& h = *s->held;
  if (h.at + 1 < h.rows) {
    ++h.at;
    return 1;
  }
  h.at = h.rows;
  if (!h.failed) return 0;
  // As a live statement's failed step: reset, the error told once.
  *err = h.err;
  s->held.reset();
  s->stepped = false;
  return -1;
}

inline const BeValue* held_row(const BeHeldRows& h) {
  return h.at < h.rows ? h.cells.data() + h.at * h.ncols : nullptr;
}

}  // namespace

sqlite3_stmt* be_sqlite_stmt(BeStmt* s) { return s->st; }
bool be_held(BeStmt* s) { return s->held != nullptr; }

void be_column(BeStmt* s, int col, BeValue* v) {
  if (s->held) {
    const BeValue* row = held_row(*s->held);
    *v = row ? row[col] : BeValue{};
    return;
  }
  value_of(sqlite3_column_value(s->st, col), v);
}

void be_columns(BeStmt* s, int n, BeValue* v) {
  if (s->held) {
    const BeValue* row = held_row(*s->held);
    for (int col = 0; col < n; ++col) v[col] = row ? row[col] : BeValue{};
    return;
  }
  for (int col = 0; col < n; ++col) value_of(sqlite3_column_value(s->st, col), v + col);
}

// An open value of a row. Its connection keeps the handles open on it, to
// close them when it closes or before DDL (an open handle is a read of the
// table); a handle so closed reads nothing, and its owner opens it again.
struct BeValueRef {
  sqlite3_blob* b = nullptr;
  BeConn* c = nullptr;
};

int be_value_open(BeConn* c, const std::string& schema, const std::string& table,
                  const std::string& column, int64_t rowid, BeValueRef** out, size_t* bytes) {
  sqlite3_blob* b = nullptr;
  *out = nullptr;
  if (sqlite3_blob_open(c->db, schema.c_str(), table.c_str(), column.c_str(), rowid, 0, &b) !=
      SQLITE_OK) {
    sqlite3_blob_close(b);
    return 1;
  }
  auto* r = new (std::nothrow) BeValueRef{b, c};
  bool kept = false;
  if (r) {
    try {
      kept = c->open_values.insert(r).second;
    } catch (const std::bad_alloc&) {
      kept = false;  // the set's node: out of memory is a failed open
    }
  }
  if (!kept) {
    sqlite3_blob_close(b);
    delete r;
    return 1;
  }
  *out = r;
  *bytes = static_cast<size_t>(sqlite3_blob_bytes(b));
  return 0;
}

int be_value_read(BeValueRef* r, size_t off, void* out, size_t n) {
  if (n == 0) return 0;
  if (!r->b || off > INT_MAX || n > INT_MAX - off) return 1;
  return sqlite3_blob_read(r->b, out, static_cast<int>(n), static_cast<int>(off)) != SQLITE_OK;
}

void be_value_close(BeValueRef* r) {
  if (!r) return;
  if (r->c) r->c->open_values.erase(r);
  sqlite3_blob_close(r->b);
  delete r;
}

std::string quoted_name(const std::string& id) { return dl_quoted(id, '"'); }

namespace {

// The mentions of an identifier in DDL text, quoted or not and in any case:
// whole words only (a longer name that holds it is another name).
size_t identifier_mentions(std::string_view ddl, std::string_view name) {
  const auto word = [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return std::isalnum(u) || ch == '_' || ch == '$' || ch == '#' || u >= 0x80;
  };
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  size_t count = 0;
  for (size_t at = 0; name.size() <= ddl.size() && at <= ddl.size() - name.size(); ++at) {
    if ((at > 0 && word(ddl[at - 1])) || !std::equal(name.begin(), name.end(), ddl.begin() + at, same)) continue;
    const size_t end = at + name.size();
    if (end < ddl.size() && word(ddl[end])) continue;
    ++count;
  }
  return count;
}

// Whether a column's value may stand as a placeholder in its row while it is
// written: nothing of the table reads it on its way in. A table's DDL names
// the column once, in its definition; a second mention (quoted or not) is a
// CHECK constraint, say, and any mention in a trigger a trigger that may
// read it, in an index one that holds it, an expression of it or a WHERE
// reading it (incremental I/O refuses only the first two, and a partial
// index's WHERE would judge the placeholder instead of the value).
bool placeholder_unseen(BeConn* c, const std::string& schema, const std::string& table, const std::string& column) {
  if (column.empty()) return false;
  const std::string sql = "SELECT type, sql FROM " + quoted_name(schema) +
                          ".sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE AND type IN ('table', 'trigger', "
                          "'index')";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(c->db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  guard::StmtOwner st(raw);
  sqlite3_bind_text(raw, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  int tables = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    const size_t mentions = identifier_mentions(text ? text : "", column);
    if (type && std::strcmp(type, "table") != 0) {
      if (mentions > 0) return false;
      continue;
    }
    if (mentions != 1) return false;
    ++tables;
  }
  return rc == SQLITE_DONE && tables == 1;
}

// Text of NUL bytes in a private read-only anonymous mapping: where the
// kernel reads such memory as its zero page it costs no memory however
// long the text (some kernels give each page read a page of its own, as
// much as a buffer would cost). One byte more than the text, as SQLite may
// look at the byte after a text it is given.
struct ZeroText {
  void* p = MAP_FAILED;
  size_t n = 0;
  explicit ZeroText(size_t bytes) : p(mmap(nullptr, bytes + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)), n(bytes + 1) {}
  ~ZeroText() {
    if (p != MAP_FAILED) munmap(p, n);
  }
  ZeroText(const ZeroText&) = delete;
  ZeroText& operator=(const ZeroText&) = delete;
  const char* text() const { return p == MAP_FAILED ? nullptr : static_cast<const char*>(p); }
};

}  // namespace

int be_value_write(BeConn* c, const std::string& schema, const std::string& table, const std::string& column,
                   int64_t rowid, bool text, const char* placeholder, size_t n, BeFill fill, void* ctx,
                   DlError* err) {
  // Incremental I/O counts in ints.
  if (n == 0 || n > static_cast<size_t>(INT_MAX)) return -1;
  if (!placeholder_unseen(c, schema, table, column)) return -1;
  c->broke = false;
  // Made before the savepoint opens: nothing after it may throw or run out.
  const std::string sql = "UPDATE " + quoted_name(schema) + "." + quoted_name(table) + " SET " +
                          quoted_name(column) + " = ?1 WHERE rowid = ?2";
  std::optional<ZeroText> zeros;
  if (text && !placeholder && !(placeholder = zeros.emplace(n).text())) return dl_set_error(err, 4030);
  if (int rc = be_exec(c, "SAVEPOINT \"ocilite$value_write\"", err)) return rc;
  int result = 0;
  {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql.c_str(), -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    if (rc == SQLITE_OK)
      rc = text ? sqlite3_bind_text64(raw, 1, placeholder, n, SQLITE_STATIC, SQLITE_UTF8)
                : sqlite3_bind_zeroblob64(raw, 1, n);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 2, rowid);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    // A constraint the placeholder breaks says nothing of the value (a
    // UNIQUE column another row holds the same bytes in, say): the value
    // goes whole and meets the constraint itself.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) result = -1;
    else if (rc != SQLITE_DONE) result = conn_err(c, rc, err);
  }
  zeros.reset();
  sqlite3_blob* b = nullptr;
  if (!result && sqlite3_blob_open(c->db, schema.c_str(), table.c_str(), column.c_str(), rowid, 1, &b) != SQLITE_OK)
    result = -1;  // a UNIQUE column, say: written whole instead
  // The row holds the n bytes asked for, or the pieces would land elsewhere
  // (a column whose affinity made the text a number, say).
  if (!result && static_cast<size_t>(sqlite3_blob_bytes(b)) != n) result = -1;
  if (!result) {
    constexpr size_t cap = 256 * 1024;
    std::unique_ptr<char[]> piece(new (std::nothrow) char[cap]);
    if (!piece) result = dl_set_error(err, 4030);
    for (size_t at = 0; !result && at < n;) {
      size_t got = 0;
      if (int rc = fill(ctx, piece.get(), cap, &got)) {
        result = dl_set_error(err, rc);
      } else if (got == 0 || got > n - at) {
        result = dl_set_error(err, 22922);  // the pieces do not add up to the value's size
      } else {
        const int wrc = sqlite3_blob_write(b, piece.get(), static_cast<int>(got), static_cast<int>(at));
        if (wrc != SQLITE_OK) result = conn_err(c, wrc, err);
        at += got;
      }
    }
  }
  if (b && sqlite3_blob_close(b) != SQLITE_OK && !result) result = conn_err(c, sqlite3_errcode(c->db), err);
  DlError ignored;
  if (result) be_exec(c, "ROLLBACK TO \"ocilite$value_write\"", &ignored);
  be_exec(c, "RELEASE \"ocilite$value_write\"", &ignored);
  return result;
}

void be_values_close(BeConn* c) {
  if (!c) return;
  for (BeValueRef* r : c->open_values) {
    sqlite3_blob_close(r->b);
    r->b = nullptr;
    r->c = nullptr;
  }
  c->open_values.clear();
}

int be_row_value(BeConn* c, const std::string& schema, const std::string& table,
                 const std::string& column, int64_t rowid, BeValue* v, std::string* buf,
                 DlError* err) {
  const std::string sql = "SELECT " + quoted_name(column) + " FROM " + quoted_name(schema) + "." +
                          quoted_name(table) + " WHERE rowid = ?1";
  // Another user's schema let go of since the row was read comes back.
  if (schema != "main" && schema != "temp")
    if (int rc = be_attach(c, schema, err)) return rc;
  BeStmt* st = nullptr;
  if (int rc = be_prepare(c, sql, &st, err)) return rc;
  sqlite3_bind_int64(st->st, 1, rowid);
  int rc = be_step(st, err);
  if (rc < 0) {
    be_finalize(st);
    return err->code ? err->code : 1;
  }
  *v = BeValue{};
  if (rc == 1) {
    be_column(st, 0, v);
    if (v->type == BE_TEXT || v->type == BE_BLOB) {
      buf->assign(v->p, v->n);
      v->p = buf->data();
    }
  }
  be_finalize(st);
  return 0;
}

void be_describe(BeStmt* s, const DlStatement* st, int col, DlColType* type, std::string* name) {
  dl_describe_column(st, s->st, col, type, name);
  // A plain column of a table: NOT NULL and primary keys say it is never NULL.
  const char* d = sqlite3_column_database_name(s->st, col);
  const char* t = sqlite3_column_table_name(s->st, col);
  const char* c = sqlite3_column_origin_name(s->st, col);
  if (d && t && c) {
    int notnull = 0, pk = 0;
    if (sqlite3_table_column_metadata(s->conn->db, d, t, c, nullptr, nullptr, &notnull, &pk,
                                      nullptr) == SQLITE_OK &&
        (notnull || pk))
      type->nullable = false;
  }
}

const char* be_column_decltype(BeStmt* s, int col) { return sqlite3_column_decltype(s->st, col); }

void be_column_origin(BeStmt* s, int col, std::string* schema, std::string* table,
                      std::string* column) {
  const char* d = sqlite3_column_database_name(s->st, col);
  const char* t = sqlite3_column_table_name(s->st, col);
  const char* c = sqlite3_column_origin_name(s->st, col);
  *schema = d ? d : "";
  *table = t ? t : "";
  *column = c ? c : "";
}

int be_bind_value(BeStmt* s, int param, const BeValue& v, bool held) {
  const sqlite3_destructor_type keep = held ? SQLITE_STATIC : SQLITE_TRANSIENT;
  switch (v.type) {
    case BE_INT:
      return sqlite3_bind_int64(s->st, param, v.i);
    case BE_REAL:
      return sqlite3_bind_double(s->st, param, v.d);
    case BE_TEXT:
      return sqlite3_bind_text64(s->st, param, v.p, v.n, keep, SQLITE_UTF8);
    case BE_BLOB:
      return sqlite3_bind_blob64(s->st, param, v.p, v.n, keep);
    default:
      return sqlite3_bind_null(s->st, param);
  }
}

int be_bind_int(BeStmt* s, int param, int64_t i) { return sqlite3_bind_int64(s->st, param, i); }
int be_bind_double(BeStmt* s, int param, double d) { return sqlite3_bind_double(s->st, param, d); }
int be_bind_text(BeStmt* s, int param, const char* p, size_t n, bool held) {
  return sqlite3_bind_text64(s->st, param, p, n, held ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
}
int be_bind_null(BeStmt* s, int param) { return sqlite3_bind_null(s->st, param); }

int be_bind_failed(BeStmt* s, int rc, DlError* err) { return conn_err(s->conn, rc, err); }

void be_clear_bindings(BeStmt* s) { sqlite3_clear_bindings(s->st); }

void be_move_bindings(BeStmt* from, BeStmt* to) { sqlite3_transfer_bindings(from->st, to->st); }

int be_check_compiled(BeStmt* s, const DlStatement* st, DlError* err) {
  return dl_check_set_operation(st, s->st, err);
}

// ---- Catalog -----------------------------------------------------------------

int be_describe_object(BeConn* c, const std::string& schema_in, const std::string& name,
                       bool* is_view, std::string* real_schema, std::string* real_name,
                       std::vector<BeColumnInfo>* cols, DlError* err) {
  std::string schema = schema_in.empty() ? c->main_name : schema_in;
  if (DlError ignored; be_attach(c, schema, &ignored) || sqlite3_db_filename(c->db, schema.c_str()) == nullptr)
    return dl_set_error(err, 4043, name.c_str());
  char* sql = sqlite3_mprintf(
      "SELECT type, name FROM \"%w\".sqlite_schema WHERE type IN ('table','view') AND "
      "name = %Q COLLATE NOCASE",
      schema.c_str(), name.c_str());
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
  sqlite3_free(sql);
  guard::StmtOwner st(raw);
  if (rc != SQLITE_OK) return conn_err(c, rc, err);
  if (sqlite3_step(st.get()) != SQLITE_ROW) return dl_set_error(err, 4043, name.c_str());
  *is_view = std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)), "view") == 0;
  *real_name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
  *real_schema = schema;
  st.reset();

  // Declared types and NOT NULL from the schema; view columns without a
  // declared type are described as a query would describe them.
  sql = sqlite3_mprintf("PRAGMA \"%w\".table_xinfo(\"%w\")", schema.c_str(), real_name->c_str());
  rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
  sqlite3_free(sql);
  st.reset(raw);
  if (rc != SQLITE_OK) return conn_err(c, rc, err);
  std::vector<int> untyped;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    if (sqlite3_column_int(st.get(), 6) != 0 && sqlite3_column_int(st.get(), 6) != 1) continue;  // hidden
    BeColumnInfo ci;
    ci.name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    const char* decl = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2));
    if (!decl || !*decl || !dl_parse_decltype(decl, &ci.type)) {
      untyped.push_back(static_cast<int>(cols->size()));
      ci.type = DlColType{};
      ci.type.type = DL_T_VARCHAR2;
      ci.type.size = 4000;
    }
    // Oracle keeps NULL out of primary key columns; so does NOT NULL.
    ci.type.nullable = sqlite3_column_int(st.get(), 3) == 0 && sqlite3_column_int(st.get(), 5) == 0;
    cols->push_back(std::move(ci));
  }
  st.reset();
  if (!untyped.empty()) {
    sql = sqlite3_mprintf("SELECT * FROM \"%w\".\"%w\"", schema.c_str(), real_name->c_str());
    rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
    sqlite3_free(sql);
    st.reset(raw);
    if (rc == SQLITE_OK) {
      DlStatement none;
      for (int i : untyped) {
        if (i >= sqlite3_column_count(st.get())) continue;
        std::string ignored;
        dl_describe_column(&none, st.get(), i, &(*cols)[static_cast<size_t>(i)].type, &ignored);
      }
    }
  }
  return 0;
}

namespace {

// Calls row(statement) for each row of PRAGMA table_info of the table
// (the session's own schema when schema is empty, attaching another one).
template <typename Row>
void each_table_column(BeConn* c, const std::string& schema, const std::string& table, Row row) {
  const std::string db = schema.empty() ? c->main_name : schema;
  if (!schema.empty()) {
    DlError ignored;
    be_attach(c, schema, &ignored);
  }
  char* sql = sqlite3_mprintf("PRAGMA \"%w\".table_info(%Q)", db.c_str(), table.c_str());
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
  sqlite3_free(sql);
  guard::StmtOwner st(raw);
  while (rc == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW) row(st.get());
}

const char* column_text(sqlite3_stmt* st, int i) { return reinterpret_cast<const char*>(sqlite3_column_text(st, i)); }

}  // namespace

int be_table_columns(BeConn* c, const std::string& schema, const std::string& table,
                     std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  each_table_column(c, schema, table, [&](sqlite3_stmt* st) {
    const char* name = column_text(st, 1);
    const char* decl = column_text(st, 2);
    out->emplace_back(name ? name : "", decl ? decl : "");
  });
  return out->empty() ? 0 : 1;
}

int be_column_default(BeConn* c, const std::string& schema, const std::string& table, const std::string& column,
                      std::string* out) {
  out->clear();
  int found = -1;
  each_table_column(c, schema, table, [&](sqlite3_stmt* st) {
    const char* name = column_text(st, 1);
    if (!name || strcasecmp(name, column.c_str()) != 0) return;
    const char* dflt = column_text(st, 4);
    found = dflt ? 1 : 0;
    if (dflt) *out = dflt;
  });
  return found;
}

// A schema that cannot be attached now (every attached one held) cannot be
// told about: the statement naming it fails to prepare, saying why.
namespace {

// The connection that reads owner's grants as last committed (see
// BeConn::grant_readers); null when the schema's file cannot be opened.
sqlite3* grant_reader(BeConn* c, const std::string& owner) {
  auto it = c->grant_readers.find(owner);
  if (it != c->grant_readers.end()) return it->second.get();
  // Only a user's schema: no name a statement gives makes a file.
  if (!listed(c->attached, owner) && !unattached_user(c, owner)) return nullptr;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  guard::DbOwner db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), lock_timeout_ms());
  char* attach =
      sqlite3_mprintf("ATTACH DATABASE %Q AS \"%w\"", join(c->dir, owner + ".db").c_str(), owner.c_str());
  const int arc = attach ? sqlite3_exec(db.get(), attach, nullptr, nullptr, nullptr) : SQLITE_NOMEM;
  sqlite3_free(attach);
  if (arc != SQLITE_OK) return nullptr;
  keep_wal_files(db.get(), owner);
  return c->grant_readers.emplace(owner, std::move(db)).first->second.get();
}

}  // namespace

int be_privileges(BeConn* c, const std::string& user, const std::string& owner, const std::string& object) {
  if ((be_in_transaction(c) || be_reading(c)) && user != owner)
    if (sqlite3* reader = grant_reader(c, owner)) return static_cast<int>(pv::held(reader, user, owner, object));
  DlError ignored;
  if (be_attach(c, owner, &ignored)) return -1;
  return static_cast<int>(pv::held(c->db, user, owner, object));
}

int be_object_kind(BeConn* c, const std::string& owner, const std::string& name) {
  DlError ignored;
  if (be_attach(c, owner, &ignored)) return -1;
  return pv::object_kind(c->db, owner, name, &c->kept);
}

int be_table_exists(BeConn* c, const std::string& owner, const char* table) {
  DlError ignored;
  if (!owner.empty() && be_attach(c, owner, &ignored)) return -1;
  const char* schema = owner.empty() ? "main" : owner.c_str();
  return sqlite3_table_column_metadata(c->db, schema, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ==
         SQLITE_OK;
}

int be_sys_priv_held(BeConn* c, const std::string& user, const char* privilege) {
  return be_has_sys_priv(c->dir, user, privilege) ? 1 : 0;
}

void be_view_types(BeConn* c, const std::string& schema, const std::string& view,
                   std::vector<std::pair<std::string, DlColType>>* out) {
  out->clear();
  if (!schema.empty()) {
    DlError ignored;
    if (be_attach(c, schema, &ignored)) return;
  }
  dl_view_types(c->db, schema.empty() ? c->main_name : schema, view, out);
}

int be_cross_view(BeConn* c, const std::string& owner, const std::string& view, DlSession::CrossView* out) {
  DlError ignored;
  if (owner != c->main_name && be_attach(c, owner, &ignored)) return -1;
  return dl_cross_view(c->db, owner, view, out);
}

bool be_column_is_number(BeStmt* s, const std::string& schema, const std::string& table,
                         const std::string& column, int index) {
  BeConn* c = s->conn;
  const std::string db = schema.empty() ? c->main_name : schema;
  char* sql = sqlite3_mprintf("PRAGMA \"%w\".table_info(%Q)", db.c_str(), table.c_str());
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c->db, sql, -1, &raw, nullptr);
  sqlite3_free(sql);
  guard::StmtOwner st(raw);
  bool number = false;
  for (int i = 0; rc == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW; ++i) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    if (column.empty() ? i != index : (!name || column != name)) continue;
    const char* decl = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2));
    DlColType t;
    number = decl && dl_parse_decltype(decl, &t) && t.type == DL_T_NUMBER;
    break;
  }
  return number;
}

// ---- Rows written as a whole ---------------------------------------------------

namespace {

// The rows of a query's one statement, each handed to fn; a SQLite result.
template <class F>
int each_row_of(sqlite3* db, const std::string& sql, F&& fn) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  guard::StmtOwner st(raw);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) fn(raw);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string text_of(sqlite3_stmt* st, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return t ? t : "";
}

int run_on(sqlite3* db, const std::string& sql, DlError* err) { return exec(db, sql.c_str(), err); }

// A pragma of the connection set for a scope and put back as it was.
class PragmaScope {
 public:
  PragmaScope(sqlite3* db, const char* name, int value) : db_(db), name_(name) {
    each_row_of(db, std::string("PRAGMA ") + name, [&](sqlite3_stmt* st) { was_ = sqlite3_column_int(st, 0); });
    if (was_ != value) set(value);
  }
  ~PragmaScope() {
    if (changed_) set(was_);
  }
  PragmaScope(const PragmaScope&) = delete;
  PragmaScope& operator=(const PragmaScope&) = delete;

 private:
  void set(int v) {
    changed_ = sqlite3_exec(db_, (std::string("PRAGMA ") + name_ + " = " + std::to_string(v)).c_str(), nullptr,
                            nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3* db_;
  const char* name_;
  int was_ = -1;
  bool changed_ = false;
};

// The columns of a table (in order) and those of them that a unique key
// (primary key, UNIQUE, unique index) holds.
void table_keys(sqlite3* db, const std::string& schema, const std::string& table, std::vector<std::string>* cols,
                std::set<std::string>* keyed) {
  const std::string s = quoted_name(schema) + ".";
  const std::string t = quoted_name(table);
  each_row_of(db, "PRAGMA " + s + "table_info(" + t + ")", [&](sqlite3_stmt* st) { cols->push_back(text_of(st, 1)); });
  std::vector<std::string> indexes;
  each_row_of(db, "PRAGMA " + s + "index_list(" + t + ")", [&](sqlite3_stmt* st) {
    if (sqlite3_column_int(st, 2)) indexes.push_back(text_of(st, 1));
  });
  for (const std::string& ix : indexes)
    each_row_of(db, "PRAGMA " + s + "index_info(" + quoted_name(ix) + ")", [&](sqlite3_stmt* st) {
      if (sqlite3_column_int(st, 1) >= 0) keyed->insert(text_of(st, 2));
    });
}

}  // namespace

BeTriggersOff::BeTriggersOff(sqlite3* db, const std::string& table, const std::string& schema) : db_(db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &was_);
  if (was_) sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  // A key that children in another schema name is kept by its trigger
  // alone ("...$K", reading the children's table), which stays.
  const std::string ownChildren = "FROM " + quoted_name(schema) + ".";
  try {
    each_row_of(db, "SELECT name, sql FROM temp.sqlite_master WHERE type = 'trigger'" +
                        (table.empty() ? std::string() : " AND tbl_name = " + dl_quoted(table, '\'')),
                [&](sqlite3_stmt* st) {
                  const std::string name = text_of(st, 0), sql = text_of(st, 1);
                  const bool key = name.size() > 2 && name.compare(name.size() - 2, 2, "$K") == 0;
                  if (!schema.empty() && key && sql.find(ownChildren) == std::string::npos) return;
                  temp_.emplace_back(name, sql);
                });
  } catch (const std::bad_alloc&) {
    temp_.clear();  // none is dropped: the scope runs with them
  }
  for (const auto& t : temp_)
    sqlite3_exec(db, ("DROP TRIGGER IF EXISTS temp." + quoted_name(t.first)).c_str(), nullptr, nullptr, nullptr);
}

BeTriggersOff::~BeTriggersOff() {
  // A rollback to a savepoint made before may have brought one back.
  for (const auto& t : temp_) sqlite3_exec(db_, t.second.c_str(), nullptr, nullptr, nullptr);
  if (was_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// Rows whose final values take one another's unique keys (a key moved up
// by one, two values swapped) cannot be written one after another: SQLite
// checks a unique key at each row, and a row's new key may still be
// another's old one. So the changed keys of those rows first take values
// of their own that no row holds (bytes no number or text equals, unique
// by the row id), with the tables' checks and triggers left out for that
// moment, and then every row takes its final values at once, checked and
// triggered as any update. A unique key broken by the final rows
// themselves still fails that second write. Foreign keys are counted as
// deferred meanwhile: the caller tells what the final rows left broken.
int be_apply_final_rows(sqlite3* db, const std::string& schema, const std::string& table, const std::string& image,
                        const char* rid, DlError* err) {
  std::vector<std::string> tableCols;
  std::set<std::string> keyed;
  table_keys(db, schema, table, &tableCols, &keyed);
  std::vector<std::string> cols;
  {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT * FROM " + image + " LIMIT 0").c_str(), -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    if (rc != SQLITE_OK) return sqlite_err(db, rc, err);
    for (int i = 0; i < sqlite3_column_count(raw); ++i) {
      const std::string name = sqlite3_column_name(raw, i);
      if (std::find(tableCols.begin(), tableCols.end(), name) != tableCols.end()) cols.push_back(name);
    }
  }
  if (cols.empty()) return 0;
  const std::string target = quoted_name(schema) + "." + quoted_name(table);
  const std::string r = std::string("i.") + rid;
  PragmaScope deferred(db, "defer_foreign_keys", 1);
  std::string park, differs;
  for (const std::string& c : cols) {
    if (!keyed.count(c)) continue;
    const std::string q = quoted_name(c);
    park += std::string(park.empty() ? "" : ", ") + q +
            " = CAST('ocilite$' || hex(randomblob(8)) || '$' || rowid AS BLOB)";
    differs += std::string(differs.empty() ? "" : " OR ") + "i." + q + " IS NOT " + target + "." + q;
  }
  if (!park.empty()) {
    BeTriggersOff quiet(db, table, schema);
    PragmaScope unchecked(db, "ignore_check_constraints", 1);
    if (int rc = run_on(db, "UPDATE " + target + " SET " + park + " WHERE EXISTS (SELECT 1 FROM " + image +
                                " i WHERE " + r + " = " + target + ".rowid AND (" + differs + "))",
                        err))
      return rc;
  }
  std::string names, values;
  for (const std::string& c : cols) {
    names += std::string(names.empty() ? "" : ", ") + quoted_name(c);
    values += std::string(values.empty() ? "" : ", ") + "i." + quoted_name(c);
  }
  return run_on(db, "UPDATE " + target + " SET (" + names + ") = (SELECT " + values + " FROM " + image + " i WHERE " +
                        r + " = " + target + ".rowid) WHERE rowid IN (SELECT " + rid + " FROM " + image + ")",
                err);
}

// An UPDATE refused for a unique key runs again with its keys checked on
// its final rows only, as Oracle checks them at the statement's end: the
// statement runs on a copy of its table that has no keys, which gives the
// final rows (its subqueries read the table as it was, as Oracle's read
// the statement's start), and those are then written over the table's.
// Only statements SQLite refused pay for it.
int be_update_final(BeStmt* failed, const std::string& sql, size_t set_at, const std::string& alias,
                    int64_t* changes, DlError* err) {
  BeConn* c = failed->conn;
  sqlite3* db = c->db;
  if (set_at <= 7 || set_at >= sql.size() || sql.compare(set_at, 5, " SET ") != 0) return -1;
  std::string schema, table;
  {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM " + sql.substr(7, set_at - 7)).c_str(), -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    const char* d = raw ? sqlite3_column_database_name(raw, 0) : nullptr;
    const char* t = raw ? sqlite3_column_table_name(raw, 0) : nullptr;
    if (!d || !t) return -1;
    schema = d;
    table = t;
  }
  // The copy's columns have the table's declared types, and so its
  // affinities: a value set there is kept as the table would keep it.
  std::string defs, names;
  each_row_of(db, "PRAGMA " + quoted_name(schema) + ".table_info(" + quoted_name(table) + ")", [&](sqlite3_stmt* st) {
    const std::string type = text_of(st, 2);
    defs += ", " + quoted_name(text_of(st, 1)) + (type.empty() ? "" : " " + quoted_name(type));
    names += ", " + quoted_name(text_of(st, 1));
  });
  if (names.empty()) return -1;
  const std::string copy = "temp.\"ocilite$final\"";
  int pending = 0, high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &high, 0);
  if (int rc = be_exec(c, "SAVEPOINT \"ocilite$final\"", err)) return rc;
  int result = be_exec(c,
                       ("DROP TABLE IF EXISTS " + copy + "; CREATE TEMP TABLE \"ocilite$final\"(\"ocilite$hit\" DEFAULT 0" +
                        defs + "); INSERT INTO " + copy + "(rowid" + names + ") SELECT rowid" + names + " FROM " +
                        quoted_name(schema) + "." + quoted_name(table))
                           .c_str(),
                       err);
  bool applicable = true;
  if (result == 0) {
    sqlite3_stmt* raw = nullptr;
    const std::string again =
        "UPDATE " + copy + " AS " + alias + " SET \"ocilite$hit\" = 1, " + sql.substr(set_at + 5);
    if (sqlite3_prepare_v2(db, again.c_str(), -1, &raw, nullptr) != SQLITE_OK ||
        sqlite3_bind_parameter_count(raw) != sqlite3_bind_parameter_count(failed->st)) {
      applicable = false;
    } else {
      sqlite3_transfer_bindings(failed->st, raw);
      c->broke = false;
      const int rc = sqlite3_step(raw);
      if (rc != SQLITE_DONE) result = conn_err(c, rc, err);
      sqlite3_reset(raw);
      sqlite3_transfer_bindings(raw, failed->st);
      *changes = sqlite3_changes64(db);
    }
    sqlite3_finalize(raw);
  }
  if (result == 0 && applicable) result = be_exec(c, ("DELETE FROM " + copy + " WHERE NOT \"ocilite$hit\"").c_str(), err);
  if (result == 0 && applicable) {
    // Counted as deferred until checked here: turning the deferral off
    // forgets what it counted.
    PragmaScope deferred(db, "defer_foreign_keys", 1);
    result = be_apply_final_rows(db, schema, table, copy, "rowid", err);
    // A foreign key the statement's final rows leave broken fails it, as
    // at Oracle's statement end: a row of the table naming no parent, or a
    // parent key gone that children name.
    if (result == 0 && pending == 0 &&
        sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &high, 0) == SQLITE_OK && pending > 0) {
      bool orphan = false;
      each_row_of(db, "PRAGMA " + quoted_name(schema) + ".foreign_key_check(" + quoted_name(table) + ")",
                  [&](sqlite3_stmt*) { orphan = true; });
      dl_set_error(err, orphan ? 2291 : 2292, "");
      result = dl_name_key_error(db, nullptr, err);
    }
  }
  DlError ignored;
  if (result != 0 || !applicable) be_exec(c, "ROLLBACK TO \"ocilite$final\"", &ignored);
  be_exec(c, ("DROP TABLE IF EXISTS " + copy).c_str(), &ignored);
  be_exec(c, "RELEASE \"ocilite$final\"", &ignored);
  return applicable ? result : -1;
}

}  // namespace ocl