// Scrolling, SQLSetPos and SQLBulkOperations mixed with another user's
// changes, on every cursor type under every concurrency, through unixODBC
// with both drivers: random step sequences from fixed seeds, each step
// compared with a model of ODBC's rules (where the rowset lands, what each
// cursor type sees of others' changes and of its own, which rows an
// operation covers, the row statuses, the values, the bookmarks, the return
// code and SQLSTATE) and the table read by the other user after every step.
// Half the sequences commit by hand, so that COMMIT and ROLLBACK with the
// cursor open keep or undo the work pending, in the table and in the cursor.
// A sequence that disagrees is shrunk to the fewest steps that still
// disagree and printed with its seed, so that it can be replayed.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#include "orientation_name.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

constexpr int kMaxRowset = 5;
constexpr int kFirstRows = 12;  // R holds K = 10, 20, ..., 120 at the start of every sequence
constexpr int kCWidth = 256;    // the bind buffer of the CLOB C: every value C takes fits it

// The row value the model keeps: A and C, each its text or <NULL>, joined
// by '|' (which no value holds).
std::string Joined(const std::string &a, const std::string &c) { return a + "|" + c; }
std::string PartA(const std::string &v) { return v.substr(0, v.find('|')); }
std::string PartC(const std::string &v) { return v.substr(v.find('|') + 1); }
std::string Literal(const std::string &part) { return part == "<NULL>" ? "NULL" : "'" + part + "'"; }
// A CLOB value of n characters (n of at least 8) that starts with `head`.
std::string Body(const std::string &head, size_t n) {
  std::string b = head + ":";
  for (size_t i = 0; b.size() < n; ++i) b += static_cast<char>('a' + (i * 7 + head.size()) % 26);
  b.resize(n);
  return b;
}
std::string FirstC(int key) { return Body("c" + std::to_string(key), static_cast<size_t>(20 + key)); }

enum class Kind { kStatic, kKeyset, kMixed, kDynamic };
const char *KindName(Kind k) {
  switch (k) {
    case Kind::kStatic: return "static";
    case Kind::kKeyset: return "keyset-driven";
    case Kind::kMixed: return "mixed";
    case Kind::kDynamic: return "dynamic";
  }
  return "?";
}
const char *ConcurrencyName(SQLULEN c) {
  switch (c) {
    case SQL_CONCUR_READ_ONLY: return "read-only";
    case SQL_CONCUR_LOCK: return "lock";
    case SQL_CONCUR_ROWVER: return "row-version";
    case SQL_CONCUR_VALUES: return "values";
  }
  return "?";
}

enum class Op : uint8_t {
  kFetch,
  kPosition,
  kRefresh,
  kUpdate,
  kDelete,
  kAdd,
  kUpdateByMark,
  kDeleteByMark,
  kFetchByMark,
  kTheirUpdate,
  kTheirDelete,
  kTheirInsert,
  kOwnWrite,    // a second statement on the cursor's connection changes a row
  kResize,      // SQL_ATTR_ROW_ARRAY_SIZE set anew
  kMoveOffset,  // row-wise binding: the bind offset moves the buffers by whole rows
  kEndTran,     // SQLEndTran, COMMIT or ROLLBACK, with the cursor open
  kRetry,       // another user updates a row, the cursor's update meets it, refreshes the row, updates again
  kGone,        // a change refused on a row the cursor holds as gone (its own ADD rolled back, or deleted by bookmark)
  kAddTwice     // ADD, LAST, a delete in that rowset, ADD again, LAST, NEXT
};

// One step as drawn: what the runner makes of it depends on the state the
// sequence has reached (a row of the rowset, a key of the table), so that a
// shorter sequence replays the same way.
struct Step {
  Op op;
  SQLSMALLINT how = 0;  // fetch orientation
  SQLLEN offset = 0;    // fetch offset
  unsigned pick = 0;    // SetPos row (0: every row), a row of the cursor, a key of the table
  unsigned order = 0;   // seed of the order of the bookmarks
  int tag = 0;          // makes the values written unique
};

struct Config {
  Kind kind;
  SQLULEN concurrency;  // as asked
  int r;                // rowset size at the start
  unsigned seed;
  bool rowWise = false;      // the columns bound row-wise, the bind offset moving
  bool paramAtExec = false;  // the SELECT takes a parameter, its value sent at execution
  int keyset = 0;            // mixed: the keyset size (a rowset size above it is refused)
  bool manual = false;       // the cursor's connection commits by hand: its changes wait for SQLEndTran
};

using Table = std::map<int, std::string>;

constexpr uint8_t Bit(int status) { return static_cast<uint8_t>(1u << status); }
constexpr uint8_t kAny = 0xFF;

std::string Mask(uint8_t m) {
  static const char *names[] = {"SUCCESS", "DELETED", "UPDATED", "NOROW", "ADDED", "ERROR"};
  if (m == kAny) return "any";
  std::string s;
  for (int i = 0; i < 6; ++i)
    if (m & Bit(i)) s += (s.empty() ? "" : "|") + std::string(names[i]);
  return s;
}

// What the rules let the application see of one row of the rowset.
struct RowWant {
  int key = 0;                     // 0: no row
  uint8_t status = kAny;           // statuses allowed
  std::vector<std::string> values; // values of A allowed; none: not compared
  BOOKMARK mark = 0;               // 0: not compared
};

// One sequence on one cursor: the model's state, the application's buffers,
// and each step carried out on both and compared.
class Runner {
 public:
  Runner(harness::DmSession &cur, harness::DmSession &other, const Config &cfg) : cur_(cur), other_(other), cfg_(cfg) {}
  ~Runner() {
    if (own_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, own_);
    // Nothing pending outlives the sequence.
    SQLEndTran(SQL_HANDLE_DBC, cur_.dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(cur_.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0);
  }
  Runner(const Runner &) = delete;
  Runner &operator=(const Runner &) = delete;

  // Carries out the steps from a fresh table and cursor; the empty text when
  // every step agreed with the model, else what disagreed (the log holds the
  // steps up to it).
  std::string Run(const std::vector<Step> &steps) {
    log_.clear();
    if (std::string e = Open(); !e.empty()) return e;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string why = Apply(steps[i]);
      if (why.empty()) why = CompareTable();
      if (!why.empty()) {
        failedAt_ = i;
        return why;
      }
    }
    return "";
  }
  size_t failedAt() const { return failedAt_; }
  const std::vector<std::string> &log() const { return log_; }
  SQLULEN concurrency() const { return conc_; }

 private:
  harness::DmSession &cur_, &other_;
  Config cfg_;
  SQLHSTMT own_ = SQL_NULL_HSTMT;  // a second statement of the cursor's connection
  SQLULEN conc_ = 0;
  std::vector<std::string> log_;
  size_t failedAt_ = 0;

  // The application's buffers: arrays bound column-wise, or rows of one
  // structure bound row-wise, which the bind offset moves between steps.
  struct AppRow {
    SQLINTEGER k;
    SQLLEN kInd;
    char a[21];
    SQLLEN aLen;
    char c[kCWidth];
    SQLLEN cLen;
    BOOKMARK mark;
  };
  static constexpr int kShifts = 3;  // the rows the bind offset moves the rowset by, at most
  mutable AppRow rows_[kMaxRowset + kShifts] = {};
  mutable SQLINTEGER k_[kMaxRowset] = {};
  mutable SQLLEN kInd_[kMaxRowset] = {};
  mutable char a_[kMaxRowset][21] = {};
  mutable SQLLEN aLen_[kMaxRowset] = {};
  mutable char c_[kMaxRowset][kCWidth] = {};
  mutable SQLLEN cLen_[kMaxRowset] = {};
  mutable BOOKMARK marks_[kMaxRowset] = {};
  SQLLEN bindOffset_ = 0;  // bytes, row-wise binding only
  AppRow &Row(int j) const { return rows_[static_cast<size_t>(bindOffset_) / sizeof(AppRow) + static_cast<size_t>(j)]; }
  SQLINTEGER &K(int j) const { return cfg_.rowWise ? Row(j).k : k_[j]; }
  SQLLEN &KInd(int j) const { return cfg_.rowWise ? Row(j).kInd : kInd_[j]; }
  char *A(int j) const { return cfg_.rowWise ? Row(j).a : a_[j]; }
  SQLLEN &ALen(int j) const { return cfg_.rowWise ? Row(j).aLen : aLen_[j]; }
  char *C(int j) const { return cfg_.rowWise ? Row(j).c : c_[j]; }
  SQLLEN &CLen(int j) const { return cfg_.rowWise ? Row(j).cLen : cLen_[j]; }
  // Whether p is the address of a cell of C (values at execution send it in
  // pieces).
  bool InC(const void *p) const {
    for (int j = 0; j < kMaxRowset + kShifts; ++j)
      if (p == rows_[j].c || (j < kMaxRowset && p == c_[j])) return true;
    return false;
  }
  BOOKMARK &Mark(int j) const { return cfg_.rowWise ? Row(j).mark : marks_[j]; }
  // The value row j holds: A and C, each its text or <NULL>.
  std::string Value(int j) const {
    return Joined(ALen(j) == SQL_NULL_DATA ? "<NULL>" : std::string(A(j)),
                  CLen(j) == SQL_NULL_DATA ? "<NULL>" : std::string(C(j)));
  }
  SQLUSMALLINT status_[kMaxRowset] = {};
  int r_ = 0;   // SQL_ATTR_ROW_ARRAY_SIZE as last set
  int fr_ = 0;  // the size of the rowset the last fetch returned: SQLSetPos's rows
  int Keyset() const { return cfg_.keyset > 0 ? cfg_.keyset : cfg_.r + 4; }
  SQLUSMALLINT ops_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
  BOOKMARK fetchMark_ = 0;

  // The model.
  Table db_;                 // the table as the cursor's connection sees it
  Table committed_;          // manual commit: the table as others see it
  bool pending_ = false;     // manual commit: the cursor's connection may hold uncommitted work (and its locks)
  // What the cursor held of its own changes when the transaction began: a
  // rollback brings it back.
  struct Held {
    std::set<int> ownDeleted, ownUpdated;
    Table ownValue;
  } held_;
  // Rows the cursor changed itself in the transaction, each with the value
  // it compared before its first change there (none: it held none): a
  // rollback gives the cursor that value to compare again.
  std::map<int, std::optional<std::string>> seenBefore_;
  std::vector<int> members_; // static, keyset-driven, mixed: the rows of the result, fixed when it was opened
  Table snapshot_;           // static: the values as the result was opened
  std::set<int> ownDeleted_; // rows the cursor deleted
  std::set<int> ownUpdated_; // rows the cursor updated
  std::set<int> arrivals_;   // rows inserted since the result was opened
  // Rows the cursor deleted that a rollback brought back since their status
  // was written: the cursor knows them live, though the status says deleted.
  std::set<int> revived_;
  Table ownValue_;           // static: the value the cursor last wrote to a row
  std::set<int> changed_;    // rows changed since the cursor last read them
  Table seen_;               // the values the cursor last read or wrote (optimistic concurrency compares them)
  enum Spot { kBefore, kOn, kAfter } spot_ = kBefore;
  long first_ = 0;           // the rowset's first row (1-based) among members_, or in db_ for a dynamic cursor
  int rowKeys_[kMaxRowset] = {};  // the rowset's rows; 0: none
  int rowCount_ = 0;
  uint8_t want_[kMaxRowset] = {}; // the statuses the application's array may hold
  bool afterBulk_ = false;   // the cursor's position is undefined after SQLBulkOperations
  // A mixed cursor's window: the keys of up to a keyset's rows as they were
  // when the window was made, the rowset's place in it, and the move that
  // made it (FIRST and LAST keep a window they made).
  enum class From { kNone, kFirst, kLast, kRow };
  struct Window {
    std::vector<int> keys;
    long at = 0;
    From from = From::kNone;
  } win_;
  bool lastBulkAdd_ = false;
  bool addedMarks_ = false;  // the last step was a bulk ADD that went through: column 0 holds what it left
  std::vector<int> addedKeys_;  // the rows of that ADD, which the cursor took at its result's end
  std::set<int> addedInTran_;   // static, manual commit: rows the cursor added in the open transaction

  bool Counted() const { return cfg_.kind == Kind::kStatic || cfg_.kind == Kind::kKeyset; }
  bool Dynamic() const { return cfg_.kind == Kind::kDynamic; }
  bool ReadOnly() const { return conc_ == SQL_CONCUR_READ_ONLY; }
  bool ComparesValues() const { return conc_ == SQL_CONCUR_VALUES || conc_ == SQL_CONCUR_ROWVER; }
  long Rows() const { return Dynamic() ? static_cast<long>(db_.size()) : static_cast<long>(members_.size()); }
  int KeyAt(long row) const {  // 1-based
    if (Dynamic()) {
      auto it = db_.begin();
      std::advance(it, row - 1);
      return it->first;
    }
    return members_[static_cast<size_t>(row - 1)];
  }
  BOOKMARK MarkOf(int key) const {
    auto it = std::find(members_.begin(), members_.end(), key);
    return static_cast<BOOKMARK>(it - members_.begin() + 1);
  }
  std::string State() const { return cur_.State(); }
  std::vector<std::string> States() const {
    std::vector<std::string> s;
    for (const auto &d : harness::DmDiags(SQL_HANDLE_STMT, cur_.stmt)) s.push_back(d.state);
    return s;
  }
  bool HasState(const char *s) const {
    auto v = States();
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  std::string Diag() const { return harness::DmDiagText(SQL_HANDLE_STMT, cur_.stmt); }

  SQLRETURN OtherRun(const std::string &sql, std::string *diag = nullptr) {
    SQLFreeStmt(other_.stmt, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(other_.stmt, Text(sql.c_str()), SQL_NTS);
    if (diag) *diag = harness::DmDiagText(SQL_HANDLE_STMT, other_.stmt);
    return rc;
  }

  std::string Open() {
    if (own_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, own_);
    own_ = SQL_NULL_HSTMT;
    SQLFreeHandle(SQL_HANDLE_STMT, cur_.stmt);
    cur_.stmt = SQL_NULL_HSTMT;
    SQLEndTran(SQL_HANDLE_DBC, cur_.dbc, SQL_ROLLBACK);
    if (SQLSetConnectAttr(cur_.dbc, SQL_ATTR_AUTOCOMMIT, P(cfg_.manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0) !=
        SQL_SUCCESS)
      return "autocommit: " + harness::DmDiagText(SQL_HANDLE_DBC, cur_.dbc);
    if (SQLAllocHandle(SQL_HANDLE_STMT, cur_.dbc, &cur_.stmt) != SQL_SUCCESS) return "no statement";
    std::string diag;
    if (!SQL_SUCCEEDED(OtherRun("DELETE FROM R", &diag)) || !SQL_SUCCEEDED(OtherRun("INSERT INTO R SELECT K, A, C FROM R0", &diag)))
      return "the table could not be reset: " + diag;
    db_.clear();
    for (int i = 1; i <= kFirstRows; ++i) db_[10 * i] = Joined("a" + std::to_string(10 * i), FirstC(10 * i));
    SQLHSTMT s = cur_.stmt;
    const SQLULEN type = cfg_.kind == Kind::kStatic    ? SQL_CURSOR_STATIC
                         : cfg_.kind == Kind::kDynamic ? SQL_CURSOR_DYNAMIC
                                                       : SQL_CURSOR_KEYSET_DRIVEN;
    if (SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, P(static_cast<intptr_t>(type)), 0) != SQL_SUCCESS) return "cursor type: " + Diag();
    // A keyset smaller than the result, at times smaller than the rowset.
    const SQLULEN keyset = cfg_.kind == Kind::kMixed ? static_cast<SQLULEN>(Keyset()) : 0;
    if (SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, P(static_cast<intptr_t>(keyset)), 0) != SQL_SUCCESS) return "keyset size: " + Diag();
    // A concurrency the driver does not claim for the cursor is changed to
    // one it does, said with 01S02, when set or when the statement runs.
    SQLRETURN rc = SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, P(static_cast<intptr_t>(cfg_.concurrency)), 0);
    bool changedSaid = rc == SQL_SUCCESS_WITH_INFO && HasState("01S02");
    if (rc != SQL_SUCCESS && !changedSaid) return "concurrency " + std::to_string(rc) + ": " + Diag();
    if (Counted() && SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, P(SQL_UB_VARIABLE), 0) != SQL_SUCCESS) return "bookmarks: " + Diag();
    r_ = fr_ = cfg_.r;
    bindOffset_ = 0;
    SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, P(cfg_.r), 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_OPERATION_PTR, ops_, 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, &fetchMark_, 0);
    if (cfg_.paramAtExec) {
      // Every row: K > 0, the 0 sent at execution.
      static char token[] = "k";
      static SQLLEN atExec = SQL_DATA_AT_EXEC;
      if (SQLPrepare(s, Text("SELECT K, A, C FROM R WHERE K > ? ORDER BY K"), SQL_NTS) != SQL_SUCCESS ||
          SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, token, 0, &atExec) != SQL_SUCCESS)
        return "prepare: " + Diag();
      SQLPOINTER got = nullptr;
      rc = SQLExecute(s);
      if (rc == SQL_NEED_DATA) rc = SQLParamData(s, &got);
      if (rc == SQL_NEED_DATA) rc = SQLPutData(s, Text("0"), SQL_NTS);
      if (rc == SQL_SUCCESS) rc = SQLParamData(s, &got);
    } else {
      rc = SQLExecDirect(s, Text("SELECT K, A, C FROM R ORDER BY K"), SQL_NTS);
    }
    if (rc == SQL_SUCCESS_WITH_INFO && HasState("01S02")) changedSaid = true;
    else if (rc != SQL_SUCCESS) return "execute " + std::to_string(rc) + ": " + Diag();
    SQLULEN typeNow = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &typeNow, 0, nullptr);
    SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &conc_, 0, nullptr);
    if (typeNow != type) return "the cursor became type " + std::to_string(typeNow);
    SQLUINTEGER claimed = 0;
    const SQLUSMALLINT attrs2 = cfg_.kind == Kind::kStatic    ? SQL_STATIC_CURSOR_ATTRIBUTES2
                                : cfg_.kind == Kind::kDynamic ? SQL_DYNAMIC_CURSOR_ATTRIBUTES2
                                                              : SQL_KEYSET_CURSOR_ATTRIBUTES2;
    SQLGetInfo(cur_.dbc, attrs2, &claimed, sizeof claimed, nullptr);
    const SQLUINTEGER bit[] = {0, SQL_CA2_READ_ONLY_CONCURRENCY, SQL_CA2_LOCK_CONCURRENCY, SQL_CA2_OPT_ROWVER_CONCURRENCY,
                               SQL_CA2_OPT_VALUES_CONCURRENCY};
    const bool askedClaimed = (claimed & bit[cfg_.concurrency]) != 0;
    if (conc_ < 1 || conc_ > 4 || !(claimed & bit[conc_])) return "the cursor reads back the unclaimed concurrency " + std::to_string(conc_);
    if (askedClaimed && conc_ != cfg_.concurrency) return "a claimed concurrency was changed to " + std::string(ConcurrencyName(conc_));
    if (conc_ != cfg_.concurrency && !changedSaid) return "the concurrency was changed without 01S02";
    if (conc_ == cfg_.concurrency && changedSaid) return "01S02 said, but the concurrency stayed";
    if (cfg_.rowWise) {
      SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, P(sizeof(AppRow)), 0);
      SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &bindOffset_, 0);
      SQLBindCol(s, 1, SQL_C_LONG, &rows_[0].k, 0, &rows_[0].kInd);
      SQLBindCol(s, 2, SQL_C_CHAR, rows_[0].a, sizeof rows_[0].a, &rows_[0].aLen);
      SQLBindCol(s, 3, SQL_C_CHAR, rows_[0].c, sizeof rows_[0].c, &rows_[0].cLen);
      if (Counted()) SQLBindCol(s, 0, SQL_C_BOOKMARK, &rows_[0].mark, 0, nullptr);
    } else {
      SQLBindCol(s, 1, SQL_C_LONG, k_, 0, kInd_);
      SQLBindCol(s, 2, SQL_C_CHAR, a_, sizeof a_[0], aLen_);
      SQLBindCol(s, 3, SQL_C_CHAR, c_, sizeof c_[0], cLen_);
      if (Counted()) SQLBindCol(s, 0, SQL_C_BOOKMARK, marks_, 0, nullptr);
    }

    members_.clear();
    snapshot_ = db_;
    seen_.clear();
    for (const auto &[k, v] : db_) members_.push_back(k);
    if (cfg_.kind == Kind::kStatic) seen_ = db_;
    ownDeleted_.clear();
    ownUpdated_.clear();
    arrivals_.clear();
    revived_.clear();
    ownValue_.clear();
    changed_.clear();
    committed_ = db_;
    pending_ = false;
    held_ = {};
    seenBefore_.clear();
    spot_ = kBefore;
    first_ = 0;
    rowCount_ = 0;
    for (int j = 0; j < kMaxRowset; ++j) {
      rowKeys_[j] = 0;
      want_[j] = kAny;
      status_[j] = 0;
    }
    afterBulk_ = lastBulkAdd_ = addedMarks_ = false;
    addedKeys_.clear();
    addedInTran_.clear();
    win_ = {};
    for (int j = 0; j < kMaxRowset; ++j) ops_[j] = SQL_ROW_PROCEED;
    log_.push_back(std::string(KindName(cfg_.kind)) + " cursor, " + ConcurrencyName(cfg_.concurrency) +
                   (conc_ != cfg_.concurrency ? std::string(" (made ") + ConcurrencyName(conc_) + ")" : "") +
                   " concurrency, rowset " + std::to_string(cfg_.r) +
                   (cfg_.kind == Kind::kMixed ? ", keyset " + std::to_string(Keyset()) : "") +
                   (cfg_.rowWise ? ", bound row-wise" : "") + (cfg_.paramAtExec ? ", K > ? sent at execution" : "") +
                   (cfg_.manual ? ", manual commit" : "") +
                   ", " + std::to_string(kFirstRows) + " rows K = 10..120, C a CLOB of 30..140 characters");
    return "";
  }

  // What a fetch or a refresh shows of a row, by cursor type.
  RowWant View(int key) const {
    RowWant w;
    w.key = key;
    if (Counted()) w.mark = MarkOf(key);
    if (cfg_.kind == Kind::kStatic) {
      // Others' changes are never seen; the cursor's own delete is, however
      // it deleted the row, and its own update may be (the driver claims no
      // sensitivity either way).
      if (ownDeleted_.count(key)) {
        w.status = Bit(SQL_ROW_DELETED);
        w.mark = 0;
        return w;
      }
      w.status = Bit(SQL_ROW_SUCCESS);
      w.values = {snapshot_.at(key)};
      if (ownValue_.count(key)) {
        w.status |= Bit(SQL_ROW_UPDATED);
        w.values.push_back(ownValue_.at(key));
      }
      return w;
    }
    auto it = db_.find(key);
    if (it == db_.end()) {
      w.status = Bit(SQL_ROW_DELETED);
      w.mark = 0;
      return w;
    }
    // A row changed since the cursor last read it may say so.
    // A row changed since the cursor last read it may say so; one the cursor
    // updated itself may say so on every fetch.
    w.status = Bit(SQL_ROW_SUCCESS) | (changed_.count(key) || ownUpdated_.count(key) ? Bit(SQL_ROW_UPDATED) : 0);
    w.values = {it->second};
    return w;
  }

  // What a REFRESH shows of a row: a static cursor that changes rows reads
  // it from the database as it stands now (its fetches keep the snapshot),
  // the others as a fetch does.
  RowWant Refreshed(int key) const {
    if (cfg_.kind != Kind::kStatic || ReadOnly()) return View(key);
    RowWant w;
    w.key = key;
    w.mark = MarkOf(key);
    auto it = db_.find(key);
    if (it == db_.end()) {
      w.status = Bit(SQL_ROW_DELETED);
      w.mark = 0;
      return w;
    }
    w.status = Bit(SQL_ROW_SUCCESS) | Bit(SQL_ROW_UPDATED);
    w.values = {it->second};
    return w;
  }
  // The cursor refreshed the row: what it compares is what it read.
  void ReadFresh(int key) {
    Read(key);
    if (cfg_.kind == Kind::kStatic && !ReadOnly() && db_.count(key)) seen_[key] = db_.at(key);
  }

  // The cursor read the row (fetch or refresh). One it found deleted leaves
  // nothing to compare with: brought back since (a rollback, another user's
  // insert), it is not changed under values concurrency until read again.
  void Read(int key) {
    changed_.erase(key);
    if (cfg_.kind != Kind::kStatic) seen_[key] = db_.count(key) ? db_.at(key) : "<deleted>";
    // Read as deleted (its insert went with the rollback, or another user
    // deleted it), the row is one no more.
    if (cfg_.kind != Kind::kStatic && !db_.count(key)) revived_.erase(key);
  }

  // Compares the application's row j with what the rules allow.
  std::string CheckRow(int j, const RowWant &w) const {
    std::ostringstream o;
    if (!(w.status & Bit(status_[j]))) {
      o << "row " << j + 1 << " (K=" << w.key << ") has status " << status_[j] << ", the rules say " << Mask(w.status);
      return o.str();
    }
    if (status_[j] != SQL_ROW_SUCCESS && status_[j] != SQL_ROW_UPDATED) return "";
    if (K(j) != w.key) o << "row " << j + 1 << " holds K=" << K(j) << ", the rules say " << w.key;
    else if (!w.values.empty() && std::find(w.values.begin(), w.values.end(), Value(j)) == w.values.end())
      o << "row " << j + 1 << " (K=" << w.key << ") holds A|C='" << Value(j) << "', the rules say '" << w.values[0] << "'"
        << (w.values.size() > 1 ? " or '" + w.values[1] + "'" : "");
    else if (w.mark && Mark(j) != w.mark)
      o << "row " << j + 1 << " (K=" << w.key << ") has bookmark " << Mark(j) << ", the rules say " << w.mark;
    return o.str();
  }

  std::string CompareTable() {
    Table t;
    SQLHSTMT h = other_.stmt;
    SQLFreeStmt(h, SQL_CLOSE);
    if (SQLExecDirect(h, Text("SELECT K, A, C FROM R ORDER BY K"), SQL_NTS) != SQL_SUCCESS)
      return "the other user cannot read the table: " + harness::DmDiagText(SQL_HANDLE_STMT, h);
    SQLINTEGER k = 0;
    char a[32], c[4 * kCWidth];
    SQLLEN kInd = 0, aLen = 0, cLen = 0;
    SQLBindCol(h, 1, SQL_C_LONG, &k, 0, &kInd);
    SQLBindCol(h, 2, SQL_C_CHAR, a, sizeof a, &aLen);
    SQLBindCol(h, 3, SQL_C_CHAR, c, sizeof c, &cLen);
    for (SQLRETURN rc; SQL_SUCCEEDED(rc = SQLFetch(h));)
      t[k] = Joined(aLen == SQL_NULL_DATA ? "<NULL>" : a,
                    cLen == SQL_NULL_DATA ? "<NULL>" : rc == SQL_SUCCESS ? c : "<" + std::to_string(cLen) + " characters>");
    SQLFreeStmt(h, SQL_UNBIND);
    SQLFreeStmt(h, SQL_CLOSE);
    // Others see only what the cursor's connection committed.
    const Table &want = cfg_.manual ? committed_ : db_;
    if (t == want) return "";
    std::ostringstream o;
    o << "the table differs from the rules:";
    for (const auto &[key, v] : want)
      if (!t.count(key)) o << " K=" << key << " missing;";
      else if (t.at(key) != v) o << " K=" << key << " holds '" << t.at(key) << "' for '" << v << "';";
    for (const auto &[key, v] : t)
      if (!want.count(key)) o << " K=" << key << " ('" << v << "') should not be there;";
    return o.str();
  }

  // rc and SQLSTATE of a call that should have failed as a whole.
  std::string ExpectError(SQLRETURN rc, std::initializer_list<const char *> states) const {
    std::ostringstream o;
    if (rc != SQL_ERROR) {
      o << "returned " << rc << " (" << Diag() << "), the rules say SQL_ERROR";
      return o.str();
    }
    if (states.size() == 0) return "";
    const std::string s = State();
    for (const char *st : states)
      if (s == st) return "";
    o << "refused with " << Diag() << ", the rules say " << *states.begin();
    return o.str();
  }

  // rc and SQLSTATE of an operation over `covered` rows of which `failed`
  // failed; SQLRowCount tells the rows changed.
  std::string ExpectOutcome(SQLRETURN rc, int covered, int failed) const {
    std::ostringstream o;
    if (failed == 0) {
      if (rc != SQL_SUCCESS) o << "returned " << rc << " (" << Diag() << "), the rules say SQL_SUCCESS";
    } else if (covered == 1) {
      // A single row that could not be changed: the cursor operation conflicts.
      if (rc != SQL_ERROR) o << "returned " << rc << " (" << Diag() << ") for a failed row, the rules say SQL_ERROR";
      else if (!HasState("01001") && !HasState("01S03")) o << "failed row reported as " << Diag() << ", the rules say 01001";
    } else if (failed == covered) {
      if (rc != SQL_ERROR && !(rc == SQL_SUCCESS_WITH_INFO && HasState("01S01")))
        o << "returned " << rc << " (" << Diag() << ") with every row failed, the rules say SQL_ERROR";
    } else if (rc != SQL_SUCCESS_WITH_INFO || !HasState("01S01")) {
      o << "returned " << rc << " (" << Diag() << ") with " << failed << " of " << covered
        << " rows failed, the rules say SQL_SUCCESS_WITH_INFO with 01S01";
    }
    // (SQLRowCount clears the diagnostics: it comes last.)
    SQLLEN count = -7;
    if (o.str().empty() && SQL_SUCCEEDED(rc) &&
        (SQLRowCount(cur_.stmt, &count) != SQL_SUCCESS || count != covered - failed))
      o << "SQLRowCount gives " << count << ", the rules say " << covered - failed;
    return o.str();
  }

  std::string CheckStatuses() const {
    for (int j = 0; j < kMaxRowset; ++j)
      if (!(want_[j] & Bit(status_[j]))) {
        std::ostringstream o;
        o << "row " << j + 1 << " status " << status_[j] << ", the rules say " << Mask(want_[j]);
        return o.str();
      }
    return "";
  }

  // ---- Steps --------------------------------------------------------------

  std::string Apply(const Step &s) {
    switch (s.op) {
      case Op::kFetch: return Fetch(s);
      case Op::kPosition:
      case Op::kRefresh:
      case Op::kUpdate:
      case Op::kDelete: return SetPos(s);
      case Op::kAdd: return Add(s);
      case Op::kUpdateByMark:
      case Op::kDeleteByMark:
      case Op::kFetchByMark: return ByBookmark(s);
      case Op::kTheirUpdate:
      case Op::kTheirDelete:
      case Op::kTheirInsert: return Theirs(s);
      case Op::kOwnWrite: return Theirs(s, true);
      case Op::kResize: return Resize(s);
      case Op::kMoveOffset: return MoveOffset(s);
      case Op::kEndTran: return EndTran(s);
      case Op::kRetry: return Retry(s);
      case Op::kGone: return Gone(s);
      case Op::kAddTwice: return AddTwice(s);
    }
    return "";
  }

  // Each part judged as its own step would be, the table compared after it.
  std::string Parts(std::initializer_list<Step> parts) {
    for (const Step &part : parts) {
      std::string why = Apply(part);
      if (why.empty()) why = CompareTable();
      if (!why.empty()) return why;
    }
    return "";
  }

  // A change by position of a row the cursor holds as gone is refused
  // (01001), and the row still shows deleted at the next fetch: the rows
  // of its own ADD that a rollback took away, or the rows of the rowset it
  // deleted by bookmark just before (the cursor has no position after
  // SQLBulkOperations, yet acts on the rowset it fetched).
  std::string Gone(const Step &s) {
    if (!Counted() || ReadOnly()) return "";
    const Step first{Op::kFetch, SQL_FETCH_FIRST}, last{Op::kFetch, SQL_FETCH_LAST};
    const bool update = (s.pick >> 8) % 2 == 0;
    if (cfg_.manual && s.pick % 2 == 0) {
      const Step rollback{Op::kEndTran, 0, 0, 0};
      // (Every row at times: row 0.)
      const Step change{update ? Op::kUpdate : Op::kDelete, 0, 0, (s.pick >> 1) % static_cast<unsigned>(r_ + 1), 0,
                        s.tag};
      return Parts({{Op::kAdd, 0, 0, 0, 0, s.tag}, last, rollback, change, last});
    }
    if (std::string why = Parts({first}); !why.empty() || spot_ != kOn) return why;
    SQLUSMALLINT fetched[kMaxRowset];
    std::copy(std::begin(status_), std::end(status_), fetched);
    if (std::string why = Parts({{Op::kDeleteByMark, 0, 0, 0, s.order, s.tag}}); !why.empty() || !afterBulk_)
      return why;
    // A row of the rowset the delete took, that the fetch showed.
    int j = -1;
    for (int k = 0; k < fr_ && j < 0; ++k) {
      const int at = static_cast<int>((s.pick >> 1) + static_cast<unsigned>(k)) % fr_;
      if (rowKeys_[at] != 0 && !db_.count(rowKeys_[at]) && fetched[at] != SQL_ROW_DELETED) j = at;
    }
    if (j < 0) return "";
    std::ostringstream d;
    d << "SQLSetPos(" << j + 1 << (update ? ", UPDATE" : ", DELETE") << ") of a row the bulk delete took";
    if (update) {
      KInd(j) = SQL_COLUMN_IGNORE;
      snprintf(A(j), sizeof(AppRow::a), "g%d", s.tag);
      snprintf(C(j), kCWidth, "%s", NewC("g", s, 0).c_str());
      ALen(j) = CLen(j) = SQL_NTS;
    }
    log_.push_back(d.str());
    // (The rows the bulk delete's operation array ignored are not this
    // call's.)
    for (int k = 0; k < kMaxRowset; ++k) {
      ops_[k] = SQL_ROW_PROCEED;
      want_[k] = Bit(status_[k]);
    }
    want_[j] = Bit(SQL_ROW_ERROR);
    const SQLRETURN rc = SQLSetPos(cur_.stmt, static_cast<SQLSETPOSIROW>(j + 1), update ? SQL_UPDATE : SQL_DELETE,
                                   SQL_LOCK_NO_CHANGE);
    if (rc != SQL_ERROR || !HasState("01001"))
      return "returned " + std::to_string(rc) + " (" + Diag() + "), the rules say SQL_ERROR with 01001";
    if (std::string bad = CheckStatuses(); !bad.empty()) return bad;
    if (std::string bad = CompareTable(); !bad.empty()) return bad;
    return Parts({first});
  }

  // The cursor adds rows, scrolls to them, deletes one and adds more: LAST
  // shows the last rows, the ones added last among them, and NEXT finds
  // nothing after them (a mixed cursor's window made by LAST holds the
  // result's end no more once the cursor adds rows).
  std::string AddTwice(const Step &s) {
    const Step last{Op::kFetch, SQL_FETCH_LAST}, next{Op::kFetch, SQL_FETCH_NEXT};
    const unsigned row = 1 + s.pick % static_cast<unsigned>(r_);
    return Parts({{Op::kAdd, 0, 0, 0, 0, s.tag}, last, {Op::kDelete, 0, 0, row, 0, s.tag}, {Op::kAdd, 0, 0, 0, 0, s.tag + 100},
                  last, next});
  }

  // The optimistic loop on a row of the rowset: another user updates it,
  // the cursor's update meets the change (01001 when it compares values),
  // a REFRESH of the row reads it as it stands now and the update tried
  // again goes through. Each part is judged as its own step would be.
  std::string Retry(const Step &s) {
    if (afterBulk_ || spot_ != kOn || fr_ == 0) return "";
    const unsigned row = 1 + s.pick % static_cast<unsigned>(fr_);
    const auto it = db_.find(rowKeys_[row - 1]);
    if (rowKeys_[row - 1] == 0 || it == db_.end()) return "";
    const auto at = static_cast<unsigned>(std::distance(db_.begin(), it));
    // The cursor's values plain text (no bits drawn for them).
    const Step parts[] = {{Op::kTheirUpdate, 0, 0, at, s.order, s.tag},
                          {Op::kUpdate, 0, 0, row, 0, s.tag},
                          {Op::kRefresh, 0, 0, row, 0, s.tag},
                          {Op::kUpdate, 0, 0, row, 0, s.tag}};
    for (const Step &part : parts) {
      std::string why = Apply(part);
      if (why.empty()) why = CompareTable();
      if (!why.empty()) return why;
    }
    return "";
  }

  // Where a scroll lands, by ODBC's positioning rules.
  struct Landing {
    SQLRETURN rc;
    Spot spot;
    long first;
    // Mixed: the window the cursor holds after the move, the rowset's keys.
    bool newWindow = false;
    Window win = {};
  };

  // A mixed cursor is keyset-driven within its window: the window's rows
  // keep their places, a deleted one shows so, rows inserted among them
  // stay out. A move the window does not hold makes a new window of the
  // table as it stands, where a dynamic cursor would place the rowset: NEXT
  // after the last row fetched, PRIOR before the rowset's first row,
  // RELATIVE from it (a deleted first row's place is the next row's).
  Landing MixedScroll(const Step &s) const {
    const long R = r_, P = fr_, K = Keyset(), o = s.offset;
    std::vector<int> table;
    for (const auto &kv : db_) table.push_back(kv.first);
    const long n = static_cast<long>(table.size()), W = static_cast<long>(win_.keys.size()), at = win_.at;
    // The rows before key (where it is, or would be).
    const auto before = [&](int key) { return std::lower_bound(table.begin(), table.end(), key) - table.begin(); };
    const auto made = [&](long from, From how, long rowset) {
      Landing l{SQL_SUCCESS, kOn, 0, true, {{}, rowset, how}};
      for (long i = std::max(0L, from); i < n && static_cast<long>(l.win.keys.size()) < K; ++i)
        l.win.keys.push_back(table[static_cast<size_t>(i)]);
      if (l.win.keys.empty()) return Landing{SQL_NO_DATA, kAfter, 0, true, {}};
      return l;
    };
    const auto within = [&](long to, bool warn) {
      Landing l{static_cast<SQLRETURN>(warn ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS), kOn, 0, true, win_};
      l.win.at = to;
      return l;
    };
    const auto warned = [](Landing l) {
      if (l.rc == SQL_SUCCESS) l.rc = SQL_SUCCESS_WITH_INFO;
      return l;
    };
    const auto last = [&] {
      Landing l = win_.from == From::kLast ? within(0, false) : made(n - K, From::kLast, 0);
      l.win.at = std::max(0L, static_cast<long>(l.win.keys.size()) - R);
      return l;
    };
    const Landing first = win_.from == From::kFirst ? within(0, false) : made(0, From::kFirst, 0);
    const Landing beforeStart{SQL_NO_DATA, kBefore, 0}, afterEnd{SQL_NO_DATA, kAfter, 0, true, {}};
    switch (s.how) {
      case SQL_FETCH_FIRST: return first;
      case SQL_FETCH_LAST: return last();
      case SQL_FETCH_NEXT:
        if (spot_ == kBefore) return first;
        if (spot_ == kAfter) return afterEnd;
        if (at + P + R <= W) return within(at + P, false);
        // A window that held the result's last rows when it was made ends it.
        if (W < K && (win_.from == From::kFirst || win_.from == From::kLast) && at + P < W) return within(at + P, false);
        return made(std::upper_bound(table.begin(), table.end(), rowKeys_[rowCount_ - 1]) - table.begin(), From::kRow, 0);
      case SQL_FETCH_PRIOR: {
        if (spot_ == kBefore) return beforeStart;
        if (spot_ == kAfter) {
          // (A move past the end leaves no window.)
          const Landing l = last();
          return l.rc == SQL_SUCCESS && static_cast<long>(l.win.keys.size()) < R ? warned(l) : l;
        }
        if (at >= R) return within(at - R, false);
        if (win_.from == From::kFirst) return at == 0 ? beforeStart : within(0, true);
        const long b = before(win_.keys[static_cast<size_t>(at)]);
        if (b == 0) return beforeStart;
        if (b < R) return warned(made(0, From::kFirst, 0));
        // The window of a keyset's rows that ends where the rowset starts,
        // or the first window when fewer rows stand before it.
        return b < K ? made(0, From::kFirst, b - R) : made(b - K, From::kRow, K - R);
      }
      case SQL_FETCH_RELATIVE: {
        const Landing refused{SQL_ERROR, spot_, 0};
        if (spot_ == kBefore) return o <= 0 ? beforeStart : refused;
        if (spot_ == kAfter) return o >= 0 ? afterEnd : refused;
        const long to = at + o;
        const bool holdsEnd = win_.from == From::kLast || (W < K && win_.from == From::kFirst);
        if (to >= 0 && (to + R <= W || (holdsEnd && to < W))) return within(to, false);
        if (to < 0 && win_.from == From::kFirst) return at == 0 || -o > R ? beforeStart : within(0, true);
        const long p = before(win_.keys[static_cast<size_t>(at)]) + o;
        if (p >= 0) return made(p, From::kRow, 0);
        return p == o || -o > R ? beforeStart : warned(made(0, From::kFirst, 0));
      }
    }
    return {SQL_ERROR, spot_, 0};
  }
  Landing Scroll(const Step &s) const {
    const long n = Rows(), r = r_, o = s.offset;
    const auto land = [&](long row, bool warn) -> Landing {
      if (row > n || n == 0) return {SQL_NO_DATA, kAfter, 0};
      return {static_cast<SQLRETURN>(warn ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS), kOn, row};
    };
    const auto absolute = [&](long a) -> Landing {
      if (a == 0) return {SQL_NO_DATA, kBefore, 0};
      if (a > 0) return land(a, false);
      if (-a <= n) return land(n + a + 1, false);
      if (-a > r || n == 0) return {SQL_NO_DATA, kBefore, 0};
      return land(1, true);
    };
    // A dynamic cursor's rowset stands where its first row is now, or would
    // be, among the table's rows; the next rowset follows its last row. The
    // next rowset follows the rows last fetched, whatever size was set since.
    long first = first_, next = first_ + fr_;
    if (Dynamic() && spot_ == kOn) {
      first = 1, next = 1;
      for (const auto &[key, v] : db_) {
        if (key < rowKeys_[0]) ++first;
        if (key <= rowKeys_[rowCount_ - 1]) ++next;
      }
    }
    const Landing refused{SQL_ERROR, spot_, first_};
    switch (s.how) {
      case SQL_FETCH_NEXT:
        if (spot_ == kBefore) return land(1, false);
        if (spot_ == kAfter) return {SQL_NO_DATA, kAfter, 0};
        return land(next, false);
      case SQL_FETCH_PRIOR:
        if (spot_ == kBefore) return {SQL_NO_DATA, kBefore, 0};
        if (spot_ == kAfter) {
          if (n == 0) return {SQL_NO_DATA, kAfter, 0};
          return n < r ? land(1, true) : land(n - r + 1, false);
        }
        if (first == 1) return {SQL_NO_DATA, kBefore, 0};
        return first <= r ? land(1, true) : land(first - r, false);
      case SQL_FETCH_FIRST: return land(1, false);
      case SQL_FETCH_LAST: return land(n > r ? n - r + 1 : 1, false);
      case SQL_FETCH_ABSOLUTE: return Counted() ? absolute(o) : refused;
      case SQL_FETCH_RELATIVE:
        if (spot_ == kBefore) {
          if (o <= 0) return {SQL_NO_DATA, kBefore, 0};
          return Counted() ? absolute(o) : refused;
        }
        if (spot_ == kAfter) {
          if (o >= 0) return {SQL_NO_DATA, kAfter, 0};
          return Counted() ? absolute(o) : refused;
        }
        if (first + o >= 1) return land(first + o, false);
        if (first == 1 || -o > r) return {SQL_NO_DATA, kBefore, 0};
        return land(1, true);
      case SQL_FETCH_BOOKMARK: {
        if (!Counted()) return refused;
        const long mark = static_cast<long>(s.pick % members_.size()) + 1;
        if (mark + o < 1) return {SQL_NO_DATA, kBefore, 0};
        return land(mark + o, false);
      }
    }
    return refused;
  }

  std::string Fetch(const Step &s) {
    // After SQLBulkOperations the cursor has no position: only a fetch that
    // needs none follows.
    if (afterBulk_ && s.how != SQL_FETCH_FIRST && s.how != SQL_FETCH_LAST && s.how != SQL_FETCH_ABSOLUTE &&
        s.how != SQL_FETCH_BOOKMARK)
      return "";
    std::ostringstream d;
    d << "SQLFetchScroll(" << OrientationName(s.how);
    if (s.how == SQL_FETCH_BOOKMARK) {
      fetchMark_ = static_cast<BOOKMARK>(s.pick % members_.size()) + 1;
      d << ", bookmark " << fetchMark_;
    }
    if (s.how >= SQL_FETCH_ABSOLUTE) d << ", " << s.offset;
    d << ")";
    log_.push_back(d.str());
    const bool mixed = cfg_.kind == Kind::kMixed;
    const Landing want = mixed ? MixedScroll(s) : Scroll(s);
    for (int j = 0; j < kMaxRowset; ++j) {
      K(j) = -1;
      strcpy(A(j), "?");
      strcpy(C(j), "?");
      Mark(j) = 0;
    }
    fetched_ = 777;
    for (int j = 0; j < kMaxRowset; ++j) want_[j] = Bit(status_[j]);
    const SQLRETURN rc = SQLFetchScroll(cur_.stmt, s.how, s.offset);
    std::ostringstream why;
    // A mixed cursor's rowset may not outgrow its keyset: refused, nothing
    // written, the cursor where it was.
    if (mixed && r_ > Keyset() && s.how != SQL_FETCH_BOOKMARK && s.how != SQL_FETCH_ABSOLUTE) {
      if (std::string bad = ExpectError(rc, {"HY107"}); !bad.empty()) return bad;
      return CheckStatuses();
    }
    if (rc != want.rc) {
      why << "returned " << rc << " (" << Diag() << "), the rules say " << want.rc;
      return why.str();
    }
    if (rc == SQL_ERROR) return HasState("HY106") ? CheckStatuses() : "refused with " + Diag() + ", the rules say HY106";
    if (rc == SQL_SUCCESS_WITH_INFO && !HasState("01S06")) return "warned " + Diag() + ", the rules say 01S06";
    revived_.clear();
    afterBulk_ = lastBulkAdd_ = addedMarks_ = false;
    spot_ = want.spot;
    first_ = want.first;
    fr_ = r_;
    if (want.newWindow) win_ = want.win;
    if (rc == SQL_NO_DATA) {
      rowCount_ = 0;
      for (int j = 0; j < kMaxRowset; ++j) rowKeys_[j] = 0, want_[j] = kAny;
      return "";
    }
    const long count = mixed ? std::min<long>(r_, static_cast<long>(win_.keys.size()) - win_.at)
                             : std::min<long>(r_, Rows() - want.first + 1);
    if (static_cast<long>(fetched_) != count) {
      why << "fetched " << fetched_ << " rows, the rules say " << count;
      return why.str();
    }
    rowCount_ = static_cast<int>(count);
    std::string bad;
    for (int j = 0; j < r_; ++j) {
      RowWant w;
      if (j < count) w = View(mixed ? win_.keys[static_cast<size_t>(win_.at + j)] : KeyAt(want.first + j));
      else w.status = Bit(SQL_ROW_NOROW);
      rowKeys_[j] = w.key;
      want_[j] = w.status;
      if (bad.empty()) bad = CheckRow(j, w);
    }
    for (int j = 0; j < rowCount_; ++j) Read(rowKeys_[j]);
    // What the application's array holds is what the driver goes by now.
    for (int j = 0; j < r_; ++j) want_[j] = Bit(status_[j]);
    if (bad.empty()) bad = CheckStatuses();
    if (bad.empty()) bad = CheckRowNumber(first_);
    return bad;
  }

  // A cursor with row numbers knows the current row's.
  std::string CheckRowNumber(long want) const {
    if (!Counted()) return "";
    SQLULEN number = 0;
    if (SQLGetStmtAttr(cur_.stmt, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr) == SQL_SUCCESS &&
        static_cast<long>(number) == want)
      return "";
    return "row number " + std::to_string(number) + " (" + Diag() + "), the rules say " + std::to_string(want);
  }

  // Whether an update or delete of the row changes nothing: it is gone, or
  // (comparing values) it changed since the cursor read it.
  bool Fails(int key) const {
    if (!db_.count(key)) return true;
    return ComparesValues() && seen_.count(key) && seen_.at(key) != db_.at(key);
  }

  // The cursor's own update (with the value of application row j) or delete.
  void Change(int j, int key, bool update) {
    if (cfg_.manual && !seenBefore_.count(key))
      seenBefore_[key] = seen_.count(key) ? std::optional<std::string>(seen_.at(key)) : std::nullopt;
    if (update) {
      db_[key] = Value(j);
      seen_[key] = Value(j);
      changed_.insert(key);
      ownUpdated_.insert(key);
      if (cfg_.kind == Kind::kStatic) ownValue_[key] = Value(j);
      want_[j] = Bit(SQL_ROW_UPDATED);
      return;
    }
    db_.erase(key);
    seen_.erase(key);
    ownDeleted_.insert(key);
    // Deleted again, the row is no longer one a rollback brought back.
    revived_.erase(key);
    want_[j] = Bit(SQL_ROW_DELETED);
  }

  // Whether the application passes over a row with status s in an
  // operation on every row. Of the two only a deleted row stops an
  // operation on its row alone: a row in error (its change refused) is
  // there to refresh and to change again.
  static bool Unusable(SQLUSMALLINT s) { return s == SQL_ROW_DELETED || s == SQL_ROW_ERROR; }

  // Serves a dialogue of values at execution: each token is the address of
  // the value the application holds for its cell, sent whole, a CLOB's in
  // two pieces. The cells asked for are counted.
  SQLRETURN Serve(SQLRETURN rc, int *served) {
    *served = 0;
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = SQLParamData(cur_.stmt, &token);
      if (rc != SQL_NEED_DATA) break;
      ++*served;
      char *text = static_cast<char *>(token);
      const SQLLEN half = InC(token) ? static_cast<SQLLEN>(strlen(text) / 2) : 0;
      if (half > 0)
        if (const SQLRETURN put = SQLPutData(cur_.stmt, text, half); put != SQL_SUCCESS) return put;
      if (const SQLRETURN put = SQLPutData(cur_.stmt, text + half, SQL_NTS); put != SQL_SUCCESS) return put;
    }
    return rc;
  }

  // The CLOB value row j gets from a step: its length drawn from the step's
  // bits, so that it is at times as long as the value it replaces.
  static std::string NewC(const char *prefix, const Step &s, int j) {
    const unsigned n = ((s.pick >> (5 * j)) ^ (s.order >> 7)) % 120;
    return Body("C" + std::string(prefix) + std::to_string(s.tag) + "_" + std::to_string(j + 1), 20 + n);
  }

  // The values the application gives row j of an operation: for A and for
  // C, text, NULL, or the text sent at execution (drawn from the step's
  // bits). The count of values sent at execution.
  int GiveValue(int j, const char *prefix, const Step &s, std::ostringstream &d) {
    snprintf(A(j), sizeof(AppRow::a), "%s%d_%d", prefix, s.tag, j + 1);
    snprintf(C(j), kCWidth, "%s", NewC(prefix, s, j).c_str());
    const uint64_t bits = uint64_t{s.order} << 32 | s.pick;
    // (Steps written out with no bits give plain text.)
    const auto how = static_cast<unsigned>(bits >> (20 + 3 * j)) & 7;
    const auto howC = static_cast<unsigned>(bits >> (44 + 3 * j)) & 7;
    ALen(j) = how == 7 ? SQL_NULL_DATA : how == 6 ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NTS;
    CLen(j) = howC == 7 ? SQL_NULL_DATA : howC == 6 ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NTS;
    // At times one row's C says it is longer than its buffer, as a fetch
    // that cut it leaves it: the operation is refused whole.
    if (howC < 6 && (bits >> 59) == static_cast<uint64_t>(j) + 1) {
      CLen(j) = kCWidth + 44;
      d << " row " << j + 1 << " C longer than its buffer;";
    }
    if (how == 7) d << " row " << j + 1 << " A NULL;";
    if (how == 6) d << " row " << j + 1 << " A at execution;";
    if (howC == 7) d << " row " << j + 1 << " C NULL;";
    if (howC == 6) d << " row " << j + 1 << " C at execution;";
    return (how == 6) + (howC == 6);
  }

  // Whether one of the rows gives a C longer than its buffer.
  bool AnyLongerThanItsBuffer(const std::vector<int> &rows) const {
    for (int j : rows)
      if (CLen(j) > kCWidth) return true;
    return false;
  }
  // A call refused for such a value: before any value is asked for at
  // execution, and nothing changes.
  std::string ExpectTooLong(SQLRETURN rc, int served) const {
    if (served != 0) return "asked for " + std::to_string(served) + " values at execution before refusing a value too long";
    return ExpectError(rc, {"22001"});
  }

  // Rows the application marks SQL_ROW_IGNORE for an operation on every
  // row, drawn from the step's bits; none when `ignore` is false.
  void DrawIgnored(const Step &s, bool ignore, std::ostringstream &d) {
    for (int j = 0; j < kMaxRowset; ++j) {
      ops_[j] = ignore && ((s.order >> (2 * j)) & 3) == 3 ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
      if (ops_[j] == SQL_ROW_IGNORE) d << " row " << j + 1 << " ignored;";
    }
  }

  std::string SetPos(const Step &s) {
    if (afterBulk_) return "";
    const SQLUSMALLINT op = s.op == Op::kPosition  ? SQL_POSITION
                            : s.op == Op::kRefresh ? SQL_REFRESH
                            : s.op == Op::kUpdate  ? SQL_UPDATE
                                                   : SQL_DELETE;
    // POSITION addresses one row; the others one row or every row. A row
    // past the rowset fetched (where the size set since is larger) is
    // refused.
    const int top = std::max(fr_, r_);
    const int row = op == SQL_POSITION ? 1 + static_cast<int>(s.pick % top) : static_cast<int>(s.pick % (top + 1));
    const bool changes = op == SQL_UPDATE || op == SQL_DELETE;
    const char *names[] = {"POSITION", "REFRESH", "UPDATE", "DELETE"};
    std::ostringstream d;
    d << "SQLSetPos(" << row << ", " << names[op] << ")";
    // Every row of the rowset: the application marks the rows it must not
    // touch (deleted, in error) in the row operation array, as ODBC asks,
    // and at times others it leaves alone.
    std::vector<int> covered;
    DrawIgnored(s, changes && row == 0, d);
    if (spot_ == kOn && row <= fr_) {
      if (row > 0) covered.push_back(row - 1);
      else
        for (int j = 0; j < rowCount_; ++j)
          if (op != SQL_POSITION && Unusable(status_[j])) ops_[j] = SQL_ROW_IGNORE;
          else if (ops_[j] != SQL_ROW_IGNORE) covered.push_back(j);
      if (row == 0 && covered.empty() && !changes) return "";
    }
    int atExec = 0;
    for (int j = 0; j < kMaxRowset; ++j) {
      if (op == SQL_UPDATE) {
        KInd(j) = SQL_COLUMN_IGNORE;  // the key stays as it is
        const int later = GiveValue(j, "u", s, d);
        if (std::find(covered.begin(), covered.end(), j) != covered.end()) atExec += later;
      }
    }
    if (op == SQL_UPDATE) d << " with A = u" << s.tag << "_<row>, C = Cu" << s.tag << "_<row>:...";
    log_.push_back(d.str());
    SQLUSMALLINT before[kMaxRowset];
    SQLINTEGER keysBefore[kMaxRowset];
    for (int j = 0; j < kMaxRowset; ++j) {
      before[j] = status_[j];
      keysBefore[j] = K(j);
      want_[j] = Bit(status_[j]);
    }
    if (changes) pending_ = true;
    SQLRETURN rc = SQLSetPos(cur_.stmt, static_cast<SQLSETPOSIROW>(row), op, SQL_LOCK_NO_CHANGE);
    int served = 0;
    if (rc == SQL_NEED_DATA && atExec > 0) rc = Serve(rc, &served);

    // Refusals of the whole call.
    if (changes && ReadOnly()) return ExpectError(rc, {});
    if (spot_ != kOn) return ExpectError(rc, {"24000"});
    if (row > fr_) return ExpectError(rc, {"HY107"});
    if (row > 0 && rowKeys_[row - 1] == 0) return ExpectError(rc, {"HY109"});
    if (op != SQL_POSITION)
      for (int j : covered)
        if (before[j] == SQL_ROW_DELETED && !revived_.count(rowKeys_[j])) return ExpectError(rc, {"HY109"});
    if (op == SQL_UPDATE && AnyLongerThanItsBuffer(covered)) return ExpectTooLong(rc, served);
    if (served != atExec)
      return "asked for " + std::to_string(served) + " values at execution, the rules say " + std::to_string(atExec);
    if (op == SQL_POSITION) {
      if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + ")";
      // SQLGetData reads the row positioned on, also one the cursor read
      // deleted that a rollback brought back since.
      const int positioned = rowKeys_[row - 1];
      const bool back = revived_.count(positioned) && db_.count(positioned);
      if (before[row - 1] != SQL_ROW_SUCCESS && before[row - 1] != SQL_ROW_UPDATED && !back) return "";
      if (std::string bad = CheckRowNumber(first_ + row - 1); !bad.empty()) return bad;
      SQLINTEGER key = -1;
      SQLLEN ind = 0;
      const SQLRETURN got = SQLGetData(cur_.stmt, 1, SQL_C_LONG, &key, 0, &ind);
      if (got != SQL_SUCCESS || key != rowKeys_[row - 1])
        return "SQLGetData after positioning returned " + std::to_string(got) + " (" + Diag() + ") with K=" +
               std::to_string(key) + ", the rules say " + std::to_string(rowKeys_[row - 1]);
      return "";
    }

    if (op == SQL_REFRESH) {
      if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + "), the rules say SQL_SUCCESS";
      std::string bad;
      for (int j : covered) {
        const RowWant w = Refreshed(rowKeys_[j]);
        if (bad.empty()) bad = CheckRow(j, w);
        ReadFresh(rowKeys_[j]);
        want_[j] = Bit(status_[j]);
      }
      // No row the fetch did not return is read.
      for (int j = fr_; j < kMaxRowset && bad.empty(); ++j)
        if (K(j) != keysBefore[j])
          bad = "row " + std::to_string(j + 1) + ", past the rowset fetched, was written K=" + std::to_string(K(j));
      return bad.empty() ? CheckStatuses() : bad;
    }

    // UPDATE and DELETE, row by row.
    if (covered.empty()) {
      if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + ") with every row ignored";
      return CheckStatuses();
    }
    int failed = 0;
    for (int j : covered) {
      const int key = rowKeys_[j];
      if (Fails(key)) {
        ++failed;
        want_[j] = Bit(SQL_ROW_ERROR);
        continue;
      }
      Change(j, key, op == SQL_UPDATE);
    }
    std::string bad = ExpectOutcome(rc, static_cast<int>(covered.size()), failed);
    if (bad.empty()) bad = CheckStatuses();
    return bad;
  }

  // SQLBulkOperations(SQL_ADD) of the rows the size now says, whatever the
  // row operation array says (it is SQLSetPos's).
  std::string Add(const Step &s) {
    const int n = r_;
    std::ostringstream d;
    d << "SQLBulkOperations(ADD) of K =";
    int atExec = 0;
    for (int j = 0; j < n; ++j) {
      K(j) = 1000 + 10 * s.tag + j;
      KInd(j) = 0;
      d << " " << K(j);
    }
    d << ";";
    for (int j = 0; j < n; ++j) atExec += GiveValue(j, "n", s, d);
    DrawIgnored(s, true, d);
    log_.push_back(d.str());
    fetched_ = 777;
    for (int j = 0; j < kMaxRowset; ++j) want_[j] = Bit(status_[j]);
    pending_ = true;
    SQLRETURN rc = SQLBulkOperations(cur_.stmt, SQL_ADD);
    int served = 0;
    if (rc == SQL_NEED_DATA && atExec > 0) rc = Serve(rc, &served);
    SQLLEN count = -7;
    if (rc == SQL_SUCCESS && (SQLRowCount(cur_.stmt, &count) != SQL_SUCCESS || count != n))
      return "SQLRowCount gives " + std::to_string(count) + ", the rules say " + std::to_string(n);
    // Whatever comes of it, the cursor has no position after the call.
    afterBulk_ = lastBulkAdd_ = true;
    addedMarks_ = false;
    if (ReadOnly()) {
      for (int j = 0; j < kMaxRowset; ++j) want_[j] = kAny;
      return ExpectError(rc, {});
    }
    std::vector<int> all(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) all[static_cast<size_t>(j)] = j;
    if (AnyLongerThanItsBuffer(all)) return ExpectTooLong(rc, served);
    if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + "), the rules say SQL_SUCCESS";
    if (served != atExec)
      return "asked for " + std::to_string(served) + " values at execution, the rules say " + std::to_string(atExec);
    for (int j = 0; j < n; ++j) {
      db_[K(j)] = Value(j);
      arrivals_.insert(K(j));
      want_[j] = Bit(SQL_ROW_ADDED);
    }
    // A mixed cursor's window that held the result's end (made by LAST, or
    // from FIRST with fewer keys than a keyset) holds it no more: LAST makes
    // its window anew, NEXT goes on past it.
    if (cfg_.kind == Kind::kMixed && n > 0 &&
        (win_.from == From::kLast || (win_.from == From::kFirst && static_cast<int>(win_.keys.size()) < Keyset())))
      win_.from = From::kRow;
    if (fetched_ != static_cast<SQLULEN>(n))
      return "rows processed " + std::to_string(fetched_) + ", the rules say " + std::to_string(n);
    // Keyset-driven and static cursors take the rows at their result's end,
    // and the bookmark column gets their bookmarks. A static cursor holds
    // them as the database does and compares with that; added in a
    // transaction, they are its own change, which a rollback takes away.
    addedMarks_ = true;
    addedKeys_.clear();
    for (int j = 0; Counted() && j < n; ++j) {
      members_.push_back(K(j));
      addedKeys_.push_back(K(j));
      if (cfg_.kind != Kind::kStatic) continue;
      snapshot_[K(j)] = db_.at(K(j));
      if (cfg_.manual) {
        if (!seenBefore_.count(K(j))) seenBefore_[K(j)] = std::nullopt;
        addedInTran_.insert(K(j));
      }
      seen_[K(j)] = db_.at(K(j));
    }
    for (int j = 0; Counted() && j < n; ++j) {
      const BOOKMARK want = MarkOf(K(j));
      if (Mark(j) != want)
        return "row " + std::to_string(j + 1) + " of the ADD got bookmark " + std::to_string(Mark(j)) +
               " in the bookmark column, the rules say " + std::to_string(want);
    }
    return CheckStatuses();
  }

  std::string ByBookmark(const Step &s) {
    // By bookmark: static and keyset-driven cursors, as many bookmarks as
    // the size now says, of rows of the rowset, in some order (the driver
    // takes bookmarks of the rowset).
    // Right after a bulk ADD: the bookmarks it left, of the rows it added.
    const int n = r_;
    const bool byAdded = Counted() && addedMarks_;
    if (!byAdded && (!Counted() || spot_ != kOn || rowCount_ < n || lastBulkAdd_)) return "";
    const std::vector<int> pool = byAdded ? addedKeys_ : std::vector<int>(rowKeys_, rowKeys_ + rowCount_);
    std::vector<int> order(pool.size());
    for (size_t j = 0; j < pool.size(); ++j) order[j] = static_cast<int>(j);
    std::shuffle(order.begin(), order.end(), std::mt19937(s.order));
    int keys[kMaxRowset];
    for (int j = 0; j < n; ++j) keys[j] = pool[static_cast<size_t>(order[static_cast<size_t>(j)])];
    const SQLUSMALLINT op = s.op == Op::kUpdateByMark   ? SQL_UPDATE_BY_BOOKMARK
                            : s.op == Op::kDeleteByMark ? SQL_DELETE_BY_BOOKMARK
                                                        : SQL_FETCH_BY_BOOKMARK;
    // The rows each would fail on.
    int failed = 0;
    bool fail[kMaxRowset] = {};
    if (op != SQL_FETCH_BY_BOOKMARK)
      for (int j = 0; j < n; ++j) {
        const int key = keys[j];
        fail[j] = Fails(key);
        failed += fail[j];
      }
    const char *names[] = {"UPDATE_BY_BOOKMARK", "DELETE_BY_BOOKMARK", "FETCH_BY_BOOKMARK"};
    std::ostringstream d;
    d << "SQLBulkOperations(" << names[op - SQL_UPDATE_BY_BOOKMARK] << ") bookmarks";
    for (int j = 0; j < n; ++j) {
      Mark(j) = MarkOf(keys[j]);
      d << " " << Mark(j);
      if (op == SQL_UPDATE_BY_BOOKMARK) {
        KInd(j) = SQL_COLUMN_IGNORE;
        snprintf(A(j), sizeof(AppRow::a), "b%d_%d", s.tag, j + 1);
        snprintf(C(j), kCWidth, "%s", NewC("b", s, j).c_str());
        ALen(j) = CLen(j) = SQL_NTS;
      } else if (op == SQL_FETCH_BY_BOOKMARK) {
        K(j) = -1;
        strcpy(A(j), "?");
        strcpy(C(j), "?");
      }
    }
    if (op == SQL_UPDATE_BY_BOOKMARK) d << " with A = b" << s.tag << "_<row>, C = Cb" << s.tag << "_<row>:...";
    DrawIgnored(s, true, d);
    log_.push_back(d.str());
    fetched_ = 777;
    for (int j = 0; j < kMaxRowset; ++j) want_[j] = Bit(status_[j]);
    if (op != SQL_FETCH_BY_BOOKMARK) pending_ = true;
    const SQLRETURN rc = SQLBulkOperations(cur_.stmt, op);
    afterBulk_ = true;
    // (The added rows' bookmarks are used once, right after the ADD.)
    addedMarks_ = false;
    if (op != SQL_FETCH_BY_BOOKMARK && ReadOnly()) {
      for (int j = 0; j < kMaxRowset; ++j) want_[j] = kAny;
      return ExpectError(rc, {});
    }
    // A keyset-driven cursor compares with the values of the rowset last
    // fetched, if any: the rows added since are not among them, and a
    // change by their bookmarks may be refused whole (nothing changes)
    // rather than made blind. A static cursor compares with what its ADD
    // read back.
    if (byAdded && cfg_.kind == Kind::kKeyset && op != SQL_FETCH_BY_BOOKMARK && ComparesValues() && rc == SQL_ERROR &&
        (HasState("HY111") || HasState("IM925"))) {
      for (int j = 0; j < n; ++j) want_[j] |= Bit(SQL_ROW_ERROR);
      return CheckStatuses();
    }
    std::string bad;
    if (op == SQL_FETCH_BY_BOOKMARK) {
      if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + "), the rules say SQL_SUCCESS";
      rowCount_ = fr_ = n;
      revived_.clear();
      for (int j = n; j < kMaxRowset; ++j) rowKeys_[j] = 0;
      for (int j = 0; j < n; ++j) {
        const RowWant w = View(keys[j]);
        rowKeys_[j] = keys[j];
        if (bad.empty()) bad = CheckRow(j, w);
        // Each row keeps its own bookmark, deleted or not.
        if (bad.empty() && Mark(j) != MarkOf(keys[j]))
          bad = "row " + std::to_string(j + 1) + " bookmark rewritten to " + std::to_string(Mark(j)) + " from " +
                std::to_string(MarkOf(keys[j]));
        want_[j] = Bit(status_[j]);
      }
      for (int j = 0; j < n; ++j) Read(keys[j]);
    } else {
      for (int j = 0; j < n; ++j) {
        if (fail[j]) want_[j] = Bit(SQL_ROW_ERROR);
        else Change(j, keys[j], op == SQL_UPDATE_BY_BOOKMARK);
      }
      bad = ExpectOutcome(rc, n, failed);
      if (bad.empty()) bad = CheckStatuses();
    }
    if (bad.empty() && fetched_ != static_cast<SQLULEN>(n))
      bad = "rows processed " + std::to_string(fetched_) + ", the rules say " + std::to_string(n);
    return bad;
  }

  // The other user, autocommit on. Under lock concurrency the cursor's locks
  // may make it wait and give up (ORA-00054); then nothing changed. Or
  // (own) a second statement of the cursor's own connection, which the
  // cursor sees as it sees another user's change, and which its locks never
  // stop. A value is at times NULL.
  std::string Theirs(const Step &s, bool own = false) {
    const Op what = !own ? s.op : s.pick % 3 == 0 ? Op::kTheirInsert : s.pick % 3 == 1 ? Op::kTheirDelete : Op::kTheirUpdate;
    std::string sql;
    int key = 0;
    bool should = true;
    const bool null = s.tag % 4 == 0;
    const std::string a = null ? "<NULL>" : (own ? "w" : "o") + std::to_string(s.tag);
    // C: NULL, or a value of some length, or one as long as the value it
    // replaces that differs from it in its last character only.
    std::string c = (s.order >> 2) % 4 == 0 ? "<NULL>" : NewC(own ? "w" : "o", s, 0);
    std::string value = Joined(a, c);
    if (what == Op::kTheirInsert) {
      key = 10 * static_cast<int>(s.pick % 13) + 5;
      should = !db_.count(key);
      sql = "INSERT INTO R VALUES (" + std::to_string(key) + ", " + Literal(a) + ", " + Literal(c) + ")";
    } else {
      if (db_.empty()) return "";
      auto it = db_.begin();
      std::advance(it, s.pick % db_.size());
      key = it->first;
      // A, C or both.
      const unsigned cols = s.order % 3;
      if (cols != 0 && (s.order >> 2) % 4 == 1 && PartC(it->second) != "<NULL>") {
        c = PartC(it->second);
        c.back() = c.back() == 'z' ? 'y' : 'z';
      }
      const std::string set = cols == 0 ? "A = " + Literal(a)
                              : cols == 1 ? "C = " + Literal(c)
                                          : "A = " + Literal(a) + ", C = " + Literal(c);
      value = Joined(cols == 1 ? PartA(it->second) : a, cols == 0 ? PartC(it->second) : c);
      sql = what == Op::kTheirUpdate ? "UPDATE R SET " + set + " WHERE K = " + std::to_string(key)
                                     : "DELETE FROM R WHERE K = " + std::to_string(key);
    }
    std::string diag;
    if (own) pending_ = true;
    const SQLRETURN rc = own ? OwnRun(sql, &diag) : OtherRun(sql, &diag);
    const bool locked = diag.find("ORA-00054") != std::string::npos;
    log_.push_back((own ? "the cursor's connection: " : "other user: ") + sql +
                   (SQL_SUCCEEDED(rc) ? "" : locked ? " (waits for a lock, gives up)" : " (fails)"));
    // Uncommitted work of the cursor's connection may hold locks too.
    if (!SQL_SUCCEEDED(rc) && locked && (conc_ == SQL_CONCUR_LOCK || (cfg_.manual && pending_)) && !own) return "";
    if (SQL_SUCCEEDED(rc) != should)
      return std::string(own ? "the connection's own" : "the other user's") + " change " +
             (SQL_SUCCEEDED(rc) ? "went through" : "failed: " + diag);
    if (!should) return "";
    if (what == Op::kTheirDelete) db_.erase(key);
    else db_[key] = value;
    // The other user commits at once; the connection's own statement waits
    // for SQLEndTran with the rest.
    if (cfg_.manual && !own) {
      if (what == Op::kTheirDelete) committed_.erase(key);
      else committed_[key] = value;
    }
    if (what == Op::kTheirInsert) arrivals_.insert(key);
    changed_.insert(key);
    return "";
  }

  SQLRETURN OwnRun(const std::string &sql, std::string *diag) {
    if (own_ == SQL_NULL_HSTMT && SQLAllocHandle(SQL_HANDLE_STMT, cur_.dbc, &own_) != SQL_SUCCESS) return SQL_ERROR;
    SQLFreeStmt(own_, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(own_, Text(sql.c_str()), SQL_NTS);
    *diag = harness::DmDiagText(SQL_HANDLE_STMT, own_);
    return rc;
  }

  // A new rowset size: it takes effect at the next fetch; SQLSetPos keeps
  // to the rowset fetched.
  std::string Resize(const Step &s) {
    const int n = 1 + static_cast<int>(s.pick % kMaxRowset);
    log_.push_back("SQL_ATTR_ROW_ARRAY_SIZE " + std::to_string(n));
    const SQLRETURN rc = SQLSetStmtAttr(cur_.stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(n), 0);
    if (rc != SQL_SUCCESS) return "returned " + std::to_string(rc) + " (" + Diag() + "), the rules say SQL_SUCCESS";
    r_ = n;
    // Bookmarks past the rows the ADD covered are others'.
    addedMarks_ = false;
    return "";
  }

  std::string MoveOffset(const Step &s) {
    if (!cfg_.rowWise) return "";
    bindOffset_ = static_cast<SQLLEN>((s.pick % (kShifts + 1)) * sizeof(AppRow));
    addedMarks_ = false;  // the buffers moved to rows the ADD did not write
    log_.push_back("SQL_ATTR_ROW_BIND_OFFSET_PTR at " + std::to_string(bindOffset_ / static_cast<SQLLEN>(sizeof(AppRow))) +
                   " rows");
    return "";
  }

  // COMMIT or ROLLBACK on the cursor's connection with the cursor open: the
  // driver preserves cursors, so the cursor goes on where it stands, the
  // application's rows and statuses untouched. Under manual commit the work
  // since the last end is kept or undone, in the table and in what the
  // cursor holds of its own changes: a rolled-back delete or update is no
  // longer the cursor's. A commit is one however it comes: SQLEndTran on
  // the connection or on its environment, autocommit switched on (and off
  // again), DDL on a second statement of the connection (Oracle commits
  // before and after it, and before it when it then fails); a rollback
  // however it comes, ROLLBACK run as SQL too.
  std::string EndTran(const Step &s) {
    enum { kRollback, kCommit, kRollbackAgain, kEnvironment, kAutocommitOn, kDdl, kFailedDdl, kRollbackSql, kWays };
    const unsigned way = s.pick % kWays;
    const SQLSMALLINT how = way == kRollback || way == kRollbackAgain || way == kRollbackSql ? SQL_ROLLBACK : SQL_COMMIT;
    const char *names[] = {"SQLEndTran(ROLLBACK)", "SQLEndTran(COMMIT)", "SQLEndTran(ROLLBACK)",
                           "SQLEndTran(SQL_HANDLE_ENV, COMMIT)", "SQL_ATTR_AUTOCOMMIT on, then off",
                           "the cursor's connection: CREATE TABLE M (N NUMBER), DROP TABLE M",
                           "the cursor's connection: CREATE TABLE M (A NUMBER, A NUMBER), which fails",
                           "the cursor's connection: ROLLBACK"};
    log_.push_back(names[way]);
    for (int j = 0; j < kMaxRowset; ++j) want_[j] = Bit(status_[j]);
    if (way == kDdl) {
      std::string diag;
      for (const char *ddl : {"CREATE TABLE M (N NUMBER)", "DROP TABLE M"})
        if (OwnRun(ddl, &diag) != SQL_SUCCESS) return std::string(ddl) + " failed: " + diag;
    } else if (way == kFailedDdl || way == kRollbackSql) {
      std::string diag;
      const SQLRETURN rc = OwnRun(way == kFailedDdl ? "CREATE TABLE M (A NUMBER, A NUMBER)" : "ROLLBACK", &diag);
      if (rc != (way == kFailedDdl ? SQL_ERROR : SQL_SUCCESS)) return std::string(names[way]) + ": " + diag;
    } else if (way == kAutocommitOn) {
      const SQLULEN after = cfg_.manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON;
      if (SQLSetConnectAttr(cur_.dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_ON), 0) != SQL_SUCCESS ||
          SQLSetConnectAttr(cur_.dbc, SQL_ATTR_AUTOCOMMIT, P(static_cast<intptr_t>(after)), 0) != SQL_SUCCESS)
        return "autocommit: " + harness::DmDiagText(SQL_HANDLE_DBC, cur_.dbc);
    } else {
      const SQLRETURN rc = way == kEnvironment ? SQLEndTran(SQL_HANDLE_ENV, cur_.env, how)
                                               : SQLEndTran(SQL_HANDLE_DBC, cur_.dbc, how);
      if (rc != SQL_SUCCESS)
        return "returned " + std::to_string(rc) + " (" + harness::DmDiagText(SQL_HANDLE_DBC, cur_.dbc) + ")";
    }
    if (cfg_.manual) {
      if (how == SQL_COMMIT) {
        committed_ = db_;
      } else {
        // Rows the rollback brings back or changes read as changed since the
        // cursor last saw them.
        for (const auto &[key, v] : committed_)
          if (!db_.count(key) || db_.at(key) != v) changed_.insert(key);
        db_ = committed_;
        for (auto it = arrivals_.begin(); it != arrivals_.end();)
          it = db_.count(*it) ? std::next(it) : arrivals_.erase(it);
        for (int key : ownDeleted_)
          if (!held_.ownDeleted.count(key)) revived_.insert(key);
        ownDeleted_ = held_.ownDeleted;
        // A row a static cursor added went with the rollback: it shows
        // deleted, and nothing brings it back.
        for (int key : addedInTran_) {
          ownDeleted_.insert(key);
          revived_.erase(key);
        }
        ownValue_ = held_.ownValue;
        if (cfg_.kind == Kind::kStatic) ownUpdated_ = held_.ownUpdated;
        for (const auto &[key, v] : seenBefore_)
          if (v) seen_[key] = *v;
          else seen_.erase(key);
      }
      pending_ = false;
      addedInTran_.clear();
      held_ = {ownDeleted_, ownUpdated_, ownValue_};
      seenBefore_.clear();
    }
    return CheckStatuses();
  }
};

std::string Database() {
  static const std::string dir = [] {
    std::vector<std::string> sql = {"create table r (k number(10) primary key, a varchar2(20), c clob)",
                                    "create table r0 (k number(10) primary key, a varchar2(20), c clob)"};
    for (int i = 1; i <= kFirstRows; ++i)
      sql.push_back("insert into r0 values (" + std::to_string(10 * i) + ", 'a" + std::to_string(10 * i) + "', '" +
                    FirstC(10 * i) + "')");
    std::string d = harness::AdminDatabase("pos_model_db", sql);
    if (d.empty()) ADD_FAILURE() << "the database could not be made";
    return d;
  }();
  return dir;
}

// A cursor without ABSOLUTE and BOOKMARK (mixed) draws them seldom: its
// steps go to the moves it has.
std::vector<Step> Draw(unsigned seed, int count, bool relativeOnly = false) {
  std::mt19937 rng(seed);
  const SQLSMALLINT orientations[] = {SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST,   SQL_FETCH_LAST,
                                      SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK};
  // Fetches weigh most: every other kind of step needs a rowset.
  const Op ops[] = {Op::kFetch,        Op::kFetch,        Op::kFetch,       Op::kFetch,       Op::kPosition,
                    Op::kRefresh,      Op::kUpdate,       Op::kUpdate,      Op::kDelete,      Op::kAdd,
                    Op::kUpdateByMark, Op::kDeleteByMark, Op::kFetchByMark, Op::kTheirUpdate, Op::kTheirUpdate,
                    Op::kTheirDelete,  Op::kTheirInsert, Op::kOwnWrite,    Op::kResize,      Op::kResize,
                    Op::kMoveOffset,   Op::kEndTran,      Op::kRetry,       Op::kGone,        Op::kAddTwice};
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    Step s;
    s.op = ops[rng() % std::size(ops)];
    s.how = orientations[rng() % 7];
    if (relativeOnly && (s.how == SQL_FETCH_ABSOLUTE || s.how == SQL_FETCH_BOOKMARK)) s.how = orientations[rng() % 7];
    s.offset = rng() % 3 ? static_cast<SQLLEN>(rng() % 9) - 4 : static_cast<SQLLEN>(rng() % 31) - 15;
    s.pick = rng();
    s.order = rng();
    s.tag = i + 1;
    steps.push_back(s);
  }
  return steps;
}

struct DmPosModel : ::testing::TestWithParam<const char *> {
  harness::DmSession cur, other;
  void SetUp() override {
    // Another user waiting for the cursor's locks gives up at once.
    setenv("OCILITE_LOCK_TIMEOUT", "20", 1);
    const std::string db = Database();
    harness::DmInit();
    const std::string in = std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + db;
    cur.Open(in);
    other.Open(in);
  }
  void TearDown() override { unsetenv("OCILITE_LOCK_TIMEOUT"); }

  // The steps up to the first disagreement, then without each step in turn
  // while the rest still disagree.
  std::vector<Step> Shrink(const Config &cfg, std::vector<Step> steps, std::string *why, std::vector<std::string> *log) {
    int budget = 150;
    for (bool again = true; again && budget > 0;) {
      again = false;
      for (size_t i = 0; i < steps.size() && budget > 0; ++i) {
        std::vector<Step> fewer = steps;
        fewer.erase(fewer.begin() + static_cast<long>(i));
        Runner run(cur, other, cfg);
        --budget;
        std::string w = run.Run(fewer);
        if (w.empty()) continue;
        fewer.resize(run.failedAt() + 1);
        steps = fewer;
        *why = w;
        *log = run.log();
        again = true;
        --i;
      }
    }
    return steps;
  }
};

TEST_P(DmPosModel, RandomSequencesFollowTheRules) {
  const Kind kinds[] = {Kind::kStatic, Kind::kKeyset, Kind::kMixed, Kind::kDynamic};
  const SQLULEN concurrencies[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES};
  int runs = 0, wrong = 0;
  // Another set of sequences, for a longer search by hand: the seeds move
  // by KVD_MODEL_SEED_SHIFT.
  const char *shiftText = getenv("KVD_MODEL_SEED_SHIFT");
  const unsigned shift = shiftText ? static_cast<unsigned>(strtoul(shiftText, nullptr, 10)) : 0u;
  for (Kind kind : kinds)
    for (SQLULEN conc : concurrencies)
      for (int r : {1, 3, 5})
        // (Mixed cursors twice as many: their windows have more to go wrong.)
        for (unsigned n = 0; n < (kind == Kind::kMixed ? 4u : 2u); ++n) {
          Config cfg{kind, conc, r, 7919u * (static_cast<unsigned>(kind) * 64 + static_cast<unsigned>(conc) * 8 +
                                              static_cast<unsigned>(r)) + n + shift};
          // Half the sequences bind row-wise; every other SELECT takes its
          // parameter at execution; a mixed cursor's keyset is at times
          // no larger than the rowset it starts with.
          cfg.rowWise = n % 2 == 1;
          cfg.paramAtExec = (r + n + static_cast<int>(conc)) % 2 == 0;
          cfg.keyset = kind == Kind::kMixed ? (n == 1 ? r : n == 3 ? r + 1 : r + 2) : 0;
          // Half commit by hand, so that COMMIT and ROLLBACK find work pending.
          cfg.manual = (static_cast<int>(conc) + static_cast<int>(n)) % 2 == 1;
          const std::vector<Step> steps = Draw(cfg.seed, 24, kind == Kind::kMixed);
          Runner run(cur, other, cfg);
          ++runs;
          std::string why = run.Run(steps);
          if (why.empty()) continue;
          ++wrong;
          std::vector<Step> small(steps.begin(), steps.begin() + static_cast<long>(run.failedAt()) + 1);
          std::vector<std::string> log = run.log();
          small = Shrink(cfg, small, &why, &log);
          std::ostringstream o;
          o << GetParam() << ", seed " << cfg.seed << ", " << small.size() << " of " << steps.size()
            << " steps still disagree:";
          for (const std::string &line : log) o << "\n    " << line;
          o << "\n  at the last step: " << why;
          ADD_FAILURE() << o.str();
        }
  EXPECT_EQ(wrong, 0) << "of " << runs << " sequences";
}

// The sequences found wrong, each at its fewest steps, as the model runs
// them.
TEST_P(DmPosModel, SequencesOnceFoundWrong) {
  const Step first{Op::kFetch, SQL_FETCH_FIRST}, next{Op::kFetch, SQL_FETCH_NEXT}, last{Op::kFetch, SQL_FETCH_LAST},
      prior{Op::kFetch, SQL_FETCH_PRIOR};
  const auto absolute = [](SQLLEN at) { return Step{Op::kFetch, SQL_FETCH_ABSOLUTE, at}; };
  const auto relative = [](SQLLEN by) { return Step{Op::kFetch, SQL_FETCH_RELATIVE, by}; };
  // SetPos of row `row` (0: every row); the other user's change of the
  // table's row at index `at` (an insert: K = 10 * at + 5).
  const auto setPos = [](Op op, unsigned row, int tag = 0) { return Step{op, 0, 0, row, 0, tag}; };
  const auto theirs = [](Op op, unsigned at, int tag = 0) { return Step{op, 0, 0, at, 0, tag}; };
  const auto bulk = [](Op op, unsigned order, int tag = 0) { return Step{op, 0, 0, 0, order, tag}; };
  const auto size = [](unsigned n) { return Step{Op::kResize, 0, 0, n - 1}; };
  const Step rollback{Op::kEndTran, 0, 0, 0};
  // A commit made some other way than SQLEndTran on the connection: on the
  // environment, by autocommit switched on, by DDL.
  const Step commitOnEnvironment{Op::kEndTran, 0, 0, 3}, autocommitOn{Op::kEndTran, 0, 0, 4},
      ddl{Op::kEndTran, 0, 0, 5};
  const struct {
    const char *what;
    Kind kind;
    SQLULEN concurrency;
    int r;
    std::vector<Step> steps;
    bool manual = false;
    int keyset = 0;
  } cases[] = {
      {"whole-rowset update on a static cursor", Kind::kStatic, SQL_CONCUR_LOCK, 3,
       {absolute(4), setPos(Op::kUpdate, 0, 1)}},
      {"bulk add before any fetch", Kind::kKeyset, SQL_CONCUR_LOCK, 3, {bulk(Op::kAdd, 0, 1)}},
      {"bulk add of many rows on a static cursor", Kind::kStatic, SQL_CONCUR_VALUES, 3, {first, bulk(Op::kAdd, 0, 1)}},
      {"update by bookmark with a row changed by another user", Kind::kKeyset, SQL_CONCUR_VALUES, 3,
       {first, theirs(Op::kTheirUpdate, 1, 1), bulk(Op::kUpdateByMark, 0, 2)}},
      {"own update twice on a static cursor", Kind::kStatic, SQL_CONCUR_VALUES, 1,
       {first, setPos(Op::kUpdate, 1, 1), setPos(Op::kUpdate, 1, 2), setPos(Op::kDelete, 1)}},
      {"fetch by bookmark out of order, then again", Kind::kStatic, SQL_CONCUR_READ_ONLY, 3,
       {absolute(6), bulk(Op::kFetchByMark, 5), bulk(Op::kFetchByMark, 6)}},
      {"fetch after an update that ignored the key", Kind::kKeyset, SQL_CONCUR_LOCK, 1,
       {first, setPos(Op::kUpdate, 1, 1), next}},
      {"dynamic refresh after an update", Kind::kDynamic, SQL_CONCUR_LOCK, 3,
       {next, setPos(Op::kUpdate, 0, 1), setPos(Op::kRefresh, 3)}},
      {"mixed PRIOR after the window moved", Kind::kMixed, SQL_CONCUR_READ_ONLY, 5, {last, prior}},
      {"values compared after a bulk update", Kind::kKeyset, SQL_CONCUR_VALUES, 1,
       {absolute(2), bulk(Op::kUpdateByMark, 0, 1), bulk(Op::kUpdateByMark, 0, 2)}},
      {"dynamic PRIOR past a row inserted before the first rowset", Kind::kDynamic, SQL_CONCUR_READ_ONLY, 5,
       {first, theirs(Op::kTheirInsert, 0, 1), prior}},
      {"dynamic RELATIVE -1 past a row inserted before the first rowset", Kind::kDynamic, SQL_CONCUR_VALUES, 5,
       {first, theirs(Op::kTheirInsert, 0, 1), relative(-1)}},
      {"dynamic RELATIVE over a row deleted from the rowset", Kind::kDynamic, SQL_CONCUR_VALUES, 3,
       {first, theirs(Op::kTheirDelete, 1), relative(3)}},
      {"dynamic RELATIVE over a row inserted into the rowset", Kind::kDynamic, SQL_CONCUR_READ_ONLY, 3,
       {theirs(Op::kTheirDelete, 2), next, theirs(Op::kTheirInsert, 3, 1), relative(3)}},
      {"whole-rowset delete with one row changed by another user", Kind::kKeyset, SQL_CONCUR_VALUES, 5,
       {absolute(3), theirs(Op::kTheirUpdate, 6, 1), setPos(Op::kDelete, 0)}},
      {"one-row refresh, then a whole-rowset update", Kind::kKeyset, SQL_CONCUR_VALUES, 5,
       {last, theirs(Op::kTheirUpdate, 9, 1), setPos(Op::kRefresh, 1), setPos(Op::kUpdate, 0, 2)}},
      {"SQLGetData on a row positioned on again", Kind::kStatic, SQL_CONCUR_LOCK, 1,
       {last, setPos(Op::kPosition, 0), setPos(Op::kPosition, 0)}},
      {"one-row refresh of a fetched row past the size set since", Kind::kKeyset, SQL_CONCUR_LOCK, 5,
       {first, size(1), setPos(Op::kRefresh, 2)}},
      {"the same on a static cursor after a larger first size", Kind::kStatic, SQL_CONCUR_VALUES, 1,
       {size(2), first, size(1), setPos(Op::kRefresh, 2)}},
      {"delete by bookmark after a rolled-back update by bookmark", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kUpdateByMark, 0, 1), rollback, bulk(Op::kDeleteByMark, 0)}, true},
      {"the same on a keyset-driven cursor", Kind::kKeyset, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kUpdateByMark, 0, 1), rollback, bulk(Op::kDeleteByMark, 0)}, true},
      {"mixed PRIOR out of its window after the cursor deleted the rowset's first row", Kind::kMixed,
       SQL_CONCUR_VALUES, 3, {last, setPos(Op::kDelete, 1), prior}, false, 5},
      {"update by bookmark of rows fetched by bookmark after another user changed one", Kind::kKeyset,
       SQL_CONCUR_VALUES, 3, {first, theirs(Op::kTheirUpdate, 1, 1), bulk(Op::kFetchByMark, 5), bulk(Op::kUpdateByMark, 0, 2)}},
      {"delete by bookmark of rows last read deleted, brought back by a rollback", Kind::kKeyset, SQL_CONCUR_VALUES, 3,
       {last, bulk(Op::kDeleteByMark, 0), last, rollback, bulk(Op::kDeleteByMark, 0)}, true},
      {"delete of a row the cursor deleted, brought back by a rollback", Kind::kKeyset, SQL_CONCUR_LOCK, 5,
       {size(2), next, setPos(Op::kDelete, 2), rollback, setPos(Op::kDelete, 2)}, true},
      {"update of a row deleted, fetched away and back, then brought back by a rollback", Kind::kMixed,
       SQL_CONCUR_LOCK, 1, {last, setPos(Op::kDelete, 1), prior, next, rollback, setPos(Op::kUpdate, 1, 1)}, true, 2},
      {"the same on a keyset-driven cursor", Kind::kKeyset, SQL_CONCUR_LOCK, 1,
       {last, setPos(Op::kDelete, 1), prior, next, rollback, setPos(Op::kUpdate, 1, 1)}, true},
      {"update of a row updated, fetched again and rolled back, on a dynamic cursor", Kind::kDynamic,
       SQL_CONCUR_VALUES, 3, {last, setPos(Op::kUpdate, 2, 1), last, rollback, setPos(Op::kUpdate, 0, 2)}, true},
      {"the same on a mixed cursor fetched into another window", Kind::kMixed, SQL_CONCUR_VALUES, 2,
       {first, setPos(Op::kUpdate, 2, 1), next, prior, rollback, setPos(Op::kUpdate, 0, 2)}, true, 2},
      {"delete of a row deleted by bookmark and fetched again, after a rollback", Kind::kKeyset, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kDeleteByMark, 0), first, rollback, setPos(Op::kDelete, 2)}, true},
      {"refresh of a row deleted by bookmark, then in error, after a rollback", Kind::kStatic, SQL_CONCUR_ROWVER, 3,
       {next, bulk(Op::kDeleteByMark, 0), first, setPos(Op::kDelete, 0), rollback, setPos(Op::kRefresh, 2)}, true},
      {"update of a row added and deleted in a transaction rolled back, refreshed since", Kind::kMixed,
       SQL_CONCUR_LOCK, 5,
       {bulk(Op::kAdd, 0, 7), last, setPos(Op::kDelete, 5), rollback, setPos(Op::kRefresh, 5), setPos(Op::kUpdate, 5, 1)},
       true, 5},
      {"update by bookmark after a bulk add, on a static cursor", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kAdd, 0, 1), bulk(Op::kUpdateByMark, 0, 2)}},
      {"the same on a keyset-driven cursor", Kind::kKeyset, SQL_CONCUR_LOCK, 3,
       {first, bulk(Op::kAdd, 0, 1), bulk(Op::kUpdateByMark, 0, 2)}},
      {"fetch of rows a static cursor deleted by bookmark", Kind::kStatic, SQL_CONCUR_LOCK, 3,
       {first, bulk(Op::kDeleteByMark, 0), first}},
      {"rollback after a commit by autocommit switched on, on a static cursor", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, setPos(Op::kUpdate, 1, 1), setPos(Op::kDelete, 2), autocommitOn, rollback, first,
        setPos(Op::kUpdate, 1, 2)},
       true},
      {"the same after a commit by DDL", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, setPos(Op::kUpdate, 1, 1), setPos(Op::kDelete, 2), ddl, rollback, first, setPos(Op::kUpdate, 1, 2)},
       true},
      {"the same after a commit on the environment", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, setPos(Op::kUpdate, 1, 1), setPos(Op::kDelete, 2), commitOnEnvironment, rollback, first,
        setPos(Op::kUpdate, 1, 2)},
       true},
      {"SQLGetData on a row read deleted, then brought back by a rollback", Kind::kKeyset, SQL_CONCUR_VALUES, 4,
       {first, setPos(Op::kDelete, 2), relative(0), rollback, setPos(Op::kPosition, 1)}, true},
      {"the same on a mixed cursor", Kind::kMixed, SQL_CONCUR_VALUES, 4,
       {first, setPos(Op::kDelete, 2), relative(0), rollback, setPos(Op::kPosition, 1)}, true, 6},
      {"update refused on a row a static cursor added, taken away by a rollback", Kind::kStatic, SQL_CONCUR_LOCK, 3,
       {first, bulk(Op::kAdd, 0, 1), last, rollback, setPos(Op::kUpdate, 1, 2), last}, true},
      {"the same under values concurrency, every row", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kAdd, 0, 1), last, rollback, setPos(Op::kUpdate, 0, 2), last}, true},
      {"update refused on a row a static cursor deleted by bookmark", Kind::kStatic, SQL_CONCUR_LOCK, 3,
       {Step{Op::kGone, 0, 0, 1, 0, 1}}},
      {"delete refused on such a row, under values concurrency", Kind::kStatic, SQL_CONCUR_VALUES, 3,
       {Step{Op::kGone, 0, 0, 0x103, 0, 1}}},
      {"mixed LAST after the cursor added rows, deleted one and added more", Kind::kMixed, SQL_CONCUR_VALUES, 3,
       {first, bulk(Op::kAdd, 0, 1), last, setPos(Op::kDelete, 1), bulk(Op::kAdd, 0, 2), last, next}, false, 5},
      {"the same without the delete, the window holding the whole result", Kind::kMixed, SQL_CONCUR_LOCK, 3,
       {first, bulk(Op::kAdd, 0, 1), last, bulk(Op::kAdd, 0, 2), last, next}, false, 20},
  };
  for (const auto &c : cases) {
    Config cfg{c.kind, c.concurrency, c.r, 0};
    cfg.manual = c.manual;
    cfg.keyset = c.keyset;
    Runner run(cur, other, cfg);
    const std::string why = run.Run(c.steps);
    if (why.empty()) continue;
    std::ostringstream o;
    o << GetParam() << ", " << c.what << ":";
    for (const std::string &line : run.log()) o << "\n    " << line;
    o << "\n  at the last step: " << why;
    ADD_FAILURE() << o.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmPosModel, ::testing::Values("kvd_w", "kvd_a"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
