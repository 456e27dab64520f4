/*
 * Detects look-alike text. Each string is decoded into code points, characters that imitate Latin
 * letters are folded through a sorted table, and the edit distance is computed over the decoded
 * characters. LookalikeScore trims and lower-cases both texts, folds the candidate, and reports
 * high confidence when it then equals the canonical text, or medium when it is one edit away.
 */
#include "textsim/textsim.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/sorted_table.h"
#include "base/strings.h"

namespace textsim {

namespace {

// A character that imitates a Latin letter, and that letter.
struct Homoglyph {
  char32_t from;
  char32_t to;
};

// The table is sorted by from at compile time so that findRow can search it by code point.
constexpr auto homoglyphFolds = base::sortedTable(
    std::to_array<Homoglyph>(
        {{0x0430, 'a'}, {0x0410, 'a'}, {0x0435, 'e'}, {0x0415, 'e'}, {0x043E, 'o'}, {0x041E, 'o'},
         {0x0440, 'p'}, {0x0420, 'p'}, {0x0441, 'c'}, {0x0421, 'c'}, {0x0443, 'y'}, {0x0423, 'y'},
         {0x0445, 'x'}, {0x0425, 'x'}, {0x0456, 'i'}, {0x0406, 'i'}, {0x0458, 'j'}, {0x0408, 'j'},
         {0x0455, 's'}, {0x0405, 's'}, {0x0131, 'i'}, {0x0130, 'i'}, {0x03BF, 'o'}, {0x039F, 'o'},
         {0x03B1, 'a'}, {0x0391, 'a'}, {0x03C4, 't'}, {0x03A4, 't'}, {0x03BD, 'v'}, {0x039D, 'n'},
         {0x03C1, 'p'}, {0x03A1, 'p'}, {0x03BA, 'k'}, {0x039A, 'k'}, {'0', 'o'},    {'1', 'l'},
         {'5', 's'}}),
    &Homoglyph::from);

bool isUpperLetter(char32_t r) {
  // ASCII is tested directly; other characters need utf8proc's upper-case-letter category.
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_LU;
}

std::vector<char32_t> runes(std::string_view s) {
  std::vector<char32_t> out;
  // The byte count is an upper bound on the number of characters, so one reserve is enough.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    out.push_back(base::decodeRune(s, i, w));
    i += w;
  }
  return out;
}

}  // namespace

std::string NormalizeHomoglyphs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    char32_t r = base::decodeRune(s, i, w);
    i += w;
    // Folding comes first and yields lower-case Latin letters, so only characters that are not
    // folded are lowered.
    if (const Homoglyph* fold = base::findRow(homoglyphFolds, &Homoglyph::from, r)) {
      r = fold->to;
    } else if (isUpperLetter(r)) {
      r = base::simpleLower(r);
    }
    base::appendRune(out, r);
  }
  return out;
}

int64_t Levenshtein(std::string_view a, std::string_view b) {
  const std::vector<char32_t> ra = runes(a);
  const std::vector<char32_t> rb = runes(b);
  // When one side is empty, the distance is the other side's character count.
  if (ra.empty()) return static_cast<int64_t>(rb.size());
  if (rb.empty()) return static_cast<int64_t>(ra.size());
  std::vector<int64_t> prev(rb.size() + 1);
  std::vector<int64_t> cur(rb.size() + 1);
  for (size_t j = 0; j <= rb.size(); ++j) prev[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= ra.size(); ++i) {
    cur[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= rb.size(); ++j) {
      const int64_t cost = ra[i - 1] == rb[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // After the swap, prev holds the finished row, so the answer is read from prev.
    std::swap(prev, cur);
  }
  return prev[rb.size()];
}

LookalikeResult LookalikeScore(std::string_view candidate, std::string_view canonical) {
  const std::string cand = base::toLower(base::trimSpace(candidate));
  const std::string canon = base::toLower(base::trimSpace(canonical));
  LookalikeResult r;
  if (cand.empty() || canon.empty()) return r;
  // Identical texts, or a canonical under 4 bytes, return unmatched before folding, with Distance
  // left at 0.
  if (cand == canon || canon.size() < 4) {
    r.Normalized = cand;
    return r;
  }
  // For example, Paypa1.com is lowered to paypa1.com and folds to paypal.com, which equals the
  // canonical paypal.com and gives high confidence.
  r.Normalized = NormalizeHomoglyphs(cand);
  if (r.Normalized == canon) {
    r.Matched = true;
    r.Confidence = ConfidenceHigh;
    return r;
  }
  // The distance is set only when folding gave no exact match. For example, paypai.com against
  // paypal.com is 1 and gives medium confidence, while 2 or more stays unmatched.
  r.Distance = Levenshtein(r.Normalized, canon);
  if (r.Distance == 1) {
    r.Matched = true;
    r.Confidence = ConfidenceMedium;
  }
  return r;
}

}  // namespace textsim
