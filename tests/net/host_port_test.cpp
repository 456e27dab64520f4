#include "net/host_port.h"

#include <gtest/gtest.h>

#include "net/go_table.h"

namespace net {
namespace {

// Expected values from Go's net.LookupPort (testdata/net/gen.go).
TEST(HostPortGoTable, LookupPort) {
  auto rows = nettest::netRows("port");
  ASSERT_GT(rows.size(), 10u);
  for (const auto& r : rows) {
    auto got = lookupPort(r[0]);
    if (r[1].rfind("err ", 0) == 0) {
      ASSERT_FALSE(got.ok()) << r[0];
      EXPECT_EQ(got.error().message(), r[1].substr(4)) << r[0];
    } else {
      ASSERT_TRUE(got.ok()) << r[0] << ": " << got.error().message();
      EXPECT_EQ(std::to_string(*got), r[1]) << r[0];
    }
  }
}

TEST(HostPortTest, SplitKeepsIPv6LiteralWithoutBrackets) {
  auto hp = splitHostPort("[fe80::1%eth0]:8787");
  ASSERT_TRUE(hp.ok());
  EXPECT_EQ(hp->host, "fe80::1%eth0");
  EXPECT_EQ(hp->port, "8787");
}

}  // namespace
}  // namespace net
