// The routing of created files to the four store decisions, and the
// decisions: browser stores (FAMILY-1A), other applications' stores
// (FAMILY-1B), the messenger store (MESSENGER) and AI and cloud-tool stores
// (AI-TOKEN). Each removes the expected readers and reports the rest as
// "infostealer_credential_access"; browser and AI findings feed the fan-out
// counter, whose sweep is "infostealer_credential_sweep". The decisions are
// members of infoStealerMonitor (monitor.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/monitor.h"
#include "monitor/rules/credential_stores.h"
#include "monitor/rules/identities.h"

namespace monitor {

// The rows of the file-create table (file_create_rules.cpp): each takes the
// file (true) when it is a store of its family and hands it to the family's
// decision.
bool routeBrowserStore(infoStealerMonitor& mon, const std::string& file, std::string_view lower,
                       uint32_t pid);
bool routeMessengerStore(infoStealerMonitor& mon, const std::string& file, std::string_view lower,
                         uint32_t pid);
bool routeAppStore(infoStealerMonitor& mon, const std::string& file, std::string_view lower,
                   uint32_t pid);
bool routeAIStore(infoStealerMonitor& mon, const std::string& file, std::string_view lower,
                  uint32_t pid);

}  // namespace monitor
