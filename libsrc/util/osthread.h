#pragma once
// Threads, events, semaphores, multi-object waits and critical sections.
//
// These keep the shape of the Windows primitives the rest of the driver was
// designed around: waits never time out, events are auto-reset (one successful
// wait consumes one signal), a wait set waits on up to 64 events/semaphores at
// once and reports the lowest signalled index, critical sections are recursive
// for their owning thread. Each wrapper holds nothing but its handle; a handle
// is NULL when the object was never created or its creation failed.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "util/threadsafety.h"

struct OsThreadState;
struct OsWaitLink;

// A waitable object (event or semaphore). Its count is taken and given back
// without a lock, so a connection's call lock costs two compare-and-swaps
// inline when no thread waits; waiting threads link themselves under the
// wrappers' shared lock (osthread.cpp).
struct OsSyncObject {
  int32_t kind;
  std::atomic<int32_t> count;   // event: 1 signalled, 0 not; semaphore: current count
  int32_t maximum;              // semaphore only
  std::atomic<int32_t> linked;  // waiters linked below; read without the lock
  OsWaitLink *waiters;          // under the shared lock
};

// Results of OsWaitSet::WaitAny.
constexpr int32_t OS_WAIT_OBJECT_0 = 0;
constexpr int32_t OS_WAIT_FAILED = -1;
// The exit code a thread reports while it is still running.
constexpr uint32_t OS_STILL_ACTIVE = 259;
// Most handles one wait set can hold.
constexpr uint32_t OS_MAXIMUM_WAIT_OBJECTS = 64;

// The caller's start record; it must outlive the thread.
struct OsThreadStart {
  uint32_t (*function)(void *argument);
  void *argument;
};

// Entry of every thread started through OsThread::Start: runs the record's
// function and returns its result as the exit code.
uint32_t OsThread_Trampoline(OsThreadStart *record);

struct OsThread {
  OsThreadState *handle;  // NULL when not started or when the start failed
  OsThreadStart *start;
  uint32_t threadId;

  // Starts a thread running start->function(start->argument) at once.
  // handle stays NULL when the thread could not be started.
  OsThread &Start(OsThreadStart *record);
  // Waits without time-out for the thread's end; true when it has ended.
  bool Join();
  // Ends the thread without waiting (at its next wait or cancellation
  // point); its exit code becomes exitCode. True when the request was made.
  bool Terminate(uint32_t exitCode);
  // True while the thread has not returned from its function.
  bool IsAlive();
  // The thread's exit code, OS_STILL_ACTIVE while it runs; false without a handle.
  bool ExitCode(uint32_t *code);
  // Releases the handle; the thread itself runs on. True when there was one.
  bool Close();
};

struct OsEvent {
  OsSyncObject *handle;

  // Makes an unnamed auto-reset event; returns the handle (also stored) or NULL.
  OsSyncObject *Create(bool initialState);
  bool Set();
  // True when a signal was consumed.
  bool Wait();
  // No thread may be waiting on the event when it is closed.
  bool Close();
};

// A semaphore of count 1 serves as a lock that any thread may give back (a
// connection's call lock): to the analysis it is a capability.
struct KVD_CAPABILITY("semaphore") OsSemaphore {
  OsSyncObject *handle;

  // Makes an unnamed semaphore; NULL for counts out of range (initial above
  // maximum, maximum below 1) or when out of memory.
  OsSyncObject *Create(int32_t initialCount, int32_t maximumCount);
  // Adds one count; false when that would pass the maximum.
  bool Release() KVD_RELEASE() {
    if (handle == nullptr) return false;
    int32_t c = handle->count.load();
    do {
      if (c >= handle->maximum) return false;
    } while (!handle->count.compare_exchange_weak(c, c + 1));
    // Published before this look: a waiter that linked itself too late to
    // be seen here sees the count.
    if (handle->linked.load() != 0) WakeLinked();
    return true;
  }
  // True when a count was taken.
  bool Wait() KVD_TRY_ACQUIRE(true) {
    if (handle == nullptr) return false;
    int32_t c = handle->count.load();
    return (c > 0 && handle->count.compare_exchange_strong(c, c - 1)) || WaitBlocking();
  }
  bool Close();

 private:
  void WakeLinked();
  bool WaitBlocking();
};

struct OsWaitSet {
  OsSyncObject *handles[OS_MAXIMUM_WAIT_OBJECTS];
  uint32_t count;

  // Append the object's handle; false (set unchanged) when it already holds 64
  // handles or the object has no handle.
  bool AddEvent(const OsEvent &event);
  bool AddSemaphore(const OsSemaphore &semaphore);
  // Waits without time-out. With waitAll false: OS_WAIT_OBJECT_0 + the index
  // (in the order added) of the lowest signalled handle, whose signal is
  // consumed. With waitAll true: OS_WAIT_OBJECT_0 once every handle is
  // signalled at the same time, all consumed together. OS_WAIT_FAILED at once
  // for an empty set.
  int32_t WaitAny(bool waitAll);
  void Clear() { count = 0; }
};

// Recursive critical section. All-zero storage is "not initialised"; Init
// makes it usable. OS_CRITSEC_INITIALIZER gives a statically initialised one
// that needs no Init (and is never deleted).
struct KVD_CAPABILITY("mutex") OsCritSec {
  pthread_mutex_t mutex;

  void Init();
  void Delete();
  void Enter() KVD_ACQUIRE();
  void Leave() KVD_RELEASE();
};
#define OS_CRITSEC_INITIALIZER {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

// A recursive critical section for a short section that every call enters
// (the handle-table lock): entering and leaving a free one is one atomic
// operation each and no system call; a thread that finds it held sleeps on a
// futex until the holder leaves. All-zero storage is a free section, so it
// needs no Init and can be constant-initialised.
struct KVD_CAPABILITY("mutex") OsQuickSection {
  std::atomic<uint32_t> state;        // 0 free, 1 held, 2 held and a thread may sleep
  std::atomic<uintptr_t> owner;       // the holder (Self()), 0 while free
  uint32_t depth;                     // the holder's entries; touched by the holder only

  void Init() { Delete(); }
  void Delete() {
    state.store(0, std::memory_order_relaxed);
    owner.store(0, std::memory_order_relaxed);
    depth = 0;
  }
  void Enter() KVD_ACQUIRE() {
    const uintptr_t self = Self();
    uint32_t seen = 0;
    if (!state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      // Held. Only this thread ever stores its own id, and clears it before
      // it leaves: seeing it means the holder is this thread.
      if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
      }
      EnterContended(seen);
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
  }
  void Leave() KVD_RELEASE() {
    if (--depth != 0) return;
    owner.store(0, std::memory_order_relaxed);
    if (state.exchange(0, std::memory_order_release) == 2) WakeOne();
  }

 private:
  // A value no other live thread has: the thread pointer where the
  // compiler gives it, else pthread_self.
  static uintptr_t Self() {
#if defined(__x86_64__) || defined(__aarch64__)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
  }
  void EnterContended(uint32_t seen);
  void WakeOne();
};

// Holds a quick section for a scope.
struct KVD_SCOPED_CAPABILITY OsQuickLock {
  OsQuickSection &section;
  explicit OsQuickLock(OsQuickSection &s) KVD_ACQUIRE(s) : section(s) { section.Enter(); }
  ~OsQuickLock() KVD_RELEASE() { section.Leave(); }
  OsQuickLock(const OsQuickLock &) = delete;
  OsQuickLock &operator=(const OsQuickLock &) = delete;
};

// Holds one critical section for a scope.
struct KVD_SCOPED_CAPABILITY OsLock {
  OsCritSec &section;

  explicit OsLock(OsCritSec &cs) KVD_ACQUIRE(cs) : section(cs) { section.Enter(); }
  ~OsLock() KVD_RELEASE() { section.Leave(); }
  OsLock(const OsLock &) = delete;
  OsLock &operator=(const OsLock &) = delete;
};
