// The differential table of request reading (testdata/go/server_edges/
// requests.go): raw requests as Go 1.19's server answered them, replayed
// against our server with the same routes. A row that departs from Go on
// purpose names why, and gives our first answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "net/go_table.h"
#include "net/http/server.h"
#include "net/net_test_util.h"

namespace net {
namespace {

using nettest::RawConn;

// The GET that follows a request in the table, and its answer.
constexpr std::string_view kNext = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
constexpr std::string_view kNextAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nok";

// Waits for an answer that is to come, as a guard against a hang.
constexpr int kPatienceMs = 10'000;
// How long a connection that waits for more of its request must stay
// silent. A server that answers later than this on a slow machine passes
// unseen; none fails for it.
constexpr int kSilenceMs = 100;

struct Row {
  std::string name, sent, answers, end, departure, ourStatus, ourBody, ourEnd;
};

std::vector<Row> tableRows() {
  std::vector<Row> rows;
  for (auto& f : nettest::loadGoTable(PELAGRIN_TESTDATA_DIR "/go/server_edges/requests.txt")) {
    if (f.size() != 9 || f[0] != "request") continue;
    rows.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  }
  return rows;
}

// The answers with their Date lines taken out, as the table writes them.
std::string withoutDates(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t end = s.find("\r\n");
    end = end == std::string_view::npos ? s.size() : end + 2;
    if (s.substr(0, 6) != "Date: ") out += s.substr(0, end);
    s.remove_prefix(end);
  }
  return out;
}

// The routes as the table's Go server has them.
std::shared_ptr<Router> tableRoutes() {
  auto router = std::make_shared<Router>();
  router->handle("/healthz", [](Request&, Response& w) { w.write("ok"); });
  router->handle("/health", [](Request& r, Response& w) {
    if (r.method() != "GET") return httpError(w, "GET only", 405);
    w.setHeader("Content-Type", "application/json");
    w.write("{\"status\":\"ok\",\"version\":\"4.9.0\"}\n");
  });
  router->handle("/score", [](Request& r, Response& w) {
    if (r.method() != "POST") return httpError(w, "POST only", 405);
    auto body = r.readBody();
    w.write(body.ok() ? base::format("body=%q", *body) : "err=" + body.error().message());
  });
  router->handle("/score-pdf", [](Request& r, Response& w) {
    if (r.method() != "POST") return httpError(w, "POST only", 405);
    auto body = r.readBody();
    std::string read = body.ok() ? std::to_string(body->size()) : "err=" + body.error().message();
    w.write(base::format(
        "url=%q file=%q js=%q type=%q body=%s", r.header("X-Source-URL").value_or(""),
        r.header("X-Source-Filename").value_or(""), r.header("X-Unsafe-PDF-JS").value_or(""),
        r.header("Content-Type").value_or(""), read));
  });
  router->handle("/siem/event", [](Request& r, Response& w) {
    if (r.method() != "POST") return httpError(w, "POST only", 405);
    auto body = r.readBodyPrefix(65536);
    w.write(body.ok() ? base::format("read=%d", static_cast<int64_t>(body->size()))
                      : "err=" + body.error().message());
  });
  return router;
}

class RequestTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    o.address = "127.0.0.1:0";
    o.clock = &clock_;
    server_ = std::make_unique<Server>(tableRoutes(), o);
    auto r = server_->start();
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  // Our first answer (its body runs to the close when it has no length),
  // its status and body; then our end when the row names one.
  void replayDeparture(const Row& row) {
    RawConn c(server_->boundAddress());
    ASSERT_TRUE(c.send(row.sent));
    std::string got;
    size_t headEnd;
    while ((headEnd = got.find("\r\n\r\n")) == std::string::npos) {
      ASSERT_EQ(c.receive(got, kPatienceMs), RawConn::Got::Data) << "no answer";
    }
    const std::string head = got.substr(0, headEnd + 4);
    size_t at = head.find("\r\nContent-Length: ");
    bool closed = false;
    std::string body;
    if (at == std::string::npos) {
      while (c.receive(got, kPatienceMs) == RawConn::Got::Data) {
      }
      closed = true;
      body = got.substr(headEnd + 4);
    } else {
      const size_t length = std::stoul(head.substr(at + 18));
      while (got.size() < headEnd + 4 + length) {
        ASSERT_EQ(c.receive(got, kPatienceMs), RawConn::Got::Data) << "a cut answer";
      }
      body = got.substr(headEnd + 4, length);
    }
    EXPECT_EQ(head.substr(9, 3), row.ourStatus) << head;
    EXPECT_EQ(body, row.ourBody);
    if (row.ourEnd == "closed" && !closed) {
      std::string more;
      EXPECT_EQ(c.receive(more, kPatienceMs), RawConn::Got::Closed) << "then " << more;
    }
  }

  // Go's answers byte for byte, their Date lines aside, and its end.
  void replay(const Row& row) {
    RawConn c(server_->boundAddress());
    ASSERT_TRUE(c.send(row.sent));
    std::string got;
    bool closed = false;
    // A connection Go closed is read to its close; on one it kept, the
    // answers end where Go's did.
    while (row.end == "closed" || withoutDates(got).size() < row.answers.size()) {
      const RawConn::Got g = c.receive(got, kPatienceMs);
      if (g == RawConn::Got::Silent) break;
      if (g == RawConn::Got::Closed) {
        closed = true;
        break;
      }
    }
    EXPECT_EQ(withoutDates(got), row.answers);
    if (row.end == "closed") {
      EXPECT_TRUE(closed) << "the connection stayed open";
      return;
    }
    ASSERT_FALSE(closed) << "the connection closed";
    if (row.end == "waits") {
      std::string more;
      EXPECT_EQ(c.receive(more, kSilenceMs), RawConn::Got::Silent) << "then " << more;
      return;
    }
    // Still open at a request's start: the next request is answered.
    ASSERT_TRUE(c.send(kNext));
    std::string next;
    while (withoutDates(next).size() < kNextAnswer.size() &&
           c.receive(next, kPatienceMs) == RawConn::Got::Data) {
    }
    EXPECT_EQ(withoutDates(next), kNextAnswer) << "to a request sent after them";
  }

  nettest::ManualClock clock_;
  std::unique_ptr<Server> server_;
};

// Every row, each on a fresh connection: as Go answers it, or as its
// departure says.
TEST_F(RequestTable, EveryRowAnswersAsGoOrAsItsDepartureSays) {
  const auto rows = tableRows();
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + (row.departure.empty() ? "" : " (departs: " + row.departure + ")"));
    if (row.departure.empty()) {
      replay(row);
    } else {
      EXPECT_FALSE(row.ourStatus.empty());
      replayDeparture(row);
    }
  }
}

}  // namespace
}  // namespace net
