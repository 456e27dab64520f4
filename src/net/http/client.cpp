#include "net/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/format.h"
#include "base/strings.h"
#include "base/thread_annotations.h"
#include "net/host_port.h"
#include "net/http/sockets.h"
#include "net/http/transport_errors.h"
#include "net/url_redaction.h"

namespace net {

namespace {

// At most this much of an answer's head is looked at for Go's texts.
constexpr size_t kHeadLookLimit = 64 << 10;

struct Transfer {
  ClientResponse* res = nullptr;
  uint64_t cap = 0;
  bool capPassed = false;
  bool headerDone = false;  // the final answer's header has ended
  // An answer without a status line (curl's HTTP/0.9): its first line,
  // read here and never taken as a body.
  std::string notHTTPHead;
  bool notHTTP = false;
  // The head of the answer to the last request, peeked at on a plain
  // connection before curl reads it (see peekAnswerHead).
  bool peek = false;
  std::string peekedHead;
  bool peekedEnded = false;
  uint64_t requestBody = 0;      // the body length of the request being sent
  uint64_t requestBodySent = 0;  // and how much of it is out
  int64_t timeoutMicros = 0;     // the whole exchange's; 0 is none
  CURL* curl = nullptr;
  // The transfer's open sockets; a stop shuts them down from another thread.
  base::Mutex socketsMu;
  std::vector<curl_socket_t> sockets GUARDED_BY(socketsMu);
  std::stop_token stop;
  std::string method;
  std::optional<std::string> refusedHead;  // Go's text for a head it refuses
  // This agent, when the caller named it, and what was refused for it: a
  // redirect's target URL, or a dialled address with the URL that led
  // there.
  const AgentAddress* agent = nullptr;
  bool followRedirects = false;
  int answerStatus = 0;  // of the answer whose header is being read
  std::optional<std::string> refusedRedirect;
  std::optional<std::pair<std::string, std::string>> refusedDial;  // ("ip:port", URL)
};

// "ip:port" as Go writes a TCP address.
std::string joinHostPort(std::string_view host, long port) {
  if (host.find(':') != std::string_view::npos) return base::format("[%s]:%d", host, port);
  return base::format("%s:%d", host, port);
}

std::string currentURL(CURL* c) {
  char* eff = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) return eff;
  return std::string();
}

// Opens each connection's socket, unless it would reach this agent.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (t->agent != nullptr && purpose == CURLSOCKTYPE_IPCXN) {
    std::optional<IPAddress> ip;
    int port = 0;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      uint8_t b[4];
      std::memcpy(b, &in->sin_addr, 4);
      ip = IPAddress::fromIPv4(b);
      port = ntohs(in->sin_port);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      uint8_t b[16];
      std::memcpy(b, &in6->sin6_addr, 16);
      ip = IPAddress::fromIPv6(b);
      port = ntohs(in6->sin6_port);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    if (ip && t->agent->reachedAt(*ip, port)) {
      t->refusedDial.emplace(joinHostPort(text, port), currentURL(t->curl));
      return CURL_SOCKET_BAD;
    }
  }
  return static_cast<curl_socket_t>(
      sockets::openSocket(address->family, address->socktype, address->protocol));
}

struct CurlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* s) const { curl_free(s); }
};

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK) return std::string();
  std::unique_ptr<char, CurlTextDeleter> out(raw);
  return std::string(out.get());
}

// A redirect's target as curl will follow it: `location` resolved against
// the URL of the request it answers. True when it reaches this agent; the
// target is then kept for the error.
bool redirectReachesAgent(Transfer& t, std::string_view location) {
  std::unique_ptr<CURLU, CurlURLDeleter> u(curl_url());
  const std::string base = currentURL(t.curl);
  const std::string loc(location);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, loc.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return false;  // curl cannot follow it either
  }
  auto port = base::parseUint(urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
  if (!port || *port > 65535) return false;
  if (!t.agent->reachedAtHost(urlPart(u.get(), CURLUPART_HOST), static_cast<int>(*port)))
    return false;
  t.refusedRedirect = urlPart(u.get(), CURLUPART_URL);
  return true;
}

int onSocketOpened(void* user, curl_socket_t fd, curlsocktype) {
  auto* t = static_cast<Transfer*>(user);
  base::MutexLock lock(t->socketsMu);
  t->sockets.push_back(fd);
  // A stop that came before the socket: the connection never gets going.
  if (t->stop.stop_requested()) sockets::shutdownBoth(static_cast<int>(fd));
  return CURL_SOCKOPT_OK;
}

int onSocketClosed(void* user, curl_socket_t fd) {
  auto* t = static_cast<Transfer*>(user);
  // Closed under the lock, so that a stop never shuts down a number that
  // has been given to another file meanwhile.
  base::MutexLock lock(t->socketsMu);
  t->sockets.erase(std::remove(t->sockets.begin(), t->sockets.end(), fd), t->sockets.end());
  return sockets::closeSocketReporting(static_cast<int>(fd)) ? 0 : 1;
}

// Wakes whatever waits on the transfer's connections: curl, or the peek.
void shutDownSockets(Transfer& t) {
  base::MutexLock lock(t.socketsMu);
  for (curl_socket_t fd : t.sockets) sockets::shutdownBoth(static_cast<int>(fd));
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

size_t onBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  if (!t->headerDone) {
    // Bytes before any status line: not HTTP. Go reads the first line and
    // names it in its error; so does the client, and stops there.
    t->notHTTP = true;
    size_t room = kHeadLookLimit - std::min(kHeadLookLimit, t->notHTTPHead.size());
    t->notHTTPHead.append(data, std::min(n, room));
    if (t->notHTTPHead.find('\n') != std::string::npos || t->notHTTPHead.size() >= kHeadLookLimit) {
      return 0;
    }
    return n;
  }
  uint64_t room = t->cap - std::min<uint64_t>(t->cap, t->res->body.size());
  if (n > room) {
    t->res->body.append(data, static_cast<size_t>(room));
    t->capPassed = true;
    return 0;  // stop reading: what passes the cap is not kept
  }
  t->res->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer (an interim one or the next after a redirect).
    t->res->headers.clear();
    t->headerDone = false;
    size_t sp = line.find(' ');
    auto status = base::parseUint(sp == std::string_view::npos ? "" : line.substr(sp + 1, 3));
    t->answerStatus = status ? static_cast<int>(*status) : 0;
    return n;
  }
  if (line.empty()) {
    // What curl takes and Go refuses (a second, different length; a
    // transfer coding other than chunked) is refused here too, where the
    // head could be seen.
    if (!t->peekedHead.empty()) {
      if (auto refused = goAnswerHeadError(t->peekedHead, t->peekedEnded, t->method)) {
        t->refusedHead = std::move(*refused);
        return 0;
      }
    }
    t->headerDone = true;
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = base::trimSpace(line.substr(colon + 1));
  // A redirect is checked before curl follows it.
  if (t->agent != nullptr && t->followRedirects && t->answerStatus >= 300 &&
      t->answerStatus < 400 && base::equalFold(name, "Location") &&
      redirectReachesAgent(*t, value)) {
    return 0;
  }
  t->res->headers.emplace_back(std::string(name), std::string(value));
  return n;
}

// Whether `head` holds a whole answer head (or the first line of an answer
// that is not HTTP): nothing more is needed to judge it as Go does.
bool headComplete(std::string_view head) {
  if (head.substr(0, 5) != std::string_view("HTTP/").substr(0, std::min<size_t>(head.size(), 5))) {
    return head.find('\n') != std::string_view::npos;
  }
  return head.find("\r\n\r\n") != std::string_view::npos ||
         head.find("\n\n") != std::string_view::npos || head.size() >= kHeadLookLimit;
}

// curl keeps a status or header line that it refuses to itself, and Go's
// error names it. On a plain connection, once the whole request is out,
// the answer's head is peeked at (read without taking it from the socket)
// before curl reads it: it waits for the head to be complete, the
// connection to end, or the time-out, as curl itself would.
void peekAnswerHead(Transfer& t) {
  // The connected one of the transfer's sockets (curl does not name the
  // one in use before the transfer ends).
  curl_socket_t fd = CURL_SOCKET_BAD;
  {
    base::MutexLock lock(t.socketsMu);
    for (auto it = t.sockets.rbegin(); it != t.sockets.rend(); ++it) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      if (::getpeername(*it, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        fd = *it;
        break;
      }
    }
  }
  if (fd == CURL_SOCKET_BAD) return;
  CURL* c = t.curl;
  std::string buf(kHeadLookLimit, '\0');
  size_t have = 0;
  for (bool first = true;; first = false) {
    int waitMs = 10;  // for more of a head that has begun
    if (first) {
      waitMs = -1;
      if (t.timeoutMicros > 0) {
        curl_off_t elapsed = 0;
        curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &elapsed);
        int64_t left = t.timeoutMicros - static_cast<int64_t>(elapsed);
        if (left <= 0) return;
        waitMs = static_cast<int>(std::min<int64_t>(left / 1000 + 1, 1 << 30));
      }
    } else if (t.timeoutMicros > 0) {
      curl_off_t elapsed = 0;
      curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &elapsed);
      if (static_cast<int64_t>(elapsed) >= t.timeoutMicros) break;
    }
    // First for anything to read; then, with the bytes already there
    // making the socket readable, for its end (or a short while).
    short revents = 0;
    const short events = sockets::askPeerEnd();
    int r = sockets::pollOne(static_cast<int>(fd),
                             static_cast<short>(first ? (sockets::kReadable | events) : events),
                             waitMs, revents);
    if (r < 0 && !sockets::interrupted(sockets::lastError())) break;
    bool ended = r > 0 && (revents & (sockets::sawPeerEnd() | POLLHUP | sockets::kFailed));
    // A pending error (a reset) is left for curl to read: a read here,
    // even a peek, would take it.
    if (r > 0 && (revents & sockets::kFailed)) {
      t.peekedEnded = true;
      break;
    }
    long n = sockets::receiveNow(static_cast<int>(fd), buf.data(), buf.size(), /*peek=*/true);
    if (n > 0) have = static_cast<size_t>(n);
    if (n == 0) ended = true;
    if (n < 0) {
      const int err = sockets::lastError();
      if (!sockets::wouldBlock(err) && !sockets::interrupted(err)) break;
    }
    if (ended || headComplete(std::string_view(buf.data(), have))) {
      t.peekedEnded = ended;
      break;
    }
    if (first && r == 0) break;  // the time-out passed
  }
  t.peekedHead.assign(buf.data(), have);
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    // A request goes out (the first, or the next after a redirect).
    t->headerDone = false;
    t->peekedHead.clear();
    t->peekedEnded = false;
    t->requestBodySent = 0;
    t->requestBody = 0;
    std::string_view head(data, size);
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string_view::npos;) {
      at += 2;
      std::string_view rest = head.substr(at);
      if (rest.size() > 15 && base::equalFold(rest.substr(0, 15), "Content-Length:")) {
        auto n = base::parseUint(base::trimSpace(rest.substr(15, rest.find("\r\n") - 15)));
        if (n) t->requestBody = *n;
      }
      // A body of unknown length: no waiting for an answer while it goes.
      if (rest.size() > 18 && base::equalFold(rest.substr(0, 18), "Transfer-Encoding:")) {
        t->requestBody = UINT64_MAX;
      }
    }
  } else if (type == CURLINFO_DATA_OUT) {
    t->requestBodySent += size;
  } else {
    return 0;
  }
  if (t->peek && t->requestBodySent >= t->requestBody) peekAnswerHead(*t);
  return 0;
}

// Go's urlErrorOp: "Get", "Post".
std::string errorOp(std::string_view method) {
  if (method.empty()) return "Get";
  std::string op(1, method[0]);
  op += base::toLowerASCII(method.substr(1));
  return op;
}

bool hasHeader(const ClientRequest& req, std::string_view name) {
  return std::any_of(req.headers.begin(), req.headers.end(),
                     [&](const auto& h) { return base::equalFold(h.first, name); });
}

// Go's httpguts.ValidHeaderFieldName: a token.
bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Go's httpguts.ValidHeaderFieldValue: no control byte but the tab.
bool validHeaderValue(std::string_view value) {
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c < ' ' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// The URL as the client names it in errors. Go writes a password as "***";
// here, as every URL that may reach the log, the whole userinfo and the
// secret parameters are redacted, also those of URLs nested in a parameter.
std::string urlForErrors(const URL& u) { return redactURL(u.string()); }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void ClientRequest::setHeader(std::string_view name, std::string_view value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return base::equalFold(h.first, name); }),
                headers.end());
  headers.emplace_back(std::string(name), std::string(value));
}

void ClientRequest::setForm(const Values& form) {
  body = form.encode();
  setHeader("Content-Type", "application/x-www-form-urlencoded");
}

std::optional<std::string> ClientResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (base::equalFold(h.first, name)) return h.second;
  }
  return std::nullopt;
}

bool isLoopbackHost(std::string_view host) {
  std::string h = base::toLowerASCII(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost") return true;
  in_addr a4;
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) {
    return (ntohl(a4.s_addr) >> 24) == 127;
  }
  in6_addr a6;
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  return false;
}

namespace {

// The errors of one exchange: Go's "<Op> \"<url>\": <cause>", the URL with
// its secrets redacted.
struct exchangeErrors {
  std::string op;
  std::string shown;

  base::Error fail(std::string_view cause, base::Code code) const {
    return base::Error(base::format("%s %q: %s", op, shown, cause), code);
  }
  base::Error cancelled() const { return fail("context canceled", base::Code::kClientCancelled); }
};

// What Go refuses before anything is sent: a header with a line end (it
// would add headers or a body of the caller's choosing), a scheme other
// than http and https, a method with a blank or a control byte, no host.
std::optional<base::Error> refusedRequest(const ClientRequest& req, const URL& url,
                                          const exchangeErrors& err) {
  const bool isHTTP = url.scheme == "http" || url.scheme == "https";
  if (isHTTP) {
    for (const auto& [name, value] : req.headers) {
      if (!validHeaderName(name)) {
        return err.fail(base::format("net/http: invalid header field name %q", name),
                        base::Code::kClientBadRequest);
      }
      if (!validHeaderValue(value)) {
        return err.fail(base::format("net/http: invalid header field value for %q", name),
                        base::Code::kClientBadRequest);
      }
    }
  }
  if (!isHTTP) {
    return err.fail(base::format("unsupported protocol scheme %q", url.scheme),
                    base::Code::kClientBadRequest);
  }
  for (char c : req.method) {
    if (c <= ' ' || c >= 0x7f)
      return err.fail(base::format("net/http: invalid method %q", req.method),
                      base::Code::kClientBadRequest);
  }
  if (url.host.empty()) {
    return err.fail("http: no Host in request URL", base::Code::kClientBadRequest);
  }
  return std::nullopt;
}

// The port dialled: the URL's (a service name is looked up), else the
// scheme's.
base::Result<long> dialPort(const URL& url, const exchangeErrors& err) {
  if (url.port().empty()) return url.scheme == "https" ? 443L : 80L;
  auto p = lookupPort(url.port());
  if (!p) return err.fail("dial tcp: " + p.error().message(), base::Code::kClientTransport);
  return static_cast<long>(*p);
}

// The request line exactly as Go writes it: the escaped host and the
// request URI of our URL, which curl sends as it stands.
std::optional<base::Error> setRequestTarget(CURL* c, CURLU* target, const URL& url,
                                            const exchangeErrors& err) {
  URL wire = url;
  wire.user.reset();
  wire.fragment.clear();
  wire.rawFragment.clear();
  std::string authority = wire.string();
  authority = authority.substr(url.scheme.size() + 3);
  size_t cut = authority.find_first_of("/?");
  if (cut != std::string::npos) authority.resize(cut);
  // Go writes the query as the URL holds it, a blank or any other byte
  // included; curl's URL parser refuses a blank unless told to allow it,
  // and then sends it as it stands.
  const std::string requestURL = url.scheme + "://" + authority + url.requestURI();
  if (target == nullptr) return err.fail("curl_url failed", base::Code::kClientTransport);
  if (CURLUcode uc = curl_url_set(target, CURLUPART_URL, requestURL.c_str(),
                                  CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS);
      uc != CURLUE_OK) {
    return err.fail(curl_url_strerror(uc), base::Code::kClientBadRequest);
  }
  curl_easy_setopt(c, CURLOPT_CURLU, target);
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // Credentials in the URL go out as Basic authorisation unless the caller
  // set an Authorization header of its own, as Go's client does.
  if (url.user) {
    curl_easy_setopt(c, CURLOPT_USERNAME, url.user->username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, url.user->password.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  return std::nullopt;
}

// The transfer's callbacks and limits: the time-out, the answer's reading
// into `t`, the sockets a stop shuts down, redirects, and no proxy for
// loopback traffic.
void setTransferOptions(CURL* c, const ClientRequest& req, std::stop_token stop, const URL& url,
                        const std::string& hostname, char* errbuf, Transfer& t) {
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (req.timeout.count() > 0) {
    long ms = static_cast<long>(std::max<int64_t>(1, req.timeout.wholeMilliseconds()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // An answer that is not HTTP reaches onBody, which reads its first line.
  curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);
  t.peek = url.scheme == "http";
  t.timeoutMicros = req.timeout.count() > 0 ? std::max<int64_t>(1, req.timeout.count() / 1000) : 0;
  t.curl = c;
  t.agent = req.agent ? &*req.agent : nullptr;
  t.followRedirects = req.followRedirects;
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosed);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // for onDebug; nothing is printed
  t.stop = stop;
  if (stop.stop_possible()) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (req.followRedirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(req.maxRedirects));
  }
  // Loopback traffic never goes through a proxy from the environment.
  if (isLoopbackHost(hostname)) curl_easy_setopt(c, CURLOPT_PROXY, "");
}

// The method and the body; true when a body is sent.
bool setMethodAndBody(CURL* c, const ClientRequest& req) {
  const std::string& m = req.method;
  bool sendBody = !req.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (sendBody) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (m != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  return sendBody;
}

// The headers as the caller gave them; none of curl's own additions
// (Accept, Expect, a form Content-Type) unless the caller asked.
std::unique_ptr<curl_slist, SlistDeleter> requestHeaders(const ClientRequest& req, bool sendBody) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* n = curl_slist_append(list, line.c_str());
    if (n) list = n;
  };
  for (const auto& [name, value] : req.headers) {
    if (value.empty())
      append(name + ";");
    else
      append(name + ": " + value);
  }
  if (!hasHeader(req, "Accept")) append("Accept:");
  if (!hasHeader(req, "Expect")) append("Expect:");
  if (sendBody && !hasHeader(req, "Content-Type")) append("Content-Type:");
  return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

// Runs the exchange; a stop meanwhile shuts its sockets down.
CURLcode perform(CURL* c, const std::stop_token& stop, Transfer& t) {
  std::stop_callback onStop(stop, [&t] { shutDownSockets(t); });
  return curl_easy_perform(c);
}

// What curl tells of a failed exchange, for Go's wording of it.
TransportFailure describeFailure(CURL* c, CURLcode rc, const char* errbuf, const Transfer& t,
                                 const ClientRequest& req, const ClientResponse& res,
                                 const std::string& hostname, long port, long status) {
  TransportFailure f;
  f.curlCode = rc;
  f.curlText = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  if (rc == CURLE_OK) {
    // The connection ended inside the answer's header.
    f.curlText = "net/http: HTTP/1.x transport connection broken: unexpected EOF";
  }
  f.notHTTP = t.notHTTP;
  f.rawHead = t.notHTTP ? t.notHTTPHead : t.peekedHead;
  f.rawHeadEnded = t.notHTTP ? rc == CURLE_OK : t.peekedEnded;
  f.method = req.method;
  long osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  f.osErrno = static_cast<int>(osErrno);
  char* ip = nullptr;
  long remotePort = 0, localPort = 0;
  curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(c, CURLINFO_PRIMARY_PORT, &remotePort);
  f.dialAddr =
      ip && *ip ? joinHostPort(ip, remotePort ? remotePort : port) : joinHostPort(hostname, port);
  char* lip = nullptr;
  curl_easy_getinfo(c, CURLINFO_LOCAL_IP, &lip);
  curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &localPort);
  if (lip && *lip) f.localAddr = joinHostPort(lip, localPort);
  f.host = hostname;
  if (auto loc = res.header("Location")) f.lastLocation = *loc;
  f.maxRedirects = req.maxRedirects;
  // Following redirects, a failure may come after an earlier answer's
  // header: only the last answer counts.
  f.inBody =
      t.headerDone && status >= 200 && !(req.followRedirects && status >= 300 && status < 400);
  return f;
}

// A failure before the last answer's header is the exchange's error; one
// inside its body is the body's, as Go's body reader tells it: the cause
// alone.
std::optional<base::Error> takeFailure(const TransportFailure& f, const exchangeErrors& err,
                                       ClientResponse& res) {
  TransportCause cause = describeTransportFailure(f);
  if (!f.inBody) {
    if (cause.namesLocation) {
      return base::Error(base::format("%s %q: %s", err.op, redactURL(f.lastLocation), cause.text),
                         cause.code);
    }
    return err.fail(cause.text, cause.code);
  }
  res.bodyError = base::Error(cause.text, cause.code);
  return std::nullopt;
}

}  // namespace

base::Result<ClientResponse> httpDo(const ClientRequest& req, std::stop_token stop) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const std::string op = errorOp(req.method);
  auto url = parseURL(req.url);
  if (!url.ok())
    return base::Error(
        redactURLsInText(base::format("%s %q: %s", op, req.url, url.error().message())),
        base::Code::kClientBadRequest);
  const exchangeErrors err{op, urlForErrors(*url)};
  if (stop.stop_requested()) return err.cancelled();
  if (auto refused = refusedRequest(req, *url, err)) return *refused;
  const std::string hostname = url->hostname();
  auto port = dialPort(*url, err);
  if (!port) return port.error();

  // Declared before the handle: its clean-up closes the connection's
  // socket through `t`.
  ClientResponse res;
  Transfer t;
  t.res = &res;
  t.cap = req.maxResponseBytes;
  t.method = req.method;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURLU, CurlURLDeleter> target(curl_url());
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return err.fail("curl_easy_init failed", base::Code::kClientTransport);
  CURL* c = curl.get();
  if (auto bad = setRequestTarget(c, target.get(), *url, err)) return *bad;
  setTransferOptions(c, req, stop, *url, hostname, errbuf, t);
  const bool sendBody = setMethodAndBody(c, req);
  std::unique_ptr<curl_slist, SlistDeleter> headerList = requestHeaders(req, sendBody);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

  CURLcode rc = perform(c, stop, t);
  if (stop.stop_requested() && (rc != CURLE_OK || !t.headerDone || t.refusedHead)) {
    return err.cancelled();
  }
  if (t.refusedRedirect) {
    return base::Error(
        base::format("%s %q: redirect to this agent refused", op, redactURL(*t.refusedRedirect)),
        base::Code::kClientBadRequest);
  }
  if (t.refusedDial && rc == CURLE_COULDNT_CONNECT) {
    const auto& [addr, at] = *t.refusedDial;
    return base::Error(base::format("%s %q: dial tcp %s: refusing to connect to this agent", op,
                                    at.empty() ? err.shown : redactURL(at), addr),
                       base::Code::kClientBadRequest);
  }
  if (rc == CURLE_WRITE_ERROR && t.capPassed) {
    res.truncated = true;
    rc = CURLE_OK;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (t.refusedHead) return err.fail(*t.refusedHead, base::Code::kClientTransport);
  if (rc != CURLE_OK || !t.headerDone) {
    const TransportFailure f = describeFailure(c, rc, errbuf, t, req, res, hostname, *port, status);
    if (auto failed = takeFailure(f, err, res)) return *failed;
  }
  res.status = static_cast<int>(status);
  char* eff = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) res.effectiveURL = eff;
  return res;
}

}  // namespace net
