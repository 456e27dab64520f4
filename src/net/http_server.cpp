// The HTTP server: Beast's request parser over plain blocking sockets, one
// thread per connection, deadlines by poll(2) against the injected clock.
#include "net/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"

namespace net {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// The header size cap given to the parser in serve: 1 MiB plus 4096 bytes, 1,052,672 in all. A
// longer header ends in the 431 answer.
constexpr uint32_t kMaxHeaderBytes = (1u << 20) + 4096;
// A handler that leaves more than this much of a body unread gets its
// connection closed instead of drained.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;
// The longest single wait, so that a clock that jumps is noticed.
constexpr int64_t kPollSliceMs = 50;
// Marks a wait without a deadline. waitReadable then polls in kPollSliceMs slices for as long as
// it takes.
constexpr int64_t kNoDeadline = INT64_MAX;

// Go's textproto.CanonicalMIMEHeaderKey for the names we write.
std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  // Uppercases the first letter and each letter after a hyphen, and lowercases the rest, so
  // "x-FOO" gives "X-Foo". A space or a non-ASCII byte returns the name unchanged.
  for (char& c : out) {
    if (c == ' ' || static_cast<unsigned char>(c) >= 0x80) return std::string(name);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// The part of Go's content sniffing that our answers meet: HTML, binary
// data, and plain text otherwise.
std::string detectContentType(std::string_view body) {
  // Only the first 512 bytes are examined. Leading tab, LF, FF, CR and space are skipped before
  // the HTML test.
  std::string_view data = body.substr(0, 512);
  size_t i = 0;
  while (i < data.size() && (data[i] == '\t' || data[i] == '\n' || data[i] == '\x0c' ||
                             data[i] == '\r' || data[i] == ' ')) {
    ++i;
  }
  static constexpr std::string_view kHTML[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
      "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::string_view rest = data.substr(i);
  for (std::string_view sig : kHTML) {
    // A signature needs one more byte after it, and that byte must be a space or '>'. So "<html"
    // at the very end is not HTML, and neither is "<br/>", because "<B" is followed by 'R' and
    // "<BR" by '/'.
    if (rest.size() <= sig.size()) continue;
    bool match = true;
    for (size_t k = 0; k < sig.size() && match; ++k) {
      char c = rest[k];
      // Only the input is uppercased, so "<Html>" matches the signature "<HTML".
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      match = c == sig[k];
    }
    char term = rest[sig.size()];
    if (match && (term == ' ' || term == '>')) return "text/html; charset=utf-8";
  }
  // The PDF test looks at the data before whitespace is skipped, so leading whitespace hides it.
  if (data.substr(0, 5) == "%PDF-") return "application/pdf";
  for (char ch : data) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Control bytes other than tab, LF, FF, CR and ESC (0x1B) mark binary data; NUL counts as
    // binary.
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

// A blocking socket read through deadlines: a SyncReadStream for Beast.
class ConnStream {
 public:
  // The stream neither opens nor closes fd; serve owns the descriptor. The clock is held by
  // reference and must outlive the stream.
  ConnStream(int fd, int wakeFd, const base::Clock& clock)
      : fd_(fd), wakeFd_(wakeFd), clock_(clock) {}

  // Deadlines are absolute monotonic nanoseconds from the injected clock, and kNoDeadline lifts
  // them. They govern reads only; writeAll sends without one.
  void setDeadline(int64_t monoNanos) { deadline_ = monoNanos; }
  // While idle, a shutdown (the wake descriptor) ends the wait.
  void setIdle(bool idle) { idle_ = idle; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec) {
    // Fills only the first non-empty buffer of the sequence. A sequence with no room returns 0
    // with no error and reads nothing.
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      boost::asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      return readInto(static_cast<char*>(b.data()), b.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    // This overload turns the error code into an exception for callers that use the throwing form.
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // Waits until the socket is readable; false (with ec) on time-out,
  // shutdown or error.
  bool waitReadable(beast::error_code& ec) {
    for (;;) {
      // Each pass rereads the clock, so a deadline reached while sleeping in a slice is caught on
      // the next pass.
      int64_t now = clock_.monoNanos();
      if (deadline_ != kNoDeadline && now >= deadline_) {
        ec = beast::error::timeout;
        return false;
      }
      int64_t waitMs = kPollSliceMs;
      if (deadline_ != kNoDeadline) {
        // Rounds the time left up to whole milliseconds so the poll does not end just before the
        // deadline. For example, 1,500,000 ns left gives (1,500,000 + 999,999) / 1,000,000 = 2 ms,
        // and the result is capped at the 50 ms slice.
        waitMs = std::min<int64_t>(waitMs, (deadline_ - now + 999'999) / 1'000'000);
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      // The wake descriptor is polled only while idle, so a shutdown does not cut a read in the
      // middle of a request.
      int r = ::poll(fds, idle_ ? 2 : 1, static_cast<int>(waitMs));
      if (r < 0) {
        if (errno == EINTR) continue;
        ec = beast::error_code(errno, boost::system::system_category());
        return false;
      }
      // Nothing here reads the eventfd back. Once written, it stays readable and ends every later
      // idle wait as well.
      if (idle_ && (fds[1].revents & POLLIN)) {
        ec = boost::asio::error::operation_aborted;
        return false;
      }
      // Any event on the socket counts as readable, including hang-up and error. The next recv
      // then reports eof or the error.
      if (fds[0].revents != 0) return true;
    }
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. After a
      // partial send, the loop continues with the rest.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  size_t readInto(char* p, size_t n, beast::error_code& ec) {
    for (;;) {
      // The non-blocking recv is tried first, so bytes already queued return without a poll. Only
      // EAGAIN leads to waitReadable.
      ssize_t r = ::recv(fd_, p, n, MSG_DONTWAIT);
      if (r > 0) {
        ec = {};
        return static_cast<size_t>(r);
      }
      if (r == 0) {
        // A zero-byte recv is the peer's orderly close and is reported as eof.
        ec = boost::asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
      if (!waitReadable(ec)) return 0;
    }
  }

  int fd_;
  int wakeFd_;
  const base::Clock& clock_;
  int64_t deadline_ = kNoDeadline;
  bool idle_ = false;
};

using Parser = http::request_parser<http::buffer_body>;

// The whole answer is buffered in memory. Nothing reaches the socket until serve calls serialize
// after the handler returns.
class ResponseImpl : public Response {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    // Once the status is fixed or the first write is made, header changes are ignored.
    if (wroteHeader_) return;
    // Keys are stored in canonical form, so "content-type" replaces an earlier "Content-Type". The
    // new value goes to the end of the list.
    std::string key = canonicalHeaderKey(name);
    headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                  [&](const auto& h) { return h.first == key; }),
                   headers_.end());
    headers_.emplace_back(std::move(key), std::string(value));
  }
  void addHeader(std::string_view name, std::string_view value) override {
    if (wroteHeader_) return;
    headers_.emplace_back(canonicalHeaderKey(name), std::string(value));
  }
  // As Go's WriteHeader: the first status (or the first write) holds.
  void setStatus(int status) override {
    if (wroteHeader_) return;
    status_ = status;
    wroteHeader_ = true;
  }
  // A write without an earlier setStatus fixes status 200, since later setStatus calls are then
  // ignored.
  void write(std::string_view bytes) override {
    wroteHeader_ = true;
    body_.append(bytes);
  }

  // Used by serve to discard a handler's answer before writing the 413 for an oversized body.
  void reset() {
    headers_.clear();
    body_.clear();
    status_ = 200;
    wroteHeader_ = false;
  }
  // Compares the stored canonical keys exactly, so callers must pass the canonical form.
  bool hasHeader(std::string_view key) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [&](const auto& h) { return h.first == key; });
  }

  // The whole answer as it goes on the wire.
  std::string serialize(bool headRequest, bool keepAlive, bool http10) {
    // Answers with status 1xx, 204 or 304 carry no body and no Content-Length.
    bool bodyAllowed = !(status_ >= 100 && status_ < 200) && status_ != 204 && status_ != 304;
    std::vector<std::pair<std::string, std::string>> hs;
    hs.reserve(headers_.size() + 3);
    // Framing headers set by the handler are dropped, because the length and connection headers
    // are computed below.
    for (auto& h : headers_) {
      if (h.first == "Content-Length" || h.first == "Transfer-Encoding" ||
          h.first == "Connection") {
        continue;
      }
      hs.push_back(h);
    }
    if (bodyAllowed) {
      // Content-Length is the size of the buffered body even for HEAD, where the body itself is
      // left out.
      hs.emplace_back("Content-Length", std::to_string(body_.size()));
      if (!body_.empty() && !hasHeader("Content-Type")) {
        hs.emplace_back("Content-Type", detectContentType(body_));
      }
    }
    if (!keepAlive) hs.emplace_back("Connection", "close");
    else if (http10) hs.emplace_back("Connection", "keep-alive");
    // The stable sort puts header lines in alphabetical order, while repeated names keep the order
    // in which they were added.
    std::stable_sort(hs.begin(), hs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    out.reserve(64 + body_.size() + hs.size() * 32);
    // The status line always says HTTP/1.1, whatever version the request used.
    out += "HTTP/1.1 ";
    out += std::to_string(status_);
    out += ' ';
    auto reason = http::obsolete_reason(static_cast<http::status>(status_));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (auto& h : hs) {
      out += h.first;
      out += ": ";
      // Line ends inside a value would split the answer: blank them as Go does.
      for (char c : h.second) out += (c == '\r' || c == '\n') ? ' ' : c;
      out += "\r\n";
    }
    out += "\r\n";
    if (bodyAllowed && !headRequest) out += body_;
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  int status_ = 200;
  bool wroteHeader_ = false;
};

// Built after the header has been read. The body stays in the socket and the buffer until
// readBody, readBodyPrefix or drain pulls it through the shared parser.
class RequestImpl : public Request {
 public:
  RequestImpl(Parser& parser, ConnStream& stream, beast::flat_buffer& buffer,
              std::string remote)
      : parser_(parser), stream_(stream), buffer_(buffer), remote_(std::move(remote)) {
    const auto& msg = parser_.get();
    auto m = msg.method_string();
    method_.assign(m.data(), m.size());
    auto t = msg.target();
    target_.assign(t.data(), t.size());
    size_t q = target_.find('?');
    path_ = target_.substr(0, q);
    if (!path_.empty() && path_[0] != '/' && path_ != "*") {
      // Absolute form: the path after the authority.
      size_t scheme = path_.find("://");
      if (scheme != std::string::npos) {
        size_t slash = path_.find('/', scheme + 3);
        path_ = slash == std::string::npos ? "/" : path_.substr(slash);
      }
    }
    // Beast reports no length for a chunked body, so contentLength_ stays empty.
    auto cl = parser_.content_length();
    if (cl) contentLength_ = *cl;
    http10_ = msg.version() == 10;
    auto expect = msg.find(http::field::expect);
    // 100-continue is honoured only for HTTP/1.1 or later, and the value is matched without regard
    // to case.
    expectContinue_ = !http10_ && expect != msg.end() &&
                      base::equalFold(std::string_view(expect->value().data(),
                                                       expect->value().size()),
                                      "100-continue");
  }

  const std::string& method() const override { return method_; }
  const std::string& target() const override { return target_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view name) const override {
    const auto& msg = parser_.get();
    // Beast's lookup ignores case and returns the first of repeated fields.
    auto it = msg.find(beast::string_view(name.data(), name.size()));
    if (it == msg.end()) return std::nullopt;
    return std::string(it->value().data(), it->value().size());
  }
  std::optional<uint64_t> contentLength() const override { return contentLength_; }
  const std::string& remoteAddr() const override { return remote_; }

  base::Result<std::string> readBody(uint64_t limit) override {
    // The body can be taken once, by either readBody or readBodyPrefix.
    if (bodyTaken_) return base::Error("http: body already read", kBodyAlreadyRead);
    bodyTaken_ = true;
    // A declared length above the limit fails before any byte is read and before any 100 Continue
    // is sent.
    if (contentLength_ && *contentLength_ > limit) {
      // Only a refusal at the default limit sets defaultCapPassed_, which makes serve replace the
      // handler's answer with a 413.
      if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
      return base::Error("http: request body too large", kBodyTooLarge);
    }
    std::string out;
    bool more = false;
    auto r = readUpTo(limit, out, more);
    if (!r.ok()) return r.error();
    // Without a declared length, the excess shows only once limit + 1 bytes have arrived.
    if (more) {
      if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
      return base::Error("http: request body too large", kBodyTooLarge);
    }
    return out;
  }

  base::Result<std::string> readBodyPrefix(uint64_t limit) override {
    if (bodyTaken_) return base::Error("http: body already read", kBodyAlreadyRead);
    bodyTaken_ = true;
    std::string out;
    bool more = false;
    auto r = readUpTo(limit, out, more);
    if (!r.ok()) return r.error();
    // The extra byte kept by readUpTo is dropped, so the prefix is at most limit bytes and a
    // longer body is not an error.
    if (more) out.resize(static_cast<size_t>(limit));
    return out;
  }

  // Reads and drops at most `max` more bytes; true when the body ended.
  bool drain(uint64_t max) {
    // False means the connection cannot be reused. That happens after a failed read, while a
    // client still waits for 100 Continue, or when the declared remainder exceeds max.
    if (failed_) return false;
    if (parser_.is_done()) return true;
    // A client waiting for "100 Continue" has sent nothing yet.
    if (expectContinue_ && !continueSent_) return false;
    // A declared remainder beyond the allowance is not worth waiting for.
    if (contentLength_ && *contentLength_ - std::min(*contentLength_, bodyRead_) > max) {
      // Example: Content-Length 1,000,000 with nothing read and max 262,144 leaves 1,000,000
      // bytes, more than max, so drain gives up without reading.
      return false;
    }
    std::string sink;
    bool more = false;
    auto r = readUpTo(max, sink, more);
    // A chunked body is read up to max + 1 bytes. Reaching that count leaves the body unfinished,
    // and the connection is closed.
    return r.ok() && !more && parser_.is_done();
  }

  const Parser::value_type& message() const { return parser_.get(); }
  bool defaultCapPassed() const { return defaultCapPassed_; }
  bool failed() const { return failed_; }
  bool http10() const { return http10_; }

 private:
  // Appends body bytes to `out` until the body ends or `out` holds limit + 1
  // bytes (then `more` is set and the extra byte is kept).
  base::Result<void> readUpTo(uint64_t limit, std::string& out, bool& more) {
    more = false;
    if (parser_.is_done()) return base::success();
    // The 100 Continue interim answer is sent on the first read of the body, so a handler that
    // never reads the body sends none.
    if (expectContinue_ && !continueSent_) {
      continueSent_ = true;
      if (!stream_.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
        failed_ = true;
        return base::Error("http: write 100 Continue failed", kBodyReadFailed);
      }
    }
    if (contentLength_) out.reserve(static_cast<size_t>(std::min<uint64_t>(*contentLength_, limit)));
    char chunk[65536];
    while (!parser_.is_done()) {
      // room lets out reach at most limit + 1 bytes. With limit 10 and 4 bytes held, room is 7; if
      // all 7 arrive, out holds 11 and more is set.
      uint64_t room = limit - std::min<uint64_t>(limit, out.size()) + 1;
      size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, room));
      // The buffer_body writes straight into chunk and shrinks body().size by what it wrote, so
      // want minus the remainder is the count read.
      parser_.get().body().data = chunk;
      parser_.get().body().size = want;
      beast::error_code ec;
      http::read(stream_, buffer_, parser_, ec);
      // need_buffer only means chunk is full; it is not a failure.
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        failed_ = true;
        return base::Error(base::format("http: body read failed: %s", ec.message()),
                           kBodyReadFailed);
      }
      size_t got = want - parser_.get().body().size;
      bodyRead_ += got;
      out.append(chunk, got);
      if (out.size() > limit) {
        more = true;
        return base::success();
      }
    }
    return base::success();
  }

  Parser& parser_;
  ConnStream& stream_;
  beast::flat_buffer& buffer_;
  std::string remote_;
  std::string method_, target_, path_;
  std::optional<uint64_t> contentLength_;
  bool http10_ = false;
  bool expectContinue_ = false;
  bool continueSent_ = false;
  bool bodyTaken_ = false;
  bool defaultCapPassed_ = false;
  bool failed_ = false;
  uint64_t bodyRead_ = 0;
};

// Accepts dotted IPv4 and bracketed IPv6, dropping a %zone before parsing. A bare IPv6 address
// returns false.
bool isIPLiteral(std::string_view host) {
  std::string h(host);
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return true;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    std::string inner = h.substr(1, h.size() - 2);
    size_t zone = inner.find('%');
    if (zone != std::string::npos) inner.resize(zone);
    return inet_pton(AF_INET6, inner.c_str(), &a6) == 1;
  }
  return false;
}

// Every Host and Origin line counts, wherever it stands in the header (the
// fields' own iteration from find() runs in arrival order, not by name).
bool guardRefuses(const Parser::value_type& msg) {
  // Refuses unless exactly one Host line is present and allowed. Any Origin line that is not
  // allowed also refuses, while a request with no Origin at all passes.
  int hosts = 0;
  std::string_view host;
  for (const auto& f : msg) {
    std::string_view value(f.value().data(), f.value().size());
    if (f.name() == http::field::host) {
      ++hosts;
      host = value;
    } else if (f.name() == http::field::origin && !originAllowed(value)) {
      return true;
    }
  }
  return hosts != 1 || !hostHeaderAllowed(host);
}

// "ip:port" ("[ip]:port" for IPv6) of a socket's peer or of its own end.
std::string socketAddress(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  auto* sa = reinterpret_cast<sockaddr*>(&ss);
  // Returns an empty string when the address cannot be read. Any family other than IPv4 is
  // formatted as IPv6.
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) return "";
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return base::format("%s:%d", buf, ntohs(a->sin_port));
  }
  auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
  inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
  return base::format("[%s]:%d", buf, ntohs(a->sin6_port));
}

}  // namespace

// Example: "localhost:8080" and "[::1]:80" pass, while "example.com" fails. Any IPv4 or bracketed
// IPv6 literal passes, and case is ignored only for "localhost".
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
      rest.remove_prefix(1);
      if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
      }
    }
    name = name.substr(0, close + 1);
  } else {
    // An unbracketed "::1" splits at its last colon into "::" and port "1", and "::" is refused.
    // An empty port, as in "localhost:", passes the digit check.
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) {
      std::string_view port = name.substr(colon + 1);
      if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
      }
      name = name.substr(0, colon);
    }
  }
  if (name.empty()) return false;
  if (base::toLowerASCII(name) == "localhost") return true;
  return isIPLiteral(name);
}

bool originAllowed(std::string_view origin) {
  static constexpr std::string_view kSchemes[] = {
      "chrome-extension://", "extension://", "moz-extension://", "safari-web-extension://"};
  std::string lower = base::toLowerASCII(origin);
  for (std::string_view s : kSchemes) {
    if (lower.size() > s.size() && lower.compare(0, s.size(), s) == 0) return true;
  }
  return false;
}

// The status and headers take effect only if the handler has not yet written. The message and a
// newline are always appended.
void httpError(Response& w, std::string_view message, int status) {
  w.setHeader("Content-Type", "text/plain; charset=utf-8");
  w.setHeader("X-Content-Type-Options", "nosniff");
  w.setStatus(status);
  w.write(message);
  w.write("\n");
}

void writeJSON(Response& w, std::string_view encoded, int status) {
  w.setHeader("Content-Type", "application/json");
  w.setStatus(status);
  w.write(encoded);
  w.write("\n");
}

void writeJSON(Response& w, const base::json::Value& v, int status) {
  writeJSON(w, std::string_view(base::json::write(v)), status);
}

// Registering a path again replaces its handler in place. find matches paths exactly, so "/a"
// matches neither "/a/" nor a prefix.
void Router::handle(std::string path, Handler h) {
  for (auto& r : routes_) {
    if (r.first == path) {
      r.second = std::move(h);
      return;
    }
  }
  routes_.emplace_back(std::move(path), std::move(h));
}

// The returned pointer stays valid until routes_ is changed.
const Handler* Router::find(std::string_view path) const {
  for (const auto& r : routes_) {
    if (r.first == path) return &r.second;
  }
  return nullptr;
}

// mu guards conns and shuttingDown. changed is signalled whenever a connection's busy or done flag
// changes.
struct Server::Impl {
  // Connections live in a std::list, so the reference each connection thread holds stays valid
  // while other entries are added or removed.
  struct Conn {
    int fd = -1;
    bool busy = false;  // a request is being read or served
    bool done = false;
    // Destroying a Conn joins its thread.
    std::jthread thread;
  };

  std::shared_ptr<const Router> router;
  ServerOptions options;
  const base::Clock* clock;
  int listenFd = -1;
  int wakeFd = -1;
  std::string bound;
  std::jthread acceptThread;

  std::mutex mu;
  std::condition_variable changed;
  std::list<Conn> conns;
  bool shuttingDown = false;

  // The system clock is used when no clock is injected.
  Impl(std::shared_ptr<const Router> r, ServerOptions o)
      : router(std::move(r)), options(std::move(o)),
        clock(options.clock ? options.clock : &base::systemClock()) {}

  base::Result<void> listen();
  void acceptLoop(std::stop_token stop);
  void serve(Conn& conn);
  void handleOne(RequestImpl& req, ResponseImpl& res);
  void setBusy(Conn& conn, bool busy) {
    std::lock_guard lock(mu);
    conn.busy = busy;
    changed.notify_all();
  }
  void stopAccepting();
  void forceCloseAll();
};

base::Result<void> Server::Impl::listen() {
  const std::string& addr = options.address;
  // The port follows the last colon, so both "[::1]:8080" and ":0" split correctly. Brackets are
  // stripped before the lookup.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return base::errorf("listen tcp %s: address %s: missing port in address", addr, addr);
  }
  std::string host = addr.substr(0, colon);
  std::string port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  // An empty host passes nullptr, which with AI_PASSIVE yields the wildcard addresses.
  // AI_NUMERICSERV requires a numeric port.
  int gai = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (gai != 0) return base::errorf("listen tcp %s: %s", addr, gai_strerror(gai));
  std::string lastErr = "no address";
  // The first address that binds and listens wins. If none does, the error of the last attempt is
  // reported.
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastErr = "socket: " + base::errnoText(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      lastErr = "bind: " + base::errnoText(errno);
      ::close(fd);
      continue;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      lastErr = "listen: " + base::errnoText(errno);
      ::close(fd);
      continue;
    }
    listenFd = fd;
    break;
  }
  ::freeaddrinfo(res);
  if (listenFd < 0) return base::errorf("listen tcp %s: %s", addr, lastErr);
  // Read back from the socket, so port 0 reports the port the system chose.
  bound = socketAddress(listenFd, false);
  return base::success();
}

void Server::Impl::acceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Waits with no time-out. Only a write to the wake descriptor or a poll failure ends the loop.
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      base::log::printf("[server] accept poll: %s", base::errnoText(errno));
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      // These conditions pass on their own, so the loop simply polls again.
      if (err == EINTR || err == EAGAIN || err == ECONNABORTED) continue;
      base::log::printf("[server] accept error: %s; retrying", base::errnoText(err));
      // Out of descriptors and the like: back off briefly, as Go does.
      clock->sleepFor(std::chrono::milliseconds(50), stop);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Holding mu here orders this against stopAccepting, so no connection is added after
    // shuttingDown is set.
    std::lock_guard lock(mu);
    // Reap the threads of connections that have ended.
    conns.remove_if([](const Conn& c) { return c.done; });
    if (shuttingDown) {
      ::close(fd);
      continue;
    }
    Conn& c = conns.emplace_back();
    c.fd = fd;
    // The thread captures the list element by reference. The element stays in place until it is
    // reaped here or spliced out by the destructor.
    c.thread = std::jthread([this, &c] { serve(c); });
  }
}

void Server::Impl::serve(Conn& conn) {
  int fd;
  {
    std::lock_guard lock(mu);
    fd = conn.fd;
  }
  ConnStream stream(fd, wakeFd, *clock);
  beast::flat_buffer buffer;
  std::string remote = socketAddress(fd, true);
  bool first = true;
  for (;;) {
    // Wait for the next request, with the idle limit (the header limit for
    // the first one); a shutdown ends the wait.
    {
      std::lock_guard lock(mu);
      if (shuttingDown) break;
    }
    // Bytes left over from a pipelined request skip the wait and go straight to parsing.
    if (buffer.size() == 0) {
      // The first request waits under readHeaderTimeout and later ones under idleTimeout. A zero
      // duration means no deadline.
      base::Duration wait = first ? options.readHeaderTimeout : options.idleTimeout;
      stream.setDeadline(wait.count() > 0 ? clock->monoNanos() + wait.count() : kNoDeadline);
      stream.setIdle(true);
      beast::error_code ec;
      bool ready = stream.waitReadable(ec);
      stream.setIdle(false);
      if (!ready) break;
    }
    // busy is set before the header is read, so shutdown counts a connection that is mid-header as
    // running.
    setBusy(conn, true);
    first = false;

    Parser parser;
    parser.header_limit(kMaxHeaderBytes);
    // No body limit is set in Beast; the limits passed to readBody and drain govern instead.
    parser.body_limit(boost::none);
    stream.setDeadline(options.readHeaderTimeout.count() > 0
                           ? clock->monoNanos() + options.readHeaderTimeout.count()
                           : kNoDeadline);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    // Clearing the deadline leaves body reads and the handler's own time unbounded by the stream.
    stream.setDeadline(kNoDeadline);
    if (ec) {
      // Go's answers to a request it cannot read; time-outs and closed
      // connections get none.
      std::string_view answer;
      // header_limit gets 431 and other Beast parse errors get 400. end_of_stream,
      // partial_message, time-outs and socket errors close without an answer.
      if (ec == http::error::header_limit) {
        answer = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
                 "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";
      } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message) {
        answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; "
                 "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
      }
      if (!answer.empty()) stream.writeAll(answer);
      break;
    }

    RequestImpl req(parser, stream, buffer, remote);
    ResponseImpl res;
    bool crashed = false;
    try {
      handleOne(req, res);
    } catch (const std::exception& e) {
      base::log::printf("[server] panic serving %s: %s", remote, e.what());
      crashed = true;
    } catch (...) {
      base::log::printf("[server] panic serving %s: unknown exception", remote);
      crashed = true;
    }
    // An exception from a handler closes the connection without an answer.
    if (crashed) break;
    // When the default body cap was passed, whatever the handler wrote is replaced by a 413.
    if (req.defaultCapPassed()) {
      res.reset();
      httpError(res, "request body too large", 413);
    }
    // Any unread body must be consumed before the next request can be parsed from the same stream.
    // If that fails or would exceed kMaxDrainBytes, the connection closes.
    bool bodyDone = req.drain(kMaxDrainBytes);
    bool keepAlive = bodyDone && parser.keep_alive();
    {
      std::lock_guard lock(mu);
      // During shutdown the answer carries Connection: close.
      if (shuttingDown) keepAlive = false;
    }
    std::string wire = res.serialize(req.method() == "HEAD", keepAlive, req.http10());
    bool written = stream.writeAll(wire);
    setBusy(conn, false);
    if (!written || !keepAlive) break;
  }
  // Cleanup runs under mu, so shutdown and the accept loop see fd, busy and done change together.
  std::lock_guard lock(mu);
  ::close(conn.fd);
  conn.fd = -1;
  conn.busy = false;
  conn.done = true;
  changed.notify_all();
}

void Server::Impl::handleOne(RequestImpl& req, ResponseImpl& res) {
  // The guard runs before routing, so a refused request gets 403 even for an unknown path.
  if (options.loopbackGuard && guardRefuses(req.message())) {
    httpError(res, "forbidden", 403);
    return;
  }
  // Routing uses the path alone; the method and the query do not matter.
  const Handler* h = router ? router->find(req.path()) : nullptr;
  if (h == nullptr) {
    httpError(res, "404 page not found", 404);
    return;
  }
  (*h)(req, res);
}

void Server::Impl::stopAccepting() {
  {
    std::lock_guard lock(mu);
    // Only the first call does the work; later calls return at once.
    if (shuttingDown) return;
    shuttingDown = true;
  }
  uint64_t one = 1;
  // The eventfd write wakes the accept poll and every idle connection wait. Its result is
  // discarded.
  if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
  if (acceptThread.joinable()) {
    acceptThread.request_stop();
    acceptThread.join();
  }
  // The listening socket is closed only after the accept thread has joined, so nothing is still
  // polling it.
  if (listenFd >= 0) {
    ::close(listenFd);
    listenFd = -1;
  }
}

void Server::Impl::forceCloseAll() {
  std::lock_guard lock(mu);
  for (auto& c : conns) {
    // Uses shutdown rather than close so that blocked recv and send calls return, while each serve
    // thread still owns and closes its descriptor.
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
}

Server::Server(std::shared_ptr<const Router> router, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(router), std::move(options))) {}

Server::~Server() {
  impl_->stopAccepting();
  impl_->forceCloseAll();
  // The list is moved out under mu and cleared outside it. Each exiting serve thread takes mu, so
  // joining while holding the lock would deadlock.
  std::list<Impl::Conn> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.splice(conns.end(), impl_->conns);
  }
  conns.clear();  // joins every connection thread
  // The wake descriptor is closed last, after every thread that polls it has joined.
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

base::Result<void> Server::start() {
  if (impl_->listenFd >= 0 || impl_->acceptThread.joinable()) {
    return base::Error("http: server already started");
  }
  // The eventfd is created once and reused if start is retried after a failed listen.
  if (impl_->wakeFd < 0) impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wakeFd < 0) return base::errorf("http: eventfd: %s", base::errnoText(errno));
  auto r = impl_->listen();
  if (!r.ok()) return r;
  impl_->acceptThread = std::jthread([this](std::stop_token st) { impl_->acceptLoop(st); });
  return base::success();
}

// Empty until start has succeeded.
std::string Server::boundAddress() const { return impl_->bound; }

// Waits for connections to end on their own without closing them: idle ones end through the wake
// descriptor, busy ones after their answer. The wait runs in 50 ms slices so the injected clock is
// rechecked. A zero limit fails at once if any connection is open.
base::Result<void> Server::shutdown(base::Duration limit) {
  impl_->stopAccepting();
  const base::Clock& clock = *impl_->clock;
  int64_t deadline = clock.monoNanos() + limit.count();
  std::unique_lock lock(impl_->mu);
  for (;;) {
    int running = 0;
    bool open = false;
    for (auto& c : impl_->conns) {
      if (c.done) continue;
      open = true;
      if (c.busy) ++running;
    }
    if (!open) return base::success();
    if (clock.monoNanos() >= deadline) {
      // running counts only connections with a request in progress; idle connections that are
      // still closing are open but not counted.
      return base::errorf("http: shutdown limit of %v passed with %d request(s) still running",
                          limit, running);
    }
    impl_->changed.wait_for(lock, std::chrono::milliseconds(kPollSliceMs));
  }
}

}  // namespace net
