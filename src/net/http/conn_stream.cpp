/*
 * Implements the connection's reads and writes over a non-blocking socket. Interrupted calls are
 * retried, and a write that would block always waits with poll. A read that would block waits only
 * when waits_ is set; otherwise it ends at once with would_block. End of stream reads as eof, and
 * other failures as system error codes.
 */
#include "net/http/conn_stream.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>

#include "net/http/sockets.h"

namespace net {

namespace beast = boost::beast;

namespace {

// Waits for `events` on `fd` without a limit; false on a poll error.
bool waitFor(int fd, short events) {
  for (;;) {
    short revents = 0;
    // With no time-out, poll returns only on an event or an error, and an interrupted poll is
    // retried.
    int r = sockets::pollOne(fd, events, -1, revents);
    if (r > 0) return true;
    if (r < 0 && !sockets::interrupted(sockets::lastError())) return false;
  }
}

}  // namespace

bool ConnStream::peerClosed() const {
  short revents = 0;
  // A zero time-out only looks: nothing ready, or a poll error, counts as still open.
  if (sockets::pollOne(fd_, sockets::askPeerEnd(), 0, revents) <= 0) return false;
  return (revents & (sockets::sawPeerEnd() | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool ConnStream::waitWritable() { return waitFor(fd_, sockets::kWritable); }

bool ConnStream::writeAll(std::string_view data) {
  while (!data.empty()) {
    long n = sockets::sendSome(fd_, data);
    if (n < 0) {
      const int err = sockets::lastError();
      if (sockets::interrupted(err)) continue;
      if (sockets::wouldBlock(err) && waitWritable()) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ConnStream::writeAll(std::string_view head, std::string_view body) {
  while (!head.empty() && !body.empty()) {
    long n = sockets::sendTwo(fd_, head, body);
    if (n < 0) {
      const int err = sockets::lastError();
      if (sockets::interrupted(err)) continue;
      if (sockets::wouldBlock(err) && waitWritable()) continue;
      return false;
    }
    size_t sent = static_cast<size_t>(n);
    // E.g. a head of 100 bytes and a body of 500 with 150 sent: all of head goes, and 50 bytes
    // leave body.
    const size_t fromHead = std::min(sent, head.size());
    head.remove_prefix(fromHead);
    body.remove_prefix(sent - fromHead);
  }
  // Once either part is empty, the rest goes out by single writes.
  return writeAll(head) && writeAll(body);
}

size_t ConnStream::readInto(char* p, size_t n, beast::error_code& ec) {
  for (;;) {
    long r = sockets::receiveNow(fd_, p, n, /*peek=*/false);
    if (r > 0) {
      ec = {};
      return static_cast<size_t>(r);
    }
    if (r == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    const int err = sockets::lastError();
    if (sockets::interrupted(err)) continue;
    if (!sockets::wouldBlock(err)) {
      ec = beast::error_code(err, boost::system::system_category());
      return 0;
    }
    if (!waits_) {
      ec = boost::asio::error::would_block;
      return 0;
    }
    if (!waitFor(fd_, sockets::kReadable)) {
      ec = beast::error_code(sockets::lastError(), boost::system::system_category());
      return 0;
    }
  }
}

}  // namespace net
