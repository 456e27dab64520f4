// The policy decoder: any bytes as a policy file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/bind.h"
#include "records/policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto p = records::decodePolicy(text);
  if (!p.ok()) return 0;
  // What a decoded policy writes decodes again to the same bytes.
  std::string enc = base::json::encode(*p);
  auto again = records::decodePolicy(enc);
  if (!again.ok() || base::json::encode(*again) != enc) std::abort();
  return 0;
}
