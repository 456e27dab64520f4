/*
 * Counts the set bits of the process affinity mask as usable cores; 0 when Windows cannot report
 * it.
 */
#include <windows.h>

#include <bit>

#include "net/http/cores.h"

namespace net {

int usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  return std::popcount(static_cast<unsigned long long>(process));
}

}  // namespace net
