// The growth of the process's peak resident memory over a piece of work,
// for tests that a step stays within its memory (the kernel's high-water
// mark, reset through /proc/self/clear_refs).
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace pdftest {

// The peak resident memory in KiB; -1 when it cannot be read.
inline int64_t peakResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// How much the peak grew while `fn` ran, in MiB; -1 when the peak cannot be
// reset or read.
inline int64_t peakGrowthMiB(const std::function<void()>& fn) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const int64_t before = peakResidentKiB();
  fn();
  const int64_t after = peakResidentKiB();
  if (before < 0 || after < 0) return -1;
  return (after - before) / 1024;
}

}  // namespace pdftest
