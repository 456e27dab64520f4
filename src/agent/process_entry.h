// The process entry: base folder, OCR data folder, command line, log, and
// then the service run or the console run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/service_control.h"

namespace agent {

// Runs the agent; returns the process's exit status.
int runMain(const std::vector<std::string>& argv, platform::ServiceControl& control);

}  // namespace agent
