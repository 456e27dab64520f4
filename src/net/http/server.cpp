// The server. Asio io_contexts (reactors, one a core, each with its own
// threads and lock) hold every connection that is waiting: for its first
// request, between keep-alive requests, or for the rest of a request's head,
// which is read as its bytes come (request_head.h). The listener has a reactor
// and a thread of its own, so that a new connection is taken at once even
// while every reactor's threads serve; it gives each one to the next
// reactor in turn, where it stays. The thread that completes a head (or
// finds it unreadable) goes on to serve that request as a handler thread: it reads the body with
// blocking reads, runs the route, writes the answer and gives the
// connection back to its reactor. Meanwhile the watch sees to it that a
// request waiting on the same reactor gets a thread within two of its
// periods (IoThreads), so long requests never hold others back. What all
// reactors share (the open count, the stop) is atomic; the listener's lock
// is taken only to accept, and to find the longest waiting connection when
// the limit is reached. Deadlines read the injected clock.
#include "net/http/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/sized_thread.h"
#include "base/strings.h"
#include "base/thread_annotations.h"
#include "net/http/accept_wait.h"
#include "net/http/buffered_response.h"
#include "net/http/conn_stream.h"
#include "net/http/connection_room.h"
#include "net/http/cores.h"
#include "net/http/incoming_request.h"
#include "net/http/io_threads.h"
#include "net/http/listener.h"
#include "net/http/open_files.h"
#include "net/http/request_framing.h"
#include "net/http/request_head.h"
#include "net/http/sockets.h"

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr int64_t kNoDeadline = INT64_MAX;
// The longest single wait on the injected clock, so that a clock that jumps
// is noticed.
constexpr int64_t kPollSliceMs = 50;
// A handler that leaves more than this much of a body unread gets its
// connection closed instead of drained.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;
// A head is read into this much at first (it grows for a longer one, and
// when a chunked body is read).
constexpr size_t kHeadBufferBytes = 4 * 1024;
// Request body, answer and read buffers are kept for the next request
// unless they grew past this.
constexpr size_t kKeptBufferBytes = 1 << 20;
// Read buffers kept for connections that start a request; a waiting
// connection holds none.
constexpr size_t kSpareReadBuffers = 64;
// What the reactor receives of a request at once when its bytes come: most
// heads whole.
constexpr size_t kHeadReceiveBytes = 512;
// A thread parked for this long with nothing to do ends.
constexpr std::chrono::seconds kKeepParked{30};
// How often the watch looks whether a reactor has no thread free: a request
// that comes while every thread of its reactor serves waits at most two of
// these for a runner, four behind a burst of long ones (a dozen more when
// the threads of every reactor serve and none ends a serve to take a look).
constexpr std::chrono::milliseconds kWatchPeriod{1};
// Connections accepted in one turn before the reactor sees to the others.
constexpr int kAcceptsPerTurn = 64;

// What a handler thread keeps from request to request, so that a request
// costs no allocation for its body, its answer or the answer's head.
struct KeptBuffers {
  std::string body;
  std::string head;
  BufferedResponse res;
};

KeptBuffers& keptBuffers() {
  thread_local KeptBuffers kept;
  return kept;
}

}  // namespace

struct Server::Impl {
  enum class Phase {
    Idle,      // in the reactor, no byte of a request yet
    Head,      // in the reactor, a head arriving
    Handling,  // on a handler thread
  };
  // How a read of a head ended.
  enum class HeadRead { Complete, Unreadable, More, Gone };

  struct Conn;

  // One io_context with its own threads and its own lock over its own
  // connections: requests on different reactors share no lock.
  struct Reactor {
    Reactor(size_t spares, IoWatch& watch)
        : keptBuffers(spares), threads(io, kConnectionStackBytes, kKeepParked, watch) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::steady_timer tick{io};
    const size_t keptBuffers;  // spare read buffers kept at most

    base::Mutex mu;
    // Its open connections; those in the reactor in the order they began to
    // wait (the front has waited longest); deadlines of those in the
    // reactor.
    std::list<std::shared_ptr<Conn>> open GUARDED_BY(mu);
    std::list<Conn*> waiting GUARDED_BY(mu);
    std::multimap<int64_t, Conn*> deadlines GUARDED_BY(mu);
    std::vector<beast::flat_buffer> spareBuffers GUARDED_BY(mu);
    bool tickArmed GUARDED_BY(mu) = false;

    IoThreads threads;
  };

  struct Conn {
    explicit Conn(Reactor& home) : reactor(home), socket(home.io) {}
    Reactor& reactor;  // whose reactor and lock it is under, for its life
    tcp::socket socket;
    int fd = -1;
    std::string remote;
    // Bytes read and not yet parsed; the handler thread reads the body
    // through it. Empty (no storage) while the connection is idle.
    beast::flat_buffer buffer;
    // The head being read (from its first byte on), and Go's answer to one
    // that cannot be read.
    std::optional<RequestHead> head;
    std::string_view unreadable;
    bool served = false;  // a request has been answered on it
    // After a POST, up to four CR or LF bytes before the next request line
    // are skipped, as Go does for old clients: how many may still be.
    int lineEndsToSkip = 0;
    // When the wait for the next request began (the accept, or just before
    // the last answer went out): its head must be whole within the header
    // limit of this, which covers the idle wait as well.
    int64_t waitBegan = 0;
    // What the reactor's receive took, for the head.
    std::array<char, kHeadReceiveBytes> received;
    size_t receivedBytes = 0;
    // What follows is guarded by its reactor's mutex.
    Phase phase GUARDED_BY(reactor.mu) = Phase::Idle;
    bool closed GUARDED_BY(reactor.mu) = false;
    // A thread uses it without the lock (reads its head, or serves it):
    // nobody else closes it then. A close asked for meanwhile (doomed) is
    // left to that thread, which a shutdown of the socket wakes.
    bool held GUARDED_BY(reactor.mu) = false;
    bool doomed GUARDED_BY(reactor.mu) = false;
    std::list<std::shared_ptr<Conn>>::iterator openPos GUARDED_BY(reactor.mu);
    bool waiting GUARDED_BY(reactor.mu) = false;
    std::list<Conn*>::iterator waitPos GUARDED_BY(reactor.mu);
    // When it began to wait, to find the longest waiting one of all
    // reactors.
    std::chrono::steady_clock::time_point waitSince GUARDED_BY(reactor.mu);
    bool hasDeadline GUARDED_BY(reactor.mu) = false;
    std::multimap<int64_t, Conn*>::iterator deadlinePos GUARDED_BY(reactor.mu);
  };

  // A connection found in the lists of `r`, whose lock is held, is one of
  // its own: its own reactor's lock is that one.
  static void ofReactor(const Reactor& r, const Conn& c) REQUIRES(r.mu)
      PELAGRIN_THREAD_ANNOTATION(assert_capability(c.reactor.mu)) {
    (void)r;
    (void)c;
  }

  std::shared_ptr<const Router> router;
  ServerOptions options;
  const base::Clock* clock;
  std::string bound;

  // Looks after the reactors' threads; stopped once they are joined.
  IoWatch watch{kWatchPeriod};
  std::vector<std::unique_ptr<Reactor>> reactors;
  std::atomic<size_t> nextReactor{0};  // where the next connection goes

  // The listener's reactor, run by its own thread (stopped once the
  // reactors are). Its socket, its pause timer and what follows are
  // guarded by acceptMu, which is taken before a reactor's lock, never
  // after.
  asio::io_context acceptIo;
  asio::executor_work_guard<asio::io_context::executor_type> acceptWork{acceptIo.get_executor()};
  base::SizedThread acceptThread;
  base::Mutex acceptMu;
  tcp::acceptor acceptor;
  AcceptWait acceptWait;
  asio::steady_timer acceptPause;
  tcp protocol = tcp::v4();
  bool acceptorClosed GUARDED_BY(acceptMu) = false;
  bool acceptPaused GUARDED_BY(acceptMu) = false;  // after an accept error, for a while
  bool started GUARDED_BY(acceptMu) = false;
  // At maxConnections since the last accepted one.
  bool refusing GUARDED_BY(acceptMu) = false;
  // Connections closed to make room: one line a second says how many.
  int64_t evictionLoggedAt GUARDED_BY(acceptMu) = 0;
  bool evictionLogged GUARDED_BY(acceptMu) = false;
  uint64_t evictionsUnlogged GUARDED_BY(acceptMu) = 0;

  // Connections open on all reactors.
  std::atomic<size_t> openCount{0};
  std::atomic<bool> shuttingDown{false};
  std::atomic<bool> closing{false};  // the destructor runs: every connection ends
  // Reactors' stops asked for and done; a connection's close is told to
  // the stop's waiters once shuttingDown is set. stopMu is taken after a
  // reactor's lock, never before.
  std::atomic<size_t> stopsAsked{0};
  std::atomic<size_t> stopsDone{0};
  base::Mutex stopMu;
  std::condition_variable changed;

  Impl(std::shared_ptr<const Router> r, ServerOptions o)
      : router(std::move(r)),
        options(std::move(o)),
        clock(options.clock ? options.clock : &base::systemClock()),
        reactors(makeReactors(watch)),
        acceptor(acceptIo),
        acceptWait(acceptIo, acceptor),
        acceptPause(acceptIo) {}

  static std::vector<std::unique_ptr<Reactor>> makeReactors(IoWatch& watch);

  base::Result<void> listen();
  base::Result<void> startAccepting();
  void stopAccepting();
  void awaitAcceptLocked() REQUIRES(acceptMu);
  void drainAccepts();
  void onAcceptable();
  void admitLocked(int fd) REQUIRES(acceptMu);
  bool makeRoomLocked(bool descriptorNow) REQUIRES(acceptMu);
  size_t connectionLimitNow() const;
  void noteEvictionLocked() REQUIRES(acceptMu);
  static Conn* roomIn(Reactor& r, bool descriptorNow) REQUIRES(r.mu);
  bool closeOrDoomLocked(Conn& c) REQUIRES(c.reactor.mu);
  void awaitRequestLocked(Conn& c) REQUIRES(c.reactor.mu);
  static void beginWaitLocked(Conn& c) REQUIRES(c.reactor.mu);
  void awaitBytes(const std::shared_ptr<Conn>& c);
  void onReadable(const std::shared_ptr<Conn>& c, const boost::system::error_code& ec,
                  size_t received);
  void readReceived(Conn& held, bool handed);
  HeadRead readHead(Conn& c);
  void serveHere(const std::shared_ptr<Conn>& c);
  void serveGuarded(const std::shared_ptr<Conn>& c);
  bool serve(Conn& c);
  bool serveOne(Conn& c, ConnStream& stream);
  bool handleOne(IncomingRequest& req, const RequestFraming& framing, BufferedResponse& res);
  void closeLocked(Conn& c) REQUIRES(c.reactor.mu);
  void closeAtLimitLocked(Conn& c) REQUIRES(c.reactor.mu);
  void tellStoppers() EXCLUDES(stopMu);
  void setDeadlineLocked(Conn& c, int64_t at) REQUIRES(c.reactor.mu);
  void onTick(Reactor& r) EXCLUDES(r.mu);
  static void takeBufferLocked(Conn& c) REQUIRES(c.reactor.mu);
  static void giveBackBufferLocked(Conn& c) REQUIRES(c.reactor.mu);
  void stopLocked(Reactor& r, bool everything) REQUIRES(r.mu);
  void beginStop(bool everything) EXCLUDES(acceptMu, stopMu);
  int runningRequests();
};

// One reactor a core this process may run on, so that requests on
// different cores share no lock; at most 16, for the thread bound (each
// reactor keeps a thread).
std::vector<std::unique_ptr<Server::Impl::Reactor>> Server::Impl::makeReactors(IoWatch& watch) {
  int cores = usableCores();
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  const size_t n = static_cast<size_t>(std::clamp(cores, 1, 16));
  std::vector<std::unique_ptr<Reactor>> rs;
  for (size_t i = 0; i < n; ++i) {
    rs.push_back(std::make_unique<Reactor>(std::max<size_t>(8, kSpareReadBuffers / n), watch));
    watch.add(rs.back()->threads);
  }
  return rs;
}

base::Result<void> Server::Impl::listen() {
  auto fd = listenTCP(options.address);
  if (!fd.ok()) return fd.error();
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(*fd, reinterpret_cast<sockaddr*>(&ss), &len);
  protocol = ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
  sockets::setNonBlocking(*fd);
  boost::system::error_code ec;
  acceptor.assign(protocol, *fd, ec);
  if (ec) {
    sockets::closeSocket(*fd);
    return base::errorf("listen tcp %s: %s", options.address, ec.message());
  }
  bound = socketAddress(*fd, false);
  return base::success();
}

base::Result<void> Server::Impl::startAccepting() {
  auto t = base::SizedThread::start(kConnectionStackBytes, [this](std::stop_token) {
    base::nameThisThread("pelagrin-accept");
    for (;;) {
      try {
        acceptIo.run();
        return;
      } catch (const std::exception& e) {
        base::log::printf("[server] listener fault: %s", e.what());
      }
    }
  });
  if (!t.ok()) return t.error();
  acceptThread = std::move(*t);
  return base::success();
}

void Server::Impl::stopAccepting() {
  acceptWork.reset();
  acceptIo.stop();
  if (acceptThread.joinable()) acceptThread.join();
}

// The reactor reports a socket's readiness once, when it changes: a wait
// queued after the change is not told of it. So the next wait for a
// connection is queued before the queue of pending ones is drained: one that
// comes after the drain's last accept completes that wait.
void Server::Impl::awaitAcceptLocked() {
  acceptWait.wait([this](const boost::system::error_code& ec) {
    if (!ec) onAcceptable();
  });
}

void Server::Impl::onAcceptable() {
  {
    base::MutexLock lock(acceptMu);
    // Paused after an accept error: the pause's end waits again.
    if (acceptorClosed || acceptPaused) return;
    awaitAcceptLocked();
  }
  drainAccepts();
}

void Server::Impl::drainAccepts() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    // The stop closes the listener under the lock. A pause after an accept
    // error ends with a drain of its own.
    base::MutexLock lock(acceptMu);
    if (acceptorClosed || acceptPaused) return;
    int err = 0;
    int fd = sockets::acceptNonBlocking(static_cast<int>(acceptor.native_handle()));
    if (fd < 0) err = sockets::lastError();
    if (fd >= 0) {
      admitLocked(fd);
      continue;
    }
    if (sockets::interrupted(err) || sockets::connectionAborted(err)) continue;
    if (sockets::wouldBlock(err)) return;
    if (sockets::outOfDescriptors(err)) {
      // The process's other descriptors took more than their reserve: the
      // connection waiting longest makes room.
      if (makeRoomLocked(/*descriptorNow=*/true)) continue;
    }
    base::log::printf("[server] accept error: %s; retrying", sockets::errorText(err));
    // Out of descriptors and the like: back off briefly, as Go does.
    acceptPaused = true;
    acceptPause.expires_after(std::chrono::milliseconds(50));
    acceptPause.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      {
        base::MutexLock l(acceptMu);
        acceptPaused = false;
      }
      onAcceptable();
    });
    return;
  }
  // More may be pending, and nothing would tell the waiting listener: the
  // rest are taken after its other work's turn.
  asio::post(acceptIo, [this] { drainAccepts(); });
}

// The connection of `r` that has waited longest for a request and may be
// closed for room (with `descriptorNow`, one whose descriptor is free at
// once).
Server::Impl::Conn* Server::Impl::roomIn(Reactor& r, bool descriptorNow) {
  for (Conn* c : r.waiting) {
    ofReactor(r, *c);
    if (c->doomed || (c->held && descriptorNow)) continue;
    return c;
  }
  return nullptr;
}

// Closes the connection that has waited longest for a request on any
// reactor; false when every connection is busy with one.
bool Server::Impl::makeRoomLocked(bool descriptorNow) {
  for (;;) {
    Reactor* oldest = nullptr;
    std::chrono::steady_clock::time_point since{};
    for (auto& r : reactors) {
      base::MutexLock lock(r->mu);
      Conn* c = roomIn(*r, descriptorNow);
      if (c == nullptr) continue;
      ofReactor(*r, *c);
      if (oldest == nullptr || c->waitSince < since) {
        oldest = r.get();
        since = c->waitSince;
      }
    }
    if (oldest == nullptr) return false;
    base::MutexLock lock(oldest->mu);
    // It may have begun a request meanwhile: then the next longest waiting.
    Conn* c = roomIn(*oldest, descriptorNow);
    if (c == nullptr) continue;
    ofReactor(*oldest, *c);
    closeOrDoomLocked(*c);
    noteEvictionLocked();
    return true;
  }
}

// Under acceptMu: at most one line a second, with the connections closed
// since the last one.
void Server::Impl::noteEvictionLocked() {
  ++evictionsUnlogged;
  const int64_t now = clock->monoNanos();
  if (evictionLogged && now - evictionLoggedAt < 1'000'000'000) return;
  base::log::printf(
      "[server] %d connections open: closing the ones idle longest to make room (%d closed)",
      static_cast<int64_t>(openCount.load()), static_cast<int64_t>(evictionsUnlogged));
  evictionLogged = true;
  evictionLoggedAt = now;
  evictionsUnlogged = 0;
}

// The connections the server may hold now: the caller's number, or what
// the descriptor limit in force leaves after the reserve, so that a limit
// lowered while the agent runs keeps the reserve.
size_t Server::Impl::connectionLimitNow() const {
  return options.connectionLimit > 0 ? options.connectionLimit
                                     : connectionsFor(openFileLimit(), options.reservedDescriptors);
}

// Closes the connection, or has the thread that holds it close it; true
// when it is closed now.
bool Server::Impl::closeOrDoomLocked(Conn& c) {
  if (!c.held) {
    closeLocked(c);
    return true;
  }
  if (!c.doomed) {
    c.doomed = true;
    sockets::shutdownBoth(c.fd);
  }
  return false;
}

// Under acceptMu: the new connection goes to the next reactor in turn.
void Server::Impl::admitLocked(int fd) {
  sockets::setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  if (shuttingDown) {
    sockets::closeSocket(fd);
    return;
  }
  const size_t open = openCount.load();
  const size_t limit = connectionLimitNow();
  // At the limit, or over one lowered since: the connections waiting
  // longest close until there is room (a held one closes as its thread lets
  // go of it).
  bool room = options.maxConnections == 0 || open < options.maxConnections;
  for (size_t n = open; room && n >= limit; --n) room = makeRoomLocked(/*descriptorNow=*/false);
  // Over the caller's cap, or at the limit with every connection busy: the
  // new connection is accepted and closed at once, one line per burst.
  if (!room) {
    sockets::closeSocket(fd);
    if (!refusing) {
      base::log::printf("[server] %d connections open: closing new connections until one ends",
                        static_cast<int64_t>(open));
      refusing = true;
    }
    return;
  }
  refusing = false;
  Reactor& r = *reactors[nextReactor.fetch_add(1, std::memory_order_relaxed) % reactors.size()];
  auto c = std::make_shared<Conn>(r);
  c->remote = socketAddress(fd, true);
  boost::system::error_code ec;
  c->socket.assign(protocol, fd, ec);
  if (ec) {
    base::log::printf("[server] closing a new connection: %s", ec.message());
    sockets::closeSocket(fd);
    return;
  }
  c->fd = fd;
  c->waitBegan = clock->monoNanos();
  base::MutexLock lock(c->reactor.mu);
  // The stop of this reactor runs under its lock after shuttingDown is set:
  // it either sees this connection or this sees shuttingDown.
  if (shuttingDown) return;  // the socket closes with the connection
  openCount.fetch_add(1);
  c->openPos = c->reactor.open.insert(c->reactor.open.end(), c);
  awaitRequestLocked(*c);
}

// Puts the connection in the reactor until its next request's bytes come
// (or the rest of a head whose start is in its buffer).
void Server::Impl::awaitRequestLocked(Conn& c) {
  if (c.buffer.size() == 0) {
    c.phase = Phase::Idle;
    giveBackBufferLocked(c);
  } else {
    c.phase = Phase::Head;
  }
  const base::Duration limit = options.readHeaderTimeout;
  setDeadlineLocked(c, limit.count() > 0 ? c.waitBegan + limit.count() : kNoDeadline);
  if (!c.waiting) beginWaitLocked(c);
  awaitBytes(*c.openPos);
}

void Server::Impl::beginWaitLocked(Conn& c) {
  c.waitPos = c.reactor.waiting.insert(c.reactor.waiting.end(), &c);
  c.waiting = true;
  c.waitSince = std::chrono::steady_clock::now();
}

// A receive, not a wait for readiness: the reactor reports a socket's
// readiness once, when it changes, so bytes that came before a wait was
// queued would never end that wait. The receive takes what is there at once
// and otherwise waits as a wait would; taking the bytes spares the head's
// first read.
void Server::Impl::awaitBytes(const std::shared_ptr<Conn>& c) {
  c->socket.async_receive(asio::buffer(c->received), [this, c](const boost::system::error_code& ec,
                                                               size_t n) { onReadable(c, ec, n); });
}

void Server::Impl::onReadable(const std::shared_ptr<Conn>& c, const boost::system::error_code& ec,
                              size_t received) {
  IoThreads& threads = c->reactor.threads;
  bool handOver = false;
  {
    base::MutexLock lock(c->reactor.mu);
    if (c->closed) return;
    if (ec) {
      closeLocked(*c);
      return;
    }
    c->held = true;
    // The look takes no new memory for a head (new pages wait behind the
    // making of threads, each of which changes the process's mappings): a
    // head that would need a new buffer is read by the thread it is handed
    // to, which serves it when it is whole. The rest of a head already
    // begun is read here, so that a trickled head holds no thread.
    handOver = threads.inLook() && c->buffer.capacity() == 0 && c->reactor.spareBuffers.empty();
  }
  c->receivedBytes = received;
  if (handOver) {
    // A held connection stays in `open`, which keeps it.
    Conn* held = c.get();
    threads.handOver([this, held] { readReceived(*held, /*handed=*/true); }, c->waitBegan);
    return;
  }
  readReceived(*c, /*handed=*/false);
}

// What the reactor's receive took goes on to the connection's head; a
// complete head is served on this thread (`handed`: it serves already).
void Server::Impl::readReceived(Conn& held, bool handed) {
  std::shared_ptr<Conn> c;
  {
    base::MutexLock lock(held.reactor.mu);
    c = *held.openPos;
    if (held.phase == Phase::Idle) {
      // The first bytes of a request (or the end); its limit runs on from
      // the start of the wait.
      held.phase = Phase::Head;
      takeBufferLocked(held);
      held.head.emplace();
    }
  }
  const size_t received = c->receivedBytes;
  c->buffer.commit(
      asio::buffer_copy(c->buffer.prepare(received), asio::buffer(c->received.data(), received)));
  HeadRead hr = HeadRead::Gone;
  try {
    hr = readHead(*c);
  } catch (const std::exception& e) {
    base::log::printf("[server] connection %s closed after a fault: %s", c->remote, e.what());
  }
  {
    base::MutexLock lock(c->reactor.mu);
    c->held = false;
    if (c->doomed) {
      closeLocked(*c);
      return;
    }
    if (hr == HeadRead::More) {
      if (c->hasDeadline && c->deadlinePos->first <= clock->monoNanos()) {
        closeAtLimitLocked(*c);
        return;
      }
      awaitBytes(c);
      return;
    }
    if (hr == HeadRead::Gone) {
      closeLocked(*c);
      return;
    }
    setDeadlineLocked(*c, kNoDeadline);
    c->reactor.waiting.erase(c->waitPos);
    c->waiting = false;
    c->phase = Phase::Handling;
  }
  if (handed) {
    serveGuarded(c);
  } else {
    serveHere(c);
  }
}

// Reads what the socket holds into the connection's head, without waiting.
Server::Impl::HeadRead Server::Impl::readHead(Conn& c) {
  while (c.lineEndsToSkip > 0 && c.buffer.size() > 0) {
    const char b = *static_cast<const char*>(c.buffer.data().data());
    if (b != '\r' && b != '\n') {
      c.lineEndsToSkip = 0;
      break;
    }
    c.buffer.consume(1);
    --c.lineEndsToSkip;
  }
  // Only line ends so far: the rest of the head is still to come (the
  // reactor's receive takes the bytes, so that they are skipped too).
  if (c.lineEndsToSkip > 0) return HeadRead::More;
  ConnStream stream(c.fd, /*waits=*/false);
  for (;;) {
    const std::string_view bytes(static_cast<const char*>(c.buffer.data().data()), c.buffer.size());
    const RequestHead::Read verdict = c.head->read(bytes);
    if (verdict == RequestHead::Read::Complete) {
      c.buffer.consume(c.head->size());
      return HeadRead::Complete;
    }
    if (verdict != RequestHead::Read::More) {
      c.unreadable = unreadableHeadAnswer(verdict);
      return HeadRead::Unreadable;
    }
    // Room for as much again as the head holds, so that a long head is
    // copied a few times only.
    const size_t room = std::max<size_t>(kHeadBufferBytes, std::min(bytes.size(), kMaxHeadBytes));
    beast::error_code ec;
    const size_t got = stream.read_some(c.buffer.prepare(room), ec);
    c.buffer.commit(got);
    if (ec == asio::error::would_block) return HeadRead::More;
    // The client left (or the connection broke) in the middle: no answer.
    if (ec) return HeadRead::Gone;
  }
}

// Serves the request on this thread (the watch sees to the reactor
// meanwhile).
void Server::Impl::serveHere(const std::shared_ptr<Conn>& c) {
  c->reactor.threads.serve([this, c] { serveGuarded(c); }, c->waitBegan);
}

void Server::Impl::serveGuarded(const std::shared_ptr<Conn>& c) {
  // Nothing thrown while serving may end the process: the connection ends.
  bool keep = false;
  try {
    keep = serve(*c);
  } catch (const std::exception& e) {
    base::log::printf("[server] connection %s closed after a fault: %s", c->remote, e.what());
  } catch (...) {
    base::log::printf("[server] connection %s closed after a fault: unknown exception", c->remote);
  }
  base::MutexLock lock(c->reactor.mu);
  c->held = false;
  if (keep && !shuttingDown && !closing && !c->doomed) {
    awaitRequestLocked(*c);
  } else {
    closeLocked(*c);
  }
}

// Serves the connection's requests from a complete head on, as long as the
// next head is already in its buffer; true when it then waits for more.
bool Server::Impl::serve(Conn& c) {
  ConnStream stream(c.fd);
  for (;;) {
    if (!c.unreadable.empty()) {
      stream.writeAll(c.unreadable);
      return false;
    }
    const bool post = c.head->method() == "POST";
    if (!serveOne(c, stream)) return false;
    c.served = true;
    c.lineEndsToSkip = post ? 4 : 0;
    c.head.reset();
    if (c.buffer.size() == 0) return true;
    // The next head came with this one (pipelined).
    c.head.emplace();
    switch (readHead(c)) {
      case HeadRead::More:
        return true;
      case HeadRead::Gone:
        return false;
      case HeadRead::Complete:
      case HeadRead::Unreadable:
        break;
    }
  }
}

// One request whose head has been read; true when the connection stays open.
bool Server::Impl::serveOne(Conn& c, ConnStream& stream) {
  const RequestFraming framing = frameRequest(*c.head);
  KeptBuffers& kept = keptBuffers();
  IncomingRequest req(*c.head, framing, stream, c.buffer, c.remote, &kept.body);
  // The guard judges every head that reads as one, before any other answer.
  const bool refused = options.loopbackGuard && guardRefuses(req.host(), req.origins());
  if (!refused && !framing.refusal.empty()) {
    stream.writeAll(framing.refusal);
    return false;
  }
  BufferedResponse& res = kept.res;
  res.recycle(kKeptBufferBytes);
  bool closeAfter = false;
  if (refused) {
    httpError(res, "forbidden", 403);
  } else {
    try {
      closeAfter = handleOne(req, framing, res);
    } catch (const std::exception& e) {
      base::log::printf("[server] panic serving %s: %s", c.remote, e.what());
      return false;
    } catch (...) {
      base::log::printf("[server] panic serving %s: unknown exception", c.remote);
      return false;
    }
  }
  if (req.defaultCapPassed()) {
    res.reset();
    httpError(res, "request body too large", 413);
  }
  // As Go, what is left of the body is read before the answer, so that the
  // next request can follow; not when the connection closes anyway.
  const bool closing =
      closeAfter || framing.close || !framing.refusal.empty() || res.closes() || shuttingDown;
  const bool bodyDone = !closing && req.drain(kMaxDrainBytes);
  if (req.trailerTooLarge()) {
    stream.writeAll(kHeaderTooLargeAnswer);
    return false;
  }
  const bool keepAlive = bodyDone && !closing;
  res.serializeHead(kept.head, keepAlive, framing.http10, clock->now());
  // The wait for the next request begins as the answer goes out.
  c.waitBegan = clock->monoNanos();
  bool written = stream.writeAll(kept.head, res.wireBody(req.method() == "HEAD"));
  if (kept.body.capacity() > kKeptBufferBytes) std::string().swap(kept.body);
  return written && keepAlive;
}

// Go's answers to an expectation it cannot meet and to the target "*",
// then the routes; true when the connection is to close after the answer.
bool Server::Impl::handleOne(IncomingRequest& req, const RequestFraming& framing,
                             BufferedResponse& res) {
  if (framing.expect == RequestFraming::Expect::Other) {
    res.setHeader("Connection", "close");
    res.setStatus(417);
    return true;
  }
  if (req.target() == "*") {
    if (req.method() == "OPTIONS") {
      // Go reads up to 4 KiB of such a request's body, and closes after a
      // longer one.
      auto body = req.readBody(4096);
      if (!body.ok() && body.error().is(base::Code::kBodyTooLarge)) {
        res.setHeader("Connection", "close");
      }
      res.setHeader("Content-Length", "0");
      return false;
    }
    if (!framing.http10) res.setHeader("Connection", "close");
    res.setStatus(400);
    return true;
  }
  const Handler* h = router ? router->find(req.path()) : nullptr;
  if (h == nullptr) {
    httpError(res, "404 page not found", 404);
    return false;
  }
  (*h)(req, res);
  return false;
}

// A head whose limit passed in the middle of a line is answered 400, as Go
// does (its line reader hands the part on, which no request line or field
// can be); one cut at a line's end, or never begun, gets no answer.
void Server::Impl::closeAtLimitLocked(Conn& c) {
  const size_t n = c.buffer.size();
  if (c.phase == Phase::Head && n > 0 &&
      static_cast<const char*>(c.buffer.data().data())[n - 1] != '\n') {
    // Best effort, without waiting: the socket's buffer takes it.
    // (the connection's socket does not block).
    (void)sockets::sendSome(c.fd, kBadRequestAnswer);
  }
  closeLocked(c);
}

void Server::Impl::closeLocked(Conn& c) {
  if (c.closed) return;
  std::shared_ptr<Conn> keep = *c.openPos;
  c.closed = true;
  setDeadlineLocked(c, kNoDeadline);
  if (c.waiting) {
    c.reactor.waiting.erase(c.waitPos);
    c.waiting = false;
  }
  boost::system::error_code ec;
  c.socket.close(ec);  // ends a wait in the reactor
  c.head.reset();
  giveBackBufferLocked(c);
  c.reactor.open.erase(c.openPos);
  openCount.fetch_sub(1);
  // A stop set shuttingDown before it looks at the count: either it sees
  // this close or this sees it stopping.
  if (shuttingDown) tellStoppers();
}

void Server::Impl::tellStoppers() {
  base::MutexLock lock(stopMu);
  changed.notify_all();
}

void Server::Impl::setDeadlineLocked(Conn& c, int64_t at) {
  if (c.hasDeadline) {
    c.reactor.deadlines.erase(c.deadlinePos);
    c.hasDeadline = false;
  }
  if (at == kNoDeadline) return;
  c.deadlinePos = c.reactor.deadlines.emplace(at, &c);
  c.hasDeadline = true;
  if (!c.reactor.tickArmed) {
    c.reactor.tickArmed = true;
    Reactor& r = c.reactor;
    asio::post(r.io, [this, &r] { onTick(r); });
  }
}

// Closes the connections of `r` whose wait has passed its limit, and looks
// again within a poll slice while any connection has a limit.
void Server::Impl::onTick(Reactor& r) {
  base::MutexLock lock(r.mu);
  const int64_t now = clock->monoNanos();
  for (auto it = r.deadlines.begin(); it != r.deadlines.end() && it->first <= now;) {
    Conn* c = it->second;
    ++it;
    ofReactor(r, *c);
    // One held by a thread is closed by it, which looks at its limit.
    if (!c->held) closeAtLimitLocked(*c);
  }
  if (r.deadlines.empty() || closing) {
    r.tickArmed = false;
    return;
  }
  int64_t wait = std::min<int64_t>(r.deadlines.begin()->first - now, kPollSliceMs * 1'000'000);
  if (wait <= 0) wait = kPollSliceMs * 1'000'000;
  r.tick.expires_after(std::chrono::nanoseconds(wait));
  r.tick.async_wait([this, &r](const boost::system::error_code& ec) {
    if (!ec) {
      onTick(r);
    } else {
      base::MutexLock l(r.mu);
      r.tickArmed = false;
    }
  });
}

void Server::Impl::takeBufferLocked(Conn& c) {
  if (c.buffer.capacity() > 0) return;
  auto& spares = c.reactor.spareBuffers;
  if (!spares.empty()) {
    c.buffer = std::move(spares.back());
    spares.pop_back();
    return;
  }
  c.buffer.reserve(kHeadBufferBytes);
}

void Server::Impl::giveBackBufferLocked(Conn& c) {
  if (c.buffer.capacity() == 0) return;
  c.buffer.clear();
  auto& spares = c.reactor.spareBuffers;
  if (c.buffer.capacity() <= kKeptBufferBytes && spares.size() < c.reactor.keptBuffers) {
    spares.push_back(std::move(c.buffer));
  }
  c.buffer = beast::flat_buffer();
}

// On the reactor: closes its idle connections (with `everything`, all those
// in the reactor, and ends the others' sockets so that their handlers
// return). As in Go, a connection that has been answered counts as idle
// until its next head is whole, however much of it has come; one that has
// had no request yet may still send one, within its header limit.
void Server::Impl::stopLocked(Reactor& r, bool everything) {
  std::vector<Conn*> idle;
  for (Conn* c : r.waiting) {
    if (everything || c->served) idle.push_back(c);
  }
  for (Conn* c : idle) {
    ofReactor(r, *c);
    closeOrDoomLocked(*c);
  }
  if (everything) {
    for (auto& c : r.open) sockets::shutdownBoth(c->fd);
    r.tick.cancel();
  }
  stopsDone.fetch_add(1);
  tellStoppers();
}

// Stops accepting and has every reactor close its idle connections; returns
// when they all have.
void Server::Impl::beginStop(bool everything) {
  shuttingDown = true;
  if (everything) closing = true;
  {
    base::MutexLock lock(acceptMu);
    if (!acceptorClosed) {
      boost::system::error_code ec;
      acceptWait.cancel();
      acceptor.close(ec);
      acceptPause.cancel();
      acceptorClosed = true;
    }
    if (!started) return;
  }
  const size_t asked = stopsAsked.fetch_add(reactors.size()) + reactors.size();
  for (auto& r : reactors) {
    asio::post(r->io, [this, &r = *r, everything] {
      base::MutexLock l(r.mu);
      stopLocked(r, everything);
    });
  }
  base::MutexLock lock(stopMu);
  changed.wait(lock.native(), [&] { return stopsDone.load() >= asked; });
}

int Server::Impl::runningRequests() {
  int running = 0;
  for (auto& r : reactors) {
    base::MutexLock lock(r->mu);
    for (auto& c : r->open) {
      ofReactor(*r, *c);
      running += c->phase == Phase::Idle ? 0 : 1;
    }
  }
  return running;
}

Server::Server(std::shared_ptr<const Router> router, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(router), std::move(options))) {}

Server::~Server() {
  Impl& s = *impl_;
  s.beginStop(/*everything=*/true);
  {
    base::MutexLock lock(s.stopMu);
    s.changed.wait(lock.native(), [&] { return s.openCount.load() == 0; });
  }
  s.stopAccepting();
  for (auto& r : s.reactors) r->work.reset();
  for (auto& r : s.reactors) r->threads.join();
  s.watch.stop();
}

base::Result<void> Server::start() {
  Impl& s = *impl_;
  base::MutexLock lock(s.acceptMu);
  if (s.started || s.acceptor.is_open()) {
    return base::Error("http: server already started");
  }
  auto r = s.listen();
  if (!r.ok()) return r;
  raiseOpenFileLimit();
  s.awaitAcceptLocked();
  for (auto& reactor : s.reactors) {
    auto t = reactor->threads.start();
    if (!t.ok()) {
      boost::system::error_code ec;
      s.acceptor.close(ec);
      return t.error();
    }
  }
  if (auto w = s.watch.start(); !w.ok()) {
    boost::system::error_code ec;
    s.acceptor.close(ec);
    return w;
  }
  if (auto a = s.startAccepting(); !a.ok()) {
    boost::system::error_code ec;
    s.acceptor.close(ec);
    return a;
  }
  s.started = true;
  return base::success();
}

std::string Server::boundAddress() const { return impl_->bound; }

base::Result<void> Server::shutdown(base::Duration limit) {
  Impl& s = *impl_;
  const base::Clock& clock = *s.clock;
  int64_t deadline = clock.monoNanos() + limit.count();
  s.beginStop(/*everything=*/false);
  for (;;) {
    {
      base::MutexLock lock(s.stopMu);
      if (s.openCount.load() == 0) return base::success();
      if (clock.monoNanos() < deadline) {
        s.changed.wait_for(lock.native(), std::chrono::milliseconds(kPollSliceMs));
        continue;
      }
    }
    return base::errorf("http: shutdown limit of %v passed with %d request(s) still running", limit,
                        s.runningRequests());
  }
}

}  // namespace net
