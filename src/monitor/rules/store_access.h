// The routing of created files to the four store decisions, and the
// decisions: browser stores (FAMILY-1A), other applications' stores
// (FAMILY-1B), the messenger store (MESSENGER) and AI and cloud-tool stores
// (AI-TOKEN). Each removes the expected readers and reports the rest as
// "infostealer_credential_access"; browser and AI findings feed the fan-out
// counter, whose sweep is "infostealer_credential_sweep". The decisions are
// members of infoStealerMonitor (monitor.h).
#pragma once

#include "monitor/monitor.h"
#include "monitor/rules/credential_stores.h"
#include "monitor/rules/identities.h"
