/*
 * Converts between system handles and C runtime descriptors. A handle becomes a descriptor that
 * owns it, and a descriptor gives back its handle.
 */
#include "platform/windows/descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/windows/error_text.h"

namespace platform::win {

base::Result<base::UniqueFd> descriptorOf(HANDLE h) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  // On failure the handle is closed here, so the caller owns nothing either way.
  if (fd < 0) {
    ::CloseHandle(h);
    return bareError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return base::UniqueFd(fd);
}

HANDLE handleOf(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace platform::win
