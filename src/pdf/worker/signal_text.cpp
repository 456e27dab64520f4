/*
 * Turns the number of the signal that ended a worker into the text its crash line shows. It
 * searches a fixed table of named signals in order and gives the bare number for any other signal.
 */
#include "pdf/worker/signal_text.h"

#include <csignal>

#include "base/format.h"

namespace pdf::worker {

std::string signalCrashValue(int sig) {
  struct Row {
    int sig;
    const char* text;
  };
  // Each text already starts with the signal's name, so a match reads "signal " plus that row.
  // SIGSTKFLT must be defined wherever this table compiles.
  static constexpr Row rows[] = {
      {SIGHUP, "SIGHUP: terminal line hangup"},
      {SIGINT, "SIGINT: interrupt"},
      {SIGQUIT, "SIGQUIT: quit"},
      {SIGILL, "SIGILL: illegal instruction"},
      {SIGTRAP, "SIGTRAP: trace trap"},
      {SIGABRT, "SIGABRT: abort"},
      {SIGBUS, "SIGBUS: bus error"},
      {SIGFPE, "SIGFPE: floating-point exception"},
      {SIGKILL, "SIGKILL: kill"},
      {SIGUSR1, "SIGUSR1: user-defined signal 1"},
      {SIGSEGV, "SIGSEGV: segmentation violation"},
      {SIGUSR2, "SIGUSR2: user-defined signal 2"},
      {SIGPIPE, "SIGPIPE: write to broken pipe"},
      {SIGALRM, "SIGALRM: alarm clock"},
      {SIGTERM, "SIGTERM: termination"},
      {SIGSTKFLT, "SIGSTKFLT: stack fault"},
      {SIGXCPU, "SIGXCPU: cpu limit exceeded"},
      {SIGXFSZ, "SIGXFSZ: file size limit exceeded"},
      {SIGVTALRM, "SIGVTALRM: virtual alarm clock"},
      {SIGPROF, "SIGPROF: profiling alarm clock"},
      {SIGSYS, "SIGSYS: bad system call"},
  };
  for (const Row& r : rows) {
    if (r.sig == sig) return std::string("signal ") + r.text;
  }
  // Any signal missing from the table lands here, so 42 reads "signal 42".
  return base::format("signal %d", sig);
}

}  // namespace pdf::worker
