/*
 * Reads the platform's session list to find who is logged on, turning each raw session-information
 * buffer into text or a time. detectViaWTS returns the first qualifying Active or Connected user
 * as a display name. wtsSelectActiveSession picks the Active user with the latest logon time. Both
 * skip system accounts and read names through wtsQueryString.
 */
#include "enterprise/identity/sessions.h"

#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "platform/utf16.h"

namespace enterprise {

namespace {

// A failed query counts as an empty text.
std::string textOrEmpty(platform::Sessions& sessions, uint32_t sessionId, uint32_t infoClass) {
  // Used where a missing name should not end the walk: the query's error is dropped here, not
  // logged.
  auto r = wtsQueryString(sessions, sessionId, infoClass);
  return r ? *r : std::string();
}

}  // namespace

bool isSystemAccount(std::string_view name) {
  // Lower-casing first makes the match case-insensitive: "DWM-3" becomes "dwm-3" and matches the
  // "dwm-" prefix.
  std::string n = base::toLower(name);
  return n == "system" || n == "local service" || n == "network service" || n.starts_with("dwm-") ||
         n.starts_with("umfd-");
}

base::Time largeIntToTime(int64_t v) {
  // 0 is mapped straight to the zero time, so callers can test it with isZero instead of getting a
  // converted instant.
  if (v == 0) return base::Time();
  return base::Time::fromFileTime(v);
}

base::Result<std::string> wtsQueryString(platform::Sessions& sessions, uint32_t sessionId,
                                         uint32_t infoClass) {
  auto r = sessions.query(sessionId, infoClass);
  if (!r) {
    return base::errorf("WTSQuerySessionInformationW(%d, %d) failed: %w", sessionId, infoClass,
                        r.error());
  }
  // An empty or one-byte buffer holds no whole UTF-16 code unit.
  if (r->size() <= 1) return std::string();
  // The division drops an odd trailing byte: a 7-byte buffer gives 3 code units.
  std::u16string units(r->size() / 2, u'\0');
  // Copying into the u16string avoids reading the byte buffer in place as char16_t, which it need
  // not be aligned for.
  std::memcpy(units.data(), r->data(), units.size() * 2);
  return platform::utf16ToString(units);
}

base::Time queryWTSLogonTime(platform::Sessions& sessions, uint32_t sessionId) {
  auto r = sessions.query(sessionId, platform::kSessionInfo);
  // A short buffer counts as unknown and is never copied, so the memcpy below cannot read past it.
  if (!r || r->size() < sizeof(platform::winWTSInfoW)) return base::Time{};
  platform::winWTSInfoW info;
  std::memcpy(&info, r->data(), sizeof info);
  return largeIntToTime(info.LogonTime);
}

base::Result<std::string> detectViaWTS(platform::Sessions& sessions) {
  auto list = sessions.list();
  if (!list) return base::errorf("WTSEnumerateSessionsW failed: %w", list.error());
  for (const auto& s : *list) {
    // Disconnected and other states are passed over.
    if (s.state != platform::kSessionActive && s.state != platform::kSessionConnected) continue;
    auto user = wtsQueryString(sessions, s.sessionId, platform::kSessionUserName);
    // A failed user-name query skips that session rather than failing the whole walk.
    if (!user || user->empty() || isSystemAccount(*user)) continue;
    std::string domain = textOrEmpty(sessions, s.sessionId, platform::kSessionDomainName);
    // Example: domain "CORP" with user "ann" gives "CORP\ann", while domain "Workgroup" gives
    // "ann".
    if (!domain.empty() && !base::equalFold(domain, "NT AUTHORITY") &&
        !base::equalFold(domain, "WORKGROUP")) {
      return domain + "\\" + *user;
    }
    return *user;
  }
  return std::string();
}

base::Result<std::optional<wtsActiveSessionInfo>> wtsSelectActiveSession(
    platform::Sessions& sessions) {
  auto list = sessions.list();
  if (!list) return base::errorf("WTSEnumerateSessionsW failed: %w", list.error());
  std::optional<wtsActiveSessionInfo> best;
  for (const auto& s : *list) {
    // Unlike detectViaWTS, Connected sessions are not candidates here.
    if (s.state != platform::kSessionActive) continue;
    std::string user = textOrEmpty(sessions, s.sessionId, platform::kSessionUserName);
    if (user.empty() || isSystemAccount(user)) continue;
    wtsActiveSessionInfo c{s.sessionId, user,
                           textOrEmpty(sessions, s.sessionId, platform::kSessionDomainName),
                           queryWTSLogonTime(sessions, s.sessionId)};
    // A zero logon time loses against any known one; the first wins a tie.
    bool later = !best || (!c.LogonTime.isZero() &&
                           (best->LogonTime.isZero() || c.LogonTime.after(best->LogonTime)));
    // Example: with logon times zero, 09:00 and 09:00, the first 09:00 session wins, because it
    // beats the zero and the third is not strictly after it.
    if (later) best = std::move(c);
  }
  return best;
}

}  // namespace enterprise
