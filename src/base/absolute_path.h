// Whether a path names its file from the root, as this system reads it.
#pragma once

#include <string_view>

namespace base {

// Linux: it begins with "/". Windows: a drive and its root ("C:\", "C:/")
// or a network or device path ("\\server\share", "//server/share").
bool isAbsolutePath(std::string_view path);

}  // namespace base
