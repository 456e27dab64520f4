/*
 * Loads shared libraries as SharedLibrary objects that own a module handle kept as void*, and
 * finds symbols in one library or in every loaded module. load resolves the full path first so
 * LoadLibraryExW can search the library's own folder and System32. The destructor and move
 * assignment free the module, while keep hands the handle out so it is no longer freed here.
 * loadedSymbol returns the first export with the name across the process's modules.
 */
#include "platform/libraries.h"

#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows_errors.h"

namespace platform {

namespace {

HMODULE moduleOf(void* handle) { return static_cast<HMODULE>(handle); }

void* addressOf(FARPROC p) { return reinterpret_cast<void*>(p); }

}  // namespace

base::Result<SharedLibrary> SharedLibrary::load(const std::string& path) {
  auto wpath = win::wideString(path);
  if (!wpath) return base::Error(base::format("%s: invalid argument", path));
  // Its own folder is where its dependencies are looked for first, then the
  // system folder; never the current folder or the search path. That needs
  // the full path.
  std::wstring full(MAX_PATH, L'\0');
  DWORD n =
      ::GetFullPathNameW(wpath->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // When the buffer is too small, n counts the terminator; the retry then returns the length
  // without it, which resize keeps. On failure n is 0 and `full` ends empty.
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(wpath->c_str(), n, full.data(), nullptr);
  }
  full.resize(n);
  HMODULE h = ::LoadLibraryExW(full.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (h == nullptr) {
    const DWORD err = ::GetLastError();
    return windowsError(base::format("%s: %s", path, win::systemErrorText(err)), err);
  }
  return SharedLibrary(h);
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(moduleOf(handle_));
}

// The held module is freed before taking other's, and other is emptied so only one object frees
// it; self-assignment is skipped so a held module is not freed.
SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::FreeLibrary(moduleOf(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : addressOf(::GetProcAddress(moduleOf(handle_), name));
}

// After this, the destructor frees nothing; the caller owns the handle.
void* SharedLibrary::keep() {
  void* h = handle_;
  handle_ = nullptr;
  return h;
}

void* loadedSymbol(const char* name) {
  // The modules in the order they were loaded, the executable first.
  std::vector<HMODULE> modules(256);
  for (;;) {
    DWORD needed = 0;
    const DWORD have = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!::K32EnumProcessModules(::GetCurrentProcess(), modules.data(), have, &needed)) {
      return nullptr;
    }
    // `needed` is in bytes; when it exceeds the buffer, the buffer grows to that count and the
    // call repeats, since modules may load meanwhile.
    if (needed <= have) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    modules.resize(needed / sizeof(HMODULE));
  }
  for (HMODULE m : modules) {
    if (void* p = addressOf(::GetProcAddress(m, name)); p != nullptr) return p;
  }
  return nullptr;
}

}  // namespace platform
