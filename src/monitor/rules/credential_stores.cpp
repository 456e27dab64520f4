#include "monitor/rules/credential_stores.h"

#include <array>

namespace monitor {

namespace {

using namespace std::string_view_literals;

constexpr std::array kBrowserProfileFiles = {
    "\\login data"sv,
    "\\web data"sv,
    "\\local state"sv,
    "\\cookies"sv,
    "\\local storage\\leveldb"sv,
    "\\session storage\\"sv,
};
constexpr std::array kFirefoxFiles = {"\\logins.json"sv, "\\key4.db"sv, "\\cookies.sqlite"sv};

constexpr isCredMatcher kBrowserMatchers[] = {
    {"\\user data\\", kBrowserProfileFiles},
    {"\\opera software\\", kBrowserProfileFiles},
    {"\\firefox\\profiles\\", kFirefoxFiles},
};

constexpr std::array kBrowserDirMatchers = {
    "\\microsoft\\windows\\inetcookies"sv,
    "\\appdata\\roaming\\microsoft\\windows\\cookies"sv,
};

constexpr std::array kMessengerFiles = {"key_data"sv, "d877f783d5d3ef8c"sv, "usertag"sv,
                                        "settings"sv};
constexpr isCredMatcher kMessengerMatcher{"\\telegram desktop\\tdata\\", kMessengerFiles};

constexpr std::array kAppStoreArtifacts = {"\\network\\cookies"sv, "\\local state"sv,
                                           "\\login data"sv, "\\web data"sv};

constexpr std::string_view kClineSettings =
    "\\saoudrizwan.claude-dev\\settings\\cline_mcp_settings.json";
static_assert(kClineSettings.substr(1, kClineExtensionId.size()) == kClineExtensionId);

// clang-format off
//  substr                                          label                provider          ownerCN           ownerDir standalone
constexpr aiStore kAIStores[] = {
    {"\\.claude\\.credentials.json",                 "claude-code-creds", "claude-code",    "Anthropic, PBC", "", true},
    {"\\.claude.json",                               "claude-code-mcp",   "claude-code",    "Anthropic, PBC", "", true},
    {"\\claude\\claude_desktop_config.json",         "claude-desktop",    "claude-desktop", "Anthropic, PBC", "", false},
    {"\\.continue\\config.",                         "continue",          "continue",       "",               "", false},
    {"\\.cursor\\mcp.json",                          "cursor-mcp",        "cursor",         "",               "", false},
    {"\\.codeium\\windsurf\\",                       "windsurf",          "windsurf",       "",               "", false},
    {kClineSettings,                                 "cline-mcp",         "cline",          "",               "", false},
    {"\\code\\user\\globalstorage\\state.vscdb",     "vscode-secrets",    "vscode",         "",               "", false},
    {"\\cursor\\user\\globalstorage\\state.vscdb",   "cursor-secrets",    "cursor",         "",               "", false},
    {"\\.aws\\credentials",                          "aws-creds",         "aws",            "",               "", false},
    {"\\.aws\\sso\\cache\\",                         "aws-sso",           "aws",            "",               "", false},
    {"\\gcloud\\application_default_credentials.json", "gcloud-adc",      "gcloud",         "",               "", false},
    {"\\.azure\\azureprofile.json",                  "azure-cli",         "azure",          "",               "", false},
};
// clang-format on

constexpr browserFamily kBrowserFamilies[] = {
    {"Google LLC", "\\google\\chrome\\", "Chrome"},
    {"Microsoft Corporation", "\\microsoft\\edge\\", "Edge"},
};

bool contains(std::string_view path, std::string_view part) {
  return path.find(part) != std::string_view::npos;
}

bool matches(const isCredMatcher& m, std::string_view lowerPath) {
  if (!contains(lowerPath, m.anchor)) return false;
  for (std::string_view f : m.files) {
    if (contains(lowerPath, f)) return true;
  }
  return false;
}

bool containsAny(std::string_view lowerPath, std::span<const std::string_view> parts) {
  for (std::string_view p : parts) {
    if (contains(lowerPath, p)) return true;
  }
  return false;
}

}  // namespace

std::span<const isCredMatcher> isBrowserMatchers() { return kBrowserMatchers; }
std::span<const std::string_view> isBrowserDirMatchers() { return kBrowserDirMatchers; }
const isCredMatcher& isMessengerMatchers() { return kMessengerMatcher; }
std::span<const std::string_view> isAppStoreArtifacts() { return kAppStoreArtifacts; }
std::span<const aiStore> isAIStores() { return kAIStores; }
std::span<const browserFamily> isBrowserFamilies() { return kBrowserFamilies; }

bool isMatchBrowserStore(std::string_view lowerPath) {
  for (const isCredMatcher& m : kBrowserMatchers) {
    if (matches(m, lowerPath)) return true;
  }
  return false;
}

bool isWinINetStore(std::string_view lowerPath) {
  return containsAny(lowerPath, kBrowserDirMatchers);
}

bool isMatchMessengerStore(std::string_view lowerPath) {
  return matches(kMessengerMatcher, lowerPath);
}

bool isMatchAppStoreArtifact(std::string_view lowerPath) {
  return containsAny(lowerPath, kAppStoreArtifacts);
}

std::optional<aiStore> isMatchAIStore(std::string_view lowerPath) {
  for (const aiStore& s : kAIStores) {
    if (contains(lowerPath, s.substr)) return s;
  }
  return std::nullopt;
}

}  // namespace monitor
