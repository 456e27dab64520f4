// Protection of stored secrets (the identity cache, the SIEM credentials):
// machine scope, through the platform's data protection, as standard Base64
// text with padding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/data_protection.h"

namespace enterprise {

// An empty text gives an empty text (the platform is not called). A failure
// reads "CryptProtectData failed: %w".
base::Result<std::string> protectSecret(platform::DataProtection& dp, std::string_view plaintext);
// An empty text gives an empty text. Text that is not standard Base64 fails
// with "base64 decode failed: %w"; a blob that does not unprotect (another
// machine, altered) with "CryptUnprotectData failed: %w".
base::Result<std::string> unprotectSecret(platform::DataProtection& dp,
                                          std::string_view protectedText);

// Standard Base64 with padding, and its decoder with Go's rules (line ends
// are skipped; other bad input is "illegal base64 data at input byte N").
std::string base64Encode(std::string_view bytes);
base::Result<std::string> base64Decode(std::string_view text);

}  // namespace enterprise
