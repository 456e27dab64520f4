/*
 * Holds the enterprise side's Env in one process-wide slot that useEnv fills and currentEnv reads.
 */
#include "enterprise/env.h"

namespace enterprise {

namespace {

platform::EnvSlot gEnv;

}  // namespace

void useEnv(const platform::Env& env) { gEnv.use(env); }

const platform::Env& currentEnv() { return gEnv.get(); }

}  // namespace enterprise
