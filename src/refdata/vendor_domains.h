// Vendor names with the e-mail domains their mail comes from: the built-in
// bootstrap table and the overrides of vendor_domains.txt.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "refdata/store.h"

namespace refdata {

// Trimmed, lower-cased, runs of white space made single blanks.
std::string normalizeVendorName(std::string_view name);

struct vendorOverrideSet {
  std::map<std::string, std::string> byName;  // normalised name to domain
  std::vector<std::string> tokens;            // the names, ascending byte order
};
// The set of these overrides, its names filled in.
vendorOverrideSet vendorOverridesOf(std::map<std::string, std::string> byName);

class vendorOverrideStore : public Store<vendorOverrideSet> {
 public:
  base::Result<void> loadFromFile(const std::string& path);
};

// The override domain of the normalised name in `set`, or empty.
std::string lookupVendorOverride(const vendorOverrideSet& set, std::string_view name);

// The built-in table (built on first use): normalised name to domain, and
// the names in ascending byte order.
struct BootstrapVendors {
  std::map<std::string, std::string> byName;
  std::vector<std::string> tokens;
};
const BootstrapVendors& bootstrapVendors();
// The bootstrap domain of the normalised name, or empty.
std::string lookupBootstrapVendor(std::string_view name);

// Builds a bootstrap table from the JSON text of one (the built-in table's
// decoding, for tests); logs as the built-in one does.
BootstrapVendors buildBootstrapVendors(std::string_view json);

}  // namespace refdata
