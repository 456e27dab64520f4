// What the UPN waterfall asks of a session's user token and of its logon
// session: the token, the user's SID, the logon session's identifier, its
// data and the translation of its down-level name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/logon_data.h"
#include "platform/name_translation.h"
#include "platform/tokens.h"

namespace enterprise {

// The session user's token; the caller closes it. Error:
// "WTSQueryUserToken(session=%d) failed: %w".
base::Result<platform::TokenHandle> wtsAcquireSessionToken(platform::Tokens& tokens,
                                                           uint32_t sessionId);
// The token user's SID as text. A zero handle: "getTokenUserSID: nil token".
base::Result<std::string> getTokenUserSID(platform::Tokens& tokens, platform::TokenHandle token);
// The token's logon-session identifier. Errors: "getTokenAuthenticationId:
// nil token", "GetTokenInformation(TokenStatistics) failed: %w".
base::Result<platform::winLUID> getTokenAuthenticationId(platform::Tokens& tokens,
                                                         platform::TokenHandle token);

// A system account as the logon-session filter sees it: an empty name, a
// machine account (last character "$"), or isSystemAccount.
bool shouldFilterLsaIdentity(std::string_view name);

struct lsaLogonSession {
  std::string upn;            // empty for a system account
  std::string downLevelName;  // "DOMAIN\user", or "user" without a domain
};
// The logon session's principal name and down-level name. Errors:
// "LsaGetLogonSessionData(LUID=%d:%d) NTSTATUS=0x%x: %v",
// "LsaGetLogonSessionData returned nil pointer (LocalSystem session?)".
base::Result<lsaLogonSession> lsaGetLogonSession(platform::LogonData& logonData,
                                                 platform::winLUID id);

// A down-level name translated into a UPN. Errors:
// "translateNameToUPN: empty or malformed samName=%q",
// "translateNameToUPN: UTF16PtrFromString(%q): %w",
// "TranslateNameW probe failed for samName=%q: %w",
// "TranslateNameW probe returned zero required size for samName=%q",
// "TranslateNameW failed for samName=%q: %w",
// "TranslateNameW returned empty UPN for samName=%q".
base::Result<std::string> translateNameToUPN(platform::NameTranslation& names,
                                             std::string_view samName);

}  // namespace enterprise
