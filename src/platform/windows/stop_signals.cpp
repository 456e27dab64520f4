// Stop signals on Windows: the console's control handler. The system runs
// the handler on a thread of its own, so it may lock and wait.
#include "platform/stop_signals.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/windows/console_control.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// What the handler and the waiting thread share; one for the process, as
// there is one StopSignals at a time.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool catching = false;
  std::deque<int> signals;
};

Pending& pending() {
  static Pending* p = new Pending;  // never destroyed: a handler may run at exit
  return *p;
}

BOOL WINAPI onControl(DWORD type) {
  const int sig = win::stopSignalOfControl(type);
  if (sig == 0) return FALSE;
  Pending& p = pending();
  {
    std::lock_guard lock(p.mu);
    if (!p.catching) return FALSE;
    p.signals.push_back(sig);
  }
  p.cv.notify_all();
  if (win::controlEndsProcess(type)) {
    // The system ends the process once this returns; holding the handler
    // gives the agent the time the system allows for its shutdown, and the
    // process's exit ends the wait.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

struct StopSignals::State {};

StopSignals::StopSignals() : state_(std::make_unique<State>()) {
  Pending& p = pending();
  {
    std::lock_guard lock(p.mu);
    p.catching = true;
    p.signals.clear();
  }
  ::SetConsoleCtrlHandler(&onControl, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(&onControl, FALSE);
  Pending& p = pending();
  std::lock_guard lock(p.mu);
  p.catching = false;
  p.signals.clear();
}

int StopSignals::wait() {
  Pending& p = pending();
  std::unique_lock lock(p.mu);
  p.cv.wait(lock, [&] { return !p.signals.empty(); });
  const int sig = p.signals.front();
  p.signals.pop_front();
  return sig;
}

}  // namespace platform
