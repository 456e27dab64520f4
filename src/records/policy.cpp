/*
 * Decodes the policy file strictly and derives the trimmed, lower-cased brand-token lists that
 * snapshotOf attaches to each installed policy.
 */
#include "records/policy.h"

#include <utility>

#include "base/strings.h"

namespace records {

std::string brandToken(std::string_view t) { return base::toLower(base::trimSpace(t)); }

base::Result<Policy> decodePolicy(std::string_view text) {
  Policy p;
  auto r = base::json::decodeStrict(text, p);
  if (!r) return r.error();
  return p;
}

BrandTokenLists makeBrandTokenLists(const HeuristicsConfig& h) {
  BrandTokenLists l;
  l.tokens.reserve(h.BrandTokens.size());
  for (const auto& t : h.BrandTokens) l.tokens.push_back(brandToken(t));
  for (const auto& [family, tokens] : h.BrandFamilies) {
    for (const auto& raw : tokens) {
      std::string t = brandToken(raw);
      // emplace keeps an existing entry, and BrandFamilies is walked in ascending name order, so a
      // shared token keeps the first family by name.
      if (!t.empty()) l.familyOf.emplace(std::move(t), family);  // the first family keeps it
    }
  }
  return l;
}

std::shared_ptr<const Policy> snapshotOf(Policy p) {
  // Brands is rebuilt from this record's own Heuristics.
  p.Brands = std::make_shared<const BrandTokenLists>(makeBrandTokenLists(p.Heuristics));
  return std::make_shared<const Policy>(std::move(p));
}

}  // namespace records
