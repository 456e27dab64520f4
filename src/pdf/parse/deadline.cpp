/*
 * Deadline fixes its end as a monotonic nanosecond reading at construction and compares later
 * readings against it; DeadlineCheck reads it only after kDeadlineCheckBytes have passed, and
 * keeps an expiry once seen.
 */
#include "pdf/parse/deadline.h"

namespace pdf {

Deadline::Deadline(const base::Clock& clock, base::Duration limit)
    : clock_(clock), limit_(limit), endMono_(clock.monoNanos() + limit.count()) {}

bool Deadline::expired() const { return clock_.monoNanos() >= endMono_; }

std::optional<base::Error> Deadline::err() const {
  if (!expired()) return std::nullopt;
  return deadlineExceeded();
}

base::Duration Deadline::remaining() const {
  int64_t left = endMono_ - clock_.monoNanos();
  return base::Duration(left > 0 ? left : 0);
}

base::Error deadlineExceeded() {
  return base::Error("context deadline exceeded", base::Code::kDeadlineExceeded);
}

bool DeadlineCheck::passed(size_t len) {
  if (expired_) return true;
  sinceCheck_ += len;
  // Without a deadline the count still grows, but the clock is never read.
  if (deadline_ && sinceCheck_ >= kDeadlineCheckBytes) {
    sinceCheck_ = 0;
    expired_ = deadline_->expired();
  }
  return expired_;
}

}  // namespace pdf
