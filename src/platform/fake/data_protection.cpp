/*
 * Produces reversible fake blobs: protect puts the key name before the byte-inverted text and
 * unprotect checks that prefix and inverts back, each call counted under mu_.
 */
#include "platform/fake/data_protection.h"

namespace platform::fake {

namespace {

std::string inverted(std::string_view s) {
  std::string out(s);
  // Flipping every bit twice restores the byte, so inverted is its own inverse.
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

}  // namespace

base::Result<std::string> FakeDataProtection::protect(std::string_view plaintext) {
  {
    std::lock_guard lock(mu_);
    ++protects_;
  }
  if (protectError) return *protectError;
  return "fakedp:" + keyName_ + ":" + inverted(plaintext);
}

base::Result<std::string> FakeDataProtection::unprotect(std::string_view blob) {
  {
    std::lock_guard lock(mu_);
    ++unprotects_;
  }
  if (unprotectError) return *unprotectError;
  std::string prefix = "fakedp:" + keyName_ + ":";
  // A blob made under another key name, or shorter than the prefix, fails here.
  if (blob.substr(0, prefix.size()) != prefix) return base::Error("the data is invalid");
  return inverted(blob.substr(prefix.size()));
}

int FakeDataProtection::protectCalls() const {
  std::lock_guard lock(mu_);
  return protects_;
}

int FakeDataProtection::unprotectCalls() const {
  std::lock_guard lock(mu_);
  return unprotects_;
}

}  // namespace platform::fake
