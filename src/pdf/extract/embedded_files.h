// Embedded files: their names and kinds, and the remote relationships of
// OOXML packages.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(std::string_view doc,
                                                                    const Deadline& deadline);
// The extractor row: stores EmbeddedFiles or EmbeddedFileErr.
void extractEmbeddedFiles(ExtractContext& x);

}  // namespace pdf
