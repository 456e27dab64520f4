// The system thread of the Windows twin: its stack is the size asked for
// (a deep frame fits), its stop token is the object's, and the join waits
// for its end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "base/sized_thread.h"

namespace base {
namespace {

// Uses about `bytes` of stack.
size_t deep(size_t bytes) {
  volatile char frame[64 * 1024];
  std::memset(const_cast<char*>(frame), 1, sizeof frame);
  if (bytes <= sizeof frame) return frame[0];
  return frame[1] + deep(bytes - sizeof frame);
}

TEST(SizedThreadWindows, StackStopAndJoin) {
  std::atomic<bool> stopSeen{false};
  std::atomic<size_t> used{0};
  auto t = SizedThread::start(8 * 1024 * 1024, [&](std::stop_token stop) {
    used = deep(6 * 1024 * 1024);
    while (!stop.stop_requested()) {
    }
    stopSeen = true;
  });
  ASSERT_TRUE(t.ok());
  SizedThread moved = std::move(*t);
  EXPECT_TRUE(moved.joinable());
  moved.request_stop();
  moved.join();
  EXPECT_FALSE(moved.joinable());
  EXPECT_TRUE(stopSeen);
  EXPECT_GT(used.load(), 0u);
}

}  // namespace
}  // namespace base
