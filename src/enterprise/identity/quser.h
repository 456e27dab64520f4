// The logged-on user from the report of the system command "quser".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/system_commands.h"

namespace enterprise {

// The user of the active line marked with ">" (the caller's own session),
// else of the first active line; empty when no line is active. An active
// line: an optional ">", the user name, a session name, a session id and
// the word "Active" (any case).
std::string parseQuserActiveUser(std::string_view report);

// Runs "quser" (3-second limit) and reads its report. Error: "quser failed:
// %w" when it cannot start, exits with a failure or is killed.
base::Result<std::string> detectViaQuser(platform::SystemCommands& commands);

}  // namespace enterprise
