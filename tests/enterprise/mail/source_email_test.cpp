/*
 * Tests how the email that delivered a clicked link is found. buildStrategies turns the clicked
 * URL, an unwrapped URL and a redirect chain into an ordered list of named queries. rankCandidates
 * picks one message from a result set relative to the click time, and findSourceEmail runs the
 * strategies through Graph one at a time. Pure helpers are checked without a server, while the
 * search test scripts one answer per strategy.
 */
#include "enterprise/mail/source_email.h"

#include <gtest/gtest.h>

#include "enterprise/mail/mail_test_util.h"

namespace enterprise {
namespace {

using mailtest::MailTest;

// Sets only the fields ranking reads: the id, the sender address and the received time as text.
GraphMessage msg(const std::string& id, const std::string& from, const std::string& received) {
  GraphMessage m;
  m.ID = id;
  m.From.EmailAddress.Address = from;
  m.ReceivedDateTime = received;
  return m;
}

TEST(SourceEmail, Strategies) {
  auto names = [](const std::vector<strategy>& s) {
    std::string out;
    for (const auto& x : s) out += x.name + "=" + x.query + " ";
    return out;
  };
  EXPECT_EQ(names(buildStrategies("https://w.test/x", "", {})),
            "exact_wrapped=\"https://w.test/x\" ");
  // Strategies run exact unwrapped, exact wrapped, the unwrapped domain, then chain URLs and chain
  // domains. Empty and repeated chain entries are dropped, and the entry equal to the clicked URL
  // is not searched again as a URL but still supplies a domain. Domains are lowercased,
  // deduplicated and keep their port, and an entry without // gives none.
  EXPECT_EQ(names(buildStrategies("https://safe.test/?u=1", "https://Evil.test:8443/p",
                                  {"https://evil.test:8443/p", "https://hop.test/a", "",
                                   "https://hop.test/a", "https://safe.test/?u=1", "no-slashes"})),
            "exact_unwrapped=\"https://Evil.test:8443/p\" exact_wrapped=\"https://safe.test/?u=1\" "
            "domain_unwrapped=\"evil.test:8443\" any_chain_url=\"https://evil.test:8443/p\" "
            "any_chain_url=\"https://hop.test/a\" any_chain_url=\"no-slashes\" "
            "any_chain_domain=\"evil.test:8443\" "
            "any_chain_domain=\"hop.test\" any_chain_domain=\"safe.test\" ");
  // Wraps the text in double quotes after backslash-escaping quotes and backslashes.
  EXPECT_EQ(searchPhrase(R"(a"b\c)"), R"("a\"b\\c")");
  // The domain is whatever follows the last @, lowercased; no @, or nothing after it, gives an
  // empty string.
  EXPECT_EQ(domainFromAddress("A@B@Contoso.COM"), "contoso.com");
  EXPECT_EQ(domainFromAddress("nobody"), "");
  EXPECT_EQ(domainFromAddress("x@"), "");
  EXPECT_EQ(domainOnly("mailto:x@y"), "");
}

TEST_F(MailTest, Ranking) {
  const base::Time click = base::Time::unix(1'765'800'000, 0);  // 12:00:00Z
  struct Case {
    const char* name;
    std::vector<GraphMessage> in;
    const char* want;  // the id, "" for none
  };
  // Messages up to 60 s after the click stay eligible, but 61 s is too late. Senders outside the
  // user's domain beat internal ones however close; then the smallest distance to the click wins,
  // with the earlier entry winning a tie. Unparseable times are skipped, while very old times
  // still count.
  const Case cases[] = {
      {"60 s after is eligible", {msg("a", "x@evil.test", "2025-12-15T12:01:00Z")}, "a"},
      {"61 s after is not", {msg("a", "x@evil.test", "2025-12-15T12:01:01Z")}, ""},
      {"external before internal",
       {msg("int", "bob@contoso.com", "2025-12-15T11:59:00Z"),
        msg("ext", "x@evil.test", "2025-12-15T10:00:00Z")},
       "ext"},
      {"nearest external",
       {msg("early", "x@evil.test", "2025-12-15T11:55:00Z"),
        msg("late", "y@evil.test", "2025-12-15T12:00:30Z")},
       "late"},
      {"tie keeps order",
       {msg("one", "x@evil.test", "2025-12-15T11:59:00Z"),
        msg("two", "y@evil.test", "2025-12-15T11:59:00Z")},
       "one"},
      {"unparseable skipped", {msg("bad", "x@evil.test", "yesterday")}, ""},
      {"received before 1678", {msg("old", "x@evil.test", "1600-01-01T00:00:00Z")}, "old"},
      {"received at Go's zero time", {msg("zero", "x@evil.test", "0001-01-01T00:00:00Z")}, "zero"},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    auto r = rankCandidates(c.in, click, mailtest::kUPN);
    EXPECT_EQ(r ? r->ID : "", c.want) << c.name;
  }
  // With a zero click time, the latest received message wins.
  auto latest = rankCandidates(
      {msg("a", "x@e", "2025-12-15T10:00:00Z"), msg("b", "x@e", "2025-12-15T11:00:00Z")},
      base::Time(), mailtest::kUPN);
  EXPECT_EQ(latest->ID, "b");
}

TEST_F(MailTest, SearchStopsAtTheFirstHitOrError) {
  const base::Time click = base::Time::unix(1'765'800'000, 0);
  // The three answers go to exact_unwrapped, exact_wrapped and domain_unwrapped in turn. The first
  // has no results, the second only a message an hour after the click, and the third an eligible
  // one.
  stand_.script({200, R"({"value":[]})", ""});
  stand_.script(
      {200, mailtest::messages({mailtest::message("late", "x@e.test", "2025-12-15T13:00:00Z")}),
       ""});
  stand_.script({200,
                 mailtest::messages({mailtest::message("hit", "x@e.test", "2025-12-15T11:00:00Z")}),
                 ""});
  auto r =
      findSourceEmail(cx_, mailtest::kUPN, "https://w.test/", "https://u.test/p", {}, click, {});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->Strategy, "domain_unwrapped");
  EXPECT_EQ((*r)->Message.ID, "hit");
  EXPECT_EQ(stand_.calls().size(), 3u);
  EXPECT_TRUE(
      log_.has("[graph] exact_wrapped strategy returned 1 candidates but all were post-click or "
               "unparseable; falling through"));

  // A throttled answer to the first strategy ends the search with that error after just one more
  // request.
  stand_.script({429, "", "3"});
  auto failed =
      findSourceEmail(cx_, mailtest::kUPN, "https://w.test/", "https://u.test/p", {}, click, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "graph: 429 throttled (retry-after=3)");
  EXPECT_EQ(stand_.calls().size(), 4u);

  // With no unwrapped URL there is a single strategy, and the empty script yields an empty list,
  // so the result is an empty optional rather than an error.
  auto none = findSourceEmail(cx_, mailtest::kUPN, "https://w.test/", "", {}, click, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(log_.has("[graph] no source email found for upn=ada@contoso.com after 1 strategies"));
  EXPECT_EQ(findSourceEmail(cx_, "", "a", "b", {}, click, {}).error().message(),
            "findSourceEmail: empty UPN");
}

}  // namespace
}  // namespace enterprise
