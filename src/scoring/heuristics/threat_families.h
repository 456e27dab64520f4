// Tiered threat families: credential theft, attack techniques, brand and
// identity-provider impersonation (stages 26 and 27).
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stageThreatFamilies(ScoreContext& c);  // 26-27

}  // namespace scoring
