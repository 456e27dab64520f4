/*
 * Tests finding the logged-on user through quser. parseQuserActiveUser picks a user name from the
 * report lines. detectViaQuser runs "quser" through the fake system commands and parses its
 * output. detectLoggedOnUser takes the user from the WTS session walk and falls back to quser when
 * no session user is found or the session list fails.
 */
#include "enterprise/identity/quser.h"

#include <gtest/gtest.h>

#include "enterprise/identity/identity_test_util.h"
#include "enterprise/identity/logged_on_user.h"

namespace enterprise {
namespace {

// Report samples written from the columns read: user, session name, id,
// state.
const char kHeader[] =
    " USERNAME              SESSIONNAME        ID  STATE   IDLE TIME  LOGON TIME\r\n";

// The line marked ">" is the caller's own session and wins even when it is not first. Without a
// mark, the first line whose state reads "Active" in any case wins, as "ACTIVE" does for carol.
// "Disc" lines never count, and a report with no such line, or an empty one, gives "".
TEST(Quser, ActiveLines) {
  struct Case {
    const char* name;
    std::string report;
    const char* want;
  };
  const Case cases[] = {
      {"own session",
       std::string(kHeader) + ">ada                   console             1  Active      none   "
                              "12/15/2025 9:00 AM\r\n",
       "ada"},
      {"marked second wins",
       std::string(kHeader) +
           " bob                   rdp-tcp#0           2  Active          5  12/15/2025 8:00 AM\r\n"
           ">ada                   rdp-tcp#1           3  Active      none   12/15/2025 9:00 "
           "AM\r\n",
       "ada"},
      {"first active",
       std::string(kHeader) +
           " bob                   console             1  Disc            5  12/15/2025\r\n"
           " carol                 rdp-tcp#0           2  ACTIVE          .  12/15/2025\r\n"
           " dave                  rdp-tcp#1           4  Active          .  12/15/2025\r\n",
       "carol"},
      {"no active line",
       std::string(kHeader) +
           " bob                   console             1  Disc  5  12/15/2025\r\n",
       ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parseQuserActiveUser(c.report), c.want) << c.name;
}

TEST_F(IdentityTest, QuserRunsFromTheSystemFolder) {
  // These columns do not line up with the header, yet "ada" is still read. So fields are split on
  // blanks, not taken from header positions.
  commands_->setOutput("quser",
                       std::string(kHeader) + ">ada  console  1  Active  none  12/15/2025\r\n");
  auto r = detectViaQuser(*commands_);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "ada");
  // quser runs exactly once, with no arguments, under the system-command output limit.
  ASSERT_EQ(commands_->calls().size(), 1u);
  EXPECT_EQ(commands_->calls()[0].name, "quser");
  EXPECT_TRUE(commands_->calls()[0].args.empty());
  EXPECT_EQ(commands_->calls()[0].limit, platform::kSystemCommandLimit);

  // A failed run becomes an error prefixed "quser failed: ".
  commands_->setError("quser", base::Error("exit status 1"));
  auto failed = detectViaQuser(*commands_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "quser failed: exit status 1");
}

TEST_F(IdentityTest, LoggedOnUserFromTheSessionsElseQuser) {
  commands_->setOutput(
      "quser", std::string(kHeader) + ">fromquser  console  1  Active  none  12/15/2025\r\n");
  // No session is signed in, so the name comes from quser.
  EXPECT_EQ(*detectLoggedOnUser(env_), "fromquser");  // no session
  signIn(1, u"ada", u"CONTOSO");
  EXPECT_EQ(*detectLoggedOnUser(env_), "CONTOSO\\ada");
  // When both sources fail, only quser's error is returned; the session-list error is not part of
  // the message.
  sessions_->listError = base::Error("Access is denied.");
  commands_->setError("quser", base::Error("exit status 1"));
  auto r = detectLoggedOnUser(env_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "quser failed: exit status 1");
}

}  // namespace
}  // namespace enterprise
