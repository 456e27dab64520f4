/*
 * Holds the three reference-data stores of one folder, loads them once at creation, and re-reads
 * each file from a background thread when its modification time moves forward. After each round it
 * publishes one immutable Snapshot that combines the stores' current sets. Lookups on the handle
 * go through whatever snapshot is published at call time. RefdataHolder either forwards to a live
 * handle or, without one, returns a snapshot installed from outside. initPDFRefdata ties these
 * together at start-up: it calls New, builds the built-in tables, starts the watcher and hands the
 * handle to the holder.
 */
#include "refdata/refdata.h"

#include <atomic>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "platform/file_stamps.h"
#include "platform/folders.h"
#include "refdata/aba_registry.h"
#include "refdata/line_file.h"

namespace refdata {

namespace {

// The open error of a file that does not exist (passed over silently).
bool isNotExist(const base::Error& e) { return e.is(base::Code::kNotFound); }

// A file that cannot be stat'ed, or whose time equals or precedes the last completed load, is left
// alone. With a load at time T, a file still at T is skipped and one at T+1s is loaded. A load
// that fails without storing a time is tried again at the next check.
template <class LoadStore>
void reloadIfChanged(const std::string& path, base::Time loaded, std::string_view file,
                     LoadStore load) {
  auto mt = base::fileModTime(path);
  if (!mt) return;
  if (*mt <= loaded) return;
  if (auto r = load(path); !r) base::log::printf("[refdata] %s reload failed: %v", file, r.error());
}

}  // namespace

Sources::Sources(std::string dataDir, const base::Clock& clock)
    : DataDir(std::move(dataDir)), clock_(&clock) {}

// The watcher thread's lambda captures this, so the thread must be stopped and joined before the
// members go away.
Sources::~Sources() { StopWatcher(); }

std::string Sources::pathOf(std::string_view file) const {
  return platform::joinPath(DataDir, file);
}

base::Result<std::shared_ptr<Sources>> Sources::New(std::string dataDir, const base::Clock& clock) {
  if (dataDir.empty()) return base::Error(std::string(errEmptyDataDir));
  // The constructor is private, so make_shared cannot reach it and the handle is built with new.
  std::shared_ptr<Sources> s(new Sources(std::move(dataDir), clock));
  // Only a missing folder or a path that is not a folder is logged; any other stat error passes
  // without a word.
  if (auto st = platform::systemFileStamps().stat(s->DataDir);
      !st && (st.error().is(base::Code::kNotFound) || st.error().is(base::Code::kNotADirectory))) {
    // Without this line a mistyped folder runs every PDF without its lists
    // and nothing says so; the watcher still looks for the files.
    base::log::printf(
        "[refdata] WARNING: data folder %s does not exist; reference lists stay empty until it "
        "appears",
        s->DataDir);
  }
  // A store whose load fails keeps the empty set its constructor published, so the snapshot below
  // still has all three sets.
  if (auto r = s->kitHashes_.loadFromFile(s->pathOf(kKitHashesFile));
      !r && !isNotExist(r.error())) {
    base::log::printf("[refdata] kit_image_hashes.txt load error: %v (proceeding with empty list)",
                      r.error());
  }
  if (auto r = s->fraudAccts_.loadFromFile(s->pathOf(kFraudAccountsFile));
      !r && !isNotExist(r.error())) {
    base::log::printf("[refdata] fraud_accounts.txt load error: %v (proceeding with empty list)",
                      r.error());
  }
  if (auto r = s->vendorOver_.loadFromFile(s->pathOf(kVendorDomainsFile));
      !r && !isNotExist(r.error())) {
    base::log::printf(
        "[refdata] vendor_domains.txt override load error: %v (proceeding with bootstrap only)",
        r.error());
  }
  // Until this runs, snapshot_ holds no snapshot. Because New always publishes before returning,
  // the lookups below can dereference snapshot() without a check.
  s->publishSnapshot();
  return s;
}

void Sources::publishSnapshot() {
  // The compare-then-store below must run as one step; otherwise two publishers could both see the
  // old snapshot and each store a new one.
  std::lock_guard lock(publishMu_);
  const std::shared_ptr<const Snapshot> last = snapshot_.load(std::memory_order_acquire);
  std::shared_ptr<const KitHashSet> kit = kitHashes_.current();
  std::shared_ptr<const fraudAccountSet> fraud = fraudAccts_.current();
  std::shared_ptr<const vendorOverrideSet> vendors = vendorOver_.current();
  // Identity decides, not contents. A reload that publishes an equal set still yields a new
  // snapshot and version, while a round without any reload reuses the last snapshot.
  if (last && &last->kitHashes() == kit.get() && &last->fraudAccounts() == fraud.get() &&
      &last->vendorOverrides() == vendors.get()) {
    return;
  }
  snapshot_.store(std::make_shared<const Snapshot>(nextSnapshotVersion(), std::move(kit),
                                                   std::move(fraud), std::move(vendors)),
                  std::memory_order_release);
}

std::shared_ptr<const Snapshot> Sources::snapshot() const {
  return snapshot_.load(std::memory_order_acquire);
}

// Each reload publishes into its own store first. The single publishSnapshot at the end folds
// every reload of this round into one new snapshot.
void Sources::checkOnce() {
  reloadIfChanged(pathOf(kKitHashesFile), kitHashes_.mtime(), kKitHashesFile,
                  [this](const std::string& p) { return kitHashes_.loadFromFile(p); });
  reloadIfChanged(pathOf(kFraudAccountsFile), fraudAccts_.mtime(), kFraudAccountsFile,
                  [this](const std::string& p) { return fraudAccts_.loadFromFile(p); });
  reloadIfChanged(pathOf(kVendorDomainsFile), vendorOver_.mtime(), kVendorDomainsFile,
                  [this](const std::string& p) { return vendorOver_.loadFromFile(p); });
  publishSnapshot();
}

void Sources::watchLoop(std::stop_token stop) {
  // The thread's stop token is passed on, so StopWatcher's request_stop can end the loop.
  base::runEvery(*clock_, PollInterval, stop, [this] { checkOnce(); });
}

void Sources::StartWatcher() {
  std::lock_guard lock(watcherMu_);
  // A second call while a thread runs does nothing. After StopWatcher has joined, watcher_ is no
  // longer joinable and a new thread can start.
  if (watcher_.joinable()) return;
  watcher_ = std::jthread([this](std::stop_token stop) { watchLoop(stop); });
}

void Sources::StopWatcher() {
  std::lock_guard lock(watcherMu_);
  // watcherMu_ is held across the join, so a concurrent StartWatcher waits until the old thread
  // has ended.
  if (!watcher_.joinable()) return;
  watcher_.request_stop();
  watcher_.join();
}

// Each lookup loads the snapshot anew, so two calls in a row may answer from different snapshots.
// Holding one snapshot() keeps a single view.
bool Sources::IsKitImageHash(std::string_view hash) const {
  return snapshot()->IsKitImageHash(hash);
}

FraudAccountMatch Sources::LookupFraudAccount(std::string_view routing,
                                              std::string_view account) const {
  return snapshot()->LookupFraudAccount(routing, account);
}

std::string Sources::CanonicalDomainForVendor(std::string_view vendor) const {
  return snapshot()->CanonicalDomainForVendor(vendor);
}

std::vector<std::string> Sources::VendorTokens() const { return snapshot()->VendorTokens(); }

std::string LookupBankByRouting(std::string_view routing) { return lookupABA(routing); }

// For "123456780" the sum is 3+14+3+12+35+6+21+56+0 = 150, a multiple of 10, so it passes. The
// loop reads routing[0..8] and relies on isValidRouting having rejected every other shape.
bool ABAChecksumValid(std::string_view routing) {
  if (!isValidRouting(routing)) return false;
  static constexpr int kWeights[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += kWeights[i] * (routing[i] - '0');
  return sum % 10 == 0;
}

RefdataHolder::~RefdataHolder() { stop(); }

std::shared_ptr<const Sources> RefdataHolder::sources() const {
  return sources_.load(std::memory_order_acquire);
}

// Only the previous handle's watcher is stopped here; use does not start the new handle's watcher.
void RefdataHolder::use(std::shared_ptr<Sources> sources) {
  std::shared_ptr<Sources> previous =
      sources_.exchange(std::move(sources), std::memory_order_acq_rel);
  if (previous) previous->StopWatcher();
}

void RefdataHolder::install(std::shared_ptr<const Snapshot> snapshot) {
  installed_.store(std::move(snapshot), std::memory_order_release);
}

// While a handle is set, its snapshot wins and any installed snapshot is ignored.
std::shared_ptr<const Snapshot> RefdataHolder::snapshot() const {
  if (std::shared_ptr<const Sources> s = sources()) return s->snapshot();
  return installed_.load(std::memory_order_acquire);
}

// sources_ is not cleared, so snapshot() keeps answering after stop. A repeat call finds the
// thread not joinable and returns.
void RefdataHolder::stop() {
  if (std::shared_ptr<Sources> s = sources_.load(std::memory_order_acquire)) s->StopWatcher();
}

base::Result<void> initPDFRefdata(RefdataHolder& holder, const std::string& dataDir,
                                  const base::Clock& clock) {
  // On failure, return happens before holder.use, so the holder keeps its previous handle.
  auto s = Sources::New(dataDir, clock);
  if (!s) return base::errorf("init refdata: %w", s.error());
  // The built-in tables are built here, before the first document needs
  // them, so their lines go to the start-up log and no request pays for them.
  abaMap();
  bootstrapVendors();
  (*s)->StartWatcher();
  holder.use(std::move(*s));
  base::log::printf(
      "[pdf] reference data loaded from %s (kit hashes + fraud accounts + vendor map)", dataDir);
  return base::success();
}

}  // namespace refdata
