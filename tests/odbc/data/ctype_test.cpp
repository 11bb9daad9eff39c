// C type defaults and sizes, the four copy rules, hexadecimal decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convtest.h"
#include "util/utf.h"

namespace {

// Only SQL_BIGINT and the three older date and time types map differently under ODBC 3. The
// SQL_TYPE_ types map to themselves, and an unknown code such as 1234 is returned unchanged.
TEST(DefaultCType, FollowsTheOdbcVersion) {
  struct Case {
    SQLSMALLINT sqlType;
    SQLSMALLINT v2, v3;
  };
  const Case cases[] = {
      {SQL_CHAR, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_VARCHAR, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_LONGVARCHAR, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_NUMERIC, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_DECIMAL, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_GUID, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_WCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
      {SQL_WVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
      {SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
      {SQL_BIT, SQL_C_BIT, SQL_C_BIT},
      {SQL_TINYINT, SQL_C_TINYINT, SQL_C_TINYINT},
      {SQL_BIGINT, SQL_C_CHAR, SQL_C_SBIGINT},
      {SQL_BINARY, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_VARBINARY, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_LONGVARBINARY, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_INTEGER, SQL_C_LONG, SQL_C_LONG},
      {SQL_SMALLINT, SQL_C_SHORT, SQL_C_SHORT},
      {SQL_REAL, SQL_C_FLOAT, SQL_C_FLOAT},
      {SQL_FLOAT, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DATE, SQL_C_DATE, SQL_C_TYPE_DATE},
      {SQL_TIME, SQL_C_TIME, SQL_C_TYPE_TIME},
      {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
      {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_TYPE_DATE},
      {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_TYPE_TIME},
      {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {1234, 1234, 1234},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DefaultCType(c.sqlType, 2), c.v2) << c.sqlType;
    EXPECT_EQ(DefaultCType(c.sqlType, 3), c.v3) << c.sqlType;
    // Version 0 expects the ODBC 2 column for every row.
    EXPECT_EQ(DefaultCType(c.sqlType, 0), c.v2) << "any version but 3 is ODBC 2";
  }
}

TEST(CTypeSize, FixedTypesAndVariableOnes) {
  // Fixed-size C types report their structure size; character, wide, binary and SQL_C_DEFAULT
  // report 0.
  const std::pair<SQLSMALLINT, SQLLEN> cases[] = {
      {SQL_C_NUMERIC, 19},  {SQL_C_LONG, 4},       {SQL_C_FLOAT, 4},     {SQL_C_ULONG, 4},
      {SQL_C_SLONG, 4},     {SQL_C_SHORT, 2},      {SQL_C_USHORT, 2},    {SQL_C_SSHORT, 2},
      {SQL_C_DOUBLE, 8},    {SQL_C_UBIGINT, 8},    {SQL_C_SBIGINT, 8},   {SQL_C_DATE, 6},
      {SQL_C_TIME, 6},      {SQL_C_TYPE_DATE, 6},  {SQL_C_TYPE_TIME, 6}, {SQL_C_TIMESTAMP, 16},
      {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_GUID, 16}, {SQL_C_UTINYINT, 1}, {SQL_C_STINYINT, 1},
      {SQL_C_BIT, 1},       {SQL_C_TINYINT, 1},    {SQL_C_CHAR, 0},      {SQL_C_WCHAR, 0},
      {SQL_C_BINARY, 0},    {SQL_C_DEFAULT, 0},
  };
  for (const auto &[cType, size] : cases) EXPECT_EQ(CTypeSize(cType), size) << cType;
  EXPECT_STREQ(CTypeName(SQL_C_TYPE_TIMESTAMP), "SQL_C_TYPE_TIMESTAMP");
  // A code with no name gives placeholder text rather than null.
  EXPECT_STREQ(CTypeName(SQL_C_DEFAULT), "(unknown type)");
}

// "aé€😀": 1 + 2 + 3 + 4 UTF-8 bytes.
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

// A total of 0 marks the piece as the whole value. A total above the piece means more is to come:
// it is reported as the length with 01004 even when everything fits, as in "more to come" (9
// bytes, total 20, length 20). -1 is read as a whole value, and SQL_NO_TOTAL is passed through as
// the length.
TEST(CopyCharOut, LengthsCutsAndTerminator) {
  struct Case {
    const char *what;
    const char *src;
    SQLLEN srcLen, pieceLen, total;
    bool terminate, cutAllowed;
    SQLLEN dstLen;
    SQLRETURN rc;
    int pending;
    const char *written;  // bytes expected at the start of the buffer (nullptr: none)
    SQLLEN writtenLen;    // including the NUL when one is expected
    SQLLEN length;        // reported length
    SQLLEN consumed;
  };
  // The UTF-8 rows trace the room left for text, dstLen - 1. With 4 bytes, 3 hold "a" and the
  // 2-byte character. With 5, the 3-byte character spans bytes 3 to 5, so 3 are kept. With 8, the
  // 4-byte character spans bytes 6 to 9, so 6 are kept. Without a terminator the copy takes
  // exactly dstLen bytes and may split a character. A refused cut returns 22003 and leaves length
  // at -99, and a zero or negative buffer writes nothing.
  const Case cases[] = {
      {"fits", "hello", 5, 5, 0, true, true, 6, SQL_SUCCESS, 0, "hello", 6, 5, 5},
      {"one short", "hello", 5, 5, 0, true, true, 5, SQL_SUCCESS_WITH_INFO, E_01004, "hell", 5, 5, 4},
      {"zero buffer", "hello", 5, 5, 0, true, true, 0, SQL_SUCCESS_WITH_INFO, E_01004, nullptr, 0, 5, 0},
      {"cut refused", "hello", 5, 0, 0, true, false, 5, SQL_ERROR, E_22003, nullptr, 0, -99, 0},
      {"more to come", "abcdefghi", 9, 9, 20, true, true, 64, SQL_SUCCESS_WITH_INFO, E_01004,
       "abcdefghi", 10, 20, 9},
      {"NULL-like total", "abc", 3, 3, -1, true, true, 64, SQL_SUCCESS, 0, "abc", 4, 3, 3},
      // Whether more comes is not known: the piece is handed out as cut.
      {"unknown total", "abc", 3, 3, SQL_NO_TOTAL, true, true, 64, SQL_SUCCESS_WITH_INFO, E_01004, "abc", 4,
       SQL_NO_TOTAL, 3},
      {"raw bytes, no terminator", "hello", 5, 5, 0, false, true, 3, SQL_SUCCESS_WITH_INFO, E_01004,
       "hel", 3, 5, 3},
      {"fixed copy", "\x01\x02\x03\x04", 4, 0, 0, false, false, 4, SQL_SUCCESS, 0, "\x01\x02\x03\x04",
       4, 4, 4},
      // UTF-8 text is never cut inside a character.
      {"utf8 after 2-byte char", kMixed, 10, 10, 0, true, true, 4, SQL_SUCCESS_WITH_INFO, E_01004,
       "a\xC3\xA9", 4, 10, 3},
      {"utf8 inside 3-byte char", kMixed, 10, 10, 0, true, true, 5, SQL_SUCCESS_WITH_INFO, E_01004,
       "a\xC3\xA9", 4, 10, 3},
      {"utf8 inside 4-byte char", kMixed, 10, 10, 0, true, true, 8, SQL_SUCCESS_WITH_INFO, E_01004,
       "a\xC3\xA9\xE2\x82\xAC", 7, 10, 6},
      {"utf8 fits", kMixed, 10, 10, 0, true, true, 11, SQL_SUCCESS, 0, kMixed, 11, 10, 10},
      {"raw bytes may split a character", kMixed, 10, 10, 0, false, true, 2, SQL_SUCCESS_WITH_INFO,
       E_01004, "a\xC3", 2, 10, 2},
      // A piece whose last character is still incomplete keeps it for later.
      {"piece ends inside a character", "ab\xE2\x82", 4, 4, 10, true, true, 64,
       SQL_SUCCESS_WITH_INFO, E_01004, "ab", 3, 10, 2},
      // Ill-formed bytes are not held back forever.
      {"stray continuation bytes", "a\x80\x80\x80\x80", 5, 5, 0, true, true, 4,
       SQL_SUCCESS_WITH_INFO, E_01004, "a\x80\x80", 4, 5, 3},
      {"negative buffer length", "abc", 3, 3, 0, true, true, -5, SQL_SUCCESS_WITH_INFO, E_01004,
       nullptr, 0, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buf;
    // -99 is a value no call reports, so a row expecting -99 shows that the output was left alone.
    SQLLEN length = -99, consumed = -99;
    int pending = 0;
    const SQLRETURN rc = CopyCharOut(c.src, c.srcLen, c.pieceLen, c.total, c.terminate, c.cutAllowed,
                                     buf.bytes, c.dstLen, &length, &pending, &consumed);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(length, c.length);
    // consumed is checked only when the call did not fail.
    if (rc != SQL_ERROR) {
      EXPECT_EQ(consumed, c.consumed);
    }
    if (c.written) {
      EXPECT_EQ(std::memcmp(buf.bytes, c.written, size_t(c.writtenLen)), 0);
    }
    // Text the buffer cut leaves zeros to the buffer's end.
    const bool cut = rc != SQL_ERROR && c.terminate && c.dstLen > 0 && c.srcLen + 1 > c.dstLen;
    EXPECT_TRUE(buf.ZerosThenUntouched(size_t(c.writtenLen), cut ? size_t(c.dstLen) : size_t(c.writtenLen)));
  }
}

TEST(CopyCharOut, EarlierTruncationOfTheSameCallIsSticky) {
  char buf[8];
  SQLLEN length = 0;
  // pending holds what earlier calls left.
  int pending = E_01004;  // left by an earlier cell
  // A copy that fits still returns SQL_SUCCESS_WITH_INFO while pending already carries 01004, and
  // pending keeps that state.
  EXPECT_EQ(CopyCharOut("ab", 2, 2, 0, true, true, buf, 8, &length, &pending), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(pending, E_01004);
  EXPECT_STREQ(buf, "ab");
  pending = 0;
  // With pending cleared, the same copy plainly succeeds, and a null length pointer is accepted.
  EXPECT_EQ(CopyCharOut("ab", 2, 2, 0, true, true, buf, 8, nullptr, &pending), SQL_SUCCESS);
}

TEST(CopyCharToWChar, CountsUtf16UnitsAndKeepsPairsTogether) {
  struct Case {
    const char *what;
    const char *src;
    SQLLEN srcLen, total;
    bool cutAllowed;
    SQLLEN dstLen;
    SQLRETURN rc;
    int pending;
    const char16_t *written;  // expected text (a NUL follows when it fits)
    SQLLEN length, consumed;
  };
  // Lengths count UTF-16 bytes, so "abc" reports 6. With 7 bytes, three units and the NUL would
  // need 8, so two units are kept. For the 4-unit "a😀b", 8 bytes hold a, the pair and the NUL (5
  // source bytes consumed), while 6 bytes cannot hold the pair with a NUL, so only "a" is kept. An
  // ill-formed byte and a truncated final sequence each become one U+FFFD unit.
  const Case cases[] = {
      {"fits", "abc", 3, 0, true, 8, SQL_SUCCESS, 0, u"abc", 6, 3},
      {"odd buffer", "abc", 3, 0, true, 7, SQL_SUCCESS_WITH_INFO, E_01004, u"ab", 6, 2},
      {"zero buffer", "abc", 3, 0, true, 0, SQL_SUCCESS_WITH_INFO, E_01004, nullptr, 6, 0},
      {"cut refused", "abc", 3, 0, false, 6, SQL_ERROR, E_22003, nullptr, -99, 0},
      // "a😀b": 6 bytes, 4 units.
      {"pair fits", "a\xF0\x9F\x98\x80" "b", 6, 0, true, 10, SQL_SUCCESS, 0, u"a\U0001F600b", 8, 6},
      {"pair fits before cut", "a\xF0\x9F\x98\x80" "b", 6, 0, true, 8, SQL_SUCCESS_WITH_INFO, E_01004,
       u"a\U0001F600", 8, 5},
      {"pair not split", "a\xF0\x9F\x98\x80" "b", 6, 0, true, 6, SQL_SUCCESS_WITH_INFO, E_01004, u"a", 8,
       1},
      {"two-byte characters", "\xC3\xA9\xC3\xA9", 4, 0, true, 6, SQL_SUCCESS, 0, u"éé", 4, 4},
      {"ill-formed bytes", "a\xFF" "b", 3, 0, true, 8, SQL_SUCCESS, 0, u"a\uFFFDb", 6, 3},
      {"truncated last sequence of a whole value", "a\xE2\x82", 3, 0, true, 8, SQL_SUCCESS, 0,
       u"a\uFFFD", 4, 3},
      {"piece ends inside a character", "a\xF0\x9F", 3, 10, true, 16, SQL_SUCCESS_WITH_INFO, E_01004,
       u"a", SQL_NO_TOTAL, 1},
      {"piece with more to come", "abc", 3, 7, true, 16, SQL_SUCCESS_WITH_INFO, E_01004, u"abc",
       SQL_NO_TOTAL, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buf;
    SQLLEN length = -99, consumed = -99;
    int pending = 0;
    // The same count serves as srcLen and pieceLen, and every row asks for a terminator.
    const SQLRETURN rc = CopyCharToWChar(c.src, c.srcLen, c.srcLen, c.total, true, c.cutAllowed,
                                         buf.bytes, c.dstLen, &length, &pending, &consumed);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(length, c.length);
    if (rc != SQL_ERROR) {
      EXPECT_EQ(consumed, c.consumed);
    }
    size_t end = 0;
    if (c.written) {
      const std::u16string want(c.written);
      EXPECT_EQ(WideAt(buf.bytes, want.size()), want);
      end = 2 * want.size();
      // A NUL unit is expected only when its two bytes fit: in "odd buffer" it sits at bytes 4 and
      // 5, and byte 6 must be zero.
      if (SQLLEN(end + 2) <= c.dstLen) {
        EXPECT_EQ(WideAt(buf.bytes + end, 1), std::u16string(1, u'\0'));
        end += 2;
      }
    }
    // Only whole values cut by a positive buffer are zero-filled to dstLen; pieces with more to
    // come stop at the terminator.
    const bool cut = c.pending == E_01004 && c.total == 0 && c.dstLen > 0;
    EXPECT_TRUE(buf.ZerosThenUntouched(end, cut ? size_t(c.dstLen) : end));
  }
}

TEST(CopyWCharOut, EvenCutsWholePairsAndPieces) {
  struct Case {
    const char *what;
    std::u16string src;
    SQLLEN total;
    SQLLEN dstLen;
    SQLRETURN rc;
    int pending;
    std::u16string written;
    bool nul;
    SQLLEN length, consumed;
  };
  // dstLen counts bytes and only whole units are written: 7 bytes keep two units and the NUL
  // (consumed 4). A pair needs four bytes plus two for the NUL, so 6 bytes keep only "a". A piece
  // ending in a high surrogate holds that unit back (consumed 4 of 6) and reports the given total,
  // 20, as its length.
  const Case cases[] = {
      {"fits", u"abc", 0, 8, SQL_SUCCESS, 0, u"abc", true, 6, 6},
      {"one byte short", u"abc", 0, 7, SQL_SUCCESS_WITH_INFO, E_01004, u"ab", true, 6, 4},
      {"zero buffer", u"abc", 0, 0, SQL_SUCCESS_WITH_INFO, E_01004, u"", false, 6, 0},
      {"pair kept whole", u"a\U0001F600", 0, 6, SQL_SUCCESS_WITH_INFO, E_01004, u"a", true, 6, 2},
      {"pair fits", u"a\U0001F600", 0, 8, SQL_SUCCESS, 0, u"a\U0001F600", true, 6, 6},
      {"piece ends with a high surrogate", u"ab\xD83D", 20, 64, SQL_SUCCESS_WITH_INFO, E_01004, u"ab",
       true, 20, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buf;
    SQLLEN length = -99, consumed = -99;
    int pending = 0;
    const SQLRETURN rc = CopyWCharOut(c.src.data(), Bytes(c.src), Bytes(c.src), c.total, true, true,
                                      buf.bytes, c.dstLen, &length, &pending, &consumed);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(WideAt(buf.bytes, c.written.size()), c.written);
    size_t end = 2 * c.written.size();
    if (c.nul) {
      EXPECT_EQ(WideAt(buf.bytes + end, 1), std::u16string(1, u'\0'));
      end += 2;
    }
    const bool cut = c.pending == E_01004 && c.total == 0 && c.dstLen > 0;
    EXPECT_TRUE(buf.ZerosThenUntouched(end, cut ? size_t(c.dstLen) : end));
  }
  char buf[4];
  int pending = 0;
  // With cutAllowed false, 6 bytes of text into a 4-byte buffer fail with 22003.
  EXPECT_EQ(CopyWCharOut(u"abc", 6, 6, 0, true, false, buf, 4, nullptr, &pending), SQL_ERROR);
  EXPECT_EQ(pending, E_22003);
}

// srcLen and consumed count UTF-16 units here, while length counts UTF-8 bytes.
TEST(CopyWCharToChar, ReportsUtf8LengthsAndConsumedUnits) {
  struct Case {
    const char *what;
    std::u16string src;
    SQLLEN totalUnits;
    SQLLEN dstLen;
    SQLRETURN rc;
    int pending;
    const char *written;  // NUL-terminated expectation
    SQLLEN length, consumedUnits;
  };
  // For "é€😀" (2, 3 and 4 bytes), a 9-byte buffer keeps 5 bytes and the NUL, since the 4-byte
  // character would need 10. A 5-byte buffer keeps only the 2-byte character, because adding the
  // next one needs 2 + 3 + 1 = 6. A lone surrogate is written as three bytes, so length is 1 + 3 +
  // 1 = 5.
  const Case cases[] = {
      {"ascii cut", u"0123456789", 0, 4, SQL_SUCCESS_WITH_INFO, E_01004, "012", 10, 3},
      {"fits", u"abc", 0, 4, SQL_SUCCESS, 0, "abc", 3, 3},
      // é€😀 is 2 + 3 + 4 = 9 UTF-8 bytes from 4 units.
      {"multibyte fits", u"é€\U0001F600", 0, 10, SQL_SUCCESS, 0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       9, 4},
      {"cut before 4-byte character", u"é€\U0001F600", 0, 9, SQL_SUCCESS_WITH_INFO, E_01004,
       "\xC3\xA9\xE2\x82\xAC", 9, 2},
      {"cut before 3-byte character", u"é€\U0001F600", 0, 5, SQL_SUCCESS_WITH_INFO, E_01004, "\xC3\xA9",
       9, 1},
      {"lone surrogate", u"a\xDC00" "b", 0, 16, SQL_SUCCESS, 0, "a\xEF\xBF\xBD" "b", 5, 3},
      {"piece ends with a high surrogate", u"ab\xD83D", 9, 16, SQL_SUCCESS_WITH_INFO, E_01004, "ab",
       SQL_NO_TOTAL, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buf;
    SQLLEN length = -99, consumed = -99;
    int pending = 0;
    const SQLLEN units = SQLLEN(c.src.size());
    const SQLRETURN rc = CopyWCharToChar(c.src.data(), units, units, c.totalUnits, true, true,
                                         buf.bytes, c.dstLen, &length, &pending, &consumed);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(consumed, c.consumedUnits);
    EXPECT_STREQ(buf.c(), c.written);
    const size_t end = std::strlen(c.written) + 1;
    // Every row has a positive buffer, so the cut test needs no dstLen check.
    const bool cut = c.pending == E_01004 && c.totalUnits == 0;
    EXPECT_TRUE(buf.ZerosThenUntouched(end, cut ? size_t(c.dstLen) : end));
  }
}

// Every buffer size, around the runs of sixteen and four units that ASCII
// text goes in: ASCII text reads as the ANSI copy of the same bytes reads,
// and a text with one character beyond ASCII (at its start, inside a run or
// at its end) is cut at a whole character, with zeros from its terminator
// to the buffer's end and nothing written past that. Pieces with more to come and the length pointer inside the
// buffer are read the same way.
TEST(CopyWCharToChar, AsciiTextReadsAsItsNarrowCopy) {
  // The lengths sit around multiples of 4 and 16, so buffer sizes hit run boundaries on both
  // sides.
  for (size_t len : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 20, 24, 25, 33, 40}) {
    std::string narrow;
    for (size_t i = 0; i < len; ++i) narrow += char('a' + i % 26);
    // dstLen up to len + 2 covers the exact fit (len + 1) and one byte to spare.
    for (SQLLEN dstLen = 0; dstLen <= SQLLEN(len) + 2; ++dstLen) {
      for (SQLLEN extra : {0, 5}) {  // units of the value still to come
        SCOPED_TRACE(testing::Message() << len << " units into " << dstLen << " bytes, " << extra << " to come");
        const std::u16string wide(narrow.begin(), narrow.end());
        const SQLLEN n = SQLLEN(len);
        Guarded w, a;
        SQLLEN wLen = -99, aLen = -99, wUsed = -99, aUsed = -99;
        int wPending = 0, aPending = 0;
        const SQLRETURN wrc =
            CopyWCharToChar(wide.data(), n, n, n + extra, true, true, w.bytes, dstLen, &wLen, &wPending, &wUsed);
        const SQLRETURN arc =
            CopyCharOut(narrow.data(), n, n, n + extra, true, true, a.bytes, dstLen, &aLen, &aPending, &aUsed);
        EXPECT_EQ(wrc, arc);
        EXPECT_EQ(wPending, aPending);
        // The narrow copy reports the total it was given, while the wide copy reports SQL_NO_TOTAL
        // for a piece with more to come.
        EXPECT_EQ(wLen, extra ? SQL_NO_TOTAL : aLen);
        EXPECT_EQ(wUsed, aUsed);
        // All 128 bytes are compared, so the terminator, the zero fill and the untouched markers
        // must match too.
        EXPECT_EQ(std::memcmp(w.bytes, a.bytes, sizeof w.bytes), 0);
      }
      // One character beyond ASCII: 'é' (two UTF-8 bytes) at each place.
      for (size_t at : {size_t{0}, len / 2, len ? len - 1 : 0}) {
        // An empty text has no unit to replace.
        if (len == 0) break;
        SCOPED_TRACE(testing::Message() << len << " units, e-acute at " << at << ", into " << dstLen << " bytes");
        std::u16string wide(narrow.begin(), narrow.end());
        wide[at] = u'\u00E9';
        std::string utf8 = narrow.substr(0, at) + "\xC3\xA9" + narrow.substr(at + 1);
        Guarded w;
        SQLLEN length = -99, used = -99;
        int pending = 0;
        const SQLRETURN rc = CopyWCharToChar(wide.data(), SQLLEN(len), SQLLEN(len), 0, true, true, w.bytes, dstLen,
                                             &length, &pending, &used);
        const bool fits = dstLen > SQLLEN(utf8.size());
        // The room for text is dstLen - 1, and the cut falls back to at when 'é' starts inside the
        // room but its two bytes run past it. Take len 4 and at 2, "ab" + é + "d" in 5 bytes:
        // dstLen 4 gives room 3, and 2 < 3 with 4 > 3, so 2 bytes are kept. dstLen 5 gives room 4,
        // where 4 > 4 fails, so 4 bytes are kept.
        const size_t kept = fits ? utf8.size() : dstLen == 0 ? 0 : at < size_t(dstLen - 1) && at + 2 > size_t(dstLen - 1) ? at : size_t(dstLen - 1);
        EXPECT_EQ(rc, fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(length, SQLLEN(utf8.size()));
        if (dstLen == 0) {
          EXPECT_TRUE(w.UntouchedFrom(0));
          continue;
        }
        EXPECT_EQ(std::string(w.c(), kept), utf8.substr(0, kept));
        // The NUL directly follows the kept bytes.
        EXPECT_EQ(w.bytes[kept], 0);
        EXPECT_TRUE(w.ZerosThenUntouched(kept + 1, fits ? kept + 1 : size_t(dstLen)));
        // consumed counts units, so once 'é' is kept its two bytes stand for one unit: in the
        // example above, 4 kept bytes are 3 units.
        EXPECT_EQ(used, SQLLEN(kept > at ? kept - 1 : kept));
      }
    }
  }
  // The length pointer inside the buffer: the text is what remains there.
  alignas(SQLLEN) char buf[32];
  // Filling with 'x' makes a missing terminator show up as extra characters.
  std::memset(buf, 'x', sizeof buf);
  int pending = 0;
  // Ten characters and a NUL fit in 32 bytes; the length store shares the first bytes of buf,
  // which alignas(SQLLEN) keeps aligned for it.
  EXPECT_EQ(CopyWCharToChar(u"abcdefghij", 10, 10, 0, true, true, buf, sizeof buf, reinterpret_cast<SQLLEN *>(buf),
                            &pending),
            SQL_SUCCESS);
  EXPECT_STREQ(buf, "abcdefghij");
}

// Between encodings a copy converts what the buffer takes and counts after:
// at every buffer size, for a whole value, a piece with more to come and a
// piece of a known total, the text written is the conversion of the source
// taken, written tells its bytes, the length is the whole rest in hand in
// the buffer's encoding (SQL_NO_TOTAL when part of it is not in hand), and
// 01004 marks anything left. The text mixes characters of one to four bytes,
// an ill-formed byte and a lone surrogate.
TEST(CopyAcrossEncodings, WrittenAndLengthAgreeAtEveryCut) {
  // The narrow text has an ill-formed byte where the wide text has a lone surrogate, and both end
  // in ASCII.
  const std::string narrow = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "bc\xFF\xF0\x9F\x98\x80\xE4\xB8\xAD" "d";
  const std::u16string wide = u"a\u00E9\u4E2D\U0001F600bc\xDC00\U0001F600\u4E2D" u"d";
  struct Piece {
    const char *what;
    SQLLEN extra;  // total beyond the piece: 0 whole, -1 not known
  };
  const Piece pieces[] = {{"whole value", 0}, {"more to come, total not known", -1}, {"more to come", 5}};
  for (const Piece &piece : pieces) {
    for (SQLLEN dstLen = 1; dstLen <= 48; ++dstLen) {
      SCOPED_TRACE(std::string(piece.what) + ", buffer " + std::to_string(dstLen));
      {
        const auto *s = reinterpret_cast<const uint8_t *>(narrow.data());
        const SQLLEN n = SQLLEN(narrow.size());
        // extra maps to total: 0 gives 0 (whole value), -1 gives SQL_NO_TOTAL, and 5 gives n + 5.
        const SQLLEN total = piece.extra < 0 ? SQL_NO_TOTAL : piece.extra == 0 ? 0 : n + piece.extra;
        Guarded buf;
        SQLLEN length = -99, consumed = -99, written = -99;
        int pending = 0;
        const SQLRETURN rc =
            CopyCharToWChar(s, n, n, total, true, true, buf.bytes, dstLen, &length, &pending, &consumed, &written);
        // The expectation converts exactly the consumed bytes with the utf helpers, so the text
        // and its byte count must agree with that conversion at every cut.
        const size_t units = utf8_value_units(s, size_t(consumed));
        EXPECT_EQ(written, SQLLEN(2 * units));
        std::u16string want(units, u'\0');
        utf8_value_to_utf16(s, size_t(consumed), want.data(), units, nullptr);
        EXPECT_EQ(WideAt(buf.bytes, units), want);
        // Only a whole value has its full length in hand: twice the units of all n bytes.
        EXPECT_EQ(length, piece.extra == 0 ? SQLLEN(2 * utf8_value_units(s, size_t(n))) : SQL_NO_TOTAL);
        const bool left = consumed < n || piece.extra != 0;
        EXPECT_EQ(rc, left ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(pending, left ? E_01004 : 0);
        // Cut by the buffer (the text ends in ASCII: nothing held back), zeros
        // follow the terminator to the buffer's end.
        const size_t end = size_t(std::min<SQLLEN>(dstLen, written + 2));
        EXPECT_TRUE(buf.ZerosThenUntouched(end, consumed < n ? size_t(dstLen) : end));
      }
      {
        const SQLLEN n = SQLLEN(wide.size());
        const SQLLEN total = piece.extra < 0 ? SQL_NO_TOTAL : piece.extra == 0 ? 0 : n + piece.extra;
        Guarded buf;
        SQLLEN length = -99, consumed = -99, written = -99;
        int pending = 0;
        const SQLRETURN rc = CopyWCharToChar(wide.data(), n, n, total, true, true, buf.bytes, dstLen, &length,
                                             &pending, &consumed, &written);
        // consumed counts units here, and written counts UTF-8 bytes.
        const size_t bytes = utf16_value_bytes(wide.data(), size_t(consumed));
        EXPECT_EQ(written, SQLLEN(bytes));
        std::string want(bytes, '\0');
        utf16_value_to_utf8(wide.data(), size_t(consumed), reinterpret_cast<uint8_t *>(want.data()), bytes, nullptr);
        EXPECT_EQ(std::string(buf.c(), bytes), want);
        EXPECT_EQ(length, piece.extra == 0 ? SQLLEN(utf16_value_bytes(wide.data(), size_t(n))) : SQL_NO_TOTAL);
        const bool left = consumed < n || piece.extra != 0;
        EXPECT_EQ(rc, left ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(pending, left ? E_01004 : 0);
        // The narrow NUL takes a single byte.
        const size_t end = size_t(std::min<SQLLEN>(dstLen, written + 1));
        EXPECT_TRUE(buf.ZerosThenUntouched(end, consumed < n ? size_t(dstLen) : end));
      }
    }
  }
}

// 0 means the pairs were decoded into out; a character that is not a digit, or an odd count,
// returns 22005.
TEST(HexToBinary, DecodesAndReportsBadInput) {
  unsigned char out[4] = {0, 0, 0, 0};
  EXPECT_EQ(HexToBinary(out, "0aFF", 4), 0);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);

  // A character that is not a digit is reported, not read as 0.
  EXPECT_EQ(HexToBinary(out, "1G", 2), E_22005);
  EXPECT_EQ(HexToBinary(out, "12 4", 4), E_22005);
  // An odd count is reported; the whole pairs are still decoded.
  out[0] = 0;
  // "ABC" decodes "AB" into out[0] before the odd last digit is reported.
  EXPECT_EQ(HexToBinary(out, "ABC", 3), E_22005);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(HexToBinary(out, "", 0), 0);

  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('c'), 12);
  EXPECT_EQ(HexDigitValue('C'), 12);
  EXPECT_EQ(HexDigitValue('g'), -1);
}

// Wide digits, one in each UTF-16 unit; a unit whose low byte is a digit
// is none.
TEST(HexToBinary, WideDigits) {
  // Each row gives the text, the expected code and the bytes expected at the start of out; an
  // error row that lists bytes shows what is decoded before the failure.
  struct Case {
    std::u16string text;
    int rc;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {u"0aFF", 0, {0x0A, 0xFF}},
      {u"", 0, {}},
      {u"1G", E_22005, {}},
      {u"\u0130" u"1", E_22005, {}},  // low byte '0'
      {u"ABC", E_22005, {0xAB}},
  };
  for (const Case &c : cases) {
    unsigned char out[4] = {0, 0, 0, 0};
    // The count passed is in units, not bytes.
    EXPECT_EQ(WideHexToBinary(out, c.text.data(), c.text.size()), c.rc);
    // Only the expected prefix of out is compared, so rows listing no bytes check nothing here.
    EXPECT_EQ(std::vector<unsigned char>(out, out + c.bytes.size()), c.bytes);
  }
}

}  // namespace
