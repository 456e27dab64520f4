// The built-in registry of United States bank routing numbers with the names
// of their banks.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace refdata {

using ABARegistry = std::unordered_map<std::string, std::string>;

// The built-in registry, built on first use.
const ABARegistry& abaMap();

// Builds a registry from the JSON text of one (the built-in registry's
// decoding, for tests): members whose trimmed name is nine ASCII digits,
// values trimmed. Logs as the built-in one does.
ABARegistry buildABARegistry(std::string_view json);

// The bank of the trimmed routing number, or empty.
std::string lookupABA(std::string_view routing);

}  // namespace refdata
