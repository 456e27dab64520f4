/*
 * Reproduces Go's host:port splitting and TCP port lookup, with its error texts. splitHostPort
 * separates host and port at the last colon, under Go's bracket rules. lookupPort turns the port
 * text into a number through parsePort. When the text is not decimal it uses the service table
 * instead, then checks the range. The table is built once, on first use, from a fixed list and the
 * services file.
 */
#include "net/host_port.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>

#include "base/strings.h"

namespace net {

namespace {

// Go's AddrError text: "address X: why", or only the reason when the address is empty.
base::Error addrError(std::string_view addr, std::string_view why) {
  std::string s;
  if (!addr.empty()) {
    s += "address ";
    s += addr;
    s += ": ";
  }
  s += why;
  return base::Error(s);
}

// Go's parsePort: the number (clamped far outside the port range, so that
// the range check reports it), or needsLookup for anything not decimal.
int parsePort(std::string_view service, bool& needsLookup) {
  needsLookup = false;
  // Empty text is port 0, with no lookup.
  if (service.empty()) return 0;
  constexpr uint32_t kMax = UINT32_MAX;
  constexpr uint32_t kCutoff = 1u << 30;
  bool neg = false;
  if (service[0] == '+') {
    service.remove_prefix(1);
  } else if (service[0] == '-') {
    neg = true;
    service.remove_prefix(1);
  }
  uint32_t n = 0;
  for (char c : service) {
    // Any non-digit after the one optional sign, as in "http" or "8o", sends the text to name
    // lookup; a lone "+" or "-" gives 0.
    if (c < '0' || c > '9') {
      needsLookup = true;
      return 0;
    }
    // Once n reaches 2^30 it is pinned at the maximum and the digits are not read further.
    if (n >= kCutoff) {
      n = kMax;
      break;
    }
    n *= 10;
    uint32_t nn = n + static_cast<uint32_t>(c - '0');
    if (nn < n) {
      n = kMax;
      break;
    }
    n = nn;
  }
  // A positive value is capped at 2^30-1 and a negative one at -2^30, both far outside the port
  // range; "99999" stays 99999 and "-5" gives -5, and lookupPort refuses both.
  int port;
  if (!neg && n >= kCutoff)
    port = static_cast<int>(kCutoff - 1);
  else if (neg && n > kCutoff)
    port = static_cast<int>(kCutoff);
  else
    port = static_cast<int>(n);
  return neg ? -port : port;
}

// TCP service names: Go's own table, then the services file over it, read
// once as Go reads it.
const std::map<std::string, int, std::less<>>& tcpServices() {
  // A function-local static, so the table is built once, even with concurrent first callers.
  static const auto table = [] {
    std::map<std::string, int, std::less<>> m = {
        {"ftp", 21},    {"ftps", 990},  {"gopher", 70}, {"http", 80},  {"https", 443},
        {"imap2", 143}, {"imap3", 220}, {"imaps", 993}, {"pop3", 110}, {"pop3s", 995},
        {"smtp", 25},   {"ssh", 22},    {"telnet", 23}};
    // A services file that cannot be opened leaves only the built-in entries.
    std::ifstream in("/etc/services");
    std::string line;
    while (std::getline(in, line)) {
      // Text from "#" on is a comment.
      size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::vector<std::string> f;
      size_t i = 0;
      // Fields are split on spaces, tabs and carriage returns, and empty fields are skipped.
      while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) f.push_back(line.substr(start, i - start));
      }
      // A line needs a name and a port/protocol field; any further fields are aliases.
      if (f.size() < 2) continue;
      const std::string& portnet = f[1];  // "80/tcp"
      size_t j = 0;
      int port = 0;
      // Reading stops at the first non-digit or once the value reaches 0xFFFFFF, which the next
      // check refuses.
      while (j < portnet.size() && portnet[j] >= '0' && portnet[j] <= '9' && port < 0xFFFFFF) {
        port = port * 10 + (portnet[j] - '0');
        ++j;
      }
      // Refuses a field with no digits, port 0, an oversized value, or digits not followed by "/",
      // such as "80" or "80-tcp".
      if (j == 0 || port <= 0 || port >= 0xFFFFFF || j >= portnet.size() || portnet[j] != '/') {
        continue;
      }
      // Only exactly "tcp" after the slash counts; "80/udp" is skipped.
      if (portnet.compare(j + 1, std::string::npos, "tcp") != 0) continue;
      // The name and each alias map to the port, field 1 being the port itself; later lines
      // override earlier ones and the built-in entries.
      for (size_t k = 0; k < f.size(); ++k) {
        if (k != 1) m[f[k]] = port;
      }
    }
    return m;
  }();
  return table;
}

}  // namespace

base::Result<HostPort> splitHostPort(std::string_view hostport) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  // The port follows the last colon, so an unbracketed "::1:80" leaves host "::1" and is reported
  // as too many colons.
  size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return addrError(hostport, kMissingPort);
  HostPort out;
  size_t j = 0, k = 0;
  // Worked cases: "[::1]:80" gives host "::1"; "[::1]" and "[::1]x:80" give missing port;
  // "[::1]::80" gives too many colons.
  if (hostport[0] == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) return addrError(hostport, "missing ']' in address");
    if (end + 1 == hostport.size()) return addrError(hostport, kMissingPort);
    if (end + 1 != i) {
      if (hostport[end + 1] == ':') return addrError(hostport, kTooManyColons);
      return addrError(hostport, kMissingPort);
    }
    out.host = std::string(hostport.substr(1, end - 1));
    // j and k start the stray-bracket searches past the brackets already matched; without brackets
    // both stay 0.
    j = 1;
    k = end + 1;
  } else {
    out.host = std::string(hostport.substr(0, i));
    if (out.host.find(':') != std::string::npos) return addrError(hostport, kTooManyColons);
  }
  // For example, "a[b:80" gives unexpected '['.
  if (hostport.find('[', j) != std::string_view::npos) {
    return addrError(hostport, "unexpected '[' in address");
  }
  if (hostport.find(']', k) != std::string_view::npos) {
    return addrError(hostport, "unexpected ']' in address");
  }
  // The port may be empty, as in "host:", which lookupPort reads as 0.
  out.port = std::string(hostport.substr(i + 1));
  return out;
}

base::Result<int> lookupPort(std::string_view service) {
  bool needsLookup = false;
  int port = parsePort(service, needsLookup);
  if (needsLookup) {
    // Go looks up at most this many bytes of a name.
    constexpr size_t kMaxPortBufSize = 25;
    const auto& m = tcpServices();
    auto it = m.end();
    // A name longer than 25 bytes is unknown without a lookup; names are lower-cased, so "HTTP"
    // finds http.
    if (service.size() <= kMaxPortBufSize) it = m.find(base::toLowerASCII(service));
    // The error names "tcp/NAME" as Go does.
    if (it == m.end()) return addrError("tcp/" + std::string(service), "unknown port");
    port = it->second;
  }
  // Numbers and table entries alike are range-checked; "-1" and "65536" are invalid.
  if (port < 0 || port > 65535) return addrError(service, "invalid port");
  return port;
}

}  // namespace net
