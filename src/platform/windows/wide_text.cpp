/*
 * Converts between UTF-8 and wide strings through std::u16string, copying unit by unit. The
 * static_assert lets wide text be read in place as char16_t.
 */
#include "platform/windows/wide_text.h"

#include <cwchar>

#include "platform/utf16.h"

namespace platform::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::string_view s) {
  const std::u16string u = utf16FromText(s);
  return std::wstring(u.begin(), u.end());
}

base::Result<std::wstring> wideString(std::string_view s) {
  base::Result<std::u16string> u = utf16FromString(s);
  // A NUL in `s` fails here, before any wide copy is made.
  if (!u) return u.error();
  return std::wstring(u->begin(), u->end());
}

std::string narrow(std::wstring_view s) {
  return utf16ToString(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

std::string narrow(const wchar_t* s) {
  if (s == nullptr) return std::string();
  return narrow(std::wstring_view(s, std::wcslen(s)));
}

}  // namespace platform::win
