// The server: Beast's request parser over plain blocking sockets, one
// thread per connection, deadlines by poll(2) against the injected clock.
#include "net/http/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/log.h"
#include "base/sized_thread.h"
#include "base/strings.h"
#include "net/http/buffered_response.h"
#include "net/http/conn_stream.h"
#include "net/http/incoming_request.h"
#include "net/http/listener.h"

namespace net {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

constexpr uint32_t kMaxHeaderBytes = (1u << 20) + 4096;
// A handler that leaves more than this much of a body unread gets its
// connection closed instead of drained.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;
// The first read of a connection, and of a body, takes up to this much.
constexpr size_t kReadBufferBytes = 64 * 1024;
// A connection keeps its request body and answer buffers for the next
// request unless they grew past this.
constexpr size_t kKeptBufferBytes = 1 << 20;

constexpr std::string_view kHeaderTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
    "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";

constexpr std::string_view kUnsupportedTransferEncoding =
    "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; "
    "charset=utf-8\r\nConnection: close\r\n\r\nUnsupported transfer encoding";

// As Go: an HTTP/1.1 request may name one transfer coding only, "chunked".
bool unsupportedTransferEncoding(const RequestParser::value_type& msg) {
  if (msg.version() < 11) return false;
  int count = 0;
  std::string_view value;
  for (const auto& f : msg) {
    if (f.name() == http::field::transfer_encoding) {
      ++count;
      value = std::string_view(f.value().data(), f.value().size());
    }
  }
  if (count == 0) return false;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return count > 1 || base::toLowerASCII(value) != "chunked";
}

}  // namespace

struct Server::Impl {
  struct Conn {
    int fd = -1;
    bool busy = false;  // a request is being read or served
    bool done = false;
    base::SizedThread thread;
  };

  std::shared_ptr<const Router> router;
  ServerOptions options;
  const base::Clock* clock;
  int listenFd = -1;
  int wakeFd = -1;
  std::string bound;
  std::jthread acceptThread;

  std::mutex mu;
  std::condition_variable changed;
  std::list<Conn> conns;
  bool shuttingDown = false;
  bool refusing = false;  // at the connection cap since the last accepted one

  Impl(std::shared_ptr<const Router> r, ServerOptions o)
      : router(std::move(r)),
        options(std::move(o)),
        clock(options.clock ? options.clock : &base::systemClock()) {}

  base::Result<void> listen();
  void acceptLoop(std::stop_token stop);
  void serve(Conn& conn);
  void serveGuarded(Conn& conn);
  void handleOne(IncomingRequest& req, BufferedResponse& res);
  void setBusy(Conn& conn, bool busy) {
    std::lock_guard lock(mu);
    conn.busy = busy;
    changed.notify_all();
  }
  void stopAccepting();
  void forceCloseAll();
};

base::Result<void> Server::Impl::listen() {
  auto fd = listenTCP(options.address);
  if (!fd.ok()) return fd.error();
  listenFd = *fd;
  bound = socketAddress(listenFd, false);
  return base::success();
}

void Server::Impl::acceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      base::log::printf("[server] accept poll: %s", base::errnoText(errno));
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == EINTR || err == EAGAIN || err == ECONNABORTED) continue;
      base::log::printf("[server] accept error: %s; retrying", base::errnoText(err));
      // Out of descriptors and the like: back off briefly, as Go does.
      clock->sleepFor(std::chrono::milliseconds(50), stop);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu);
    // Reap the threads of connections that have ended.
    conns.remove_if([](const Conn& c) { return c.done; });
    if (shuttingDown) {
      ::close(fd);
      continue;
    }
    size_t open = 0;
    for (const Conn& c : conns) open += c.done ? 0 : 1;
    if (open >= options.maxConnections) {
      // Over the cap: accepted and closed at once, one line per burst.
      ::close(fd);
      if (!refusing) {
        base::log::printf("[server] %d connections open: closing new connections until one ends",
                          static_cast<int64_t>(open));
        refusing = true;
      }
      continue;
    }
    refusing = false;
    Conn& c = conns.emplace_back();
    c.fd = fd;
    auto thread = base::SizedThread::start(kConnectionStackBytes,
                                           [this, &c](std::stop_token) { serveGuarded(c); });
    if (!thread.ok()) {
      // Out of threads or memory: this connection is closed, the server
      // keeps serving the others.
      base::log::printf("[server] closing a new connection: %s", thread.error().message());
      ::close(fd);
      conns.pop_back();
      continue;
    }
    c.thread = std::move(*thread);
  }
}

void Server::Impl::serveGuarded(Conn& conn) {
  // Nothing thrown while serving may end the process: the connection ends.
  try {
    serve(conn);
  } catch (const std::exception& e) {
    base::log::printf("[server] connection %s closed after a fault: %s",
                      socketAddress(conn.fd, true), e.what());
  } catch (...) {
    base::log::printf("[server] connection %s closed after a fault: unknown exception",
                      socketAddress(conn.fd, true));
  }
  std::lock_guard lock(mu);
  ::close(conn.fd);
  conn.fd = -1;
  conn.busy = false;
  conn.done = true;
  changed.notify_all();
}

void Server::Impl::serve(Conn& conn) {
  int fd;
  {
    std::lock_guard lock(mu);
    fd = conn.fd;
  }
  ConnStream stream(fd, wakeFd, *clock);
  // Kept for the connection's every request.
  beast::flat_buffer buffer;
  buffer.reserve(kReadBufferBytes);
  std::string remote = socketAddress(fd, true);
  // Kept from request to request as well, so that a request costs no
  // allocation for its body, its answer or the answer's head.
  std::string body;
  std::string head;
  BufferedResponse res;
  bool first = true;
  for (;;) {
    // Wait for the next request, with the idle limit (the header limit for
    // the first one); a shutdown ends the wait.
    {
      std::lock_guard lock(mu);
      if (shuttingDown) break;
    }
    if (buffer.size() == 0) {
      base::Duration wait = first ? options.readHeaderTimeout : options.idleTimeout;
      stream.setDeadline(wait.count() > 0 ? clock->monoNanos() + wait.count() : kNoDeadline);
      stream.setIdle(true);
      beast::error_code ec;
      bool ready = stream.waitReadable(ec);
      stream.setIdle(false);
      if (!ready) break;
    }
    setBusy(conn, true);
    first = false;

    RequestParser parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(boost::none);
    stream.setDeadline(options.readHeaderTimeout.count() > 0
                           ? clock->monoNanos() + options.readHeaderTimeout.count()
                           : kNoDeadline);
    beast::error_code ec;
    try {
      http::read_header(stream, buffer, parser, ec);
    } catch (const std::length_error&) {
      // One field over what the parser can hold (64 KiB).
      ec = http::error::header_limit;
    }
    stream.setDeadline(kNoDeadline);
    if (ec) {
      // Go's answers to a request it cannot read; time-outs and closed
      // connections get none.
      std::string_view answer;
      if (ec == http::error::header_limit) {
        answer = kHeaderTooLarge;
      } else if (ec == http::error::bad_transfer_encoding) {
        answer = kUnsupportedTransferEncoding;
      } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message) {
        answer =
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
      }
      if (!answer.empty()) stream.writeAll(answer);
      break;
    }

    if (unsupportedTransferEncoding(parser.get())) {
      stream.writeAll(kUnsupportedTransferEncoding);
      break;
    }

    IncomingRequest req(parser, stream, buffer, remote, &body);
    res.recycle(kKeptBufferBytes);
    bool crashed = false;
    try {
      handleOne(req, res);
    } catch (const std::exception& e) {
      base::log::printf("[server] panic serving %s: %s", remote, e.what());
      crashed = true;
    } catch (...) {
      base::log::printf("[server] panic serving %s: unknown exception", remote);
      crashed = true;
    }
    if (crashed) break;
    if (req.defaultCapPassed()) {
      res.reset();
      httpError(res, "request body too large", 413);
    }
    bool bodyDone = req.drain(kMaxDrainBytes);
    if (req.trailerTooLarge()) {
      stream.writeAll(kHeaderTooLarge);
      break;
    }
    bool keepAlive = bodyDone && parser.keep_alive();
    {
      std::lock_guard lock(mu);
      if (shuttingDown) keepAlive = false;
    }
    res.serializeHead(head, keepAlive, req.http10(), clock->now());
    bool written = stream.writeAll(head, res.wireBody(req.method() == "HEAD"));
    if (body.capacity() > kKeptBufferBytes) std::string().swap(body);
    setBusy(conn, false);
    if (!written || !keepAlive) break;
  }
}

void Server::Impl::handleOne(IncomingRequest& req, BufferedResponse& res) {
  if (options.loopbackGuard && guardRefuses(req.host(), req.origins())) {
    httpError(res, "forbidden", 403);
    return;
  }
  const Handler* h = router ? router->find(req.path()) : nullptr;
  if (h == nullptr) {
    httpError(res, "404 page not found", 404);
    return;
  }
  (*h)(req, res);
}

void Server::Impl::stopAccepting() {
  {
    std::lock_guard lock(mu);
    if (shuttingDown) return;
    shuttingDown = true;
  }
  uint64_t one = 1;
  if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
  if (acceptThread.joinable()) {
    acceptThread.request_stop();
    acceptThread.join();
  }
  if (listenFd >= 0) {
    ::close(listenFd);
    listenFd = -1;
  }
}

void Server::Impl::forceCloseAll() {
  std::lock_guard lock(mu);
  for (auto& c : conns) {
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
}

Server::Server(std::shared_ptr<const Router> router, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(router), std::move(options))) {}

Server::~Server() {
  impl_->stopAccepting();
  impl_->forceCloseAll();
  std::list<Impl::Conn> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.splice(conns.end(), impl_->conns);
  }
  conns.clear();  // joins every connection thread
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

base::Result<void> Server::start() {
  if (impl_->listenFd >= 0 || impl_->acceptThread.joinable()) {
    return base::Error("http: server already started");
  }
  if (impl_->wakeFd < 0) impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wakeFd < 0) return base::errorf("http: eventfd: %s", base::errnoText(errno));
  auto r = impl_->listen();
  if (!r.ok()) return r;
  impl_->acceptThread = std::jthread([this](std::stop_token st) { impl_->acceptLoop(st); });
  return base::success();
}

std::string Server::boundAddress() const { return impl_->bound; }

base::Result<void> Server::shutdown(base::Duration limit) {
  impl_->stopAccepting();
  const base::Clock& clock = *impl_->clock;
  int64_t deadline = clock.monoNanos() + limit.count();
  std::unique_lock lock(impl_->mu);
  for (;;) {
    int running = 0;
    bool open = false;
    for (auto& c : impl_->conns) {
      if (c.done) continue;
      open = true;
      if (c.busy) ++running;
    }
    if (!open) return base::success();
    if (clock.monoNanos() >= deadline) {
      return base::errorf("http: shutdown limit of %v passed with %d request(s) still running",
                          limit, running);
    }
    impl_->changed.wait_for(lock, std::chrono::milliseconds(kPollSliceMs));
  }
}

}  // namespace net
