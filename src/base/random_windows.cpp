/*
 * Fills the buffer from the system's preferred generator through BCryptGenRandom, in pieces whose
 * length fits the call's 32-bit ULONG count.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "base/random.h"

namespace base {

bool randomBytes(unsigned char* out, std::size_t len) {
  while (len > 0) {
    const ULONG chunk = len > 0x10000000 ? 0x10000000 : static_cast<ULONG>(len);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += chunk;
    len -= chunk;
  }
  return true;
}

}  // namespace base
