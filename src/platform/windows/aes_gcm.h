// AES-256-GCM and random bytes from the system's cryptography (BCrypt).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::win {

inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

// Fills `out` from the system's random source.
base::Result<void> randomBytes(std::span<unsigned char> out);

// The ciphertext of `plaintext` followed by its 16-byte tag, under `key`
// (32 bytes) and `nonce` (12 bytes), with `aad` authenticated.
base::Result<std::string> aesGcmSeal(std::span<const unsigned char> key,
                                     std::span<const unsigned char> nonce, std::string_view aad,
                                     std::string_view plaintext);
// The plaintext of `sealed` (ciphertext and tag); an error when the tag does
// not match: the data was altered or sealed under another key.
base::Result<std::string> aesGcmOpen(std::span<const unsigned char> key,
                                     std::span<const unsigned char> nonce, std::string_view aad,
                                     std::string_view sealed);

}  // namespace platform::win
