// Writing JSON as Go's encoder does.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace base::json {

// Writing.
std::string write(const Value& v);
std::string writeIndent(const Value& v, std::string_view indent = "  ");
// Appends `s` quoted and escaped as Go's encoder does (HTML-safe).
void appendQuoted(std::string& out, std::string_view s);
// Appends `f` in Go's shortest form as its encoder writes a float64 (or,
// with bitSize 32, a float32); NaN and infinities are an error.
Result<void> appendFloat(std::string& out, double f, int bitSize = 64);

namespace detail {
// Go's json.Indent over compact text.
std::string indentCompact(std::string_view compact, std::string_view indent);
}  // namespace detail

}  // namespace base::json
