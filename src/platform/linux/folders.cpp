#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/errno_text.h"

namespace platform {

namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string machineDataDir() {
  std::string dir = envValue("ProgramData");
  return dir.empty() ? std::string("/var/lib") : dir;
}

std::string programDataDir() {
  std::string dir = machineDataDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + "Pelagrin";
}

base::Result<std::string> homeDir() {
  std::string home = envValue("HOME");
  if (home.empty()) return base::Error("$HOME is not defined");
  return home;
}

base::Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return base::pathError("readlink", "/proc/self/exe", errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

base::Result<void> makeDirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::success();
    return base::pathError("mkdir", path, ENOTDIR);
  }
  // The parent first (trailing separators and the last element removed).
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash != std::string::npos && slash > 0) {
    size_t parentEnd = slash;
    while (parentEnd > 0 && path[parentEnd - 1] == '/') --parentEnd;
    if (parentEnd > 0) {
      auto r = makeDirAll(path.substr(0, parentEnd), mode);
      if (!r) return r;
    }
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Made by someone else meanwhile, or a name like "x/." that exists.
    if (isDir(path)) return base::success();
    return base::pathError("mkdir", path, err);
  }
  return base::success();
}

}  // namespace platform
