// The session walks over the platform's session list: who is logged on
// (for the display name) and which active session has the latest logon
// (for the UPN waterfall).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "platform/sessions.h"

namespace enterprise {

// A system account by its lower-cased name: "system", "local service",
// "network service", or one beginning with "dwm-" or "umfd-".
bool isSystemAccount(std::string_view name);

// 100-nanosecond intervals since 1601-01-01 UTC. 0 is the zero time (Go's,
// 0001-01-01); every other value is the instant it names, 1970-01-01 and
// years past 2262 included.
base::Time largeIntToTime(int64_t v);

// The session's text (user or domain name): at most size / 2 code units of
// the buffer, cut at the first NUL; empty for a buffer of at most one byte.
// Error: "WTSQuerySessionInformationW(%d, %d) failed: %w".
base::Result<std::string> wtsQueryString(platform::Sessions& sessions, uint32_t sessionId,
                                         uint32_t infoClass);
// The session's logon time; the zero time when the query fails or gives
// fewer bytes than the session-information record.
base::Time queryWTSLogonTime(platform::Sessions& sessions, uint32_t sessionId);

// The first Active or Connected session with a user that is not a system
// account: "DOMAIN\user", or the bare name when the domain is empty,
// "NT AUTHORITY" or "WORKGROUP" (any case). Empty when there is none.
// Error: "WTSEnumerateSessionsW failed: %w".
base::Result<std::string> detectViaWTS(platform::Sessions& sessions);

struct wtsActiveSessionInfo {
  uint32_t SessionID = 0;
  std::string UserName;
  std::string Domain;
  base::Time LogonTime;  // zero when not known
};
// The Active session (not Connected) of a real user with the strictly
// latest logon time, the first in enumeration order on a tie; none when no
// session qualifies. Error: "WTSEnumerateSessionsW failed: %w".
base::Result<std::optional<wtsActiveSessionInfo>> wtsSelectActiveSession(
    platform::Sessions& sessions);

}  // namespace enterprise
