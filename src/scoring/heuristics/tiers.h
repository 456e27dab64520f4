// The tier engine of the threat families: a family reported as a flag with a
// confidence text, read in one of five ways, weighed per tier.
//
// One rule holds for every tiered family:
//   - the confidence selects a tier (critical, high, medium, low) or none;
//   - a weighed outcome uses its tag (stem + "_" + tier) as its penalty key
//     with no default: only an entry above 0 adds its weight, the tag and
//     the outcome's log line; otherwise nothing happens for that outcome,
//     and no other tier is tried;
//   - a suppressed outcome adds its own tag and line whatever the weights
//     are, and no weight;
//   - a weighed outcome without a line of its own logs
//     "[SCORE] <tag> detected on %s" with the host.
//
// A stage is a table of rows run in order: tiered families, single findings
// and (for rules that are no row) small functions. Log-line arguments are
// data too, page-report fields by member pointer, so a swapped argument
// shows in the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/page_signal_table.h"
#include "records/page_signals.h"
#include "scoring/frame.h"

namespace scoring::tiers {

using records::PageSignals;

// How a family reads its confidence text.
enum class Way : uint8_t {
  LowCatchAll,      // lower-cased; "high", "medium"; anything else is low
  MediumCatchAll,   // lower-cased; "critical", "high"; anything else is medium
  ThreeTiers,       // lower-cased; "high", "medium", "low"; anything else none
  TwoTiers,         // lower-cased; "high", "medium"; anything else none
  ExactThreeTiers,  // as sent; "high", "medium", "low"; anything else none
};

enum class Tier : uint8_t { None, Critical, High, Medium, Low };

// The tier a confidence text selects. withCritical adds "critical" to a low
// catch-all (the other ways either have it or not).
Tier readConfidence(std::string_view confidence, Way way, bool withCritical = false);
// "_critical", "_high", "_medium", "_low"; empty for None.
std::string_view tierSuffix(Tier t);
// "critical", "high", "medium", "low"; empty for None.
std::string_view tierName(Tier t);

// One argument of a log line.
struct Arg {
  enum class Kind : uint8_t { Host, Field, Entries, URL };
  Kind kind = Kind::Host;
  records::PageSignalMember member{};
};
// The request's host.
inline constexpr Arg kHost{};
// A report field as it is (a list prints as "[a b]", an absent one as "[]").
template <class T>
Arg field(T PageSignals::*m) {
  return Arg{Arg::Kind::Field, m};
}
// A report field that holds a URL, with its secrets redacted as the score
// line redacts the page URL.
inline Arg url(records::TextView PageSignals::*m) { return Arg{Arg::Kind::URL, m}; }
// The number of entries of a report list.
inline Arg entries(records::IntList PageSignals::*m) { return Arg{Arg::Kind::Entries, m}; }
inline Arg entries(records::TextList PageSignals::*m) { return Arg{Arg::Kind::Entries, m}; }

// A log line: its format and its arguments in order. An empty format is the
// plain line of the outcome's tag.
struct Line {
  std::string_view format;
  std::vector<Arg> args;
};

// Writes `line` for `tag` on the request's report.
void writeLine(const ScoreContext& c, const Line& line, std::string_view tag);

// Whether a suppression holds; `name` is the heuristic name of the row.
using Guard = bool (*)(ScoreContext& c, std::string_view name);
// The grace tests (every call from these stages passes hasDeepFirstParty
// false).
bool byGrace(ScoreContext& c, std::string_view name);
bool byCmsGrace(ScoreContext& c, std::string_view name);
bool byCommerceGrace(ScoreContext& c, std::string_view name);

// A line of its own for one tier.
struct TierLine {
  Tier tier;
  Line line;
};

// A suppression of one tier, tested before the tier is weighed, in table
// order; the first that holds ends the family.
struct Suppression {
  Tier tier;
  Guard guard;
  std::string_view name;  // passed to the guard
  std::string_view tag;
  Line line;
};

// A rule of a family that is not a suppression of one tier. Called after the
// confidence was read, with the selected tier, which it may change; returns
// true when it settled the family (nothing more happens).
using Hook = bool (*)(ScoreContext& c, Tier& tier);

struct Family {
  std::string_view stem;
  std::vector<bool PageSignals::*> triggers;  // all must be set
  records::TextView PageSignals::*confidence;
  Way way;
  std::vector<TierLine> lines;  // tiers without one log the plain line
  std::vector<Suppression> suppressions = {};
  Hook hook = nullptr;
  bool withCritical = false;
};

// An untiered finding: form (c) under its tag when `when` holds.
struct Finding {
  std::string_view tag;
  bool (*when)(const PageSignals& s);
  Line line = {};
};

// A rule that is no row, run in its place.
using Special = void (*)(ScoreContext& c);

using Row = std::variant<Family, Finding, Special>;

// Runs the rows in order on the request's report (a no-op without one).
void runRows(ScoreContext& c, std::span<const Row> rows);

// One family or finding, for rules that call them from a special.
void runFamily(ScoreContext& c, const Family& f);
void runFinding(ScoreContext& c, const Finding& f);
// Form (c) under `tag`: weighed and logged only when its entry is above 0.
// Returns whether it was.
bool weighLogged(ScoreContext& c, std::string_view tag, const Line& line);
// A suppressed outcome: its tag and line, no weight.
void suppress(ScoreContext& c, std::string_view tag, const Line& line);

}  // namespace scoring::tiers
