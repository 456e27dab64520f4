// Text between UTF-8 and the UTF-16 of the wide-character calls.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::win {

// `s` as UTF-16 (invalid bytes as U+FFFD).
std::wstring wide(std::string_view s);
// The same for a text a call takes NUL-terminated: "invalid argument" when
// it holds a NUL.
base::Result<std::wstring> wideString(std::string_view s);
// The UTF-16 text up to its first NUL (all of it when there is none) as
// UTF-8; unpaired surrogates as U+FFFD.
std::string narrow(std::wstring_view s);
// The NUL-terminated text at `s` (null: empty).
std::string narrow(const wchar_t* s);

}  // namespace platform::win
