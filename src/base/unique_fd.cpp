#include "base/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace base {

void UniqueFd::reset(int fd) {
  const int old = fd_;
  fd_ = fd < 0 ? -1 : fd;
  // Once, whatever it answers (see the header).
  if (old >= 0 && old != fd_) ::close(old);
}

int UniqueFd::close() {
  const int fd = release();
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace base
