// UTF-8 and the UTF-16 of the Windows interfaces, for base's Windows twins
// (the Windows build only; platform/utf16.h is the platform layer's).
#pragma once

#include <string>
#include <string_view>

namespace base {

// The UTF-16 form of `text`; an invalid byte becomes U+FFFD.
std::wstring widen(std::string_view text);
// The UTF-8 form of `text`; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace base
