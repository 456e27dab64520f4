// What a route handler reads of one request: the method, the target, the
// headers and the body under a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace net {

// Request::readBody fails with base::Code::kBodyTooLarge, kBodyReadFailed
// (the connection failed or timed out) or kBodyAlreadyRead (readBody or
// readBodyPrefix was called before).

// Default cap for a route that sets no limit of its own.
inline constexpr uint64_t kDefaultBodyLimit = 64ull << 20;

class Request {
 public:
  virtual ~Request() = default;
  // The method token exactly as sent ("POST", "post", "HEAD").
  virtual const std::string& method() const = 0;
  // The request target as sent, and its path decoded as Go's URL.Path
  // (the path the routes match; empty for CONNECT's authority).
  virtual const std::string& target() const = 0;
  virtual const std::string& path() const = 0;
  // The first header with this name (case-insensitive), or nullopt.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // The declared Content-Length, when the request has one.
  virtual std::optional<uint64_t> contentLength() const = 0;
  // Reads the whole body, at most `limit` bytes: a body that has more fails
  // with kBodyTooLarge (after reading at most limit + 1 bytes; at once when
  // the declared length is already larger). May be called once.
  //
  // A route without a limit of its own reads with the default: when that cap
  // is passed, the server answers 413 "request body too large" in place of
  // whatever the handler wrote.
  virtual base::Result<std::string> readBody(uint64_t limit = kDefaultBodyLimit) = 0;
  // Reads at most the first `limit` bytes of the body; what follows is left
  // unread without an error (a reader cut at a limit). May be called once,
  // and not after readBody. The server's implementation reads no more than
  // `limit` bytes; this default, for test doubles, reads the whole body.
  virtual base::Result<std::string> readBodyPrefix(uint64_t limit) {
    auto all = readBody(UINT64_MAX);
    if (!all.ok()) return all;
    std::string body = std::move(*all);
    if (body.size() > limit) body.resize(static_cast<size_t>(limit));
    return body;
  }
  // As readBody, with the bytes kept by the request: the view is valid
  // until the handler returns. The server reads into a buffer its
  // connection keeps from request to request.
  virtual base::Result<std::string_view> readBodyView(uint64_t limit = kDefaultBodyLimit) {
    auto all = readBody(limit);
    if (!all.ok()) return all.error();
    viewedBody_ = std::move(*all);
    return std::string_view(viewedBody_);
  }
  // True once the client has closed the connection or it broke; a handler
  // that works long may stop then (nobody reads its answer).
  virtual bool clientGone() const { return false; }
  // The peer's address as "ip:port".
  virtual const std::string& remoteAddr() const = 0;

 private:
  std::string viewedBody_;  // what readBodyView read, by default
};

}  // namespace net
