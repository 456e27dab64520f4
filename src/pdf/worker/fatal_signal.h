// The worker's fatal-signal handler: on a crash by a signal it writes, on
// the crash pipe, a Crash frame (the signal and the unit the crashing thread
// was in) and then a Stack frame with that thread's stack, and ends the
// process by the same signal.
#pragma once

#include <string_view>

namespace pdf::worker {

// Installs the handler for the crash signals, with an alternate stack for
// the calling thread so that a stack overflow is reported too. `crashFd`
// is the write end of the crash pipe.
void installFatalSignalHandler(int crashFd);

// The unit the calling thread is in ("" for none), as the handler reports it.
void setThreadUnit(std::string_view key);

}  // namespace pdf::worker
