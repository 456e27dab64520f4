/*
 * Picks the lower known memory limit, treating a machine size of 0 as unknown.
 */
#include "platform/memory_limit.h"

#include <algorithm>

namespace platform {

uint64_t MemoryLimits::effective() const {
  if (!group) return machine;
  if (machine == 0) return *group;
  return std::min(machine, *group);
}

}  // namespace platform
