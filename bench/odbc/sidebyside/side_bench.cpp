// Side by side, in one run and on the same rows of (NUMBER(10), NUMBER(10),
// NUMBER, VARCHAR2(32), VARCHAR2(200)): raw sqlite3 (opened in its default,
// serialized mode, and with SQLITE_OPEN_NOMUTEX as the stand-in opens its
// sessions: the floor of this storage), the SQLite ODBC driver
// (Debian libsqliteodbc; default and StepAPI=1) on a plain SQLite file, and
// both of this driver's builds on the OCI stand-in, all through the Driver
// Manager. The Unicode build runs with SQL_C_CHAR and SQL_C_WCHAR text.
//
// Operations: a bound rowset of 1000 rows, SQLGetData per cell, row-by-row
// prepared insert and 1000-row parameter arrays (each in one transaction),
// connect+disconnect: a user's repeated logons ("connect") and the
// first logon of a user in a process ("connect_first", which for this
// driver pays the password's key derivation each run; the other clients
// have no such thing, and run their connect again), and a CREATE TABLE with
// its DROP TABLE in autocommit ("ddl_create_drop"; raw sqlite3 runs it on a
// WAL-mode file in the stand-in's database directory). Each reports rows (connects) per CPU second of the
// calling thread, which a busy machine disturbs less than wall time, and
// the peak memory of the process while it ran.
//
// A shared machine still moves one measurement by 10-20%: the whole set runs
// in rounds (KVD_BENCH_ROUNDS, default 5), each round every operation for
// every client one after another, so that a ratio is taken between runs
// close in time. The table after the run gives, for each operation and
// client, the median rows/s over the rounds and the median of the rounds'
// ratios to raw sqlite3 and to the SQLite ODBC driver, with the lowest and
// highest ratio to the goal's reference, the ratio of the best rounds, and
// the largest peak memory. A goal is met when the median ratio reaches it.
//
// Goals, as ratios in one run: bound rowsets at least 0.75x raw sqlite3
// without mutexes in both builds; SQLGetData per cell at least 0.6x of it
// (the table gives the ratios to serialized raw sqlite3 beside); row-by-row prepared
// insert at least 1.5x the SQLite ODBC driver and arrays at least 2x; a
// repeated connect at least 0.5x the SQLite ODBC driver's (no more than
// twice its time) and a first logon at least 0.04x of it (no more than 25
// times); a CREATE and DROP pair at least 0.33x raw sqlite3 in WAL mode (no
// more than three times its time); peak memory flat with the result's size.
//
// KVD_BENCH_ROWS sets the rows fetched (default 1000000; inserts use a
// tenth); KVD_DRIVER_DIR loads this driver's builds from another folder
// (to compare with an earlier build). Benchmarks are named
// operation/client/round, e.g. --benchmark_filter='insert_row/kvd_ansi/';
// KVD_BENCH_ITERATIONS fixes the runs of each (1 under a profiler).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sqlucode.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/ocibench.h"
#include "common/odbcbench.h"

namespace {

constexpr const char *kSqliteOdbc = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr SQLULEN kRowset = 1000;
constexpr SQLULEN kParamset = 1000;
constexpr const char *kQuery = "SELECT A, B, C, S, L FROM T";
constexpr const char *kInsert = "INSERT INTO I VALUES (?, ?, ?, ?, ?)";

int64_t FetchRows() {
  static const int64_t rows = [] {
    const char *e = std::getenv("KVD_BENCH_ROWS");
    int64_t n = e ? std::atoll(e) : 1000000;
    return n > 0 ? n : 1000000;
  }();
  return rows;
}

// Inserts are slower than fetches everywhere: a tenth of the rows, whole
// parameter arrays.
int64_t InsertRows() { return std::max<int64_t>(kParamset, FetchRows() / 10 / kParamset * kParamset); }

// Row i's values, the same everywhere.
struct RowValues {
  std::string longText = std::string(200, 'l');
  int32_t a(int64_t i) const { return static_cast<int32_t>(i); }
  int32_t b(int64_t i) const { return static_cast<int32_t>(i % 1000); }
  double c(int64_t i) const { return static_cast<double>(i) * 1.25; }
  int s(int64_t i, char *buf, size_t size) const { return std::snprintf(buf, size, "customer %lld", (long long)i); }
  int l(int64_t i) const { return static_cast<int>(40 + i % 100); }
};

void Check(int rc, sqlite3 *db, const char *what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// Rows 0 .. total-1 through a prepared INSERT; apart for profiling.
[[gnu::noinline]] void ExecuteRaw(sqlite3 *db, sqlite3_stmt *st, const RowValues &v, int64_t total) {
  for (int64_t i = 0; i < total; ++i) {
    char name[32];
    int n = v.s(i, name, sizeof name);
    sqlite3_bind_int(st, 1, v.a(i));
    sqlite3_bind_int(st, 2, v.b(i));
    sqlite3_bind_double(st, 3, v.c(i));
    sqlite3_bind_text(st, 4, name, n, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, v.longText.data(), v.l(i), SQLITE_STATIC);
    Check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
}

// Table T with the fetched rows, and an empty table I for the inserts.
void Fill(const std::string &file, const char *createT, const char *createI) {
  sqlite3 *db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, file.c_str());
  Check(sqlite3_exec(db, createT, nullptr, nullptr, nullptr), db, createT);
  if (createI) Check(sqlite3_exec(db, createI, nullptr, nullptr, nullptr), db, createI);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
  ExecuteRaw(db, st, RowValues{}, FetchRows());
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

struct Setup {
  std::string top, oraDir, sqliteFile;
  Setup() {
    oraDir = ocibench::NewDatabase("kvd_side_bench", &top);
    sqliteFile = top + "/plain.db";
    // Filled through sqlite3 directly: the rows are stored the way the
    // stand-in stores them. Table I is made through the driver (below), so
    // that it has the stand-in's column rules an application's table has.
    Fill(oraDir + "/BENCH.db",
         "CREATE TABLE T (A NUMBER(10), B NUMBER(10), C NUMBER, S VARCHAR2(32), L VARCHAR2(200))", nullptr);
    Fill(sqliteFile, "CREATE TABLE T (A INTEGER, B INTEGER, C DOUBLE, S VARCHAR(32), L VARCHAR(200))",
         "CREATE TABLE I (A INTEGER, B INTEGER, C DOUBLE, S VARCHAR(32), L VARCHAR(200))");
    odbcbench::WriteDmIni(top, KVD_BUILD_DIR "/lib",
                          "[kvd_w]\nDriver = KVDW\nSQLNETConnect = " + oraDir + "\nNoRowsetSizeLimit = YES\n" +
                              "[kvd_a]\nDriver = KVDA\nSQLNETConnect = " + oraDir + "\nNoRowsetSizeLimit = YES\n" +
                              "[sqlite]\nDriver = SQLITE3\nDatabase = " + sqliteFile + "\n" +
                              "[sqlite_step]\nDriver = SQLITE3\nStepAPI = 1\nDatabase = " + sqliteFile + "\n",
                          std::string("[SQLITE3]\nDriver = ") + kSqliteOdbc + "\nThreading = 0\n");
  }
  ~Setup() { ocibench::RemoveTree(top); }
};

Setup &Env() {
  static Setup s;
  return s;
}

// One ODBC configuration: a DSN with its credentials and the C type of text.
struct Config {
  const char *name;
  const char *dsn;
  const char *uid;
  const char *pwd;
  SQLSMALLINT textType;
};

const Config kConfigs[] = {
    {"kvd_ansi", "kvd_a", "bench", "bench", SQL_C_CHAR},
    {"kvd_unicode", "kvd_w", "bench", "bench", SQL_C_CHAR},
    {"kvd_unicode_wchar", "kvd_w", "bench", "bench", SQL_C_WCHAR},
    {"sqliteodbc", "sqlite", "", "", SQL_C_CHAR},
    {"sqliteodbc_step", "sqlite_step", "", "", SQL_C_CHAR},
};

using odbcbench::Die;
using odbcbench::Ok;

// A DSN, once the Driver Manager's files are written.
const char *Ready(const char *dsn) {
  Env();
  return dsn;
}

struct Odbc : odbcbench::Session {
  explicit Odbc(const Config &c) : Session(Ready(c.dsn), c.uid, c.pwd) {}
  void Connect(const Config &c) { Session::Connect(c.dsn, c.uid, c.pwd); }
  // A searched DELETE of no rows answers SQL_NO_DATA (an empty table I when
  // one client's inserts run alone).
  void Exec(const char *sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS);
    if (rc != SQL_NO_DATA) Ok(rc, SQL_HANDLE_STMT, stmt, sql);
  }
  void Commit() { Ok(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit"); }
  void ManualCommit() {
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  }
};

// The process's peak memory starts again from what it holds now, so that
// each benchmark reports its own peak rather than the largest of those that
// ran before it (Linux: clear_refs 5 resets the high-water mark to the
// present size).
bool ResetPeakMemory() {
  // What earlier benchmarks freed goes back to the system first: the reset
  // starts from the memory the process still holds.
  malloc_trim(0);
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// Peak resident memory in MiB: since the last reset, else of the whole run.
double PeakMegabytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void PeakMemory(benchmark::State &state) { state.counters["peakMB"] = PeakMegabytes(); }

void Rate(benchmark::State &state, int64_t rows) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  PeakMemory(state);
}

// Text buffers of the configuration's C type: chars per value, bytes per char.
size_t CharBytes(const Config &c) { return c.textType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1; }

// ---- fetch ----

void FetchBound(benchmark::State &state, const Config &c) {
  Odbc o(c);
  Ok(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0), SQL_HANDLE_STMT,
     o.stmt, "rowset size");
  const size_t cb = CharBytes(c);
  std::vector<SQLINTEGER> a(kRowset), b(kRowset);
  std::vector<double> d(kRowset);
  std::vector<char> s(kRowset * 33 * cb), l(kRowset * 201 * cb);
  std::vector<SQLLEN> ia(kRowset), ib(kRowset), ic(kRowset), is(kRowset), il(kRowset);
  SQLULEN fetched = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    o.Exec(kQuery);
    SQLSetStmtAttr(o.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(o.stmt, 1, SQL_C_LONG, a.data(), 0, ia.data());
    SQLBindCol(o.stmt, 2, SQL_C_LONG, b.data(), 0, ib.data());
    SQLBindCol(o.stmt, 3, SQL_C_DOUBLE, d.data(), 0, ic.data());
    SQLBindCol(o.stmt, 4, c.textType, s.data(), static_cast<SQLLEN>(33 * cb), is.data());
    SQLBindCol(o.stmt, 5, c.textType, l.data(), static_cast<SQLLEN>(201 * cb), il.data());
    int64_t n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(o.stmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      n += static_cast<int64_t>(fetched);
      benchmark::DoNotOptimize(a[0]);
    }
    if (rc != SQL_NO_DATA) Die(SQL_HANDLE_STMT, o.stmt, "fetch");
    if (n != FetchRows()) return state.SkipWithError("wrong row count");
    SQLFreeStmt(o.stmt, SQL_UNBIND);
    rows += n;
  }
  Rate(state, rows);
}

void FetchGetData(benchmark::State &state, const Config &c) {
  Odbc o(c);
  const size_t cb = CharBytes(c);
  SQLINTEGER a = 0, b = 0;
  double d = 0;
  std::vector<char> s(33 * cb), l(201 * cb);
  SQLLEN ia = 0, ib = 0, ic = 0, is = 0, il = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    o.Exec(kQuery);
    int64_t n = 0;
    while (SQL_SUCCEEDED(SQLFetch(o.stmt))) {
      SQLGetData(o.stmt, 1, SQL_C_LONG, &a, 0, &ia);
      SQLGetData(o.stmt, 2, SQL_C_LONG, &b, 0, &ib);
      SQLGetData(o.stmt, 3, SQL_C_DOUBLE, &d, 0, &ic);
      SQLGetData(o.stmt, 4, c.textType, s.data(), static_cast<SQLLEN>(s.size()), &is);
      SQLGetData(o.stmt, 5, c.textType, l.data(), static_cast<SQLLEN>(l.size()), &il);
      benchmark::DoNotOptimize(a);
      ++n;
    }
    if (n != FetchRows()) return state.SkipWithError("wrong row count");
    rows += n;
  }
  Rate(state, rows);
}

// Raw sqlite3, each value copied out as the ODBC applications receive it;
// `open` adds SQLITE_OPEN_NOMUTEX, or nothing (the default, serialized).
void FetchRaw(benchmark::State &state, int open) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(Env().sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY | open, nullptr);
  int64_t rows = 0;
  char s[33], l[201];
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
    int64_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      int a = sqlite3_column_int(st, 0);
      int b = sqlite3_column_int(st, 1);
      double c = sqlite3_column_double(st, 2);
      const unsigned char *ts = sqlite3_column_text(st, 3);
      size_t ns = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(st, 3)), sizeof s - 1);
      std::memcpy(s, ts, ns);
      s[ns] = 0;
      const unsigned char *tl = sqlite3_column_text(st, 4);
      size_t nl = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(st, 4)), sizeof l - 1);
      std::memcpy(l, tl, nl);
      l[nl] = 0;
      benchmark::DoNotOptimize(a + b + c);
      benchmark::DoNotOptimize(s[0] + l[0]);
      ++n;
    }
    sqlite3_finalize(st);
    rows += n;
  }
  sqlite3_close(db);
  Rate(state, rows);
}

// ---- insert ----

// Table I emptied and committed, outside the timing.
void EmptyInsertTable(benchmark::State &state, Odbc &o) {
  state.PauseTiming();
  o.Exec("DELETE FROM I");
  o.Commit();
  state.ResumeTiming();
}

// Parameters bound column-wise for `rows` rows; row r of a batch starting
// at `first` holds RowValues(first + r).
struct ParamArrays {
  const Config &c;
  size_t rows, cb;
  std::vector<SQLINTEGER> a, b;
  std::vector<double> d;
  std::vector<char> s, l;
  std::vector<SQLLEN> ia, ib, id, is, il;
  ParamArrays(const Config &config, size_t n)
      : c(config), rows(n), cb(CharBytes(config)), a(n), b(n), d(n), s(n * 33 * cb), l(n * 201 * cb), ia(n),
        ib(n), id(n), is(n), il(n) {}

  void Bind(SQLHSTMT st) {
    const SQLSMALLINT sqlText = c.textType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARCHAR;
    Ok(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, a.data(), 0, ia.data()),
       SQL_HANDLE_STMT, st, "bind 1");
    Ok(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, b.data(), 0, ib.data()),
       SQL_HANDLE_STMT, st, "bind 2");
    Ok(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, d.data(), 0, id.data()),
       SQL_HANDLE_STMT, st, "bind 3");
    Ok(SQLBindParameter(st, 4, SQL_PARAM_INPUT, c.textType, sqlText, 32, 0, s.data(),
                        static_cast<SQLLEN>(33 * cb), is.data()),
       SQL_HANDLE_STMT, st, "bind 4");
    Ok(SQLBindParameter(st, 5, SQL_PARAM_INPUT, c.textType, sqlText, 200, 0, l.data(),
                        static_cast<SQLLEN>(201 * cb), il.data()),
       SQL_HANDLE_STMT, st, "bind 5");
  }

  void PutText(char *dst, const char *src, size_t n, SQLLEN *ind) {
    if (c.textType == SQL_C_WCHAR) {
      auto *w = reinterpret_cast<SQLWCHAR *>(dst);
      for (size_t i = 0; i < n; ++i) w[i] = static_cast<unsigned char>(src[i]);
      *ind = static_cast<SQLLEN>(n * sizeof(SQLWCHAR));
    } else {
      std::memcpy(dst, src, n);
      *ind = static_cast<SQLLEN>(n);
    }
  }

  void Set(int64_t first, const RowValues &v) {
    for (size_t r = 0; r < rows; ++r) {
      const int64_t i = first + static_cast<int64_t>(r);
      a[r] = v.a(i);
      b[r] = v.b(i);
      d[r] = v.c(i);
      ia[r] = ib[r] = id[r] = 0;
      char name[32];
      int n = v.s(i, name, sizeof name);
      PutText(&s[r * 33 * cb], name, static_cast<size_t>(n), &is[r]);
      PutText(&l[r * 201 * cb], v.longText.data(), static_cast<size_t>(v.l(i)), &il[r]);
    }
  }
};

// The inserts themselves, apart for profiling.
[[gnu::noinline]] void ExecuteBatches(Odbc &o, ParamArrays &p, const RowValues &v, int64_t total) {
  for (int64_t i = 0; i < total; i += static_cast<int64_t>(p.rows)) {
    p.Set(i, v);
    Ok(SQLExecute(o.stmt), SQL_HANDLE_STMT, o.stmt, "insert");
  }
}

// Row-by-row prepared insert (batch 1) or parameter arrays, in one
// transaction.
void Insert(benchmark::State &state, const Config &c, size_t batch) {
  Odbc o(c);
  o.ManualCommit();
  ParamArrays p(c, batch);
  RowValues v;
  const int64_t total = InsertRows();
  int64_t rows = 0;
  for (auto _ : state) {
    EmptyInsertTable(state, o);
    SQLFreeStmt(o.stmt, SQL_CLOSE);
    SQLFreeStmt(o.stmt, SQL_RESET_PARAMS);
    Ok(SQLSetStmtAttr(o.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(batch), 0), SQL_HANDLE_STMT,
       o.stmt, "paramset size");
    Ok(SQLPrepare(o.stmt, (SQLCHAR *)kInsert, SQL_NTS), SQL_HANDLE_STMT, o.stmt, "prepare");
    p.Bind(o.stmt);
    ExecuteBatches(o, p, v, total);
    o.Commit();
    rows += total;
  }
  Rate(state, rows);
}

void InsertRaw(benchmark::State &state, int open) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(Env().sqliteFile.c_str(), &db, SQLITE_OPEN_READWRITE | open, nullptr);
  RowValues v;
  const int64_t total = InsertRows();
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM I", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    ExecuteRaw(db, st, v, total);
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    rows += total;
  }
  sqlite3_close(db);
  Rate(state, rows);
}

// ---- connect ----

// first: each run is a first logon. For this driver the user's catalog
// entry is written again before it (the same password, a new salt, outside
// the timing), and no logon of the process has verified that entry yet;
// the other clients have no such thing and connect as before.
void Connect(benchmark::State &state, const Config &c, bool first) {
  const bool renew = first && std::strncmp(c.name, "kvd_", 4) == 0;
  Odbc o(c);
  SQLFreeHandle(SQL_HANDLE_STMT, o.stmt);
  o.stmt = SQL_NULL_HSTMT;
  SQLDisconnect(o.dbc);
  int64_t n = 0;
  for (auto _ : state) {
    if (renew) {
      state.PauseTiming();
      char msg[512];
      if (ocilite_user_password(Env().oraDir.c_str(), c.uid, c.pwd, msg, sizeof msg) != 0) {
        std::fprintf(stderr, "side_bench: %s\n", msg);
        std::exit(1);
      }
      state.ResumeTiming();
    }
    o.Connect(c);
    SQLDisconnect(o.dbc);
    ++n;
  }
  o.Connect(c);
  Rate(state, n);
}

void ConnectRaw(benchmark::State &state, int open) {
  int64_t n = 0;
  for (auto _ : state) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(Env().sqliteFile.c_str(), &db, SQLITE_OPEN_READWRITE | open, nullptr);
    // A connection that has read the schema, as a driver's has.
    sqlite3_exec(db, "SELECT 1 FROM T WHERE 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ++n;
  }
  Rate(state, n);
}

// ---- DDL ----

constexpr const char *kCreate = "CREATE TABLE D (A NUMBER(10), S VARCHAR2(32))";
constexpr const char *kDrop = "DROP TABLE D";

// A table made and dropped again, in autocommit, per run: what a test suite
// that makes a table per test pays.
void Ddl(benchmark::State &state, const Config &c) {
  Odbc o(c);
  int64_t n = 0;
  for (auto _ : state) {
    o.Exec(kCreate);
    o.Exec(kDrop);
    ++n;
  }
  Rate(state, n);
}

// The same through sqlite3 on a file of its own in WAL mode (synchronous
// NORMAL, as the stand-in keeps its schemas), in the stand-in's database
// directory: the floor of this storage for DDL.
void DdlRaw(benchmark::State &state, int open) {
  const std::string file = Env().oraDir + "/plain_wal_ddl.db";
  sqlite3 *db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | open, nullptr), db,
        file.c_str());
  Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "wal");
  int64_t n = 0;
  for (auto _ : state) {
    Check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr), db, kCreate);
    Check(sqlite3_exec(db, kDrop, nullptr, nullptr, nullptr), db, kDrop);
    ++n;
  }
  sqlite3_close(db);
  Rate(state, n);
}

// ---- registration and the ratio table ----

int Rounds() {
  const char *e = std::getenv("KVD_BENCH_ROUNDS");
  const int n = e ? std::atoi(e) : 5;
  return n > 0 ? n : 5;
}

const char *const kOps[] = {"fetch_bound1000", "fetch_getdata", "insert_row", "insert_array1000", "connect",
                            "connect_first", "ddl_create_drop"};
constexpr const char *kRaw = "raw_sqlite3";
constexpr const char *kRawNoMutex = "raw_nomutex";
constexpr const char *kReference = "sqliteodbc";

// One measurement: a benchmark's rows/s and peak memory in one round.
struct Sample {
  double rate = 0, peakMB = 0;
};

// Collects each benchmark's figures for the table printed at the end, keyed
// by operation and client, one sample per round.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, Sample>> samples;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("rows/s");
      if (it == r.counters.end() || r.error_occurred) continue;
      // operation/client/round
      const std::string &name = r.run_name.function_name;
      const size_t cut = name.rfind('/');
      if (cut == std::string::npos) continue;
      Sample &s = samples[name.substr(0, cut)][std::atoi(name.c_str() + cut + 1)];
      s.rate = it->second.value;
      auto peak = r.counters.find("peakMB");
      if (peak != r.counters.end()) s.peakMB = peak->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Round by round, each operation for every client in turn: a client's run
// and its references' are never far apart in time.
void Register() {
  for (int round = 1; round <= Rounds(); ++round) {
    const std::string suffix = std::string("/").append(std::to_string(round));
    auto add = [&](const char *op, const char *who, auto fn, auto... args) {
      auto *b = benchmark::RegisterBenchmark((std::string(op) + "/" + who + suffix).c_str(),
                                             [fn, args...](benchmark::State &s) {
                                               ResetPeakMemory();
                                               fn(s, args...);
                                             });
      b->Unit(benchmark::kMillisecond);
      // A fixed count of runs, for a profiler (which slows the run down).
      if (const char *e = std::getenv("KVD_BENCH_ITERATIONS"); e && std::atoi(e) > 0) b->Iterations(std::atoi(e));
    };
    // Both raw modes for every operation.
    auto raw = [&](const char *op, auto fn) {
      add(op, kRaw, fn, 0);
      add(op, kRawNoMutex, fn, SQLITE_OPEN_NOMUTEX);
    };
    raw(kOps[0], FetchRaw);
    for (const Config &c : kConfigs) add(kOps[0], c.name, FetchBound, c);
    raw(kOps[1], FetchRaw);
    for (const Config &c : kConfigs) add(kOps[1], c.name, FetchGetData, c);
    raw(kOps[2], InsertRaw);
    for (const Config &c : kConfigs) add(kOps[2], c.name, [](benchmark::State &s, const Config &cfg) { Insert(s, cfg, 1); }, c);
    raw(kOps[3], InsertRaw);
    for (const Config &c : kConfigs)
      add(kOps[3], c.name, [](benchmark::State &s, const Config &cfg) { Insert(s, cfg, kParamset); }, c);
    raw(kOps[4], ConnectRaw);
    for (const Config &c : kConfigs) add(kOps[4], c.name, Connect, c, false);
    raw(kOps[5], ConnectRaw);
    for (const Config &c : kConfigs) add(kOps[5], c.name, Connect, c, true);
    raw(kOps[6], DdlRaw);
    for (const Config &c : kConfigs) add(kOps[6], c.name, Ddl, c);
  }
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The goal of an operation: the reference its ratio is taken to and the
// least ratio.
struct Goal {
  const char *reference;
  double least;
};

Goal GoalOf(const std::string &op) {
  if (op == "fetch_bound1000") return {kRawNoMutex, 0.75};
  if (op == "fetch_getdata") return {kRawNoMutex, 0.6};
  if (op == "insert_row") return {kReference, 1.5};
  if (op == "insert_array1000") return {kReference, 2.0};
  if (op == "connect") return {kReference, 0.5};
  if (op == "connect_first") return {kReference, 0.04};
  if (op == "ddl_create_drop") return {kRawNoMutex, 1.0 / 3};
  return {nullptr, 0};
}

void PrintRatios(const std::map<std::string, std::map<int, Sample>> &samples) {
  std::printf("\n%d round(s); medians over the rounds of rows/s and of each round's ratios; 'best' is the ratio\n"
              "of the best rounds (interference only ever slows a run down)\n",
              Rounds());
  std::printf("%-18s %-18s %12s %7s %7s %7s %7s %17s %6s %6s %8s\n", "operation", "client", "rows/s", "x raw",
              "x nomtx", "x sqlodbc", "x step", "goal (lo-hi)", "best", "met", "peakMB");
  auto find = [&samples](const std::string &op, const char *who) -> const std::map<int, Sample> * {
    auto it = samples.find(op + "/" + who);
    return it == samples.end() ? nullptr : &it->second;
  };
  for (const char *op : kOps) {
    const Goal goal = GoalOf(op);
    auto line = [&](const char *who) {
      const auto *mine = find(op, who);
      if (!mine) return;
      // The median of the rounds' ratios to a reference measured in the same round.
      auto ratios = [&](const char *ref) {
        std::vector<double> out;
        const auto *theirs = find(op, ref);
        if (!theirs) return out;
        for (const auto &[round, s] : *mine) {
          auto t = theirs->find(round);
          if (t != theirs->end() && t->second.rate > 0) out.push_back(s.rate / t->second.rate);
        }
        return out;
      };
      std::vector<double> rates;
      double peak = 0;
      for (const auto &[round, s] : *mine) {
        rates.push_back(s.rate);
        peak = std::max(peak, s.peakMB);
      }
      auto best = [&](const char *who2) {
        double b = 0;
        if (const auto *r = find(op, who2))
          for (const auto &[round, s] : *r) b = std::max(b, s.rate);
        return b;
      };
      std::printf("%-18s %-18s %12.0f %7.2f %7.2f %7.2f %7.2f", op, who, Median(rates), Median(ratios(kRaw)),
                  Median(ratios(kRawNoMutex)), Median(ratios(kReference)), Median(ratios("sqliteodbc_step")));
      const bool ours = std::strncmp(who, "kvd_", 4) == 0;
      const std::vector<double> toGoal = goal.reference ? ratios(goal.reference) : std::vector<double>{};
      if (ours && !toGoal.empty()) {
        const auto [lo, hi] = std::minmax_element(toGoal.begin(), toGoal.end());
        char range[32];
        std::snprintf(range, sizeof range, ">=%.2f (%.2f-%.2f)", goal.least, *lo, *hi);
        const double theirs = best(goal.reference);
        std::printf(" %17s %6.2f %6s", range, theirs > 0 ? best(who) / theirs : 0.0,
                    Median(toGoal) >= goal.least ? "yes" : "NO");
      } else {
        std::printf(" %17s %6s %6s", "", "", "");
      }
      std::printf(" %8.1f\n", peak);
    };
    line(kRaw);
    line(kRawNoMutex);
    for (const Config &c : kConfigs) line(c.name);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Env();
  Register();
  {
    // Table I through the driver, with the stand-in's column rules.
    Odbc o(kConfigs[0]);
    o.Exec("CREATE TABLE I (A NUMBER(10), B NUMBER(10), C NUMBER, S VARCHAR2(32), L VARCHAR2(200))");
  }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter.samples);
  benchmark::Shutdown();
  return 0;
}
