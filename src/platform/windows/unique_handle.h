// A kernel object handle with one owner, closed when the owner lets it go.
#pragma once

#include <utility>

#include "platform/windows/win32.h"

namespace platform::win {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes `h`; null and INVALID_HANDLE_VALUE are none.
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  [[nodiscard]] HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (h == INVALID_HANDLE_VALUE) h = nullptr;
    if (h_ != nullptr && h_ != h) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace platform::win
