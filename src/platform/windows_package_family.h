// The package family of a Windows process by GetPackageFamilyName's two-call
// protocol: first with length 0 and no buffer, which answers 15700 for a
// process without a package, or 122 with the length that the family needs
// (UTF-16 units, its terminator included); then with a buffer of that
// length, which answers 0 and the family. A pure function over the call, so
// that tests can drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

inline constexpr uint32_t kResultSuccess = 0;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kAppModelErrorNoPackage = 15700;

// One call: `length` in and out; `buffer` is null when `length` is 0 and
// has room for `length` units otherwise. Returns the system's result.
using PackageFamilyNameCall = std::function<uint32_t(uint32_t& length, char16_t* buffer)>;

// The family; nullopt when the first call answers anything but 122 with a
// length above 0, or the second anything but 0.
std::optional<std::string> packageFamilyFromCalls(const PackageFamilyNameCall& call);

}  // namespace platform
