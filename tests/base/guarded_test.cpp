/*
 * Checks that Guarded hands readers copies, never views into the value it holds, and that change
 * called from many threads applies each call whole.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Guarded, ReadersGetCopiesOfWhatWasSet) {
  base::Guarded<std::string> g("first");
  std::string copy = g.get();
  g.set("second");
  EXPECT_EQ(copy, "first");
  EXPECT_EQ(g.get(), "second");
  // What change returns is a value, not a view into the guarded one.
  std::string seen = g.change([](std::string& s) -> std::string& {
    s += "!";
    return s;
  });
  g.set("third");
  EXPECT_EQ(seen, "second!");
}

TEST(Guarded, ChangesOnManyThreadsAreEachWhole) {
  base::Guarded<int> counter(0);
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) counter.change([](int& v) { ++v; });
    });
  }
  threads.clear();  // joins
  // clear has joined all 8 threads, so 8 × 2000 = 16000 increments must all be counted; a lost
  // update would show as a smaller total.
  EXPECT_EQ(counter.get(), kThreads * kEach);
}

}  // namespace
