// How much of a text taken from a document a record keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pdf {

// The most bytes of a name or string that one record keeps; the rest is cut.
inline constexpr size_t kMaxKeptText = 4096;

// `s` cut to at most `n` bytes, not inside a UTF-8 sequence (text that is
// not UTF-8 is cut at `n`).
std::string_view cutUTF8(std::string_view s, size_t n);

// `s` cut to kMaxKeptText bytes, as cutUTF8 cuts.
std::string keptText(std::string_view s);

}  // namespace pdf
