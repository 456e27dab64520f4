#include "enterprise/siem/clock.h"

#include <atomic>

namespace enterprise {

namespace {

std::atomic<const platform::Env*> gEnv{&platform::systemEnv()};

}  // namespace

void useEnv(const platform::Env& env) { gEnv.store(&env); }

const base::Clock& siemClock() { return *gEnv.load()->clock; }

}  // namespace enterprise
