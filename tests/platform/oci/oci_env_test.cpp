// The environment's character-set conversions.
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
