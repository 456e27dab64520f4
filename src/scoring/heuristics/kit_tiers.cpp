// Tiered kit, infrastructure and evasion families (stage 28).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/kit_tiers.h"

namespace scoring {

void stageKitInfraTiers(ScoreContext& /*c*/) {}

}  // namespace scoring
