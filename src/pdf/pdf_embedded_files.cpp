// Embedded files: their extractor and the OLE/OOXML dropper signal.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_scoring.h"

namespace pdf {

Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(std::string_view) { return {}; }

void pdfScoringContext::signalEmbeddedOLEDropper() {}

}  // namespace pdf
