// URL parsing: parseURL and parseRequestURI over any bytes, the query
// reader, the escapers, and what a parsed URL writes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/url.h"

namespace {

void exercise(const net::URL& u) {
  (void)u.hostname();
  (void)u.port();
  (void)u.escapedPath();
  (void)u.escapedFragment();
  (void)u.requestURI();
  (void)u.redacted();
  net::Values q = u.query();
  (void)q.encode();
  std::string s = u.string();
  // What a URL writes parses again, and writes the same bytes once more
  // (the first writing may normalise).
  if (auto again = net::parseURL(s); again.ok()) {
    std::string s2 = again->string();
    if (auto third = net::parseURL(s2); !third.ok() || third->string() != s2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto u = net::parseURL(text); u.ok()) exercise(*u);
  if (auto u = net::parseRequestURI(text); u.ok()) exercise(*u);
  std::optional<base::Error> err;
  net::Values v = net::parseQuery(text, &err);
  (void)v.encode();
  // An escaped string unescapes to itself.
  auto qe = net::queryUnescape(net::queryEscape(text));
  if (!qe.ok() || *qe != text) std::abort();
  auto pe = net::pathUnescape(net::pathEscape(text));
  if (!pe.ok() || *pe != text) std::abort();
  (void)net::queryUnescape(text);
  (void)net::pathUnescape(text);
  return 0;
}
