// Long data as applications move it: CLOB, NCLOB, BLOB, LONG and LONG RAW
// values read with SQLGetData in pieces and as bound columns, through
// unixODBC with both drivers over a database of the OCI stand-in.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dm_session.h"
#include "harness.h"
#include "ocilite.h"

namespace {

SQLPOINTER P(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

const std::string &Database() {
  static const std::string dir = [] {
    std::string d = harness::AdminDatabase(
        "lob_db", {"create table lt (id number(10), c clob, nc nclob, b blob)", "create table ll (id number(10), l long)",
                   "create table lr (id number(10), r long raw)",
                   "create table lv (id number(10), v varchar2(4000))",
                   "create table lx (id number(10), c1 clob, c2 clob, c3 clob, c4 clob, c5 clob, "
                   "n1 nclob, n2 nclob, n3 nclob, n4 nclob, n5 nclob)",
                   "create table lxl (id number(10), l long)"});
    if (d.empty()) ADD_FAILURE() << "the LOB database could not be made";
    return d;
  }();
  return dir;
}

// Text of n bytes: ASCII with 2-, 3- and 4-byte characters at every offset
// of a 9-byte pattern, so that some character straddles every piece
// boundary; never cut inside a character.
std::string Mixed(size_t n) {
  static const char *const kParts[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "bc"};
  std::string s;
  s.reserve(n + 4);
  for (size_t i = 0; s.size() < n; ++i) {
    const char *p = kParts[i % 5];
    if (s.size() + strlen(p) > n) p = "z";
    s += p;
  }
  return s;
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::u16string Utf16(const std::string &u8) {
  auto w = harness::ToW(u8);
  return std::u16string(w.begin(), w.end());
}

// An application's buffer of n bytes that the driver may read only while
// an execution runs: read-only then, without any access otherwise, and its
// last byte right before a page without access. A write into it, a read
// past its end or a read between executions crashes the process.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t n) : size_(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (n + page - 1) / page * page;
    void *m = mmap(nullptr, pages_ + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(m, MAP_FAILED);
    map_ = static_cast<char *>(m);
  }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;
  ~GuardedBuffer() { munmap(map_, pages_ + static_cast<size_t>(sysconf(_SC_PAGESIZE))); }
  void *data() const { return map_ + pages_ - size_; }
  // New contents (size() bytes), readable until Seal.
  void Set(const void *bytes) {
    EXPECT_EQ(mprotect(map_, pages_, PROT_READ | PROT_WRITE), 0);
    memcpy(data(), bytes, size_);
    EXPECT_EQ(mprotect(map_, pages_, PROT_READ), 0);
  }
  void Seal() { EXPECT_EQ(mprotect(map_, pages_, PROT_NONE), 0); }

 private:
  size_t size_, pages_;
  char *map_;
};

struct DmLob : ::testing::TestWithParam<const char *>, harness::DmSession {
  void Connect(const std::string &extra = "") {
    // The second statement goes with its connection.
    other = SQL_NULL_HSTMT;
    Close();
    harness::DmInit();
    Open(std::string("DSN=") + GetParam() + ";UID=scott;PWD=tiger;SQLNET=" + Database() + extra);
  }
  bool Unicode() const { return std::string(GetParam()) == "kvd_w"; }
  // Runs work with stmt standing for a second statement of the
  // connection, so that a statement prepared on the first one stays.
  template <class Work>
  void Aside(const Work &work) {
    if (!other) {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    }
    std::swap(stmt, other);
    work();
    std::swap(stmt, other);
  }
  SQLHSTMT other = SQL_NULL_HSTMT;
  std::string Diag() const { return harness::DmDiagText(SQL_HANDLE_STMT, stmt); }
  void Exec(const std::string &sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << Diag();
  }
  // Stores a value with one bound parameter (text as SQL_C_CHAR, bytes as
  // SQL_C_BINARY) into the table's value column.
  void Put(const std::string &sql, const std::string &value, bool binary) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLLEN len = static_cast<SQLLEN>(value.size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_CHAR,
                               binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, value.size() + 1, 0,
                               const_cast<char *>(value.data()), len, &len),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << Diag();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }

  // Reads column col of the current row in pieces of a buffer of bufBytes:
  // the joined bytes; checks 01004 on each call but the last, the length of
  // each call (exact, or SQL_NO_TOTAL where allowed), then SQL_NO_DATA.
  std::string ReadPieces(SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN bufBytes, bool exact, bool *isNull = nullptr) {
    const size_t term = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    std::vector<char> buf(static_cast<size_t>(bufBytes));
    std::string joined;
    if (isNull) *isNull = false;
    for (int call = 0;; ++call) {
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt, col, cType, buf.data(), bufBytes, &ind);
      if (rc == SQL_NO_DATA) {
        EXPECT_GT(call, 0) << "no data on the first call";
        return joined;
      }
      if (call > 0 && joined.empty() && ind == 0) {
        ADD_FAILURE() << "an empty value is read twice";
        return joined;
      }
      if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << "SQLGetData: " << Diag();
        return joined;
      }
      if (ind == SQL_NULL_DATA) {
        if (isNull) *isNull = true;
        EXPECT_EQ(rc, SQL_SUCCESS);
        return joined;
      }
      const size_t room = static_cast<size_t>(bufBytes) - term;
      if (rc == SQL_SUCCESS_WITH_INFO) {
        // Reading the diagnostics is costly through the Driver Manager: the
        // first calls show the state.
        if (call < 3) {
          EXPECT_EQ(State(), "01004");
        }
        EXPECT_TRUE(ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) << ind;
        if (exact) {
          EXPECT_NE(ind, SQL_NO_TOTAL);
        }
        // ODBC's rule: a cut value fills the buffer but for its terminator
        // (whole UTF-16 units), whatever characters it splits.
        size_t got = room;
        if (cType == SQL_C_WCHAR) got &= ~size_t{1};
        joined.append(buf.data(), got);
      } else {
        EXPECT_GE(ind, 0);
        EXPECT_LE(static_cast<size_t>(ind), room);
        joined.append(buf.data(), static_cast<size_t>(ind));
      }
      if (joined.size() > (64u << 20) || call > (4 << 20)) {
        ADD_FAILURE() << "runaway read";
        return joined;
      }
    }
  }
};

struct Kind {
  const char *column;   // "c", "nc", "b", "l", "r"
  const char *table;
  bool binary;
};
const Kind kKinds[] = {{"c", "lt", false}, {"nc", "lt", false}, {"b", "lt", true}, {"l", "ll", false}, {"r", "lr", true}};

// The stand-in reads a fetched LOB of 64 KiB or more in place from its row
// here: the sizes below it come with the row, those above are read a range
// at a time.
struct InPlaceFrom {
  explicit InPlaceFrom(size_t bytes) { ocilite_test_lob_in_place(bytes); }
  ~InPlaceFrom() { ocilite_test_lob_in_place(size_t{256} << 10); }
  InPlaceFrom(const InPlaceFrom &) = delete;
  InPlaceFrom &operator=(const InPlaceFrom &) = delete;
};

TEST_P(DmLob, PiecesJoinExactlyForEverySizeTypeAndBuffer) {
  const InPlaceFrom inPlace(65536);
  const size_t kSizes[] = {0, 1, 3001, 65535, 65537, 1u << 20};
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    for (const Kind &k : kKinds) {
      SCOPED_TRACE(std::string(dlf) + " column " + k.column);
      Exec(std::string("delete from ") + k.table);
      std::vector<std::string> values;
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        values.push_back(k.binary ? Bytes(kSizes[i]) : Mixed(kSizes[i]));
        const std::string id = std::to_string(i + 1);
        if (std::string(k.column) == "nc" || std::string(k.column) == "b" || std::string(k.column) == "c") {
          Exec("insert into lt (id) values (" + id + ")");
          Put(std::string("update lt set ") + k.column + " = ? where id = " + id, values.back(), k.binary);
        } else {
          Put(std::string("insert into ") + k.table + " values (" + id + ", ?)", values.back(), k.binary);
        }
      }
      struct Read {
        SQLSMALLINT cType;
        std::vector<SQLLEN> buffers;
      };
      std::vector<Read> reads;
      if (k.binary) {
        reads.push_back({SQL_C_BINARY, {2, 3, 4, 5, 7, 4097, (1 << 20) + 1}});
      } else {
        reads.push_back({SQL_C_CHAR, {2, 3, 4, 5, 7, 4097, (1 << 20) + 1}});
        reads.push_back({SQL_C_WCHAR, {4, 6, 10, 8194}});
      }
      for (const Read &r : reads) {
        for (SQLLEN buf : r.buffers) {
          SCOPED_TRACE("C type " + std::to_string(r.cType) + " buffer " + std::to_string(buf));
          SQLFreeStmt(stmt, SQL_CLOSE);
          const std::string q = std::string("select id, ") + k.column + " from " + k.table + " order by id";
          ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(q.c_str()), SQL_NTS))) << Diag();
          for (size_t i = 0; i < values.size(); ++i) {
            // Small buffers on the small values only: reading a large value
            // a few bytes a call costs a million calls through the Driver
            // Manager.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
            if (buf < 4097 && values[i].size() > 4096) continue;
            SCOPED_TRACE("value " + std::to_string(values[i].size()));
            // A LONG or LONG RAW read on demand comes from the statement a
            // piece at a time: its length is unknown until its last piece.
            const bool isLong = std::string(k.column) == "l" || std::string(k.column) == "r";
            const bool onDemand = std::string(dlf) == ";DLF=YES";
            const bool exact = isLong ? !onDemand : k.binary || (Unicode() && r.cType == SQL_C_WCHAR);
            bool isNull = false;
            std::string got = ReadPieces(2, r.cType, buf, exact, &isNull);
            if (values[i].empty() && isNull) continue;  // Oracle keeps an empty LONG as NULL
            if (r.cType == SQL_C_WCHAR) {
              std::u16string w = Utf16(values[i]);
              ASSERT_EQ(std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2), got);
            } else {
              ASSERT_EQ(values[i], got);
            }
          }
          EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        }
      }
    }
  }
}

// Text of every character size read in pieces of every buffer size from 1
// to 4097 bytes, narrow and wide, from CLOB, NCLOB and LONG columns, on
// demand and with the row: joined by ODBC's rule (a cut fills the buffer
// but for its terminator, in whole UTF-16 units for SQL_C_WCHAR; the last
// piece is as long as its length) each value comes back byte for byte, and
// every length told is the exact rest or SQL_NO_TOTAL. A buffer with room
// for the terminator only tells the length and is refused next.
// Run as two tests, narrow and wide, each a few seconds.
struct DmLobSizes : DmLob {
  void JoinEveryBufferSize(SQLSMALLINT onlyCType);
};
TEST_P(DmLobSizes, EveryBufferSizeJoinsByTheOdbcRuleNarrow) { JoinEveryBufferSize(SQL_C_CHAR); }
TEST_P(DmLobSizes, EveryBufferSizeJoinsByTheOdbcRuleWide) { JoinEveryBufferSize(SQL_C_WCHAR); }
INSTANTIATE_TEST_SUITE_P(Drivers, DmLobSizes, ::testing::Values("kvd_w", "kvd_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param) == "kvd_w" ? "Unicode" : "Ansi";
                         });

void DmLobSizes::JoinEveryBufferSize(SQLSMALLINT onlyCType) {
  // The short values come with the row, the long ones are read in place.
  const InPlaceFrom inPlace(1024);
  struct Content {
    const char *name;
    const char *unit;
  };
  const Content kContents[] = {{"ASCII", "abcdefg"}, {"2-byte", "\xC3\xA9"}, {"3-byte", "\xE4\xB8\xAD"},
                               {"4-byte", "\xF0\x9F\x98\x80"}, {"mixed", nullptr}};
  constexpr size_t kContentCount = std::size(kContents);
  // A few hundred bytes for the small buffers, a few KB for the large ones.
  constexpr SQLLEN kShortUpTo = 512;
  auto make = [](const Content &c, size_t bytes) {
    if (!c.unit) return Mixed(bytes);
    std::string v;
    while (v.size() + strlen(c.unit) <= bytes) v += c.unit;
    return v;
  };
  std::vector<std::string> values[2];  // [short, long][content]
  for (size_t i = 0; i < kContentCount; ++i) {
    values[0].push_back(make(kContents[i], 301));
    values[1].push_back(make(kContents[i], 5003));
  }
  Connect();
  Exec("delete from lx");
  Exec("delete from lxl");
  for (int size = 0; size < 2; ++size) {
    Exec("insert into lx (id) values (" + std::to_string(size) + ")");
    for (size_t i = 0; i < kContentCount; ++i) {
      const std::string n = std::to_string(i + 1);
      for (const char *col : {"c", "n"})
        Put(std::string("update lx set ") + col + n + " = ? where id = " + std::to_string(size), values[size][i], false);
      Put("insert into lxl values (" + std::to_string(size * 10 + static_cast<int>(i)) + ", ?)", values[size][i], false);
    }
  }
  std::vector<char> buf(4097 + 8);
  // Reads one column in pieces of bufBytes; "" when it comes back exactly.
  auto read = [&](SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN bufBytes, const std::string &want) -> std::string {
    const bool wide = cType == SQL_C_WCHAR;
    const size_t term = wide ? 2 : 1;
    const size_t room = bufBytes > static_cast<SQLLEN>(term) ? (static_cast<size_t>(bufBytes) - term) & ~size_t{wide} : 0;
    std::string joined;
    for (size_t call = 0;; ++call) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(stmt, col, cType, buf.data(), bufBytes, &ind);
      if (room == 0) {
        // Room for the terminator only.
        if (rc != SQL_SUCCESS_WITH_INFO || (ind != SQL_NO_TOTAL && ind != static_cast<SQLLEN>(want.size())))
          return "first call " + std::to_string(rc) + " length " + std::to_string(ind);
        if (SQLGetData(stmt, col, cType, buf.data(), bufBytes, &ind) != SQL_ERROR || State() != "HY090")
          return "not refused next";
        return "";
      }
      if (rc == SQL_NO_DATA) return joined == want ? "" : "joined differ at " + std::to_string(joined.size());
      const size_t rest = want.size() - std::min(want.size(), joined.size());
      if (rc == SQL_SUCCESS) {
        if (ind < 0 || static_cast<size_t>(ind) > room) return "last length " + std::to_string(ind);
        joined.append(buf.data(), static_cast<size_t>(ind));
      } else if (rc == SQL_SUCCESS_WITH_INFO) {
        if (call == 0 && State() != "01004") return "state " + State();
        if (ind != SQL_NO_TOTAL && static_cast<size_t>(ind) != rest)
          return "call " + std::to_string(call) + " length " + std::to_string(ind) + " rest " + std::to_string(rest);
        if (buf[room] != 0 || (wide && buf[room + 1] != 0)) return "no terminator after the room";
        joined.append(buf.data(), room);
      } else {
        return "call " + std::to_string(call) + ": " + Diag();
      }
      if (joined.size() > want.size() || joined.compare(0, joined.size(), want, 0, joined.size()) != 0)
        return "call " + std::to_string(call) + " differs within " + std::to_string(joined.size()) + " bytes";
    }
  };
  auto encoded = [](const std::string &v, SQLSMALLINT cType) {
    if (cType != SQL_C_WCHAR) return v;
    const std::u16string w = Utf16(v);
    return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2);
  };
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    SQLHSTMT lobs = stmt, longs = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &longs), SQL_SUCCESS);
    SQLINTEGER size = 0, from = 0, to = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(lobs, Text("select c1, c2, c3, c4, c5, n1, n2, n3, n4, n5 from lx where id = ?"), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(lobs, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &size, 0, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(longs, Text("select l from lxl where id between ? and ? order by id"), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(longs, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(longs, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &to, 0, nullptr)));
    std::vector<std::string> want[2][2];  // [cType wide][size]
    for (int w = 0; w < 2; ++w)
      for (int sz = 0; sz < 2; ++sz)
        for (const std::string &v : values[sz]) want[w][sz].push_back(encoded(v, w ? SQL_C_WCHAR : SQL_C_CHAR));
    for (SQLSMALLINT cType : {onlyCType}) {
      const int w = cType == SQL_C_WCHAR;
      for (SQLLEN bufBytes = 1; bufBytes <= 4097; ++bufBytes) {
        size = bufBytes <= kShortUpTo ? 0 : 1;
        from = size * 10;
        to = from + static_cast<SQLINTEGER>(kContentCount) - 1;
        const auto &wanted = want[w][size];
        stmt = lobs;
        SQLFreeStmt(lobs, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(lobs))) << Diag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(lobs))) << Diag();
        for (SQLUSMALLINT col = 1; col <= 2 * kContentCount; ++col) {
          const size_t content = (col - 1) % kContentCount;
          const std::string why = read(col, cType, bufBytes, wanted[content]);
          ASSERT_EQ(why, "") << dlf << (w ? " SQL_C_WCHAR" : " SQL_C_CHAR") << " buffer " << bufBytes << " "
                             << (col <= kContentCount ? "CLOB " : "NCLOB ") << kContents[content].name;
        }
        stmt = longs;
        SQLFreeStmt(longs, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(longs))) << Diag();
        for (size_t content = 0; content < kContentCount; ++content) {
          ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(longs))) << Diag();
          const std::string why = read(1, cType, bufBytes, wanted[content]);
          ASSERT_EQ(why, "") << dlf << (w ? " SQL_C_WCHAR" : " SQL_C_CHAR") << " buffer " << bufBytes << " LONG "
                             << kContents[content].name;
        }
      }
    }
    stmt = lobs;
    SQLFreeHandle(SQL_HANDLE_STMT, longs);
  }
}

// No value is cut silently. A VARCHAR2 of character semantics takes at
// most 4000 bytes, as a server's does (ORA-12899, 22001). A value that the
// database cuts on its way (the ANSI driver's 4000 bytes of a longer text)
// answers 01004 where it reaches the application: on the fetch of its row
// when bound, on SQLGetData, whatever the block size; the Unicode driver
// takes the text whole.
TEST_P(DmLob, ValuesCutOnTheirWayAreReported) {
  Connect();
  Exec("create table lcut (v varchar2(4000 char))");
  const std::string over = std::string(3998, 'a') + "\xC3\xA9\xC3\xA9";
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLLEN len = static_cast<SQLLEN>(over.size());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4000, 0, const_cast<char *>(over.data()),
                             len, &len),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt, Text("insert into lcut values (?)"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(), "22001");
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  std::string fits;
  for (int i = 0; i < 2000; ++i) fits += "\xC3\xA9";
  Put("insert into lcut values (?)", fits, false);
  Exec("drop table lcut");

  // 4000 characters of 2 bytes but the first.
  const char *query = "select rpad('x', 4000, '\xC3\xA9') from dual";
  const SQLLEN whole = 1 + 2 * 3999;
  std::vector<char> buf(3 * whole);
  for (const char *fbs : {"", ";FBS=1"}) {
    SCOPED_TRACE(fbs);
    Connect(fbs);
    for (bool bound : {true, false}) {
      SCOPED_TRACE(bound ? "bound" : "SQLGetData");
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLLEN ind = 0;
      if (bound) {
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind), SQL_SUCCESS);
      }
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(query), SQL_NTS))) << Diag();
      SQLRETURN rc = SQLFetch(stmt);
      if (!bound) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
        rc = SQLGetData(stmt, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
      }
      if (Unicode()) {
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(ind, whole);
      } else {
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(State(), "01004");
        EXPECT_GT(ind, 0);
        EXPECT_LE(ind, 4000);
      }
      SQLFreeStmt(stmt, SQL_UNBIND);
    }
  }
}

// One statement read again and again over values of changing size: each
// execution's LOB locators and value storage are those of the last, so a
// NULL, an empty LOB, a value shorter or longer than the one before must
// each come back exactly as stored, never with a byte of an earlier value
// in it. Closed and re-executed, re-prepared, and fetched row after row.
TEST_P(DmLob, ValuesReadAgainComeBackAsStoredWhateverCameBefore) {
  constexpr size_t kMiB = 1u << 20;
  // id: size (npos: NULL). Larger and smaller than the value before, within
  // and beyond twice its size, and an empty LOB.
  const size_t kNull = std::string::npos;
  const size_t kSizes[] = {3 * kMiB, kNull, 2 * kMiB, kMiB + 1, 0, 5 * kMiB, 7, 3 * kMiB - 5};
  const int kOrder[] = {1, 2, 3, 1, 4, 5, 6, 7, 2, 8, 1};
  Connect();
  Exec("delete from lt");
  std::vector<std::string> text(std::size(kSizes)), bytes(std::size(kSizes));
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    const std::string id = std::to_string(i + 1);
    Exec("insert into lt (id) values (" + id + ")");
    if (kSizes[i] == kNull) continue;
    text[i] = Mixed(kSizes[i]);
    bytes[i] = Bytes(kSizes[i]);
    // The pattern moves with the row: equal sizes never hold equal values.
    if (!bytes[i].empty()) bytes[i][0] = static_cast<char>(i + 1);
    if (kSizes[i] == 0) {
      Exec("update lt set c = empty_clob(), b = empty_blob() where id = " + id);
      continue;
    }
    Put("update lt set c = ? where id = " + id, text[i], false);
    Put("update lt set b = ? where id = " + id, bytes[i], true);
  }
  auto check = [&](int id, SQLUSMALLINT col, bool binary) {
    const size_t i = static_cast<size_t>(id - 1);
    SCOPED_TRACE("id " + std::to_string(id) + (binary ? " blob" : " clob"));
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : Unicode() ? SQL_C_WCHAR : SQL_C_CHAR;
    bool isNull = false;
    const std::string got = ReadPieces(col, cType, (1 << 20) + 1, binary || Unicode(), &isNull);
    ASSERT_EQ(isNull, kSizes[i] == kNull);
    if (binary) {
      ASSERT_TRUE(got == bytes[i]) << got.size() << " bytes for " << bytes[i].size();
    } else if (cType == SQL_C_WCHAR) {
      const std::u16string w = Utf16(text[i]);
      ASSERT_TRUE(got == std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2)) << got.size();
    } else {
      ASSERT_TRUE(got == text[i]) << got.size() << " bytes for " << text[i].size();
    }
  };
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    SCOPED_TRACE(dlf);
    Connect(dlf);
    // Executed afresh for each value, closed in between, alternating columns.
    for (int id : kOrder) {
      for (bool binary : {true, false}) {
        const std::string q = std::string("select ") + (binary ? "b" : "c") + " from lt where id = " + std::to_string(id);
        Exec(q);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
        check(id, 1, binary);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      }
    }
    // A query without LOBs in between, then both columns row after row of
    // one result.
    Exec("select id from lt");
    Exec("select id, b, c from lt order by id");
    for (size_t i = 0; i < std::size(kSizes); ++i) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
      check(static_cast<int>(i + 1), 2, true);
      check(static_cast<int>(i + 1), 3, false);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  }
}

// Every SQLGetData call hands out part of the rest however small the
// buffer: a character that does not fit whole goes out in parts (bytes of
// UTF-8, the halves of a surrogate pair), and a buffer with room for nothing
// but the terminator is refused on the next call instead of answering 01004
// for ever. Values held whole in their cell (VARCHAR2) report the exact
// length still to come at every call.
TEST_P(DmLob, EveryPieceProgressesWhateverTheBuffer) {
  Connect();
  // 2-, 3- and 4-byte characters next to each other and at both ends.
  const std::string shortText = "\xF0\x9F\x98\x80" "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "bc\xE4\xB8\xAD\xC3\xA9";
  const std::string clobText = Mixed(20000) + "\xF0\x9F\x98\x80";
  const std::string cellText = Mixed(3990);
  Exec("delete from lt");
  Exec("delete from lv");
  Exec("insert into lt (id) values (1)");
  Exec("insert into lt (id) values (2)");
  Put("update lt set c = ? where id = 1", shortText, false);
  Put("update lt set c = ? where id = 2", clobText, false);
  Put("insert into lv values (1, ?)", shortText, false);
  Put("insert into lv values (2, ?)", cellText, false);

  struct Case {
    const char *query;
    const std::string *value;
    bool wholeCell;
  };
  const Case cases[] = {{"select c from lt where id = 1", &shortText, false},
                        {"select v from lv where id = 1", &shortText, true},
                        {"select c from lt where id = 2", &clobText, false},
                        {"select v from lv where id = 2", &cellText, true}};
  for (const Case &c : cases) {
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      const bool wide = cType == SQL_C_WCHAR;
      const size_t term = wide ? 2 : 1;
      std::string expected = *c.value;
      if (wide) {
        std::u16string w = Utf16(expected);
        expected.assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
      }
      std::vector<SQLLEN> buffers;
      if (c.value->size() < 100) {
        for (SQLLEN b = 1; b <= 9; ++b) buffers.push_back(b);
      } else {
        buffers = {8191, 8192, 8193, 8194, 8195, 8196};
      }
      for (SQLLEN bufBytes : buffers) {
        SCOPED_TRACE(std::string(c.query) + (wide ? " as SQL_C_WCHAR" : " as SQL_C_CHAR") + " into " +
                     std::to_string(bufBytes) + " bytes");
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(c.query), SQL_NTS))) << Diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
        std::vector<char> buf(static_cast<size_t>(bufBytes));
        const size_t room = static_cast<size_t>(bufBytes) - std::min(term, static_cast<size_t>(bufBytes));
        // Room for no unit of text: the first call tells the length, the
        // next one is refused.
        if (room < term) {
          SQLLEN ind = 0;
          ASSERT_EQ(SQLGetData(stmt, 1, cType, buf.data(), bufBytes, &ind), SQL_SUCCESS_WITH_INFO);
          EXPECT_EQ(State(), "01004");
          EXPECT_TRUE(ind == SQL_NO_TOTAL || ind == static_cast<SQLLEN>(expected.size())) << ind;
          EXPECT_EQ(SQLGetData(stmt, 1, cType, buf.data(), bufBytes, &ind), SQL_ERROR);
          EXPECT_EQ(State(), "HY090");
          continue;
        }
        std::string joined;
        for (int call = 0;; ++call) {
          SQLLEN ind = 0;
          const SQLRETURN rc = SQLGetData(stmt, 1, cType, buf.data(), bufBytes, &ind);
          if (rc == SQL_NO_DATA) break;
          ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
          const size_t rest = expected.size() - joined.size();
          if (c.wholeCell || (wide == Unicode())) {
            EXPECT_EQ(ind, static_cast<SQLLEN>(rest)) << "call " << call;
          } else {
            EXPECT_TRUE(ind == SQL_NO_TOTAL || ind == static_cast<SQLLEN>(rest)) << ind << " call " << call;
          }
          // A cut fills the buffer but for its terminator.
          const size_t got = rc == SQL_SUCCESS ? static_cast<size_t>(ind) : room & ~size_t{wide ? 1u : 0u};
          ASSERT_GT(got, 0u) << "call " << call << " handed out nothing";
          ASSERT_LE(got, room);
          joined.append(buf.data(), got);
          ASSERT_LE(joined.size(), expected.size());
          if (rc == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(stmt, 1, cType, buf.data(), bufBytes, &ind), SQL_NO_DATA);
            break;
          }
        }
        EXPECT_EQ(joined, expected);
      }
    }
  }
}

// Characters of four bytes (a surrogate pair each in UTF-16) across the
// end of every 4 KiB piece, at each offset, read held with the row and on
// demand, narrow and wide: each call but the last answers 01004 and tells
// the length still to come in the buffer's encoding (exactly, where the
// value's length is known, else SQL_NO_TOTAL), the last one the exact rest;
// SQL_NO_DATA follows and the pieces join to the value.
TEST_P(DmLob, PairsAcrossPieceEndsKeepTheLengthStillToCome) {
  constexpr size_t kSize = 3 * 4096 + 123;
  std::vector<std::string> values;
  for (size_t shift = 0; shift < 4; ++shift) {
    std::string v(shift, 'a');
    while (v.size() + 4 <= kSize) v += "\xF0\x9F\x98\x80";
    values.push_back(v);
  }
  // Two- and three-byte characters among the pairs.
  std::string mixed;
  while (mixed.size() + 9 <= kSize) mixed += "\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9";
  values.push_back(mixed);
  Connect();
  Exec("delete from lt");
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    Exec("insert into lt (id) values (" + id + ")");
    Put("update lt set c = ? where id = " + id, values[i], false);
  }
  struct Case {
    const char *dlf;
    SQLSMALLINT cType;
    SQLLEN bufBytes;
  };
  std::vector<Case> cases;
  for (const char *dlf : {";DLF=NO", ";DLF=YES"})
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR})
      for (SQLLEN bufBytes : {4096, 4097, 4098, 4099}) cases.push_back({dlf, cType, bufBytes});
  for (const Case &c : cases) {
    Connect(c.dlf);
    const bool wide = c.cType == SQL_C_WCHAR;
    // Held with its row, a value tells its length in either encoding; read
    // on demand, only as UTF-16 from the Unicode driver (a CLOB's length
    // counts UTF-16 units, not the bytes of its UTF-8).
    const bool exact = std::string(c.dlf) == ";DLF=NO" || (wide && Unicode());
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(std::string(c.dlf) + (wide ? " SQL_C_WCHAR" : " SQL_C_CHAR") + " into " +
                   std::to_string(c.bufBytes) + " bytes, value " + std::to_string(i + 1));
      std::string expected = values[i];
      if (wide) {
        const std::u16string w = Utf16(expected);
        expected.assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
      }
      Exec("select c from lt where id = " + std::to_string(i + 1));
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      std::vector<char> buf(static_cast<size_t>(c.bufBytes));
      const size_t room = static_cast<size_t>(c.bufBytes) - (wide ? 2 : 1);
      std::string joined;
      for (int call = 0;; ++call) {
        ASSERT_LT(call, 16) << "runaway read";
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, 1, c.cType, buf.data(), c.bufBytes, &ind);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
        const auto rest = static_cast<SQLLEN>(expected.size() - joined.size());
        if (exact || rc == SQL_SUCCESS) {
          ASSERT_EQ(ind, rest) << "call " << call;
        } else {
          ASSERT_TRUE(ind == SQL_NO_TOTAL || ind == rest) << ind << " call " << call;
        }
        if (rc == SQL_SUCCESS) {
          joined.append(buf.data(), static_cast<size_t>(ind));
          break;
        }
        EXPECT_EQ(State(), "01004");
        // The buffer is full but for its terminator: a pair or a UTF-8
        // sequence at its end goes out in parts.
        const size_t got = room & ~size_t{wide ? 1u : 0u};
        EXPECT_EQ(wide ? buf[got] | buf[got + 1] : buf[got], 0) << "call " << call;
        joined.append(buf.data(), got);
        ASSERT_EQ(joined, expected.substr(0, joined.size())) << "call " << call;
      }
      EXPECT_EQ(joined, expected);
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, c.cType, buf.data(), c.bufBytes, &ind), SQL_NO_DATA);
    }
  }
}

// Reads one value back whole (the buffer holds it all).
std::string ReadBack(DmLob &t, const std::string &sql, SQLSMALLINT cType, bool *isNull) {
  SQLFreeStmt(t.stmt, SQL_CLOSE);
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(t.stmt, Text(sql.c_str()), SQL_NTS))) << sql << ": " << t.Diag();
  EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(t.stmt))) << t.Diag();
  std::string got = t.ReadPieces(1, cType, (2 << 20) + 2, true, isNull);
  SQLFreeStmt(t.stmt, SQL_CLOSE);
  return got;
}

// SQL_ATTR_MAX_LENGTH cuts long values: at most that many bytes of a CLOB,
// BLOB or LONG come back, twice as many as wide text in the Unicode driver,
// with the deferred read and without. A limit below the smallest the
// driver keeps (100) is raised with 01S02.
TEST_P(DmLob, MaxLengthCutsLongValues) {
  const std::string text(20000, 'q'), bytes = Bytes(20000);
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    Exec("delete from lt");
    Exec("delete from ll");
    Exec("insert into lt (id) values (1)");
    Put("update lt set c = ? where id = 1", text, false);
    Put("update lt set nc = ? where id = 1", text, false);
    Put("update lt set b = ? where id = 1", bytes, true);
    Put("insert into ll values (1, ?)", text, false);
    struct Case {
      const char *query;
      SQLSMALLINT cType;
      size_t perUnit;  // bytes an ASCII character of the limit comes to
    } cases[] = {{"select c from lt", SQL_C_CHAR, 1},
                 {"select nc from lt", SQL_C_CHAR, 1},
                 {"select c from lt", SQL_C_WCHAR, 2},
                 {"select b from lt", SQL_C_BINARY, 1},
                 {"select l from ll", SQL_C_CHAR, 1}};
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(dlf) + " " + c.query + " C type " + std::to_string(c.cType));
      SQLHSTMT st = SQL_NULL_HSTMT;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
      EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_LENGTH, P(100), 0), SQL_SUCCESS_WITH_INFO);
      SQLULEN limit = 0;
      ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_MAX_LENGTH, &limit, 0, nullptr), SQL_SUCCESS);
      EXPECT_GE(limit, 100u);
      EXPECT_LT(limit, text.size());
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Text(c.query), SQL_NTS)));
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
      std::vector<char> buf(4 * text.size());
      SQLLEN ind = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 1, c.cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind)));
      EXPECT_GT(ind, 0);
      EXPECT_LE(ind, static_cast<SQLLEN>(limit * c.perUnit));
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
  }
}

// A CLOB read with its row (DLF off) whose text takes more bytes a character
// further on than at its start, past the first chunks read: its cell grows
// and holds it whole; cut by SQL_ATTR_MAX_LENGTH, multi-byte text ends
// before a character that does not fit.
TEST_P(DmLob, RowLobCellsHoldTextDenserThanItsStart) {
  Connect(";DLF=NO");
  std::string dense;
  while (dense.size() < 200000) dense += "\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9";
  const std::string value = std::string(70000, 'x') + dense;
  Exec("delete from lt");
  Exec("insert into lt (id) values (1)");
  Put("update lt set c = ? where id = 1", value, false);
  Put("update lt set nc = ? where id = 1", dense, false);
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE("C type " + std::to_string(cType));
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("select c, nc from lt"), SQL_NTS))) << Diag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
    const bool exact = Unicode() && cType == SQL_C_WCHAR;
    for (SQLUSMALLINT col : {1, 2}) {
      const std::string &want = col == 1 ? value : dense;
      const std::string got = ReadPieces(col, cType, (1 << 20) + 1, exact);
      if (cType == SQL_C_WCHAR) {
        const std::u16string w = Utf16(want);
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2) == got) << col;
      } else {
        EXPECT_TRUE(want == got) << col << ": " << got.size() << " bytes of " << want.size();
      }
    }
  }
  SQLHSTMT st = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
  SQLSetStmtAttr(st, SQL_ATTR_MAX_LENGTH, P(100), 0);
  SQLULEN limit = 0;
  ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_MAX_LENGTH, &limit, 0, nullptr), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Text("select nc from lt"), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
  std::vector<char> buf(8 * limit + 16);
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(st, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind), SQL_SUCCESS)
      << harness::DmDiagText(SQL_HANDLE_STMT, st);
  ASSERT_GT(ind, 0);
  const std::string got(buf.data(), static_cast<size_t>(ind));
  EXPECT_EQ(dense.substr(0, got.size()), got);
  // Whole characters, as many as the limit takes: bytes of narrow text,
  // UTF-16 units of wide text.
  EXPECT_NE(static_cast<unsigned char>(dense[got.size()]) & 0xC0, 0x80);
  const size_t counted = Unicode() ? Utf16(got).size() : got.size();
  EXPECT_LE(counted, limit);
  EXPECT_GT(counted + 4, limit);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// EMPTY_STRING_ISNT_NULL=YES: an empty string parameter, bound or sent in
// pieces, is stored as one blank; a CLOB of one blank reads as an empty
// string, read on demand or with its row.
TEST_P(DmLob, EmptyStringIsntNullForLobs) {
  Connect(";EMPTY_STRING_ISNT_NULL=YES");
  Exec("delete from lt");
  for (int id = 1; id <= 3; ++id) Exec("insert into lt (id) values (" + std::to_string(id) + ")");
  Put("update lt set c = ? where id = 1", "", false);
  {
    // A large buffer whose text ends at its first byte is empty text too:
    // its blank is the driver's to write, never into the application's
    // buffer (read-only here).
    GuardedBuffer big(100000);
    big.Set(std::string(100000, '\0').data());
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLLEN len = 100000;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, big.data(), len, &len),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("update lt set c = ? where id = 3"), SQL_NTS))) << Diag();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
  // In pieces: one empty piece (the Driver Manager asks for one at least).
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 10, 0, P(1), 0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, Text("update lt set c = ? where id = 2"), SQL_NTS), SQL_NEED_DATA) << Diag();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
  ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(""), 0), SQL_SUCCESS) << Diag();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << Diag();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  for (const char *dlf : {";DLF=YES", ";DLF=NO"}) {
    Connect(std::string(";EMPTY_STRING_ISNT_NULL=YES") + dlf);
    for (int id = 1; id <= 3; ++id) {
      bool isNull = true;
      EXPECT_EQ("", ReadBack(*this, "select c from lt where id = " + std::to_string(id), SQL_C_CHAR, &isNull));
      EXPECT_FALSE(isNull) << dlf << " " << id;
    }
  }
  // Without the option the stored value shows: one blank.
  Connect();
  for (int id = 1; id <= 3; ++id) {
    bool isNull = true;
    EXPECT_EQ(" ", ReadBack(*this, "select c from lt where id = " + std::to_string(id), SQL_C_CHAR, &isNull)) << id;
    EXPECT_FALSE(isNull);
  }
}

// Oracle keeps an empty string as NULL, in a CLOB or NCLOB column as in a
// VARCHAR2 one, and a value of no bytes in a BLOB as in a RAW: bound
// narrow or wide, with its length or SQL_NTS, or sent in one empty piece,
// by INSERT and UPDATE. A LOB made empty by EMPTY_CLOB() or EMPTY_BLOB()
// stays an empty LOB.
TEST_P(DmLob, AnEmptyValueIntoALobIsNull) {
  Connect();
  enum Send { kLength, kNts, kWide, kPieces };
  const struct {
    const char *column;
    bool update;
    Send send;
  } cases[] = {{"c", false, kLength}, {"c", false, kNts},  {"c", false, kWide}, {"c", false, kPieces},
               {"c", true, kLength},  {"c", true, kPieces}, {"nc", false, kLength}, {"nc", false, kWide},
               {"nc", true, kNts},    {"nc", true, kPieces}, {"b", false, kLength}, {"b", false, kPieces},
               {"b", true, kLength},  {"b", true, kPieces}};
  auto count = [this](const std::string &sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLINTEGER n = -1;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS))) << sql << ": " << Diag();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, nullptr))) << Diag();
    SQLFreeStmt(stmt, SQL_CLOSE);
    return n;
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.column) + (k.update ? " update" : " insert") + " send " + std::to_string(k.send));
    Exec("delete from lt");
    std::string sql;
    const bool binary = std::string(k.column) == "b";
    if (k.update) {
      Exec(std::string("insert into lt (id, ") + k.column + ") values (1, " +
           (binary ? "hextoraw('0BEF')" : "'before'") + ")");
      sql = std::string("update lt set ") + k.column + " = ? where id = 1";
    } else {
      sql = std::string("insert into lt (id, ") + k.column + ") values (1, ?)";
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    char empty[2] = {0, 0};
    SQLLEN len = k.send == kNts ? SQL_NTS : k.send == kPieces ? SQL_LEN_DATA_AT_EXEC(0) : 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT,
                               binary ? SQL_C_BINARY : k.send == kWide ? SQL_C_WCHAR : SQL_C_CHAR,
                               binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, 10, 0, k.send == kPieces ? P(1) : empty, 2,
                               &len),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
    if (k.send == kPieces) {
      ASSERT_EQ(rc, SQL_NEED_DATA) << Diag();
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
      ASSERT_EQ(SQLPutData(stmt, empty, 0), SQL_SUCCESS) << Diag();
      rc = SQLParamData(stmt, &token);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << Diag();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(count(std::string("select count(*) from lt where id = 1 and ") + k.column + " is null"), 1);
  }
  // EMPTY_CLOB() and EMPTY_BLOB() make an empty LOB, no NULL.
  Exec("delete from lt");
  Exec("insert into lt (id, c, nc, b) values (1, empty_clob(), empty_clob(), empty_blob())");
  Exec("update lt set nc = empty_clob(), b = empty_blob() where id = 1");
  for (const char *column : {"c", "nc", "b"}) {
    EXPECT_EQ(count(std::string("select count(*) from lt where id = 1 and ") + column + " is null"), 0) << column;
    bool isNull = true;
    EXPECT_EQ("", ReadBack(*this, std::string("select ") + column + " from lt where id = 1",
                           std::string(column) == "b" ? SQL_C_BINARY : SQL_C_CHAR, &isNull));
    EXPECT_FALSE(isNull) << column;
  }
}

// Bound CLOB (100-byte buffer) and BLOB (64-byte buffer) columns, row- and
// column-wise, rowsets of 1, 10 and 100, with the deferred read and without:
// every SQLFetchScroll before the end fills the rowset, and each cell holds
// the first part of its value with its length (or SQL_NO_TOTAL).
TEST_P(DmLob, BoundLobColumnsFillEveryRowset) {
  constexpr int kRows = 123;
  auto textOf = [](int id) { return "row " + std::to_string(id) + " " + std::string(140, static_cast<char>('a' + id % 26)); };
  auto bytesOf = [](int id) {
    std::string b = Bytes(80);
    b[0] = static_cast<char>(id);
    return b;
  };
  Connect();
  Exec("delete from lt");
  for (int id = 1; id <= kRows; ++id) {
    Exec("insert into lt (id) values (" + std::to_string(id) + ")");
    Put("update lt set c = ? where id = " + std::to_string(id), textOf(id), false);
    Put("update lt set b = ? where id = " + std::to_string(id), bytesOf(id), true);
  }
  struct RowWise {
    SQLINTEGER id;
    SQLLEN idInd;
    char c[100];
    SQLLEN cInd;
    unsigned char b[64];
    SQLLEN bInd;
  };
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    for (SQLULEN rowset : {1u, 10u, 100u}) {
      for (bool rowWise : {false, true}) {
        SCOPED_TRACE(std::string(dlf) + " rowset " + std::to_string(rowset) + (rowWise ? " row-wise" : " column-wise"));
        std::vector<RowWise> rows(rowset);
        std::vector<SQLINTEGER> ids(rowset);
        std::vector<SQLLEN> idInd(rowset), cInd(rowset), bInd(rowset);
        std::vector<char> cs(rowset * 100);
        std::vector<unsigned char> bs(rowset * 64);
        SQLULEN fetched = 0;
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(rowset)), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                 P(rowWise ? static_cast<intptr_t>(sizeof(RowWise)) : SQL_BIND_BY_COLUMN), 0),
                  SQL_SUCCESS);
        if (rowWise) {
          ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].c, 100, &rows[0].cInd), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_BINARY, rows[0].b, 64, &rows[0].bInd), SQL_SUCCESS);
        } else {
          ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids.data(), 0, idInd.data()), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, cs.data(), 100, cInd.data()), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_BINARY, bs.data(), 64, bInd.data()), SQL_SUCCESS);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("select id, c, b from lt order by id"), SQL_NTS))) << Diag();
        int seen = 0;
        for (;;) {
          const SQLRETURN rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
          if (rc == SQL_NO_DATA) break;
          ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
          ASSERT_EQ(fetched, std::min<SQLULEN>(rowset, static_cast<SQLULEN>(kRows - seen)));
          for (SQLULEN r = 0; r < fetched; ++r) {
            const int id = ++seen;
            const SQLINTEGER gotId = rowWise ? rows[r].id : ids[r];
            const char *c = rowWise ? rows[r].c : &cs[r * 100];
            const unsigned char *b = rowWise ? rows[r].b : &bs[r * 64];
            const SQLLEN ci = rowWise ? rows[r].cInd : cInd[r], bi = rowWise ? rows[r].bInd : bInd[r];
            ASSERT_EQ(gotId, id);
            EXPECT_EQ(std::string(c), textOf(id).substr(0, 99)) << id;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 64), bytesOf(id).substr(0, 64)) << id;
            EXPECT_TRUE(ci == SQL_NO_TOTAL || ci == static_cast<SQLLEN>(textOf(id).size())) << ci;
            EXPECT_TRUE(bi == SQL_NO_TOTAL || bi == 80) << bi;
          }
        }
        EXPECT_EQ(seen, kRows);
      }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
}

TEST_P(DmLob, ParametersWriteLobsExactly) {
  const std::string text = Mixed(65537), bytes = Bytes(65537);
  for (bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
    Connect();
    if (!autocommit) {
      ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, P(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    }
    Exec("delete from lt");
    // A literal with a colon and digits stays as it is; the LOB markers
    // are written through locators, the others bound as usual, each in its
    // own place (an id other than the flag's "1" shows a shifted bind).
    SQLLEN idLen = 0, cLen = static_cast<SQLLEN>(text.size()), bLen = static_cast<SQLLEN>(bytes.size());
    SQLINTEGER id = 7;
    std::u16string wide = Utf16(text);
    SQLLEN wLen = static_cast<SQLLEN>(wide.size() * 2);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0,
                               const_cast<char *>(text.data()), cLen, &cLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0,
                               const_cast<char *>(bytes.data()), bLen, &bLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, wide.size(), 0, wide.data(),
                               wLen, &wLen), SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(stmt, Text("insert into lt (c, id, b, nc) values (?, ?, ?, ?)"), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (!autocommit) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    Exec("insert into lt (id, nc) values (2, '10:30')");
    bool isNull = true;
    EXPECT_EQ(text, ReadBack(*this, "select c from lt where id = 7", SQL_C_CHAR, &isNull));
    EXPECT_EQ(bytes, ReadBack(*this, "select b from lt where id = 7", SQL_C_BINARY, &isNull));
    EXPECT_EQ(text, ReadBack(*this, "select nc from lt where id = 7", SQL_C_CHAR, &isNull));
    EXPECT_EQ("10:30", ReadBack(*this, "select nc from lt where id = 2", SQL_C_CHAR, &isNull));

    // An UPDATE of three rows writes the value into all three.
    Exec("delete from lt");
    for (int i = 1; i <= 3; ++i) Exec("insert into lt (id, c) values (" + std::to_string(i) + ", 'old')");
    Put("update lt set c = ? where id <= 3", text, false);
    if (!autocommit) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(text, ReadBack(*this, "select c from lt where id = " + std::to_string(i), SQL_C_CHAR, &isNull)) << i;
  }
}

// Values large enough to go into their row a piece at a time come back
// exactly by every road: bound whole or sent at execution in pieces that
// split characters and surrogate pairs, narrow, wide and binary, into a
// CLOB, an NCLOB and a BLOB; and again when the prepared statement runs a
// second time (the driver's copy of a value sent at execution is the one
// the first run took over).
TEST_P(DmLob, LargeWritesComeBackExactByEveryRoad) {
  const std::string text = Mixed(600001), bytes = Bytes(600001);
  const std::u16string wide = Utf16(text);
  struct Case {
    const char *column;
    SQLSMALLINT cType;
    bool atExec;
  };
  const Case cases[] = {{"c", SQL_C_CHAR, false},  {"c", SQL_C_CHAR, true},    {"c", SQL_C_WCHAR, false},
                        {"c", SQL_C_WCHAR, true},  {"nc", SQL_C_WCHAR, false}, {"nc", SQL_C_WCHAR, true},
                        {"b", SQL_C_BINARY, false}, {"b", SQL_C_BINARY, true}};
  Connect();
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.column) + " C type " + std::to_string(k.cType) + (k.atExec ? " at execution" : " bound"));
    const void *value = k.cType == SQL_C_WCHAR ? static_cast<const void *>(wide.data())
                        : k.cType == SQL_C_BINARY ? bytes.data()
                                                  : text.data();
    const size_t size = k.cType == SQL_C_WCHAR ? wide.size() * 2 : k.cType == SQL_C_BINARY ? bytes.size() : text.size();
    const SQLSMALLINT sqlType = k.cType == SQL_C_BINARY ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLLEN len = k.atExec ? SQL_LEN_DATA_AT_EXEC(0) : static_cast<SQLLEN>(size);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, k.cType, sqlType, size, 0,
                               k.atExec ? P(1) : const_cast<void *>(value), static_cast<SQLLEN>(size), &len),
              SQL_SUCCESS);
    const std::string sql = std::string("update lt set ") + k.column + " = ? where id = 1";
    ASSERT_EQ(SQLPrepare(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << Diag();
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      Aside([&] {
        Exec("delete from lt");
        Exec("insert into lt (id) values (1)");
      });
      SQLRETURN rc = SQLExecute(stmt);
      if (k.atExec) {
        ASSERT_EQ(rc, SQL_NEED_DATA) << Diag();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
        // Pieces of 65,538 bytes: whole UTF-16 units, split characters.
        for (size_t at = 0; at < size; at += 65538) {
          const size_t n = std::min<size_t>(65538, size - at);
          ASSERT_EQ(SQLPutData(stmt, static_cast<char *>(const_cast<void *>(value)) + at, static_cast<SQLLEN>(n)),
                    SQL_SUCCESS)
              << Diag();
        }
        rc = SQLParamData(stmt, &token);
      }
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
      SQLFreeStmt(stmt, SQL_CLOSE);
      bool isNull = true;
      std::string back;
      Aside([&] {
        back = ReadBack(*this, std::string("select ") + k.column + " from lt where id = 1",
                        k.cType == SQL_C_BINARY ? SQL_C_BINARY : SQL_C_CHAR, &isNull);
      });
      EXPECT_FALSE(isNull);
      EXPECT_TRUE(back == (k.cType == SQL_C_BINARY ? bytes : text)) << back.size() << " bytes back";
    }
  }
}

// A large value bound whole is read where the application keeps it, while
// its execution runs and never after, and never written (GuardedBuffer).
// Changed between executions of one prepared statement, each execution
// inserts what the buffer holds then; an execution that fails partway (the
// statement, or the LOB write after it) inserts nothing and leaves the
// statement to run again; SQLExecDirect reads the same binding alike.
TEST_P(DmLob, LargeValuesBoundWholeAreReadOnlyWhileTheirExecutionRuns) {
  struct Case {
    const char *table, *column;
    SQLSMALLINT cType;
    int failing;  // the stand-in's call that fails the middle execution
  };
  const Case cases[] = {
      {"lt", "c", SQL_C_CHAR, OCILITE_T_EXECUTE},     {"lt", "c", SQL_C_CHAR, OCILITE_T_LOB_WRITE},
      {"lt", "c", SQL_C_WCHAR, OCILITE_T_LOB_WRITE},  {"lt", "nc", SQL_C_WCHAR, OCILITE_T_EXECUTE},
      {"lt", "b", SQL_C_BINARY, OCILITE_T_LOB_WRITE}, {"lt", "b", SQL_C_BINARY, OCILITE_T_EXECUTE},
      {"ll", "l", SQL_C_CHAR, OCILITE_T_EXECUTE},     {"ll", "l", SQL_C_WCHAR, OCILITE_T_EXECUTE},
      {"lr", "r", SQL_C_BINARY, OCILITE_T_EXECUTE},   {"lt", "nc", SQL_C_CHAR, OCILITE_T_LOB_WRITE},
  };
  // Three contents of one length: the first character or byte differs.
  const std::string text = Mixed(300001), bytes = Bytes(300001);
  Connect();
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.table) + "." + k.column + " C type " + std::to_string(k.cType) + ", failing call " +
                 std::to_string(k.failing));
    const bool binary = k.cType == SQL_C_BINARY;
    std::string stored[3];  // what each id's row holds, as read back
    std::string sent[3];    // the application's bytes
    for (int i = 0; i < 3; ++i) {
      stored[i] = binary ? bytes : text;
      stored[i][0] = static_cast<char>("ABC"[i]);
      if (k.cType == SQL_C_WCHAR) {
        const std::u16string w = Utf16(stored[i]);
        sent[i].assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
      } else {
        sent[i] = stored[i];
      }
    }
    GuardedBuffer buf(sent[0].size());
    Aside([&] { Exec(std::string("delete from ") + k.table); });
    const std::string sql = std::string("insert into ") + k.table + " (id, " + k.column + ") values (?, ?)";
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLPrepare(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << Diag();
    SQLINTEGER id = 0;
    SQLLEN len = static_cast<SQLLEN>(sent[0].size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, k.cType, binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR,
                               sent[0].size(), 0, buf.data(), len, &len),
              SQL_SUCCESS);
    struct Run {
      int value;  // index of the contents, and id - 1
      bool direct, fails;
    };
    for (const Run &r : {Run{0, false, false}, Run{1, false, true}, Run{1, false, false}, Run{2, true, false}}) {
      SCOPED_TRACE("contents " + std::to_string(r.value) + (r.direct ? " direct" : "") + (r.fails ? " failing" : ""));
      buf.Set(sent[r.value].data());
      id = r.value + 1;
      if (r.fails) ocilite_test_fault(k.failing, 1, 1, 600, 0, nullptr);
      const SQLRETURN rc = r.direct ? SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS) : SQLExecute(stmt);
      ocilite_test_reset();
      buf.Seal();
      if (r.fails) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_NE(Diag().find("ORA-00600"), std::string::npos) << Diag();
      } else {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
        SQLLEN count = 0;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    Aside([&] {
      for (int i = 0; i < 3; ++i) {
        bool isNull = true;
        const std::string back = ReadBack(*this, std::string("select ") + k.column + " from " + k.table +
                                                     " where id = " + std::to_string(i + 1),
                                          binary ? SQL_C_BINARY : SQL_C_CHAR, &isNull);
        EXPECT_FALSE(isNull) << i;
        EXPECT_TRUE(back == stored[i]) << "id " << i + 1 << ": " << back.size() << " bytes back";
      }
      Exec(std::string("select count(*) from ") + k.table);
      SQLINTEGER n = -1;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, nullptr)));
      EXPECT_EQ(n, 3);
      SQLFreeStmt(stmt, SQL_CLOSE);
    });
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
}

// A large value bound whole beside one sent at execution is read by the
// call that starts the dialogue: the application's buffer is out of reach
// from then on (the dialogue's later calls, and the execution they end,
// never read it).
TEST_P(DmLob, LargeValueBoundBesideOneAtExecutionIsReadWhenTheDialogueStarts) {
  const std::string text = Mixed(300001);
  GuardedBuffer buf(text.size());
  Connect();
  Exec("delete from lt");
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLINTEGER id = 4;
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0), len = static_cast<SQLLEN>(text.size());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, P(1), 0, &atExec), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0, buf.data(), len,
                             &len),
            SQL_SUCCESS);
  buf.Set(text.data());
  ASSERT_EQ(SQLExecDirect(stmt, Text("insert into lt (id, c) values (?, ?)"), SQL_NTS), SQL_NEED_DATA) << Diag();
  buf.Seal();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
  ASSERT_EQ(SQLPutData(stmt, &id, 0), SQL_SUCCESS) << Diag();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << Diag();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  bool isNull = true;
  EXPECT_TRUE(text == ReadBack(*this, "select c from lt where id = 4", SQL_C_CHAR, &isNull));
  EXPECT_FALSE(isNull);
}

// A large value bound whole is read within its execution however the
// application lays it out: measured by its terminator (the last byte of the
// buffer), reached through a bind offset, sent to a query whose rows are
// fetched after the buffer is out of reach (forward only, or scrolled by a
// static, keyset-driven or dynamic cursor whose own queries send the value
// again), or refused by a column too narrow for it. The buffer is never
// written nor read past its end.
TEST_P(DmLob, LargeValuesBoundWholeAreReadWithinTheirExecutionByEveryLayout) {
  enum Road { kTerminated, kOffset, kQuery, kTooLong, kStatic, kKeyset, kDynamic };
  struct Case {
    Road road;
    SQLSMALLINT cType;
  };
  const Case cases[] = {{kTerminated, SQL_C_CHAR}, {kTerminated, SQL_C_WCHAR}, {kOffset, SQL_C_CHAR},
                        {kOffset, SQL_C_BINARY},   {kQuery, SQL_C_CHAR},       {kTooLong, SQL_C_CHAR},
                        {kTooLong, SQL_C_WCHAR},   {kStatic, SQL_C_CHAR},      {kKeyset, SQL_C_CHAR},
                        {kKeyset, SQL_C_WCHAR},    {kDynamic, SQL_C_CHAR}};
  const std::string text(100001, 'q');
  Connect();
  for (const Case &k : cases) {
    SCOPED_TRACE("road " + std::to_string(k.road) + ", C type " + std::to_string(k.cType));
    const bool wide = k.cType == SQL_C_WCHAR, binary = k.cType == SQL_C_BINARY;
    std::string sent;
    if (wide) {
      const std::u16string w = Utf16(text);
      sent.assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
    } else {
      sent = text;
    }
    if (k.road == kTerminated) sent.append(wide ? 2 : 1, '\0');
    GuardedBuffer buf(sent.size());
    buf.Set(sent.data());
    const bool scrolls = k.road == kStatic || k.road == kKeyset || k.road == kDynamic;
    Aside([&] {
      Exec("delete from lt");
      if (scrolls)
        for (int id = 1; id <= 5; ++id) Exec("insert into lt (id, c) values (" + std::to_string(id) + ", 'x')");
    });
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (scrolls) {
      const SQLULEN type = k.road == kStatic   ? SQL_CURSOR_STATIC
                           : k.road == kKeyset ? SQL_CURSOR_KEYSET_DRIVEN
                                               : SQL_CURSOR_DYNAMIC;
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS)
          << Diag();
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS) << Diag();
    }
    SQLULEN offset = 0;
    SQLLEN lenCells[2] = {static_cast<SQLLEN>(sent.size()), static_cast<SQLLEN>(sent.size())};
    SQLLEN *len = &lenCells[0];
    char *data = static_cast<char *>(buf.data());
    if (k.road == kTerminated) lenCells[0] = SQL_NTS;
    if (k.road == kOffset) {
      offset = sizeof(SQLLEN);
      data -= offset;
      lenCells[0] = 5;  // what a read without the offset would take
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS) << Diag();
    }
    const char *sql = scrolls              ? "select id from lt where length(?) > 100000 order by id"
                      : k.road == kQuery     ? "select length(?) from dual"
                      : k.road == kTooLong ? "insert into lv (id, v) values (1, ?)"
                      : binary             ? "insert into lt (id, b) values (1, ?)"
                                           : "insert into lt (id, c) values (1, ?)";
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, k.cType, binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR,
                               text.size(), 0, data, static_cast<SQLLEN>(sent.size()), len),
              SQL_SUCCESS);
    const SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    buf.Seal();
    if (k.road == kTooLong) {
      EXPECT_EQ(rc, SQL_ERROR) << Diag();
    } else {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
    }
    if (k.road == kQuery) {
      SQLINTEGER n = -1;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << Diag();
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, nullptr))) << Diag();
      EXPECT_EQ(n, static_cast<SQLINTEGER>(text.size()));
      EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    }
    if (scrolls) {
      // Every row, twice, read after the execution, some by the cursor's
      // own queries with the parameter.
      SQLINTEGER id = 0;
      SQLLEN idLen = 0;
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &idLen), SQL_SUCCESS);
      const struct {
        SQLSMALLINT how;
        SQLLEN at;
        SQLINTEGER want;
      } moves[] = {{SQL_FETCH_FIRST, 0, 1}, {SQL_FETCH_NEXT, 0, 2}, {SQL_FETCH_NEXT, 0, 3},
                   {SQL_FETCH_NEXT, 0, 4}, {SQL_FETCH_NEXT, 0, 5}, {SQL_FETCH_FIRST, 0, 1},
                   {SQL_FETCH_NEXT, 0, 2}, {SQL_FETCH_NEXT, 0, 3}, {SQL_FETCH_NEXT, 0, 4},
                   {SQL_FETCH_NEXT, 0, 5}};
      for (const auto &m : moves) {
        id = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, m.how, m.at))) << m.how << ": " << Diag();
        EXPECT_EQ(id, m.want) << m.how;
      }
      EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << Diag();
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0);
    if (k.road == kTerminated || k.road == kOffset) {
      bool isNull = true;
      const std::string back = ReadBack(*this, binary ? "select b from lt where id = 1" : "select c from lt where id = 1",
                                        binary ? SQL_C_BINARY : SQL_C_CHAR, &isNull);
      EXPECT_FALSE(isNull);
      EXPECT_TRUE(back == text) << back.size() << " bytes back";
    }
  }
}

// A value just long enough to be read from the application's buffer is
// stored as one a byte shorter, which the driver copies, is: each C type
// into each kind of column, the SQL type the application names aside.
TEST_P(DmLob, ValuesEitherSideOfTheLengthReadInPlaceAreStoredAlike) {
  struct Case {
    const char *table, *column;
    SQLSMALLINT cType, sqlType;
  };
  const Case cases[] = {
      {"lt", "c", SQL_C_BINARY, SQL_LONGVARBINARY}, {"lt", "c", SQL_C_BINARY, SQL_LONGVARCHAR},
      {"ll", "l", SQL_C_BINARY, SQL_LONGVARBINARY}, {"lt", "b", SQL_C_BINARY, SQL_LONGVARCHAR},
      {"lt", "nc", SQL_C_CHAR, SQL_WLONGVARCHAR},   {"lt", "c", SQL_C_WCHAR, SQL_LONGVARCHAR},
      {"lr", "r", SQL_C_WCHAR, SQL_WLONGVARCHAR},   {"lt", "b", SQL_C_WCHAR, SQL_LONGVARBINARY},
      {"lt", "c", SQL_C_CHAR, SQL_VARCHAR},         {"lt", "b", SQL_C_BINARY, SQL_VARBINARY},
  };
  constexpr size_t kShort = 64 * 1024 - 2, kLong = 64 * 1024 + 2;
  Connect();
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.table) + "." + k.column + " C type " + std::to_string(k.cType) + " SQL type " +
                 std::to_string(k.sqlType));
    const bool readBinary =
        std::string(k.column) == "b" || std::string(k.column) == "r" || k.cType == SQL_C_BINARY;
    std::string back[2];
    SQLRETURN rcs[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      std::string text((i ? kLong : kShort) / (k.cType == SQL_C_WCHAR ? 2 : 1), 'q');
      // Bytes may hold zeros anywhere.
      if (k.cType == SQL_C_BINARY) text[10] = text[30000] = '\0';
      std::string sent;
      if (k.cType == SQL_C_WCHAR) {
        const std::u16string w = Utf16(text);
        sent.assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
      } else {
        sent = text;
      }
      Aside([&] { Exec(std::string("delete from ") + k.table); });
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      SQLLEN len = static_cast<SQLLEN>(sent.size());
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, k.cType, k.sqlType, sent.size(), 0, sent.data(), len, &len),
                SQL_SUCCESS);
      const std::string sql = std::string("insert into ") + k.table + " (id, " + k.column + ") values (1, ?)";
      rcs[i] = SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS);
      const std::string diag = Diag();
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      if (!SQL_SUCCEEDED(rcs[i])) {
        back[i] = "error";
        continue;
      }
      bool isNull = true;
      back[i] = ReadBack(*this, std::string("select ") + k.column + " from " + k.table + " where id = 1",
                         readBinary ? SQL_C_BINARY : SQL_C_CHAR, &isNull);
    }
    EXPECT_EQ(rcs[0], rcs[1]);
    // The longer one goes on where the shorter one ends, as the shorter one went.
    const size_t ratio = back[0].size() / (kShort / 2);
    EXPECT_EQ(back[1].size(), back[0] == "error" ? back[0].size() : ratio * (kLong / 2)) << back[0].size();
    const size_t same = static_cast<size_t>(
        std::mismatch(back[0].begin(), back[0].end(), back[1].begin(), back[1].end()).first - back[0].begin());
    EXPECT_EQ(same, back[0].size()) << "the values differ from byte " << same << " of " << back[0].size() << " and "
                                    << back[1].size();
  }
}

// One prepared statement run with values now long enough to be read in
// place, now short enough to be copied, now NULL: each execution stores the
// value its buffer holds then, whatever the executions before it sent.
TEST_P(DmLob, PreparedValuesCrossingTheLengthReadInPlaceStoreEachItsOwn) {
  struct Case {
    const char *table, *column;
    SQLSMALLINT cType, sqlType;
  };
  const Case cases[] = {{"lt", "c", SQL_C_CHAR, SQL_LONGVARCHAR},
                        {"lt", "c", SQL_C_WCHAR, SQL_WLONGVARCHAR},
                        {"lt", "b", SQL_C_BINARY, SQL_LONGVARBINARY},
                        {"ll", "l", SQL_C_CHAR, SQL_LONGVARCHAR},
                        {"lv", "v", SQL_C_CHAR, SQL_VARCHAR}};
  // Lengths in characters (bytes for binary); -1 is NULL.
  const int64_t lengths[] = {100001, 10, 100001, -1, 65536, 65535, 3000, 70000};
  Connect();
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.table) + "." + k.column + " C type " + std::to_string(k.cType));
    const bool binary = k.cType == SQL_C_BINARY, wide = k.cType == SQL_C_WCHAR;
    const bool narrowColumn = std::string(k.table) == "lv";
    const size_t unit = wide ? 2 : 1;
    GuardedBuffer buf(100001 * unit);
    Aside([&] { Exec(std::string("delete from ") + k.table); });
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    const std::string sql = std::string("insert into ") + k.table + " (id, " + k.column + ") values (?, ?)";
    ASSERT_EQ(SQLPrepare(stmt, Text(sql.c_str()), SQL_NTS), SQL_SUCCESS) << Diag();
    SQLINTEGER id = 0;
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, k.cType, k.sqlType, 100001, 0, buf.data(),
                               static_cast<SQLLEN>(100001 * unit), &len),
              SQL_SUCCESS);
    std::vector<std::string> want;
    for (size_t i = 0; i < std::size(lengths); ++i) {
      const int64_t n = lengths[i];
      // Distinct contents per execution, filling the whole buffer.
      std::string text(100001, static_cast<char>('a' + i));
      for (size_t j = 0; j < text.size(); j += 97) text[j] = static_cast<char>('A' + (i + j) % 26);
      std::string bytes;
      if (wide) {
        const std::u16string w = Utf16(text);
        bytes.assign(reinterpret_cast<const char *>(w.data()), w.size() * 2);
      } else {
        bytes = text;
      }
      buf.Set(bytes.data());
      id = static_cast<SQLINTEGER>(i + 1);
      len = n < 0 ? SQL_NULL_DATA : static_cast<SQLLEN>(n * static_cast<int64_t>(unit));
      const SQLRETURN rc = SQLExecute(stmt);
      buf.Seal();
      if (narrowColumn && n > 4000) {
        EXPECT_EQ(rc, SQL_ERROR) << i;
        want.push_back("absent");
      } else {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << i << ": " << Diag();
        want.push_back(n < 0 ? "null" : text.substr(0, static_cast<size_t>(n)));
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    Aside([&] {
      for (size_t i = 0; i < want.size(); ++i) {
        const std::string q =
            std::string("select ") + k.column + " from " + k.table + " where id = " + std::to_string(i + 1);
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(q.c_str()), SQL_NTS))) << Diag();
        const SQLRETURN f = SQLFetch(stmt);
        if (want[i] == "absent") {
          EXPECT_EQ(f, SQL_NO_DATA) << i;
          continue;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(f)) << i << ": " << Diag();
        bool isNull = false;
        const std::string back = ReadPieces(1, binary ? SQL_C_BINARY : SQL_C_CHAR, (2 << 20) + 2, true, &isNull);
        if (want[i] == "null") {
          EXPECT_TRUE(isNull) << i;
        } else {
          EXPECT_FALSE(isNull) << i;
          EXPECT_TRUE(back == want[i]) << "id " << i + 1 << ": " << back.size() << " bytes back, " << want[i].size()
                                       << " sent";
        }
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
    });
  }
}

TEST_P(DmLob, ParameterArraysIntoLobColumnsRunRowByRow) {
  Connect();
  Exec("delete from lt");
  constexpr int kRows = 3;
  SQLINTEGER ids[kRows] = {1, 2, 3};
  char texts[kRows][16] = {"one", "", "three"};
  SQLLEN lens[kRows] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  SQLULEN processed = 0;
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, P(kRows), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 15, 0, texts, 16, lens),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("insert into lt (id, c) values (?, ?)"), SQL_NTS))) << Diag();
  EXPECT_EQ(processed, static_cast<SQLULEN>(kRows));
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, P(1), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  bool isNull = false;
  EXPECT_EQ("one", ReadBack(*this, "select c from lt where id = 1", SQL_C_CHAR, &isNull));
  EXPECT_EQ("three", ReadBack(*this, "select c from lt where id = 3", SQL_C_CHAR, &isNull));
  // A NULL row still runs (its LOB is the empty one the statement made).
  EXPECT_EQ("", ReadBack(*this, "select c from lt where id = 2", SQL_C_CHAR, &isNull));
}

// A LOB write that fails under autocommit leaves no row with an empty LOB
// behind: the error is Oracle's, and the insert is rolled back.
TEST_P(DmLob, FailedLobWriteRollsBack) {
  Connect();
  Exec("delete from lt");
  ocilite_test_fault(OCILITE_T_LOB_WRITE, 1, 1, 1691, 0, nullptr);
  SQLFreeStmt(stmt, SQL_CLOSE);
  const std::string v = "value";
  SQLLEN len = static_cast<SQLLEN>(v.size());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, v.size(), 0,
                             const_cast<char *>(v.data()), len, &len), SQL_SUCCESS);
  SQLRETURN rc = SQLExecDirect(stmt, Text("insert into lt (id, c) values (7, ?)"), SQL_NTS);
  ocilite_test_reset();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_NE(Diag().find("ORA-01691"), std::string::npos) << Diag();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  Exec("select count(*) from lt");
  SQLINTEGER n = -1;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, nullptr)));
  EXPECT_EQ(n, 0);
}

// SQLCancel in the middle of a CLOB sent in pieces ends the dialogue:
// nothing runs, the pieces collected so far are let go (the sanitizer run
// sees no leak) and the statement runs whole afterwards.
TEST_P(DmLob, CancelInTheMiddleOfPiecesRunsNothing) {
  Connect();
  Exec("delete from lt");
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt, Text("insert into lt (id, c) values (5, ?)"), SQL_NTS), SQL_SUCCESS) << Diag();
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1 << 24, 0, P(1), 0, &atExec),
            SQL_SUCCESS);
  const std::string piece = Mixed(1 << 20);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << Diag();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(piece.data()), static_cast<SQLLEN>(piece.size())), SQL_SUCCESS) << Diag();
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt))) << Diag();
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");

  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << Diag();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
  ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(piece.data()), static_cast<SQLLEN>(piece.size())), SQL_SUCCESS) << Diag();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << Diag();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  bool isNull = true;
  EXPECT_EQ(piece, ReadBack(*this, "select c from lt", SQL_C_CHAR, &isNull));
  EXPECT_FALSE(isNull);
}

// A data-at-execution value that runs out of memory (under an address-space
// limit, in a child process) fails with HY001 and ends the dialogue: the
// statement then runs other statements, and the same one again, instead of
// asking for data for ever.
TEST_P(DmLob, PiecesOutOfMemoryEndTheDialogue) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room for its shadow";
#endif
  Connect();
  Exec("delete from lt");
  SQLFreeStmt(stmt, SQL_CLOSE);
  const std::string piece = Mixed(32u << 20);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exits 0 when every step went as it should, else the failing step.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    struct rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    // The process's mappings now and 256 MiB more.
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || fscanf(f, "%lu", &pages) != 1) _exit(10);
    fclose(f);
    lim.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(11);
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    if (SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1 << 30, 0, P(1), 0, &atExec) != SQL_SUCCESS)
      _exit(12);
    SQLPOINTER token = nullptr;
    if (SQLExecDirect(stmt, Text("insert into lt (id, c) values (7, ?)"), SQL_NTS) != SQL_NEED_DATA) _exit(13);
    if (SQLParamData(stmt, &token) != SQL_NEED_DATA) _exit(14);
    SQLRETURN rc = SQL_SUCCESS;
    for (int i = 0; i < 64 && rc == SQL_SUCCESS; ++i)
      rc = SQLPutData(stmt, const_cast<char *>(piece.data()), static_cast<SQLLEN>(piece.size()));
    if (rc == SQL_SUCCESS) rc = SQLParamData(stmt, &token);
    if (rc != SQL_ERROR || State() != "HY001") _exit(15);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text("select id from lt"), SQL_NTS))) _exit(16);
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text("insert into lt (id) values (8)"), SQL_NTS))) _exit(17);
    // The same statement with data at execution again, a small value.
    if (SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1 << 30, 0, P(1), 0, &atExec) != SQL_SUCCESS)
      _exit(18);
    if (SQLExecDirect(stmt, Text("update lt set c = ? where id = 8"), SQL_NTS) != SQL_NEED_DATA) _exit(19);
    if (SQLParamData(stmt, &token) != SQL_NEED_DATA) _exit(20);
    if (SQLPutData(stmt, const_cast<char *>("small"), 5) != SQL_SUCCESS) _exit(21);
    if (!SQL_SUCCEEDED(SQLParamData(stmt, &token))) _exit(22);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

// A LONG or LONG RAW value read on demand comes from the statement once,
// front to end: a value read in part is passed over by the next fetch, by a
// close or by another execution, and the rows after it come whole; a NULL
// stays NULL; a LONG that is not the query's last column (the columns after
// it come only once it is read) is read with its row. The same reads with
// the value held in its cell give the same answers.
TEST_P(DmLob, LongValuesOnDemandPassOnceFrontToEnd) {
  const std::string text = Mixed(300000), shortText = Mixed(5000), bytes = Bytes(300000);
  Connect();
  Exec("delete from ll");
  Exec("delete from lr");
  Put("insert into ll values (1, ?)", text, false);
  Exec("insert into ll values (2, null)");
  Put("insert into ll values (3, ?)", shortText, false);
  Put("insert into lr values (1, ?)", bytes, true);
  Exec("insert into lr values (2, null)");
  Put("insert into lr values (3, ?)", bytes.substr(0, 5000), true);
  struct Case {
    const char *table;
    const char *column;
    SQLSMALLINT cType;
    std::string first, third;  // the values of rows 1 and 3
  };
  const Case cases[] = {{"ll", "l", SQL_C_CHAR, text, shortText},
                        {"ll", "l", SQL_C_WCHAR, text, shortText},
                        {"lr", "r", SQL_C_BINARY, bytes, bytes.substr(0, 5000)}};
  auto encoded = [](const std::string &v, SQLSMALLINT cType) {
    if (cType != SQL_C_WCHAR) return v;
    const std::u16string w = Utf16(v);
    return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2);
  };
  auto id = [this](SQLUSMALLINT col) {
    SQLINTEGER v = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, col, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS) << Diag();
    return v;
  };
  auto readSome = [this](SQLUSMALLINT col, SQLSMALLINT cType) {
    std::vector<char> buf(1000);
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, col, cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind), SQL_SUCCESS_WITH_INFO)
        << Diag();
  };
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(dlf) + " " + c.table + " as C type " + std::to_string(c.cType));
      const std::string last = std::string("select id, ") + c.column + " from " + c.table + " order by id";
      // Row 1 read in part, row 2 NULL, row 3 whole.
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(last.c_str()), SQL_NTS))) << Diag();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      EXPECT_EQ(id(1), 1);
      readSome(2, c.cType);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      EXPECT_EQ(id(1), 2);
      bool isNull = false;
      EXPECT_EQ(ReadPieces(2, c.cType, 4096, false, &isNull), "");
      EXPECT_TRUE(isNull);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      EXPECT_EQ(id(1), 3);
      EXPECT_TRUE(ReadPieces(2, c.cType, 4096, false) == encoded(c.third, c.cType));
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      // Read in part, then closed and run again: the value whole.
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(last.c_str()), SQL_NTS))) << Diag();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      readSome(2, c.cType);
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(last.c_str()), SQL_NTS))) << Diag();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      EXPECT_TRUE(ReadPieces(2, c.cType, 65536, false) == encoded(c.first, c.cType));
      // Not the last column: the column after it is there.
      const std::string before = std::string("select ") + c.column + ", id from " + c.table + " where id = 1";
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(before.c_str()), SQL_NTS))) << Diag();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
      EXPECT_TRUE(ReadPieces(1, c.cType, 65536, false) == encoded(c.first, c.cType));
      EXPECT_EQ(id(2), 1);
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  }
}

// SQLGetData on a long value read in part (or whole), then on another
// column, then on the first again starts the value from its first byte: a
// LOB through its locator, any value held in its cell. A LONG or LONG RAW
// left in the statement (DeferLongFetch=YES) passes once: asked for again it
// is an error, never its rest given as the whole value; the next row reads
// whole.
TEST_P(DmLob, LongValueReadAgainAfterAnotherColumnStartsOver) {
  const std::string text = Mixed(10000), bytes = Bytes(10000);
  Connect();
  Exec("delete from lt");
  Exec("delete from ll");
  Exec("delete from lr");
  for (int id = 1; id <= 2; ++id) {
    const std::string n = std::to_string(id);
    Exec("insert into lt (id) values (" + n + ")");
    Put("update lt set c = ? where id = " + n, text, false);
    Put("update lt set b = ? where id = " + n, bytes, true);
    Put("insert into ll values (" + n + ", ?)", text, false);
    Put("insert into lr values (" + n + ", ?)", bytes, true);
  }
  struct Case {
    const char *name;
    const char *sql;
    SQLSMALLINT cType;
    bool once;  // a LONG type: read once from the statement with the deferred read
  };
  const Case cases[] = {
      {"CLOB", "select id, c from lt order by id", SQL_C_CHAR, false},
      {"BLOB", "select id, b from lt order by id", SQL_C_BINARY, false},
      {"LONG", "select id, l from ll order by id", SQL_C_CHAR, true},
      {"LONG RAW", "select id, r from lr order by id", SQL_C_BINARY, true},
  };
  for (const char *dlf : {";DLF=NO", ";DLF=YES"}) {
    Connect(dlf);
    const bool deferred = std::string(dlf) == ";DLF=YES";
    for (const Case &c : cases) {
      const std::string value = c.cType == SQL_C_BINARY ? bytes : text;
      for (bool readWhole : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + dlf + (readWhole ? " read whole" : " read in part"));
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(c.sql), SQL_NTS))) << Diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
        std::vector<char> buf(1000);
        SQLLEN ind = 0;
        if (readWhole) {
          EXPECT_TRUE(ReadPieces(2, c.cType, 4096, false) == value);
        } else {
          ASSERT_EQ(SQLGetData(stmt, 2, c.cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind),
                    SQL_SUCCESS_WITH_INFO)
              << Diag();
        }
        SQLINTEGER id = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS) << Diag();
        EXPECT_EQ(id, 1);
        if (c.once && deferred) {
          EXPECT_EQ(SQLGetData(stmt, 2, c.cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind), SQL_ERROR);
          EXPECT_EQ(State(), "HY000");
          EXPECT_NE(Diag().find("already read in part and cannot be read again"), std::string::npos) << Diag();
        } else {
          const std::string again = ReadPieces(2, c.cType, 4096, false);
          EXPECT_EQ(again.size(), value.size());
          EXPECT_TRUE(again == value);
        }
        // The statement goes on: the next row's value reads whole.
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
        EXPECT_TRUE(ReadPieces(2, c.cType, 4096, false) == value);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      }
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// A LOB or LONG piece that comes with the database's warning is a piece: the
// call that read it (the fetch, or SQLGetData for a LOB left with the agent)
// answers SQL_SUCCESS_WITH_INFO with the ORA- record, and the value is whole.
TEST_P(DmLob, PieceWarningsAreSuccessesWithTheirRecords) {
  const std::string text = Mixed(3000);
  struct Case {
    const char *name;
    const char *dlf;
    const char *sql;
    int fault;           // the stand-in's call kind that warns
    SQLULEN rowset;
    bool bound;
    bool getDataWarns;   // the value is read by SQLGetData, not by the fetch
  };
  const Case cases[] = {
      {"LONG fetched", "", "select id, l from ll order by id", OCILITE_T_PIECE_INFO, 1, false, false},
      {"LONG in a rowset", "", "select id, l from ll order by id", OCILITE_T_PIECE_INFO, 3, true, false},
      {"CLOB fetched", ";DLF=NO", "select id, c from lt order by id", OCILITE_T_LOB_READ, 1, false, false},
      {"CLOB fetched in a rowset", ";DLF=NO", "select id, c from lt order by id", OCILITE_T_LOB_READ, 3, true, false},
      {"CLOB left with the agent", ";DLF=YES", "select id, c from lt order by id", OCILITE_T_LOB_READ, 1, false, true},
      {"CLOB left with the agent, bound", ";DLF=YES", "select id, c from lt order by id", OCILITE_T_LOB_READ, 1,
       true, false},
      {"CLOB left with the agent in a rowset", ";DLF=YES", "select id, c from lt order by id", OCILITE_T_LOB_READ, 3,
       true, false},
  };
  Connect();
  Exec("delete from lt");
  Exec("delete from ll");
  for (int id = 1; id <= 4; ++id) {
    Exec("insert into lt (id) values (" + std::to_string(id) + ")");
    Put("update lt set c = ? where id = " + std::to_string(id), text, false);
    Put("insert into ll values (" + std::to_string(id) + ", ?)", text, false);
  }
  auto warned = [this](SQLRETURN rc) {
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(Diag().find("ORA-24345"), std::string::npos) << Diag();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Connect(c.dlf);
    std::vector<char> values(c.rowset * 4000);
    std::vector<SQLLEN> lengths(c.rowset);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, P(static_cast<intptr_t>(c.rowset)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    if (c.bound) {
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, values.data(), 4000, lengths.data()), SQL_SUCCESS);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(c.sql), SQL_NTS))) << Diag();
    ocilite_test_fault(c.fault, 1, 1, 24345, 1, nullptr);
    SQLRETURN rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
    if (c.getDataWarns) {
      EXPECT_EQ(rc, SQL_SUCCESS) << Diag();
      warned(SQLGetData(stmt, 2, SQL_C_CHAR, values.data(), 4000, lengths.data()));
    } else {
      warned(rc);
      if (!c.bound) {
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, values.data(), 4000, lengths.data()), SQL_SUCCESS) << Diag();
      }
    }
    EXPECT_EQ(ocilite_test_fired(), c.fault);
    ocilite_test_reset();
    EXPECT_EQ(fetched, c.rowset);
    for (SQLULEN r = 0; r < fetched; ++r) {
      EXPECT_EQ(lengths[r], static_cast<SQLLEN>(text.size())) << r;
      EXPECT_EQ(std::string(&values[r * 4000]), text) << r;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
}

// glibc serves a large block from the heap, where growing it copies, once a
// block of that size was mapped and freed: its mapping threshold follows the
// largest freed mapping. Which case ran earlier in the process must not move
// the figures, so the memory cases fix the threshold at its starting value.
void FixMappingThreshold() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

// Resident bytes of the process now (VmRSS) or at their highest since the
// last ResetPeak (VmHWM).
size_t Resident(const char *key) {
  std::ifstream in("/proc/self/status");
  const std::string k = key;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, k.size(), k) == 0) return std::strtoull(line.c_str() + k.size(), nullptr, 10) * 1024;
  return 0;
}

// A large value read in 1 MiB pieces: with DLF the process grows by a few
// pieces whatever the value's size (3-7 MiB here); without, by at most one
// copy of it in the form the driver holds it and a few pieces. Memory given back
// before the read, so that the read cannot hide in what the process kept.
// LOBs and LONGs alike: a LONG value left with the agent comes from the
// statement a piece at a time.
TEST_P(DmLob, LargeValuesInPiecesHoldAFewPiecesOrOneCopy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own bookkeeping moves resident memory";
#endif
  FixMappingThreshold();
  constexpr size_t kMiB = 1u << 20, kValue = 24 * kMiB;
  Connect();
  Exec("delete from lt");
  Exec("delete from ll");
  Exec("delete from lr");
  Put("insert into lt (id, b) values (1, ?)", Bytes(kValue), true);
  Put("insert into lt (id, c) values (2, ?)", std::string(kValue, 'x'), false);
  Put("insert into ll (id, l) values (1, ?)", std::string(kValue, 'y'), false);
  Put("insert into lr (id, r) values (1, ?)", Bytes(kValue), true);
  struct Case {
    const char *dlf;
    const char *sql;
    SQLSMALLINT cType;
    size_t copyBytes;  // the whole copy allowed: 0 with DLF
  };
  // The Unicode driver holds text as UTF-16.
  const size_t textCopy = Unicode() ? 2 * kValue : kValue;
  const Case cases[] = {
      {";DLF=YES", "select b from lt where id = 1", SQL_C_BINARY, 0},
      {";DLF=YES", "select c from lt where id = 2", SQL_C_CHAR, 0},
      {";DLF=YES", "select c from lt where id = 2", SQL_C_WCHAR, 0},
      {";DLF=NO", "select b from lt where id = 1", SQL_C_BINARY, kValue},
      {";DLF=NO", "select c from lt where id = 2", SQL_C_CHAR, textCopy},
      {";DLF=YES", "select id, l from ll where id = 1", SQL_C_CHAR, 0},
      {";DLF=YES", "select id, l from ll where id = 1", SQL_C_WCHAR, 0},
      {";DLF=YES", "select id, r from lr where id = 1", SQL_C_BINARY, 0},
      {";DLF=NO", "select id, l from ll where id = 1", SQL_C_CHAR, textCopy},
      {";DLF=NO", "select id, r from lr where id = 1", SQL_C_BINARY, kValue},
  };
  std::vector<char> buf(kMiB);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dlf) + " " + c.sql + " as C type " + std::to_string(c.cType));
    Connect(c.dlf);
    malloc_trim(0);
    const size_t before = Resident("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(c.sql), SQL_NTS))) << Diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
    // The value is the query's last column.
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    size_t total = 0;
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(stmt, columns, c.cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag();
      const size_t room = buf.size() - (c.cType == SQL_C_CHAR ? 1 : c.cType == SQL_C_WCHAR ? 2 : 0);
      total += rc == SQL_SUCCESS ? static_cast<size_t>(ind) : room;
      if (rc == SQL_SUCCESS) break;
    }
    const size_t peak = Resident("VmHWM:");
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(total, c.cType == SQL_C_WCHAR ? 2 * kValue : kValue);
    const size_t growth = peak > before ? peak - before : 0;
    EXPECT_LT(growth, c.copyBytes + 8 * kMiB) << "grew by " << growth / kMiB << " MiB";
  }
}

// A large value written, bound whole or sent at execution in 1 MiB pieces:
// the process grows by at most one whole copy besides the application's.
// A value bound whole that goes to the database as the application holds
// it is read from the application's buffer, with no copy of the driver's:
// a CLOB's only copy is the row the database builds from it, and a BLOB
// goes into its row in pieces over zeros, with no copy at all. Wide text
// for the ANSI driver is narrowed into the driver's own copy (whole, or
// piece by piece at execution), which the row then needs besides; the
// Unicode driver hands it on as UTF-16, and the stand-in writes its UTF-8
// form into the row a piece at a time. A value sent at execution is
// collected into the driver's copy, and a CLOB's row is built from that.
TEST_P(DmLob, LargeWritesHoldTheDriversCopyAndTheRowsOnly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own bookkeeping moves resident memory";
#endif
  FixMappingThreshold();
  constexpr size_t kMiB = 1u << 20, kValue = 24 * kMiB;
  const std::string text(kValue, 'y');
  // The same number of bytes as UTF-16: ASCII, and 2-byte characters.
  const std::u16string wide(kValue / 2, u'y');
  const std::u16string accented(kValue / 2, u'\u00e9');
  const std::u16string cjk(kValue / 2, u'\u4e2d');  // 36 MiB of UTF-8
  struct Case {
    const char *name;
    const char *column;
    SQLSMALLINT cType;
    const void *value;
    bool atExec;
    // Growth allowed in quarters of the value's size, Unicode and ANSI driver.
    int quartersW, quartersA;
  };
  const Case cases[] = {
      {"CLOB bound", "c", SQL_C_CHAR, text.data(), false, 4, 4},
      // The stand-in writes a large BLOB over zeros it puts in the table: no row in memory.
      {"BLOB bound", "b", SQL_C_BINARY, text.data(), false, 0, 0},
      // ANSI: the UTF-16 copy narrowed over itself, then the row of half its size.
      // Unicode: the row of the UTF-8 form only.
      {"CLOB bound as UTF-16", "c", SQL_C_WCHAR, wide.data(), false, 2, 4},
      {"CLOB bound as UTF-16 of 2-byte characters", "c", SQL_C_WCHAR, accented.data(), false, 4, 8},
      // Unicode: the row of the UTF-8 form, and the stand-in's placeholder,
      // memory on a kernel that maps no zero page for reads.
      // ANSI: the UTF-8 copy, and the row.
      {"CLOB bound as UTF-16 of 3-byte characters", "c", SQL_C_WCHAR, cjk.data(), false, 12, 12},
      {"CLOB at execution", "c", SQL_C_CHAR, text.data(), true, 8, 8},
      // The pieces collected are the driver's copy, taken over whole.
      {"BLOB at execution", "b", SQL_C_BINARY, text.data(), true, 4, 4},
      // ANSI: narrowed pieces collected in room of a power of two, and the row.
      {"CLOB at execution as UTF-16", "c", SQL_C_WCHAR, wide.data(), true, 6, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    Exec("delete from lt");
    const std::string sql = std::string("insert into lt (id, ") + c.column + ") values (1, ?)";
    const SQLSMALLINT sqlType = c.cType == SQL_C_BINARY ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
    SQLFreeStmt(stmt, SQL_CLOSE);
    malloc_trim(0);
    const size_t before = Resident("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    if (!c.atExec) {
      SQLLEN len = static_cast<SQLLEN>(kValue);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, sqlType, kValue, 0, const_cast<void *>(c.value),
                                 len, &len),
                SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS))) << Diag();
    } else {
      SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, sqlType, 1 << 30, 0, P(1), 0, &atExec),
                SQL_SUCCESS);
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLExecDirect(stmt, Text(sql.c_str()), SQL_NTS), SQL_NEED_DATA) << Diag();
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << Diag();
      for (size_t at = 0; at < kValue; at += kMiB)
        ASSERT_EQ(SQLPutData(stmt, static_cast<char *>(const_cast<void *>(c.value)) + at, static_cast<SQLLEN>(kMiB)),
                  SQL_SUCCESS)
            << Diag();
      ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << Diag();
    }
    const size_t peak = Resident("VmHWM:");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    const size_t growth = peak > before ? peak - before : 0;
    const size_t allowed = (Unicode() ? c.quartersW : c.quartersA) * (kValue / 4) + 4 * kMiB;
    RecordProperty(c.name, std::to_string(growth / kMiB) + " MiB");
    EXPECT_LT(growth, allowed) << "grew by " << growth / kMiB << " MiB";
  }
}

// A large bound value inserted under an address-space limit (in a child
// process): with room for a few copies it goes in; with less it goes in or
// fails with HY001, and the process lives on to run the next statement.
TEST_P(DmLob, LargeWritesUnderAMemoryLimitGoInOrAnswerHY001) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room for its shadow";
#endif
  constexpr size_t kMiB = 1u << 20, kValue = 48 * kMiB;
  const std::string text(kValue, 'w');
  struct Case {
    size_t room;  // address space beyond what the process maps now
    bool mustFit;
  };
  const Case cases[] = {{kValue / 2, false}, {kValue + kValue / 2, false}, {4 * kValue, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.room / kMiB) + " MiB");
    Connect();
    Exec("delete from lt");
    SQLFreeStmt(stmt, SQL_CLOSE);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exits 0 when the value went in, 1 on HY001, else the failing step.
      FILE *f = fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (!f || fscanf(f, "%lu", &pages) != 1) _exit(10);
      fclose(f);
      struct rlimit lim{};
      getrlimit(RLIMIT_AS, &lim);
      lim.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + c.room;
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(11);
      SQLLEN len = static_cast<SQLLEN>(text.size());
      if (SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0,
                           const_cast<char *>(text.data()), len, &len) != SQL_SUCCESS)
        _exit(12);
      const SQLRETURN rc = SQLExecDirect(stmt, Text("insert into lt (id, c) values (1, ?)"), SQL_NTS);
      int result = 0;
      if (rc == SQL_ERROR && State() == "HY001") result = 1;
      else if (!SQL_SUCCEEDED(rc)) _exit(13);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text("insert into lt (id) values (2)"), SQL_NTS))) _exit(14);
      _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (c.mustFit) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
    } else {
      EXPECT_LE(WEXITSTATUS(status), 1) << "failed step";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmLob, ::testing::Values("kvd_w", "kvd_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param) == "kvd_w" ? "Unicode" : "Ansi";
                         });

// isql and iusql show a CLOB's text, with both drivers.
TEST(IsqlLob, ShowsClobText) {
  harness::DmInit({{"kvd_lob_w", harness::kDmUnicode, {{"SQLNETConnect", Database()}}},
                   {"kvd_lob_a", harness::kDmAnsi, {{"SQLNETConnect", Database()}}}});
  harness::DmSession s;
  s.Open("DSN=kvd_lob_w;UID=scott;PWD=tiger");
  for (const char *sql : {"delete from lt", "insert into lt (id, c) values (9, 'isql shows this clob')"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, Text(sql), SQL_NTS))) << sql;
  s.Close();
  for (const char *tool : {"isql", "iusql"})
    for (const char *dsn : {"kvd_lob_w", "kvd_lob_a"}) {
      const std::string cmd = std::string("echo 'select c from lt where id = 9' | ") + tool + " -b " + dsn + " scott tiger 2>&1";
      std::string out;
      if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
      }
      EXPECT_NE(out.find("isql shows this clob"), std::string::npos) << tool << " " << dsn << ": " << out;
    }
}

}  // namespace
