#include "enterprise/identity/sessions.h"

#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "enterprise/env.h"
#include "platform/sessions.h"
#include "platform/utf16.h"

namespace enterprise {

namespace {

// A failed query counts as an empty text.
std::string textOrEmpty(uint32_t sessionId, uint32_t infoClass) {
  auto r = wtsQueryString(sessionId, infoClass);
  return r ? *r : std::string();
}

}  // namespace

bool isSystemAccount(std::string_view name) {
  std::string n = base::toLower(name);
  return n == "system" || n == "local service" || n == "network service" || n.starts_with("dwm-") ||
         n.starts_with("umfd-");
}

base::Time largeIntToTime(int64_t v) {
  if (v == 0) return base::Time();
  return base::Time::fromFileTime(v);
}

base::Result<std::string> wtsQueryString(uint32_t sessionId, uint32_t infoClass) {
  auto r = currentEnv().sessions->query(sessionId, infoClass);
  if (!r) {
    return base::errorf("WTSQuerySessionInformationW(%d, %d) failed: %w", sessionId, infoClass,
                        r.error());
  }
  if (r->size() <= 1) return std::string();
  std::u16string units(r->size() / 2, u'\0');
  std::memcpy(units.data(), r->data(), units.size() * 2);
  return platform::utf16ToString(units);
}

base::Time queryWTSLogonTime(uint32_t sessionId) {
  auto r = currentEnv().sessions->query(sessionId, platform::kSessionInfo);
  if (!r || r->size() < sizeof(platform::winWTSInfoW)) return base::Time{};
  platform::winWTSInfoW info;
  std::memcpy(&info, r->data(), sizeof info);
  return largeIntToTime(info.LogonTime);
}

base::Result<std::string> detectViaWTS() {
  auto list = currentEnv().sessions->list();
  if (!list) return base::errorf("WTSEnumerateSessionsW failed: %w", list.error());
  for (const auto& s : *list) {
    if (s.state != platform::kSessionActive && s.state != platform::kSessionConnected) continue;
    auto user = wtsQueryString(s.sessionId, platform::kSessionUserName);
    if (!user || user->empty() || isSystemAccount(*user)) continue;
    std::string domain = textOrEmpty(s.sessionId, platform::kSessionDomainName);
    if (!domain.empty() && !base::equalFold(domain, "NT AUTHORITY") &&
        !base::equalFold(domain, "WORKGROUP")) {
      return domain + "\\" + *user;
    }
    return *user;
  }
  return std::string();
}

base::Result<std::optional<wtsActiveSessionInfo>> wtsSelectActiveSession() {
  auto list = currentEnv().sessions->list();
  if (!list) return base::errorf("WTSEnumerateSessionsW failed: %w", list.error());
  std::optional<wtsActiveSessionInfo> best;
  for (const auto& s : *list) {
    if (s.state != platform::kSessionActive) continue;
    std::string user = textOrEmpty(s.sessionId, platform::kSessionUserName);
    if (user.empty() || isSystemAccount(user)) continue;
    wtsActiveSessionInfo c{s.sessionId, user,
                           textOrEmpty(s.sessionId, platform::kSessionDomainName),
                           queryWTSLogonTime(s.sessionId)};
    // A zero logon time loses against any known one; the first wins a tie.
    bool later = !best || (!c.LogonTime.isZero() &&
                           (best->LogonTime.isZero() || c.LogonTime.after(best->LogonTime)));
    if (later) best = std::move(c);
  }
  return best;
}

}  // namespace enterprise
