// A thread on a stack of a chosen size. It keeps std::jthread's contract:
// the body receives a stop token, and destruction requests stop and joins.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/result.h"

namespace base {

class SizedThread {
 public:
  SizedThread() = default;
  // Requests stop and joins, as std::jthread does.
  ~SizedThread();
  SizedThread(SizedThread&& other) noexcept;
  SizedThread& operator=(SizedThread&& other) noexcept;
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;

  // Starts `body` on a new thread whose stack holds `stackBytes` (rounded up
  // to whole pages and to the system's minimum). An error, and no thread,
  // when the system cannot make one.
  static Result<SizedThread> start(size_t stackBytes, std::function<void(std::stop_token)> body);

  bool joinable() const { return started_; }
  void join();
  bool request_stop() { return stop_.request_stop(); }
  std::stop_token get_stop_token() const { return stop_.get_token(); }

 private:
  pthread_t handle_{};
  bool started_ = false;
  std::stop_source stop_{std::nostopstate};
};

// Names the calling thread as the system lists it (at most 15 bytes are
// kept), so that a process's threads can be told apart in a debugger or in
// the system's thread list.
void nameThisThread(const char* name);

}  // namespace base
