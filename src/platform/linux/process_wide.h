// A process-wide facility object that tests may replace.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform::detail {

template <class T>
class ProcessWide {
 public:
  using Maker = std::shared_ptr<T> (*)();
  explicit ProcessWide(Maker make) : make_(make) {}

  std::shared_ptr<T> get() {
    std::lock_guard lock(mu_);
    if (!current_) current_ = make_();
    return current_;
  }
  // nullptr puts the system's back (made again on next use).
  std::shared_ptr<T> set(std::shared_ptr<T> next) {
    std::lock_guard lock(mu_);
    std::swap(current_, next);
    return next;
  }

 private:
  Maker make_;
  std::mutex mu_;
  std::shared_ptr<T> current_;
};

}  // namespace platform::detail
