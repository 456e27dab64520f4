/*
 * Carries out the steps that store decisions share. A StoreRead is built per read: it takes the
 * policy copy, resolves the reader's image, and verifies the signer only when a row or line first
 * asks. suppressed walks a family's rows in order and, with debug on, expands each row's argument
 * list into its format line. routeOwnedStore applies this to path-owned stores, and countProvider
 * feeds the fan-out counter, emitting a sweep when it reports one.
 */
#include "monitor/rules/store_access.h"

#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "monitor/rules/advice.h"
#include "monitor/rules/fanout.h"
#include "monitor/rules/known_programs.h"
#include "monitor/rules/readers.h"

namespace monitor {

StoreRead::StoreRead(RuleContext& context, const std::string& fileName, uint32_t readerPid)
    : ctx(context), file(fileName), pid(readerPid), policy(ctx.pol.get()) {
  debug = policy->InfoStealer.DebugLog;
  image = ctx.processes.imageForPID(pid);
  lowerImage = base::toLower(image);
  imageFile = imageFileNameLower(lowerImage);
}

void StoreRead::setOwner(const isIdentity& storeOwner) {
  owner = &storeOwner;
  reader = isAccessorIdentity(lowerImage);
  ownerText = owner->String();
  readerText = reader.String();
}

const signerResult& StoreRead::signer() {
  // Cached in signer_, so the rows and debug lines that ask verify the image once per read; a read
  // whose rows never ask costs no verification.
  if (!signer_) signer_ = ctx.signers.verifySigner(image);
  return *signer_;
}

namespace {

base::FormatArg lineArg(StoreRead& a, LineArg arg, const std::string& label) {
  switch (arg) {
    case LineArg::Label:
      return label;
    case LineArg::Pid:
      return a.pid;
    case LineArg::Image:
      return a.image;
    case LineArg::Subject:
      return a.signer().Subject;
    case LineArg::File:
      return a.file;
    case LineArg::Owner:
      return a.ownerText;
    case LineArg::Reader:
      return a.readerText;
    case LineArg::Store:
      // A read with no AI store row prints an empty store.
      return a.store != nullptr ? a.store->label : std::string_view();
    case LineArg::None:
      break;
  }
  return {};
}

}  // namespace

bool suppressed(StoreRead& a, std::span<const Suppression> rows) {
  for (const Suppression& row : rows) {
    std::optional<std::string> label = row.holds(a);
    if (!label) continue;
    if (a.debug) {
      // One slot more than a row's argument count; the loop stops at the first None, so no slot
      // past it is printed. A Subject argument here causes signer verification.
      std::array<base::FormatArg, kMaxLineArgs + 1> args;
      size_t n = 0;
      for (LineArg arg : row.args) {
        if (arg == LineArg::None) break;
        args[n++] = lineArg(a, arg, *label);
      }
      base::log::printArgs(row.line, args.data(), n);
    }
    return true;
  }
  return false;
}

std::optional<std::string> benignReaderOf(StoreRead& a) {
  const records::InfoStealerConfig& cfg = a.policy->InfoStealer;
  return benignReader(a.ctx.signers, a.image, a.lowerImage, cfg.AllowImagePrefixes, a.debug,
                      cfg.AllowSigners, a.ctx.ownSignerThumbprint);
}

std::optional<std::string> sameAppReader(StoreRead& a) {
  if (!sameAppOwner(a.ctx.processes, a.pid, *a.owner, a.reader)) return std::nullopt;
  // An empty label still counts as holding; the row's line simply has no label argument.
  return std::string();
}

CredentialAccessEvent accessEvent(const char* family, const char* decision, const char* confidence,
                                  const StoreRead& a) {
  CredentialAccessEvent e;
  e.family = family;
  e.decision = decision;
  e.confidence = confidence;
  e.pid = a.pid;
  e.image = a.image;
  e.file = a.file;
  e.ts = eventTimestamp(a.ctx.clock);
  return e;
}

namespace {

// Builds, emits and logs the sweep event.
void emitFanout(RuleContext& ctx, uint32_t pid, const std::string& image,
                const std::vector<std::string>& providers, const signerResult& signer) {
  CredentialSweepEvent e;
  e.pid = pid;
  e.image = image;
  e.signer = signer.Subject;
  e.trusted = signer.Trusted;
  e.providers = providers;
  for (const std::string& p : providers) e.remediations[p] = std::string(aiRemediations(p));
  e.ts = eventTimestamp(ctx.clock);
  ctx.emit(eventOf(e));
  base::log::printf(
      "[infostealer] AI-TOKEN SWEEP pid=%d img=%s subject=%q trusted=%v providers=%v count=%d", pid,
      image, signer.Subject, signer.Trusted, providers, providers.size());
}

}  // namespace

bool routeOwnedStore(const OwnedStoreFamily& f, RuleContext& ctx, const std::string& file,
                     std::string_view lower, uint32_t pid) {
  if (!f.matches(lower)) return false;
  const isIdentity owner = isOwnerFromStorePath(lower);
  // A path naming neither a package nor a folder has no owner to compare against, so the file is
  // taken (true) but neither judged nor reported.
  if (owner.pkgName.empty() && owner.folder.empty()) {
    if (ctx.pol.get()->InfoStealer.DebugLog) base::log::printf(f.noOwnerLine, file);
    return true;
  }
  StoreRead a(ctx, file, pid);
  a.setOwner(owner);
  // setOwner must come before the rows, since sameAppReader dereferences the owner.
  if (suppressed(a, f.suppressions)) return true;
  // Owned-store reads that pass every row are foreign_reader with high confidence; the signer
  // fields stay unset.
  CredentialAccessEvent e = accessEvent(f.family, "foreign_reader", "high", a);
  e.owner = a.ownerText;
  e.reader = a.readerText;
  ctx.emit(eventOf(e));
  base::log::printf(f.foreignLine, pid, a.image, a.ownerText, a.readerText, file);
  return true;
}

void countProvider(StoreRead& a, const std::string& provider) {
  // The time is monotonic, as in the launch dedupe, and the signer is verified only when a sweep
  // is reported.
  credFanout::Recorded rec = a.ctx.fanout.record(a.pid, provider, a.ctx.clock.monoNanos());
  if (rec.sweep) emitFanout(a.ctx, a.pid, a.image, rec.providers, a.signer());
}

}  // namespace monitor
