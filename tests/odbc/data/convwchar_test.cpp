// UTF-16 character data into C types.
#include <gtest/gtest.h>

#include "convtest.h"

namespace {

// The source lengths bound the read: 6 bytes are 3 UTF-16 units, so each numeric target sees "123"
// although the memory holds six digits.
TEST(ConvertWCHAR, NumbersReadExactlyTheValuesUnits) {
  // The value is "123"; what follows it in memory is not part of it.
  const std::u16string mem = u"123456";
  const SQLLEN L = 6;
  int pending = 0;
  int32_t l = 0;
  EXPECT_EQ(ConvertWCHAR(mem.data(), L, L, SQL_C_LONG, &l, 4, nullptr, &pending, 0, 0), SQL_SUCCESS);
  EXPECT_EQ(l, 123);
  int64_t b = 0;
  EXPECT_EQ(ConvertWCHAR(mem.data(), L, L, SQL_C_SBIGINT, &b, 8, nullptr, &pending, 0, 0), SQL_SUCCESS);
  EXPECT_EQ(b, 123);
  SQL_NUMERIC_STRUCT n;
  // A buffer length of 19 is the size CTypeSize reports for SQL_C_NUMERIC, and three digits give
  // precision 3.
  EXPECT_EQ(ConvertWCHAR(mem.data(), L, L, SQL_C_NUMERIC, &n, 19, nullptr, &pending, 0, 0), SQL_SUCCESS);
  EXPECT_EQ(NumericValue(n), "123");
  EXPECT_EQ(n.precision, 3);
  double d = 0;
  // A leading blank and an exponent are both accepted: -2.5e1 is -25.
  const std::u16string dbl = u" -2.5e1";
  EXPECT_EQ(ConvertWCHAR(dbl.data(), Bytes(dbl), Bytes(dbl), SQL_C_DOUBLE, &d, 8, nullptr, &pending, 0, 0),
            SQL_SUCCESS);
  EXPECT_EQ(d, -25.0);
  // One pending variable is shared by all four calls, so 0 here shows that none of them set a
  // state.
  EXPECT_EQ(pending, 0);
}

TEST(ConvertWCHAR, ParserFailures) {
  struct Case {
    const char *what;
    std::u16string text;
    SQLSMALLINT cType;
    int pending;
  };
  // Each row names the state left in pending. "123" into SQL_C_NUMERIC succeeded above but fails
  // here, where the call differs in buffer length and in its last argument, 2 instead of 0.
  const Case cases[] = {
      {"fullwidth digits are not digits", u"\uFF11\uFF12", SQL_C_LONG, E_22005},
      {"out of range", u"40000", SQL_C_SHORT, E_22003},
      {"negative into unsigned", u"-1", SQL_C_USHORT, E_22003},
      {"bit", u"2", SQL_C_BIT, E_22003},
      {"numeric beyond precision", u"123", SQL_C_NUMERIC, E_22003},
      {"text after the number", u"1.5x", SQL_C_DOUBLE, E_22005},
      {"GUID text in braces", u"{12345678-9abc-DEF0-1234-56789abcdef0}", SQL_C_GUID, E_22026},
      {"GUID text with a blank", u"12345678 9abc-DEF0-1234-56789abcdef0", SQL_C_GUID, E_22005},
      {"no timestamp from text", u"2024-01-01 00:00:00", SQL_C_TYPE_TIMESTAMP, E_S1C00},
      {"no date from text", u"2024-01-01", SQL_C_DATE, E_S1C00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buf;
    int pending = 0;
    EXPECT_EQ(ConvertWCHAR(c.text.data(), Bytes(c.text), Bytes(c.text), c.cType, buf.bytes, 64, nullptr,
                           &pending, 0, 2),
              SQL_ERROR);
    EXPECT_EQ(pending, c.pending);
    // On every failure each byte of the guarded buffer still holds the marker, so nothing was
    // written.
    EXPECT_TRUE(buf.UntouchedFrom(0));
  }
}

// Wide GUID text must give the same 16 bytes as the narrow parser, and a buffer length of 0 is
// accepted for this fixed-size target.
TEST(ConvertWCHAR, GuidAsNarrowTextConverts) {
  const std::u16string text = u"12345678-9abc-DEF0-1234-56789abcdef0";
  const char narrow[] = "12345678-9abc-DEF0-1234-56789abcdef0";
  SQLGUID wide{}, expected{};
  SQLLEN length = 0;
  int pending = 0;
  EXPECT_EQ(ConvertWCHAR(text.data(), Bytes(text), Bytes(text), SQL_C_GUID, &wide, 0, &length, &pending, 0, 0),
            SQL_SUCCESS);
  EXPECT_EQ(length, SQLLEN(sizeof(SQLGUID)));
  // 36 is the character count of the hyphenated form; no terminator is counted.
  EXPECT_EQ(ConvertCHAR(narrow, 36, 36, SQL_C_GUID, &expected, 0, nullptr, &pending, 0, 0), SQL_SUCCESS);
  EXPECT_EQ(0, memcmp(&wide, &expected, sizeof wide));
  EXPECT_EQ(wide.Data1, 0x12345678u);
  // Data3 comes from "DEF0", so upper-case hex digits are read as well as lower-case ones.
  EXPECT_EQ(wide.Data3, 0xDEF0);
  EXPECT_EQ(pending, 0);
}

TEST(ConvertWCHAR, NulUnitEndsTheNumber) {
  // The explicit count of 4 keeps the embedded NUL unit in the string; built from the pointer
  // alone, it would stop at "12".
  const std::u16string text(u"12\0" u"3", 4);
  int64_t v = 0;
  int pending = 0;
  EXPECT_EQ(WCharToNumber(text.data(), 4, INT32_MIN, INT32_MAX, &v, &pending), SQL_SUCCESS);
  EXPECT_EQ(v, 12);
}

TEST(ConvertWCHAR, TextTargets) {
  const std::u16string ten = u"0123456789";
  {
    // Narrow target: a 4-byte buffer takes 3 characters and the NUL.
    Guarded buf;
    SQLLEN length = 0, consumed = 0;
    int pending = 0;
    // 20 bytes are 10 units. The 4-byte buffer keeps "012" and its NUL, length reports all 10
    // UTF-8 bytes of the value, and consumed is 3 units, that is 6 source bytes.
    EXPECT_EQ(ConvertWCHAR(ten.data(), 20, 20, SQL_C_CHAR, buf.bytes, 4, &length, &pending, 0, 0,
                           &consumed),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(pending, E_01004);
    EXPECT_STREQ(buf.c(), "012");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(consumed, 6);  // source bytes
    EXPECT_TRUE(buf.UntouchedFrom(4));
  }
  {
    // Narrow target counts UTF-8 bytes: é€ is 5 bytes from 2 characters.
    char buf[8];
    SQLLEN length = 0;
    int pending = 0;
    const std::u16string s = u"é€";
    // 4 source bytes are the 2 units; their 5 UTF-8 bytes plus the NUL fit in 8.
    EXPECT_EQ(ConvertWCHAR(s.data(), 4, 4, SQL_C_CHAR, buf, 8, &length, &pending, 0, 0), SQL_SUCCESS);
    EXPECT_STREQ(buf, "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(length, 5);
  }
  {
    // Wide target with an odd buffer length: whole units, then the NUL,
    // and a zero in the odd byte left.
    Guarded buf;
    SQLLEN length = 0;
    int pending = 0;
    const std::u16string s = u"abcd";
    // 7 bytes hold 3 whole units: "ab" and the NUL unit take 6 bytes, the seventh is zeroed, and
    // length stays 8, the value's source bytes.
    EXPECT_EQ(ConvertWCHAR(s.data(), 8, 8, SQL_C_WCHAR, buf.bytes, 7, &length, &pending, 0, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(WideAt(buf.bytes, 3), std::u16string(u"ab\0", 3));
    EXPECT_EQ(length, 8);
    EXPECT_TRUE(buf.ZerosThenUntouched(6, 7));
  }
  {
    // Binary target: the raw bytes.
    Guarded buf;
    SQLLEN length = 0;
    int pending = 0;
    const std::u16string s = u"AB";
    // Binary gets no terminator: 3 of the 4 bytes are copied, and length still reports 4.
    EXPECT_EQ(ConvertWCHAR(s.data(), 4, 4, SQL_C_BINARY, buf.bytes, 3, &length, &pending, 0, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::memcmp(buf.bytes, s.data(), 3), 0);
    EXPECT_EQ(length, 4);
    EXPECT_TRUE(buf.UntouchedFrom(3));
  }
}

TEST(ConvertWCHAR, NarrowPartsKeepSurrogatePairsWhole) {
  // "a😀b": the pair is one 4-byte UTF-8 character, never split.
  const std::u16string value = u"a\U0001F600b";
  std::string joined;
  std::vector<SQLLEN> lengths, consumedBytes;
  SQLLEN offset = 0;
  // Each call starts consumed bytes further into the value, and guard ends the loop after 10 calls
  // if consumption stalls.
  for (int guard = 0; guard < 10 && offset < Bytes(value); ++guard) {
    char buf[5];
    SQLLEN length = 0, consumed = 0;
    int pending = 0;
    const SQLLEN rest = Bytes(value) - offset;
    ASSERT_NE(ConvertWCHAR(reinterpret_cast<const char *>(value.data()) + offset, rest, rest, SQL_C_CHAR,
                           buf, 5, &length, &pending, 0, 0, &consumed),
              SQL_ERROR);
    // A call that consumed nothing would leave offset unchanged, so the test stops here instead of
    // looping.
    ASSERT_GT(consumed, 0);
    joined += buf;
    lengths.push_back(length);
    consumedBytes.push_back(consumed);
    offset += consumed;
  }
  EXPECT_EQ(joined, "a\xF0\x9F\x98\x80" "b");
  // With a 5-byte buffer, "a" fits but the 4-byte character would need 6 bytes with the NUL
  // (length 6, consumed 2). Next the character alone fits with its NUL (length 5, consumed 4), and
  // last comes "b" (length 1, consumed 2).
  EXPECT_EQ(lengths, (std::vector<SQLLEN>{6, 5, 1}));
  EXPECT_EQ(consumedBytes, (std::vector<SQLLEN>{2, 4, 2}));
}

TEST(ConvertWCHAR, WidePartsKeepSurrogatePairsWhole) {
  const std::u16string value = u"ab\U0001F600c";  // 5 units
  std::u16string joined;
  SQLLEN offset = 0;
  // The 8-byte buffer holds three units and a NUL, so a part could end just after the pair's high
  // surrogate unless the copy stops before it.
  for (int guard = 0; guard < 10 && offset < Bytes(value); ++guard) {
    unsigned char buf[8];
    SQLLEN length = 0, consumed = 0;
    int pending = 0;
    const SQLLEN rest = Bytes(value) - offset;
    ASSERT_NE(ConvertWCHAR(reinterpret_cast<const char *>(value.data()) + offset, rest, rest, SQL_C_WCHAR,
                           buf, 8, &length, &pending, 0, 0, &consumed),
              SQL_ERROR);
    // Wide to wide, length is the rest of the value in bytes.
    EXPECT_EQ(length, rest);
    EXPECT_EQ(consumed % 2, 0);
    // No part ends with a high surrogate whose partner was left behind.
    if (consumed >= 2) {
      // Bytes written equal source bytes consumed here, so the last written unit starts at
      // consumed - 2.
      const char16_t last = WideAt(buf + consumed - 2, 1)[0];
      EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF);
    }
    joined += WideAt(buf, size_t(consumed / 2));
    offset += consumed;
  }
  EXPECT_EQ(joined, value);
}

}  // namespace
