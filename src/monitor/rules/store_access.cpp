#include "monitor/rules/store_access.h"

#include <map>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "monitor/event_delivery.h"
#include "monitor/rules/advice.h"
#include "monitor/rules/fanout.h"
#include "monitor/rules/known_programs.h"
#include "monitor/rules/readers.h"
#include "records/policy_holder.h"

namespace monitor {

namespace {

// What every decision starts from: the policy copy and the reader.
struct Reader {
  std::shared_ptr<const records::Policy> policy;
  std::string image;
  std::string lower;
  std::string fileName;  // lower-cased
  bool debug = false;
};

Reader readerOf(RuleContext& ctx, uint32_t pid) {
  Reader r;
  r.policy = records::pol().get();
  r.debug = r.policy->InfoStealer.DebugLog;
  r.image = ctx.processes.imageForPID(pid);
  r.lower = base::toLower(r.image);
  r.fileName = imageFileNameLower(r.lower);
  return r;
}

std::optional<std::string> benign(const Reader& r) {
  const records::InfoStealerConfig& cfg = r.policy->InfoStealer;
  return benignReader(r.image, r.lower, cfg.AllowImagePrefixes, r.debug, cfg.AllowSigners);
}

InfoStealerEvent accessEvent(const char* family, const char* decision, const char* confidence,
                             uint32_t pid, const std::string& image, const std::string& file) {
  InfoStealerEvent e;
  e["event"] = std::string("infostealer_credential_access");
  e["family"] = std::string(family);
  e["decision"] = std::string(decision);
  e["confidence"] = std::string(confidence);
  e["pid"] = eventUint(pid);
  e["image"] = image;
  e["file"] = file;
  e["ts"] = eventTimestamp();
  return e;
}

}  // namespace

bool routeBrowserStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                       uint32_t pid) {
  if (!isMatchBrowserStore(lower) && !isWinINetStore(lower)) return false;
  classifyBrowserAccess(ctx, file, pid);
  return true;
}

namespace {

// The messenger and application stores: the owner from the path, or the
// no-owner debug line.
std::optional<isIdentity> ownerOrLine(const std::string& file, std::string_view lower,
                                      const char* noOwnerLine) {
  isIdentity owner = isOwnerFromStorePath(lower);
  if (!owner.pkgName.empty() || !owner.folder.empty()) return owner;
  if (records::pol().get()->InfoStealer.DebugLog) base::log::printf(noOwnerLine, file);
  return std::nullopt;
}

}  // namespace

bool routeMessengerStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                         uint32_t pid) {
  if (!isMatchMessengerStore(lower)) return false;
  if (auto owner =
          ownerOrLine(file, lower, "[infostealer] MESSENGER suppressed=no-owner file=%s")) {
    classifyMessengerAccess(ctx, file, pid, *owner);
  }
  return true;
}

bool routeAppStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                   uint32_t pid) {
  if (!isMatchAppStoreArtifact(lower)) return false;
  if (auto owner =
          ownerOrLine(file, lower, "[infostealer] FAMILY-1B suppressed=no-owner file=%s")) {
    classifyAppAccess(ctx, file, pid, *owner);
  }
  return true;
}

bool routeAIStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid) {
  std::optional<aiStore> store = isMatchAIStore(lower);
  if (!store) return false;
  classifyAIAccess(ctx, file, pid, *store);
  return true;
}

void classifyBrowserAccess(RuleContext& ctx, const std::string& file, uint32_t pid) {
  const Reader r = readerOf(ctx, pid);
  // A browser reading a browser's store: a known browser's name with a
  // trusted signature (a program merely named chrome.exe goes on).
  if (isKnownBrowsers(r.fileName) && verifySigner(r.image).Trusted) {
    if (r.debug) {
      base::log::printf("[infostealer] FAMILY-1A suppressed=browser-self pid=%d img=%s file=%s",
                        pid, r.image, file);
    }
    return;
  }
  if (std::optional<std::string> label = benign(r)) {
    if (r.debug) {
      base::log::printf("[infostealer] FAMILY-1A suppressed=benign(%s) pid=%d img=%s file=%s",
                        *label, pid, r.image, file);
    }
    return;
  }
  const signerResult signer = verifySigner(r.image);
  if (std::optional<std::string> family = isBrowserFamilyReader(signer, r.lower)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1A suppressed=browser-family(%s) pid=%d img=%s subject=%q file=%s",
          *family, pid, r.image, signer.Subject, file);
    }
    return;
  }
  if (winINetMicrosoftBenign(base::toLower(file), signer)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1A suppressed=wininet-ms-signed pid=%d img=%s subject=%q file=%s",
          pid, r.image, signer.Subject, file);
    }
    return;
  }
  InfoStealerEvent e =
      accessEvent("browser_store", "non_browser_reader", "medium", pid, r.image, file);
  e["signer"] = signer.Subject;
  e["trusted"] = signer.Trusted;
  emitInfoStealerEventFn(e);
  base::log::printf(
      "[infostealer] FAMILY-1A non-browser reader pid=%d img=%s subject=%q trusted=%v file=%s", pid,
      r.image, signer.Subject, signer.Trusted, file);
  credFanout::Recorded rec = credFanoutInst().record(pid, "browser", monitorClock().monoNanos());
  if (rec.sweep) emitFanout(pid, r.image, rec.providers, signer);
}

void classifyAppAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                       const isIdentity& owner) {
  const Reader r = readerOf(ctx, pid);
  const isIdentity reader = isAccessorIdentity(r.lower);
  const std::string ownerText = owner.String();
  const std::string readerText = reader.String();
  if (std::optional<std::string> label = benign(r)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1B suppressed=benign(%s) pid=%d img=%s owner=%s reader=%s file=%s",
          *label, pid, r.image, ownerText, readerText, file);
    }
    return;
  }
  if (std::optional<std::string_view> runtime = isKnownRuntimes(r.fileName)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1B suppressed=runtime(%s) pid=%d img=%s owner=%s reader=%s file=%s",
          std::string(*runtime), pid, r.image, ownerText, readerText, file);
    }
    return;
  }
  if (sameAppOwner(ctx.processes, pid, owner, reader)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1B suppressed=same-app pid=%d img=%s owner=%s reader=%s file=%s",
          pid, r.image, ownerText, readerText, file);
    }
    return;
  }
  const signerResult signer = verifySigner(r.image);
  if (signer.Trusted && isMicrosoftPublisher(signer.Subject) && isMicrosoftPackageOwner(owner)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] FAMILY-1B suppressed=ms-package pid=%d img=%s subject=%q owner=%s "
          "reader=%s file=%s",
          pid, r.image, signer.Subject, ownerText, readerText, file);
    }
    return;
  }
  InfoStealerEvent e = accessEvent("app_store", "foreign_reader", "high", pid, r.image, file);
  e["owner"] = ownerText;
  e["reader"] = readerText;
  emitInfoStealerEventFn(e);
  base::log::printf("[infostealer] FAMILY-1B FOREIGN pid=%d img=%s owner=%s reader=%s file=%s", pid,
                    r.image, ownerText, readerText, file);
}

void classifyMessengerAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                             const isIdentity& owner) {
  const Reader r = readerOf(ctx, pid);
  const isIdentity reader = isAccessorIdentity(r.lower);
  const std::string ownerText = owner.String();
  const std::string readerText = reader.String();
  if (std::optional<std::string> label = benign(r)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] MESSENGER suppressed=benign(%s) pid=%d img=%s owner=%s reader=%s file=%s",
          *label, pid, r.image, ownerText, readerText, file);
    }
    return;
  }
  if (sameAppOwner(ctx.processes, pid, owner, reader)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] MESSENGER suppressed=same-app pid=%d img=%s owner=%s reader=%s file=%s",
          pid, r.image, ownerText, readerText, file);
    }
    return;
  }
  InfoStealerEvent e = accessEvent("messenger_store", "foreign_reader", "high", pid, r.image, file);
  e["owner"] = ownerText;
  e["reader"] = readerText;
  emitInfoStealerEventFn(e);
  base::log::printf("[infostealer] MESSENGER FOREIGN pid=%d img=%s owner=%s reader=%s file=%s", pid,
                    r.image, ownerText, readerText, file);
}

void classifyAIAccess(RuleContext& ctx, const std::string& file, uint32_t pid,
                      const aiStore& store) {
  const Reader r = readerOf(ctx, pid);
  const std::string label(store.label);
  if (std::optional<std::string> benignLabel = benign(r)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] AI-TOKEN suppressed=benign(%s) store=%s pid=%d img=%s file=%s",
          *benignLabel, label, pid, r.image, file);
    }
    return;
  }
  const signerResult signer = verifySigner(r.image);
  if (isAIStoreOwner(signer, store, r.lower)) {
    if (r.debug) {
      base::log::printf(
          "[infostealer] AI-TOKEN suppressed=store-owner store=%s pid=%d img=%s subject=%q file=%s",
          label, pid, r.image, signer.Subject, file);
    }
    return;
  }
  credFanout::Recorded rec =
      credFanoutInst().record(pid, std::string(store.provider), monitorClock().monoNanos());
  if (rec.sweep) emitFanout(pid, r.image, rec.providers, signer);
  if (store.standalone) {
    InfoStealerEvent e = accessEvent("ai_token", "foreign_reader", "high", pid, r.image, file);
    e["signer"] = signer.Subject;
    e["trusted"] = signer.Trusted;
    e["store"] = label;
    e["remediation"] = std::string(aiRemediations(store.provider));
    emitInfoStealerEventFn(e);
    base::log::printf(
        "[infostealer] AI-TOKEN foreign reader store=%s pid=%d img=%s subject=%q trusted=%v "
        "file=%s",
        label, pid, r.image, signer.Subject, signer.Trusted, file);
  } else if (r.debug) {
    base::log::printf(
        "[infostealer] AI-TOKEN fanout-candidate store=%s provider=%s pid=%d img=%s subject=%q "
        "trusted=%v file=%s",
        label, std::string(store.provider), pid, r.image, signer.Subject, signer.Trusted, file);
  }
}

void emitFanout(uint32_t pid, const std::string& image, const std::vector<std::string>& providers,
                const signerResult& signer) {
  std::map<std::string, std::string> advice;
  for (const std::string& p : providers) advice[p] = std::string(aiRemediations(p));
  InfoStealerEvent e;
  e["event"] = std::string("infostealer_credential_sweep");
  e["family"] = std::string("ai_token");
  e["decision"] = std::string("fanout_sweep");
  e["confidence"] = std::string("high");
  e["pid"] = eventUint(pid);
  e["image"] = image;
  e["signer"] = signer.Subject;
  e["trusted"] = signer.Trusted;
  e["providers"] = eventList(providers);
  e["store_count"] = eventUint(providers.size());
  e["remediations"] = eventTextMap(advice);
  e["ts"] = eventTimestamp();
  emitInfoStealerEventFn(e);
  base::log::printf(
      "[infostealer] AI-TOKEN SWEEP pid=%d img=%s subject=%q trusted=%v providers=%v count=%d", pid,
      image, signer.Subject, signer.Trusted, providers, providers.size());
}

}  // namespace monitor
