// The PDF reference data: the kit image hashes, the fraud accounts and the
// vendor domain overrides of one folder, re-read while the agent runs when a
// file's modification time moves forward, and the built-in routing registry
// and vendor table.
//
// Readers (the PDF signals, on request threads) never lock: each list is an
// immutable set published through an atomic reference, so a reader sees one
// file's content whole even while a reload replaces it.
#pragma once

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
  static base::Result<std::shared_ptr<Sources>> New(std::string dataDir,
                                                    const base::Clock& clock = base::systemClock());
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

  // `hash`, trimmed and lower-cased, is a kit image hash.
  bool IsKitImageHash(std::string_view hash) const;
  bool HasKitImageHashes() const;  // the kit set is not empty
  // Both trimmed: a listed routing/account pair, else a routing-only number.
  FraudAccountMatch LookupFraudAccount(std::string_view routing, std::string_view account) const;
  // The override domain of the normalised name, else the bootstrap domain,
  // else empty.
  std::string CanonicalDomainForVendor(std::string_view vendor) const;
  // The bootstrap and override names, each once, ascending byte order.
  std::vector<std::string> VendorTokens() const;

 private:
  Sources(std::string dataDir, const base::Clock& clock);
  std::string pathOf(std::string_view file) const;
  void watchLoop(std::stop_token stop);

  const base::Clock* clock_;
  kitHashStore kitHashes_;
  fraudAccountStore fraudAccts_;
  vendorOverrideStore vendorOver_;
  std::mutex watcherMu_;
  std::jthread watcher_;
};

// The bank of the trimmed routing number in the built-in registry, or empty.
std::string LookupBankByRouting(std::string_view routing);

// Exactly nine ASCII digits (not trimmed) whose sum 3·d1 + 7·d2 + d3 + 3·d4
// + 7·d5 + d6 + 3·d7 + 7·d8 + d9 is a multiple of 10.
bool ABAChecksumValid(std::string_view routing);

// The process-wide handle: none until the reference data is opened at start.
std::shared_ptr<const Sources> current();
// Replaces the process-wide handle (start-up, tests); returns the previous.
std::shared_ptr<Sources> setCurrent(std::shared_ptr<Sources> sources);

// The start-up's opening of the reference data: New for `dataDir` (its error
// wrapped as "init refdata: %w"), the built-in tables built, the watcher
// started, the handle made the process-wide one, and "[pdf] reference data
// loaded from %s (kit hashes + fraud accounts + vendor map)" logged.
base::Result<void> initPDFRefdata(const std::string& dataDir,
                                  const base::Clock& clock = base::systemClock());
// Stops the watcher of the process-wide handle (at the end of the process).
void stopPDFRefdata();

}  // namespace refdata
