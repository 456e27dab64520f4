/*
 * Builds the agent's timings from their defaults and lets four named variables shorten them. The
 * lookup is passed in so that tests can supply values without touching the process environment;
 * timingsFromEnvironment backs it with getenv.
 */
#include "agent/timings.h"

#include <cstdlib>

#include "base/strconv.h"

namespace agent {

namespace {

// `d` shortened to the variable's milliseconds, when it gives a shorter
// positive time.
void shorten(base::Duration& d, const std::optional<std::string>& text) {
  if (!text) return;
  const std::optional<int64_t> ms = base::parseInt(*text);
  // Given a 15000 ms default, "2000" sets 2000 ms, while "0", "-5", "15000" or text that parseInt
  // rejects leave the default.
  if (!ms || *ms <= 0 || *ms >= d.wholeMilliseconds()) return;
  d = base::Duration(*ms * 1'000'000);
}

}  // namespace

agentTimings timingsFrom(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  agentTimings t;
  shorten(t.shutdownLimit, lookup("PELAGRIN_TEST_SHUTDOWN_LIMIT_MS"));
  shorten(t.enterprise.siemRequestTimeout, lookup("PELAGRIN_TEST_SIEM_TIMEOUT_MS"));
  shorten(t.enterprise.tokenRequestTimeout, lookup("PELAGRIN_TEST_TOKEN_TIMEOUT_MS"));
  shorten(t.enterprise.retryBaseInterval, lookup("PELAGRIN_TEST_RETRY_INTERVAL_MS"));
  return t;
}

agentTimings timingsFromEnvironment() {
  return timingsFrom([](std::string_view name) -> std::optional<std::string> {
    // The name is copied into a std::string because getenv needs a null-terminated string, which a
    // string_view need not be.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace agent
