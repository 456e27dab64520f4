#include "net/http/conn_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>

namespace net {

namespace beast = boost::beast;

namespace {

// Waits for `events` on `fd` without a limit; false on a poll error.
bool waitFor(int fd, short events) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool ConnStream::peerClosed() const {
  pollfd p{fd_, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool ConnStream::waitWritable() { return waitFor(fd_, POLLOUT); }

bool ConnStream::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ConnStream::writeAll(std::string_view head, std::string_view body) {
  while (!head.empty() && !body.empty()) {
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) continue;
      return false;
    }
    size_t sent = static_cast<size_t>(n);
    const size_t fromHead = std::min(sent, head.size());
    head.remove_prefix(fromHead);
    body.remove_prefix(sent - fromHead);
  }
  return writeAll(head) && writeAll(body);
}

size_t ConnStream::readInto(char* p, size_t n, beast::error_code& ec) {
  for (;;) {
    ssize_t r = ::recv(fd_, p, n, MSG_DONTWAIT);
    if (r > 0) {
      ec = {};
      return static_cast<size_t>(r);
    }
    if (r == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = beast::error_code(errno, boost::system::system_category());
      return 0;
    }
    if (!waits_) {
      ec = boost::asio::error::would_block;
      return 0;
    }
    if (!waitFor(fd_, POLLIN)) {
      ec = beast::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
}

}  // namespace net
