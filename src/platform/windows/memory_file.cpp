#include "platform/memory_file.h"

#include "platform/windows/not_available.h"

namespace platform {

base::Result<MemoryFileWriter> MemoryFileWriter::create(const char*, std::string_view) {
  return win::notAvailableYet("memory files");
}
base::Result<void> MemoryFileWriter::append(std::string_view) {
  return win::notAvailableYet("memory files");
}
base::Result<base::UniqueFd> MemoryFileWriter::seal() {
  return win::notAvailableYet("memory files");
}
base::Result<uint64_t> sealedFileSize(int) { return win::notAvailableYet("memory files"); }
base::Result<base::UniqueFd> duplicateDescriptor(int) {
  return win::notAvailableYet("descriptors");
}

}  // namespace platform
