// A file descriptor with one owner, closed when the owner lets it go.
//
// Closing follows Linux: close() is called once and never retried, since
// the descriptor is released even when the call reports an error (EINTR
// included), and a retry could close a descriptor that another thread has
// opened since under the same number.
#pragma once

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes ownership of `fd` (a negative number: none).
  explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor; -1 for none. The object still owns it.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; the object then holds none.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held (if any) and takes `fd` in its place.
  void reset(int fd = -1);

  // Closes the descriptor now, for callers that report a failed close (a
  // write that only the close shows to have failed). 0, or the error number
  // of the one close call; the object holds none afterwards either way.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace base
