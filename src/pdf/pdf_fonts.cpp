// Fonts: the font-matrix and font-program extractors and their signals.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_scoring.h"

namespace pdf {

Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view) { return {}; }
Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(std::string_view) { return {}; }

void pdfScoringContext::signalFontMatrixInjection() {}
void pdfScoringContext::signalEmbeddedFontExploit() {}

}  // namespace pdf
