// Functions of the system's libraries, loaded from the system folder (never
// from the executable's folder or the search path) when first called, each
// function bound on its first call and kept for the life of the process.
#pragma once

#include <mutex>

#include "base/error.h"
#include "platform/windows/win32.h"

namespace platform::win {

// The library `name` ("crypt32.dll") from the system folder, loaded once;
// null when it cannot be loaded.
HMODULE systemLibrary(const wchar_t* name);

// One function of a system library, of the type `Fn` (the function's own
// declaration: decltype(::CryptProtectData)).
template <class Fn>
class SystemFunction {
 public:
  constexpr SystemFunction(const wchar_t* library, const char* name)
      : library_(library), name_(name) {}
  SystemFunction(const SystemFunction&) = delete;
  SystemFunction& operator=(const SystemFunction&) = delete;

  // The function; null when the library or the function is missing.
  Fn* get() const {
    std::call_once(bound_, [this] {
      HMODULE lib = systemLibrary(library_);
      if (lib == nullptr) return;
      // Through a function type of no arguments: the documented way from
      // the loader's generic pointer to the function's own type.
      fn_ = reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(::GetProcAddress(lib, name_)));
    });
    return fn_;
  }
  explicit operator bool() const { return get() != nullptr; }

  // Calls the function, which must be there (test with operator bool, or
  // use missing() first).
  template <class... Args>
  auto operator()(Args&&... args) const {
    return get()(static_cast<Args&&>(args)...);
  }

  // The error of a missing function: "NAME: CAUSE".
  base::Error missing() const;

 private:
  const wchar_t* library_;
  const char* name_;
  mutable std::once_flag bound_;
  mutable Fn* fn_ = nullptr;
};

// The error for the function `name` that `library` lacks.
base::Error missingFunction(const char* name, const wchar_t* library);

template <class Fn>
base::Error SystemFunction<Fn>::missing() const {
  return missingFunction(name_, library_);
}

}  // namespace platform::win
