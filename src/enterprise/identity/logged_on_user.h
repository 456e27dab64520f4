// The name of the user logged on at this machine, for the display name.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/env.h"

namespace enterprise {

// The session walk's user when it finds one; otherwise what "quser" reports
// (its error included).
base::Result<std::string> detectLoggedOnUser(const platform::Env& env);

}  // namespace enterprise
