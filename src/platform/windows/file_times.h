// The system's times: 100-nanosecond intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>

#include "base/time.h"
#include "platform/windows/win32.h"

namespace platform::win {

// The instant `v` intervals after 1601-01-01 00:00:00 UTC.
base::Time timeOfFileTime(uint64_t v);
base::Time timeOfFileTime(const FILETIME& ft);

}  // namespace platform::win
