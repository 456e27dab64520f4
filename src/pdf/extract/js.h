// Scripts of the document: the JavaScript of its actions, name tree and
// objects, found in the raw bytes and in compressed object streams.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view doc,
                                                        const Deadline& deadline);
// The extractor row: stores EmbeddedJS or JSErr.
void extractJS(ExtractContext& x);

}  // namespace pdf
