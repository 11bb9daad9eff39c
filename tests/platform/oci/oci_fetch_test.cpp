// Array fetch into defines of every external type the agent uses (with NULLs,
// truncation and the last partial block), Oracle's number text, piecewise
// LONG fetch, LOB reads, the wide (UTF-16) mode and datetime descriptors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>

#include "oci_fixture.h"

using namespace ocitest;

namespace {

struct Typed : OciTest {
  void SetUp() override {
    OciTest::SetUp();
    c = std::make_unique<Conn>(db.dir, "scott", "tiger");
    ASSERT_TRUE(c->ok()) << errtext(c->err);
    c->run("create table t (id number(10), amount number(10,2), name varchar2(20), code char(5), "
           "d date, ts timestamp(9), r raw(8), bd binary_double, cl clob, bl blob)");
    insert_rows();
  }

  // Five rows through binds of the matching external types; row 3 is NULL
  // but for its id.
  void insert_rows() {
    OCIStmt* st = c->stmt(
        "insert into t values (:id, :amount, :name, :code, :d, :ts, :r, :bd, :cl, :bl)");
    constexpr ub4 n = 5;
    int id[n];
    char amount[n][12];
    char name[n][21];
    sb2 ind[n];
    ub1 d[n][7];
    OCIDateTime* ts[n];
    ub1 raw[n][4];
    double bd[n];
    char cl[n][40];
    ub2 cl_len[n];
    for (ub4 i = 0; i < n; ++i) {
      id[i] = static_cast<int>(i + 1);
      std::snprintf(amount[i], sizeof amount[i], "%u.5", i);
      std::snprintf(name[i], sizeof name[i], "name%u", i + 1);
      ind[i] = i == 2 ? -1 : 0;
      const ub1 date[7] = {120, 101, 2, static_cast<ub1>(3 + i), 5, 6, 7};
      std::memcpy(d[i], date, 7);
      OCIDescriptorAlloc(c->env, reinterpret_cast<void**>(&ts[i]), OCI_DTYPE_TIMESTAMP, 0, nullptr);
      OCIDateTimeConstruct(c->env, c->err, ts[i], 2020, 12, 31, 23, 59, 58, 123456789 + i, nullptr, 0);
      for (int k = 0; k < 4; ++k) raw[i][k] = static_cast<ub1>(0xA0 + k + i);
      bd[i] = 1.25 * (i + 1);
      cl_len[i] = static_cast<ub2>(std::snprintf(cl[i], sizeof cl[i], "clob value %u", i + 1));
    }
    OCIBind* b = nullptr;
    auto bind = [&](const char* nm, void* v, sb4 sz, ub2 dty, void* indp, ub2* alen) {
      ASSERT_EQ(OCI_SUCCESS, OCIBindByName(st, &b, c->err, reinterpret_cast<const OraText*>(nm), -1,
                                           v, sz, dty, indp, alen, nullptr, 0, nullptr, OCI_DEFAULT))
          << nm << errtext(c->err);
    };
    sb2 no_null[n] = {};
    bind(":id", id, sizeof id[0], SQLT_INT, no_null, nullptr);
    bind(":amount", amount, sizeof amount[0], SQLT_STR, ind, nullptr);
    bind(":name", name, sizeof name[0], SQLT_STR, ind, nullptr);
    bind(":code", name, sizeof name[0], SQLT_STR, ind, nullptr);
    bind(":d", d, 7, SQLT_DAT, ind, nullptr);
    bind(":ts", ts, sizeof ts[0], SQLT_TIMESTAMP, ind, nullptr);
    bind(":r", raw, 4, SQLT_BIN, ind, nullptr);
    bind(":bd", bd, sizeof bd[0], SQLT_BDOUBLE, ind, nullptr);
    bind(":cl", cl, sizeof cl[0], SQLT_CHR, ind, cl_len);
    bind(":bl", raw, 4, SQLT_LBI, ind, nullptr);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, n, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS))
        << errtext(c->err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  std::unique_ptr<Conn> c;
};

// A fresh locator defined as the statement's first column: the define keeps
// the address of *loc, which therefore stays the caller's.
void DefineLob(Conn& c, OCIStmt* st, OCILobLocator** loc, ub2 type = SQLT_CLOB, ub4 position = 1) {
  *loc = nullptr;
  OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(loc), OCI_DTYPE_LOB, 0, nullptr);
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, position, loc, sizeof *loc, type, nullptr, nullptr, nullptr, OCI_DEFAULT);
}

}  // namespace

TEST_F(Typed, ArrayFetchFillsEveryDefineColumnMajorWithNullsAndAPartialLastBlock) {
  OCIStmt* st = c->stmt("select id, amount, name, code, d, ts, r, bd, cl, bl, amount from t order by id");
  constexpr ub4 B = 2;  // rows per fetch
  int id[B];
  double amount[B];
  struct Vcs {
    ub2 len;
    char data[20];
  } name[B];
  char code[B][5];
  char d[B][16];  // 7-byte dates with the stride of a 16-byte timestamp cell
  OCIDateTime* ts[B];
  struct Vbi {
    ub2 len;
    ub1 data[8];
  } raw[B];
  double bd[B];
  OCILobLocator* cl[B];
  ub1 bl[B][8];
  char amount_text[B][8];
  sb2 ind[11][B];
  ub2 len[11][B];
  ub2 rc[11][B];
  for (ub4 i = 0; i < B; ++i) {
    OCIDescriptorAlloc(c->env, reinterpret_cast<void**>(&ts[i]), OCI_DTYPE_TIMESTAMP, 0, nullptr);
    OCIDescriptorAlloc(c->env, reinterpret_cast<void**>(&cl[i]), OCI_DTYPE_LOB, 0, nullptr);
  }
  struct Def {
    void* p;
    sb4 size;
    ub2 dty;
  } defs[] = {{id, sizeof id[0], SQLT_INT},      {amount, sizeof amount[0], SQLT_BDOUBLE},
              {name, sizeof name[0], SQLT_VCS},   {code, sizeof code[0], SQLT_AFC},
              {d, 16, SQLT_DAT},                  {ts, sizeof ts[0], SQLT_TIMESTAMP},
              {raw, sizeof raw[0], SQLT_VBI},     {bd, sizeof bd[0], SQLT_BDOUBLE},
              {cl, sizeof cl[0], SQLT_CLOB},      {bl, sizeof bl[0], SQLT_LBI},
              {amount_text, sizeof amount_text[0], SQLT_STR}};
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c->err);
  for (ub4 k = 0; k < 11; ++k) {
    OCIDefine* df = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &df, c->err, k + 1, defs[k].p, defs[k].size,
                                          defs[k].dty, ind[k], len[k], rc[k], OCI_DEFAULT));
  }
  ub4 seen = 0;
  std::vector<sword> statuses;
  for (;;) {
    sword s = OCIStmtFetch(st, c->err, B, OCI_FETCH_NEXT, OCI_DEFAULT);
    statuses.push_back(s);
    ub4 fetched = 0, total = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, c->err);
    OCIAttrGet(st, OCI_HTYPE_STMT, &total, nullptr, OCI_ATTR_ROW_COUNT, c->err);
    ASSERT_TRUE(s == OCI_SUCCESS || s == OCI_NO_DATA) << errtext(c->err);
    for (ub4 r = 0; r < fetched; ++r) {
      ub4 row = seen + r + 1;
      EXPECT_EQ(static_cast<int>(row), id[r]);
      if (row == 3) {
        for (int k = 1; k < 11; ++k) EXPECT_EQ(-1, ind[k][r]) << "column " << k;
        continue;
      }
      for (int k = 0; k < 11; ++k) EXPECT_EQ(0, ind[k][r]) << "column " << k << " row " << row;
      EXPECT_DOUBLE_EQ(row - 1 + 0.5, amount[r]);
      std::string nm = "name" + std::to_string(row);
      EXPECT_EQ(nm, std::string(name[r].data, name[r].len));
      EXPECT_EQ(nm.substr(0, 5), std::string(code[r], 5));  // CHAR(5) holds the first five
      const ub1 want_d[7] = {120, 101, 2, static_cast<ub1>(2 + row), 5, 6, 7};
      EXPECT_EQ(0, std::memcmp(want_d, d[r], 7));
      sb2 yr = 0;
      ub1 mo = 0, dy = 0, hh = 0, mi = 0, ss = 0;
      ub4 fs = 0;
      ASSERT_EQ(OCI_SUCCESS, OCIDateTimeGetDate(c->env, c->err, ts[r], &yr, &mo, &dy));
      ASSERT_EQ(OCI_SUCCESS, OCIDateTimeGetTime(c->env, c->err, ts[r], &hh, &mi, &ss, &fs));
      EXPECT_EQ(2020, yr);
      EXPECT_EQ(31, dy);
      EXPECT_EQ(58, ss);
      EXPECT_EQ(123456789u + row - 1, fs);
      ASSERT_EQ(4, raw[r].len);
      EXPECT_EQ(0xA0 + row - 1, raw[r].data[0]);
      EXPECT_DOUBLE_EQ(1.25 * row, bd[r]);
      ub4 clen = 0;
      ASSERT_EQ(OCI_SUCCESS, OCILobGetLength(c->svc, c->err, cl[r], &clen));
      char cbuf[64];
      ub4 amt = clen;
      ASSERT_EQ(OCI_SUCCESS, OCILobRead(c->svc, c->err, cl[r], &amt, 1, cbuf, sizeof cbuf, nullptr,
                                        nullptr, 0, SQLCS_IMPLICIT));
      EXPECT_EQ("clob value " + std::to_string(row), std::string(cbuf, amt));
      EXPECT_EQ(4, len[9][r]);
      EXPECT_EQ(0xA3 + row - 1, bl[r][3]);
      EXPECT_STREQ(row == 1 ? ".5" : (std::to_string(row - 1) + ".5").c_str(), amount_text[r]);
    }
    seen += fetched;
    EXPECT_EQ(seen, total);  // ROW_COUNT counts all rows fetched so far
    if (s == OCI_NO_DATA) break;
  }
  EXPECT_EQ(5u, seen);
  EXPECT_EQ((std::vector<sword>{OCI_SUCCESS, OCI_SUCCESS, OCI_NO_DATA}), statuses);
  EXPECT_EQ(OCI_NO_DATA, OCIStmtFetch(st, c->err, B, OCI_FETCH_NEXT, OCI_DEFAULT));
}

TEST_F(Typed, TruncationKeepsTheOriginalLengthInTheIndicator) {
  OCIStmt* st = c->stmt("select name, name, r from t where id = 1");
  struct {
    ub2 len;
    char data[4];
  } vcs;
  char str[4];
  ub1 raw[2];
  sb2 ind[3];
  ub2 rc[3];
  ub2 alen[3];
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c->err, 1, &vcs, sizeof vcs, SQLT_VCS, &ind[0], &alen[0], &rc[0], OCI_DEFAULT);
  OCIDefineByPos(st, &d, c->err, 2, str, sizeof str, SQLT_STR, &ind[1], &alen[1], &rc[1], OCI_DEFAULT);
  OCIDefineByPos(st, &d, c->err, 3, raw, sizeof raw, SQLT_BIN, &ind[2], &alen[2], &rc[2], OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_SUCCESS_WITH_INFO, OCIStmtFetch(st, c->err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ("ORA-01406: fetched column value was truncated\n", errtext(c->err));
  EXPECT_EQ(4, vcs.len);
  EXPECT_EQ("name", std::string(vcs.data, 4));
  EXPECT_STREQ("nam", str);
  EXPECT_EQ(0xA0, raw[0]);
  EXPECT_EQ((std::vector<sb2>{5, 5, 4}), std::vector<sb2>(ind, ind + 3));
  EXPECT_EQ((std::vector<ub2>{1406, 1406, 1406}), std::vector<ub2>(rc, rc + 3));
}

TEST_F(Typed, NullWithoutIndicatorIsAnError) {
  OCIStmt* st = c->stmt("select name from t where id = 3");
  char buf[32];
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c->err, 1, buf, sizeof buf, SQLT_STR, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c->err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ(1405, errcode(c->err));
}

// A define of no buffer is refused with 24330 whatever the type and the
// row, rather than written through.
TEST_F(Typed, DefineWithoutABufferIsRefused) {
  const struct {
    const char* sql;
    ub2 dty;
    sb4 size;
  } cases[] = {{"select id from t", SQLT_INT, 4},
               {"select amount from t", SQLT_VNU, 22},
               {"select name from t where id > 3", SQLT_STR, 21},
               {"select bd from t", SQLT_FLT, 8}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    OCIStmt* st = c->stmt(k.sql);
    sb2 ind[2] = {};
    OCIDefine* d = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d, c->err, 1, nullptr, k.size, k.dty, ind, nullptr, nullptr,
                                          OCI_DEFAULT));
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
    EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c->err, 2, OCI_FETCH_NEXT, OCI_DEFAULT));
    EXPECT_EQ(24330, errcode(c->err));
  }
}

// A row the query cannot make ends the cursor as on a server: the rows
// before it are fetched (ROWS_FETCHED and ROW_COUNT count them), the fetch
// answers the row's error, and every further fetch ORA-01002, never the
// rows again from the start. Run again, the statement fetches anew.
TEST_F(Typed, FetchStopsAtAFailingRowAndTheCursorIsSpent) {
  const struct {
    ub4 nrows;  // per fetch
    ub2 dty;    // of the id's define
  } cases[] = {{10, SQLT_INT}, {10, SQLT_STR}, {1, SQLT_INT}, {2, SQLT_STR}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.nrows) + " rows, type " + std::to_string(k.dty));
    OCIStmt* st = c->stmt("select id, 1 / (id - 4) from t");
    char ids[10][12] = {};
    OCIDefine* d = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d, c->err, 1, ids, sizeof ids[0], k.dty, nullptr, nullptr, nullptr,
                                          OCI_DEFAULT));
    double q[10] = {};
    ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d, c->err, 2, q, sizeof q[0], SQLT_FLT, nullptr, nullptr, nullptr,
                                          OCI_DEFAULT));
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
      std::vector<std::string> got;
      sword rc = OCI_SUCCESS;
      int code = 0;
      while (rc == OCI_SUCCESS) {
        rc = OCIStmtFetch(st, c->err, k.nrows, OCI_FETCH_NEXT, OCI_DEFAULT);
        code = rc == OCI_ERROR ? errcode(c->err) : 0;
        ub4 fetched = 0;
        OCIAttrGet(st, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, c->err);
        for (ub4 r = 0; r < fetched; ++r)
          got.push_back(k.dty == SQLT_INT ? std::to_string(*reinterpret_cast<int*>(ids[r])) : std::string(ids[r]));
      }
      ASSERT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(1476, code);
      EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), got);
      ub4 count = 0;
      OCIAttrGet(st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, c->err);
      EXPECT_EQ(3u, count);
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c->err, k.nrows, OCI_FETCH_NEXT, OCI_DEFAULT));
        EXPECT_EQ(1002, errcode(c->err)) << errtext(c->err);
      }
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(Typed, FetchStatesAreChecked) {
  OCIStmt* st = c->stmt("select id from t");
  int v = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c->err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c->err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ(24338, errcode(c->err));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c->err, 1, OCI_FETCH_LAST, OCI_DEFAULT));
  // Fetching zero rows closes the cursor.
  EXPECT_EQ(OCI_SUCCESS, OCIStmtFetch(st, c->err, 0, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ(OCI_NO_DATA, OCIStmtFetch(st, c->err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  // A define past the select list.
  OCIDefineByPos(st, &d, c->err, 2, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  EXPECT_EQ(1007, errcode(c->err));
}

TEST_F(OciTest, NumbersKeepFifteenDigitsAndOraclesTextForm) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table n (v number)");
  c.run("insert into n values (123456789012345)");
  struct Case {
    const char* expr;
    const char* text;
  } cases[] = {{"0.5", ".5"},
               {"-0.5", "-.5"},
               {"10", "10"},
               {"1.25 * 4", "5"},
               {"1/4", ".25"},
               {"(select v from n)", "123456789012345"},
               {"(select v from n) + 1", "123456789012346"},
               {"12345678.125", "12345678.125"},
               {"-1234567890123.25", "-1234567890123.25"}};
  for (const auto& k : cases)
    EXPECT_EQ(k.text, c.scalar(std::string("select ") + k.expr + " from dual")) << k.expr;

  // Integers round and range-check; Oracle's NUMBER form travels both ways.
  OCIStmt* st = c.stmt("select 2.5, 300, v, -0.0012 from n");
  int rounded = 0;
  sb1 small = 0;
  ub1 num[22];
  ub1 vnu[22];
  sb2 ind[4];
  ub2 alen[4];
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, 1, &rounded, sizeof rounded, SQLT_INT, &ind[0], &alen[0], nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d, c.err, 2, &small, sizeof small, SQLT_INT, &ind[1], &alen[1], nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d, c.err, 3, num, sizeof num, SQLT_NUM, &ind[2], &alen[2], nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d, c.err, 4, vnu, sizeof vnu, SQLT_VNU, &ind[3], &alen[3], nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_ERROR, OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ(1455, errcode(c.err));  // 300 does not fit one byte
  EXPECT_EQ(3, rounded);
  // -0.0012: exponent byte 62 - (-2) = 64, digit 12 -> 101 - 12 = 89, then 102.
  EXPECT_EQ((std::vector<ub1>{3, 64, 89, 102}), std::vector<ub1>(vnu, vnu + 4));

  OCIStmt* back = c.stmt("select count(*) from n where v = :1");
  OCIBind* b = nullptr;
  OCIBindByPos(back, &b, c.err, 1, num, alen[2], SQLT_NUM, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  int count = 0;
  OCIDefineByPos(back, &d, c.err, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, back, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ(1, count);
}

// Whole numbers travel exact in base-100 digits; fractions and large values
// are held as doubles, and their NUMBER form carries the double's fifteen
// significant digits, rounded.
TEST_F(OciTest, NumbersTravelInOraclesForm) {
  Conn c(db.dir, "scott", "tiger");
  struct Case {
    const char* expr;
    std::vector<ub1> vnu;  // length byte, exponent byte, digits
  } cases[] = {
      {"0", {1, 128}},
      {"1", {2, 193, 2}},
      {"-1", {3, 62, 100, 102}},
      {"99", {2, 193, 100}},
      {"100", {2, 194, 2}},
      {"-100", {3, 61, 100, 102}},
      {"1000", {2, 194, 11}},
      {"123456789012345", {9, 200, 2, 24, 46, 68, 90, 2, 24, 46}},
      {"9223372036854775807", {11, 202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 8}},
      {"-9223372036854775807", {12, 53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 94, 102}},
      {"1.25", {3, 193, 2, 26}},
      {"0.1", {2, 192, 11}},
      {"123456.789", {6, 195, 13, 35, 57, 79, 91}},
      {"-0.00000025", {3, 66, 76, 102}},
      {"1e125", {2, 255, 11}},
      {"1/3", {9, 192, 34, 34, 34, 34, 34, 34, 34, 31}},
      {"2/3", {9, 192, 67, 67, 67, 67, 67, 67, 67, 71}},  // ...666667: rounded up
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expr);
    OCIStmt* st = c.stmt(std::string("select ") + k.expr + " from dual");
    ub1 vnu[22] = {};
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c.err, 1, vnu, sizeof vnu, SQLT_VNU, nullptr, nullptr, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    EXPECT_EQ(k.vnu, std::vector<ub1>(vnu, vnu + k.vnu.size()));
  }
}

namespace {

// A decimal value as its significant digits and where its point falls
// after the first of them: "12.5" and "0125" are both {"125", 2}.
std::pair<std::string, int> decimal(bool neg, std::string digits, int point) {
  while (!digits.empty() && digits[0] == '0') {
    digits.erase(0, 1);
    --point;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return {"0", 0};
  return {(neg ? "-" : "") + digits, point};
}

// The value of Oracle's NUMBER form after its length byte, read from the
// form's definition: base-100 digits under an exponent byte, negative
// values complemented and closed by 102.
std::pair<std::string, int> number_form_value(const ub1* vnu) {
  const int len = vnu[0];
  const ub1* b = vnu + 1;
  if (len == 1 && b[0] == 0x80) return {"0", 0};
  const bool neg = b[0] < 0x80;
  const int exponent = neg ? 62 - b[0] : b[0] - 193;
  std::string digits;
  for (int i = 1; i < len; ++i) {
    if (neg && b[i] == 102 && i == len - 1) break;
    const int d = neg ? 101 - b[i] : b[i] - 1;
    digits += static_cast<char>('0' + d / 10);
    digits += static_cast<char>('0' + d % 10);
  }
  return decimal(neg, digits, 2 * (exponent + 1));
}

}  // namespace

// Whole numbers of every length (each side of every power of ten, the ends
// of 64 bits, random ones) and numbers with a few decimals fetch in Oracle's
// NUMBER form as exactly their decimal value.
TEST_F(OciTest, NumbersFetchInTheirFormAsTheirExactDecimalValue) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  auto check = [&](const std::string& literal, const std::pair<std::string, int>& want) {
    SCOPED_TRACE(literal);
    OCIStmt* st = c.stmt("select " + literal + " from dual");
    ub1 vnu[22] = {};
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c.err, 1, vnu, sizeof vnu, SQLT_VNU, nullptr, nullptr, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    EXPECT_EQ(want, number_form_value(vnu));
    OCIHandleFree(st, OCI_HTYPE_STMT);
  };
  auto whole = [&](int64_t v) {
    const uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const std::string digits = std::to_string(u);
    // The smallest 64-bit value is written as an expression: its magnitude
    // alone is beyond 64 bits.
    const std::string literal = v == INT64_MIN ? "(-9223372036854775807 - 1)" : std::to_string(v);
    check(literal, decimal(v < 0, digits, static_cast<int>(digits.size())));
  };
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p - 1, p, p + 1, p < INT64_MAX / 101 ? 99 * p : p, p < INT64_MAX / 101 ? 101 * p : p})
      for (int64_t sign : {1, -1}) whole(sign * v);
  for (int64_t v : {INT64_MAX, INT64_MAX - 1, INT64_MIN + 1, INT64_MIN}) whole(v);
  std::mt19937_64 rng(46);
  for (int round = 0; round < 600; ++round) {
    const auto v = static_cast<int64_t>(rng() >> (rng() % 64));
    whole(round % 2 ? v : -v);
  }
  // m x 10^-k with at most fifteen digits: the NUMBER of the double nearest
  // to it has the double's digits rounded to fifteen, that is m's.
  for (int round = 0; round < 600; ++round) {
    const auto m = static_cast<int64_t>(rng() % 1000000000000000ULL >> (rng() % 50));
    if (m % 10 == 0) continue;
    const int k = static_cast<int>(rng() % 7);
    const std::string digits = std::to_string(m);
    const bool neg = round % 2;
    check((neg ? "-" : "") + digits + "e-" + std::to_string(k),
          decimal(neg, digits, static_cast<int>(digits.size()) - k));
  }
  // M / 2^f (M odd) is M x 5^f x 10^-f exactly: its whole decimal value when
  // that has at most fifteen digits, up to f = 22, and either side of that
  // bound; and a whole double of up to fifteen digits.
  for (int round = 0; round < 600; ++round) {
    const int f = static_cast<int>(rng() % 26);
    uint64_t p5 = 1;
    for (int i = 0; i < f; ++i) p5 *= 5;
    const uint64_t room = 1000000000000000ULL / p5;  // M x 5^f below 10^15
    if (room < 2) continue;
    uint64_t m = (rng() % room) | 1;
    if (round % 3 == 0) m = (room - 1) | 1;  // at the edge (or just past it)
    if (m * p5 >= 1000000000000000ULL) m -= 2;
    const std::string digits = std::to_string(m * p5);
    const bool neg = round % 2;
    check((neg ? "-" : "") + digits + "e-" + std::to_string(f),
          decimal(neg, digits, static_cast<int>(digits.size()) - f));
  }
}

// Defines that each take the quick way (8-byte integer, double, narrow
// varying text, NUMBER form) in one block of rows where a NULL or a value
// without room sits at every position of a row: each cell, indicator,
// length and code is what it is for that value alone, before and after
// the cell that leaves the quick way.
TEST_F(OciTest, QuickDefinesFillEveryCellAroundNullsAndCutValues) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table q (k number(2), i number(10), d binary_double, s varchar2(20), n number)");
  struct Row {
    const char *i, *d, *s, *n;
  } rows[] = {
      {"7", "1.5", "'ab'", "2.25"},          {"8", "NULL", "'ef'", "100"},
      {"NULL", "2.5", "'cd'", "-3"},         {"9", "3.5", "NULL", "0.5"},
      {"10", "4.5", "'gh'", "NULL"},         {"11", "5.5", "'much too long'", "-7.75"},
      {"NULL", "NULL", "NULL", "NULL"},      {"12", "6.5", "'ij'", "123456789012"},
  };
  constexpr ub4 R = static_cast<ub4>(std::size(rows));
  for (ub4 r = 0; r < R; ++r)
    c.run("insert into q values (" + std::to_string(r) + ", " + rows[r].i + ", " + rows[r].d + ", " + rows[r].s +
          ", " + rows[r].n + ")");
  OCIStmt* st = c.stmt("select i, d, s, n from q order by k");
  int64_t iv[R];
  double dv[R];
  struct Vcs {
    ub2 len;
    char data[6];
  } sv[R];
  ub1 nv[R][22];
  sb2 ind[4][R];
  ub2 len[4][R], rc[4][R];
  // Marked, so that a cell whose indicator or code the fetch leaves shows.
  std::memset(ind, 0x5a, sizeof ind);
  std::memset(rc, 0x5a, sizeof rc);
  void* bufs[] = {iv, dv, sv, nv};
  const sb4 sizes[] = {sizeof iv[0], sizeof dv[0], sizeof sv[0], sizeof nv[0]};
  const ub2 dtys[] = {SQLT_INT, SQLT_BDOUBLE, SQLT_VCS, SQLT_VNU};
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  for (ub4 k = 0; k < 4; ++k) {
    OCIDefine* df = nullptr;
    ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &df, c.err, k + 1, bufs[k], sizes[k], dtys[k], ind[k], len[k], rc[k],
                                          OCI_DEFAULT));
  }
  ASSERT_EQ(OCI_SUCCESS_WITH_INFO, OCIStmtFetch(st, c.err, R, OCI_FETCH_NEXT, OCI_DEFAULT)) << errtext(c.err);
  for (ub4 r = 0; r < R; ++r) {
    SCOPED_TRACE(r);
    const Row& w = rows[r];
    const auto null = [](const char* v) { return std::string(v) == "NULL"; };
    EXPECT_EQ(null(w.i) ? -1 : 0, ind[0][r]);
    if (!null(w.i)) {
      EXPECT_EQ(std::stoll(w.i), iv[r]);
      EXPECT_EQ(8, len[0][r]);
    }
    EXPECT_EQ(null(w.d) ? -1 : 0, ind[1][r]);
    if (!null(w.d)) {
      EXPECT_EQ(std::stod(w.d), dv[r]);
    }
    if (null(w.s)) {
      EXPECT_EQ(-1, ind[2][r]);
    } else {
      const std::string text = std::string(w.s).substr(1, std::strlen(w.s) - 2);
      const bool cut = text.size() > sizeof sv[r].data;
      EXPECT_EQ(cut ? static_cast<sb2>(text.size()) : 0, ind[2][r]);
      EXPECT_EQ(cut ? 1406 : 0, rc[2][r]);
      EXPECT_EQ(text.substr(0, sizeof sv[r].data), std::string(sv[r].data, sv[r].len));
    }
    EXPECT_EQ(null(w.n) ? -1 : 0, ind[3][r]);
    if (!null(w.n)) {
      EXPECT_EQ(nv[r][0] + 1, len[3][r]);
      // The literal's digits and point: "-7.75" is -{"775", 1}.
      std::string lit = w.n;
      const bool neg = lit[0] == '-';
      if (neg) lit.erase(0, 1);
      const size_t dot = std::min(lit.find('.'), lit.size());
      const std::string digits = lit.substr(0, dot) + (dot < lit.size() ? lit.substr(dot + 1) : "");
      EXPECT_EQ(decimal(neg, digits, static_cast<int>(dot)), number_form_value(nv[r]));
    }
    for (ub4 k = 0; k < 4; ++k)
      if (k != 2) {
        EXPECT_EQ(0, rc[k][r]) << k;
      }
  }
}

// An open query reads the rows as they were when it began, as on a server,
// whatever its own session writes meanwhile: rows it inserts into the table
// read (the loop copying each row read would never end), deletes or
// updates stay out of the rows still to come, for the row in hand at the
// write, a cursor at its last row, two cursors open at once and a cursor
// whose later row fails; a rollback takes back none of the session's own
// changes the query began with.
TEST_F(OciTest, OpenQueriesReadTheirRowsAsOfTheirStartWhileTheSessionWrites) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table rc (id number(10), v varchar2(20))");
  constexpr int N = 8;
  for (int i = 1; i <= N; ++i) c.run("insert into rc values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  c.run("commit");
  const std::string all = "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 end";
  const struct {
    const char* what;
    const char* query;
    const char* write;
    int before;   // rows each reader fetched before the write (0: the row in hand only)
    int readers;
    ub4 block;    // rows a fetch
    std::string want;
    const char* after;  // rows / changed rows a query begun after the write sees
    const char* setup[2] = {};  // run before the readers begin
    const char* cleanup[2] = {};  // run at the end, for what stayed
  } cases[] = {
      {"insert into the table read", "select id, v from rc", "insert into rc select id + 100, 'copy' from rc", 0, 1, 1,
       all, "16/0"},
      {"insert after a block", "select id, v from rc", "insert into rc select id + 100, 'copy' from rc", 3, 1, 3, all,
       "16/0"},
      {"delete all", "select id, v from rc", "delete from rc", 3, 1, 1, all, "0/0"},
      {"update all", "select id, v from rc", "update rc set v = 'changed'", 1, 1, 2, all, "8/8"},
      {"at its last row", "select id, v from rc", "insert into rc values (99, 'late')", N, 1, 1, all, "9/0"},
      {"two open cursors", "select id, v from rc", "delete from rc where id > 2", 2, 2, 1, all, "2/0"},
      {"a later row fails", "select id, v from rc where 1 / (id - 6) <> 0", "delete from rc", 2, 1, 1,
       "1:v1 2:v2 3:v3 4:v4 5:v5 ORA-1476", "0/0"},
      // A statement run as a script, not stepped: the rows it takes back
      // were there when the query began.
      {"rolled back to a savepoint", "select id, v from rc", "rollback to savepoint s", 0, 1, 1,
       "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 50:new end", "8/0", {"savepoint s", "insert into rc values (50, 'new')"}},
      // The whole transaction taken back: the query began with its row.
      {"rolled back whole", "select id, v from rc", "rollback", 0, 1, 1,
       "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 50:new end", "8/0", {"insert into rc values (50, 'new')"}},
      {"rolled back after a block", "select id, v from rc", "rollback", 3, 1, 3,
       "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 50:new end", "8/0", {"insert into rc values (50, 'new')"}},
      // A commit, and DDL's commit, keep what the query began with.
      {"committed", "select id, v from rc", "commit", 0, 1, 1, "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 50:new end",
       "9/0", {"insert into rc values (50, 'new')"}, {"delete from rc where id = 50", "commit"}},
      {"DDL's commit", "select id, v from rc", "create table rc2 (n number)", 2, 1, 1,
       "1:v1 2:v2 3:v3 4:v4 5:v5 6:v6 7:v7 8:v8 50:new end", "9/0", {"insert into rc values (50, 'new')"},
       {"delete from rc where id = 50", "drop table rc2"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    struct Reader {
      OCIStmt* st = nullptr;
      int id[N] = {};
      char v[N][21] = {};
      std::string got;
    } readers[2];
    for (const char* step : k.setup)
      if (step) c.run(step);
    // Fetches once; false at the cursor's end or failure (noted in got).
    const auto fetch = [&](Reader& r) {
      const sword rc = OCIStmtFetch(r.st, c.err, k.block, OCI_FETCH_NEXT, OCI_DEFAULT);
      const std::string failed = rc == OCI_ERROR ? "ORA-" + std::to_string(errcode(c.err)) : "";
      ub4 fetched = 0;
      OCIAttrGet(r.st, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, c.err);
      for (ub4 i = 0; i < fetched; ++i) r.got += std::to_string(r.id[i]) + ":" + r.v[i] + " ";
      r.got += rc == OCI_NO_DATA ? "end" : failed;
      return rc == OCI_SUCCESS;
    };
    for (int n = 0; n < k.readers; ++n) {
      Reader& r = readers[n];
      r.st = c.stmt(k.query);
      OCIDefine* d = nullptr;
      ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(r.st, &d, c.err, 1, r.id, sizeof r.id[0], SQLT_INT, nullptr, nullptr,
                                            nullptr, OCI_DEFAULT));
      ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(r.st, &d, c.err, 2, r.v, sizeof r.v[0], SQLT_STR, nullptr, nullptr,
                                            nullptr, OCI_DEFAULT));
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, r.st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT))
          << errtext(c.err);
      for (int done = 0; done < k.before; done += static_cast<int>(k.block)) ASSERT_TRUE(fetch(r)) << r.got;
    }
    c.run(k.write);
    for (int n = 0; n < k.readers; ++n) {
      Reader& r = readers[n];
      for (int calls = 0; calls < 3 * N && fetch(r);) ++calls;
      EXPECT_EQ(k.want, r.got) << "reader " << n;
      OCIHandleFree(r.st, OCI_HTYPE_STMT);
    }
    // A query begun after the write sees it.
    EXPECT_EQ(k.after, c.scalar("select count(*) || '/' || count(case when v = 'changed' then 1 end) from rc"));
    ASSERT_EQ(OCI_SUCCESS, OCITransRollback(c.svc, c.err, OCI_DEFAULT)) << errtext(c.err);
    for (const char* step : k.cleanup)
      if (step) c.run(step);
  }
}

// The way each define's cells are written is kept from one fetch call to
// the next: a define made again, a character set set on it, a statement
// prepared again over other columns or a call for more rows than before
// must each be followed by the very next fetch of the same statement.
TEST_F(OciTest, FetchesFollowDefinesAndStatementsChangedBetweenCalls) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  c.run("create table kp (k number(10), s varchar2(10), f char(4))");
  for (int r = 1; r <= 8; ++r)
    c.run("insert into kp values (" + std::to_string(r) + ", 's" + std::to_string(r) + "', 'f" + std::to_string(r) +
          "')");
  OCIStmt* st = c.stmt("select k, s from kp order by k");
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  struct Vcs {
    ub2 len;
    char data[8];
  };
  int64_t num[8] = {};
  Vcs text[8] = {}, other[8] = {};
  OCIDefine* d1 = nullptr;
  OCIDefine* d2 = nullptr;
  // No indicator, length or code arrays: writes nobody reads.
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d1, c.err, 1, num, sizeof num[0], SQLT_INT, nullptr, nullptr, nullptr,
                                        OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d2, c.err, 2, text, sizeof text[0], SQLT_VCS, nullptr, nullptr, nullptr,
                                        OCI_DEFAULT));
  const auto fetch = [&](ub4 n) {
    EXPECT_EQ(OCI_SUCCESS, OCIStmtFetch(st, c.err, n, OCI_FETCH_NEXT, OCI_DEFAULT)) << errtext(c.err);
  };
  const auto str = [](const Vcs& v) { return std::string(v.data, v.len); };
  fetch(1);
  EXPECT_EQ(1, num[0]);
  EXPECT_EQ("s1", str(text[0]));
  fetch(3);  // more rows than the call before
  EXPECT_EQ((std::vector<int64_t>{2, 3, 4}), std::vector<int64_t>(num, num + 3));
  EXPECT_EQ("s4", str(text[2]));

  // The first column defined again as text, into other buffers.
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d1, c.err, 1, other, sizeof other[0], SQLT_VCS, nullptr, nullptr,
                                        nullptr, OCI_DEFAULT));
  num[0] = -1;
  fetch(1);
  EXPECT_EQ(-1, num[0]);
  EXPECT_EQ("5", str(other[0]));
  EXPECT_EQ("s5", str(text[0]));

  // The second column's define turned to UTF-16.
  ub2 csid = OCI_UTF16ID;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(d2, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err));
  fetch(1);
  ASSERT_EQ(2, text[0].len);  // in UTF-16 units
  const ub2 want16[] = {'s', '6'};
  EXPECT_EQ(0, std::memcmp(text[0].data, want16, sizeof want16));

  // And back to the client's character set.
  csid = 0;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(d2, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err));
  fetch(1);
  EXPECT_EQ("s7", str(text[0]));

  // Prepared again over a blank-padded column in the second place and
  // defined alike: the text comes padded.
  const std::string again = "select k, f from kp order by k";
  ASSERT_EQ(OCI_SUCCESS, OCIStmtPrepare(st, c.err, reinterpret_cast<const OraText*>(again.c_str()),
                                        static_cast<ub4>(again.size()), OCI_NTV_SYNTAX, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d2, c.err, 2, text, sizeof text[0], SQLT_VCS, nullptr, nullptr, nullptr,
                                        OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &d1, c.err, 1, num, sizeof num[0], SQLT_INT, nullptr, nullptr, nullptr,
                                        OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  fetch(8);
  EXPECT_EQ(8, num[7]);
  EXPECT_EQ("f8  ", str(text[7]));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// NUMBER holds magnitudes below 1E126; its form has no exponent for more.
// A larger value is refused where it would be stored or handed out, never
// wrapped into another number; one below 1E-130 is zero, as in Oracle.
TEST_F(OciTest, NumbersBeyondOraclesRangeAreRefusedNotWrapped) {
  Conn c(db.dir, "scott", "tiger");
  struct Case {
    const char* expr;
    int ora;               // the fetch's error, or 0
    std::vector<ub1> vnu;  // its NUMBER form when it succeeds
  } cases[] = {
      {"1e126", 1426, {}},
      {"-1e126", 1426, {}},
      {"5e300", 1426, {}},
      {"1e126 - 1e110", 1426, {}},  // fifteen digits round it up to 1E126
      {"9.9e125", 0, {2, 255, 100}},
      {"1e-130", 0, {2, 128, 2}},
      {"1e-131", 0, {1, 128}},
      {"-1e-131", 0, {1, 128}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expr);
    OCIStmt* st = c.stmt(std::string("select ") + k.expr + " from dual");
    ub1 vnu[22] = {};
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c.err, 1, vnu, sizeof vnu, SQLT_VNU, nullptr, nullptr, nullptr, OCI_DEFAULT);
    const sword rc = OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (k.ora) {
      ASSERT_EQ(OCI_ERROR, rc);
      EXPECT_EQ(k.ora, errcode(c.err));
    } else {
      ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
      EXPECT_EQ(k.vnu, std::vector<ub1>(vnu, vnu + k.vnu.size()));
    }
  }
  // A NUMBER column refuses what it could not give back; BINARY_DOUBLE keeps it.
  c.run("create table big (n number, p number(38), b binary_double)");
  OCIStmt* st = c.stmt("insert into big (n) values (5e300)");
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1426, errcode(c.err));
  st = c.stmt("insert into big (p) values (-1e130)");
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_TRUE(errcode(c.err) == 1426 || errcode(c.err) == 1438) << errcode(c.err);
  st = c.stmt("insert into big (n, b) values (9.9e125, 5e300)");
  EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  EXPECT_EQ("0", c.scalar("select count(*) from big where n is null"));
}

TEST_F(OciTest, LongColumnsArriveInPiecesThroughNeedData) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table l (id number, txt long)");
  std::string big(10000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  OCIStmt* ins = c.stmt("insert into l values (:1, :2)");
  int id = 1;
  OCIBind* b = nullptr;
  OCIBindByPos(ins, &b, c.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(ins, &b, c.err, 2, big.data(), static_cast<sb4>(big.size()), SQLT_LNG, nullptr, nullptr,
               nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  c.run("insert into l values (2, null)");

  OCIStmt* st = c.stmt("select id, txt from l order by id");
  int rid = 0;
  char first[4096];
  sb2 ind[2] = {};
  OCIDefine* dl = nullptr;
  OCIDefine* di = nullptr;
  OCIDefineByPos(st, &di, c.err, 1, &rid, sizeof rid, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &dl, c.err, 2, first, 2147483643, SQLT_LNG, ind, nullptr,
                                        nullptr, OCI_DYNAMIC_FETCH));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));

  std::string got;
  std::vector<ub1> pieces;
  sword rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  while (rc == OCI_NEED_DATA) {
    void* h = nullptr;
    ub4 type = 0, iter = 9, idx = 0;
    ub1 inout = 0, piece = 0;
    ASSERT_EQ(OCI_SUCCESS, OCIStmtGetPieceInfo(st, c.err, &h, &type, &inout, &iter, &idx, &piece));
    EXPECT_EQ(dl, h);
    EXPECT_EQ(static_cast<ub4>(OCI_HTYPE_DEFINE), type);
    EXPECT_EQ(OCI_PARAM_OUT, inout);
    EXPECT_EQ(0u, iter);
    pieces.push_back(piece);
    char buf[4096];
    ub4 alen = sizeof buf;
    sb2 pind = 7;
    ub2 prc = 9;
    ASSERT_EQ(OCI_SUCCESS, OCIStmtSetPieceInfo(h, OCI_HTYPE_DEFINE, c.err, buf, &alen, OCI_NEXT_PIECE,
                                               &pind, &prc));
    rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
    got.append(buf, alen);
    if (rc != OCI_NEED_DATA) { EXPECT_EQ(0, pind); }
  }
  ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
  EXPECT_EQ(big, got);
  EXPECT_EQ((std::vector<ub1>{OCI_FIRST_PIECE, OCI_NEXT_PIECE, OCI_NEXT_PIECE}), pieces);
  EXPECT_EQ(1, rid);
  // A NULL LONG needs no piece.
  EXPECT_EQ(OCI_SUCCESS, OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT));
  EXPECT_EQ(2, rid);
  EXPECT_EQ(-1, ind[0]);
}

TEST_F(OciTest, ClobReadsInChunksAndInUtf16) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table lob (c clob, nc nclob, b blob)");
  c.run("insert into lob values ('abcdefghijklmnopqrstuvwxy', 'h\xC3\xA9llo', null)");
  OCIStmt* st = c.stmt("select c, nc from lob");
  OCILobLocator* loc[2];
  for (auto& l : loc) OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(&l), OCI_DTYPE_LOB, 0, nullptr);
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, 1, &loc[0], sizeof loc[0], SQLT_CLOB, nullptr, nullptr, nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d, c.err, 2, &loc[1], sizeof loc[1], SQLT_CLOB, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  std::vector<ub4> got;
  std::string all;
  for (ub4 off = 1;; off += 10) {
    char buf[10];
    ub4 amt = 10;
    ASSERT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc[0], &amt, off, buf, sizeof buf, nullptr, nullptr,
                                      0, SQLCS_IMPLICIT));
    got.push_back(amt);
    all.append(buf, amt);
    if (amt < 10) break;
  }
  EXPECT_EQ((std::vector<ub4>{10, 10, 5}), got);
  EXPECT_EQ("abcdefghijklmnopqrstuvwxy", all);

  ub1 form = 0;
  OCILobCharSetForm(c.env, c.err, loc[1], &form);
  EXPECT_EQ(SQLCS_NCHAR, form);
  ub4 len = 0;
  OCILobGetLength(c.svc, c.err, loc[1], &len);
  EXPECT_EQ(5u, len);  // characters
  ub2 wide[8] = {};
  ub4 amt = 5;
  ASSERT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc[1], &amt, 2, wide, sizeof wide, nullptr, nullptr,
                                    OCI_UTF16ID, SQLCS_NCHAR));
  EXPECT_EQ(4u, amt);
  EXPECT_EQ((std::vector<ub2>{0xE9, 'l', 'l', 'o'}), std::vector<ub2>(wide, wide + 4));

  // A temporary value written through a fresh locator reads back.
  OCILobLocator* tmp = nullptr;
  OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(&tmp), OCI_DTYPE_LOB, 0, nullptr);
  ub4 wamt = 3;
  EXPECT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, tmp, &wamt, 1, const_cast<char*>("xyz"), 3,
                                     OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT));
  EXPECT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, tmp, &len));
  EXPECT_EQ(3u, len);
}

TEST_F(OciTest, WideModeMovesCharacterDataAsUtf16) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table w (v varchar2(10), f char(8))");
  // Bind UTF-16 NUL-terminated text.
  OCIStmt* ins = c.stmt("insert into w values (:1, :2)");
  ub2 in16[] = {'h', 0xE9, 'l', 'l', 'o', 0};
  OCIBind* b = nullptr;
  OCIBindByPos(ins, &b, c.err, 1, in16, sizeof in16, SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ub2 csid = OCI_UTF16ID;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(b, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c.err));
  ub2 abc16[] = {'a', 'b', 'c', 0};
  OCIBindByPos(ins, &b, c.err, 2, abc16, sizeof abc16, SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIAttrSet(b, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ("h\xC3\xA9llo", c.scalar("select v from w"));

  OCIStmt* st = c.stmt("select v, f from w");
  struct {
    ub2 len;
    ub2 data[10];
  } vcs;
  ub2 afc[8];
  OCIDefine* d1 = nullptr;
  OCIDefine* d2 = nullptr;
  OCIDefineByPos(st, &d1, c.err, 1, &vcs, sizeof vcs, SQLT_VCS, nullptr, nullptr, nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d2, c.err, 2, afc, sizeof afc, SQLT_AFC, nullptr, nullptr, nullptr, OCI_DEFAULT);
  OCIAttrSet(d1, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
  OCIAttrSet(d2, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
  ub2 got_id = 0;
  OCIAttrGet(d1, OCI_HTYPE_DEFINE, &got_id, nullptr, OCI_ATTR_CHARSET_ID, c.err);
  EXPECT_EQ(OCI_UTF16ID, got_id);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ(5, vcs.len);  // the prefix of a wide value counts UTF-16 units
  EXPECT_EQ((std::vector<ub2>{'h', 0xE9, 'l', 'l', 'o'}), std::vector<ub2>(vcs.data, vcs.data + 5));
  // CHAR(8) comes blank-padded to its length.
  EXPECT_EQ((std::vector<ub2>{'a', 'b', 'c', ' ', ' ', ' ', ' ', ' '}), std::vector<ub2>(afc, afc + 8));

  // The environment's conversion functions.
  const char* text = "d\xC3\xA9j\xC3\xA0";
  EXPECT_EQ(6u, OCIMultiByteStrlen(c.env, reinterpret_cast<const OraText*>(text)));
  ub2 u[16];
  size_t n = 0;
  ASSERT_EQ(OCI_SUCCESS, OCICharSetToUnicode(c.env, u, 16, reinterpret_cast<const OraText*>(text), 6, &n));
  EXPECT_EQ(4u, n);
  OraText back[16];
  ASSERT_EQ(OCI_SUCCESS, OCIUnicodeToCharSet(c.env, back, sizeof back, u, n, &n));
  EXPECT_EQ(std::string(text), std::string(reinterpret_cast<char*>(back), n));
}

// An array fetch of UTF-16 with unit counts in front, row by row: a value
// that fits, one that fills the element, a short one, a NULL, and values cut
// at the element's end (a pair is never split) with the original length in
// the indicator and the fetch's warning.
TEST_F(OciTest, WideVaryingTextArrayFetch) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table wv (id number, v varchar2(20))");
  const char* const values[] = {"h\xC3\xA9llo", "abcd", "a", nullptr, "abcdef", "abc\xF0\x9F\x98\x80"};
  for (int i = 0; i < 6; ++i)
    c.run("insert into wv values (" + std::to_string(i) + ", " +
          (values[i] ? "'" + std::string(values[i]) + "'" : std::string("null")) + ")");
  OCIStmt* st = c.stmt("select v from wv order by id");
  struct Elem {
    ub2 len;
    ub2 data[4];
  } e[6];
  sb2 ind[6];
  ub2 alen[6], rc[6];
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, 1, e, sizeof e[0], SQLT_VCS, ind, alen, rc, OCI_DEFAULT);
  ub2 csid = OCI_UTF16ID;
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(d, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(OCI_SUCCESS_WITH_INFO, OCIStmtFetch(st, c.err, 6, OCI_FETCH_NEXT, OCI_DEFAULT));
  const std::vector<std::vector<ub2>> want = {
      {'h', 0xE9, 'l', 'l'}, {'a', 'b', 'c', 'd'}, {'a'}, {}, {'a', 'b', 'c', 'd'}, {'a', 'b', 'c'}};
  const sb2 wantInd[] = {10, 0, 0, -1, 12, 10};
  const ub2 wantRc[] = {1406, 0, 0, 0, 1406, 1406};
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(wantInd[r], ind[r]);
    EXPECT_EQ(wantRc[r], rc[r]);
    if (r == 3) continue;
    EXPECT_EQ(want[r].size(), e[r].len);
    EXPECT_EQ(2 + 2 * want[r].size(), alen[r]);
    EXPECT_EQ(want[r], std::vector<ub2>(e[r].data, e[r].data + e[r].len));
  }
}

TEST_F(OciTest, DateTimeDescriptorsCheckTheirFields) {
  Conn c(db.dir, "scott", "tiger");
  OCIDateTime* dt = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(&dt), OCI_DTYPE_TIMESTAMP, 0, nullptr));
  EXPECT_EQ(OCI_ERROR, OCIDateTimeConstruct(c.env, c.err, dt, 2024, 13, 1, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(1843, errcode(c.err));
  EXPECT_EQ(OCI_ERROR, OCIDateTimeConstruct(c.env, c.err, dt, 2023, 2, 29, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(1847, errcode(c.err));
  ASSERT_EQ(OCI_SUCCESS, OCIDateTimeConstruct(c.env, c.err, dt, 2024, 2, 29, 23, 59, 59, 999999999, nullptr, 0));
  sb2 y = 0;
  ub1 m = 0, d = 0, hh = 0, mi = 0, ss = 0;
  ub4 fs = 0;
  OCIDateTimeGetDate(c.env, c.err, dt, &y, &m, &d);
  OCIDateTimeGetTime(c.env, c.err, dt, &hh, &mi, &ss, &fs);
  EXPECT_EQ(2024, y);
  EXPECT_EQ(29, d);
  EXPECT_EQ(999999999u, fs);
  // Round trip through a TIMESTAMP column.
  c.run("create table ts (t timestamp(9))");
  OCIStmt* ins = c.stmt("insert into ts values (:1)");
  OCIBind* b = nullptr;
  OCIBindByPos(ins, &b, c.err, 1, &dt, sizeof dt, SQLT_TIMESTAMP, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  OCIStmt* st = c.stmt("select t from ts");
  ub1 date7[7];
  OCIDefine* df = nullptr;
  OCIDefineByPos(st, &df, c.err, 1, date7, 7, SQLT_DAT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ((std::vector<ub1>{120, 124, 2, 29, 24, 60, 60}), std::vector<ub1>(date7, date7 + 7));
}

TEST_F(OciTest, RowidTextFindsItsRowAgain) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table r (n number)");
  c.run("insert into r values (7)");
  c.run("insert into r values (8)");
  std::string rid = c.scalar("select rowid from r where n = 8");
  EXPECT_EQ(18u, rid.size());
  OCIStmt* st = c.stmt("select n from r where rowid = :1");
  OCIBind* b = nullptr;
  OCIBindByPos(st, &b, c.err, 1, rid.data(), static_cast<sb4>(rid.size()), SQLT_CHR, nullptr, nullptr,
               nullptr, 0, nullptr, OCI_DEFAULT);
  int n = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ(8, n);
}

namespace {
struct LobOut {
  OCIEnv* env = nullptr;
  std::vector<OCILobLocator*> locs;
  std::vector<std::pair<ub4, ub4>> calls;  // (iteration, index)
  ub4 len = 0;
  sb2 ind = 0;
  ub2 rcode = 0;
};
sb4 lob_in_null(void*, OCIBind*, ub4, ub4, void** bufp, ub4* alenp, ub1* piecep, void** indp) {
  static sb2 null_ind = -1;
  *bufp = nullptr;
  *alenp = 0;
  *piecep = OCI_ONE_PIECE;
  *indp = &null_ind;
  return OCI_CONTINUE;
}
sb4 lob_out(void* ctx, OCIBind*, ub4 iter, ub4 index, void** bufp, ub4** alenp, ub1* piecep,
            void** indp, ub2** rcodep) {
  auto* o = static_cast<LobOut*>(ctx);
  OCILobLocator* l = nullptr;
  OCIDescriptorAlloc(o->env, reinterpret_cast<void**>(&l), OCI_DTYPE_LOB, 0, nullptr);
  o->locs.push_back(l);
  o->calls.emplace_back(iter, index);
  *bufp = l;
  o->len = sizeof(void*);
  *alenp = &o->len;
  *piecep = OCI_ONE_PIECE;
  *indp = &o->ind;
  *rcodep = &o->rcode;
  return OCI_CONTINUE;
}
}  // namespace

TEST_F(OciTest, LobParametersAreWrittenThroughReturnedLocators) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table doc (id number, body clob)");
  // INSERT ... EMPTY_CLOB() RETURNING body INTO :2, then write the value.
  OCIStmt* ins = c.stmt("insert into doc (id, body) values (:1, empty_clob()) returning body into :2");
  int id = 1;
  OCIBind* b = nullptr;
  OCIBindByPos(ins, &b, c.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  LobOut out;
  out.env = c.env;
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(ins, &b, c.err, 2, nullptr, 8, SQLT_CLOB, nullptr, nullptr,
                                      nullptr, 0, nullptr, OCI_DATA_AT_EXEC))
      << errtext(c.err);
  ASSERT_EQ(OCI_SUCCESS, OCIBindDynamic(b, c.err, &out, lob_in_null, &out, lob_out));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  ASSERT_EQ(1u, out.locs.size());
  std::string text(5000, 'q');
  ub4 amt = static_cast<ub4>(text.size());
  ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, out.locs[0], &amt, 1, text.data(), amt, OCI_ONE_PIECE,
                                     nullptr, nullptr, 0, SQLCS_IMPLICIT))
      << errtext(c.err);
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ("5000", c.scalar("select length(body) from doc where id = 1"));

  // UPDATE of two rows calls back once per row, with the row's index.
  c.run("insert into doc values (2, 'x')");
  OCIStmt* upd = c.stmt("update doc set body = empty_clob() where id <= :1 returning body into :2");
  int lim = 2;
  OCIBindByPos(upd, &b, c.err, 1, &lim, sizeof lim, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  LobOut out2;
  out2.env = c.env;
  OCIBindByPos(upd, &b, c.err, 2, nullptr, 8, SQLT_CLOB, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
  OCIBindDynamic(b, c.err, &out2, lob_in_null, &out2, lob_out);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, upd, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
      << errtext(c.err);
  EXPECT_EQ((std::vector<std::pair<ub4, ub4>>{{0, 0}, {0, 1}}), out2.calls);
  ub4 returned = 0;
  OCIAttrGet(b, OCI_HTYPE_BIND, &returned, nullptr, OCI_ATTR_ROWS_RETURNED, c.err);
  EXPECT_EQ(2u, returned);
  for (auto* l : out2.locs) {
    ub4 n = 3;
    ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, l, &n, 1, const_cast<char*>("new"), 3, OCI_ONE_PIECE,
                                       nullptr, nullptr, 0, SQLCS_IMPLICIT));
  }
  EXPECT_EQ("new", c.scalar("select body from doc where id = 1"));
  EXPECT_EQ("new", c.scalar("select body from doc where id = 2"));
}

namespace {
// A LOB's whole value read through its locator in 64 KiB pieces: bytes (a
// CLOB's as UTF-8); empty where a read fails (the failure is reported).
std::string ReadLob(Conn& c, OCILobLocator* loc, bool blob) {
  ub4 len = 0;
  EXPECT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, loc, &len));
  std::string back;
  std::vector<char> buf(65536);
  for (ub4 offset = 1; offset <= len;) {
    ub4 amt = static_cast<ub4>(buf.size());
    const sword rc = OCILobRead(c.svc, c.err, loc, &amt, offset, buf.data(), static_cast<ub4>(buf.size()), nullptr,
                                nullptr, 0, SQLCS_IMPLICIT);
    EXPECT_TRUE(rc == OCI_SUCCESS || rc == OCI_NEED_DATA) << errtext(c.err);
    if ((rc != OCI_SUCCESS && rc != OCI_NEED_DATA) || amt == 0) return {};
    back.append(buf.data(), amt);
    // A CLOB's offsets count UTF-16 units, the amount read is bytes.
    ub4 units = amt;
    if (!blob) {
      units = 0;
      for (ub4 i = 0; i < amt; ++i) {
        const auto b = static_cast<unsigned char>(buf[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
      }
    }
    offset += units;
  }
  return back;
}
}  // namespace

// Values of 0 B, 1 B, 300,001 B and 1 MiB written through a returned locator
// come back exactly: the length (bytes of a BLOB, UTF-16 units of a CLOB)
// and the bytes read in 64 KiB pieces; the CLOB's text has 2-, 3- and 4-byte
// characters. A large BLOB goes into its row in pieces, the last one short.
TEST_F(OciTest, LobValuesOfEverySizeRoundTrip) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table rt (id number, cl clob, bl blob)");
  const char* const kParts[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (size_t size : {size_t{0}, size_t{1}, size_t{300001}, size_t{1} << 20}) {
    for (bool blob : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (blob ? " bytes of BLOB" : " bytes of CLOB"));
      std::string value;
      ub4 units = 0;
      for (size_t i = 0; value.size() < size; ++i) {
        const char* p = blob ? "" : kParts[i % 4];
        if (blob || value.size() + std::strlen(p) > size) {
          value += static_cast<char>(blob ? (i * 13) & 0xFF : 'z');
          units += 1;
        } else {
          value += p;
          units += i % 4 == 3 ? 2 : 1;
        }
      }
      c.run("delete from rt");
      const std::string sql = std::string("insert into rt (id, ") + (blob ? "bl" : "cl") + ") values (1, " +
                              (blob ? "empty_blob()" : "empty_clob()") + ") returning " + (blob ? "bl" : "cl") +
                              " into :1";
      OCIStmt* ins = c.stmt(sql.c_str());
      OCIBind* b = nullptr;
      LobOut out;
      out.env = c.env;
      ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(ins, &b, c.err, 1, nullptr, 8, blob ? SQLT_BLOB : SQLT_CLOB, nullptr,
                                          nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC));
      ASSERT_EQ(OCI_SUCCESS, OCIBindDynamic(b, c.err, &out, lob_in_null, &out, lob_out));
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
          << errtext(c.err);
      ASSERT_EQ(1u, out.locs.size());
      if (size > 0) {
        ub4 amt = static_cast<ub4>(value.size());
        ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, out.locs[0], &amt, 1, value.data(), amt, OCI_ONE_PIECE,
                                           nullptr, nullptr, 0, SQLCS_IMPLICIT))
            << errtext(c.err);
      }
      ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));

      OCIStmt* sel = c.stmt(blob ? "select bl from rt where id = 1" : "select cl from rt where id = 1");
      OCILobLocator* loc;
      DefineLob(c, sel, &loc, blob ? SQLT_BLOB : SQLT_CLOB);
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, sel, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
          << errtext(c.err);
      ub4 len = 99;
      ASSERT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, loc, &len));
      EXPECT_EQ(units, len);
      const std::string back = ReadLob(c, loc, blob);
      EXPECT_TRUE(back == value) << back.size() << " bytes back";
      OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    }
  }
}

// UTF-16 text written through a returned locator is stored as its exact
// UTF-8, whether it goes whole or (a large value) into the row a piece at a
// time: surrogate pairs on every piece's edge, unpaired surrogates (made
// U+FFFD, as a whole conversion makes them), text longer in UTF-8 than in
// UTF-16 (3-byte characters, alone and with pairs on the pieces' edges),
// and a column a CHECK constraint reads or an index holds (written whole);
// and alike into a locator of its own.
TEST_F(OciTest, ClobWrittenAsUtf16IsItsExactUtf8InEveryWay) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table u16 (id number, cl clob)");
  // The placeholder (NUL bytes) would break this CHECK, which the UTF-8 of
  // the value meets.
  c.run("create table u16c (id number, cl clob check (instr(cl, chr(0)) = 0))");
  c.run("create table u16i (id number, cl clob)");
  c.run("create index u16ix on u16i (cl)");
  // An index of an expression of the column: it must hold the value's.
  c.run("create table u16f (id number, cl clob)");
  c.run("create index u16fx on u16f (length(cl))");
  struct Char {
    std::u16string units;
    const char* utf8;
  };
  const Char a{u"a", "a"}, e{u"\u00e9", "\xC3\xA9"}, zhong{u"\u4e2d", "\xE4\xB8\xAD"},
      smile{u"\U0001F600", "\xF0\x9F\x98\x80"}, high{u"\xD83D", "\xEF\xBF\xBD"}, low{u"\xDE00", "\xEF\xBF\xBD"};
  struct Case {
    const char* name;
    const char* table;
    std::vector<const Char*> pattern;  // repeated to the count, then the tail
    size_t count;
    std::vector<const Char*> tail;
  };
  const Case cases[] = {
      {"small, mixed", "u16", {&a, &e, &zhong, &smile}, 300, {}},
      // 300,000 pairs: every piece's edge falls inside one.
      {"large, pairs only", "u16", {&smile}, 300000, {}},
      {"large, mixed, unpaired surrogates", "u16", {&a, &e, &smile, &low, &e, &high, &a}, 60000, {&smile, &high}},
      {"large, longer in UTF-8", "u16", {&zhong, &zhong, &a}, 100000, {}},
      {"large, 3-byte characters only", "u16", {&zhong}, 300000, {}},
      // 2.5 bytes a unit: pieces of 87,381 units end at each place of the
      // four-unit pattern, inside the pair too.
      {"large, longer in UTF-8 with pairs", "u16", {&zhong, &zhong, &smile}, 200000, {&zhong}},
      {"large, mixed, longer in UTF-8", "u16", {&zhong, &a, &smile, &zhong, &e}, 100000, {&high}},
      {"large, column under a CHECK", "u16c", {&e, &smile}, 200000, {&a}},
      {"large, longer in UTF-8, column under a CHECK", "u16c", {&zhong}, 200000, {}},
      // Indexed: the value goes whole.
      {"large, indexed column", "u16i", {&e, &smile}, 200000, {&a}},
      {"large, longer in UTF-8, indexed by its length", "u16f", {&zhong, &a}, 200000, {}},
  };
  // A new row of table with an empty value, and its locator in out.
  const auto insertReturning = [&](const char* table, LobOut* out) {
    c.run(std::string("delete from ") + table);
    OCIStmt* ins = c.stmt(std::string("insert into ") + table + " (id, cl) values (1, empty_clob()) returning cl into :1");
    OCIBind* b = nullptr;
    out->env = c.env;
    ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(ins, &b, c.err, 1, nullptr, 8, SQLT_CLOB, nullptr, nullptr, nullptr, 0,
                                        nullptr, OCI_DATA_AT_EXEC));
    ASSERT_EQ(OCI_SUCCESS, OCIBindDynamic(b, c.err, out, lob_in_null, out, lob_out));
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
        << errtext(c.err);
    ASSERT_EQ(1u, out->locs.size());
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::u16string value;
    std::string utf8;
    for (size_t i = 0; i < k.count; ++i) {
      const Char* ch = k.pattern[i % k.pattern.size()];
      value += ch->units;
      utf8 += ch->utf8;
    }
    for (const Char* ch : k.tail) {
      value += ch->units;
      utf8 += ch->utf8;
    }
    LobOut out;
    ASSERT_NO_FATAL_FAILURE(insertReturning(k.table, &out));
    ub4 amt = static_cast<ub4>(value.size());
    ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, out.locs[0], &amt, 1, value.data(),
                                       static_cast<ub4>(value.size() * 2), OCI_ONE_PIECE, nullptr, nullptr,
                                       OCI_UTF16ID, SQLCS_IMPLICIT))
        << errtext(c.err);
    EXPECT_EQ(value.size(), amt);
    ub4 len = 0;
    ASSERT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, out.locs[0], &len));
    EXPECT_EQ(value.size(), len);
    ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
    OCIStmt* sel = c.stmt(std::string("select cl from ") + k.table + " where id = 1");
    OCILobLocator* loc;
    DefineLob(c, sel, &loc);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, sel, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
        << errtext(c.err);
    const std::string back = ReadLob(c, loc, false);
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    EXPECT_TRUE(back == utf8) << back.size() << " bytes back of " << utf8.size();
    // The same written into a locator of its own (no row).
    OCILobLocator* own = nullptr;
    OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(&own), OCI_DTYPE_LOB, 0, nullptr);
    amt = static_cast<ub4>(value.size());
    ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, own, &amt, 1, value.data(), static_cast<ub4>(value.size() * 2),
                                       OCI_ONE_PIECE, nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT))
        << errtext(c.err);
    EXPECT_EQ(value.size(), amt);
    EXPECT_TRUE(ReadLob(c, own, false) == utf8);
    OCIDescriptorFree(own, OCI_DTYPE_LOB);
    // And its text, as SQL sees it: a value stored as bytes is no text; and
    // as an index of its length finds it.
    EXPECT_EQ(std::to_string(utf8.size()),
              c.scalar(std::string("select lengthb(cl) from ") + k.table + " where id = 1 and cl like '" +
                       std::string(k.pattern[0]->utf8) + "%'"));
    EXPECT_EQ("1", c.scalar(std::string("select count(*) from ") + k.table + " where length(cl) = (select length(cl) from " +
                            k.table + " where id = 1)"));
  }
  // A CHECK that the placeholder (NUL bytes) meets and the value does not:
  // the write fails as the value's own, and the row keeps its empty value.
  c.run("create table u16x (id number, cl clob check (instr(cl, 'x') = 0))");
  const std::u16string bad = std::u16string(200000, u'\u4e2d') + u"x";
  LobOut out;
  ASSERT_NO_FATAL_FAILURE(insertReturning("u16x", &out));
  ub4 amt = static_cast<ub4>(bad.size());
  EXPECT_EQ(OCI_ERROR, OCILobWrite(c.svc, c.err, out.locs[0], &amt, 1, const_cast<char16_t*>(bad.data()),
                                   static_cast<ub4>(bad.size() * 2), OCI_ONE_PIECE, nullptr, nullptr, OCI_UTF16ID,
                                   SQLCS_IMPLICIT));
  EXPECT_EQ(2290, errcode(c.err)) << errtext(c.err);
  ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
  EXPECT_EQ("0", c.scalar("select nvl(length(cl), 0) from u16x where id = 1"));
}

// A CLOB read in chunks of every size, as UTF-8 and as UTF-16, forward one
// offset at a time, backward, and from inside a surrogate pair: each chunk
// holds exactly the units (or whole characters) at its offset, wherever the
// read before it ended; a write changes what the next reads and the length
// see. Alike whether the value came with the row or is read in place.
TEST_F(OciTest, ClobChunksMatchTheValueAtEveryOffset) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table ck (id number, cl clob)");
  const char* const kParts[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "bc"};
  std::string value;
  std::vector<ub2> ref;         // the value in UTF-16
  std::vector<size_t> byteAt;   // byte where each unit's character starts
  for (size_t i = 0; i < 120; ++i) {
    const std::string part = kParts[(i * 7 + i / 5) % 5];
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    if (part.size() == 4) {
      const unsigned cp = ((p[0] & 7u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      ref.push_back(static_cast<ub2>(0xD800 + ((cp - 0x10000) >> 10)));
      ref.push_back(static_cast<ub2>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      byteAt.insert(byteAt.end(), 2, value.size());
    } else if (part.size() == 3) {
      ref.push_back(static_cast<ub2>(((p[0] & 0xFu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)));
      byteAt.push_back(value.size());
    } else if (part.size() == 2 && p[0] >= 0x80) {
      ref.push_back(static_cast<ub2>(((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)));
      byteAt.push_back(value.size());
    } else {
      for (size_t k = 0; k < part.size(); ++k) {
        ref.push_back(p[k]);
        byteAt.push_back(value.size() + k);
      }
    }
    value += part;
  }
  byteAt.push_back(value.size());
  c.run("insert into ck values (1, '" + value + "')");
  c.run("commit");
  // Read with the row, and in place from the row.
  for (size_t inPlace : {size_t{256} << 10, size_t{0}}) {
    SCOPED_TRACE("values read in place from " + std::to_string(inPlace) + " bytes");
    ocilite_test_lob_in_place(inPlace);
    // Locked, so that the write below may go through the locator.
    OCIStmt* st = c.stmt("select cl from ck for update");
    OCILobLocator* loc;
    DefineLob(c, st, &loc);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    ub4 len = 0;
    ASSERT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, loc, &len));
    ASSERT_EQ(ref.size(), len);
    const size_t n = ref.size();

    // UTF-16: so many units from the offset, a pair cut at either end.
    auto wide = [&](ub4 offset, ub4 amount) {
      std::vector<ub2> buf(amount + 1, 0xEEEE);
      ub4 amt = amount;
      EXPECT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc, &amt, offset, buf.data(), 2 * amount, nullptr, nullptr,
                                        OCI_UTF16ID, SQLCS_IMPLICIT));
      buf.resize(amt);
      return buf;
    };
    auto refAt = [&](size_t from, size_t count) {
      from = std::min(from, n);
      return std::vector<ub2>(ref.begin() + static_cast<std::ptrdiff_t>(from),
                              ref.begin() + static_cast<std::ptrdiff_t>(std::min(n, from + count)));
    };
    for (ub4 chunk : {1u, 2u, 3u, 5u, 64u}) {
      SCOPED_TRACE("UTF-16 chunks of " + std::to_string(chunk));
      std::vector<ub2> joined;
      for (ub4 offset = 1; offset <= n; offset += chunk) {
        auto got = wide(offset, chunk);
        ASSERT_EQ(refAt(offset - 1, chunk), got) << "at " << offset;
        joined.insert(joined.end(), got.begin(), got.end());
      }
      EXPECT_EQ(ref, joined);
    }
    for (ub4 offset = 1; offset <= n + 1; ++offset) ASSERT_EQ(refAt(offset - 1, 3), wide(offset, 3)) << offset;
    for (ub4 offset = static_cast<ub4>(n); offset >= 1; offset -= 7) {
      ASSERT_EQ(refAt(offset - 1, 5), wide(offset, 5)) << offset;
      if (offset <= 7) break;
    }

    // UTF-8: whole characters that fit the buffer and are no more units than
    // asked for (a pair may go one over); an offset inside a pair starts after it.
    auto narrow = [&](ub4 offset, ub4 amount, ub4 bufl) {
      std::string buf(bufl, '\0');
      ub4 amt = amount;
      EXPECT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc, &amt, offset, buf.data(), bufl, nullptr, nullptr, 0,
                                        SQLCS_IMPLICIT));
      buf.resize(amt);
      return buf;
    };
    auto unitOfByte = [&](size_t b) {
      return static_cast<size_t>(std::lower_bound(byteAt.begin(), byteAt.end(), b) - byteAt.begin());
    };
    // The byte after the character starting at byte b.
    auto charEnd = [&](size_t b) { return *std::upper_bound(byteAt.begin(), byteAt.end(), b); };
    for (ub4 bufl : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
      for (ub4 amount : {bufl, 2u}) {
        SCOPED_TRACE("UTF-8 buffer " + std::to_string(bufl) + " amount " + std::to_string(amount));
        std::string joined;
        for (ub4 offset = 1; offset <= n;) {
          std::string got = narrow(offset, amount, bufl);
          const size_t from = byteAt[offset - 1];
          ASSERT_EQ(value.substr(from, got.size()), got) << "at " << offset;
          if (got.empty()) {
            // Only a buffer too small for the next character gives nothing.
            ASSERT_LT(bufl, charEnd(from) - from) << "at " << offset;
            break;
          }
          EXPECT_LE(unitOfByte(from + got.size()) - (offset - 1), amount + 1) << "at " << offset;
          joined += got;
          offset = static_cast<ub4>(unitOfByte(from + got.size()) + 1);
        }
        if (bufl >= 4) {
          EXPECT_EQ(value, joined);
        }
      }
    }
    for (size_t u = 1; u < n; ++u) {
      if (byteAt[u] != byteAt[u - 1]) continue;  // the second unit of a pair
      const size_t next = byteAt[u] + 4;
      const std::string want = next < value.size() ? value.substr(next, charEnd(next) - next) : "";
      EXPECT_EQ(want, narrow(static_cast<ub4>(u + 1), 1, 4)) << u;
    }

    // A write is seen by the next read and the length.
    ub4 amt = 2;
    ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, loc, &amt, 2, const_cast<char*>("\xF0\x9F\x98\x80"), 4,
                                       OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT))
        << errtext(c.err);
    std::vector<ub2> after = ref;
    after[1] = 0xD83D;
    after[2] = 0xDE00;
    ASSERT_EQ(OCI_SUCCESS, OCILobGetLength(c.svc, c.err, loc, &len));
    EXPECT_EQ(after.size(), len);
    EXPECT_EQ(std::vector<ub2>(after.begin(), after.begin() + 6), wide(1, 6));
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    c.run("rollback");  // the next round reads the value as inserted
  }
  ocilite_test_lob_in_place(size_t{256} << 10);
}

// A fetched LOB read in place from its row (every value here, the threshold
// at 0) reads on whole across DDL (which closes what it holds open), binds
// whole into another row, takes a write into its own row (selected FOR
// UPDATE) but not into the row it was bound to, and reports ORA-22922 once
// its row is gone.
TEST_F(OciTest, LobsReadInPlaceFollowTheirRow) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table ip (id number, cl clob, bl blob)");
  const std::string text = "h\xC3\xA9llo \xE4\xB8\xAD w\xF0\x9F\x98\x80rld and more text";
  c.run("insert into ip values (1, '" + text + "', null)");
  ocilite_test_lob_in_place(0);
  struct Case {
    const char* name;
    const char* between;  // SQL run after the first piece ("": none)
    bool rowGone;
  };
  const Case cases[] = {
      {"nothing between", "", false},
      {"DDL between", "create table ip_other (x number)", false},
      {"the row deleted", "delete from ip where id = 1", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OCIStmt* st = c.stmt("select cl from ip where id = 1");
    OCILobLocator* loc;
    DefineLob(c, st, &loc);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    char buf[64];
    ub4 amt = 3;
    ASSERT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, SQLCS_IMPLICIT))
        << errtext(c.err);
    std::string got(buf, amt);
    if (*k.between) c.run(k.between);
    amt = 0;
    const sword rc = OCILobRead(c.svc, c.err, loc, &amt, 4, buf, sizeof buf, nullptr, nullptr, 0, SQLCS_IMPLICIT);
    if (k.rowGone) {
      EXPECT_EQ(OCI_ERROR, rc);
      EXPECT_NE(std::string::npos, errtext(c.err).find("ORA-22922")) << errtext(c.err);
    } else {
      ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
      got.append(buf, amt);
      EXPECT_EQ(text, got);
    }
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  // Bound into another row, then written: the write goes to its own row.
  c.run("insert into ip values (1, '" + text + "', null)");
  OCIStmt* st = c.stmt("select cl from ip where id = 1 for update");
  OCILobLocator* loc;
  DefineLob(c, st, &loc);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  OCIStmt* ins = c.stmt("insert into ip (id, cl) values (2, :1)");
  OCIBind* b = nullptr;
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(ins, &b, c.err, 1, &loc, sizeof loc, SQLT_CLOB, nullptr, nullptr, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  ub4 amt = 1;
  ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, loc, &amt, 1, const_cast<char*>("J"), 1, OCI_ONE_PIECE, nullptr,
                                     nullptr, 0, SQLCS_IMPLICIT))
      << errtext(c.err);
  char buf[64];
  amt = 0;
  ASSERT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, SQLCS_IMPLICIT));
  EXPECT_EQ("J" + text.substr(1), std::string(buf, amt));
  OCIDescriptorFree(loc, OCI_DTYPE_LOB);
  ocilite_test_lob_in_place(size_t{256} << 10);
  c.run("commit");
  for (int id : {1, 2}) {
    SCOPED_TRACE("row " + std::to_string(id));
    OCIStmt* sel = c.stmt("select cl from ip where id = " + std::to_string(id));
    char out[64] = {};
    ub2 len = 0;
    OCIDefine* od = nullptr;
    OCIDefineByPos(sel, &od, c.err, 1, out, sizeof out, SQLT_CHR, nullptr, &len, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, sel, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    EXPECT_EQ(id == 1 ? "J" + text.substr(1) : text, std::string(out, len));
  }
}

// Every write through a fetched locator names its row: selected FOR UPDATE
// it changes the row (exactly, as committed), for a value read with the row
// and for one read in place; selected without the lock it is refused with
// ORA-22920 and neither the row nor the locator changes. Alike for a column
// named, selected by "*" or "t.*" (in a join too), and for one of a query
// that cannot lock its rows (a compound, an inline view); a LOB made by an
// expression is the locator's own, written as a temporary one.
TEST_F(OciTest, WritesThroughFetchedLocatorsNeedTheRowLocked) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table wl (id number, cl clob, bl blob)");
  c.run("create table wo (id number, n number)");
  c.run("insert into wo values (1, 7)");
  struct Shape {
    const char* name;
    const char* sql;      // $ stands for the LOB column's name
    ub4 clobAt, blobAt;   // the LOB column's position
    bool lockable;
  };
  const Shape shapes[] = {
      {"named", "select $ from wl where id = 1", 1, 1, true},
      {"select *", "select * from wl where id = 1", 2, 3, true},
      {"t.*", "select w.* from wl w where w.id = 1", 2, 3, true},
      {"t.* of a join", "select o.n, w.*, o.id from wo o join wl w on w.id = o.id where o.id = 1", 3, 4, true},
      {"compound", "select $ from wl where id = 1 union all select $ from wl where 1 = 0", 1, 1, false},
      {"inline view", "select * from (select $ from wl where id = 1)", 1, 1, false},
  };
  const std::string hundred(100, 'q');
  const ub2 wide[] = {'h', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 'z'};  // h é 中 😀 z
  const std::string wideUtf8 = "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
  enum Op { kWrite, kWriteUtf16, kTrim };
  struct Case {
    const char* name;
    bool blob;
    const char* initial;  // SQL for the column's value before the write
    Op op;
    std::string data;     // bytes written (kWrite), or UTF-16 units' bytes
    ub4 offset;           // of the write; the new length of a trim
    std::string before, after;  // the row's value
  };
  const std::string wideBytes(reinterpret_cast<const char*>(wide), sizeof wide);
  const Case cases[] = {
      {"CLOB empty, written whole", false, "empty_clob()", kWrite, hundred, 1, "", hundred},
      {"CLOB written inside", false, "'h\xC3\xA9llo world'", kWrite, "\xE4\xB8\xAD!", 7, "h\xC3\xA9llo world",
       "h\xC3\xA9llo \xE4\xB8\xAD!rld"},
      {"CLOB empty, written as UTF-16", false, "empty_clob()", kWriteUtf16, wideBytes, 1, "", wideUtf8},
      {"CLOB written as UTF-16 inside", false, "'abcdefgh'", kWriteUtf16, wideBytes, 3, "abcdefgh",
       "ab" + wideUtf8},
      {"BLOB empty, written whole", true, "empty_blob()", kWrite, std::string("\x00\xFF\x01\x80", 4), 1, "",
       std::string("\x00\xFF\x01\x80", 4)},
      {"BLOB written past its end", true, "hextoraw('0102')", kWrite, "\xFE", 4, "\x01\x02",
       std::string("\x01\x02\x00\xFE", 4)},
      {"CLOB trimmed", false, "'h\xC3\xA9llo world'", kTrim, "", 3, "h\xC3\xA9llo world", "h\xC3\xA9l"},
      {"BLOB trimmed", true, "hextoraw('01020304')", kTrim, "", 1, "\x01\x02\x03\x04", "\x01"},
  };
  for (const Shape& shape : shapes)
  for (size_t inPlace : {size_t{256} << 10, size_t{0}}) {
    ocilite_test_lob_in_place(inPlace);
    for (const Case& k : cases) {
      for (bool locked : {true, false}) {
        if (locked && !shape.lockable) continue;
        SCOPED_TRACE(std::string(shape.name) + ": " + k.name + (locked ? ", locked" : ", not locked") +
                     (inPlace ? ", read with the row" : ", read in place"));
        const char* col = k.blob ? "bl" : "cl";
        c.run("delete from wl");
        c.run(std::string("insert into wl (id, ") + col + ") values (1, " + k.initial + ")");
        c.run("commit");
        auto rowValue = [&] {
          OCIStmt* sel = c.stmt(std::string("select ") + col + " from wl where id = 1");
          OCILobLocator* loc;
          DefineLob(c, sel, &loc, k.blob ? SQLT_BLOB : SQLT_CLOB);
          EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, sel, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
              << errtext(c.err);
          std::string v = ReadLob(c, loc, k.blob);
          OCIDescriptorFree(loc, OCI_DTYPE_LOB);
          OCIHandleFree(sel, OCI_HTYPE_STMT);
          return v;
        };
        ASSERT_EQ(k.before, rowValue());

        std::string query = shape.sql;
        for (size_t at; (at = query.find('$')) != std::string::npos;) query.replace(at, 1, col);
        if (locked) query += " for update";
        OCIStmt* st = c.stmt(query);
        OCILobLocator* loc;
        DefineLob(c, st, &loc, k.blob ? SQLT_BLOB : SQLT_CLOB, k.blob ? shape.blobAt : shape.clobAt);
        ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
            << errtext(c.err);
        sword rc;
        if (k.op == kTrim) {
          rc = OCILobTrim(c.svc, c.err, loc, k.offset);
        } else {
          const bool utf16 = k.op == kWriteUtf16;
          ub4 amt = utf16 ? static_cast<ub4>(k.data.size() / 2) : static_cast<ub4>(k.data.size());
          if (!utf16 && !k.blob) amt = 2;  // characters of the narrow CLOB writes here
          if (k.data == hundred) amt = 100;
          rc = OCILobWrite(c.svc, c.err, loc, &amt, k.offset, const_cast<char*>(k.data.data()),
                           static_cast<ub4>(k.data.size()), OCI_ONE_PIECE, nullptr, nullptr,
                           utf16 ? OCI_UTF16ID : 0, SQLCS_IMPLICIT);
        }
        if (locked) {
          EXPECT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
          EXPECT_EQ(k.after, ReadLob(c, loc, k.blob));
        } else {
          EXPECT_EQ(OCI_ERROR, rc);
          EXPECT_EQ(22920, errcode(c.err)) << errtext(c.err);
          EXPECT_EQ(k.before, ReadLob(c, loc, k.blob));
        }
        OCIDescriptorFree(loc, OCI_DTYPE_LOB);
        OCIHandleFree(st, OCI_HTYPE_STMT);
        ASSERT_EQ(OCI_SUCCESS, OCITransCommit(c.svc, c.err, OCI_DEFAULT));
        EXPECT_EQ(locked ? k.after : k.before, rowValue());
      }
    }
  }
  // A LOB an expression makes, alone and beside a table's: the locator's
  // own, written as a temporary one.
  for (const char* query : {"select to_clob('abc') from dual", "select to_clob('abc'), w.* from wl w"}) {
    SCOPED_TRACE(query);
    c.run("delete from wl");
    c.run("insert into wl (id, cl) values (1, 'row')");
    OCIStmt* st = c.stmt(query);
    OCILobLocator* loc;
    DefineLob(c, st, &loc);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
    ub4 amt = 1;
    EXPECT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, loc, &amt, 1, const_cast<char*>("X"), 1, OCI_ONE_PIECE, nullptr,
                                       nullptr, 0, SQLCS_IMPLICIT))
        << errtext(c.err);
    EXPECT_EQ("Xbc", ReadLob(c, loc, false));
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    EXPECT_EQ("row", c.scalar("select cl from wl"));
  }
  ocilite_test_lob_in_place(size_t{256} << 10);
}

// Wide values cut at every kind of place: inside and after long ASCII runs
// (around the eight and sixteen bytes taken at a time) and at the one
// character beyond ASCII, or in text that is all ASCII, into a plain define
// and into one with a unit count before the text; the indicator keeps the
// whole value's size in bytes of UTF-16.
TEST_F(OciTest, WideDefinesCutLongRunsAndCountTheWholeValue) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table r (v varchar2(100))");
  const size_t runs[] = {0, 3, 7, 8, 9, 15, 16, 17, 33};
  for (bool ascii : {false, true})
  for (size_t before : runs)
    for (size_t after : runs) {
      std::vector<ub2> whole(before, 'a');
      if (!ascii) whole.push_back(0xE9);
      whole.insert(whole.end(), after, 'B');
      if (whole.empty()) continue;
      c.run("delete from r");
      c.run("insert into r values ('" + std::string(before, 'a') + (ascii ? "" : "\xC3\xA9") + std::string(after, 'B') +
            "')");
      for (ub2 dty : {ub2{SQLT_CHR}, ub2{SQLT_VCS}})
      for (size_t cap : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 20u, 40u, 60u}) {
        SCOPED_TRACE(std::to_string(before) + " " + std::to_string(after) + " " + std::to_string(cap) +
                     (dty == SQLT_VCS ? " counted" : ""));
        OCIStmt* st = c.stmt("select v from r");
        const size_t prefix = dty == SQLT_VCS ? 1 : 0;  // units
        std::vector<ub2> buf(prefix + cap + 1, 0xEEEE);
        sb2 ind = 0;
        ub2 alen = 0, rcode = 0;
        OCIDefine* d = nullptr;
        OCIDefineByPos(st, &d, c.err, 1, buf.data(), static_cast<sb4>(2 * (prefix + cap)), dty, &ind, &alen, &rcode,
                       OCI_DEFAULT);
        ub2 csid = OCI_UTF16ID;
        OCIAttrSet(d, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
        OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
        const size_t n = std::min(cap, whole.size());
        const ub2 *out = buf.data() + prefix;
        EXPECT_EQ(std::vector<ub2>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)),
                  std::vector<ub2>(out, out + n));
        EXPECT_EQ(0xEEEE, out[cap]);
        if (prefix) {
          EXPECT_EQ(n, buf[0]);
        }
        EXPECT_EQ(2 * (prefix + n), alen);
        EXPECT_EQ(n < whole.size() ? 1406 : 0, rcode);
        EXPECT_EQ(static_cast<sb2>(n < whole.size() ? 2 * whole.size() : 0), ind);
      }
    }
}

// Bytes that are not UTF-8 become one U+FFFD each, also right before an
// ASCII run that ends the text; a limit stops on a whole character.
TEST_F(OciTest, CharSetToUnicodeReplacesBadBytesBeforeAsciiRuns) {
  Conn c(db.dir, "scott", "tiger");
  for (size_t run : {1u, 7u, 8u, 9u, 12u, 20u}) {
    const std::string text = "\xFF\xC3" + std::string(run, 'x');
    std::vector<ub2> want = {0xFFFD, 0xFFFD};
    want.insert(want.end(), run, 'x');
    for (size_t cap = 1; cap <= want.size() + 1; ++cap) {
      SCOPED_TRACE(std::to_string(run) + " " + std::to_string(cap));
      std::vector<ub2> out(cap + 1, 0xEEEE);
      size_t n = 0;
      ASSERT_EQ(OCI_SUCCESS, OCICharSetToUnicode(c.env, out.data(), cap, reinterpret_cast<const OraText*>(text.data()),
                                                 text.size(), &n));
      const size_t fit = std::min(cap, want.size());
      EXPECT_EQ(fit, n);
      EXPECT_EQ(std::vector<ub2>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(fit)),
                std::vector<ub2>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fit)));
      EXPECT_EQ(0xEEEE, out[cap]);
    }
  }
}

// Wide text bound with long ASCII runs around the one character beyond
// ASCII is stored as the same text in UTF-8.
TEST_F(OciTest, WideBindsOfLongRunsStoreTheSameText) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table b (v varchar2(100))");
  const size_t runs[] = {0, 7, 15, 16, 17, 33};
  for (size_t before : runs)
    for (size_t after : runs) {
      SCOPED_TRACE(std::to_string(before) + " " + std::to_string(after));
      std::vector<ub2> wide(before, 'a');
      wide.push_back(0xE9);
      wide.insert(wide.end(), after, 'B');
      c.run("delete from b");
      OCIStmt* ins = c.stmt("insert into b values (:1)");
      OCIBind* bnd = nullptr;
      ub2 alen = static_cast<ub2>(2 * wide.size());
      OCIBindByPos(ins, &bnd, c.err, 1, wide.data(), static_cast<sb4>(2 * wide.size()), SQLT_CHR, nullptr, &alen,
                   nullptr, 0, nullptr, OCI_DEFAULT);
      ub2 csid = OCI_UTF16ID;
      OCIAttrSet(bnd, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
          << errtext(c.err);
      EXPECT_EQ(std::string(before, 'a') + "\xC3\xA9" + std::string(after, 'B'), c.scalar("select v from b"));
    }
  // A pair is one character; a lone surrogate becomes U+FFFD.
  c.run("delete from b");
  std::vector<ub2> odd(16, 'a');
  odd.insert(odd.end(), {0xD83D, 0xDE00, 0xD800, 'y'});
  OCIStmt* ins = c.stmt("insert into b values (:1)");
  OCIBind* bnd = nullptr;
  ub2 alen = static_cast<ub2>(2 * odd.size());
  OCIBindByPos(ins, &bnd, c.err, 1, odd.data(), static_cast<sb4>(2 * odd.size()), SQLT_CHR, nullptr, &alen, nullptr,
               0, nullptr, OCI_DEFAULT);
  ub2 csid = OCI_UTF16ID;
  OCIAttrSet(bnd, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  EXPECT_EQ(std::string(16, 'a') + "\xF0\x9F\x98\x80\xEF\xBF\xBDy", c.scalar("select v from b"));
}

// A LONG or LONG RAW of a table row comes in pieces read from the row a
// range at a time: whatever the room of each piece (odd ones too), the
// pieces join to the value, as its bytes or as UTF-16 whose pairs a small
// room splits between two pieces; no piece but the last is empty.
TEST_F(OciTest, LongPiecesFromTheRowJoinForEveryRoom) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table lp (id number, txt long)");
  c.run("create table lq (id number, bin long raw)");
  std::string text;
  while (text.size() < 70000) text += "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "bc";
  std::string bin(70001, '\0');
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i * 7 + i / 251);
  for (auto [sql, value, dty] : {std::tuple{"insert into lp values (1, :1)", &text, SQLT_LNG},
                                 std::tuple{"insert into lq values (1, :1)", &bin, SQLT_LBI}}) {
    OCIStmt* ins = c.stmt(sql);
    OCIBind* b = nullptr;
    OCIBindByPos(ins, &b, c.err, 1, value->data(), static_cast<sb4>(value->size()), dty, nullptr, nullptr,
                 nullptr, 0, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c.err);
  }
  // The text as UTF-16: its four parts, each a known sequence of units.
  std::string wide;
  auto unit = [&wide](ub2 u) { wide.append(reinterpret_cast<const char*>(&u), 2); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      unit(b);
      i += 1;
    } else if (b < 0xE0) {
      unit(0xE9);
      i += 2;
    } else if (b < 0xF0) {
      unit(0x4E2D);
      i += 3;
    } else {
      unit(0xD83D);
      unit(0xDE00);
      i += 4;
    }
  }
  struct Case {
    const char* sql;
    ub2 dty;
    bool utf16;
    const std::string* want;
  } cases[] = {{"select id, txt from lp", SQLT_LNG, false, &text},
               {"select id, txt from lp", SQLT_LNG, true, &wide},
               {"select id, bin from lq", SQLT_LBI, false, &bin}};
  for (const Case& k : cases) {
    for (ub4 room : {2u, 3u, 4u, 5u, 7u, 8u, 4096u, 65537u}) {
      SCOPED_TRACE(std::string(k.sql) + (k.utf16 ? " as UTF-16" : "") + ", room " + std::to_string(room));
      OCIStmt* st = c.stmt(k.sql);
      int rid = 0;
      char first[16];
      sb2 ind = 0;
      OCIDefine* di = nullptr;
      OCIDefine* dl = nullptr;
      OCIDefineByPos(st, &di, c.err, 1, &rid, sizeof rid, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT);
      ASSERT_EQ(OCI_SUCCESS, OCIDefineByPos(st, &dl, c.err, 2, first, 2147483643, k.dty, &ind, nullptr, nullptr,
                                            OCI_DYNAMIC_FETCH));
      if (k.utf16) {
        ub2 csid = OCI_UTF16ID;
        OCIAttrSet(dl, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
      }
      ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
      std::string got;
      std::vector<char> buf(room);
      sword rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
      while (rc == OCI_NEED_DATA) {
        void* h = nullptr;
        ub4 type = 0, iter = 0, idx = 0;
        ub1 inout = 0, piece = 0;
        ASSERT_EQ(OCI_SUCCESS, OCIStmtGetPieceInfo(st, c.err, &h, &type, &inout, &iter, &idx, &piece));
        ub4 alen = room;
        ASSERT_EQ(OCI_SUCCESS, OCIStmtSetPieceInfo(h, OCI_HTYPE_DEFINE, c.err, buf.data(), &alen, OCI_NEXT_PIECE,
                                                   &ind, nullptr));
        rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
        ASSERT_LE(alen, room);
        if (rc == OCI_NEED_DATA) {
          ASSERT_GT(alen, 0u) << "an empty piece before the end";
        }
        got.append(buf.data(), alen);
        ASSERT_LE(got.size(), k.want->size());
      }
      ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
      EXPECT_EQ(1, rid);
      EXPECT_EQ(0, ind);
      EXPECT_TRUE(got == *k.want) << got.size() << " bytes of " << k.want->size();
      OCIHandleFree(st, OCI_HTYPE_STMT);
    }
  }
}

TEST_F(OciTest, WideLongPiecesAndWideLobWritesAreUtf16) {
  Conn c(db.dir, "scott", "tiger");
  c.run("create table wl (txt long)");
  std::string unit = "h\xC3\xA9llo ";  // 6 characters, 7 bytes
  std::string text;
  for (int i = 0; i < 1500; ++i) text += unit;
  OCIStmt* ins = c.stmt("insert into wl values (:1)");
  OCIBind* b = nullptr;
  OCIBindByPos(ins, &b, c.err, 1, text.data(), static_cast<sb4>(text.size()), SQLT_LNG, nullptr,
               nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, ins, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT));

  OCIStmt* st = c.stmt("select txt from wl");
  char first[4096];
  sb2 ind = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, c.err, 1, first, 2147483643, SQLT_LNG, &ind, nullptr, nullptr, OCI_DYNAMIC_FETCH);
  ub2 csid = OCI_UTF16ID;
  OCIAttrSet(d, OCI_HTYPE_DEFINE, &csid, 0, OCI_ATTR_CHARSET_ID, c.err);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT));
  std::string bytes;
  sword rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  while (rc == OCI_NEED_DATA) {
    void* h = nullptr;
    ub4 type = 0, iter = 0, idx = 0;
    ub1 inout = 0, piece = 0;
    OCIStmtGetPieceInfo(st, c.err, &h, &type, &inout, &iter, &idx, &piece);
    char buf[4096];
    ub4 alen = sizeof buf;
    OCIStmtSetPieceInfo(h, OCI_HTYPE_DEFINE, c.err, buf, &alen, OCI_NEXT_PIECE, &ind, nullptr);
    rc = OCIStmtFetch(st, c.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
    bytes.append(buf, alen);
  }
  ASSERT_EQ(OCI_SUCCESS, rc) << errtext(c.err);
  ASSERT_EQ(9000u * 2, bytes.size());  // 9000 characters, two bytes each
  std::vector<ub2> units(bytes.size() / 2);
  std::memcpy(units.data(), bytes.data(), bytes.size());
  EXPECT_EQ((std::vector<ub2>{'h', 0xE9, 'l', 'l', 'o', ' ', 'h'}), std::vector<ub2>(units.begin(), units.begin() + 7));

  OCILobLocator* lob = nullptr;
  OCIDescriptorAlloc(c.env, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0, nullptr);
  ub2 wide[] = {'h', 0xE9, 'l', 'l', 'o', 'X', 'X'};
  ub4 amt = 5;  // characters; the buffer holds more
  ASSERT_EQ(OCI_SUCCESS, OCILobWrite(c.svc, c.err, lob, &amt, 1, wide, sizeof wide, OCI_ONE_PIECE,
                                     nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT));
  EXPECT_EQ(5u, amt);
  char back[16];
  ub4 n = 10;
  ASSERT_EQ(OCI_SUCCESS, OCILobRead(c.svc, c.err, lob, &n, 1, back, sizeof back, nullptr, nullptr, 0,
                                    SQLCS_IMPLICIT));
  EXPECT_EQ("h\xC3\xA9llo", std::string(back, n));
}

// A table may name a column ROWID itself, which then hides SQLite's rowid:
// a locator of such a table's LOB, fetched by its name, by "*" or by "t.*",
// reads its own row's value, and a write through it under FOR UPDATE never
// lands in the row whose rowid the hiding column's value happens to be.
TEST_F(OciTest, LobsOfATableWithAColumnNamedRowidStayWithTheirRow) {
  Conn c(db.dir, "scott", "tiger");
  for (const char* type : {"number", "integer"}) {
    for (size_t inPlace : {size_t{256} << 10, size_t{0}}) {
      ocilite_test_lob_in_place(inPlace);
      struct Shape {
        const char* sql;  // of row id = 1
        ub4 at;           // the CLOB's position
      };
      for (const Shape& shape : {Shape{"select cl from rw where id = 1", 1}, Shape{"select * from rw where id = 1", 3},
                                 Shape{"select r.* from rw r where r.id = 1", 3}}) {
        SCOPED_TRACE(std::string(type) + ", " + shape.sql + (inPlace ? ", read with the row" : ", read in place"));
        c.exec("drop table rw");
        c.run(std::string("create table rw (id number, \"ROWID\" ") + type + ", cl clob)");
        // Each row's ROWID column holds the other's rowid.
        c.run("insert into rw values (1, 2, 'first')");
        c.run("insert into rw values (2, 1, 'second')");
        c.run("commit");
        for (bool locked : {false, true}) {
          OCIStmt* st = c.stmt(std::string(shape.sql) + (locked ? " for update" : ""));
          OCILobLocator* loc;
          DefineLob(c, st, &loc, SQLT_CLOB, shape.at);
          ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c.svc, st, c.err, 1, 0, nullptr, nullptr, OCI_DEFAULT))
              << errtext(c.err);
          EXPECT_EQ("first", ReadLob(c, loc, false));
          if (locked) {
            ub4 amt = 1;
            const sword rc = OCILobWrite(c.svc, c.err, loc, &amt, 1, const_cast<char*>("F"), 1, OCI_ONE_PIECE,
                                         nullptr, nullptr, 0, SQLCS_IMPLICIT);
            // Written into its own row, or refused as a row it cannot name.
            if (rc == OCI_SUCCESS) EXPECT_EQ("First", c.scalar("select cl from rw where id = 1"));
            else EXPECT_EQ(22920, errcode(c.err)) << errtext(c.err);
            EXPECT_EQ("second", c.scalar("select cl from rw where id = 2"));
          }
          OCIDescriptorFree(loc, OCI_DTYPE_LOB);
          OCIHandleFree(st, OCI_HTYPE_STMT);
          c.run("rollback");
        }
      }
    }
  }
  ocilite_test_lob_in_place(size_t{256} << 10);
}
