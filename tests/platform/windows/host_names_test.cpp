/*
 * Checks the host name and the current account against the system: the host name must not be
 * empty, and the login name must end with a backslash and the user name that GetUserNameW reports.
 */
#include "platform/host_names.h"

#include <gtest/gtest.h>

#include "platform/windows/win32.h"

namespace platform {
namespace {

TEST(WindowsHostNames, HostAndAccount) {
  auto host = systemHostNames().hostName();
  ASSERT_TRUE(host) << host.error().message();
  EXPECT_FALSE(host->empty());

  auto account = systemHostNames().currentAccount();
  ASSERT_TRUE(account) << account.error().message();
  // DOMAIN\user, the user as the system names the process's caller.
  wchar_t user[256];
  DWORD n = 256;
  ASSERT_TRUE(::GetUserNameW(user, &n));
  // After the call, n counts the terminating NUL, so the name is n - 1 characters.
  const std::string expected = "\\" + std::string(user, user + n - 1);
  ASSERT_GT(account->loginName.size(), expected.size());
  EXPECT_EQ(account->loginName.substr(account->loginName.size() - expected.size()), expected)
      << account->loginName;
}

}  // namespace
}  // namespace platform
