#include "net/http/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>

#include "base/format.h"
#include "net/go_table.h"
#include "net/http/server.h"
#include "support/loopback_listener.h"

namespace net {
namespace {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_->handle("/echo", [](Request& r, Response& w) {
      auto body = r.readBody();
      std::string out = "method=" + r.method() + "\n";
      for (const char* h : {"X-Test", "Content-Type", "Accept", "Expect", "Authorization"}) {
        out += std::string(h) + "=" + r.header(h).value_or("<none>") + "\n";
      }
      out += "body=" + (body.ok() ? *body : "<error>");
      w.setHeader("X-Answer", "yes");
      w.write(out);
    });
    router_->handle("/big", [](Request&, Response& w) { w.write(std::string(10000, 'z')); });
    router_->handle("/status", [](Request&, Response& w) { httpError(w, "nope", 503); });
    router_->handle("/redirect", [](Request&, Response& w) {
      w.setHeader("Location", "/echo");
      w.setStatus(302);
    });
    router_->handle("/slow", [this](Request&, Response& w) {
      std::unique_lock l(mu_);
      ++slowArrived_;
      cv_.notify_all();
      cv_.wait(l, [&] { return released_; });
      w.write("late");
    });
    ServerOptions o;
    o.address = "127.0.0.1:0";
    server_ = std::make_unique<Server>(router_, o);
    ASSERT_TRUE(server_->start().ok());
    base_ = "http://" + server_->boundAddress();
  }
  void TearDown() override {
    {
      std::lock_guard l(mu_);
      released_ = true;
      cv_.notify_all();
    }
    server_.reset();
  }

  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::unique_ptr<Server> server_;
  std::string base_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  int slowArrived_ = 0;
};

TEST_F(ClientTest, SendsMethodHeadersAndBodyAsGiven) {
  ClientRequest req;
  req.method = "POST";
  req.url = base_ + "/echo";
  req.headers = {{"X-Test", "one"}, {"Authorization", "Bearer t"}};
  req.body = "{\"a\":1}";
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->bodyError.has_value());
  EXPECT_EQ(res->body,
            "method=POST\nX-Test=one\nContent-Type=<none>\nAccept=<none>\nExpect=<none>\n"
            "Authorization=Bearer t\nbody={\"a\":1}");
  EXPECT_EQ(res->header("x-answer"), "yes");
  EXPECT_FALSE(res->truncated);
}

TEST_F(ClientTest, GetWithoutBody) {
  ClientRequest req;
  req.url = base_ + "/echo";
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_NE(res->body.find("method=GET\n"), std::string::npos);
  EXPECT_NE(res->body.find("body="), std::string::npos);
}

TEST_F(ClientTest, FormBodyIsEncodedWithSortedKeys) {
  ClientRequest req;
  req.method = "POST";
  req.url = base_ + "/echo";
  Values form;
  form.add("scope", "https://x.example/.default");
  form.add("grant_type", "client_credentials");
  form.add("client_secret", "s&cret=1");
  form.add("client_id", "id");
  req.setForm(form);
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_NE(res->body.find("Content-Type=application/x-www-form-urlencoded\n"), std::string::npos);
  EXPECT_NE(res->body.find("body=client_id=id&client_secret=s%26cret%3D1&grant_type="
                           "client_credentials&scope=https%3A%2F%2Fx.example%2F.default"),
            std::string::npos)
      << res->body;
}

TEST_F(ClientTest, LargeBodyArrivesWhole) {
  ClientRequest req;
  req.method = "PUT";
  req.url = base_ + "/echo";
  req.body = std::string(3 << 20, 'q');
  req.maxResponseBytes = 8 << 20;
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_NE(res->body.find("method=PUT\n"), std::string::npos);
  EXPECT_EQ(res->body.size() - res->body.find("body=") - 5, req.body.size());
}

TEST_F(ClientTest, ResponseCapKeepsPrefixAndSaysSo) {
  struct Case {
    uint64_t cap;
    size_t kept;
    bool truncated;
  } cases[] = {
      {100, 100, true}, {9999, 9999, true}, {10000, 10000, false}, {1 << 20, 10000, false}};
  for (const auto& c : cases) {
    ClientRequest req;
    req.url = base_ + "/big";
    req.maxResponseBytes = c.cap;
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, 200) << c.cap;
    EXPECT_EQ(res->body.size(), c.kept) << c.cap;
    EXPECT_EQ(res->truncated, c.truncated) << c.cap;
  }
}

TEST_F(ClientTest, AnyStatusIsAnAnswer) {
  ClientRequest req;
  req.url = base_ + "/status";
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->body, "nope\n");
}

TEST_F(ClientTest, RedirectsOnlyWhenAsked) {
  ClientRequest req;
  req.url = base_ + "/redirect";
  auto res = httpDo(req, {});
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->header("Location"), "/echo");

  req.followRedirects = true;
  res = httpDo(req, {});
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("method=GET"), std::string::npos);
  EXPECT_EQ(res->effectiveURL, base_ + "/echo");
}

TEST_F(ClientTest, TotalTimeOut) {
  ClientRequest req;
  req.url = base_ + "/slow";
  req.timeout = std::chrono::milliseconds(200);
  auto res = httpDo(req, {});
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(base::Code::kClientTimeout));
  EXPECT_EQ(res.error().message().rfind("Get \"" + req.url + "\": ", 0), 0u)
      << res.error().message();
}

TEST_F(ClientTest, AStopEndsTheExchangeAtOnce) {
  ClientRequest req;
  req.url = base_ + "/slow";
  req.timeout = std::chrono::minutes(10);
  std::stop_source stop;
  base::Result<ClientResponse> res = base::Error("not run");
  std::thread caller([&] { res = httpDo(req, stop.get_token()); });
  {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return slowArrived_ == 1; });
  }
  stop.request_stop();
  caller.join();
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(base::Code::kClientCancelled));
  EXPECT_EQ(res.error().message(), "Get \"" + req.url + "\": context canceled");

  // Stopped before it begins: nothing is sent.
  res = httpDo(req, stop.get_token());
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(base::Code::kClientCancelled));
  std::lock_guard l(mu_);
  EXPECT_EQ(slowArrived_, 1);
}

TEST_F(ClientTest, ConnectionRefusedIsATransportError) {
  // A port that was just free: bind, note it, release it.
  ServerOptions o;
  o.address = "127.0.0.1:0";
  auto tmp = std::make_unique<Server>(std::make_shared<Router>(), o);
  ASSERT_TRUE(tmp->start().ok());
  std::string addr = tmp->boundAddress();
  tmp.reset();
  ClientRequest req;
  req.method = "POST";
  req.url = "http://" + addr + "/x";
  auto res = httpDo(req, {});
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(base::Code::kClientTransport));
  EXPECT_EQ(res.error().message().rfind("Post \"http://" + addr + "/x\": ", 0), 0u)
      << res.error().message();
}

TEST_F(ClientTest, RefusesOtherSchemesAndBadURLs) {
  struct Case {
    const char* url;
    const char* message;
  } cases[] = {
      {"file:///etc/passwd", "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"ftp://127.0.0.1/", "Get \"ftp://127.0.0.1/\": unsupported protocol scheme \"ftp\""},
      {"http://[::1", "Get \"http://[::1\": parse \"http://[::1\": missing ']' in host"},
      {"/relative", "Get \"/relative\": unsupported protocol scheme \"\""},
  };
  for (const auto& c : cases) {
    ClientRequest req;
    req.url = c.url;
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_TRUE(res.error().is(base::Code::kClientBadRequest)) << c.url;
    EXPECT_EQ(res.error().message(), c.message);
  }
}

TEST_F(ClientTest, LoopbackIgnoresProxyFromEnvironment) {
  const char* saved = std::getenv("http_proxy");
  std::string keep = saved ? saved : "";
  // A proxy that does not exist: using it would fail the request.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  ClientRequest req;
  req.url = base_ + "/echo";
  auto res = httpDo(req, {});
  if (saved)
    setenv("http_proxy", keep.c_str(), 1);
  else
    unsetenv("http_proxy");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
}

// A loopback server whose routes answer as the test sets them, counting
// the requests of each path.
class HopServer {
 public:
  HopServer() : router_(std::make_shared<Router>()) {
    ServerOptions o;
    o.address = "127.0.0.1:0";
    server_ = std::make_unique<Server>(router_, o);
  }
  // `path` answers 307 to its location (kept for POST), or with `body`
  // while it has none. Routes are added before the start; locations may be
  // set at any time.
  void route(const std::string& path, std::string location = {}, std::string body = "done") {
    locations_[path] = std::move(location);
    router_->handle(path, [this, path, body](Request& r, Response& w) {
      (void)r.readBody();
      std::string location;
      {
        std::lock_guard l(mu_);
        ++hits_[path];
        location = locations_[path];
      }
      if (location.empty()) return w.write(body);
      w.setHeader("Location", location);
      w.setStatus(307);
    });
  }
  void setLocation(const std::string& path, std::string location) {
    std::lock_guard l(mu_);
    locations_[path] = std::move(location);
  }
  bool start() { return server_->start().ok(); }
  std::string address() const { return server_->boundAddress(); }
  std::string port() const { return address().substr(address().rfind(':') + 1); }
  std::string base() const { return "http://" + address(); }
  int hits(const std::string& path) {
    std::lock_guard l(mu_);
    return hits_[path];
  }

 private:
  std::shared_ptr<Router> router_;
  std::unique_ptr<Server> server_;
  std::mutex mu_;
  std::map<std::string, int> hits_;
  std::map<std::string, std::string> locations_;
};

// A webhook that answers with a redirect, then its target another: every
// hop is checked before it is followed, and one that reaches the agent
// ends the exchange there, in whatever spelling it names the agent.
TEST(ClientAgent, ARedirectChainThatReachesTheAgentOnItsSecondHop) {
  HopServer agent;
  agent.route("/siem/event", "", "loop");
  ASSERT_TRUE(agent.start());
  const std::string ap = agent.port();
  struct Case {
    std::string location;   // of the second hop
    std::string refusedAs;  // the URL the error names; empty: followed
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + ap + "/siem/event", "http://127.0.0.1:" + ap + "/siem/event"},
      {"http://127.1:" + ap + "/siem/event", "http://127.0.0.1:" + ap + "/siem/event"},
      {"http://0x7f000001:" + ap + "/siem/event", "http://127.0.0.1:" + ap + "/siem/event"},
      {"http://127.000.000.001:" + ap + "/x?a=1", "http://127.0.0.1:" + ap + "/x?a=1"},
      {"//2130706433:" + ap + "/siem/event", "http://127.0.0.1:" + ap + "/siem/event"},
      {"http://0.0.0.0:" + ap + "/siem/event", "http://0.0.0.0:" + ap + "/siem/event"},
      {"http://[::ffff:127.0.0.1]:" + ap + "/e", "http://[::ffff:127.0.0.1]:" + ap + "/e"},
      {"http://LOCALHOST:" + ap + "/siem/event", "http://LOCALHOST:" + ap + "/siem/event"},
      // The error redacts what the Location carried.
      {"HTTP://u:secret@127.0.0.1:" + ap + "/e", "http://xxxxx@127.0.0.1:" + ap + "/e"},
      // Near misses: the same hops elsewhere are followed ({second} is
      // the second server, on another port).
      {"/done", ""},
      {"http://127.0.0.1:{second}/done", ""},
      {"http://127.1:{second}/done", ""},
      {"//localhost:{second}/done", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    HopServer first, second;
    second.route("/next");
    second.route("/done");
    ASSERT_TRUE(second.start());
    std::string location = c.location;
    if (size_t at = location.find("{second}"); at != std::string::npos)
      location.replace(at, 8, second.port());
    second.setLocation("/next", location);
    first.route("/start", second.base() + "/next");
    ASSERT_TRUE(first.start());
    ClientRequest req;
    req.method = "POST";
    req.url = first.base() + "/start";
    req.body = "{}";
    req.followRedirects = true;
    req.agent = AgentAddress::listeningOn(agent.address());
    auto res = httpDo(req, {});
    EXPECT_EQ(first.hits("/start"), 1);
    EXPECT_EQ(second.hits("/next"), 1);
    EXPECT_EQ(agent.hits("/siem/event"), 0);
    if (c.refusedAs.empty()) {
      ASSERT_TRUE(res.ok()) << res.error().message();
      EXPECT_EQ(res->body, "done");
      EXPECT_EQ(second.hits("/done"), 1);
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_TRUE(res.error().is(base::Code::kClientBadRequest));
      EXPECT_EQ(res.error().message(),
                "Post \"" + c.refusedAs + "\": redirect to this agent refused");
    }
  }
}

// Whatever led there, a connection to the agent's address is never made.
TEST(ClientAgent, AConnectionToTheAgentIsNeverMade) {
  HopServer agent;
  agent.route("/siem/event", "", "loop");
  ASSERT_TRUE(agent.start());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ClientRequest req;
    req.method = "POST";
    req.url = "http://" + host + ":" + agent.port() + "/siem/event";
    req.agent = AgentAddress::listeningOn(agent.address());
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok());
    EXPECT_TRUE(res.error().is(base::Code::kClientBadRequest));
    const std::string& m = res.error().message();
    EXPECT_EQ(m.rfind("Post \"" + req.url + "\": dial tcp ", 0), 0u) << m;
    const std::string tail = ":" + agent.port() + ": refusing to connect to this agent";
    EXPECT_EQ(m.substr(m.size() - std::min(m.size(), tail.size())), tail) << m;
  }
  EXPECT_EQ(agent.hits("/siem/event"), 0);

  // Without the agent's address the same request goes through.
  ClientRequest plain;
  plain.method = "POST";
  plain.url = agent.base() + "/siem/event";
  auto res = httpDo(plain, {});
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(agent.hits("/siem/event"), 1);
}

// A one-shot server that answers the first request with `answer` and then
// either closes or holds the connection until the test ends; a connection
// after the first is closed at once.
class ScriptedServer {
 public:
  ScriptedServer(std::string answer, bool hold) : answer_(std::move(answer)), hold_(hold) {}
  ~ScriptedServer() {
    std::lock_guard l(mu_);
    done_ = true;
    cv_.notify_all();
  }
  std::string url() const { return listener_.base() + "/"; }

 private:
  void serve(int c) {
    if (served_.exchange(true)) return;
    (void)testsupport::readRequestHead(c);
    ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    if (hold_) {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return done_; });
    }
  }

  const std::string answer_;
  const bool hold_;
  std::atomic<bool> served_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  // Last: it serves until the members above are gone.
  testsupport::LoopbackListener listener_{[this](int c, int) { serve(c); }, 1};
};

TEST(ClientBodyErrorTest, BrokenBodyKeepsStatusAndWhatWasRead) {
  struct Case {
    const char* name;
    bool hold;
    base::Code code;
  } cases[] = {{"connection closed", false, base::Code::kClientTransport},
               {"time-out", true, base::Code::kClientTimeout}};
  for (const auto& c : cases) {
    ScriptedServer srv("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", c.hold);
    ClientRequest req;
    req.url = srv.url();
    req.timeout = std::chrono::milliseconds(300);
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().message();
    EXPECT_EQ(res->status, 200) << c.name;
    EXPECT_EQ(res->body, "0123456789") << c.name;
    ASSERT_TRUE(res->bodyError.has_value()) << c.name;
    EXPECT_TRUE(res->bodyError->is(c.code)) << c.name << ": " << res->bodyError->message();
  }
}

TEST(ClientBodyErrorTest, NoHeaderIsAnError) {
  ScriptedServer srv("HTTP/1.1 200 OK\r\nContent-Le", false);
  ClientRequest req;
  req.url = srv.url();
  auto res = httpDo(req, {});
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(base::Code::kClientTransport));
}

TEST(LoopbackHostTest, Table) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"example.com", false},
      {"localhost.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

// A loopback server that runs `script` on every connection after reading a
// request's header; it serves until it is destroyed.
class ScriptServer {
 public:
  using Script = std::function<void(int conn, ScriptServer& self)>;
  explicit ScriptServer(Script script) : script_(std::move(script)) {}
  ~ScriptServer() {
    std::lock_guard l(mu_);
    done_ = true;
    cv_.notify_all();
  }
  // Reads one request's header (and the body a Content-Length declares);
  // false when the connection ended first.
  bool readRequest(int c) {
    std::string& buf = pending_;
    size_t end;
    char tmp[4096];
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
    }
    std::string head = buf.substr(0, end + 4);
    size_t len = 0;
    size_t cl = head.find("Content-Length: ");
    if (cl != std::string::npos) len = std::stoul(head.substr(cl + 16));
    while (buf.size() < end + 4 + len) {
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
    }
    {
      std::lock_guard l(mu_);
      lastHead_ = head;
    }
    buf.erase(0, end + 4 + len);
    return true;
  }
  void send(int c, std::string_view s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  // Holds the connection until the server is destroyed.
  void hold() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return done_; });
  }
  // Ends the connection with a reset instead of a close.
  static void reset(int c) {
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
  int peerPort() {
    std::lock_guard l(mu_);
    return peerPort_;
  }
  std::string lastHead() {
    std::lock_guard l(mu_);
    return lastHead_;
  }

 private:
  void serve(int c, int peerPort) {
    {
      std::lock_guard l(mu_);
      peerPort_ = peerPort;
    }
    script_(c, *this);
  }

  Script script_;
  int peerPort_ = 0;
  std::string pending_;
  std::string lastHead_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  // Last: it serves until the members above are gone.
  testsupport::LoopbackListener listener_{[this](int c, int peer) { serve(c, peer); }};
};

// Expected texts from Go 1.19's client (testdata/net/gen.go).
TEST(ClientGoTable, HeaderValuesAreRefusedAsGoRefusesThem) {
  auto rows = nettest::netRows("headervalue");
  ASSERT_GT(rows.size(), 8u);
  for (const auto& r : rows) {
    ClientRequest req;
    req.method = "POST";
    req.url = "http://127.0.0.1:1/hook";
    req.body = "{}";
    req.setHeader(r[0], r[1]);
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok()) << base::quote(r[1]);
    EXPECT_EQ(res.error().message(), r[2]) << base::quote(r[1]);
  }
}

TEST(ClientGoTable, HeaderNamesAreRefusedAsGoRefusesThem) {
  auto rows = nettest::netRows("headername");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ClientRequest req;
    req.method = "POST";
    req.url = "http://127.0.0.1:1/hook";
    req.body = "{}";
    req.headers.emplace_back(r[0], "v");
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok()) << base::quote(r[0]);
    EXPECT_EQ(res.error().message(), r[1]) << base::quote(r[0]);
  }
}

// Request URLs in errors: Go writes a password as "***" and keeps the user
// name; here the whole userinfo is "xxxxx". Redacted writes "xxxxx" for the
// password; the request line carries Go's request URI.
TEST(ClientGoTable, URLsInErrorsAndRequestLines) {
  auto rows = nettest::netRows("redact");
  ASSERT_GT(rows.size(), 5u);
  const std::regex userinfo(R"(://[^/@"]+@)");
  for (const auto& r : rows) {
    ClientRequest req;
    req.method = "POST";
    req.url = r[0];
    req.body = "{}";
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok()) << r[0];
    EXPECT_EQ(res.error().message(), std::regex_replace(r[1], userinfo, "://xxxxx@")) << r[0];
    auto u = parseURL(r[0]);
    ASSERT_TRUE(u.ok()) << r[0];
    EXPECT_EQ(u->redacted(), r[2]) << r[0];
    EXPECT_EQ(u->requestURI(), r[3]) << r[0];
  }
}

TEST(ClientGoTable, RequestLineIsGoRequestURI) {
  ScriptServer srv([](int c, ScriptServer& s) {
    while (s.readRequest(c)) s.send(c, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  struct Case {
    std::string path;
    std::string line;
  } cases[] = {
      {"/%C3%A9{|}^`", "POST /%C3%A9%7B%7C%7D%5E%60 HTTP/1.1"},
      {"/\xc3\xa9{|}^`", "POST /%C3%A9%7B%7C%7D%5E%60 HTTP/1.1"},
      {"/a b", "POST /a%20b HTTP/1.1"},
      {"/a/../b/./c", "POST /a/../b/./c HTTP/1.1"},
      {"/a%2Fb?x=1#frag", "POST /a%2Fb?x=1 HTTP/1.1"},
      {"", "POST / HTTP/1.1"},
  };
  for (const auto& c : cases) {
    ClientRequest req;
    req.method = "POST";
    req.url = "http://" + srv.addr() + c.path;
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << c.path << ": " << res.error().message();
    std::string head = srv.lastHead();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.line) << c.path;
  }
  // Credentials in the URL go out as Basic authorisation.
  ClientRequest req;
  req.method = "POST";
  req.url = "http://user:secret@" + srv.addr() + "/hook";
  ASSERT_TRUE(httpDo(req, {}).ok());
  EXPECT_NE(srv.lastHead().find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos)
      << srv.lastHead();
}

// The query goes out as the URL holds it, a blank and bytes above 0x7f
// included, as Go's client writes it.
TEST(ClientGoTable, QueryIsSentAsGiven) {
  ScriptServer srv([](int c, ScriptServer& s) {
    while (s.readRequest(c)) s.send(c, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  auto rows = nettest::netRows("requestline");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ClientRequest req;
    req.method = "POST";
    req.url = "http://" + srv.addr() + r[0];
    req.body = "{}";
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << r[0] << ": " << res.error().message();
    std::string head = srv.lastHead();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), r[1]) << base::quote(r[0]);
  }
}

// Answers that are not HTTP, or not well-formed HTTP: Go's texts, which
// name the line at fault; the connection stays open after the answer.
TEST(ClientGoTable, MalformedAnswers) {
  auto rows = nettest::netRows("malformed");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    // What Go takes and curl refuses cannot be taken as an answer: a status
    // below 100 written with three digits ("099"), and a length that is
    // not a number beside a chunked coding (which Go ignores).
    if (r[0] == "two-digit status accepted" || r[0] == "chunked overrides a bad length") continue;
    const std::string answer = r[1];
    ScriptServer srv([&answer](int c, ScriptServer& s) {
      s.readRequest(c);
      s.send(c, answer);
      s.hold();
    });
    ClientRequest req;
    req.method = "POST";
    req.url = "http://" + srv.addr() + "/hook";
    req.body = "{}";
    req.timeout = std::chrono::seconds(5);
    auto res = httpDo(req, {});
    std::string got = res.ok() ? "status " + std::to_string(res->status) : res.error().message();
    std::string port = srv.addr().substr(srv.addr().rfind(':') + 1);
    EXPECT_EQ(got, nettest::replaceAll(r[2], ":PORT", ":" + port)) << r[0];
  }
}

// Go's texts for what goes wrong before an answer's header arrives.
TEST(ClientGoTable, TransportFailures) {
  std::map<std::string, ScriptServer::Script> scripts = {
      {"awaiting headers",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.hold();
       }},
      {"closed before answer", [](int c, ScriptServer& s) { s.readRequest(c); }},
      {"closed inside header",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "HTTP/1.1 200 OK\r\nContent-");
       }},
      {"malformed status line",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "garbage\r\n\r\n");
       }},
      {"reset before answer",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         ScriptServer::reset(c);
       }},
      {"redirect loop",
       [](int c, ScriptServer& s) {
         while (s.readRequest(c)) {
           s.send(c, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
         }
       }},
  };
  // A plain server spoken to with https.
  auto plain = std::make_shared<Router>();
  ServerOptions o;
  o.address = "127.0.0.1:0";
  Server server(plain, o);
  ASSERT_TRUE(server.start().ok());
  std::string plainAddr = server.boundAddress();

  int checked = 0;
  for (const auto& r : nettest::netRows("failure")) {
    const std::string& name = r[0];
    std::string url = r[2];
    std::string want = r[3];
    ClientRequest req;
    req.method = r[1];
    req.body = "{}";
    req.timeout = std::chrono::milliseconds(name == "awaiting headers" ? 300 : 5000);
    req.followRedirects = true;
    std::unique_ptr<ScriptServer> srv;
    std::string port;
    if (scripts.count(name)) {
      srv = std::make_unique<ScriptServer>(scripts[name]);
      port = srv->addr().substr(srv->addr().rfind(':') + 1);
    } else if (name == "http answer to https") {
      port = plainAddr.substr(plainAddr.rfind(':') + 1);
    } else if (url.find(":PORT") != std::string::npos || url.find("nosuch") != std::string::npos ||
               name == "unknown authority") {
      continue;  // needs a name server or a TLS server: see transport_errors_test
    }
    url = nettest::replaceAll(url, ":PORT", ":" + port);
    req.url = url;
    auto res = httpDo(req, {});
    ASSERT_FALSE(res.ok()) << name;
    want = nettest::replaceAll(want, ":PORT", ":" + port);
    if (srv) want = nettest::replaceAll(want, ":LPORT", ":" + std::to_string(srv->peerPort()));
    EXPECT_EQ(res.error().message(), want) << name;
    ++checked;
  }
  EXPECT_GE(checked, 9);
}

// Go's texts for a body that does not arrive whole: the cause alone, with
// what was read kept.
TEST(ClientGoTable, BodyFailures) {
  std::map<std::string, ScriptServer::Script> scripts = {
      {"body cut by close",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       }},
      {"body reset",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         ScriptServer::reset(c);
       }},
      {"body time-out",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
         s.hold();
       }},
      {"chunked cut by close",
       [](int c, ScriptServer& s) {
         s.readRequest(c);
         s.send(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
       }},
  };
  auto rows = nettest::netRows("bodyfailure");
  ASSERT_EQ(rows.size(), scripts.size());
  for (const auto& r : rows) {
    ScriptServer srv(scripts.at(r[0]));
    ClientRequest req;
    req.method = "POST";
    req.url = "http://" + srv.addr() + "/hook";
    req.body = "{}";
    req.timeout = std::chrono::milliseconds(r[0] == "body time-out" ? 300 : 5000);
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << r[0] << ": " << res.error().message();
    ASSERT_TRUE(res->bodyError.has_value()) << r[0];
    std::string port = srv.addr().substr(srv.addr().rfind(':') + 1);
    std::string want = nettest::replaceAll(r[1], ":PORT", ":" + port);
    want = nettest::replaceAll(want, ":LPORT", ":" + std::to_string(srv.peerPort()));
    EXPECT_EQ(res->bodyError->message(), want) << r[0];
    EXPECT_EQ(res->body, r[2]) << r[0];
  }
}

}  // namespace
}  // namespace net
