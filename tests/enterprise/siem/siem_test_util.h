// What the SIEM tests share: the recording stand-in for the webhook and the
// token endpoint on 127.0.0.1, and a fixture that gives the SIEM side a
// fresh per-user folder, identity, settings, clock and data protection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/identity.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/microsoft_endpoints.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/tokens.h"
#include "net/http/server.h"
#include "platform/data_protection.h"
#include "platform/fake/data_protection.h"
#include "records/policy_holder.h"
#include "support/manual_clock.h"
#include "support/recording_server.h"
#include "support/test_env.h"

namespace siemtest {

// The webhook ("/hook") and the token endpoints of the tenants the tests use.
class Recorder : public testsupport::RecordingServer {
 public:
  Recorder()
      : RecordingServer(
            {"/hook", "/tenant-a/oauth2/v2.0/token", "/ten%2Fant%20x/oauth2/v2.0/token"}) {
    EXPECT_TRUE(running());
  }
  std::string hook() const { return base() + "/hook"; }
};

// A token endpoint answer.
inline std::string tokenJSON(const std::string& token, int64_t expiresIn) {
  return "{\"access_token\":\"" + token + "\",\"expires_in\":" + std::to_string(expiresIn) +
         ",\"token_type\":\"Bearer\"}";
}

// Polls `done` until it holds (true) or `timeoutMs` pass: a guard against a
// hang, not a claim on speed.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A point in time with as many digits as today's queue names.
inline const base::Time kStart = base::Time::fromUnixNano(1'765'800'000'123'456'789);

class SIEMTest : public ::testing::Test {
 protected:
  void SetUp() override { cx_.identity.set(identity()); }
  void TearDown() override { siemQueue_.stopFlusher(); }

  // The side's options: the test's folder, the stand-in's endpoints.
  enterprise::Options options() const {
    enterprise::Options o = enttest::optionsIn(dir_.path());
    o.microsoft = enttest::standInEndpoints(server_.base());
    return o;
  }

  static enterprise::Identity identity() {
    enterprise::Identity id;
    id.DisplayName = "Ada Lovelace";
    id.ComputerName = "WS-042";
    id.DeviceID = "0f8fad5b-d9cb-469f-a165-70867728950e";
    id.EntraDeviceID = "11111111-2222-4333-8444-555555555555";
    id.EntraJoinType = "Entra Joined";
    id.UserPrincipalName = "ada@contoso.com";
    id.UPNResolutionPath = "dsregcmd_upn";
    return id;
  }

  // Settings that send to the recorder's webhook.
  enterprise::SIEMConfig hookConfig() const {
    enterprise::SIEMConfig c;
    c.WebhookURL = server_.hook();
    return c;
  }
  enterprise::SIEMConfig oauthConfig() const {
    enterprise::SIEMConfig c = hookConfig();
    c.OAuth2TenantID = "tenant-a";
    c.OAuth2ClientID = "client-0123456789";
    c.OAuth2ClientSecret = "s3cret&=";
    return c;
  }

  std::string queue() const { return dir_.path() + "/siem_queue"; }

  enttest::TempDir dir_;
  enttest::LogCapture log_;
  std::shared_ptr<platform::fake::FakeDataProtection> dp_ =
      std::make_shared<platform::fake::FakeDataProtection>();
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks, kStart, 0};
  platform::Env env_ = enttest::envWith(clock_, *dp_);
  Recorder server_;
  records::policyHolder pol_{base::systemClock()};
  enterprise::Context cx_{env_, options(), pol_};
  // The retry queue on the test's clock, its flusher from 30 seconds.
  enterprise::SIEMQueue siemQueue_{cx_};
};

// kStart as the enrichment writes it.
inline const std::string kNow = "2025-12-15T12:00:00.123456789Z";

class SIEMEventsTest : public SIEMTest {
 protected:
  std::string enrich(const std::string& body) {
    auto r = enterprise::enrichEvent(cx_, body);
    return r ? *r : "error: " + r.error().message();
  }
  void filterOn(std::vector<std::string> events) {
    enterprise::SIEMConfig c = hookConfig();
    c.Events = std::move(events);
    cx_.siem.set(c);
  }
  // The identity's part of every enriched event that sorts before "e...".
  static std::string idTail() {
    return R"("computerName":"WS-042","deviceId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
           R"("entraDeviceId":"11111111-2222-4333-8444-555555555555","entraJoinType":"Entra Joined")";
  }
};

}  // namespace siemtest
