// Font matrices that hold something other than plain numbers, found in the
// raw bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"
#include "pdf/parse/raw_pattern.h"

namespace pdf {

// Limits of the font-matrix scan.
inline constexpr size_t kMaxFontMatrixIssues = 32;
inline constexpr size_t kFontMatrixArrayCap = 1024;  // longer arrays are not examined
inline constexpr size_t kFontMatrixLookBack = 2048;
inline constexpr size_t kFontMatrixKeptText = 512;

// Whether the array content holds a token that is not one plain number,
// literal strings aside.
bool hasNonNumericToken(std::string_view content);
// The captured name of the last match of `pattern` in `b`; empty when none.
std::string extractLastToken(std::string_view b, const RawPattern& pattern);

// At most 32 issues in document order.
Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view doc,
                                                                const Deadline& deadline);
// The extractor row: stores FontMatrixIssues or FontMatrixErr.
void extractFontMatrix(ExtractContext& x);

}  // namespace pdf
