// Reading JSON with the rules of Go's decoder: invalid UTF-8 in strings and
// lone surrogate escapes read as U+FFFD; nesting deeper than kMaxDepth is an
// error; syntax errors have Go's texts.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace base::json {

// One value and then only white space (Go's json.Unmarshal).
Result<Document> parse(std::string_view text);
// The first value of a stream (Go's json.Decoder.Decode); `consumed`, when
// given, gets the number of bytes the value took.
Result<Document> parseFirst(std::string_view text, size_t* consumed = nullptr);

}  // namespace base::json
