// The one rule that keeps the agent from sending to itself: whether a
// destination, as the HTTP client will dial it, is this agent's listener.
// The settings route refuses such a webhook, a send refuses it, and the
// client refuses every redirect and every connection that would reach it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url.h"

namespace net {

// An IPv6 address, or an IPv4 address in its IPv4-mapped form
// (::ffff:a.b.c.d), so that both spellings of one IPv4 address are equal.
struct IPAddress {
  std::array<uint8_t, 16> bytes{};

  static IPAddress fromIPv4(const uint8_t (&a)[4]);
  static IPAddress fromIPv6(const uint8_t (&a)[16]);
  // A literal: dotted-decimal IPv4, or IPv6 with or without brackets (a
  // zone after "%" is left out). nullopt for anything else.
  static std::optional<IPAddress> parse(std::string_view literal);

  bool isIPv4() const;
  bool operator==(const IPAddress&) const = default;
};

// The addresses that the client dials for `host` without asking a name
// service: the host as the client's URL parser reads it (every IPv4
// spelling it takes: "127.1", "2130706433", "0x7f000001", octal parts), an
// IPv6 literal, and "localhost" and names under ".localhost", which the
// client resolves to 127.0.0.1 and ::1 itself. Empty for a name that a
// name service resolves, and for a host the client refuses.
std::vector<IPAddress> addressesDialledFor(std::string_view host);

class AgentAddress {
 public:
  // The agent listening on `listenAddress`, "host:port" as its -addr takes
  // it (the port a number or a service name). nullopt when it does not
  // split into a host and a port.
  static std::optional<AgentAddress> listeningOn(std::string_view listenAddress);

  // A connection to `ip` at `port` reaches the agent: `port` is the listen
  // port and `ip` is 0.0.0.0 or :: (this machine), in 127.0.0.0/8, ::1, or
  // an address of the listen host.
  bool reachedAt(const IPAddress& ip, int port) const;
  // A request to `host` (a name, or an address in any spelling the client
  // takes; IPv6 with or without brackets) at `port` reaches the agent by
  // one of the addresses the client dials for it without a name service.
  bool reachedAtHost(std::string_view host, int port) const;
  // A request to the URL's host at its port (the scheme's when none is
  // written) reaches the agent.
  bool reachedBy(const URL& u) const;

  int port() const { return port_; }

 private:
  AgentAddress(int port, std::vector<IPAddress> own) : port_(port), own_(std::move(own)) {}

  int port_;
  std::vector<IPAddress> own_;  // the listen host's addresses
};

}  // namespace net
