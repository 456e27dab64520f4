// Lock annotations that clang's -Wthread-safety checks at compile time
// (scripts/tsan.sh builds with it, a broken one fails that build): a field
// marked GUARDED_BY(mu_) is read or written only with mu_ held, a function
// marked REQUIRES(mu_) is called only with it held, EXCLUDES(mu_) only
// without. Other compilers see no-ops.
//
// base::Mutex is a std::mutex that the analysis knows as a lock, with
// base::MutexLock to hold it for a scope. A condition variable waits on it
// through MutexLock::native().
#pragma once

#include <mutex>

#if defined(__clang__)
#define PELAGRIN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PELAGRIN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PELAGRIN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PELAGRIN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PELAGRIN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PELAGRIN_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) PELAGRIN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PELAGRIN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) PELAGRIN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PELAGRIN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PELAGRIN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS PELAGRIN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

  // The std::mutex underneath, for a std::unique_lock that a condition
  // variable waits on (MutexLock::native()).
  std::mutex& native() { return mu_; }

 private:
  std::mutex mu_;
};

// Holds a Mutex for its scope. A condition variable waits on native(),
// which gives the lock up while it waits and holds it again when it wakes,
// so the analysis still sees the mutex held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.native()) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Gives the mutex up before the scope ends, and takes it again.
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace base
