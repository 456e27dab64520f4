/*
 * Compiles each pattern once with RE2, using Latin-1 for raw bytes so every byte is one character
 * and UTF-8 for text, and aborts the process if the pattern fails to compile. The search helpers
 * run unanchored matches over the whole text. The two walking helpers restart each search at the
 * end of the previous match but always pass the full text, so context around a match stays
 * visible. An empty match moves the next search on by one byte.
 */
#include "pdf/parse/raw_pattern.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pdf {

namespace {

RE2::Options options(PatternInput input) {
  RE2::Options o;
  o.set_encoding(input == PatternInput::RawBytes ? RE2::Options::EncodingLatin1
                                                 : RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  // Room for the lazy automaton on large documents, so it does not fall back
  // to the slower engine midway.
  o.set_max_mem(64 << 20);
  return o;
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }
std::string_view view(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

}  // namespace

RawPattern::RawPattern(const char* pattern, PatternInput input) : re_(pattern, options(input)) {
  if (!re_.ok()) {
    std::fprintf(stderr, "pattern %s does not compile: %s\n", pattern, re_.error().c_str());
    std::abort();
  }
}

bool RawPattern::found(std::string_view text) const {
  return re_.Match(piece(text), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

bool RawPattern::first(std::string_view text, std::span<std::string_view> groups) const {
  // `groups.size()` submatch slots: slot 0 is the whole match and the rest are the pattern's
  // groups in order.
  std::vector<re2::StringPiece> sub(groups.size());
  if (!re_.Match(piece(text), 0, text.size(), RE2::UNANCHORED, sub.data(),
                 static_cast<int>(sub.size()))) {
    return false;
  }
  for (size_t i = 0; i < groups.size(); ++i) groups[i] = view(sub[i]);
  return true;
}

void RawPattern::forEach(std::string_view text, size_t ngroups,
                         const std::function<bool(std::span<const std::string_view>)>& fn) const {
  std::vector<re2::StringPiece> sub(ngroups + 1);
  std::vector<std::string_view> out(ngroups + 1);
  re2::StringPiece all = piece(text);
  size_t pos = 0;
  // `<=` lets an empty match at the very end of the text still be found.
  while (pos <= text.size()) {
    if (!re_.Match(all, pos, text.size(), RE2::UNANCHORED, sub.data(),
                   static_cast<int>(sub.size())))
      return;
    for (size_t i = 0; i < sub.size(); ++i) out[i] = view(sub[i]);
    if (!fn(out)) return;
    // The match's end offset, taken from where its pointer lies in `text`.
    size_t end = static_cast<size_t>(sub[0].data() - text.data()) + sub[0].size();
    // Without the one-byte step an empty match would be found at the same spot forever. For
    // example, "a*" over "b" matches empty at 0, then at 1, and then pos 2 ends the loop.
    pos = sub[0].empty() ? end + 1 : end;
  }
}

void RawPattern::forEachMatch(std::string_view text,
                              const std::function<bool(std::string_view)>& fn) const {
  re2::StringPiece all = piece(text);
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= text.size()) {
    // Only the whole match is requested (one slot), so no group positions are computed.
    if (!re_.Match(all, pos, text.size(), RE2::UNANCHORED, &m, 1)) return;
    if (!fn(view(m))) return;
    size_t end = static_cast<size_t>(m.data() - text.data()) + m.size();
    pos = m.empty() ? end + 1 : end;
  }
}

}  // namespace pdf
