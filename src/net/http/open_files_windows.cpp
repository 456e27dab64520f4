// The descriptor limit (net/http/open_files.h) on Windows, where sockets
// are not counted against one: the server's connection bound stands on a
// fixed number instead.
#include "net/http/open_files.h"

namespace net {

namespace {
constexpr size_t kSocketRoom = 16384;
}  // namespace

size_t raiseOpenFileLimit() { return kSocketRoom; }

size_t openFileLimit() { return kSocketRoom; }

}  // namespace net
