/*
 * Decides whether a destination reaches the agent's own listener by reducing each host to the
 * addresses the HTTP client would dial without a name service. IPAddress keeps every address in 16
 * bytes, with IPv4 in mapped form, so one equality covers both families. addressesDialledFor takes
 * a literal as it is; otherwise it lets libcurl's URL parser normalize the host, then recognizes
 * the IPv4 text it returns and localhost names. AgentAddress gets its port and listen-host
 * addresses from listeningOn. reachedBy fills in a scheme's default port, and reachedAtHost tests
 * each dialled address with reachedAt.
 */
#include "net/agent_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/strings.h"
#include "net/host_port.h"
#include "net/http/sockets.h"  // inet_pton and its constants, the system's own

namespace net {

namespace {

// Deleters so that unique_ptr frees libcurl's URL handle and its returned text with libcurl's own
// functions.
struct CurlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// The host of "http://HOST/" as the client's URL parser gives it back: an
// IPv4 address in any spelling it takes comes back dotted-decimal. nullopt
// when it refuses the host.
std::optional<std::string> hostAsTheClientReadsIt(std::string_view host) {
  std::unique_ptr<CURLU, CurlURLDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string url = "http://" + std::string(host) + "/";
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return std::nullopt;
  // Owned from here, so the text is freed with curl_free on every return.
  std::unique_ptr<char, CurlTextDeleter> out(raw);
  return std::string(out.get());
}

// The names the client resolves to the loopback addresses itself.
bool isLocalhostName(std::string_view host) {
  constexpr std::string_view kSuffix = ".localhost";
  // Case is ignored, so "Foo.LocalHost" matches; the suffix keeps its leading dot, so
  // "notlocalhost" does not.
  const std::string lower = base::toLowerASCII(host);
  return lower == "localhost" ||
         (lower.size() >= kSuffix.size() &&
          lower.compare(lower.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

const IPAddress& ipv4Loopback() {
  static const IPAddress a = IPAddress::fromIPv4({127, 0, 0, 1});
  return a;
}
const IPAddress& ipv6Loopback() {
  static const IPAddress a = [] {
    // ::1 is fifteen zero bytes followed by a 1.
    uint8_t b[16] = {};
    b[15] = 1;
    return IPAddress::fromIPv6(b);
  }();
  return a;
}

// 0.0.0.0 and ::, which a connection takes for this machine.
bool isUnspecified(const IPAddress& ip) {
  static const IPAddress v4 = IPAddress::fromIPv4({0, 0, 0, 0});
  static const IPAddress v6{};
  return ip == v4 || ip == v6;
}

}  // namespace

IPAddress IPAddress::fromIPv4(const uint8_t (&a)[4]) {
  IPAddress ip;
  ip.bytes[10] = 0xff;
  ip.bytes[11] = 0xff;
  std::memcpy(ip.bytes.data() + 12, a, 4);
  return ip;
}

IPAddress IPAddress::fromIPv6(const uint8_t (&a)[16]) {
  IPAddress ip;
  std::memcpy(ip.bytes.data(), a, 16);
  return ip;
}

std::optional<IPAddress> IPAddress::parse(std::string_view literal) {
  std::string text(literal);
  // Brackets come off only as a pair around the whole text, so "[::1]" parses but "[::1" does not.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  // The zone is dropped, so "fe80::1%eth0" equals "fe80::1".
  if (size_t zone = text.find('%'); zone != std::string::npos) text.resize(zone);
  uint8_t b4[4];
  // inet_pton with AF_INET takes only four dotted-decimal parts, so "127.1" fails here and is left
  // to the URL parser in addressesDialledFor.
  if (inet_pton(AF_INET, text.c_str(), b4) == 1) return fromIPv4(b4);
  uint8_t b16[16];
  if (inet_pton(AF_INET6, text.c_str(), b16) == 1) return fromIPv6(b16);
  return std::nullopt;
}

bool IPAddress::isIPv4() const {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Only the first twelve bytes are compared with the mapped prefix; the last four may hold any
  // IPv4 address.
  return std::memcmp(bytes.data(), kMapped, sizeof kMapped) == 0;
}

std::vector<IPAddress> addressesDialledFor(std::string_view host) {
  // An address literal dials exactly itself, so it needs no URL parser.
  if (auto ip = IPAddress::parse(host)) return {*ip};
  // A colon outside brackets is no host (an IPv6 literal has parsed).
  if (host.find(':') != std::string_view::npos) return {};
  auto read = hostAsTheClientReadsIt(host);
  if (!read) return {};
  // The parser's output is parsed again because it has rewritten spellings such as "0x7f000001" to
  // dotted decimal.
  if (auto ip = IPAddress::parse(*read)) return {*ip};
  // Localhost names dial both loopback addresses.
  if (isLocalhostName(*read)) return {ipv4Loopback(), ipv6Loopback()};
  // Any other name would need a name service, so it dials nothing here.
  return {};
}

std::optional<AgentAddress> AgentAddress::listeningOn(std::string_view listenAddress) {
  auto hp = splitHostPort(listenAddress);
  if (!hp) return std::nullopt;
  auto port = lookupPort(hp->port);
  if (!port) return std::nullopt;
  // An empty host, as in ":8080", leaves own_ empty, so only the unspecified and loopback
  // addresses count as reaching the agent.
  return AgentAddress(*port,
                      hp->host.empty() ? std::vector<IPAddress>{} : addressesDialledFor(hp->host));
}

bool AgentAddress::reachedAt(const IPAddress& ip, int port) const {
  if (port != port_) return false;
  // The unspecified and loopback addresses reach the listener whatever its host, since a
  // connection to them stays on this machine.
  if (isUnspecified(ip) || ip == ipv6Loopback()) return true;
  if (ip.isIPv4() && ip.bytes[12] == 127) return true;
  return std::find(own_.begin(), own_.end(), ip) != own_.end();
}

bool AgentAddress::reachedAtHost(std::string_view host, int port) const {
  if (port != port_) return false;
  // A host that needs a name service dials nothing here, so it gives false.
  const auto dialled = addressesDialledFor(host);
  return std::any_of(dialled.begin(), dialled.end(),
                     [&](const IPAddress& ip) { return reachedAt(ip, port); });
}

bool AgentAddress::reachedBy(const URL& u) const {
  std::string port = u.port();
  if (port.empty()) port = u.scheme == "https" ? "443" : u.scheme == "http" ? "80" : "";
  if (port.empty()) return false;
  // lookupPort also takes a service name; an out-of-range or unknown port gives false.
  auto n = lookupPort(port);
  return n && reachedAtHost(u.hostname(), *n);
}

}  // namespace net
