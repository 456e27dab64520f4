/*
 * Holds the per-user config folder in a guarded string. initConfigDir builds the path from the
 * home folder and stores it before creating the folder, so configDir reports the path even when
 * creation fails.
 */
#include "enterprise/identity/config_dir.h"

#include "base/format.h"
#include "base/guarded.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

base::Guarded<std::string> configDirValue;

}  // namespace

std::string configDir() { return configDirValue.get(); }

void setConfigDir(std::string dir) { configDirValue.set(std::move(dir)); }

base::Result<void> initConfigDir() {
  auto home = platform::homeDir();
  if (!home) return base::errorf("cannot determine home directory: %w", home.error());
  std::string dir = platform::joinPath(*home, ".pelagrin");
  setConfigDir(dir);
  return platform::makeDirAll(dir, 0700);
}

}  // namespace enterprise
