/*
 * Reads one request's body, first from bytes buffered after the head and then from the connection,
 * either by declared length or through a chunked decoder. Every body read goes through readUpTo,
 * which sends 100 Continue first when it is expected. It stops one byte past the limit, so an
 * overlong body is noticed. The body may be taken only once, and a failure sets failed_, after
 * which drain gives up.
 */
#include "net/http/incoming_request.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <cstring>

namespace net {

namespace beast = boost::beast;

IncomingRequest::IncomingRequest(const RequestHead& head, const RequestFraming& framing,
                                 ConnStream& stream, beast::flat_buffer& buffer, std::string remote,
                                 std::string* bodyBuffer)
    : head_(head),
      framing_(framing),
      stream_(stream),
      buffer_(buffer),
      remote_(std::move(remote)),
      bodyBuffer_(bodyBuffer),
      method_(head.method()),
      target_(head.target()) {
  // Only chunked framing gets a decoder; otherwise bodyEnded and readUpTo rely on contentLength.
  if (framing_.chunked) chunked_.emplace(stream_, buffer_);
}

std::optional<std::string> IncomingRequest::header(std::string_view name) const {
  auto v = head_.first(name);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// Every Host and Origin line counts, wherever it stands in the head.
std::optional<std::string_view> IncomingRequest::host() const {
  // As Go's server: an absolute target's authority is the host.
  if (!head_.authority().empty()) return std::string_view(head_.authority());
  if (head_.count("Host") != 1) return std::nullopt;
  return head_.first("Host");
}

std::vector<std::string_view> IncomingRequest::origins() const {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < head_.fieldCount(); ++i) {
    // Origin lines are matched by name ignoring ASCII case, and each one is kept.
    if (equalFoldASCII(head_.name(i), "Origin")) out.push_back(head_.value(i));
  }
  return out;
}

bool IncomingRequest::bodyEnded() const {
  if (chunked_) return chunked_->done();
  // With neither chunking nor a declared length, the body counts as empty and already ended.
  return !framing_.contentLength || bodyRead_ >= *framing_.contentLength;
}

base::Result<void> IncomingRequest::readWhole(uint64_t limit, std::string& out) {
  if (bodyTaken_) return base::Error("http: body already read", base::Code::kBodyAlreadyRead);
  bodyTaken_ = true;
  const auto& length = framing_.contentLength;
  // A declared length over the limit is refused before any byte is read or 100 Continue is sent.
  if (length && *length > limit) {
    if (limit == kDefaultBodyLimit) defaultCapPassed_ = true;
    return base::Error("http: request body too large", base::Code::kBodyTooLarge);
  }
  bool more = false;
  auto r = readUpTo(limit, out, more);
  if (!r.ok()) return r.error();
  // more means a byte beyond the limit arrived, so the body is too large even without a declared
  // length.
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
  // Cleared so that the previous request's body on this connection is not appended to.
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
  // readUpTo may hold limit + 1 bytes; the prefix drops that extra byte.
  if (more) out.resize(static_cast<size_t>(limit));
  return out;
}

bool IncomingRequest::drain(uint64_t max) {
  if (failed_) return false;
  if (bodyEnded()) return true;
  // A client that waits for "100 Continue", or whose expectation was not
  // met, holds its body back.
  if (framing_.expect == RequestFraming::Expect::Other ||
      (framing_.expect == RequestFraming::Expect::Continue && !continueSent_)) {
    // Reading here would wait for a body the client may never send.
    return false;
  }
  // As Go: a declared remainder of the allowance or more is not waited for.
  const auto& length = framing_.contentLength;
  // E.g. a length of 1000 with 200 read and max 800: the remainder of 800 is not below max, so
  // false.
  if (length && *length - std::min(*length, bodyRead_) >= max) return false;
  std::string sink;
  bool more = false;
  auto r = readUpTo(max, sink, more);
  return r.ok() && !more && bodyEnded();
}

base::Result<size_t> IncomingRequest::readDeclared(char* p, size_t n) {
  // Never asks for more than the declared remainder, so the next request's bytes stay unread.
  n = static_cast<size_t>(std::min<uint64_t>(n, *framing_.contentLength - bodyRead_));
  // Bytes buffered after the head are used before the socket is read.
  if (buffer_.size() > 0) {
    n = std::min(n, buffer_.size());
    std::memcpy(p, buffer_.data().data(), n);
    buffer_.consume(n);
    return n;
  }
  beast::error_code ec;
  const size_t got = stream_.read_some(boost::asio::buffer(p, n), ec);
  if (ec) return base::Error(ec == boost::asio::error::eof ? "unexpected EOF" : ec.message());
  return got;
}

base::Result<void> IncomingRequest::readUpTo(uint64_t limit, std::string& out, bool& more) {
  more = false;
  if (bodyEnded()) return base::success();
  // The interim answer is sent once, before the first body read, and is marked sent even if the
  // write fails.
  if (framing_.expect == RequestFraming::Expect::Continue && !continueSent_) {
    continueSent_ = true;
    if (!stream_.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      failed_ = true;
      return base::Error("http: write 100 Continue failed", base::Code::kBodyReadFailed);
    }
  }
  // A declared length within the limit is read straight into `out`; other
  // bodies in chunks of up to 64 KiB.
  constexpr size_t kChunk = 64 * 1024;
  const auto& length = framing_.contentLength;
  while (!bodyEnded()) {
    // room is how many bytes reach limit + 1: a limit of 10 with nothing read gives 11.
    const uint64_t room = limit - std::min<uint64_t>(limit, out.size()) + 1;
    size_t want;
    // E.g. with a room of 11, a length of 5 asks for all 5 bytes. A length of 20 asks for 11,
    // after which out exceeds 10 and more is set.
    if (!chunked_ && *length - bodyRead_ < room) {
      want = static_cast<size_t>(*length - bodyRead_);
    } else {
      want = static_cast<size_t>(std::min<uint64_t>(kChunk, room));
    }
    const size_t base = out.size();
    out.resize(base + want);
    auto got =
        chunked_ ? chunked_->read(out.data() + base, want) : readDeclared(out.data() + base, want);
    // Cuts off the unused tail of the grown string; on failure, everything added in this round is
    // removed.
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
  }
  return base::success();
}

}  // namespace net
