// Driver Manager set-up with private ini files (see harness.h).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "harness.h"

namespace harness {
namespace {

struct Dir {
  DmFiles files;
  ~Dir() {
    // Only the process that made the directory removes it (a forked child
    // that exits must leave it to its parent).
    if (!files.dir.empty() && owner == getpid()) {
      std::error_code ec;
      std::filesystem::remove_all(files.dir, ec);
    }
  }
  pid_t owner = 0;
};

std::mutex g_mu;
Dir g_dir;

const std::vector<Dsn> &StandardDsns() {
  static const std::vector<Dsn> dsns = {
      {"kvd_fake_w", kDmFakeUnicode, {}},
      {"kvd_fake_a", kDmFakeAnsi, {}},
      {"kvd_w", kDmUnicode, {}},
      {"kvd_a", kDmAnsi, {}},
  };
  return dsns;
}

void WriteOdbcinst(const std::string &path) {
  std::ofstream f(path, std::ios::trunc);
  f << "[ODBC]\nTrace = No\n\n";
  const std::pair<const char *, std::string> drivers[] = {
      {kDmFakeUnicode, DriverPath(kUnicode, kFake)},
      {kDmFakeAnsi, DriverPath(kAnsi, kFake)},
      {kDmUnicode, DriverPath(kUnicode, kReal)},
      {kDmAnsi, DriverPath(kAnsi, kReal)},
  };
  for (auto &d : drivers) {
    f << "[" << d.first << "]\n"
      << "Description = " << d.first << " ODBC driver for Oracle\n"
      << "Driver = " << d.second << "\n"
      << "Threading = 0\n\n";
  }
}

void WriteOdbcini(const std::string &path, const std::vector<Dsn> &extra) {
  std::ofstream f(path, std::ios::trunc);
  auto put = [&f](const Dsn &d) {
    f << "[" << d.name << "]\n"
      << "Driver = " << d.driver << "\n";
    for (auto &a : d.attrs) f << a.first << " = " << a.second << "\n";
    f << "\n";
  };
  for (auto &d : StandardDsns()) put(d);
  for (auto &d : extra) put(d);
}

// In a sanitizer build the drivers need the sanitizer's runtime loaded first:
// the programs the tests start (python3, isql, sh) get it preloaded. Their
// own leaks at exit are not the driver's, so only this process (whose options
// were read at its start) checks for leaks. libstdc++ is preloaded beside the
// runtime: python3 does not link it, and the runtime must find its
// __cxa_throw at start or the stand-in's first C++ exception aborts. The
// runtime's string checks stay off there: iusql itself copies overlapping
// strings.
void PreloadSanitizer() {
#ifdef KVD_SANITIZER_RUNTIME
  if (!*KVD_SANITIZER_RUNTIME) return;
  setenv("LD_PRELOAD", (std::string(KVD_SANITIZER_RUNTIME) + " libstdc++.so.6").c_str(), 1);
  const char *old = std::getenv("ASAN_OPTIONS");
  std::string opts = std::string(old && *old ? old : "") + (old && *old ? ":" : "") + "detect_leaks=0:replace_str=0:intercept_strlen=0:intercept_strchr=0:intercept_strndup=0";
  setenv("ASAN_OPTIONS", opts.c_str(), 1);
#endif
}

// The private directory, made on first use; called under g_mu.
void MakeDir() {
  if (g_dir.files.dir.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvd-odbc-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror("harness: mkdtemp");
      std::abort();
    }
    g_dir.owner = getpid();
    g_dir.files.dir = tmpl;
    g_dir.files.odbcinst = tmpl + "/odbcinst.ini";
    g_dir.files.odbcini = tmpl + "/odbc.ini";
    WriteOdbcinst(g_dir.files.odbcinst);
    setenv("ODBCSYSINI", g_dir.files.dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", g_dir.files.odbcini.c_str(), 1);
    PreloadSanitizer();
  }
}

}  // namespace

const DmFiles &DmInit(const std::vector<Dsn> &extra) {
  std::lock_guard<std::mutex> lock(g_mu);
  MakeDir();
  WriteOdbcini(g_dir.files.odbcini, extra);
  return g_dir.files;
}

namespace {

void Fnv(uint64_t &h, const void *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<const unsigned char *>(p)[i];
    h *= 1099511628211ull;
  }
}

std::string Hex(uint64_t h) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// Where the databases made by this build's admin tool and stand-in are
// kept: a folder named after the two files as built, so that a rebuilt
// stand-in never hands out a database an older one made. Empty when either
// is missing.
std::string KeptGeneration() {
  uint64_t h = 14695981039346656037ull;
  for (const char *f : {"/bin/ocilite-admin", "/lib/libocilite.so"}) {
    struct stat st {};
    if (stat((std::string(KVD_BUILD_DIR) + f).c_str(), &st) != 0) return "";
    const long long v[] = {static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino),
                           static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
    Fnv(h, v, sizeof v);
  }
  return std::string(KVD_BUILD_DIR) + "/tests/admin-databases/" + Hex(h);
}

// What the kept folders hold and how a step becomes a command: a change to
// either makes other databases from the same steps, so it takes a new number
// and so a new key.
constexpr int kKeptFormat = 2;

// The admin tool run for one step on the database in directory d.
std::string StepCommand(const std::string &tool, const std::string &d, const AdminStep &step) {
  return "'" + tool + "' " + step.verb + " '" + d + "' " + step.args + " >/dev/null";
}

// The key of a kept database: the format and every step that makes it, the
// fixed ones too, so that no change to how a database is made hands out one
// made the old way.
std::string KeptKey(const std::vector<AdminStep> &steps) {
  uint64_t h = 14695981039346656037ull;
  Fnv(h, &kKeptFormat, sizeof kKeptFormat);
  for (const AdminStep &s : steps) {
    Fnv(h, s.verb.c_str(), s.verb.size() + 1);
    Fnv(h, s.args.c_str(), s.args.size() + 1);
  }
  return Hex(h) + "-" + std::to_string(steps.size());
}

// A kept folder's list of its files (path and size), written into it last:
// a copy holds the whole database only when it holds every file listed
// there. A folder cleared (by a program of a newer build) while it was
// being copied gives a copy with files missing, or without the list.
constexpr const char *kManifest = "kept-files.txt";

bool WriteManifest(const std::string &dir) {
  std::ostringstream list;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    list << it->file_size(ec) << ' ' << std::filesystem::relative(it->path(), dir, ec).string() << '\n';
  }
  if (ec) return false;
  std::ofstream f(dir + "/" + kManifest, std::ios::trunc);
  f << list.str();
  return static_cast<bool>(f.flush());
}

// Whether the copy in dir holds every file its list names, at its size; the
// list itself is taken out, leaving the database as made.
bool CheckManifest(const std::string &dir) {
  const std::string path = dir + "/" + kManifest;
  std::ifstream f(path);
  if (!f) return false;
  std::error_code ec;
  unsigned long long size = 0;
  std::string name;
  size_t files = 0;
  while (f >> size && f.get() == ' ' && std::getline(f, name)) {
    const auto at = std::filesystem::file_size(dir + "/" + name, ec);
    if (ec || at != size) return false;
    ++files;
  }
  if (!f.eof() || files == 0) return false;
  return std::filesystem::remove(path, ec) && !ec;
}

}  // namespace

std::vector<AdminStep> AdminSteps(const std::vector<std::string> &statements) {
  std::vector<AdminStep> steps = {{"create", ""}, {"adduser", "scott tiger"}};
  for (const std::string &sql : statements) steps.push_back({"sql", "scott tiger \"" + sql + "\""});
  return steps;
}

std::string KeptAdminDatabase(const std::vector<AdminStep> &steps) {
  const std::string generation = KeptGeneration();
  return generation.empty() ? "" : generation + "/" + KeptKey(steps);
}

std::string AdminDatabase(const std::string &name, const std::vector<std::string> &statements) {
  return AdminDatabaseOfSteps(name, AdminSteps(statements));
}

std::string AdminDatabaseOfSteps(const std::string &name, const std::vector<AdminStep> &steps) {
  // Every database asked for with the same steps, in this process or in any
  // other test program of this build, is a copy of the one made first:
  // under a sanitizer each run of the admin tool (one per statement) costs
  // a fifth of a second of CPU, and making every database in every process
  // ran it about a thousand times. The kept one is never opened, only
  // copied; each caller gets its own copy.
  static std::atomic<unsigned> serial{0};
  auto scratch_of = [](const std::string &p) {
    return p + ".new-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  };
  std::string d;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    MakeDir();
    d = g_dir.files.dir + "/" + name;
  }
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  const std::string kept = KeptAdminDatabase(steps);
  if (!kept.empty() && std::filesystem::is_directory(kept, ec)) {
    // Copied under another name and checked there: the caller's directory
    // never holds a part of the database.
    const std::string part = scratch_of(d);
    std::filesystem::copy(kept, part, std::filesystem::copy_options::recursive, ec);
    if (!ec && CheckManifest(part) && rename(part.c_str(), d.c_str()) == 0) return d;
    std::fprintf(stderr, "harness: copying %s to %s failed: %s\n", kept.c_str(), d.c_str(),
                 ec ? ec.message().c_str() : "files missing");
    std::filesystem::remove_all(part, ec);
    // Moved aside before it goes, so that no other program copies from it
    // while it is cleared; the database made below takes its place.
    const std::string gone = scratch_of(kept);
    if (rename(kept.c_str(), gone.c_str()) == 0) std::filesystem::remove_all(gone, ec);
  }
  const std::string tool = std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin";
  for (const AdminStep &step : steps) {
    const std::string cmd = StepCommand(tool, d, step);
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "harness: failed: %s\n", cmd.c_str());
      return "";
    }
  }
  if (kept.empty()) return d;
  // Kept as made, before any test touches it. A copy made beside the kept
  // one and renamed into place: another process sees all of it or none.
  // The first database of a new build clears what older builds kept.
  const std::filesystem::path generation = std::filesystem::path(kept).parent_path();
  if (!std::filesystem::exists(generation, ec)) {
    for (const auto &old : std::filesystem::directory_iterator(generation.parent_path(), ec))
      if (old.path() != generation) std::filesystem::remove_all(old.path(), ec);
  }
  std::filesystem::create_directories(generation, ec);
  const std::string scratch = scratch_of(kept);
  std::filesystem::copy(d, scratch, std::filesystem::copy_options::recursive, ec);
  if (ec || !WriteManifest(scratch) || rename(scratch.c_str(), kept.c_str()) != 0)
    std::filesystem::remove_all(scratch, ec);
  return d;
}

std::vector<DiagRec> DmDiags(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<DiagRec> out;
  for (SQLSMALLINT i = 1;; ++i) {
    DiagRec r;
    SQLCHAR state[6] = {}, msg[4096] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &r.native, msg, sizeof msg, &len))) break;
    r.state = reinterpret_cast<char *>(state);
    r.message = reinterpret_cast<char *>(msg);
    out.push_back(r);
  }
  return out;
}

std::string DmDiagText(SQLSMALLINT type, SQLHANDLE h) {
  std::string t;
  for (auto &r : DmDiags(type, h)) t += (t.empty() ? "" : "; ") + r.state + ": " + r.message;
  return t;
}

}  // namespace harness
