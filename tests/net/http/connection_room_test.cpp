#include "net/http/connection_room.h"

#include <gtest/gtest.h>

namespace net {
namespace {

// The connections a descriptor limit leaves once the reserve for files and
// pipes and the PDF workers' own is kept.
TEST(ConnectionRoom, ConnectionsLeaveTheReserve) {
  struct Case {
    const char* name;
    size_t openFiles;
    size_t reserved;
    size_t connections;
  } cases[] = {
      {"a quarter for files and pipes", 1024, 0, 768},
      {"the quarter stops at 1,024", 65536, 0, 64512},
      {"and the pool's own besides", 1024, 199, 569},
      {"a limit too low for the whole reserve still serves an eighth", 256, 199, 32},
      {"at least one", 1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionsFor(c.openFiles, c.reserved), c.connections) << c.name;
  }
}

}  // namespace
}  // namespace net
