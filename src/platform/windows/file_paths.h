// Paths handed to the system's wide-character file calls.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::win {

// `path` as the system takes it: UTF-16, and with the "\\?\" prefix when it
// is an absolute path too long for the calls without it (as Go's os package
// does). A path holding a NUL is the error "OP PATH: invalid argument".
base::Result<std::wstring> systemPath(std::string_view op, std::string_view path);

}  // namespace platform::win
