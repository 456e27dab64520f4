/*
 * Tests the score route's refusals: wrong methods, bodies that are not a JSON object with the
 * right field types, and bodies over kMaxScoreBodyBytes. Each refusal gets a plain-text message
 * and a nosniff header. FakeRequest serves a fixed method and body and records the limit passed to
 * readBody. FakeResponse keeps the status, body and headers, starting at status 200. A second test
 * runs the health handler through the same fakes.
 */
#include "agent/score_route.h"

#include <map>

#include <gtest/gtest.h>

namespace agent {
namespace {

class FakeRequest : public net::Request {
 public:
  FakeRequest(std::string method, std::string body) : method_(std::move(method)), body_(std::move(body)) {}
  const std::string& method() const override { return method_; }
  const std::string& target() const override { return path_; }
  const std::string& path() const override { return path_; }
  std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
  // Reports the body's true size as the declared length.
  std::optional<uint64_t> contentLength() const override { return body_.size(); }
  // Acts like a size-limited read: a body longer than limit fails with net::kBodyTooLarge, which
  // the handler must answer with 413.
  base::Result<std::string> readBody(uint64_t limit) override {
    limitAsked = limit;
    if (body_.size() > limit) return base::Error("http: request body too large", net::kBodyTooLarge);
    return body_;
  }
  const std::string& remoteAddr() const override { return addr_; }
  uint64_t limitAsked = 0;

 private:
  std::string method_, body_;
  std::string path_ = "/score", addr_ = "127.0.0.1:1";
};

class FakeResponse : public net::Response {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    headers[std::string(name)] = std::string(value);
  }
  // Overwrites a repeated header instead of adding a second value, so the map holds one value per
  // name.
  void addHeader(std::string_view name, std::string_view value) override {
    headers[std::string(name)] = std::string(value);
  }
  void setStatus(int s) override { status = s; }
  void write(std::string_view bytes) override { body += bytes; }
  // Starts at 200, as an HTTP response does when no status is set.
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
};

TEST(ScoreRoute, Refusals) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    int status;
    const char* answer;
  };
  // Method matching is case-sensitive, so "post" is refused. heur must be a whole number within
  // signed 64 bits, and 9223372036854775808 is one past the largest such value. signals must be an
  // object whose numbers fit a double, which 1e400 does not.
  const Case cases[] = {
      {"GET", "GET", "{}", 405, "POST only\n"},
      {"lower-case post", "post", "{}", 405, "POST only\n"},
      {"HEAD", "HEAD", "", 405, "POST only\n"},
      {"empty body", "POST", "", 400, "bad json\n"},
      {"white space only", "POST", " \n ", 400, "bad json\n"},
      {"syntax error", "POST", "{\"url\":", 400, "bad json\n"},
      {"heur with a fraction", "POST", R"({"url":"u","heur":30.5})", 400, "bad json\n"},
      {"heur as a string", "POST", R"({"url":"u","heur":"30"})", 400, "bad json\n"},
      {"heur beyond 64 bits", "POST", R"({"heur":9223372036854775808})", 400, "bad json\n"},
      {"url as an object", "POST", R"({"url":{}})", 400, "bad json\n"},
      {"signals as an array", "POST", R"({"url":"u","signals":[]})", 400, "bad json\n"},
      {"signals as a string", "POST", R"({"url":"u","signals":"x"})", 400, "bad json\n"},
      {"signals as a number", "POST", R"({"url":"u","signals":1})", 400, "bad json\n"},
      {"signals holding a huge number", "POST", R"({"url":"u","signals":{"x":1e400}})", 400,
       "bad json\n"},
      {"a string body", "POST", "\"u\"", 400, "bad json\n"},
      {"too large", "POST", std::string(kMaxScoreBodyBytes + 1, ' '), 413,
       "request body too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest req(c.method, c.body);
    FakeResponse w;
    scoreHandler(req, w);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.answer);
    // Every refusal carries these two headers, whatever its status.
    EXPECT_EQ(w.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(w.headers["X-Content-Type-Options"], "nosniff");
  }
}

TEST(ScoreRoute, HealthAnswersOkToAnyMethod) {
  for (const char* method : {"GET", "POST", "DELETE", "get"}) {
    SCOPED_TRACE(method);
    FakeRequest req(method, "body");
    FakeResponse w;
    healthHandler(req, w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "ok");
  }
}

}  // namespace
}  // namespace agent
