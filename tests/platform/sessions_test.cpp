/*
 * On Linux the session list is empty and each query class fails with the same not-available error.
 */
#include "platform/sessions.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Sessions, LinuxHasNoActiveSession) {
  Sessions* s = &systemSessions();
  auto list = s->list();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  for (uint32_t c : {kSessionUserName, kSessionDomainName, kSessionInfo}) {
    auto r = s->query(1, c);
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().message(), "not available on this platform") << c;
  }
}

}  // namespace
}  // namespace platform
