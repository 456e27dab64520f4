// The server's handler threads: a pool that grows with the jobs running at
// once, so that every job starts at once whatever the others do (a slow
// handler holds only its own thread). A thread left without work for a
// while ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "base/sized_thread.h"

namespace net {

class HandlerPool {
 public:
  HandlerPool(size_t stackBytes, std::chrono::milliseconds keepIdle)
      : stackBytes_(stackBytes), keepIdle_(keepIdle) {}
  // Waits for the jobs under way and ends every thread.
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Hands `job` to an idle thread, or to a new one when none is idle; an
  // error, and the job dropped, when no thread could be made.
  base::Result<void> run(std::function<void()> job);

 private:
  struct Worker {
    base::SizedThread thread;
  };
  void work(std::list<Worker>::iterator self);
  void reapEnded();

  const size_t stackBytes_;
  const std::chrono::milliseconds keepIdle_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::list<Worker> workers_;
  // Threads that have ended, to be joined outside their own run.
  std::vector<base::SizedThread> ended_;
  size_t idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
};

}  // namespace net
