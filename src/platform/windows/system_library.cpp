/*
 * Loads system libraries from the system folder only and caches each result by name, including a
 * failure, in one map under one lock. missingFunction asks the same cache whether the library or
 * only the function is missing.
 */
#include "platform/windows/system_library.h"

#include <map>
#include <string>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_errors.h"

namespace platform::win {

HMODULE systemLibrary(const wchar_t* name) {
  static std::mutex mu;
  // The map is never destroyed, so lookups made during the process's exit still find it.
  static std::map<std::wstring, HMODULE>* loaded = new std::map<std::wstring, HMODULE>;
  std::lock_guard lock(mu);
  auto it = loaded->find(name);
  if (it != loaded->end()) return it->second;
  HMODULE lib = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Kept when it failed too: the system folder does not change.
  (*loaded)[name] = lib;
  return lib;
}

base::Error missingFunction(const char* name, const wchar_t* library) {
  // ERROR_MOD_NOT_FOUND when the library did not load, otherwise ERROR_PROC_NOT_FOUND; the text
  // names the function and the library.
  const uint32_t code =
      systemLibrary(library) == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND;
  return windowsError(base::format("%s: %s (%s)", name, systemErrorText(code), narrow(library)),
                      code);
}

}  // namespace platform::win
