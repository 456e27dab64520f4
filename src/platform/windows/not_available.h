// The error of a facility that this build does not have on Windows yet.
#pragma once

#include "base/error.h"

namespace platform::win {

inline base::Error notAvailableYet(const char* what) {
  return base::Error(std::string(what) + " is not available on Windows yet");
}

}  // namespace platform::win
