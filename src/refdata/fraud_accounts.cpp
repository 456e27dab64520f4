/*
 * Parses fraud_accounts.txt into routing numbers with listed accounts and routing numbers flagged
 * on their own, and answers lookups against a built set. loadFromFile streams lines through
 * readLineFile and classifyLine. Comment lines that parse as full pairs are counted per routing
 * number. Entry lines are split by parsePair, checked with isValidRouting, and filed by whether
 * they carry an account. The set is published to the Store base, and its time recorded, only after
 * the whole file reads; a read error returns before either.
 */
#include "refdata/fraud_accounts.h"

#include "base/log.h"
#include "base/strings.h"
#include "refdata/line_file.h"
#include "refdata/line_rules.h"

namespace refdata {

std::optional<FraudPair> parsePair(std::string_view text) {
  text = base::trimSpace(text);
  if (text.empty()) return std::nullopt;
  // Without a comma, substr(0, npos) takes the whole text as the routing field: " 123456789 "
  // gives routing "123456789" and no account, while "1,2,3" gives account "2,3".
  const size_t comma = text.find(',');
  FraudPair p;
  p.routing = std::string(base::trimSpace(text.substr(0, comma)));
  if (comma != std::string_view::npos)
    p.account = std::string(base::trimSpace(text.substr(comma + 1)));
  if (p.routing.empty()) return std::nullopt;
  return p;
}

bool isValidRouting(std::string_view s) {
  if (s.size() != 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Result<void> fraudAccountStore::loadFromFile(const std::string& path) {
  fraudAccountSet set;
  size_t pairs = 0;
  // Full pairs documented in comment lines, by routing field: the evidence a
  // routing-only entry should have above it.
  std::unordered_map<std::string, int64_t> documented;
  auto mtime = readLineFile(path, [&](int64_t lineNo, std::string_view raw) {
    const ClassifiedLine line = classifyLine(raw);
    if (line.kind == ClassifiedLine::Kind::Empty) return;
    if (line.kind == ClassifiedLine::Kind::Comment) {
      auto p = parsePair(line.text);
      // Counts grow as lines are read, so only comments above a routing-only entry count toward
      // it.
      if (p && !p->account.empty()) ++documented[p->routing];
      return;
    }
    auto p = parsePair(line.text);
    if (!p) {
      base::log::printf("[refdata] fraud_accounts.txt line %d: skipping malformed entry %q", lineNo,
                        line.text);
      return;
    }
    if (!isValidRouting(p->routing)) {
      base::log::printf("[refdata] fraud_accounts.txt line %d: invalid routing %q (skipping)",
                        lineNo, p->routing);
      return;
    }
    if (!p->account.empty()) {
      // insert reports whether the account was new, so repeated lines do not raise the pair count.
      if (set.fullPair[p->routing].insert(p->account).second) ++pairs;
      return;
    }
    const auto it = documented.find(p->routing);
    const int64_t count = it == documented.end() ? 0 : it->second;
    // Fewer than two documented pairs only adds a log line; the entry is still loaded.
    if (count < 2) {
      base::log::printf(
          "[refdata] fraud_accounts.txt line %d: routing-only entry %q has only %d documented "
          "full-pair predecessors in comments above (guardrail expects ≥2). Loading anyway, but "
          "please document the evidence.",
          lineNo, p->routing, count);
    }
    set.routingOnly.insert(p->routing);
  });
  if (!mtime) return mtime.error();
  const size_t routingOnly = set.routingOnly.size();
  publish(std::move(set));
  setMtime(*mtime);
  base::log::printf(
      "[refdata] loaded fraud_accounts: %d routing-only entries, %d full-pair entries from %s",
      routingOnly, pairs, path);
  return base::success();
}

FraudAccountMatch lookupFraudAccount(const fraudAccountSet& set, std::string_view routing,
                                     std::string_view account) {
  routing = base::trimSpace(routing);
  account = base::trimSpace(account);
  FraudAccountMatch m;
  if (routing.empty()) return m;
  const std::string r(routing);
  // A full-pair hit returns at once, which is why at most one flag is set.
  if (!account.empty()) {
    if (auto it = set.fullPair.find(r);
        it != set.fullPair.end() && it->second.count(std::string(account))) {
      m.FullPairMatch = true;
      return m;
    }
  }
  if (set.routingOnly.count(r)) m.RoutingOnlyMatch = true;
  return m;
}

}  // namespace refdata
