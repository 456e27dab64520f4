#include "net/http/io_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "net/http/thread_count.h"
#include "support/manual_clock.h"

namespace net {
namespace {

// Only the threads this class started count: a library's own thread
// appearing during the test must not look like one that failed to end.
int threadCount() { return nettest::threadCountNamed(IoThreads::kThreadName); }

// The count once it has come to `n`, or after a long while on a loaded
// machine. A thread ends in the system's list a little after it was joined,
// and one asked of the maker appears a little after the asking.
int threadCountAfterComingTo(int n) {
  for (int i = 0; i < 1000 && threadCount() != n; ++i) {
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
// every thread serves, the watch's look gives each waiting one a thread.
// Once free and idle for the keep time, the threads end but two: the one
// that runs the reactor and the reserve. The second round finds the watch
// asleep (nothing was unattended for a while) and wakes it.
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
      boost::asio::post(io, [&] { threads.serve([&] { r.arriveAndWait(kJobs); }); });
    }
    {
      std::unique_lock l(r.mu);
      r.cv.wait(l, [&] { return r.arrived >= kJobs; });
    }
    // Parked threads end within the keep time, but the reserve.
    EXPECT_EQ(threadCountAfterComingTo(2), 2);
    // Long enough for the watch to fall asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  work.reset();
  threads.join();
  watch.stop();
  EXPECT_EQ(threadCountAfterComingTo(0), 0);
}

// A gate that held jobs wait on, counting the ones that have started.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool open = false;
  void hold() {
    std::unique_lock l(mu);
    ++started;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  bool waitStarted(int n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return started >= n; });
  }
  void release() {
    std::lock_guard l(mu);
    open = true;
    cv.notify_all();
  }
};

// A reactor whose watch looks when the test moves its clock by a period,
// and two gates for its jobs, opened before the threads are joined, also
// when a test returns early.
class LookedByHand : public ::testing::Test {
 protected:
  static constexpr auto kPeriod = std::chrono::milliseconds(1);

  void SetUp() override {
    watch_.add(threads_);
    ASSERT_TRUE(threads_.start().ok());
    ASSERT_TRUE(watch_.start().ok());
    clock_.waitForSleeps(1);
  }
  void TearDown() override {
    for (Held& g : gates_) g.release();
    work_.reset();
    threads_.join();
    watch_.stop();
    EXPECT_EQ(threadCountAfterComingTo(0), 0);
  }
  // One look: the watch sleeps on the clock between looks, so once it has
  // gone back to sleep after the move, the look is over.
  void look() {
    const int sleeps = clock_.sleeps();
    clock_.advance(kPeriod);
    clock_.waitForSleeps(sleeps + 1);
  }

  Held gates_[2];
  // Which thread served which job (outlives the jobs too).
  std::mutex servedMu_;
  std::map<int64_t, int> servedBy_;
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  IoWatch watch_{kPeriod, clock_};
  IoThreads threads_{io_, 64 * 1024, std::chrono::seconds(60), watch_};
};

// With 1,000 requests held on the reactor, a fresh one whose head is
// complete starts at the next look, without another.
TEST_F(LookedByHand, AFreshRequestStartsAtTheNextLookBehindAThousandHeldOnes) {
  constexpr int kHeld = 1000;
  Held& held = gates_[0];
  Held& fresh = gates_[1];
  for (int i = 0; i < kHeld; ++i) {
    boost::asio::post(io_, [&] { threads_.serve([&] { held.hold(); }); });
  }
  // The reactor's thread takes one; the first look sees every thread
  // serving, the second gives each of the others a thread.
  ASSERT_TRUE(held.waitStarted(1));
  look();
  look();
  ASSERT_TRUE(held.waitStarted(kHeld));
  {
    std::lock_guard l(held.mu);
    EXPECT_EQ(held.started, kHeld);
  }
  boost::asio::post(io_, [&] { threads_.serve([&] { fresh.hold(); }); });
  // Nothing starts it but a look.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard l(fresh.mu);
    EXPECT_EQ(fresh.started, 0);
  }
  look();
  EXPECT_TRUE(fresh.waitStarted(1));
}

// Of the requests one look hands over, the one whose wait began last gets
// the parked thread, which serves it at once; the others wait for threads
// being made. The look finds them in the order they were posted, which
// puts another last.
TEST_F(LookedByHand, TheParkedThreadGoesToTheRequestWhoseWaitBeganLast) {
  Held& first = gates_[0];
  Held& later = gates_[1];
  // The reactor's thread serves the first; what is left is the reserve.
  boost::asio::post(io_, [&] { threads_.serve([&] { first.hold(); }); });
  ASSERT_TRUE(first.waitStarted(1));
  // The maker starts the reserve after start() has returned: the threads
  // known before the requests are the reactor's and the reserve's.
  ASSERT_EQ(threadCountAfterComingTo(2), 2);
  const std::set<int> before = nettest::threadIds();
  for (int64_t began : {10, 30, 20}) {
    boost::asio::post(io_, [&, began] {
      threads_.serve(
          [&, began] {
            {
              std::lock_guard l(servedMu_);
              servedBy_[began] = static_cast<int>(::gettid());
            }
            later.hold();
          },
          began);
    });
  }
  look();
  look();
  ASSERT_TRUE(later.waitStarted(3));
  // Keyed by when each one's wait began.
  std::lock_guard l(servedMu_);
  EXPECT_EQ(before.count(servedBy_[30]), 1u) << "the newest was not served by the parked thread";
  EXPECT_EQ(before.count(servedBy_[10]), 0u);
  EXPECT_EQ(before.count(servedBy_[20]), 0u);
}

}  // namespace
}  // namespace net
