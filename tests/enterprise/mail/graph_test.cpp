/*
 * Exercises the Graph mail search and the sender-history check against the fixture's loopback
 * Graph, token endpoint and webhook server. Each test scripts that server's answers in order and
 * calls through the fixture's context. It then checks the returned value or error text along with
 * the requests the server recorded. Failures are checked both by message prefix and by the reason
 * label graphFailureReason assigns, and several tests end by asserting that the captured log never
 * carries the bearer token.
 */
#include "enterprise/mail/graph.h"

#include <gtest/gtest.h>

#include "enterprise/mail/mail_test_util.h"

namespace enterprise {
namespace {

using mailtest::MailTest;
using mailtest::StandIn;

TEST_F(MailTest, SearchRequestShape) {
  // One scripted 200 answer listing a single message; scripted answers are handed out first in,
  // first out, one per Graph request.
  stand_.script(
      {200, mailtest::messages({mailtest::message("m1", "x@evil.test", "2025-12-15T11:59:00Z")}),
       ""});
  auto r =
      graphSearchMessages(cx_, mailtest::kUPN, R"("https://e.test/a?b=1&c='d' OR x#f \"q\"")", {});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].From.EmailAddress.Address, "x@evil.test");
  ASSERT_EQ(stand_.calls().size(), 1u);
  const auto c = stand_.calls()[0];
  EXPECT_EQ(c.target,
            "/graph/v1.0/users/ada@contoso.com/"
            "messages?$search=%22https%3A%2F%2Fe.test%2Fa%3Fb%3D1%26c%3D%27d%27+OR+"
            "x%23f+%5C%22q%5C%22%22&$top=10&$select=id,subject,receivedDateTime,internetMessageId,"
            "from,toRecipients");
  EXPECT_EQ(c.authorization, std::string("Bearer ") + mailtest::kToken);
  // The $search call is expected to send ConsistencyLevel set to eventual; the server records that
  // header so its value can be checked here.
  EXPECT_EQ(c.consistency, "eventual");
  expectNoTokenInLog();
}

TEST_F(MailTest, SenderHistoryFilterDoublesQuotes) {
  stand_.script({200, R"({"value":[{"id":"m"}]})", ""});
  stand_.script({200, R"({"value":[]})", ""});
  base::Time before = base::Time::unix(1'765'540'800, 0);  // 2025-12-12T12:00:00Z
  // The first answer lists one message, so history exists; the second lists none, so the check is
  // false. The apostrophe in the first address is doubled inside the single-quoted filter literal,
  // which the expected target shows as %27%27.
  EXPECT_TRUE(*hasSenderHistory(cx_, mailtest::kUPN, "o'brien@x.test", before, {}));
  EXPECT_FALSE(*hasSenderHistory(cx_, mailtest::kUPN, "a@x.test", before, {}));
  EXPECT_EQ(stand_.calls()[0].target,
            "/graph/v1.0/users/ada@contoso.com/"
            "messages?$filter=from%2FemailAddress%2Faddress+eq+%27o%27%27brien%40x."
            "test%27+and+receivedDateTime+lt+2025-12-12T12%3A00%3A00Z&$top=1&$select=id");
  // The empty upn is refused before any request is made, so no scripted answer is consumed.
  EXPECT_EQ(hasSenderHistory(cx_, "", "a@x", before, {}).error().message(),
            "hasSenderHistory: empty upn or sender");
}

TEST_F(MailTest, AnswerStatuses) {
  struct Case {
    const char* name;
    StandIn::Answer answer;
    std::string want;
  };
  const std::string denied =
      R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})";
  // Each case checks only a prefix of the error text. A 401 is reported in the same words as a
  // 403, and an empty body leaves code and msg empty. A 429 carries the Retry-After value, and
  // both an undecodable body and one of about 300 000 bytes report a bad search response.
  const Case cases[] = {
      {"401",
       {401, denied, ""},
       "graph: 403 forbidden (code=ErrorAccessDenied msg=Access is denied.) \u2014 Mail.Read "
       "permission likely "
       "missing"},
      {"403 without body",
       {403, "", ""},
       "graph: 403 forbidden (code= msg=) \u2014 Mail.Read permission likely missing"},
      {"429", {429, "", "7"}, "graph: 429 throttled (retry-after=7)"},
      {"500",
       {500, R"({"error":{"code":"Boom","message":"m"}})", ""},
       "graph: HTTP 500 (code=Boom msg=m)"},
      {"204", {204, "", ""}, "graph: HTTP 204 (code= msg=)"},
      {"not json", {200, "<html>", ""}, "graph: bad search response: "},
      {"too long",
       {200, R"({"value":[)" + std::string(300'000, ' ') + "]}", ""},
       "graph: bad search response: "},
  };
  for (const auto& c : cases) {
    stand_.script(c.answer);
    auto r = graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << c.name;
  }
  // One warning for the stretch of denials; a 200 re-arms it.
  const std::string warning =
      "[graph] WARNING: Mail.Read permission not granted on app registration.";
  // Counts log lines that begin with the warning; rfind at position 0 is a starts-with test.
  auto warnings = [&] {
    int n = 0;
    for (const auto& l : log_.lines()) n += l.rfind(warning, 0) == 0;
    return n;
  };
  // All the denial cases above ran back to back, yet the warning appears once.
  EXPECT_EQ(warnings(), 1);
  stand_.script({200, R"({"value":[]})", ""});
  ASSERT_TRUE(graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {}));
  stand_.script({403, denied, ""});
  (void)graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {});
  // After the successful search, the next 403 logs the warning again, making two.
  EXPECT_EQ(warnings(), 2);
  expectNoTokenInLog();
}

// A failed search is classed by the status of Graph's answer, never by
// digits its text happens to hold; a search without an answer is "other".
TEST_F(MailTest, FailuresAreClassedByTheAnswersStatus) {
  struct Case {
    const char* name;
    StandIn::Answer answer;
    const char* reason;
  };
  // Each status number also appears somewhere other than the status: in the error code, the
  // message, the Retry-After value or an HTML body. A classifier reading the text would therefore
  // pick the wrong label.
  const Case cases[] = {
      {"401",
       {401, R"({"error":{"code":"InvalidAuthenticationToken","message":"429"}})", ""},
       "graph_403"},
      {"403 whose text holds 429 too",
       {403, R"({"error":{"code":"ErrorAccessDenied","message":"403 or 429"}})", ""},
       "graph_403"},
      {"429 whose wait reads 403", {429, "", "403"}, "graph_throttled"},
      {"500 with 403 and 429 in its error",
       {500, R"({"error":{"code":"403","message":"429"}})", ""},
       "graph_other_error"},
      {"204", {204, "", ""}, "graph_other_error"},
      {"200 that does not decode", {200, "<html>403 429</html>", ""}, "graph_other_error"},
  };
  for (const auto& c : cases) {
    stand_.script(c.answer);
    auto r = graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(graphFailureReason(r.error()), c.reason) << c.name << ": " << r.error().message();
  }
  // No answer at all, from a Graph whose URL holds both numbers.
  auto unreachable = withGraphAt("http://127.0.0.1:1/403/429");
  auto r = graphSearchMessages(*unreachable, mailtest::kUPN, "\"403 429\"", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("403"), std::string::npos) << r.error().message();
  EXPECT_EQ(graphFailureReason(r.error()), "graph_other_error");
  // Nor a token.
  cx_.siem.set({});
  r = graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(graphFailureReason(r.error()), "graph_other_error");
}

TEST_F(MailTest, UnreachableGraph) {
  auto cx = withGraphAt("http://127.0.0.1:1");
  auto r = graphSearchMessages(*cx, mailtest::kUPN, "\"x\"", {});
  ASSERT_FALSE(r);
  // A connection failure carries its own prefix, distinct from the status-based messages.
  EXPECT_EQ(r.error().message().rfind("graph: request failed: ", 0), 0u) << r.error().message();
}

TEST_F(MailTest, NoCredentialsNoRequest) {
  cx_.siem.set({});
  auto r = graphSearchMessages(cx_, mailtest::kUPN, "\"x\"", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("graph: token acquisition failed: ", 0), 0u)
      << r.error().message();
  // The Graph route saw no request, so the failure came before anything was sent.
  EXPECT_TRUE(stand_.calls().empty());
}

}  // namespace
}  // namespace enterprise
