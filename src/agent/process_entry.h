// The process entry: base folder, OCR data folder, command line, log, and
// then the service run or the console run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/service_control.h"

namespace agent {

// Sets TESSDATA_PREFIX to "tessdata" in `baseDir` when it is not set at all
// (a variable set to the empty text is left alone).
void setOCRDataDefault(std::string_view baseDir);

// Runs the agent; returns the process's exit status.
int runMain(const std::vector<std::string>& argv, platform::ServiceControl& control);

}  // namespace agent
