// The threads that run the server's io_context. Each of them waits on the
// reactor and runs what it hands out; one that goes on to serve a request
// (which may block) says so first, and when no other thread would be left
// free to wait on the reactor, another is started. So the threads grow with
// the requests running at once, and a thread left free with nothing to run
// for a while ends (one always stays).
#pragma once

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "base/sized_thread.h"

namespace net {

class IoThreads {
 public:
  // What the system's thread list calls these threads.
  static constexpr const char* kThreadName = "pelagrin-io";

  // A thread free for `keepFree` with nothing to run ends (one stays); with
  // more than `maxFree` free, one ends as soon as it has run something.
  IoThreads(boost::asio::io_context& io, size_t stackBytes, std::chrono::milliseconds keepFree,
            size_t maxFree = SIZE_MAX)
      : io_(io),
        stackBytes_(stackBytes),
        keepFree_(keepFree),
        maxFree_(std::max<size_t>(1, maxFree)) {}
  // Joins every thread: the io_context must have run out of work (or been
  // stopped) first.
  ~IoThreads() { join(); }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  // The first thread.
  base::Result<void> start();
  void join();

  // Called on one of these threads before it serves a request, and after.
  // An error when no thread could be started and none other is free.
  base::Result<void> beginBusy();
  void endBusy();

 private:
  base::Result<void> addLocked();
  void run(std::list<base::SizedThread>::iterator self);

  boost::asio::io_context& io_;
  const size_t stackBytes_;
  const std::chrono::milliseconds keepFree_;
  const size_t maxFree_;
  std::mutex mu_;
  std::list<base::SizedThread> threads_;
  std::vector<base::SizedThread> ended_;  // to be joined outside their run
  std::atomic<bool> haveEnded_{false};    // ended_ is not empty
  // Threads not serving a request: a request's begin and end change it
  // without the lock; a thread is added or ends under it.
  std::atomic<size_t> free_{0};
  bool joining_ = false;
};

}  // namespace net
