#include "platform/libraries.h"

#include "platform/windows/not_available.h"

namespace platform {

base::Result<SharedLibrary> SharedLibrary::load(const std::string&) {
  return win::notAvailableYet("libraries");
}
SharedLibrary::~SharedLibrary() {}
SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  handle_ = other.handle_;
  other.handle_ = nullptr;
  return *this;
}
void* SharedLibrary::symbol(const char*) const { return nullptr; }
void* SharedLibrary::keep() {
  void* h = handle_;
  handle_ = nullptr;
  return h;
}
void* loadedSymbol(const char*) { return nullptr; }

}  // namespace platform
