// OCI connection pools shared by the connections of one server context:
// reuse within the linger time and destruction by the last lingering
// release only. Releases linger on threads of their own.
#include <atomic>
#include <cstring>
#include <thread>

#include "agent_fixture.h"
#include "util/hashtab.h"

using namespace agent_test;

namespace {

class PoolTest : public AgentTest {
 protected:
  void Limits(int32_t min, int32_t max, int32_t linger) {
    g_agentOptions.poolMin = min;
    g_agentOptions.poolMax = max;
    g_agentOptions.poolIncr = 1;
    g_agentOptions.poolWait = 1;
    g_agentOptions.poolLinger = linger;
  }
  OciPoolList &Pools() { return Agent_Server(server)->dbServ->pools; }
  // Whether the list still holds a pool of the key (read under its lock).
  bool Listed(const unsigned char *key) {
    OsLock lock(Pools().lock);
    return hash_find(Pools().pools, key) != nullptr;
  }
  void KeyOf(DrvHandle conn, unsigned char key[16]) {
    OciConnPool *pool = Agent_Conn(conn)->dbConn->pool;
    ASSERT_NE(nullptr, pool);
    memcpy(key, pool->key, 16);
  }
};

TEST_F(PoolTest, WithoutLingerTheLastReleaseDestroysThePoolAtOnce) {
  Limits(1, 3, 0);
  unsigned char key[16];
  for (int round = 1; round <= 2; ++round) {
    DrvHandle a = ConnectScott();
    DrvHandle b = ConnectScott();
    KeyOf(a, key);
    EXPECT_EQ(Agent_Conn(a)->dbConn->pool, Agent_Conn(b)->dbConn->pool);
    Disconnect(a);
    EXPECT_TRUE(Listed(key));
    Disconnect(b);
    EXPECT_FALSE(Listed(key));
    EXPECT_EQ(static_cast<unsigned>(round), ocilite_test_calls(OCILITE_T_CPOOL_CREATE));
  }
}

// A leaves and its pool lingers without anyone waiting for it; B comes
// within the linger and reuses the pool, leaves, and the pool lingers again:
// neither release destroys it under the other.
TEST_F(PoolTest, ALingeringPoolServesTheNextConnectAndOutlivesBothReleases) {
  Limits(1, 3, 3);
  unsigned char key[16];
  DrvHandle a = ConnectScott();
  KeyOf(a, key);
  Disconnect(a);
  EXPECT_TRUE(Listed(key));
  DrvHandle b = ConnectScott();
  EXPECT_EQ(1u, ocilite_test_calls(OCILITE_T_CPOOL_CREATE));  // reused
  std::thread leaveB([&] { Disconnect(b); });
  leaveB.join();
  EXPECT_TRUE(Listed(key));
  DrvHandle c = ConnectScott();
  EXPECT_EQ(1u, ocilite_test_calls(OCILITE_T_CPOOL_CREATE));
  Disconnect(c);
}

}  // namespace
