// The environment's character-set conversions.
#include <algorithm>
#include <iterator>
#include <random>

#include "oci_fixture.h"

using namespace ocitest;

// UTF-16 to UTF-8 gives each character whole as far as the limit lets it,
// whatever the length of the ASCII runs around a character beyond ASCII,
// and writes nothing past the limit.
TEST_F(OciTest, UnicodeToCharSetStopsOnAWholeCharacterAtTheLimit) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  for (size_t before : {0u, 1u, 7u, 8u, 9u, 13u, 16u, 17u, 24u, 33u})
    for (int after : {-1, 0, 5, 20}) {
      std::vector<ub2> wide(before, 'a');
      std::string want(before, 'a');
      std::vector<size_t> ends;  // where a character ends in want
      for (size_t i = 1; i <= before; ++i) ends.push_back(i);
      if (after >= 0) {
        wide.push_back(0x4E16);
        want += "\xE4\xB8\x96";
        ends.push_back(want.size());
        for (int i = 0; i < after; ++i) {
          wide.push_back('b');
          want += 'b';
          ends.push_back(want.size());
        }
      }
      for (size_t cap = 0; cap <= want.size() + 1; ++cap) {
        SCOPED_TRACE(std::to_string(before) + " " + std::to_string(after) + " " + std::to_string(cap));
        std::vector<char> out(cap + 1, '#');
        size_t n = 99;
        ASSERT_EQ(OCI_SUCCESS, OCIUnicodeToCharSet(c.env, reinterpret_cast<OraText*>(out.data()), cap, wide.data(),
                                                   wide.size(), &n));
        size_t fit = 0;
        for (size_t end : ends)
          if (end <= cap) fit = end;
        ASSERT_EQ(fit, n);
        EXPECT_EQ(want.substr(0, fit), std::string(out.data(), n));
        EXPECT_EQ('#', out[cap]);
      }
    }
}

namespace {

// UTF-8 to UTF-16 a byte at a time, by the rules the library states: a
// well-formed sequence of two to four bytes is its character (a pair of
// units past U+FFFF), and any other byte is U+FFFD on its own.
std::vector<ub2> utf16_of(const std::string& s) {
  std::vector<ub2> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && cont(i + 1)) {
      cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 0xE && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 0x1E && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      len = 4;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<ub2>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<ub2>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<ub2>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

// UTF-8 to UTF-16 gives every character of a text, plain ASCII runs of every
// length around the widths the conversion takes at a time with a character
// beyond ASCII (or a byte that is none) before, inside or at the end of them,
// and random texts; a room too small takes whole characters only, and
// nothing is written past the room.
TEST_F(OciTest, CharSetToUnicodeConvertsEveryTextAsItsCharacters) {
  Conn c(db.dir, "scott", "tiger");
  ASSERT_TRUE(c.ok()) << c.logon_error;
  auto check = [&](const std::string& text) {
    const std::vector<ub2> want = utf16_of(text);
    // Room for all, room short by one unit, and room to spare.
    for (size_t room : {want.size(), want.size() + 1, want.size() ? want.size() - 1 : 0}) {
      SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes, room " << room);
      std::vector<ub2> out(room + 4, 0xABCD);
      size_t n = 99;
      ASSERT_EQ(OCI_SUCCESS, OCICharSetToUnicode(c.env, out.data(), room, reinterpret_cast<const OraText*>(text.data()),
                                                 text.size(), &n));
      // A character cut by the room is left out whole (a pair never halved).
      size_t fit = std::min(room, want.size());
      if (fit < want.size() && fit > 0 && want[fit - 1] >= 0xD800 && want[fit - 1] < 0xDC00) --fit;
      ASSERT_EQ(fit, n);
      EXPECT_EQ(std::vector<ub2>(want.begin(), want.begin() + static_cast<long>(fit)),
                std::vector<ub2>(out.begin(), out.begin() + static_cast<long>(n)));
      for (size_t k = room; k < out.size(); ++k) EXPECT_EQ(out[k], 0xABCD) << k;
    }
  };
  const std::string others[] = {"\xC3\xA9", "\xE4\xB8\x96", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xE4\xB8"};
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u, 100u})
    for (const std::string& other : others) {
      check(std::string(len, 'a'));
      for (size_t at : {size_t{0}, len / 2, len > 16 ? size_t{15} : 0, len > 16 ? size_t{16} : 0,
                        len > 32 ? size_t{31} : 0, len > 32 ? size_t{32} : 0, len ? len - 1 : 0, len}) {
        std::string text(len, 'a');
        for (size_t k = 0; k < len; ++k) text[k] = static_cast<char>('a' + k % 26);
        check(text.insert(std::min(at, text.size()), other));
      }
    }
  std::mt19937 rng(46);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(rng() % 6);
    for (int k = 0; k < pieces; ++k) {
      text.append(rng() % 40, static_cast<char>('A' + rng() % 26));
      if (rng() % 3) text += others[rng() % std::size(others)];
      if (rng() % 5 == 0) text += static_cast<char>(rng() % 256);
    }
    check(text);
  }
}
