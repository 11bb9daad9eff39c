// The log of commits over several schema files (see tx_store.h). The log
// lies in the first file SQLite commits: SQLite commits the files of a
// transaction in the order of its database list, each file's part written
// to its write-ahead log before the next file's, and releases none of their
// write locks before all are written. So once that first file holds the
// log, the commit is decided: the files after it either hold their part
// (and their mark) or lost it to a crash and take it from the log. A crash
// before that first file is written leaves nothing anywhere.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "tx_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "guard.h"

namespace ocl {

// ---- Row tracking -------------------------------------------------------------

void tx_note(TxRows* t, const char* db, const char* table, int op, int64_t oldKey, int64_t newKey) {
  if (!t->last || std::strcmp(db, t->lastDb) != 0 || std::strcmp(table, t->lastTable) != 0) {
    // The temporary schema holds only the stand-in's work tables, and the
    // stand-in's own tables are no user's rows.
    if (std::strcmp(db, "temp") == 0 || std::strncmp(table, "sqlite_", 7) == 0 ||
        strncasecmp(table, "ocilite_xa_", 11) == 0)
      return;
    auto it = t->rows.find(std::make_pair(std::string(db), std::string(table)));
    if (it == t->rows.end()) it = t->rows.emplace(std::make_pair(std::string(db), std::string(table)), std::vector<int64_t>{}).first;
    t->last = &it->second;
    t->lastDb = it->first.first.c_str();
    t->lastTable = it->first.second.c_str();
  }
  if (op != SQLITE_INSERT) t->last->push_back(oldKey);
  if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && newKey != oldKey)) t->last->push_back(newKey);
}

// ---- The VFS of schema files ----------------------------------------------------

namespace {

std::atomic<int> g_walKill{0};
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;
std::once_flag g_vfsOnce;

struct ShimFile {
  sqlite3_file base;
  bool wal;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
ShimFile* shim(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return shim(f)->real(); }

int sClose(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int sRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), p, n, off); }
int sWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  if (shim(f)->wal && g_walKill.load(std::memory_order_relaxed) > 0 && g_walKill.fetch_sub(1) == 1) raise(SIGKILL);
  return real(f)->pMethods->xWrite(real(f), p, n, off);
}
int sTruncate(sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); }
int sSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int sFileSize(sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); }
int sLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int sUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int sCheck(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int sControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sSector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int sDevice(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int sShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
  return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, p);
}
int sShmLock(sqlite3_file* f, int off, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), off, n, flags); }
void sShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int sShmUnmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }
int sFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) { return real(f)->pMethods->xFetch(real(f), off, n, p); }
int sUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return real(f)->pMethods->xUnfetch(real(f), off, p); }

const sqlite3_io_methods g_methods = {3,      sClose,   sRead,   sWrite,   sTruncate, sSync,  sFileSize,
                                      sLock,  sUnlock,  sCheck,  sControl, sSector,   sDevice, sShmMap,
                                      sShmLock, sShmBarrier, sShmUnmap, sFetch, sUnfetch};

int sOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  ShimFile* s = shim(f);
  s->base.pMethods = nullptr;
  s->wal = (flags & SQLITE_OPEN_WAL) != 0;
  const int rc = g_base->xOpen(g_base, name, s->real(), flags, outFlags);
  // SQLite closes a file that failed to open only when it has methods.
  if (s->real()->pMethods) s->base.pMethods = &g_methods;
  return rc;
}

}  // namespace

const char* tx_vfs() {
  std::call_once(g_vfsOnce, [] {
    g_base = sqlite3_vfs_find(nullptr);
    g_vfs = *g_base;
    g_vfs.zName = "ocilite";
    g_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
    g_vfs.xOpen = sOpen;
    g_vfs.pNext = nullptr;
    // The base's own methods get the base (the unix VFS keeps data there).
    g_vfs.pAppData = g_base->pAppData;
    g_vfs.xDelete = [](sqlite3_vfs*, const char* n, int sync) { return g_base->xDelete(g_base, n, sync); };
    g_vfs.xAccess = [](sqlite3_vfs*, const char* n, int flags, int* out) {
      return g_base->xAccess(g_base, n, flags, out);
    };
    g_vfs.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
      return g_base->xFullPathname(g_base, n, size, out);
    };
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return g_vfs.zName;
}

void tx_test_wal_kill(int nth) { g_walKill.store(nth); }

// ---- The log ------------------------------------------------------------------------

namespace {

std::string q(const std::string& name) { return dl_quoted(name, '"'); }

struct Stmt {
  sqlite3_stmt* st = nullptr;
  int rc;
  Stmt(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return rc == SQLITE_OK; }
  void text(int i, const std::string& v) { sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
};

int run(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

int fail(sqlite3* db, int rc, DlError* err) {
  dl_map_sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db), err, nullptr);
  return err->code ? err->code : dl_set_error(err, rc == SQLITE_NOMEM ? 4030 : 600);
}

// A row's values as one blob: per column a type byte, then 8 bytes of an
// integer or real, or a 4-byte length and the bytes of a text or blob.
void put(std::string* out, const void* p, size_t n) { out->append(static_cast<const char*>(p), n); }

std::string encode(sqlite3_stmt* st, int from) {
  std::string out;
  for (int i = from; i < sqlite3_column_count(st); ++i) {
    const char type = static_cast<char>(sqlite3_column_type(st, i));
    out += type;
    if (type == SQLITE_INTEGER) {
      const int64_t v = sqlite3_column_int64(st, i);
      put(&out, &v, sizeof v);
    } else if (type == SQLITE_FLOAT) {
      const double v = sqlite3_column_double(st, i);
      put(&out, &v, sizeof v);
    } else if (type != SQLITE_NULL) {
      const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, i)) : sqlite3_column_blob(st, i);
      const uint32_t n = static_cast<uint32_t>(sqlite3_column_bytes(st, i));
      put(&out, &n, sizeof n);
      if (n) put(&out, p, n);
    }
  }
  return out;
}

// Binds an encoded row from parameter first on; false when it is not one
// of n values.
bool bind_decoded(sqlite3_stmt* st, int first, int n, const char* p, size_t size) {
  size_t at = 0;
  int i = 0;
  for (; at < size && i < n; ++i) {
    const int type = static_cast<unsigned char>(p[at++]);
    const int param = first + i;
    if (type == SQLITE_NULL) {
      sqlite3_bind_null(st, param);
      continue;
    }
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
      if (size - at < 8) return false;
      if (type == SQLITE_INTEGER) {
        int64_t v;
        std::memcpy(&v, p + at, sizeof v);
        sqlite3_bind_int64(st, param, v);
      } else {
        double v;
        std::memcpy(&v, p + at, sizeof v);
        sqlite3_bind_double(st, param, v);
      }
      at += 8;
      continue;
    }
    uint32_t len;
    if (size - at < sizeof len) return false;
    std::memcpy(&len, p + at, sizeof len);
    at += sizeof len;
    if (size - at < len) return false;
    if (type == SQLITE_TEXT)
      sqlite3_bind_text(st, param, p + at, static_cast<int>(len), SQLITE_TRANSIENT);
    else
      sqlite3_bind_blob(st, param, p + at, static_cast<int>(len), SQLITE_TRANSIENT);
    at += len;
  }
  return i == n && at == size;
}

const char* const kLog = "ocilite_xa_txlog";
const char* const kDone = "ocilite_xa_txdone";

std::string log_table(const std::string& schema) {
  return "CREATE TABLE IF NOT EXISTS " + q(schema) + "." + kLog +
         "(txn TEXT, files TEXT, sch TEXT, tbl TEXT, rid INTEGER, img BLOB)";
}
std::string done_table(const std::string& schema) {
  return "CREATE TABLE IF NOT EXISTS " + q(schema) + "." + kDone + "(txn TEXT PRIMARY KEY)";
}

std::string marker_dir(const std::string& dir) { return dir + "/ocilite_tx"; }

// The stamp file's byte a commit holds shared from counting its marker to
// making it (and a remover from removing a counted one to stepping back),
// and that the count's mend takes exclusive: a count left wrong by a
// process that died in between is set right only while no marker is on its
// way. Locks of the open file description, so that the sessions of
// one process exclude one another too.
constexpr off_t kCountByte = 16;

std::string stamp_path(const std::string& dir) { return dir + "/ocilite_ddl.stamp"; }

bool count_lock(int fd, short type, bool wait) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kCountByte;
  fl.l_len = 1;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Steps the count of markers by delta: the word the caller has mapped, or
// else the DDL stamp file's fourth word (as backend_int.h lays the file
// out), mapped for the step.
void step_pending(const std::string& dir, uint64_t* word, uint64_t delta) {
  if (word) {
    __atomic_fetch_add(word, delta, __ATOMIC_ACQ_REL);
    return;
  }
  constexpr off_t kSize = 4 * sizeof(uint64_t);
  const int fd = open(stamp_path(dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st{};
  void* p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && (st.st_size >= kSize || ftruncate(fd, kSize) == 0))
    p = mmap(nullptr, static_cast<size_t>(kSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return;
  __atomic_fetch_add(static_cast<uint64_t*>(p) + 3, delta, __ATOMIC_ACQ_REL);
  munmap(p, static_cast<size_t>(kSize));
}

constexpr uint64_t kOneBack = ~uint64_t{0};

// Removes a marker. A counted one (it holds a byte; an earlier version's
// is empty) steps the count back, once: only one remover's unlink succeeds.
// The count's byte is held meanwhile, so that no mend of the count comes
// between the two (it would set the count below the markers there).
void drop_marker(const std::string& dir, const std::string& path, uint64_t* pending) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) {
    unlink(path.c_str());
    return;
  }
  const int counting = open(stamp_path(dir).c_str(), O_RDWR | O_CLOEXEC);
  if (counting >= 0) count_lock(counting, F_RDLCK, true);
  if (unlink(path.c_str()) == 0) step_pending(dir, pending, kOneBack);
  if (counting >= 0) close(counting);
}

// The database directory of a marker's path.
std::string dir_of(const std::string& marker) {
  const std::string mdir = marker.substr(0, marker.rfind('/'));
  return mdir.substr(0, mdir.rfind('/'));
}

std::string new_id() {
  static std::atomic<uint64_t> n{0};
  std::random_device rd;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%08x%08x.%llu", static_cast<int>(getpid()), rd(), rd(),
                static_cast<unsigned long long>(++n));
  return buf;
}

}  // namespace

int tx_prepare(sqlite3* db, const std::string& dir, TxRows* rows, TxCommit* out, DlError* err,
               uint64_t* pending) {
  *out = TxCommit{};
  std::vector<std::string> files;
  for (int i = 0;; ++i) {
    const char* name = sqlite3_db_name(db, i);
    if (!name) break;
    if (i == 1 || sqlite3_txn_state(db, name) != SQLITE_TXN_WRITE) continue;
    const bool changed = std::any_of(rows->rows.begin(), rows->rows.end(), [&](const auto& r) {
      return !r.second.empty() && r.first.first == name;
    });
    if (changed) files.emplace_back(name);
  }
  if (files.size() < 2) return 0;
  if (rows->lost) return dl_set_error(err, 4030);
  out->first = files[0];
  out->others.assign(files.begin() + 1, files.end());
  out->id = new_id();
  std::string list;
  for (const std::string& f : out->others) list += (list.empty() ? "" : ",") + f;
  if (int rc = run(db, "SAVEPOINT ocilite_tx")) return fail(db, rc, err);
  auto undo = [&](int rc) {
    const int r = fail(db, rc, err);
    run(db, "ROLLBACK TO ocilite_tx");
    run(db, "RELEASE ocilite_tx");
    return r;
  };
  if (int rc = run(db, log_table(out->first))) return undo(rc);
  const std::string log = q(out->first) + "." + kLog;
  {
    Stmt head(db, "INSERT INTO " + log + "(txn, files) VALUES (?, ?)");
    if (!head.ok()) return undo(head.rc);
    head.text(1, out->id);
    head.text(2, list);
    if (int rc = sqlite3_step(head.st); rc != SQLITE_DONE) return undo(rc);
  }
  for (const std::string& other : out->others) {
    if (int rc = run(db, done_table(other))) return undo(rc);
    Stmt mark(db, "INSERT INTO " + q(other) + "." + kDone + " VALUES (?)");
    if (!mark.ok()) return undo(mark.rc);
    mark.text(1, out->id);
    if (int rc = sqlite3_step(mark.st); rc != SQLITE_DONE) return undo(rc);
  }
  Stmt ins(db, "INSERT INTO " + log + "(txn, sch, tbl, rid, img) VALUES (?, ?, ?, ?, ?)");
  if (!ins.ok()) return undo(ins.rc);
  for (auto& [key, ids] : rows->rows) {
    const auto& [schema, table] = key;
    if (schema == out->first || ids.empty() ||
        std::find(out->others.begin(), out->others.end(), schema) == out->others.end())
      continue;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    Stmt row(db, "SELECT * FROM " + q(schema) + "." + q(table) + " WHERE rowid = ?");
    if (!row.ok()) return undo(row.rc);
    for (int64_t id : ids) {
      sqlite3_reset(row.st);
      sqlite3_bind_int64(row.st, 1, id);
      const int rc = sqlite3_step(row.st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return undo(rc);
      sqlite3_reset(ins.st);
      ins.text(1, out->id);
      ins.text(2, schema);
      ins.text(3, table);
      sqlite3_bind_int64(ins.st, 4, id);
      if (rc == SQLITE_ROW) {
        const std::string img = encode(row.st, 0);
        sqlite3_bind_blob(ins.st, 5, img.data(), static_cast<int>(img.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(ins.st, 5);
      }
      if (int r = sqlite3_step(ins.st); r != SQLITE_DONE) return undo(r);
    }
  }
  // The marker file tells whoever opens the database next, and every
  // session starting a transaction, that a commit of several files may
  // have been cut short; made before the commit, and counted before it is
  // made (its byte says so).
  const std::string mdir = marker_dir(dir);
  mkdir(mdir.c_str(), 0700);
  out->marker = mdir + "/" + out->first + "." + out->id;
  const int counting = open(stamp_path(dir).c_str(), O_RDWR | O_CLOEXEC);
  if (counting >= 0) count_lock(counting, F_RDLCK, true);
  step_pending(dir, pending, 1);
  const int fd = open(out->marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const bool made = fd >= 0 && write(fd, "+", 1) == 1;
  const int e = errno;
  if (fd >= 0) close(fd);
  if (counting >= 0) close(counting);  // and with it the lock
  if (!made) {
    if (fd >= 0) unlink(out->marker.c_str());
    step_pending(dir, pending, kOneBack);
    dl_set_error(err, 27041);
    std::snprintf(err->message, sizeof err->message, "unable to open file %s: %s", out->marker.c_str(),
                  std::strerror(e));
    run(db, "ROLLBACK TO ocilite_tx");
    run(db, "RELEASE ocilite_tx");
    return err->code;
  }
  out->pending = pending;
  out->whole = true;
  return 0;
}

namespace {

// Clears a decided commit's log and marks: the log first, on its own
// (while it stands, the marks tell which files hold their part). 0 when
// the log is gone.
int clear_log(sqlite3* db, const std::string& first, const std::vector<std::string>& others, const std::string& id) {
  {
    Stmt del(db, "DELETE FROM " + q(first) + "." + kLog + " WHERE txn = ?");
    if (!del.ok()) return del.rc;
    del.text(1, id);
    if (int rc = sqlite3_step(del.st); rc != SQLITE_DONE) return rc;
  }
  if (run(db, "BEGIN") != SQLITE_OK) return 0;
  bool ok = true;
  for (const std::string& other : others) {
    Stmt del(db, "DELETE FROM " + q(other) + "." + kDone + " WHERE txn = ?");
    ok = ok && del.ok();
    if (!ok) break;
    del.text(1, id);
    ok = sqlite3_step(del.st) == SQLITE_DONE;
  }
  // A mark left behind names a commit no log holds any more: harmless.
  run(db, ok ? "COMMIT" : "ROLLBACK");
  if (sqlite3_get_autocommit(db) == 0) run(db, "ROLLBACK");
  return 0;
}

}  // namespace

void tx_end(sqlite3* db, const TxCommit& tx, bool committed) {
  if (!tx.whole) return;
  if (!committed) {
    if (sqlite3_get_autocommit(db) == 0) {
      run(db, "ROLLBACK TO ocilite_tx");
      run(db, "RELEASE ocilite_tx");
    }
    drop_marker(dir_of(tx.marker), tx.marker, tx.pending);
    return;
  }
  // A file another session holds keeps the log for the next opening.
  if (clear_log(db, tx.first, tx.others, tx.id) == 0) drop_marker(dir_of(tx.marker), tx.marker, tx.pending);
}

namespace {

int lock_timeout() {
  const char* v = std::getenv("OCILITE_LOCK_TIMEOUT");
  const int ms = v && *v ? std::atoi(v) : 30000;
  return ms > 0 ? ms : 30000;
}

// A commit's head in its first file as committed: true, with the files
// after the first, once the commit is decided. flags: how the file opens.
bool decided_head(const std::string& path, const std::string& schema, const std::string& id, int flags,
                  std::string* files) {
  sqlite3* raw = nullptr;
  const int orc = sqlite3_open_v2(path.c_str(), &raw, flags, tx_vfs());
  guard::DbOwner first(raw);
  if (orc != SQLITE_OK) return false;
  sqlite3_db_config(raw, SQLITE_DBCONFIG_MAINDBNAME, schema.c_str());
  Stmt head(raw, std::string("SELECT files FROM main.") + kLog + " WHERE txn = ? AND sch IS NULL");
  if (!head.ok()) return false;
  head.text(1, id);
  if (sqlite3_step(head.st) != SQLITE_ROW) return false;
  *files = reinterpret_cast<const char*>(sqlite3_column_text(head.st, 0));
  return true;
}

// What became of a commit a marker names: done with (completed, or never
// decided: the marker may go), left as it is (nothing of it torn for the
// caller), or not completed.
enum Outcome { kGone, kLeft, kFailed };

// Completes one commit: its first file's log, and the files after it that
// lack their mark. Every file of the commit is locked first, so that a
// commit still under way in a live process is waited for. For a session's
// check (only: the schemas it reads), a commit that wrote none of them is
// left, and one not decided yet is not waited for.
Outcome recover_one(const std::string& dir, const std::string& first, const std::string& id,
                    const std::vector<std::string>* only) {
  const std::string path = dir + "/" + first + ".db";
  if (access(path.c_str(), F_OK) != 0) return kGone;
  DlSession session;
  DlSession* slot = &session;
  sqlite3* raw = nullptr;
  const int orc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, tx_vfs());
  guard::DbOwner db(raw);
  // Named as its user's sessions name the file: what its schema names by
  // the user's name does not load under "main" (the head read failed, and
  // the commit was left cut for good).
  if (orc == SQLITE_OK) sqlite3_db_config(raw, SQLITE_DBCONFIG_MAINDBNAME, first.c_str());
  if (orc != SQLITE_OK) {
    if (!only) return kFailed;
    // A session that may not write the file fails only where the commit
    // is decided and wrote its schemas (or cannot tell).
    db.reset();
    std::string files;
    if (access(path.c_str(), R_OK) != 0) return kFailed;
    if (!decided_head(path, first, id, SQLITE_OPEN_READONLY, &files)) return kLeft;
    const std::vector<std::string> others = dl_split_list(files);
    auto read = [&](const std::string& s) { return std::find(only->begin(), only->end(), s) != only->end(); };
    return read(first) || std::any_of(others.begin(), others.end(), read) ? kFailed : kLeft;
  }
  sqlite3_busy_timeout(raw, lock_timeout());
  // The log holds final rows, checked when they were written: no trigger,
  // key action or check runs again. The tables' expressions still name the
  // Oracle functions.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  run(raw, "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON");
  if (dl_register(raw, &slot) != SQLITE_OK) return kFailed;
  // The log's head: read as committed, and when not there yet, once more
  // under the file's write lock (a live commit writes it before its own
  // commit ends and holds that lock until then).
  std::string files;
  bool found = false, unreadable = false;
  auto read_head = [&] {
    Stmt head(raw, std::string("SELECT files FROM main.") + kLog + " WHERE txn = ? AND sch IS NULL");
    if (!head.ok()) {
      // No log table: the file never held a log.
      unreadable = std::strncmp(sqlite3_errmsg(raw), "no such table", 13) != 0;
      return;
    }
    head.text(1, id);
    const int rc = sqlite3_step(head.st);
    if (rc == SQLITE_ROW) {
      found = true;
      files = reinterpret_cast<const char*>(sqlite3_column_text(head.st, 0));
    } else if (rc != SQLITE_DONE) {
      unreadable = true;
    }
  };
  read_head();
  // A session's check cannot tell whether the commit shows: it reads nothing.
  if (only && unreadable) return kFailed;
  if (!found) {
    // Not decided as read: nothing of it shows anywhere, so a session's
    // check takes the lock only when free.
    if (only) sqlite3_busy_timeout(raw, 0);
    if (run(raw, "BEGIN") != SQLITE_OK || run(raw, log_table("main")) != SQLITE_OK ||
        run(raw, std::string("UPDATE main.") + kLog + " SET rid = rid WHERE 0") != SQLITE_OK) {
      run(raw, "ROLLBACK");
      return only ? kLeft : kFailed;
    }
    read_head();
    run(raw, "ROLLBACK");
    sqlite3_busy_timeout(raw, lock_timeout());
  }
  // Never committed there (cut short before its commit point), or done.
  if (!found) return kGone;
  const std::vector<std::string> others = dl_split_list(files);
  if (only) {
    auto read = [&](const std::string& s) { return std::find(only->begin(), only->end(), s) != only->end(); };
    if (!read(first) && std::none_of(others.begin(), others.end(), read)) return kLeft;
  }
  for (const std::string& other : others) {
    const std::string file = dir + "/" + other + ".db";
    if (access(file.c_str(), F_OK) != 0) continue;
    char* sql = sqlite3_mprintf("ATTACH DATABASE %Q AS %Q", file.c_str(), other.c_str());
    const int rc = run(raw, sql);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) return kFailed;
  }
  auto attached = [&](const std::string& s) { return sqlite3_db_filename(raw, s.c_str()) != nullptr; };
  auto marked = [&](const std::string& other) {
    Stmt mark(raw, "SELECT 1 FROM " + q(other) + "." + kDone + " WHERE txn = ?");
    mark.text(1, id);
    return mark.ok() && sqlite3_step(mark.st) == SQLITE_ROW;
  };
  std::vector<std::string> present;
  for (const std::string& other : others)
    if (attached(other)) present.push_back(other);
  // Every file holds its part: the commit ended, only its log is left.
  if (std::all_of(present.begin(), present.end(), marked)) {
    sqlite3_busy_timeout(raw, 0);
    return clear_log(raw, "main", present, id) == 0 ? kGone : kLeft;
  }
  bool ok = run(raw, "BEGIN") == SQLITE_OK &&
            run(raw, std::string("UPDATE main.") + kLog + " SET rid = rid WHERE 0") == SQLITE_OK;
  for (const std::string& other : others)
    if (ok && attached(other))
      ok = run(raw, done_table(other)) == SQLITE_OK &&
           run(raw, "DELETE FROM " + q(other) + "." + kDone + " WHERE 0") == SQLITE_OK;
  bool still = false;
  if (ok) {
    Stmt head(raw, std::string("SELECT 1 FROM main.") + kLog + " WHERE txn = ? AND sch IS NULL");
    head.text(1, id);
    still = head.ok() && sqlite3_step(head.st) == SQLITE_ROW;
  }
  for (const std::string& other : others) {
    if (!ok || !still || !attached(other)) continue;
    if (marked(other)) continue;
    // This file lost its part: its rows as the commit left them.
    std::vector<std::string> tables;
    {
      Stmt t(raw, std::string("SELECT DISTINCT tbl FROM main.") + kLog + " WHERE txn = ? AND sch = ?");
      t.text(1, id);
      t.text(2, other);
      while (t.ok() && sqlite3_step(t.st) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(t.st, 0)));
    }
    for (const std::string& table : tables) {
      const std::string target = q(other) + "." + q(table);
      std::string cols, marks = "?";
      int n = 0;
      {
        Stmt shape(raw, "SELECT * FROM " + target + " LIMIT 0");
        if (!shape.ok()) continue;  // the table is gone since
        n = sqlite3_column_count(shape.st);
        for (int i = 0; i < n; ++i) {
          cols += ", " + q(sqlite3_column_name(shape.st, i));
          marks += ", ?";
        }
      }
      Stmt del(raw, "DELETE FROM " + target + " WHERE rowid = ?");
      Stmt put(raw, "INSERT INTO " + target + "(rowid" + cols + ") VALUES (" + marks + ")");
      Stmt rows(raw, std::string("SELECT rid, img FROM main.") + kLog + " WHERE txn = ? AND sch = ? AND tbl = ?");
      if (!del.ok() || !put.ok() || !rows.ok()) {
        ok = false;
        break;
      }
      rows.text(1, id);
      rows.text(2, other);
      rows.text(3, table);
      std::vector<std::pair<int64_t, std::string>> images;
      while (sqlite3_step(rows.st) == SQLITE_ROW) {
        const int64_t rid = sqlite3_column_int64(rows.st, 0);
        sqlite3_reset(del.st);
        sqlite3_bind_int64(del.st, 1, rid);
        if (sqlite3_step(del.st) != SQLITE_DONE) ok = false;
        if (sqlite3_column_type(rows.st, 1) == SQLITE_NULL) continue;
        const char* p = static_cast<const char*>(sqlite3_column_blob(rows.st, 1));
        images.emplace_back(rid, std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(rows.st, 1))));
      }
      // Every old row out first, so that a key moved between rows meets
      // no row still holding it.
      for (const auto& [rid, img] : images) {
        sqlite3_reset(put.st);
        sqlite3_bind_int64(put.st, 1, rid);
        if (!bind_decoded(put.st, 2, n, img.data(), img.size()) || sqlite3_step(put.st) != SQLITE_DONE) ok = false;
      }
    }
    if (!ok) break;
    Stmt done(raw, "INSERT INTO " + q(other) + "." + kDone + " VALUES (?)");
    done.text(1, id);
    ok = done.ok() && sqlite3_step(done.st) == SQLITE_DONE;
  }
  if (!ok || run(raw, still ? "COMMIT" : "ROLLBACK") != SQLITE_OK) {
    run(raw, "ROLLBACK");
    return kFailed;
  }
  if (!still) return kGone;
  // Whole now; a log another session's lock keeps waits for the next.
  sqlite3_busy_timeout(raw, 0);
  return clear_log(raw, "main", present, id) == 0 ? kGone : kLeft;
}

// The markers in the directory, as (name, first file's schema, id).
struct Marker {
  std::string name, first, id;
};
// *denied: the directory is there but may not be read (errno kept).
std::vector<Marker> markers(const std::string& mdir, bool* denied = nullptr) {
  std::vector<Marker> out;
  DIR* d = opendir(mdir.c_str());
  if (denied) *denied = !d && errno != ENOENT;
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // <first file's schema>.<pid>.<random>.<count>
    const std::string name = e->d_name;
    size_t dot = name.size();
    for (int k = 0; k < 3 && dot != std::string::npos && dot > 0; ++k) dot = name.rfind('.', dot - 1);
    if (dot == std::string::npos || dot == 0) continue;
    out.push_back(Marker{name, name.substr(0, dot), name.substr(dot + 1)});
  }
  closedir(d);
  return out;
}

}  // namespace

void tx_recover(const std::string& dir, uint64_t* pending) {
  const std::string mdir = marker_dir(dir);
  for (const Marker& m : markers(mdir))
    if (recover_one(dir, m.first, m.id, nullptr) == kGone) drop_marker(dir, mdir + "/" + m.name, pending);
}

int tx_check_writes(sqlite3* db, const std::string& dir, DlError* err) {
  std::vector<std::string> written;
  for (int i = 0;; ++i) {
    const char* name = sqlite3_db_name(db, i);
    if (!name) break;
    if (i != 1 && sqlite3_txn_state(db, name) == SQLITE_TXN_WRITE) written.emplace_back(name);
  }
  if (written.empty()) return 0;
  for (const Marker& m : markers(marker_dir(dir))) {
    // The commit's head as committed: none, not decided (nothing of it
    // shows anywhere).
    const std::string path = dir + "/" + m.first + ".db";
    std::string files;
    if (access(path.c_str(), F_OK) != 0 || !decided_head(path, m.first, m.id, SQLITE_OPEN_READWRITE, &files)) continue;
    // The transaction holds the write lock of the files it wrote, so that
    // commit's process let go of them: one lacking its mark lost its part.
    for (const std::string& other : dl_split_list(files)) {
      if (std::find(written.begin(), written.end(), other) == written.end()) continue;
      Stmt mark(db, "SELECT 1 FROM " + q(other) + "." + kDone + " WHERE txn = ?");
      if (mark.ok()) {
        mark.text(1, m.id);
        if (sqlite3_step(mark.st) == SQLITE_ROW) continue;
      }
      return dl_set_error(err, 8177);
    }
  }
  return 0;
}

int tx_complete_for(const std::string& dir, const std::vector<std::string>& schemas, uint64_t* pending,
                    bool* clean, DlError* err) {
  const std::string mdir = marker_dir(dir);
  int result = 0;
  size_t left = 0;
  bool denied = false;
  const std::vector<Marker> found = markers(mdir, &denied);
  if (denied) {
    // A session of another OS user that may not look for cut commits
    // cannot tell whether what it would read is whole.
    const int e = errno;
    dl_set_error(err, 376, mdir.c_str());
    std::snprintf(err->message, sizeof err->message,
                  "file %s cannot be read at this time (%s): it lists the commits over several schemas under way "
                  "or cut short, which a session must see before it reads",
                  mdir.c_str(), std::strerror(e));
    if (clean) *clean = false;
    return err->code;
  }
  if (found.empty() && pending) {
    // Counted, yet no marker: a process died between counting one and
    // making it, or between removing one and stepping back.
    const int fd = open(stamp_path(dir).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && count_lock(fd, F_WRLCK, false) && markers(mdir).empty())
      __atomic_store_n(pending, 0, __ATOMIC_RELEASE);
    if (fd >= 0) close(fd);
  }
  for (const Marker& m : found) {
    const Outcome o = recover_one(dir, m.first, m.id, &schemas);
    if (o == kGone) {
      drop_marker(dir, mdir + "/" + m.name, pending);
      continue;
    }
    ++left;
    if (o != kFailed || result) continue;
    // Reading on would show the commit in some of its files and not in
    // others, and a write to one of those would be undone by its completion.
    const bool writable = faccessat(AT_FDCWD, (dir + "/" + m.first + ".db").c_str(), W_OK, AT_EACCESS) == 0 &&
                          faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
    result = dl_set_error(err, writable ? 54 : 376, (m.first + ".db").c_str());
    if (!writable)
      std::snprintf(err->message, sizeof err->message,
                    "file %s.db cannot be read at this time: a commit over several schemas that a process left "
                    "part-way needs completing, and this session may not write the database",
                    m.first.c_str());
  }
  if (clean) *clean = left == 0;
  return result;
}

}  // namespace ocl
