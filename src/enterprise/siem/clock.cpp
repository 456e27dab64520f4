/*
 * Returns the clock of whatever environment currentEnv() yields at the time of the call.
 */
#include "enterprise/siem/clock.h"

namespace enterprise {

const base::Clock& siemClock() { return *currentEnv().clock; }

}  // namespace enterprise
