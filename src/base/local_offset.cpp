// The local time zone's offset (base/time.h), as the C library reads the
// zone.
#include <time.h>

#include "base/time.h"

namespace base {

int localOffset(Time t) {
  const time_t secs = static_cast<time_t>(t.unixSeconds());
  struct tm tm {};
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace base
