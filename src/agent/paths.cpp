#include "agent/paths.h"

#include "platform/folders.h"

namespace agent {

base::Result<std::string> exeDir() {
  auto exe = platform::executablePath();
  if (!exe) return exe.error();
  // The system resolved its links (platform/folders.h).
  return platform::dirName(*exe);
}

}  // namespace agent
