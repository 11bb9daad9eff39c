// Diagnostic message lists shared by the four handle objects, and the kept
// memory of statements and connections.
#include "odbc/objects.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A kept object's memory: a link in front of the object, so that keeping it
// writes nothing the dispatcher may be reading.
struct alignas(std::max_align_t) KeptHead {
  KeptHead *next;
};

struct Kept {
  OsQuickSection lock;
  KeptHead *first KVD_GUARDED_BY(lock) = nullptr;
};

Kept g_keptStmts;
Kept g_keptConns;

// A field of an object that a statement call may read before it holds the
// busy slot: offset and width. Each is an atomic member, cleared with its own
// atomic store (ClearShared); the rest of the memory with memset.
struct Shared {
  size_t offset;
  size_t width;
};

// Clears reused memory around the shared fields. `shared` is in ascending
// order of offset.
template <size_t N>
void ClearAround(void *obj, size_t size, const Shared (&shared)[N]) {
  auto *base = static_cast<unsigned char *>(obj);
  size_t at = 0;
  for (const Shared &f : shared) {
    memset(base + at, 0, f.offset - at);
    at = f.offset + f.width;
  }
  memset(base + at, 0, size - at);
}

void ClearShared(Stmt *s) {
  s->magic.store(0, std::memory_order_relaxed);
  s->handle.store(0, std::memory_order_relaxed);
  s->conn.store(nullptr, std::memory_order_relaxed);
}
void ClearShared(Conn *c) { c->busy.store(nullptr, std::memory_order_relaxed); }

static_assert(std::is_standard_layout_v<Stmt> && std::is_standard_layout_v<Conn>, "offsets of the shared fields");
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<Conn *>::is_always_lock_free &&
              std::atomic<void *>::is_always_lock_free);
static_assert(offsetof(Stmt, magic) < offsetof(Stmt, handle) && offsetof(Stmt, handle) < offsetof(Stmt, conn));
constexpr Shared kStmtShared[] = {{offsetof(Stmt, magic), sizeof(Stmt::magic)},
                                  {offsetof(Stmt, handle), sizeof(Stmt::handle)},
                                  {offsetof(Stmt, conn), sizeof(Stmt::conn)}};
constexpr Shared kConnShared[] = {{offsetof(Conn, busy), sizeof(Conn::busy)}};

// Kept memory stays readable only in its shared fields: under
// AddressSanitizer any other use of a destroyed object is still reported.
// Only the gaps between the shared fields are poisoned: a call on another
// thread may be reading a shared field at this very moment, and poisoning
// the whole object before making those fields readable again would fail
// that read in the instant between.
template <size_t N>
void Poison(void *obj, size_t size, const Shared (&shared)[N]) {
#if defined(__SANITIZE_ADDRESS__)
  auto *base = static_cast<unsigned char *>(obj);
  size_t at = 0;
  for (const Shared &f : shared) {
    if (f.offset > at) ASAN_POISON_MEMORY_REGION(base + at, f.offset - at);
    at = f.offset + f.width;
  }
  if (size > at) ASAN_POISON_MEMORY_REGION(base + at, size - at);
#else
  (void)obj;
  (void)size;
  (void)shared;
#endif
}

void Unpoison(void *obj, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(obj, size);
#else
  (void)obj;
  (void)size;
#endif
}

template <class T, size_t N>
T *Take(Kept &kept, const Shared (&shared)[N]) {
  KeptHead *head;
  {
    OsQuickLock guard(kept.lock);
    head = kept.first;
    if (head) kept.first = head->next;
  }
  if (!head) {
    head = static_cast<KeptHead *>(calloc(1, sizeof(KeptHead) + sizeof(T)));
    return head ? reinterpret_cast<T *>(head + 1) : nullptr;
  }
  T *obj = reinterpret_cast<T *>(head + 1);
  Unpoison(obj, sizeof(T));
  ClearAround(obj, sizeof(T), shared);
  ClearShared(obj);
  return obj;
}

template <class T, size_t N>
void Give(Kept &kept, T *obj, const Shared (&shared)[N]) {
  if (!obj) return;
  Poison(obj, sizeof(T), shared);
  KeptHead *head = reinterpret_cast<KeptHead *>(obj) - 1;
  OsQuickLock guard(kept.lock);
  head->next = kept.first;
  kept.first = head;
}

void Trim(Kept &kept) {
  OsQuickLock guard(kept.lock);
  while (KeptHead *head = kept.first) {
    kept.first = head->next;
    free(head);
  }
}

}  // namespace

Stmt *StmtMemTake() { return Take<Stmt>(g_keptStmts, kStmtShared); }
Conn *ConnMemTake() { return Take<Conn>(g_keptConns, kConnShared); }
void StmtMemGive(Stmt *stmt) { Give(g_keptStmts, stmt, kStmtShared); }
void ConnMemGive(Conn *conn) {
  if (!conn) return;
  // Kept memory shows a taken slot, whatever path freed it, so that a call
  // still holding a stale handle of one of its statements cannot claim it;
  // reuse clears the slot.
  conn->busy.store(conn, std::memory_order_release);
  Give(g_keptConns, conn, kConnShared);
}

void HandleMemTrim() {
  Trim(g_keptStmts);
  Trim(g_keptConns);
}

void MsgListFree(DiagMsg *first) {
  while (first) {
    DiagMsg *next = first->next;
    free(first->text);
    free(first);
    first = next;
  }
}

void MsgListAppend(DiagMsg **head, const char *text, int32_t native) {
  auto *node = static_cast<DiagMsg *>(calloc(1, sizeof(DiagMsg)));
  if (!node) return;
  node->text = strdup(text ? text : "");
  if (!node->text) {
    free(node);
    return;
  }
  node->native = native;
  DiagMsg **tail = head;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

char *MsgListPop(DiagMsg **head, int32_t *native) {
  DiagMsg *node = *head;
  if (!node) return nullptr;
  *head = node->next;
  char *text = node->text;
  if (native) *native = node->native;
  free(node);
  return text;
}
