// The addresses of the document's link actions.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view doc, const Deadline& deadline);
// The extractor row: stores URIActions or URIErr.
void extractURI(ExtractContext& x);

}  // namespace pdf
