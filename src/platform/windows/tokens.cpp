/*
 * Gets the user token of a terminal session and reads its user SID and statistics, through one
 * process-wide Tokens object. A token travels as an opaque TokenHandle holding the HANDLE's bits.
 * The caller passes it back to userSid and statistics and must hand it to close when done.
 * WTSQueryUserToken is bound from the system folder on first use, so its absence is returned as an
 * error.
 */
#include "platform/tokens.h"

#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/process_account.h"
#include "platform/windows/system_library.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

const win::SystemFunction<decltype(::WTSQueryUserToken)> queryToken(L"wtsapi32.dll",
                                                                    "WTSQueryUserToken");

HANDLE handleOf(TokenHandle t) { return reinterpret_cast<HANDLE>(t); }

class WindowsTokens final : public Tokens {
 public:
  base::Result<TokenHandle> queryUserToken(uint32_t sessionId) override {
    if (!queryToken) return queryToken.missing();
    HANDLE token = nullptr;
    // A failed query leaves no handle to close; the system's error code is returned as it is.
    if (!queryToken(sessionId, &token)) return win::bareError(::GetLastError());
    return reinterpret_cast<TokenHandle>(token);
  }

  base::Result<std::string> userSid(TokenHandle token) override {
    DWORD size = 0;
    // The probe passes no buffer, so it fails for want of room but sets the size needed. The error
    // is captured at once, before any other call can overwrite it.
    const bool probed = ::GetTokenInformation(handleOf(token), TokenUser, nullptr, 0, &size);
    const DWORD probeErr = ::GetLastError();
    // A probe that set no size failed for another reason, and that reason is returned.
    if (!probed && size == 0) {
      return base::errorf("GetTokenInformation(TokenUser) probe failed (no size returned): %w",
                          win::bareError(probeErr));
    }
    if (size == 0) {
      return base::Error("GetTokenInformation(TokenUser) probe returned zero size unexpectedly");
    }
    std::vector<BYTE> buf(size);
    // `buf` is sized from the probe. The call still fails if the token's user data has grown
    // since.
    if (!::GetTokenInformation(handleOf(token), TokenUser, buf.data(), size, &size)) {
      return base::errorf("GetTokenInformation(TokenUser) failed: %w",
                          win::bareError(::GetLastError()));
    }
    // The SID points into `buf`, so it is turned into text before `buf` goes out of scope.
    PSID sid = reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid;
    if (sid == nullptr) return base::Error("getTokenUserSID: token user SID pointer is nil");
    auto text = win::sidString(sid);
    if (!text) return base::errorf("convert SID to string: %w", text.error());
    return win::narrow(*text);
  }

  base::Result<winTokenStatistics> statistics(TokenHandle token) override {
    winTokenStatistics stats{};
    DWORD size = 0;
    // The statistics have a fixed size, so a single call into our own structure is enough.
    if (!::GetTokenInformation(handleOf(token), TokenStatistics, &stats, sizeof(stats), &size)) {
      return win::bareError(::GetLastError());
    }
    return stats;
  }

  void close(TokenHandle token) override {
    // A zero handle is skipped, so closing the value of a failed query does nothing.
    if (token != 0) ::CloseHandle(handleOf(token));
  }
};

}  // namespace

Tokens& systemTokens() {
  static WindowsTokens tokens;
  return tokens;
}

}  // namespace platform
