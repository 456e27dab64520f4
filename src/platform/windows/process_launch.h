// Starting a process with exactly the handles it is to have: its standard
// handles and any others named, passed on by a handle list so that no other
// inheritable handle of this process (one another thread is passing on at
// the same moment) goes along. The process starts suspended, is put in the
// job it is given, and runs only then, so that nothing it starts escapes
// the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform::win {

struct Launch {
  std::wstring application;  // the executable's full path
  std::wstring commandLine;  // its command line, the program name first
  // Its standard handles (inheritable; null: none).
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  // Further inheritable handles it is to have (the standard ones come along
  // by themselves).
  std::vector<HANDLE> handles;
  // The C runtime's record of descriptors for the child (empty: none).
  std::vector<unsigned char> runtimeDescriptors;
  DWORD creationFlags = 0;  // more flags (CREATE_NEW_PROCESS_GROUP, ...)
  HANDLE job = nullptr;     // the job to put it in first (null: none)
};

struct Started {
  UniqueHandle process;
  uint32_t pid = 0;
};

// Errors: "CAUSE" as the system words it.
base::Result<Started> launchProcess(const Launch& launch);

// An inheritable copy of `h` (which stays as it is).
base::Result<UniqueHandle> inheritableCopy(HANDLE h);

// The null device, inheritable, for reading or writing.
base::Result<UniqueHandle> nullDevice(bool forWriting);

// A job whose processes all end when its last handle is closed.
base::Result<UniqueHandle> killOnCloseJob();

}  // namespace platform::win
