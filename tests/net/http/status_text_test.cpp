#include "net/http/status_text.h"

#include <gtest/gtest.h>

#include "net/go_table.h"
#include "net/http/http_date.h"

namespace net {
namespace {

// Every code Go 1.19's http.StatusText names (testdata/net/gen.go).
TEST(StatusTextGoTable, EveryNamedCode) {
  auto rows = nettest::netRows("status");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& r : rows) EXPECT_EQ(statusText(std::stoi(r[0])), r[1]) << r[0];
  EXPECT_EQ(statusText(413), "Request Entity Too Large");
  EXPECT_EQ(statusLineText(299), "status code 299");
}

TEST(HTTPDateGoTable, TimeFormat) {
  auto rows = nettest::netRows("date");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_EQ(httpDate(base::Time::unix(std::stoll(r[0]), 0)), r[1]) << r[0];
  }
}

}  // namespace
}  // namespace net
