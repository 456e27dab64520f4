#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/windows/console_control.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

TEST(WindowsStopSignals, ControlEventsAsSignals) {
  const struct {
    DWORD type;
    int signal;
    bool endsProcess;
  } rows[] = {
      {CTRL_C_EVENT, 2, false},        {CTRL_BREAK_EVENT, 2, false},
      {CTRL_CLOSE_EVENT, 15, true},    {CTRL_LOGOFF_EVENT, 15, true},
      {CTRL_SHUTDOWN_EVENT, 15, true}, {3, 0, false},  // no such event
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(win::stopSignalOfControl(row.type), row.signal);
    EXPECT_EQ(win::controlEndsProcess(row.type), row.endsProcess);
  }
}

// The child's side: a console's Ctrl+C that came before the wait is taken
// by it. Its exit code is the signal the wait gave.
TEST(WindowsStopSignals, DISABLED_ChildCatchesCtrlC) {
  // A parent that started it in a process group of its own passed on Ctrl+C
  // as ignored; the handler takes it here.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  StopSignals signals;
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::exit(100);
  std::exit(signals.wait());
}

TEST(WindowsStopSignals, ConsoleCtrlCIsCaught) {
  EXPECT_EQ(wintest::runChildTest("WindowsStopSignals.DISABLED_ChildCatchesCtrlC"), 2);
}

}  // namespace
}  // namespace platform
