// Shared libraries loaded while the process runs (the classifier's runtime),
// and the symbols of what it has loaded already (the OpenMP runtime that the
// OCR engine links).
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

// A loaded library, owned: it is unloaded when the object goes, unless it
// is kept.
class SharedLibrary {
 public:
  // Loads the library at `path` with every symbol bound at once and none
  // lent to libraries loaded later. The error is the loader's own text
  // (which names the file), else the path.
  static base::Result<SharedLibrary> load(const std::string& path);

  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }

  // The address of `name` in the library; null when it has none.
  void* symbol(const char* name) const;

  // Keeps the library loaded for the rest of the process; the object holds
  // none afterwards. Its handle, for what needs one.
  void* keep();

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The address of `name` among what the process has loaded (the executable
// and its libraries, in the order they were loaded); null when none has it.
void* loadedSymbol(const char* name);

}  // namespace platform
