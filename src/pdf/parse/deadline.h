// The time limit of one document's analysis: a deadline of its own, read
// from an injectable clock, not tied to the HTTP connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/error.h"
#include "base/time.h"

namespace pdf {

// The analysis budget of one document.
inline constexpr base::Duration kParseDeadline = base::Duration(6'000'000'000);

class Deadline {
 public:
  // A deadline `limit` from now on `clock`. The clock must outlive it.
  Deadline(const base::Clock& clock, base::Duration limit);

  // True once the clock has reached the deadline.
  bool expired() const;
  // No error while the deadline lives; "context deadline exceeded" after.
  std::optional<base::Error> err() const;
  // Time left (zero once expired).
  base::Duration remaining() const;

  base::Duration limit() const { return limit_; }
  const base::Clock& clock() const { return clock_; }

 private:
  const base::Clock& clock_;
  base::Duration limit_;
  int64_t endMono_;
};

// The error of an expired deadline.
base::Error deadlineExceeded();

inline constexpr size_t kDeadlineCheckBytes = 1u << 20;

// Reads a deadline once per kDeadlineCheckBytes of data that passes, so
// that a decoder's loop can read it without a clock reading per piece.
class DeadlineCheck {
 public:
  // No deadline: never passed.
  explicit DeadlineCheck(const Deadline* deadline) : deadline_(deadline) {}
  // Counts `len` more bytes; true once the deadline has been seen passed.
  bool passed(size_t len);
  bool expired() const { return expired_; }

 private:
  const Deadline* deadline_;
  size_t sinceCheck_ = 0;
  bool expired_ = false;
};

}  // namespace pdf
