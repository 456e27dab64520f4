/*
 * Opens, creates, reads, writes and renames files through POSIX calls, returning descriptors held
 * in base::UniqueFd and failures as errors tagged with the path. Every open except
 * openOwnPlainFile's goes through openWith, which adds O_CLOEXEC so descriptors are not inherited
 * across exec. openOwnPlainFile opens first and then checks the open descriptor, so its checks
 * apply to the very file that was opened rather than to a path looked up again.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errno_text.h"
#include "base/format.h"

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
  // Mode 0600 applies only when the file is new, and the umask can narrow it further; an existing
  // file is truncated and keeps its mode.
  return openWith(path, O_CREAT | O_WRONLY | O_TRUNC, 0600);
}

base::Result<base::UniqueFd> openForRead(const std::string& path) {
  return openWith(path, O_RDONLY);
}

namespace {

base::Error notPlain(const std::string& path, std::string_view cause) {
  return base::Error(base::format("open %s: %s", path, cause), base::Code::kNotPlainFile);
}

}  // namespace

base::Result<PlainFile> openOwnPlainFile(const std::string& path) {
  // O_NOFOLLOW makes a final symbolic link fail with ELOOP, O_NONBLOCK keeps a FIFO or device from
  // blocking the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
  base::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    if (err == ELOOP) return notPlain(path, "a symbolic link");
    // A socket, or a device without its driver.
    if (err == ENXIO) return notPlain(path, "not a regular file");
    return base::pathError("open", path, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return notPlain(path, "not a regular file");
  // A regular file with more than one hard link is refused, and so is one whose link count is
  // zero.
  if (st.st_nlink != 1) return notPlain(path, base::format("%d links", st.st_nlink));
  if (st.st_uid != ::geteuid()) return notPlain(path, "owned by another user");
  PlainFile f;
  f.fd = std::move(fd);
  f.size = static_cast<int64_t>(st.st_size);
  f.modTime = base::Time::unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return f;
}

base::Result<base::UniqueFd> createWithModeOf(const std::string& path, const base::UniqueFd& like,
                                              const std::string& likePath) {
  struct stat st {};
  if (::fstat(like.get(), &st) != 0) return base::pathError("stat", likePath, errno);
  // Only the permission bits are copied; setuid, setgid and sticky bits are masked off.
  return openWith(path, O_CREAT | O_TRUNC | O_WRONLY, st.st_mode & 0777);
}

base::Result<size_t> readSome(const base::UniqueFd& fd, char* data, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd.get(), data, len);
    // Zero means end of file.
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
    // A short write leaves the rest of the data for the next turn of the loop.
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
