/*
 * Maps Windows error codes to conditions and builds errors that keep the raw number. NTSTATUS
 * values get no condition, only their number.
 */
#include "platform/windows_errors.h"

#include <utility>

namespace platform {

base::Code windowsErrorCondition(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
      return base::Code::kNotFound;
    case kErrorAccessDenied:
      return base::Code::kPermissionDenied;
    case kErrorFileExists:
    case kErrorAlreadyExists:
      return base::Code::kAlreadyExists;
    case kErrorWmiInstanceNotFound:
      return base::Code::kNoSuchSession;
    default:
      return base::Code::kNone;
  }
}

base::Error windowsError(std::string message, uint32_t code) {
  return base::Error(std::move(message), windowsErrorCondition(code), static_cast<int>(code));
}

base::Error ntStatusError(std::string message, uint32_t status) {
  // NTSTATUS failure values have the high bit set, so the int that is kept is negative.
  return base::Error(std::move(message), base::Code::kNone, static_cast<int>(status));
}

}  // namespace platform
