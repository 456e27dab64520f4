// Error numbers as text, in the Go runtime's wording.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The text of an error number as Go's syscall.Errno gives it on Linux
// ("no such file or directory", "address already in use"); "errno N" for a
// number that has no text.
std::string errnoText(int errnum);

// "OP PATH: CAUSE" for a failed file operation (Go's *PathError); the
// error's code is the error number.
Error pathError(std::string_view op, std::string_view path, int errnum);

}  // namespace base
