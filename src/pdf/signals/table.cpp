// The signal table: every PDF signal in the order evaluatePDFSignals runs
// it. The order matters twice: the design-tool image-only signal reads the
// tag of the design-tool signal, and the Skia/Chromium signal reads
// scoringCount, which counts the weighted tags of every signal before it.
//
// A signal is one function in its family's file under signals/; adding one
// is that function, its declaration here and its row.
#include "pdf/scoring.h"

namespace pdf {

// Document metadata, dates, font names and images (signals/metadata.cpp).
void signalHummus(pdfScoringContext&);
void signalPDFLib(pdfScoringContext&);
void signalHeadlessChrome(pdfScoringContext&);
void signalDesignTool(pdfScoringContext&);
void signalTitleAboutBlank(pdfScoringContext&);
void signalUnnamedVersion(pdfScoringContext&);
void signalEncryptedEvasion(pdfScoringContext&);
void signalModDateBeforeCreation(pdfScoringContext&);
void signalFontNameHexEscape(pdfScoringContext&);
void signalKitFingerprintImageHash(pdfScoringContext&);
void signalDesignToolImageOnly(pdfScoringContext&);
void signalSkiaChromiumGated(pdfScoringContext&);
// Payment fraud (signals/payment.cpp).
void signalRoutingFraudAndChecksum(pdfScoringContext&);
void signalBankNameMismatch(pdfScoringContext&);
void signalEmailDomainLookalike(pdfScoringContext&);
// Link and brand lures (signals/links.cpp).
void signalURILure(pdfScoringContext&);
void signalBrandLure(pdfScoringContext&);
// Embedded files (signals/embedded_files.cpp).
void signalEmbeddedOLEDropper(pdfScoringContext&);
// Exploit detectors (signals/js.cpp, font_matrix.cpp, xfa.cpp,
// font_program.cpp).
void signalEmbeddedJS(pdfScoringContext&);
void signalFontMatrixInjection(pdfScoringContext&);
void signalXFAExploit(pdfScoringContext&);
void signalEmbeddedFontExploit(pdfScoringContext&);

const std::vector<SignalRow>& signalTable() {
  using N = SignalNeeds;
  static const std::vector<SignalRow> rows = {
      {"signalHummus", N::Nothing, signalHummus},
      {"signalPDFLib", N::Nothing, signalPDFLib},
      {"signalHeadlessChrome", N::Nothing, signalHeadlessChrome},
      {"signalDesignTool", N::Nothing, signalDesignTool},
      {"signalTitleAboutBlank", N::Nothing, signalTitleAboutBlank},
      {"signalUnnamedVersion", N::Nothing, signalUnnamedVersion},
      {"signalEncryptedEvasion", N::Nothing, signalEncryptedEvasion},
      {"signalModDateBeforeCreation", N::Nothing, signalModDateBeforeCreation},
      {"signalFontNameHexEscape", N::Nothing, signalFontNameHexEscape},
      {"signalKitFingerprintImageHash", N::Refdata, signalKitFingerprintImageHash},
      {"signalDesignToolImageOnly", N::Nothing, signalDesignToolImageOnly},
      {"signalRoutingFraudAndChecksum", N::Refdata, signalRoutingFraudAndChecksum},
      {"signalBankNameMismatch", N::Refdata, signalBankNameMismatch},
      {"signalEmailDomainLookalike", N::Refdata, signalEmailDomainLookalike},
      {"signalURILure", N::Nothing, signalURILure},
      {"signalBrandLure", N::Nothing, signalBrandLure},
      {"signalEmbeddedOLEDropper", N::Nothing, signalEmbeddedOLEDropper},
      {"signalEmbeddedJS", N::Nothing, signalEmbeddedJS},
      {"signalFontMatrixInjection", N::Nothing, signalFontMatrixInjection},
      {"signalXFAExploit", N::Nothing, signalXFAExploit},
      {"signalEmbeddedFontExploit", N::Nothing, signalEmbeddedFontExploit},
      {"signalSkiaChromiumGated", N::Nothing, signalSkiaChromiumGated},
  };
  return rows;
}

}  // namespace pdf
