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
#include <vector>

#include "pdf/parse/deadline.h"

namespace pdf {

inline constexpr size_t kScanTextCap = 16u << 20;
inline constexpr size_t kScanStreamCap = 8u << 20;

// Built at the first call, kept for the document; streams stop being added
// once the deadline has passed.
class ScanText {
 public:
  const std::string& get(std::string_view doc, const Deadline& deadline);

  // The inflated data (at most kScanStreamCap bytes) of the document's
  // `index`-th stream, in the order forEachRawStream finds them, when the
  // scan text was built and holds that stream; none otherwise.
  std::optional<std::string_view> streamData(size_t index) const;

 private:
  struct Slice {
    size_t at = 0;
    size_t size = 0;
  };
  std::optional<std::string> text_;
  std::vector<Slice> streams_;  // the streams inflated into the text, in order
};

}  // namespace pdf
