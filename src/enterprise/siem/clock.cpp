#include "enterprise/siem/clock.h"

#include <atomic>

namespace enterprise {

namespace {

std::atomic<const base::Clock*> clockOverride{nullptr};

}  // namespace

const base::Clock& siemClock() {
  const base::Clock* c = clockOverride.load();
  return c != nullptr ? *c : base::systemClock();
}

void setSIEMClock(const base::Clock* clock) { clockOverride.store(clock); }

}  // namespace enterprise
