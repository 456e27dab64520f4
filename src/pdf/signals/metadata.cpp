// The signals on the document's metadata, dates, font names and images.
// They are filled in with their detectors; until then each does nothing.
#include "pdf/scoring.h"

namespace pdf {

void signalHummus(pdfScoringContext&) {}
void signalPDFLib(pdfScoringContext&) {}
void signalHeadlessChrome(pdfScoringContext&) {}
void signalDesignTool(pdfScoringContext&) {}
void signalTitleAboutBlank(pdfScoringContext&) {}
void signalUnnamedVersion(pdfScoringContext&) {}
void signalEncryptedEvasion(pdfScoringContext&) {}
void signalModDateBeforeCreation(pdfScoringContext&) {}
void signalFontNameHexEscape(pdfScoringContext&) {}
void signalKitFingerprintImageHash(pdfScoringContext&) {}
void signalDesignToolImageOnly(pdfScoringContext&) {}
void signalSkiaChromiumGated(pdfScoringContext&) {}

}  // namespace pdf
