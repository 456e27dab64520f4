/*
 * Checks the four flags cf, az, aws and gcp from detectCloudStaticHosting against a table of
 * hosts. It also checks that isCloudStaticHosting is true exactly when any flag is set, and tests
 * isCloudflareStatic on its own.
 */
#include "scoring/cloud_hosts.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

TEST(CloudHostsTest, CloudStaticHosting) {
  struct Case {
    const char* host;
    bool cf, az, aws, gcp, cloudflare;
  };
  // A host needs a label before the known suffix, so bare pages.dev sets nothing. workers.dev sets
  // isCloudflareStatic but no detection flag, and s3x.amazonaws.com fits neither the s3. nor the
  // s3- form.
  const Case cases[] = {
      {"site.pages.dev", true, false, false, false, true},
      {"api.workers.dev", false, false, false, false, true},
      {"x.azurestaticapps.net", false, true, false, false, false},
      {"x.azureedge.net", false, true, false, false, false},
      {"s3.us-east-1.amazonaws.com", false, false, true, false, false},
      {"s3-eu-west-1.amazonaws.com", false, false, true, false, false},
      {"bucket.s3.amazonaws.com", false, false, true, false, false},
      {"bucket.s3-website-us-east-1.amazonaws.com", false, false, true, false, false},
      {"d111.cloudfront.net", false, false, true, false, false},
      {"s3x.amazonaws.com", false, false, false, false, false},
      {"b.storage.googleapis.com", false, false, false, true, false},
      {"app.appspot.com", false, false, false, true, false},
      {"pages.dev", false, false, false, false, false},
      {"example.com", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto r = detectCloudStaticHosting(c.host);
    EXPECT_EQ(r.cf, c.cf) << c.host;
    EXPECT_EQ(r.az, c.az) << c.host;
    EXPECT_EQ(r.aws, c.aws) << c.host;
    EXPECT_EQ(r.gcp, c.gcp) << c.host;
    EXPECT_EQ(isCloudStaticHosting(c.host), c.cf || c.az || c.aws || c.gcp) << c.host;
    EXPECT_EQ(isCloudflareStatic(c.host), c.cloudflare) << c.host;
  }
  // Host matching ignores case.
  EXPECT_TRUE(isCloudflareStatic("SITE.PAGES.DEV"));
}

}  // namespace
}  // namespace scoring
