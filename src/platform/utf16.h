// UTF-16 texts as the system's wide-character calls exchange them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// The text up to the first NUL (all of it when there is none), as UTF-8;
// unpaired surrogates read as U+FFFD.
std::string utf16ToString(std::u16string_view s);
// `s` as UTF-16 (invalid UTF-8 bytes as U+FFFD), NULs included.
std::u16string utf16FromText(std::string_view s);
// The same for a text handed to a call that takes it NUL-terminated: the
// error "invalid argument" when it holds a NUL, which such a text cannot
// carry.
base::Result<std::u16string> utf16FromString(std::string_view s);

}  // namespace platform
