/*
 * Loads, checks, updates and saves the SIEM settings held in the context's siem record. Loading
 * replaces the record inside its change: it decodes the file leniently and unprotects the stored
 * secrets. If an older file held a secret in plaintext, loading also rewrites the file in
 * protected form. Saving and migration both build the disk form with diskForm and write the file
 * under siemFileMu. applyPostedSIEMConfig checks the webhook and the tenant before the change and
 * the credential rule after merging, so a refused post changes nothing.
 */
#include "enterprise/siem/config.h"

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/secret.h"
#include "net/http/client.h"
#include "net/url.h"
#include "net/url_redaction.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

base::Result<void> writeSettingsFile(Context& cx, std::string_view text) {
  // siemFileMu serialises writers, so a save and a migration cannot interleave their replacement
  // of the file.
  base::MutexLock l(cx.siemFileMu);
  return base::writeFileReplacing(siemConfigPath(cx), text);
}

// Unprotects `prot` into `plain` (which is emptied, logging `failedFormat`
// with the error, when that fails). True when the file held only the
// plaintext, which is then to be protected (logging `migrateLine`).
bool readStoredSecret(platform::DataProtection& dp, std::string& plain, const std::string& prot,
                      std::string_view failedFormat, std::string_view migrateLine) {
  // A protected form wins over any plaintext in the file. The plaintext field is overwritten, or
  // cleared when unprotecting fails, and no migration is asked for.
  if (!prot.empty()) {
    auto s = unprotectSecret(dp, prot);
    if (s) {
      plain = std::move(*s);
    } else {
      base::log::printf(failedFormat, s.error());
      plain.clear();
    }
    return false;
  }
  // No protected form and no plaintext means nothing is stored and there is nothing to migrate.
  if (plain.empty()) return false;
  base::log::print(migrateLine);
  return true;
}

}  // namespace

std::string authMode(const SIEMConfig& c) {
  // OAuth2 needs tenant, client id and secret together; with only some of them set, the mode falls
  // back to the static header or to none.
  if (!c.OAuth2TenantID.empty() && !c.OAuth2ClientID.empty() && !c.OAuth2ClientSecret.empty()) {
    return "oauth2";
  }
  if (!c.AuthHeader.empty()) return "static";
  return "none";
}

bool hasAuth(const SIEMConfig& c) { return authMode(c) != "none"; }

bool credentialsAllowed(const SIEMConfig& c, const net::URL& webhook) {
  // A user name and password in the URL go out as Basic authorisation.
  if (authMode(c) == "none" && !webhook.user.has_value()) return true;
  if (webhook.scheme == "https") return true;
  return webhook.scheme == "http" && net::isLoopbackHost(webhook.hostname());
}

bool isValidTenantID(std::string_view t) {
  // The three shared tenant names are accepted before any character checks.
  if (t == "common" || t == "organizations" || t == "consumers") return true;
  if (t.empty()) return false;
  // A GUID is also a name of this form: letters, digits, hyphens, no dots.
  size_t label = 0;
  // label counts the characters since the last dot. A leading dot, two dots together or a trailing
  // dot leaves an empty label and fails, so ".a", "a..b" and "a." are all refused.
  for (char c : t) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
    ++label;
  }
  return label > 0;
}

bool isWebhookURL(const net::URL& url) {
  // The URL needs both a web scheme and a non-empty host.
  return (url.scheme == "http" || url.scheme == "https") && !url.hostname().empty();
}

bool pointsAtThisAgent(const Context& cx, const net::URL& webhook) {
  // When the agent address is unknown, no webhook counts as pointing at this agent.
  return cx.agentAddress && cx.agentAddress->reachedBy(webhook);
}

std::string siemConfigPath(const Context& cx) {
  return platform::joinPath(cx.configDir(), "siem_config.json");
}

base::Result<SIEMConfig> diskForm(Context& cx, const SIEMConfig& c) {
  platform::DataProtection& dp = *cx.env.dataProtection;
  // Works on a copy, so the caller's settings keep their clear secrets in memory.
  SIEMConfig d = c;
  // A secret is protected only when its clear field is non-empty; otherwise the existing protected
  // field is kept as it is.
  if (!d.OAuth2ClientSecret.empty()) {
    auto p = protectSecret(dp, d.OAuth2ClientSecret);
    if (!p) return p.error();
    d.OAuth2ClientSecretProtected = std::move(*p);
    d.OAuth2ClientSecret.clear();
  }
  if (!d.AuthHeader.empty()) {
    auto p = protectSecret(dp, d.AuthHeader);
    if (!p) return p.error();
    d.AuthHeaderProtected = std::move(*p);
    d.AuthHeader.clear();
  }
  return d;
}

base::Result<void> migrateSecretToDPAPI(Context& cx, SIEMConfig& c) {
  // These flags are taken before anything changes. They record which secrets existed only in
  // plaintext, and later choose the log lines and whether the header's protected form is copied
  // back.
  const bool secretPlain = !c.OAuth2ClientSecret.empty() && c.OAuth2ClientSecretProtected.empty();
  const bool headerPlain = !c.AuthHeader.empty() && c.AuthHeaderProtected.empty();
  if (secretPlain) {
    auto p = protectSecret(*cx.env.dataProtection, c.OAuth2ClientSecret);
    if (!p) return base::errorf("encrypt: %w", p.error());
    c.OAuth2ClientSecretProtected = std::move(*p);
  }
  // The file is written from the disk form, so the clear fields are absent from it while c keeps
  // them for this session.
  auto d = diskForm(cx, c);
  if (!d) return base::errorf("encrypt: %w", d.error());
  auto text = base::json::tryEncodeIndent(*d);
  if (!text) return base::errorf("marshal: %w", text.error());
  auto w = writeSettingsFile(cx, *text);
  if (!w) return base::errorf("write: %w", w.error());
  // The header's protected text enters c only after the write has succeeded.
  if (headerPlain) c.AuthHeaderProtected = d->AuthHeaderProtected;
  if (secretPlain) base::log::print("[siem] client secret migrated to DPAPI-protected storage");
  if (headerPlain) base::log::print("[siem] auth header migrated to DPAPI-protected storage");
  return base::success();
}

void loadSIEMConfig(Context& cx) {
  platform::DataProtection& dp = *cx.env.dataProtection;
  // The whole load runs inside the record's change, which is where migrateSecretToDPAPI expects to
  // be called from.
  cx.siem.change([&](SIEMConfig& c) {
    // Starts from defaults. A missing or unreadable file, or one that does not parse, leaves the
    // settings empty; otherwise decodeLenient keeps whatever decodes.
    c = SIEMConfig{};
    auto text = base::readFile(siemConfigPath(cx));
    if (!text) return;
    auto v = base::json::parse(*text);
    if (v) base::json::decodeLenient(*v, c);

    bool migrate =
        readStoredSecret(dp, c.OAuth2ClientSecret, c.OAuth2ClientSecretProtected,
                         "[siem] WARNING: failed to decrypt client secret (blob may be from a "
                         "different machine): %v",
                         "[siem] migrating plaintext client secret to DPAPI-protected storage");
    // A plaintext header of an older file is protected now, as the client
    // secret is, rather than at the next settings change.
    migrate |=
        readStoredSecret(dp, c.AuthHeader, c.AuthHeaderProtected,
                         "[siem] WARNING: failed to decrypt static auth header (blob may be "
                         "from a different machine): %v",
                         "[siem] migrating plaintext auth header to DPAPI-protected storage");
    // A failed migration is only logged, and the loaded settings stay in force with their clear
    // secrets in memory.
    if (migrate) {
      auto m = migrateSecretToDPAPI(cx, c);
      if (!m) {
        base::log::printf(
            "[siem] WARNING: DPAPI migration failed: %v — running with cleartext secret this "
            "session",
            m.error());
      }
    }
    // The URL is logged in redacted form, and only when one is set.
    if (!c.WebhookURL.empty()) {
      base::log::printf("[siem] loaded config: url=%s events=%v authMode=%s",
                        net::redactURL(c.WebhookURL), c.Events.value_or(std::vector<std::string>{}),
                        authMode(c));
    }
  });
}

SIEMConfig getSIEMConfig(const Context& cx) { return cx.siem.get(); }

base::Result<void> saveSIEMConfig(Context& cx) {
  // The file is written from a copy taken with getSIEMConfig, outside the record's change.
  SIEMConfig c = getSIEMConfig(cx);
  auto d = diskForm(cx, c);
  if (!d) return d.error();
  auto text = base::json::tryEncodeIndent(*d);
  if (!text) return text.error();
  return writeSettingsFile(cx, *text);
}

base::Result<SIEMConfig> applyPostedSIEMConfig(Context& cx, const SIEMConfig& posted) {
  // Checks that need only the post run before the change, so a refusal here leaves the settings
  // untouched.
  const auto webhook = net::parseURL(posted.WebhookURL);
  if (!webhook || !isWebhookURL(*webhook))
    return base::Error("webhookUrl must be an http or https URL");
  if (pointsAtThisAgent(cx, *webhook)) return base::Error(std::string(kWebhookIsThisAgent));
  if (!posted.OAuth2TenantID.empty() && !isValidTenantID(posted.OAuth2TenantID)) {
    return base::Error("invalid tenantId");
  }
  return cx.siem.change([&](SIEMConfig& current) -> base::Result<SIEMConfig> {
    SIEMConfig next = current;
    next.WebhookURL = posted.WebhookURL;
    next.Events = posted.Events;
    // An empty posted value keeps the stored one, so a post that leaves out a secret keeps it; a
    // secret cannot be cleared this way.
    auto setIfGiven = [](std::string& field, const std::string& value) {
      if (!value.empty()) field = value;
    };
    setIfGiven(next.AuthHeader, posted.AuthHeader);
    setIfGiven(next.OAuth2TenantID, posted.OAuth2TenantID);
    setIfGiven(next.OAuth2ClientID, posted.OAuth2ClientID);
    setIfGiven(next.OAuth2ClientSecret, posted.OAuth2ClientSecret);
    setIfGiven(next.OAuth2Scope, posted.OAuth2Scope);
    // The credential check uses the merged record. A post with no header to an http host is still
    // refused when the stored header would be sent with it.
    if (!credentialsAllowed(next, *webhook)) {
      return base::Error("webhookUrl must use https when credentials are set");
    }
    // current is replaced only after every check has passed, so a refusal returns before anything
    // changes.
    current = next;
    return next;
  });
}

}  // namespace enterprise
