/*
 * Parses a request head as its bytes arrive. read is handed the growing buffer each time, cuts
 * each newly ended line from lineStart_, and passes it to requestLine and then to fieldLine.
 * Method, target and fields are copied into store_ and reached through Span offsets, so store_ may
 * only grow while Spans point into it. endField splits the pending field at its colon when the
 * next field or the empty line begins.
 */
#include "net/http/request_head.h"

#include <algorithm>
#include <cstring>

#include "net/url.h"

namespace net {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "HTTP/1.1", "HTTP/1.0", or "HTTP/" a digit "." a digit.
bool parseVersion(std::string_view v, int& major, int& minor) {
  // Exactly eight bytes are required: "HTTP/1.1" gives major 1 and minor 1, while "HTTP/10.0"
  // fails.
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return false;
  if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return false;
  major = v[5] - '0';
  minor = v[7] - '0';
  return true;
}

// An origin-form target that Go's URL parser would read as it stands.
bool plainPath(std::string_view t) {
  if (t.empty() || t[0] != '/') return false;
  for (char c : t) {
    const auto b = static_cast<unsigned char>(c);
    // A '%' or a control byte sends the target to the URI parser, so path_ is taken raw only when
    // no decoding could change it.
    if (b < 0x20 || b == 0x7f || c == '%') return false;
  }
  return true;
}

}  // namespace

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isTokenByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // strchr would match the string's terminating NUL when c is 0, hence the c != 0 test.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool hasToken(std::string_view v, std::string_view token) {
  // A match needs a boundary on both sides. In "keep-alive, Close", "close" matches at offset 12.
  // In "closed" it fails on the 'd'.
  if (token.empty() || token.size() > v.size()) return false;
  auto boundary = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  for (size_t at = 0; at + token.size() <= v.size(); ++at) {
    if (at > 0 && !boundary(v[at - 1])) continue;
    const size_t end = at + token.size();
    if (end != v.size() && !boundary(v[end])) continue;
    if (equalFoldASCII(v.substr(at, token.size()), token)) return true;
  }
  return false;
}

std::optional<std::string_view> RequestHead::first(std::string_view name) const {
  for (const auto& f : fields_) {
    if (equalFoldASCII(piece(f.name), name)) return piece(f.value);
  }
  return std::nullopt;
}

size_t RequestHead::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& f : fields_) n += equalFoldASCII(piece(f.name), name) ? 1 : 0;
  return n;
}

RequestHead::Read RequestHead::read(std::string_view bytes) {
  if (stage_ == Stage::Done) return Read::Complete;
  for (;;) {
    // Searching resumes past scanned_, so bytes already searched without a line feed are not
    // searched again.
    const size_t lf = bytes.find('\n', std::max(lineStart_, scanned_));
    if (lf == std::string_view::npos) {
      scanned_ = bytes.size();
      break;
    }
    std::string_view line = bytes.substr(lineStart_, lf - lineStart_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart_ = lf + 1;
    // lineStart_ counts through the line feed, so complete lines past the limit are refused before
    // the empty line comes.
    if (lineStart_ > kMaxHeadBytes) return Read::TooLarge;
    if (stage_ == Stage::RequestLine) {
      // Room for what has come of the head at once, most often all of it.
      store_.reserve(bytes.size());
      fields_.reserve(16);
    }
    const Read r = stage_ == Stage::RequestLine ? requestLine(line) : fieldLine(line);
    if (r != Read::More) return r;
  }
  // A line still to end: a field line over its bound, or a head over its
  // own, is refused now.
  const size_t partial = bytes.size() - lineStart_;
  // The + 1 leaves room for a '\r' waiting for its line feed at the very limit.
  if (stage_ == Stage::Fields && partial > kMaxFieldLineBytes + 1) return Read::TooLarge;
  if (bytes.size() > kMaxHeadBytes) return Read::TooLarge;
  return Read::More;
}

RequestHead::Read RequestHead::requestLine(std::string_view line) {
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return Read::Malformed;
  // For "GET / HTTP/1.1" the line splits at two single blanks. A doubled blank shifts a blank into
  // the version, and parseVersion then fails.
  const size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return Read::Malformed;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (method.empty()) return Read::Malformed;
  for (char c : method) {
    if (!isTokenByte(static_cast<unsigned char>(c))) return Read::Malformed;
  }
  if (!parseVersion(line.substr(sp2 + 1), major_, minor_)) return Read::Malformed;
  if (plainPath(target)) {
    // The query is cut: "/a/b?x=1" gives "/a/b".
    path_.assign(target.substr(0, target.find('?')));
    authority_.clear();
  } else {
    // CONNECT names an authority alone, which Go reads as a URI's.
    const bool justAuthority = method == "CONNECT" && (target.empty() || target[0] != '/');
    auto u =
        justAuthority ? parseRequestURI("http://" + std::string(target)) : parseRequestURI(target);
    if (!u.ok()) return Read::Malformed;
    path_ = std::move(u->path);
    authority_ = std::move(u->host);
  }
  // store_ restarts with only the method, a blank and the target, and the Spans below index into
  // it.
  store_.assign(line.substr(0, sp2));
  method_ = {0, static_cast<uint32_t>(sp1)};
  target_ = {static_cast<uint32_t>(sp1 + 1), static_cast<uint32_t>(target.size())};
  stage_ = Stage::Fields;
  return Read::More;
}

RequestHead::Read RequestHead::fieldLine(std::string_view line) {
  // size_ falls just past the empty line's line feed, where the body begins.
  if (line.empty()) {
    endField();
    stage_ = Stage::Done;
    size_ = lineStart_;
    return Read::Complete;
  }
  if (blank(line.front())) {
    // The first field line may not continue anything.
    if (!anyField_) return Read::Malformed;
    if (open_ != std::string::npos) {
      // A folded line joins with one blank: "X: a" followed by "  b" gives "a b".
      store_ += ' ';
      store_ += trimBlanks(line);
    }
  } else {
    endField();
    if (line.find(':') == std::string_view::npos) return Read::Malformed;
    anyField_ = true;
    open_ = store_.size();
    store_ += trimBlanks(line);
  }
  if (line.size() > kMaxFieldLineBytes ||
      (open_ != std::string::npos && store_.size() - open_ > kMaxFieldLineBytes)) {
    return Read::TooLarge;
  }
  return Read::More;
}

void RequestHead::endField() {
  if (open_ == std::string::npos) return;
  const std::string_view f = std::string_view(store_).substr(open_);
  // Every stored line held a colon. Blanks after it are skipped here, and trimBlanks already
  // dropped the trailing ones.
  const size_t colon = f.find(':');
  size_t v = colon + 1;
  while (v < f.size() && blank(f[v])) ++v;
  // As Go: a field with no name is skipped.
  if (colon > 0) {
    fields_.push_back({{static_cast<uint32_t>(open_), static_cast<uint32_t>(colon)},
                       {static_cast<uint32_t>(open_ + v), static_cast<uint32_t>(f.size() - v)}});
  } else {
    // A nameless field such as ": v" is removed from store_ too, so the next field starts at this
    // offset.
    store_.resize(open_);
  }
  open_ = std::string::npos;
}

}  // namespace net
