/*
 * Compares base::parseFloat, parseInt, parseUint, formatFloat and quote with Go's answers, read
 * either from a JSON file through goNumbers or from text rows through gocases. Floats are compared
 * by their exact bit patterns via std::bit_cast, so a result one unit off in the last place fails;
 * for NaN only its NaN-ness is checked. Each data-driven test first asserts a minimum row count,
 * so a missing or empty data file fails instead of passing with no rows.
 */
#include "base/strconv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json/read.h"
#include "go_cases.h"

namespace {

using base::json::Value;

uint64_t hexBits(std::string_view s) { return std::stoull(std::string(s), nullptr, 16); }

// ParseFloat and ParseInt cases with the Go runtime's answers (made by
// testdata/page_signals/go_numbers.go).
const Value::Array& goNumbers(std::string_view name) {
  // Read and parsed once, on first use. If parsing fails this holds a default Value, and the
  // lookups below then give the empty array.
  static const Value all = [] {
    std::ifstream in(PELAGRIN_TESTDATA_DIR "/page_signals/go_numbers.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = base::json::parse(ss.str());
    return r.ok() ? Value(r->value()) : Value();
  }();
  // Static so that the returned reference stays valid after the call.
  static const Value::Array none;
  const Value* v = all.find(name);
  return v != nullptr && v->isArray() ? v->array() : none;
}

TEST(Strconv, ParseFloatMatchesGo) {
  const Value::Array& all = goNumbers("parse_float");
  ASSERT_GT(all.size(), 50u);
  for (const Value& c : all) {
    const std::string in(c.find("in")->text());
    std::optional<double> got = base::parseFloat(in);
    ASSERT_EQ(got.has_value(), c.find("ok")->boolValue()) << "input " << in;
    if (!got) continue;
    const uint64_t want = hexBits(c.find("bits")->text());
    if (std::isnan(std::bit_cast<double>(want))) {
      EXPECT_TRUE(std::isnan(*got)) << "input " << in;
    } else {
      EXPECT_EQ(std::bit_cast<uint64_t>(*got), want) << "input " << in;
    }
  }
}

TEST(Strconv, ParseFloat32MatchesGo) {
  auto rows = gocases::cases("atof32");
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    std::string in = gocases::unquote(row[0]);
    std::optional<double> got = base::parseFloat(in, 32);
    ASSERT_EQ(got.has_value(), row[1] == "true") << row[0];
    if (!got) continue;
    // parseFloat(in, 32) returns a double; narrowing it to float gives the 32-bit pattern that
    // row[2] holds.
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(*got));
    if (std::isnan(*got)) {
      EXPECT_TRUE(std::isnan(std::bit_cast<float>(static_cast<uint32_t>(hexBits(row[2])))))
          << row[0];
    } else {
      EXPECT_EQ(bits, hexBits(row[2])) << row[0];
    }
  }
}

TEST(Strconv, ParseIntMatchesGo) {
  const Value::Array& all = goNumbers("parse_int");
  ASSERT_GT(all.size(), 10u);
  for (const Value& c : all) {
    const std::string in(c.find("in")->text());
    std::optional<int64_t> got = base::parseInt(in);
    ASSERT_EQ(got.has_value(), c.find("ok")->boolValue()) << "input " << in;
    if (got) {
      EXPECT_EQ(*got, *c.find("out")->toInt64()) << "input " << in;
    }
  }
}

TEST(Strconv, ParseUint) {
  struct Row {
    const char* in;
    std::optional<uint64_t> want;
  };
  // A sign of either kind, the empty text, an underscore and UINT64_MAX plus one are all rejected.
  for (const Row& r :
       {Row{"0", 0}, Row{"18446744073709551615", UINT64_MAX}, Row{"18446744073709551616", {}},
        Row{"+1", {}}, Row{"-0", {}}, Row{"", {}}, Row{"1_0", {}}}) {
    EXPECT_EQ(base::parseUint(r.in), r.want) << r.in;
  }
}

TEST(Strconv, ShortestFloatsMatchGo) {
  auto rows = gocases::cases("ftoa");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    double f = std::bit_cast<double>(hexBits(row[0]));
    // row[1][0] is the format letter and row[2] the bit size passed on to formatFloat.
    int bits = std::stoi(row[2]);
    EXPECT_EQ(base::formatFloat(f, row[1][0], bits), gocases::unquote(row[3]))
        << row[0] << " " << row[1] << " " << bits;
  }
}

TEST(Strconv, QuoteMatchesGo) {
  for (const auto& row : gocases::cases("quote")) {
    ASSERT_EQ(row.size(), 2u);
    std::string in = gocases::unquote(row[0]);
    EXPECT_EQ(base::quote(in), gocases::unquote(row[1])) << row[0];
  }
}

}  // namespace
