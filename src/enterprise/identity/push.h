// The extension's identity push ("/agent/identity" POST) and its UPN rules.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace enterprise {

class Context;

// A pushed UPN cleaned: the first of a ";" or "," list, the text inside
// "<...>", trimmed; accepted only with exactly one "@" that is neither first
// nor last and has no "$" before it, and no blank, tab or line break.
// Rejected: an empty text and false.
std::pair<std::string, bool> sanitizeUPN(std::string_view pushed);

struct identityPush {
  std::string DisplayName;
  std::string UserPrincipalName;
  std::string PushSource;

  template <class V>
  void describe(V& v) {
    v.field("displayName", DisplayName);
    v.field("userPrincipalName", UserPrincipalName);
    v.field("pushSource", PushSource);
  }
};
// Applies a push under the write lock and writes identity.json; returns the
// accepted UPN (empty when none was pushed or it was rejected, which is
// logged as "[identity] rejected malformed UPN override: %q").
std::string applyIdentityPush(Context& cx, const identityPush& push);

}  // namespace enterprise
