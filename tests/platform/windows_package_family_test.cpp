/*
 * Tests that packageFamilyFromCalls follows the two-call protocol. A first call with length zero
 * learns the size, a second call passes a buffer of that size, and a family comes back only when
 * both succeed. FakeCall answers both calls, can force either result and records each length it is
 * given, so every row checks both the result and the calls made.
 */
#include "platform/windows_package_family.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

// GetPackageFamilyName for a process with `family` (none when empty), with
// the first or second answer replaced when set; records the length of each
// call.
struct FakeCall {
  std::string family;
  std::optional<uint32_t> firstResult = std::nullopt;
  std::optional<uint32_t> firstLength = std::nullopt;
  std::optional<uint32_t> secondResult = std::nullopt;
  std::vector<uint32_t> lengths = {};

  uint32_t operator()(uint32_t& length, char16_t* buffer) {
    lengths.push_back(length);
    const std::u16string units = utf16FromText(family);
    // The need counts UTF-16 units plus a terminator. The family in the test has 39 characters, so
    // the need is 40, the second length in the packaged row.
    const uint32_t need = static_cast<uint32_t>(units.size() + 1);
    if (length == 0) {
      if (firstResult) {
        length = firstLength.value_or(need);
        return *firstResult;
      }
      if (family.empty()) return kAppModelErrorNoPackage;
      length = need;
      return kErrorInsufficientBuffer;
    }
    if (secondResult) return *secondResult;
    if (length < need) {
      length = need;
      return kErrorInsufficientBuffer;
    }
    units.copy(buffer, units.size());
    buffer[units.size()] = u'\0';
    length = need;
    return kResultSuccess;
  }
};

TEST(WindowsPackageFamily, TwoCallProtocol) {
  const std::string family = "Microsoft.WindowsTerminal_8wekyb3d8bbwe";
  struct Row {
    const char* name;
    FakeCall call;
    std::optional<std::string> want;
    std::vector<uint32_t> lengths = {};
  } rows[] = {
      {"packaged", {family}, family, {0, 40}},
      {"no package (15700)", {""}, std::nullopt, {0}},
      {"another first result", {family, 87}, std::nullopt, {0}},
      {"122 without a length", {family, 122, 0}, std::nullopt, {0}},
      {"second call fails", {family, std::nullopt, std::nullopt, 122}, std::nullopt, {0, 40}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // std::ref hands over the fake itself, so the lengths it records land in r.call rather than in
    // a copy the function might make.
    EXPECT_EQ(packageFamilyFromCalls(std::ref(r.call)), r.want);
    EXPECT_EQ(r.call.lengths, r.lengths);
  }
}

}  // namespace
}  // namespace platform
