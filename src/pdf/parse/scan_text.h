// The scan text that the XFA and link extractors search: the inflated data
// of the document's streams (at most 8 MiB each, each followed by a line
// feed; no stream is added once the text holds more than 16 MiB), then the
// raw document when the text is still below 16 MiB. Both build it the same
// way, so one document builds it once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/parse/deadline.h"

namespace pdf {

inline constexpr size_t kScanTextCap = 16u << 20;
inline constexpr size_t kScanStreamCap = 8u << 20;

// Built at the first call, kept for the document; streams stop being added
// once the deadline has passed.
class ScanText {
 public:
  const std::string& get(std::string_view doc, const Deadline& deadline);

 private:
  std::optional<std::string> text_;
};

}  // namespace pdf
