/*
 * Turns system error codes and NTSTATUS values into message text, and wraps that text into base
 * errors. formatMessage asks the system table, or a module's table, for the message. It tries
 * English first, then any language, trims the trailing line end and narrows the result from wide
 * text. Each public function falls back to a fixed wording when the text comes back empty.
 */
#include "platform/windows/error_text.h"

#include "base/format.h"
#include "platform/windows/system_library.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows_errors.h"

namespace platform::win {

namespace {

// The message of `code` from the system (or from `module`), trimmed of its
// line end; empty when there is none.
std::string formatMessage(uint32_t code, HMODULE module) {
  DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // A null module, for instance when ntdll could not be had, makes the lookup use the system's own
  // table.
  flags |= module == nullptr ? FORMAT_MESSAGE_FROM_SYSTEM : FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t buf[300];
  DWORD n = ::FormatMessageW(flags, module, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf,
                             300, nullptr);
  // Language 0 lets the system choose by its own order of languages when no US English message
  // exists.
  if (n == 0) n = ::FormatMessageW(flags, module, code, 0, buf, 300, nullptr);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  return narrow(std::wstring_view(buf, n));
}

}  // namespace

std::string systemErrorText(uint32_t code) {
  std::string text = formatMessage(code, nullptr);
  if (text.empty()) return base::format("winapi error #%d", code);
  return text;
}

std::string statusText(uint32_t status) {
  std::string text = formatMessage(status, systemLibrary(L"ntdll.dll"));
  if (!text.empty()) return text;
  static const SystemFunction<ULONG WINAPI(LONG)> toError(L"ntdll.dll", "RtlNtStatusToDosError");
  // Second try: map the status to its Win32 error code and use that code's text; the fixed hex
  // form comes only when the mapping call is absent.
  if (toError) return systemErrorText(toError(static_cast<LONG>(status)));
  return base::format("NTSTATUS 0x%08X", status);
}

base::Error systemError(std::string_view context, uint32_t code) {
  return windowsError(base::format("%s: %s", context, systemErrorText(code)), code);
}

base::Error lastError(std::string_view context) { return systemError(context, ::GetLastError()); }

base::Error pathError(std::string_view op, std::string_view path, uint32_t code) {
  return windowsError(base::format("%s %s: %s", op, path, systemErrorText(code)), code);
}

base::Error bareError(uint32_t code) { return windowsError(systemErrorText(code), code); }

}  // namespace platform::win
