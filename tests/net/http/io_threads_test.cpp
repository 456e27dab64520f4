#include "net/http/io_threads.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/http/thread_count.h"

namespace net {
namespace {

// Only the threads this class started count: a library's own thread
// appearing during the test must not look like one that failed to end.
int threadCount() { return nettest::threadCountNamed(IoThreads::kThreadName); }

// The count once it has come down to `n`, or after a long while on a loaded
// machine. A thread ends in the system's list a little after it was joined.
int threadCountAfterComingTo(int n) {
  for (int i = 0; i < 1000 && threadCount() > n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return threadCount();
}

// Jobs that each wait until all of them have started.
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  void arriveAndWait(int all) {
    std::unique_lock l(mu);
    ++arrived;
    cv.notify_all();
    cv.wait(l, [&] { return arrived >= all; });
  }
};

// Jobs that block and wait on each other, posted at once, all run: while
// every thread serves, the watch has another run the reactor. Once free and
// idle for the keep time, the threads end but one. The second round finds
// the watch asleep (nothing was unattended for a while) and wakes it.
TEST(IoThreads, GrowWithTheBusyOnesAndShrinkWhenIdle) {
  constexpr int kJobs = 6;
  Rendezvous rounds[2];  // outlive the threads
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  IoWatch watch(std::chrono::milliseconds(1));
  IoThreads threads(io, 256 * 1024, std::chrono::milliseconds(20), watch);
  watch.add(threads);
  ASSERT_TRUE(threads.start().ok());
  ASSERT_TRUE(watch.start().ok());
  for (Rendezvous& r : rounds) {
    for (int i = 0; i < kJobs; ++i) {
      boost::asio::post(io, [&] {
        threads.beginServe();
        r.arriveAndWait(kJobs);
        threads.endServe();
      });
    }
    {
      std::unique_lock l(r.mu);
      r.cv.wait(l, [&] { return r.arrived >= kJobs; });
    }
    // Parked threads end within the keep time.
    EXPECT_EQ(threadCountAfterComingTo(1), 1);
    // Long enough for the watch to fall asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  work.reset();
  threads.join();
  watch.stop();
  EXPECT_EQ(threadCountAfterComingTo(0), 0);
}

}  // namespace
}  // namespace net
