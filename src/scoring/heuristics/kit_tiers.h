// Tiered kit, infrastructure and evasion families (stage 28).
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stageKitInfraTiers(ScoreContext& c);  // 28

}  // namespace scoring
