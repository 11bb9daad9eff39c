// Database directories and their users, for the OCI stand-in's storage. A
// database directory holds the catalog (ocilite_catalog.db, table
// OCILITE_USERS) and one file per user, <USER>.db, which is that user's
// schema. Here: finding and making databases, making, changing and dropping
// users, their password entries, the check of a logon through the kept
// catalog and the cache of logons verified, and the locks on the DDL stamp
// file that keep a user's drop and its sessions apart.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>

#include "backend.h"
#include "backend_int.h"
#include "casemap.h"
#include "guard.h"
#include "ocilite.h"
#include "privileges.h"
#include "tx_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace ocl {

using namespace store;

namespace store {

// How long a statement waits for another session's lock before it gives up
// with ORA-00054 (milliseconds); OCILITE_LOCK_TIMEOUT overrides it. Read at
// each wait, so that a process can change it between its sessions.
int lock_timeout_ms() {
  const char* s = std::getenv("OCILITE_LOCK_TIMEOUT");
  int ms = s ? std::atoi(s) : 0;
  return ms > 0 ? ms : 30000;
}

bool file_exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

int exec(sqlite3* db, const char* sql, DlError* err) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : sqlite_err(db, rc, err);
}

}  // namespace store

static int access_problem(const std::string& dir, const std::string& user, bool read_only, DlError* err);

namespace {

constexpr const char* kCatalog = "ocilite_catalog.db";

bool dir_exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

// Names no user may take: schema names SQLite keeps for itself (a user of
// that name could never be attached, and every logon of the database would
// fail), the names a server keeps (PUBLIC is everyone in a grant; SYS and
// SYSTEM own its dictionary, and DUAL is the table every schema reads by
// that bare name), the embedded database's own prefix ORA$, and this
// stand-in's own prefix OCILITE_, which names the files beside the schemas
// (the catalog, the sequence store, the schema record): a schema file of
// such a name would be one of them on a file system that ignores case.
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

struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close_v2(db);
  }
};

int open_catalog(const std::string& dir, bool create, Db* out, DlError* err) {
  std::string path = join(dir, kCatalog);
  if (!create && !file_exists(path)) {
    // Another account's private database hides its catalog: that is a
    // missing permission, not a directory holding no database.
    if (struct stat st{}; stat(dir.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      if (int rc = access_problem(dir, "", true, err)) return rc;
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
  // A catalog in a directory this OS user may not write is read read-only
  // (SQLite could make no lock files there): a read-only logon's, which
  // be_check_logon allows, or a change that then answers ORA-16000. While
  // the owner's processes keep the catalog open, its latest changes (users
  // made, passwords changed) are in its WAL, read through the WAL index
  // opened read-only; with neither file there, the file holds them all and
  // is read as it is.
  const bool as_is = !create && faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0;
  const int flags = (as_is ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                           : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)) |
                    SQLITE_OPEN_FULLMUTEX;
  for (int attempt = 0;; ++attempt) {
    bool follow = false;
    if (as_is)
      if (int r = catalog_companions_problem(path, &follow, err)) return r;
    std::string name = as_is ? as_is_uri(path) : path;
    if (follow) name.resize(name.size() - std::strlen("&immutable=1"));
    sqlite3_close_v2(out->db);
    out->db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &out->db, flags, nullptr);
    if (rc != SQLITE_OK) return sqlite_err(out->db, rc, err);
    sqlite3_busy_timeout(out->db, lock_timeout_ms());
    if (!follow) return 0;
    // The owner's last process may close the catalog (and remove the two
    // files) between the look above and the first read: look again.
    int tries = 0;
    do rc = sqlite3_exec(out->db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    while (rc != SQLITE_OK && header_caught_mid_write(out->db, &tries));
    if (rc == SQLITE_OK) return 0;
    if (attempt == 2) return sqlite_err(out->db, rc, err);
  }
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
  // Making it would fail too: say what is there instead.
  if (struct stat st{}; !dir_exists(dir) && stat(dir.c_str(), &st) == 0)
    return dir + " is not a directory (a database is a directory: make one elsewhere with ocilite-admin create DIR)";
  if (!dir_exists(dir))
    return "database directory " + dir + " does not exist (make it with: ocilite-admin create " + dir + ")";
  return "directory " + dir + " holds no database (no " + std::string(kCatalog) +
         "; make one with: ocilite-admin create " + dir + ")";
}

int be_db_create(const std::string& dir, std::string* note, DlError* err) {
  if (dir.empty()) {
    dl_set_error(err, 12154);
    const std::string text = err->message + (": " + be_database_missing(dir));
    std::snprintf(err->message, sizeof err->message, "%s", text.c_str());
    return err->code;
  }
  const bool existed = dir_exists(dir);
  // A file of that name is not the tool's to make private: refused before
  // anything changes its mode.
  if (struct stat there{}; !existed && stat(dir.c_str(), &there) == 0) {
    std::snprintf(err->message, sizeof err->message,
                  "cannot create directory %s: a file of that name is there (a database is a directory)",
                  dir.c_str());
    err->code = 1119;
    return err->code;
  }
  const bool had_database = existed && file_exists(join(dir, kCatalog));
  if (int e = mkdirs(dir, kPrivateDir)) {
    std::snprintf(err->message, sizeof err->message, "cannot create directory %s: %s",
                  dir.c_str(), std::strerror(e));
    err->code = 1119;
    return err->code;
  }
  // The database directory is private whatever the umask. One that existed
  // is tightened when others may get into it, except that a database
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

// 0 when the catalog lists the user; ORA-01918 naming it when not.
int user_listed(sqlite3* catalog, const std::string& user, DlError* err) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(catalog, "SELECT 1 FROM OCILITE_USERS WHERE NAME = ?", -1, &raw, nullptr);
  guard::StmtOwner known(raw);
  if (rc != SQLITE_OK) return sqlite_err(catalog, rc, err);
  sqlite3_bind_text(raw, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return dl_set_error(err, 1918, user.c_str());
  return rc == SQLITE_ROW ? 0 : sqlite_err(catalog, rc, err);
}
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
  if (int rc = user_listed(c.db, user, err)) return rc;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(c.db,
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

}  // namespace

namespace store {

// A schema file set aside by a drop under way: no user name holds a '.', so
// no logon, attach or new user ever opens it.
std::string set_aside_path(const std::string& dir, const std::string& user) {
  return join(dir, user + ".db.dropped");
}

}  // namespace store

namespace {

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
  if (!valid_user_name(user)) {
    dl_set_error(err, 1935);
    const std::string text = err->message + std::string(": '") + user_in + "' is no user name (" +
                             (user.size() > 30 ? "longer than 30 bytes" : "a letter first, then letters, digits, _, $ or #") +
                             ")";
    std::snprintf(err->message, sizeof err->message, "%s", text.c_str());
    return err->code;
  }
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
  // The name is taken, what an earlier owner left of its files cleared and
  // the new schema made under the catalog's write lock, and only then
  // listed: a logon of the user the moment it is listed opens the file
  // made here, which nothing removes afterwards.
  if (int rc = exec(c.db, "BEGIN IMMEDIATE", err)) return rc;
  auto undo = [&](int r) {
    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  };
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "INSERT INTO OCILITE_USERS(NAME, SALT, HASH) VALUES(?,?,?)",
                              -1, &st, nullptr);
  if (rc != SQLITE_OK) return undo(sqlite_err(c.db, rc, err));
  sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, salt.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, hash.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  int xrc = sqlite3_extended_errcode(c.db);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (xrc == SQLITE_CONSTRAINT_PRIMARYKEY) return undo(dl_set_error(err, 1920, user.c_str()));
    return undo(sqlite_err(c.db, rc, err));
  }
  // No catalog entry owned the name until now: a schema file under it is
  // what an earlier drop (cut short, or by an older version) left, and its
  // tables are not the new user's.
  remove_schema_files(dir, user);
  // The schema file, in WAL mode so that readers and one writer coexist.
  std::string path = join(dir, user + ".db");
  if (int e = create_private(path)) {
    std::snprintf(err->message, sizeof err->message, "cannot create %s: %s", path.c_str(), std::strerror(e));
    err->code = 1119;
    return undo(err->code);
  }
  sqlite3* s = nullptr;
  rc = sqlite3_open_v2(path.c_str(), &s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(s, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) keep_wal_files(s, "main");
  const int made = rc == SQLITE_OK ? 0 : sqlite_err(s, rc, err);
  sqlite3_close_v2(s);
  if (made || exec(c.db, "COMMIT", err)) {
    remove_schema_files(dir, user);
    return undo(err->code);
  }
  drop_grants_to(dir, c.db, user);  // left by a drop that did not finish
  return 0;
}

namespace {

void step_ddl_counter(const std::string& dir) {
  DdlCounter ddl;
  ddl.map(join(dir, "ocilite_ddl.stamp"));
  if (ddl.word) ddl.step();
}

}  // namespace

namespace store {

// Waits (up to the lock timeout) until no record is being written, and holds
// the record byte shared through fd: false when the wait ran out.
bool hold_record_shared(int fd) {
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0; !lock_byte(fd, F_RDLCK, kRecordByte); ++tries)
    if (errno != EAGAIN && errno != EACCES) return true;  // no locks here: nothing to keep apart
    else if (!be_lock_wait(start, -1, tries)) return false;
  return true;
}

}  // namespace store

namespace {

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
  if (int rc = user_listed(c.db, user, err)) return rc;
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
  // A session holds the byte shared; another drop of the user holds it
  // alone: that one is waited for, and the user is then gone, not
  // connected.
  const off_t byte = user_lock_byte(user);
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0; !lock_byte(locks.fd, F_WRLCK, byte); ++tries) {
    struct flock held{};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    held.l_start = byte;
    held.l_len = 1;
    if (fcntl(locks.fd, F_OFD_GETLK, &held) == 0 && held.l_type == F_RDLCK) return dl_set_error(err, 1940);
    if (!be_lock_wait(start, -1, tries)) return dl_set_error(err, 54);
  }
  if (int rc = user_listed(c.db, user, err)) return rc;
  // The user's synonyms and keys leave what logons trust: the counter
  // steps before anything changes, so that a drop cut short leaves that
  // record stale (read again), never current without the change.
  if (!hold_record_shared(locks.fd)) return dl_set_error(err, 54);
  step_ddl_counter(dir);
  // The schema file is set aside before the user leaves the catalog: a drop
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
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql, -1, &raw, nullptr);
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

namespace store {

// What a forked child inherited of its parent's kept connections: the
// parent's to use and close. The child never touches them; they stay
// reachable from here to its end.
void keep_inherited(void* p) {
  static auto* const kept = new std::vector<void*>;
  kept->push_back(p);
}

}  // namespace store

namespace {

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

}  // namespace

// See backend_int.h.
std::atomic<bool> store::g_kept_closed{false};

namespace {

struct Kept {
  CatalogCache catalog;
  ~Kept() { g_kept_closed = true; }
};

CatalogCache& catalog_cache() {
  static Kept k;
  return k.catalog;
}

}  // namespace

namespace store {

// The generation of dir's catalog as the last logon read it; 0 when that
// logon was to another database.
uint64_t catalog_generation(const std::string& dir) {
  if (g_kept_closed) return 0;
  CatalogCache& c = catalog_cache();
  std::lock_guard<std::mutex> g(c.mu);
  c.forget_if_inherited();
  return c.db && c.dir == dir ? c.generation : 0;
}

}  // namespace store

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
    for (int tries = 0; rc != SQLITE_ROW && rc != SQLITE_DONE && header_caught_mid_write(c.db, &tries);) {
      sqlite3_reset(c.check);
      rc = sqlite3_step(c.check);
    }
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
namespace store {

int catalog_companions_problem(const std::string& path, bool* follow, DlError* err) {
  int there = 0;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string f = path + suffix;
    if (faccessat(AT_FDCWD, f.c_str(), F_OK, AT_EACCESS) != 0) continue;
    ++there;
    int e = 0;
    const std::string missing = missing_permissions(f, R_OK, &e);
    if (!missing.empty())
      return permission_error(f, missing,
                              suffix[1] == 'w' ? "the user catalog's WAL file" : "the user catalog's shared-memory file",
                              e, true, err);
  }
  // One of the two alone: the owner's last process is closing the catalog,
  // which leaves every change in the file.
  *follow = there == 2;
  return 0;
}

int wal_companions_problem(const std::string& path, DlError* err) {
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

}  // namespace store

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


namespace store {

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

}  // namespace store

}  // namespace ocl
