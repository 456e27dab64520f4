// Tiered threat families: credential theft, attack techniques, brand and identity-provider
// impersonation (stages 26 and 27).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/threat_families.h"

namespace scoring {

void stageThreatFamilies(ScoreContext& /*c*/) {}

}  // namespace scoring
