/*
 * Checks that timingsFrom reads each timing through a lookup function that takes a variable name,
 * the way the environment would be read. The shutdown limit can only be made shorter than its
 * default. The three enterprise timings take any value given. Names that are unset keep the
 * defaults.
 */
#include "agent/timings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace agent {
namespace {

TEST(Timings, TheEnvironmentOnlyShortens) {
  struct Case {
    const char* value;
    int64_t wantMs;
  };
  // Values below 15000 are taken as they are and 15000 or more is capped. Zero, negative,
  // fractional, empty or suffixed text all fall back to the same 15000.
  const Case cases[] = {
      {"1500", 1500}, {"14999", 14999}, {"15000", 15000}, {"60000", 15000},
      {"0", 15000},   {"-5", 15000},    {"1.5", 15000},   {"", 15000},
      {"2s", 15000},
  };
  for (const Case& c : cases) {
    const agentTimings t = timingsFrom([&](std::string_view name) -> std::optional<std::string> {
      if (name == "PELAGRIN_TEST_SHUTDOWN_LIMIT_MS") return std::string(c.value);
      return std::nullopt;
    });
    EXPECT_EQ(t.shutdownLimit.wholeMilliseconds(), c.wantMs) << c.value;
  }

  const std::map<std::string, std::string, std::less<>> vars = {
      {"PELAGRIN_TEST_SIEM_TIMEOUT_MS", "100"},
      {"PELAGRIN_TEST_TOKEN_TIMEOUT_MS", "200"},
      {"PELAGRIN_TEST_RETRY_INTERVAL_MS", "300"},
  };
  const agentTimings t = timingsFrom([&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
  // The shutdown variable is absent from this lookup, so the default limit stays.
  EXPECT_EQ(t.shutdownLimit, kShutdownLimit);
  EXPECT_EQ(t.enterprise.siemRequestTimeout.wholeMilliseconds(), 100);
  EXPECT_EQ(t.enterprise.tokenRequestTimeout.wholeMilliseconds(), 200);
  EXPECT_EQ(t.enterprise.retryBaseInterval.wholeMilliseconds(), 300);
  // A default-constructed agentTimings takes its enterprise values from the enterprise constants.
  EXPECT_EQ(agentTimings().enterprise.siemRequestTimeout, enterprise::kSIEMRequestTimeout);
}

}  // namespace
}  // namespace agent
