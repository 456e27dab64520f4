// The frame's own stages around the page heuristics: URL heuristics before
// them; URL-only checks, the local-file suppression, the classifier and the
// blend after them.
#pragma once

#include "records/page_signals.h"
#include "scoring/frame.h"

namespace scoring {

void stageURLHeuristics(ScoreContext& c);
void stageURLOnlyChecks(ScoreContext& c);
void stageLocalFileSuppression(ScoreContext& c);
void stageClassifier(ScoreContext& c);
void stageBlendDecision(ScoreContext& c);

// The strong phishing signal: any of sixteen report flags (false for
// nullptr). It backs off the ML softenings and the brand-TLD context.
bool strongPhishingSignal(const records::PageSignals* s);

}  // namespace scoring
