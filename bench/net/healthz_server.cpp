// Serves "/healthz" ("ok") on the given address until SIGINT or SIGTERM;
// prints the bound address on its first line. For run_wrk.sh. "/hold"
// answers "held" after HOLD_MS milliseconds (default 3,000), a long
// request for run_hold_latency.sh.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/log.h"
#include "net/http/server.h"

int main(int argc, char** argv) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  auto router = std::make_shared<net::Router>();
  router->handle("/healthz", [](net::Request&, net::Response& w) { w.write("ok"); });
  const char* holdMs = std::getenv("HOLD_MS");
  const auto hold = std::chrono::milliseconds(holdMs ? std::atoi(holdMs) : 3000);
  router->handle("/hold", [hold](net::Request&, net::Response& w) {
    std::this_thread::sleep_for(hold);
    w.write("held");
  });
  net::ServerOptions opts;
  opts.address = argc > 1 ? argv[1] : "127.0.0.1:0";
  net::Server server(router, opts);
  auto r = server.start();
  if (!r.ok()) {
    base::log::printf("[server] %v", r.error());
    return 1;
  }
  std::fputs((server.boundAddress() + "\n").c_str(), stdout);
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  auto s = server.shutdown(std::chrono::seconds(15));
  if (!s.ok()) base::log::printf("[shutdown] server shutdown error: %v", s.error());
  return 0;
}
