// Machine and user folders, and the executable's path.
//
// On Linux the machine-wide data folder is $ProgramData when that is set and
// non-empty, else /var/lib; the product folder "Pelagrin" lies under it. The
// home folder is $HOME.
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

// The machine-wide data folder.
std::string machineDataDir();
// The product folder: machineDataDir() joined with "Pelagrin". Created by its
// writers when missing.
std::string programDataDir();
// The home folder of the account that runs the process: $HOME; the error
// "$HOME is not defined" when it is unset or empty.
base::Result<std::string> homeDir();
// The running executable's path, symbolic links resolved by the system; an
// error when it is unknown.
base::Result<std::string> executablePath();

// Creates `path` and every missing parent with `mode` (less the umask); no
// error when it already is a folder. Errors read "mkdir PATH: CAUSE" with the
// system's error text (as base::errnoText gives it).
base::Result<void> makeDirAll(const std::string& path, unsigned mode);

}  // namespace platform
