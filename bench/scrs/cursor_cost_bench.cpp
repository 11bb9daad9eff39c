// What a scrollable cursor costs over a forward-only one, as an application
// pays it: both builds of the driver through the Driver Manager on the OCI
// stand-in, SELECT of 100,000 rows (ID, AMOUNT, NAME, D) ORDER BY its key,
// all four columns bound, executed and read to the end with NEXT in rowsets
// of 100 (KVD_BENCH_ROWSET to change it) on a forward-only, a static and a
// keyset-driven cursor.
//
// Goals: the static cursor within 2x and the keyset-driven cursor within 3x
// of the forward-only one, in both builds. Each benchmark reports rows per
// CPU second of the calling thread (which a busy machine disturbs less than
// wall time); after the run a table gives each cursor's ratio to the
// forward-only cursor of the same build.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/ocibench.h"
#include "common/odbcbench.h"

namespace {

constexpr int kRows = 100000;
const char *const kQuery = "SELECT ID, AMOUNT, NAME, D FROM T ORDER BY ID";

SQLULEN Rowset() {
  const char *e = std::getenv("KVD_BENCH_ROWSET");
  const long n = e ? std::atol(e) : 100;
  return n > 0 && n <= 10000 ? static_cast<SQLULEN>(n) : 100;
}

struct Setup {
  ocibench::FetchTable table{"cursor_cost_bench", "NUMBER(9) NOT NULL PRIMARY KEY", kRows};
  Setup() {
    odbcbench::WriteDmIni(table.top, KVD_BUILD_DIR "/lib",
                          "[kvd_w]\nDriver = KVDW\nSQLNETConnect = " + table.dir +
                              "\nNoRowsetSizeLimit = YES\n[kvd_a]\nDriver = KVDA\nSQLNETConnect = " + table.dir +
                              "\nNoRowsetSizeLimit = YES\n");
  }
};

Setup &Env() {
  static Setup s;
  return s;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using odbcbench::Ok;

// Rows per CPU second of each benchmark, for the table after the run.
std::map<std::string, double> &Rates() {
  static std::map<std::string, double> r;
  return r;
}

void Scroll(benchmark::State &state, const std::string &label, const char *dsn, SQLULEN cursorType) {
  odbcbench::Session session(dsn);
  const SQLHSTMT stmt = session.stmt;
  const SQLULEN rowset = Rowset();
  Ok(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0), SQL_HANDLE_STMT, stmt,
     "cursor type");
  Ok(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_HANDLE_STMT, stmt,
     "rowset");
  SQLULEN fetched = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  std::vector<SQLINTEGER> id(rowset);
  std::vector<double> amount(rowset);
  std::vector<char> name(rowset * 32), d(rowset * 32);
  std::vector<SQLLEN> ind(rowset * 4);
  Ok(SQLPrepare(stmt, (SQLCHAR *)kQuery, SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
  SQLBindCol(stmt, 1, SQL_C_LONG, id.data(), 0, &ind[0]);
  SQLBindCol(stmt, 2, SQL_C_DOUBLE, amount.data(), 0, &ind[rowset]);
  SQLBindCol(stmt, 3, SQL_C_CHAR, name.data(), 32, &ind[2 * rowset]);
  SQLBindCol(stmt, 4, SQL_C_CHAR, d.data(), 32, &ind[3 * rowset]);
  int64_t rows = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    SQLFreeStmt(stmt, SQL_CLOSE);
    Ok(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "execute");
    int64_t n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
      n += static_cast<int64_t>(fetched);
    if (rc != SQL_NO_DATA) Ok(rc, SQL_HANDLE_STMT, stmt, "fetch");
    if (n != kRows) state.SkipWithError("not every row came");
    cpu += ThreadCpuSeconds() - t0;
    rows += n;
  }
  state.counters["rows_per_cpu_s"] = cpu > 0 ? static_cast<double>(rows) / cpu : 0;
  Rates()[label] = cpu > 0 ? static_cast<double>(rows) / cpu : 0;
}

struct Cursor {
  const char *name;
  SQLULEN type;
};
const Cursor kCursors[] = {{"forward", SQL_CURSOR_FORWARD_ONLY},
                           {"static", SQL_CURSOR_STATIC},
                           {"keyset", SQL_CURSOR_KEYSET_DRIVEN}};
const char *const kDsns[] = {"kvd_a", "kvd_w"};

}  // namespace

int main(int argc, char **argv) {
  Env();  // the table is made before anything is measured
  for (const char *dsn : kDsns)
    for (const Cursor &c : kCursors)
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + dsn).c_str(),
                                   [dsn, c](benchmark::State &s) { Scroll(s, std::string(c.name) + "/" + dsn, dsn, c.type); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The goal's ratios: each cursor's cost over the forward-only cursor's.
  std::printf("\n%-8s %-8s %12s %10s %6s\n", "build", "cursor", "rows/cpu-s", "cost/fwd", "goal");
  for (const char *dsn : kDsns) {
    auto fwd = Rates().find(std::string("forward/") + dsn);
    for (const Cursor &c : kCursors) {
      auto it = Rates().find(std::string(c.name) + "/" + dsn);
      if (it == Rates().end() || it->second <= 0) continue;
      const double ratio = fwd != Rates().end() ? fwd->second / it->second : 0;
      const char *goal = c.type == SQL_CURSOR_STATIC ? "2.0" : c.type == SQL_CURSOR_KEYSET_DRIVEN ? "3.0" : "";
      std::printf("%-8s %-8s %12.0f %10.2f %6s\n", dsn, c.name, it->second, ratio, goal);
    }
  }
  return 0;
}
