// The PDF reference data: the kit image hashes, the fraud accounts and the
// vendor domain overrides of one folder, re-read while the agent runs when a
// file's modification time moves forward, and the built-in routing registry
// and vendor table.
//
// Readers (the PDF signals, on request threads) never lock: the handle
// publishes its sets as one immutable snapshot through an atomic reference,
// so a document scored against a snapshot sees every list whole and
// unchanged to its end, even while a reload replaces one. A file that is
// deleted, refused or given an older time leaves the previous set in force.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "refdata/fraud_accounts.h"
#include "refdata/kit_image_hashes.h"
#include "refdata/snapshot.h"
#include "refdata/vendor_domains.h"

namespace refdata {

inline constexpr std::string_view kKitHashesFile = "kit_image_hashes.txt";
inline constexpr std::string_view kFraudAccountsFile = "fraud_accounts.txt";
inline constexpr std::string_view kVendorDomainsFile = "vendor_domains.txt";

// The time between two checks of the three files.
inline constexpr base::Duration kPollInterval = base::Duration(30'000'000'000);

// The error of New for an empty folder name.
inline constexpr std::string_view errEmptyDataDir = "refdata: empty DataDir";

class Sources {
 public:
  // Makes the handle for `dataDir` and loads the three files once (kit
  // hashes, fraud accounts, vendor domains). A missing file is passed over
  // silently, any other load error logged with that store left empty; a
  // folder that does not exist is logged once. Fails only for an empty
  // folder name. `clock` paces the watcher and must outlive the handle.
  static base::Result<std::shared_ptr<Sources>> New(std::string dataDir, const base::Clock& clock);
  ~Sources();
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  const std::string DataDir;
  const base::Duration PollInterval = kPollInterval;

  // Starts the watcher on a thread of the handle's own and returns at once;
  // StopWatcher (or the destructor) stops and joins it.
  void StartWatcher();
  void StopWatcher();
  // One check of the watcher: each file, in the order of New, is reloaded
  // when its modification time is strictly later than that of its last
  // completed load. A missing file changes nothing and logs nothing.
  void checkOnce();

  // The sets in force; a new snapshot after each load that replaced one.
  std::shared_ptr<const Snapshot> snapshot() const;

  // The lookups of snapshot() (see Snapshot).
  bool IsKitImageHash(std::string_view hash) const;
  FraudAccountMatch LookupFraudAccount(std::string_view routing, std::string_view account) const;
  std::string CanonicalDomainForVendor(std::string_view vendor) const;
  std::vector<std::string> VendorTokens() const;

 private:
  Sources(std::string dataDir, const base::Clock& clock);
  std::string pathOf(std::string_view file) const;
  void watchLoop(std::stop_token stop);
  // Publishes a new snapshot when a store's set is not the snapshot's.
  void publishSnapshot();

  const base::Clock* clock_;
  kitHashStore kitHashes_;
  fraudAccountStore fraudAccts_;
  vendorOverrideStore vendorOver_;
  std::mutex publishMu_;  // one publisher at a time (New, the watcher, tests)
  std::atomic<std::shared_ptr<const Snapshot>> snapshot_;
  std::mutex watcherMu_;
  std::jthread watcher_;
};

// The bank of the trimmed routing number in the built-in registry, or empty.
std::string LookupBankByRouting(std::string_view routing);

// Exactly nine ASCII digits (not trimmed) whose sum 3·d1 + 7·d2 + d3 + 3·d4
// + 7·d5 + d6 + 3·d7 + 7·d8 + d9 is a multiple of 10.
bool ABAChecksumValid(std::string_view routing);

// The reference data a process scores PDF documents against, one object
// that the process owns and hands to what reads it: in the agent the handle
// that the start-up opens (initPDFRefdata) and whose watcher it stops at the
// end; in the PDF worker, which has no handle, the snapshot the agent sent
// with its last job. Read from any thread without locks.
class RefdataHolder {
 public:
  RefdataHolder() = default;
  // Stops the handle's watcher.
  ~RefdataHolder();
  RefdataHolder(const RefdataHolder&) = delete;
  RefdataHolder& operator=(const RefdataHolder&) = delete;

  // The handle: none until one is opened or handed in.
  std::shared_ptr<const Sources> sources() const;
  // Makes `sources` the handle (start-up, tests); the previous one's
  // watcher is stopped.
  void use(std::shared_ptr<Sources> sources);
  // Installs the snapshot of a process without a handle (the PDF worker
  // gets the agent's); none removes it.
  void install(std::shared_ptr<const Snapshot> snapshot);

  // The reference data that a document scored now is scored against: the
  // handle's snapshot, or without a handle the snapshot installed last;
  // none when there is neither.
  std::shared_ptr<const Snapshot> snapshot() const;

  // Stops the handle's watcher (at the end of the process); safe to call
  // again.
  void stop();

 private:
  std::atomic<std::shared_ptr<Sources>> sources_;
  std::atomic<std::shared_ptr<const Snapshot>> installed_;
};

// The start-up's opening of the reference data into `holder`: New for
// `dataDir` (its error wrapped as "init refdata: %w"), the built-in tables
// built, the watcher started, the handle made the holder's, and "[pdf]
// reference data loaded from %s (kit hashes + fraud accounts + vendor map)"
// logged. On an error the holder is left as it was.
base::Result<void> initPDFRefdata(RefdataHolder& holder, const std::string& dataDir,
                                  const base::Clock& clock);

}  // namespace refdata
