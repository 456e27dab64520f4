#include "agent/paths.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/folders.h"

namespace agent {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    std::string_view part = path.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? std::string() : cleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

base::Result<std::string> exeDir() {
  auto exe = platform::executablePath();
  if (!exe) return exe.error();
  char resolved[PATH_MAX];
  if (::realpath(exe->c_str(), resolved) != nullptr) return dirName(resolved);
  return dirName(*exe);
}

}  // namespace agent
