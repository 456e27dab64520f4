/*
 * Maps vendor names to mail domains from two sources: a built-in JSON table decoded once into
 * BootstrapVendors, and vendor_domains.txt overrides loaded into a store as name=domain lines.
 * Both maps are keyed by normalizeVendorName, and lookups normalise the query the same way, so
 * case and spacing do not matter.
 */
#include "refdata/vendor_domains.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "refdata/line_file.h"
#include "refdata/line_rules.h"
#include "refdata/string_map_json.h"

namespace refdata {

namespace {

// Vendors that invoice and payment fraud commonly impersonates, each with
// the registrable domain its mail comes from. Names that occur inside
// ordinary words (UPS in "groups") are left out: a vendor is found by its
// name anywhere in a file name or text.
constexpr std::string_view bootstrapVendorJSON = R"({
  "Microsoft": "microsoft.com",
  "Amazon": "amazon.com",
  "Apple": "apple.com",
  "Adobe": "adobe.com",
  "DocuSign": "docusign.net",
  "PayPal": "paypal.com",
  "Intuit": "intuit.com",
  "QuickBooks": "intuit.com",
  "FedEx": "fedex.com",
  "Dropbox": "dropbox.com",
  "Salesforce": "salesforce.com",
  "Google": "google.com",
  "Stripe": "stripe.com",
  "Walmart": "walmart.com",
  "Norton": "norton.com",
  "McAfee": "mcafee.com",
  "Best Buy": "bestbuy.com"
})";

}  // namespace

// "  Best   Buy " becomes "best buy", which matches the bootstrap key built from "Best Buy".
std::string normalizeVendorName(std::string_view name) {
  const std::string lowered = base::toLower(base::trimSpace(name));
  std::string out;
  for (std::string_view f : base::fields(lowered)) {
    if (!out.empty()) out += ' ';
    out.append(f);
  }
  return out;
}

vendorOverrideSet vendorOverridesOf(std::map<std::string, std::string> byName) {
  vendorOverrideSet set;
  set.byName = std::move(byName);
  // Map iteration makes the tokens unique and ascending.
  for (const auto& [name, domain] : set.byName) set.tokens.push_back(name);
  return set;
}

base::Result<void> vendorOverrideStore::loadFromFile(const std::string& path) {
  std::map<std::string, std::string> byName;
  auto mtime = readLineFile(path, [&](int64_t lineNo, std::string_view raw) {
    const ClassifiedLine line = classifyLine(raw);
    if (line.kind != ClassifiedLine::Kind::Entry) return;
    const size_t eq = line.text.find('=');
    // Rejected entries are those with no '=', with '=' first as in "=x", or with '=' last as in
    // "paypal=". Because the text is already trimmed, "paypal = " also ends in '='.
    if (eq == std::string_view::npos || eq == 0 || eq == line.text.size() - 1) {
      base::log::printf("[refdata] vendor_domains.txt line %d: malformed entry %q", lineNo,
                        line.text);
      return;
    }
    std::string name = normalizeVendorName(line.text.substr(0, eq));
    std::string domain = base::toLower(base::trimSpace(line.text.substr(eq + 1)));
    // Such an entry is skipped without the malformed-entry log line.
    if (name.empty() || domain.empty()) return;
    // A later line for the same normalised name wins: "Best Buy=a" followed by "best  buy=b" keeps
    // b.
    byName[std::move(name)] = std::move(domain);
  });
  // A read error, including an over-long line, returns before publish and setMtime. The old set
  // and time stay, and every line parsed in this read is discarded.
  if (!mtime) return mtime.error();
  vendorOverrideSet set = vendorOverridesOf(std::move(byName));
  const size_t n = set.byName.size();
  // The set is published before the time is stored, so a stored time never belongs to a set that
  // was not published.
  publish(std::move(set));
  setMtime(*mtime);
  base::log::printf("[refdata] loaded %d vendor override entries from %s", n, path);
  return base::success();
}

std::string lookupVendorOverride(const vendorOverrideSet& set, std::string_view name) {
  auto it = set.byName.find(normalizeVendorName(name));
  return it == set.byName.end() ? std::string() : it->second;
}

BootstrapVendors buildBootstrapVendors(std::string_view json) {
  BootstrapVendors out;
  // An empty text gives an empty table, leaving only the overrides to name vendors.
  if (json.empty()) {
    base::log::print(
        "[refdata] vendor bootstrap empty — extracted_email_domain_lookalike will only fire on "
        "override entries");
    return out;
  }
  auto v = decodeStringMap(json);
  if (!v) {
    base::log::printf("[refdata] vendor bootstrap JSON malformed: %v", v.error());
    return out;
  }
  for (const auto& [key, value] : *v) {
    std::string name = normalizeVendorName(key);
    std::string domain = base::toLower(base::trimSpace(value));
    if (name.empty() || domain.empty()) continue;
    // decodeStringMap keeps member order, so a repeated or normalised-equal name takes its last
    // value.
    out.byName[std::move(name)] = std::move(domain);
  }
  for (const auto& [name, domain] : out.byName) out.tokens.push_back(name);
  base::log::printf("[refdata] loaded %d bootstrap vendor entries", out.byName.size());
  return out;
}

const BootstrapVendors& bootstrapVendors() {
  // Built once, on first use; a reader that comes while it is built waits.
  static const BootstrapVendors* table =
      new BootstrapVendors(buildBootstrapVendors(bootstrapVendorJSON));
  return *table;
}

std::string lookupBootstrapVendor(std::string_view name) {
  const BootstrapVendors& t = bootstrapVendors();
  auto it = t.byName.find(normalizeVendorName(name));
  return it == t.byName.end() ? std::string() : it->second;
}

}  // namespace refdata
