#include "net/http/buffered_response.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>

#include "net/http/content_sniff.h"

namespace net {

namespace http = boost::beast::http;

std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (c == ' ' || static_cast<unsigned char>(c) >= 0x80) return std::string(name);
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

void BufferedResponse::setHeader(std::string_view name, std::string_view value) {
  if (wroteHeader_) return;
  std::string key = canonicalHeaderKey(name);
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
  status_ = status;
  wroteHeader_ = true;
}

void BufferedResponse::write(std::string_view bytes) {
  wroteHeader_ = true;
  body_.append(bytes);
}

void BufferedResponse::reset() {
  headers_.clear();
  body_.clear();
  status_ = 200;
  wroteHeader_ = false;
}

bool BufferedResponse::hasHeader(std::string_view canonicalKey) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& h) { return h.first == canonicalKey; });
}

std::string BufferedResponse::serialize(bool headRequest, bool keepAlive, bool http10) const {
  bool bodyAllowed = !(status_ >= 100 && status_ < 200) && status_ != 204 && status_ != 304;
  std::vector<std::pair<std::string, std::string>> hs;
  hs.reserve(headers_.size() + 3);
  for (const auto& h : headers_) {
    if (h.first == "Content-Length" || h.first == "Transfer-Encoding" || h.first == "Connection") {
      continue;
    }
    hs.push_back(h);
  }
  if (bodyAllowed) {
    hs.emplace_back("Content-Length", std::to_string(body_.size()));
    if (!body_.empty() && !hasHeader("Content-Type")) {
      hs.emplace_back("Content-Type", detectContentType(body_));
    }
  }
  if (!keepAlive)
    hs.emplace_back("Connection", "close");
  else if (http10)
    hs.emplace_back("Connection", "keep-alive");
  std::stable_sort(hs.begin(), hs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out;
  out.reserve(64 + body_.size() + hs.size() * 32);
  out += "HTTP/1.1 ";
  out += std::to_string(status_);
  out += ' ';
  auto reason = http::obsolete_reason(static_cast<http::status>(status_));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (const auto& h : hs) {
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

}  // namespace net
