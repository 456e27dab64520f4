// A time that a test of the built agent may set in the environment, in
// whole milliseconds (CONTRIBUTING, "Tests and time"): the named variable's
// value when it is a number from 1 to an hour, else none (unset, or not such
// a number), which leaves the usual time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/time.h"

namespace base {

inline std::optional<Duration> testMillisecondsFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || ms <= 0 || ms > 3'600'000) return std::nullopt;
  return Duration(static_cast<int64_t>(ms) * 1'000'000);
}

}  // namespace base
