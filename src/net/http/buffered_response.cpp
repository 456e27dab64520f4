/*
 * Collects a handler's status, headers and body in memory and writes them out as one HTTP/1.x
 * response. wroteHeader_ is set once the status is set or body bytes are written, and from then on
 * the header setters are ignored. serialize builds the head with serializeHead, where the server
 * adds Date, Content-Length, a sniffed Content-Type and Connection after the handler's sorted
 * headers. It then appends the body unless the request is HEAD or the status forbids one. reset
 * and recycle clear the object for reuse between requests.
 */
#include "net/http/buffered_response.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "net/http/content_sniff.h"
#include "net/http/http_date.h"
#include "net/http/request_head.h"
#include "net/http/status_text.h"

namespace net {

// Go's canonical form: the first letter and each letter after '-' upper case, all others lower, so
// "content-TYPE" becomes "Content-Type"; a name with a space or a non-ASCII byte is returned as
// given.
std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (c == ' ' || static_cast<unsigned char>(c) >= 0x80) return std::string(name);
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    // Any character other than '-', digits included, makes the next letter lower case.
    upper = c == '-';
  }
  return out;
}

void BufferedResponse::setHeader(std::string_view name, std::string_view value) {
  if (wroteHeader_) return;
  // The name is made canonical first, so "x-id" replaces an earlier "X-Id".
  std::string key = canonicalHeaderKey(name);
  // Every earlier value under the key is removed before one is appended.
  headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                [&](const auto& h) { return h.first == key; }),
                 headers_.end());
  headers_.emplace_back(std::move(key), std::string(value));
}

void BufferedResponse::addHeader(std::string_view name, std::string_view value) {
  if (wroteHeader_) return;
  headers_.emplace_back(canonicalHeaderKey(name), std::string(value));
}

void BufferedResponse::setStatus(int status) {
  if (wroteHeader_) return;
  // Only the first status counts.
  status_ = status;
  wroteHeader_ = true;
}

void BufferedResponse::write(std::string_view bytes) {
  // Writing body bytes freezes the headers, with status 200 unless one was set.
  wroteHeader_ = true;
  body_.append(bytes);
}

void BufferedResponse::reset() {
  headers_.clear();
  body_.clear();
  // Back to the state of a new response: status 200 and headers open.
  status_ = 200;
  wroteHeader_ = false;
}

void BufferedResponse::recycle(size_t keepBytes) {
  reset();
  // clear keeps capacity, so a body buffer that grew past keepBytes is swapped with an empty
  // string to free it; a smaller one is kept for the next response.
  if (body_.capacity() > keepBytes) std::string().swap(body_);
}

bool BufferedResponse::hasHeader(std::string_view canonicalKey) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& h) { return h.first == canonicalKey; });
}

namespace {

bool bodyAllowedFor(int status) {
  // 1xx, 204 and 304 answers carry no body.
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// The Date of `now`: a thread keeps the text of the second it last
// answered in, so that the answers of one second cost one formatting.
std::string_view dateOf(base::Time now) {
  struct Kept {
    // INT64_MIN never equals a real second, so the first call formats.
    int64_t second = INT64_MIN;
    std::string text;
  };
  // Kept per thread, so no lock is needed; the returned view points into this thread's text and
  // lasts until the thread formats another second.
  thread_local Kept kept;
  const int64_t second = now.unixSeconds();
  if (second != kept.second) {
    kept.text = httpDate(now);
    kept.second = second;
  }
  return kept.text;
}

}  // namespace

std::string BufferedResponse::serialize(bool headRequest, bool keepAlive, bool http10,
                                        base::Time now) const {
  std::string out;
  serializeHead(out, keepAlive, http10, now);
  // A HEAD answer keeps the head of the full answer, its Content-Length included, but sends no
  // body.
  out += wireBody(headRequest);
  return out;
}

std::string_view BufferedResponse::wireBody(bool headRequest) const {
  if (headRequest || !bodyAllowedFor(status_)) return {};
  return body_;
}

bool BufferedResponse::closes() const {
  return std::any_of(headers_.begin(), headers_.end(), [](const auto& h) {
    // A Connection header with a close token means the connection ends after this response.
    return h.first == "Connection" && hasToken(h.second, "close");
  });
}

void BufferedResponse::serializeHead(std::string& out, bool keepAlive, bool http10,
                                     base::Time now) const {
  const bool bodyAllowed = bodyAllowedFor(status_);
  const std::string length = std::to_string(body_.size());
  // The handler's headers sorted by name, then the server's own in Go's
  // order: Date, Content-Length, a sniffed Content-Type, Connection. A
  // handler's length stays when it is the body's, and its Connection when
  // it closes the connection; the server writes the others.
  std::vector<const std::pair<std::string, std::string>*> hs;
  hs.reserve(headers_.size());
  bool hasDate = false, ownLength = false, ownClose = false;
  for (const auto& h : headers_) {
    // The body goes out whole with a length, so a handler's Transfer-Encoding is dropped.
    if (h.first == "Transfer-Encoding") continue;
    if (h.first == "Content-Length") {
      // A handler's length is kept only when the status allows a body, the value equals the body's
      // ("5" for five bytes) and no earlier one was kept; otherwise the server writes its own.
      if (!bodyAllowed || h.second != length || ownLength) continue;
      ownLength = true;
    }
    if (h.first == "Connection") {
      // Only the first Connection that carries close is kept; others, such as keep-alive, are
      // dropped and the server writes its own.
      if (!hasToken(h.second, "close") || ownClose) continue;
      ownClose = true;
    }
    if (h.first == "Date") hasDate = true;
    hs.push_back(&h);
  }
  // stable_sort keeps the order of values under one name, so repeated headers go out in the order
  // they were added.
  std::stable_sort(hs.begin(), hs.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });

  // out is cleared here, so serialize depends on the head being its first write.
  out.clear();
  out += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status_);
  out += ' ';
  out += statusLineText(status_);
  out += "\r\n";
  auto line = [&out](std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    // Line ends inside a value would split the answer: blank them as Go does.
    for (size_t end; (end = value.find_first_of("\r\n")) != std::string_view::npos;) {
      out += value.substr(0, end);
      out += ' ';
      value.remove_prefix(end + 1);
    }
    out += value;
    out += "\r\n";
  };
  for (const auto* h : hs) line(h->first, h->second);
  // The server's Date is added only when the handler set none.
  if (!hasDate) line("Date", dateOf(now));
  if (bodyAllowed) {
    if (!ownLength) line("Content-Length", length);
    // The type is sniffed from the body only when there is one and the handler named no type.
    if (!body_.empty() && !hasHeader("Content-Type")) {
      line("Content-Type", detectContentType(body_));
    }
  }
  // An HTTP/1.0 client learns of a close by the close alone.
  if (!keepAlive) {
    // On HTTP/1.1 a close is announced unless the handler's own close header already went out.
    if (!ownClose && !http10) line("Connection", "close");
  } else if (http10) {
    // HTTP/1.0 closes by default, so keeping the connection open has to be announced.
    line("Connection", "keep-alive");
  }
  // The blank line ends the head.
  out += "\r\n";
}

}  // namespace net
