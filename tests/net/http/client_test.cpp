#include "net/http/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "net/http/server.h"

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
};

TEST_F(ClientTest, SendsMethodHeadersAndBodyAsGiven) {
  ClientRequest req;
  req.method = "POST";
  req.url = base_ + "/echo";
  req.headers = {{"X-Test", "one"}, {"Authorization", "Bearer t"}};
  req.body = "{\"a\":1}";
  auto res = httpDo(req);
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
  auto res = httpDo(req);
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
  auto res = httpDo(req);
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
  auto res = httpDo(req);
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
    auto res = httpDo(req);
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, 200) << c.cap;
    EXPECT_EQ(res->body.size(), c.kept) << c.cap;
    EXPECT_EQ(res->truncated, c.truncated) << c.cap;
  }
}

TEST_F(ClientTest, AnyStatusIsAnAnswer) {
  ClientRequest req;
  req.url = base_ + "/status";
  auto res = httpDo(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->body, "nope\n");
}

TEST_F(ClientTest, RedirectsOnlyWhenAsked) {
  ClientRequest req;
  req.url = base_ + "/redirect";
  auto res = httpDo(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->header("Location"), "/echo");

  req.followRedirects = true;
  res = httpDo(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("method=GET"), std::string::npos);
  EXPECT_EQ(res->effectiveURL, base_ + "/echo");
}

TEST_F(ClientTest, TotalTimeOut) {
  ClientRequest req;
  req.url = base_ + "/slow";
  req.timeout = std::chrono::milliseconds(200);
  auto res = httpDo(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(kClientTimeout));
  EXPECT_EQ(res.error().message().rfind("Get \"" + req.url + "\": ", 0), 0u)
      << res.error().message();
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
  auto res = httpDo(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(kClientTransport));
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
    auto res = httpDo(req);
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_TRUE(res.error().is(kClientBadRequest)) << c.url;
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
  auto res = httpDo(req);
  if (saved)
    setenv("http_proxy", keep.c_str(), 1);
  else
    unsetenv("http_proxy");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
}

// A one-shot server that answers the first request with `answer` and then
// either closes or holds the connection until the test ends.
class ScriptedServer {
 public:
  ScriptedServer(std::string answer, bool hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    ::listen(fd_, 1);
    thread_ = std::thread([this, answer, hold] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (hold) {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return done_; });
      }
      ::close(c);
    });
  }
  ~ScriptedServer() {
    {
      std::lock_guard l(mu_);
      done_ = true;
      cv_.notify_all();
    }
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

TEST(ClientBodyErrorTest, BrokenBodyKeepsStatusAndWhatWasRead) {
  struct Case {
    const char* name;
    bool hold;
    int code;
  } cases[] = {{"connection closed", false, kClientTransport}, {"time-out", true, kClientTimeout}};
  for (const auto& c : cases) {
    ScriptedServer srv("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", c.hold);
    ClientRequest req;
    req.url = srv.url();
    req.timeout = std::chrono::milliseconds(300);
    auto res = httpDo(req);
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
  auto res = httpDo(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().is(kClientTransport));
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

}  // namespace
}  // namespace net
