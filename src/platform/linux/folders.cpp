/*
 * Builds and normalizes slash-separated paths, finds the data and home folders from environment
 * variables, and wraps folder calls for creating nested folders, listing entries, and testing,
 * removing and hard-linking files. cleanPath, joinPath and dirName work on the text alone and
 * never consult the file system, so ".." is removed without following symbolic links, and their
 * results carry no doubled slashes or "." parts.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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
      // A ".." cancels the previous real part; at the root it is dropped ("/.." is "/"), and in a
      // relative path with nothing to cancel it is kept, so "../a/../.." becomes "../..".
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
  // An empty result, as from "a/..", becomes "."; a rooted result is never empty because it starts
  // with "/".
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // With an empty folder the cleaned name stands alone, and two empty arguments give the empty
  // string rather than ".".
  if (dir.empty()) return name.empty() ? std::string() : cleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that a path in the root, like "/a", gives "/" instead of ".".
  return cleanPath(path.substr(0, slash + 1));
}

std::string machineDataDir() {
  std::string dir = envValue("ProgramData");
  return dir.empty() ? std::string("/var/lib") : dir;
}

std::string programDataDir() { return joinPath(machineDataDir(), "Pelagrin"); }

base::Result<std::string> homeDir() {
  std::string home = envValue("HOME");
  if (home.empty()) return base::Error("$HOME is not defined");
  return home;
}

base::Result<std::string> executablePath() {
  // readlink does not add a terminating NUL and cuts the target short without an error, so a
  // result that fills the buffer may be truncated; the buffer doubles until the target fits with
  // room to spare.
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
  // For "/a/b//", end stops just after b, slash finds the one before b, and parentEnd trims to
  // "/a"; a single part, or a path directly under the root such as "/a", has no parent to make.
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

base::Result<std::vector<FolderEntry>> listFolder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::pathError("open", dir, errno);
  std::vector<FolderEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool regular = e->d_type == DT_REG;
    // Some file systems leave d_type unfilled; then fstatat without following links decides, so a
    // link to a regular file counts as not regular.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      regular =
          ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    out.push_back(FolderEntry{std::string(name), regular});
  }
  ::closedir(d);
  return out;
}

bool pathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

base::Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
  return base::success();
}

base::Result<void> linkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return base::pathError("link", to, errno);
  return base::success();
}

}  // namespace platform
