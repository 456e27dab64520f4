/*
 * Answers lookups over a snapshot's three shared immutable sets, falling back to the process-wide
 * bootstrap vendor table when the overrides lack a name. Also hands out the process-unique
 * snapshot versions.
 */
#include "refdata/snapshot.h"

#include <atomic>
#include <set>
#include <utility>

namespace refdata {

// Each set is allocated even when empty, so the lookups never dereference a null pointer. Version
// 0 is never returned by nextSnapshotVersion.
Snapshot::Snapshot()
    : kitHashes_(std::make_shared<const KitHashSet>()),
      fraudAccounts_(std::make_shared<const fraudAccountSet>()),
      vendorOverrides_(std::make_shared<const vendorOverrideSet>()) {}

Snapshot::Snapshot(uint64_t version, std::shared_ptr<const KitHashSet> kitHashes,
                   std::shared_ptr<const fraudAccountSet> fraudAccounts,
                   std::shared_ptr<const vendorOverrideSet> vendorOverrides)
    : version_(version),
      kitHashes_(std::move(kitHashes)),
      fraudAccounts_(std::move(fraudAccounts)),
      vendorOverrides_(std::move(vendorOverrides)) {}

bool Snapshot::IsKitImageHash(std::string_view hash) const { return hasKitHash(*kitHashes_, hash); }

FraudAccountMatch Snapshot::LookupFraudAccount(std::string_view routing,
                                               std::string_view account) const {
  return lookupFraudAccount(*fraudAccounts_, routing, account);
}

// An override for a name hides that name's bootstrap domain; the bootstrap table answers only
// names the overrides lack.
std::string Snapshot::CanonicalDomainForVendor(std::string_view vendor) const {
  std::string d = lookupVendorOverride(*vendorOverrides_, vendor);
  if (!d.empty()) return d;
  return lookupBootstrapVendor(vendor);
}

std::vector<std::string> Snapshot::VendorTokens() const {
  // The std::set drops a name listed in both tables and sorts the union.
  std::set<std::string> names(bootstrapVendors().tokens.begin(), bootstrapVendors().tokens.end());
  names.insert(vendorOverrides_->tokens.begin(), vendorOverrides_->tokens.end());
  return {names.begin(), names.end()};
}

uint64_t nextSnapshotVersion() {
  static std::atomic<uint64_t> last{0};
  // fetch_add returns the old value, so the first call yields 1. Relaxed order is enough because
  // only uniqueness is needed.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace refdata
