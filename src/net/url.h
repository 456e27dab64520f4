// URL parsing and escaping with the rules of Go's net/url: the same parse
// results, the same escapes and the same error texts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace net {

class Values;

// The user name and optional password of a URL ("user:pass@").
struct Userinfo {
  std::string username;
  std::string password;
  bool passwordSet = false;

  // The escaped form, as written before the "@".
  std::string string() const;
};

// A parsed URL: scheme://[userinfo@]host/path[?query][#fragment], or
// scheme:opaque[?query][#fragment].
struct URL {
  std::string scheme;  // lower case
  std::string opaque;  // encoded opaque data
  std::optional<Userinfo> user;
  std::string host;         // host or host:port, unescaped
  std::string path;         // decoded path
  std::string rawPath;      // the escaped path when it differs from the default escaping
  bool omitHost = false;    // "scheme:/path": no authority at all
  bool forceQuery = false;  // a "?" with nothing after it
  std::string rawQuery;     // the escaped query, without "?"
  std::string fragment;     // decoded fragment, without "#"
  std::string rawFragment;  // the escaped fragment when it differs from the default

  // The host without its port, without the brackets of an IPv6 literal.
  std::string hostname() const;
  // The port without its colon, or empty.
  std::string port() const;
  // The path as it appears in the URL: rawPath when it is a valid escaping
  // of path, else path escaped.
  std::string escapedPath() const;
  std::string escapedFragment() const;
  // The query parsed by parseQuery, errors ignored.
  Values query() const;
  // The URL written back (Go's URL.String).
  std::string string() const;
  // The URL written back with a password as "xxxxx" (Go's URL.Redacted):
  // the form for logs.
  std::string redacted() const;
  // The path and query of the request line, as Go's client writes them
  // (Go's URL.RequestURI): "/" for an empty path, opaque data as it is.
  std::string requestURI() const;
};

// Go's url.Values: keys to lists of values.
class Values {
 public:
  // The first value of `key`, or "".
  std::string get(std::string_view key) const;
  bool has(std::string_view key) const;
  void add(std::string key, std::string value);
  void set(std::string key, std::string value);
  void del(std::string_view key);
  // All values of `key` (empty when absent).
  const std::vector<std::string>& values(std::string_view key) const;
  bool empty() const { return m_.empty(); }
  const std::map<std::string, std::vector<std::string>, std::less<>>& map() const { return m_; }

  // "k=v&k2=v2" with keys in ascending byte order and query escapes
  // (Go's Values.Encode).
  std::string encode() const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> m_;
};

// Go's url.Parse: a URL or a URL reference (relative, without scheme).
// Errors read as Go's, e.g. `parse "http://[::1": missing ']' in host`.
base::Result<URL> parseURL(std::string_view raw);
// Go's url.ParseRequestURI: an absolute URI or an absolute path, no fragment.
base::Result<URL> parseRequestURI(std::string_view raw);

// Go's url.ParseQuery: "&"-separated pairs; "+" is a blank; a pair holding
// ";" or a bad escape is skipped and reported. `error`, when given, gets
// the first error (or stays empty).
Values parseQuery(std::string_view query, std::optional<base::Error>* error = nullptr);

// Escaping of one query component (blank as "+") and of one path segment.
std::string queryEscape(std::string_view s);
std::string pathEscape(std::string_view s);
base::Result<std::string> queryUnescape(std::string_view s);
base::Result<std::string> pathUnescape(std::string_view s);

}  // namespace net
