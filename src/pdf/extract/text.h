// The plain text of every page, through the PDF text extractor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/extract/text_budget.h"
#include "pdf/parse/pipeline.h"

namespace pdf {

// The text of every page within `limits`: a page's text is cut at
// limits.pageText bytes and the whole at limits.docText (line feeds
// included); extraction stops there and keeps what it has. Pages whose
// content would run past the text work the limits allow are read cut (see
// text_budget.h).
// Once `deadline` (when given) has passed, while the pages are measured or
// read, the text is that of the longest run of pages from the first that
// were read. Pages are read on `threads` threads at once (each with its own
// opened copy of the document in the text extractor), and the text is
// joined in page order: the same text as one thread reads. The object
// model's document is `opened` when given (the pipeline's).
Extracted<std::string> runTextExtraction(std::string_view doc, const TextLimits& limits = {},
                                         const Deadline* deadline = nullptr,
                                         OpenedDocument* opened = nullptr, int threads = 1);
// The extractor row: stores Text or TextErr.
void extractText(ExtractContext& x);

}  // namespace pdf
