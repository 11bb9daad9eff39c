// Whole transactions over several schema files. SQLite in WAL mode commits
// each attached file on its own, so a process killed part-way through a
// commit that wrote two schemas could leave one with the transaction and
// the other without it. A commit that wrote more than one file therefore
// writes, inside the transaction, the final rows it gave every other file
// into the first file SQLite commits (the lowest in its database list)
// and a mark into each other file; that first file's commit is the commit
// point. A marker file in the database's ocilite_tx directory says that
// such a commit is under way until its log is cleared; whoever opens the
// database next completes the files that did not commit from the log.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"

namespace ocl {

// The rows a transaction changed, by (schema, table): row ids, in the
// order met (repeats allowed). Kept for every transaction, as a commit only
// learns at its end whether it wrote more than one file.
struct TxRows {
  std::map<std::pair<std::string, std::string>, std::vector<int64_t>> rows;
  // The last table met, so that a run of rows of one table costs no lookup.
  const char* lastDb = nullptr;
  const char* lastTable = nullptr;
  std::vector<int64_t>* last = nullptr;
  // A row could not be noted (memory ran out): the commit cannot be whole.
  bool lost = false;
  void clear() {
    rows.clear();
    lastDb = lastTable = nullptr;
    last = nullptr;
    lost = false;
  }
};

// Notes a row change SQLite's preupdate hook reported.
void tx_note(TxRows* t, const char* db, const char* table, int op, int64_t oldKey, int64_t newKey);

// The name of the VFS schema files are opened with (SQLite's default one,
// seen through the test hook below).
const char* tx_vfs();
// Test hook: the process ends with SIGKILL just before its nth write to a
// schema file's write-ahead log from now on (0: never).
void tx_test_wal_kill(int nth);

// What a commit of several files did before SQLite's COMMIT, for its end.
struct TxCommit {
  bool whole = false;  // the commit wrote more than one file
  std::string first;   // the file holding the log (the commit point)
  std::vector<std::string> others;
  std::string id;      // the transaction's own name in the log
  std::string marker;  // the marker file's path
};

// Before the COMMIT of db's open transaction: when it wrote more than one
// schema file, logs its rows as described above behind the savepoint
// ocilite_tx and makes the marker file. 0, or an Oracle error (nothing
// left of the log; the transaction stays open).
int tx_prepare(sqlite3* db, const std::string& dir, TxRows* rows, TxCommit* out, DlError* err);
// After the COMMIT: committed, the log and marks are cleared (what another
// session's lock holds up stays for the next opening of the database);
// not, the log goes with its savepoint.
void tx_end(sqlite3* db, const TxCommit& tx, bool committed);
// Completes the commits of several files that a process ended part-way:
// the files that did not commit take their rows from the log. Cheap when
// there is none (one directory read).
void tx_recover(const std::string& dir);

}  // namespace ocl
