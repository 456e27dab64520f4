#include "net/http/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/go_table.h"

namespace net {
namespace {

// Expected values from Go's net.Listen (testdata/net/gen.go): the error
// text, or "ok" and the listener's address with its port as PORT.
TEST(ListenerGoTable, Listen) {
  auto rows = nettest::netRows("listen");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& r : rows) {
    auto fd = listenTCP(r[0]);
    if (r[1].rfind("ok ", 0) != 0) {
      ASSERT_FALSE(fd.ok()) << r[0];
      EXPECT_EQ(fd.error().message(), r[1]) << r[0];
      continue;
    }
    ASSERT_TRUE(fd.ok()) << r[0] << ": " << fd.error().message();
    std::string addr = socketAddress(*fd, false);
    ::close(*fd);
    size_t colon = addr.rfind(':');
    EXPECT_EQ("ok " + addr.substr(0, colon) + ":PORT", r[1]) << r[0];
  }
}

bool connects(int family, const char* ip, int port) {
  int fd = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, ip, &a->sin6_addr);
    len = sizeof *a;
  }
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  ::close(fd);
  return ok;
}

// An empty host listens on every address of both families, as Go's
// dual-stack listener does.
TEST(ListenerTest, EmptyHostTakesIPv4AndIPv6) {
  auto fd = listenTCP(":0");
  ASSERT_TRUE(fd.ok()) << fd.error().message();
  std::string addr = socketAddress(*fd, false);
  int port = std::stoi(addr.substr(addr.rfind(':') + 1));
  EXPECT_TRUE(connects(AF_INET, "127.0.0.1", port));
  EXPECT_TRUE(connects(AF_INET6, "::1", port));
  ::close(*fd);
}

}  // namespace
}  // namespace net
