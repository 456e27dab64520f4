// Environments for tests: this machine's, with the parts a test drives
// replaced by its fakes.
#pragma once

#include "base/time.h"
#include "platform/env.h"

namespace testsupport {

// The system's environment with `clock` in place of the system clock.
inline platform::Env envWithClock(const base::Clock& clock) {
  platform::Env env = platform::systemEnv();
  env.clock = &clock;
  return env;
}

}  // namespace testsupport
