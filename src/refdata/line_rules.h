// The line rules the three reference-data files share.
#pragma once

#include <optional>
#include <string_view>

#include "base/strings.h"

namespace refdata {

// A trimmed line: empty (skip it), a comment (its text after "#"), or an
// entry (the text before any "#", trimmed).
struct ClassifiedLine {
  enum class Kind { Empty, Comment, Entry };
  Kind kind = Kind::Empty;
  std::string_view text;
};

inline ClassifiedLine classifyLine(std::string_view raw) {
  const std::string_view line = base::trimSpace(raw);
  if (line.empty()) return {};
  if (line.front() == '#') return {ClassifiedLine::Kind::Comment, line.substr(1)};
  return {ClassifiedLine::Kind::Entry, base::trimSpace(line.substr(0, line.find('#')))};
}

}  // namespace refdata
