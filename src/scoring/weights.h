// How a page heuristic reads its weight from heuristics.page_penalties and
// adds it, with its tag, to the request (the weight forms (a), (b), (c)).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "scoring/pipeline.h"

namespace scoring {

// The entry of tag in the penalty map, absent when the map has none.
std::optional<int64_t> penaltyEntry(const std::map<std::string, int64_t>& penalties,
                                    std::string_view tag);
// The entry, a missing one reading 0.
int64_t penaltyOf(const std::map<std::string, int64_t>& penalties, std::string_view tag);

// Form (a): w = the tag's entry (0 when missing); a w of 0 is replaced by
// def. Adds w to heur and always adds the tag (also for a weight of 0 or
// below). Returns the weight added.
int64_t weighA(ScoreContext& c, std::string_view tag, int64_t def = 0);
// Form (b): the entry when present and not 0, else def; the same effect as
// form (a).
int64_t weighB(ScoreContext& c, std::string_view tag, int64_t def = 0);

// Form (c): only when the entry is present and above 0 is it added, with the
// tag; returns whether it was (the caller logs its line only then).
bool weighC(ScoreContext& c, std::string_view tag);

// Form (c) with a default: the entry when present and above 0, else def;
// always adds the weight and the tag.
struct WeightUse {
  int64_t weight = 0;
  bool usedDefault = false;
};
WeightUse weighCDefault(ScoreContext& c, std::string_view tag, int64_t def);

// Writes a heuristic's "[SCORE] ..." line; when the default weight was used,
// " (default penalty)" is added at its end.
void logWeighed(std::string_view line, bool usedDefault);

}  // namespace scoring
