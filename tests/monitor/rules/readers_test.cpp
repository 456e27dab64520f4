#include "monitor/rules/readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "monitor/monitor_fixture.h"
#include "monitor/rules/advice.h"
#include "platform/fake/file_stamps.h"

namespace monitor {
namespace {

signerResult trusted(std::string subject, std::string thumbprint = "") {
  signerResult r;
  r.Trusted = true;
  r.Subject = std::move(subject);
  r.Thumbprint = std::move(thumbprint);
  return r;
}

signerResult untrusted(std::string subject) {
  signerResult r = trusted(std::move(subject));
  r.Trusted = false;
  return r;
}

TEST(Readers, ThumbprintsAndPolicySigners) {
  struct Norm {
    const char* text;
    const char* want;
  } norms[] = {
      {"ab:CD 01", "ABCD01"}, {"6e 2f 0a", "6E2F0A"}, {"Google LLC", ""}, {"", ""}, {"12-34", ""},
  };
  for (const Norm& n : norms) EXPECT_EQ(normaliseThumbprint(n.text), n.want) << n.text;

  const std::string thumb = "0123456789ABCDEF0123456789ABCDEF01234567";
  struct Row {
    const char* entry;
    const char* subject;
    bool match;
  } rows[] = {
      {"01 23 45 67 89 ab cd ef 01:23:45:67:89:ab:cd:ef:01:23:45:67", "Other", true},
      {" google llc ", "Google LLC", true},
      {"Google LLC", " Google LLC", false},  // the subject is not trimmed
      {"   ", "", false},
      {"", "", false},
      {"ABCD", "Other", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(signerIdentMatches(r.entry, r.subject, thumb), r.match) << r.entry;
}

TEST(Readers, OwnSignerAndAllowedSigners) {
  const std::vector<std::string> allow = {"", "Contoso Ltd"};
  struct Row {
    const char* name;
    signerResult signer;
    const char* file;
    const char* label;  // nullptr: not benign
  } rows[] = {
      {"own subject", trusted(" brellic, llc "), "x.exe", "Pelagrin self"},
      {"own thumbprint", trusted("Someone", std::string(kOwnSignerThumbprint)), "x.exe",
       "Pelagrin self"},
      {"OneDrive by Microsoft", trusted("Microsoft Corporation"), "onedrive.exe", "OneDrive sync"},
      {"OneDrive by another signer", trusted("Contoso Ltd"), "onedrive.exe",
       "policy signer (Contoso Ltd)"},
      {"OneDrive unsigned", untrusted("Microsoft Corporation"), "onedrive.exe", nullptr},
      {"Defender", trusted("Microsoft Windows Publisher"), "msmpeng.exe",
       "Microsoft Defender AV (MsMpEng)"},
      {"search indexer", trusted("Microsoft Windows"), "searchprotocolhost.exe",
       "Windows Search indexer"},
      {"unknown signer", trusted("Fabrikam"), "x.exe", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<std::string> label =
        isAllowedSigner(r.signer, r.file, allow, kOwnSignerThumbprint);
    ASSERT_EQ(label.has_value(), r.label != nullptr) << label.value_or("");
    if (label) {
      EXPECT_EQ(*label, r.label);
    }
  }
  EXPECT_FALSE(isSelfSigner(untrusted("Someone"), ""));
}

TEST(Readers, ImagePrefixesAtPathBoundaries) {
  const std::vector<std::string> prefixes = {"", "C:\\Program Files\\Vendor", "d:\\tools\\"};
  struct Row {
    const char* image;
    const char* label;
  } rows[] = {
      {"c:\\program files\\vendor\\agent.exe", "policy allow-prefix (C:\\Program Files\\Vendor)"},
      {"c:\\program files\\vendorevil\\x.exe", nullptr},
      {"c:\\program files\\vendor", "policy allow-prefix (C:\\Program Files\\Vendor)"},
      {"d:\\tools\\a.exe", "policy allow-prefix (d:\\tools\\)"},
      {"c:\\windows\\x.exe", nullptr},
  };
  for (const Row& r : rows) {
    std::optional<std::string> label = isAllowedImagePrefix(r.image, prefixes);
    ASSERT_EQ(label.has_value(), r.label != nullptr) << r.image;
    if (label) {
      EXPECT_EQ(*label, r.label);
    }
  }
}

TEST(Readers, VendorsAndMicrosoft) {
  EXPECT_TRUE(isMicrosoftPublisher("Microsoft Corporation"));
  EXPECT_FALSE(isMicrosoftPublisher("Microsoftish Ltd"));
  EXPECT_TRUE(isMicrosoftPackageOwner(isIdentity{"microsoftteams", "", "", ""}));
  EXPECT_FALSE(isMicrosoftPackageOwner(isIdentity{"", "", "microsoft", ""}));

  const std::string inet = "c:\\users\\a\\appdata\\local\\microsoft\\windows\\inetcookies\\x";
  EXPECT_TRUE(winINetMicrosoftBenign(inet, trusted("Microsoft Windows")));
  EXPECT_FALSE(winINetMicrosoftBenign(inet, untrusted("Microsoft Windows")));
  EXPECT_FALSE(winINetMicrosoftBenign("c:\\x\\user data\\cookies", trusted("Microsoft Windows")));

  EXPECT_EQ(isBrowserFamilyReader(trusted("google llc"),
                                  "c:\\program files\\google\\chrome\\application\\chrome.exe"),
            "Chrome");
  EXPECT_EQ(
      isBrowserFamilyReader(trusted("Microsoft Corporation"),
                            "c:\\program files (x86)\\microsoft\\edge\\application\\msedge.exe"),
      "Edge");
  EXPECT_FALSE(isBrowserFamilyReader(trusted("Google LLC"), "c:\\temp\\chrome.exe"));
  EXPECT_FALSE(
      isBrowserFamilyReader(untrusted("Google LLC"), "c:\\program files\\google\\chrome\\x"));

  const aiStore claude = *isMatchAIStore("c:\\u\\.claude.json");
  const aiStore aws = *isMatchAIStore("c:\\u\\.aws\\credentials");
  EXPECT_TRUE(isAIStoreOwner(trusted("anthropic, pbc"), claude, "c:\\x\\claude.exe"));
  EXPECT_FALSE(isAIStoreOwner(untrusted("Anthropic, PBC"), claude, "c:\\x\\claude.exe"));
  EXPECT_FALSE(isAIStoreOwner(trusted(""), aws, "c:\\x\\aws.exe"));
}

TEST(Readers, Advice) {
  EXPECT_EQ(aiRemediations("claude-code"),
            "Run `claude logout` on the host, then revoke the session at your Anthropic console / "
            "https://console.anthropic.com. The OAuth refresh token (sk-ant-ort01-) mints new "
            "access tokens until revoked — rotation at Anthropic is the only mitigation (not "
            "Entra-revocable).");
  EXPECT_EQ(aiRemediations("aws").substr(0, 40), "In IAM, deactivate and delete the expose");
  EXPECT_EQ(aiRemediations("nobody"),
            "Treat the credential as compromised and rotate it at its provider immediately; it is "
            "not centrally revocable, so it stays valid until rotated.");
  for (const aiStore& s : isAIStores()) {
    EXPECT_NE(aiRemediations(s.provider), aiRemediations("nobody")) << s.provider;
  }
  EXPECT_NE(aiRemediations("browser"), aiRemediations("nobody"));
}

class BenignGate : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    env_.fileStamps = &stamps_;
  }
  platform::fake::FakeFileStamps stamps_;  // no file: every signer check fails
};

TEST_F(BenignGate, PrefixFirstThenTheSignerWithItsDebugLine) {
  const std::vector<std::string> prefixes = {"C:\\Tools"};
  const std::vector<std::string> none;
  const std::string tool = "C:\\Tools\\scan.exe";
  EXPECT_EQ(benignReader(signers(), tool, base::toLower(tool), prefixes, true, none,
                         kOwnSignerThumbprint),
            "policy allow-prefix (C:\\Tools)");
  const std::string other = "C:\\Temp\\grab.exe";
  EXPECT_FALSE(benignReader(signers(), other, base::toLower(other), prefixes, true, none,
                            kOwnSignerThumbprint));
  EXPECT_FALSE(benignReader(signers(), other, base::toLower(other), prefixes, false, none,
                            kOwnSignerThumbprint));
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "[infostealer] signer-gate reader=C:\\Tools\\scan.exe allow=prefix "
                "label=\"policy allow-prefix (C:\\\\Tools)\"",
                "[infostealer] signer-gate reader=C:\\Temp\\grab.exe av-sync-allow=false "
                "(deferring to runtime/owner checks) label=\"\" trusted=false catalog=false "
                "subject=\"\" thumb= err=cannot stat image for signature verification",
            }));
}

}  // namespace
}  // namespace monitor
