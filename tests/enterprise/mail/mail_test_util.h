// What the mail tests share: one loopback stand-in for the token endpoint,
// Microsoft Graph and the SIEM webhook, and a fixture that points the
// enterprise side at it with a signed-in identity.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "enterprise/context.h"
#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/identity.h"
#include "enterprise/mail/budget.h"
#include "enterprise/mail/graph.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/microsoft_endpoints.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/tokens.h"
#include "net/http/server.h"
#include "platform/data_protection.h"
#include "platform/fake/data_protection.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

namespace mailtest {

// The access token the token endpoint hands out; tests search the captured log for this text, so
// it must stay distinctive.
inline constexpr const char* kToken = "graph-token-0123456789";
inline constexpr const char* kUPN = "ada@contoso.com";

// What is recorded of each Graph messages request: the target with its query, and the
// Authorization and ConsistencyLevel headers, each empty when absent.
struct GraphCall {
  std::string target;
  std::string authorization;
  std::string consistency;
};

class StandIn {
 public:
  // One scripted reply. The default, used once the script runs out, is a 200 with an empty value
  // list and no Retry-After header.
  struct Answer {
    int status = 200;
    std::string body = R"({"value":[]})";
    std::string retryAfter;
  };

  // One router serves three routes: a token endpoint under the tenant-a path, the messages route
  // for the fixture's user only, and the webhook at /hook.
  StandIn() : router_(std::make_shared<net::Router>()) {
    router_->handle("/tenant-a/oauth2/v2.0/token", [](net::Request&, net::Response& w) {
      w.write(std::string(R"({"access_token":")") + kToken +
              R"(","expires_in":3600,"token_type":"Bearer"})");
    });
    router_->handle(std::string("/graph/v1.0/users/") + kUPN + "/messages",
                    [this](net::Request& r, net::Response& w) {
                      Answer a;
                      {
                        std::unique_lock l(mu_);
                        // The request is recorded under the lock before any wait, and notify_all
                        // wakes waitForCalls, so a test can see a request arrive even while it is
                        // held.
                        calls_.push_back({r.target(), r.header("Authorization").value_or(""),
                                          r.header("ConsistencyLevel").value_or("")});
                        cv_.notify_all();
                        // While hold() is in force, the handler blocks here unanswered. The same
                        // condition variable serves both waits, which is why each change wakes all
                        // waiters.
                        cv_.wait(l, [&] { return !held_; });
                        // Answers are taken only after the hold lifts, in scripted order; with
                        // none left, the default Answer stands.
                        if (!script_.empty()) {
                          a = script_.front();
                          script_.pop_front();
                        }
                      }
                      // Retry-After is set only when scripted, and before the status and body are
                      // written.
                      if (!a.retryAfter.empty()) w.setHeader("Retry-After", a.retryAfter);
                      w.setStatus(a.status);
                      w.write(a.body);
                    });
    router_->handle("/hook", [this](net::Request& r, net::Response& w) {
      std::lock_guard l(mu_);
      // Webhook bodies are kept in arrival order; an unreadable body is dropped, yet the reply is
      // still 200.
      if (auto b = r.readBody()) hook_.push_back(*b);
      w.setStatus(200);
    });
    net::ServerOptions opt;
    // Port 0 lets the system choose a free port; base() reports the one actually bound.
    opt.address = "127.0.0.1:0";
    server_ = std::make_unique<net::Server>(router_, opt);
    EXPECT_TRUE(server_->start().ok());
  }
  ~StandIn() {
    // Releasing first lets any handler still blocked by a hold return, so the shutdown that
    // follows can complete.
    release();
    (void)server_->shutdown(base::Duration(5'000'000'000));
  }

  std::string base() const { return "http://" + server_->boundAddress(); }
  void script(Answer a) {
    std::lock_guard l(mu_);
    script_.push_back(std::move(a));
  }
  // Graph requests wait unanswered until release().
  void hold() {
    std::lock_guard l(mu_);
    held_ = true;
  }
  void release() {
    std::lock_guard l(mu_);
    held_ = false;
    cv_.notify_all();
  }
  // Waits until `n` Graph requests have come.
  void waitForCalls(size_t n) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return calls_.size() >= n; });
  }
  // Returns a copy taken under the lock, so the caller's vector stays fixed as further requests
  // arrive.
  std::vector<GraphCall> calls() const {
    std::lock_guard l(mu_);
    return calls_;
  }
  std::vector<std::string> hook() const {
    std::lock_guard l(mu_);
    return hook_;
  }

 private:
  std::shared_ptr<net::Router> router_;
  std::unique_ptr<net::Server> server_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  std::deque<Answer> script_;
  std::vector<GraphCall> calls_;
  std::vector<std::string> hook_;
};

// A message as Graph lists it.
inline std::string message(const std::string& id, const std::string& from,
                           const std::string& received, const std::string& subject = "Invoice") {
  // Builds the JSON by plain concatenation with no escaping, so arguments must not contain quotes
  // or backslashes. The internetMessageId is derived from the id.
  return R"({"id":")" + id + R"(","subject":")" + subject + R"(","receivedDateTime":")" + received +
         R"(","internetMessageId":"<)" + id +
         R"(@mail>","from":{"emailAddress":{"name":"N","address":")" + from +
         R"("}},"toRecipients":[{"emailAddress":{"name":"Ada","address":"ada@contoso.com"}}]})";
}
inline std::string messages(const std::vector<std::string>& m) {
  std::string out = R"({"value":[)";
  // Joins entries with commas, with no separator before the first.
  for (size_t i = 0; i < m.size(); ++i) out += (i ? "," : "") + m[i];
  return out + "]}";
}

class MailTest : public ::testing::Test {
 protected:
  // Gives the shared context a signed-in identity for the fixed UPN, plus SIEM settings whose
  // OAuth2 credentials and webhook point at the loopback server. Tests clear siem to remove those
  // credentials.
  void SetUp() override {
    enterprise::Identity id;
    id.DisplayName = "Ada";
    id.DeviceID = "dev-1";
    id.UserPrincipalName = kUPN;
    cx_.identity.set(id);
    enterprise::SIEMConfig c;
    c.WebhookURL = stand_.base() + "/hook";
    c.OAuth2TenantID = "tenant-a";
    c.OAuth2ClientID = "client";
    c.OAuth2ClientSecret = "secret";
    cx_.siem.set(c);
  }
  // The side's options: the test's folder, the stand-in's endpoints.
  enterprise::Options options() const {
    enterprise::Options o = enttest::optionsIn(dir_.path());
    o.microsoft = enttest::standInEndpoints(stand_.base());
    return o;
  }
  // A context with cx_'s identity and settings whose Graph is at
  // `graphBase`.
  std::unique_ptr<enterprise::Context> withGraphAt(const std::string& graphBase) {
    enterprise::Options o = options();
    // Only the Graph base is overridden; the token endpoint still resolves to the loopback server.
    o.microsoft.graphBase = graphBase;
    auto cx = std::make_unique<enterprise::Context>(env_, o, pol_);
    // Copies cx_'s identity and SIEM settings at call time, so later changes to cx_ do not reach
    // the new context.
    cx->identity.set(cx_.identity.get());
    cx->siem.set(cx_.siem.get());
    return cx;
  }
  // The log never shows the token.
  void expectNoTokenInLog() {
    for (const auto& l : log_.lines()) EXPECT_EQ(l.find(kToken), std::string::npos) << l;
  }

  // Members are built top to bottom, so the folder, ProgramData, log capture, clock and server
  // exist before cx_ reads options() and stand_.base(), and cx_ exists before siemQueue_.
  // Destruction runs in reverse, so the server stops only after the context is gone.
  enttest::TempDir dir_;
  // ProgramData points at the temporary folder for the fixture's whole lifetime.
  enttest::EnvVar programData_{"ProgramData", dir_.path().c_str()};
  enttest::LogCapture log_;
  std::shared_ptr<platform::fake::FakeDataProtection> dp_ =
      std::make_shared<platform::fake::FakeDataProtection>();
  // 2025-12-15T12:00:00Z.
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks,
                                  base::Time::unix(1'765'800'000, 0), 0};
  platform::Env env_ = enttest::envWith(clock_, *dp_);
  StandIn stand_;
  records::policyHolder pol_{base::systemClock()};
  enterprise::Context cx_{env_, options(), pol_};
  // Where the events that the SIEM does not take go.
  enterprise::SIEMQueue siemQueue_{cx_};
};

}  // namespace mailtest
