/*
 * Tests the stop coordination used by the enterprise side. EitherStop joins two stop tokens into
 * one that is stopped when either source is. Stops wraps request handlers: a request stop reaches
 * handlers still running, stopRequests waits for them up to a grace, and afterwards new requests
 * are turned away with 503 until reset. The background stop is a separate signal that leaves
 * running requests alone.
 */
#include "enterprise/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "support/fake_request.h"

namespace enterprise {
namespace {

using testsupport::FakeRequest;
using testsupport::FakeResponse;

class EnterpriseStopTest : public ::testing::Test {
 protected:
  Stops stops_;
};

TEST_F(EnterpriseStopTest, EitherStopIsRequestedByEither) {
  // Each pass stops a different source, so the joined token must follow the first and the second
  // alike.
  for (int which = 0; which < 2; ++which) {
    std::stop_source a, b;
    EitherStop either(a.get_token(), b.get_token());
    EXPECT_FALSE(either.token().stop_requested());
    (which == 0 ? a : b).request_stop();
    EXPECT_TRUE(either.token().stop_requested()) << which;
  }
  // A source stopped before joining makes the joined token stopped from the start, even when the
  // other token is empty and can never be stopped.
  std::stop_source already;
  already.request_stop();
  EXPECT_TRUE(EitherStop(already.get_token(), std::stop_token()).token().stop_requested());
}

// A request still running when the stop reaches the requests sees its stop,
// is waited for, and after it the side is sealed.
TEST_F(EnterpriseStopTest, RunningRequestsAreStoppedWaitedForAndThenSealed) {
  std::atomic<bool> entered{false};
  std::atomic<bool> sawStop{false};
  net::Handler route =
      stops_.trackedRoute([&](net::Request&, net::Response& w, std::stop_token stop) {
        entered = true;
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
        w.write("cut");
      });
  FakeRequest req;
  FakeResponse resp;
  // The spin on entered makes sure the handler counts as running before any stop is requested, so
  // runningRequests reads 1.
  std::thread t([&] { route(req, resp); });
  while (!entered) std::this_thread::yield();
  EXPECT_EQ(stops_.runningRequests(), 1u);
  stops_.requestBackgroundStop();  // the background stop leaves requests running
  EXPECT_FALSE(sawStop.load());
  // The long grace is only an upper bound: stopRequests returns true as soon as the handler has
  // seen its stop and returned.
  EXPECT_TRUE(stops_.stopRequests(base::Duration(60'000'000'000)));
  t.join();
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(resp.body, "cut");
  EXPECT_EQ(stops_.runningRequests(), 0u);

  // After stopRequests the side is sealed, so the wrapped route answers 503 itself and never calls
  // the handler.
  FakeResponse late;
  route(req, late);
  EXPECT_EQ(late.status, 503);
  EXPECT_EQ(late.body, "agent is shutting down\n");

  // reset(true) unseals, so the same route runs the handler again, and a second stop cuts it the
  // same way.
  stops_.reset(true);
  entered = false;
  FakeResponse again;
  std::thread t2([&] { route(req, again); });
  while (!entered) std::this_thread::yield();
  EXPECT_TRUE(stops_.stopRequests(base::Duration(60'000'000'000)));
  t2.join();
  EXPECT_EQ(again.body, "cut");
}

TEST_F(EnterpriseStopTest, TheGraceEndsTheWaitForARequestThatIgnoresTheStop) {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  net::Handler route = stops_.trackedRoute([&](net::Request&, net::Response&, std::stop_token) {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  FakeRequest req;
  FakeResponse resp;
  std::thread t([&] { route(req, resp); });
  while (!entered) std::this_thread::yield();
  // The short grace runs out while the handler ignores its token, so the wait gives up and returns
  // false. release then lets the thread finish so it can be joined.
  const bool ended = stops_.stopRequests(base::Duration(20'000'000));
  release = true;
  t.join();
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace enterprise
