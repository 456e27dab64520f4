/*
 * Turns a reference-data snapshot into one field stream and back. The stream holds the version,
 * the kit hashes, the routing numbers that stand alone, each routing number with its accounts, and
 * the vendor name-to-domain overrides, with each list led by its count. decodeSnapshot reads in
 * the order encodeSnapshot writes. It refuses a version below one, any count the remaining bytes
 * cannot hold, and bytes left over at the end.
 */
#include "pdf/worker/refdata_file.h"

#include <cstdint>
#include <map>
#include <utility>

#include "pdf/worker/protocol.h"

namespace pdf::worker {

namespace {

// Reads a count that at least `each` bytes per element must follow.
bool count(FrameReader& r, int64_t& n, size_t each) {
  // The count is bounded by what could still follow, so a large count cannot drive a loop far past
  // the data: with 40 bytes left and `each` 8, at most 5 is accepted.
  return r.integer(n) && n >= 0 && static_cast<uint64_t>(n) <= r.remaining() / each;
}

}  // namespace

std::string encodeSnapshot(const refdata::Snapshot& snapshot) {
  FieldWriter w;
  w.integer(static_cast<int64_t>(snapshot.version()));
  const refdata::KitHashSet& kit = snapshot.kitHashes();
  w.integer(static_cast<int64_t>(kit.size()));
  for (const std::string& h : kit) w.text(h);
  const refdata::fraudAccountSet& fraud = snapshot.fraudAccounts();
  w.integer(static_cast<int64_t>(fraud.routingOnly.size()));
  for (const std::string& r : fraud.routingOnly) w.text(r);
  w.integer(static_cast<int64_t>(fraud.fullPair.size()));
  for (const auto& [routing, accounts] : fraud.fullPair) {
    w.text(routing).integer(static_cast<int64_t>(accounts.size()));
    for (const std::string& a : accounts) w.text(a);
  }
  const refdata::vendorOverrideSet& vendors = snapshot.vendorOverrides();
  w.integer(static_cast<int64_t>(vendors.byName.size()));
  for (const auto& [name, domain] : vendors.byName) w.text(name).text(domain);
  return w.take();
}

base::Result<std::shared_ptr<const refdata::Snapshot>> decodeSnapshot(std::string_view bytes) {
  const base::Error bad("malformed reference data");
  FrameReader r(bytes);
  int64_t version = 0, n = 0;
  // A version of zero or less is refused, so a decoded snapshot always carries a positive one.
  if (!r.integer(version) || version <= 0) return bad;
  refdata::KitHashSet kit;
  if (!count(r, n, 8)) return bad;
  for (int64_t i = 0; i < n; ++i) {
    std::string h;
    if (!r.text(h)) return bad;
    kit.insert(std::move(h));
  }
  refdata::fraudAccountSet fraud;
  if (!count(r, n, 8)) return bad;
  for (int64_t i = 0; i < n; ++i) {
    std::string routing;
    if (!r.text(routing)) return bad;
    fraud.routingOnly.insert(std::move(routing));
  }
  // Each pair opens with a routing text and an account count, so at least two 8-byte fields stand
  // behind every element.
  if (!count(r, n, 16)) return bad;
  for (int64_t i = 0; i < n; ++i) {
    std::string routing;
    int64_t accounts = 0;
    if (!r.text(routing) || !count(r, accounts, 8)) return bad;
    // operator[] merges a routing number that appears twice into one account set.
    auto& set = fraud.fullPair[std::move(routing)];
    for (int64_t j = 0; j < accounts; ++j) {
      std::string a;
      if (!r.text(a)) return bad;
      set.insert(std::move(a));
    }
  }
  std::map<std::string, std::string> byName;
  if (!count(r, n, 16)) return bad;
  for (int64_t i = 0; i < n; ++i) {
    std::string name, domain;
    if (!r.text(name) || !r.text(domain)) return bad;
    // A name that appears twice keeps the domain read last.
    byName[std::move(name)] = std::move(domain);
  }
  // Bytes left after the last list make the whole file malformed, not just ignored.
  if (!r.done()) return bad;
  return std::make_shared<const refdata::Snapshot>(
      static_cast<uint64_t>(version), std::make_shared<const refdata::KitHashSet>(std::move(kit)),
      std::make_shared<const refdata::fraudAccountSet>(std::move(fraud)),
      std::make_shared<const refdata::vendorOverrideSet>(
          refdata::vendorOverridesOf(std::move(byName))));
}

}  // namespace pdf::worker
