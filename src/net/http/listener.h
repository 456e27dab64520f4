// The listening socket of the server, and socket addresses as text.
#pragma once

#include <string>

#include "base/result.h"

namespace net {

// Binds and listens on "host:port"; the listening descriptor. Errors read
// as Go's net.Listen("tcp", addr).
base::Result<int> listenTCP(const std::string& addr);

// "ip:port" ("[ip]:port" for IPv6) of a socket's peer or of its own end.
std::string socketAddress(int fd, bool peer);

}  // namespace net
