// The time limit of one document's analysis: a deadline of its own, read
// from an injectable clock, not tied to the HTTP connection.
#pragma once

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

}  // namespace pdf
