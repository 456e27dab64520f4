// Payment, device-code, government and malvertising families (stage 29).
#pragma once

#include "scoring/frame.h"

namespace scoring {

void stagePaymentFamilies(ScoreContext& c);  // 29

}  // namespace scoring
