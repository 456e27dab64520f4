// The stack size the system gives a new thread for a request: whole pages
// (Windows: whole allocation units), at least the system's minimum.
#pragma once

#include <cstddef>

namespace base {

size_t threadStackBytes(size_t requested);

}  // namespace base
