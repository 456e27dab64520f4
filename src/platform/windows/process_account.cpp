/*
 * Finds the user SID of the process's own token. The token is opened for query, its TOKEN_USER
 * record is read into a buffer sized by a first call, and the SID inside that record is turned
 * into text.
 */
#include "platform/windows/process_account.h"

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/unique_handle.h"

namespace platform::win {

base::Result<std::vector<BYTE>> tokenUserRecord(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The sizing call is expected to fail for want of room, so only a reported size of zero counts
  // as failure.
  if (size == 0) return lastError("GetTokenInformation(TokenUser)");
  std::vector<BYTE> buf(size);
  if (!::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    return lastError("GetTokenInformation(TokenUser)");
  }
  return buf;
}

base::Result<std::wstring> processUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return lastError("OpenProcessToken");
  }
  UniqueHandle token(raw);
  auto record = tokenUserRecord(token.get());
  if (!record) return record.error();
  // The SID points into the record's buffer, so it is converted while that buffer still lives.
  return sidString(reinterpret_cast<TOKEN_USER*>(record->data())->User.Sid);
}

base::Result<std::wstring> sidString(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) {
    base::Error cause = bareError(::GetLastError());
    return base::errorf("ConvertSidToStringSidW failed: %w", cause);
  }
  if (text == nullptr) return base::Error("ConvertSidToStringSidW returned nil");
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

}  // namespace platform::win
