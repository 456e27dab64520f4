#include "scoring/brand_assets.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

TEST(BrandAssetsTest, NormalizeAssetHost) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"  www.cdn-assets_example.com ", "cdn assets example com"},
      {"www.", ""},
      {"", ""},
      {"WWW", "www"},
      {"a..b", "a b"},
      {"wwwx.com", "wwwx com"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeAssetHost(c.in), c.want) << c.in;
}

TEST(BrandAssetsTest, IsBrandAssetAllowed) {
  // Tokens are trimmed and lower-cased, and blank ones are ignored. Each is sought as a substring
  // of the normalised host, so n b matches across the space in cdn brand assets com. An empty
  // normalised host allows nothing.
  EXPECT_TRUE(isBrandAssetAllowed("cdn.brand-assets.com", V{"  ", " Brand Assets "}));
  EXPECT_TRUE(isBrandAssetAllowed("cdn.brand-assets.com", V{"n b"}));  // spans two words
  EXPECT_FALSE(isBrandAssetAllowed("cdn.brand-assets.com", V{"other"}));
  EXPECT_FALSE(isBrandAssetAllowed("cdn.brand-assets.com", V{}));
  EXPECT_FALSE(isBrandAssetAllowed("www.", V{"w"}));
}

}  // namespace
}  // namespace scoring
