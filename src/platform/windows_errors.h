// Windows error numbers as errors: where a Windows code or status becomes a
// condition. The Windows implementation and the fakes that answer as Windows
// does make their errors here, never with a bare number.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace platform {

// Windows error codes that stand for a condition.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorWmiInstanceNotFound = 4201;  // no such trace session

// The condition a Windows error code stands for (kNone for the rest).
base::Code windowsErrorCondition(uint32_t code);

// An error with the system's `message` for the Windows error code `code`:
// the condition mapped, the code kept.
base::Error windowsError(std::string message, uint32_t code);

// An error with the system's `message` for the status `status` (NTSTATUS):
// the status kept for the logs that print it; no condition.
base::Error ntStatusError(std::string message, uint32_t status);

}  // namespace platform
