/*
 * On Linux, token queries, logon data lookups and name translation each fail as not available. The
 * translation error also carries kTranslateProbeFailed.
 */
#include "platform/tokens.h"

#include <gtest/gtest.h>

#include "platform/logon_data.h"
#include "platform/name_translation.h"

namespace platform {
namespace {

TEST(Tokens, LinuxHasNoSessionTokensNorLogonData) {
  Tokens* t = &systemTokens();
  auto token = t->queryUserToken(1);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "not available on this platform");
  EXPECT_FALSE(t->userSid(1));
  EXPECT_FALSE(t->statistics(1));

  auto data = systemLogonData().session(winLUID{1, 0});
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message(), "not available on this platform");

  auto upn = systemNameTranslation().toPrincipalName(u"CONTOSO\\ada");
  ASSERT_FALSE(upn);
  EXPECT_EQ(upn.error().message(), "not available on this platform");
  EXPECT_EQ(upn.error().code(), base::Code::kTranslateProbeFailed);
}

}  // namespace
}  // namespace platform
