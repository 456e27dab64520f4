// The fraud accounts: routing numbers and routing/account pairs known to be
// fraudulent, from fraud_accounts.txt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/result.h"
#include "refdata/store.h"

namespace refdata {

struct fraudAccountSet {
  // Routing number to the accounts listed under it.
  std::unordered_map<std::string, std::unordered_set<std::string>> fullPair;
  std::unordered_set<std::string> routingOnly;
};

// The result of a fraud lookup; at most one flag is set.
struct FraudAccountMatch {
  bool FullPairMatch = false;
  bool RoutingOnlyMatch = false;
};

// A routing field and an account field (empty when the text has no comma or
// nothing after it).
struct FraudPair {
  std::string routing;
  std::string account;
};
// Splits the trimmed text at its first comma, each field trimmed; none when
// the text or its first field is empty.
std::optional<FraudPair> parsePair(std::string_view text);

// Exactly nine ASCII digits.
bool isValidRouting(std::string_view s);

class fraudAccountStore : public Store<fraudAccountSet> {
 public:
  base::Result<void> loadFromFile(const std::string& path);
};

// Both trimmed: a pair of `set`, else a routing-only number of it.
FraudAccountMatch lookupFraudAccount(const fraudAccountSet& set, std::string_view routing,
                                     std::string_view account);

}  // namespace refdata
