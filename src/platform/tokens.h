// Access tokens of session users: the user token of a session, its user's
// security identifier (SID) and its statistics (the logon session it
// belongs to).
//
// Linux has no session tokens: every call fails with "not available on this
// platform".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace platform {

// A token handle; 0 is none.
using TokenHandle = uintptr_t;

// The system's records, mirrored.
struct winLUID {  // LUID
  uint32_t LowPart = 0;
  int32_t HighPart = 0;
  bool operator==(const winLUID&) const = default;
};
static_assert(sizeof(winLUID) == 8);

struct winTokenStatistics {  // TOKEN_STATISTICS
  winLUID TokenId;
  winLUID AuthenticationId;
  int64_t ExpirationTime;
  int32_t TokenType;
  int32_t ImpersonationLevel;
  uint32_t DynamicCharged;
  uint32_t DynamicAvailable;
  uint32_t GroupCount;
  uint32_t PrivilegeCount;
  winLUID ModifiedId;
};
static_assert(sizeof(winTokenStatistics) == 56);
static_assert(offsetof(winTokenStatistics, AuthenticationId) == 8);

class Tokens {
 public:
  virtual ~Tokens() = default;
  // The primary token of the session's user; the caller closes it. An error
  // is the system's error.
  virtual base::Result<TokenHandle> queryUserToken(uint32_t sessionId) = 0;
  // The token user's SID in its string form ("S-1-5-21-..."): the size
  // probe, the TokenUser query and the conversion. Errors:
  // "GetTokenInformation(TokenUser) probe failed (no size returned): %w",
  // "GetTokenInformation(TokenUser) probe returned zero size unexpectedly",
  // "GetTokenInformation(TokenUser) failed: %w",
  // "getTokenUserSID: token user SID pointer is nil",
  // "convert SID to string: %w" (the conversion's "ConvertSidToStringSidW
  // failed: %w" or "ConvertSidToStringSidW returned nil").
  virtual base::Result<std::string> userSid(TokenHandle token) = 0;
  // The TokenStatistics query (56 bytes). An error is the system's error.
  virtual base::Result<winTokenStatistics> statistics(TokenHandle token) = 0;
  virtual void close(TokenHandle token) = 0;
};

// This machine's.
Tokens& systemTokens();

}  // namespace platform
