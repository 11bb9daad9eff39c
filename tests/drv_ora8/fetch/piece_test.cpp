// The piece collection buffer: pieces of any size gathered in order, copied
// out whole, with growth that stays linear in the value's size; and the
// count of UTF-16 units by which a narrow CLOB read moves on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_ora8/db-lob.h"
#include "drv_ora8/db-piece.h"

namespace {

void Put(PieceBuf *b, const std::string &piece) {
  void *at = PieceBuf_Reserve(b, piece.size());
  ASSERT_NE(nullptr, at);
  memcpy(at, piece.data(), piece.size());
}

TEST(PieceBuf, PiecesComeOutInOrder) {
  PieceBuf b;
  PieceBuf_Clear(&b);
  EXPECT_EQ(nullptr, b.chunk);  // a cleared buffer owns nothing
  const std::string a(4096, 'a'), m(100, 'm'), z(1, 'z');
  Put(&b, a);
  ASSERT_NE(nullptr, b.chunk);  // the first piece made the first chunk
  Put(&b, m);
  Put(&b, z);
  ASSERT_EQ(4197u, PieceBuf_Size(&b));
  std::string out(4197, '\0');
  PieceBuf_CopyOut(out.data(), &b, out.size());
  EXPECT_EQ(a + m + z, out);
  PieceBuf_Free(&b);
  EXPECT_EQ(nullptr, b.chunk);
}

TEST(PieceBuf, CopyOutOfNothingAndWide) {
  PieceBuf b;
  PieceBuf_Clear(&b);
  char dst[4] = {'x', 'x', 'x', 'x'};
  PieceBuf_CopyOut(dst, &b, 0);
  Put(&b, "ab");
  PieceBuf_CopyOut(dst, &b, 0);  // a total of 0 copies nothing
  EXPECT_EQ(0, memcmp(dst, "xxxx", 4));
  const uint16_t units[3] = {0x41, 0xE9, 0xD83D};
  PieceBuf w;
  PieceBuf_Clear(&w);
  Put(&w, std::string(reinterpret_cast<const char *>(units), sizeof units));
  uint16_t out[3] = {};
  PieceBuf_CopyOutWide(out, &w, 3);
  EXPECT_EQ(0, memcmp(units, out, sizeof units));
  PieceBuf_Free(&b);
  PieceBuf_Free(&w);
}

TEST(PieceBuf, ManySmallPiecesGrowGeometrically) {
  // A long value read in small pieces: the chunk grows (and its bytes are
  // copied) a logarithmic number of times, not once per piece.
  PieceBuf b;
  PieceBuf_Clear(&b);
  std::string want;
  int growths = 0;
  ptrdiff_t capacity = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string piece(1 + i % 97, static_cast<char>('a' + i % 26));
    Put(&b, piece);
    want += piece;
    if (b.limit - b.start != capacity) ++growths, capacity = b.limit - b.start;
  }
  EXPECT_LT(growths, 20);
  std::string out(want.size(), '\0');
  PieceBuf_CopyOut(out.data(), &b, out.size());
  EXPECT_EQ(want, out);
  PieceBuf_Free(&b);
}

// A narrow CLOB read moves on by the UTF-16 units of the bytes it got: a
// byte other than a continuation byte starts a character, a lead byte of
// four counts two. Every byte value, at every offset and length around the
// sixteen-byte blocks, and long runs of the bytes that count most (two
// each), which must not overflow a block's running count.
TEST(Utf16UnitsOfUtf8, CountsEveryByteAtEveryLength) {
  auto slow = [](const std::string &s, size_t from, size_t n) {
    uint64_t u = 0;
    for (size_t i = from; i < from + n; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      u += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return u;
  };
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>((b * 37 + round * 11) & 0xFF);
  for (size_t from : {0, 1, 7, 15}) {
    for (size_t n = 0; from + n <= all.size(); n += n < 40 ? 1 : 29) {
      ASSERT_EQ(db_Utf16UnitsOfUtf8(all.data() + from, n), slow(all, from, n)) << from << " + " << n;
    }
  }
  for (char lead : {'\xF0', '\xF4', '\xFF', 'a', '\x80'}) {
    const std::string run(5000, lead);
    const uint64_t each = (lead & 0xC0) == 0x80 ? 0 : static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
    EXPECT_EQ(db_Utf16UnitsOfUtf8(run.data(), run.size()), each * run.size()) << int(lead);
  }
}

}  // namespace
