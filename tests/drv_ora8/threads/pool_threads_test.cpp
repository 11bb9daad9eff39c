// OCI connection pools shared by the connections of one server context:
// reuse within the linger time, releases on threads of their own, and a
// lingering pool kept without anyone waiting for it.
#include <atomic>
#include <chrono>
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
  // The pool's users (read under the list's lock); -1 when it is gone.
  int32_t Users(const unsigned char *key) {
    OsLock lock(Pools().lock);
    auto *pool = static_cast<OciConnPool *>(hash_find(Pools().pools, key));
    return pool ? pool->users : -1;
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

// A and B leave at once on threads of their own: their releases return at
// once, and the pool outlives both for the next connect within the linger
// time. Once that time has run out, the next connect destroys it and makes
// a new one.
TEST_F(PoolTest, ReleasesOnThreadsKeepThePoolForTheLingerTime) {
  Limits(1, 3, 1);
  unsigned char key[16];
  DrvHandle a = ConnectScott();
  DrvHandle b = ConnectScott();
  KeyOf(a, key);
  std::thread leaveA([&] { Disconnect(a); });
  std::thread leaveB([&] { Disconnect(b); });
  leaveA.join();
  leaveB.join();
  EXPECT_EQ(0, Users(key));
  DrvHandle c = ConnectScott();
  EXPECT_EQ(1u, ocilite_test_calls(OCILITE_T_CPOOL_CREATE));  // reused
  EXPECT_EQ(1, Users(key));
  Disconnect(c);
  // The linger is measured in seconds: only its passing can show its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  DrvHandle d = ConnectScott();
  EXPECT_EQ(2u, ocilite_test_calls(OCILITE_T_CPOOL_CREATE));
  Disconnect(d);
}

}  // namespace
