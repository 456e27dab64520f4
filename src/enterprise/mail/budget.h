// The hourly budget of speculative auto-purge searches per user, kept in
// "speculative_rate_limit.json" of the product's machine-wide folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"

namespace enterprise {

inline constexpr std::string_view kSpeculativeRateLimitFile = "speculative_rate_limit.json";

struct speculativeRateLimitBucket {
  base::Time windowStart;  // the start of a UTC hour
  int64_t count = 0;
};
struct speculativeRateLimitFile {
  int64_t version = 1;
  std::map<std::string, speculativeRateLimitBucket> buckets;  // by UPN, exact
};

// The budget's state, loaded from the file at its first use.
struct speculativeBudget {
  base::Mutex mu;
  bool loaded GUARDED_BY(mu) = false;
  std::optional<speculativeRateLimitFile> state GUARDED_BY(mu);
};

class Context;

struct budgetCheck {
  bool allowed = false;
  int64_t count = 0;
  int64_t limit = 0;
};

// The start of `t`'s UTC hour.
base::Time topOfHour(base::Time t);
// The file's path; its folder is created (0755) when missing. Error:
// "create rate-limit dir %s: %w".
base::Result<std::string> speculativeRateLimitPath();

// Whether one more speculative search is allowed for `upn` this hour under
// `limit`; spends nothing. Hours read the side's clock.
budgetCheck checkSpeculativeRateLimitBudget(Context& cx, const std::string& upn, int64_t limit);
// Spends one unit for `upn` this hour and writes the file.
void incrementSpeculativeRateLimitCount(Context& cx, const std::string& upn);

// Forgets the state so that the next use loads the file again.
void resetSpeculativeRateLimitState(Context& cx);

}  // namespace enterprise
