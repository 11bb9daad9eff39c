#pragma once
// Copies of values that are mostly a few bytes long (numbers, short texts),
// made on paths that copy one value per cell or per parameter.
#include <cstdint>
#include <cstring>

// Copies a length past 16 bytes through the C library: the compiler would
// copy a length it knows to be bounded inline, a word at a time.
[[gnu::noinline]] inline void BytesCopyLong(void *to, const void *from, uint32_t n) { std::memcpy(to, from, n); }

// Copies n bytes; up to 16 without a call, as two copies that may overlap.
inline void BytesCopy(void *to, const void *from, uint32_t n) {
  auto *t = static_cast<unsigned char *>(to);
  const auto *f = static_cast<const unsigned char *>(from);
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, f + n - 8, 8);
    std::memcpy(t, &a, 8);
    std::memcpy(t + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, f, 4);
    std::memcpy(&b, f + n - 4, 4);
    std::memcpy(t, &a, 4);
    std::memcpy(t + n - 4, &b, 4);
  } else if (n < 4) {
    for (uint32_t i = 0; i < n; ++i) t[i] = f[i];
  } else {
    BytesCopyLong(t, f, n);
  }
}
