// The processor time a process has used, read from /proc: how a test sees
// that work it abandoned has stopped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testsupport {

// The processor time (user and system) process `pid` has used, in clock
// ticks (sysconf(_SC_CLK_TCK) a second); -1 when there is no such process.
inline int64_t processorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return -1;
  // The fields after the command's closing parenthesis: state is the 3rd,
  // utime and stime the 14th and 15th.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  int64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

}  // namespace testsupport
