// The SIEM routes: "/siem/config", "/siem/test" and "/siem/event".
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "enterprise/siem/queue.h"
#include "enterprise/stop.h"
#include "net/http/server.h"

namespace enterprise {

class Context;

// Largest "/siem/test" and "/siem/event" body; a longer test body is cut
// there, a longer event is refused with 413 "event too large".
inline constexpr uint64_t kSIEMEventBodyLimit = 65536;

// What the mail-search side plugs into these routes. The detection task is
// called once for every posted event that passed the filter, after its send
// (delivered or not), with the body as posted; it must return at once and
// do its work on a task of its own. Empty, nothing runs.
using emailDetectionTask = std::function<void(std::string rawBody)>;

// The routes that need the enterprise side's parts: its context, the retry
// queue that keeps an event the SIEM did not take, the detection task, and what runs
// after new settings were put in force (before they are written; empty:
// nothing).
struct SIEMRoutes {
  Context& cx;
  SIEMQueue& queue;
  emailDetectionTask detect;
  std::function<void()> afterNewSettings;

  // "/siem/config", "/siem/test" and "/siem/event", over this object's
  // parts (copied into the handler; the context and the queue must outlive
  // it), each handed the stop of its request (Stops::trackedRoute).
  requestHandler configHandler() const;
  requestHandler testHandler() const;
  requestHandler eventHandler() const;
};

void handleSIEMConfig(Context& cx, net::Request& r, net::Response& w,
                      const std::function<void()>& afterNewSettings);
void handleSIEMConfigGet(Context& cx, net::Request& r, net::Response& w);
void handleSIEMConfigPost(Context& cx, net::Request& r, net::Response& w,
                          const std::function<void()>& afterNewSettings);
// The send of each is cut short by `stop` (the request's).
void handleSIEMTest(Context& cx, net::Request& r, net::Response& w, std::stop_token stop);
void handleSIEMEvent(Context& cx, net::Request& r, net::Response& w, SIEMQueue& queue,
                     const emailDetectionTask& detect, std::stop_token stop);

}  // namespace enterprise
