// The SIEM routes: "/siem/config", "/siem/test" and "/siem/event".
#pragma once

#include <functional>
#include <string>

#include "net/http/server.h"

namespace enterprise {

// Largest "/siem/test" and "/siem/event" body; a longer test body is cut
// there, a longer event is refused with 413 "event too large".
inline constexpr uint64_t kSIEMEventBodyLimit = 65536;

void handleSIEMConfig(net::Request& r, net::Response& w);
void handleSIEMConfigGet(net::Request& r, net::Response& w);
void handleSIEMConfigPost(net::Request& r, net::Response& w);
void handleSIEMTest(net::Request& r, net::Response& w);
void handleSIEMEvent(net::Request& r, net::Response& w);

// What the mail-search side plugs into these routes; unset, nothing runs.
// The detection task is called once for every posted event that passed the
// filter, after its send (delivered or not), with the body as posted; it
// must return at once and do its work on a task of its own.
using emailDetectionTask = std::function<void(std::string rawBody)>;
void setEmailOriginatedDetectionTask(emailDetectionTask task);
// Called after new settings were put in force (before they are written).
void setPermDeniedReset(std::function<void()> reset);

}  // namespace enterprise
