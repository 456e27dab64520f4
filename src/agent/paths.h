// The folder of the running executable.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace agent {

// The folder of the running executable, with symbolic links resolved; when
// resolving fails, the folder of the unresolved path. An error only when the
// executable's path is unknown.
base::Result<std::string> exeDir();

}  // namespace agent
