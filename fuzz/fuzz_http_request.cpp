// The HTTP request reader: the input is what a client sends on one
// connection to the agent's server (one request or several pipelined,
// chunked bodies, trailers, whatever the bytes hold). The server runs
// in-process on a loopback port with a few routes that read the body in
// each way a handler can; the run sends the input, closes its sending side
// and reads every answer until the server closes.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"
#include "net/http/server.h"

namespace {

// Writes back the headers a handler may ask for and what it read.
void answer(net::Request& r, net::Response& w, const base::Result<std::string>& body) {
  w.setHeader("Content-Type", "text/plain; charset=utf-8");
  if (auto ct = r.header("Content-Type")) w.setHeader("X-Seen-Content-Type", *ct);
  if (!body.ok()) {
    w.setStatus(400);
    w.write(body.error().message());
    return;
  }
  w.write(r.method());
  w.write(" ");
  w.write(r.path());
  w.write("\n");
  w.write(*body);
}

std::shared_ptr<const net::Router> makeRouter() {
  auto router = std::make_shared<net::Router>();
  router->handle("/", [](net::Request& r, net::Response& w) { answer(r, w, r.readBody()); });
  router->handle("/small", [](net::Request& r, net::Response& w) { answer(r, w, r.readBody(64)); });
  router->handle("/prefix",
                 [](net::Request& r, net::Response& w) { answer(r, w, r.readBodyPrefix(16)); });
  // Leaves the body unread: the server drains or closes.
  router->handle("/ignore", [](net::Request& r, net::Response& w) {
    answer(r, w, base::Result<std::string>(std::string(r.target())));
  });
  // Reads twice: the second read is refused.
  router->handle("/twice", [](net::Request& r, net::Response& w) {
    (void)r.readBody(1024);
    answer(r, w, r.readBody(1024));
  });
  return router;
}

struct Fixture {
  std::unique_ptr<net::Server> server;
  sockaddr_in addr{};
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    net::ServerOptions opt;
    opt.address = "127.0.0.1:0";
    fx->server = std::make_unique<net::Server>(makeRouter(), opt);
    if (!fx->server->start().ok()) std::abort();
    std::string bound = fx->server->boundAddress();
    int port = std::atoi(bound.substr(bound.rfind(':') + 1).c_str());
    fx->addr.sin_family = AF_INET;
    fx->addr.sin_port = htons(static_cast<uint16_t>(port));
    fx->addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fx;
  }();
  return *f;
}

// Connects `fd`, made non-blocking first, to the fixture's server. A signal
// (libFuzzer's -timeout alarm) can land in any wait here: the connection
// goes on, so the wait is simply taken up again. Returns 0 or the errno of
// the failed connection.
int connectTo(int fd, const sockaddr_in& addr) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// Sends `input` and reads until the server closes, both at once so that
// neither side waits on a full buffer.
void exchange(std::string_view input) {
  Fixture& fx = fixture();
  int fd = -1;
  // Thousands of runs a second leave the loopback ports in TIME_WAIT; when
  // none is free, wait for one (this is the machine, not a finding).
  for (int tries = 0;; tries++) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    const int err = connectTo(fd, fx.addr);
    if (err == 0) break;
    ::close(fd);
    if (err != EADDRNOTAVAIL || tries == 20000) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(err));
      std::abort();
    }
    ::usleep(1000);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  size_t sent = 0;
  bool sending = true;
  char buf[64 * 1024];
  for (;;) {
    if (sending && sent == input.size()) {
      ::shutdown(fd, SHUT_WR);
      sending = false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    // The server answers every input within its header limit (5 s); a
    // longer wait is a finding (libFuzzer's -timeout).
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    if (sending && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        sending = false;  // the server closed first: its answer is still read
      }
    }
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // reset: closed
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The server's lines about closed connections would drown the run's own.
  base::log::setSinks({});
  fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
