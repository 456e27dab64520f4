/*
 * Turns a sAM-compatible account name into its user principal name with TranslateNameW, found by
 * name in secur32.dll. principalNameByCalls runs the size probe and the second call, and the
 * lambda here makes one call with the buffer and room it is handed, then hands back the size and
 * error that the call left.
 */
#include "platform/name_translation.h"

#include "platform/windows/session_records.h"
#include "platform/windows/system_library.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

const win::SystemFunction<decltype(::TranslateNameW)> translateName(L"secur32.dll",
                                                                    "TranslateNameW");

class WindowsNameTranslation final : public NameTranslation {
 public:
  base::Result<std::u16string> toPrincipalName(const std::u16string& samName) override {
    // If the function is absent, the lookup's own message is returned under the probe-failed code.
    if (!translateName) {
      base::Error missing = translateName.missing();
      return base::Error(missing.message(), base::Code::kTranslateProbeFailed);
    }
    const std::u16string name = samName;  // NUL-terminated for the call
    return win::principalNameByCalls([&](char16_t* buffer, uint32_t& size, uint32_t& error) {
      ULONG n = size;
      const bool ok = translateName(reinterpret_cast<LPCWSTR>(name.c_str()), NameSamCompatible,
                                    NameUserPrincipal, reinterpret_cast<LPWSTR>(buffer), &n);
      error = ok ? 0 : ::GetLastError();
      size = n;
      return ok;
    });
  }
};

}  // namespace

NameTranslation& systemNameTranslation() {
  static WindowsNameTranslation translation;
  return translation;
}

}  // namespace platform
