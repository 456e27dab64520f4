// Read-only requests to the Microsoft Graph mail API with the application
// token of the SIEM settings: message searches and sender history. Nothing
// here changes a mailbox.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/bind.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"

namespace enterprise {

class Context;

inline constexpr base::Duration kGraphRequestTimeout = base::Duration(15'000'000'000);
inline constexpr uint64_t kGraphResponseLimit = 262'144;

struct graphEmailAddress {
  std::string Name;
  std::string Address;
  template <class V>
  void describe(V& v) {
    v.field("name", Name);
    v.field("address", Address);
  }
};
struct graphRecipient {
  graphEmailAddress EmailAddress;
  template <class V>
  void describe(V& v) {
    v.field("emailAddress", EmailAddress);
  }
};
struct GraphMessage {
  std::string ID;
  std::string Subject;
  std::string ReceivedDateTime;  // as Graph sent it
  std::string InternetMessageID;
  graphRecipient From;
  std::vector<graphRecipient> ToRecipients;
  template <class V>
  void describe(V& v) {
    v.field("id", ID);
    v.field("subject", Subject);
    v.field("receivedDateTime", ReceivedDateTime);
    v.field("internetMessageId", InternetMessageID);
    v.field("from", From);
    v.field("toRecipients", ToRecipients);
  }
};
struct graphMessagesResponse {
  std::vector<GraphMessage> Value;
  std::string NextLink;  // read, never followed
  template <class V>
  void describe(V& v) {
    v.field("value", Value);
    v.field("@odata.nextLink", NextLink);
  }
};

// One GET of `url` with the Graph token: the answer body (at most 256 KiB)
// for a 200, else an error: "graph: 403 forbidden (code=%s msg=%s) — ..."
// for a 401 or 403 (base::Code::kAnswerDenied), "graph: 429 throttled
// (retry-after=%s)" (kAnswerThrottled), "graph: HTTP %d (code=%s msg=%s)",
// "graph: token acquisition failed: %w", "graph: request failed: %w".
// `stop` (the detection task's) ends the token wait and the request at
// once.
base::Result<std::string> graphGet(Context& cx, const std::string& url, std::stop_token stop);

// The first page (at most 10) of the messages of `upn` matching `phrase`.
base::Result<std::vector<GraphMessage>> graphSearchMessages(Context& cx, const std::string& upn,
                                                            const std::string& phrase,
                                                            std::stop_token stop);
// Whether `upn`'s mailbox holds a message from `sender` received before
// `before`.
base::Result<bool> hasSenderHistory(Context& cx, const std::string& upn, const std::string& sender,
                                    base::Time before, std::stop_token stop);

// The skip reason of a failed mail search, by the status of Graph's answer
// whatever the error's text holds: "graph_403" for a 401 or 403,
// "graph_throttled" for a 429, "graph_other_error" for any other answer and
// for a search that got none (a transport failure, a token failure, an
// answer that does not decode).
std::string_view graphFailureReason(const base::Error& err);

// The once-per-stretch warning about a missing Mail.Read permission: given
// once until the flag is cleared (a Graph answer of 200, new settings).
struct permDeniedWarning {
  base::Mutex mu;
  bool logged GUARDED_BY(mu) = false;
};
void notePermDenied(Context& cx);
void clearPermDeniedFlag(Context& cx);

}  // namespace enterprise
