// The steps of UTF-8 to UTF-16 (utf8_to_utf16), its common case inline: a
// text that fits and is plain ASCII, as most text is. The fetch converts
// such a text per cell of a wide define, where a call for it would be a
// good part of the cell's cost.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oci.h"

namespace ocl {

// utf8_to_utf16 from byte i of p on, units w written and need needed so far.
size_t utf8_to_utf16_from(const unsigned char* p, size_t n, size_t i, size_t w, size_t need, ub2* out,
                          size_t cap_units, size_t* needed_units);

// A text that fits, as far as it is plain ASCII from its start (most text
// is so to its end): a unit a byte, so that the units written and needed
// stay the bytes taken, 32 bytes at a time, then 16; an ASCII end of at
// least 16 bytes is its last 16 written over units already written. A
// shorter text is taken whole or left to the rest. The bytes taken.
[[gnu::always_inline]] inline size_t utf8_ascii_head(const unsigned char* p, size_t n, ub2* out,
                                                     size_t cap_units) {
  size_t i = 0;
#if defined(__SSE2__)
  if (n <= cap_units && n >= 16) {
    const __m128i zero = _mm_setzero_si128();
    auto put16 = [&](size_t at, __m128i x) __attribute__((always_inline)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(x, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(x, zero));
    };
    while (i + 32 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
      put16(i, a);
      put16(i + 16, b);
      i += 32;
    }
    if (i + 16 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(a) == 0) {
        put16(i, a);
        i += 16;
      }
    }
    if (i + 16 > n && i < n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
      if (_mm_movemask_epi8(a) == 0) {
        put16(n - 16, a);
        i = n;
      }
    }
  } else if (n <= cap_units && n >= 8) {
    // Eight to fifteen bytes: the first eight and the last eight.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpacklo_epi8(b, zero));
      i = n;
    }
  }
#else
  (void)p;
  (void)out;
  (void)cap_units;
#endif
  return i;
}

}  // namespace ocl
