// The clock of the SIEM side: token expiry, event time stamps, queue names
// and ages, the mail search's budget hours.
#pragma once

#include "base/time.h"
#include "platform/env.h"

namespace enterprise {

// The enterprise side's start: from here on its clock is `env`'s (the
// system's until then). `env` must outlive its use.
void useEnv(const platform::Env& env);
// The clock in force.
const base::Clock& siemClock();

}  // namespace enterprise
