// Whole transactions over several schema files. SQLite in WAL mode commits
// each attached file on its own, so a process killed part-way through a
// commit that wrote two schemas could leave one with the transaction and
// the other without it. A commit that wrote more than one file therefore
// writes, inside the transaction, the final rows it gave every other file
// into the first file SQLite commits (the lowest in its database list)
// and a mark into each other file; that first file's commit is the commit
// point. A marker file in the database's ocilite_tx directory says that
// such a commit is under way until its log is cleared; whoever opens the
// database next completes the files that did not commit from the log, and
// so does a session already open before its transaction reads a file of
// that commit. The markers are counted in a word of the database's DDL
// stamp file (stepped before the marker is made, and back by whoever
// removes it), so that a session learns that none is there without a
// system call.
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
  uint64_t* pending = nullptr;  // the markers' count, stepped for this one
};

// Before the COMMIT of db's open transaction: when it wrote more than one
// schema file, logs its rows as described above behind the savepoint
// ocilite_tx and makes the marker file. 0, or an Oracle error (nothing
// left of the log; the transaction stays open).
// pending: the mapped count of markers (null: the stamp file is mapped for
// the step).
int tx_prepare(sqlite3* db, const std::string& dir, TxRows* rows, TxCommit* out, DlError* err,
               uint64_t* pending);
// After the COMMIT: committed, the log and marks are cleared (what another
// session's lock holds up stays for the next opening of the database);
// not, the log goes with its savepoint.
void tx_end(sqlite3* db, const TxCommit& tx, bool committed);
// Completes the commits of several files that a process ended part-way:
// the files that did not commit take their rows from the log. Cheap when
// there is none (one directory read).
void tx_recover(const std::string& dir, uint64_t* pending = nullptr);
// For a session about to read or write the given schemas outside a
// transaction: completes every commit a marker names that wrote one of them
// and that its log shows decided, waiting for one still under way (a
// commit not decided yet shows nothing of itself anywhere, and is left to
// its process). A read-only session completes it through a handle of its
// own when the files may be written. 0; ORA-00054 when another session
// holds a file of such a commit past the lock timeout, ORA-00376 when it
// cannot be written; *clean when no marker was left in the directory.
// Before the COMMIT of db's open transaction, while a marker is there:
// ORA-08177 when the transaction wrote a file that a decided commit a
// marker names has not reached (its completion would write over the
// transaction's rows; once rolled back, the session's next transaction
// completes it first); else 0.
int tx_check_writes(sqlite3* db, const std::string& dir, DlError* err);
int tx_complete_for(const std::string& dir, const std::vector<std::string>& schemas, uint64_t* pending,
                    bool* clean, DlError* err);

}  // namespace ocl
