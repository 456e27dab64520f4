// What the identity tests share.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "enterprise/context.h"
#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/identity.h"
#include "platform/data_protection.h"
#include "platform/fake/data_protection.h"
#include "platform/fake/host_names.h"
#include "platform/fake/logon_data.h"
#include "platform/fake/name_translation.h"
#include "platform/fake/sessions.h"
#include "platform/fake/system_commands.h"
#include "platform/fake/tokens.h"
#include "platform/host_names.h"
#include "platform/system_commands.h"
#include "records/policy_holder.h"

namespace enterprise {

// A clock that reads the one it is pointed at (the system's at first): a
// test points the fixture's context at the clock it drives.
class PointedClock final : public base::Clock {
 public:
  // Only a pointer is kept, so `clock` must outlive its use here. The pointer is atomic, so a
  // reader on another thread gets either the old clock or the new one.
  void pointAt(const base::Clock& clock) { target_ = &clock; }
  base::Time now() const override { return target_.load()->now(); }
  int64_t monoNanos() const override { return target_.load()->monoNanos(); }
  bool sleepFor(base::Duration d, std::stop_token stop) const override {
    return target_.load()->sleepFor(d, std::move(stop));
  }

 private:
  std::atomic<const base::Clock*> target_{&base::systemClock()};
};

// An identity over a temporary configDir with fake host names and a fake
// "dsregcmd", on a context whose clock the test points.
class IdentityTest : public ::testing::Test {
 protected:
  // Every identity test starts from this CRLF report of an Entra Joined device with a device ID
  // and a UPN. Tests replace it with setOutput or setError.
  void SetUp() override {
    commands_->setOutput("dsregcmd",
                         "AzureAdJoined : YES\r\nDomainJoined : NO\r\n"
                         "DeviceId : 11111111-2222-4333-8444-555555555555\r\n"
                         "UserName : dsreg@contoso.com\r\n");
  }
  std::string identityFile() const { return dir_.file("identity.json"); }
  void writeIdentityFile(const std::string& text) {
    ASSERT_TRUE(base::writeFileOwnerOnly(identityFile(), text));
  }
  void writeDeviceID(const std::string& text) {
    ASSERT_TRUE(base::writeFileOwnerOnly(dir_.file("device_id"), text));
  }

  // An active session of `user` in `domain`, logged on at `logonTime`
  // (100-nanosecond intervals since 1601).
  void signIn(uint32_t id, const std::u16string& user, const std::u16string& domain,
              int64_t logonTime = 0, uint32_t state = platform::kSessionActive) {
    // The fake lists the session with `state` and answers its user, domain and logon time by id.
    sessions_->entries.push_back({id, state});
    sessions_->setText(id, platform::kSessionUserName, user);
    sessions_->setText(id, platform::kSessionDomainName, domain);
    sessions_->setLogonTime(id, logonTime);
  }
  // Session `id`'s token `token` of the user `sid`, in the logon session
  // `luid`, whose data name `user`, `domain` and `upn`.
  void giveToken(uint32_t id, platform::TokenHandle token, const std::string& sid,
                 platform::winLUID luid, const std::u16string& user, const std::u16string& domain,
                 const std::u16string& upn) {
    tokens_->sessionTokens[id] = token;
    // The token's SID and statistics are stored as successes. The statistics carry `luid`, and the
    // logon data answers that (HighPart, LowPart) pair with user, domain and upn.
    tokens_->sids.insert_or_assign(token, base::Result<std::string>(sid));
    tokens_->stats.insert_or_assign(token, base::Result<platform::winTokenStatistics>(
                                               platform::fake::FakeTokens::withLogonSession(luid)));
    logon_->answers.insert_or_assign(std::pair(luid.HighPart, luid.LowPart),
                                     base::Result<std::optional<platform::LogonSessionTexts>>(
                                         platform::LogonSessionTexts{user, domain, upn}));
  }

  enttest::TempDir dir_;
  enttest::TempDir programData_;
  // Members initialize in declaration order, so programData_ exists before ProgramData is set to
  // its path.
  enttest::EnvVar programDataEnv_{"ProgramData", programData_.path().c_str()};
  enttest::LogCapture log_;
  std::shared_ptr<platform::fake::FakeSessions> sessions_ =
      std::make_shared<platform::fake::FakeSessions>();
  std::shared_ptr<platform::fake::FakeTokens> tokens_ =
      std::make_shared<platform::fake::FakeTokens>();
  std::shared_ptr<platform::fake::FakeLogonData> logon_ =
      std::make_shared<platform::fake::FakeLogonData>();
  std::shared_ptr<platform::fake::FakeNameTranslation> names16_ =
      std::make_shared<platform::fake::FakeNameTranslation>();
  std::shared_ptr<platform::fake::FakeDataProtection> dp_ =
      std::make_shared<platform::fake::FakeDataProtection>();
  std::shared_ptr<platform::fake::FakeHostNames> names_ =
      std::make_shared<platform::fake::FakeHostNames>();
  std::shared_ptr<platform::fake::FakeSystemCommands> commands_ =
      std::make_shared<platform::fake::FakeSystemCommands>();
  PointedClock envClock_;
  // fakeEnv reads envClock_ and the fakes, so they must be declared before env_. cx_ uses env_,
  // dir_ and pol_, so it comes last.
  platform::Env env_ = fakeEnv();
  records::policyHolder pol_{base::systemClock()};
  Context cx_{env_, enttest::optionsIn(dir_.path()), pol_};

 private:
  // Env stores raw pointers; the shared_ptr members keep each fake alive for the fixture's
  // lifetime.
  platform::Env fakeEnv() const {
    platform::Env env = platform::systemEnv();
    env.clock = &envClock_;
    env.hostNames = names_.get();
    env.systemCommands = commands_.get();
    env.sessions = sessions_.get();
    env.tokens = tokens_.get();
    env.logonData = logon_.get();
    env.nameTranslation = names16_.get();
    env.dataProtection = dp_.get();
    return env;
  }
};

// A clock whose monotonic reading moves by `step` at every read.
class SteppingClock final : public base::Clock {
 public:
  SteppingClock(base::Time now, base::Duration step) : now_(now), step_(step) {}
  base::Time now() const override { return now_; }
  // Each read first adds `step`, so with a 2 ms step the reads give 2 ms, 4 ms, 6 ms, and
  // successive reads always differ by one step.
  int64_t monoNanos() const override { return mono_ += step_.count(); }
  // Returns at once without waiting.
  bool sleepFor(base::Duration, std::stop_token) const override { return false; }
  void setNow(base::Time t) { now_ = t; }

 private:
  base::Time now_;
  base::Duration step_;
  // Mutable and atomic, so the const monoNanos can advance it from any thread.
  mutable std::atomic<int64_t> mono_{0};
};

}  // namespace enterprise
