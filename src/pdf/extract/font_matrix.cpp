/*
 * Finds FontMatrix arrays in the raw bytes whose content holds a literal string or a token that is
 * not one plain number. Each such array of at most kFontMatrixArrayCap bytes becomes an issue with
 * those flags, the last BaseFont and Subtype names found in the kFontMatrixLookBack bytes before
 * it, and up to kFontMatrixKeptText bytes of its content.
 */
#include "pdf/extract/font_matrix.h"

#include <utility>

#include "base/strings.h"

namespace pdf {

namespace {

const RawPattern reFontMatrixArray(R"((?s)/FontMatrix\s*\[([^\]]+)\])");
const RawPattern reFontObjectBody(R"((?s)/BaseFont\s*/(\S+))");
const RawPattern reFontSubtype(R"((?s)/Subtype\s*/(\S+))");
// Accepts "-1", ".5" and "0.001"; rejects "1.", "+1" and "1e3".
const RawPattern reNumericToken(R"(^-?[0-9]*\.?[0-9]+$)");
// A parenthesised digit run closed after one or more backslashes, as in "(12\)".
const RawPattern reInjectionPattern(R"(\(\d+\\+\))");
const RawPattern reFontMatrixLiteralString(R"(\([^)]*(?:\\.[^)]*)*\))");

}  // namespace

// Each literal string becomes one space before the split, so "0.001 0 (x) 0" leaves only numbers
// and gives false, while "0.001 abc" gives true.
bool hasNonNumericToken(std::string_view content) {
  std::string replaced;
  size_t last = 0;
  reFontMatrixLiteralString.forEach(content, 0, [&](std::span<const std::string_view> m) {
    size_t at = static_cast<size_t>(m[0].data() - content.data());
    replaced.append(content.substr(last, at - last));
    replaced += ' ';
    last = at + m[0].size();
    return true;
  });
  replaced.append(content.substr(last));
  for (std::string_view piece : base::fields(replaced)) {
    if (!reNumericToken.found(piece)) return true;
  }
  return false;
}

std::string extractLastToken(std::string_view b, const RawPattern& pattern) {
  std::string_view last;
  bool any = false;
  // Every match overwrites `last`, so the match nearest the window's end wins.
  pattern.forEach(b, 1, [&](std::span<const std::string_view> m) {
    last = m[1];
    any = true;
    return true;
  });
  return any ? std::string(last) : std::string();
}

Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view doc,
                                                                const Deadline& deadline) {
  Extracted<std::vector<FontMatrixIssue>> out;
  // A document without the key skips the pattern scan.
  if (doc.find("/FontMatrix") == std::string_view::npos) return out;
  reFontMatrixArray.forEachMatch(doc, [&](std::string_view m) {
    if (out.value.size() >= kMaxFontMatrixIssues || deadline.expired()) return false;
    // "/FontMatrix", white space, "[", the content, "]".
    size_t open = m.find('[');
    // The array pattern excludes "]" from the content, so the match's last byte is the closing
    // bracket and the content lies between it and the first "[".
    std::string_view content = m.substr(open + 1, m.size() - 1 - (open + 1));
    if (content.size() > kFontMatrixArrayCap) return true;
    bool literal = content.find('(') != std::string_view::npos;
    bool nonNumeric = hasNonNumericToken(content);
    // An array of plain numbers is not an issue.
    if (!literal && !nonNumeric) return true;
    FontMatrixIssue issue;
    issue.HasLiteralString = literal;
    issue.HasInjectionPattern = reInjectionPattern.found(content);
    size_t start = static_cast<size_t>(m.data() - doc.data());
    // The look-back window is clamped at the document start: an array at offset 100 looks at bytes
    // 0 to 99.
    size_t from = start > kFontMatrixLookBack ? start - kFontMatrixLookBack : 0;
    std::string_view lookBack = doc.substr(from, start - from);
    issue.BaseFont = extractLastToken(lookBack, reFontObjectBody);
    issue.Subtype = extractLastToken(lookBack, reFontSubtype);
    issue.RawContent.assign(content.substr(0, kFontMatrixKeptText));
    out.value.push_back(std::move(issue));
    return true;
  });
  return out;
}

void extractFontMatrix(ExtractContext& x) {
  storeExtracted(runFontMatrixExtraction(x.doc, x.deadline), x.rec.FontMatrixIssues,
                 x.rec.FontMatrixErr);
}

}  // namespace pdf
