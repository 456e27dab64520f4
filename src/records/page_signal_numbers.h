// Number rules of the page-report decoder, with the Go runtime's results.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json/value.h"

namespace records {

// int64(f) as Go compiles it on x86-64: truncation toward zero; a value
// outside the int64 range (and NaN) gives the least int64.
int64_t truncateToInt64(double f);

// A JSON number's float64 value. A literal beyond the float64 range gives
// the infinity of its sign (the decoder refuses such reports up front).
double jsonNumber(const base::json::Value& number);

// Whether a JSON number literal is beyond the float64 range (Go's decoder
// refuses it even where nothing reads it).
bool jsonNumberOverflows(const base::json::Value& number);

}  // namespace records
