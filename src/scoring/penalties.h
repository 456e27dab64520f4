// The weight forms: how a heuristic reads its weight from a penalty map
// (heuristics.page_penalties, keyed by reason tag) and adds it.
//
// The map-level functions serve page and PDF scoring alike; the ones over a
// ScoreContext add the weight and the tag to a page request.
//
//   always        the entry, a missing one reading 0; a 0 is replaced by the
//                 default. The tag is added whatever the weight.
//   if positive   only an entry present and above 0 is added, with its tag;
//                 otherwise nothing at all (no tag, no log line).
//   positive or   the entry when present and above 0, else the default;
//   default       always added, with the tag.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/policy.h"

namespace scoring {

struct ScoreContext;

using PenaltyMap = records::PenaltyWeights;

// The entry of tag, absent when the map has none.
std::optional<int64_t> penaltyEntry(const PenaltyMap& penalties, std::string_view tag);
// The entry, a missing one reading 0; a 0 (missing or written) reads def.
int64_t entryOrDefault(const PenaltyMap& penalties, std::string_view tag, int64_t def = 0);
// The entry only when present and above 0.
std::optional<int64_t> positiveEntry(const PenaltyMap& penalties, std::string_view tag);

struct WeightUse {
  int64_t weight = 0;
  bool usedDefault = false;
};
// The entry when present and above 0, else def (usedDefault set).
WeightUse positiveEntryOr(const PenaltyMap& penalties, std::string_view tag, int64_t def);

// --- page requests --------------------------------------------------------

// Adds entryOrDefault(tag, def) to heur, wrapping, and always adds the tag.
// Returns the weight added.
int64_t addTaggedWeight(ScoreContext& c, std::string_view tag, int64_t def = 0);
// Adds the positive entry and the tag; returns whether it did (the caller
// writes its log line only then).
bool addPositiveWeight(ScoreContext& c, std::string_view tag);
// Adds positiveEntryOr(tag, def) and the tag; returns what was used.
WeightUse addPositiveWeightOr(ScoreContext& c, std::string_view tag, int64_t def);

// Writes a heuristic's "[SCORE] ..." line; when the default weight was used,
// " (default penalty)" is added at its end.
void logWeighed(std::string_view line, bool usedDefault);

}  // namespace scoring
