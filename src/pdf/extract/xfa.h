// XFA forms: whether the document carries one, and the scripts of its form,
// found in the raw bytes and the inflated stream data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the XFA scan.
inline constexpr size_t kMaxXFAScripts = 64;
inline constexpr size_t kXFAScriptByteCap = 256u << 10;  // per script

// The namespace domain that the XFA standard assigns to its schemas; with
// "/schema" after it, it marks an XFA form.
inline constexpr std::string_view kXFASchemaDomain = "www.xfa.org";

struct XFAResult {
  bool present = false;
  std::vector<XFAScriptEntry> scripts;
  std::optional<base::Error> err;
};

// Once the deadline has passed it adds no further stream and reads no
// further script element: what it has is the result.
XFAResult runXFAExtraction(std::string_view doc, const Deadline& deadline);
// The same over a scan text already built.
XFAResult xfaFromScanText(std::string_view scan, const Deadline* deadline = nullptr);
// The extractor row: stores HasXFA and XFAScripts or XFAErr.
void extractXFA(ExtractContext& x);

}  // namespace pdf
