// E-mail-originated detections: a blocked or warned page reached from an
// e-mail leads to the message that carried the link, reported to the SIEM
// as an auto-purge event, or to a skipped event with its reason. The agent
// only reads mail; it never deletes.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.h"
#include "enterprise/mail/source_email.h"
#include "enterprise/siem/queue.h"

namespace enterprise {

class Context;

// One posted event's detection task, with the body as posted, over the
// side's identity, settings and policy. Events that the SIEM does not take
// go to `queue`. Once `stop` (the task's) is requested, its Graph requests,
// token waits and sends end at once, and the task ends where it stands,
// sending and logging nothing more.
void processEmailOriginatedDetection(Context& cx, const std::string& body, SIEMQueue& queue,
                                     std::stop_token stop);

// "internal", "known_external" or "unknown_external".
std::string classifySender(Context& cx, const std::string& upn, const std::string& sender,
                           std::stop_token stop);
// (true, label) for a URL whose scheme Graph's search cannot reach.
std::pair<bool, std::string> isNonPurgeableURL(std::string_view url);

// The events, built from the posted event (a JSON object).
base::json::Value buildAutoPurgeEvent(const Context& cx, const base::json::Value& posted,
                                      const SearchResult& found, const std::string& senderKind);
base::json::Value buildAutoPurgeSkipped(const Context& cx, const base::json::Value& posted,
                                        const std::string& reason, const std::string& detail);
// Both send, and queue on `queue` what the SIEM does not take; once `stop`
// is requested they send nothing.
void emitAutoPurgeEvent(Context& cx, const base::json::Value& event, SIEMQueue& queue,
                        std::stop_token stop);
void emitAutoPurgeSkipped(Context& cx, const base::json::Value& posted, const std::string& reason,
                          const std::string& detail, SIEMQueue& queue, std::stop_token stop);

}  // namespace enterprise
