// Tiered threat families: credential theft, attack techniques, brand and
// identity-provider impersonation.
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stageThreatFamilies(ScoreContext& c);

}  // namespace scoring
