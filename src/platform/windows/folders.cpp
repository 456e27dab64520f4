// Folders and paths on Windows: paths by the rules of Go's path/filepath
// there (both separators, volume names "C:" and "\\host\share", "\" in
// what is made), the machine's data folder, the user's profile folder.
#include "platform/folders.h"

#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

// The length of the volume name at the start of `path`: 2 for "C:", the
// length of "\\host\share" for a UNC path, else 0.
size_t volumeNameLen(std::string_view path) {
  if (path.size() < 2) return 0;
  const char c = path[0];
  if (path[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  const size_t l = path.size();
  if (l >= 5 && isSlash(path[0]) && isSlash(path[1]) && !isSlash(path[2]) && path[2] != '.') {
    // The host, then one separator, then the share up to the next one.
    for (size_t n = 3; n < l - 1; ++n) {
      if (isSlash(path[n])) {
        ++n;
        if (!isSlash(path[n])) {
          if (path[n] == '.') break;
          for (; n < l; ++n) {
            if (isSlash(path[n])) break;
          }
          return n;
        }
        break;
      }
    }
  }
  return 0;
}

bool isUNC(std::string_view path) { return volumeNameLen(path) > 2; }

std::string fromSlash(std::string s) {
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

std::string envValue(const wchar_t* name) {
  wchar_t small[512];
  DWORD n = ::GetEnvironmentVariableW(name, small, 512);
  if (n == 0) return std::string();
  if (n < 512) return win::narrow(std::wstring_view(small, n));
  std::wstring big(n, L'\0');
  n = ::GetEnvironmentVariableW(name, big.data(), n);
  big.resize(n);
  return win::narrow(big);
}

// The attributes of `path` (symbolic links not followed); false when it
// cannot be read.
bool attributesOf(const std::wstring& path, DWORD& attrs) {
  attrs = ::GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::wstring& path) {
  DWORD attrs = 0;
  return attributesOf(path, attrs) && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:" names the current folder of the drive; its root is "C:\".
std::string fixRootDirectory(std::string p) {
  if (p.size() == 2 && p[1] == ':') p += '\\';
  return p;
}

// The final path of the open file `h`, without the "\\?\" prefix that the
// system puts before it; empty when it cannot be read.
std::string finalPath(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::string();
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  std::string path = win::narrow(buf);
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

std::string cleanPath(std::string_view original) {
  const size_t volLen = volumeNameLen(original);
  std::string_view path = original.substr(volLen);
  if (path.empty()) {
    if (volLen > 1 && original[1] != ':') return fromSlash(std::string(original));  // UNC
    return std::string(original) + ".";
  }
  const bool rooted = isSlash(path[0]);
  const size_t n = path.size();
  std::string out;
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out += '\\';
    r = dotdot = 1;
  }
  while (r < n) {
    if (isSlash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSlash(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSlash(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        // Back over the last element and the separator before it.
        size_t w = out.size() - 1;
        while (w > dotdot && !isSlash(out[w])) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '\\';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '\\';
      // An element with a ':' at the start of a relative path would read as a
      // volume name ("a/../c:" must not become "c:").
      if (out.empty() && volLen == 0 && r != 0) {
        for (size_t i = r; i < n && !isSlash(path[i]); ++i) {
          if (path[i] == ':') {
            out += ".\\";
            break;
          }
        }
      }
      for (; r < n && !isSlash(path[r]); ++r) out += path[r];
    }
  }
  if (out.empty()) out = ".";
  return fromSlash(std::string(original.substr(0, volLen)) + out);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? std::string() : cleanPath(name);
  if (dir.size() == 2 && dir[1] == ':') {
    // A drive letter alone: the path stays relative to that drive's folder.
    return cleanPath(std::string(dir) + std::string(name));
  }
  std::string joined(dir);
  joined += '\\';
  joined += name;
  std::string p = cleanPath(joined);
  if (!isUNC(p)) return p;
  // Only a UNC first element may make a UNC path.
  std::string head = cleanPath(dir);
  if (isUNC(head)) return p;
  std::string tail = cleanPath(name);
  if (head.back() == '\\') return head + tail;
  return head + "\\" + tail;
}

std::string dirName(std::string_view path) {
  const size_t vol = volumeNameLen(path);
  size_t i = path.size();
  while (i > vol && !isSlash(path[i - 1])) --i;
  std::string dir = cleanPath(path.substr(vol, i - vol));
  if (dir == "." && vol > 2) return std::string(path.substr(0, vol));  // UNC
  return std::string(path.substr(0, vol)) + dir;
}

std::string machineDataDir() {
  std::string dir = envValue(L"ProgramData");
  return dir.empty() ? std::string("C:\\ProgramData") : dir;
}

std::string programDataDir() { return joinPath(machineDataDir(), "Pelagrin"); }

base::Result<std::string> homeDir() {
  std::string home = envValue(L"USERPROFILE");
  if (home.empty()) return base::Error("%userprofile% is not defined");
  return home;
}

base::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return win::lastError("GetModuleFileName");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // The file the name leads to, links resolved.
  win::UniqueHandle file(
      ::CreateFileW(buf.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file) {
    std::string resolved = finalPath(file.get());
    if (!resolved.empty()) return resolved;
  }
  return win::narrow(buf);
}

base::Result<void> makeDirAll(const std::string& path, unsigned mode) {
  auto wpath = win::systemPath("mkdir", path);
  if (!wpath) return wpath.error();
  DWORD attrs = 0;
  if (attributesOf(*wpath, attrs)) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return base::success();
    return base::Error(base::format("mkdir %s: not a directory", path), base::Code::kNotADirectory);
  }
  // The parent first (trailing separators and the last element removed).
  size_t i = path.size();
  while (i > 0 && isSlash(path[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !isSlash(path[j - 1])) --j;
  if (j > 1) {
    if (auto r = makeDirAll(fixRootDirectory(path.substr(0, j - 1)), mode); !r) return r;
  }
  if (!::CreateDirectoryW(wpath->c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    // Made by someone else meanwhile, or a name like "x\." that exists.
    if (isFolder(*wpath)) return base::success();
    return win::pathError("mkdir", path, err);
  }
  return base::success();
}

base::Result<std::vector<FolderEntry>> listFolder(const std::string& dir) {
  auto pattern = win::systemPath("open", dir);
  if (!pattern) return pattern.error();
  if (!pattern->empty() && pattern->back() != L'\\' && pattern->back() != L'/') *pattern += L'\\';
  *pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  std::vector<FolderEntry> out;
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // A folder without entries at all (a drive's empty root).
    if (err == ERROR_FILE_NOT_FOUND && isFolder(win::wide(dir))) return out;
    return win::pathError("open", dir, err);
  }
  do {
    std::string name = win::narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    const DWORD notRegular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    out.push_back(FolderEntry{std::move(name), (data.dwFileAttributes & notRegular) == 0});
  } while (::FindNextFileW(find, &data));
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return win::pathError("open", dir, err);
  return out;
}

bool pathExists(const std::string& path) {
  auto wpath = win::systemPath("stat", path);
  if (!wpath) return false;
  // Opened without access rights, which follows links and needs no share.
  win::UniqueHandle h(::CreateFileW(wpath->c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return static_cast<bool>(h);
}

base::Result<void> removeFile(const std::string& path) {
  auto wpath = win::systemPath("remove", path);
  if (!wpath) return wpath.error();
  if (!::DeleteFileW(wpath->c_str())) return win::pathError("remove", path, ::GetLastError());
  return base::success();
}

base::Result<void> linkFile(const std::string& from, const std::string& to) {
  auto wfrom = win::systemPath("link", from);
  if (!wfrom) return wfrom.error();
  auto wto = win::systemPath("link", to);
  if (!wto) return wto.error();
  if (!::CreateHardLinkW(wto->c_str(), wfrom->c_str(), nullptr)) {
    return win::pathError("link", to, ::GetLastError());
  }
  return base::success();
}

}  // namespace platform
