#include "platform/windows/file_paths.h"

#include "base/format.h"
#include "platform/windows/wide_text.h"

namespace platform::win {

namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

// Whether `path` has an element "." or ".." (which the prefixed form would
// not resolve).
bool hasDotElement(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSlash(path[i])) {
      std::string_view e = path.substr(start, i - start);
      if (e == "." || e == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Paths shorter than this go as they are: the calls take them without the
// prefix (248 is the limit of a folder name, a little below 260).
constexpr size_t kLongPath = 248;

std::string withLongPrefix(std::string_view path) {
  if (path.size() < kLongPath || hasDotElement(path)) return std::string(path);
  const bool drive = path.size() >= 3 && path[1] == ':' && isSlash(path[2]);
  const bool unc = path.size() >= 3 && isSlash(path[0]) && isSlash(path[1]) && !isSlash(path[2]) &&
                   path[2] != '?' && path[2] != '.';
  if (!drive && !unc) return std::string(path);
  std::string out = drive ? "\\\\?\\" : "\\\\?\\UNC\\";
  std::string_view rest = drive ? path : path.substr(2);
  bool lastSlash = false;
  for (char c : rest) {
    // Repeated separators would name an empty element in the prefixed form.
    if (isSlash(c)) {
      if (!lastSlash) out += '\\';
      lastSlash = true;
      continue;
    }
    lastSlash = false;
    out += c;
  }
  return out;
}

}  // namespace

base::Result<std::wstring> systemPath(std::string_view op, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return base::Error(base::format("%s %s: invalid argument", op, path));
  }
  return wide(withLongPrefix(path));
}

}  // namespace platform::win
