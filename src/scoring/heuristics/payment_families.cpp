// Payment, device-code, government and malvertising families (stage 29).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/payment_families.h"

namespace scoring {

void stagePaymentFamilies(ScoreContext& /*c*/) {}

}  // namespace scoring
