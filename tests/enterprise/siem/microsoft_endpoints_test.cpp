/*
 * Checks the default sign-in, graph and SIEM-scope endpoints, and that the environment override
 * replaces both base URLs, trailing slash removed, while leaving the SIEM scope as it is.
 */
#include "enterprise/siem/microsoft_endpoints.h"

#include <gtest/gtest.h>

#include "enterprise/enterprise_test_util.h"

namespace enterprise {
namespace {

TEST(MicrosoftEndpointsTest, DefaultsAndTheEnvironmentOverride) {
  {
    enttest::EnvVar unset(std::string(kMicrosoftBaseEnv).c_str(), nullptr);
    MicrosoftEndpoints e = microsoftEndpoints();
    EXPECT_EQ(e.signInBase, "https://login.microsoftonline.com");
    EXPECT_EQ(e.siemScope, "https://monitor.azure.com//.default");
    EXPECT_EQ(e.graphBase, "https://graph.microsoft.com");
    // The graph scope is the graph base followed by /.default.
    EXPECT_EQ(e.graphScope(), "https://graph.microsoft.com/.default");
  }
  {
    enttest::EnvVar set(std::string(kMicrosoftBaseEnv).c_str(), "http://127.0.0.1:8443/");
    MicrosoftEndpoints e = microsoftEndpoints();
    EXPECT_EQ(e.signInBase, "http://127.0.0.1:8443");
    EXPECT_EQ(e.graphBase, "http://127.0.0.1:8443");
    EXPECT_EQ(e.siemScope, "https://monitor.azure.com//.default");
  }
}

}  // namespace
}  // namespace enterprise
