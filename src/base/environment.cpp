/*
 * Sets an environment variable through setenv, replacing any value it already has.
 */
#include "base/environment.h"

#include <cstdlib>

namespace base {

bool setEnvironment(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace base
