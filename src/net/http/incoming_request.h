// The server's Request: one request read by Beast's parser from a
// connection, its body read on demand under the caller's limit.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http/chunked_body.h"
#include "net/http/conn_stream.h"
#include "net/http/request.h"

namespace net {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

class IncomingRequest : public Request {
 public:
  // `parser` has read the header. `bodyBuffer`, when given, is where
  // readBodyView reads to (the connection keeps it for its next request).
  IncomingRequest(RequestParser& parser, ConnStream& stream, boost::beast::flat_buffer& buffer,
                  std::string remote, std::string* bodyBuffer = nullptr);

  const std::string& method() const override { return method_; }
  const std::string& target() const override { return target_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view name) const override;
  std::optional<uint64_t> contentLength() const override { return contentLength_; }
  const std::string& remoteAddr() const override { return remote_; }
  bool clientGone() const override { return stream_.peerClosed(); }

  base::Result<std::string> readBody(uint64_t limit) override;
  base::Result<std::string_view> readBodyView(uint64_t limit) override;
  base::Result<std::string> readBodyPrefix(uint64_t limit) override;

  // Reads and drops at most `max` more bytes; true when the body ended.
  bool drain(uint64_t max);

  // The request's one host (nullopt when it names none or more than one),
  // and every Origin line, in arrival order.
  std::optional<std::string_view> host() const;
  std::vector<std::string_view> origins() const;

  bool defaultCapPassed() const { return defaultCapPassed_; }
  // The body's trailer had a field or a total over the header limit.
  bool trailerTooLarge() const { return chunked_ && chunked_->trailerTooLarge(); }
  bool failed() const { return failed_; }
  bool http10() const { return http10_; }

 private:
  // Reads the whole body into `out` under readBody's rules.
  base::Result<void> readWhole(uint64_t limit, std::string& out);
  // Appends body bytes to `out` until the body ends or `out` holds limit + 1
  // bytes (then `more` is set and the extra byte is kept).
  base::Result<void> readUpTo(uint64_t limit, std::string& out, bool& more);
  std::string bodyErrorText(const boost::beast::error_code& ec) const;
  bool bodyEnded() const { return chunked_ ? chunked_->done() : parser_.is_done(); }

  RequestParser& parser_;
  ConnStream& stream_;
  boost::beast::flat_buffer& buffer_;
  std::string remote_;
  std::string* bodyBuffer_;
  std::string method_, target_, path_;
  std::string absoluteHost_;  // the authority of an absolute-form target
  std::optional<uint64_t> contentLength_;
  bool http10_ = false;
  bool expectContinue_ = false;
  bool continueSent_ = false;
  bool bodyTaken_ = false;
  bool defaultCapPassed_ = false;
  bool failed_ = false;
  // A chunked body is read by Go's rules, not the parser's.
  std::optional<ChunkedBody> chunked_;
  uint64_t bodyRead_ = 0;
};

}  // namespace net
