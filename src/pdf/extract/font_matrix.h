// Font matrices that hold something other than plain numbers.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view doc,
                                                                const Deadline& deadline);
// The extractor row: stores FontMatrixIssues or FontMatrixErr.
void extractFontMatrix(ExtractContext& x);

}  // namespace pdf
