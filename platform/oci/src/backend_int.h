// What the storage files of the OCI stand-in share: the session's connection
// and statement records, the database's DDL stamp counter, and the few
// helpers more than one of them needs. backend_users.cpp keeps database
// directories, users, password entries and logons; backend_schemas.cpp the
// schema record and the attaching of other users' schemas;
// backend_sqlite.cpp connections and statements. Nothing outside those
// files includes this.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "guard.h"
#include "tx_store.h"

namespace ocl {

namespace store {

// ---- backend_users.cpp -------------------------------------------------------

// A database's directories and files are its owner's alone, whatever the
// umask, as a server keeps its data files: a schema file another account
// could copy would be read without any password.
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

// Held shared by a DDL statement from before its change to after the
// counter has stepped past it, and exclusive by a session writing the
// schema record: no record is written while a change is under way that
// the counter does not yet show as done.
constexpr off_t kRecordByte = 8;

// Set when the process (or this library) ends and the kept catalog and
// parked connections are closed: a logon or session end after that (an
// application that exits with connections open) works without them.
extern std::atomic<bool> g_kept_closed;

int lock_timeout_ms();
bool file_exists(const std::string& p);
int create_private(const std::string& path);
std::string join(const std::string& dir, const std::string& file);
off_t user_lock_byte(const std::string& user);
bool lock_byte(int fd, short type, off_t at);
int open_stamp(const std::string& dir, bool write);
bool hold_record_shared(int fd);
std::string upper(std::string s);
std::string as_is_uri(const std::string& path);
void keep_wal_files(sqlite3* db, const std::string& name);
int sqlite_err(sqlite3* db, int rc, DlError* err);
int exec(sqlite3* db, const char* sql, DlError* err);
std::string set_aside_path(const std::string& dir, const std::string& user);
void keep_inherited(void* p);
uint64_t catalog_generation(const std::string& dir);
bool current_users(const std::string& dir, std::vector<std::string>* out);
int wal_companions_problem(const std::string& path, DlError* err);
// For a catalog read by an OS user that may not write its directory:
// whether the owner's changes are to be followed through its WAL and
// shared-memory files (*follow: both there and readable), or the file
// holds them all (neither there); an error naming what is not readable.
int catalog_companions_problem(const std::string& path, bool* follow, DlError* err);
// SQLite's answer of a read that began while another process wrote the
// WAL index's header, to a reader of a read-only index: true while the
// caller should try again (a few times, then the answer stands).
bool header_caught_mid_write(sqlite3* db, int* tries);

// The mapped counter of a database's DDL stamp file; none when the file
// could not be mapped.
struct DdlCounter {
  // The file's first four words: the counter, the counter value the
  // schema record (the file ocilite_reach.db) is good for, the version of
  // the record's rows (the value its STAMP row holds) that is, and how
  // many commits over several schema files have a marker in ocilite_tx
  // (see tx_store.h), so that a session starting a transaction learns
  // without a system call that none may be cut short.
  static constexpr size_t kWords = 4;
  static constexpr size_t kPendingWord = 3;
  uint64_t* word = nullptr;
  DdlCounter() = default;
  DdlCounter(const DdlCounter&) = delete;
  DdlCounter& operator=(const DdlCounter&) = delete;
  ~DdlCounter() {
    if (word) munmap(word, kWords * sizeof *word);
  }
  void map(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFile);
    if (fd < 0) return;
    // A longer file keeps the rest. Growing the file leaves the words
    // another process already wrote as they are (an earlier version's
    // file held the counter alone: the record then counts as stale; one
    // without the pending word starts it at zero, and the logon reads the
    // ocilite_tx directory whatever it says).
    struct stat st{};
    void* p = MAP_FAILED;
    const off_t size = static_cast<off_t>(kWords * sizeof *word);
    if (fstat(fd, &st) == 0 && (st.st_size >= size || ftruncate(fd, size) == 0))
      p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) word = static_cast<uint64_t*>(p);
  }
  uint64_t load() const { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
  // The value before the step.
  uint64_t step() { return __atomic_fetch_add(word, 1, __ATOMIC_ACQ_REL); }
  // The stamp is kept plus one, so that a new file's zeros name no record.
  bool record_for(uint64_t stamp) const { return __atomic_load_n(word + 1, __ATOMIC_ACQUIRE) == stamp + 1; }
  bool record_later(uint64_t stamp) const { return __atomic_load_n(word + 1, __ATOMIC_ACQUIRE) > stamp + 1; }
  uint64_t record_version() const { return __atomic_load_n(word + 2, __ATOMIC_ACQUIRE); }
  uint64_t* pending() const { return word ? word + kPendingWord : nullptr; }
  // Called with the record byte held exclusive: no other writer meanwhile.
  void set_record(uint64_t stamp, uint64_t version) {
    __atomic_store_n(word + 2, version, __ATOMIC_RELEASE);
    __atomic_store_n(word + 1, stamp + 1, __ATOMIC_RELEASE);
  }
};

}  // namespace store

struct BeValueRef;

struct BeConn {
  sqlite3* db = nullptr;
  // Row values open for reading a range at a time (be_value_open).
  std::set<BeValueRef*> open_values;
  // Statements run on every execution (the per-statement savepoint), kept
  // prepared: compiling them each time cost more than many a statement;
  // also the name checks of every CREATE (pv::object_kind). Looked up by
  // the text as given, without a string made per execution.
  std::map<std::string, sqlite3_stmt*, std::less<>> kept;
  std::string main_name;  // kept alive: SQLite keeps the pointer
  std::string dir;
  // Other users' schemas: those attached, oldest attached first, and
  // the others known so far (read again from the catalog when a statement
  // names one not among them). A logon attaches none but those its keys
  // need; a statement, a dictionary view or a key attaches the rest.
  std::vector<std::string> attached, unattached;
  // The synonyms and cross-schema keys of the database as last read, and
  // the version of the record file's rows they are (-1: none known).
  DlSchemaRecord record;
  int64_t record_rows = -1;
  // The keys' triggers and the synonyms' views were last made inside a
  // transaction, whose rollback takes them back with it (SQLite's temporary
  // objects are transactional) while the schemas stay attached: they are
  // made again once the transaction has ended.
  bool derived_in_transaction = false;
  // How many tables of the attached schemas had keys at the last remake
  // (-1: not known).
  int keyed_tables = -1;
  // The database's DDL stamp: another session's DDL steps the counter once
  // done, and the session then remakes what it derives from the schemas.
  // The file is mapped shared, so that every process sees the counter and
  // reading it costs no system call (a stat() before every DML cost about
  // as much as the insert itself). Where it cannot be mapped, its status as
  // last seen tells instead.
  std::string stamp;
  store::DdlCounter ddl;
  uint64_t ddl_seen = 0;
  struct stat seen{};
  // Where the stamp file is not mapped: the ocilite_tx directory's status
  // when last found without markers, settled (no change since can share
  // its time).
  struct stat tx_seen{};
  // The stamp file opened for the session's locks (-1: none could be): its
  // user's byte held shared while a session uses the connection, the
  // record byte shared while the session's DDL is under way.
  int lock_fd = -1;
  bool user_locked = false;
  bool ddl_open = false;
  // The counter as the session's DDL under way found it, before its step.
  uint64_t ddl_from = 0;
  // The identity of each attached schema's file as attached: a file of
  // that name that is another (or none) since means its user was dropped.
  std::map<std::string, std::pair<dev_t, ino_t>> attached_ids;
  // Attached schemas whose user was dropped but which an open transaction
  // holds (no detach until it ends): no statement reads them meanwhile.
  std::set<std::string> gone;
  bool gone_named = false;
  // The session using the connection: its synonym map follows the schemas,
  // and the registered functions read it through this slot.
  DlSession* session = nullptr;
  // For a parked connection that may serve another logon of its user: the
  // catalog generation it was opened under (0: it may not), its schema
  // file's identity, and the synonyms its last session had.
  uint64_t generation = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> synonyms;
  // Set while the XA branch store works on the connection: only then may a
  // statement name the store's own tables (ocilite_xa_*).
  bool xa_store = false;
  // A statement named one of the store's tables: it answers as for a table
  // that does not exist, whether the store has been made yet or not.
  bool xa_store_named = false;
  BeBreakFn brk = nullptr;
  void* brk_ctx = nullptr;
  bool broke = false;     // the last wait ended because of a break
  // Work is being taken back (be_undo_kept): no break may stop it halfway.
  bool undoing = false;
  // Test hook: the undo under way meets a break at every step it checks.
  bool test_break = false;
  bool no_wait = false;   // SQLite's own waits give up at once (the caller waits)
  // Connections of their own that read other schemas' grants, one per
  // owner, made when first needed: inside a transaction (or an open read)
  // the session's snapshot would still show a grant revoked since, and a
  // revoke applies to every statement at its next execute.
  std::map<std::string, guard::DbOwner> grant_readers;
  // The schema record (the file ocilite_reach.db), opened when first read
  // and kept: opening it costs more than reading it.
  guard::DbOwner record_db;
  // A read-only session's: every file is opened read-only, and as it is on
  // disk where this OS user may not write the directory.
  bool read_only = false;
  bool as_is = false;
  // The rows the open transaction changed, for a commit over several
  // schema files, and who else wants to hear of each change (an XA
  // branch's own tracking).
  TxRows tx_rows;
  BeRowFn row_fn = nullptr;
  void* row_ctx = nullptr;
  // Queries of the connection that have stepped to a row since their last
  // reset (each knows its place here): a write of the session takes the
  // rest of their rows first (see be_step).
  std::vector<BeStmt*> reading;

  BeConn() = default;
  BeConn(const BeConn&) = delete;
  BeConn& operator=(const BeConn&) = delete;
  ~BeConn() {
    if (lock_fd >= 0) close(lock_fd);  // and with it the session's locks
  }
};

// The rows of a query that a write of its session met part-way through,
// the row in hand first: what the query saw when it began, as Oracle's
// read consistency keeps it. Text and bytes lie in bytes (each text with a
// NUL after it, as SQLite gives it).
struct BeHeldRows {
  std::vector<BeValue> cells;  // rows * ncols, a row after another
  std::string bytes;
  size_t ncols = 0;
  size_t rows = 0;
  size_t at = 0;        // the row in hand
  bool failed = false;  // the step after the last row failed, with err
  DlError err;
};

struct BeStmt {
  sqlite3_stmt* st = nullptr;
  BeConn* conn = nullptr;
  // Stepped since its last reset: an execution resets its statement before
  // it starts and after it ends, and only one of the two has work to do.
  bool stepped = false;
  int reading_at = -1;  // its place in conn->reading, -1 none
  // Its rows taken aside (the SQLite statement is reset): until the next
  // reset, steps and reads serve from here.
  std::unique_ptr<BeHeldRows> held;
};

namespace store {

// ---- backend_sqlite.cpp ------------------------------------------------------

int busy_cb(void* ctx, int count);
int conn_err(BeConn* c, int rc, DlError* err);
std::string schema_file(const BeConn* c, const std::string& schema);
bool same_file(const std::string& path, dev_t dev, ino_t ino);

// ---- backend_schemas.cpp -----------------------------------------------------

bool listed(const std::vector<std::string>& v, const std::string& s);
bool unattached_user(BeConn* c, const std::string& schema);
void derive(BeConn* c);
int attach_named(BeConn* c, const sqlguard::Names& user, const std::string& sql, DlError* err);

}  // namespace store

}  // namespace ocl
