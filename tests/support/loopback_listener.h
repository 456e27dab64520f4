// A hand-made peer on 127.0.0.1: a listener at a port of the system's
// choosing whose connections `serve` takes one after another on a thread of
// its own; each is closed once `serve` returns. The listener is shut down
// and its thread joined at the end of scope (a `serve` still running must
// return by then).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class LoopbackListener {
 public:
  // `serve(conn, peerPort)`.
  using Serve = std::function<void(int conn, int peerPort)>;

  explicit LoopbackListener(Serve serve, int backlog = 16) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void acceptLoop() {
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (c < 0) return;  // shut down
      serve_(c, ntohs(peer.sin_port));
      ::close(c);
    }
  }

  Serve serve_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Reads a request's head from `conn`, up to and with its blank line; none
// when the connection ends first.
inline std::optional<std::string> readRequestHead(int conn) {
  std::string in;
  char buf[4096];
  size_t end;
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    in.append(buf, static_cast<size_t>(n));
  }
  in.resize(end + 4);
  return in;
}

// A `Peer` (made with no arguments, with a base() that ends in its port)
// whose port holds none of `digits`. The mail search classes an error by the
// digits anywhere in its text, and a transport error quotes the peer's
// address: a test that expects one class must not meet another by its port.
template <class Peer>
std::unique_ptr<Peer> peerWithPortWithout(std::initializer_list<std::string_view> digits) {
  std::vector<std::unique_ptr<Peer>> passed;  // held, so that the next port differs
  for (;;) {
    auto peer = std::make_unique<Peer>();
    const std::string b = peer->base();
    const std::string port = b.substr(b.rfind(':') + 1);
    bool clear = true;
    for (std::string_view d : digits) clear = clear && port.find(d) == std::string::npos;
    if (clear) return peer;
    passed.push_back(std::move(peer));
  }
}

}  // namespace testsupport
