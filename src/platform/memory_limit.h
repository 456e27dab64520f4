// The memory this process may count on: the machine's physical memory, or
// the limit set on the group of processes it runs in (a control group on
// Linux, a job on Windows) when that is lower.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct MemoryLimits {
  uint64_t machine = 0;           // physical memory; 0 when it cannot be read
  std::optional<uint64_t> group;  // the group's limit; none when none is set
  // The lower of the two that are known; 0 when neither is.
  uint64_t effective() const;
};

// This process's limits, read from the system now.
MemoryLimits memoryLimits();

}  // namespace platform
