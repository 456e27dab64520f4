// The plain text of every page, through the PDF text extractor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::string> runTextExtraction(std::string_view doc);
// The extractor row: stores Text or TextErr.
void extractText(ExtractContext& x);

}  // namespace pdf
