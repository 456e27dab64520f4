// Memory files on Windows: the worker protocol that fills and seals them is
// not built on Windows yet (a section handed to the child takes the sealed
// file's place there); a second descriptor of an open file is a duplicate of
// its handle.
#include "platform/memory_file.h"

#include "base/format.h"
#include "platform/windows/descriptors.h"
#include "platform/windows/error_text.h"
#include "platform/windows/not_available.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform {

base::Result<MemoryFileWriter> MemoryFileWriter::create(const char*, std::string_view) {
  return base::errorf("memfd_create: %w", win::notAvailableYet("a memory file"));
}

base::Result<void> MemoryFileWriter::append(std::string_view) {
  return base::errorf("write %s: %w", what_, win::notAvailableYet("a memory file"));
}

base::Result<base::UniqueFd> MemoryFileWriter::seal() {
  return base::errorf("seal %s: %w", what_, win::notAvailableYet("a memory file"));
}

base::Result<uint64_t> sealedFileSize(int) { return base::Error("memory file not sealed"); }

base::Result<base::UniqueFd> duplicateDescriptor(int fd) {
  const HANDLE h = win::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return win::systemError("dup", ERROR_INVALID_HANDLE);
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return win::lastError("dup");
  }
  auto out = win::descriptorOf(copy);
  if (!out) return base::errorf("dup: %w", out.error());
  return out;
}

}  // namespace platform
