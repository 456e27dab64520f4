// Embedded font programs that carry a SING table.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(std::string_view doc,
                                                                    const Deadline& deadline);
// The extractor row: stores EmbeddedFontIssues or FontProgramErr.
void extractFontProgram(ExtractContext& x);

}  // namespace pdf
