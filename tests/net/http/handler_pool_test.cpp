#include "net/http/handler_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/http/thread_count.h"

namespace net {
namespace {

using nettest::threadCount;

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

// Jobs handed over faster than threads wake up still each get a thread of
// their own; once idle for the keep time, the threads end.
TEST(HandlerPool, GrowsWithTheJobsAtOnceAndShrinksWhenIdle) {
  const int before = threadCount();
  Rendezvous rounds[2];  // outlive the pool, which waits for its jobs
  HandlerPool pool(256 * 1024, std::chrono::milliseconds(20));
  for (int round = 0; round < 2; ++round) {
    constexpr int kJobs = 6;
    Rendezvous& r = rounds[round];
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(pool.run([&] { r.arriveAndWait(kJobs); }).ok());
    {
      std::unique_lock l(r.mu);
      r.cv.wait(l, [&] { return r.arrived >= kJobs; });
    }
    // Idle threads end within the keep time; give a loaded machine long.
    for (int i = 0; i < 1000 && threadCount() > before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(threadCount(), before) << "round " << round;
  }
}

}  // namespace
}  // namespace net
