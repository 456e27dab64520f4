/*
 * Counts the cores in this process's affinity mask; 0 on failure.
 */
#include "net/http/cores.h"

#include <sched.h>

namespace net {

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

}  // namespace net
