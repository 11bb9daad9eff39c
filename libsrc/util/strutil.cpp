/*
 * Provides the driver's string helpers: case-insensitive search and keyword matching, skipping
 * blanks and leading SQL comments, sizing q'...' literals, and malloc'd copies that add or strip
 * quotes. Every copy comes from CopyBytes or malloc, ends in a NUL, and is released with free.
 * path_set_ext and get_program_name return static buffers: the first is rewritten by each call,
 * the second is filled once. env_set_private publishes a new environ array under its own mutex and
 * keeps every array it has published reachable.
 */
#include "util/strutil.h"
#include "util/threadsafety.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char **environ;

namespace {

inline bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
inline int Upper(char c) { return toupper(static_cast<unsigned char>(c)); }

// A null text has length 0; STR_NTS or any negative n means the text is NUL-terminated and is
// measured with strlen.
size_t TextLength(const char *text, int n) {
  if (text == nullptr) return 0;
  return n == STR_NTS || n < 0 ? strlen(text) : static_cast<size_t>(n);
}

// One byte more than len so that even an empty copy is a terminated string; null only when malloc
// fails.
char *CopyBytes(const char *text, size_t len) {
  auto *p = static_cast<char *>(malloc(len + 1));
  if (p == nullptr) return nullptr;
  if (len > 0) memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }


}  // namespace

// Each start position is tried in turn; the inner loop stops at the text's NUL, so it never reads
// past the text. An empty word matches at the start.
const char *str_find_nocase(const char *text, const char *word) {
  if (text == nullptr || word == nullptr) return nullptr;
  const size_t wlen = strlen(word);
  for (const char *p = text;; ++p) {
    size_t i = 0;
    while (i < wlen && p[i] != '\0' && Upper(p[i]) == Upper(word[i])) ++i;
    if (i == wlen) return p;
    if (*p == '\0') return nullptr;
  }
}

// The keyword must be followed by the end of the text or a blank, so "select" matches "  SELECT
// x" (the result points at "x") but not "SELECTED".
const char *str_keyword(const char *keyword, const char *text) {
  if (keyword == nullptr || text == nullptr) return nullptr;
  const char *p = str_skip_blanks(text);
  for (const char *k = keyword; *k != '\0'; ++k, ++p)
    if (*p == '\0' || Upper(*p) != Upper(*k)) return nullptr;
  if (*p == '\0') return p;
  if (!IsSpace(*p)) return nullptr;
  return str_skip_blanks(p);
}

// prev is the character before p. If it can belong to an identifier, the q is part of a name and
// is not read as a literal opener.
size_t str_sql_alt_quote_len(const char *p, char prev) {
  if (p == nullptr) return 0;
  const char *q = p;
  if (*q == 'n' || *q == 'N') ++q;
  if ((*q != 'q' && *q != 'Q') || q[1] != '\'') return 0;
  const unsigned char before = static_cast<unsigned char>(prev);
  // Bytes of 0x80 and above count as identifier characters.
  if (isalnum(before) || before == '_' || before == '$' || before == '#' || before >= 0x80) return 0;
  const char open = q[2];
  if (open == '\0' || open == '\'' || IsSpace(open)) return 0;
  char close = open;
  switch (open) {
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    case '<': close = '>'; break;
    case '(': close = ')'; break;
    default: break;
  }
  // Example: for "q'[a]'", e starts at 'a', finds ']' followed by a quote at offset 4, and 4 + 2 =
  // 6 is returned.
  const char *e = q + 3;
  for (; *e != '\0'; ++e)
    if (*e == close && e[1] == '\'') return static_cast<size_t>(e + 2 - p);
  return static_cast<size_t>(e - p);  // open to the end, as an unclosed '
}

const char *str_skip_blanks(const char *text) {
  while (*text != '\0' && IsSpace(*text)) ++text;
  return text;
}

const char *str_skip_sql_lead(const char *text) {
  for (;;) {
    if (IsSpace(*text) || *text == '(') {
      ++text;
    } else if (text[0] == '-' && text[1] == '-') {
      while (*text != '\0' && *text != '\n') ++text;
    } else if (text[0] == '/' && text[1] == '*') {
      const char *end = strstr(text + 2, "*/");
      if (end == nullptr) return nullptr;
      text = end + 2;
    } else {
      return text;
    }
  }
}

// Returns the last non-blank character, or null once a text made only of blanks has been emptied.
char *str_trim_right(char *text) {
  if (text == nullptr) return nullptr;
  char *last = nullptr;
  for (char *p = text; *p != '\0'; ++p)
    if (!IsSpace(*p)) last = p;
  if (last == nullptr) {
    *text = '\0';
    return nullptr;
  }
  last[1] = '\0';
  return last;
}

// The terminating NUL is copied too; the result points at it so more text can be appended there.
char *str_copy_end(char *dest, const char *text) {
  while ((*dest = *text) != '\0') {
    ++dest;
    ++text;
  }
  return dest;
}

// Always returns 0. A null text becomes an empty copy, and *out is null only when the allocation
// failed.
int str_copy_len(char **out, const char *text, int n) {
  *out = CopyBytes(text != nullptr ? text : "", TextLength(text, n));
  return 0;
}

int str_copy_unquoted(char **out, const char *text, int n) {
  size_t len = TextLength(text, n);
  // Strips a matching pair of either quote character: "'ab'" becomes "ab". A lone quote (length 1)
  // is copied as is.
  if (len > 1 && IsQuote(text[0]) && text[len - 1] == text[0]) {
    *out = CopyBytes(text + 1, len - 2);
    return 0;
  }
  *out = CopyBytes(text != nullptr ? text : "", len);
  return 0;
}

char *str_quote(const char *text, int n, char quote) {
  size_t len = TextLength(text, n);
  // A blank quote character means the text is copied without quotes.
  if (quote == ' ') return CopyBytes(text != nullptr ? text : "", len);
  auto *p = static_cast<char *>(malloc(len + 3));
  if (p == nullptr) return nullptr;
  p[0] = quote;
  if (len > 0) memcpy(p + 1, text, len);
  p[len + 1] = quote;
  p[len + 2] = '\0';
  return p;
}

char *str_unquote(const char *text, int n, char quote) {
  if (text == nullptr) return CopyBytes("", 0);
  size_t len = TextLength(text, n);
  if (quote != ' ' && len > 1 && text[0] == quote && text[len - 1] == quote) return CopyBytes(text + 1, len - 2);
  return CopyBytes(text, len);
}

// The path is cut to 259 bytes. The extension is sought only in the last component, and a name
// such as ".profile" counts as having none. Example: "dir/a.txt" with "log" and PATH_EXT_REPLACE
// gives "dir/a.log".
char *path_set_ext(const char *path, const char *ext, int mode) {
  static char buffer[260];
  size_t len = strlen(path);
  if (len > sizeof buffer - 1) len = sizeof buffer - 1;
  memcpy(buffer, path, len);
  buffer[len] = '\0';
  char *name = strrchr(buffer, '/');
  name = name != nullptr ? name + 1 : buffer;
  char *dot = strrchr(name, '.');
  if (dot == name) dot = nullptr;
  if (mode == PATH_EXT_REMOVE) {
    if (dot != nullptr) *dot = '\0';
  } else if (mode == PATH_EXT_REPLACE || (mode == PATH_EXT_ADD && dot == nullptr)) {
    char *end = dot != nullptr ? dot : buffer + len;
    // Space left before the final NUL slot; with none, no dot or extension is written.
    size_t room = sizeof buffer - 1 - static_cast<size_t>(end - buffer);
    if (room > 0) {
      *end++ = '.';
      --room;
      size_t elen = strlen(ext);
      if (elen > room) elen = room;
      memcpy(end, ext, elen);
      end[elen] = '\0';
    } else {
      *end = '\0';
    }
  }
  return buffer;
}

// Keeps the last path component up to its last dot, or else up to its first blank, upper-cased:
// "/usr/bin/sqlplus -s" gives "SQLPLUS".
void program_name_from_command_line(const char *commandLine, char *out, size_t outSize) {
  if (outSize == 0) return;
  const char *start = strrchr(commandLine, '/');
  start = start != nullptr ? start + 1 : commandLine;
  const char *end = strrchr(start, '.');
  if (end == nullptr) end = strchr(start, ' ');
  if (end == nullptr) end = start + strlen(start);
  size_t len = static_cast<size_t>(end - start);
  if (len > 254) len = 254;
  if (len > outSize - 1) len = outSize - 1;
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<char>(Upper(start[i]));
  out[len] = '\0';
  if (strcmp(out, "KRNL386") == 0) snprintf(out, outSize, "WOW");
  if (out[0] == '\0') snprintf(out, outSize, "Unknown");
}

const char *get_program_name() {
  static char name[256];
  static std::once_flag once;
  std::call_once(once, [] {
    // The command line: program and arguments separated by blanks.
    char cmd[4096];
    size_t len = 0;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ssize_t n;
      while (len < sizeof cmd - 1 && (n = read(fd, cmd + len, sizeof cmd - 1 - len)) > 0) len += static_cast<size_t>(n);
      close(fd);
    }
    while (len > 0 && cmd[len - 1] == '\0') --len;
    for (size_t i = 0; i < len; ++i)
      if (cmd[i] == '\0') cmd[i] = ' ';
    cmd[len] = '\0';
    program_name_from_command_line(cmd, name, sizeof name);
  });
  return name;
}

// The name is matched in any case. A null or empty value removes the entry. Returns -1 when an
// allocation fails and 0 otherwise, including when nothing changed.
int env_set_private(const char *name, const char *value) {
  // Other threads may read the environment (getenv) at any time, a connect
  // setting ORACLE_SID among them. So an entry changes only when it differs;
  // a change publishes a new array of ours; and no array or entry text that
  // a reader may still hold is written or freed (the few retired ones stay
  // allocated). An array that is not ours (the C library's setenv grows its
  // own with realloc) is only read.
  static Mutex lock;
  MutexLock guard(lock);
  char **env = __atomic_load_n(&environ, __ATOMIC_ACQUIRE);
  const size_t nlen = strlen(name);
  size_t count = 0, found = SIZE_MAX;
  for (; env != nullptr && env[count] != nullptr; ++count) {
    if (found != SIZE_MAX) continue;
    const char *e = env[count];
    size_t i = 0;
    while (i < nlen && e[i] != '\0' && Upper(e[i]) == Upper(name[i])) ++i;
    if (i == nlen && e[i] == '=') found = count;
  }
  const bool set = value != nullptr && *value != '\0';
  char entry[1024];
  if (set) {
    snprintf(entry, sizeof entry, "%s=%s", name, value);
    // The names match in any case: the value decides.
    if (found != SIZE_MAX && strcmp(env[found] + nlen + 1, entry + nlen + 1) == 0) return 0;
  } else if (found == SIZE_MAX) {
    return 0;
  }
  // Two slots beyond count: one for a new entry and one for the terminating null.
  auto **copy = static_cast<char **>(calloc(count + 2, sizeof(char *)));
  if (copy == nullptr) return -1;
  char *text = nullptr;
  if (set && (text = strdup(entry)) == nullptr) {
    free(copy);
    return -1;
  }
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i != found)
      copy[n++] = env[i];
    else if (text != nullptr)
      copy[n++] = text;
  }
  if (text != nullptr && found == SIZE_MAX) copy[n++] = text;
  copy[n] = nullptr;
  // Ours from now on, and kept reachable once replaced (with the texts it
  // points to) for the readers that may still hold it.
  static auto *arrays = new std::vector<char **>;  // never destroyed: outlives every reader
  arrays->push_back(copy);
  __atomic_store_n(&environ, copy, __ATOMIC_RELEASE);
  return 0;
}
