/*
 * Splits the descriptor limit between connections and a reserve.
 */
#include "net/http/connection_room.h"

#include <algorithm>

namespace net {

size_t descriptorReserve(size_t openFiles, size_t reserved) {
  return std::min<size_t>(openFiles / 4, 1024) + reserved;
}

size_t connectionsFor(size_t openFiles, size_t reserved) {
  const size_t reserve = descriptorReserve(openFiles, reserved);
  const size_t left = openFiles > reserve ? openFiles - reserve : 0;
  // E.g. 100 files with 200 reserved: the reserve is 225 and left is 0, so 12.
  return std::max<size_t>({left, openFiles / 8, 1});
}

}  // namespace net
