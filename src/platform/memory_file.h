// Memory files that one process fills and seals and another reads: the
// PDF worker writes each stage's result into one as the stage ends and
// hands its descriptor to the agent, so that a large result moves at the
// speed of memory, without passing through the agent's heap.
//
// A sealed file can no longer be written, grown or shrunk, so the reader
// may map it while the writer still holds it; the reader checks the seals
// of a file it did not make before it trusts its size.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace platform {

// Fills one memory file piece by piece, then seals it.
class MemoryFileWriter {
 public:
  // A new, empty file named `name` (close-on-exec); `what` names it in the
  // errors: "memfd_create: CAUSE", "write WHAT: CAUSE".
  static base::Result<MemoryFileWriter> create(const char* name, std::string_view what);

  base::Result<void> append(std::string_view bytes);
  // Seals it against writing, growing and shrinking and hands it over; the
  // writer holds none afterwards.
  base::Result<base::UniqueFd> seal();

 private:
  MemoryFileWriter(base::UniqueFd fd, std::string_view what) : fd_(std::move(fd)), what_(what) {}
  base::UniqueFd fd_;
  std::string_view what_;
};

// The size of a memory file another process handed over, once it is known
// to be sealed against writing, growing and shrinking. Error: "memory file
// not sealed", or "fstat: CAUSE".
base::Result<uint64_t> sealedFileSize(int fd);

// A second descriptor of the same open file (close-on-exec). Error:
// "dup: CAUSE".
base::Result<base::UniqueFd> duplicateDescriptor(int fd);

}  // namespace platform
