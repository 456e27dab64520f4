// File path helpers with the rules of Go's path/filepath on this system, and
// the folder of the running executable.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace agent {

// Lexical clean-up: repeated separators, "." and resolvable ".." removed;
// "" becomes ".".
std::string cleanPath(std::string_view path);
// `dir` and `name` joined by one separator, then cleaned.
std::string joinPath(std::string_view dir, std::string_view name);
// Everything but the last element, cleaned ("." for a bare name).
std::string dirName(std::string_view path);

// The folder of the running executable, with symbolic links resolved; when
// resolving fails, the folder of the unresolved path. An error only when the
// executable's path is unknown.
base::Result<std::string> exeDir();

}  // namespace agent
