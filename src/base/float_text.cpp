/*
 * Reads a floating-point text with the C library's strtof or strtod in a C locale made once, so
 * the decimal point is '.' whatever the process's locale; when that locale cannot be made, it
 * falls back to the plain readers.
 */
#include "base/float_text.h"

#include <locale.h>
#include <stdlib.h>

namespace base {

namespace {

locale_t cLocale() {
  // Built on the first call; a function-local static is initialized once, even with several
  // threads.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

double readFloatWithLibc(const std::string& clean, int bitSize, bool& complete) {
  char* end = nullptr;
  const locale_t loc = cLocale();
  double f = 0;
  if (bitSize == 32) {
    f = loc != static_cast<locale_t>(nullptr) ? strtof_l(clean.c_str(), &end, loc)
                                              : strtof(clean.c_str(), &end);
  } else {
    f = loc != static_cast<locale_t>(nullptr) ? strtod_l(clean.c_str(), &end, loc)
                                              : strtod(clean.c_str(), &end);
  }
  // True only when the reader stopped at the terminating NUL, so trailing text or an embedded NUL
  // makes it false.
  complete = end == clean.c_str() + clean.size();
  return f;
}

}  // namespace base
