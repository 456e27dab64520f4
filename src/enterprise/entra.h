// The Entra facts of this device, read from the status report of the
// device-registration tool "dsregcmd".
#pragma once

#include <string>
#include <string_view>

#include "platform/system_commands.h"

namespace enterprise {

struct entraInfo {
  std::string deviceId;  // the Entra device id; empty when there is none
  std::string joinType;  // "Hybrid Joined", ..., "Not Joined"; empty when the tool failed
  std::string upn;       // the user's UPN; empty when none (or a machine account's)
  bool operator==(const entraInfo&) const = default;
};

// The report's flags and facts, without logging.
struct dsregStatus {
  bool azureAdJoined = false;
  bool domainJoined = false;
  bool workplaceJoined = false;
  entraInfo info;
};

// One YES/NO flag of the report: true for "YES" in any letter case after the
// field's first "Name :"; false for "NO" or when the field is missing.
bool parseDsregBool(std::string_view output, std::string_view field);

// Reads the report. A machine UPN (a "$" right before the "@") is kept here;
// detectEntraInfo discards it.
dsregStatus parseDsregStatus(std::string_view output);

// Runs "dsregcmd /status" with `commands` (3-second limit) and reads
// it: the Entra device id, the join type and the UPN. When the tool cannot
// run, exits with a failure or is killed, logs "[identity] dsregcmd failed
// (device may not be Entra joined): %v" and returns three empty texts.
entraInfo detectEntraInfo(platform::SystemCommands& commands);

}  // namespace enterprise
