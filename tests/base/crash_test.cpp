/*
 * Checks that base::currentStack returns the calling thread's frames as text. The text starts at
 * frame "#0 " and carries the caller's name and source file, but not currentStack itself.
 */
#include "base/crash.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Kept out of line so that it stands as a frame of its own in the returned text.
[[gnu::noinline]] std::string stackProbe() {
  std::string s = base::currentStack();
  asm volatile("" ::: "memory");  // keep the call out of tail position
  return s;
}

TEST(Crash, CurrentStackNamesTheCaller) {
  std::string s = stackProbe();
  EXPECT_EQ(s.rfind("#0 ", 0), 0u) << s;
  EXPECT_NE(s.find("stackProbe"), std::string::npos) << s;
  EXPECT_EQ(s.find("currentStack"), std::string::npos) << s;
  EXPECT_NE(s.find("crash_test.cpp:"), std::string::npos) << s;
}

TEST(Crash, CurrentStackOfAnotherThread) {
  std::string s;
  // The frames come from the new thread, so stackProbe appears but the other test's name does not.
  std::thread([&] { s = stackProbe(); }).join();
  EXPECT_NE(s.find("stackProbe"), std::string::npos) << s;
  EXPECT_EQ(s.find("CurrentStackNamesTheCaller"), std::string::npos) << s;
}

}  // namespace
