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
#include <utility>
#include <vector>

#include "base/time.h"
#include "pdf/guarded_unit.h"
#include "pdf/image/dhash.h"
#include "pdf/job.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/parsed.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "records/verdict.h"
#include "refdata/refdata.h"
#include "scoring/reason_set.h"

namespace pdf {

// The routing and account numbers of a match with the fraud list.
struct pdfFraudPIIRecord {
  std::string Routing;
  std::string Account;
};

// The hash the kit-fingerprint signal makes of an image file.
using ImageHasher = std::string (*)(std::string_view bytes);

// One per scored document, used by one thread.
class pdfScoringContext {
 public:
  pdfScoringContext(const ParsedPDF& parsed, std::string sourceURL, std::string sourceFile,
                    std::shared_ptr<const refdata::Snapshot> refdata,
                    std::shared_ptr<const records::Policy> policy, bool jsScoringEnabled);

  const ParsedPDF& parsed;
  std::string sourceURL;
  std::string sourceFile;
  // The reference data in force when the document's scoring began (the
  // snapshot of the run's RefdataHolder); none: signals that need it do
  // nothing.
  std::shared_ptr<const refdata::Snapshot> refdata;
  std::shared_ptr<const records::Policy> policyCfg;  // the one policy copy of this document
  scoring::ReasonSet reasons;
  int64_t heur = 0;
  int64_t scoringCount = 0;
  // Set by the payment-fraud signals, read by the verdict and its log line.
  std::optional<pdfFraudPIIRecord> fraudPIIRecord;
  std::string vendorStrategy;  // "filename" or "text" once a vendor is found
  std::string vendorName;
  // False when the request asked for the exploit detectors to be skipped.
  bool jsScoringEnabled = true;
  // The kit-fingerprint signal's image hash (tests count its calls).
  ImageHasher hashImage = image::dHashImage;

  // The text as the text signals see it: the extracted text, the OCR text,
  // or both joined by a line feed.
  std::string contentText() const;
  // Adds a tag without weight.
  void addTag(std::string_view tag);
  // Adds the tag with its page_penalties weight when that weight is present
  // and positive; otherwise does nothing at all.
  void applyPenalty(std::string_view tag);
};

// What a signal needs before it can run.
enum class SignalNeeds {
  Nothing,
  Refdata,  // the reference data: without it the signal does nothing
};

// One row of the signal table: the signal's name, what it needs and its
// function, defined in its family's own file under signals/.
struct SignalRow {
  const char* name;
  SignalNeeds needs;
  void (*run)(pdfScoringContext& ctx);
};

// The signals in their fixed order (signals/table.cpp).
const std::vector<SignalRow>& signalTable();

// Runs the signals of the table in order; a signal whose needs are not met
// is passed over.
void evaluatePDFSignals(pdfScoringContext& ctx);

// The verdict's fraud hashes for a fraud-list record; none without a record
// or without a routing number.
std::optional<records::PdfFraudHashes> buildPDFFraudHashes(
    const std::optional<pdfFraudPIIRecord>& rec);

// The verdict of a failed analysis: "ALLOW" with the one failure tag.
records::scoreResp failureVerdict(const std::string& sourceURL, const std::string& tag);

// The signals of a scoring run, and the parser of its document.
using SignalEvaluator = std::function<void(pdfScoringContext&)>;
using DocumentParser =
    std::function<ParseOutcome(const Deadline&, std::string_view, const ParseRun&)>;

// What a scoring run runs: the parse pipeline and the signals (the PDF
// worker's test entry adds units of its own; tests replace the signals),
// and who observes its stages and guarded units (the PDF worker's
// reporters; none in the agent's process).
struct Pipeline {
  DocumentParser parse = parsePDF;
  SignalEvaluator evaluate = evaluatePDFSignals;
  StageObserver* stages = nullptr;
  UnitObserver* units = nullptr;
  // The threads the text may be read on (ParseRun::textThreads).
  int textThreads = 0;
};

// What one scoring run reads besides its document: the clock of its
// deadline, the policy, the reference data and the pipeline. Each must
// outlive the runs that read it.
struct ScoringSetup {
  const base::Clock& clock;
  const records::policyHolder& pol;
  const refdata::RefdataHolder& refdata;
  Pipeline pipeline = {};
};

// Scores one document; never fails (a failure becomes an "ALLOW" verdict
// with a failure tag). took_ms is left to the caller. The analysis is
// bounded by `limit` from now: the full deadline, or in the PDF worker what
// is left of the agent's.
records::scoreResp scorePDFBytes(const ScoringSetup& setup, const PDFJob& job,
                                 base::Duration limit = kParseDeadline);

// Scores a parse record as scorePDFBytes scores the one the parse pipeline
// returns: the signals, the failure tags, the blend, the decision and its
// log lines, under the same top-level guard. The worker pool scores with it
// the record of the stages a worker delivered before it was ended.
records::scoreResp scoreRecord(const ScoringSetup& setup, const ParsedPDF& rec, const PDFJob& job);

// The scorer that scores each document in this process, on the request's
// thread (scorePDFBytes).
class InProcessScorer final : public PDFScorer {
 public:
  explicit InProcessScorer(ScoringSetup setup) : setup_(std::move(setup)) {}
  records::scoreResp score(const PDFJob& job) override;

 private:
  ScoringSetup setup_;
};

}  // namespace pdf
