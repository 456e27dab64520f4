#include "net/http/io_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
  // The looks a reactor whose threads all serve takes before each request
  // that waits on it gets a thread of its own: the first sees every thread
  // serving, the next two each give it a runner, the fourth hands the rest
  // over. Takes the first three, once the reactor's thread holds one of
  // `held`'s jobs, letting each runner take one before the next.
  static constexpr int kLooksToHandOver = 4;
  void lookUntilTheRunnersHold(Held& held) {
    ASSERT_TRUE(held.waitStarted(1));
    for (int i = 1; i < kLooksToHandOver; ++i) {
      look();
      ASSERT_TRUE(held.waitStarted(std::max(1, i)));
    }
  }

  Held gates_[2];
  // The order in which jobs began, by when their wait began (outlives the
  // jobs too).
  std::mutex servedMu_;
  std::vector<int64_t> startOrder_;
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  IoWatch watch_{kPeriod, clock_};
  IoThreads threads_{io_, 64 * 1024, std::chrono::seconds(60), watch_};
};

// A thread's system id, for which thread served which job.
int64_t thisThread() { return static_cast<int64_t>(::gettid()); }

// While the reactor's thread is held, the requests that wait behind it are
// all served by one runner, the reserve, at the second look: no thread of
// their own each, and no thread made.
TEST_F(LookedByHand, ShortRequestsBehindAHeldOneShareOneRunner) {
  constexpr int kShort = 5;
  Held& held = gates_[0];
  boost::asio::post(io_, [&] { threads_.serve([&] { held.hold(); }); });
  ASSERT_TRUE(held.waitStarted(1));
  ASSERT_EQ(threadCountAfterComingTo(2), 2);
  const std::set<int> before = nettest::threadIds();
  std::mutex mu;
  std::condition_variable cv;
  std::set<int64_t> servedBy;
  int served = 0;
  for (int i = 0; i < kShort; ++i) {
    boost::asio::post(io_, [&] {
      threads_.serve([&] {
        std::lock_guard l(mu);
        servedBy.insert(thisThread());
        ++served;
        cv.notify_all();
      });
    });
  }
  look();
  {
    std::lock_guard l(mu);
    EXPECT_EQ(served, 0) << "served before the reactor's thread had served a whole period";
  }
  look();
  {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return served == kShort; }));
    ASSERT_EQ(servedBy.size(), 1u) << "the waiting requests were spread over threads";
    EXPECT_EQ(before.count(static_cast<int>(*servedBy.begin())), 1u)
        << "not served by the parked reserve";
  }
  // The held one and the runner, a while after: a thread asked of the
  // maker appears a little after the asking.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(threadCount(), 2);
}

// With 1,000 requests held on the reactor, once its runners hold some too,
// a look gives each of the others a thread; a fresh one whose head is
// complete then starts at the next look, without another.
TEST_F(LookedByHand, AFreshRequestStartsAtTheNextLookBehindAThousandHeldOnes) {
  constexpr int kHeld = 1000;
  Held& held = gates_[0];
  Held& fresh = gates_[1];
  for (int i = 0; i < kHeld; ++i) {
    boost::asio::post(io_, [&] { threads_.serve([&] { held.hold(); }); });
  }
  ASSERT_NO_FATAL_FAILURE(lookUntilTheRunnersHold(held));
  {
    std::lock_guard l(held.mu);
    EXPECT_EQ(held.started, kLooksToHandOver - 1) << "handed over before the runners held";
  }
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
// a thread first. The look finds them in the order they were posted,
// which puts another last.
TEST_F(LookedByHand, TheFirstThreadGoesToTheRequestWhoseWaitBeganLast) {
  Held& first = gates_[0];
  Held& later = gates_[1];
  // The reactor's thread and its two runners serve the first ones.
  for (int i = 0; i < kLooksToHandOver - 1; ++i) {
    boost::asio::post(io_, [&] { threads_.serve([&] { first.hold(); }); });
  }
  ASSERT_NO_FATAL_FAILURE(lookUntilTheRunnersHold(first));
  for (int64_t began : {10, 30, 20}) {
    boost::asio::post(io_, [&, began] {
      threads_.serve(
          [&, began] {
            {
              std::lock_guard l(servedMu_);
              startOrder_.push_back(began);
            }
            later.hold();
          },
          began);
    });
  }
  look();
  ASSERT_TRUE(later.waitStarted(3));
  std::lock_guard l(servedMu_);
  ASSERT_EQ(startOrder_.size(), 3u);
  EXPECT_EQ(startOrder_[0], 30) << "the newest did not get the first thread";
}

}  // namespace
}  // namespace net
