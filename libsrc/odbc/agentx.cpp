// Agent exchange helpers.
#include "odbc/agentx.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "odbc/drvops.h"

namespace {

// A literal's parse state: the text after an optional leading quote, split
// by strtok_r so that concurrent parses on other threads do not interfere.
struct Tokens {
  char *rest = nullptr;
  char *first;
  explicit Tokens(char *text) : first(text) {
    if (first && *first == '\'') ++first;
  }
  // The next token up to one of the separators; null when none is left.
  const char *Next(const char *separators) {
    char *start = first;
    first = nullptr;
    if (!start && !rest) return nullptr;
    return strtok_r(start, separators, &rest);
  }
};

// The decimal value at the start of a token (atol rules); 0 for a missing token.
long Number(const char *token) { return token ? strtol(token, nullptr, 10) : 0; }

// Reads one field; false once the tokens have run out. A value beyond the
// field's type stays at its largest, never wraps round to a valid one
// ("4294967311" is no day 15), so the database refuses it.
template <class T>
bool Field(Tokens &t, const char *separators, T *field) {
  const char *token = t.Next(separators);
  if (!token) return false;
  const long v = Number(token);
  *field = v > long(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
           : v < long(std::numeric_limits<T>::min()) ? std::numeric_limits<T>::min()
                                                      : static_cast<T>(v);
  return true;
}

// A year written with a sign ("-1-01-01"): the separators would read it as
// year 1, so the literal gives no date at all.
bool SignedYear(const char *text) {
  if (*text == '\'') ++text;
  while (*text == ' ') ++text;
  return *text == '-' || *text == '/';
}

}  // namespace

void ParseDateLiteral(SQL_DATE_STRUCT *out, char *text) {
  *out = SQL_DATE_STRUCT{};
  if (!text || SignedYear(text)) return;
  Tokens t(text);
  Field(t, "-/", &out->year) && Field(t, "-/", &out->month) && Field(t, "-/", &out->day);
}

void ParseTimeLiteral(SQL_TIME_STRUCT *out, char *text) {
  *out = SQL_TIME_STRUCT{};
  if (!text) return;
  Tokens t(text);
  Field(t, ":", &out->hour) && Field(t, ":", &out->minute) && Field(t, ":", &out->second);
}

void ParseTimestampLiteral(SQL_TIMESTAMP_STRUCT *out, char *text) {
  *out = SQL_TIMESTAMP_STRUCT{};
  if (!text || SignedYear(text)) return;
  Tokens t(text);
  Field(t, "-/", &out->year) && Field(t, "-/", &out->month) && Field(t, "-/ ", &out->day) &&
      Field(t, ":", &out->hour) && Field(t, ":", &out->minute) && Field(t, ":.", &out->second) &&
      Field(t, ".", &out->fraction);
}

void DrvMsgListFree(DrvMsgList *list) {
  if (!list) return;
  if (list->messages) {
    for (uint32_t i = 0; i < list->count; ++i) free(list->messages[i]);
    free(list->messages);
  }
  free(list->natives);
  list->messages = nullptr;
  list->natives = nullptr;
  list->count = 0;
}

int DrvMsgListAppend(DrvMsgList *list, const char *text, int32_t native) {
  if (!list) return -1;
  const uint32_t n = list->count;
  // A list made without per-entry codes gets them now, as it had them.
  if (!list->natives && n > 0) {
    list->natives = static_cast<int32_t *>(calloc(n, sizeof(int32_t)));
    if (!list->natives) return -1;
    list->natives[0] = static_cast<int32_t>(list->native);
  }
  char *copy = text ? strdup(text) : nullptr;
  if (text && !copy) return -1;
  auto **texts = static_cast<char **>(realloc(list->messages, sizeof(char *) * (n + 1)));
  if (texts) list->messages = texts;
  auto *natives = texts ? static_cast<int32_t *>(realloc(list->natives, sizeof(int32_t) * (n + 1))) : nullptr;
  if (natives) list->natives = natives;
  if (!texts || !natives) {
    free(copy);
    return -1;
  }
  texts[n] = copy;
  natives[n] = native;
  if (n == 0) list->native = static_cast<uint32_t>(native);
  list->count = n + 1;
  return 0;
}

int32_t DrvMsgNative(const DrvMsgList &list, uint32_t i) {
  if (i >= list.count) return 0;
  if (list.natives) return list.natives[i];
  return i == 0 ? static_cast<int32_t>(list.native) : 0;
}

int StrCopyOut(const char *src, char *buf, uint16_t size, int16_t *len) {
  if (!src || !buf) return -1;
  const size_t n = strlen(src);
  if (size >= n + 1) {
    memcpy(buf, src, n + 1);
    if (len) *len = static_cast<int16_t>(n);
    return 0;
  }
  if (size == 0) return -1;
  memcpy(buf, src, size - 1u);
  buf[size - 1] = '\0';
  if (len) *len = static_cast<int16_t>(size - 1);
  return -1;
}

int StrCopyOutLen(const char *src, char *buf, uint16_t size, int16_t *len) {
  if (!src) return -1;
  const size_t n = strlen(src);
  if (len) *len = static_cast<int16_t>(n);
  if (!buf) return 0;
  if (size >= n + 1) {
    memcpy(buf, src, n + 1);
    return 0;
  }
  if (size == 0) return -1;
  memcpy(buf, src, size - 1u);
  buf[size - 1] = '\0';
  return -1;
}
