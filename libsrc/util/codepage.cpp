/*
 * Converts between narrow text and UTF-16 through one process-wide character set name, guarded by
 * a mutex. The name is filled in lazily from the environment at the first conversion, unless
 * codepage_set_ansi has named one first. Each conversion copies the name and then either decodes
 * UTF-8 itself or opens a fresh iconv descriptor for that one call. The public functions size
 * their result with a counting pass, then convert again into a buffer of that size. g_charsetUtf8
 * caches whether the name is UTF-8, and every override resets it.
 */
#include "util/codepage.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "util/threadsafety.h"
#include "util/utf.h"

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

Mutex g_charsetMutex;
char g_charset[64] KVD_GUARDED_BY(g_charsetMutex) = "UTF-8";
bool g_charsetRead KVD_GUARDED_BY(g_charsetMutex) = false;
// Whether g_charset names UTF-8: -1 until asked after the last change.
std::atomic<int> g_charsetUtf8{-1};

bool IsUtf8Name(const char *name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// The character set for one conversion; copied so that a concurrent
// override cannot change it halfway.
void CurrentCharset(char *out, size_t size) {
  MutexLock lock(g_charsetMutex);
  // The environment is read only once. A name that is too long, or one iconv cannot open, leaves
  // "UTF-8" in place. Because codepage_set_ansi also sets the flag, an earlier override means the
  // environment is never read.
  if (!g_charsetRead) {
    g_charsetRead = true;
    const char *env = getenv("TVX_ANSI_CHARSET");
    if (env != nullptr && *env != '\0' && strlen(env) < sizeof g_charset) {
      iconv_t cd = iconv_open("UTF-16LE", env);
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
        snprintf(g_charset, sizeof g_charset, "%s", env);
      }
    }
  }
  snprintf(out, size, "%s", g_charset);
}

// Narrow bytes to UTF-16. out NULL: count only. Returns units (at most
// limit, whole characters).
size_t NarrowToUtf16(const char *text, size_t len, uint16_t *out, size_t limit) {
  char charset[64];
  CurrentCharset(charset, sizeof charset);
  if (IsUtf8Name(charset)) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + len;
    size_t units = 0;
    while (p < end) {
      uint32_t cp;
      size_t used = utf_detail::DecodeOne(p, end, &cp);
      // A byte that does not decode becomes one U+FFFD and moves the input on by exactly one byte.
      if (used == 0) {  // a byte that does not decode
        cp = kReplacement;
        used = 1;
      }
      const size_t need = utf_detail::PutUnits(cp, nullptr);
      // Stops before a character that would not fit whole. Example: limit 3 with 2 units written
      // and a surrogate pair next gives 2.
      if (units + need > limit) break;
      if (out != nullptr) utf_detail::PutUnits(cp, out + units);
      units += need;
      p += used;
    }
    return units;
  }
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Convert the whole text into a scratch array, then copy whole characters.
  const size_t cap = 2 * len + 2;
  auto *wide = static_cast<uint16_t *>(malloc(cap * sizeof(uint16_t)));
  if (wide == nullptr) {
    iconv_close(cd);
    return 0;
  }
  char *in = const_cast<char *>(text);
  size_t inLeft = len;
  char *o = reinterpret_cast<char *>(wide);
  size_t oLeft = cap * sizeof(uint16_t);
  while (inLeft > 0) {
    // A result other than -1 means the whole rest of the text converted.
    if (iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || oLeft < sizeof(uint16_t)) break;
    // A byte that does not convert, or an incomplete character at the end.
    *reinterpret_cast<uint16_t *>(o) = kReplacement;
    o += sizeof(uint16_t);
    oLeft -= sizeof(uint16_t);
    // EINVAL means an incomplete character at the end: one replacement unit, then stop. For an
    // unconvertible byte, that byte is skipped and the descriptor's shift state is reset before
    // going on.
    if (errno == EINVAL) break;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  const size_t total = static_cast<size_t>(o - reinterpret_cast<char *>(wide)) / sizeof(uint16_t);
  size_t units = 0;
  // Copies only whole characters: a high surrogate followed by a low one moves as a pair, so a
  // limit never splits it.
  while (units < total) {
    const bool pair = utf16_is_high(wide[units]) && units + 1 < total && utf16_is_low(wide[units + 1]);
    const size_t need = pair ? 2 : 1;
    if (units + need > limit) break;
    if (out != nullptr) memcpy(out + units, wide + units, need * sizeof(uint16_t));
    units += need;
  }
  free(wide);
  return units;
}

// UTF-16 to narrow bytes. out NULL: size only. Returns bytes.
size_t Utf16ToNarrow(const uint16_t *text, size_t units, char *out) {
  char charset[64];
  CurrentCharset(charset, sizeof charset);
  if (IsUtf8Name(charset)) {
    uint32_t used = 0;
    return utf16_to_utf8_count(text, out, units, SIZE_MAX, &used);
  }
  iconv_t cd = iconv_open(charset, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  size_t bytes = 0;
  size_t i = 0;
  // Each character is converted on its own. One that fails gives a single '?' after a state reset,
  // so the sizing pass and the writing pass agree byte for byte.
  while (i < units) {
    const size_t n = utf16_is_high(text[i]) && i + 1 < units && utf16_is_low(text[i + 1]) ? 2 : 1;
    char tmp[16];
    char *in = reinterpret_cast<char *>(const_cast<uint16_t *>(text + i));
    size_t inLeft = n * 2;
    char *o = tmp;
    size_t oLeft = sizeof tmp;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    size_t got = sizeof tmp - oLeft;
    if (r == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      tmp[0] = '?';
      got = 1;
    }
    if (out != nullptr) memcpy(out + bytes, tmp, got);
    bytes += got;
    i += n;
  }
  iconv_close(cd);
  return bytes;
}

}  // namespace

const char *codepage_ansi() {
  // The copy is per thread; the returned pointer holds this name until the same thread calls
  // again.
  static thread_local char name[64];
  CurrentCharset(name, sizeof name);
  return name;
}

int codepage_set_ansi(const char *charset) {
  if (charset == nullptr || *charset == '\0') charset = "UTF-8";
  // The name is checked before the lock is taken; a -1 changes neither the name nor the flags.
  if (strlen(charset) >= sizeof g_charset) return -1;
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  iconv_close(cd);
  MutexLock lock(g_charsetMutex);
  g_charsetRead = true;
  snprintf(g_charset, sizeof g_charset, "%s", charset);
  // Reset after the change so that the next codepage_ansi_is_utf8 looks at the new name.
  g_charsetUtf8.store(-1, std::memory_order_release);
  return 0;
}

bool codepage_ansi_is_utf8() {
  int utf8 = g_charsetUtf8.load(std::memory_order_acquire);
  if (utf8 < 0) {
    char charset[64];
    CurrentCharset(charset, sizeof charset);
    utf8 = IsUtf8Name(charset) ? 1 : 0;
    // An override meanwhile has set -1 again after its change: the next
    // question reads the new name.
    int unknown = -1;
    // Stores only if the value is still -1, so an answer about an older name never overwrites the
    // reset made by a later override.
    g_charsetUtf8.compare_exchange_strong(unknown, utf8, std::memory_order_acq_rel);
  }
  return utf8 != 0;
}

uint16_t *ansi_to_utf16_dupn(const char *text, int32_t n) {
  if (text == nullptr) return nullptr;
  // Any negative n means up to the NUL.
  const size_t len = n < 0 ? strlen(text) : static_cast<size_t>(n);
  // No narrow character set gives more UTF-16 units than bytes.
  const size_t units = NarrowToUtf16(text, len, nullptr, SIZE_MAX);
  // calloc zeroes the extra unit, which becomes the NUL after the second pass writes exactly units
  // units.
  auto *out = static_cast<uint16_t *>(calloc(units + 1, sizeof(uint16_t)));
  if (out == nullptr) return nullptr;
  NarrowToUtf16(text, len, out, units);
  return out;
}

size_t ansi_to_utf16_units(const char *text) {
  return text == nullptr ? 0 : NarrowToUtf16(text, strlen(text), nullptr, SIZE_MAX);
}

int ansi_to_utf16_bufb(const char *text, uint16_t *buf, int32_t nBytes, uint32_t *outBytes) {
  if (outBytes != nullptr) *outBytes = 0;
  if (text == nullptr) return -1;
  const size_t len = strlen(text);
  const size_t full = NarrowToUtf16(text, len, nullptr, SIZE_MAX);
  if (outBytes != nullptr) *outBytes = static_cast<uint32_t>(full * 2);
  if (buf == nullptr) return 0;
  // With a buffer too small even for the NUL, *outBytes is already set and the result is -1.
  if (nBytes < 2) return -1;
  // Example: nBytes 10 gives room for 5 units. A text of 5 units needs 6 with its NUL, so it is
  // cut to 4 whole-character units plus the NUL, and the result is -1.
  const size_t room = static_cast<size_t>(nBytes) / 2;
  const bool fits = full + 1 <= room;
  const size_t units = NarrowToUtf16(text, len, buf, fits ? full : room - 1);
  buf[units] = 0;
  return fits ? 0 : -1;
}

uint16_t *ansi_to_utf16_cpy_all(uint16_t *buf, const char *text) {
  if (buf == nullptr || text == nullptr) return buf;
  // No limit here: the caller has sized buf from ansi_to_utf16_units.
  const size_t units = NarrowToUtf16(text, strlen(text), buf, SIZE_MAX);
  buf[units] = 0;
  return buf;
}

char *utf16_to_ansi_dup(const uint16_t *text) {
  const size_t units = utf16_length(text);
  // The first pass only counts bytes; the second writes the same count, then the NUL is placed
  // after them.
  const size_t bytes = Utf16ToNarrow(text, units, nullptr);
  auto *out = static_cast<char *>(malloc(bytes + 1));
  if (out == nullptr) return nullptr;
  Utf16ToNarrow(text, units, out);
  out[bytes] = '\0';
  return out;
}
