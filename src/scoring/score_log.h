// The score log line: one JSON object per scored page (not allowlisted).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/page_signals.h"

namespace scoring {

struct ScoreContext;

// One detector row: written when any of its alternatives holds, an
// alternative holding when every one of its fields is set (a flag true, a
// count above 0). Each key takes the value of the named report field, or
// true when the field is empty.
struct DetectorKey {
  std::string_view key;
  std::string_view field;  // empty: the value true
};
struct DetectorRow {
  std::vector<std::vector<std::string_view>> when;
  std::vector<DetectorKey> keys;
};

// The detector rows, in the order they are tested.
std::span<const DetectorRow> detectorRows();

// The line for a finished request: the JSON object of the fixed keys (and,
// with a page report, the detector keys), keys in ascending byte order; or,
// when that cannot be encoded (a probability that is not finite), the plain
// "[%s] host=%s etld1=%s heur=%d p=%.3f final=%d tags=%v url=%s" form. The
// URL is written with its secrets redacted.
std::string scoreLogLine(const ScoreContext& c, const std::vector<std::string>& tags);
// Appends the same line to out.
void appendScoreLogLine(std::string& out, const ScoreContext& c,
                        const std::vector<std::string>& tags);

// Writes scoreLogLine through the process log.
void writeScoreLog(const ScoreContext& c, const std::vector<std::string>& tags);

}  // namespace scoring
