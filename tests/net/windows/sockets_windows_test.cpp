// The Winsock twin of the server's and client's own socket calls, on
// loopback under wine.
#include <gtest/gtest.h>

#include <string>

#include "net/http/sockets.h"

namespace net::sockets {
namespace {

// A listener on a free loopback port.
int listenLoopback(sockaddr_in& addr) {
  const int fd = openStream(AF_INET);
  EXPECT_GE(fd, 0);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setReuseAddress(fd);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
  int len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  setNonBlocking(fd);
  return fd;
}

TEST(SocketsWindows, AcceptSendReceiveAndTheEnd) {
  sockaddr_in addr{};
  const int listener = listenLoopback(addr);
  // Nothing waits yet.
  EXPECT_EQ(acceptNonBlocking(listener), -1);
  EXPECT_TRUE(wouldBlock(lastError()));

  const int client = openStream(AF_INET);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  short revents = 0;
  ASSERT_EQ(pollOne(listener, kReadable, 10000, revents), 1);
  const int server = acceptNonBlocking(listener);
  ASSERT_GE(server, 0);

  // Nothing to read: the accepted socket does not block.
  char buf[64];
  EXPECT_EQ(receiveNow(server, buf, sizeof buf, /*peek=*/false), -1);
  EXPECT_TRUE(wouldBlock(lastError()));

  ASSERT_EQ(sendTwo(client, "GET / HTTP/1.1\r\n", "\r\n"), 18);
  ASSERT_EQ(pollOne(server, kReadable, 10000, revents), 1);
  // A peek leaves the bytes for the read.
  long n = receiveNow(server, buf, sizeof buf, /*peek=*/true);
  ASSERT_EQ(n, 18);
  n = receiveNow(server, buf, sizeof buf, /*peek=*/false);
  ASSERT_EQ(n, 18);
  EXPECT_EQ(std::string(buf, 18), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(sendSome(server, "ok"), 2);

  // The client's end: the server sees it as a read of nothing.
  shutdownBoth(client);
  ASSERT_EQ(pollOne(server, static_cast<short>(kReadable | askPeerEnd()), 10000, revents), 1);
  EXPECT_EQ(receiveNow(server, buf, sizeof buf, /*peek=*/true), 0);

  EXPECT_TRUE(closeSocketReporting(server));
  closeSocket(client);
  closeSocket(listener);
}

TEST(SocketsWindows, ErrorsInTheSystemsWords) {
  sockaddr_in addr{};
  const int listener = listenLoopback(addr);
  closeSocket(listener);  // the port is free again, and refuses
  const int client = openStream(AF_INET);
  ASSERT_NE(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int err = lastError();
  EXPECT_EQ(err, WSAECONNREFUSED);
  // The system's own words (wine's differ from Windows'), not a number.
  const std::string text = errorText(err);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("winapi error #", 0), std::string::npos) << text;
  EXPECT_TRUE(familyUnsupported(kFamilyUnsupported));
  closeSocket(client);
}

}  // namespace
}  // namespace net::sockets
