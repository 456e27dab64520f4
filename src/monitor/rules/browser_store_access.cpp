#include "monitor/rules/browser_store_access.h"

#include "base/log.h"
#include "base/strings.h"
#include "monitor/rules/known_programs.h"
#include "monitor/rules/readers.h"
#include "monitor/rules/store_access.h"

namespace monitor {

namespace {

using enum LineArg;

// A browser reading a browser's store: a known browser's name with a
// trusted signature (a program merely named chrome.exe goes on).
std::optional<std::string> browserSelf(StoreRead& a) {
  if (!isKnownBrowsers(a.imageFile) || !a.ctx.signers.verifySigner(a.image).Trusted)
    return std::nullopt;
  return std::string();
}

std::optional<std::string> browserFamily(StoreRead& a) {
  return isBrowserFamilyReader(a.signer(), a.lowerImage);
}

std::optional<std::string> winINetMicrosoftSigned(StoreRead& a) {
  if (!winINetMicrosoftBenign(base::toLower(a.file), a.signer())) return std::nullopt;
  return std::string();
}

constexpr Suppression kSuppressions[] = {
    {browserSelf,
     "[infostealer] FAMILY-1A suppressed=browser-self pid=%d img=%s file=%s",
     {Pid, Image, File}},
    {benignReaderOf,
     "[infostealer] FAMILY-1A suppressed=benign(%s) pid=%d img=%s file=%s",
     {Label, Pid, Image, File}},
    {browserFamily,
     "[infostealer] FAMILY-1A suppressed=browser-family(%s) pid=%d img=%s subject=%q file=%s",
     {Label, Pid, Image, Subject, File}},
    {winINetMicrosoftSigned,
     "[infostealer] FAMILY-1A suppressed=wininet-ms-signed pid=%d img=%s subject=%q file=%s",
     {Pid, Image, Subject, File}},
};

void classifyBrowserAccess(RuleContext& ctx, const std::string& file, uint32_t pid) {
  StoreRead a(ctx, file, pid);
  if (suppressed(a, kSuppressions)) return;
  const signerResult& signer = a.signer();
  CredentialAccessEvent e = accessEvent("browser_store", "non_browser_reader", "medium", a);
  e.signer = signer.Subject;
  e.trusted = signer.Trusted;
  ctx.emit(eventOf(e));
  base::log::printf(
      "[infostealer] FAMILY-1A non-browser reader pid=%d img=%s subject=%q trusted=%v file=%s", pid,
      a.image, signer.Subject, signer.Trusted, file);
  countProvider(a, "browser");
}

}  // namespace

bool routeBrowserStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                       uint32_t pid) {
  if (!isMatchBrowserStore(lower) && !isWinINetStore(lower)) return false;
  classifyBrowserAccess(ctx, file, pid);
  return true;
}

}  // namespace monitor
