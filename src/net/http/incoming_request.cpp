#include "net/http/incoming_request.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "net/url.h"

namespace net {

namespace beast = boost::beast;
namespace http = boost::beast::http;

IncomingRequest::IncomingRequest(RequestParser& parser, ConnStream& stream,
                                 beast::flat_buffer& buffer, std::string remote,
                                 std::string* bodyBuffer)
    : parser_(parser),
      stream_(stream),
      buffer_(buffer),
      remote_(std::move(remote)),
      bodyBuffer_(bodyBuffer) {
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
    auto u = parseRequestURI(target_);
    absoluteHost_ = u.ok() ? u->host : std::string();
    // A target Go cannot read names no host the guard could accept.
    if (!u.ok()) absoluteHost_.assign(1, '\x7f');
  }
  auto cl = parser_.content_length();
  if (cl) contentLength_ = *cl;
  http10_ = msg.version() == 10;
  if (parser_.chunked()) chunked_.emplace(stream_, buffer_);
  auto expect = msg.find(http::field::expect);
  expectContinue_ =
      !http10_ && expect != msg.end() &&
      base::equalFold(std::string_view(expect->value().data(), expect->value().size()),
                      "100-continue");
}

std::optional<std::string> IncomingRequest::header(std::string_view name) const {
  const auto& msg = parser_.get();
  auto it = msg.find(beast::string_view(name.data(), name.size()));
  if (it == msg.end()) return std::nullopt;
  return std::string(it->value().data(), it->value().size());
}

// Every Host and Origin line counts, wherever it stands in the header (the
// fields' own iteration runs in arrival order, not by name).
std::optional<std::string_view> IncomingRequest::host() const {
  // As Go's server: an absolute-form target's authority is the host.
  if (!absoluteHost_.empty()) return std::string_view(absoluteHost_);
  int hosts = 0;
  std::string_view host;
  for (const auto& f : parser_.get()) {
    if (f.name() == http::field::host) {
      ++hosts;
      host = std::string_view(f.value().data(), f.value().size());
    }
  }
  if (hosts != 1) return std::nullopt;
  return host;
}

std::vector<std::string_view> IncomingRequest::origins() const {
  std::vector<std::string_view> out;
  for (const auto& f : parser_.get()) {
    if (f.name() == http::field::origin) {
      out.emplace_back(f.value().data(), f.value().size());
    }
  }
  return out;
}

base::Result<void> IncomingRequest::readWhole(uint64_t limit, std::string& out) {
  if (bodyTaken_) return base::Error("http: body already read", base::Code::kBodyAlreadyRead);
  bodyTaken_ = true;
  if (contentLength_ && *contentLength_ > limit) {
    if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
    return base::Error("http: request body too large", base::Code::kBodyTooLarge);
  }
  bool more = false;
  auto r = readUpTo(limit, out, more);
  if (!r.ok()) return r.error();
  if (more) {
    if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
    return base::Error("http: request body too large", base::Code::kBodyTooLarge);
  }
  return base::success();
}

base::Result<std::string> IncomingRequest::readBody(uint64_t limit) {
  std::string out;
  auto r = readWhole(limit, out);
  if (!r.ok()) return r.error();
  return out;
}

base::Result<std::string_view> IncomingRequest::readBodyView(uint64_t limit) {
  if (bodyBuffer_ == nullptr) return Request::readBodyView(limit);
  bodyBuffer_->clear();
  auto r = readWhole(limit, *bodyBuffer_);
  if (!r.ok()) return r.error();
  return std::string_view(*bodyBuffer_);
}

base::Result<std::string> IncomingRequest::readBodyPrefix(uint64_t limit) {
  if (bodyTaken_) return base::Error("http: body already read", base::Code::kBodyAlreadyRead);
  bodyTaken_ = true;
  std::string out;
  bool more = false;
  auto r = readUpTo(limit, out, more);
  if (!r.ok()) return r.error();
  if (more) out.resize(static_cast<size_t>(limit));
  return out;
}

bool IncomingRequest::drain(uint64_t max) {
  if (failed_) return false;
  if (bodyEnded()) return true;
  // A client waiting for "100 Continue" has sent nothing yet.
  if (expectContinue_ && !continueSent_) return false;
  // A declared remainder beyond the allowance is not worth waiting for.
  if (contentLength_ && *contentLength_ - std::min(*contentLength_, bodyRead_) > max) {
    return false;
  }
  std::string sink;
  bool more = false;
  auto r = readUpTo(max, sink, more);
  return r.ok() && !more && bodyEnded();
}

// The cause as Go's body reader names it.
std::string IncomingRequest::bodyErrorText(const beast::error_code& ec) const {
  if (ec == http::error::partial_message || ec == http::error::end_of_stream ||
      ec == boost::asio::error::eof) {
    return "unexpected EOF";
  }
  return ec.message();
}

base::Result<void> IncomingRequest::readUpTo(uint64_t limit, std::string& out, bool& more) {
  more = false;
  if (bodyEnded()) return base::success();
  if (expectContinue_ && !continueSent_) {
    continueSent_ = true;
    if (!stream_.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      failed_ = true;
      return base::Error("http: write 100 Continue failed", base::Code::kBodyReadFailed);
    }
  }
  // A declared length within the limit is read straight into `out`; other
  // bodies in chunks of up to 64 KiB. The parser reads what the buffer has
  // room for: room for a chunk, made here on the serving thread.
  constexpr size_t kChunk = 64 * 1024;
  if (buffer_.capacity() - buffer_.size() < kChunk) buffer_.reserve(buffer_.size() + kChunk);
  while (!bodyEnded()) {
    uint64_t room = limit - std::min<uint64_t>(limit, out.size()) + 1;
    size_t want;
    char* into;
    size_t base = out.size();
    if (contentLength_ && *contentLength_ - std::min(*contentLength_, bodyRead_) < room) {
      want = static_cast<size_t>(*contentLength_ - bodyRead_);
      if (want == 0) want = 1;
      out.resize(base + want);
      into = out.data() + base;
    } else {
      want = static_cast<size_t>(std::min<uint64_t>(kChunk, room));
      out.resize(base + want);
      into = out.data() + base;
    }
    if (chunked_) {
      auto got = chunked_->read(into, want);
      out.resize(base + (got.ok() ? *got : 0));
      if (!got.ok()) {
        failed_ = true;
        return base::Error(got.error().message(), base::Code::kBodyReadFailed);
      }
      bodyRead_ += *got;
      if (out.size() > limit) {
        more = true;
        return base::success();
      }
      continue;
    }
    parser_.get().body().data = into;
    parser_.get().body().size = want;
    beast::error_code ec;
    http::read(stream_, buffer_, parser_, ec);
    if (ec == http::error::need_buffer) ec = {};
    size_t got = want - parser_.get().body().size;
    bodyRead_ += got;
    out.resize(base + got);
    if (ec) {
      failed_ = true;
      return base::Error(bodyErrorText(ec), base::Code::kBodyReadFailed);
    }
    if (out.size() > limit) {
      more = true;
      return base::success();
    }
  }
  return base::success();
}

}  // namespace net
