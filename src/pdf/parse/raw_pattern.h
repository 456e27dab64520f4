// Regular expressions over raw document bytes: RE2 in Latin-1 mode, so
// every byte is one character whatever the document holds.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace pdf {

// What a pattern reads: raw bytes (Latin-1, every byte one character) or
// UTF-8 text (extracted text, addresses).
enum class PatternInput { RawBytes, UTF8 };

// A pattern compiled once, when the object is made (at namespace scope:
// before the process entry runs). A pattern that does not compile stops the
// process.
class RawPattern {
 public:
  explicit RawPattern(const char* pattern, PatternInput input = PatternInput::RawBytes);
  RawPattern(const RawPattern&) = delete;
  RawPattern& operator=(const RawPattern&) = delete;

  const RE2& re() const { return re_; }

  // Whether the pattern matches somewhere in `text`.
  bool found(std::string_view text) const;
  // The first match in `text`: whole match and groups (groups.size() - 1 of
  // them). False when there is none.
  bool first(std::string_view text, std::span<std::string_view> groups) const;
  // Every match in `text` from the start, without overlap, in order: `fn`
  // gets the whole match and its groups and returns false to stop.
  void forEach(std::string_view text, size_t ngroups,
               const std::function<bool(std::span<const std::string_view>)>& fn) const;
  // forEach for the whole match only. Finding only where a match lies keeps
  // RE2 on its fast automaton, which matters for matches that span
  // megabytes (a stream's data); callers take the parts out of the match.
  void forEachMatch(std::string_view text, const std::function<bool(std::string_view)>& fn) const;

 private:
  RE2 re_;
};

}  // namespace pdf
