// The reading of a job's limits into the memory a process may count on,
// apart from the call that fetches them, so that it is tested on records
// a test builds.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/windows/win32.h"

namespace platform::win {

// The lower of the job's memory limit and its per-process limit, those that
// its flags set; none when it sets neither.
std::optional<uint64_t> jobMemoryLimit(const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& info);

}  // namespace platform::win
