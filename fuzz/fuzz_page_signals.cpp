// The page-report decoder over the JSON reader: any bytes as the "signals"
// member of a "/score" request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json/read.h"
#include "records/page_signal_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fromText = records::decodePageSignals(text);
  auto v = base::json::parse(text);
  if (!v.ok()) {
    // Text that does not read is never a report.
    if (fromText.ok()) std::abort();
    return 0;
  }
  auto fromValue = records::decodePageSignals(v->value());
  // The two entry points agree on whether the report decodes.
  if (fromText.ok() != fromValue.ok()) std::abort();
  return 0;
}
