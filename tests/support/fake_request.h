// A request and a response that a handler can be called with directly,
// without a server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/strings.h"
#include "net/http/server.h"

namespace testsupport {

class FakeRequest : public net::Request {
 public:
  explicit FakeRequest(std::string method = "POST", std::string path = "/", std::string body = "")
      : httpMethod(std::move(method)), body(std::move(body)), path_(std::move(path)) {}

  std::string httpMethod;                      // as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::optional<uint64_t> declared;            // the Content-Length
  std::string body;
  std::optional<base::Error> readErr;  // what readBody fails with, when set
  uint64_t limitSeen = 0;              // the limit of the last readBody
  int reads = 0;                       // readBody calls
  std::string addr = "127.0.0.1:5555";

  // Sets a header (the name in any letter case).
  void set(const std::string& name, const std::string& value) {
    headers[base::toLowerASCII(name)] = value;
  }

  const std::string& method() const override { return httpMethod; }
  const std::string& target() const override { return path_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view name) const override {
    auto it = headers.find(base::toLowerASCII(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint64_t> contentLength() const override { return declared; }
  base::Result<std::string> readBody(uint64_t limit) override {
    ++reads;
    limitSeen = limit;
    if (readErr) return *readErr;
    if (body.size() > limit)
      return base::Error("http: request body too large", base::Code::kBodyTooLarge);
    return body;
  }
  const std::string& remoteAddr() const override { return addr; }

 private:
  std::string path_;
};

// Records what a handler wrote; a header set twice keeps the last value.
class FakeResponse : public net::Response {
 public:
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;

  void setHeader(std::string_view n, std::string_view v) override {
    headers[std::string(n)] = std::string(v);
  }
  void addHeader(std::string_view n, std::string_view v) override {
    headers[std::string(n)] = std::string(v);
  }
  void setStatus(int s) override { status = s; }
  void write(std::string_view b) override { body.append(b); }
};

}  // namespace testsupport
