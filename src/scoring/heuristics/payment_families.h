// Payment, device-code, government and malvertising families: the last of
// the page heuristics.
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stagePaymentFamilies(ScoreContext& c);

}  // namespace scoring
