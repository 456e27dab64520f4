/*
 * The first call only sizes the buffer, and the second fills a buffer of that size, whose text
 * becomes UTF-8.
 */
#include "platform/windows_package_family.h"

#include "platform/utf16.h"

namespace platform {

std::optional<std::string> packageFamilyFromCalls(const PackageFamilyNameCall& call) {
  uint32_t length = 0;
  if (call(length, nullptr) != kErrorInsufficientBuffer || length == 0) return std::nullopt;
  std::u16string buffer(length, u'\0');
  if (call(length, buffer.data()) != kResultSuccess) return std::nullopt;
  return utf16ToString(buffer);
}

}  // namespace platform
