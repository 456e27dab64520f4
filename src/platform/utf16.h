// UTF-16 texts as the system's wide-character calls exchange them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// The text up to the first NUL (all of it when there is none), as UTF-8;
// unpaired surrogates read as U+FFFD.
std::string utf16ToString(std::u16string_view s);
// `s` as UTF-16 (invalid UTF-8 bytes as U+FFFD); the error "invalid
// argument" when it holds a NUL, which a NUL-terminated text cannot carry.
base::Result<std::u16string> utf16FromString(std::string_view s);

}  // namespace platform
