// The threads that run one reactor (an io_context), and the watch that
// looks after all reactors of a server.
//
// As a rule one thread runs a reactor, and it serves the requests whose
// heads it completes itself: a request costs no hand-over between threads
// and no wake-up of another. A thread says when it serves (beginServe,
// endServe). While every thread of a reactor serves, nothing waits on that
// reactor; when the watch finds that this has lasted a whole period, it has
// another thread run the reactor, a parked one or a new one. So the threads
// grow with the requests that run long at once, and a request waits behind
// a long one for some two periods (a dozen while the threads of every
// reactor serve, when nobody else takes the looks). A thread that ends a
// serve parks when another is left running the reactor; one parked for a
// while with nothing to do ends.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/sized_thread.h"

namespace net {

class IoWatch;

class IoThreads {
 public:
  // What the system's thread list calls these threads.
  static constexpr const char* kThreadName = "pelagrin-io";

  // `watch` looks after this reactor once it is told to (IoWatch::add) and
  // must outlive it. A thread parked for `keepParked` ends.
  IoThreads(boost::asio::io_context& io, size_t stackBytes, std::chrono::milliseconds keepParked,
            IoWatch& watch)
      : io_(io), stackBytes_(stackBytes), keepParked_(keepParked), watch_(watch) {}
  // Joins every thread: the io_context must have run out of work (or been
  // stopped) first.
  ~IoThreads() { join(); }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  // The first thread.
  base::Result<void> start();
  void join();

  // Called on one of these threads before it serves a request, and after.
  void beginServe();
  void endServe();

  // The watch's look, once a period: another thread runs the reactor when
  // every thread of it has been serving since the last look (a failure to
  // start one is logged, and the next look tries again).
  void lookAfter();
  // No thread runs the reactor: every one serves.
  bool unattended() const { return free_.load() == 0; }

 private:
  base::Result<void> addLocked();
  void run(std::list<base::SizedThread>::iterator self);
  // True when the thread is to run the reactor again, false when it ended.
  bool park(std::list<base::SizedThread>::iterator self);

  boost::asio::io_context& io_;
  const size_t stackBytes_;
  const std::chrono::milliseconds keepParked_;
  IoWatch& watch_;

  // Threads running the reactor and not serving (a parked one counts from
  // its wake). A serve's begin and end change it without the lock.
  std::atomic<size_t> free_{0};
  // Times free_ came to 0: the watch tells a period that has lasted from a
  // new one.
  std::atomic<uint64_t> unattendedTimes_{0};

  std::mutex mu_;
  std::condition_variable wake_;
  std::list<base::SizedThread> threads_;
  std::vector<base::SizedThread> ended_;  // to be joined outside their run
  size_t parked_ = 0;
  size_t woken_ = 0;  // parked threads told to run the reactor again
  bool joining_ = false;
  // What the last look saw (under the watch's look lock).
  bool lastUnattended_ = false;
  uint64_t lastTimes_ = 0;
  bool failing_ = false;  // the last thread could not be started
};

// Looks after the reactors of one server once a period while any of them
// serves. A thread that ends a serve takes the look when it is due, so
// under load the watch's own thread seldom wakes; it looks itself once
// those looks stop, and sleeps once no reactor has been unattended for a
// while.
class IoWatch {
 public:
  explicit IoWatch(std::chrono::microseconds period) : period_(period) {}
  ~IoWatch() { stop(); }
  IoWatch(const IoWatch&) = delete;
  IoWatch& operator=(const IoWatch&) = delete;

  // Before start.
  void add(IoThreads& pool) { pools_.push_back(&pool); }
  base::Result<void> start();
  void stop();

  // For IoThreads: a pool came to have no thread free (a sleeping watch
  // wakes); a serve ended (the look is taken when it is due).
  void noticeUnattended();
  void lookIfDue();

 private:
  void run(std::stop_token stop);
  // Under lookMu_.
  void lookLocked(int64_t now);
  bool anyUnattended() const;

  const std::chrono::microseconds period_;
  std::vector<IoThreads*> pools_;

  std::mutex lookMu_;
  std::atomic<int64_t> nextLook_{0};  // the system's monotonic clock, nanoseconds
  int quietLooks_ = 0;                // looks in a row with no pool unattended

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::atomic<bool> asleep_{false};
  bool woken_ = false;
  std::jthread thread_;
};

}  // namespace net
