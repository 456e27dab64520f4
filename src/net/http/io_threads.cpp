#include "net/http/io_threads.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace net {

base::Result<void> IoThreads::start() {
  std::lock_guard lock(mu_);
  return addLocked();
}

base::Result<void> IoThreads::addLocked() {
  auto self = threads_.emplace(threads_.end());
  auto thread = base::SizedThread::start(stackBytes_, [this, self](std::stop_token) { run(self); });
  if (!thread.ok()) {
    threads_.erase(self);
    return thread.error();
  }
  *self = std::move(*thread);
  ++free_;
  return base::success();
}

void IoThreads::run(std::list<base::SizedThread>::iterator self) {
  base::nameThisThread(kThreadName);
  {
    std::lock_guard lock(mu_);  // until start has stored this thread
  }
  for (;;) {
    size_t ran = 0;
    try {
      ran = io_.run_one_for(keepFree_);
    } catch (const std::exception& e) {
      base::log::printf("[server] reactor fault: %s", e.what());
      continue;
    }
    if (io_.stopped()) return;
    // After a handler, this thread ends when more than maxFree are free
    // (their waits would only hand the reactor's work around); free and
    // idle for the whole while, it ends unless the others are busy. Joined
    // by the next start of one or by join.
    size_t keep = 1;
    if (ran > 0) {
      if (free_.load(std::memory_order_relaxed) <= maxFree_) continue;
      keep = maxFree_;
    }
    std::lock_guard lock(mu_);
    if (joining_) continue;
    size_t n = free_.load();
    while (n > keep && !free_.compare_exchange_weak(n, n - 1)) {
    }
    if (n > keep) {
      ended_.push_back(std::move(*self));
      haveEnded_ = true;
      threads_.erase(self);
      return;
    }
  }
}

base::Result<void> IoThreads::beginBusy() {
  std::vector<base::SizedThread> ended;
  base::Result<void> r = base::success();
  if (free_.fetch_sub(1) == 1 || haveEnded_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(mu_);
    ended.swap(ended_);
    haveEnded_ = false;
    if (free_.load() == 0) {
      r = addLocked();
      if (!r.ok()) ++free_;
    }
  }
  return r;
}

void IoThreads::endBusy() { ++free_; }

void IoThreads::join() {
  std::list<base::SizedThread> threads;
  std::vector<base::SizedThread> ended;
  {
    std::lock_guard lock(mu_);
    joining_ = true;
    threads.swap(threads_);
    ended.swap(ended_);
  }
  threads.clear();
  ended.clear();
}

}  // namespace net
