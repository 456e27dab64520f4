/*
 * Wraps dlopen handles in an owner that closes the library when it is destroyed or assigned over;
 * keep() gives the handle away so it is never closed, and loadedSymbol searches what is already
 * loaded in the process.
 */
#include "platform/libraries.h"

#include <dlfcn.h>

namespace platform {

base::Result<SharedLibrary> SharedLibrary::load(const std::string& path) {
  // RTLD_NOW resolves every symbol while loading, so a missing one fails here rather than at its
  // first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return base::Error(why ? why : path);
  }
  return SharedLibrary(handle);
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

void* SharedLibrary::keep() {
  void* h = handle_;
  handle_ = nullptr;
  return h;
}

void* loadedSymbol(const char* name) { return ::dlsym(RTLD_DEFAULT, name); }

}  // namespace platform
