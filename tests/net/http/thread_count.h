// The threads of the test's process, as /proc/self/task lists them.
#pragma once

#include <filesystem>

namespace nettest {

inline int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace nettest
