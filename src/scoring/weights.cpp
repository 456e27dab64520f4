/*
 * Applies weights from the page penalty map to a ScoreContext. penaltyEntry tells a missing entry
 * apart from 0, and penaltyOf reads a missing one as 0. The weigh forms add a weight and a tag to
 * the context, and weighCDefault reports whether the default was used so logWeighed can mark the
 * line.
 */
#include "scoring/weights.h"

#include "base/log.h"

namespace scoring {

std::optional<int64_t> penaltyEntry(const std::map<std::string, int64_t>& penalties,
                                    std::string_view tag) {
  // The lookup copies the tag into a std::string because the map's ordering does not allow lookup
  // by string_view.
  auto it = penalties.find(std::string(tag));
  if (it == penalties.end()) return std::nullopt;
  return it->second;
}

int64_t penaltyOf(const std::map<std::string, int64_t>& penalties, std::string_view tag) {
  return penaltyEntry(penalties, tag).value_or(0);
}

int64_t weighA(ScoreContext& c, std::string_view tag, int64_t def) {
  int64_t w = penaltyOf(c.penalties(), tag);
  // Only an exact 0 is replaced; a negative entry such as -10 is added as it stands.
  if (w == 0) w = def;
  c.addWeight(w);
  c.addTag(tag);
  return w;
}

int64_t weighB(ScoreContext& c, std::string_view tag, int64_t def) { return weighA(c, tag, def); }

bool weighC(ScoreContext& c, std::string_view tag) {
  const auto w = penaltyEntry(c.penalties(), tag);
  if (!w || *w <= 0) return false;
  c.addWeight(*w);
  c.addTag(tag);
  return true;
}

WeightUse weighCDefault(ScoreContext& c, std::string_view tag, int64_t def) {
  const auto w = penaltyEntry(c.penalties(), tag);
  WeightUse use;
  if (w && *w > 0) {
    use.weight = *w;
  } else {
    use.weight = def;
    use.usedDefault = true;
  }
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
