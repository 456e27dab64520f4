// Commands of the operating system ("dsregcmd", "quser"), run from the
// system folder with a time limit, their standard output captured.
//
// The folder is the facility's own, given when it is made. On Windows the
// machine's facility runs "NAME.exe" from the system folder, in a job that
// the limit ends whole. On Linux it has none, so every command fails to
// start; tests make one over a folder of scripts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace platform {

// SystemCommands::output fails with base::Code::kCommandNotStarted,
// kCommandExitStatus or kDeadlineExceeded.

// The limit of "dsregcmd" and "quser".
inline constexpr base::Duration kSystemCommandLimit = base::Duration(3'000'000'000);
// Standard output beyond this many bytes is read and dropped.
inline constexpr size_t kCommandOutputCap = 1 << 20;

class SystemCommands {
 public:
  virtual ~SystemCommands() = default;
  // Runs the command `name` (a bare file name in the system folder) with
  // `args`, standard input and error closed, and returns its standard
  // output when it exits with status 0. At `limit` the command (and its
  // process group) is killed and the run fails with kDeadlineExceeded.
  virtual base::Result<std::string> output(std::string_view name,
                                           const std::vector<std::string>& args,
                                           base::Duration limit) = 0;
};

// Runs commands from `folder` (empty: none, every command fails to start);
// the limit reads `clock`, which must outlive the object.
std::shared_ptr<SystemCommands> newFolderCommands(std::string folder, const base::Clock& clock);

// This machine's, made once: on Windows over the system folder, on Linux
// over no folder; on the system clock.
SystemCommands& systemCommands();

}  // namespace platform
