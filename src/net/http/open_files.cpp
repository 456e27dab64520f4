/*
 * Reads the soft descriptor limit and can raise it to the hard limit. It reports 1024 when
 * getrlimit fails and 1<<20 when the limit is unlimited.
 */
#include "net/http/open_files.h"

#include <sys/resource.h>

namespace net {

size_t raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  // The limit is raised only when it is finite and below the hard limit. If setrlimit fails, lim
  // keeps the old value, and that is returned.
  if (lim.rlim_cur != RLIM_INFINITY &&
      (lim.rlim_max == RLIM_INFINITY || lim.rlim_cur < lim.rlim_max)) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // An unlimited hard limit still stops at the kernel's nr_open.
    if (raised.rlim_cur == RLIM_INFINITY) raised.rlim_cur = 1 << 20;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<size_t>(lim.rlim_cur);
}

size_t openFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<size_t>(lim.rlim_cur);
}

}  // namespace net
