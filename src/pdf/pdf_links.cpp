// Link actions: the URI extractor and the link and brand-lure signals.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_scoring.h"

namespace pdf {

Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view) { return {}; }

void pdfScoringContext::signalURILure() {}
void pdfScoringContext::signalBrandLure() {}

}  // namespace pdf
