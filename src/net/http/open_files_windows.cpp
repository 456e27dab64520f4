// The descriptor bounds (net/http/open_files.h) on Windows, where sockets
// are not counted against a descriptor limit: the server's connection
// bound stands on a fixed number instead.
#include <algorithm>

#include "net/http/open_files.h"

namespace net {

namespace {
constexpr size_t kSocketRoom = 16384;
}  // namespace

size_t raiseOpenFileLimit() { return kSocketRoom; }

size_t openFileLimit() { return kSocketRoom; }

size_t connectionsFor(size_t openFiles) {
  const size_t reserve = std::min<size_t>(openFiles / 4, 1024);
  return std::max<size_t>(openFiles - reserve, 1);
}

}  // namespace net
