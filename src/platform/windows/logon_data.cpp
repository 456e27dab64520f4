/*
 * Reads the texts of one logon session through LsaGetLogonSessionData behind one function-local
 * LogonData object. A nonzero status becomes an NT status error, a null record an empty optional;
 * otherwise the texts are copied out and the system's buffer freed.
 */
#include "platform/logon_data.h"

#include "platform/windows/error_text.h"
#include "platform/windows/session_records.h"
#include "platform/windows/system_library.h"
#include "platform/windows/win32.h"
#include "platform/windows_errors.h"

namespace platform {

namespace {

const win::SystemFunction<decltype(::LsaGetLogonSessionData)> getLogonSessionData(
    L"secur32.dll", "LsaGetLogonSessionData");
const win::SystemFunction<decltype(::LsaFreeReturnBuffer)> freeReturnBuffer(L"secur32.dll",
                                                                            "LsaFreeReturnBuffer");

class WindowsLogonData final : public LogonData {
 public:
  base::Result<std::optional<LogonSessionTexts>> session(winLUID id) override {
    // Both are needed, since the record must be freed through the second; either missing reports
    // the first one's missing error.
    if (!getLogonSessionData || !freeReturnBuffer) return getLogonSessionData.missing();
    LUID luid{id.LowPart, id.HighPart};
    SECURITY_LOGON_SESSION_DATA* data = nullptr;
    const NTSTATUS status = getLogonSessionData(&luid, &data);
    if (status != 0) {
      const auto s = static_cast<uint32_t>(status);
      return ntStatusError(win::statusText(s), s);
    }
    if (data == nullptr) return std::optional<LogonSessionTexts>();
    // Copied before the free, as the texts are read from the system's buffer.
    LogonSessionTexts texts = win::logonSessionTexts(*data);
    freeReturnBuffer(data);
    return std::optional<LogonSessionTexts>(std::move(texts));
  }
};

}  // namespace

LogonData& systemLogonData() {
  static WindowsLogonData data;
  return data;
}

}  // namespace platform
