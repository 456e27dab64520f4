/*
 * Fills the buffer from getrandom, calling again after a signal interruption or a short read until
 * every byte is written.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>

namespace base {

bool randomBytes(unsigned char* out, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    const ssize_t n = ::getrandom(out + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace base
