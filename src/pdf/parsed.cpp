/*
 * Makes an ImageFile's bytes lazily under its mutex: the first make that succeeds stores the bytes
 * and drops the maker, so every later call returns the stored bytes.
 */
#include "pdf/parsed.h"

namespace pdf {

std::string_view ImageFile::bytes() const {
  std::lock_guard lock(mu_);
  if (!bytes_) {
    // Without a deadline, a maker that gives none leaves the file empty.
    bytes_ = maker_ ? maker_(nullptr).value_or(std::string()) : std::string();
    maker_ = nullptr;
  }
  return *bytes_;
}

std::optional<std::string_view> ImageFile::bytesBefore(const Deadline& deadline) const {
  std::lock_guard lock(mu_);
  if (!bytes_) {
    std::optional<std::string> made = maker_ ? maker_(&deadline) : std::string();
    if (!made) return std::nullopt;
    bytes_ = std::move(made);
    maker_ = nullptr;
  }
  return std::string_view(*bytes_);
}

bool ImageFile::empty() const {
  std::lock_guard lock(mu_);
  return bytes_ ? bytes_->empty() : !maker_;
}

bool ImageFile::made() const {
  std::lock_guard lock(mu_);
  return bytes_.has_value();
}

}  // namespace pdf
