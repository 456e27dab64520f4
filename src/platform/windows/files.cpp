#include "platform/files.h"

#include "platform/windows/not_available.h"

namespace platform {

base::Result<base::UniqueFd> openForAppend(const std::string&) {
  return win::notAvailableYet("files");
}
base::Result<base::UniqueFd> createOwnerOnly(const std::string&) {
  return win::notAvailableYet("files");
}
base::Result<base::UniqueFd> openForRead(const std::string&) {
  return win::notAvailableYet("files");
}
base::Result<base::UniqueFd> createWithModeOf(const std::string&, const base::UniqueFd&,
                                              const std::string&) {
  return win::notAvailableYet("files");
}
base::Result<size_t> readSome(const base::UniqueFd&, char*, size_t) {
  return win::notAvailableYet("files");
}
base::Result<void> writeAll(const base::UniqueFd&, std::string_view) {
  return win::notAvailableYet("files");
}
base::Result<void> renameFile(const std::string&, const std::string&) {
  return win::notAvailableYet("files");
}
void lowerThreadPriority(int) {}

}  // namespace platform
