#include "platform/windows/owner_only.h"

#include "platform/windows/error_text.h"
#include "platform/windows/process_account.h"

namespace platform::win {

FileSecurity::FileSecurity(PSECURITY_DESCRIPTOR sd) : sd_(sd) {
  sa_.nLength = sizeof(sa_);
  sa_.lpSecurityDescriptor = sd_;
  sa_.bInheritHandle = FALSE;
}

FileSecurity::~FileSecurity() { ::LocalFree(sd_); }

base::Result<std::unique_ptr<FileSecurity>> ownerOnlySecurity() {
  auto sid = processUserSid();
  if (!sid) return sid.error();
  // P: protected; one allow entry, FA (all file rights), for the user.
  const std::wstring sddl = L"D:P(A;;FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
    return lastError("owner-only security");
  }
  return std::make_unique<FileSecurity>(sd);
}

base::Result<std::unique_ptr<FileSecurity>> securityLike(HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  DWORD rc = ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &dacl, nullptr, &held);
  if (rc != ERROR_SUCCESS) return bareError(rc);
  // A descriptor of our own that holds the same list, protected so that the
  // new file's folder adds nothing.
  wchar_t* sddl = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          held, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
    const DWORD err = ::GetLastError();
    ::LocalFree(held);
    return bareError(err);
  }
  ::LocalFree(held);
  std::wstring text(sddl);
  ::LocalFree(sddl);
  // "D:AI(...)" or "D:(...)": the list's flags become "P" alone.
  // A list without entries, or none at all, stays as it is.
  if (const size_t flagsEnd = text.find(L'(');
      text.rfind(L"D:", 0) == 0 && flagsEnd != std::wstring::npos) {
    text = L"D:P" + text.substr(flagsEnd);
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
    return bareError(::GetLastError());
  }
  return std::make_unique<FileSecurity>(sd);
}

}  // namespace platform::win
