// The cores this process may run on, for the server's reactor count.
#pragma once

namespace net {

// The number of cores the process's affinity allows; 0 when the system
// cannot tell.
int usableCores();

}  // namespace net
