#include "net/http/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/go_table.h"

namespace net {
namespace {

// What a read of a head came to, for comparing two reads.
std::string outcome(RequestHead& head, RequestHead::Read verdict) {
  std::string out = std::to_string(static_cast<int>(verdict));
  if (verdict != RequestHead::Read::Complete) return out;
  out += "|" + std::to_string(head.size()) + "|" + std::string(head.method()) + "|" +
         std::string(head.target()) + "|" + head.path() + "|" + head.authority() + "|" +
         std::to_string(head.major()) + "." + std::to_string(head.minor());
  for (size_t i = 0; i < head.fieldCount(); ++i) {
    out += "|" + std::string(head.name(i)) + ":" + std::string(head.value(i));
  }
  return out;
}

// Reads `bytes` handed over in pieces that end at `cuts` (then the rest).
std::string readInPieces(std::string_view bytes, const std::vector<size_t>& cuts) {
  RequestHead head;
  for (size_t cut : cuts) {
    const RequestHead::Read v = head.read(bytes.substr(0, cut));
    if (v != RequestHead::Read::More) return outcome(head, v);
  }
  return outcome(head, head.read(bytes));
}

// A head comes as it likes: however its bytes are cut, it reads as it
// does at once (every request of the table's; short ones cut at every
// byte, long ones at a few hundred places).
TEST(RequestHeadTest, ReadsAlikeHoweverTheBytesAreCut) {
  const auto rows = nettest::loadGoTable(PELAGRIN_TESTDATA_DIR "/go/server_edges/requests.txt");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const std::string& sent = row[2];
    const std::string whole = readInPieces(sent, {});
    std::vector<size_t> everyByte, spread;
    for (size_t i = 1; i < sent.size(); ++i) everyByte.push_back(i);
    for (size_t i = 1; i < sent.size(); i += 1 + sent.size() / 300) spread.push_back(i);
    if (sent.size() <= 4096) {
      EXPECT_EQ(readInPieces(sent, everyByte), whole) << row[1];
    }
    EXPECT_EQ(readInPieces(sent, spread), whole) << row[1];
  }
}

}  // namespace
}  // namespace net
