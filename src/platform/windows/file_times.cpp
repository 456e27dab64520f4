/*
 * Converts FILETIME values to base::Time by splitting them into whole seconds, shifted to the Unix
 * epoch, and a remainder in 100 ns units.
 */
#include "platform/windows/file_times.h"

namespace platform::win {

namespace {
constexpr int64_t kIntervalsPerSecond = 10'000'000;
constexpr int64_t kUnixEpochSeconds = 11'644'473'600;  // 1601 to 1970
}  // namespace

base::Time timeOfFileTime(uint64_t v) {
  // For example, v = 116444736000000000 gives 0 seconds and 0 nanos, the Unix epoch.
  const int64_t seconds = static_cast<int64_t>(v / kIntervalsPerSecond) - kUnixEpochSeconds;
  const int64_t nanos = static_cast<int64_t>(v % kIntervalsPerSecond) * 100;
  return base::Time::unix(seconds, nanos);
}

base::Time timeOfFileTime(const FILETIME& ft) {
  return timeOfFileTime((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace platform::win
