/*
 * Wraps the token, LSA and name-translation calls that the UPN waterfall needs. Each platform
 * failure becomes an error that names the Windows call and its inputs. The chain runs from a
 * session id to a token, from the token to a SID and a logon-session LUID, from the LUID to
 * session data, and from the down-level name in that data to a UPN.
 */
#include "enterprise/identity/logon_session.h"

#include "base/format.h"
#include "enterprise/identity/sessions.h"
#include "platform/utf16.h"

namespace enterprise {

base::Result<platform::TokenHandle> wtsAcquireSessionToken(platform::Tokens& tokens,
                                                           uint32_t sessionId) {
  auto t = tokens.queryUserToken(sessionId);
  if (!t) return base::errorf("WTSQueryUserToken(session=%d) failed: %w", sessionId, t.error());
  return *t;
}

base::Result<std::string> getTokenUserSID(platform::Tokens& tokens, platform::TokenHandle token) {
  if (token == 0) return base::Error("getTokenUserSID: nil token");
  return tokens.userSid(token);
}

base::Result<platform::winLUID> getTokenAuthenticationId(platform::Tokens& tokens,
                                                         platform::TokenHandle token) {
  if (token == 0) return base::Error("getTokenAuthenticationId: nil token");
  auto s = tokens.statistics(token);
  if (!s) return base::errorf("GetTokenInformation(TokenStatistics) failed: %w", s.error());
  return s->AuthenticationId;
}

bool shouldFilterLsaIdentity(std::string_view name) {
  return name.empty() || name.back() == '$' || isSystemAccount(name);
}

base::Result<lsaLogonSession> lsaGetLogonSession(platform::LogonData& logonData,
                                                 platform::winLUID id) {
  auto data = logonData.session(id);
  if (!data) {
    return base::errorf("LsaGetLogonSessionData(LUID=%d:%d) NTSTATUS=0x%x: %v", id.HighPart,
                        id.LowPart, static_cast<uint32_t>(data.error().osNumber()), data.error());
  }
  // The call can succeed yet return no data, and that case is reported as its own error.
  if (!*data)
    return base::Error("LsaGetLogonSessionData returned nil pointer (LocalSystem session?)");
  std::string user = platform::utf16ToString((*data)->userName);
  std::string domain = platform::utf16ToString((*data)->logonDomain);
  lsaLogonSession out;
  // With domain "CORP" and user "alice" this gives "CORP\alice"; an empty domain leaves just
  // "alice".
  out.downLevelName = domain.empty() ? user : domain + "\\" + user;
  // Machine accounts, empty names and system accounts keep an empty upn, but downLevelName is
  // still filled.
  if (!shouldFilterLsaIdentity(user)) out.upn = platform::utf16ToString((*data)->upn);
  return out;
}

base::Result<std::string> translateNameToUPN(platform::NameTranslation& names,
                                             std::string_view samName) {
  // A name ending in a backslash, such as "CORP\", has no user part and is rejected before any
  // conversion.
  if (samName.empty() || samName.back() == '\\') {
    return base::errorf("translateNameToUPN: empty or malformed samName=%q", samName);
  }
  auto wide = platform::utf16FromString(samName);
  if (!wide)
    return base::errorf("translateNameToUPN: UTF16PtrFromString(%q): %w", samName, wide.error());
  auto r = names.toPrincipalName(*wide);
  if (!r) {
    // Only the platform error's message is kept as the cause, so its code is not carried into the
    // returned error.
    const base::Error cause(r.error().message());
    switch (r.error().code()) {
      case base::Code::kTranslateZeroSize:
        return base::errorf("TranslateNameW probe returned zero required size for samName=%q",
                            samName);
      case base::Code::kTranslateFailed:
        return base::errorf("TranslateNameW failed for samName=%q: %w", samName, cause);
      default:
        return base::errorf("TranslateNameW probe failed for samName=%q: %w", samName, cause);
    }
  }
  std::string upn = platform::utf16ToString(*r);
  if (upn.empty()) return base::errorf("TranslateNameW returned empty UPN for samName=%q", samName);
  return upn;
}

}  // namespace enterprise
