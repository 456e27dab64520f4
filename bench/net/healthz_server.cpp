// Serves "/healthz" ("ok") on the given address until SIGINT or SIGTERM;
// prints the bound address on its first line. For run_wrk.sh.
#include <csignal>
#include <cstdio>
#include <memory>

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
