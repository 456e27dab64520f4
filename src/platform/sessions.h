// Sessions of users at this machine (console and remote sessions): the list
// with their states and the per-session queries (user name, domain name,
// session information record).
//
// Linux has no such sessions: the list is empty (no active session) and
// every query fails with "not available on this platform".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// Session states.
enum SessionState : uint32_t {
  kSessionActive = 0,
  kSessionConnected = 1,
};

// Session queries.
enum SessionInfoClass : uint32_t {
  kSessionUserName = 5,    // UTF-16 text
  kSessionDomainName = 7,  // UTF-16 text
  kSessionInfo = 24,       // a winWTSInfoW record
};

// The system's records, mirrored with their 64-bit layout.
struct wtsSessionInfo {  // WTS_SESSION_INFOW
  uint32_t SessionId;
  char16_t* pWinStationName;
  uint32_t State;
};
static_assert(sizeof(wtsSessionInfo) == 24);
static_assert(offsetof(wtsSessionInfo, SessionId) == 0);
static_assert(offsetof(wtsSessionInfo, State) == 16);

struct winWTSInfoW {  // WTSINFOW
  int32_t State;
  uint32_t SessionId;
  uint32_t IncomingBytes;
  uint32_t OutgoingBytes;
  uint32_t IncomingFrames;
  uint32_t OutgoingFrames;
  uint32_t IncomingCompressedBytes;
  uint32_t OutgoingCompressedBytes;
  char16_t WinStationName[32];
  char16_t Domain[17];
  char16_t UserName[21];
  int64_t ConnectTime;
  int64_t DisconnectTime;
  int64_t LastInputTime;
  int64_t LogonTime;  // 100-nanosecond intervals since 1601-01-01 UTC; 0 unknown
  int64_t CurrentTime;
};
static_assert(sizeof(winWTSInfoW) == 216);
static_assert(offsetof(winWTSInfoW, LogonTime) == 200);

struct SessionEntry {
  uint32_t sessionId = 0;
  uint32_t state = 0;  // a SessionState or another system value
  bool operator==(const SessionEntry&) const = default;
};

class Sessions {
 public:
  virtual ~Sessions() = default;
  // The sessions in the order the system gives them (the enumeration; its
  // array is released inside). An error is the system's error.
  virtual base::Result<std::vector<SessionEntry>> list() = 0;
  // The bytes of one query's buffer (empty when the system gave none; the
  // buffer is released inside). An error is the system's error.
  virtual base::Result<std::string> query(uint32_t sessionId, uint32_t infoClass) = 0;
};

// This machine's.
Sessions& systemSessions();

}  // namespace platform
