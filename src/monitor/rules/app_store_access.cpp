#include "monitor/rules/app_store_access.h"

#include "monitor/rules/known_programs.h"
#include "monitor/rules/readers.h"
#include "monitor/rules/store_access.h"

namespace monitor {

namespace {

using enum LineArg;

std::optional<std::string> runtime(StoreRead& a) {
  std::optional<std::string_view> label = isKnownRuntimes(a.imageFile);
  if (!label) return std::nullopt;
  return std::string(*label);
}

std::optional<std::string> microsoftPackage(StoreRead& a) {
  const signerResult& signer = a.signer();
  if (!signer.Trusted || !isMicrosoftPublisher(signer.Subject) ||
      !isMicrosoftPackageOwner(*a.owner)) {
    return std::nullopt;
  }
  return std::string();
}

constexpr Suppression kSuppressions[] = {
    {benignReaderOf,
     "[infostealer] FAMILY-1B suppressed=benign(%s) pid=%d img=%s owner=%s reader=%s file=%s",
     {Label, Pid, Image, Owner, Reader, File}},
    {runtime,
     "[infostealer] FAMILY-1B suppressed=runtime(%s) pid=%d img=%s owner=%s reader=%s file=%s",
     {Label, Pid, Image, Owner, Reader, File}},
    {sameAppReader,
     "[infostealer] FAMILY-1B suppressed=same-app pid=%d img=%s owner=%s reader=%s file=%s",
     {Pid, Image, Owner, Reader, File}},
    {microsoftPackage,
     "[infostealer] FAMILY-1B suppressed=ms-package pid=%d img=%s subject=%q owner=%s reader=%s "
     "file=%s",
     {Pid, Image, Subject, Owner, Reader, File}},
};

constexpr OwnedStoreFamily kFamily{
    isMatchAppStoreArtifact,
    "[infostealer] FAMILY-1B suppressed=no-owner file=%s",
    kSuppressions,
    "app_store",
    "[infostealer] FAMILY-1B FOREIGN pid=%d img=%s owner=%s reader=%s file=%s",
};

}  // namespace

bool routeAppStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                   uint32_t pid) {
  return routeOwnedStore(kFamily, ctx, file, lower, pid);
}

}  // namespace monitor
