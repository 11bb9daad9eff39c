#pragma once
// Clang's thread-safety attributes, so that the compiler checks which lock
// guards which field (-Wthread-safety, an error in the clang build of the
// test script). Other compilers see nothing.
//
// A lock type is a capability; a function that takes or gives it back says
// so; a field names the lock that must be held to touch it. A function that
// takes a lock only on some paths by design (a table whose lock is switched
// off, a lock handed to another thread) hides that from the analysis with
// KVD_NO_TSA and says why.
//
// What a lock guards is said on the field where the analysis can check it.
// Some locks guard nothing it can see: a connection's call lock keeps the
// connection's calls apart only once it has been lent to the
// distributed-transaction layer (before that the busy slot does), and its
// connection lock is only handed to that layer, which keeps its own state
// under locks of its own; the condition variable's mutex of xa/xaw.h is
// std::mutex, which std::condition_variable needs as it is.
#include <mutex>

#if defined(__clang__)
#define KVD_TSA(x) __attribute__((x))
#else
#define KVD_TSA(x)
#endif

#define KVD_CAPABILITY(name) KVD_TSA(capability(name))
#define KVD_SCOPED_CAPABILITY KVD_TSA(scoped_lockable)
#define KVD_GUARDED_BY(lock) KVD_TSA(guarded_by(lock))
#define KVD_PT_GUARDED_BY(lock) KVD_TSA(pt_guarded_by(lock))
#define KVD_REQUIRES(...) KVD_TSA(requires_capability(__VA_ARGS__))
#define KVD_EXCLUDES(...) KVD_TSA(locks_excluded(__VA_ARGS__))
#define KVD_ACQUIRE(...) KVD_TSA(acquire_capability(__VA_ARGS__))
#define KVD_RELEASE(...) KVD_TSA(release_capability(__VA_ARGS__))
#define KVD_TRY_ACQUIRE(...) KVD_TSA(try_acquire_capability(__VA_ARGS__))
#define KVD_RETURN_CAPABILITY(x) KVD_TSA(lock_returned(x))
#define KVD_NO_TSA KVD_TSA(no_thread_safety_analysis)

// std::mutex as the analysis sees it: a capability that MutexLock holds for
// a scope.
class KVD_CAPABILITY("mutex") Mutex {
 public:
  void Lock() KVD_ACQUIRE() { m_.lock(); }
  void Unlock() KVD_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

class KVD_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex &m) KVD_ACQUIRE(m) : m_(m) { m_.Lock(); }
  ~MutexLock() KVD_RELEASE() { m_.Unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

 private:
  Mutex &m_;
};
