// Finding the message that carried a clicked link: the search strategies
// over the link's forms and hosts, and the ranking of the candidates by
// their time before the click.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "enterprise/mail/graph.h"

namespace enterprise {

class Context;

struct strategy {
  std::string name;
  std::string query;  // the search phrase
  bool operator==(const strategy&) const = default;
};

struct SearchResult {
  GraphMessage Message;
  std::string Strategy;
};

// The text after the last '@', lower-cased; "" without '@' or after it.
std::string domainFromAddress(std::string_view address);
// The URL's host (with its port) in lower case; "" for an empty URL, one
// that does not parse or one without a host.
std::string domainOnly(std::string_view url);
// `value` as a search phrase: in double quotes, with '"' and '\' escaped.
std::string searchPhrase(std::string_view value);

// The strategies in their order (exact unwrapped, exact wrapped, unwrapped
// domain, each unseen chain URL, each unseen chain domain).
std::vector<strategy> buildStrategies(const std::string& wrapped, const std::string& unwrapped,
                                      const std::vector<std::string>& chain);

// The best candidate: received at most 60 seconds after the click, external
// senders first, then the nearest to the click; with a zero click time the
// latest received.
std::optional<GraphMessage> rankCandidates(const std::vector<GraphMessage>& messages,
                                           base::Time clickedAt, const std::string& upn);

// Runs the strategies in order until one finds a message; the first error
// ends the search, and so does `stop`. None without an error: nothing found
// anywhere.
base::Result<std::optional<SearchResult>> findSourceEmail(
    Context& cx, const std::string& upn, const std::string& wrapped, const std::string& unwrapped,
    const std::vector<std::string>& chain, base::Time clickedAt, std::stop_token stop);

}  // namespace enterprise
