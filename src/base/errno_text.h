// Error numbers as text, in the Go runtime's wording, and as errors.
//
// This is where an error number becomes an error: the functions below are
// the only ones that map it to a condition (errnoCondition). Code that makes
// a system call reads errno right after it and hands it here.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The text of an error number as Go's syscall.Errno gives it on Linux
// ("no such file or directory", "address already in use"); "errno N" for a
// number that has no text.
std::string errnoText(int errnum);

// The condition an error number stands for: kNotFound for ENOENT,
// kAlreadyExists for EEXIST, kNotADirectory for ENOTDIR, kPermissionDenied
// for EACCES and EPERM; kNone for the rest.
Code errnoCondition(int errnum);

// "CONTEXT: TEXT" with the text of `errnum`; the condition mapped, the number
// kept.
Error errnoError(std::string_view context, int errnum);
// As errnoError, for a message the caller words itself.
Error wordedErrnoError(std::string message, int errnum);

// "OP PATH: TEXT" for a failed file operation (Go's *PathError).
Error pathError(std::string_view op, std::string_view path, int errnum);

}  // namespace base
