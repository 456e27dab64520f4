/*
 * On POSIX, only a path starting with "/" is absolute; an empty path is not.
 */
#include "base/absolute_path.h"

namespace base {

bool isAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace base
