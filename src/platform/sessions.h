// Sessions of users at this machine (console and remote sessions): the list
// with their states, a session's user and domain name and its logon time.
//
// Linux has no such sessions: the list is empty (no active session) and
// every query fails with "not available on this platform".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace platform {

// Session states.
enum SessionState : uint32_t {
  kSessionActive = 0,
  kSessionConnected = 1,
};

// Text queries about a session.
enum SessionInfoClass : uint32_t {
  kSessionUserName = 5,
  kSessionDomainName = 7,
};

struct SessionEntry {
  uint32_t sessionId = 0;
  uint32_t state = 0;  // a SessionState or another system value
  bool operator==(const SessionEntry&) const = default;
};

class Sessions {
 public:
  virtual ~Sessions() = default;
  // The sessions in the order the system gives them.
  virtual base::Result<std::vector<SessionEntry>> list() = 0;
  virtual base::Result<std::string> queryString(uint32_t sessionId, uint32_t infoClass) = 0;
  // The session's logon time; the zero time when it is not known.
  virtual base::Time logonTime(uint32_t sessionId) = 0;
};

// The process-wide one (this machine's unless replaced).
std::shared_ptr<Sessions> sessions();
// Replaces it (tests); nullptr restores the system's. Returns the previous.
std::shared_ptr<Sessions> setSessions(std::shared_ptr<Sessions> s);

}  // namespace platform
