#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errno_text.h"

namespace platform {

namespace {

base::Result<base::UniqueFd> openWith(const std::string& path, int flags, mode_t mode = 0) {
  base::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) return base::pathError("open", path, errno);
  return fd;
}

}  // namespace

base::Result<base::UniqueFd> openForAppend(const std::string& path) {
  return openWith(path, O_APPEND | O_WRONLY);
}

base::Result<base::UniqueFd> createOwnerOnly(const std::string& path) {
  return openWith(path, O_CREAT | O_WRONLY | O_TRUNC, 0600);
}

base::Result<base::UniqueFd> openForRead(const std::string& path) {
  return openWith(path, O_RDONLY);
}

base::Result<base::UniqueFd> createWithModeOf(const std::string& path, const base::UniqueFd& like,
                                              const std::string& likePath) {
  struct stat st {};
  if (::fstat(like.get(), &st) != 0) return base::pathError("stat", likePath, errno);
  return openWith(path, O_CREAT | O_TRUNC | O_WRONLY, st.st_mode & 0777);
}

base::Result<size_t> readSome(const base::UniqueFd& fd, char* data, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd.get(), data, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return base::wordedErrnoError(base::errnoText(errno), errno);
  }
}

base::Result<void> writeAll(const base::UniqueFd& fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::wordedErrnoError(base::errnoText(errno), errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::success();
}

base::Result<void> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::pathError("rename", from, errno);
  return base::success();
}

void lowerThreadPriority(int niceness) {
  // This thread only (a nice value is a thread's own on Linux); raising it
  // needs no privilege.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
}

}  // namespace platform
