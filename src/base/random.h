// Random bytes from the system's generator, for identifiers that must not
// be guessed.
#pragma once

#include <cstddef>

namespace base {

// Fills `out` with `len` random bytes; false when the system's generator
// failed (then `out` holds nothing to use).
bool randomBytes(unsigned char* out, std::size_t len);

}  // namespace base
