// The records handed to the trust provider, filled as the checks need them:
// no user interface, no revocation checks, URL retrieval from the cache
// only, the verify action first and the close action after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/windows/win32.h"

namespace platform::win {

// The trust data in its present 88-byte layout (the toolchain's record stops
// before the signature settings that newer systems read).
struct TrustData {
  WINTRUST_DATA data;
  void* signatureSettings;
};
static_assert(sizeof(TrustData) == 88);
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);
static_assert(sizeof(WINTRUST_CATALOG_INFO) == 72);
static_assert(sizeof(CATALOG_INFO) == 524);

// The trust data for a file's own signature, and for a catalog's word on a
// member file.
TrustData fileTrustData(WINTRUST_FILE_INFO& file);
TrustData catalogTrustData(WINTRUST_CATALOG_INFO& catalog);

// Bytes as upper-case hexadecimal, two digits a byte: a catalog's member
// tag for a hash, a certificate's thumbprint.
std::string upperHex(std::span<const unsigned char> bytes);

// The catalog file's path as the catalog administrator names it.
std::string catalogPathOf(const CATALOG_INFO& info);

}  // namespace platform::win
