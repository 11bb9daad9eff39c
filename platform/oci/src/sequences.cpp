// Sequence numbers outside transactions. A sequence's definition stays in its
// schema (ORA$SEQ, with its DDL); the number it hands out next lives in the
// database's ocilite_sequences.db, each step committed there at once on a
// connection of its own. So a number once handed out is never handed out
// again (not after a rollback, not after a crash), and a session stepping a
// sequence never waits for another session's transaction on the schema.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dialect_int.h"

namespace dl {
namespace {

constexpr const char* kStoreFile = "ocilite_sequences.db";

int store_wait_ms() {
  const char* s = std::getenv("OCILITE_LOCK_TIMEOUT");
  const int ms = s ? std::atoi(s) : 0;
  return ms > 0 ? ms : 30000;
}

// One connection per database directory, for every session of the process;
// its mutex keeps one step at a time on it.
struct Store {
  std::mutex mu;
  sqlite3* db = nullptr;
  dev_t dev = 0;  // the file opened: a database made anew in the directory
  ino_t ino = 0;  // is another file, opened afresh
  pid_t pid = 0;  // a forked child opens its own
};

std::mutex g_stores_mu;
std::map<std::string, std::unique_ptr<Store>>& stores() {
  static auto* m = new std::map<std::string, std::unique_ptr<Store>>;  // lives to the process's end
  return *m;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The store of a directory, opened at its first use.
Store* store_of(const std::string& dir, std::string* err) {
  std::lock_guard<std::mutex> lock(g_stores_mu);
  auto& slot = stores()[dir];
  if (!slot) slot = std::make_unique<Store>();
  Store* s = slot.get();
  std::lock_guard<std::mutex> open_lock(s->mu);
  const std::string path = dir + kStoreFile;
  struct stat st{};
  if (s->db && s->pid != getpid()) s->db = nullptr;  // the parent's: never used, nor closed, here
  if (s->db) {
    if (stat(path.c_str(), &st) == 0 && st.st_dev == s->dev && st.st_ino == s->ino) return s;
    sqlite3_close(s->db);
    s->db = nullptr;
  }
  // Private as the database's other files, whatever the umask: SQLite
  // gives its -wal and -shm companions the mode of the file it finds.
  if (const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
    const int e = fchmod(fd, 0600) == 0 ? 0 : errno;
    close(fd);
    if (e) {
      *err = "sequence store " + path + ": " + std::strerror(e);
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, store_wait_ms());
    // WAL: a commit is in the file before the step returns its number, so a
    // process killed after it cannot take the number back.
    rc = exec(db, "PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) rc = exec(db, "PRAGMA synchronous = NORMAL");
    if (rc == SQLITE_OK)
      rc = exec(db,
                "CREATE TABLE IF NOT EXISTS \"ORA$SEQ_NEXT\" (\"SCHEMA_FILE\" TEXT NOT NULL, \"NAME\" TEXT NOT NULL, "
                "\"NEXTV\" INTEGER NOT NULL, PRIMARY KEY (\"SCHEMA_FILE\", \"NAME\")) WITHOUT ROWID");
  }
  if (rc != SQLITE_OK) {
    *err = "sequence store " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  if (stat(path.c_str(), &st) != 0) {
    *err = "sequence store " + path + ": not found after it was opened";
    sqlite3_close(db);
    return nullptr;
  }
  s->db = db;
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  s->pid = getpid();
  return s;
}

// The directory and the file name of the schema file that holds a
// sequence; false for a schema without a file (in memory).
bool schema_file(sqlite3* db, const std::string& schema, std::string* dir, std::string* file) {
  const char* path = sqlite3_db_filename(db, schema.c_str());
  if (!path || !*path) return false;
  const std::string p(path);
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return false;
  *dir = p.substr(0, slash + 1);
  *file = p.substr(slash + 1);
  return true;
}

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

// The store's transaction ends with the step however the step ends, an
// exception included (an error text that cannot be copied): left open, it
// would keep the store's write lock and fail every later step at BEGIN.
struct StoreTxn {
  sqlite3* db;
  bool open = true;
  ~StoreTxn() {
    if (open) exec(db, "ROLLBACK");
  }
};

}  // namespace

int seq_step(sqlite3* db, const std::string& schema, const std::string& name, const SeqDef& def, int64_t* out,
             std::string* err) {
  std::string dir, file;
  if (!schema_file(db, schema, &dir, &file)) return 0;
  Store* s = store_of(dir, err);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mu);
  sqlite3_busy_timeout(s->db, store_wait_ms());  // the lock timeout as it is now
  if (exec(s->db, "BEGIN IMMEDIATE") != SQLITE_OK) {
    *err = sqlite3_errmsg(s->db);
    return -1;
  }
  StoreTxn txn{s->db};
  const auto fail = [&]() {
    *err = sqlite3_errmsg(s->db);
    return -1;
  };
  int64_t cur = def.start;
  {
    Stmt q;
    if (sqlite3_prepare_v2(s->db, "SELECT \"NEXTV\" FROM \"ORA$SEQ_NEXT\" WHERE \"SCHEMA_FILE\" = ?1 AND \"NAME\" = ?2",
                           -1, &q.st, nullptr) != SQLITE_OK)
      return fail();
    sqlite3_bind_text(q.st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(q.st);
    if (rc == SQLITE_ROW) cur = sqlite3_column_int64(q.st, 0);
    else if (rc != SQLITE_DONE) return fail();
  }
  if (cur > def.maxv || cur < def.minv) return 8004;
  // NEXTV is the value the next step hands out; past the range it makes
  // that step fail (or wraps with CYCLE).
  int64_t next;
  if (__builtin_add_overflow(cur, def.incr, &next))
    next = def.incr > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  if (def.cycle && (next > def.maxv || next < def.minv)) next = def.incr > 0 ? def.minv : def.maxv;
  {
    Stmt u;
    if (sqlite3_prepare_v2(s->db, "INSERT OR REPLACE INTO \"ORA$SEQ_NEXT\" VALUES (?1, ?2, ?3)", -1, &u.st,
                           nullptr) != SQLITE_OK)
      return fail();
    sqlite3_bind_text(u.st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(u.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(u.st, 3, next);
    if (sqlite3_step(u.st) != SQLITE_DONE) return fail();
  }
  if (exec(s->db, "COMMIT") != SQLITE_OK) return fail();
  txn.open = false;
  *out = cur;
  return 1;
}

int seq_forget(sqlite3* db, const std::string& schema, const std::string& name, std::string* err) {
  std::string dir, file;
  if (!schema_file(db, schema, &dir, &file)) return 0;
  Store* s = store_of(dir, err);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mu);
  Stmt d;
  if (sqlite3_prepare_v2(s->db, "DELETE FROM \"ORA$SEQ_NEXT\" WHERE \"SCHEMA_FILE\" = ?1 AND \"NAME\" = ?2", -1,
                         &d.st, nullptr) != SQLITE_OK) {
    *err = sqlite3_errmsg(s->db);
    return -1;
  }
  sqlite3_bind_text(d.st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(d.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(d.st) != SQLITE_DONE) {
    *err = sqlite3_errmsg(s->db);
    return -1;
  }
  return 1;
}

}  // namespace dl
