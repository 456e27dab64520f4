// Trusted-signal context, grace window and legitimacy evidence (stages 3 and 25).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/trusted_context.h"

namespace scoring {

void stageTrustedContext(ScoreContext& /*c*/) {}
void stageLegitimacyBonuses(ScoreContext& /*c*/) {}

}  // namespace scoring
