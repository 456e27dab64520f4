// The process's stop requests from outside: the interrupt and terminate
// signals here (a console's Ctrl+C and close on Windows).
#pragma once

#include <memory>

namespace platform {

// Catches the stop requests while it lives, in place of their usual
// handling (ending the process), and puts that back when it goes. One at a
// time in a process.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for a stop request, also one that came before the call; returns
  // its signal number (0 when waiting failed).
  int wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
