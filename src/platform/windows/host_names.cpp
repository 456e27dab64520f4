/*
 * Gives the machine's DNS host name and the current process's account names through one
 * function-local HostNames object. hostName reads the physical DNS host name into a 256-character
 * buffer. currentAccount reads the user record from the process token, turns its SID into
 * "domain\name", then asks fullNameOf for a display name. The three account functions come from
 * system libraries and are each checked before use, so a missing one only leaves the full name
 * empty.
 */
#include "platform/host_names.h"

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/process_account.h"
#include "platform/windows/system_library.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

const win::SystemFunction<decltype(::GetUserNameExW)> getUserNameEx(L"secur32.dll",
                                                                    "GetUserNameExW");
const win::SystemFunction<decltype(::NetUserGetInfo)> netUserGetInfo(L"netapi32.dll",
                                                                     "NetUserGetInfo");
const win::SystemFunction<decltype(::NetApiBufferFree)> netApiBufferFree(L"netapi32.dll",
                                                                         "NetApiBufferFree");

// The display name of the account: the directory's for a domain account,
// else the local account's full name; empty when there is none.
std::string fullNameOf(const std::wstring& user) {
  // GetUserNameExW with NameDisplay describes the account running this thread, not `user`; an
  // empty display name falls through to the local account lookup.
  if (getUserNameEx) {
    wchar_t buf[256];
    ULONG n = 256;
    if (getUserNameEx(NameDisplay, buf, &n) && n > 0) return win::narrow(std::wstring_view(buf, n));
  }
  // NetApiBufferFree is required as well, since the record NetUserGetInfo returns must be freed
  // through it.
  if (!netUserGetInfo || !netApiBufferFree) return std::string();
  LPBYTE info = nullptr;
  // Level 10 yields a USER_INFO_10 record; its full name is copied out before the buffer is freed.
  if (netUserGetInfo(nullptr, user.c_str(), 10, &info) != NERR_Success || info == nullptr) {
    return std::string();
  }
  std::string name = win::narrow(reinterpret_cast<USER_INFO_10*>(info)->usri10_full_name);
  netApiBufferFree(info);
  return name;
}

class WindowsHostNames final : public HostNames {
 public:
  base::Result<std::string> hostName() override {
    wchar_t buf[256];
    DWORD n = 256;
    // On success n holds the length written without the terminator, so the view spans exactly the
    // name.
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) {
      return base::errorf("hostname: %s", win::systemErrorText(::GetLastError()));
    }
    return win::narrow(std::wstring_view(buf, n));
  }

  base::Result<AccountNames> currentAccount() override {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
      return base::errorf("user: %s", win::systemErrorText(::GetLastError()));
    }
    // The handle is owned here, so the token is closed on every return below.
    win::UniqueHandle token(raw);
    auto record = win::tokenUserRecord(token.get());
    if (!record) return base::errorf("user: %v", record.error());
    // The SID points into `record`, which stays in scope for every use of `sid`.
    PSID sid = reinterpret_cast<TOKEN_USER*>(record->data())->User.Sid;
    wchar_t name[256], domain[256];
    DWORD nameLen = 256, domainLen = 256;
    SID_NAME_USE use;
    if (!::LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) {
      const DWORD err = ::GetLastError();
      auto text = win::sidString(sid);
      // The error names the SID as text when it converts, else "?".
      return base::errorf("user: lookup account %s: %s", text ? win::narrow(*text) : "?",
                          win::systemErrorText(err));
    }
    AccountNames names;
    const std::wstring user(name, nameLen);
    // Domain "CORP" and name "bob" give "CORP\bob"; an empty domain gives "bob" alone.
    names.loginName = domainLen > 0 ? win::narrow(std::wstring(domain, domainLen) + L"\\" + user)
                                    : win::narrow(user);
    names.fullName = fullNameOf(user);
    return names;
  }
};

}  // namespace

// One instance per process, built on the first call.
HostNames& systemHostNames() {
  static WindowsHostNames names;
  return names;
}

}  // namespace platform
