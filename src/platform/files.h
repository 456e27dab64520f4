// Files read and written through descriptors: opening, reading, writing and
// renaming, and the pace of a thread that does housekeeping on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "base/unique_fd.h"

namespace platform {

// Opens the existing file `path` for appending. Errors read "open PATH:
// CAUSE".
base::Result<base::UniqueFd> openForAppend(const std::string& path);
// Creates `path` empty for writing (an existing file is cut to nothing),
// owner-only when it is new. Errors read "open PATH: CAUSE".
base::Result<base::UniqueFd> createOwnerOnly(const std::string& path);
// Opens `path` for reading. Errors read "open PATH: CAUSE".
base::Result<base::UniqueFd> openForRead(const std::string& path);
// A file opened by openOwnPlainFile, with its size and modification time as
// the open file gives them.
struct PlainFile {
  base::UniqueFd fd;
  int64_t size = 0;
  base::Time modTime;
};
// Opens `path` for reading as a plain file of this process's user, for a
// folder that others might have put something into: a symbolic link at
// its last element is not followed, nothing waits (a named pipe without a
// writer, a device), and the open file must be a regular file with one
// name (no hard link elsewhere) owned by the user the process runs as.
// Errors read "open PATH: CAUSE" (or "stat PATH: CAUSE"); kNotPlainFile,
// with the CAUSE "a symbolic link", "not a regular file", "N links" or
// "owned by another user", for anything but such a file; kNotFound when
// there is nothing of that name.
base::Result<PlainFile> openOwnPlainFile(const std::string& path);
// Creates `path` empty for writing with the permissions of the open file
// `like`. Errors read "stat PATH: CAUSE" (for `like`, named `likePath`) or
// "open PATH: CAUSE".
base::Result<base::UniqueFd> createWithModeOf(const std::string& path, const base::UniqueFd& like,
                                              const std::string& likePath);

// Reads at most `len` bytes; 0 at the end of the file. The error is the
// system's text alone.
base::Result<size_t> readSome(const base::UniqueFd& fd, char* data, size_t len);
// Writes all of `data`. The error is the system's text alone.
base::Result<void> writeAll(const base::UniqueFd& fd, std::string_view data);

// Renames `from` to `to`, replacing `to`. Errors read "rename FROM: CAUSE".
base::Result<void> renameFile(const std::string& from, const std::string& to);

// Lowers the calling thread's scheduling priority by `niceness` steps (0 to
// 19); a failure leaves the thread as it was.
void lowerThreadPriority(int niceness);

}  // namespace platform
