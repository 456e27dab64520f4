// How a crash by a signal reads in the crash lines.
#pragma once

#include <string>

namespace pdf::worker {

// "signal SIGSEGV: segmentation violation" and the like; "signal 42" for a
// signal without a name.
std::string signalCrashValue(int sig);

}  // namespace pdf::worker
