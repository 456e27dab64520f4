/*
 * Decides whether the local agent refuses a request from its Host and Origin headers. guardRefuses
 * refuses when any Origin is not a browser extension's, when there is no single Host, or when that
 * Host, once hostHeaderAllowed drops its port, is neither "localhost" nor an IPv4 or bracketed
 * IPv6 literal.
 */
#include "net/http/loopback_guard.h"

#include <algorithm>
#include <string>

#include "base/strings.h"
#include "net/http/sockets.h"

namespace net {

namespace {

bool isIPLiteral(std::string_view host) {
  std::string h(host);
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return true;
  // IPv6 is accepted only in brackets, and any zone after '%' is cut so that only the address goes
  // to inet_pton.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    std::string inner = h.substr(1, h.size() - 2);
    size_t zone = inner.find('%');
    if (zone != std::string::npos) inner.resize(zone);
    return inet_pton(AF_INET6, inner.c_str(), &a6) == 1;
  }
  return false;
}

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool hostHeaderAllowed(std::string_view host) {
  if (host.empty()) return false;
  std::string_view name = host;
  // Drop a port: after the closing bracket of an IPv6 literal, or after the
  // only colon of a name or IPv4 address.
  if (name.front() == '[') {
    size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = name.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      if (!allDigits(rest.substr(1))) return false;
    }
    name = name.substr(0, close + 1);
  } else {
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) {
      if (!allDigits(name.substr(colon + 1))) return false;
      name = name.substr(0, colon);
    }
  }
  if (name.empty()) return false;
  if (base::toLowerASCII(name) == "localhost") return true;
  return isIPLiteral(name);
}

bool originAllowed(std::string_view origin) {
  static constexpr std::string_view kSchemes[] = {"chrome-extension://", "extension://",
                                                  "moz-extension://", "safari-web-extension://"};
  std::string lower = base::toLowerASCII(origin);
  for (std::string_view s : kSchemes) {
    if (lower.size() > s.size() && lower.compare(0, s.size(), s) == 0) return true;
  }
  return false;
}

bool guardRefuses(std::optional<std::string_view> host,
                  const std::vector<std::string_view>& origins) {
  for (std::string_view o : origins) {
    if (!originAllowed(o)) return true;
  }
  // Origins are checked first, and a request with no Origin passes that step.
  return !host || !hostHeaderAllowed(*host);
}

}  // namespace net
