#include <windows.h>

#include "base/stack_size.h"

namespace base {

size_t threadStackBytes(size_t bytes) {
  // A stack is reserved in allocation units (64 KiB), one at least.
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const size_t unit = info.dwAllocationGranularity;
  if (bytes < unit) bytes = unit;
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace base
