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

base::Duration roundToSecond(base::Duration d) {
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t n = d.count();
  int64_t q = n / kSecond;
  int64_t r = n % kSecond;
  if (r >= kSecond / 2) ++q;
  if (r <= -kSecond / 2) --q;
  return base::Duration(q * kSecond);
}

}  // namespace enterprise
