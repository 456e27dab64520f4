// The agent's HTTP server: an exact-path route table, keep-alive, a loopback
// guard and graceful shutdown. Connections wait in an Asio reactor while
// they are idle and while a request's head arrives; a handler thread serves
// each request from its complete head to its answer, so every request runs
// at once with the others and an idle connection costs no thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/time.h"
#include "net/http/loopback_guard.h"
#include "net/http/request.h"
#include "net/http/response.h"
#include "net/http/router.h"

namespace net {

// The stack of each handler thread. Walks of request documents are
// iterative, so a request nested as deep as the JSON reader accepts fits in
// a small stack, in the AddressSanitizer build too.
inline constexpr size_t kConnectionStackBytes = 256 * 1024;

struct ServerOptions {
  std::string address = "127.0.0.1:8787";
  // A request's head must be whole within this of the start of its wait
  // (the connection's accept, or the previous answer), so it bounds the
  // idle wait between requests too, as in Go's server with this limit
  // alone. 0: no limit.
  base::Duration readHeaderTimeout = base::Duration(5'000'000'000);
  // Refuses with 403 "forbidden" a request whose Host is neither an IP
  // literal nor "localhost", or whose Origin is not a browser extension's.
  bool loopbackGuard = true;
  // Connections held open at once. 0 is as many as the process's descriptor
  // limit leaves after the reserve for files and pipes and
  // `reservedDescriptors` (the soft limit is raised to the hard limit at
  // start; net/http/connection_room.h counts the reserve). At the limit, the
  // connection that has waited longest for a request is closed to make room
  // for a new one.
  size_t connectionLimit = 0;
  // The descriptors the rest of the process holds at most besides files and
  // pipes (the PDF workers' pool's), kept from the connections.
  size_t reservedDescriptors = 0;
  // A cap of the caller's below that limit (0: none): beyond it a new
  // connection is accepted and closed at once.
  size_t maxConnections = 0;
  // The clock that the header read limit and the shutdown limit read; nullptr is the system clock.
  // Must outlive the server.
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

  // Binds and listens; accepting and waiting run on the reactors' threads.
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
