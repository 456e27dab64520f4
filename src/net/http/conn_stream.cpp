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

bool ConnStream::waitReadable(beast::error_code& ec) {
  for (;;) {
    int64_t now = clock_.monoNanos();
    if (deadline_ != kNoDeadline && now >= deadline_) {
      ec = beast::error::timeout;
      return false;
    }
    int64_t waitMs = kPollSliceMs;
    if (deadline_ != kNoDeadline) {
      waitMs = std::min<int64_t>(waitMs, (deadline_ - now + 999'999) / 1'000'000);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int r = ::poll(fds, idle_ ? 2 : 1, static_cast<int>(waitMs));
    if (r < 0) {
      if (errno == EINTR) continue;
      ec = beast::error_code(errno, boost::system::system_category());
      return false;
    }
    if (idle_ && (fds[1].revents & POLLIN)) {
      ec = boost::asio::error::operation_aborted;
      return false;
    }
    if (fds[0].revents != 0) return true;
  }
}

bool ConnStream::peerClosed() const {
  pollfd p{fd_, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool ConnStream::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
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
    if (!waitReadable(ec)) return 0;
  }
}

}  // namespace net
