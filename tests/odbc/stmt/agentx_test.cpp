// The agent exchange helpers: literal parsers, the copy-out routines and
// the release of error lists and requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/agentx.h"
#include "odbc/drvops.h"

namespace {

TEST(AgentExchange, StrCopyOut) {
  struct Case {
    const char *src;
    uint16_t size;
    int result;
    const char *copied;  // nullptr: the buffer is untouched
    int16_t len;         // -99: the length is untouched
  };
  const Case cases[] = {
      {"abcd", 5, 0, "abcd", 4},    // exactly length + 1
      {"abcd", 100, 0, "abcd", 4},
      {"abcd", 4, -1, "abc", 3},    // one byte short
      {"abcd", 1, -1, "", 0},
      {"abcd", 0, -1, nullptr, -99},
      {"", 1, 0, "", 0},
      {nullptr, 10, -1, nullptr, -99},
  };
  for (const Case &c : cases) {
    char buf[128];
    memset(buf, '#', sizeof buf);
    int16_t len = -99;
    EXPECT_EQ(StrCopyOut(c.src, buf, c.size, &len), c.result) << c.size;
    if (c.copied)
      EXPECT_STREQ(buf, c.copied) << c.size;
    else
      EXPECT_EQ(buf[0], '#') << c.size;
    EXPECT_EQ(len, c.len) << c.size;
  }
  EXPECT_EQ(StrCopyOut("abc", nullptr, 10, nullptr), -1);
  char buf[8];
  EXPECT_EQ(StrCopyOut("abc", buf, 8, nullptr), 0);
}

TEST(AgentExchange, StrCopyOutLenReportsTheFullLength) {
  struct Case {
    const char *src;
    bool buffer;
    uint16_t size;
    int result;
    const char *copied;
    int16_t len;
  };
  const Case cases[] = {
      {"abcd", true, 5, 0, "abcd", 4},
      {"abcd", true, 4, -1, "abc", 4},
      {"abcd", true, 0, -1, nullptr, 4},  // nothing copied, the length still told
      {"abcd", false, 0, 0, nullptr, 4},  // a length query
      {nullptr, true, 10, -1, nullptr, -99},
  };
  for (const Case &c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    int16_t len = -99;
    EXPECT_EQ(StrCopyOutLen(c.src, c.buffer ? buf : nullptr, c.size, &len), c.result) << c.size;
    if (c.copied)
      EXPECT_STREQ(buf, c.copied);
    else
      EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(len, c.len);
  }
}

// Lengths travel in 16 bits.
TEST(AgentExchange, LongSourcesReportTheirLengthModulo65536) {
  const std::string big(40000, 'x');
  int16_t len = 0;
  EXPECT_EQ(StrCopyOutLen(big.c_str(), nullptr, 0, &len), 0);
  EXPECT_EQ(len, static_cast<int16_t>(40000 - 65536));
  std::string buf(40001, '\0');
  EXPECT_EQ(StrCopyOut(big.c_str(), buf.data(), 40001, &len), 0);
  EXPECT_EQ(len, static_cast<int16_t>(40000 - 65536));
}

TEST(AgentExchange, DateLiterals) {
  struct Case {
    const char *text;
    SQLSMALLINT y;
    SQLUSMALLINT m, d;
  };
  const Case cases[] = {
      {"'2001/2/3'", 2001, 2, 3}, {"2001-02-03", 2001, 2, 3}, {"1999--12//31", 1999, 12, 31},
      {"2001-02", 2001, 2, 0},    {"", 0, 0, 0},              {"'", 0, 0, 0},
      {"x-y-z", 0, 0, 0},         {"' 2001- 2-+3", 2001, 2, 3},
      // A signed year is no date; a field beyond its type stays at its
      // largest rather than wrapping round to a valid value.
      {"'-1-01-01'", 0, 0, 0},    {"' /2001/02/03", 0, 0, 0},
      {"2026-01-4294967311", 2026, 1, 65535}, {"99999-65537-1", 32767, 65535, 1},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    SQL_DATE_STRUCT d;
    memset(&d, 0x55, sizeof d);
    ParseDateLiteral(&d, text.data());
    EXPECT_EQ(d.year, c.y) << c.text;
    EXPECT_EQ(d.month, c.m) << c.text;
    EXPECT_EQ(d.day, c.d) << c.text;
  }
}

TEST(AgentExchange, TimeLiterals) {
  std::string text = "'23:59:58'";
  SQL_TIME_STRUCT t;
  memset(&t, 0x55, sizeof t);
  ParseTimeLiteral(&t, text.data());
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  text = "7:05";
  ParseTimeLiteral(&t, text.data());
  EXPECT_EQ(t.hour, 7);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 0);
}

TEST(AgentExchange, TimestampLiterals) {
  struct Case {
    const char *text;
    SQL_TIMESTAMP_STRUCT want;
  };
  const Case cases[] = {
      {"'1999-12-31 23:59:59'", {1999, 12, 31, 23, 59, 59, 0}},
      {"1999-12-31", {1999, 12, 31, 0, 0, 0, 0}},
      // The fraction is the integer after the point, not nanoseconds.
      {"2000/1/2 3:4:5.5", {2000, 1, 2, 3, 4, 5, 5}},
      {"'2000-01-02 03:04:05.000001'", {2000, 1, 2, 3, 4, 5, 1}},
      {"2000-01-02-03:04:05", {2000, 1, 2, 3, 4, 5, 0}},
      {"2000-01-02 10", {2000, 1, 2, 10, 0, 0, 0}},
      {"'-2000-01-02 03:04:05'", {0, 0, 0, 0, 0, 0, 0}},
      {"2000-01-02 65539:04:05", {2000, 1, 2, 65535, 4, 5, 0}},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    SQL_TIMESTAMP_STRUCT ts;
    memset(&ts, 0x55, sizeof ts);
    ParseTimestampLiteral(&ts, text.data());
    EXPECT_EQ(memcmp(&ts, &c.want, sizeof ts), 0)
        << c.text << ": " << ts.year << "-" << ts.month << "-" << ts.day << " " << ts.hour << ":" << ts.minute << ":"
        << ts.second << "." << ts.fraction;
  }
}

// Each entry of a list carries the native code its maker gave it, whatever
// its text says: texts that quote no Oracle number, several records with
// different codes, a text that names another error than its own.
TEST(AgentExchange, EachMessageKeepsItsOwnNativeCode) {
  struct Entry {
    const char *text;
    int32_t native;
  };
  struct Case {
    const char *name;
    std::vector<Entry> entries;
  } cases[] = {
      {"no ORA- prefix",
       {{"[Oracle Server]General error[SQLSTATE:S1000]", 60},
        {"[Oracle Server]Failover aborted.[SQLSTATE:IM501]", 0},
        {"[Cursor Library]Row-version table missing[SQLSTATE:IM926]", 17}}},
      {"several Oracle errors",
       {{"[Oracle Server]ORA-00942: table or view does not exist[SQLSTATE:42S02]", 942},
        {"[Oracle Server]ORA-01013: user requested cancel of current operation[SQLSTATE:HY008]", 1013},
        {"[Oracle Server]ORA-06512: at line 1[SQLSTATE:S1000]", 6512}}},
      {"a text naming another number",
       {{"[Oracle Server]ORA-20001: failed after ORA-00001[SQLSTATE:S1000]", 20001},
        {"[Oracle Server]ORA-06510: PL/SQL: unhandled user-defined exception ORA-20001[SQLSTATE:S1000]", 6510},
        {"[Oracle Server]Cause: ORA-00001 unique constraint violated[SQLSTATE:23000]", 1}}},
      {"an empty entry between", {{"[Oracle Server]ORA-00904: invalid identifier[SQLSTATE:42S22]", 904}, {nullptr, 3113},
                                  {"[Oracle Server]ORA-03114: not connected[SQLSTATE:08S01]", 3114}}},
  };
  for (const Case &c : cases) {
    DrvMsgList list{};
    for (const Entry &e : c.entries) ASSERT_EQ(0, DrvMsgListAppend(&list, e.text, e.native)) << c.name;
    ASSERT_EQ(c.entries.size(), list.count) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(c.entries.front().native), list.native) << c.name;
    for (uint32_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(c.entries[i].native, DrvMsgNative(list, i)) << c.name << " entry " << i;
      if (c.entries[i].text) EXPECT_STREQ(c.entries[i].text, list.messages[i]) << c.name << " entry " << i;
      else EXPECT_EQ(nullptr, list.messages[i]) << c.name << " entry " << i;
    }
    EXPECT_EQ(0, DrvMsgNative(list, list.count)) << c.name << ": past the end";
    DrvMsgListFree(&list);
    EXPECT_EQ(nullptr, list.natives);
  }

  // A list made with no per-entry codes (an older maker): the list's code
  // is the first entry's, the others have none, whatever their text quotes;
  // an entry added to it keeps the codes it had.
  DrvMsgList old{};
  old.native = 942;
  old.count = 2;
  old.messages = static_cast<char **>(calloc(2, sizeof(char *)));
  old.messages[0] = strdup("[Oracle Server]ORA-00942: table or view does not exist[SQLSTATE:42S02]");
  old.messages[1] = strdup("[Oracle Server]ORA-01013: user requested cancel of current operation[SQLSTATE:HY008]");
  EXPECT_EQ(942, DrvMsgNative(old, 0));
  EXPECT_EQ(0, DrvMsgNative(old, 1));
  ASSERT_EQ(0, DrvMsgListAppend(&old, "[Oracle Server]ORA-03113: end-of-file on communication channel", 3113));
  EXPECT_EQ(942u, old.native);
  EXPECT_EQ(942, DrvMsgNative(old, 0));
  EXPECT_EQ(0, DrvMsgNative(old, 1));
  EXPECT_EQ(3113, DrvMsgNative(old, 2));
  DrvMsgListFree(&old);
  EXPECT_EQ(0, DrvMsgListAppend(&old, nullptr, 0));  // a freed list takes entries again
  DrvMsgListFree(&old);
  EXPECT_EQ(-1, DrvMsgListAppend(nullptr, "x", 1));
}

TEST(AgentExchange, ListsAreReleased) {
  DrvMsgList list{};
  list.native = 942;
  list.count = 3;
  list.messages = static_cast<char **>(calloc(3, sizeof(char *)));
  list.messages[0] = strdup("one");
  list.messages[2] = strdup("three");  // an entry may be null
  DrvMsgListFree(&list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.messages, nullptr);
  EXPECT_EQ(list.native, 942u);
  DrvMsgListFree(&list);  // twice is harmless
  DrvMsgListFree(nullptr);
}

}  // namespace
