// A port of Go's net/url parsing and escaping rules.
#include "net/url.h"

#include "base/format.h"
#include "base/strings.h"

namespace net {

namespace {

// Picks the rule set that shouldEscape, unescape, escape and validEncoded apply; each public
// function fixes one mode, e.g. queryEscape uses QueryComponent and URL::escapedPath uses Path.
enum class Mode {
  Path,
  PathSegment,
  Host,
  Zone,
  UserPassword,
  QueryComponent,
  Fragment,
};

bool isHex(char c) { return base::hexDigitValue(c) >= 0; }

// The value of a digit that isHex accepted.
unsigned char unhex(char c) { return static_cast<unsigned char>(base::hexDigitValue(c)); }

// Tests whether byte c occurs in set; every set used here is ASCII, so a byte of 0x80 or above
// never matches.
bool isOneOf(unsigned char c, std::string_view set) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 3986's sub-delimiters.
bool isSubDelim(unsigned char c) { return isOneOf(c, "!$&'()*+,;="); }

// Decides whether byte c must be written as %XX in mode. Letters, digits and -_.~ never are; the
// reserved $&+,/:;=?@ depend on the mode; any other byte, including a blank and every byte of 0x80
// or above, is escaped, except that a fragment keeps !()*. For example '/' stays in Path but
// becomes %2F in PathSegment and QueryComponent.
bool shouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::Host || mode == Mode::Zone) {
    // A host keeps the sub-delimiters, the port's colon, an IPv6
    // literal's brackets and <>" as they are.
    if (isSubDelim(c) || isOneOf(c, ":[]<>\"")) return false;
  }
  // In Host and Zone mode the reserved bytes not kept above ('/', '?', '@') reach the inner
  // default branch and end at return true.
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::Path:
          return c == '?';
        case Mode::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::QueryComponent:
          return true;
        case Mode::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

base::Error escapeError(std::string_view s) {
  return base::Error("invalid URL escape " + base::quote(s));
}

base::Error invalidHostError(std::string_view s) {
  return base::Error("invalid character " + base::quote(s) + " in host name");
}

// Decodes %XX escapes, and '+' to a blank in QueryComponent mode, in two passes: the first checks
// every escape and, for Host and Zone, every byte, counting escapes; the second builds the result
// and can read s[i+1] and s[i+2] unchecked. With no escape and no query plus the input comes back
// as it is. Example: "a%20b+c" gives "a b c" in QueryComponent and "a b+c" in PathSegment.
base::Result<std::string> unescape(std::string_view s, Mode mode) {
  size_t n = 0;
  bool hasPlus = false;
  for (size_t i = 0; i < s.size();) {
    switch (s[i]) {
      case '%': {
        ++n;
        // An escape needs two hex digits inside the input; for "ab%4" the check fails and the
        // error quotes the clamped substring "%4".
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
          std::string_view bad = s.substr(i, 3);
          return escapeError(bad);
        }
        // In a host only bytes of 0x80 and above (first hex digit 8 or more) may be escaped, plus
        // "%25" for a literal percent; "%41" is refused.
        if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
          return escapeError(s.substr(i, 3));
        }
        // In an IPv6 zone the decoded byte must be one a host may carry unescaped, or a blank, or
        // come from "%25".
        if (mode == Mode::Zone) {
          unsigned char v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
          if (s.substr(i, 3) != "%25" && v != ' ' && shouldEscape(v, Mode::Host)) {
            return escapeError(s.substr(i, 3));
          }
        }
        i += 3;
        break;
      }
      case '+':
        hasPlus = mode == Mode::QueryComponent;
        ++i;
        break;
      default: {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Host and Zone text must not hold a raw ASCII byte that needs escaping; raw non-ASCII
        // bytes pass.
        if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) {
          return invalidHostError(s.substr(i, 1));
        }
        ++i;
        break;
      }
    }
  }
  if (n == 0 && !hasPlus) return std::string(s);
  std::string t;
  // Each three-byte escape shrinks to one byte, so s.size() - 2 * n is the exact result length.
  t.reserve(s.size() - 2 * n);
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '%':
        t += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
        i += 2;
        break;
      case '+':
        t += mode == Mode::QueryComponent ? ' ' : '+';
        break;
      default:
        t += s[i];
        break;
    }
  }
  return t;
}

// Escapes in two passes so the result is reserved once: the first counts the bytes that grow to
// three, the second writes them with upper-case hex. A query blank becomes '+' and keeps its
// length. Example: "a b/c" in QueryComponent gives "a+b%2Fc".
std::string escape(std::string_view s, Mode mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  size_t spaceCount = 0, hexCount = 0;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (shouldEscape(c, mode)) {
      if (c == ' ' && mode == Mode::QueryComponent)
        ++spaceCount;
      else
        ++hexCount;
    }
  }
  if (spaceCount == 0 && hexCount == 0) return std::string(s);
  std::string t;
  t.reserve(s.size() + 2 * hexCount);
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == Mode::QueryComponent) {
      t += '+';
    } else if (shouldEscape(c, mode)) {
      t += '%';
      t += kUpperHex[c >> 4];
      t += kUpperHex[c & 15];
    } else {
      t += ch;
    }
  }
  return t;
}

// Accepts a raw form when each byte is a sub-delimiter, one of ":@[]%", or a byte the mode leaves
// unescaped; a raw blank, a '?' in a path or a byte of 0x80 and above makes it invalid.
bool validEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isSubDelim(c) || isOneOf(c, ":@[]%")) continue;
    if (shouldEscape(c, mode)) return false;
  }
  return true;
}

// Empty, or ':' followed only by digits; a bare ":" passes with an empty port.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Bytes below 0x20 and DEL make parse refuse the whole URL.
bool containsCTLByte(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < ' ' || c == 0x7f) return true;
  }
  return false;
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
base::Result<std::pair<std::string_view, std::string_view>> getScheme(std::string_view raw) {
  // Letters may appear anywhere, digits and +-. only after the first byte. "http:x" gives ("http",
  // "x"); "1a:b", "/a:b" and text with no ':' give no scheme; a leading ':' is an error.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string_view(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error("missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    return std::pair{std::string_view(), raw};
  }
  return std::pair{std::string_view(), raw};
}

// A bracketed host ends at its last ']' and may carry a zone after "%25": the three parts are
// decoded with their own modes and joined, so "[fe80::1%25en0]:8080" gives "[fe80::1%en0]:8080".
// Any other host takes its last ':' as the start of the port, so "a:b" fails with an invalid port.
base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return base::Error("missing ']' in host");
    std::string_view colonPort = host.substr(i + 1);
    if (!validOptionalPort(colonPort)) {
      return base::errorf("invalid port %q after host", colonPort);
    }
    size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::Host);
      if (!h1.ok()) return h1.error();
      auto h2 = unescape(host.substr(zone, i - zone), Mode::Zone);
      if (!h2.ok()) return h2.error();
      auto h3 = unescape(host.substr(i), Mode::Host);
      if (!h3.ok()) return h3.error();
      return *h1 + *h2 + *h3;
    }
  } else {
    size_t i = host.rfind(':');
    if (i != std::string_view::npos) {
      std::string_view colonPort = host.substr(i);
      if (!validOptionalPort(colonPort)) {
        return base::errorf("invalid port %q after host", colonPort);
      }
    }
  }
  return unescape(host, Mode::Host);
}

// Only letters, digits, sub-delimiters and -._:~%@ are allowed; the escapes themselves are checked
// later by unescape.
bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (!isSubDelim(c) && !isOneOf(c, "-._:~%@")) return false;
  }
  return true;
}

// Splits at the last '@', so a userinfo may itself contain '@'. The host is parsed first, so a bad
// host is reported ahead of a bad userinfo. The first ':' splits name from password, so a password
// may hold ':'; passwordSet tells "u:@" (empty password) from "u@".
base::Result<void> parseAuthority(std::string_view authority, URL& url) {
  size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok()) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return base::success();
  std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return base::Error("net/url: invalid userinfo");
  Userinfo u;
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    auto name = unescape(userinfo, Mode::UserPassword);
    if (!name.ok()) return name.error();
    u.username = std::move(*name);
  } else {
    auto name = unescape(userinfo.substr(0, colon), Mode::UserPassword);
    if (!name.ok()) return name.error();
    auto pass = unescape(userinfo.substr(colon + 1), Mode::UserPassword);
    if (!pass.ok()) return pass.error();
    u.username = std::move(*name);
    u.password = std::move(*pass);
    u.passwordSet = true;
  }
  url.user = std::move(u);
  return base::success();
}

// Sets the decoded form of `escaped` and keeps the escaped text only when
// it differs from the default escaping (Go's setPath and setFragment).
base::Result<void> setEscaped(std::string_view escaped, Mode mode, std::string& decoded,
                              std::string& raw) {
  auto text = unescape(escaped, mode);
  if (!text.ok()) return text.error();
  decoded = std::move(*text);
  // Example: "/a%2Fb" decodes to "/a/b", which default escaping writes as "/a/b", so rawPath keeps
  // "/a%2Fb"; "/a%20b" round-trips, so rawPath is cleared.
  if (escape(decoded, mode) == escaped)
    raw.clear();
  else
    raw = std::string(escaped);
  return base::success();
}

base::Result<void> setPath(URL& url, std::string_view p) {
  return setEscaped(p, Mode::Path, url.path, url.rawPath);
}

base::Result<void> setFragment(URL& url, std::string_view f) {
  return setEscaped(f, Mode::Fragment, url.fragment, url.rawFragment);
}

size_t countByte(std::string_view s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

// Takes a URL without fragment. Steps run in order: refuse control bytes, special-case "*", split
// and lower-case the scheme, split off the query, choose between opaque data, authority and plain
// path, then decode the path. viaRequest adds the stricter rules of a request target.
base::Result<URL> parse(std::string_view raw, bool viaRequest) {
  if (containsCTLByte(raw)) return base::Error("net/url: invalid control character in URL");
  if (raw.empty() && viaRequest) return base::Error("empty url");
  URL url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  auto scheme = getScheme(raw);
  if (!scheme.ok()) return scheme.error();
  for (char c : scheme->first) {
    url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view rest = scheme->second;
  // A single trailing '?' with no other '?' sets forceQuery; otherwise the query starts after the
  // first '?', so "a?b?" has rawQuery "b?".
  if (!rest.empty() && rest.back() == '?' && countByte(rest, '?') == 1) {
    url.forceQuery = true;
    rest.remove_suffix(1);
  } else {
    size_t q = rest.find('?');
    if (q != std::string_view::npos) {
      url.rawQuery = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
  }
  // With a scheme, text not starting with '/' is opaque ("mailto:x@y" keeps "x@y"). Without one, a
  // request target must be an absolute path, and a reference whose first segment holds ':' is
  // refused so it cannot read back as a scheme.
  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      return url;
    }
    if (viaRequest) return base::Error("invalid URI for request");
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return base::Error("first path segment in URL cannot contain colon");
    }
  }
  bool authorityForm = rest.substr(0, 2) == "//";
  // An authority is read after a scheme, or in a reference without scheme unless it starts with
  // "///"; a request target without scheme such as "//a/b" stays a path.
  if ((!url.scheme.empty() || (!viaRequest && rest.substr(0, 3) != "///")) && authorityForm) {
    std::string_view authority = rest.substr(2);
    rest = {};
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    auto r = parseAuthority(authority, url);
    if (!r.ok()) return r.error();
  } else if (!url.scheme.empty() && !rest.empty() && rest[0] == '/') {
    url.omitHost = true;
  }
  auto r = setPath(url, rest);
  if (!r.ok()) return r.error();
  return url;
}

// Builds the `op "url": message` text and keeps err as the wrapped cause.
base::Error urlError(std::string_view op, std::string_view url, const base::Error& err) {
  return base::Error::wrapping(base::format("%s %q: %s", op, url, err.message()), err);
}

// Splits at the last ':' only when digits follow, then strips brackets from both ends. "[::1]:80"
// gives ("::1", "80"); "[::1]" gives ("::1", ""), as ":1]" is no port; an unbracketed "::1" gives
// ("::", "1").
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hostPort) {
  std::string_view host = hostPort, port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {host, port};
}

}  // namespace

// A password, even an empty one, is written after ':' only when passwordSet is true.
std::string Userinfo::string() const {
  std::string s = escape(username, Mode::UserPassword);
  if (passwordSet) {
    s += ':';
    s += escape(password, Mode::UserPassword);
  }
  return s;
}

std::string URL::hostname() const { return std::string(splitHostPort(host).first); }
std::string URL::port() const { return std::string(splitHostPort(host).second); }

namespace {
// Whether `raw` is a valid escaping of `decoded`, so that it may stand for it.
bool rawStandsFor(const std::string& raw, const std::string& decoded, Mode mode) {
  // An empty raw form, or one with a byte the mode cannot carry raw, never stands for the decoded
  // value; the default escaping is used then.
  if (raw.empty() || !validEncoded(raw, mode)) return false;
  auto d = unescape(raw, mode);
  return d.ok() && *d == decoded;
}
}  // namespace

std::string URL::escapedPath() const {
  if (rawStandsFor(rawPath, path, Mode::Path)) return rawPath;
  // "*" is kept for the asterisk request target; Path escaping would write it as %2A.
  if (path == "*") return "*";
  return escape(path, Mode::Path);
}

std::string URL::escapedFragment() const {
  if (rawStandsFor(rawFragment, fragment, Mode::Fragment)) return rawFragment;
  return escape(fragment, Mode::Fragment);
}

Values URL::query() const { return parseQuery(rawQuery); }

std::string URL::string() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    // The authority part appears with a scheme, host or userinfo, unless omitHost is set with no
    // host and no user; "//" is written only when a host, path or userinfo follows, so a URL with
    // only a scheme comes out as "http:".
    if ((!scheme.empty() || !host.empty() || user) && !(omitHost && host.empty() && !user)) {
      if (!host.empty() || !path.empty() || user) buf += "//";
      if (user) {
        buf += user->string();
        buf += '@';
      }
      // Host escaping keeps ':', brackets and sub-delimiters; a zone's '%' goes back to "%25" and
      // non-ASCII bytes become %XX.
      if (!host.empty()) buf += escape(host, Mode::Host);
    }
    std::string p = escapedPath();
    // A path not starting with '/' would run into the host, so a '/' is put between.
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    // An empty buffer means no scheme and no authority; a first segment with ':' would then read
    // as a scheme, so "a:b" is written as "./a:b".
    if (buf.empty()) {
      std::string_view segment = std::string_view(p).substr(0, p.find('/'));
      if (segment.find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (forceQuery || !rawQuery.empty()) {
    buf += '?';
    buf += rawQuery;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += escapedFragment();
  }
  return buf;
}

// Only a set password is replaced; the change is made on a copy, leaving this URL as it was.
std::string URL::redacted() const {
  if (!user || !user->passwordSet) return string();
  URL copy = *this;
  copy.user->password = "xxxxx";
  return copy.string();
}

std::string URL::requestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = escapedPath();
    if (result.empty()) result = "/";
  } else if (result.compare(0, 2, "//") == 0) {
    result = scheme + ":" + result;
  }
  if (forceQuery || !rawQuery.empty()) {
    result += '?';
    result += rawQuery;
  }
  return result;
}

// A missing key and a key with an empty list both give "".
std::string Values::get(std::string_view key) const {
  auto it = m_.find(key);
  if (it == m_.end() || it->second.empty()) return "";
  return it->second.front();
}

bool Values::has(std::string_view key) const { return m_.find(key) != m_.end(); }

void Values::add(std::string key, std::string value) {
  m_[std::move(key)].push_back(std::move(value));
}

void Values::set(std::string key, std::string value) { m_[std::move(key)] = {std::move(value)}; }

void Values::del(std::string_view key) {
  auto it = m_.find(key);
  if (it != m_.end()) m_.erase(it);
}

// The static empty vector lets a missing key return a reference that stays valid for the program's
// lifetime.
const std::vector<std::string>& Values::values(std::string_view key) const {
  static const std::vector<std::string> kNone;
  auto it = m_.find(key);
  return it == m_.end() ? kNone : it->second;
}

// The map keeps keys sorted and each value repeats its key: {"b":["1"], "a":["x y","2"]} gives
// "a=x+y&a=2&b=1".
std::string Values::encode() const {
  std::string buf;
  for (const auto& [k, vs] : m_) {
    std::string key = queryEscape(k);
    for (const auto& v : vs) {
      if (!buf.empty()) buf += '&';
      buf += key;
      buf += '=';
      buf += queryEscape(v);
    }
  }
  return buf;
}

// Cuts at the first '#' before parsing, so the fragment never reaches parse; an empty fragment
// after '#' is dropped. A parse error quotes the text before '#', a fragment error the whole
// input.
base::Result<URL> parseURL(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view u = raw.substr(0, hash);
  auto url = parse(u, false);
  if (!url.ok()) return urlError("parse", u, url.error());
  if (hash == std::string_view::npos) return url;
  std::string_view frag = raw.substr(hash + 1);
  if (frag.empty()) return url;
  auto r = setFragment(*url, frag);
  if (!r.ok()) return urlError("parse", raw, r.error());
  return url;
}

// No '#' is split off here: in a request target it stays in the path.
base::Result<URL> parseRequestURI(std::string_view raw) {
  auto url = parse(raw, true);
  if (!url.ok()) return urlError("parse", raw, url.error());
  return url;
}

// Splits at every '&'; a piece holding ';' is dropped before anything else, empty pieces are
// skipped and a piece without '=' gets the empty value. Key and value are decoded with query
// rules, and a piece that fails is skipped. "a=1&b&&c=x+y" gives a:["1"], b:[""], c:["x y"].
Values parseQuery(std::string_view query, std::optional<base::Error>* error) {
  Values m;
  std::optional<base::Error> err;
  while (!query.empty()) {
    std::string_view key = query;
    size_t amp = query.find('&');
    if (amp == std::string_view::npos) {
      query = {};
    } else {
      key = query.substr(0, amp);
      query = query.substr(amp + 1);
    }
    if (key.find(';') != std::string_view::npos) {
      err = base::Error("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    std::string_view value;
    size_t eq = key.find('=');
    if (eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    auto k = queryUnescape(key);
    if (!k.ok()) {
      if (!err) err = k.error();
      continue;
    }
    auto v = queryUnescape(value);
    if (!v.ok()) {
      if (!err) err = v.error();
      continue;
    }
    m.add(std::move(*k), std::move(*v));
  }
  // The caller's slot is overwritten, with nullopt when no piece failed.
  if (error) *error = std::move(err);
  return m;
}

// queryEscape escapes every reserved byte; pathEscape keeps $&+:=@ and escapes / ; , ?, so "a/b c"
// becomes "a%2Fb%20c".
std::string queryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }
std::string pathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }
base::Result<std::string> queryUnescape(std::string_view s) {
  return unescape(s, Mode::QueryComponent);
}
// In a path segment '+' stays '+'.
base::Result<std::string> pathUnescape(std::string_view s) {
  return unescape(s, Mode::PathSegment);
}

}  // namespace net
