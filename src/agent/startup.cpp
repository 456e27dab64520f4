#include "agent/startup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "agent/components.h"
#include "agent/logging.h"
#include "agent/paths.h"
#include "agent/score_route.h"
#include "base/format.h"
#include "base/log.h"
#include "pdf/worker/limits.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "records/policy_holder.h"

namespace agent {

namespace {

// Captures SIGINT and SIGTERM while it lives; wait() returns the first one
// that arrives (also one that arrived before the call).
class SignalCatcher {
 public:
  SignalCatcher() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    writeFd() = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = &SignalCatcher::onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~SignalCatcher() {
    if (fds_[0] < 0) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    writeFd() = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

  int wait() {
    if (fds_[0] < 0) {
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
    unsigned char sig = 0;
    for (;;) {
      // Waits in poll(2) first: a runtime that defers signal handlers while
      // a thread is inside read(2) (ThreadSanitizer's does) runs them there.
      pollfd p{fds_[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return 0;
      }
      ssize_t n = ::read(fds_[0], &sig, 1);
      if (n == 1) return sig;
      if (n < 0 && errno == EINTR) continue;
      return 0;
    }
  }

 private:
  static volatile sig_atomic_t& writeFd() {
    static volatile sig_atomic_t fd = -1;
    return fd;
  }
  static void onSignal(int sig) {
    const int saved = errno;
    const int fd = writeFd();
    if (fd >= 0) {
      unsigned char b = static_cast<unsigned char>(sig);
      [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
  }

  int fds_[2] = {-1, -1};
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace

base::Result<startedAgent> startAgent(const agentConfig& cfg) {
  auto released = components::loadClassifier(cfg.modelPath);
  if (!released) return base::errorf("load model %s: %w", cfg.modelPath, released.error());
  std::function<void()> releaseClassifier = std::move(*released);
  std::function<void()> cleanup = releaseClassifier;

  // What every component takes from outside: the clock and this machine's
  // facilities. It lives as long as the process.
  const platform::Env& env = platform::systemEnv();
  agentTimings timings = timingsFromEnvironment();
  timings.enterprise.listenAddress = cfg.addr;

  records::policyHolder& policy = records::pol();
  policy.setPath(cfg.policyPath);
  if (auto r = policy.load(); !r) {
    cleanup();
    return base::errorf("load policy %s: %w", cfg.policyPath, r.error());
  }
  policy.startWatching();

  // The enterprise side is built first: the monitor's events take its SIEM
  // road. It starts with its routes below.
  std::shared_ptr<enterprise::Enterprise> enterpriseSide =
      components::makeEnterprise(env, timings.enterprise);

  if (auto stopMonitor = components::startInfoStealerMonitor(env, enterpriseSide->queue());
      !stopMonitor) {
    base::log::printf("WARNING: info-stealer monitor not started: %v", stopMonitor.error());
  } else {
    cleanup = [stop = std::move(*stopMonitor), releaseClassifier] {
      stop();
      releaseClassifier();
    };
  }

  auto mux = std::make_shared<net::Router>();
  mux->handle("/healthz", healthHandler);
  if (auto r = components::RegisterEnterpriseEndpoints(*mux, *enterpriseSide); !r) {
    base::log::printf("WARNING: enterprise endpoints not available: %v", r.error());
  }
  if (auto r = components::initPDFRefdata(cfg.dataDir); !r) {
    base::log::printf(
        "WARNING: PDF refdata init failed: %v (PDF scoring will run with empty blocklists)",
        r.error());
  }
  components::startScoring(env);
  mux->handle("/score", scoreHandler);
  // PDF documents are scored in worker processes beside the agent.
  std::string workerDir = ".";
  if (auto dir = exeDir()) workerDir = *dir;
  components::startPDFWorkers(platform::joinPath(workerDir, pdf::worker::kWorkerExecutable), env);
  mux->handle("/score-pdf", components::scorePDFHandler());

  net::ServerOptions options;
  options.address = cfg.addr;
  options.readHeaderTimeout = base::Duration(5'000'000'000);
  options.clock = env.clock;
  auto server = std::make_unique<net::Server>(mux, options);
  base::log::printf("Pelagrin agent listening at %s (model=%s, policy=%s)", cfg.addr, cfg.modelPath,
                    cfg.policyPath);
  if (auto r = server->start(); !r) base::log::printf("[server] listen error: %v", r.error());
  return startedAgent{std::move(server), std::move(cleanup), timings.shutdownLimit,
                      std::move(enterpriseSide)};
}

void stopAgent(startedAgent& started, std::string_view shutdownErrorFormat) {
  // The background work stops at once; running requests keep the limit.
  components::beginBackgroundStop(started.enterprise.get());
  if (auto r = started.server->shutdown(started.shutdownLimit); !r) {
    base::log::printf(shutdownErrorFormat, r.error());
  }
  // Then the stop reaches what still runs: documents under way end with
  // their workers, requests with their outgoing requests and token waits,
  // so the process ends within the stop limit and nothing of theirs is
  // logged after the last line.
  components::stopBackgroundWork(started.enterprise.get());
}

int runInteractive(const agentConfig& cfg) {
  // Stop signals are caught from here on, so that one that comes while the
  // agent starts is taken once the start is done, not by ending the process
  // halfway through it.
  std::optional<SignalCatcher> signals(std::in_place);
  auto started = startAgent(cfg);
  if (!started) {
    base::log::printf("[startup] %v", started.error());
    return 1;
  }
  signals->wait();
  base::log::print("[shutdown] signal received, shutting down");
  stopAgent(*started, "[shutdown] server shutdown error: %v");
  base::log::print("[shutdown] complete");
  closeLogging();
  signals.reset();
  started->cleanup();
  return 0;
}

}  // namespace agent
