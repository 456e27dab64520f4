/*
 * Builds a map from routing number to bank name out of embedded JSON and answers lookups from it.
 * buildABARegistry decodes the text as a string map, keeps members whose trimmed key passes
 * isValidRouting, and trims their values. Empty or undecodable text yields an empty map and a log
 * line. abaMap builds the built-in map once, and lookupABA trims its input before searching it.
 */
#include "refdata/aba_registry.h"

#include "base/log.h"
#include "base/strings.h"
#include "refdata/fraud_accounts.h"
#include "refdata/string_map_json.h"

namespace refdata {

namespace {

constexpr std::string_view abaRegistryJSON = R"({
  "031100209": "Federal Reserve Bank of Boston",
  "073972181": "Pathward National Association",
  "121000248": "Wells Fargo Bank NA",
  "124303162": "Bank of Hope",
  "021000021": "JPMorgan Chase Bank NA",
  "021000089": "Citibank NA",
  "021001088": "The Bank of New York Mellon",
  "026009593": "Bank of America NA",
  "031176110": "Capital One NA",
  "121042882": "Wells Fargo Bank NA"
})";

}  // namespace

ABARegistry buildABARegistry(std::string_view json) {
  ABARegistry out;
  if (json.empty()) {
    base::log::print(
        "[refdata] ABA registry not embedded — bank-name-mismatch detection will return empty");
    return out;
  }
  auto v = decodeStringMap(json);
  if (!v) {
    base::log::printf(
        "[refdata] ABA registry JSON malformed: %v — bank-name-mismatch detection will return "
        "empty",
        v.error());
    return out;
  }
  for (const auto& [key, value] : *v) {
    const std::string_view routing = base::trimSpace(key);
    if (!isValidRouting(routing)) continue;
    // Keys that trim to the same number keep only the value the loop assigns last.
    out[std::string(routing)] = std::string(base::trimSpace(value));
  }
  base::log::printf("[refdata] loaded ABA registry: %d entries", out.size());
  return out;
}

const ABARegistry& abaMap() {
  // Built once, on first use; a reader that comes while it is built waits.
  static const ABARegistry* registry = new ABARegistry(buildABARegistry(abaRegistryJSON));
  return *registry;
}

std::string lookupABA(std::string_view routing) {
  const ABARegistry& m = abaMap();
  auto it = m.find(std::string(base::trimSpace(routing)));
  return it == m.end() ? std::string() : it->second;
}

}  // namespace refdata
