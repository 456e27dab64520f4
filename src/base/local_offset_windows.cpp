// The local time zone's offset (base/time.h), as the system's time zone
// settings give it for that moment (daylight saving time included).
#include <windows.h>

#include <cstdint>

#include "base/time.h"

namespace base {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochIn100ns = 116444736000000000;

int64_t intervalsOf(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

int localOffset(Time t) {
  const int64_t secs = t.unixSeconds();
  // The system's calendar runs from 1601 to 30827.
  if (secs < -11644473600 || secs > 910692730000) return 0;
  const uint64_t utc = static_cast<uint64_t>(secs * 10000000 + kUnixEpochIn100ns);
  FILETIME utcFile{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  SYSTEMTIME utcTime, localTime;
  FILETIME localFile;
  if (!::FileTimeToSystemTime(&utcFile, &utcTime) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
      !::SystemTimeToFileTime(&localTime, &localFile)) {
    return 0;
  }
  return static_cast<int>((intervalsOf(localFile) - intervalsOf(utcFile)) / 10000000);
}

}  // namespace base
