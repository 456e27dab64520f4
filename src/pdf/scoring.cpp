/*
 * Scores one PDF document. scorePDFBytes parses the bytes under the document's own deadline.
 * scoreParsed then builds a per-document pdfScoringContext, runs the signals, adds failure tags,
 * blends the heuristic score into a decision and logs it. Both entry points run under a top-level
 * crash guard that turns a crash into an ALLOW verdict with one failure tag. The reference-data
 * snapshot is taken once per document, so every signal sees the same data.
 */
#include "pdf/scoring.h"

#include <utility>

#include "base/format.h"
#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "scoring/blend.h"
#include "scoring/penalties.h"

namespace pdf {

pdfScoringContext::pdfScoringContext(const ParsedPDF& parsedRec, std::string url, std::string file,
                                     std::shared_ptr<const refdata::Snapshot> ref,
                                     std::shared_ptr<const records::Policy> policy, bool jsEnabled)
    : parsed(parsedRec),
      sourceURL(std::move(url)),
      sourceFile(std::move(file)),
      refdata(std::move(ref)),
      policyCfg(std::move(policy)),
      jsScoringEnabled(jsEnabled) {}

// The extracted text comes first when both are present. Whitespace-only text is dropped in favor
// of the OCR text: Text "  " with OCRText "Pay" gives "Pay".
std::string pdfScoringContext::contentText() const {
  if (parsed.OCRText.empty()) return parsed.Text;
  if (base::trimSpace(parsed.Text).empty()) return parsed.OCRText;
  std::string out = parsed.Text;
  out += '\n';
  out += parsed.OCRText;
  return out;
}

void pdfScoringContext::addTag(std::string_view tag) { reasons.Add(tag); }

// reasons.Add is reached only after the weight check, so a tag without a positive weight leaves no
// trace. Example: weight 30 takes heur from 10 to 40 and scoringCount up by one, both through
// base::wrapAdd.
void pdfScoringContext::applyPenalty(std::string_view tag) {
  std::optional<int64_t> weight = scoring::positiveEntry(policyCfg->Heuristics.PagePenalties, tag);
  if (!weight) return;
  heur = base::wrapAdd(heur, *weight);
  reasons.Add(tag);
  scoringCount = base::wrapAdd(scoringCount, 1);
}

void evaluatePDFSignals(pdfScoringContext& ctx) {
  // Rows that need reference data are passed over when the context holds none; all other rows run
  // in table order.
  for (const SignalRow& row : signalTable()) {
    if (row.needs == SignalNeeds::Refdata && !ctx.refdata) continue;
    row.run(ctx);
  }
}

records::scoreResp failureVerdict(const std::string& sourceURL, const std::string& tag) {
  records::scoreResp v;
  v.URL = sourceURL;
  v.Decision = scoring::kAllow;
  v.Tags = {tag};
  return v;
}

namespace {

// The tags as the log line shows them: the URL that a tag carries redacted.
std::vector<std::string> tagsForLog(std::vector<std::string> tags) {
  // Only tags with this prefix carry a URL. The rest of such a tag is redacted for the log, while
  // the verdict keeps the original because this works on a copy.
  constexpr std::string_view kURLTag = "pdf_ooxml_remote_target_url:";
  for (std::string& t : tags) {
    if (t.starts_with(kURLTag)) {
      t = std::string(kURLTag) + net::redactURL(std::string_view(t).substr(kURLTag.size()));
    }
  }
  return tags;
}

records::scoreResp scoreParsed(const ScoringSetup& setup, const ParsedPDF& rec, const PDFJob& job,
                               std::shared_ptr<const refdata::Snapshot> ref) {
  // This policy copy serves the context's penalties, the ML boost cap and the decision thresholds
  // below.
  std::shared_ptr<const records::Policy> policy = setup.pol.get();
  pdfScoringContext ctx(rec, job.sourceURL, job.sourceFilename, std::move(ref), policy,
                        job.jsScoringEnabled);
  setup.pipeline.evaluate(ctx);

  // Failure tags are added after the signals and without weight, so they change the tags but never
  // heur.
  if (rec.TextErr) ctx.addTag("pdf_text_extract_timeout");
  if (rec.StructuralErr) ctx.addTag("pdf_parse_error");
  if (!rec.OCRInfoTag.empty()) ctx.addTag(rec.OCRInfoTag);

  // The ML probability is passed as 0, matching PPhish 0 in the verdict.
  int64_t final = scoring::BlendML(setup.pol, ctx.heur, 0, policy->ML.MLBoostMax);
  std::string decision = scoring::decide(final, policy->Thresholds.Warn, policy->Thresholds.Block);

  records::scoreResp v;
  v.URL = job.sourceURL;
  v.PPhish = 0;
  v.Heur = ctx.heur;
  v.Final = final;
  v.Decision = decision;
  v.Tags = ctx.reasons.ListSorted();
  v.RawScore = ctx.heur;
  v.PdfFraudHashes = buildPDFFraudHashes(ctx.fraudPIIRecord);

  base::log::printf(
      "[/score-pdf] decision=%s heur=%d final=%d tags=%v source=%q vendor=%q strategy=%q", decision,
      ctx.heur, final, tagsForLog(v.Tags), net::redactURL(job.sourceURL), ctx.vendorName,
      ctx.vendorStrategy);
  // Only the routing number and the account's length are logged.
  if (ctx.fraudPIIRecord) {
    // The account number itself never reaches the log.
    base::log::printf(
        "[/score-pdf] fraud-account match (cleartext, agent-local only): routing=%s account_len=%d",
        ctx.fraudPIIRecord->Routing, ctx.fraudPIIRecord->Account.size());
  }
  return v;
}

records::scoreResp scoreDocument(const ScoringSetup& setup, const PDFJob& job,
                                 base::Duration limit) {
  // The deadline is the document's own: a client that goes away does not
  // stop the analysis.
  Deadline deadline(setup.clock, limit);
  // One snapshot of the reference data for the whole document.
  std::shared_ptr<const refdata::Snapshot> ref = setup.refdata.snapshot();
  ParseRun run;
  run.stages = setup.pipeline.stages;
  run.textThreads = setup.pipeline.textThreads;
  // True only when a snapshot exists and reports kit image hashes.
  run.kitHashes = ref && ref->HasKitImageHashes();
  ParseOutcome parsed = setup.pipeline.parse(deadline, job.body, run);
  // A parse error counts as a timeout only once the deadline has expired.
  if (parsed.err && deadline.expired()) {
    base::log::printf("[/score-pdf] parse timeout for source=%q after %v",
                      net::redactURL(job.sourceURL), kParseDeadline);
    return failureVerdict(job.sourceURL, "pdf_parse_timeout");
  }
  // No record without a timeout gives the parse-error verdict.
  if (!parsed.record) return failureVerdict(job.sourceURL, "pdf_parse_error");
  return scoreParsed(setup, *parsed.record, job, std::move(ref));
}

// Runs `score` under the top-level guard.
template <class Score>
records::scoreResp guarded(const std::string& sourceURL, Score score) {
  records::scoreResp v;
  // v is assigned only when score returns, so after a crash its value is dropped for the failure
  // verdict.
  auto crash = runGuarded("[/score-pdf] TOP-LEVEL", [&] { v = score(); });
  if (crash) return failureVerdict(sourceURL, "pdf_parse_panic");
  return v;
}

}  // namespace

records::scoreResp scorePDFBytes(const ScoringSetup& setup, const PDFJob& job,
                                 base::Duration limit) {
  // The run's guarded units report to its observer, on this thread.
  UnitRun units(setup.pipeline.units);
  // units stays alive for the whole guarded call, so the units of this run report to
  // setup.pipeline.units.
  return guarded(job.sourceURL, [&] { return scoreDocument(setup, job, limit); });
}

records::scoreResp scoreRecord(const ScoringSetup& setup, const ParsedPDF& rec, const PDFJob& job) {
  UnitRun units(setup.pipeline.units);
  return guarded(job.sourceURL,
                 [&] { return scoreParsed(setup, rec, job, setup.refdata.snapshot()); });
}

// Uses the default limit, kParseDeadline.
records::scoreResp InProcessScorer::score(const PDFJob& job) { return scorePDFBytes(setup_, job); }

}  // namespace pdf
