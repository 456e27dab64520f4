/*
 * On Windows, a path is absolute with a drive letter, colon and separator, or with two leading
 * separators of either kind; "C:foo" and "\foo" are not.
 */
#include "base/absolute_path.h"

namespace base {

namespace {
bool separator(char c) { return c == '\\' || c == '/'; }
bool driveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

bool isAbsolutePath(std::string_view path) {
  if (path.size() >= 3 && driveLetter(path[0]) && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

}  // namespace base
