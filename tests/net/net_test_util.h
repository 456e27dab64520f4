// Helpers for the network tests: a raw loopback connection, and the tests'
// clock that the test moves by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <stop_token>
#include <string>
#include <thread>

#include "base/strings.h"
#include "base/time.h"
#include "support/manual_clock.h"

namespace nettest {

using testsupport::ManualClock;

struct RawResponse {
  int status = 0;
  std::string head;                            // status line and headers, as received
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string raw;  // everything as received
};

// A blocking TCP connection to "127.0.0.1:PORT" with a receive time-out, so
// that a broken server fails the test instead of hanging it. Reads and
// writes are taken up again after EINTR, which a socket with a time-out
// can see even without a signal handler (a stop and continue).
class RawConn {
 public:
  explicit RawConn(const std::string& hostPort) {
    size_t colon = hostPort.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &sa.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return connected_; }
  // For a test that moves much data through a sanitizer build.
  void setReceiveTimeout(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Ends our side of the stream (the peer reads end of input).
  void closeWrite() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the peer closes (or the receive time-out).
  std::string readAll() {
    std::string out = std::move(pending_);
    pending_.clear();
    char tmp[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return out;
      out.append(tmp, static_cast<size_t>(n));
    }
  }
  // True when the peer closed (or reset) the connection and nothing more is
  // pending.
  bool closedByPeer() {
    char c;
    ssize_t n;
    do {
      n = ::recv(fd_, &c, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) pending_.push_back(c);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  // Whether bytes (or a close) arrive within `ms`.
  bool readable(int ms) {
    if (!pending_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  enum class Got { Data, Closed, Silent };
  // Appends what one receive takes to `out`, waiting at most `ms` for it:
  // Closed when the peer closed (or reset) the connection, Silent when
  // nothing came.
  Got receive(std::string& out, int ms) {
    if (!pending_.empty()) {
      out += pending_;
      pending_.clear();
      return Got::Data;
    }
    if (!readable(ms)) return Got::Silent;
    char tmp[65536];
    ssize_t n;
    do {
      n = ::recv(fd_, tmp, sizeof tmp, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      out.append(tmp, static_cast<size_t>(n));
      return Got::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::Silent;
    return Got::Closed;
  }
  // Reads one response; `headRequest` when it answers HEAD (no body).
  bool readResponse(RawResponse& out, bool headRequest = false) {
    out = RawResponse{};
    std::string& buf = pending_;
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(buf)) return false;
    }
    out.head = buf.substr(0, end + 4);
    size_t lineEnd = out.head.find("\r\n");
    std::string statusLine = out.head.substr(0, lineEnd);
    out.status = std::stoi(statusLine.substr(9, 3));
    size_t pos = lineEnd + 2;
    while (pos < end) {
      size_t e = out.head.find("\r\n", pos);
      std::string line = out.head.substr(pos, e - pos);
      size_t colon = line.find(':');
      std::string name = base::toLowerASCII(line.substr(0, colon));
      std::string value(base::trimSpace(line.substr(colon + 1)));
      out.headers[name] = value;
      pos = e + 2;
    }
    size_t len = 0;
    if (!headRequest && out.headers.count("content-length")) {
      len = std::stoul(out.headers["content-length"]);
    }
    while (buf.size() < end + 4 + len) {
      if (!fill(buf)) return false;
    }
    out.body = buf.substr(end + 4, len);
    out.raw = buf.substr(0, end + 4 + len);
    buf.erase(0, end + 4 + len);
    return true;
  }

 private:
  bool fill(std::string& buf) {
    char tmp[65536];
    ssize_t n;
    do {
      n = ::recv(fd_, tmp, sizeof tmp, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// "GET <path> HTTP/1.1" with a loopback Host and the extra header lines.
inline std::string request(std::string_view method, std::string_view target,
                           std::string_view extraHeaders = "", std::string_view body = "") {
  std::string r;
  r += method;
  r += ' ';
  r += target;
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += extraHeaders;
  if (!body.empty()) {
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  r += "\r\n";
  r += body;
  return r;
}

}  // namespace nettest
