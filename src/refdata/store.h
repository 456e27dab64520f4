// One reference-data store: an immutable set published through an atomic
// reference, and the modification time of the file at its last completed
// load.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "base/time.h"

namespace refdata {

template <class Set>
class Store {
 public:
  // Created with an empty set already published, so readers never find the
  // reference missing.
  Store() : current_(std::make_shared<const Set>()) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The published set; it never changes once published.
  std::shared_ptr<const Set> current() const { return current_.load(std::memory_order_acquire); }
  void publish(Set s) {
    current_.store(std::make_shared<const Set>(std::move(s)), std::memory_order_release);
  }

  base::Time mtime() const {
    std::lock_guard lock(mu_);
    return mtime_;
  }
  void setMtime(base::Time t) {
    std::lock_guard lock(mu_);
    mtime_ = t;
  }

 private:
  std::atomic<std::shared_ptr<const Set>> current_;
  mutable std::mutex mu_;  // guards mtime_ only; never held while a file is read
  base::Time mtime_;
};

}  // namespace refdata
