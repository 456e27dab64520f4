// Blending of the heuristic score with the classifier probability, and the
// decision rule shared by page and PDF scoring.
#pragma once

#include <cstdint>
#include <string>

#include "records/policy_holder.h"

namespace scoring {

// BlendML returns the final score. It reads ml.enabled from a fresh copy of
// the policy in `pol`; mlBoostMax is the caller's
// ml.ml_boost_max. A negative heuristicScore counts as 0. With the classifier
// disabled the score is returned unchanged (no upper limit). Otherwise the
// boost is round(pPhish * mlBoostMax) with halves away from zero, capped at
// mlBoostMax, and the result is capped at 100.
int64_t BlendML(const records::policyHolder& pol, int64_t heuristicScore, double pPhish,
                int64_t mlBoostMax);

// blendWith is BlendML with the classifier switch given instead of read from
// a policy holder.
int64_t blendWith(bool mlEnabled, int64_t heuristicScore, double pPhish, int64_t mlBoostMax);

// The decision texts.
inline constexpr const char* kAllow = "ALLOW";
inline constexpr const char* kWarn = "WARN";
inline constexpr const char* kBlock = "BLOCK";

// decide applies the decision rule: final >= block gives "BLOCK", else
// final >= warn gives "WARN", else "ALLOW" (both comparisons include equality).
std::string decide(int64_t finalScore, int64_t warn, int64_t block);

}  // namespace scoring
