#include "net/http/handler_pool.h"

#include <utility>

namespace net {

HandlerPool::~HandlerPool() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    workers.swap(workers_);
  }
  workers.clear();  // joins each thread once its job is done
  reapEnded();
}

void HandlerPool::reapEnded() {
  std::vector<base::SizedThread> ended;
  {
    std::lock_guard lock(mu_);
    ended.swap(ended_);
  }
  ended.clear();
}

base::Result<void> HandlerPool::run(std::function<void()> job) {
  {
    std::unique_lock lock(mu_);
    jobs_.push_back(std::move(job));
    // Every queued job needs a waiting thread of its own.
    if (jobs_.size() <= idle_) {
      wake_.notify_one();
      return base::success();
    }
    auto self = workers_.emplace(workers_.end());
    auto thread =
        base::SizedThread::start(stackBytes_, [this, self](std::stop_token) { work(self); });
    if (!thread.ok()) {
      workers_.erase(self);
      jobs_.pop_back();
      return thread.error();
    }
    self->thread = std::move(*thread);
  }
  reapEnded();
  return base::success();
}

void HandlerPool::work(std::list<Worker>::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      ++idle_;
      bool woken = wake_.wait_for(lock, keepIdle_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woken) {
        // Idle for the whole while: this thread ends, joined by the next
        // run or by the destructor. (`self` stays valid: only this thread
        // and the destructor, which waits for it, remove it.)
        ended_.push_back(std::move(self->thread));
        workers_.erase(self);
        return;
      }
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

}  // namespace net
