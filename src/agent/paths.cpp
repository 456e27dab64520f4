#include "agent/paths.h"

#include <climits>
#include <cstdlib>

#include "platform/folders.h"

namespace agent {

base::Result<std::string> exeDir() {
  auto exe = platform::executablePath();
  if (!exe) return exe.error();
  char resolved[PATH_MAX];
  if (::realpath(exe->c_str(), resolved) != nullptr) return platform::dirName(resolved);
  return platform::dirName(*exe);
}

}  // namespace agent
