#include "pdf/parse/raw_streams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdf/parse/raw_pattern.h"

namespace pdf {
namespace {

// The pattern the scan stands for, run by the regular-expression engine.
std::vector<std::string> byPattern(std::string_view doc) {
  static const RawPattern re(R"((?s)stream\r?\n(.*?)\r?\nendstream)");
  std::vector<std::string> out;
  re.forEach(doc, 1, [&](std::span<const std::string_view> m) {
    out.emplace_back(m[1]);
    return true;
  });
  return out;
}

std::vector<std::string> byScan(std::string_view doc) {
  std::vector<std::string> out;
  forEachRawStream(doc, [&](std::string_view data) {
    out.emplace_back(data);
    return true;
  });
  return out;
}

TEST(RawStreams, SameDataAsThePattern) {
  const char* cases[] = {
      "1 0 obj<<>>stream\nabc\nendstream endobj",
      "stream\r\nabc\r\nendstream",
      "stream\nendstream",        // no data line: no match there
      "stream\n\nendstream",      // empty data
      "stream\r\n\r\nendstream",  // empty data, CR kept out
      "stream\rX\nendstream stream\nY\nendstream",
      "stream\na\nendstream\nendstream",  // ends at the first end
      "endstream\nq\nendstream",          // "stream" inside "endstream"
      "stream\nunterminated",
      "streamstream\nx\nendstream",
      "stream\n\r\nendstream",
  };
  for (const char* c : cases) EXPECT_EQ(byScan(c), byPattern(c)) << c;

  // Random documents made of the pieces that matter.
  const char* pieces[] = {"stream", "endstream", "\n", "\r", "x", " ", "\r\n"};
  std::mt19937 rng(31);
  for (int i = 0; i < 3000; ++i) {
    std::string doc;
    int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) doc += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(byScan(doc), byPattern(doc)) << testing::PrintToString(doc);
  }
}

TEST(RawStreams, StopsWhenTheCallerSaysSo) {
  int calls = 0;
  forEachRawStream("stream\na\nendstream stream\nb\nendstream", [&](std::string_view) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace pdf
