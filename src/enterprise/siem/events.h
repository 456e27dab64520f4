// Enrichment of an event on its way to the SIEM: bank keys stripped,
// "type" moved to "eventType", the time and the device identity added.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace enterprise {

class Context;

// The event with bank keys stripped, "type" moved to "eventType",
// "TimeGenerated" (the side's clock) added when missing, the identity's fields and the
// reporter's display name set, written as compact JSON with sorted keys.
// Fails only when the body is not a JSON object (null included).
base::Result<std::string> enrichEvent(const Context& cx, std::string_view body);

// What the routes send: the enriched event, or, when the body cannot be
// enriched, the body with its bank keys stripped.
std::string eventBodyForSIEM(const Context& cx, std::string_view body);

}  // namespace enterprise
