#include "enterprise/identity/config_dir.h"

#include <mutex>

#include "base/format.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

std::mutex configDirMu;
std::string configDirValue;  // guarded by configDirMu

}  // namespace

std::string configDir() {
  std::lock_guard lock(configDirMu);
  return configDirValue;
}

void setConfigDir(std::string dir) {
  std::lock_guard lock(configDirMu);
  configDirValue = std::move(dir);
}

base::Result<void> initConfigDir() {
  auto home = platform::homeDir();
  if (!home) return base::errorf("cannot determine home directory: %w", home.error());
  std::string dir = platform::joinPath(*home, ".pelagrin");
  setConfigDir(dir);
  return platform::makeDirAll(dir, 0700);
}

}  // namespace enterprise
