// SQLite storage of the OCI stand-in: database directories, the user catalog
// and the per-session connection. A database directory holds the catalog
// (ocilite_catalog.db, table OCILITE_USERS) and one file per user, <USER>.db,
// which is that user's schema. A session opens its own schema as the main
// database (also reachable under the user's name). At logon it attaches only
// the schemas a key joins to its own; another user's schema is attached
// under the user's name when a statement, a dictionary view or a key first
// needs it, at most SQLite's limit of attached schemas. At the limit the
// oldest attached schema that no running statement, open transaction or key
// holds is detached to make room: key-joined schemas stay attached.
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
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <random>
#include <thread>

#include "backend.h"
#include "backend_cell.h"
#include "casemap.h"
#include "guard.h"
#include "sql_guard.h"
#include "ocilite.h"
#include "privileges.h"
#include "tx_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace ocl {

namespace {

constexpr const char* kCatalog = "ocilite_catalog.db";

// How long a statement waits for another session's lock before it gives up
// with ORA-00054 (milliseconds); OCILITE_LOCK_TIMEOUT overrides it. Read at
// each wait, so that a process can change it between its sessions.
int lock_timeout_ms() {
  const char* s = std::getenv("OCILITE_LOCK_TIMEOUT");
  int ms = s ? std::atoi(s) : 0;
  return ms > 0 ? ms : 30000;
}

bool dir_exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A database's directories and files are its owner's alone, whatever the
// umask, as a server keeps its data files: a schema file another account
// could copy would be read without any password.
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

// The directories above p as `mkdir -p` makes them (the umask decides
// their mode: they may be shared ones, as /srv is), then p itself. 0 or errno.
int mkdirs(const std::string& p, mode_t mode) {
  if (p.empty() || dir_exists(p)) return 0;
  size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    int rc = mkdirs(p.substr(0, slash), 0777);
    if (rc) return rc;
  }
  if (mkdir(p.c_str(), mode) != 0) return errno == EEXIST ? 0 : errno;
  return 0;
}

// Makes the file empty and private unless it exists: SQLite then opens it as
// it is and gives its -wal and -shm companions the same mode. 0 or errno.
int create_private(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  const int rc = fchmod(fd, kPrivateFile) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

std::string join(const std::string& dir, const std::string& file) {
  if (!dir.empty() && dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

// Locks on bytes of the database's DDL stamp file (ocilite_ddl.stamp, whose
// first 8 bytes are the counter): open file description locks, so that two
// sessions of one process exclude each other as two processes do, and so
// that a killed process lets go of its own. The file is never a SQLite
// file, whose locks closing a descriptor would take from the process.
constexpr const char* kStampFile = "ocilite_ddl.stamp";

// Held shared by a DDL statement from before its change to after the
// counter has stepped past it, and exclusive by a session writing the
// record of what logons need: no record is written while a change is under
// way that the counter does not yet show as done.
constexpr off_t kRecordByte = 8;

// Held shared by every session of a user for its life, exclusive by the
// drop of the user. A byte per user name, far past the counter.
off_t user_lock_byte(const std::string& user) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (const char ch : user) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
  return static_cast<off_t>((h % (uint64_t{1} << 60)) + (uint64_t{1} << 20));
}

// One byte locked (F_RDLCK, F_WRLCK) or let go (F_UNLCK) at once: false
// when another holds it.
bool lock_byte(int fd, short type, off_t at) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Opens the stamp file of dir for its locks: -1 when it cannot be.
int open_stamp(const std::string& dir, bool write) {
  const std::string path = join(dir, kStampFile);
  return open(path.c_str(), write ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, kPrivateFile);
}

// A user name as the catalog keeps it: folded as Oracle folds an unquoted
// name, letters beyond ASCII included (josé is JOSÉ).
std::string upper(std::string s) { return utf8_upper(std::move(s)); }

// Names no user may take: schema names SQLite keeps for itself (a user of
// that name could never be attached, and every logon of the database would
// fail), the names a server keeps (PUBLIC is everyone in a grant; SYS and
// SYSTEM own its dictionary, and DUAL is the table every schema reads by
// that bare name), the embedded database's own prefix ORA$, and this
// stand-in's own prefix OCILITE_, which names the files beside the schemas
// (the catalog, the sequence store, the record of what logons need): a
// schema file of such a name would be one of them on a file system that
// ignores case.
constexpr const char* kReservedUserNames = "MAIN, TEMP, SQLITE_..., PUBLIC, SYS, SYSTEM, DUAL, ORA$... and OCILITE_...";

bool reserved_user_name(const std::string& u) {
  for (const char* name : {"MAIN", "TEMP", "PUBLIC", "SYS", "SYSTEM", "DUAL"})
    if (u == name) return true;
  return u.rfind("SQLITE_", 0) == 0 || u.rfind("ORA$", 0) == 0 || u.rfind("OCILITE_", 0) == 0;
}

// Oracle's rule for a user name, with letters beyond ASCII (the bytes of
// UTF-8 sequences) counted as letters, as Oracle takes them from the
// database character set; at most 30 bytes. Nothing that could leave the
// database directory as a file name (<USER>.db) gets through.
bool valid_user_name(const std::string& u) {
  if (u.empty() || u.size() > 30) return false;
  auto letter = [](unsigned char c) { return std::isalpha(c) || c >= 0x80; };
  if (!letter(static_cast<unsigned char>(u[0]))) return false;
  for (char ch : u) {
    const auto c = static_cast<unsigned char>(ch);
    if (!letter(c) && !std::isdigit(c) && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

// The URI that opens a database file read-only as it is on disk, for a
// directory this OS user may not write: SQLite's shared-memory and WAL files
// could not be made there, and those of the owner's sessions are the
// owner's alone. Read so, a file changed meanwhile is not followed.
std::string as_is_uri(const std::string& path) {
  std::string out = "file:";
  static const char hex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out + "?mode=ro&immutable=1";
}

// A writer leaves a schema's WAL and shared-memory files in place when it
// closes (the WAL emptied): a read-only session of an OS user that may not
// write the directory cannot make them, and without them SQLite cannot show
// it the commits still in the owner's WAL, nor keep the owner's checkpoints
// from changing pages under its reads. name: the schema as the connection
// calls it.
void keep_wal_files(sqlite3* db, const std::string& name) {
  int on = 1;
  sqlite3_file_control(db, name.c_str(), SQLITE_FCNTL_PERSIST_WAL, &on);
  // A limit, any limit, empties the kept WAL at the close; 64 MiB keeps the
  // WAL's own reuse as it was.
  char* sql = sqlite3_mprintf("PRAGMA \"%w\".journal_size_limit=67108864", name.c_str());
  if (sql) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
}

int sqlite_err(sqlite3* db, int rc, DlError* err) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int xrc = db ? dl_sqlite_errcode(db) : rc;
  dl_map_sqlite_error(xrc, msg, err);
  return dl_name_key_error(db, msg, err);
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close_v2(db);
  }
};

int open_catalog(const std::string& dir, bool create, Db* out, DlError* err) {
  std::string path = join(dir, kCatalog);
  if (!create && !file_exists(path)) {
    dl_set_error(err, 12154);
    const std::string text = err->message + (": " + be_database_missing(dir));
    std::snprintf(err->message, sizeof err->message, "%s", text.c_str());
    return err->code;
  }
  if (create)
    if (int e = create_private(path)) {
      std::snprintf(err->message, sizeof err->message, "cannot create %s: %s", path.c_str(), std::strerror(e));
      err->code = 1119;
      return err->code;
    }
  // A catalog in a directory this OS user may not write is read as it is
  // (SQLite could make no lock files there): a read-only logon's, which
  // be_check_logon allows, or a change that then answers ORA-16000.
  const bool as_is = !create && faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0;
  int flags = (as_is ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                     : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)) |
              SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2((as_is ? as_is_uri(path) : path).c_str(), &out->db, flags, nullptr);
  if (rc != SQLITE_OK) return sqlite_err(out->db, rc, err);
  sqlite3_busy_timeout(out->db, lock_timeout_ms());
  return 0;
}

int exec(sqlite3* db, const char* sql, DlError* err) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : sqlite_err(db, rc, err);
}

// Password entries. A salt and a PBKDF2-HMAC-SHA256 key, stored as
// "pbkdf2-sha256$<iterations>$<hex key>" next to the salt: the work factor
// is the entry's own, so a count changed later leaves older entries valid,
// and their next logon rewrites them at the current one. An entry of
// earlier versions is one salted SHA-256 (64 hex digits); it still logs on
// and is rewritten in the new form by that logon.
//
// The count is PostgreSQL's for its SCRAM-SHA-256 verifiers. The key only
// keeps a password from whoever has read the catalog, and the catalog is a
// private file beside the schema files it guards: what is left to protect
// is a password used elsewhere too, and a logon need not pay more for that
// than a server's does. No setting lowers it: a weaker entry would stay
// weak for good.
constexpr const char* kHashPrefix = "pbkdf2-sha256$";
constexpr int kDefaultIterations = 4096;
// A refusal pays at most this (an earlier version stored 600,000): an entry
// no version wrote, at a count far beyond, makes no logon of the catalog
// wait for it.
constexpr int kMaxRefusalIterations = 1000000;

std::string to_hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0xf];
  }
  return out;
}

// The stored form of the password with the salt; "" when the hash failed.
std::string hash_password(const std::string& salt, const std::string& pw, int iterations = kDefaultIterations) {
  unsigned char key[32];
  if (PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key, key) != 1)
    return "";
  return kHashPrefix + std::to_string(iterations) + "$" + to_hex(key, sizeof key);
}

bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An earlier version's entry: one salted SHA-256 of the password.
bool legacy_matches(const std::string& salt, const std::string& stored, const std::string& pw) {
  const std::string text = salt + "\x1f" + pw;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  return EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr) == 1 && same_text(to_hex(md, n), stored);
}

// The work factor of a stored entry: its count, 0 for an earlier version's
// salted hash, -1 for a damaged entry.
int entry_iterations(const std::string& stored) {
  if (stored.rfind(kHashPrefix, 0) != 0) return 0;
  const size_t from = std::strlen(kHashPrefix);
  const size_t dollar = stored.find('$', from);
  int iterations = 0;
  bool readable = dollar != std::string::npos && dollar != from && dollar - from <= 9;
  for (size_t i = from; readable && i < dollar; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(stored[i]))) readable = false;
    else iterations = iterations * 10 + (stored[i] - '0');
  }
  return readable && iterations > 0 ? iterations : -1;
}

// Whether the password matches the stored entry; *stale set when the entry
// is in an earlier version's form or at another work factor than the
// current one, and so is to be written again. *spent: the iterations its
// digest took (none for an earlier version's form or a damaged entry, which
// lets nobody in).
bool password_matches(const std::string& salt, const std::string& stored, const std::string& pw, bool* stale,
                      int* spent) {
  *stale = true;
  *spent = 0;
  const int iterations = entry_iterations(stored);
  if (iterations == 0) return legacy_matches(salt, stored, pw);
  if (iterations < 0) return false;
  *stale = iterations != kDefaultIterations;
  *spent = iterations;
  const std::string mine = hash_password(salt, pw, iterations);
  return !mine.empty() && same_text(mine, stored);
}

// Digest work of the given count spent on nothing, so that every refusal
// costs the same: an unknown user, a damaged entry, an earlier version's
// salted hash and an entry at a cheaper count than the dearest each pay
// what a wrong password for the dearest entry of the catalog pays, and the
// time a refusal takes tells nothing of which users exist or how their
// entries are stored.
void spend(const std::string& pw, int iterations) {
  static const std::string salt(32, '0');
  if (iterations > 0) hash_password(salt, pw, iterations);
}

std::string new_salt() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device rd;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd() & 0xff);
  }
  return to_hex(bytes, sizeof bytes);
}

}  // namespace

// ---- Database directories and users ----------------------------------------

// ~ and ~/... are the home directory, as the default's own ~/.ocilite/default.
std::string be_expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
  const char* h = std::getenv("HOME");
  if (!h || !*h) return path;
  return path.size() == 1 ? std::string(h) : join(h, path.substr(2));
}

std::string be_resolve_database(const std::string& connect_id) {
  std::string id = connect_id;
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  size_t b = 0;
  while (b < id.size() && std::isspace(static_cast<unsigned char>(id[b]))) ++b;
  id = id.substr(b);
  if (id.empty()) return be_default_database().first;
  id = be_expand_home(id);
  if (dir_exists(id)) return id;
  // The catalog file itself names its database too.
  if (file_exists(id)) {
    size_t slash = id.find_last_of('/');
    std::string_view base = slash == std::string::npos ? std::string_view(id) : std::string_view(id).substr(slash + 1);
    if (base == kCatalog) return slash == std::string::npos ? "." : slash == 0 ? "/" : id.substr(0, slash);
  }
  if (const char* root = std::getenv("OCILITE_ROOT"); root && *root) {
    std::string p = join(root, id);
    if (dir_exists(p)) return p;
  }
  return id;
}

std::pair<std::string, std::string> be_default_database() {
  if (const char* d = std::getenv("OCILITE_DEFAULT_DB"); d && *d) return {d, "$OCILITE_DEFAULT_DB"};
  if (const char* h = std::getenv("HOME"); h && *h) return {join(h, ".ocilite/default"), "~/.ocilite/default"};
  return {".ocilite/default", "~/.ocilite/default, with no $HOME"};
}

bool be_database_exists(const std::string& dir) {
  if (dir.empty()) return false;
  // A directory this OS user may not search hides its catalog: that is a
  // missing permission, which the logon names, not a missing database.
  struct stat st{};
  const std::string catalog = join(dir, kCatalog);
  return stat(catalog.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == EACCES;
}

std::string be_database_missing(const std::string& dir) {
  if (dir.empty()) return "no database directory named";
  if (!dir_exists(dir))
    return "database directory " + dir + " does not exist (make it with: ocilite-admin create " + dir + ")";
  return "directory " + dir + " holds no database (no " + std::string(kCatalog) +
         "; make one with: ocilite-admin create " + dir + ")";
}

int be_db_create(const std::string& dir, std::string* note, DlError* err) {
  if (dir.empty()) return dl_set_error(err, 12154);
  const bool existed = dir_exists(dir);
  const bool had_database = existed && file_exists(join(dir, kCatalog));
  if (int e = mkdirs(dir, kPrivateDir)) {
    std::snprintf(err->message, sizeof err->message, "cannot create directory %s: %s",
                  dir.c_str(), std::strerror(e));
    err->code = 1119;
    return err->code;
  }
  // The database directory is private whatever the umask. One that existed
  // is tightened when others may reach into it, except that a database
  // already there keeps the read and search its owner shared it with: only
  // others' write, which would let them replace a schema file, is taken.
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) return dl_set_error(err, 1119);
  const mode_t was = st.st_mode & 07777;
  const mode_t want = !existed ? kPrivateDir : had_database ? was & ~mode_t{022} : was & ~mode_t{077};
  if (want != was) {
    if (chmod(dir.c_str(), want) != 0) {
      const int e = errno;
      std::snprintf(err->message, sizeof err->message,
                    "refused: directory %s (mode %04o, owner uid %u) lets other accounts %s, and this account "
                    "cannot make it private: %s",
                    dir.c_str(), static_cast<unsigned>(was), static_cast<unsigned>(st.st_uid),
                    was & 022 ? "write in it" : "look in it", std::strerror(e));
      err->code = 1119;
      return err->code;
    }
    if (existed && note) {
      char text[600];
      std::snprintf(text, sizeof text, "existing directory %s tightened from mode %04o to %04o", dir.c_str(),
                    static_cast<unsigned>(was), static_cast<unsigned>(want));
      *note = text;
    }
  }
  Db c;
  if (int rc = open_catalog(dir, true, &c, err)) return rc;
  return exec(c.db,
              "PRAGMA journal_mode=WAL;"
              "CREATE TABLE IF NOT EXISTS OCILITE_USERS(NAME TEXT PRIMARY KEY, SALT TEXT NOT NULL,"
              " HASH TEXT NOT NULL, FLAGS INTEGER NOT NULL DEFAULT 0)",
              err);
}

namespace {
// Catalogs of earlier versions have no such table: it is made at the first grant.
constexpr const char* kSysPrivsTable =
    "CREATE TABLE IF NOT EXISTS OCILITE_SYS_PRIVS(GRANTEE TEXT NOT NULL, PRIVILEGE TEXT NOT NULL,"
    " PRIMARY KEY (GRANTEE, PRIVILEGE))";
}  // namespace

int be_sys_priv_set(const std::string& dir, const std::string& user_in, const std::string& privilege_in,
                    bool grant, DlError* err) {
  const std::string user = upper(user_in);
  // The words of the privilege, one space between them.
  std::string privilege;
  for (size_t i = 0; i < privilege_in.size();) {
    if (std::isspace(static_cast<unsigned char>(privilege_in[i]))) {
      ++i;
      continue;
    }
    if (!privilege.empty()) privilege += ' ';
    while (i < privilege_in.size() && !std::isspace(static_cast<unsigned char>(privilege_in[i])))
      privilege += static_cast<char>(std::toupper(static_cast<unsigned char>(privilege_in[i++])));
  }
  if (std::find(std::begin(kSystemPrivileges), std::end(kSystemPrivileges), privilege) == std::end(kSystemPrivileges))
    return dl_set_error(err, 990);
  Db c;
  if (int rc = open_catalog(dir, false, &c, err)) return rc;
  if (int rc = exec(c.db, kSysPrivsTable, err)) return rc;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "SELECT 1 FROM OCILITE_USERS WHERE NAME = ?", -1, &raw, nullptr);
  guard::StmtOwner known(raw);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return dl_set_error(err, 1918, user.c_str());
  if (rc != SQLITE_ROW) return sqlite_err(c.db, rc, err);
  known.reset();
  rc = sqlite3_prepare_v2(c.db,
                          grant ? "INSERT OR IGNORE INTO OCILITE_SYS_PRIVS(GRANTEE, PRIVILEGE) VALUES (?, ?)"
                                : "DELETE FROM OCILITE_SYS_PRIVS WHERE GRANTEE = ? AND PRIVILEGE = ?",
                          -1, &raw, nullptr);
  guard::StmtOwner st(raw);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, privilege.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(raw);
  if (rc != SQLITE_DONE) return sqlite_err(c.db, rc, err);
  // Taking back what was never given is an error, as on a server.
  if (!grant && sqlite3_changes(c.db) == 0) return dl_set_error(err, 1952, user.c_str());
  return 0;
}

bool be_has_sys_priv(const std::string& dir, const std::string& user, const std::string& privilege) {
  Db c;
  DlError ignored;
  if (open_catalog(dir, false, &c, &ignored)) return false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(c.db, "SELECT 1 FROM OCILITE_SYS_PRIVS WHERE GRANTEE = ? AND PRIVILEGE = ?", -1, &raw,
                         nullptr) != SQLITE_OK)
    return false;  // no privilege was ever granted here
  guard::StmtOwner st(raw);
  sqlite3_bind_text(raw, 1, upper(user).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, privilege.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_ROW;
}

namespace {
// Takes every object grant to user out of the other users' schemas (a
// user's own grants go with its schema file): a user made again under the
// name starts without the grants the name held. The catalog c lists the
// schemas.
void drop_grants_to(const std::string& dir, sqlite3* catalog, const std::string& user) {
  std::vector<std::string> names;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(catalog, "SELECT NAME FROM OCILITE_USERS", -1, &raw, nullptr) == SQLITE_OK) {
    guard::StmtOwner st(raw);
    while (sqlite3_step(raw) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
  }
  for (const std::string& n : names) {
    if (n == user) continue;
    Db s;
    if (sqlite3_open_v2(join(dir, n + ".db").c_str(), &s.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) continue;
    sqlite3_busy_timeout(s.db, lock_timeout_ms());
    if (sqlite3_prepare_v2(s.db, "DELETE FROM \"ORA$GRANTS\" WHERE GRANTEE = ?", -1, &raw, nullptr) != SQLITE_OK)
      continue;  // the schema never granted anything
    guard::StmtOwner st(raw);
    sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(raw);
  }
}

// A schema file set aside by a drop under way: no user name holds a '.', so
// no logon, attach or new user ever opens it.
std::string set_aside_path(const std::string& dir, const std::string& user) {
  return join(dir, user + ".db.dropped");
}

// Removes a schema file with its WAL companions, and any copy of them set
// aside. A WAL file left beside a new, empty schema file of the same name
// would be replayed into it.
void remove_schema_files(const std::string& dir, const std::string& user) {
  for (const std::string& base : {join(dir, user + ".db"), set_aside_path(dir, user)})
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((base + suffix).c_str());
}

}  // namespace

int be_user_create(const std::string& dir, const std::string& user_in,
                   const std::string& password, DlError* err) {
  std::string user = upper(user_in);
  if (!valid_user_name(user)) return dl_set_error(err, 1935);
  if (reserved_user_name(user)) {
    dl_set_error(err, 1920, user.c_str());
    std::snprintf(err->message, sizeof err->message,
                  "user name '%s' is reserved by the embedded database (%s)", user.c_str(), kReservedUserNames);
    return err->code;
  }
  if (password.empty()) return dl_set_error(err, 988);
  Db c;
  if (int rc = open_catalog(dir, false, &c, err)) return rc;
  std::string salt = new_salt();
  std::string hash = hash_password(salt, password);
  if (hash.empty()) return dl_set_error(err, 600, "password hash");
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "INSERT INTO OCILITE_USERS(NAME, SALT, HASH) VALUES(?,?,?)",
                              -1, &st, nullptr);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, salt.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, hash.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  int xrc = sqlite3_extended_errcode(c.db);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (xrc == SQLITE_CONSTRAINT_PRIMARYKEY) return dl_set_error(err, 1920, user.c_str());
    return sqlite_err(c.db, rc, err);
  }
  drop_grants_to(dir, c.db, user);  // left by a drop that did not finish
  // No catalog entry owned the name until now: a schema file under it is
  // what an earlier drop (cut short, or by an older version) left, and its
  // tables are not the new user's.
  remove_schema_files(dir, user);
  // The schema file, in WAL mode so that readers and one writer coexist.
  sqlite3* s = nullptr;
  std::string path = join(dir, user + ".db");
  if (int e = create_private(path)) {
    std::snprintf(err->message, sizeof err->message, "cannot create %s: %s", path.c_str(), std::strerror(e));
    err->code = 1119;
    return err->code;
  }
  rc = sqlite3_open_v2(path.c_str(), &s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(s, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) keep_wal_files(s, "main");
  int result = rc == SQLITE_OK ? 0 : sqlite_err(s, rc, err);
  sqlite3_close_v2(s);
  return result;
}

void step_ddl_counter(const std::string& dir);

namespace {
// Waits (up to the lock timeout) until no record is being written, and holds
// the record byte shared through fd: false when the wait ran out.
bool hold_record_shared(int fd) {
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0; !lock_byte(fd, F_RDLCK, kRecordByte); ++tries)
    if (errno != EAGAIN && errno != EACCES) return true;  // no locks here: nothing to keep apart
    else if (!be_lock_wait(start, -1, tries)) return false;
  return true;
}

// Closes a descriptor when the scope ends, letting go of its locks.
struct FdOwner {
  int fd;
  ~FdOwner() {
    if (fd >= 0) close(fd);
  }
};
}  // namespace

int be_user_drop(const std::string& dir, const std::string& user_in, DlError* err) {
  std::string user = upper(user_in);
  Db c;
  if (int rc = open_catalog(dir, false, &c, err)) return rc;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "SELECT 1 FROM OCILITE_USERS WHERE NAME = ?", -1, &raw, nullptr);
  guard::StmtOwner known(raw);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return dl_set_error(err, 1918, user.c_str());
  if (rc != SQLITE_ROW) return sqlite_err(c.db, rc, err);
  known.reset();
  // A user with a session open anywhere is not dropped (Oracle's
  // ORA-01940); held to the end, the lock also keeps new sessions of the
  // user out until the drop is done.
  FdOwner locks{open_stamp(dir, true)};
  if (locks.fd < 0) {
    const int e = errno;
    std::snprintf(err->message, sizeof err->message, "cannot open %s: %s", join(dir, kStampFile).c_str(),
                  std::strerror(e));
    err->code = 1119;
    return err->code;
  }
  if (!lock_byte(locks.fd, F_WRLCK, user_lock_byte(user))) return dl_set_error(err, 1940);
  // The user's synonyms and keys leave what logons trust: the counter
  // steps before anything changes, so that a drop cut short leaves that
  // record stale (read again), never current without the change.
  if (!hold_record_shared(locks.fd)) return dl_set_error(err, 54);
  step_ddl_counter(dir);
  // The schema goes out of reach before the user leaves the catalog: a drop
  // cut short between the two leaves the files set aside, which the user's
  // next logon puts back, never tables a later user of the name would
  // inherit. A drop the catalog refuses puts them back at once.
  const std::string path = join(dir, user + ".db");
  const std::string aside = set_aside_path(dir, user);
  auto put_back = [&](int r) {
    for (const char* suffix : {"", "-wal"}) std::rename((aside + suffix).c_str(), (path + suffix).c_str());
    return r;
  };
  for (const char* suffix : {"", "-wal"})
    if (std::rename((path + suffix).c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      std::snprintf(err->message, sizeof err->message, "cannot set aside %s%s: %s", path.c_str(), suffix,
                    std::strerror(e));
      err->code = 1119;
      return put_back(err->code);
    }
  // The shared-memory file stays under its name until the catalog has
  // changed (remove_schema_files takes it): sessions that attached the
  // schema still use it, and a drop put back must leave them the same one.
  // One transaction: a user never stays in the catalog without the
  // removal of its system privileges, nor the other way round.
  auto undo = [&](int r) {
    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return put_back(r);
  };
  if (int r = exec(c.db, "BEGIN IMMEDIATE", err)) return undo(r);
  if (int r = exec(c.db, kSysPrivsTable, err)) return undo(r);
  for (const char* sql :
       {"DELETE FROM OCILITE_USERS WHERE NAME = ?", "DELETE FROM OCILITE_SYS_PRIVS WHERE GRANTEE = ?"}) {
    rc = sqlite3_prepare_v2(c.db, sql, -1, &raw, nullptr);
    guard::StmtOwner st(raw);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return undo(sqlite_err(c.db, rc, err));
  }
  if (be_test_fault(OCILITE_T_CATALOG_WRITE, err)) return undo(err->code);
  if (int r = exec(c.db, "COMMIT", err)) return undo(r);
  drop_grants_to(dir, c.db, user);  // a user made again under the name starts without them
  remove_schema_files(dir, user);
  step_ddl_counter(dir);
  return 0;
}

namespace {
int update_user(const std::string& dir, const std::string& user_in, const char* sql,
                const std::string* a, const std::string* b, int flags, DlError* err) {
  std::string user = upper(user_in);
  Db c;
  if (int rc = open_catalog(dir, false, &c, err)) return rc;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  int i = 1;
  if (a) sqlite3_bind_text(st, i++, a->c_str(), -1, SQLITE_TRANSIENT);
  if (b) sqlite3_bind_text(st, i++, b->c_str(), -1, SQLITE_TRANSIENT);
  if (!a) sqlite3_bind_int(st, i++, flags);
  sqlite3_bind_text(st, i, user.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return sqlite_err(c.db, rc, err);
  if (sqlite3_changes(c.db) == 0) return dl_set_error(err, 1918, user.c_str());
  return 0;
}
}  // namespace

int be_user_password(const std::string& dir, const std::string& user,
                     const std::string& password, DlError* err) {
  if (password.empty()) return dl_set_error(err, 988);
  std::string salt = new_salt();
  std::string hash = hash_password(salt, password);
  if (hash.empty()) return dl_set_error(err, 600, "password hash");
  return update_user(dir, user, "UPDATE OCILITE_USERS SET SALT = ?, HASH = ? WHERE NAME = ?",
                     &salt, &hash, 0, err);
}

int be_user_flags(const std::string& dir, const std::string& user, int flags, DlError* err) {
  return update_user(dir, user, "UPDATE OCILITE_USERS SET FLAGS = ? WHERE NAME = ?", nullptr,
                     nullptr, flags, err);
}

namespace {

int list_users(Db& c, std::vector<BeUser>* out, DlError* err) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "SELECT NAME, FLAGS FROM OCILITE_USERS ORDER BY NAME", -1,
                              &raw, nullptr);
  guard::StmtOwner st(raw);
  if (rc != SQLITE_OK) return sqlite_err(c.db, rc, err);
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
    out->push_back({reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)),
                    sqlite3_column_int(st.get(), 1)});
  st.reset();
  return rc == SQLITE_DONE ? 0 : sqlite_err(c.db, rc, err);
}

}  // namespace

int be_user_list(const std::string& dir, std::vector<BeUser>* out, DlError* err) {
  Db c;
  if (int rc = open_catalog(dir, false, &c, err)) return rc;
  return list_users(c, out, err);
}

namespace {

// What a forked child inherited of its parent's kept connections: the
// parent's to use and close. The child never touches them; they stay
// reachable from here to its end.
void keep_inherited(void* p) {
  static auto* const kept = new std::vector<void*>;
  kept->push_back(p);
}

// Resets a kept statement and clears its bindings when the scope ends.
struct StmtReset {
  sqlite3_stmt* st;
  ~StmtReset() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

// The catalog of the database last logged on to, kept open with its two
// queries prepared: opening it per logon (its schema, its WAL and shared
// memory files made and removed again) cost several times the check itself.
// Other connections' changes (users added, passwords changed) are seen at the
// next query; a catalog file made anew under the same name is a different
// file, found by its identity, and opened again.
//
// The generation names the catalog's state as last read: it changes when
// the catalog is opened again or another connection has changed it since
// (users made, dropped, their passwords or flags). A connection parked
// under one generation serves a later logon only under the same one.
struct CatalogCache {
  std::mutex mu;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  sqlite3* db = nullptr;
  sqlite3_stmt* check = nullptr;
  sqlite3_stmt* list = nullptr;
  sqlite3_stmt* version = nullptr;  // PRAGMA data_version
  int64_t data_version = -1;
  uint64_t generation = 0;  // 0: none
  uint64_t next_generation = 1;
  pid_t pid = 0;  // the process that opened it
  // The dearest work factor of the catalog's entries, as of generation
  // dearest_of (0: not read): what every refusal costs.
  int dearest = kDefaultIterations;
  uint64_t dearest_of = 0;

  // A child process of the one that opened the catalog must not use that
  // connection, nor close it (which could remove the files the parent still
  // uses): it is forgotten there.
  void forget_if_inherited() {
    if (!db || pid == getpid()) return;
    keep_inherited(db);
    db = nullptr;
    check = list = version = nullptr;
    dir.clear();
    generation = 0;
  }

  void drop() {
    sqlite3_finalize(check);
    sqlite3_finalize(list);
    sqlite3_finalize(version);
    if (db) sqlite3_close_v2(db);
    check = list = version = nullptr;
    db = nullptr;
    dir.clear();
    generation = 0;
  }

  // Notes a change made by another connection since the last look. Called
  // with mu held, after use().
  void follow() {
    int64_t v = -1;
    if (sqlite3_step(version) == SQLITE_ROW) v = sqlite3_column_int64(version, 0);
    sqlite3_reset(version);
    if (v != data_version || v < 0) generation = next_generation++;
    data_version = v;
  }
  ~CatalogCache() {
    forget_if_inherited();
    drop();
  }

  // Opens (or keeps) the catalog of dir; 0 or the error. Called with mu held.
  int use(const std::string& d, DlError* err) {
    forget_if_inherited();
    struct stat st{};
    if (stat(join(d, kCatalog).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      drop();
      return dl_set_error(err, 12154);
    }
    if (db && dir == d && dev == st.st_dev && ino == st.st_ino) {
      follow();
      return 0;
    }
    drop();
    Db c;
    if (int rc = open_catalog(d, false, &c, err)) return rc;
    int rc = sqlite3_prepare_v2(c.db, "SELECT SALT, HASH, FLAGS FROM OCILITE_USERS WHERE NAME = ?", -1,
                                &check, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(c.db, "SELECT NAME, FLAGS FROM OCILITE_USERS ORDER BY NAME", -1, &list, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(c.db, "PRAGMA data_version", -1, &version, nullptr);
    if (rc != SQLITE_OK) {
      int r = sqlite_err(c.db, rc, err);
      sqlite3_finalize(check);
      sqlite3_finalize(list);
      check = list = nullptr;
      return r;
    }
    db = c.db;
    c.db = nullptr;
    pid = getpid();
    dir = d;
    dev = st.st_dev;
    ino = st.st_ino;
    // Read as it is on disk (a directory this OS user may not write): the
    // owner's changes are not followed, so it serves this logon alone.
    if (faccessat(AT_FDCWD, d.c_str(), W_OK, AT_EACCESS) != 0) dev = ino = 0;
    data_version = -1;
    follow();
    return 0;
  }

  // The dearest work factor of the entries, read again only after another
  // connection changed the catalog; never below the current count nor above
  // kMaxRefusalIterations. Called with mu held, after use().
  int dearest_work() {
    if (generation != 0 && dearest_of == generation) return dearest;
    int most = kDefaultIterations;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT HASH FROM OCILITE_USERS", -1, &raw, nullptr) == SQLITE_OK) {
      guard::StmtOwner st(raw);
      while (sqlite3_step(st.get()) == SQLITE_ROW) {
        const unsigned char* h = sqlite3_column_text(st.get(), 0);
        most = std::max(most, entry_iterations(h ? reinterpret_cast<const char*>(h) : ""));
      }
    }
    dearest = std::min(most, kMaxRefusalIterations);
    dearest_of = generation;
    return dearest;
  }

  // Called with mu held, after use().
  int list_users(std::vector<BeUser>* out, DlError* err) {
    StmtReset reset{list};
    int rc;
    while ((rc = sqlite3_step(list)) == SQLITE_ROW)
      out->push_back({reinterpret_cast<const char*>(sqlite3_column_text(list, 0)), sqlite3_column_int(list, 1)});
    int r = rc == SQLITE_DONE ? 0 : sqlite_err(db, rc, err);
    if (r) drop();
    return r;
  }
};

// Set when the process (or this library) ends and the kept catalog and
// parked connections are closed: a logon or session end after that (an
// application that exits with connections open) works without them.
std::atomic<bool> g_kept_closed{false};

struct Kept {
  CatalogCache catalog;
  ~Kept() { g_kept_closed = true; }
};

CatalogCache& catalog_cache() {
  static Kept k;
  return k.catalog;
}

// The generation of dir's catalog as the last logon read it; 0 when that
// logon was to another database.
uint64_t catalog_generation(const std::string& dir) {
  if (g_kept_closed) return 0;
  CatalogCache& c = catalog_cache();
  std::lock_guard<std::mutex> g(c.mu);
  c.forget_if_inherited();
  return c.db && c.dir == dir ? c.generation : 0;
}

}  // namespace

namespace {

// Rewrites a stale entry (an earlier version's form, another work factor)
// once its password is known to match, unless it changed meanwhile: true
// when it was rewritten. A catalog that cannot be written keeps the old
// entry: the logon still succeeds.
bool rewrite_entry(sqlite3* db, const std::string& user, const std::string& old_hash, const std::string& salt,
                   const std::string& hash) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "UPDATE OCILITE_USERS SET SALT = ?, HASH = ? WHERE NAME = ? AND HASH = ?", -1, &raw,
                         nullptr) != SQLITE_OK)
    return false;
  guard::StmtOwner st(raw);
  sqlite3_bind_text(raw, 1, salt.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 3, user.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 4, old_hash.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_DONE && sqlite3_changes(db) == 1;
}

// Logons this process has verified, so that a user's next logon with the
// same password skips the slow key derivation. What is kept of one is a
// keyed digest (HMAC-SHA256 under a secret drawn once per process) of the
// database, the user, the catalog entry as read (salt and stored key) and
// the password: never the password, and nothing that matches once the
// entry changes (a new password, the user dropped and made again, a
// rehash), since every logon still reads the entry from the catalog and
// digests what it read. A password that does not give the kept digest is
// verified in full, and only a full verify that succeeds adds a digest.
class VerifiedLogons {
 public:
  using Tag = std::array<unsigned char, 32>;

  // The digest of a logon; false when no secret could be drawn (then
  // nothing is kept and every logon is verified in full).
  bool tag(const std::string& dir, const std::string& user, const std::string& salt, const std::string& stored,
           const std::string& password, Tag* out) {
    std::call_once(secret_once_, [this] { have_secret_ = RAND_bytes(secret_.data(), secret_.size()) == 1; });
    if (!have_secret_) return false;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    bool ok = ctx && EVP_MAC_init(ctx, secret_.data(), secret_.size(), params) == 1;
    // Each part with its length before it: no two different logons give
    // the same bytes.
    for (const std::string* part : {&dir, &user, &salt, &stored, &password}) {
      const uint64_t n = part->size();
      ok = ok && EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(&n), sizeof n) == 1 &&
           EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part->data()), part->size()) == 1;
    }
    size_t len = 0;
    ok = ok && EVP_MAC_final(ctx, out->data(), &len, out->size()) == 1 && len == out->size();
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return ok;
  }

  bool holds(const std::string& dir, const std::string& user, const Tag& t) {
    std::lock_guard<std::mutex> g(mu_);
    for (const Entry& e : entries_)
      if (e.dir == dir && e.user == user) return CRYPTO_memcmp(e.tag.data(), t.data(), t.size()) == 0;
    return false;
  }

  // Keeps the digest as the user's only one in dir; the least recently
  // verified user goes when too many are kept.
  void note(const std::string& dir, const std::string& user, const Tag& t) {
    std::lock_guard<std::mutex> g(mu_);
    try {
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->dir == dir && it->user == user) {
          entries_.erase(it);
          break;
        }
      if (entries_.size() >= kMax) entries_.erase(entries_.begin());
      entries_.push_back({dir, user, t});
    } catch (const std::bad_alloc&) {
      // Not kept: the next logon is verified in full.
    }
  }

 private:
  struct Entry {
    std::string dir, user;
    Tag tag;
  };
  static constexpr size_t kMax = 256;
  std::once_flag secret_once_;
  bool have_secret_ = false;
  std::array<unsigned char, 32> secret_{};
  std::mutex mu_;
  std::vector<Entry> entries_;
};

VerifiedLogons& verified_logons() {
  static VerifiedLogons* const v = new VerifiedLogons;  // outlives every logon at exit
  return *v;
}

// The catalog's lock (c.mu) is held while the catalog is read and written,
// never while a password is digested: that takes a while by design, and
// other logons of the process go on meanwhile.
int check_logon(CatalogCache& c, std::unique_lock<std::mutex>& lock, const std::string& dir,
                const std::string& user_in, const std::string& password, int* flags, DlError* err,
                std::vector<BeUser>* users) {
  std::string user = upper(user_in);
  if (int rc = c.use(dir, err)) return rc;
  int rc;
  int found_flags = 0;
  std::string salt, hash;
  {
    // Reset also when an exception leaves: a kept statement left on its row
    // would answer every later logon with the old one's end.
    StmtReset reset{c.check};
    sqlite3_bind_text(c.check, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(c.check);
    if (rc == SQLITE_ROW) {
      salt = reinterpret_cast<const char*>(sqlite3_column_text(c.check, 0));
      hash = reinterpret_cast<const char*>(sqlite3_column_text(c.check, 1));
      found_flags = sqlite3_column_int(c.check, 2);
    }
  }
  const int refused = dl_set_error(err, 1017);
  // A catalog that failed to answer is opened afresh by the next logon.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    c.drop();
    return refused;
  }
  const int dearest = c.dearest_work();
  if (lock.owns_lock()) lock.unlock();
  if (rc == SQLITE_DONE) {
    spend(password, dearest);
    return refused;
  }
  VerifiedLogons& kept = verified_logons();
  VerifiedLogons::Tag tag{};
  const bool tagged = kept.tag(dir, user, salt, hash, password, &tag);
  std::string new_salt_text, new_hash;
  bool stale = false;
  const bool known = tagged && kept.holds(dir, user, tag);
  if (!known) {
    int spent = 0;
    if (!password_matches(salt, hash, password, &stale, &spent)) {
      spend(password, dearest - spent);
      return refused;
    }
    if (stale) {
      new_salt_text = new_salt();
      new_hash = hash_password(new_salt_text, password);
    }
  }
  if (lock.mutex()) lock.lock();
  // Another logon may have opened another database's catalog meanwhile.
  if (int r = c.use(dir, err)) return r;
  if (!known) {
    if (stale && !new_hash.empty() && rewrite_entry(c.db, user, hash, new_salt_text, new_hash)) {
      stale = !kept.tag(dir, user, new_salt_text, new_hash, password, &tag);
    }
    if (tagged && !stale) kept.note(dir, user, tag);
  }
  *flags = found_flags;
  *err = DlError{};
  return users ? c.list_users(users, err) : 0;
}

}  // namespace

// A database made by another OS user: SQLite would open it read-only and
// answer "database open for read-only access" to the first write (its lock
// files are written even to read). Name the path and the permissions this OS
// user lacks instead, as Oracle names a file it cannot open. 0 when nothing
// is missing (what does not exist is said elsewhere).
namespace {

int permission_error(const std::string& path, const std::string& missing, const char* what, int e, bool read_only,
                     DlError* err) {
  struct stat st{};
  stat(path.c_str(), &st);
  const unsigned me = static_cast<unsigned>(geteuid());
  // Its owner took the permission from itself (chmod -R a-w, say): a
  // database of its own is what it has already.
  const bool own = st.st_uid == me;
  dl_set_error(err, 27041);
  std::snprintf(err->message, sizeof err->message,
                "unable to open file: this OS user (uid %u) lacks %s permission on %s %s (%s; owner uid %u, mode "
                "%04o): %s%s",
                me, missing.c_str(), what, path.c_str(), std::strerror(e), static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_mode & 07777),
                own ? "this OS user owns it; give the permission back with chmod"
                    : "grant it that permission, or make a database of its own with ocilite-admin create",
                // Reading alone is allowed: a read-only connection opens.
                !read_only && missing == "write" ? ", or connect read-only (READONLY=YES)" : "");
  return 27041;
}

// "read, write and search", "write", ...: the permissions of mode that this
// OS user lacks on path.
std::string missing_permissions(const std::string& path, int mode, int* e) {
  const struct {
    int bit;
    const char* name;
  } bits[] = {{R_OK, "read"}, {W_OK, "write"}, {X_OK, "search"}};
  std::vector<const char*> names;
  for (const auto& b : bits)
    if ((mode & b.bit) && faccessat(AT_FDCWD, path.c_str(), b.bit, AT_EACCESS) != 0) {
      *e = errno;
      if (*e == EACCES || *e == EROFS || *e == EPERM) names.push_back(b.name);
    }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// A schema file in WAL mode (byte 18 of its header is 2).
bool in_wal_mode(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char b = 0;
  const bool wal = pread(fd, &b, 1, 18) == 1 && b == 2;
  close(fd);
  return wal;
}

}  // namespace

// What a read-only session of an OS user that may not write the database
// directory needs beside a schema file in WAL mode: its WAL and
// shared-memory files, there and readable, through which SQLite shows it
// every commit. 0 when nothing is missing.
static int wal_companions_problem(const std::string& path, DlError* err) {
  if (!in_wal_mode(path)) return 0;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string f = path + suffix;
    const bool wal = suffix[1] == 'w';
    if (faccessat(AT_FDCWD, f.c_str(), F_OK, AT_EACCESS) != 0) {
      dl_set_error(err, 27041);
      std::snprintf(err->message, sizeof err->message,
                    "unable to open file: %s does not exist: a read-only session of an OS user (uid %u) that may "
                    "not write the database directory reads %s through its -wal and -shm files, which only a "
                    "writer makes; have the schema's owner log on once (they are kept from then on) and make them "
                    "readable as the schema file is, or grant this OS user write permission on the directory",
                    f.c_str(), static_cast<unsigned>(geteuid()), path.c_str());
      return 27041;
    }
    int e = 0;
    const std::string missing = missing_permissions(f, R_OK, &e);
    if (!missing.empty())
      return permission_error(f, missing, wal ? "the schema file's WAL file" : "the schema file's shared-memory file",
                              e, true, err);
  }
  return 0;
}

static int access_problem(const std::string& dir, const std::string& user, bool read_only, DlError* err) {
  // A directory above the database that this OS user may not search hides
  // it altogether: name that one, not a missing database.
  if (faccessat(AT_FDCWD, dir.c_str(), F_OK, AT_EACCESS) != 0 && errno == EACCES) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
      const std::string above = dir.substr(0, slash);
      if (faccessat(AT_FDCWD, above.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES)
        return permission_error(above, "search", "a directory above the database directory", EACCES, read_only, err);
    }
  }
  // A read-only session needs no write permission anywhere.
  const int write = read_only ? 0 : W_OK;
  const struct {
    std::string path;
    int mode;
    const char* what;
  } needs[] = {
      {dir, R_OK | write | X_OK, "the database directory"},
      {join(dir, kCatalog), R_OK | write, "the database's catalog file"},
      {join(dir, upper(user) + ".db"), R_OK | write, "the user's schema file"},
  };
  for (const auto& n : needs) {
    if (&n == &needs[2] && !valid_user_name(upper(user))) break;
    if (faccessat(AT_FDCWD, n.path.c_str(), F_OK, AT_EACCESS) != 0) continue;
    int e = 0;
    const std::string missing = missing_permissions(n.path, n.mode, &e);
    if (!missing.empty()) return permission_error(n.path, missing, n.what, e, read_only, err);
  }
  if (read_only && valid_user_name(upper(user)) && faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0 &&
      faccessat(AT_FDCWD, needs[2].path.c_str(), F_OK, AT_EACCESS) == 0)
    return wal_companions_problem(needs[2].path, err);
  return 0;
}

int be_check_logon(const std::string& dir, const std::string& user_in,
                   const std::string& password, int* flags, DlError* err,
                   std::vector<BeUser>* users, bool read_only) {
  if (int rc = access_problem(dir, user_in, read_only, err)) return rc;
  if (g_kept_closed) {
    CatalogCache once;
    std::unique_lock<std::mutex> none;
    return check_logon(once, none, dir, user_in, password, flags, err, users);
  }
  CatalogCache& c = catalog_cache();
  std::unique_lock<std::mutex> g(c.mu);
  return check_logon(c, g, dir, user_in, password, flags, err, users);
}

// ---- Connections -------------------------------------------------------------

// The mapped counter of a database's DDL stamp file; none when the file
// could not be mapped.
struct DdlCounter {
  // The file's first three words: the counter, the counter value the
  // record of what logons need (ocilite_reach.db) is good for, and the
  // version of the record's rows (the value its STAMP row holds) that is.
  static constexpr size_t kWords = 3;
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
    // file held the counter alone: the record then counts as stale).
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
  // Called with the record byte held exclusive: no other writer meanwhile.
  void set_record(uint64_t stamp, uint64_t version) {
    __atomic_store_n(word + 2, version, __ATOMIC_RELEASE);
    __atomic_store_n(word + 1, stamp + 1, __ATOMIC_RELEASE);
  }
};

void step_ddl_counter(const std::string& dir) {
  DdlCounter ddl;
  ddl.map(join(dir, "ocilite_ddl.stamp"));
  if (ddl.word) ddl.step();
}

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
  DlReachRecord record;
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
  DdlCounter ddl;
  uint64_t ddl_seen = 0;
  struct stat seen{};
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
  // file's identity, and the synonyms its last session reached.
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
  // revoke reaches every statement at its next execute.
  std::map<std::string, guard::DbOwner> grant_readers;
  // The record of what logons need (ocilite_reach.db), opened when first
  // read and kept: opening it costs more than reading it.
  guard::DbOwner reach;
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

  BeConn() = default;
  BeConn(const BeConn&) = delete;
  BeConn& operator=(const BeConn&) = delete;
  ~BeConn() {
    if (lock_fd >= 0) close(lock_fd);  // and with it the session's locks
  }
};

struct BeStmt {
  sqlite3_stmt* st = nullptr;
  BeConn* conn = nullptr;
  // Stepped since its last reset: an execution resets its statement before
  // it starts and after it ends, and only one of the two has work to do.
  bool stepped = false;
};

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
  // Then what a user's statement may reach.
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

int conn_err(BeConn* c, int rc, DlError* err) {
  int xrc = dl_sqlite_errcode(c->db);
  // The guard refused what the statement's translation did not reach.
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

}  // namespace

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

// A parked connection may serve a logon when the catalog is the one it was
// opened under, its schema file is the same file, and the other users'
// schemas it reaches are exactly those a fresh connection would.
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


// ---- What a logon reads of the other schemas -----------------------------------
//
// Every session needs the database's synonyms and which schemas' keys
// reference which, and these live in every user's schema. So that a logon
// need not read every schema, they are kept in a small file beside the
// catalog, stamped with the DDL counter they were read under. A session that
// finds the stamp behind the counter (DDL since, or no file yet) reads them
// from the schemas once more and writes them back for the others.

constexpr const char* kReachFile = "ocilite_reach.db";
constexpr int kReachFormat = 1;

// The session's connection to the record, opened when first needed (read
// and write, but read-only for a read-only session); null when it cannot be.
// Waits on the file are a session's other waits: bounded by the lock
// timeout, and a break (the login timeout) ends them.
sqlite3* open_reach(BeConn* c) {
  if (c->reach) return c->reach.get();
  const std::string path = join(c->dir, kReachFile);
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
  c->reach.reset(db);
  return db;
}

// The record's rows and the version they are as db holds them (inside a
// transaction of the caller's); false when it holds none of this format.
bool read_record_rows(sqlite3* db, int64_t* at, DlReachRecord* out) {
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
      format == kReachFormat && rows("SELECT V FROM STAMP", [&](sqlite3_stmt* st) { *at = sqlite3_column_int64(st, 0); }) &&
      rows("SELECT OWNER, NAME, TABLE_OWNER, TABLE_NAME FROM SYN ORDER BY SEQ",
           [&](sqlite3_stmt* st) { out->synonyms.push_back({text(st, 0), text(st, 1), text(st, 2), text(st, 3)}); }) &&
      rows("SELECT CHILD, PARENT FROM LINK ORDER BY rowid",
           [&](sqlite3_stmt* st) { out->links.emplace_back(text(st, 0), text(st, 1)); });
  if (!ok) *out = DlReachRecord{};
  return ok;
}

bool same_record(const DlReachRecord& a, const DlReachRecord& b) {
  auto same = [](const DlSynonym& x, const DlSynonym& y) {
    return x.owner == y.owner && x.name == y.name && x.table_owner == y.table_owner && x.table == y.table;
  };
  return a.links == b.links && std::equal(a.synonyms.begin(), a.synonyms.end(), b.synonyms.begin(), b.synonyms.end(), same);
}

// The record as of stamp, when the stamp file says the record is good for
// that one and the file holds the rows it names; false otherwise (without
// opening the file when the stamp is another).
bool read_reach(BeConn* c, uint64_t stamp, DlReachRecord* out) {
  if (!c->ddl.word || !c->ddl.record_for(stamp)) return false;
  const uint64_t version = c->ddl.record_version();
  sqlite3* db = open_reach(c);
  if (!db) return false;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  int64_t at = -1;
  const bool ok = read_record_rows(db, &at, out) && at == static_cast<int64_t>(version);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) *out = DlReachRecord{};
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
int64_t write_reach(BeConn* c, uint64_t stamp, const DlReachRecord& r, int64_t known) {
  if (c->read_only || !c->ddl.word) return -1;
  if (c->ddl.record_for(stamp) || c->ddl.record_later(stamp)) return -1;  // as good, or a later one
  // The rows the session last read or wrote are still the file's, and say
  // the same: no need to read them again. Rows are written under the stamp
  // they are for, and never twice under one, so the version tells.
  if (known >= 0 && static_cast<int64_t>(c->ddl.record_version()) == known && same_record(c->record, r)) {
    c->ddl.set_record(stamp, static_cast<uint64_t>(known));
    return known;
  }
  sqlite3* d = open_reach(c);
  if (!d) return -1;
  auto run = [&](const char* sql) { return sqlite3_exec(d, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  if (!run("BEGIN IMMEDIATE")) return -1;
  int64_t at = -1;
  DlReachRecord held;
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
  std::snprintf(pragma, sizeof pragma, "PRAGMA user_version = %d", kReachFormat);
  ok = ok && run(pragma);
  if (ok && run("COMMIT")) {
    c->ddl.set_record(stamp, stamp);
    return static_cast<int64_t>(stamp);
  }
  const int rc = sqlite3_errcode(d) & 0xff;
  run("ROLLBACK");
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    // Damaged: made anew by the next write.
    c->reach.reset();
    const std::string path = join(c->dir, kReachFile);
    std::remove((path + "-journal").c_str());
    std::remove(path.c_str());
  }
  return -1;
}

bool listed(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Whether schema is another user's the session has not attached: one known
// since the logon, or a user made since (the catalog is read again for a
// name not known, so that a user made by another session is reached).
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

// Attaches another user's schema file (not beyond SQLite's limit); 0 or the
// error.
int attach_one(BeConn* c, const std::string& schema, DlError* err) {
  // A session open since before another process was cut short in a commit
  // over several files reads none of them before that commit is whole
  // (not inside its own transaction: the locks it holds would be waited for).
  if (!c->read_only && sqlite3_get_autocommit(c->db) != 0) tx_recover(c->dir);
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

// Attaches what the keys of the session's schemas reach, and what theirs
// reach in turn: a row the session writes is checked against (or carries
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

// The names of the database's users as the catalog lists them now, read
// through the kept catalog: opening the catalog for it cost more than the
// rest of a DDL statement's bookkeeping. False when it cannot be read.
bool current_users(const std::string& dir, std::vector<std::string>* out) {
  if (g_kept_closed) return false;
  CatalogCache& cat = catalog_cache();
  std::lock_guard<std::mutex> g(cat.mu);
  DlError ignored;
  std::vector<BeUser> users;
  if (cat.use(dir, &ignored) || cat.list_users(&users, &ignored)) return false;
  for (BeUser& u : users) out->push_back(std::move(u.name));
  return true;
}

// Makes the schemas the keys need attached, the keys' triggers and the
// synonyms' views as the record stands; session (may be null) gets the
// synonym map.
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

// Remakes what the session derives from the other schemas: the record
// (read again only when DDL has been done since it was), the schemas its
// keys need, the keys' triggers and the synonyms' views.
void derive(BeConn* c) {
  // The counter as the caller read it before this refresh; without a
  // mapped counter nothing tells whether the file is current.
  const bool stamped = c->ddl.word != nullptr;
  DlReachRecord record;
  if (!stamped || !read_reach(c, c->ddl_seen, &record)) {
    // Written only when no DDL is under way anywhere, from before the
    // schemas are read until the record is: every change begun before
    // then is done (or was cut short with the counter already stepped past
    // the stamp), so the record never says less than the schemas.
    const bool writer = stamped && !c->ddl_open && !c->read_only && c->lock_fd >= 0 &&
                        lock_byte(c->lock_fd, F_WRLCK, kRecordByte);
    std::vector<std::string> users;
    const bool listed_users = current_users(c->dir, &users);
    in_one_read(c, [&] { dl_reach_record(c->db, &record, listed_users ? &users : nullptr); });
    const int64_t known = c->record_rows;
    c->record_rows = -1;
    if (writer) {
      c->record_rows = write_reach(c, c->ddl_seen, record, known);
      lock_byte(c->lock_fd, F_UNLCK, kRecordByte);
    }
  }
  c->record = std::move(record);
  remake(c, c->session);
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
  // Nothing of the ended session is reached any more: no break, no row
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

// A transaction's start and end are kept prepared too: in autocommit every
// DML statement begins and commits one, and compiling the two texts cost a
// third of an inserted row.
int be_begin(BeConn* c, DlError* err) {
  if (sqlite3_get_autocommit(c->db) == 0) return 0;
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
  const int logged = tx_prepare(c->db, c->dir, &c->tx_rows, &tx, err);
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
// has keys (none can gain or lose a trigger, nor reach a parent the new
// table would be), no key joins the schema to another, and no synonym is
// named as the table or reaches it. Reading the schemas again for these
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
        c->record_rows = write_reach(c, c->ddl_seen, c->record, known);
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

// The schema of a "no such table: SCHEMA.NAME" failure when it is one the
// session has not attached; "" otherwise.
std::string unattached_schema(BeConn* c) {
  const char* msg = sqlite3_errmsg(c->db);
  if (std::strncmp(msg, "no such table: ", 15) != 0) return "";
  const char* dot = std::strchr(msg + 15, '.');
  if (!dot) return "";
  std::string schema(msg + 15, static_cast<size_t>(dot - msg - 15));
  return unattached_user(c, schema) ? schema : "";
}

// The target's schema of a synonym the statement names by its bare name,
// when the session has not attached it (its view could not be made):
// "no such table: [temp.]NAME"; "" otherwise.
std::string synonym_schema(BeConn* c) {
  const char* msg = sqlite3_errmsg(c->db);
  if (!c->session || std::strncmp(msg, "no such table: ", 15) != 0) return "";
  std::string name = msg + 15;
  if (name.compare(0, 5, "temp.") == 0) name.erase(0, 5);
  const auto it = c->session->synonyms.find({std::string(), name});
  if (it == c->session->synonyms.end()) return "";
  return unattached_user(c, it->second.first) ? it->second.first : "";
}

// Attaches a schema a statement names, detaching the oldest attached one
// that no statement running and no open transaction holds, that no key
// joins to the session's schemas and that sql does not name, when the
// limit is reached.
int attach_on_demand(BeConn* c, const std::string& schema, const std::string& sql, DlError* err) {
  const size_t limit = static_cast<size_t>(sqlite3_limit(c->db, SQLITE_LIMIT_ATTACHED, -1));
  if (c->attached.size() >= limit) {
    bool freed = false;
    for (size_t i = 0; i < c->attached.size() && !freed; ++i) {
      const std::string victim = c->attached[i];
      if (sql.find("\"" + victim + "\".") != std::string::npos) continue;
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

std::vector<std::string> be_unattached(BeConn* c) {
  reload_users(c);  // users made since
  std::vector<std::string> out;
  for (const std::string& u : c->unattached)
    if (file_exists(join(c->dir, u + ".db"))) out.push_back(u);
  return out;
}

int be_attach(BeConn* c, const std::string& schema, DlError* err) {
  if (!unattached_user(c, schema)) return 0;
  return attach_on_demand(c, schema, "", err);
}

int be_prepare(BeConn* c, const std::string& sql, BeStmt** out, DlError* err, const sqlguard::Reach* user) {
  *out = nullptr;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // A user's statement is checked against what its translation reached;
  // the attaching and refreshing between the tries are the stand-in's own.
  auto prepare = [&] {
    std::optional<sqlguard::UserScope> scope;
    if (user) scope.emplace(c->db, *user, sql);
    return sqlite3_prepare_v3(c->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
  };
  if (user && sqlguard::foreign_verb(sql)) return dl_set_error(err, 1031);
  int rc = prepare();
  // A schema not attached yet: attach it (one at a time, each it names).
  for (size_t tries = 0; rc != SQLITE_OK && tries < 16; ++tries) {
    std::string schema = unattached_schema(c);
    if (schema.empty()) schema = synonym_schema(c);
    if (schema.empty()) break;
    if (int r = attach_on_demand(c, schema, sql, err)) return r;
    rc = prepare();
  }
  if (rc != SQLITE_OK && std::strncmp(sqlite3_errmsg(c->db), "no such table: ", 15) == 0) {
    // Perhaps a synonym another session made since: look again, once.
    be_refresh_synonyms(c);
    rc = prepare();
  }
  if (rc != SQLITE_OK) return conn_err(c, rc, err);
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

int be_exec_user(BeConn* c, const std::string& sql, const sqlguard::Reach& user, DlError* err) {
  c->broke = false;
  const int rc = sqlguard::run_script(c->db, sql, user);
  return rc == SQLITE_OK ? 0 : conn_err(c, rc, err);
}

void be_finalize(BeStmt* s) {
  if (!s) return;
  sqlite3_finalize(s->st);
  delete s;
}

int be_step(BeStmt* s, DlError* err) {
  s->conn->broke = false;
  s->stepped = true;
  int rc = sqlite3_step(s->st);
  if (rc == SQLITE_ROW) return 1;
  if (rc == SQLITE_DONE) return 0;
  conn_err(s->conn, rc, err);
  sqlite3_reset(s->st);
  s->stepped = false;
  return -1;
}

void be_reset(BeStmt* s) {
  if (!s->stepped) return;
  sqlite3_reset(s->st);
  s->stepped = false;
}
int be_column_count(BeStmt* s) { return sqlite3_column_count(s->st); }
int be_param_count(BeStmt* s) { return sqlite3_bind_parameter_count(s->st); }

// A column's value on the fetch path: the value object is read directly
// (one API call to reach it, then the cheap value accessors).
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

sqlite3_stmt* be_sqlite_stmt(BeStmt* s) { return s->st; }

void be_column(BeStmt* s, int col, BeValue* v) { value_of(sqlite3_column_value(s->st, col), v); }

void be_columns(BeStmt* s, int n, BeValue* v) {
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

int be_user_exists(BeConn* c, const std::string& user) {
  Db cat;
  DlError ignored;
  if (open_catalog(c->dir, false, &cat, &ignored)) return -1;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(cat.db, "SELECT 1 FROM OCILITE_USERS WHERE NAME = ?", -1, &raw, nullptr) != SQLITE_OK)
    return -1;
  guard::StmtOwner st(raw);
  sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(raw);
  return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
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
