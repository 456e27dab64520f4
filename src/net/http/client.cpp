#include "net/http/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "net/host_port.h"
#include "net/http/transport_errors.h"

namespace net {

namespace {

struct Transfer {
  ClientResponse* res;
  uint64_t cap;
  bool capPassed = false;
  bool headerDone = false;  // the final answer's header has ended
};

size_t onBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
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
    return n;
  }
  if (line.empty()) {
    t->headerDone = true;
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  t->res->headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(base::trimSpace(line.substr(colon + 1))));
  return n;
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

// The URL as Go's client names it in errors: a password as "***".
std::string urlForErrors(const URL& u) {
  std::string s = u.string();
  if (!u.user || !u.user->passwordSet) return s;
  std::string from = u.user->string() + "@";
  size_t at = s.find(from);
  if (at == std::string::npos) return s;
  return s.replace(at, from.size(), u.user->username + ":***@");
}

// "ip:port" as Go writes a TCP address.
std::string joinHostPort(std::string_view host, long port) {
  if (host.find(':') != std::string_view::npos) return base::format("[%s]:%d", host, port);
  return base::format("%s:%d", host, port);
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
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

base::Result<ClientResponse> httpDo(const ClientRequest& req) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const std::string op = errorOp(req.method);
  auto url = parseURL(req.url);
  if (!url.ok())
    return base::Error(base::format("%s %q: %s", op, req.url, url.error().message()),
                       kClientBadRequest);
  const std::string shown = urlForErrors(*url);
  auto fail = [&](std::string_view cause, int code) {
    return base::Error(base::format("%s %q: %s", op, shown, cause), code);
  };

  const bool isHTTP = url->scheme == "http" || url->scheme == "https";
  // A line end in a header would add headers or a body of the caller's
  // choosing: refused as Go refuses it, before anything is sent.
  if (isHTTP) {
    for (const auto& [name, value] : req.headers) {
      if (!validHeaderName(name)) {
        return fail(base::format("net/http: invalid header field name %q", name),
                    kClientBadRequest);
      }
      if (!validHeaderValue(value)) {
        return fail(base::format("net/http: invalid header field value for %q", name),
                    kClientBadRequest);
      }
    }
  }
  if (!isHTTP) {
    return fail(base::format("unsupported protocol scheme %q", url->scheme), kClientBadRequest);
  }
  for (char c : req.method) {
    if (c <= ' ' || c >= 0x7f)
      return fail(base::format("net/http: invalid method %q", req.method), kClientBadRequest);
  }
  if (url->host.empty()) return fail("http: no Host in request URL", kClientBadRequest);
  const std::string hostname = url->hostname();
  long port = url->scheme == "https" ? 443 : 80;
  if (!url->port().empty()) {
    auto p = lookupPort(url->port());
    if (!p) return fail("dial tcp: " + p.error().message(), kClientTransport);
    port = *p;
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("curl_easy_init failed", kClientTransport);
  CURL* c = curl.get();

  ClientResponse res;
  Transfer t{&res, req.maxResponseBytes};
  char errbuf[CURL_ERROR_SIZE] = {};

  // The request line exactly as Go writes it: the escaped host and the
  // request URI of our URL, which curl sends as it stands.
  URL wire = *url;
  wire.user.reset();
  wire.fragment.clear();
  wire.rawFragment.clear();
  std::string authority = wire.string();
  authority = authority.substr(url->scheme.size() + 3);
  size_t cut = authority.find_first_of("/?");
  if (cut != std::string::npos) authority.resize(cut);
  // Go writes the query as the URL holds it, a blank or any other byte
  // included; curl's URL parser refuses a blank unless told to allow it,
  // and then sends it as it stands.
  const std::string requestURL = url->scheme + "://" + authority + url->requestURI();
  std::unique_ptr<CURLU, CurlURLDeleter> target(curl_url());
  if (!target) return fail("curl_url failed", kClientTransport);
  if (CURLUcode uc = curl_url_set(target.get(), CURLUPART_URL, requestURL.c_str(),
                                  CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS);
      uc != CURLUE_OK) {
    return fail(curl_url_strerror(uc), kClientBadRequest);
  }
  curl_easy_setopt(c, CURLOPT_CURLU, target.get());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // Credentials in the URL go out as Basic authorisation unless the caller
  // set an Authorization header of its own, as Go's client does.
  if (url->user) {
    curl_easy_setopt(c, CURLOPT_USERNAME, url->user->username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, url->user->password.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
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
  if (req.followRedirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(req.maxRedirects));
  }
  // Loopback traffic never goes through a proxy from the environment.
  if (isLoopbackHost(hostname)) curl_easy_setopt(c, CURLOPT_PROXY, "");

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

  // The headers as the caller gave them; none of curl's own additions
  // (Accept, Expect, a form Content-Type) unless the caller asked.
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
  std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_WRITE_ERROR && t.capPassed) {
    res.truncated = true;
    rc = CURLE_OK;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK && !t.headerDone) {
    // The connection ended inside the answer's header.
    return fail("net/http: HTTP/1.x transport connection broken: unexpected EOF", kClientTransport);
  }
  if (rc != CURLE_OK) {
    TransportFailure f;
    f.curlCode = rc;
    f.curlText = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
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
    bool lastAnswerHeader =
        t.headerDone && status >= 200 && !(req.followRedirects && status >= 300 && status < 400);
    f.inBody = lastAnswerHeader;
    TransportCause cause = describeTransportFailure(f);
    if (!lastAnswerHeader) {
      if (cause.namesLocation) {
        return base::Error(base::format("%s %q: %s", op, f.lastLocation, cause.text), cause.code);
      }
      return fail(cause.text, cause.code);
    }
    // As Go's body reader: the cause alone.
    res.bodyError = base::Error(cause.text, cause.code);
  }
  res.status = static_cast<int>(status);
  char* eff = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) res.effectiveURL = eff;
  return res;
}

}  // namespace net
