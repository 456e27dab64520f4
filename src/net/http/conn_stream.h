// One accepted connection as Beast's SyncReadStream over its socket. A
// handler thread reads a body with blocking reads (the socket itself is
// non-blocking: a read or a write that cannot go on waits with poll(2)); the
// reactor reads request heads with waits turned off, so that a read with
// nothing to take ends at once with would_block.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <cstddef>
#include <string_view>

namespace net {

class ConnStream {
 public:
  explicit ConnStream(int fd, bool waits = true) : fd_(fd), waits_(waits) {}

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

  // The peer has closed the connection or it broke (a look, no wait).
  bool peerClosed() const;
  // Sends everything; false when the connection broke.
  bool writeAll(std::string_view data);
  // Sends `head` and then `body`, together in one call when the socket
  // takes them.
  bool writeAll(std::string_view head, std::string_view body);

 private:
  size_t readInto(char* p, size_t n, boost::beast::error_code& ec);
  // Waits until the socket can take more (false when it broke).
  bool waitWritable();

  int fd_;
  bool waits_;
};

}  // namespace net
