// The clock of the SIEM side: token expiry, event time stamps, queue names
// and ages, the mail search's budget hours.
#pragma once

#include "base/time.h"
#include "enterprise/env.h"

namespace enterprise {

// The clock in force: the one of the Env handed to useEnv.
const base::Clock& siemClock();

}  // namespace enterprise
