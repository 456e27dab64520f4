// Look-alike text measures: folding of characters that imitate Latin
// letters, the edit distance over Unicode characters, and the look-alike
// score of a candidate against a canonical text (an e-mail domain against a
// vendor's domain).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textsim {

// How sure a look-alike match is: "high", "medium" or empty.
using Confidence = std::string;
inline constexpr std::string_view ConfidenceHigh = "high";
inline constexpr std::string_view ConfidenceMedium = "medium";

struct LookalikeResult {
  bool Matched = false;
  textsim::Confidence Confidence;
  int64_t Distance = 0;
  std::string Normalized;
};

// Each character replaced by the Latin letter it imitates (Cyrillic and
// Greek look-alikes, dotless and dotted i, the digits 0, 1 and 5), else by
// its lower-case form when it is an upper-case letter, else kept. Invalid
// UTF-8 bytes become U+FFFD.
std::string NormalizeHomoglyphs(std::string_view s);

// The edit distance over Unicode characters (insertions, deletions and
// substitutions, each costing 1).
int64_t Levenshtein(std::string_view a, std::string_view b);

// Whether `candidate` imitates `canonical`: after folding it equals it
// ("high") or is one edit away ("medium"). Equal texts and canonical texts
// shorter than 4 bytes never match.
LookalikeResult LookalikeScore(std::string_view candidate, std::string_view canonical);

}  // namespace textsim
