// XFA forms: their extractor and signal.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_scoring.h"

namespace pdf {

XFAResult runXFAExtraction(std::string_view) { return {}; }

void pdfScoringContext::signalXFAExploit() {}

}  // namespace pdf
