#include "pdf/parse/raw_streams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdf/parse/raw_pattern.h"

namespace pdf {
namespace {

// What a pattern finds, run by the regular-expression engine: group
// `group` of each match (0: the whole match).
std::vector<std::string> byPattern(const RawPattern& re, size_t group, std::string_view doc) {
  std::vector<std::string> out;
  re.forEach(doc, group, [&](std::span<const std::string_view> m) {
    out.emplace_back(m[group]);
    return true;
  });
  return out;
}

// What a scan (forEachRawStream or forEachRawObject) finds.
template <class Scan>
std::vector<std::string> byScan(Scan scan, std::string_view doc) {
  std::vector<std::string> out;
  scan(doc, [&](std::string_view data) {
    out.emplace_back(data);
    return true;
  });
  return out;
}

const RawPattern reStream(R"((?s)stream\r?\n(.*?)\r?\nendstream)");
const RawPattern reObject(R"((?s)(\d+)\s+(\d+)\s+obj(.*?)endobj)");

std::vector<std::string> streamsByPattern(std::string_view doc) { return byPattern(reStream, 1, doc); }
std::vector<std::string> streamsByScan(std::string_view doc) { return byScan(forEachRawStream, doc); }
std::vector<std::string> objectsByPattern(std::string_view doc) { return byPattern(reObject, 0, doc); }
std::vector<std::string> objectsByScan(std::string_view doc) { return byScan(forEachRawObject, doc); }

// `count` documents of up to `maxPieces` random pieces each.
std::vector<std::string> randomDocs(const std::vector<std::string>& pieces, int maxPieces,
                                    int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> docs(static_cast<size_t>(count));
  for (std::string& doc : docs) {
    int n = static_cast<int>(rng() % static_cast<unsigned>(maxPieces));
    for (int k = 0; k < n; ++k) doc += pieces[rng() % pieces.size()];
  }
  return docs;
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
  for (const char* c : cases) EXPECT_EQ(streamsByScan(c), streamsByPattern(c)) << c;

  // Random documents made of the pieces that matter.
  for (const std::string& doc :
       randomDocs({"stream", "endstream", "\n", "\r", "x", " ", "\r\n"}, 24, 3000, 31)) {
    ASSERT_EQ(streamsByScan(doc), streamsByPattern(doc)) << testing::PrintToString(doc);
  }
}

TEST(RawObjects, SameMatchesAsThePattern) {
  const char* cases[] = {
      "1 0 obj<<>>endobj",
      "12 0 obj (a) endobj 13 0 obj (b) endobj",
      "x1 2 3 obj endobj",              // the leftmost start is at 2
      "1 0 objendobj",                  // empty body
      "1 0 obj 2 0 obj endobj endobj",  // the first endobj ends it
      "1\t\r\n0\f obj endobj",          // every white-space byte
      "1 0 obj no end",                 // no endobj: nothing
      "endobj 1 0 obj",                 // endobj before: nothing
      "1 0 obj endobj0 obj endobj",     // the next start is after the end
      "1 0 obj endobj1 1 obj endobj",   // digits straight after the end
      "a 0 obj endobj",                 // one number only
      "1 0\vobj endobj",                // \v is no white space here
      "99999999999999999999 0 obj x endobj",
  };
  for (const char* c : cases) EXPECT_EQ(objectsByScan(c), objectsByPattern(c)) << c;

  for (const std::string& doc : randomDocs(
           {"obj", "endobj", "1", "23", " ", "\n", "x", "0", "\r\n", "ob", "j"}, 30, 20000, 7)) {
    ASSERT_EQ(objectsByScan(doc), objectsByPattern(doc)) << testing::PrintToString(doc);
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
