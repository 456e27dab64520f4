/*
 * Raises a request to PTHREAD_STACK_MIN, then rounds up to whole pages: 20000 bytes with 4096-byte
 * pages becomes 20480.
 */
#include "base/stack_size.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace base {

size_t threadStackBytes(size_t bytes) {
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (bytes < static_cast<size_t>(PTHREAD_STACK_MIN)) bytes = PTHREAD_STACK_MIN;
  return (bytes + page - 1) / page * page;
}

}  // namespace base
