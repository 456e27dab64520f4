// The environment of the enterprise side: its clock and the system's
// facilities it calls (sessions, tokens, logon data, name translation, host
// names, system commands, data protection).
#pragma once

#include "platform/env.h"

namespace enterprise {

// The enterprise side's start: from here on it reads `env` (the system's
// until then). `env` must outlive its use.
void useEnv(const platform::Env& env);
// The environment in force.
const platform::Env& currentEnv();

}  // namespace enterprise
