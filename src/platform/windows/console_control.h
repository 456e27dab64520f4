// The console's control events as the stop signals they stand for.
#pragma once

#include <cstdint>

namespace platform::win {

inline constexpr int kSignalInterrupt = 2;   // SIGINT
inline constexpr int kSignalTerminate = 15;  // SIGTERM

// Ctrl+C and Ctrl+Break are the interrupt; closing the console, logging off
// and shutting down the terminate signal; 0 for any other event.
int stopSignalOfControl(uint32_t controlType);

// Whether the system ends the process as soon as the handler of the event
// returns (closing, logging off, shutting down).
bool controlEndsProcess(uint32_t controlType);

}  // namespace platform::win
