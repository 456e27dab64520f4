// The system's texts for its error codes and statuses, and the errors made
// of them, in the wording of the Go runtime on Windows: the system's English
// message with its line end trimmed ("The system cannot find the file
// specified."), "winapi error #N" for a code the system has no text for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform::win {

std::string systemErrorText(uint32_t code);
// The text of a status (NTSTATUS): ntdll's message for it, else the text of
// the error code it stands for.
std::string statusText(uint32_t status);

// "CONTEXT: TEXT" for the code; the condition mapped, the code kept.
base::Error systemError(std::string_view context, uint32_t code);
// The same for GetLastError() as it is now.
base::Error lastError(std::string_view context);
// "OP PATH: TEXT" for a failed file operation (Go's *PathError).
base::Error pathError(std::string_view op, std::string_view path, uint32_t code);
// The error whose message is the code's text alone.
base::Error bareError(uint32_t code);

}  // namespace platform::win
