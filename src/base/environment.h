// The process's environment variables, set from inside the process.
#pragma once

#include <string>

namespace base {

// Sets `name` to `value` in the process's environment, for this process
// and the libraries and children that read it afterwards; false when the
// system refused. Call it while no other thread reads the environment.
bool setEnvironment(const std::string& name, const std::string& value);

}  // namespace base
