#include "platform/folders.h"

#include "platform/windows/not_available.h"

namespace platform {

std::string cleanPath(std::string_view path) { return std::string(path); }
std::string joinPath(std::string_view dir, std::string_view name) {
  return std::string(dir) + "\\" + std::string(name);
}
std::string dirName(std::string_view path) { return std::string(path); }
std::string machineDataDir() { return "C:\\ProgramData"; }
std::string programDataDir() { return joinPath(machineDataDir(), "Pelagrin"); }
base::Result<std::string> homeDir() { return win::notAvailableYet("folders"); }
base::Result<std::string> executablePath() { return win::notAvailableYet("folders"); }
base::Result<void> makeDirAll(const std::string&, unsigned) {
  return win::notAvailableYet("folders");
}
base::Result<std::vector<FolderEntry>> listFolder(const std::string&) {
  return win::notAvailableYet("folders");
}
bool pathExists(const std::string&) { return false; }
base::Result<void> removeFile(const std::string&) { return win::notAvailableYet("folders"); }
base::Result<void> linkFile(const std::string&, const std::string&) {
  return win::notAvailableYet("folders");
}

}  // namespace platform
