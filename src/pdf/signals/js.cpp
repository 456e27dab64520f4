// The embedded-JavaScript signal and its detectors.
#include "pdf/signals/js.h"

#include <algorithm>
#include <initializer_list>

#include "pdf/scoring.h"

namespace pdf {

namespace {

// Case-sensitive substring test shared by the detectors below.
bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// Counts how many distinct patterns occur, not how many times they occur; overlapping patterns can
// each count for one occurrence.
size_t countPresent(std::string_view s, std::initializer_list<std::string_view> subs) {
  return static_cast<size_t>(
      std::count_if(subs.begin(), subs.end(), [&](std::string_view p) { return has(s, p); }));
}

bool anyPresent(std::string_view s, std::initializer_list<std::string_view> subs) {
  return countPresent(s, subs) > 0;
}

}  // namespace

// One "+!+[]" alone counts twice, because it also contains "!+[]". Example: "app['ex'+'port']"
// with "+!+[]" elsewhere gives true.
bool hasObfuscatedAPIConstruction(std::string_view js) {
  size_t constructs =
      countPresent(js, {"({}+[])", "(![]+[])", "(!![]+[])", "(+[])", "!+[]", "+!+[]", "[][[]]"});
  // Only the first occurrence of each accessor is examined, and the first accessor whose bracket
  // holds a '+' decides the result: later accessors are not tried.
  for (std::string_view access : {"app[", "util[", "SOAP[", "this[", "global[", "event["}) {
    size_t at = js.find(access);
    if (at == std::string_view::npos) continue;
    size_t close = js.find(']', at);
    if (close == std::string_view::npos) continue;
    // The span runs from the accessor up to, not including, the next ']', so a '+' means the
    // bracketed property name is assembled by concatenation.
    if (js.substr(at, close - at).find('+') == std::string_view::npos) continue;
    return constructs >= 2;
  }
  return false;
}

bool hasPrototypePollution(std::string_view js) {
  return anyPresent(
      js, {"__proto__", "constructor.prototype", "constructor[\"prototype\"]",
           "constructor['prototype']", "Object.prototype.", "[\"__proto__\"]", "['__proto__']"});
}

// Markers overlap: a single "setTimeOut" also contains "tTim", and "streamDecode" also contains
// "stre", so one such call reaches the threshold of two.
bool hasCVE202634621KitMarkers(std::string_view js) {
  return countPresent(js, {"SOAP", "stre", "tTim", "ngFromStr", "mFromStr", "dog1", "dog2",
                           "streamDecode", "stringFromStream", "setTimeOut"}) >= 2;
}

// Each of the five name groups counts at most once however many of its names occur; two different
// groups must be present.
bool hasAcrobatTrustedFunctionChain(std::string_view js) {
  int groups = 0;
  if (anyPresent(js, {"ANFancyAlertImpl"})) ++groups;
  if (anyPresent(js, {"SilentDocCenterLogin", "swConn", "swConnect"})) ++groups;
  if (anyPresent(
          js, {"ANShareFile", "ANStartApproval", "ANSendForApproval", "ANSendForSharedReview",
               "ANSendForFormDistribution", "CBSharedReviewCompleteAutomation", "CBBBRInvite"})) {
    ++groups;
  }
  if (anyPresent(js,
                 {"app.trustedFunction", "trustedFunction.bind", "app.beginPriv", "app.endPriv"}))
    ++groups;
  if (anyPresent(js, {"Collab.", "Collab["})) ++groups;
  return groups >= 2;
}

// Duplicates are found by a linear search of the output, which keeps first-seen order.
std::vector<std::string> distinctJSLocations(const std::vector<EmbeddedJSEntry>& entries) {
  std::vector<std::string> out;
  for (const EmbeddedJSEntry& e : entries) {
    std::string loc = e.Location.empty() ? "object" : e.Location;
    if (std::find(out.begin(), out.end(), loc) == out.end()) out.push_back(std::move(loc));
  }
  return out;
}

void signalEmbeddedJS(pdfScoringContext& ctx) {
  const std::vector<EmbeddedJSEntry>& entries = ctx.parsed.EmbeddedJS;
  if (entries.empty()) return;
  ctx.addTag("pdf_js_present");
  // Location tags are added even when JS scoring is disabled, so they describe the document
  // regardless of scoring.
  for (const std::string& loc : distinctJSLocations(entries)) ctx.addTag("pdf_js_location_" + loc);
  if (!ctx.jsScoringEnabled) return;

  std::string js;
  for (const EmbeddedJSEntry& e : entries) {
    js += e.Code;
    // Separating scripts with a newline keeps a pattern from matching across the end of one script
    // and the start of the next.
    js += '\n';
  }
  bool obfuscated = hasObfuscatedAPIConstruction(js);
  bool pollution = hasPrototypePollution(js);
  bool kit = obfuscated && hasCVE202634621KitMarkers(js);
  bool chain = hasAcrobatTrustedFunctionChain(js);
  if (kit) {
    ctx.applyPenalty("pdf_js_cve_2026_34621_kit_critical");
    ctx.addTag("pdf_js_kit_cve_2026_34621");
  }
  if (chain) {
    ctx.applyPenalty("pdf_js_acrobat_trusted_function_chain_critical");
    ctx.addTag("pdf_js_chain_cve_2026_3462x");
  }
  if (pollution) ctx.applyPenalty("pdf_js_prototype_pollution_critical");
  if (obfuscated && !kit && !chain) ctx.applyPenalty("pdf_js_obfuscated_api_construction_high");
}

}  // namespace pdf
