// A value that many threads read and a few replace or change, behind a
// reader-writer lock: a reader takes a copy under the shared lock, a writer
// holds the lock alone for the whole of its change, so a read-check-write
// is one step and no reader sees half of it.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace base {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : v_(std::move(v)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A copy of the value.
  T get() const {
    std::shared_lock lock(mu_);
    return v_;
  }

  // Replaces the value.
  void set(T v) {
    std::unique_lock lock(mu_);
    v_ = std::move(v);
  }

  // Calls `f` with the value, under the exclusive lock, and returns what it
  // returns (never a reference into the value).
  template <class F>
  auto change(F&& f) {
    std::unique_lock lock(mu_);
    return std::forward<F>(f)(v_);
  }

 private:
  mutable std::shared_mutex mu_;
  T v_;
};

}  // namespace base
