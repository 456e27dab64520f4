// The SIEM settings: where events go, which events go there and how the
// agent proves itself to the webhook. One record of the enterprise side's
// context behind a reader-writer lock, kept in "siem_config.json" in the
// per-user folder with every secret stored only in protected form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/bind.h"
#include "base/result.h"
#include "base/time.h"
#include "net/url.h"

namespace enterprise {

class Context;

struct SIEMConfig {
  std::string WebhookURL;
  // The static Authorization value; in memory in the clear, in the file
  // always empty (an older file's plaintext is read and then protected).
  std::string AuthHeader;
  // The event filter's categories; nullopt is no list (every event passes).
  std::optional<std::vector<std::string>> Events;
  std::string OAuth2TenantID;
  std::string OAuth2ClientID;
  // In memory in the clear; never written to the file.
  std::string OAuth2ClientSecret;
  std::string OAuth2ClientSecretProtected;  // Base64 of protectSecret
  std::string OAuth2Scope;                  // empty: the default SIEM scope
  std::string AuthHeaderProtected;          // Base64 of protectSecret

  template <class V>
  void describe(V& v) {
    v.field("webhookUrl", WebhookURL);
    v.field("authHeader", AuthHeader);
    v.field("events", Events);
    v.field("oauth2TenantId", OAuth2TenantID, base::json::omitEmpty);
    v.field("oauth2ClientId", OAuth2ClientID, base::json::omitEmpty);
    v.field("oauth2ClientSecret", OAuth2ClientSecret, base::json::omitEmpty);
    v.field("oauth2ClientSecretProtected", OAuth2ClientSecretProtected, base::json::omitEmpty);
    v.field("oauth2Scope", OAuth2Scope, base::json::omitEmpty);
    v.field("authHeaderProtected", AuthHeaderProtected, base::json::omitEmpty);
  }
};

// "oauth2" when tenant id, client id and client secret are all set; else
// "static" when the static header is set; else "none".
std::string authMode(const SIEMConfig& c);
// True when a static header is set, or tenant id, client id and client
// secret all are.
bool hasAuth(const SIEMConfig& c);
// Credentials (a static header, OAuth2 tokens, or a user name and password
// in the webhook URL) go only to an https webhook or to a loopback host;
// false when `c` would send them anywhere else. `webhook` is c.WebhookURL
// as the send or the settings change parsed it.
bool credentialsAllowed(const SIEMConfig& c, const net::URL& webhook);

// A tenant id the identity platform accepts: a GUID, a domain name of ASCII
// letters, digits and hyphens in dot-separated labels none of which is
// empty, or "common", "organizations", "consumers". Anything else (".." for
// one) would change the token URL's path.
bool isValidTenantID(std::string_view tenant);
// An http or https URL with a host: the only webhooks that can be posted to.
bool isWebhookURL(const net::URL& url);

// The refusal of a webhook that is this agent.
inline constexpr std::string_view kWebhookIsThisAgent = "webhookUrl must not point at this agent";
// True when a post to `webhook` reaches this agent (the context's
// agentAddress): its host as the client dials it, in every spelling the
// client takes, is 0.0.0.0, ::, in 127.0.0.0/8, ::1 or the listen host,
// and its port (the scheme's when none is written) the listen port.
bool pointsAtThisAgent(const Context& cx, const net::URL& webhook);

// The settings file in the per-user folder.
std::string siemConfigPath(const Context& cx);

// Loads the settings at start (replacing the record): the file is taken as
// far as it decodes; protected secrets are unprotected; plaintext secrets of
// an older file are moved into protected form and the file is rewritten.
void loadSIEMConfig(Context& cx);
// A copy of the settings.
SIEMConfig getSIEMConfig(const Context& cx);
// Writes the current settings to the file in their disk form, through a
// temporary file and a rename: a crash leaves the old settings or the new.
base::Result<void> saveSIEMConfig(Context& cx);
// Moves the plaintext client secret and static header into protected form
// and rewrites the file; the caller holds the settings write lock (the
// loader does).
base::Result<void> migrateSecretToDPAPI(Context& cx, SIEMConfig& c);
// The copy written to the file: each non-empty secret replaced by its
// protected form and emptied.
base::Result<SIEMConfig> diskForm(Context& cx, const SIEMConfig& c);

// The settings route's update: the webhook and the categories always
// replaced, the header, tenant, client id, secret and scope only by
// non-empty values, the protected forms of `posted` ignored. Refused, and
// nothing changed, with "webhookUrl must be an http or https URL" for any
// other webhook, "invalid tenantId" for a tenant id the identity platform
// does not accept, and "webhookUrl must use https when credentials are set"
// when the result would send credentials over plain http to another host.
// Returns the settings now in force.
base::Result<SIEMConfig> applyPostedSIEMConfig(Context& cx, const SIEMConfig& posted);

}  // namespace enterprise
