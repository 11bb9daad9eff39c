// The stand-in's database directories and user catalog as files on disk:
// who may read them, how passwords are kept, and which user names the
// embedded database cannot take.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "oci_fixture.h"

// Password digests at an entry's full work factor made by this process,
// and the iterations they took all told.
static std::atomic<unsigned> g_digests{0};
static std::atomic<unsigned long long> g_iterations{0};

// The library's digests, counted on their way to libcrypto: the test's own
// definition comes first in the process's symbol lookup, so the library
// reaches this one, which hands the work on. The shipped library keeps no
// counter of its own for tests.
extern "C" __attribute__((visibility("default"))) int PKCS5_PBKDF2_HMAC(const char* pass, int passlen,
                                                                        const unsigned char* salt, int saltlen,
                                                                        int iter, const EVP_MD* digest, int keylen,
                                                                        unsigned char* out) {
  using Fn = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int, unsigned char*);
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
  g_digests.fetch_add(1, std::memory_order_relaxed);
  g_iterations.fetch_add(static_cast<unsigned long long>(iter > 0 ? iter : 0), std::memory_order_relaxed);
  return next ? next(pass, passlen, salt, saltlen, iter, digest, keylen, out) : 0;
}

namespace {

using ocitest::Conn;
using ocitest::TempDb;

// Restores the process's umask when the test ends.
struct Umask {
  mode_t before;
  explicit Umask(mode_t m) : before(umask(m)) {}
  ~Umask() { umask(before); }
};

mode_t mode_of(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// A column of the user's catalog entry ("" when there is none).
std::string catalog_field(const std::string& dir, const char* user, const char* column) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2((dir + "/ocilite_catalog.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT ") + column + " FROM OCILITE_USERS WHERE NAME = ?").c_str(), -1,
                       &st, nullptr);
    sqlite3_bind_text(st, 1, user, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

std::string catalog_hash(const std::string& dir, const char* user) { return catalog_field(dir, user, "HASH"); }
std::string catalog_salt(const std::string& dir, const char* user) { return catalog_field(dir, user, "SALT"); }

// Sets a variable of the process's environment for a scope.
struct Env {
  std::string name, saved;
  bool had;
  Env(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
    if (had) saved = std::getenv(n);
    setenv(n, value, 1);
  }
  ~Env() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Runs ocilite-admin with the arguments (another process); its exit status.
int run_admin(const std::string& args) {
  const std::string cmd = std::string("'") + KVD_BUILD_DIR + "/bin/ocilite-admin' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_entry(const std::string& dir, const char* user, const std::string& salt, const std::string& hash) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((dir + "/ocilite_catalog.db").c_str(), &db));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "UPDATE OCILITE_USERS SET SALT = ?, HASH = ? WHERE NAME = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, salt.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, user, -1, SQLITE_TRANSIENT);
  EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
  EXPECT_EQ(1, sqlite3_changes(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// An entry as the stored form writes it at the given work factor.
std::string pbkdf2_entry(const std::string& salt, const std::string& pw, int count) {
  unsigned char key[32];
  PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), count, EVP_sha256(), sizeof key, key);
  std::string out = "pbkdf2-sha256$" + std::to_string(count) + "$";
  char hex[3];
  for (unsigned char b : key) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

// The entry an earlier version wrote: hex SHA-256 of salt, 0x1f, password.
void write_old_entry(const std::string& dir, const char* user, const std::string& salt, const std::string& pw) {
  const std::string text = salt + "\x1f" + pw;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  set_entry(dir, user, salt, hex);
}

// Every directory and file a new database has (the catalog, schema files,
// their WAL companions while sessions have them open, the DDL stamp) is
// the owner's alone, whatever the umask lets through.
TEST(DatabaseFiles, AreTheOwnersAloneWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    char tmpl[] = "/tmp/ocilite_modes_XXXXXX";
    const std::string top = mkdtemp(tmpl);
    const std::string dir = top + "/parent/db";
    std::vector<std::string> files;
    {
      Umask u(mask);
      char msg[512];
      ASSERT_EQ(0, ocilite_db_create(dir.c_str(), msg, sizeof msg)) << msg;
      ASSERT_EQ(0, ocilite_user_create(dir.c_str(), "alice", "pw1", msg, sizeof msg)) << msg;
      ASSERT_EQ(0, ocilite_user_create(dir.c_str(), "bob", "pw2", msg, sizeof msg)) << msg;
      Conn a(dir, "alice", "pw1");
      ASSERT_TRUE(a.ok()) << a.logon_error;
      a.run("create table t (x number)");
      a.run("insert into t values (1)");
      a.run("create sequence s");
      EXPECT_EQ("1", a.scalar("select s.nextval from dual"));
      for (const char* f : {"ocilite_catalog.db", "ALICE.db", "BOB.db", "ocilite_ddl.stamp", "ALICE.db-wal",
                            "ALICE.db-shm", "ocilite_sequences.db", "ocilite_sequences.db-wal",
                            "ocilite_sequences.db-shm"})
        files.push_back(dir + "/" + f);
      for (const std::string& f : files) {
        EXPECT_TRUE(exists(f)) << f;
        EXPECT_EQ(0600u, mode_of(f)) << f;
      }
      for (const char* f : {"ocilite_catalog.db-wal", "ocilite_catalog.db-shm", "BOB.db-wal", "BOB.db-shm"})
        if (exists(dir + "/" + f)) {
          EXPECT_EQ(0600u, mode_of(dir + "/" + f)) << f;
        }
    }
    EXPECT_EQ(0700u, mode_of(dir));
    // Only the database directory is private: those above it are made as
    // mkdir -p makes them, and may be shared ones.
    EXPECT_EQ(0777u & ~mask, mode_of(top + "/parent"));
    // Another OS user (root's test runs as nobody) cannot look in, and is
    // told so rather than that there is no database.
    if (geteuid() == 0 && mask == 0) {
      ASSERT_EQ(0, chmod(top.c_str(), 0755));
      ASSERT_EQ(0, chmod((top + "/parent").c_str(), 0755));
      const std::string text = ocitest::LogonInChild(dir, "alice", "pw1", ocitest::BecomeNobody);
      EXPECT_NE(std::string::npos, text.find("lacks read, write and search permission on the database directory " + dir +
                                                   " (Permission denied; owner uid 0, mode 0700)"))
          << text;
    }
    std::string cmd = "rm -rf '" + top + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
  }
}

// The README's shared database: made under directories that did not exist,
// then opened to other accounts with a chmod of the database directory
// alone. Another account then reaches it and is told what it lacks, not
// that there is no database; an existing directory others may reach into
// is tightened, and the caller told so.
TEST(DatabaseFiles, OnlyTheDatabaseDirectoryIsMadePrivate) {
  char tmpl[] = "/tmp/ocilite_shared_XXXXXX";
  const std::string top = mkdtemp(tmpl);
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  const std::string dir = top + "/srv/ora/sales";
  char msg[512] = "x";
  {
    Umask u(022);
    ASSERT_EQ(0, ocilite_db_create(dir.c_str(), msg, sizeof msg)) << msg;
    EXPECT_STREQ("", msg);  // nothing existed to be changed
    ASSERT_EQ(0, ocilite_user_create(dir.c_str(), "scott", "tiger", msg, sizeof msg)) << msg;
  }
  EXPECT_EQ(0755u, mode_of(top + "/srv"));
  EXPECT_EQ(0755u, mode_of(top + "/srv/ora"));
  EXPECT_EQ(0700u, mode_of(dir));
  if (geteuid() == 0) {
    // What the other account lacks, where: the database directory as made,
    // as shared, and behind a directory above it that it may not search.
    const struct {
      mode_t db, above;
      std::string names;
    } reach[] = {{0700, 0755, dir}, {0755, 0755, dir}, {0755, 0700, top + "/srv/ora"}};
    for (const auto& r : reach) {
      ASSERT_EQ(0, chmod(dir.c_str(), r.db));
      ASSERT_EQ(0, chmod((top + "/srv/ora").c_str(), r.above));
      const std::string text = ocitest::LogonInChild(dir, "scott", "tiger", ocitest::BecomeNobody);
      EXPECT_NE(std::string::npos, text.find("ORA-27041")) << text;
      EXPECT_NE(std::string::npos, text.find(r.names + " (")) << text;
    }
    ASSERT_EQ(0, chmod((top + "/srv/ora").c_str(), 0755));
  }
  // An existing loose directory: tightened, and said; a database already in
  // it keeps the reading its owner shared it with, not others' writing.
  const struct {
    const char* what;
    bool database;
    mode_t before, after;
  } cases[] = {{"empty directory", false, 0777, 0700}, {"database", true, 0777, 0755}, {"shared database", true, 0755, 0755}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string loose = top + "/loose_" + std::to_string(&k - cases);
    ASSERT_EQ(0, mkdir(loose.c_str(), 0700));
    if (k.database) {
      ASSERT_EQ(0, ocilite_db_create(loose.c_str(), msg, sizeof msg)) << msg;
    }
    ASSERT_EQ(0, chmod(loose.c_str(), k.before));
    ASSERT_EQ(0, ocilite_db_create(loose.c_str(), msg, sizeof msg)) << msg;
    EXPECT_EQ(k.after, mode_of(loose));
    if (k.before != k.after)
      EXPECT_NE(nullptr, std::strstr(msg, "tightened")) << msg;
    else
      EXPECT_STREQ("", msg);
  }
  std::string cmd = "rm -rf '" + top + "'";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}

// Names SQLite keeps for its own schemas would make every logon of the
// database fail; they are refused when the user is made, with a message
// that says why.
TEST(DatabaseUsers, NamesTheEmbeddedDatabaseReservesAreRefused) {
  TempDb db;
  for (const char* name : {"main", "MAIN", "Temp", "sqlite_master", "SQLITE_X", "public", "SYS", "System",
                           "ORA$X", "ora$", "ocilite_catalog", "ocilite_sequences", "ocilite_reach", "OCILITE_DDL",
                           "ocilite_", "dual", "Dual"}) {
    char msg[512] = "";
    EXPECT_EQ(1920, ocilite_user_create(db.dir.c_str(), name, "pw", msg, sizeof msg)) << name;
    EXPECT_NE(nullptr, std::strstr(msg, "reserved")) << msg;
  }
  // Near names are ordinary ones.
  char msg[512] = "";
  for (const char* name : {"mainly", "temps", "sqlite", "publics", "sysadm", "ORA_X", "ocilite", "ocilitex", "duals"})
    EXPECT_EQ(0, ocilite_user_create(db.dir.c_str(), name, "pw", msg, sizeof msg)) << name << ": " << msg;
  Conn scott(db.dir, "scott", "tiger");
  EXPECT_TRUE(scott.ok()) << scott.logon_error;
  Conn mainly(db.dir, "mainly", "pw");
  EXPECT_TRUE(mainly.ok()) << mainly.logon_error;

  // The administration tool says so too, and fails.
  for (const char* name : {"MAIN", "ocilite_reach", "DUAL"}) {
    const std::string cmd =
        std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin adduser '" + db.dir + "' " + name + " pw 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    char out[1024] = "";
    size_t n = std::fread(out, 1, sizeof out - 1, p);
    out[n] = '\0';
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << name << ": " << status;
    EXPECT_NE(nullptr, std::strstr(out, "reserved")) << out;
  }
}

// A catalog an earlier version wrote (one salted SHA-256 per user) still
// logs on; that logon rewrites the entry in the slow salted form, which
// then logs on alone, and a wrong password gets neither in.
TEST(DatabaseUsers, AnOldFormatEntryLogsOnAndIsRehashed) {
  TempDb db;
  write_old_entry(db.dir, "SCOTT", "0123456789abcdef0123456789abcdef", "tiger");
  const std::string old_hash = catalog_hash(db.dir, "SCOTT");
  ASSERT_EQ(64u, old_hash.size());
  {
    Conn wrong(db.dir, "scott", "Tiger");
    EXPECT_FALSE(wrong.ok());
    EXPECT_EQ(1017, ocitest::errcode(wrong.err));
  }
  EXPECT_EQ(old_hash, catalog_hash(db.dir, "SCOTT"));  // a failed logon rewrites nothing
  {
    Conn right(db.dir, "scott", "tiger");
    EXPECT_TRUE(right.ok()) << right.logon_error;
  }
  const std::string now = catalog_hash(db.dir, "SCOTT");
  EXPECT_EQ(0u, now.rfind("pbkdf2-sha256$", 0)) << now;
  EXPECT_EQ(std::string::npos, now.find(old_hash));
  Conn again(db.dir, "scott", "tiger");
  EXPECT_TRUE(again.ok()) << again.logon_error;
  Conn wrong(db.dir, "scott", "tigers");
  EXPECT_FALSE(wrong.ok());
}

// User names with letters beyond ASCII fold as Oracle folds them, the same
// way wherever a name is written: made by the library or the tool, logged
// on with in either case, and named in SQL by another user.
TEST(DatabaseUsers, NamesBeyondAsciiFoldToUpperCaseAsOracleFoldsThem) {
  TempDb db;
  struct Name {
    const char* given;   // as made
    const char* stored;  // as the catalog keeps it
    const char* logon;   // another spelling that logs on
  };
  const Name names[] = {
      {"jos\xc3\xa9", "JOS\xc3\x89", "JOS\xc3\x89"},                                 // josé
      {"\xc5\x82ucja", "\xc5\x81UCJA", "\xc5\x81ucja"},                               // łucja
      {"\xce\xb5\xce\xbb\xce\xad\xce\xbd\xce\xb7", "\xce\x95\xce\x9b\xce\x88\xce\x9d\xce\x97",
       "\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7"},                                 // ελένη
      {"\xd0\xb4\xd0\xb8\xd0\xbc\xd0\xb0", "\xd0\x94\xd0\x98\xd0\x9c\xd0\x90",
       "\xd0\x94\xd0\xb8\xd0\xbc\xd0\xb0"},                                           // дима
  };
  char msg[512];
  for (const Name& n : names) {
    SCOPED_TRACE(n.stored);
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), n.given, "pw", msg, sizeof msg)) << msg;
    EXPECT_EQ(0u, catalog_hash(db.dir, n.stored).rfind("pbkdf2-sha256$", 0));
    EXPECT_TRUE(exists(db.dir + "/" + n.stored + ".db"));
    for (const char* spelling : {n.given, n.stored, n.logon}) {
      Conn c(db.dir, spelling, "pw");
      EXPECT_TRUE(c.ok()) << spelling << ": " << c.logon_error;
    }
    // The tool folds alike: the name as made is taken, another spelling
    // finds the same user.
    EXPECT_NE(0, run_admin("adduser '" + db.dir + "' '" + n.stored + "' pw2"));
    EXPECT_EQ(0, run_admin("passwd '" + db.dir + "' '" + n.logon + "' pw2"));
    Conn c(db.dir, n.given, "pw2");
    EXPECT_TRUE(c.ok()) << c.logon_error;
    if (!c.ok()) continue;
    EXPECT_EQ(n.stored, c.scalar("select user from dual"));
    c.run("create table t (x number)");
    c.run("insert into t values (7)");
    c.run(std::string("grant select on t to scott"));
    Conn scott(db.dir, "scott", "tiger");
    EXPECT_EQ("7", scott.scalar(std::string("select x from ") + n.given + ".t"));
  }
}

// New and changed passwords are stored as PBKDF2 keys at the one work
// factor no environment changes, whoever writes them (the library, the
// tool); a damaged entry lets nobody in.
TEST(DatabaseUsers, PasswordsAreStoredAsSaltedKeysAtAWorkFactorNoEnvironmentChanges) {
  TempDb db;
  Env weak("OCILITE_PASSWORD_ITERATIONS", "7");
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "same", "tiger", msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_password(db.dir.c_str(), "hr", "Changed1", msg, sizeof msg)) << msg;
  ASSERT_EQ(0, run_admin("passwd '" + db.dir + "' scott tiger2")) << "ocilite-admin passwd";
  for (const char* user : {"SAME", "HR", "SCOTT"})
    EXPECT_EQ(0u, catalog_hash(db.dir, user).rfind("pbkdf2-sha256$4096$", 0)) << user << ' ' << catalog_hash(db.dir, user);
  const std::string scott = catalog_hash(db.dir, "SCOTT");
  EXPECT_EQ(std::string::npos, scott.find("tiger"));
  EXPECT_NE(scott, catalog_hash(db.dir, "SAME"));  // salted
  {
    Conn hr(db.dir, "hr", "Changed1");
    EXPECT_TRUE(hr.ok()) << hr.logon_error;
    Conn old(db.dir, "hr", "Secret1");
    EXPECT_FALSE(old.ok());
  }
  // Damaged entries: no count, a count that is no number, a key cut short.
  const std::string key = scott.substr(scott.rfind('$'));
  for (const std::string& bad : {std::string("pbkdf2-sha256$") + key, std::string("pbkdf2-sha256$x1") + key,
                                 scott.substr(0, scott.size() - 2), std::string("")}) {
    set_entry(db.dir, "SCOTT", catalog_salt(db.dir, "SCOTT"), bad);
    Conn s(db.dir, "scott", "tiger2");
    EXPECT_FALSE(s.ok()) << bad;
  }
}

// An entry stored at another work factor, far below or far above the
// current one, logs on with its own count, and that logon raises it to the current one; a wrong
// password neither gets in nor rewrites it.
TEST(DatabaseUsers, AnEntryAtAnotherWorkFactorLogsOnAndIsRewrittenAtTheCurrentOne) {
  TempDb db;
  for (int count : {7, 600000}) {
    SCOPED_TRACE(count);
    const std::string salt = "00112233445566778899aabbccddeeff";
    set_entry(db.dir, "SCOTT", salt, pbkdf2_entry(salt, "tiger", count));
    const std::string before = catalog_hash(db.dir, "SCOTT");
    {
      Conn wrong(db.dir, "scott", "tigre");
      EXPECT_EQ(1017, ocitest::errcode(wrong.err));
    }
    EXPECT_EQ(before, catalog_hash(db.dir, "SCOTT"));
    {
      Conn right(db.dir, "scott", "tiger");
      EXPECT_TRUE(right.ok()) << right.logon_error;
    }
    EXPECT_EQ(0u, catalog_hash(db.dir, "SCOTT").rfind("pbkdf2-sha256$4096$", 0)) << catalog_hash(db.dir, "SCOTT");
    EXPECT_NE(salt, catalog_salt(db.dir, "SCOTT"));
    Conn again(db.dir, "scott", "tiger");
    EXPECT_TRUE(again.ok()) << again.logon_error;
  }
}

// What a process remembers of its verified logons: a repeated logon with
// the same password costs no digest; a wrong password, an unknown user and
// an entry changed by another process (password, drop, rewritten with a new
// salt) always cost one, and only the catalog's current entry lets anyone in.
TEST(Logons, ARepeatedLogonSkipsTheDigestAndNothingElseDoes) {
  TempDb db;
  struct Step {
    const char* what;
    std::string tool;  // run first by another process; "" none
    const char* user;
    const char* password;
    bool in;
    unsigned digests;
  };
  const std::string d = "'" + db.dir + "'";
  const Step steps[] = {
      {"first logon", "", "hr", "Secret1", true, 1},
      {"repeated", "", "hr", "Secret1", true, 0},
      {"repeated, name in other case", "", "HR", "Secret1", true, 0},
      {"wrong password", "", "hr", "Secret2", false, 1},
      {"wrong password again", "", "hr", "Secret2", false, 1},
      {"unknown user", "", "nobody", "Secret1", false, 1},
      {"right again", "", "hr", "Secret1", true, 0},
      {"changed by the tool: old password", "passwd " + d + " hr Other1", "hr", "Secret1", false, 1},
      {"changed by the tool: new password", "", "hr", "Other1", true, 1},
      {"new password again", "", "hr", "Other1", true, 0},
      {"same password, new salt", "passwd " + d + " hr Other1", "hr", "Other1", true, 1},
      {"dropped by the tool", "dropuser " + d + " hr", "hr", "Other1", false, 1},
      {"made again with the same password", "adduser " + d + " hr Other1", "hr", "Other1", true, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.tool.empty()) {
      ASSERT_EQ(0, run_admin(s.tool)) << s.tool;
    }
    const unsigned before = g_digests.load();
    Conn c(db.dir, s.user, s.password);
    EXPECT_EQ(s.in, c.ok()) << c.logon_error;
    if (!s.in) {
      EXPECT_EQ(1017, ocitest::errcode(c.err));
    }
    EXPECT_EQ(s.digests, g_digests.load() - before);
  }
}

// The work of a refusal, counted rather than timed: whoever is refused (a
// user there is not, a wrong password for an entry at the dearest count,
// at the current one, in an earlier version's salted form, a damaged
// entry) costs the iterations of the catalog's dearest entry, so that the
// time tells nothing of which users exist or have not logged on since an
// upgrade. Once another process has rewritten that entry, the next
// refusals cost the current count.
TEST(Logons, EveryRefusalCostsTheWorkOfTheDearestEntry) {
  TempDb db;
  char msg[512];
  for (const char* u : {"old", "legacy", "broken"})
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), u, "pw1", msg, sizeof msg)) << msg;
  constexpr unsigned long long kDear = 40000, kCurrent = 4096;
  const std::string salt = "00112233445566778899aabbccddeeff";
  set_entry(db.dir, "OLD", salt, pbkdf2_entry(salt, "pw1", static_cast<int>(kDear)));
  write_old_entry(db.dir, "LEGACY", salt, "pw1");
  set_entry(db.dir, "BROKEN", salt, "pbkdf2-sha256$x1$00");
  const auto refusal_cost = [&](const char* user, const char* password) {
    const unsigned long long before = g_iterations.load();
    Conn c(db.dir, user, password);
    EXPECT_EQ(1017, ocitest::errcode(c.err)) << user;
    return g_iterations.load() - before;
  };
  const struct {
    const char *user, *password;
  } refused[] = {{"nobody", "pw1"}, {"old", "wrong"}, {"scott", "wrong"}, {"legacy", "wrong"}, {"broken", "pw1"}};
  for (const auto& r : refused) EXPECT_EQ(kDear, refusal_cost(r.user, r.password)) << r.user;
  {
    Conn right(db.dir, "legacy", "pw1");
    EXPECT_TRUE(right.ok()) << right.logon_error;
  }
  ASSERT_EQ(0, run_admin("passwd '" + db.dir + "' old pw2"));
  EXPECT_EQ(kCurrent, refusal_cost("nobody", "pw1"));
  EXPECT_EQ(kCurrent, refusal_cost("legacy", "wrong"));
}

// A drop of a user cut short at any step, or by an earlier version that
// removed the catalog entry before the files, leaves nothing a later user of
// the name takes over: neither the schema file nor a WAL file that would be
// replayed into the new user's empty schema.
TEST(DatabaseUsers, ADropCutShortLeavesNoTablesToTheNextUserOfTheName) {
  auto copy = [](const std::string& from, const std::string& to) {
    const std::string cmd = "cp '" + from + "' '" + to + "'";
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
  };
  auto forget_user = [](const std::string& dir) {
    sqlite3* c = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir + "/ocilite_catalog.db").c_str(), &c));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(c, "DELETE FROM OCILITE_USERS WHERE NAME = 'ALICE'", nullptr, nullptr, nullptr));
    sqlite3_close(c);
  };
  const struct {
    const char* cut;
    bool catalog_kept;  // the cut came before the catalog changed
    bool schema_file;   // ALICE.db is left where it was
  } cases[] = {
      {"after the catalog entry, before the files (an earlier version)", false, true},
      {"after the schema file, before its WAL (an earlier version)", false, false},
      {"after the files were set aside, before the catalog entry", true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cut);
    TempDb db;
    char msg[512];
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "alice", "pw", msg, sizeof msg)) << msg;
    const std::string base = db.dir + "/ALICE.db";
    {
      Conn a(db.dir, "alice", "pw");
      ASSERT_TRUE(a.ok()) << a.logon_error;
      a.run("create table secrets (s varchar2(10))");
      a.run("insert into secrets values ('old')");
      a.run("commit");
      // The files as a drop finds them while a session works: the rows are
      // in the WAL, not yet in the schema file.
      ASSERT_TRUE(exists(base + "-wal"));
      copy(base, base + ".copy");
      copy(base + "-wal", base + ".copy-wal");
    }
    if (k.catalog_kept) {
      // The drop set the files aside and stopped.
      ASSERT_EQ(0, std::rename((base + ".copy").c_str(), (base + ".dropped").c_str()));
      ASSERT_EQ(0, std::rename((base + ".copy-wal").c_str(), (base + ".dropped-wal").c_str()));
      std::remove(base.c_str());
      std::remove((base + "-wal").c_str());
      std::remove((base + "-shm").c_str());
      {
        // Still a user, and the drop never happened: its next logon puts
        // its files back.
        Conn a(db.dir, "alice", "pw");
        ASSERT_TRUE(a.ok()) << a.logon_error;
        EXPECT_EQ("old", a.scalar("select s from secrets"));
        EXPECT_FALSE(exists(base + ".dropped"));
        EXPECT_FALSE(exists(base + ".dropped-wal"));
      }
      ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "alice", msg, sizeof msg)) << msg;  // a second drop ends it
    } else {
      forget_user(db.dir);
      std::remove((base + "-shm").c_str());
      std::remove(base.c_str());
      if (k.schema_file) {
        ASSERT_EQ(0, std::rename((base + ".copy").c_str(), base.c_str()));
      }
      ASSERT_EQ(0, std::rename((base + ".copy-wal").c_str(), (base + "-wal").c_str()));
    }
    ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "alice", "new", msg, sizeof msg)) << msg;
    Conn a(db.dir, "alice", "new");
    ASSERT_TRUE(a.ok()) << a.logon_error;
    EXPECT_NE(std::string::npos, a.scalar("select s from secrets").find("ORA-00942"));
    EXPECT_FALSE(exists(base + ".dropped"));
    EXPECT_FALSE(exists(base + ".dropped-wal"));
  }
}

// A drop the catalog refuses (an I/O error, a full disk) leaves the user
// whole, with its tables where they were and nothing set aside; the drop
// made again then removes everything.
TEST(DatabaseUsers, ADropTheCatalogRefusesLeavesTheUserWhole) {
  TempDb db;
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "alice", "pw", msg, sizeof msg)) << msg;
  {
    Conn a(db.dir, "alice", "pw");
    ASSERT_TRUE(a.ok()) << a.logon_error;
    a.run("create table secrets (s varchar2(10))");
    a.run("insert into secrets values ('kept')");
    a.run("commit");
  }
  const std::string base = db.dir + "/ALICE.db";
  for (const int ora : {1114, 1653}) {  // an I/O error, a full disk
    SCOPED_TRACE(ora);
    ocilite_test_fault(OCILITE_T_CATALOG_WRITE, 1, 1, ora, 0, nullptr);
    EXPECT_EQ(ora, ocilite_user_drop(db.dir.c_str(), "alice", msg, sizeof msg)) << msg;
    ocilite_test_reset();
    EXPECT_FALSE(exists(base + ".dropped"));
    EXPECT_FALSE(exists(base + ".dropped-wal"));
    Conn a(db.dir, "alice", "pw");
    ASSERT_TRUE(a.ok()) << a.logon_error;
    EXPECT_EQ("kept", a.scalar("select s from secrets"));
  }
  ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "alice", msg, sizeof msg)) << msg;
  for (const char* f : {"ALICE.db", "ALICE.db-wal", "ALICE.db.dropped", "ALICE.db.dropped-wal"})
    EXPECT_FALSE(exists(db.dir + "/" + f)) << f;
  Conn gone(db.dir, "alice", "pw");
  EXPECT_EQ(1017, ocitest::errcode(gone.err));
}

// A whole drop leaves no file of the user behind, and the system privileges
// go with it; dropping a user that does not exist says so.
TEST(DatabaseUsers, ADropRemovesTheUsersFilesAndPrivileges) {
  TempDb db;
  char msg[512];
  ASSERT_EQ(0, ocilite_user_grant(db.dir.c_str(), "hr", "FORCE ANY TRANSACTION", 1, msg, sizeof msg)) << msg;
  {
    Conn hr(db.dir, "hr", "Secret1");
    ASSERT_TRUE(hr.ok()) << hr.logon_error;
    hr.run("create table t (x number)");
  }
  ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "hr", msg, sizeof msg)) << msg;
  for (const char* f : {"HR.db", "HR.db-wal", "HR.db-shm", "HR.db.dropped", "HR.db.dropped-wal"})
    EXPECT_FALSE(exists(db.dir + "/" + f)) << f;
  EXPECT_EQ(1918, ocilite_user_drop(db.dir.c_str(), "hr", msg, sizeof msg)) << msg;
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "hr", "pw", msg, sizeof msg)) << msg;
  // The new HR holds nothing the old one was granted.
  EXPECT_EQ(1952, ocilite_user_grant(db.dir.c_str(), "hr", "FORCE ANY TRANSACTION", 0, msg, sizeof msg)) << msg;
  EXPECT_NE(nullptr, std::strstr(msg, "ORA-01952")) << msg;
}

// Runs ocilite-admin (as nobody when asked, for root's runs); its exit
// status, standard output and error in *out.
int admin_said(const std::string& args, std::string* out, bool as_nobody = false) {
  const std::string cmd = std::string(as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + "'" +
                          KVD_BUILD_DIR + "/bin/ocilite-admin' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  out->clear();
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a new user of the tool gets wrong first: a path that is a file, a
// database that is not there, a user name the catalog cannot take. Each
// fails (exit 1), says what is wrong, and leaves what was there as it was.
TEST(AdminTool, SaysWhatIsWrongWithTheDirectoryOrName) {
  TempDb db;
  const std::string top = db.dir.substr(0, db.dir.rfind('/'));
  const std::string file = top + "/notes.txt";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("kept\n", f);
  std::fclose(f);
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"create '" + file + "'", "a file of that name is there"},
      {"users '" + file + "'", "is not a directory"},
      {"adduser '" + file + "' amy pw", "is not a directory"},
      {"users '" + top + "/nothing'", "does not exist (make it with: ocilite-admin create"},
      {"sql '" + file + "' scott tiger 'select 1 from dual'", "is not a directory"},
      {"adduser '" + db.dir + "' abcdefghijabcdefghijabcdefghijk pw", "longer than 30 bytes"},
      {"adduser '" + db.dir + "' 'a b' pw", "'a b' is no user name (a letter first"},
      {"adduser '" + db.dir + "' '\"scott\"' pw", "is no user name"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(1, admin_said(c.args, &out)) << c.args << ": " << out;
    EXPECT_NE(std::string::npos, out.find(c.says)) << c.args << ": " << out;
  }
  EXPECT_EQ(0644u, mode_of(file));
  std::string out;
  EXPECT_EQ(1, admin_said("create ''", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("no database directory named")) << out;
  ASSERT_EQ(0, admin_said("users '" + db.dir + "'", &out)) << out;
  EXPECT_EQ("HR\nSCOTT\n", out);
  // A shared database named from the home directory keeps its mode, and
  // the tool says the mode it has, not the one it would have made.
  ASSERT_EQ(0, chmod(db.dir.c_str(), 0755));
  {
    Env home("HOME", top.c_str());
    ASSERT_EQ(0, admin_said("create '~/db'", &out)) << out;
  }
  EXPECT_EQ(db.dir + ": database directory mode 0755, new files 0600\n", out);
  EXPECT_EQ(0755u, mode_of(db.dir));
  ASSERT_EQ(0, chmod(db.dir.c_str(), 0700));

  // Another account's private database: a permission it lacks, not a
  // directory holding no database to be made again.
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    ASSERT_EQ(0, chmod(top.c_str(), 0755));
    for (const char* args : {"users", "adduser", "passwd", "dropuser"}) {
      std::string cmd = std::string(args) + " '" + db.dir + "'";
      if (std::strcmp(args, "users") != 0) cmd += " scott";
      if (std::strcmp(args, "adduser") == 0 || std::strcmp(args, "passwd") == 0) cmd += " pw";
      EXPECT_EQ(1, admin_said(cmd, &out, true)) << cmd << ": " << out;
      EXPECT_NE(std::string::npos, out.find("ORA-27041")) << cmd << ": " << out;
      EXPECT_NE(std::string::npos, out.find("lacks read and search permission on the database directory " + db.dir))
          << cmd << ": " << out;
    }
  }
}

// Users made straight in the catalog (HR's entry copied, no digest) with
// empty schema files: many users for the cost of a few file creations.
void add_users(const std::string& dir, int n) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((dir + "/ocilite_catalog.db").c_str(), &db));
  const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(n) +
                          ") INSERT INTO OCILITE_USERS(NAME, SALT, HASH, FLAGS) SELECT printf('U%03d', i), SALT, "
                          "HASH, FLAGS FROM n, OCILITE_USERS WHERE NAME = 'HR'";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  sqlite3_close(db);
  char name[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(name, sizeof name, "/U%03d.db", i);
    std::FILE* f = std::fopen((dir + name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
  }
}

unsigned schema_opens() { return ocilite_test_calls(OCILITE_T_SCHEMA_OPEN); }

// Logs on as user and runs the statements, each of which must succeed.
void run_as(const std::string& dir, const char* user, const char* password, std::initializer_list<const char*> sqls) {
  Conn c(dir, user, password);
  ASSERT_TRUE(c.ok()) << c.logon_error;
  for (const char* sql : sqls) c.run(sql);
}

// A logon opens its own schema and nothing else, however many users the
// database holds; another schema is opened when a statement first names it.
TEST(Logons, ALogonOpensOnlyItsOwnSchemaHoweverManyUsersThereAre) {
  for (const int others : {0, 200}) {
    SCOPED_TRACE(others);
    TempDb db;
    ocitest::GrantPublicSynonyms(db.dir, "scott");
    run_as(db.dir, "scott", "tiger",
           {"create table t (a number)", "insert into t values (42)", "create public synonym pt for scott.t",
            "grant select on t to hr", "commit"});
    add_users(db.dir, others);
    unsigned before = schema_opens();
    Conn hr(db.dir, "hr", "Secret1");
    ASSERT_TRUE(hr.ok()) << hr.logon_error;
    EXPECT_EQ(1u, schema_opens() - before);
    before = schema_opens();
    EXPECT_EQ("42", hr.scalar("select a from scott.t"));
    EXPECT_EQ("42", hr.scalar("select a from pt"));
    EXPECT_EQ(1u, schema_opens() - before);
  }
}

// Runs fn in a process of its own (a session there is another process's);
// true when it ended well.
template <class Fn>
bool in_child(Fn fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user logs on the moment the tool's adduser lists it, while it still clears
// the grants an earlier user of the name left (here held up by another
// user's open transaction): the tables that logon makes are the user's
// for good, not in a file adduser then replaces.
TEST(DatabaseUsers, ALogonAsSoonAsTheUserIsListedKeepsItsTables) {
  TempDb db;
  Env wait("OCILITE_LOCK_TIMEOUT", "20000");
  Conn hr(db.dir, "hr", "Secret1");
  ASSERT_TRUE(hr.ok()) << hr.logon_error;
  hr.run("create table t (n number)");
  hr.run("grant select on t to scott");
  hr.run("insert into t values (1)");  // left open: HR's schema stays locked
  const std::string tool = std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), "ocilite-admin", "adduser", db.dir.c_str(), "amy", "pw", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  auto listed = [&] {
    bool found = false;
    ocilite_user_list(
        db.dir.c_str(),
        [](void* ctx, const char* user, int) {
          if (std::strcmp(user, "AMY") == 0) *static_cast<bool*>(ctx) = true;
        },
        &found);
    return found;
  };
  for (int i = 0; i < 4000 && !listed(); ++i) usleep(2000);
  ASSERT_TRUE(listed());
  {
    Conn amy(db.dir, "amy", "pw");
    ASSERT_TRUE(amy.ok()) << amy.logon_error;
    amy.run("create table mine (n number)");
    amy.run("insert into mine values (7)");
    amy.run("commit");
  }
  hr.run("rollback");
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Conn again(db.dir, "amy", "pw");
  ASSERT_TRUE(again.ok()) << again.logon_error;
  EXPECT_EQ("7", again.scalar("select n from mine"));
}

// Two drops of one user at once, the first held up before the catalog
// changes (here by another writer of the catalog): the second waits for it
// rather than report a session of the user that is not there.
TEST(DatabaseUsers, ASecondDropOfAUserWaitsForTheFirst) {
  TempDb db;
  Env wait("OCILITE_LOCK_TIMEOUT", "20000");
  sqlite3* catalog = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((db.dir + "/ocilite_catalog.db").c_str(), &catalog));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(catalog, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  const std::string tool = std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), "ocilite-admin", "dropuser", db.dir.c_str(), "scott", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The first drop has set the schema aside: it holds the user.
  for (int i = 0; i < 4000 && !exists(db.dir + "/SCOTT.db.dropped"); ++i) usleep(2000);
  EXPECT_TRUE(exists(db.dir + "/SCOTT.db.dropped"));
  std::string out;
  {
    Env brief("OCILITE_LOCK_TIMEOUT", "300");
    EXPECT_EQ(1, admin_said("dropuser '" + db.dir + "' scott", &out)) << out;
  }
  EXPECT_NE(std::string::npos, out.find("ORA-00054")) << out;
  sqlite3_exec(catalog, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(catalog);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(1, admin_said("dropuser '" + db.dir + "' scott", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("ORA-01918")) << out;
}

// A session finds what other sessions and processes made after its logon
// by the names a statement gives: a new user's table, a public synonym of a
// schema the session has not opened, another owner's private synonym.
TEST(OtherSchemas, WhatOthersMadeSinceTheLogonIsFoundByName) {
  TempDb db;
  for (const char* user : {"scott", "hr"}) ocitest::GrantPublicSynonyms(db.dir, user);
  Conn hr(db.dir, "hr", "Secret1");
  ASSERT_TRUE(hr.ok()) << hr.logon_error;
  hr.run("create table h (a number)");
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "dave", "pw", msg, sizeof msg)) << msg;
  run_as(db.dir, "dave", "pw", {"create table d (a number)", "insert into d values (7)", "grant select on d to hr", "commit"});
  ASSERT_TRUE(in_child([&] {
    Conn scott(db.dir, "scott", "tiger");
    for (const char* sql : {"create table t (a number)", "insert into t values (42)", "commit",
                            "grant select on t to hr", "create public synonym pt for scott.t", "create public synonym px for scott.t",
                            "create synonym st for t"})
      if (scott.exec(sql) != OCI_SUCCESS) return false;
    return true;
  }));
  const struct {
    const char* sql;
    const char* value;
  } cases[] = {
      {"select a from dave.d", "7"},
      {"select a from pt", "42"},
      {"select a from scott.st", "42"},
  };
  // Replacing another user's public synonym writes the schema holding it,
  // which the session has then attached: its objects are found as before.
  hr.run("create or replace public synonym px for hr.h");
  for (const auto& k : cases) EXPECT_EQ(k.value, hr.scalar(k.sql)) << k.sql;
}

// A key from one schema to another's table holds in every session, one
// that logged on before the child's owner existed included: the parent's
// owner can neither revoke the REFERENCES the key rests on nor delete a row
// it still references.
TEST(OtherSchemas, ACrossSchemaKeyHoldsInASessionOlderThanTheChildsOwner) {
  TempDb db;
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  scott.run("create table p (id number primary key)");
  scott.run("insert into p values (1)");
  scott.run("commit");
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "carol", "pw", msg, sizeof msg)) << msg;
  scott.run("grant references on p to carol");
  // scott's session learns of the key inside a transaction it then rolls
  // back: what it made of the key then is not undone with the transaction.
  scott.run("insert into p values (5)");
  run_as(db.dir, "carol", "pw", {"create table c (pid number references scott.p)", "insert into c values (1)", "commit"});
  EXPECT_EQ("2", scott.scalar("select count(*) from p"));
  scott.run("rollback");
  const struct {
    const char* sql;
    int code;
  } refused[] = {
      {"revoke references on p from carol", 1981},
      {"delete from p", 2292},
      {"update p set id = 2", 2292},
  };
  for (const auto& k : refused) {
    EXPECT_EQ(OCI_ERROR, scott.exec(k.sql)) << k.sql;
    EXPECT_EQ(k.code, ocitest::errcode(scott.err)) << k.sql << ": " << ocitest::errtext(scott.err);
  }
  scott.run("rollback");
  EXPECT_EQ("1", scott.scalar("select count(*) from p"));
}

// A table of the session's own made without keys, or dropped, needs no new
// reading of the schemas unless it changes what a name or a key stands for:
// a name a synonym had, a synonym's missing target, keys of the schema, or
// DDL of another process since.
TEST(OtherSchemas, AKeylessTableMadeOrDroppedKeepsNamesAndKeysCurrent) {
  TempDb db;
  ocitest::GrantPublicSynonyms(db.dir, "hr");
  run_as(db.dir, "hr", "Secret1",
         {"create table h (a number)", "insert into h values (1)", "commit", "grant select on h to scott",
          "create public synonym ps for hr.h"});
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  EXPECT_EQ("1", scott.scalar("select a from ps"));
  const struct {
    std::vector<const char*> ddl;
    const char* query;
    const char* value;
  } cases[] = {
      // The public synonym's name taken by a table, then given back.
      {{"create table ps (a number)", "insert into ps values (2)", "commit"}, "select a from ps", "2"},
      {{"drop table ps"}, "select a from ps", "1"},
      // A private synonym whose target is made after it.
      {{"create synonym ms for t", "create table t (a number)", "insert into t values (3)", "commit"},
       "select a from ms", "3"},
      // Keys of the schema outlast keyless tables made and dropped beside them.
      {{"create table p (id number primary key)", "create table c (pid number references p)",
        "insert into p values (1)", "insert into c values (1)", "commit", "create table x (a number)",
        "drop table x"},
       "select count(*) from c", "1"},
  };
  for (const auto& k : cases) {
    for (const char* sql : k.ddl) scott.run(sql);
    EXPECT_EQ(k.value, scott.scalar(k.query)) << k.query;
  }
  EXPECT_EQ(OCI_ERROR, scott.exec("delete from p"));
  EXPECT_EQ(2292, ocitest::errcode(scott.err)) << ocitest::errtext(scott.err);
  EXPECT_EQ(OCI_ERROR, scott.exec("insert into c values (9)"));
  EXPECT_EQ(2291, ocitest::errcode(scott.err)) << ocitest::errtext(scott.err);
  // A synonym another process made meanwhile is found after a keyless
  // table of the session's own, as after any DDL.
  run_as(db.dir, "hr", "Secret1", {"create public synonym ps2 for hr.h"});
  scott.run("create table y (a number)");
  EXPECT_EQ("1", scott.scalar("select a from ps2"));
  // A later logon reads what the record says: the synonyms above hold.
  Conn again(db.dir, "scott", "tiger");
  ASSERT_TRUE(again.ok()) << again.logon_error;
  EXPECT_EQ("1", again.scalar("select a from ps2"));
  EXPECT_EQ("3", again.scalar("select a from ms"));
}

// A key made by a process killed once the key is committed, before the DDL
// stamp steps after it: what logons trust is then behind the stamp and read
// again from the schemas, so the key holds in every later session, the
// child's owner's and the parent's.
TEST(OtherSchemas, AKeyMadeJustBeforeACrashHolds) {
  TempDb db;
  run_as(db.dir, "scott", "tiger",
         {"create table p (id number primary key)", "insert into p values (1)", "commit",
          "grant references on p to hr"});
  run_as(db.dir, "hr", "Secret1", {"select 1 from dual"});  // the record is current now
  const pid_t pid = fork();
  if (pid == 0) {
    Conn hr(db.dir, "hr", "Secret1");
    ocilite_test_ddl_crash(1);
    hr.exec("create table c (pid number references scott.p)");
    _exit(0);  // not reached: the DDL kills the process
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  Conn hr(db.dir, "hr", "Secret1");
  ASSERT_TRUE(hr.ok()) << hr.logon_error;
  EXPECT_EQ(OCI_ERROR, hr.exec("insert into c values (2)"));
  EXPECT_EQ(2291, ocitest::errcode(hr.err)) << ocitest::errtext(hr.err);
  hr.run("insert into c values (1)");
  hr.run("commit");
  Conn scott(db.dir, "scott", "tiger");
  ASSERT_TRUE(scott.ok()) << scott.logon_error;
  EXPECT_EQ(OCI_ERROR, scott.exec("delete from p"));
  EXPECT_EQ(2292, ocitest::errcode(scott.err)) << ocitest::errtext(scott.err);
}

// A dropped user's schema is gone from a session at its next statement,
// also from one whose open transaction wrote it: nothing reads the old file
// again, before or after that transaction ends.
TEST(OtherSchemas, ADroppedUsersSchemaIsGoneInsideATransactionToo) {
  TempDb db;
  char msg[512];
  ASSERT_EQ(0, ocilite_user_create(db.dir.c_str(), "alice", "pw", msg, sizeof msg)) << msg;
  run_as(db.dir, "alice", "pw",
         {"create table g (n number)", "insert into g values (1)", "commit", "grant select, update on g to hr"});
  Conn hr(db.dir, "hr", "Secret1");
  ASSERT_TRUE(hr.ok()) << hr.logon_error;
  hr.run("update alice.g set n = 2");
  ASSERT_EQ(0, ocilite_user_drop(db.dir.c_str(), "alice", msg, sizeof msg)) << msg;
  for (const char* end : {"", "rollback"}) {
    SCOPED_TRACE(end);
    if (*end) hr.run(end);
    for (const char* sql : {"select n from alice.g", "update alice.g set n = 3"}) {
      EXPECT_EQ(OCI_ERROR, hr.exec(sql)) << sql;
      EXPECT_EQ(942, ocitest::errcode(hr.err)) << sql << ": " << ocitest::errtext(hr.err);
    }
  }
}

}  // namespace
