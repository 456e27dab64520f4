#include "net/http/incoming_request.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "base/format.h"
#include "base/strings.h"

namespace net {

namespace beast = boost::beast;
namespace http = boost::beast::http;

IncomingRequest::IncomingRequest(RequestParser& parser, ConnStream& stream,
                                 beast::flat_buffer& buffer, std::string remote)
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
  auto cl = parser_.content_length();
  if (cl) contentLength_ = *cl;
  http10_ = msg.version() == 10;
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

base::Result<std::string> IncomingRequest::readBody(uint64_t limit) {
  if (bodyTaken_) return base::Error("http: body already read", kBodyAlreadyRead);
  bodyTaken_ = true;
  if (contentLength_ && *contentLength_ > limit) {
    if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
    return base::Error("http: request body too large", kBodyTooLarge);
  }
  std::string out;
  bool more = false;
  auto r = readUpTo(limit, out, more);
  if (!r.ok()) return r.error();
  if (more) {
    if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
    return base::Error("http: request body too large", kBodyTooLarge);
  }
  return out;
}

base::Result<std::string> IncomingRequest::readBodyPrefix(uint64_t limit) {
  if (bodyTaken_) return base::Error("http: body already read", kBodyAlreadyRead);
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
  if (parser_.is_done()) return true;
  // A client waiting for "100 Continue" has sent nothing yet.
  if (expectContinue_ && !continueSent_) return false;
  // A declared remainder beyond the allowance is not worth waiting for.
  if (contentLength_ && *contentLength_ - std::min(*contentLength_, bodyRead_) > max) {
    return false;
  }
  std::string sink;
  bool more = false;
  auto r = readUpTo(max, sink, more);
  return r.ok() && !more && parser_.is_done();
}

base::Result<void> IncomingRequest::readUpTo(uint64_t limit, std::string& out, bool& more) {
  more = false;
  if (parser_.is_done()) return base::success();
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
    uint64_t room = limit - std::min<uint64_t>(limit, out.size()) + 1;
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, room));
    parser_.get().body().data = chunk;
    parser_.get().body().size = want;
    beast::error_code ec;
    http::read(stream_, buffer_, parser_, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      failed_ = true;
      return base::Error(base::format("http: body read failed: %s", ec.message()), kBodyReadFailed);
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

}  // namespace net
