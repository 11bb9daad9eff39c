// Row versions in TVXRVC against the agent over the OCI stand-in: first
// sight, changes by others, separate cursors, deletion, a missing table,
// and the digests and texts the versions are made of.
#include "scrs/rvc.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_ora8/db-private.h"
#include "odbc/agentx.h"
#include "exec_fixture.h"

using namespace exec_test;

namespace {

// Returns the 16 digest bytes of one row as a string, so that the digests of two rows can be
// compared with EXPECT_EQ and EXPECT_NE.
std::string Digest(Params &p, int32_t row) {
  unsigned char d[16];
  EXPECT_EQ(0, RVC_RowDigest(p.ds, static_cast<uint32_t>(row), d));
  return std::string(reinterpret_cast<char *>(d), 16);
}

// Rows 0 and 1 both read "ABC" end to end but split it differently, and rows 2 and 3 swap a null
// with "x". Each pair must still differ, while row 4, a copy of row 0, must match it.
TEST(RowVersionDigest, ValuesAreKeptApartByNullMarksAndLengths) {
  Params p({{VT_VARCHAR2, 8}, {VT_VARCHAR2, 8}}, 5);
  p.Prefixed(0, 0, "AB").Prefixed(0, 1, "C");
  p.Prefixed(1, 0, "A").Prefixed(1, 1, "BC");
  p.Null(2, 0);
  p.Prefixed(2, 1, "x");
  p.Prefixed(3, 0, "x");
  p.Null(3, 1);
  p.Prefixed(4, 0, "AB").Prefixed(4, 1, "C");
  EXPECT_NE(Digest(p, 0), Digest(p, 1));
  EXPECT_NE(Digest(p, 2), Digest(p, 3));
  EXPECT_EQ(Digest(p, 0), Digest(p, 4));
  unsigned char d[16];
  // The dataset has 5 rows, so row 5 is one past the last and is refused with E_S1000.
  EXPECT_EQ(E_S1000, RVC_RowDigest(p.ds, 5, d));
}

TEST(RowVersionDigest, HexTextsFitTheirOutput) {
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
  // Each case gives the bytes in, the buffer size and the digits expected. Only whole bytes are
  // written and one place is kept for the terminator. So 16 bytes into 32 give 30 digits, since 31
  // would split a byte; into 31 they also give 30, and 1 byte into 2 gives none.
  struct Case {
    size_t n, outSize, digits;
  } cases[] = {{16, 33, 32}, {16, 32, 30}, {15, 32, 30}, {16, 34, 32}, {1, 3, 2}, {1, 2, 0}, {16, 31, 30}};
  for (const Case &c : cases) {
    // The buffer is one byte longer than the stated size and filled with 0x7f, so a write past
    // outSize shows up in its last byte.
    std::vector<char> out(c.outSize + 1, '\x7f');
    // The length starts at 99 so that a call leaving it unset cannot pass.
    size_t len = 99;
    RVC_HexEncode(bytes, c.n, out.data(), c.outSize, &len);
    EXPECT_EQ(c.digits, len) << c.n << "/" << c.outSize;
    EXPECT_EQ(c.digits, strlen(out.data())) << c.n << "/" << c.outSize;
    EXPECT_EQ('\x7f', out[c.outSize]) << "nothing past the output";
    EXPECT_EQ(std::string("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF").substr(0, c.digits), out.data());
  }
  char text[9];
  // The handle becomes eight uppercase hex digits, zero-padded, plus the terminator: 0x2A gives
  // "0000002A".
  RVC_HandleText(0x2A, text);
  EXPECT_STREQ("0000002A", text);
}

class RowVersionTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    Connect();
    ASSERT_TRUE(peek.Open(dir));
  }
  // dbOptions points into dir's buffer, so the request is only good while dir is unchanged.
  ConnectReq Request() {
    ConnectReq r{};
    r.host = "";
    r.serverOptions = "";
    r.serverType = "";
    r.dbPath = "";
    r.dataSource = "TEST";
    r.dbOptions = dir.c_str();
    r.user = "scott";
    r.password = "tiger";
    r.programName = "RVC_TEST";
    return r;
  }
  // Statuses start at -1 so that a row the call leaves unwritten shows. Every row of values is
  // checked against keys from key row 0, and the tests read 0 as unchanged and 2 as changed.
  std::vector<int16_t> Check(RowVerCtl *ctl, Params &keys, Params &values) {
    std::vector<int16_t> status(static_cast<size_t>(values.ds->rows), -1);
    EXPECT_EQ(0, RVC_CheckVersions(ctl, keys.ds, 0, values.ds, static_cast<uint32_t>(values.ds->rows), status.data()));
    return status;
  }
};

TEST_F(RowVersionTest, RowsChangedSinceLastSeenAreReportedOncePerCursor) {
  ASSERT_EQ(0, Run("CREATE TABLE TVXRVC (HCONN VARCHAR2(8), HCURS VARCHAR2(8), KEYVER VARCHAR2(32), ROWVER VARCHAR2(32))"));
  const DrvHandle c1 = Cursor(), c2 = Cursor();
  ConnectReq req = Request();
  RowVerCtl a, b;
  RVC_Init(&a);
  RVC_Init(&b);
  ASSERT_EQ(0, RVC_Attach(&a, ORA_AgentObject(), server, &req, conn, c1, 0));
  ASSERT_EQ(0, RVC_Attach(&b, ORA_AgentObject(), server, &req, conn, c2, 1));
  char hconn[9];
  // This connection's rows in TVXRVC are found by this text of the process id.
  RVC_HandleText(static_cast<uint32_t>(getpid()), hconn);
  EXPECT_NE(a.hcurs, b.hcurs);

  Params keys({{VT_SLONG, 4}}, 3);
  Params values({{VT_VARCHAR2, 8}, {VT_VARCHAR2, 8}}, 3);
  for (int32_t r = 0; r < 3; ++r) {
    keys.Int(r, 0, r + 1);
    values.Prefixed(r, 0, "v" + std::to_string(r)).Prefixed(r, 1, "w");
  }
  using S = std::vector<int16_t>;
  EXPECT_EQ((S{0, 0, 0}), Check(&a, keys, values));  // first sight: versions made
  // The first check of a wrote one row per key, 3 in all.
  EXPECT_EQ((Rows{{"3"}}), peek.Query(std::string("SELECT COUNT(*) FROM TVXRVC WHERE HCONN = '") + hconn + "'"));
  EXPECT_EQ((S{0, 0, 0}), Check(&a, keys, values));
  // Another user changed row 2: reported once, then its version is current.
  values.Prefixed(1, 0, "v").Prefixed(1, 1, "1w");
  EXPECT_EQ((S{0, 2, 0}), Check(&a, keys, values));
  EXPECT_EQ((S{0, 0, 0}), Check(&a, keys, values));
  // The other cursor keeps versions of its own.
  EXPECT_EQ((S{0, 0, 0}), Check(&b, keys, values));
  values.Null(2, 1);
  EXPECT_EQ((S{0, 0, 2}), Check(&b, keys, values));
  // a's stored version of row 2 still has the old value, so a reports the null change too.
  EXPECT_EQ((S{0, 0, 2}), Check(&a, keys, values));

  EXPECT_EQ(0, RVC_DeleteVersions(&a));
  // Only a's rows are gone; b's 3 rows remain until its own delete.
  EXPECT_EQ((Rows{{"3"}}), peek.Query("SELECT COUNT(*) FROM TVXRVC"));
  EXPECT_EQ(0, RVC_Detach(&a));
  EXPECT_EQ(0, RVC_DeleteVersions(&b));
  EXPECT_EQ(0, RVC_Detach(&b));
  EXPECT_EQ((Rows{{"0"}}), peek.Query("SELECT COUNT(*) FROM TVXRVC"));
  Free(c1);
  Free(c2);
}

TEST_F(RowVersionTest, WithoutTheTableTheDatabasesErrorComesFirstThenIM926) {
  const DrvHandle c1 = Cursor();
  ConnectReq req = Request();
  RowVerCtl a;
  RVC_Init(&a);
  ASSERT_EQ(0, RVC_Attach(&a, ORA_AgentObject(), server, &req, conn, c1, 0));
  EXPECT_NE(0, RVC_DeleteVersions(&a));
  DrvMsgList list{};
  ASSERT_EQ(0, RVC_TakeErrors(&a, &list));
  ASSERT_GE(list.count, 2u);
  EXPECT_NE(nullptr, strstr(list.messages[0], "ORA-00942")) << list.messages[0];
  EXPECT_NE(nullptr, strstr(list.messages[list.count - 1], "[SQLSTATE:IM926]")) << list.messages[list.count - 1];
  EXPECT_NE(nullptr, strstr(list.messages[list.count - 1], "Check that the table TVXRVC exists"));
  // The database's record keeps its own code; the layer's IM926 has none.
  EXPECT_EQ(942, DrvMsgNative(list, 0));
  EXPECT_EQ(0, DrvMsgNative(list, list.count - 1));
  DrvMsgListFree(&list);
  EXPECT_EQ(0, RVC_Detach(&a));
  Free(c1);
  // A wrong password makes the attach fail, and a null request is refused with E_S1000.
  ConnectReq bad = req;
  bad.password = "wrong";
  RVC_Init(&a);
  EXPECT_NE(0, RVC_Attach(&a, ORA_AgentObject(), server, &bad, conn, c1, 0));
  EXPECT_EQ(E_S1000, RVC_Attach(&a, ORA_AgentObject(), server, nullptr, conn, c1, 0));
}

}  // namespace
