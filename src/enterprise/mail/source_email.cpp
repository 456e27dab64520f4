/*
 * Locates the mail message that most likely carried a clicked link. buildStrategies turns the
 * wrapped and unwrapped URL, the unwrapped host and the chain's URLs and hosts into an ordered
 * list of quoted search phrases; findSourceEmail runs each through graphSearchMessages and hands
 * the hits to rankCandidates, stopping at the first strategy that yields a ranked message or at
 * the first search error. Ranking drops messages received more than a minute after the click and
 * prefers senders outside the user's domain, then the smallest time distance.
 */
#include "enterprise/mail/source_email.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url.h"

namespace enterprise {

namespace {

// msg points into the searched vector, so the pick is copied out before that vector goes away.
struct rankedCandidate {
  const GraphMessage* msg;
  base::Time received;
  base::Duration timeDelta;
  bool isExternal;
};

}  // namespace

std::string domainFromAddress(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at + 1 >= address.size()) return std::string();
  return base::toLower(address.substr(at + 1));
}

std::string domainOnly(std::string_view url) {
  if (url.empty()) return std::string();
  auto u = net::parseURL(url);
  if (!u || u->host.empty()) return std::string();
  return base::toLower(u->host);
}

// For example a"b becomes "a\"b", so a quote inside the URL cannot end the phrase early.
std::string searchPhrase(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<strategy> buildStrategies(const std::string& wrapped, const std::string& unwrapped,
                                      const std::vector<std::string>& chain) {
  std::vector<strategy> out;
  if (!unwrapped.empty()) out.push_back({"exact_unwrapped", searchPhrase(unwrapped)});
  if (!wrapped.empty()) out.push_back({"exact_wrapped", searchPhrase(wrapped)});
  if (std::string d = domainOnly(unwrapped); !d.empty())
    out.push_back({"domain_unwrapped", searchPhrase(d)});
  // Seeded with wrapped and unwrapped so chain entries repeating them add no strategy; URLs and
  // hosts share the set, so a later duplicate of either is skipped.
  std::set<std::string> seen{wrapped, unwrapped};
  for (const auto& u : chain) {
    if (!u.empty() && seen.insert(u).second) out.push_back({"any_chain_url", searchPhrase(u)});
  }
  // A second pass, so every chain URL is tried before any chain host.
  for (const auto& u : chain) {
    std::string d = domainOnly(u);
    if (!d.empty() && seen.insert(d).second) out.push_back({"any_chain_domain", searchPhrase(d)});
  }
  return out;
}

std::optional<GraphMessage> rankCandidates(const std::vector<GraphMessage>& messages,
                                           base::Time clickedAt, const std::string& upn) {
  if (messages.empty()) return std::nullopt;
  if (clickedAt.isZero()) {
    base::log::print(
        "[graph] WARN: rankCandidates called with zero clickedAt; degrading to most-recent "
        "ranking");
    // With no click time there is no window; the texts are compared as strings and the first of
    // equal ones is kept.
    const GraphMessage* best = &messages[0];
    for (const auto& m : messages) {
      if (m.ReceivedDateTime > best->ReceivedDateTime) best = &m;
    }
    return *best;
  }
  const std::string recipientDomain = domainFromAddress(upn);
  // E.g. click at 10:00:00: a message received at 10:00:45 stays, one at 10:01:30 is dropped.
  const base::Time cutoff = clickedAt.add(base::kMinute);
  std::vector<rankedCandidate> ranked;
  for (const auto& m : messages) {
    auto t = base::parseRFC3339(m.ReceivedDateTime);
    if (!t) {
      base::log::printf("[graph] WARN: unparseable receivedDateTime %q; skipping for ranking",
                        m.ReceivedDateTime);
      continue;
    }
    if (t->after(cutoff)) continue;
    // timeDelta is negative for a message received after the click, hence the abs in the sort.
    ranked.push_back({&m, *t, clickedAt.sub(*t),
                      domainFromAddress(m.From.EmailAddress.Address) != recipientDomain});
  }
  if (ranked.empty()) return std::nullopt;
  // A stable sort keeps Graph's order among ties; an external message three hours old beats an
  // internal one two minutes old.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const rankedCandidate& a, const rankedCandidate& b) {
                     if (a.isExternal != b.isExternal) return a.isExternal;
                     return a.timeDelta.abs() < b.timeDelta.abs();
                   });
  return *ranked.front().msg;
}

base::Result<std::optional<SearchResult>> findSourceEmail(
    Context& cx, const std::string& upn, const std::string& wrapped, const std::string& unwrapped,
    const std::vector<std::string>& chain, base::Time clickedAt, std::stop_token stop) {
  if (upn.empty()) return base::Error("findSourceEmail: empty UPN");
  const auto strategies = buildStrategies(wrapped, unwrapped, chain);
  const std::string clicked = base::formatRFC3339(clickedAt, true, false);
  for (const auto& s : strategies) {
    auto msgs = graphSearchMessages(cx, upn, s.query, stop);
    // A failed search ends the whole lookup instead of moving on, so its error reaches the caller.
    if (!msgs) return msgs.error();
    if (auto best = rankCandidates(*msgs, clickedAt, upn)) {
      base::log::printf(
          "[graph] found source email via %s strategy: from=%s subject=%q received=%s clickedAt=%s "
          "(ranked from %d "
          "candidates)",
          s.name, best->From.EmailAddress.Address, best->Subject, best->ReceivedDateTime, clicked,
          msgs->size());
      return std::optional<SearchResult>(SearchResult{std::move(*best), s.name});
    }
    // Hits that all fell outside the window pass control to the next strategy.
    if (!msgs->empty()) {
      base::log::printf(
          "[graph] %s strategy returned %d candidates but all were post-click or unparseable; "
          "falling through",
          s.name, msgs->size());
    }
  }
  base::log::printf("[graph] no source email found for upn=%s after %d strategies", upn,
                    strategies.size());
  // An empty result without error means every strategy ran and none found a message.
  return std::optional<SearchResult>();
}

}  // namespace enterprise
