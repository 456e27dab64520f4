// The agent's HTTP server: an exact-path route table over Boost.Beast, one
// thread per connection, keep-alive, a loopback guard and graceful shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace net {

// Error codes of Request::readBody.
enum BodyError : int {
  kBodyTooLarge = 1001,  // more bytes than the limit
  kBodyReadFailed = 1002,  // the connection failed or timed out
  kBodyAlreadyRead = 1003,  // readBody or readBodyPrefix was called before
};

// Default cap for a route that sets no limit of its own.
inline constexpr uint64_t kDefaultBodyLimit = 64ull << 20;

class Request {
 public:
  virtual ~Request() = default;
  // The method token exactly as sent ("POST", "post", "HEAD").
  virtual const std::string& method() const = 0;
  // The request target as sent, and its path (not decoded).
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
  // The peer's address as "ip:port".
  virtual const std::string& remoteAddr() const = 0;
};

class Response {
 public:
  virtual ~Response() = default;
  // Sets (replaces) a header before the body is written.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  virtual void addHeader(std::string_view name, std::string_view value) = 0;
  virtual void setStatus(int status) = 0;  // default 200
  virtual void write(std::string_view bytes) = 0;  // appends to the body
};

using Handler = std::function<void(Request&, Response&)>;

// Go's http.Error: the status, "text/plain; charset=utf-8", "nosniff", and
// the message with a line end.
void httpError(Response& w, std::string_view message, int status);
// A JSON answer: "application/json", the encoded value and a line end.
void writeJSON(Response& w, std::string_view encoded, int status = 200);
void writeJSON(Response& w, const base::json::Value& v, int status = 200);

// The loopback guard's tests: a Host that is an IP literal or "localhost"
// (any letter case), with or without a port; an Origin of a browser
// extension (chrome-extension://, extension://, moz-extension://,
// safari-web-extension://).
bool hostHeaderAllowed(std::string_view host);
bool originAllowed(std::string_view origin);

class Router {
 public:
  // Exact path; a later registration of the same path replaces the earlier.
  void handle(std::string path, Handler h);
  // The handler for `path`, or nullptr (the server answers 404).
  const Handler* find(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
};

struct ServerOptions {
  std::string address = "127.0.0.1:8787";
  base::Duration readHeaderTimeout = base::Duration(5'000'000'000);
  base::Duration idleTimeout = base::Duration(120'000'000'000);
  // Refuses with 403 "forbidden" a request whose Host is neither an IP
  // literal nor "localhost", or whose Origin is not a browser extension's.
  bool loopbackGuard = true;
  // The clock that the header read limit, the idle limit and the shutdown
  // limit read; nullptr is the system clock. Must outlive the server.
  const base::Clock* clock = nullptr;
};

class Server {
 public:
  Server(std::shared_ptr<const Router> router, ServerOptions options);
  // Stops accepting, closes every connection and waits for the handlers
  // still running to return.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; the accept loop runs on its own thread.
  base::Result<void> start();
  // The bound address ("127.0.0.1:PORT"), after start.
  std::string boundAddress() const;
  // Stops accepting, closes idle connections and waits for running requests
  // for at most `limit`; an error when the limit passed first.
  base::Result<void> shutdown(base::Duration limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
