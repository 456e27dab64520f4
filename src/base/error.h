// Error values: a message, an optional wrapped cause and an optional
// condition.
//
// A caller acts on an error by its condition, a `Code`, never by a number:
// `err.is(base::Code::kNotFound)`. An error made by wrapping ("load model
// %s: %w") keeps its full message and the cause it wraps, so `is` finds a
// condition anywhere in the chain. An error of the operating system also
// keeps the system's own number (errno, a Windows code or status) for its
// message and for the logs that print it; the number is mapped to a
// condition once, where the system call is made (base/errno_text.h for
// errno, platform/windows_errors.h for Windows), and is never tested.
// Errors are cheap to copy (the cause is shared).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// The conditions callers act on. Closed: a new one is added here only when
// some caller or test tells it apart.
enum class Code : uint8_t {
  kNone = 0,  // nothing a caller tells apart

  // Files and the system.
  kNotFound,          // no such file or directory
  kAlreadyExists,     // the file exists
  kNotADirectory,     // a path element is not a folder
  kPermissionDenied,  // access denied
  kDeadlineExceeded,  // "context deadline exceeded": a limit of time ran out

  // A request body read by a route.
  kBodyTooLarge,     // more bytes than the limit
  kBodyReadFailed,   // the connection failed or timed out
  kBodyAlreadyRead,  // the body was read before

  // An outgoing HTTP request.
  kClientTimeout,     // the total time-out passed
  kClientTransport,   // no answer: resolve, connect, TLS, a broken connection
  kClientBadRequest,  // the request could not be built (URL, method)
  kClientCancelled,   // the request's stop was requested

  // A system command.
  kCommandNotStarted,  // no folder, a name that is not a bare name, exec failed
  kCommandExitStatus,  // "exit status N" (or "signal: ...")

  // Translating an account name.
  kTranslateProbeFailed,  // the size probe failed
  kTranslateZeroSize,     // the probe gave a size of 0
  kTranslateFailed,       // the call with the buffer failed

  // Event tracing.
  kNoSuchSession,  // no trace session of that name is running

  // The answer to an outgoing HTTP request, where its caller tells them
  // apart.
  kAnswerDenied,     // 401 or 403: the credentials lack a right
  kAnswerThrottled,  // 429: too many requests

  // A file that was to be a plain file of this process's user.
  kNotPlainFile,  // a link, a pipe, a folder, a file with other names or of another user
};
// The last condition: the numbers 0 to this one are conditions (for a code
// that crosses a process boundary as a number).
inline constexpr Code kLastCode = Code::kNotPlainFile;

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, Code code = Code::kNone)
      : message_(std::move(message)), code_(code) {}
  // An error of the operating system: `osNumber` is the system's number
  // (errno, a Windows code, or a status's 32 bits), `code` what it stands
  // for. Made only by the mapping functions at the system's edge.
  Error(std::string message, Code code, int osNumber)
      : message_(std::move(message)), code_(code), osNumber_(osNumber) {}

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
  Code code() const { return code_; }
  // The system's number, for messages and logs only; 0 when the error did
  // not come from the system.
  int osNumber() const { return osNumber_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the condition `code`.
  bool is(Code code) const {
    if (code == Code::kNone) return false;
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == code) return true;
    }
    return false;
  }

 private:
  std::string message_;
  Code code_ = Code::kNone;
  int osNumber_ = 0;
  std::shared_ptr<const Error> cause_;
};

}  // namespace base
