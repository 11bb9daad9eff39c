// Prepared INSERT through the OCI stand-in against raw sqlite3 on the same
// rows of (NUMBER(10), NUMBER(10), NUMBER, VARCHAR2(32), VARCHAR2(200)), the
// side-by-side benchmark's insert table: the stand-in's own share of an
// ODBC insert, without the driver. The binds are those the driver makes
// (4-byte integers, a double, character values with their lengths), bound
// once; each iteration inserts kInsertRows rows in one transaction, one row
// per execute (/1) or 1000-row arrays (/1000), and commits.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ocibench.h"

namespace {

// Each iteration inserts this many rows: 20000 executes of one row for /1, or 20 executes of
// 1000-row arrays for /1000.
constexpr int kInsertRows = 20000;
constexpr const char *kInsert = "INSERT INTO I VALUES (:1, :2, :3, :4, :5)";

struct Db {
  std::string top, dir;
  Db() {
    dir = ocibench::NewDatabase("ocilite_insbench", &top);
    ocibench::OciQuery q;
    // If the table cannot be made, no benchmark can run, so the process exits.
    if (!q.Open(dir, "CREATE TABLE I (A NUMBER(10), B NUMBER(10), C NUMBER, S VARCHAR2(32), L VARCHAR2(200))") ||
        OCIStmtExecute(q.svc, q.st, q.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      std::fprintf(stderr, "create table failed\n");
      std::exit(1);
    }
    sqlite3 *db = nullptr;
    sqlite3_open((dir + "/RAW.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE I (A INTEGER, B INTEGER, C DOUBLE, S VARCHAR(32), L VARCHAR(200))", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Db() { ocibench::RemoveTree(top); }
};

Db &db() {
  static Db d;
  return d;
}

// Row i's values (those of the side-by-side benchmark), `rows` at a time.
struct Batch {
  // Per-row arrays: s holds 32 bytes per row and l 200, matching the bind sizes, so row r's text
  // sits at r * 32 and r * 200; ind is all zeros (no nulls) and serves all five binds; ls and ll
  // hold the actual text lengths.
  std::vector<int32_t> a, b;
  std::vector<double> c;
  std::vector<char> s, l;
  std::vector<sb2> ind;
  std::vector<ub2> ls, ll;
  explicit Batch(size_t rows)
      : a(rows), b(rows), c(rows), s(rows * 32), l(rows * 200), ind(rows, 0), ls(rows), ll(rows) {
    // L's bytes are written once; Set only changes ll, so each L value is a run of 'l' of length
    // 40 to 139.
    std::memset(l.data(), 'l', l.size());
  }
  // Row r takes i = first + r; for i = 1234: a = 1234, b = 234, c = 1542.5, s = "customer 1234"
  // with ls = 13, ll = 74.
  void Set(int64_t first) {
    for (size_t r = 0; r < a.size(); ++r) {
      const int64_t i = first + static_cast<int64_t>(r);
      a[r] = static_cast<int32_t>(i);
      b[r] = static_cast<int32_t>(i % 1000);
      c[r] = static_cast<double>(i) * 1.25;
      char name[40];
      // The length snprintf returns excludes the terminator, and only those bytes are copied,
      // since every bind passes the length instead.
      ls[r] = static_cast<ub2>(std::snprintf(name, sizeof name, "customer %lld", static_cast<long long>(i)));
      std::memcpy(&s[r * 32], name, ls[r]);
      ll[r] = static_cast<ub2>(40 + i % 100);
    }
  }
};

void BM_RawSqliteInsert(benchmark::State &state) {
  sqlite3 *h = nullptr;
  sqlite3_open((db().dir + "/RAW.db").c_str(), &h);
  sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(h, "INSERT INTO I VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
  // One row, refilled by Set(i) before each step.
  Batch v(1);
  for (auto _ : state) {
    // The emptying is left out of the timing, so each round starts from an empty table.
    state.PauseTiming();
    sqlite3_exec(h, "DELETE FROM I", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kInsertRows; ++i) {
      v.Set(i);
      sqlite3_bind_int(st, 1, v.a[0]);
      sqlite3_bind_int(st, 2, v.b[0]);
      sqlite3_bind_double(st, 3, v.c[0]);
      // SQLITE_TRANSIENT because Set overwrites s before the next row; L's bytes never change, so
      // SQLITE_STATIC avoids a copy.
      sqlite3_bind_text(st, 4, v.s.data(), v.ls[0], SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, v.l.data(), v.ll[0], SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
      // Reset is needed before the statement can be stepped again with the next binds.
      sqlite3_reset(st);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kInsertRows);
  sqlite3_finalize(st);
  sqlite3_close(h);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

// The executes themselves, apart for profiling.
[[gnu::noinline]] bool InsertAll(ocibench::OciQuery &q, Batch &v, ub4 rows) {
  // With rows = 1000, i runs 0, 1000, …, 19000; Set fills rows i..i+999 and the execute sends the
  // whole array.
  for (int i = 0; i < kInsertRows; i += static_cast<int>(rows)) {
    v.Set(i);
    if (OCIStmtExecute(q.svc, q.st, q.err, rows, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) return false;
  }
  return true;
}

void BM_OciInsert(benchmark::State &state) {
  const ub4 rows = static_cast<ub4>(state.range(0));
  ocibench::OciQuery q;
  if (!q.Open(db().dir, kInsert)) {
    state.SkipWithError("logon failed");
    return;
  }
  OCIStmt *del = nullptr;
  // DELETE gets a statement of its own, so q.st keeps its prepared INSERT and its binds across
  // iterations.
  OCIHandleAlloc(q.env, reinterpret_cast<void **>(&del), OCI_HTYPE_STMT, 0, nullptr);
  const char *delSql = "DELETE FROM I";
  OCIStmtPrepare(del, q.err, reinterpret_cast<const OraText *>(delSql), static_cast<ub4>(std::strlen(delSql)),
                 OCI_NTV_SYNTAX, OCI_DEFAULT);
  Batch v(rows);
  OCIBind *b = nullptr;
  // Bound once over the Batch arrays, with array elements value_sz apart (4, 4, 8, 32, 200); each
  // execute reads whatever Set last wrote.
  OCIBindByPos(q.st, &b, q.err, 1, v.a.data(), 4, SQLT_INT, v.ind.data(), nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  OCIBindByPos(q.st, &b, q.err, 2, v.b.data(), 4, SQLT_INT, v.ind.data(), nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  OCIBindByPos(q.st, &b, q.err, 3, v.c.data(), 8, SQLT_BDOUBLE, v.ind.data(), nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  OCIBindByPos(q.st, &b, q.err, 4, v.s.data(), 32, SQLT_AFC, v.ind.data(), v.ls.data(), nullptr, 0, nullptr,
               OCI_DEFAULT);
  OCIBindByPos(q.st, &b, q.err, 5, v.l.data(), 200, SQLT_AFC, v.ind.data(), v.ll.data(), nullptr, 0, nullptr,
               OCI_DEFAULT);
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied and committed outside the timing.
    OCIStmtExecute(q.svc, del, q.err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS);
    state.ResumeTiming();
    if (!InsertAll(q, v, rows)) {
      state.SkipWithError("insert failed");
      break;
    }
    // The commit is inside the timed region, so each round's time includes it.
    OCITransCommit(q.svc, q.err, OCI_DEFAULT);
  }
  state.SetItemsProcessed(state.iterations() * kInsertRows);
}
BENCHMARK(BM_OciInsert)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
