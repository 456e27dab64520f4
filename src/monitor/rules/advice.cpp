#include "monitor/rules/advice.h"

#include <string>

namespace monitor {

namespace {

struct Advice {
  std::string_view provider;
  std::string_view text;
};

const std::string& claudeCodeAdvice() {
  static const std::string text =
      "Run `claude logout` on the host, then revoke the session at your Anthropic console / " +
      std::string(kAnthropicConsole) + ". The OAuth refresh token (" +
      std::string(kAnthropicRefreshTokenPrefix) +
      ") mints new access tokens until revoked — rotation at Anthropic is the only mitigation "
      "(not Entra-revocable).";
  return text;
}

constexpr Advice kAdvice[] = {
    {"claude-desktop",
     "Sign out of Claude Desktop on the host and revoke the session in your Anthropic console. "
     "Rotate any provider tokens referenced in the MCP config. Not Entra-revocable."},
    {"continue",
     "Rotate the model-provider API key(s) configured in Continue at their provider console "
     "(OpenAI/Anthropic/etc.); the plaintext key in config.json is compromised until rotated."},
    {"cursor",
     "Re-authenticate Cursor and rotate any model-provider API keys it holds at their provider "
     "console; treat MCP/inline tokens as compromised."},
    {"windsurf",
     "Re-authenticate Windsurf/Codeium and rotate any provider API keys or MCP tokens in the "
     "codeium config at their source."},
    {"cline",
     "Rotate the model-provider API key(s) in Cline's MCP settings at their provider console; "
     "the plaintext key is compromised until rotated."},
    {"vscode",
     "Re-authenticate the affected VS Code extensions (e.g. sign out/in of GitHub for Copilot) "
     "and rotate any provider tokens they store. SecretStorage is user-decryptable, so assume "
     "the secrets are compromised."},
    {"aws",
     "In IAM, deactivate and delete the exposed access key (`aws iam delete-access-key`) and "
     "issue a new one; for SSO, revoke the session in IAM Identity Center. Static keys never "
     "expire — rotate immediately."},
    {"gcloud",
     "Run `gcloud auth revoke` and `gcloud auth application-default revoke`; rotate any exposed "
     "service-account key in the GCP console (IAM → Service Accounts → Keys)."},
    {"azure",
     "Run `az logout` and `az account clear`, then revoke the user's sessions in Entra ID (this "
     "credential IS Entra-linked); rotate any exposed secrets."},
    {"browser",
     "Browser-stored session tokens (cookies, Local/Session Storage) can't be centrally revoked "
     "— clear the browser profile's storage, force re-login on sensitive web apps, and rotate "
     "any long-lived tokens those sites issued."},
};

constexpr std::string_view kDefaultAdvice =
    "Treat the credential as compromised and rotate it at its provider immediately; it is not "
    "centrally revocable, so it stays valid until rotated.";

}  // namespace

std::string_view aiRemediations(std::string_view provider) {
  if (provider == "claude-code") return claudeCodeAdvice();
  for (const Advice& a : kAdvice) {
    if (a.provider == provider) return a.text;
  }
  return kDefaultAdvice;
}

}  // namespace monitor
