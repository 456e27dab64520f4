// What the SIEM tests share: a recording stand-in for the webhook and the
// token endpoint on 127.0.0.1, and a fixture that gives the SIEM side a
// fresh per-user folder, identity, settings, clock and data protection.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time.h"
#include "enterprise/identity.h"
#include "enterprise/siem_config.h"
#include "enterprise/siem_queue.h"
#include "enterprise/siem_tokens.h"
#include "enterprise_test_util.h"
#include "net/http_server.h"
#include "platform/data_protection.h"
#include "platform/fake/data_protection.h"

namespace siemtest {

struct Recorded {
  std::string method;
  std::string path;  // as sent (not decoded)
  std::string body;
  std::optional<std::string> authorization;
  std::optional<std::string> contentType;
};

struct Answer {
  int status = 200;
  std::string body;
};

// An HTTP server on 127.0.0.1 that records every request and answers as
// told: the scripted answers in order, then the default one. It can be
// stopped and started again on the same port.
class Recorder {
 public:
  Recorder() : router_(std::make_shared<net::Router>()) {
    auto handler = [this](net::Request& r, net::Response& w) {
      Recorded rec{r.method(), r.path(), {}, r.header("Authorization"), r.header("Content-Type")};
      auto body = r.readBody();
      if (body) rec.body = *body;
      Answer a;
      {
        std::lock_guard l(mu_);
        requests_.push_back(std::move(rec));
        if (!script_.empty()) {
          a = script_.front();
          script_.pop_front();
        } else {
          a = default_;
        }
      }
      w.setStatus(a.status);
      w.write(a.body);
    };
    router_->handle("/hook", handler);
    router_->handle("/tenant-a/oauth2/v2.0/token", handler);
    router_->handle("/ten%2Fant%20x/oauth2/v2.0/token", handler);
    EXPECT_TRUE(start("127.0.0.1:0"));
  }
  ~Recorder() { stop(); }

  bool start(const std::string& address) {
    net::ServerOptions opt;
    opt.address = address;
    server_ = std::make_unique<net::Server>(router_, opt);
    if (!server_->start().ok()) return false;
    address_ = server_->boundAddress();
    return true;
  }
  void stop() {
    if (server_) (void)server_->shutdown(base::Duration(5'000'000'000));
    server_.reset();
  }
  // Starts again on the port it had.
  bool restart() { return start(address_); }

  std::string base() const { return "http://" + address_; }
  std::string hook() const { return base() + "/hook"; }

  void answer(int status, std::string body) {
    std::lock_guard l(mu_);
    default_ = Answer{status, std::move(body)};
  }
  void script(int status, std::string body) {
    std::lock_guard l(mu_);
    script_.push_back(Answer{status, std::move(body)});
  }
  std::vector<Recorded> requests() const {
    std::lock_guard l(mu_);
    return requests_;
  }
  size_t count() const {
    std::lock_guard l(mu_);
    return requests_.size();
  }

 private:
  std::shared_ptr<net::Router> router_;
  std::unique_ptr<net::Server> server_;
  std::string address_;
  mutable std::mutex mu_;
  std::vector<Recorded> requests_;
  std::deque<Answer> script_;
  Answer default_{200, "ok"};
};

// A token endpoint answer.
inline std::string tokenJSON(const std::string& token, int64_t expiresIn) {
  return "{\"access_token\":\"" + token + "\",\"expires_in\":" + std::to_string(expiresIn) +
         ",\"token_type\":\"Bearer\"}";
}

// A point in time with as many digits as today's queue names.
inline constexpr base::Time kStart{1'765'800'000'123'456'789};

class SIEMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enterprise::setConfigDir(dir_.path());
    platform::setDataProtection(dp_);
    enterprise::setIdentity(identity());
    enterprise::setSIEMConfig({});
    enterprise::clearAllTokenCaches();
    enterprise::setSIEMClock(&clock_);
    enterprise::MicrosoftEndpoints e;
    e.signInBase = server_.base();
    e.graphBase = server_.base() + "/graph";
    enterprise::setMicrosoftEndpoints(e);
  }
  void TearDown() override {
    enterprise::stopRetryFlusher();
    enterprise::setSIEMClock(nullptr);
    enterprise::setMicrosoftEndpoints(std::nullopt);
    enterprise::setSIEMConfig({});
    enterprise::clearAllTokenCaches();
    platform::setDataProtection(nullptr);
    enterprise::setConfigDir("");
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
  base::ManualClock clock_{kStart};
  Recorder server_;
};

}  // namespace siemtest
