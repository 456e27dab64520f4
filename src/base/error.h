// Error values: a message, an optional wrapped cause and an optional code.
//
// An error made by wrapping ("load model %s: %w") keeps its full message and
// the cause it wraps, so callers can test for a cause by code anywhere in the
// chain. Errors are cheap to copy (the cause is shared).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int code = 0)
      : message_(std::move(message)), code_(code) {}

  // An error whose message is `message` (already containing the cause's
  // text, as Go's %w does) and which wraps `cause`.
  static Error wrapping(std::string message, const Error& cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
  }
  // "context: cause".
  static Error wrap(std::string_view context, const Error& cause) {
    std::string m(context);
    m += ": ";
    m += cause.message();
    return wrapping(std::move(m), cause);
  }

  const std::string& message() const { return message_; }
  int code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps carries `code`.
  bool is(int code) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == code) return true;
    }
    return false;
  }

 private:
  std::string message_;
  int code_ = 0;
  std::shared_ptr<const Error> cause_;
};

}  // namespace base
