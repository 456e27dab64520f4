// The security of a file that the agent keeps owner-only: a protected
// access list (nothing inherited from the folder) with one entry, full
// access for the account that runs the process.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/windows/win32.h"

namespace platform::win {

class FileSecurity {
 public:
  // Takes a descriptor made by the system (released with LocalFree).
  explicit FileSecurity(PSECURITY_DESCRIPTOR sd);
  ~FileSecurity();
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;
  // For CreateFileW and CreateDirectoryW; not inheritable.
  SECURITY_ATTRIBUTES* attributes() { return &sa_; }

 private:
  PSECURITY_DESCRIPTOR sd_;
  SECURITY_ATTRIBUTES sa_;
};

// Owner-only: the process's user alone.
base::Result<std::unique_ptr<FileSecurity>> ownerOnlySecurity();

// The access list of the open file `file` (READ_CONTROL access), protected,
// for a new file that is to have the same permissions.
base::Result<std::unique_ptr<FileSecurity>> securityLike(HANDLE file);

}  // namespace platform::win
