// Tiered kit, infrastructure and evasion families.
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stageKitInfraTiers(ScoreContext& c);

}  // namespace scoring
