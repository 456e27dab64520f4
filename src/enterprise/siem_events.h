// The road of every event that leaves the agent for the SIEM: bank keys
// stripped, identity added, the category filter, the webhook post.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace enterprise {

inline constexpr base::Duration kSIEMRequestTimeout = base::Duration(15'000'000'000);
// At most this much of a SIEM answer is read.
inline constexpr uint64_t kSIEMResponseLimit = 1024;

// True for a key that names a cleartext bank routing or account number:
// with '-' and '_' deleted and ASCII capitals lowered, one of "routing",
// "routingnumber", "abarouting", "account", "accountnumber", "acct",
// "acctnumber", "iban", "bankaccount".
bool isPDFPIIKey(std::string_view key);
// Deletes every such key (with its value) at any depth of `v`, logging each
// with its path ("payment.routingNumber", "items[2].iban").
void redactPDFPIIRec(base::json::Value& v, std::string_view path);
void redactPDFPII(base::json::Value& v);

// The event with bank keys stripped, "type" moved to "eventType",
// "TimeGenerated" added when missing, the identity's fields and the
// reporter's display name set, written as compact JSON with sorted keys.
// Fails only when the body is not a JSON object (null included).
base::Result<std::string> enrichEvent(std::string_view body);

// `body` with bank keys stripped from whatever JSON value it holds (arrays
// included); unchanged when it is not JSON or holds none.
std::string stripBankKeys(std::string_view body);
// What the routes send: the enriched event, or, when the body cannot be
// enriched, the body with its bank keys stripped.
std::string eventBodyForSIEM(std::string_view body);

// The category filter of the settings: true when the event goes out.
bool shouldForwardEvent(std::string_view body);

struct SIEMSendResult {
  int status = 0;  // 0 when no answer came
  std::string response;  // at most kSIEMResponseLimit bytes of the answer
  base::Result<void> error;  // ok: delivered (status 200 to 299)
};

// Posts `body` (wrapped in "[...]" unless it is an array already) to the
// webhook.
SIEMSendResult sendToSIEM(std::string_view body);
// The test road: enriched (or stripped) and sent once; no filter, no queue.
SIEMSendResult forwardToSIEM(std::string_view body);

}  // namespace enterprise
