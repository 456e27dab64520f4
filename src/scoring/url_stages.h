// The frame's own stages around the page heuristics: URL heuristics before
// them; URL-only checks, the local-file suppression, the classifier and the
// blend after them.
#pragma once

#include "records/page_signals.h"
#include "scoring/frame.h"

namespace scoring {

void stageURLHeuristics(ScoreContext& c);         // 2
void stageURLOnlyChecks(ScoreContext& c);         // 30
void stageLocalFileSuppression(ScoreContext& c);  // 31
void stageClassifier(ScoreContext& c);            // 32
void stageBlendDecision(ScoreContext& c);         // 33

// The strong phishing signal: any of sixteen report flags (false for
// nullptr). It backs off the ML softenings and the brand-TLD context.
bool strongPhishingSignal(const records::PageSignals* s);

}  // namespace scoring
