// One accepted connection as Beast's SyncReadStream: blocking reads and
// writes on a socket, with a deadline read from the injected clock and a
// wake descriptor that ends an idle wait at shutdown.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time.h"

namespace net {

inline constexpr int64_t kNoDeadline = INT64_MAX;
// The longest single wait, so that a clock that jumps is noticed.
inline constexpr int64_t kPollSliceMs = 50;

class ConnStream {
 public:
  ConnStream(int fd, int wakeFd, const base::Clock& clock)
      : fd_(fd), wakeFd_(wakeFd), clock_(clock) {}

  // A monotonic time (the clock's monoNanos) or kNoDeadline.
  void setDeadline(int64_t monoNanos) { deadline_ = monoNanos; }
  // While idle, a shutdown (the wake descriptor) ends the wait.
  void setIdle(bool idle) { idle_ = idle; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::beast::error_code& ec) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      boost::asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      return readInto(static_cast<char*>(b.data()), b.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    boost::beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::beast::system_error(ec);
    return n;
  }

  // Waits until the socket is readable; false (with ec) on time-out,
  // shutdown or error.
  bool waitReadable(boost::beast::error_code& ec);
  // The peer has closed the connection or it broke (a look, no wait).
  bool peerClosed() const;
  // Sends everything; false when the connection broke.
  bool writeAll(std::string_view data);
  // Sends `head` and then `body`, together in one call when the socket
  // takes them.
  bool writeAll(std::string_view head, std::string_view body);

 private:
  size_t readInto(char* p, size_t n, boost::beast::error_code& ec);

  int fd_;
  int wakeFd_;
  const base::Clock& clock_;
  int64_t deadline_ = kNoDeadline;
  bool idle_ = false;
};

}  // namespace net
