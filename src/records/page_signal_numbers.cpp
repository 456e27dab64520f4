#include "records/page_signal_numbers.h"

#include <cmath>
#include <limits>
#include <string>

namespace records {
namespace {

constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

}  // namespace

int64_t truncateToInt64(double f) {
  // -2^63 <= f < 2^63 converts exactly after truncation; NaN fails both.
  if (f >= -9223372036854775808.0 && f < 9223372036854775808.0) {
    return static_cast<int64_t>(f);
  }
  return kMinInt64;
}

namespace {

// A literal of at most 15 digits with an optional minus sign: exact as a
// double without going through the general reader.
bool smallInteger(std::string_view t, double& out) {
  size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (t.size() == i || t.size() - i > 15) return false;
  int64_t n = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return false;
    n = n * 10 + (t[k] - '0');
  }
  out = i == 1 ? -static_cast<double>(n) : static_cast<double>(n);
  return true;
}

}  // namespace

double jsonNumber(const base::json::Value& number) {
  double f = 0;
  if (smallInteger(number.text(), f)) return f;
  base::Result<double> r = number.toFloat64();
  if (r.ok()) return *r;
  const bool neg = !number.text().empty() && number.text()[0] == '-';
  return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

bool jsonNumberOverflows(const base::json::Value& number) {
  const std::string_view t = number.text();
  // Without an exponent, fewer than 309 digits stay below the largest double.
  if (t.size() < base::json::Document::kLongNumber && t.find('e') == std::string_view::npos &&
      t.find('E') == std::string_view::npos) {
    return false;
  }
  return !number.toFloat64().ok();
}

}  // namespace records
