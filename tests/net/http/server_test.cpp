#include "net/http/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/json/read.h"
#include "net/go_table.h"
#include "net/http/connection_room.h"
#include "net/http/open_files.h"
#include "net/http/thread_count.h"
#include "net/net_test_util.h"
#include "support/joined_thread.h"
#include "support/log_capture.h"

namespace net {
namespace {

using nettest::RawConn;
using nettest::RawResponse;
using nettest::request;

// A gate that a handler waits on until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return open_; });
  }
  void arrive() {
    std::lock_guard l(mu_);
    ++arrived_;
    cv_.notify_all();
  }
  void waitArrived(int n) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

class ServerTest : public ::testing::Test {
 protected:
  void startServer(ServerOptions opts = {}) {
    opts.address = "127.0.0.1:0";
    if (opts.clock == nullptr) opts.clock = &clock_;
    server_ = std::make_unique<Server>(router_, opts);
    auto r = server_->start();
    ASSERT_TRUE(r.ok()) << r.error().message();
    addr_ = server_->boundAddress();
  }
  RawResponse roundTrip(const std::string& req, bool head = false) {
    RawConn c(addr_);
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(c.send(req));
    RawResponse res;
    EXPECT_TRUE(c.readResponse(res, head));
    return res;
  }

  // Moves the clock in steps until the connection has something to read
  // (its close): the server may have taken its deadline after the test's
  // earlier steps, so the limit can lie up to one whole limit further.
  bool advanceUntilReadable(RawConn* c) {
    for (int i = 0; i < 100; ++i) {
      clock_.advance(std::chrono::seconds(5));
      if (c->readable(100)) return true;
    }
    return false;
  }

  nettest::ManualClock clock_;
  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::unique_ptr<Server> server_;
  std::string addr_;
};

TEST_F(ServerTest, BindsAFreeLoopbackPort) {
  startServer();
  EXPECT_EQ(addr_.rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(addr_, "127.0.0.1:0");
}

TEST_F(ServerTest, ListenFailureIsAnError) {
  startServer();
  ServerOptions o;
  o.address = addr_;
  Server second(router_, o);
  auto r = second.start();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("listen tcp " + addr_), std::string::npos);
}

TEST_F(ServerTest, RoutesExactPathsOnly) {
  router_->handle("/a", [](Request& r, Response& w) { w.write("a:" + r.target()); });
  router_->handle("/a/b", [](Request&, Response& w) { w.write("ab"); });
  startServer();
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/a", 200, "a:/a"},
      {"/a?x=1&y", 200, "a:/a?x=1&y"},
      {"/a/b", 200, "ab"},
      {"/a/", 404, "404 page not found\n"},
      {"/A", 404, "404 page not found\n"},
      {"/a/b/", 404, "404 page not found\n"},
      {"//a", 404, "404 page not found\n"},
      {"/", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    RawResponse res = roundTrip(request("GET", c.target));
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.body, c.body) << c.target;
  }
}

TEST_F(ServerTest, LaterRegistrationReplacesEarlier) {
  router_->handle("/x", [](Request&, Response& w) { w.write("first"); });
  router_->handle("/x", [](Request&, Response& w) { w.write("second"); });
  startServer();
  EXPECT_EQ(roundTrip(request("GET", "/x")).body, "second");
}

TEST_F(ServerTest, NotFoundBytesAreExact) {
  startServer();
  RawResponse res = roundTrip(request("GET", "/nope"));
  EXPECT_EQ(res.raw,
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Date: Tue, 14 Nov 2023 22:13:21 GMT\r\n"
            "Content-Length: 19\r\n"
            "\r\n"
            "404 page not found\n");
}

// Each answer's Date is the second it goes out in, also from one thread to
// the next answer.
TEST_F(ServerTest, DateFollowsTheClockFromAnswerToAnswer) {
  startServer();
  RawConn c(addr_);
  std::vector<std::string> dates;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(c.send(request("GET", "/nope")));
    RawResponse res;
    ASSERT_TRUE(c.readResponse(res));
    dates.push_back(res.headers["date"]);
    clock_.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(dates[0], "Tue, 14 Nov 2023 22:13:21 GMT");
  EXPECT_EQ(dates[1], "Tue, 14 Nov 2023 22:13:22 GMT");
}

TEST_F(ServerTest, RefusalAndJSONWritersBytes) {
  router_->handle("/refuse", [](Request&, Response& w) { httpError(w, "POST only", 405); });
  router_->handle(
      "/json", [](Request&, Response& w) { writeJSON(w, std::string_view(R"({"status":"ok"})")); });
  router_->handle("/json502", [](Request&, Response& w) {
    writeJSON(w, std::string_view(R"({"status":"error"})"), 502);
  });
  startServer();
  EXPECT_EQ(roundTrip(request("POST", "/refuse")).raw,
            "HTTP/1.1 405 Method Not Allowed\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Date: Tue, 14 Nov 2023 22:13:21 GMT\r\n"
            "Content-Length: 10\r\n"
            "\r\n"
            "POST only\n");
  EXPECT_EQ(roundTrip(request("GET", "/json")).raw,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json\r\n"
            "Date: Tue, 14 Nov 2023 22:13:21 GMT\r\n"
            "Content-Length: 16\r\n"
            "\r\n"
            "{\"status\":\"ok\"}\n");
  RawResponse r502 = roundTrip(request("GET", "/json502"));
  EXPECT_EQ(r502.status, 502);
  EXPECT_EQ(r502.body, "{\"status\":\"error\"}\n");
}

TEST_F(ServerTest, JSONValueWriterEscapesForHTML) {
  router_->handle("/v", [](Request&, Response& w) {
    base::json::Value v(base::json::Value::Object{{"status", "<ok & done>"}});
    writeJSON(w, v, 201);
  });
  startServer();
  RawResponse res = roundTrip(request("GET", "/v"));
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.headers["content-type"], "application/json");
  EXPECT_EQ(res.body, "{\"status\":\"\\u003cok \\u0026 done\\u003e\"}\n");
}

TEST_F(ServerTest, PlainAnswerGetsSniffedTextType) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawResponse res = roundTrip(request("GET", "/healthz"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "ok");
  EXPECT_EQ(res.headers["content-type"], "text/plain; charset=utf-8");
}

TEST_F(ServerTest, HandlerSeesRawMethodToken) {
  router_->handle("/score", [](Request& r, Response& w) {
    if (r.method() != "POST") {
      httpError(w, "POST only", 405);
      return;
    }
    w.write("scored");
  });
  startServer();
  struct Case {
    const char* method;
    int status;
    const char* body;
  } cases[] = {
      {"POST", 200, "scored"},     {"post", 405, "POST only\n"}, {"Post", 405, "POST only\n"},
      {"GET", 405, "POST only\n"}, {"PUT", 405, "POST only\n"},  {"OPTIONS", 405, "POST only\n"},
  };
  for (const auto& c : cases) {
    RawResponse res = roundTrip(request(c.method, "/score"));
    EXPECT_EQ(res.status, c.status) << c.method;
    EXPECT_EQ(res.body, c.body) << c.method;
  }
  // HEAD reaches the handler too; the answer carries its length, no body.
  RawConn c(addr_);
  ASSERT_TRUE(c.send(request("HEAD", "/score") + request("GET", "/nope")));
  RawResponse head;
  ASSERT_TRUE(c.readResponse(head, /*headRequest=*/true));
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.headers["content-length"], "10");
  RawResponse next;
  ASSERT_TRUE(c.readResponse(next));
  EXPECT_EQ(next.status, 404);  // the HEAD answer had no body bytes
}

TEST_F(ServerTest, HeadersAndStatusFollowGoWriterRules) {
  router_->handle("/h", [](Request& r, Response& w) {
    w.setHeader("x-custom", "1");
    w.addHeader("X-Multi", "a");
    w.addHeader("X-Multi", "b");
    w.setHeader("X-Replaced", "old");
    w.setHeader("X-Replaced", "new");
    // Line ends would split the answer: each is a blank.
    w.setHeader("X-Split", "a\r\nb\nc\r");
    w.setStatus(201);
    w.setStatus(500);  // superfluous: the first status holds
    w.setHeader("X-Late", "ignored");
    w.write(r.header("x-ECHO").value_or("none"));
  });
  startServer();
  RawResponse res = roundTrip(request("GET", "/h", "X-Echo: hello\r\n"));
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "hello");
  EXPECT_EQ(res.headers["x-custom"], "1");
  EXPECT_EQ(res.headers["x-replaced"], "new");
  EXPECT_EQ(res.headers.count("x-late"), 0u);
  EXPECT_NE(res.head.find("X-Multi: a\r\nX-Multi: b\r\n"), std::string::npos);
  EXPECT_NE(res.head.find("X-Split: a  b c \r\n"), std::string::npos) << res.head;
}

TEST_F(ServerTest, RequestAccessors) {
  router_->handle("/p", [](Request& r, Response& w) {
    w.write(r.path() + "|" + r.target() + "|" +
            (r.contentLength() ? std::to_string(*r.contentLength()) : "none") + "|" +
            (r.remoteAddr().rfind("127.0.0.1:", 0) == 0 ? "loopback" : r.remoteAddr()) + "|" +
            (r.header("missing") ? "present" : "absent"));
  });
  startServer();
  EXPECT_EQ(roundTrip(request("GET", "/p?q=%20")).body, "/p|/p?q=%20|none|loopback|absent");
  EXPECT_EQ(roundTrip(request("POST", "/p", "", "abc")).body, "/p|/p|3|loopback|absent");
}

TEST_F(ServerTest, LoopbackGuardRefusesAndPasses) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  struct Case {
    const char* name;
    std::string req;
    int status;
  } cases[] = {
      {"loopback host", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n\r\n", 200},
      {"localhost", "GET /healthz HTTP/1.1\r\nHost: localhost:8787\r\n\r\n", 200},
      {"extension origin",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: chrome-extension://abc\r\n\r\n", 200},
      {"rebinding host", "GET /healthz HTTP/1.1\r\nHost: attacker.example:8787\r\n\r\n", 403},
      {"web origin",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://attacker.example\r\n\r\n", 403},
      {"null origin", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: null\r\n\r\n", 403},
      {"second origin",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: chrome-extension://abc\r\n"
       "Origin: https://attacker.example\r\n\r\n",
       403},
      {"second origin further down",
       "GET /healthz HTTP/1.1\r\nOrigin: chrome-extension://abc\r\nHost: 127.0.0.1\r\n"
       "Accept: */*\r\norigin: https://attacker.example\r\n\r\n",
       403},
      {"no host", "GET /healthz HTTP/1.0\r\n\r\n", 403},
      {"two hosts", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
      {"two hosts apart",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nHost: evil.example\r\n\r\n",
       403},
      {"unknown path, foreign host", "GET /nope HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    RawResponse res = roundTrip(c.req);
    EXPECT_EQ(res.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(res.body, "forbidden\n") << c.name;
      EXPECT_EQ(res.headers["x-content-type-options"], "nosniff") << c.name;
    }
  }
}

TEST_F(ServerTest, GuardCanBeTurnedOff) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  ServerOptions o;
  o.loopbackGuard = false;
  startServer(o);
  EXPECT_EQ(roundTrip("GET /healthz HTTP/1.1\r\nHost: attacker.example\r\n\r\n").status, 200);
}

// A route that reads with its own limit and reports what it got.
void bodyRoute(Router& router, uint64_t limit) {
  router.handle("/body", [limit](Request& r, Response& w) {
    auto body = r.readBody(limit);
    if (!body.ok()) {
      w.write(body.error().is(base::Code::kBodyTooLarge) ? "too large" : "read failed");
      return;
    }
    w.write("got:" + *body);
  });
}

std::string chunked(std::string_view target, const std::vector<std::string>& chunks) {
  std::string r = "POST " + std::string(target) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const auto& c : chunks) {
    char len[32];
    snprintf(len, sizeof len, "%zx\r\n", c.size());
    r += len + c + "\r\n";
  }
  return r + "0\r\n\r\n";
}

TEST_F(ServerTest, OwnBodyLimitDeclaredAndRead) {
  bodyRoute(*router_, 10);
  startServer();
  struct Case {
    const char* name;
    std::string req;
    const char* body;
  } cases[] = {
      {"declared at limit", request("POST", "/body", "", "0123456789"), "got:0123456789"},
      {"declared over limit", request("POST", "/body", "", "0123456789A"), "too large"},
      {"chunked at limit", chunked("/body", {"01234", "56789"}), "got:0123456789"},
      {"chunked over limit", chunked("/body", {"01234", "56789", "A"}), "too large"},
      {"empty", request("POST", "/body"), "got:"},
  };
  for (const auto& c : cases) {
    RawResponse res = roundTrip(c.req);
    EXPECT_EQ(res.status, 200) << c.name;
    EXPECT_EQ(res.body, c.body) << c.name;
  }
}

TEST_F(ServerTest, DeclaredLengthOverLimitFailsWithoutReading) {
  bodyRoute(*router_, 10);
  startServer();
  RawConn c(addr_);
  // Only the header is sent: the refusal must not wait for the body.
  ASSERT_TRUE(c.send("POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n"));
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  EXPECT_EQ(res.body, "too large");
  EXPECT_EQ(res.headers["connection"], "close");
}

TEST_F(ServerTest, DefaultCapAnswers413) {
  router_->handle("/score", [](Request& r, Response& w) {
    auto body = r.readBody();
    if (!body.ok()) {
      httpError(w, "bad json", 400);
      return;
    }
    w.write("ok");
  });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send("POST /score HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     std::to_string(kDefaultBodyLimit + 1) + "\r\n\r\n"));
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, "request body too large\n");
  EXPECT_EQ(res.headers["content-type"], "text/plain; charset=utf-8");

  // At the cap itself the route reads and answers normally.
  EXPECT_EQ(roundTrip(request("POST", "/score", "", "{}")).body, "ok");
}

TEST_F(ServerTest, DefaultCapCountsChunkedBytes) {
  router_->handle("/score", [](Request& r, Response& w) {
    auto body = r.readBody();
    if (!body.ok()) {
      httpError(w, "bad json", 400);
      return;
    }
    w.write(std::to_string(body->size()));
  });
  startServer();
  // One byte more than the cap, in 1 MiB chunks; no declared length.
  RawConn c(addr_);
  std::string chunk(1 << 20, 'x');
  std::string head =
      "POST /score HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_TRUE(c.send(head));
  std::thread sender([&] {
    char len[32];
    snprintf(len, sizeof len, "%zx\r\n", chunk.size());
    for (uint64_t sent = 0; sent < kDefaultBodyLimit; sent += chunk.size()) {
      if (!c.send(len + chunk + "\r\n")) return;
    }
    c.send("1\r\nx\r\n0\r\n\r\n");
  });
  c.setReceiveTimeout(120);
  RawResponse res;
  bool answered = c.readResponse(res);
  sender.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, "request body too large\n");
}

TEST_F(ServerTest, BodyPrefixCutsAndKeepsConnection) {
  router_->handle("/event", [](Request& r, Response& w) {
    auto body = r.readBodyPrefix(8);
    ASSERT_TRUE(body.ok());
    w.write("got:" + *body);
  });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send(request("POST", "/event", "", "0123456789ABCDEF") +
                     request("POST", "/event", "", "short")));
  RawResponse a, b;
  ASSERT_TRUE(c.readResponse(a));
  ASSERT_TRUE(c.readResponse(b));
  EXPECT_EQ(a.body, "got:01234567");
  EXPECT_EQ(b.body, "got:short");
}

TEST_F(ServerTest, BodyReadTwiceIsAnError) {
  router_->handle("/twice", [](Request& r, Response& w) {
    (void)r.readBody(100);
    auto again = r.readBody(100);
    w.write(again.ok() ? "ok"
                       : (again.error().is(base::Code::kBodyAlreadyRead) ? "already" : "other"));
  });
  startServer();
  EXPECT_EQ(roundTrip(request("POST", "/twice", "", "abc")).body, "already");
}

TEST_F(ServerTest, UnreadBodyIsDrainedForKeepAlive) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(
      c.send(request("POST", "/healthz", "", std::string(1000, 'b')) + request("GET", "/healthz")));
  RawResponse a, b;
  ASSERT_TRUE(c.readResponse(a));
  ASSERT_TRUE(c.readResponse(b));
  EXPECT_EQ(a.body, "ok");
  EXPECT_EQ(b.body, "ok");
  EXPECT_EQ(a.headers.count("connection"), 0u);
}

TEST_F(ServerTest, LargeUnreadBodyClosesConnection) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(
      c.send("POST /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000000\r\n\r\n"));
  // Joined before a failed ASSERT returns: ending the stream releases it.
  testsupport::JoinedThread sender([&] { c.send(std::string(300 * 1024, 'b')); },
                                   [&] { c.closeWrite(); });
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  sender.join();
  EXPECT_EQ(res.body, "ok");
  EXPECT_EQ(res.headers["connection"], "close");
}

TEST_F(ServerTest, ExpectContinueOnlyWhenTheBodyIsRead) {
  bodyRoute(*router_, 100);
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  const std::string head =
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
      "Content-Length: 5\r\n\r\n";
  RawConn c(addr_);
  ASSERT_TRUE(c.send("POST /body" + head));
  RawResponse interim;
  ASSERT_TRUE(c.readResponse(interim));
  EXPECT_EQ(interim.status, 100);
  ASSERT_TRUE(c.send("hello"));
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  EXPECT_EQ(res.body, "got:hello");

  // A handler that never reads gets no "100 Continue"; the client's body
  // never comes, so the connection closes after the answer.
  RawConn d(addr_);
  ASSERT_TRUE(d.send("POST /healthz" + head));
  RawResponse answer;
  ASSERT_TRUE(d.readResponse(answer));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers["connection"], "close");
}

TEST_F(ServerTest, KeepAliveAndClose) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(request("GET", "/healthz")));
    RawResponse res;
    ASSERT_TRUE(c.readResponse(res)) << i;
    EXPECT_EQ(res.body, "ok");
  }
  ASSERT_TRUE(c.send(request("GET", "/healthz", "Connection: close\r\n")));
  RawResponse last;
  ASSERT_TRUE(c.readResponse(last));
  EXPECT_EQ(last.headers["connection"], "close");
  EXPECT_TRUE(c.closedByPeer());

  // HTTP/1.0 closes unless asked to keep the connection; as Go, its answer
  // says nothing of it.
  RawConn old(addr_);
  ASSERT_TRUE(old.send("GET /healthz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
  RawResponse r10;
  ASSERT_TRUE(old.readResponse(r10));
  EXPECT_EQ(r10.headers.count("connection"), 0u);
  EXPECT_TRUE(old.closedByPeer());
}

// Requests written together, in one send, are each answered in turn,
// whatever their sizes and wherever one ends within what the server
// receives at once.
TEST_F(ServerTest, RequestsSentTogetherAreEachServed) {
  router_->handle("/a", [](Request&, Response& w) { w.write("a"); });
  router_->handle("/echo", [](Request& r, Response& w) {
    auto body = r.readBody();
    w.write(body.ok() ? *body : "read failed");
  });
  startServer();
  auto pad = [](size_t n) { return "X-Pad: " + std::string(n, 'p') + "\r\n"; };
  struct Row {
    const char* name;
    std::string requests;
    std::vector<std::string> bodies;
  };
  std::vector<Row> rows = {
      {"two small heads", request("GET", "/a") + request("GET", "/a"), {"a", "a"}},
      {"a long head, then a short one",
       request("GET", "/a", pad(3000)) + request("GET", "/a"),
       {"a", "a"}},
      {"a body beside its head, then a head",
       request("POST", "/echo", "", "hello") + request("GET", "/a"),
       {"hello", "a"}},
      {"a long body, then a head",
       request("POST", "/echo", "", std::string(100'000, 'b')) + request("GET", "/a"),
       {std::string(100'000, 'b'), "a"}},
  };
  // The first request's end at every byte over a stretch of sizes.
  for (size_t n = 440; n < 620; ++n) {
    rows.push_back(
        {"padded", request("GET", "/a", pad(n)) + request("POST", "/echo", "", "x"), {"a", "x"}});
  }
  for (const Row& row : rows) {
    RawConn c(addr_);
    ASSERT_TRUE(c.send(row.requests)) << row.name;
    for (const std::string& want : row.bodies) {
      RawResponse res;
      ASSERT_TRUE(c.readResponse(res)) << row.name << " " << row.requests.size();
      EXPECT_EQ(res.status, 200) << row.name;
      EXPECT_EQ(res.body, want) << row.name << " " << row.requests.size();
    }
  }
}

// One connection's requests share its body and answer buffers: nothing of
// an earlier request shows in a later one, whatever their sizes.
TEST_F(ServerTest, KeptBuffersCarryNothingOver) {
  router_->handle("/view", [](Request& r, Response& w) {
    auto body = r.readBodyView(1 << 22);
    if (!body.ok()) {
      w.write(body.error().is(base::Code::kBodyTooLarge) ? "too large" : "read failed");
      return;
    }
    w.write("got:");
    w.write(*body);
  });
  startServer();
  const std::string big(300 * 1024, 'b');
  const std::string huge(2 << 20, 'h');  // past what a connection keeps
  struct Step {
    const char* name;
    std::string req;
    bool head;
    std::string body;
  } steps[] = {
      {"long", request("POST", "/view", "", big), false, "got:" + big},
      {"short after long", request("POST", "/view", "", "xy"), false, "got:xy"},
      {"empty", request("POST", "/view"), false, "got:"},
      {"chunked", chunked("/view", {"abc", "de"}), false, "got:abcde"},
      {"over its buffer", request("POST", "/view", "", huge), false, "got:" + huge},
      {"HEAD has no body", request("HEAD", "/view", "", "z"), true, ""},
      {"after HEAD", request("POST", "/view", "", "q"), false, "got:q"},
  };
  RawConn c(addr_);
  for (const Step& s : steps) {
    ASSERT_TRUE(c.send(s.req)) << s.name;
    RawResponse res;
    ASSERT_TRUE(c.readResponse(res, s.head)) << s.name;
    EXPECT_EQ(res.status, 200) << s.name;
    EXPECT_EQ(res.body, s.body) << s.name;
    if (!s.head) {
      EXPECT_EQ(res.headers["content-length"], std::to_string(s.body.size())) << s.name;
    }
  }
}

// A test double's readBodyView: the body readBody gives, kept by the request.
TEST(RequestDefaults, BodyViewKeepsWhatReadBodyGave) {
  struct Fake : Request {
    std::string m = "POST", t = "/", a = "1.2.3.4:5";
    int reads = 0;
    const std::string& method() const override { return m; }
    const std::string& target() const override { return t; }
    const std::string& path() const override { return t; }
    std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
    std::optional<uint64_t> contentLength() const override { return std::nullopt; }
    const std::string& remoteAddr() const override { return a; }
    base::Result<std::string> readBody(uint64_t limit) override {
      ++reads;
      if (limit < 5) return base::Error("http: request body too large", base::Code::kBodyTooLarge);
      return std::string("hello");
    }
  };
  Fake ok;
  auto v = ok.readBodyView(10);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, "hello");
  EXPECT_EQ(ok.reads, 1);
  Fake small;
  auto e = small.readBodyView(4);
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(e.error().is(base::Code::kBodyTooLarge));
}

TEST_F(ServerTest, MalformedRequestGets400) {
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send("GARBAGE\r\n\r\n"));
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  EXPECT_EQ(res.status, 400);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ServerTest, OversizedHeaderGets431) {
  startServer();
  RawConn c(addr_);
  std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(1200000, 'a');
  testsupport::JoinedThread sender([&] { c.send(req + "\r\n\r\n"); }, [&] { c.closeWrite(); });
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  sender.join();
  EXPECT_EQ(res.status, 431);
}

TEST_F(ServerTest, HeaderReadLimit) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send("GET /healthz HTTP/1.1\r\nHost: 12"));
  // The limit counts from the accept, which is no earlier than now: within
  // 4 s the connection waits for the header.
  clock_.advance(std::chrono::seconds(4));
  EXPECT_FALSE(c.readable(150));
  EXPECT_TRUE(advanceUntilReadable(&c));
  // Cut in the middle of a line: Go answers 400 (see the edge table).
  EXPECT_EQ(c.readAll().substr(0, 24), "HTTP/1.1 400 Bad Request");
}

TEST_F(ServerTest, SlowButTimelyHeaderIsServed) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send("GET /healthz HTTP/1.1\r\n"));
  clock_.advance(std::chrono::seconds(4));
  ASSERT_TRUE(c.send("Host: 127.0.0.1\r\n\r\n"));
  RawResponse res;
  ASSERT_TRUE(c.readResponse(res));
  EXPECT_EQ(res.body, "ok");
}

TEST_F(ServerTest, HandlerExceptionClosesOnlyItsConnection) {
  router_->handle("/throw", [](Request&, Response&) { throw std::runtime_error("boom"); });
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn c(addr_);
  ASSERT_TRUE(c.send(request("GET", "/throw")));
  EXPECT_TRUE(c.closedByPeer());
  EXPECT_EQ(roundTrip(request("GET", "/healthz")).body, "ok");
}

TEST_F(ServerTest, ConnectionsAreServedConcurrently) {
  Gate gate;
  router_->handle("/slow", [&](Request&, Response& w) {
    gate.arrive();
    gate.wait();
    w.write("slow");
  });
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  RawConn slow(addr_);
  ASSERT_TRUE(slow.send(request("GET", "/slow")));
  gate.waitArrived(1);
  EXPECT_EQ(roundTrip(request("GET", "/healthz")).body, "ok");
  gate.open();
  RawResponse res;
  ASSERT_TRUE(slow.readResponse(res));
  EXPECT_EQ(res.body, "slow");
}

TEST_F(ServerTest, GracefulShutdownWaitsForRunningRequest) {
  Gate gate;
  router_->handle("/slow", [&](Request&, Response& w) {
    gate.arrive();
    gate.wait();
    w.write("finished");
  });
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();

  RawConn idle(addr_);
  ASSERT_TRUE(idle.send(request("GET", "/healthz")));
  RawResponse first;
  ASSERT_TRUE(idle.readResponse(first));

  RawConn slow(addr_);
  ASSERT_TRUE(slow.send(request("GET", "/slow")));
  gate.waitArrived(1);

  auto done =
      std::async(std::launch::async, [&] { return server_->shutdown(std::chrono::seconds(15)); });
  // The idle connection is closed and no new connection is taken while
  // the running request goes on.
  EXPECT_TRUE(idle.closedByPeer());
  RawConn late(addr_);
  if (late.connected()) {
    late.send(request("GET", "/healthz"));
    EXPECT_TRUE(late.closedByPeer());
  }
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  gate.open();
  RawResponse res;
  ASSERT_TRUE(slow.readResponse(res));
  EXPECT_EQ(res.body, "finished");
  EXPECT_EQ(res.headers["connection"], "close");
  auto r = done.get();
  EXPECT_TRUE(r.ok()) << r.error().message();
}

TEST_F(ServerTest, GracefulShutdownReportsPassedLimit) {
  Gate gate;
  router_->handle("/slow", [&](Request&, Response& w) {
    gate.arrive();
    gate.wait();
    w.write("finished");
  });
  startServer();
  RawConn slow(addr_);
  ASSERT_TRUE(slow.send(request("GET", "/slow")));
  gate.waitArrived(1);

  auto done =
      std::async(std::launch::async, [&] { return server_->shutdown(std::chrono::seconds(15)); });
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Move the clock until the limit (taken when shutdown began) has passed.
  for (int i = 0;
       i < 200 && done.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
       ++i) {
    clock_.advance(std::chrono::seconds(1));
  }
  auto r = done.get();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("1 request(s) still running"), std::string::npos)
      << r.error().message();
  // The request is left to finish; it still gets its answer.
  gate.open();
  RawResponse res;
  ASSERT_TRUE(slow.readResponse(res));
  EXPECT_EQ(res.body, "finished");
}

TEST_F(ServerTest, ShutdownOfIdleServerIsImmediate) {
  startServer();
  auto r = server_->shutdown(std::chrono::seconds(15));
  EXPECT_TRUE(r.ok());
  RawConn c(addr_);
  EXPECT_FALSE(c.connected());
}

}  // namespace
}  // namespace net

namespace net {
namespace {

// The answer with its Date value as DATE, as the Go table writes it.
std::string withoutDate(std::string raw) {
  size_t at = raw.find("\r\nDate: ");
  if (at == std::string::npos) return raw;
  size_t end = raw.find("\r\n", at + 2);
  return raw.replace(at, end - at, "\r\nDate: DATE");
}

// Raw requests answered as Go's server answers them (testdata/net/gen.go).
class ServerGoTable : public ServerTest {
 protected:
  void SetUp() override {
    router_->handle("/refuse", [](Request&, Response& w) { httpError(w, "POST only", 405); });
    router_->handle("/json", [](Request&, Response& w) {
      w.setHeader("Content-Type", "application/json");
      w.write("{\"status\":\"ok\"}\n");
    });
    router_->handle("/plain", [](Request&, Response& w) {
      w.setHeader("X-Extra", "1");
      w.write("hello");
    });
    auto echo = [this](Request& r, Response& w) {
      auto body = r.readBody(1 << 20);
      std::string seen = "host=" + r.header("Host").value_or("") +
                         " body=" + (body.ok() ? *body : partial_) +
                         " err=" + (body.ok() ? "ok" : body.error().message());
      {
        std::lock_guard l(mu_);
        seen_ = seen;
      }
      w.setStatus(413);
    };
    router_->handle("/score", echo);
    router_->handle("/healthz", echo);
    startServer();
  }
  // What the handler saw, or "not run".
  std::string seen() {
    std::lock_guard l(mu_);
    return seen_;
  }
  std::string answer(const std::string& req) {
    {
      std::lock_guard l(mu_);
      seen_ = "not run";
    }
    RawConn c(addr_);
    EXPECT_TRUE(c.send(req));
    c.closeWrite();
    return c.readAll();
  }

  std::mutex mu_;
  std::string seen_;
  std::string partial_;
};

TEST_F(ServerGoTable, WritersDateAndStatusLines) {
  int n = 0;
  for (const auto& r : nettest::netRows("rawserver")) {
    const std::string& name = r[0];
    if (name != "error writer" && name != "json writer" && name != "sniffed with close" &&
        name != "http/1.0 keep-alive" && name != "status line") {
      continue;
    }
    ++n;
    std::string got = withoutDate(answer(r[1]));
    EXPECT_EQ(got.substr(0, r[2].size()), r[2]) << name;
  }
  EXPECT_EQ(n, 5);
}

TEST_F(ServerGoTable, BodyReadErrorsNameGoCauses) {
  int n = 0;
  for (const auto& r : nettest::netRows("rawserver")) {
    const std::string& name = r[0];
    if (name != "body cut by close" && name != "bad chunk length" &&
        name != "chunk without line end" && name != "chunked cut by close") {
      continue;
    }
    ++n;
    std::string got = answer(r[1]);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), r[2].substr(0, r[2].find("\r\n"))) << name;
    // What was read before the fault is Go's too, but our reader hands out
    // nothing on a failed read: compare the cause.
    std::string want = r[3];
    std::string cause = want.substr(want.find(" err=") + 5);
    std::string saw = seen();
    EXPECT_EQ(saw.substr(saw.find(" err=") + 5), cause) << name;
  }
  EXPECT_EQ(n, 4);
}

}  // namespace
}  // namespace net

namespace net {
namespace {

// Header and trailer fields too large for the parser, and headers over the
// limit, answer 431 and close; the server keeps serving.
TEST_F(ServerTest, OversizedFieldsAnswer431AndServerKeepsServing) {
  router_->handle("/read", [](Request& r, Response& w) {
    auto body = r.readBody();
    w.write(body.ok() ? "read" : "failed");
  });
  router_->handle("/ignore", [](Request&, Response& w) { w.write("ignored"); });
  startServer();
  const std::string big(65535, 'a');
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* name;
    std::string req;
  } cases[] = {
      {"value of 65,535 bytes", request("GET", "/read", "X-Big: " + big + "\r\n")},
      {"value of 65,534 bytes", request("GET", "/read", "X-Big: " + big.substr(1) + "\r\n")},
      {"name of 65,535 bytes", request("GET", "/read", big + ": v\r\n")},
      {"header over the limit", request("GET", "/read",
                                        "X-A: " + std::string(600000, 'a') +
                                            "\r\nX-B: " + std::string(600000, 'b') + "\r\n")},
      {"trailer field read by the handler",
       request("POST", "/read", chunked) + "3\r\nabc\r\n0\r\nX-T: " + big + "\r\n\r\n"},
      {"trailer field drained",
       request("POST", "/ignore", chunked) + "3\r\nabc\r\n0\r\nX-T: " + big + "\r\n\r\n"},
      {"trailer over the limit", request("POST", "/read", chunked) +
                                     "3\r\nabc\r\n0\r\nX-A: " + std::string(600000, 'a') +
                                     "\r\nX-B: " + std::string(600000, 'b') + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawConn conn(addr_);
    ASSERT_TRUE(conn.send(c.req)) << c.name;
    RawResponse res;
    ASSERT_TRUE(conn.readResponse(res)) << c.name;
    EXPECT_EQ(res.status, 431) << c.name;
    EXPECT_EQ(res.headers["connection"], "close") << c.name;
    // No length: the text runs to the close.
    EXPECT_EQ(conn.readAll(), "431 Request Header Fields Too Large") << c.name;
    EXPECT_EQ(roundTrip(request("GET", "/ignore")).body, "ignored") << c.name;
  }
}

// A trailer field line has the head's bound: 64 KiB, its line end aside.
TEST_F(ServerTest, TrailerFieldLineBoundIs64KiB) {
  router_->handle("/read", [](Request& r, Response& w) {
    auto body = r.readBody();
    w.write(body.ok() ? "read" : "failed");
  });
  startServer();
  struct Case {
    const char* name;
    size_t lineBytes;
    const char* lineEnd;
    int status;
  } cases[] = {
      {"64 KiB", 65536, "\r\n", 200},
      {"64 KiB, bare line end", 65536, "\n", 200},
      {"64 KiB and a byte", 65537, "\r\n", 431},
  };
  for (const auto& c : cases) {
    std::string field = "X-T: " + std::string(c.lineBytes - 5, 'a');
    RawResponse res = roundTrip(request("POST", "/read", "Transfer-Encoding: chunked\r\n") +
                                "3\r\nabc\r\n0\r\n" + field + c.lineEnd + "\r\n");
    EXPECT_EQ(res.status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(res.body, "read") << c.name;
    }
  }
}

// As Go's server: an absolute-form target's authority is the request's
// host, and the loopback guard judges that.
TEST_F(ServerTest, AbsoluteTargetNamesTheHost) {
  router_->handle("/healthz", [](Request& r, Response& w) { w.write(r.path()); });
  startServer();
  struct Case {
    const char* target;
    const char* host;
    int status;
  } cases[] = {
      {"http://evil.example/healthz", "localhost", 403},
      {"http://evil.example:8787/healthz", "127.0.0.1", 403},
      {"http://127.0.0.1:8787/healthz", "evil.example", 200},
      {"http://localhost/healthz", "localhost", 200},
      {"http://[::1]:8787/healthz?x=1", "localhost", 200},
      {"/healthz", "localhost", 200},
  };
  for (const auto& c : cases) {
    std::string req = std::string("GET ") + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n";
    RawResponse res = roundTrip(req);
    EXPECT_EQ(res.status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(res.body, "/healthz") << c.target;
    }
  }
}

// Go answers 501 to any transfer coding but one "chunked", before a route
// runs (testdata/net/gen.go).
TEST_F(ServerTest, UnsupportedTransferEncodingAnswers501) {
  std::atomic<int> runs{0};
  router_->handle("/score", [&](Request& r, Response& w) {
    ++runs;
    auto body = r.readBody();
    w.write(body.ok() ? *body : "failed");
  });
  startServer();
  int refused = 0;
  for (const auto& r : nettest::netRows("rawserver")) {
    if (r[0].rfind("gzip", 0) != 0 && r[0].rfind("te ", 0) != 0) continue;
    RawConn c(addr_);
    ASSERT_TRUE(c.send(r[1]));
    c.closeWrite();
    std::string got = c.readAll();
    if (r[2].rfind("HTTP/1.1 501 ", 0) == 0) {
      ++refused;
      EXPECT_EQ(got, r[2]) << r[0];
    } else {
      // One "chunked" in any letter case is read.
      EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK") << r[0];
      EXPECT_EQ(got.substr(got.size() - 3), "abc") << r[0];
    }
  }
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(runs.load(), 1);
}

// Beyond the cap a connection is accepted and closed at once, with one log
// line for the burst; served connections are not disturbed.
TEST_F(ServerTest, ConnectionCapClosesNewConnections) {
  router_->handle("/a", [](Request&, Response& w) { w.write("a"); });
  testsupport::LogCapture log;
  ServerOptions o;
  o.maxConnections = 2;
  startServer(o);
  RawConn first(addr_), second(addr_);
  for (RawConn* c : {&first, &second}) {
    ASSERT_TRUE(c->send(request("GET", "/a")));
    RawResponse res;
    ASSERT_TRUE(c->readResponse(res));
  }
  for (int i = 0; i < 3; ++i) {
    RawConn over(addr_);
    over.send(request("GET", "/a"));
    EXPECT_TRUE(over.closedByPeer()) << i;
  }
  EXPECT_EQ(log.linesWith("closing new connections").size(), 1u) << log.text();
  // The open ones still answer.
  ASSERT_TRUE(first.send(request("GET", "/a")));
  RawResponse res;
  ASSERT_TRUE(first.readResponse(res));
  EXPECT_EQ(res.body, "a");
}

// Connection threads run on the small stack, and a request nested as deep
// as the JSON reader accepts is read, copied, rewritten and answered there.
TEST_F(ServerTest, DeepestAcceptedRequestIsServedOnTheConnectionStack) {
  router_->handle("/stack", [](Request&, Response& w) {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
    }
    w.write(std::to_string(size));
  });
  router_->handle("/deep", [](Request& r, Response& w) {
    auto body = r.readBody(kDefaultBodyLimit);
    if (!body) return httpError(w, "read", 400);
    auto v = base::json::parse(*body);
    if (!v) return httpError(w, v.error().message(), 400);
    base::json::Value copy = *v;
    auto g = base::json::generic(copy);
    if (!g) return httpError(w, g.error().message(), 400);
    writeJSON(w, *g);
  });
  startServer();
  // ThreadSanitizer's runtime enlarges small stacks by its own thread state;
  // elsewhere the size is the one asked for.
  const size_t stack = std::stoul(roundTrip(request("GET", "/stack")).body);
  EXPECT_GE(stack, kConnectionStackBytes);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_EQ(stack, kConnectionStackBytes);
#endif
  EXPECT_LT(stack, size_t{2} << 20);

  constexpr int kDepth = base::json::kMaxDepth;
  std::string mixed;
  for (int i = 0; i < kDepth / 2; i++) mixed += "[{\"k\":";
  mixed += "1";
  for (int i = 0; i < kDepth / 2; i++) mixed += "}]";
  const std::string arrays = std::string(kDepth, '[') + "1" + std::string(kDepth, ']');
  for (const std::string& doc : {arrays, mixed}) {
    RawConn c(addr_);
    c.setReceiveTimeout(60);
    ASSERT_TRUE(c.send(request("POST", "/deep", "", doc)));
    RawResponse res;
    ASSERT_TRUE(c.readResponse(res));
    EXPECT_EQ(res.status, 200) << res.body.substr(0, 200);
    EXPECT_EQ(res.body, doc + "\n");
  }
  // One level more is refused, and the server keeps serving.
  EXPECT_EQ(roundTrip(request("POST", "/deep", "", "[" + arrays + "]")).status, 400);
  EXPECT_EQ(roundTrip(request("GET", "/stack")).status, 200);
}

}  // namespace
}  // namespace net

namespace net {
namespace {

using nettest::threadCount;

// A child process that holds `count` connections to the server, so that
// the test's own process needs descriptors only for the server's ends. The
// child makes only system calls between fork and its end.
class ConnectionHolder {
 public:
  ConnectionHolder(const std::string& addr, int count) : fds_(count, -1), polls_(count) {
    size_t colon = addr.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(colon + 1))));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      holdConnections(sa, toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
  }
  ~ConnectionHolder() {
    if (toChild_ >= 0) ::close(toChild_);  // the child ends at end of input
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) {
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // How many connections are open, asked of the child once it has made
  // them all (and then again at each call); -1 when it failed.
  int open() {
    char ask = 'c';
    if (::write(toChild_, &ask, 1) != 1) return -1;
    int n = -1;
    pollfd p{fromChild_, POLLIN, 0};
    if (::poll(&p, 1, 600'000) != 1) return -1;
    if (::read(fromChild_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
    return n;
  }

 private:
  [[noreturn]] void holdConnections(const sockaddr_in& sa, int in, int out) {
    for (int& fd : fds_) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        fd = -1;
      }
    }
    char ask;
    while (::read(in, &ask, 1) == 1) {
      // Open: connected and neither closed nor reset by the server.
      for (size_t i = 0; i < fds_.size(); ++i) polls_[i] = pollfd{fds_[i], POLLIN, 0};
      ::poll(polls_.data(), polls_.size(), 0);
      int open = 0;
      for (const pollfd& p : polls_) open += p.fd >= 0 && p.revents == 0 ? 1 : 0;
      if (::write(out, &open, sizeof open) != static_cast<ssize_t>(sizeof open)) break;
    }
    ::_exit(0);
  }

  std::vector<int> fds_;
  std::vector<pollfd> polls_;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// Ten thousand connections that send nothing hold no thread and take no
// room from a new request, which is answered at once.
TEST_F(ServerTest, TenThousandIdleConnectionsLeaveRoomForANewRequest) {
  constexpr int kIdle = 10'000;
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  // The server's ends and a reserve for everything else the process opens.
  const rlim_t need = kIdle + 2048;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) {
    GTEST_SKIP() << "RLIMIT_NOFILE's hard limit is " << lim.rlim_max << "; this test needs " << need
                 << " descriptors";
  }
  lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : lim.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);

  router_->handle("/threads",
                  [](Request&, Response& w) { w.write(std::to_string(threadCount())); });
  startServer();
  const int before = std::stoi(roundTrip(request("GET", "/threads")).body);

  ConnectionHolder idle(addr_, kIdle);
  ASSERT_EQ(idle.open(), kIdle);
  // Accepted after every idle one (the listen queue is first in, first
  // out), so the server holds them all when it answers.
  RawResponse first = roundTrip(request("GET", "/threads"));
  ASSERT_EQ(first.status, 200);
  EXPECT_LT(std::stoi(first.body), before + 8) << "threads before: " << before;

  // A fresh connection's request, the best of five (a loaded machine may
  // stall any one of them).
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    RawResponse res = roundTrip(request("GET", "/threads"));
    best = std::min(best, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(res.status, 200);
  }
  EXPECT_LT(best, std::chrono::milliseconds(100));
  EXPECT_EQ(idle.open(), kIdle);
}

// The descriptor limit lowered while the server runs: the reserve is kept
// from the limit in force, so the connections waiting longest close, and
// the lines that say so come at most one a second, with a count.
TEST_F(ServerTest, ALoweredDescriptorLimitKeepsItsReserve) {
  constexpr int kIdle = 900;
  constexpr rlim_t kLowered = 1024;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 2 * kLowered) {
    GTEST_SKIP() << "RLIMIT_NOFILE's hard limit is " << before.rlim_max;
  }
  router_->handle("/a", [](Request&, Response& w) { w.write("a"); });
  testsupport::LogCapture log;
  startServer();  // raises the soft limit to the hard one
  rlimit lowered{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lowered), 0);
  lowered.rlim_cur = kLowered;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const int limit = static_cast<int>(connectionsFor(kLowered));

  int open = 0;
  {
    ConnectionHolder idle(addr_, kIdle);
    ASSERT_GE(idle.open(), limit);  // once the holder has made them all
    // Accepted after the idle ones: the server has taken them all. It
    // stays open, so that the next one needs room too.
    RawConn kept(addr_);
    ASSERT_TRUE(kept.send(request("GET", "/a")));
    RawResponse res;
    ASSERT_TRUE(kept.readResponse(res));
    open = idle.open();
    EXPECT_LT(open, limit);
    EXPECT_GT(open, limit - 10);
    auto lines = log.linesWith("closing the ones idle longest");
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_NE(lines[0].find("(1 closed)"), std::string::npos) << lines[0];

    // A second on, the next eviction's line counts those since.
    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(roundTrip(request("GET", "/a")).body, "a");
    const int openAfter = idle.open();
    lines = log.linesWith("closing the ones idle longest");
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_NE(lines[1].find("(" + std::to_string(kIdle - openAfter - 1) + " closed)"),
              std::string::npos)
        << lines[1];
  }
  before.rlim_cur = std::max(before.rlim_cur, lowered.rlim_cur);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// A head trickled a byte a second waits in the reactor: however many come
// at once, no thread is held for them, and each is served once whole.
TEST_F(ServerTest, TrickledHeadsHoldNoThread) {
  constexpr int kTricklers = 32;
  router_->handle("/threads",
                  [](Request&, Response& w) { w.write(std::to_string(threadCount())); });
  ServerOptions o;
  // A head of some 40 bytes at a byte a second is in time.
  o.readHeaderTimeout = base::Duration(std::chrono::minutes(2));
  startServer(o);
  const int before = std::stoi(roundTrip(request("GET", "/threads")).body);

  const std::string head = request("GET", "/threads");
  std::vector<std::unique_ptr<RawConn>> tricklers;
  for (int i = 0; i < kTricklers; ++i) tricklers.push_back(std::make_unique<RawConn>(addr_));
  for (size_t at = 0; at + 1 < head.size(); ++at) {
    for (auto& c : tricklers) ASSERT_TRUE(c->send(head.substr(at, 1)));
    clock_.advance(std::chrono::seconds(1));
    if (at % 8 == 0) {
      // This probe is accepted after every trickler.
      RawResponse probe = roundTrip(request("GET", "/threads"));
      ASSERT_EQ(probe.status, 200) << at;
      EXPECT_LT(std::stoi(probe.body), before + kTricklers / 4) << at;
    }
  }
  for (auto& c : tricklers) ASSERT_TRUE(c->send(head.substr(head.size() - 1)));
  for (auto& c : tricklers) {
    RawResponse res;
    ASSERT_TRUE(c->readResponse(res));
    EXPECT_EQ(res.status, 200);
  }
}

// At the connection limit the connection that has waited longest for its
// next request is closed, so a new one is served; connections at work are
// never closed for room.
TEST_F(ServerTest, AtTheLimitTheLongestWaitingConnectionMakesRoom) {
  Gate gate;
  router_->handle("/a", [](Request&, Response& w) { w.write("a"); });
  router_->handle("/slow", [&](Request&, Response& w) {
    gate.arrive();
    gate.wait();
    w.write("slow");
  });
  testsupport::LogCapture log;
  ServerOptions o;
  o.connectionLimit = 3;
  startServer(o);
  // A connection begins to wait for its next request once its handler
  // thread has written the answer; the client can read the answer before
  // that. So each answered one is given a while to have begun waiting before
  // the next is served, and the order of waiting is the order of answers.
  auto served = [](RawConn& c, const std::string& target, const std::string& body) {
    if (!c.send(request("GET", target))) return false;
    RawResponse res;
    const bool ok = c.readResponse(res) && res.body == body;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ok;
  };
  // One that has sent nothing, then two that have been answered.
  RawConn silent(addr_), first(addr_), second(addr_);
  for (RawConn* c : {&first, &second}) ASSERT_TRUE(served(*c, "/a", "a"));
  RawConn third(addr_);
  ASSERT_TRUE(served(third, "/a", "a"));
  ASSERT_TRUE(silent.closedByPeer());
  RawConn fourth(addr_);
  ASSERT_TRUE(served(fourth, "/a", "a"));
  ASSERT_TRUE(first.closedByPeer());
  EXPECT_EQ(log.linesWith("closing the ones idle longest").size(), 1u) << log.text();

  // With every connection at work, a new one is closed at once and the
  // others finish.
  for (RawConn* c : {&second, &third, &fourth}) ASSERT_TRUE(c->send(request("GET", "/slow")));
  gate.waitArrived(3);
  RawConn over(addr_);
  over.send(request("GET", "/a"));
  EXPECT_TRUE(over.closedByPeer());
  gate.open();
  for (RawConn* c : {&second, &third, &fourth}) {
    RawResponse res;
    ASSERT_TRUE(c->readResponse(res));
    EXPECT_EQ(res.body, "slow");
  }
}

// A keep-alive connection's next request is served whenever it comes: at
// once (before the thread that served the last one has handed the
// connection back to its reactor), just after, or long after. Several
// connections, so that they are on different reactors.
TEST_F(ServerTest, NextRequestIsServedWheneverItComes) {
  router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  startServer();
  const std::chrono::microseconds kPauses[] = {
      std::chrono::microseconds(0),     std::chrono::microseconds(300),
      std::chrono::microseconds(900),   std::chrono::microseconds(1'100),
      std::chrono::microseconds(3'000), std::chrono::microseconds(30'000),
  };
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < 4; ++i) conns.push_back(std::make_unique<RawConn>(addr_));
  for (auto pause : kPauses) {
    for (int round = 0; round < 3; ++round) {
      for (auto& c : conns) {
        ASSERT_TRUE(c->send(request("GET", "/healthz")));
        RawResponse res;
        ASSERT_TRUE(c->readResponse(res)) << pause.count() << "us";
        EXPECT_EQ(res.body, "ok");
      }
      std::this_thread::sleep_for(pause);
    }
  }
}

// Handlers that wait on each other all run at once, however many there are:
// more than the reactors, so that some share one.
TEST_F(ServerTest, EveryRunningRequestHasAThread) {
  constexpr int kRequests = 12;
  Gate gate;
  router_->handle("/slow", [&](Request&, Response& w) {
    gate.arrive();
    gate.wait();
    w.write("slow");
  });
  startServer();
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < kRequests; ++i) {
    conns.push_back(std::make_unique<RawConn>(addr_));
    ASSERT_TRUE(conns.back()->send(request("GET", "/slow")));
  }
  gate.waitArrived(kRequests);
  gate.open();
  for (auto& c : conns) {
    RawResponse res;
    ASSERT_TRUE(c->readResponse(res));
    EXPECT_EQ(res.body, "slow");
  }
}

}  // namespace
}  // namespace net

namespace net {
namespace {

// The rows of one kind in the table of Go's answers at a connection's edges
// (testdata/go/server_edges), without the kind.
std::vector<nettest::GoRow> edgeRows(const std::string& kind) {
  static const auto all = nettest::loadGoTable(PELAGRIN_TESTDATA_DIR "/go/server_edges/edges.txt");
  std::vector<nettest::GoRow> out;
  for (const auto& r : all) {
    if (!r.empty() && r[0] == kind) out.emplace_back(r.begin() + 1, r.end());
  }
  return out;
}

// The status lines in `answer`, joined by "|", as the table writes them.
std::string statusLines(const std::string& answer) {
  std::string out;
  for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
       at = answer.find("HTTP/1.1 ", at + 1)) {
    if (!out.empty()) out += "|";
    out += answer.substr(at, answer.find("\r\n", at) - at);
  }
  return out;
}

// The server set up as Go's in the table: /score answers what it read of
// the body and how the read ended, every other path "ok".
class ServerEdges : public ServerTest {
 protected:
  void SetUp() override {
    router_->handle("/score", [](Request& r, Response& w) {
      auto body = r.readBody(1 << 20);
      w.write(base::format("body=%q err=%s", body.ok() ? *body : std::string(),
                           body.ok() ? std::string("ok") : body.error().message()));
    });
    router_->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  }
  // A connection the server has accepted: accepts are taken in turn under
  // one lock, so once a later connection has been answered, this one's
  // wait has begun on the clock as it is now.
  std::unique_ptr<RawConn> acceptedConn() {
    auto c = std::make_unique<RawConn>(addr_);
    EXPECT_EQ(roundTrip(request("GET", "/healthz")).status, 200);
    return c;
  }
  // Moves the clock a second at a time up to `closeAt` seconds (from
  // `from`): the connection stays open before, and is closed then.
  void expectClosedAt(RawConn& c, int from, int closeAt, const std::string& name) {
    for (int t = from; t < closeAt; ++t) {
      EXPECT_FALSE(c.readable(50)) << name << " at " << t << " s";
      clock_.advance(std::chrono::seconds(1));
    }
    EXPECT_TRUE(c.readable(10'000)) << name;
  }
};

// The wait for the next request, the first one's included, is bounded by
// the header limit from its start; a head cut in a line is answered 400.
TEST_F(ServerEdges, IdleWaitIsBoundedByTheHeaderLimit) {
  startServer();
  auto rows = edgeRows("idle");
  ASSERT_EQ(rows.size(), 7u);
  for (const auto& r : rows) {
    const std::string& name = r[0];
    const int after = std::stoi(r[2]);
    const int closeAt = std::stoi(r[4]);
    std::unique_ptr<RawConn> c;
    if (r[1].empty()) {
      c = acceptedConn();
    } else {
      c = std::make_unique<RawConn>(addr_);
      ASSERT_TRUE(c->send(r[1])) << name;
      RawResponse first;
      ASSERT_TRUE(c->readResponse(first)) << name;
    }
    for (int t = 0; t < after; ++t) {
      EXPECT_FALSE(c->readable(20)) << name;
      clock_.advance(std::chrono::seconds(1));
    }
    if (!r[3].empty()) {
      ASSERT_TRUE(c->send(r[3])) << name;
    }
    expectClosedAt(*c, after, closeAt, name);
    EXPECT_EQ(statusLines(c->readAll()), r[5]) << name;
  }
}

// After a POST up to four CR or LF bytes before the next request line are
// skipped; anywhere else a blank line is a malformed request.
TEST_F(ServerEdges, LineEndsAfterAPost) {
  startServer();
  auto rows = edgeRows("crlf");
  ASSERT_EQ(rows.size(), 12u);
  for (const auto& r : rows) {
    RawConn c(addr_);
    ASSERT_TRUE(c.send(r[1])) << r[0];
    c.closeWrite();
    EXPECT_EQ(statusLines(c.readAll()), r[2]) << r[0];
  }
}

// Chunk-size lines by Go's grammar; a line without its end is refused at
// 4,096 bytes, while the client still waits.
TEST_F(ServerEdges, ChunkLines) {
  startServer();
  const std::string head =
      "POST /score HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto rows = edgeRows("chunk");
  ASSERT_EQ(rows.size(), 22u);
  for (const auto& r : rows) {
    const std::string& name = r[0];
    RawConn c(addr_);
    ASSERT_TRUE(c.send(head + r[1])) << name;
    RawResponse res;
    ASSERT_TRUE(c.readResponse(res)) << name;
    EXPECT_EQ(res.head.substr(0, res.head.find("\r\n")), r[2]) << name;
    // Go's handler also sees what was read before a fault; ours gets the
    // fault alone.
    const std::string& want = r[3];
    if (want.size() > 6 && want.compare(want.size() - 6, 6, "err=ok") == 0) {
      EXPECT_EQ(res.body, want) << name;
    } else {
      EXPECT_EQ(res.body.substr(res.body.find(" err=")), want.substr(want.find(" err="))) << name;
    }
  }
}

// The stop closes at once a connection that has been answered, even with
// half of its next head; one with no request yet may still send it within
// its header limit.
TEST_F(ServerEdges, StopClosesAnsweredConnectionsAtOnce) {
  auto rows = edgeRows("stop");
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& r : rows) {
    const std::string& name = r[0];
    const int closeAt = std::stoi(r[3]);
    startServer();
    std::unique_ptr<RawConn> c;
    const bool answered =
        r[1].rfind("GET /healthz HTTP/1.1\r\nHost", 0) == 0 || r[1].rfind("POST", 0) == 0;
    if (answered) {
      c = std::make_unique<RawConn>(addr_);
      ASSERT_TRUE(c->send(r[1])) << name;
      RawResponse first;
      ASSERT_TRUE(c->readResponse(first)) << name;
    } else {
      c = acceptedConn();
      if (!r[1].empty()) {
        ASSERT_TRUE(c->send(r[1])) << name;
      }
    }
    auto done =
        std::async(std::launch::async, [&] { return server_->shutdown(std::chrono::seconds(15)); });
    // Go's client sent the rest a second after the stop began; a connection
    // closed at once never sees it.
    if (!r[2].empty() && closeAt > 0) {
      EXPECT_FALSE(c->readable(50)) << name;
      clock_.advance(std::chrono::seconds(1));
      ASSERT_TRUE(c->send(r[2])) << name;
    }
    expectClosedAt(*c, r[2].empty() ? 0 : 1, closeAt, name);
    EXPECT_EQ(statusLines(c->readAll()), r[4]) << name;
    c.reset();
    auto stopped = done.get();
    EXPECT_TRUE(stopped.ok()) << name;
  }
}

}  // namespace
}  // namespace net
