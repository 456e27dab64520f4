// The agent's stop limit and the enterprise side's request time-outs, as
// the environment may shorten them for tests: PELAGRIN_TEST_SHUTDOWN_LIMIT_MS,
// PELAGRIN_TEST_SIEM_TIMEOUT_MS, PELAGRIN_TEST_TOKEN_TIMEOUT_MS and
// PELAGRIN_TEST_RETRY_INTERVAL_MS, each a whole number of milliseconds. A value
// that is not a number above 0 and below the default leaves the default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "enterprise/options.h"

namespace agent {

// How long a stop waits for running requests.
inline constexpr base::Duration kShutdownLimit = base::Duration(15'000'000'000);

struct agentTimings {
  base::Duration shutdownLimit = kShutdownLimit;
  enterprise::Options enterprise;
};

// The timings with what `lookup` gives for the variables above (nullopt: the
// variable is unset).
agentTimings timingsFrom(const std::function<std::optional<std::string>(std::string_view)>& lookup);
// The timings of this process's environment.
agentTimings timingsFromEnvironment();

}  // namespace agent
