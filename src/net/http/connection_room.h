// How many connections the server may hold: the descriptors the process may
// open (open_files.h), less the reserve for everything else it opens. The
// reserve is counted here, once: a quarter of the descriptors (at most
// 1,024) for files and pipes, and besides that what the PDF workers' pool
// holds at most (its workers, their starts, the documents under way), which
// the start-up hands the server (ServerOptions::reservedDescriptors).
#pragma once

#include <cstddef>

namespace net {

// The descriptors of `openFiles` kept from the connections: the quarter for
// files and pipes, and `reserved` more (the PDF workers' pool's).
size_t descriptorReserve(size_t openFiles, size_t reserved);

// Connections that `openFiles` descriptors leave room for once the reserve
// is kept; at least an eighth of them (so that a limit too low for the
// whole reserve still serves), and at least one.
size_t connectionsFor(size_t openFiles, size_t reserved = 0);

}  // namespace net
