// The Local Security Authority's data about one logon session: its account
// name, logon domain and principal name.
//
// Linux has none: every query fails with "not available on this platform".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/tokens.h"

namespace platform {

// The system's records, mirrored with their 64-bit layout (the leading
// fields of the logon-session data, up to the principal name).
struct lsaUnicodeString {  // LSA_UNICODE_STRING
  uint16_t Length;         // in bytes
  uint16_t MaximumLength;
  char16_t* Buffer;
};
static_assert(sizeof(lsaUnicodeString) == 16);
static_assert(offsetof(lsaUnicodeString, Buffer) == 8);

struct securityLogonSessionData {  // SECURITY_LOGON_SESSION_DATA
  uint32_t Size;
  winLUID LogonId;
  lsaUnicodeString UserName;
  lsaUnicodeString LogonDomain;
  lsaUnicodeString AuthenticationPackage;
  uint32_t LogonType;
  uint32_t Session;
  void* Sid;
  int64_t LogonTime;
  lsaUnicodeString LogonServer;
  lsaUnicodeString DnsDomainName;
  lsaUnicodeString Upn;
};
static_assert(offsetof(securityLogonSessionData, UserName) == 16);
static_assert(offsetof(securityLogonSessionData, LogonDomain) == 32);
static_assert(offsetof(securityLogonSessionData, Upn) == 120);

// The three texts read, each its Length / 2 code units (empty for a length
// of 0 or no buffer), not yet cut at a NUL.
struct LogonSessionTexts {
  std::u16string userName;
  std::u16string logonDomain;
  std::u16string upn;
};

class LogonData {
 public:
  virtual ~LogonData() = default;
  // The data of the logon session `id` (released inside); nullopt when the
  // system returned success with no data. A non-zero status is an error
  // that keeps the NTSTATUS (osNumber) and whose message is the system's text
  // for it.
  virtual base::Result<std::optional<LogonSessionTexts>> session(winLUID id) = 0;
};

// This machine's.
LogonData& systemLogonData();

}  // namespace platform
