/*
 * Turns system session and logon records into plain values, and runs the two-call sizing of name
 * translation. The static_asserts tie the mirror structs to the system's sizes and field offsets,
 * so values read through either name the same bytes. Errors carry the system text, a condition
 * code and the raw error number.
 */
#include "platform/windows/session_records.h"

#include <cstddef>

#include "platform/windows/error_text.h"

namespace platform::win {

// Our mirrors have the system's layouts.
static_assert(sizeof(wtsSessionInfo) == sizeof(WTS_SESSION_INFOW));
static_assert(offsetof(wtsSessionInfo, SessionId) == offsetof(WTS_SESSION_INFOW, SessionId));
static_assert(offsetof(wtsSessionInfo, State) == offsetof(WTS_SESSION_INFOW, State));
static_assert(sizeof(winWTSInfoW) == sizeof(WTSINFOW));
static_assert(offsetof(winWTSInfoW, LogonTime) == offsetof(WTSINFOW, LogonTime));
static_assert(sizeof(lsaUnicodeString) == sizeof(LSA_UNICODE_STRING));
static_assert(offsetof(securityLogonSessionData, UserName) ==
              offsetof(SECURITY_LOGON_SESSION_DATA, UserName));
static_assert(offsetof(securityLogonSessionData, LogonDomain) ==
              offsetof(SECURITY_LOGON_SESSION_DATA, LogonDomain));
static_assert(offsetof(securityLogonSessionData, Upn) ==
              offsetof(SECURITY_LOGON_SESSION_DATA, Upn));
static_assert(sizeof(winTokenStatistics) == sizeof(TOKEN_STATISTICS));
static_assert(offsetof(winTokenStatistics, AuthenticationId) ==
              offsetof(TOKEN_STATISTICS, AuthenticationId));

namespace {

std::u16string textOf(const LSA_UNICODE_STRING& s) {
  // Length counts bytes, hence the halving (12 bytes give 6 UTF-16 units); no NUL is sought, and
  // an empty length or null buffer gives empty text.
  if (s.Length == 0 || s.Buffer == nullptr) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(s.Buffer), s.Length / 2);
}

base::Error translateError(uint32_t code, base::Code condition) {
  // The raw code also goes along as an int, so callers can match the exact system error.
  return base::Error(systemErrorText(code), condition, static_cast<int>(code));
}

}  // namespace

std::vector<SessionEntry> sessionEntries(const WTS_SESSION_INFOW* sessions, DWORD count) {
  std::vector<SessionEntry> out;
  // A null array gives an empty list whatever count says.
  if (sessions == nullptr) return out;
  out.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    out.push_back(SessionEntry{sessions[i].SessionId, static_cast<uint32_t>(sessions[i].State)});
  }
  return out;
}

LogonSessionTexts logonSessionTexts(const SECURITY_LOGON_SESSION_DATA& data) {
  return LogonSessionTexts{textOf(data.UserName), textOf(data.LogonDomain), textOf(data.Upn)};
}

base::Result<std::u16string> principalNameByCalls(const TranslateNameCall& call) {
  uint32_t size = 0, error = 0;
  // The first call has a null buffer and room 0 and asks only for the size needed.
  if (!call(nullptr, size, error)) {
    // Wanting room is what the probe is for.
    if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA) {
      // Any other failure of the probe ends here under the probe-failed code.
      return translateError(error, base::Code::kTranslateProbeFailed);
    }
  }
  // Reached by a probe that succeeds without naming a size (error 0) or that asks for room but
  // reports 0.
  if (size == 0) return translateError(error, base::Code::kTranslateZeroSize);
  std::u16string buf(size, u'\0');
  uint32_t filled = size;
  // Any failure of the second call, even one that wants more room, ends with the plain failed
  // code.
  if (!call(buf.data(), filled, error)) return translateError(error, base::Code::kTranslateFailed);
  return buf;
}

}  // namespace platform::win
