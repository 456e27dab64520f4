/*
 * Lists and queries this machine's terminal sessions through wtsapi32 functions, each bound from
 * the system folder on first use, behind one process-wide Sessions object. Each method first
 * checks its function and WTSFreeMemory, returning the loader's error when either is absent. It
 * then copies the system's buffer into our own values and frees that buffer.
 */
#include "platform/sessions.h"

#include "platform/windows/error_text.h"
#include "platform/windows/session_records.h"
#include "platform/windows/system_library.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

const win::SystemFunction<decltype(::WTSEnumerateSessionsW)> enumerateSessions(
    L"wtsapi32.dll", "WTSEnumerateSessionsW");
const win::SystemFunction<decltype(::WTSQuerySessionInformationW)> querySession(
    L"wtsapi32.dll", "WTSQuerySessionInformationW");
const win::SystemFunction<decltype(::WTSFreeMemory)> freeMemory(L"wtsapi32.dll", "WTSFreeMemory");

class WindowsSessions final : public Sessions {
 public:
  base::Result<std::vector<SessionEntry>> list() override {
    if (!enumerateSessions || !freeMemory) return enumerateSessions.missing();
    WTS_SESSION_INFOW* sessions = nullptr;
    DWORD count = 0;
    // This machine (server handle 0), reserved 0, version 1.
    if (!enumerateSessions(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
      return win::bareError(::GetLastError());
    }
    // The entries are copied out while the system still owns the array. Freeing it first would
    // leave sessionEntries reading released memory.
    std::vector<SessionEntry> out = win::sessionEntries(sessions, count);
    freeMemory(sessions);
    return out;
  }

  base::Result<std::string> query(uint32_t sessionId, uint32_t infoClass) override {
    if (!querySession || !freeMemory) return querySession.missing();
    wchar_t* buf = nullptr;
    DWORD bytes = 0;
    if (!querySession(WTS_CURRENT_SERVER_HANDLE, sessionId, static_cast<WTS_INFO_CLASS>(infoClass),
                      &buf, &bytes)) {
      return win::bareError(::GetLastError());
    }
    std::string out;
    // The result is the raw `bytes` of the buffer, whatever the class. A text class yields UTF-16
    // code units for the caller to decode, and a success with no buffer yields an empty string.
    if (buf != nullptr) out.assign(reinterpret_cast<const char*>(buf), bytes);
    if (buf != nullptr) freeMemory(buf);
    return out;
  }
};

}  // namespace

Sessions& systemSessions() {
  static WindowsSessions sessions;
  return sessions;
}

}  // namespace platform
