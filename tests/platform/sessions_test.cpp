#include "platform/sessions.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Sessions, LinuxHasNoActiveSession) {
  auto s = sessions();
  auto list = s->list();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto user = s->queryString(1, kSessionUserName);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().message(), "not available on this platform");
  EXPECT_TRUE(s->logonTime(1).isZero());
}

}  // namespace
}  // namespace platform
