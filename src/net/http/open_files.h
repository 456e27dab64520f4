// How many connections the server may hold: the descriptors the process may
// open, less a reserve for everything else it opens.
#pragma once

#include <cstddef>

namespace net {

// Raises the process's soft RLIMIT_NOFILE to its hard limit when it is
// lower; the soft limit in force afterwards.
size_t raiseOpenFileLimit();

// The soft RLIMIT_NOFILE in force now (it may be lowered while the process
// runs).
size_t openFileLimit();

// Connections that `openFiles` descriptors leave room for, keeping a
// quarter of them (at most 1,024) for files, pipes and PDF workers.
size_t connectionsFor(size_t openFiles);

}  // namespace net
