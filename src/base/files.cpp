/*
 * Implements files.h with POSIX calls: whole, bounded and chunked reads, and owner-only writes
 * made either in place or through a temporary file renamed over the target. Every read goes
 * through one read loop, and every failure becomes a pathError naming the operation and the path.
 * Each such error takes errno as an argument right after the call that failed, before any other
 * call can change it. Descriptors this code opens are held in UniqueFd.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/unique_fd.h"

namespace base {

namespace {

// write may take fewer bytes than asked for. The written prefix is dropped and the rest retried,
// so if 60 of 100 bytes go through, the next call writes the remaining 40. Empty data succeeds
// without any write call.
Result<void> writeAllTo(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // EINTR means the call was interrupted before writing anything, so it is retried without
    // advancing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathError("write", path, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

// Opens for writing from the start, owner-only.
Result<UniqueFd> openOwnerOnly(const std::string& path, int extraFlags) {
  // O_TRUNC empties an existing file. O_CLOEXEC keeps the descriptor out of programs started by
  // exec. The 0600 mode applies only when the file is newly created, and the umask may narrow it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0600));
  if (!fd) return pathError("open", path, errno);
  // An existing file keeps its old mode through open, so fchmod makes it 0600 as well.
  if (::fchmod(fd.get(), 0600) != 0) return pathError("chmod", path, errno);
  return fd;
}

// Both the seconds and the nanoseconds are passed, so sub-second precision is kept.
Time modTimeOf(const struct stat& st) { return Time::unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// Reads the open file `fd` (named `path` in errors) to its end in pieces.
Result<void> readChunks(int fd, const std::string& path,
                        const std::function<Result<void>(std::string_view)>& onChunk) {
  // onChunk receives a view into this buffer, and the next read overwrites it, so a caller must
  // copy any bytes it keeps.
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathError("read", path, errno);
    // A read of 0 means end of file, so an empty file never calls onChunk.
    if (n == 0) return success();
    // The callback's error ends the loop and is returned unchanged, with no path prefix added.
    if (auto r = onChunk(std::string_view(buf, static_cast<size_t>(n))); !r) return r;
  }
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return pathError("open", path, errno);
  std::string out;
  auto r = readChunks(fd.get(), path, [&](std::string_view chunk) -> Result<void> {
    out.append(chunk);
    return success();
  });
  if (!r) return r.error();
  return out;
}

// Reads from the descriptor's current offset and neither opens nor closes it.
Result<std::string> readOpenFile(int fd, const std::string& path, uint64_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    // Each read asks for at most what is still allowed, so the offset never moves past `limit`.
    // With limit 20000, the first read asks for 16384 and the next for at most 3616. A limit of 0
    // returns an empty string without reading.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, limit - out.size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathError("read", path, errno);
    // End of file before the limit returns the shorter content read so far.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<Time> readFileChunks(const std::string& path,
                            const std::function<Result<void>(std::string_view)>& onChunk) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return pathError("open", path, errno);
  // fstat on the descriptor already open describes the file that is read, even if the path is
  // replaced before the reading ends.
  auto modTime = fileModTime(fd.get(), path);
  if (!modTime) return modTime.error();
  if (auto r = readChunks(fd.get(), path, onChunk); !r) return r.error();
  return *modTime;
}

Result<Time> fileModTime(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so the time is that of the link's target.
  if (::stat(path.c_str(), &st) != 0) return pathError("stat", path, errno);
  return modTimeOf(st);
}

Result<Time> fileModTime(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return pathError("stat", path, errno);
  return modTimeOf(st);
}

Result<void> writeFileOwnerOnly(const std::string& path, std::string_view data) {
  auto fd = openOwnerOnly(path, 0);
  if (!fd) return fd.error();
  auto r = writeAllTo(fd->get(), path, data);
  // A close failure is reported only when the write succeeded, so the first failure is the one
  // returned.
  if (const int err = fd->close(); err != 0 && r) return pathError("close", path, err);
  return r;
}

Result<UniqueFd> openForAppendOwnerOnly(const std::string& path) {
  // There is no fchmod here, so an existing file keeps its mode and 0600 applies only to a new
  // one.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return pathError("open", path, errno);
  return fd;
}

Result<void> writeFileReplacing(const std::string& path, std::string_view data,
                                ReplaceStep* failedAt) {
  // The temporary name is fixed, so two writers of the same path at once would share it. This is
  // why callers serialise those writes.
  const std::string tmp = path + ".tmp";
  auto fail = [&](ReplaceStep step, Result<void> r) {
    if (failedAt != nullptr) *failedAt = step;
    return r;
  };
  // A fresh file of our own: never a link, nor a file someone left (or
  // linked) at the temporary name, whose content O_TRUNC would destroy. A
  // leftover name is removed once (the name only) and the create retried.
  auto fd = openOwnerOnly(tmp, O_EXCL | O_NOFOLLOW);
  // Only a kAlreadyExists failure leads to an unlink and a single retry. If the unlink fails, the
  // first error stands.
  if (!fd && fd.error().is(Code::kAlreadyExists) && ::unlink(tmp.c_str()) == 0) {
    fd = openOwnerOnly(tmp, O_EXCL | O_NOFOLLOW);
  }
  if (!fd) return fail(ReplaceStep::Write, fd.error());
  auto r = writeAllTo(fd->get(), tmp, data);
  // fsync runs before the rename, so the data is on the disk before the name points at it. Without
  // it, a crash after the rename could leave an empty or partial file at `path`.
  if (r && ::fsync(fd->get()) != 0) r = pathError("sync", tmp, errno);
  if (const int err = fd->close(); err != 0 && r) r = pathError("close", tmp, err);
  // On any failure in writing, syncing or closing, the temporary file is removed and `path` is
  // left untouched.
  if (!r) {
    ::unlink(tmp.c_str());
    return fail(ReplaceStep::Write, r);
  }
  // rename replaces `path` in one step, so a reader sees either the old file or the new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    r = errnoError(format("rename %s %s", tmp, path), errno);
    ::unlink(tmp.c_str());
    return fail(ReplaceStep::Rename, r);
  }
  // The rename itself reaches the disk with the folder.
  size_t slash = path.rfind('/');
  // For example, "/var/lib/a/state" gives "/var/lib/a", "/state" gives "/", and "state" gives ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Opening the folder and calling fsync on it writes the folder entry that the rename changed.
  if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) {
    ::fsync(dfd.get());
  }
  return success();
}

}  // namespace base
