// Embedded JavaScript: its extractor and signal.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_scoring.h"

namespace pdf {

Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view) { return {}; }

void pdfScoringContext::signalEmbeddedJS() {}

}  // namespace pdf
