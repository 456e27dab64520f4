// One set of reference data as a document is scored against it: the kit
// image hashes, the fraud accounts and the vendor overrides, each an
// immutable set. The handle publishes a new snapshot whenever a load
// replaces one of its sets; a document takes the snapshot in force when its
// scoring begins and sees that one to its end, and the PDF workers get the
// agent's snapshot with their documents instead of reading the folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/fraud_accounts.h"
#include "refdata/kit_image_hashes.h"
#include "refdata/vendor_domains.h"

namespace refdata {

class Snapshot {
 public:
  // Empty sets, version 0.
  Snapshot();
  Snapshot(uint64_t version, std::shared_ptr<const KitHashSet> kitHashes,
           std::shared_ptr<const fraudAccountSet> fraudAccounts,
           std::shared_ptr<const vendorOverrideSet> vendorOverrides);

  // Tells the snapshots of the agent apart (nextSnapshotVersion); a copy
  // made from one keeps its version.
  uint64_t version() const { return version_; }

  const KitHashSet& kitHashes() const { return *kitHashes_; }
  const fraudAccountSet& fraudAccounts() const { return *fraudAccounts_; }
  const vendorOverrideSet& vendorOverrides() const { return *vendorOverrides_; }

  // `hash`, trimmed and lower-cased, is a kit image hash.
  bool IsKitImageHash(std::string_view hash) const;
  bool HasKitImageHashes() const { return !kitHashes_->empty(); }  // the kit set is not empty
  // Both trimmed: a listed routing/account pair, else a routing-only number.
  FraudAccountMatch LookupFraudAccount(std::string_view routing, std::string_view account) const;
  // The override domain of the normalised name, else the bootstrap domain,
  // else empty.
  std::string CanonicalDomainForVendor(std::string_view vendor) const;
  // The bootstrap and override names, each once, ascending byte order.
  std::vector<std::string> VendorTokens() const;

 private:
  uint64_t version_ = 0;
  std::shared_ptr<const KitHashSet> kitHashes_;
  std::shared_ptr<const fraudAccountSet> fraudAccounts_;
  std::shared_ptr<const vendorOverrideSet> vendorOverrides_;
};

// A version that no snapshot of this process has had yet (from 1).
uint64_t nextSnapshotVersion();

}  // namespace refdata
