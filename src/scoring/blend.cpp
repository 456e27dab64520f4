#include "scoring/blend.h"

#include <algorithm>
#include <cmath>

#include "base/intmath.h"

namespace scoring {

namespace {

// round(p * m) with halves away from zero, saturated to the int64 range; a
// product that is not a number gives no boost.
int64_t roundedBoost(double pPhish, int64_t mlBoostMax) {
  const double v = std::round(pPhish * static_cast<double>(mlBoostMax));
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return INT64_MAX;
  if (v < -kLimit) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

int64_t blendWith(bool mlEnabled, int64_t heuristicScore, double pPhish, int64_t mlBoostMax) {
  const int64_t score = std::max<int64_t>(heuristicScore, 0);
  if (!mlEnabled) return score;
  const int64_t boost = std::min(roundedBoost(pPhish, mlBoostMax), mlBoostMax);
  // score is at least 0, so a positive boost can only overflow upwards:
  // such a sum is far above the cap.
  if (boost > 0 && score > INT64_MAX - boost) return 100;
  return std::min<int64_t>(100, base::wrapAdd(score, boost));
}

int64_t BlendML(const records::policyHolder& pol, int64_t heuristicScore, double pPhish,
                int64_t mlBoostMax) {
  const bool enabled = pol.get()->ML.Enabled;
  return blendWith(enabled, heuristicScore, pPhish, mlBoostMax);
}

std::string decide(int64_t finalScore, int64_t warn, int64_t block) {
  if (finalScore >= block) return kBlock;
  if (finalScore >= warn) return kWarn;
  return kAllow;
}

}  // namespace scoring
