#include "enterprise/env.h"

#include <atomic>

namespace enterprise {

namespace {

std::atomic<const platform::Env*> gEnv{&platform::systemEnv()};

}  // namespace

void useEnv(const platform::Env& env) { gEnv.store(&env); }

const platform::Env& currentEnv() { return *gEnv.load(); }

}  // namespace enterprise
