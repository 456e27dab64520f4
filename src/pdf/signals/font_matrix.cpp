// The FontMatrix injection signal.
#include "base/log.h"
#include "pdf/scoring.h"

namespace pdf {

void signalFontMatrixInjection(pdfScoringContext& ctx) {
  const std::vector<FontMatrixIssue>& issues = ctx.parsed.FontMatrixIssues;
  if (issues.empty()) return;
  ctx.addTag("pdf_fontmatrix_anomaly_present");
  if (!ctx.jsScoringEnabled) return;
  bool injection = false;
  for (const FontMatrixIssue& i : issues) injection = injection || i.HasInjectionPattern;
  if (injection) {
    ctx.applyPenalty("pdf_cve_2024_4367_fontmatrix_critical");
    ctx.addTag("pdf_cve_2024_4367_detected");
  } else {
    // Every recorded issue already holds a string or a non-numeric token.
    ctx.applyPenalty("pdf_fontmatrix_non_numeric_high");
  }
  base::log::printf("[pdf_signals] FontMatrix anomaly: issues=%d hasInjection=%v", issues.size(),
                    injection);
}

}  // namespace pdf
