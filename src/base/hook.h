#pragma once

#include <mutex>
#include <utility>

namespace base {

// A function one component calls and the agent (or a test) replaces at run
// time. set() hands back the function it replaced, so a caller can put it
// back; get() hands out a copy, called outside the lock.
template <class F>
class Hook {
 public:
  F set(F f) {
    std::lock_guard lock(mu_);
    std::swap(f_, f);
    return f;
  }

  F get() const {
    std::lock_guard lock(mu_);
    return f_;
  }

 private:
  mutable std::mutex mu_;
  F f_;
};

}  // namespace base
