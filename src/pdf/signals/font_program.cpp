// The embedded-font exploit signal: a SING table whose unique name runs
// past its field.
#include <algorithm>

#include "base/log.h"
#include "pdf/scoring.h"

namespace pdf {

// Adds the presence tag whenever there is any SING issue, but penalises only when JS scoring is
// enabled and at least one font overflows; maxRun is gathered only for the log line.
void signalEmbeddedFontExploit(pdfScoringContext& ctx) {
  const std::vector<EmbeddedFontIssue>& issues = ctx.parsed.EmbeddedFontIssues;
  if (issues.empty()) return;
  ctx.addTag("pdf_embedded_font_sing_present");
  if (!ctx.jsScoringEnabled) return;
  int64_t maxRun = 0;
  bool overflow = false;
  for (const EmbeddedFontIssue& i : issues) {
    maxRun = std::max(maxRun, i.UniqueNameRun);
    overflow = overflow || i.Overflow;
  }
  if (!overflow) return;
  ctx.applyPenalty("pdf_cve_2010_2883_sing_uniquename_overflow_critical");
  ctx.addTag("pdf_cve_2010_2883_detected");
  base::log::printf("[pdf_signals] CoolType SING overflow: fonts=%d maxUniqueNameRun=%d",
                    issues.size(), maxRun);
}

}  // namespace pdf
