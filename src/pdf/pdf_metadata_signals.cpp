// The signals on the document's metadata, dates, font names and images.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/pdf_scoring.h"

namespace pdf {

void pdfScoringContext::signalHummus() {}
void pdfScoringContext::signalPDFLib() {}
void pdfScoringContext::signalHeadlessChrome() {}
void pdfScoringContext::signalDesignTool() {}
void pdfScoringContext::signalTitleAboutBlank() {}
void pdfScoringContext::signalUnnamedVersion() {}
void pdfScoringContext::signalEncryptedEvasion() {}
void pdfScoringContext::signalModDateBeforeCreation() {}
void pdfScoringContext::signalFontNameHexEscape() {}
void pdfScoringContext::signalKitFingerprintImageHash() {}
void pdfScoringContext::signalDesignToolImageOnly() {}
void pdfScoringContext::signalSkiaChromiumGated() {}

}  // namespace pdf
