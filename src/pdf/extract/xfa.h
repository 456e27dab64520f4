// XFA forms: whether the document carries one, and the scripts of its form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

struct XFAResult {
  bool present = false;
  std::vector<XFAScriptEntry> scripts;
  std::optional<base::Error> err;
};

XFAResult runXFAExtraction(std::string_view doc, const Deadline& deadline);
// The extractor row: stores HasXFA and XFAScripts or XFAErr.
void extractXFA(ExtractContext& x);

}  // namespace pdf
