// Files the agent keeps: read whole, written whole and owner-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "base/unique_fd.h"

namespace base {

// The whole file. Errors read "open PATH: CAUSE" or "read PATH: CAUSE"
// (kNotFound for a missing file).
Result<std::string> readFile(const std::string& path);

// At most `limit` bytes of the open file `fd` (named `path` in errors), from
// where it stands: what lies past them is not read. Errors read "read PATH:
// CAUSE".
Result<std::string> readOpenFile(int fd, const std::string& path, uint64_t limit);

// Reads the file at `path` in pieces, handing each to `onChunk` in order, and
// returns its modification time, taken from the open file before the first
// read: a write that lands later is newer than the time returned. Errors
// read "open PATH: CAUSE", "stat PATH: CAUSE" or "read PATH: CAUSE"; an error
// of `onChunk` ends the reading and is returned as it is.
Result<Time> readFileChunks(const std::string& path,
                            const std::function<Result<void>(std::string_view)>& onChunk);

// The modification time of the file at `path` (symbolic links followed), or
// of the open file `fd`, which `path` names in the error. Errors read
// "stat PATH: CAUSE".
Result<Time> fileModTime(const std::string& path);
Result<Time> fileModTime(int fd, const std::string& path);

// Writes `data` to `path` in place: created with mode 0600, an existing file
// truncated and made owner-only.
Result<void> writeFileOwnerOnly(const std::string& path, std::string_view data);

// Opens `path` for appending, made owner-only when it is created: every
// write goes to the file's end. Errors read "open PATH: CAUSE".
Result<UniqueFd> openForAppendOwnerOnly(const std::string& path);

// The step at which writeFileReplacing failed.
enum class ReplaceStep { Write, Rename };

// Writes `data` to `path` + ".tmp" (mode 0600), flushes it to the disk and
// renames it to `path`, so that a crash leaves the old file or the new one,
// never a part. The temporary file is created afresh (O_EXCL|O_NOFOLLOW): a
// link or file found at its name is removed, never written through. When
// anything fails the temporary file is removed and `failedAt` (if given)
// says where; a failed rename reads "rename TMP PATH: CAUSE". Callers
// serialise the writes of one path.
Result<void> writeFileReplacing(const std::string& path, std::string_view data,
                                ReplaceStep* failedAt = nullptr);

}  // namespace base
