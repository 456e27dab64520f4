// Scoring of one PDF document: the scoring context that every PDF signal
// reads and writes, the weighting rule, the signals in their fixed order,
// the blend, the decision and the verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/pdf_parsed.h"
#include "records/policy.h"
#include "records/verdict.h"
#include "scoring/reason_set.h"

namespace refdata {
struct Sources;
}

namespace pdf {

// The reference-data handle the signals compare against; none until the
// reference data is opened at start.
extern std::shared_ptr<const refdata::Sources> pdfRefdata;

// The routing and account numbers of a match with the fraud list.
struct pdfFraudPIIRecord {
  std::string Routing;
  std::string Account;
};

// One per scored document, used by one thread.
class pdfScoringContext {
 public:
  pdfScoringContext(const ParsedPDF& parsed, std::string sourceURL, std::string sourceFile,
                    std::shared_ptr<const refdata::Sources> refdata,
                    std::shared_ptr<const records::Policy> policy, bool jsScoringEnabled);

  const ParsedPDF& parsed;
  std::string sourceURL;
  std::string sourceFile;
  std::shared_ptr<const refdata::Sources> refdata;   // none: signals that need it do nothing
  std::shared_ptr<const records::Policy> policyCfg;  // the one policy copy of this document
  scoring::ReasonSet reasons;
  int64_t heur = 0;
  int64_t scoringCount = 0;
  std::optional<pdfFraudPIIRecord> fraudPIIRecord;
  std::string vendorStrategy;  // "filename" or "text" once a vendor is found
  std::string vendorName;
  bool jsScoringEnabled = true;

  // The text as the text signals see it: the extracted text, the OCR text,
  // or both joined by a line feed.
  std::string contentText() const;
  // Adds a tag without weight.
  void addTag(std::string_view tag);
  // Adds the tag with its page_penalties weight when that weight is present
  // and positive; otherwise does nothing at all.
  void applyPenalty(std::string_view tag);

  // The signals, in the order evaluatePDFSignals runs them.
  void signalHummus();
  void signalPDFLib();
  void signalHeadlessChrome();
  void signalDesignTool();
  void signalTitleAboutBlank();
  void signalUnnamedVersion();
  void signalEncryptedEvasion();
  void signalModDateBeforeCreation();
  void signalFontNameHexEscape();
  void signalKitFingerprintImageHash();
  void signalDesignToolImageOnly();
  void signalRoutingFraudAndChecksum();
  void signalBankNameMismatch();
  void signalEmailDomainLookalike();
  void signalURILure();
  void signalBrandLure();
  void signalEmbeddedOLEDropper();
  void signalEmbeddedJS();
  void signalFontMatrixInjection();
  void signalXFAExploit();
  void signalEmbeddedFontExploit();
  void signalSkiaChromiumGated();
};

// Runs the twenty-two signals in their fixed order.
void evaluatePDFSignals(pdfScoringContext& ctx);

// What the scoring run calls in place of evaluatePDFSignals (tests); an empty
// function restores it. Returns the previous one.
using SignalEvaluator = std::function<void(pdfScoringContext&)>;
SignalEvaluator setSignalEvaluator(SignalEvaluator evaluator);

// The verdict's fraud hashes for a fraud-list record; none without a record
// or without a routing number.
std::optional<records::PdfFraudHashes> buildPDFFraudHashes(
    const std::optional<pdfFraudPIIRecord>& rec);

// The verdict of a failed analysis: "ALLOW" with the one failure tag.
records::scoreResp failureVerdict(const std::string& sourceURL, const std::string& tag);

}  // namespace pdf
