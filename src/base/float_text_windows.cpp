#include <stdlib.h>

#include "base/float_text.h"

namespace base {

// mingw-w64's own readers (gdtoa): correctly rounded, hexadecimal texts
// read, whatever the system's C runtime does. The agent never sets a
// locale, so the decimal point is the C locale's.
double readFloatWithLibc(const std::string& clean, int bitSize, bool& complete) {
  char* end = nullptr;
  const double f =
      bitSize == 32 ? __mingw_strtof(clean.c_str(), &end) : __mingw_strtod(clean.c_str(), &end);
  complete = end == clean.c_str() + clean.size();
  return f;
}

}  // namespace base
