// The server's Request: one request whose head has been read from a
// connection, its body read on demand under the caller's limit.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http/chunked_body.h"
#include "net/http/conn_stream.h"
#include "net/http/request.h"
#include "net/http/request_framing.h"
#include "net/http/request_head.h"

namespace net {

class IncomingRequest : public Request {
 public:
  // `head` has been read and framed as `framing` (neither refused), and
  // `buffer` holds what came after it. `bodyBuffer`, when given, is where
  // readBodyView reads to (the connection keeps it for its next request).
  IncomingRequest(const RequestHead& head, const RequestFraming& framing, ConnStream& stream,
                  boost::beast::flat_buffer& buffer, std::string remote,
                  std::string* bodyBuffer = nullptr);

  const std::string& method() const override { return method_; }
  const std::string& target() const override { return target_; }
  const std::string& path() const override { return head_.path(); }
  std::optional<std::string> header(std::string_view name) const override;
  std::optional<uint64_t> contentLength() const override { return framing_.contentLength; }
  const std::string& remoteAddr() const override { return remote_; }
  bool clientGone() const override { return stream_.peerClosed(); }

  base::Result<std::string> readBody(uint64_t limit) override;
  base::Result<std::string_view> readBodyView(uint64_t limit) override;
  base::Result<std::string> readBodyPrefix(uint64_t limit) override;

  // Reads and drops at most `max` more bytes; true when the body ended. A
  // body the client holds back for an answer (it expects one) is not
  // waited for.
  bool drain(uint64_t max);

  // The request's one host (nullopt when it names none or more than one),
  // and every Origin line, in arrival order.
  std::optional<std::string_view> host() const;
  std::vector<std::string_view> origins() const;

  bool defaultCapPassed() const { return defaultCapPassed_; }
  // The body's trailer had a field or a total over the header limit.
  bool trailerTooLarge() const { return chunked_ && chunked_->trailerTooLarge(); }
  bool failed() const { return failed_; }

 private:
  // Reads the whole body into `out` under readBody's rules.
  base::Result<void> readWhole(uint64_t limit, std::string& out);
  // Appends body bytes to `out` until the body ends or `out` holds limit + 1
  // bytes (then `more` is set and the extra byte is kept).
  base::Result<void> readUpTo(uint64_t limit, std::string& out, bool& more);
  // Reads up to `n` bytes of a body of declared length into `p`.
  base::Result<size_t> readDeclared(char* p, size_t n);
  bool bodyEnded() const;

  const RequestHead& head_;
  const RequestFraming& framing_;
  ConnStream& stream_;
  boost::beast::flat_buffer& buffer_;
  std::string remote_;
  std::string* bodyBuffer_;
  std::string method_, target_;
  bool continueSent_ = false;
  bool bodyTaken_ = false;
  bool defaultCapPassed_ = false;
  bool failed_ = false;
  // A chunked body is read by Go's rules.
  std::optional<ChunkedBody> chunked_;
  uint64_t bodyRead_ = 0;
};

}  // namespace net
