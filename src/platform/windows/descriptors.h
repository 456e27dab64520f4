// Descriptors of the C runtime over the system's handles: what base's
// UniqueFd holds on Windows. A descriptor made here owns its handle (closing
// the descriptor closes the handle); reads and writes go to the handle
// itself, never through the runtime's text translation.
#pragma once

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/windows/win32.h"

namespace platform::win {

// A descriptor that owns `h` (which it closes when it cannot be made: the
// error "too many open files").
base::Result<base::UniqueFd> descriptorOf(HANDLE h);

// The handle of descriptor `fd`; INVALID_HANDLE_VALUE for none.
HANDLE handleOf(int fd);

}  // namespace platform::win
