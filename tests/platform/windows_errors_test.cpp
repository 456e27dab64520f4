#include "platform/windows_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "base/errno_text.h"

namespace platform {
namespace {

using base::Code;

// The same number read as a Windows code and as errno: each side says what
// it means on its own system, and neither borrows the other's meaning.
TEST(WindowsErrors, SameNumberEachSystemItsOwnCondition) {
  struct Case {
    uint32_t number;
    Code windows;
    Code linux;
  } cases[] = {
      {2, Code::kNotFound, Code::kNotFound},      // both: no such file
      {3, Code::kNotFound, Code::kNone},          // path not found / ESRCH
      {5, Code::kPermissionDenied, Code::kNone},  // access denied / EIO
      {17, Code::kNone, Code::kAlreadyExists},    // not same device / EEXIST
      {80, Code::kAlreadyExists, Code::kNone},    // file exists / ELIBBAD
      {122, Code::kNone, Code::kNone},            // short buffer / EDQUOT
      {183, Code::kAlreadyExists, Code::kNone},   // already exists / no errno
      {4201, Code::kNoSuchSession, Code::kNone},  // WMI instance not found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const base::Error w = windowsError("system text", c.number);
    EXPECT_EQ(w.code(), c.windows);
    EXPECT_EQ(w.message(), "system text");
    EXPECT_EQ(w.osNumber(), static_cast<int>(c.number));
    EXPECT_EQ(base::errnoCondition(static_cast<int>(c.number)), c.linux);
  }
}

}  // namespace
}  // namespace platform
