#include <windows.h>

#include <cstdlib>

#include "base/environment.h"
#include "base/wide_text.h"

namespace base {

bool setEnvironment(const std::string& name, const std::string& value) {
  // The system's block (what GetEnvironmentVariableW and children read) and
  // the C runtime's copy (what getenv reads) are kept apart on Windows:
  // both are set.
  const std::wstring wideName = widen(name);
  const std::wstring wideValue = widen(value);
  if (!::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str())) return false;
  return ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

}  // namespace base
