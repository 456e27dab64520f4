// The process-wide log's file: "agent.log" in the product folder, rotated by
// size (10 MiB a file, 5 compressed backups, none older than 30 days).
#pragma once

#include <memory>
#include <string>

#include "agent/rotating_file.h"
#include "base/result.h"

namespace agent {

// The folder of the log files: the product folder under the machine's data
// folder.
std::string logDir();

// Sets up the log: creates logDir() with its parents (0755), opens
// "agent.log" in it through the rotating writer and sends every line there,
// and, when `interactive`, also to standard error. Returns the file's path.
// Error "create log dir %s: %w" when the folder cannot be made; the log is
// then left as it was.
base::Result<std::string> initLogging(bool interactive);

// Closes the log file when it is open and waits for the backup upkeep under
// way; a line logged later opens the file again.
void closeLogging();

// The rotating writer, or nullptr when file logging was not set up.
std::shared_ptr<RotatingFile> logRotator();

}  // namespace agent
