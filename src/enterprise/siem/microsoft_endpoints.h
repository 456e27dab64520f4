// The endpoints of the Microsoft cloud that the enterprise side talks to:
// the identity platform's sign-in host and Microsoft Graph.
#pragma once

#include <string>
#include <string_view>

namespace enterprise {

struct MicrosoftEndpoints {
  // The identity platform's sign-in host; the token URL is this, the tenant
  // id and "/oauth2/v2.0/token".
  std::string signInBase = "https://login.microsoftonline.com";
  // The token scope of the SIEM when the settings give none: the ".default"
  // scope of the Azure Monitor ingestion resource.
  std::string siemScope = "https://monitor.azure.com//.default";
  // The root of the Microsoft Graph API; its scope is this and "/.default".
  std::string graphBase = "https://graph.microsoft.com";

  std::string graphScope() const { return graphBase + "/.default"; }
};

// When set and non-empty, this environment variable replaces both bases
// (sign-in and Graph) of the defaults, e.g. "http://127.0.0.1:8443", so
// that an end-to-end run talks to local stand-ins.
inline constexpr std::string_view kMicrosoftBaseEnv = "PELAGRIN_MICROSOFT_BASE_URL";

// The defaults with the environment override, as the variable is now (the
// enterprise side reads it once, into its options).
MicrosoftEndpoints microsoftEndpoints();

}  // namespace enterprise
