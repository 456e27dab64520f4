#include "monitor/rules/ai_store_access.h"

#include "base/log.h"
#include "monitor/rules/advice.h"
#include "monitor/rules/readers.h"
#include "monitor/rules/store_access.h"

namespace monitor {

namespace {

using enum LineArg;

std::optional<std::string> storeOwnerSigned(StoreRead& a) {
  if (!isAIStoreOwner(a.signer(), *a.store, a.lowerImage)) return std::nullopt;
  return std::string();
}

constexpr Suppression kSuppressions[] = {
    {benignReaderOf,
     "[infostealer] AI-TOKEN suppressed=benign(%s) store=%s pid=%d img=%s file=%s",
     {Label, Store, Pid, Image, File}},
    {storeOwnerSigned,
     "[infostealer] AI-TOKEN suppressed=store-owner store=%s pid=%d img=%s subject=%q file=%s",
     {Store, Pid, Image, Subject, File}},
};

void classifyAIAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                      const aiStore& store) {
  StoreRead a(ctx, file, pid);
  a.store = &store;
  if (suppressed(a, kSuppressions)) return;
  const signerResult& signer = a.signer();
  // The count comes before the store's own event.
  countProvider(a, std::string(store.provider));
  if (store.standalone) {
    CredentialAccessEvent e = accessEvent("ai_token", "foreign_reader", "high", a);
    e.signer = signer.Subject;
    e.trusted = signer.Trusted;
    e.store = std::string(store.label);
    e.remediation = std::string(aiRemediations(store.provider));
    ctx.emit(eventOf(e));
    base::log::printf(
        "[infostealer] AI-TOKEN foreign reader store=%s pid=%d img=%s subject=%q trusted=%v "
        "file=%s",
        store.label, pid, a.image, signer.Subject, signer.Trusted, file);
  } else if (a.debug) {
    base::log::printf(
        "[infostealer] AI-TOKEN fanout-candidate store=%s provider=%s pid=%d img=%s subject=%q "
        "trusted=%v file=%s",
        store.label, store.provider, pid, a.image, signer.Subject, signer.Trusted, file);
  }
}

}  // namespace

bool routeAIStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid) {
  std::optional<aiStore> store = isMatchAIStore(lower);
  if (!store) return false;
  classifyAIAccess(ctx, file, pid, *store);
  return true;
}

}  // namespace monitor
