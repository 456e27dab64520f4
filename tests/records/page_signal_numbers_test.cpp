/*
 * Checks the number helpers of the page-signal decoder against reference answers in
 * go_numbers.json. The helpers cover float and integer parsing, float-to-int64 truncation, and the
 * reading and overflow test of JSON number literals. goNumbers loads the file, cases picks one
 * named array from it, and each table test asserts that its array is not empty before comparing.
 */
#include "records/page_signal_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/json/read.h"
#include "base/strconv.h"

namespace records {
namespace {

using base::json::Value;

// What the Go runtime makes of the same inputs (made by go_numbers.go).
const Value& goNumbers() {
  // The file is read and parsed once, on first use. A parse failure is reported as a test failure
  // and leaves a default Value, which then yields no cases.
  static const Value v = [] {
    std::ifstream in(PELAGRIN_TESTDATA_DIR "/page_signals/go_numbers.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = base::json::parse(ss.str());
    EXPECT_TRUE(r.ok()) << "go_numbers.json does not parse";
    return r.ok() ? Value(r->value()) : Value();
  }();
  return v;
}

uint64_t hexBits(std::string_view s) { return std::stoull(std::string(s), nullptr, 16); }

const Value::Array& cases(std::string_view name) {
  static const Value::Array none;
  // A missing file, a document that is not an object, or a member that is missing or not an array
  // all give the empty array, which the ASSERT_FALSE in each test then reports.
  const Value* v = goNumbers().isObject() ? goNumbers().find(name) : nullptr;
  return v != nullptr && v->isArray() ? v->array() : none;
}

TEST(PageSignalNumbers, ParseFloatMatchesGo) {
  const Value::Array& all = cases("parse_float");
  ASSERT_FALSE(all.empty());
  for (const Value& c : all) {
    const std::string in(c.find("in")->text());
    const bool ok = c.find("ok")->boolValue();
    std::optional<double> got = base::parseFloat(in);
    ASSERT_EQ(got.has_value(), ok) << "input " << in;
    if (!ok) continue;
    const uint64_t want = hexBits(c.find("bits")->text());
    // NaNs are only checked to be NaN, since their payload bits may differ and a NaN never equals
    // itself.
    if (std::isnan(std::bit_cast<double>(want))) {
      EXPECT_TRUE(std::isnan(*got)) << "input " << in;
    } else {
      // Comparing bit patterns rather than values tells -0 from 0, which compare equal as values.
      EXPECT_EQ(std::bit_cast<uint64_t>(*got), want) << "input " << in;
    }
  }
}

TEST(PageSignalNumbers, ParseIntMatchesGo) {
  const Value::Array& all = cases("parse_int");
  ASSERT_FALSE(all.empty());
  for (const Value& c : all) {
    const std::string in(c.find("in")->text());
    std::optional<int64_t> got = base::parseInt(in);
    ASSERT_EQ(got.has_value(), c.find("ok")->boolValue()) << "input " << in;
    if (got) {
      EXPECT_EQ(*got, *c.find("out")->toInt64()) << "input " << in;
    }
  }
}

TEST(PageSignalNumbers, TruncateMatchesGoOnAmd64) {
  const Value::Array& all = cases("truncate");
  ASSERT_FALSE(all.empty());
  for (const Value& c : all) {
    const double f = std::bit_cast<double>(hexBits(c.find("bits")->text()));
    EXPECT_EQ(truncateToInt64(f), *c.find("out")->toInt64()) << "value " << f;
  }
}

TEST(PageSignalNumbers, JsonNumber) {
  struct Row {
    const char* literal;
    double want;
  } rows[] = {
      {"0", 0},
      {"-0", -0.0},
      {"42", 42},
      {"-123456789012345", -123456789012345.0},
      {"9007199254740993", 9007199254740992.0},  // rounds through float64
      {"3.9", 3.9},
      {"1e-400", 0},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(jsonNumber(Value::number(std::string(r.literal))), r.want) << r.literal;
  }
  // EXPECT_EQ cannot see the sign of zero because -0.0 equals 0.0, so the sign is checked
  // separately.
  EXPECT_TRUE(std::signbit(jsonNumber(Value::number(std::string("-0")))));
}

TEST(PageSignalNumbers, JsonNumberOverflows) {
  struct Row {
    std::string literal;
    bool overflows;
  } rows[] = {
      {"1e400", true},
      {"-1e400", true},
      {"1.8e308", true},
      {"1.7e308", false},
      {"1e-400", false},
      {"123", false},
      {std::string(308, '9'), false},
      {std::string(309, '9'), true},
      {std::string(400, '1'), true},
  };
  for (const Row& r : rows) {
    // Overflow means going beyond the largest double, about 1.797e308. 1.8e308 and 309 nines
    // exceed it, while 1.7e308 and 308 nines do not, and 1e-400 only underflows to zero.
    EXPECT_EQ(jsonNumberOverflows(Value::number(r.literal)), r.overflows) << r.literal;
  }
}

}  // namespace
}  // namespace records
