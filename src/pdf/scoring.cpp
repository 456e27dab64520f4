#include "pdf/scoring.h"

#include <utility>

#include "base/format.h"
#include "base/hook.h"
#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/route.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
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

std::string pdfScoringContext::contentText() const {
  if (parsed.OCRText.empty()) return parsed.Text;
  if (base::trimSpace(parsed.Text).empty()) return parsed.OCRText;
  std::string out = parsed.Text;
  out += '\n';
  out += parsed.OCRText;
  return out;
}

void pdfScoringContext::addTag(std::string_view tag) { reasons.Add(tag); }

void pdfScoringContext::applyPenalty(std::string_view tag) {
  std::optional<int64_t> weight = scoring::positiveEntry(policyCfg->Heuristics.PagePenalties, tag);
  if (!weight) return;
  heur = base::wrapAdd(heur, *weight);
  reasons.Add(tag);
  scoringCount = base::wrapAdd(scoringCount, 1);
}

void evaluatePDFSignals(pdfScoringContext& ctx) {
  for (const SignalRow& row : signalTable()) {
    if (row.needs == SignalNeeds::Refdata && !ctx.refdata) continue;
    row.run(ctx);
  }
}

namespace {
base::Hook<SignalEvaluator> gEvaluator;
base::Hook<DocumentParser> gParser;
}  // namespace

SignalEvaluator setSignalEvaluator(SignalEvaluator evaluator) {
  return gEvaluator.set(std::move(evaluator));
}

DocumentParser setDocumentParser(DocumentParser parser) { return gParser.set(std::move(parser)); }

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
  constexpr std::string_view kURLTag = "pdf_ooxml_remote_target_url:";
  for (std::string& t : tags) {
    if (t.starts_with(kURLTag)) {
      t = std::string(kURLTag) + net::redactURL(std::string_view(t).substr(kURLTag.size()));
    }
  }
  return tags;
}

records::scoreResp scoreParsed(const ParsedPDF& rec, const std::string& sourceURL,
                               const std::string& sourceFilename, bool jsScoringEnabled) {
  std::shared_ptr<const records::Policy> policy = records::pol().get();
  pdfScoringContext ctx(rec, sourceURL, sourceFilename, refdata::currentSnapshot(), policy,
                        jsScoringEnabled);
  if (SignalEvaluator evaluate = gEvaluator.get()) {
    evaluate(ctx);
  } else {
    evaluatePDFSignals(ctx);
  }

  if (rec.TextErr) ctx.addTag("pdf_text_extract_timeout");
  if (rec.StructuralErr) ctx.addTag("pdf_parse_error");
  if (!rec.OCRInfoTag.empty()) ctx.addTag(rec.OCRInfoTag);

  int64_t final = scoring::BlendML(records::pol(), ctx.heur, 0, policy->ML.MLBoostMax);
  std::string decision = scoring::decide(final, policy->Thresholds.Warn, policy->Thresholds.Block);

  records::scoreResp v;
  v.URL = sourceURL;
  v.PPhish = 0;
  v.Heur = ctx.heur;
  v.Final = final;
  v.Decision = decision;
  v.Tags = ctx.reasons.ListSorted();
  v.RawScore = ctx.heur;
  v.PdfFraudHashes = buildPDFFraudHashes(ctx.fraudPIIRecord);

  base::log::printf(
      "[/score-pdf] decision=%s heur=%d final=%d tags=%v source=%q vendor=%q strategy=%q", decision,
      ctx.heur, final, tagsForLog(v.Tags), net::redactURL(sourceURL), ctx.vendorName,
      ctx.vendorStrategy);
  if (ctx.fraudPIIRecord) {
    // The account number itself never reaches the log.
    base::log::printf(
        "[/score-pdf] fraud-account match (cleartext, agent-local only): routing=%s account_len=%d",
        ctx.fraudPIIRecord->Routing, ctx.fraudPIIRecord->Account.size());
  }
  return v;
}

records::scoreResp scoreDocument(std::string_view body, const std::string& sourceURL,
                                 const std::string& sourceFilename, bool jsScoringEnabled,
                                 base::Duration limit) {
  // The deadline is the document's own: a client that goes away does not
  // stop the analysis.
  Deadline deadline(pdfClock(), limit);
  DocumentParser parser = gParser.get();
  ParseOutcome parsed = parser ? parser(deadline, body) : parsePDF(deadline, body);
  if (parsed.err && deadline.expired()) {
    base::log::printf("[/score-pdf] parse timeout for source=%q after %v",
                      net::redactURL(sourceURL), kParseDeadline);
    return failureVerdict(sourceURL, "pdf_parse_timeout");
  }
  if (!parsed.record) return failureVerdict(sourceURL, "pdf_parse_error");
  return scoreParsed(*parsed.record, sourceURL, sourceFilename, jsScoringEnabled);
}

// Runs `score` under the top-level guard.
template <class Score>
records::scoreResp guarded(const std::string& sourceURL, Score score) {
  records::scoreResp v;
  auto crash = runGuarded("[/score-pdf] TOP-LEVEL", [&] { v = score(); });
  if (crash) return failureVerdict(sourceURL, "pdf_parse_panic");
  return v;
}

}  // namespace

records::scoreResp scorePDFBytes(std::string_view body, const std::string& sourceURL,
                                 const std::string& sourceFilename, bool jsScoringEnabled) {
  return scorePDFBytes(body, sourceURL, sourceFilename, jsScoringEnabled, kParseDeadline);
}

records::scoreResp scorePDFBytes(std::string_view body, const std::string& sourceURL,
                                 const std::string& sourceFilename, bool jsScoringEnabled,
                                 base::Duration limit) {
  return guarded(sourceURL, [&] {
    return scoreDocument(body, sourceURL, sourceFilename, jsScoringEnabled, limit);
  });
}

records::scoreResp scoreRecord(const ParsedPDF& rec, const std::string& sourceURL,
                               const std::string& sourceFilename, bool jsScoringEnabled) {
  return guarded(sourceURL,
                 [&] { return scoreParsed(rec, sourceURL, sourceFilename, jsScoringEnabled); });
}

}  // namespace pdf
