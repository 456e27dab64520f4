// The webhook post of SIEM events.
#pragma once

#include <cstdint>
#include <stop_token>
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
// webhook of the side's settings. The post and its token wait end at once,
// with an error, when `stop` is requested (the stop of the request, task
// or loop that sends). Nothing is posted to this agent: not to a webhook
// that is this agent, nor after a redirect that leads to it, nor over a
// connection to one of its addresses.
SIEMSendResult sendToSIEM(Context& cx, std::string_view body, std::stop_token stop);
// The test road: enriched (or stripped) and sent once; no filter, no queue.
SIEMSendResult forwardToSIEM(Context& cx, std::string_view body, std::stop_token stop);

}  // namespace enterprise
