// The kit image hashes: difference hashes of images known from phishing
// kits, from kit_image_hashes.txt.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/result.h"
#include "refdata/store.h"

namespace refdata {

// The identifier of the hash pipeline the kit file must declare.
inline constexpr std::string_view ExpectedKitHashAlgorithm = "dhash.9x8.rowmajor.v1";

// Each hash exactly 16 characters of 0-9 and a-f.
using KitHashSet = std::unordered_set<std::string>;

class kitHashStore : public Store<KitHashSet> {
 public:
  // Reads the file; publishes its hashes only when it declares the expected
  // algorithm. A file that declares none or another one is refused (logged),
  // and its time is still stored so it is not read again until it changes.
  base::Result<void> loadFromFile(const std::string& path);
};

// `hash`, trimmed and lower-cased, is in `set`.
bool hasKitHash(const KitHashSet& set, std::string_view hash);

}  // namespace refdata
