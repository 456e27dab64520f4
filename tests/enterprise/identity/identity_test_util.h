// What the identity tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/config_dir.h"
#include "enterprise/identity/identity.h"
#include "platform/fake/host_names.h"
#include "platform/fake/system_commands.h"
#include "platform/host_names.h"
#include "platform/system_commands.h"

namespace enterprise {

// An identity over a temporary configDir with fake host names and a fake
// "dsregcmd".
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setConfigDir(dir_.path());
    setIdentity({});
    previousNames_ = platform::setHostNames(names_);
    previousCommands_ = platform::setSystemCommands(commands_);
    commands_->setOutput("dsregcmd",
                         "AzureAdJoined : YES\r\nDomainJoined : NO\r\n"
                         "DeviceId : 11111111-2222-4333-8444-555555555555\r\n"
                         "UserName : dsreg@contoso.com\r\n");
  }
  void TearDown() override {
    setLoggedOnUserSource(nullptr);
    setUPNResolver(nullptr);
    platform::setHostNames(previousNames_);
    platform::setSystemCommands(previousCommands_);
    setConfigDir("");
  }
  std::string identityFile() const { return dir_.file("identity.json"); }
  void writeIdentityFile(const std::string& text) {
    ASSERT_TRUE(writeFileOwnerOnly(identityFile(), text));
  }
  void writeDeviceID(const std::string& text) {
    ASSERT_TRUE(writeFileOwnerOnly(dir_.file("device_id"), text));
  }

  enttest::TempDir dir_;
  enttest::LogCapture log_;
  std::shared_ptr<platform::fake::FakeHostNames> names_ =
      std::make_shared<platform::fake::FakeHostNames>();
  std::shared_ptr<platform::fake::FakeSystemCommands> commands_ =
      std::make_shared<platform::fake::FakeSystemCommands>();
  std::shared_ptr<platform::HostNames> previousNames_;
  std::shared_ptr<platform::SystemCommands> previousCommands_;
};

}  // namespace enterprise
