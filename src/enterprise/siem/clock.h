// The clock of the SIEM side: token expiry, event time stamps, queue names
// and ages, the mail search's budget hours.
#pragma once

#include "base/time.h"

namespace enterprise {

// The clock in force. nullptr restores the system clock; the clock must outlive use.
const base::Clock& siemClock();
void setSIEMClock(const base::Clock* clock);

}  // namespace enterprise
