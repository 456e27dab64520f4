// The webhook post of SIEM events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace enterprise {

class Context;

inline constexpr base::Duration kSIEMRequestTimeout = base::Duration(15'000'000'000);
// At most this much of a SIEM answer is read.
inline constexpr uint64_t kSIEMResponseLimit = 1024;

struct SIEMSendResult {
  int status = 0;            // 0 when no answer came
  std::string response;      // at most kSIEMResponseLimit bytes of the answer
  base::Result<void> error;  // ok: delivered (status 200 to 299)
};

// Posts `body` (wrapped in "[...]" unless it is an array already) to the
// webhook of the side's settings. The post (and its token wait) ends at once, with an error, when
// this thread's current stop (enterprise/stop.h) is requested; a webhook
// that is this agent is never posted to.
SIEMSendResult sendToSIEM(Context& cx, std::string_view body);
// The test road: enriched (or stripped) and sent once; no filter, no queue.
SIEMSendResult forwardToSIEM(Context& cx, std::string_view body);

}  // namespace enterprise
