// The descriptors the process may open, which bound the server's
// connections (connection_room.h counts what is kept from them).
#pragma once

#include <cstddef>

namespace net {

// Raises the process's soft RLIMIT_NOFILE to its hard limit when it is
// lower; the soft limit in force afterwards.
size_t raiseOpenFileLimit();

// The soft RLIMIT_NOFILE in force now (it may be lowered while the process
// runs).
size_t openFileLimit();

}  // namespace net
