/*
 * Builds an anonymous in-memory file by appending bytes, then seals it against writes and size
 * changes and hands out its descriptor. Calls go create, append as often as needed, then seal.
 * sealedFileSize accepts a descriptor only when the shrink, grow and write seals are all set, and
 * then reports its size.
 */
#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/errno_text.h"
#include "base/format.h"

namespace platform {

namespace {
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}  // namespace

base::Result<MemoryFileWriter> MemoryFileWriter::create(const char* name, std::string_view what) {
  base::UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return base::errnoError("memfd_create", errno);
  return MemoryFileWriter(std::move(fd), what);
}

base::Result<void> MemoryFileWriter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errnoError(base::format("write %s", what_), errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Result<base::UniqueFd> MemoryFileWriter::seal() {
  // F_SEAL_SEAL is added as well, so the seals can no longer change; after sealing, the writer
  // gives up its descriptor.
  if (::fcntl(fd_.get(), F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    return base::errnoError(base::format("seal %s", what_), errno);
  }
  return std::move(fd_);
}

base::Result<uint64_t> sealedFileSize(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  // Only the shrink, grow and write seals are required here; F_SEAL_SEAL is not checked.
  if (seals < 0 || (seals & kSeals) != kSeals) return base::Error("memory file not sealed");
  struct stat sb {};
  if (::fstat(fd, &sb) != 0) return base::errnoError("fstat", errno);
  return static_cast<uint64_t>(sb.st_size);
}

base::Result<base::UniqueFd> duplicateDescriptor(int fd) {
  base::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return base::errnoError("dup", errno);
  return copy;
}

}  // namespace platform
