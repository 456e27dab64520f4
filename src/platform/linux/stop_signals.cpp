#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace platform {

namespace {

// The write end of the pipe the handler writes to; -1 when none.
volatile sig_atomic_t& writeFd() {
  static volatile sig_atomic_t fd = -1;
  return fd;
}

void onSignal(int sig) {
  const int saved = errno;
  const int fd = writeFd();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

struct StopSignals::State {
  base::UniqueFd readEnd;
  base::UniqueFd writeEnd;
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
};

StopSignals::StopSignals() : state_(std::make_unique<State>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  state_->readEnd.reset(fds[0]);
  state_->writeEnd.reset(fds[1]);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  writeFd() = fds[1];
  struct sigaction sa {};
  sa.sa_handler = &onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &state_->oldInt);
  ::sigaction(SIGTERM, &sa, &state_->oldTerm);
}

StopSignals::~StopSignals() {
  if (!state_->readEnd) return;
  ::sigaction(SIGINT, &state_->oldInt, nullptr);
  ::sigaction(SIGTERM, &state_->oldTerm, nullptr);
  writeFd() = -1;
}

int StopSignals::wait() {
  if (!state_->readEnd) {
    // No pipe: fall back to waiting for the signals themselves.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::sigwait(&set, &sig);
    return sig;
  }
  const int fd = state_->readEnd.get();
  unsigned char sig = 0;
  for (;;) {
    // Waits in poll(2) first: a runtime that defers signal handlers while
    // a thread is inside read(2) (ThreadSanitizer's does) runs them there.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    ssize_t n = ::read(fd, &sig, 1);
    if (n == 1) return sig;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace platform
