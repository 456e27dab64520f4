// The C library's reading of a floating-point text, in the C locale
// whatever the process's locale.
#pragma once

#include <string>

namespace base {

// Reads a well-formed decimal or hexadecimal text (NUL-terminated copy) as
// a float (`bitSize` 32) or a double: the correctly rounded value, a
// subnormal or zero on underflow, an infinity on overflow. `complete`
// tells whether the whole text was read.
double readFloatWithLibc(const std::string& clean, int bitSize, bool& complete);

}  // namespace base
