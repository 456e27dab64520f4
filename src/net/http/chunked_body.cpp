/*
 * Decodes a chunked request body as a state machine that read() drives: Size, then Data, then
 * DataEnd, back to Size, until a zero size leads to Trailer and then Done. Bytes already read past
 * the head sit in the shared buffer and are used first. fill() appends up to 16 KiB more from the
 * stream whenever a line is incomplete. Each step consumes exactly what it parsed, so whatever
 * follows the body stays in the buffer for the connection's next request.
 */
#include "net/http/chunked_body.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <cstring>
#include <string_view>

#include "base/format.h"
#include "net/http/request_head.h"

namespace net {

namespace {

// Go's line limit for a size line (its reader's buffer).
constexpr size_t kMaxSizeLine = 4096;
// A trailer line, its line end aside, and the whole trailer, at most (the
// head's limits).
constexpr size_t kMaxTrailerLine = kMaxFieldLineBytes;
constexpr size_t kMaxTrailerBytes = kMaxHeadBytes;
constexpr size_t kFillBytes = 16 * 1024;

std::string_view viewOf(const boost::beast::flat_buffer& b) {
  return {static_cast<const char*>(b.data().data()), b.size()};
}

}  // namespace

bool ChunkedBody::fill(const char* atEnd, base::Error& err) {
  boost::beast::error_code ec;
  auto into = buffer_.prepare(kFillBytes);
  const size_t got = stream_.read_some(into, ec);
  buffer_.commit(got);
  if (!ec) return true;
  err = base::Error(ec == boost::asio::error::eof ? atEnd : ec.message());
  return false;
}

base::Result<void> ChunkedBody::readSizeLine() {
  size_t end;
  for (;;) {
    std::string_view v = viewOf(buffer_);
    end = v.find('\n');
    if (end != std::string_view::npos) break;
    // A size line with no line feed in 4,096 bytes fails before any further read, so the buffer
    // cannot grow without bound.
    if (v.size() >= kMaxSizeLine) return base::Error("header line too long");
    base::Error err("");
    if (!fill("unexpected EOF", err)) return err;
  }
  // The line feed counts toward the limit: a line feed at index 4095 gives end + 1 = 4096, which
  // fails.
  if (end + 1 >= kMaxSizeLine) return base::Error("header line too long");
  std::string_view line = viewOf(buffer_).substr(0, end + 1);
  while (!line.empty() && std::strchr(" \t\r\n", line.back()) != nullptr) line.remove_suffix(1);
  // Extensions after ';' are dropped. A line left empty parses as size 0, because the digit loop
  // never runs.
  line = line.substr(0, line.find(';'));
  uint64_t size = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return base::Error("invalid byte in chunk length");
    }
    // A 17th digit fails before the shift, so at most 16 hex digits fill the 64 bits without
    // overflow. For example, "1A" gives 1 << 4 | 10 = 26.
    if (i == 16) return base::Error("http chunk length too large");
    size = size << 4 | static_cast<uint64_t>(d);
  }
  buffer_.consume(end + 1);
  left_ = size;
  state_ = size == 0 ? State::Trailer : State::Data;
  return base::success();
}

base::Result<void> ChunkedBody::readDataEnd() {
  while (buffer_.size() < 2) {
    base::Error err("");
    if (!fill("unexpected EOF", err)) return err;
  }
  // Exactly CR LF must follow the data; a bare LF is refused.
  if (viewOf(buffer_).substr(0, 2) != "\r\n") return base::Error("malformed chunked encoding");
  buffer_.consume(2);
  state_ = State::Size;
  return base::success();
}

// CR LF at once ends the body. Otherwise fields, each a line with a colon,
// up to an empty line; what they say is not kept.
base::Result<void> ChunkedBody::readTrailer() {
  size_t total = 0;
  for (bool firstLine = true;; firstLine = false) {
    size_t end;
    for (;;) {
      std::string_view v = viewOf(buffer_);
      if (firstLine && v.size() >= 2 && v.substr(0, 2) == "\r\n") {
        buffer_.consume(2);
        state_ = State::Done;
        return base::success();
      }
      end = v.find('\n');
      if (end != std::string_view::npos) break;
      // With no line feed yet, stop once the partial line passes the limit (the +1 allows for its
      // CR) or the running total would pass.
      if (v.size() > kMaxTrailerLine + 1 || total + v.size() > kMaxTrailerBytes) {
        trailerTooLarge_ = true;
        return base::Error("http: trailer too large");
      }
      base::Error err("");
      if (!fill("http: unexpected EOF reading trailer", err)) return err;
    }
    // The total counts each line with its line end.
    total += end + 1;
    std::string_view line = viewOf(buffer_).substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxTrailerLine || total > kMaxTrailerBytes) {
      trailerTooLarge_ = true;
      return base::Error("http: trailer too large");
    }
    if (line.empty()) {
      buffer_.consume(end + 1);
      state_ = State::Done;
      return base::success();
    }
    if (line.find(':') == std::string_view::npos) {
      return base::Error(base::format("malformed MIME header: missing colon: %q", line));
    }
    buffer_.consume(end + 1);
  }
}

base::Result<size_t> ChunkedBody::read(char* p, size_t n) {
  for (;;) {
    switch (state_) {
      case State::Size:
        if (auto r = readSizeLine(); !r.ok()) return r.error();
        continue;
      case State::DataEnd:
        if (auto r = readDataEnd(); !r.ok()) return r.error();
        continue;
      case State::Trailer:
        if (auto r = readTrailer(); !r.ok()) return r.error();
        continue;
      case State::Done:
        return size_t{0};
      case State::Data:
        break;
    }
    // want never exceeds what is left of the chunk, so a read never runs into the CR LF after it.
    // For example, left_ 10 and n 4096 give want 10.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, n));
    size_t got;
    // Buffered bytes are served first, possibly fewer than want; a later call moves on to the
    // socket.
    if (buffer_.size() > 0) {
      got = std::min(want, buffer_.size());
      std::memcpy(p, buffer_.data().data(), got);
      buffer_.consume(got);
    } else {
      // Straight from the socket: the data is not copied twice.
      boost::beast::error_code ec;
      got = stream_.read_some(boost::asio::buffer(p, want), ec);
      if (ec) {
        return base::Error(ec == boost::asio::error::eof ? "unexpected EOF" : ec.message());
      }
    }
    left_ -= got;
    // Once the chunk is used up, the next call checks its CR LF before reading the next size line.
    if (left_ == 0) state_ = State::DataEnd;
    return got;
  }
}

}  // namespace net
