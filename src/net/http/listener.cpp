/*
 * Opens a listening TCP socket from a "host:port" text and writes socket addresses the way Go's
 * net package prints them. listenTCP splits the text and looks up the port. resolve then reduces
 * the host to one bind address with its display text, and openSocket creates, binds and listens on
 * it, returning the descriptor or an error naming that text. An empty host or an unspecified
 * address becomes one IPv6 wildcard socket that takes IPv4 too, or an IPv4 wildcard when IPv6
 * sockets are unsupported.
 */
#include "net/http/listener.h"

#include <cstring>

#include "base/format.h"
#include "net/host_port.h"
#include "net/http/sockets.h"

namespace net {

namespace {

// The address to bind, as Go's listener picks it.
struct BindAddr {
  sockaddr_storage sa{};
  socklen_t len = 0;
  bool dualStack = false;  // IPv6 wildcard that takes IPv4 too
  std::string text;        // as Go's TCPAddr.String writes it
};

std::string addrText(const sockaddr* sa, bool wildcard) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    if (wildcard) return base::format(":%d", ntohs(a->sin_port));
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return base::format("%s:%d", buf, ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
  if (wildcard) return base::format(":%d", ntohs(a->sin6_port));
  inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
  if (a->sin6_scope_id != 0) {
    std::string zone = sockets::zoneName(a->sin6_scope_id);
    return base::format("[%s%%%s]:%d", buf, zone, ntohs(a->sin6_port));
  }
  return base::format("[%s]:%d", buf, ntohs(a->sin6_port));
}

// Only the family, address and port are written. A caller switching families must clear `b.sa`
// first, as openSocket does.
void setWildcard(BindAddr& b, int port, bool v6) {
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&b.sa);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    b.len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&b.sa);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(static_cast<uint16_t>(port));
    b.len = sizeof(sockaddr_in);
  }
}

// The host: empty (every address), an IP literal, or a name whose first
// IPv4 address (else its first address) is taken.
base::Result<BindAddr> resolve(const std::string& host, int port) {
  BindAddr b;
  if (host.empty()) {
    setWildcard(b, port, true);
    b.dualStack = true;
    b.text = base::format(":%d", port);
    return b;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* res = nullptr;
  // The numeric-only try keeps an IP literal away from name lookup. Only when it fails is the host
  // looked up as a name, and EAI_NONAME is reported as "no such host".
  bool literal = ::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0;
  if (!literal) {
    hints.ai_flags = AI_PASSIVE;
    int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (gai != 0) {
      std::string cause = gai == EAI_NONAME ? "no such host" : gai_strerror(gai);
      return base::errorf("lookup %s: %s", host, cause);
    }
  }
  // The first IPv4 entry wins. Without one, the first entry of any family is kept.
  const addrinfo* pick = res;
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      pick = ai;
      break;
    }
  }
  if (pick == nullptr) {
    ::freeaddrinfo(res);
    return base::errorf("lookup %s: no such host", host);
  }
  std::memcpy(&b.sa, pick->ai_addr, pick->ai_addrlen);
  b.len = static_cast<socklen_t>(pick->ai_addrlen);
  ::freeaddrinfo(res);
  bool wildcard = false;
  // getaddrinfo got no service, so the port is set here. The same step checks whether the address
  // is the unspecified one of its family.
  if (b.sa.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&b.sa);
    a->sin_port = htons(static_cast<uint16_t>(port));
    wildcard = a->sin_addr.s_addr == htonl(INADDR_ANY);
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&b.sa);
    a->sin6_port = htons(static_cast<uint16_t>(port));
    wildcard = IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr);
  }
  b.text = addrText(reinterpret_cast<sockaddr*>(&b.sa), false);
  // Go listens on an unspecified address of either family with one
  // dual-stack socket.
  if (wildcard) {
    setWildcard(b, port, true);
    b.dualStack = true;
  }
  return b;
}

int openSocket(BindAddr& b, std::string& err) {
  // The second pass only follows the switch to the IPv4 wildcard, which clears `dualStack`, so it
  // cannot loop again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = sockets::openStream(b.sa.ss_family);
    if (fd < 0) {
      int e = sockets::lastError();
      // No IPv6 on this machine: the wildcard falls back to IPv4 alone.
      if (b.dualStack && sockets::familyUnsupported(e)) {
        int port = ntohs(reinterpret_cast<sockaddr_in6*>(&b.sa)->sin6_port);
        b.sa = {};
        setWildcard(b, port, false);
        b.dualStack = false;
        continue;
      }
      err = "socket: " + sockets::errorText(e);
      return -1;
    }
    if (b.dualStack) {
      // Clearing IPV6_V6ONLY lets the one socket accept IPv4 peers as mapped addresses, whatever
      // the system default is.
      sockets::setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    }
    sockets::setReuseAddress(fd);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&b.sa), b.len) != 0) {
      err = "bind: " + sockets::errorText(sockets::lastError());
      sockets::closeSocket(fd);
      return -1;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      err = "listen: " + sockets::errorText(sockets::lastError());
      sockets::closeSocket(fd);
      return -1;
    }
    return fd;
  }
  err = "socket: " + sockets::errorText(sockets::kFamilyUnsupported);
  return -1;
}

}  // namespace

// Errors before a bind address exists read "listen tcp: cause". Socket, bind and listen errors add
// the bind text: "listen tcp :80: bind: ...".
base::Result<int> listenTCP(const std::string& addr) {
  auto hp = splitHostPort(addr);
  if (!hp) return base::errorf("listen tcp: %s", hp.error().message());
  auto port = lookupPort(hp->port);
  if (!port) return base::errorf("listen tcp: %s", port.error().message());
  auto b = resolve(hp->host, *port);
  if (!b) return base::errorf("listen tcp: %s", b.error().message());
  std::string err;
  int fd = openSocket(*b, err);
  if (fd < 0) return base::errorf("listen tcp %s: %s", b->text, err);
  return fd;
}

std::string socketAddress(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  auto* sa = reinterpret_cast<sockaddr*>(&ss);
  // Returns an empty string when the descriptor has no such address.
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) return "";
  // An IPv4 peer of a dual-stack socket reads as plain IPv4, as Go shows it.
  if (ss.ss_family == AF_INET6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
      sockaddr_in a4{};
      a4.sin_family = AF_INET;
      a4.sin_port = a6->sin6_port;
      // The last four bytes of a v4-mapped address hold the IPv4 address. The port is copied still
      // in network order.
      std::memcpy(&a4.sin_addr, &a6->sin6_addr.s6_addr[12], 4);
      return addrText(reinterpret_cast<sockaddr*>(&a4), false);
    }
  }
  return addrText(sa, false);
}

}  // namespace net
