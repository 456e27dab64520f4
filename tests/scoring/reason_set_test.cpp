#include "scoring/reason_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace scoring {
namespace {

TEST(ReasonSetTest, AddIsIdempotent) {
  ReasonSet s;
  s.Add("long_url");
  s.Add("long_url");
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.Has("long_url"));
  EXPECT_FALSE(s.Has("long"));
  EXPECT_EQ(s.ListSorted(), std::vector<std::string>{"long_url"});
}

TEST(ReasonSetTest, ListSortedIsByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"underscore before letters", {"b", "a_c", "ab"}, {"a_c", "ab", "b"}},
      {"upper before lower", {"a", "B", "_"}, {"B", "_", "a"}},
      {"prefix first", {"abc", "ab", "a"}, {"a", "ab", "abc"}},
      {"blank inside",
       {"brand_asset_allowed_cdn x", "brand_asset_allowed_cdn"},
       {"brand_asset_allowed_cdn", "brand_asset_allowed_cdn x"}},
      // Bytes above 0x7f sort after ASCII (unsigned byte comparison).
      {"high bytes last", {"\xc3\xa9", "z"}, {"z", "\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    ReasonSet s;
    for (const auto& t : c.in) s.Add(t);
    EXPECT_EQ(s.ListSorted(), c.want) << c.name;
  }
}

TEST(ReasonSetTest, RemoveDropsOnlyThatTag) {
  ReasonSet s;
  s.Add("a");
  s.Add("b");
  s.Remove("a");
  s.Remove("missing");
  EXPECT_FALSE(s.Has("a"));
  EXPECT_EQ(s.ListSorted(), std::vector<std::string>{"b"});
}

// Past the first table size, with removals and tags that come back, against
// a plain set.
TEST(ReasonSetTest, ManyTagsAgainstASet) {
  ReasonSet s;
  std::set<std::string> want;
  for (int i = 0; i < 1000; ++i) {
    const std::string tag = "tag_" + std::to_string(i * 7919 % 1000) + std::string(i % 13, 'x');
    s.Add(tag);
    want.insert(tag);
    if (i % 3 == 0) {
      const std::string gone = "tag_" + std::to_string(i / 2) + std::string((i / 2) % 13, 'x');
      s.Remove(gone);
      want.erase(gone);
    }
    if (i % 5 == 0) {
      s.Add("");
      want.insert("");
    }
  }
  for (const auto& t : want) EXPECT_TRUE(s.Has(t)) << t;
  EXPECT_FALSE(s.Has("tag_"));
  EXPECT_EQ(s.size(), want.size());
  EXPECT_EQ(s.ListSorted(), std::vector<std::string>(want.begin(), want.end()));
}

}  // namespace
}  // namespace scoring
