/*
 * Tests the device ID: generateUUID must give lowercase version 4, variant 1 UUIDs.
 * loadOrCreateDeviceID keeps a stored ID of acceptable length, and replaces a missing or too-short
 * one with a fresh UUID written to "device_id" in the given folder.
 */
#include "enterprise/identity/device_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/strings.h"
#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

TEST(GenerateUUID, VersionFourVariantOne) {
  // The third group must start with "4", and the fourth with 8, 9, a or b.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::string a = generateUUID();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, generateUUID());
}

// 31 characters are replaced, while 32 and 36 are kept. A kept value is returned trimmed, but the
// file keeps its line end, and nothing is logged. A new ID is 36 characters, written without a
// line end at mode 0600, and logged once.
TEST_F(IdentityTest, DeviceIDFile) {
  struct Case {
    const char* name;
    std::string stored;  // empty: no file
    bool kept;
  };
  const std::string id36 = "0123abcd-0123-4abc-8def-0123456789ab";
  const Case cases[] = {
      {"no file", "", false},
      {"31 characters", id36.substr(0, 31), false},
      {"36 with a line end", id36 + "\r\n", true},
      {"32 characters", "0123456789abcdef0123456789abcdef", true},
  };
  for (const auto& c : cases) {
    // Each case starts with no file, because the previous case leaves one behind.
    std::filesystem::remove(dir_.file("device_id"));
    if (!c.stored.empty()) writeDeviceID(c.stored);
    log_.clear();
    std::string id = loadOrCreateDeviceID(dir_.path());
    if (c.kept) {
      EXPECT_EQ(id, std::string(base::trimSpace(c.stored))) << c.name;
      EXPECT_EQ(enttest::contents(dir_.file("device_id")), c.stored) << c.name;
      EXPECT_TRUE(log_.lines().empty()) << c.name;
    } else {
      EXPECT_EQ(id.size(), 36u) << c.name;
      EXPECT_EQ(enttest::contents(dir_.file("device_id")), id) << c.name;  // no line end
      EXPECT_EQ(enttest::fileMode(dir_.file("device_id")), 0600u) << c.name;
      EXPECT_EQ(log_.lines(), std::vector<std::string>{"[identity] generated new device ID: " + id})
          << c.name;
    }
  }
}

}  // namespace
}  // namespace enterprise
