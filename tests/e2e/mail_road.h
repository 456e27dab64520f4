// What the e-mail road's end-to-end tests share: an agent pointed at a
// local stand-in for the Microsoft sign-in host and Graph, with a signed-in
// user and SIEM settings whose webhook is another stand-in.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "e2e_common.h"
#include "support/recording_server.h"

namespace e2e {

inline constexpr char kMailUser[] = "ada@contoso.com";
inline const std::string kMailTokenPath = "/tenant-a/oauth2/v2.0/token";
inline const std::string kMailSearchPath = std::string("/v1.0/users/") + kMailUser + "/messages";

inline std::string tokenJSON(const std::string& token) {
  return R"({"access_token":")" + token + R"(","expires_in":3600,"token_type":"Bearer"})";
}

// Starts `agent` with `microsoft` as its sign-in host and Graph, pushes the
// user and stores SIEM settings (OAuth2 at tenant-a) with `hook`'s "/hook".
inline ::testing::AssertionResult startMailAgent(RunningAgent& agent,
                                                 const testsupport::RecordingServer& microsoft,
                                                 const testsupport::RecordingServer& hook) {
  if (!agent.start({{"PELAGRIN_MICROSOFT_BASE_URL", microsoft.base()}})) {
    return ::testing::AssertionFailure() << agent.process->stderrText();
  }
  const int pushed = http(agent.port, "POST", "/agent/identity",
                          std::string(R"({"userPrincipalName":")") + kMailUser + R"("})")
                         .status;
  const int configured = http(agent.port, "POST", "/siem/config",
                              R"({"webhookUrl":")" + hook.base() +
                                  R"(/hook","oauth2TenantId":"tenant-a","oauth2ClientId":"client",)"
                                  R"("oauth2ClientSecret":"s3cret"})")
                             .status;
  if (pushed != 200 || configured != 200) {
    return ::testing::AssertionFailure() << "identity " << pushed << ", settings " << configured;
  }
  return ::testing::AssertionSuccess();
}

// A page of `decision` reached from webmail, as the extension posts it.
inline std::string mailDetection(const std::string& decision) {
  return R"({"event":"block","decision":")" + decision +
         R"(","url":"https://evil.test/login","domain":"evil.test",)"
         R"("emailOrigin":{"fromWebmail":true,"initialUrlUnwrapped":"https://evil.test/login",)"
         R"("clickedAt":"2025-12-15T12:00:00Z"},"redirectChain":[{"url":"https://evil.test/login"}]})";
}

}  // namespace e2e
