// SizedThread's system-independent part: a stop and join at the end, and
// moves. Its start, join and naming are the system's: thread_start.cpp
// (POSIX threads), thread_start_windows.cpp.
#include "base/sized_thread.h"

#include <utility>

namespace base {

SizedThread::~SizedThread() {
  if (started_) {
    stop_.request_stop();
    join();
  }
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : handle_(other.handle_),
      started_(std::exchange(other.started_, false)),
      stop_(std::exchange(other.stop_, std::stop_source(std::nostopstate))) {}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
  if (this != &other) {
    if (started_) {
      stop_.request_stop();
      join();
    }
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
    stop_ = std::exchange(other.stop_, std::stop_source(std::nostopstate));
  }
  return *this;
}

}  // namespace base
