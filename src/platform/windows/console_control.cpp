/*
 * Turns console control events into the stop signals they stand for, and reports as process-ending
 * exactly those events that map to the terminate signal.
 */
#include "platform/windows/console_control.h"

#include "platform/windows/win32.h"

namespace platform::win {

int stopSignalOfControl(uint32_t controlType) {
  switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kSignalInterrupt;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kSignalTerminate;
    default:
      return 0;
  }
}

bool controlEndsProcess(uint32_t controlType) {
  return stopSignalOfControl(controlType) == kSignalTerminate;
}

}  // namespace platform::win
