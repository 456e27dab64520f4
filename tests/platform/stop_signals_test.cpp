#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform {
namespace {

// A request that comes before the wait is not lost, and each one is taken
// once, in order.
TEST(StopSignals, TakenInOrderAlsoBeforeTheWait) {
  StopSignals signals;
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(signals.wait(), SIGTERM);
  EXPECT_EQ(signals.wait(), SIGINT);
}

// Once it is gone the earlier handling is back.
TEST(StopSignals, TheEarlierHandlingComesBack) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  {
    StopSignals signals;
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace platform
