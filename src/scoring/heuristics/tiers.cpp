/*
 * Turns tables of rows into scoring outcomes. runRows hands each row to runFamily, runFinding or a
 * special function, and does so only when the request has a report. runFamily needs every trigger
 * set, then maps the confidence text to a tier with readConfidence. A hook may then settle the
 * family or change its tier, and the suppressions of that tier are tried in order. Otherwise the
 * tag stem plus tier suffix is weighed through weighLogged. writeLine formats log lines from
 * member pointers into the report, with URL fields redacted.
 */
#include "scoring/heuristics/tiers.h"

#include <array>
#include <forward_list>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "scoring/heuristics/grace.h"
#include "scoring/penalties.h"

namespace scoring::tiers {

namespace {

// Confidence texts are short; compare them lower-cased without allocating
// for the common ASCII case.
bool equalsLower(std::string_view text, std::string_view lowerWord) {
  // The fast path runs only for equal sizes. Each ASCII byte is folded to lower case and compared,
  // so "HIGH" against "high" matches, and the first mismatching ASCII byte returns false at once.
  if (text.size() == lowerWord.size()) {
    bool ascii = true;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(text[i]);
      if (ch >= 0x80) {
        ascii = false;
        break;
      }
      const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : text[i];
      if (lower != lowerWord[i]) return false;
    }
    // Reached as false only when the loop stopped at a byte of 0x80 or above; the full rule then
    // decides.
    if (ascii) return true;
  }
  // Non-ASCII text may lower-case to a different length (the Kelvin sign
  // becomes "k"); take the full rule.
  for (unsigned char ch : text) {
    if (ch >= 0x80) return base::toLower(text) == lowerWord;
  }
  return false;
}

// `keep` holds the texts the arguments point into (redacted URLs); it costs
// nothing for the many lines without one.
base::FormatArg formatArg(const ScoreContext& c, const Arg& a,
                          std::forward_list<std::string>& keep) {
  // The report is dereferenced without a check; runRows runs rows only when hasReport holds.
  const PageSignals& s = *c.report();
  switch (a.kind) {
    case Arg::Kind::Host:
      return base::FormatArg(c.host);
    case Arg::Kind::URL:
      // The redacted copy is pushed onto `keep`, so the view inside the FormatArg stays valid
      // until writeLine returns. A member of any other type gives an empty argument.
      if (const auto* m = std::get_if<records::TextView PageSignals::*>(&a.member)) {
        return base::FormatArg(keep.emplace_front(net::redactURL(s.**m)));
      }
      return base::FormatArg();
    case Arg::Kind::Entries:
      if (const auto* m = std::get_if<records::IntList PageSignals::*>(&a.member)) {
        // Only the count is printed; an absent list counts as 0 through listOrEmpty.
        return base::FormatArg(static_cast<int64_t>(records::listOrEmpty(s.**m).size()));
      }
      if (const auto* m = std::get_if<records::TextList PageSignals::*>(&a.member)) {
        return base::FormatArg(static_cast<int64_t>(records::listOrEmpty(s.**m).size()));
      }
      return base::FormatArg();
    case Arg::Kind::Field:
      break;
  }
  // Field arguments are dispatched on the member's type: bool, int64_t and double pass as they
  // are, TextView as a string_view, lists as the list, anything else as an empty argument.
  return std::visit(
      [&](auto m) -> base::FormatArg {
        using T = std::remove_cvref_t<decltype(s.*m)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
                      std::is_same_v<T, double>) {
          return base::FormatArg(s.*m);
        } else if constexpr (std::is_same_v<T, records::TextView>) {
          return base::FormatArg(std::string_view(s.*m));
        } else if constexpr (std::is_same_v<T, records::TextList> ||
                             std::is_same_v<T, records::IntList>) {
          return base::FormatArg(records::listOrEmpty(s.*m));
        } else {
          return base::FormatArg();
        }
      },
      a.member);
}

}  // namespace

// Comparison is case-sensitive here, so "High" selects None.
Tier readConfidence(std::string_view confidence, Way way, bool withCritical) {
  if (way == Way::ExactThreeTiers) {
    if (confidence == "high") return Tier::High;
    if (confidence == "medium") return Tier::Medium;
    if (confidence == "low") return Tier::Low;
    return Tier::None;
  }
  // MediumCatchAll always accepts "critical". With LowCatchAll and withCritical false, "Critical"
  // falls to the catch-all and reads as Low.
  const bool critical = way == Way::MediumCatchAll || withCritical;
  if (critical && equalsLower(confidence, "critical")) return Tier::Critical;
  if (equalsLower(confidence, "high")) return Tier::High;
  if (equalsLower(confidence, "medium")) return Tier::Medium;
  // Text matching none of the words above: for TwoTiers even "low" gives None.
  switch (way) {
    case Way::LowCatchAll:
      return Tier::Low;
    case Way::MediumCatchAll:
      return Tier::Medium;
    case Way::ThreeTiers:
      return equalsLower(confidence, "low") ? Tier::Low : Tier::None;
    case Way::TwoTiers:
    case Way::ExactThreeTiers:
      break;
  }
  return Tier::None;
}

std::string_view tierSuffix(Tier t) {
  switch (t) {
    case Tier::Critical:
      return "_critical";
    case Tier::High:
      return "_high";
    case Tier::Medium:
      return "_medium";
    case Tier::Low:
      return "_low";
    case Tier::None:
      break;
  }
  return {};
}

std::string_view tierName(Tier t) {
  const std::string_view s = tierSuffix(t);
  // Drops the leading underscore, so "_high" becomes "high"; None stays empty.
  return s.empty() ? s : s.substr(1);
}

void writeLine(const ScoreContext& c, const Line& line, std::string_view tag) {
  // An empty format logs the plain line with the tag and the host.
  if (line.format.empty()) {
    base::log::printf("[SCORE] %s detected on %s", tag, c.host);
    return;
  }
  constexpr size_t kMaxArgs = 16;
  // Arguments past the sixteenth are not formatted or passed.
  const size_t n = std::min(line.args.size(), kMaxArgs);
  // Must outlive printArgs, because URL arguments point into its strings.
  std::forward_list<std::string> keep;
  switch (n) {
    // Most lines have a few arguments; build only those.
    case 1: {
      // A default entry follows the argument, as the spare slot of the larger array below does;
      // only n entries are passed.
      const base::FormatArg list[] = {formatArg(c, line.args[0], keep), {}};
      base::log::printArgs(line.format, list, n);
      return;
    }
    case 2: {
      const base::FormatArg list[] = {
          formatArg(c, line.args[0], keep), formatArg(c, line.args[1], keep), {}};
      base::log::printArgs(line.format, list, n);
      return;
    }
    default:
      break;
  }
  // Unused slots keep their default-constructed value.
  std::array<base::FormatArg, kMaxArgs + 1> list;
  for (size_t i = 0; i < n; ++i) list[i] = formatArg(c, line.args[i], keep);
  base::log::printArgs(line.format, list.data(), n);
}

// The three guards differ only in the Grace kind they pass.
bool byGrace(ScoreContext& c, std::string_view name) {
  return graceWithholds(c, Grace::Window, name);
}
bool byCmsGrace(ScoreContext& c, std::string_view name) {
  return graceWithholds(c, Grace::Cms, name);
}
bool byCommerceGrace(ScoreContext& c, std::string_view name) {
  return graceWithholds(c, Grace::Commerce, name);
}

bool weighLogged(ScoreContext& c, std::string_view tag, const Line& line) {
  // When addPositiveWeight refuses (no entry above 0), no tag and no log line are written.
  if (!addPositiveWeight(c, tag)) return false;
  writeLine(c, line, tag);
  return true;
}

void suppress(ScoreContext& c, std::string_view tag, const Line& line) {
  // The tag is added with no weight, whatever the configured entries are.
  c.addTag(tag);
  writeLine(c, line, tag);
}

void runFamily(ScoreContext& c, const Family& f) {
  const PageSignals& s = *c.report();
  // Any unset trigger ends the family before its confidence is read; a family with no triggers
  // always goes on.
  for (auto trigger : f.triggers) {
    if (!(s.*trigger)) return;
  }
  Tier tier = readConfidence(s.*f.confidence, f.way, f.withCritical);
  // The hook also runs when the tier is None, so it can lift None to a tier; returning true ends
  // the family.
  if (f.hook != nullptr && f.hook(c, tier)) return;
  if (tier == Tier::None) return;
  for (const Suppression& sup : f.suppressions) {
    // Only suppressions of the selected tier have their guard called; the first that holds wins.
    if (sup.tier != tier || !sup.guard(c, sup.name)) continue;
    suppress(c, sup.tag, sup.line);
    return;
  }
  // The tag is made in a buffer of the thread's own, reused from family to
  // family (the tag set copies what it keeps).
  thread_local std::string tag;
  // For example, a stem "x" with Tier::High gives the tag "x_high".
  tag.assign(f.stem).append(tierSuffix(tier));
  // kPlain has an empty format, so writeLine logs the plain tag line.
  static const Line kPlain;
  const Line* line = &kPlain;
  // The first TierLine of the selected tier is used; later duplicates are ignored.
  for (const TierLine& tl : f.lines) {
    if (tl.tier == tier) {
      line = &tl.line;
      break;
    }
  }
  weighLogged(c, tag, *line);
}

void runFinding(ScoreContext& c, const Finding& f) {
  if (f.when(*c.report())) weighLogged(c, f.tag, f.line);
}

void runRows(ScoreContext& c, std::span<const Row> rows) {
  // Without a report nothing runs, special functions included.
  if (!c.hasReport()) return;
  for (const Row& row : rows) {
    if (const auto* f = std::get_if<Family>(&row)) {
      runFamily(c, *f);
    } else if (const auto* g = std::get_if<Finding>(&row)) {
      runFinding(c, *g);
    } else {
      // A row that is neither a Family nor a Finding is a Special and is called directly.
      std::get<Special>(row)(c);
    }
  }
}

}  // namespace scoring::tiers
