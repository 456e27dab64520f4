/*
 * Reads a heuristic's weight from the penalty map and, for page requests, adds that weight and its
 * tag to the ScoreContext. The readers stack: entryOrDefault and positiveEntry build on
 * penaltyEntry, and positiveEntryOr builds on positiveEntry. Each adder pairs one reader with
 * addWeight and addTag.
 */
#include "scoring/penalties.h"

#include "base/log.h"
#include "scoring/frame.h"

namespace scoring {

std::optional<int64_t> penaltyEntry(const PenaltyMap& penalties, std::string_view tag) {
  auto it = penalties.find(tag);
  if (it == penalties.end()) return std::nullopt;
  return it->second;
}

int64_t entryOrDefault(const PenaltyMap& penalties, std::string_view tag, int64_t def) {
  const int64_t w = penaltyEntry(penalties, tag).value_or(0);
  // A written 0 reads as def (an entry of 0 with def 15 adds 15), while a negative entry is kept
  // as written.
  return w == 0 ? def : w;
}

std::optional<int64_t> positiveEntry(const PenaltyMap& penalties, std::string_view tag) {
  const auto w = penaltyEntry(penalties, tag);
  // A negative entry is treated like a missing one: -5 gives nullopt, and positiveEntryOr then
  // falls back to def.
  if (!w || *w <= 0) return std::nullopt;
  return w;
}

WeightUse positiveEntryOr(const PenaltyMap& penalties, std::string_view tag, int64_t def) {
  if (const auto w = positiveEntry(penalties, tag)) return {*w, false};
  return {def, true};
}

int64_t addTaggedWeight(ScoreContext& c, std::string_view tag, int64_t def) {
  const int64_t w = entryOrDefault(c.penalties(), tag, def);
  c.addWeight(w);
  c.addTag(tag);
  return w;
}

bool addPositiveWeight(ScoreContext& c, std::string_view tag) {
  const auto w = positiveEntry(c.penalties(), tag);
  if (!w) return false;
  c.addWeight(*w);
  c.addTag(tag);
  return true;
}

WeightUse addPositiveWeightOr(ScoreContext& c, std::string_view tag, int64_t def) {
  const WeightUse use = positiveEntryOr(c.penalties(), tag, def);
  c.addWeight(use.weight);
  c.addTag(tag);
  return use;
}

void logWeighed(std::string_view line, bool usedDefault) {
  if (usedDefault) {
    base::log::printf("%s (default penalty)", line);
  } else {
    base::log::print(line);
  }
}

}  // namespace scoring
