#include "monitor/rules/credential_stores.h"

#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"

namespace monitor {
namespace {

enum class Store { None, Browser, WinINet, Messenger, App };

// Which matchers a path (as an event gives it, before lower-casing) hits.
struct Row {
  const char* name;
  const char* path;
  bool browser;
  bool winINet;
  bool messenger;
  bool app;
  const char* ai;  // the AI row's label, or nullptr
};

TEST(CredentialStores, PathsPerFamily) {
  const Row rows[] = {
      {"Chrome cookies",
       "\\Device\\HarddiskVolume3\\Users\\a\\AppData\\Local\\Google\\Chrome\\User "
       "Data\\Default\\Network\\Cookies",
       true, false, false, true, nullptr},
      {"the cookie journal beside it",
       "C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\USER DATA\\Default\\Network\\Cookies-journal",
       true, false, false, true, nullptr},
      {"inside local storage",
       "C:\\Users\\a\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Local "
       "Storage\\leveldb\\000003.log",
       true, false, false, false, nullptr},
      {"Opera login data",
       "C:\\Users\\a\\AppData\\Roaming\\Opera Software\\Opera Stable\\Login Data", true, false,
       false, true, nullptr},
      {"Firefox key store",
       "\\Device\\HarddiskVolume3\\Users\\a\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x."
       "default\\key4.db",
       true, false, false, false, nullptr},
      {"Firefox other file",
       "C:\\Users\\a\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x.default\\prefs.js", false,
       false, false, false, nullptr},
      {"profile folder without a store file",
       "C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Preferences", false,
       false, false, false, nullptr},
      {"WinINet cookies", "C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\INetCookies\\x.cookie",
       false, true, false, false, nullptr},
      {"roaming WinINet cookies",
       "C:\\Users\\a\\AppData\\Roaming\\Microsoft\\Windows\\Cookies\\index.dat", false, true, false,
       false, nullptr},
      {"Telegram key data", "C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas",
       false, false, true, false, nullptr},
      {"tdata of another folder", "C:\\Users\\a\\AppData\\Roaming\\Other\\tdata\\key_datas", false,
       false, false, false, nullptr},
      {"an application's local state", "C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State", false,
       false, false, true, nullptr},
      {"Claude Code credentials", "C:\\Users\\a\\.claude\\.credentials.json", false, false, false,
       false, "claude-code-creds"},
      {"Claude Code settings", "C:\\Users\\a\\.claude.json", false, false, false, false,
       "claude-code-mcp"},
      {"Claude Desktop", "C:\\Users\\a\\AppData\\Roaming\\Claude\\claude_desktop_config.json",
       false, false, false, false, "claude-desktop"},
      {"Continue", "C:\\Users\\a\\.continue\\config.yaml", false, false, false, false, "continue"},
      {"Cursor MCP", "C:\\Users\\a\\.cursor\\mcp.json", false, false, false, false, "cursor-mcp"},
      {"Windsurf", "C:\\Users\\a\\.codeium\\windsurf\\mcp_config.json", false, false, false, false,
       "windsurf"},
      {"Cline",
       "C:\\Users\\a\\AppData\\Roaming\\Code\\User\\globalStorage\\saoudrizwan.claude-"
       "dev\\settings\\cline_mcp_settings.json",
       false, false, false, false, "cline-mcp"},
      {"VS Code secrets", "C:\\Users\\a\\AppData\\Roaming\\Code\\User\\globalStorage\\state.vscdb",
       false, false, false, false, "vscode-secrets"},
      {"Cursor secrets", "C:\\Users\\a\\AppData\\Roaming\\Cursor\\User\\globalStorage\\state.vscdb",
       false, false, false, false, "cursor-secrets"},
      {"AWS keys", "C:\\Users\\a\\.aws\\credentials", false, false, false, false, "aws-creds"},
      {"AWS SSO cache", "C:\\Users\\a\\.aws\\sso\\cache\\abc.json", false, false, false, false,
       "aws-sso"},
      {"gcloud", "C:\\Users\\a\\AppData\\Roaming\\gcloud\\application_default_credentials.json",
       false, false, false, false, "gcloud-adc"},
      {"Azure CLI", "C:\\Users\\a\\.azure\\azureProfile.json", false, false, false, false,
       "azure-cli"},
      {"nothing", "C:\\Windows\\System32\\drivers\\etc\\hosts", false, false, false, false,
       nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string lower = base::toLower(r.path);
    EXPECT_EQ(isMatchBrowserStore(lower), r.browser);
    EXPECT_EQ(isWinINetStore(lower), r.winINet);
    EXPECT_EQ(isMatchMessengerStore(lower), r.messenger);
    EXPECT_EQ(isMatchAppStoreArtifact(lower), r.app);
    std::optional<aiStore> ai = isMatchAIStore(lower);
    ASSERT_EQ(ai.has_value(), r.ai != nullptr);
    if (ai) {
      EXPECT_EQ(ai->label, r.ai);
    }
  }
}

TEST(CredentialStores, AIRowsInOrderWithTheirOwners) {
  EXPECT_EQ(isAIStores().size(), 13u);
  int standalone = 0;
  for (const aiStore& s : isAIStores()) {
    if (s.standalone) ++standalone;
    EXPECT_EQ(s.ownerCN.empty(), s.provider.rfind("claude", 0) != 0) << s.label;
    EXPECT_TRUE(s.ownerDir.empty()) << s.label;
  }
  EXPECT_EQ(standalone, 2);
  // The first match wins: the credentials file is not taken by ".claude.json".
  EXPECT_EQ(isMatchAIStore("c:\\u\\.claude\\.credentials.json")->provider, "claude-code");
}

}  // namespace
}  // namespace monitor
