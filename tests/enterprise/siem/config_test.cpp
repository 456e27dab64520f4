/*
 * Tests the SIEM settings record: how its fields choose an authentication mode, which tenant IDs
 * are valid, which webhook URLs may carry credentials, and how saving, loading and posted changes
 * treat secrets. Saving writes secrets to an owner-only JSON file only in protected form, while
 * the record in memory keeps the plaintext. Loading protects any plaintext secrets it finds and
 * rewrites the file. The fixture's protector dp_ can be set to fail, so tests check that a failed
 * protect or unprotect leaves the file as it was. Results are read back through getSIEMConfig, and
 * log_ holds the lines the code wrote.
 */
#include "enterprise/siem/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "enterprise/secret.h"
#include "enterprise/siem/microsoft_endpoints.h"
#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::SIEMTest;

class SIEMConfigTest : public SIEMTest {
 protected:
  std::string file() const { return dir_.file("siem_config.json"); }
  // Protects s with the same protector the save uses, so an expected file text can be built from
  // the exact protected form; a failed protection records a test failure and yields empty text.
  std::string prot(const std::string& s) {
    auto p = protectSecret(*dp_, s);
    EXPECT_TRUE(p.ok());
    return p.ok() ? *p : std::string();
  }
};

// With tenant, client and a plaintext secret set, the mode is oauth2 even when a header is also
// set; without the secret it falls back to the header ("static") or to "none". A protected secret
// with no plaintext beside it does not count.
TEST(SIEMConfigMode, FollowsTheOneRule) {
  struct Case {
    const char* name;
    SIEMConfig c;
    const char* mode;
  };
  SIEMConfig full;
  full.OAuth2TenantID = "t";
  full.OAuth2ClientID = "c";
  full.OAuth2ClientSecret = "s";
  SIEMConfig fullAndHeader = full;
  fullAndHeader.AuthHeader = "Basic x";
  SIEMConfig noSecretHeader = fullAndHeader;
  noSecretHeader.OAuth2ClientSecret.clear();
  SIEMConfig noSecret = full;
  noSecret.OAuth2ClientSecret.clear();
  SIEMConfig onlyProtected = noSecret;
  onlyProtected.OAuth2ClientSecretProtected = "blob";
  const Case cases[] = {
      {"empty", SIEMConfig{}, "none"},
      {"oauth2", full, "oauth2"},
      {"oauth2 wins over header", fullAndHeader, "oauth2"},
      {"no secret falls back to header", noSecretHeader, "static"},
      {"no secret, no header", noSecret, "none"},
      {"a protected secret alone is no secret", onlyProtected, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authMode(c.c), c.mode) << c.name;
    // hasAuth must agree with authMode in every case: true exactly when the mode is not "none".
    EXPECT_EQ(hasAuth(c.c), std::string(c.mode) != "none") << c.name;
  }
}

// Accepted: reserved tenant names, domain names, GUIDs in either letter case and short single
// labels. Rejected: empty names, dots at either end or doubled, path separators, spaces, percent
// escapes, query, fragment and userinfo marks, and names with escaped high bytes.
TEST(SIEMConfigTenantID, WhatTheIdentityPlatformAccepts) {
  for (const char* t : {"common", "organizations", "consumers", "contoso.onmicrosoft.com",
                        "contoso.com", "72f988bf-86f1-41af-91ab-2d7cd011db47",
                        "72F988BF-86F1-41AF-91AB-2D7CD011DB47", "tenant-a", "x"}) {
    EXPECT_TRUE(isValidTenantID(t)) << t;
  }
  for (const char* t : {"", ".", "..", "a..b", ".contoso.com", "contoso.com.", "a/b", "a\\b", "a b",
                        "t%2e%2e", "t?x", "t#x", "t@x", "k\xc3\xa4se.de"}) {
    EXPECT_FALSE(isValidTenantID(t)) << t;
  }
}

TEST(SIEMConfigCredentials, OnlyOverHttpsOrToLoopback) {
  struct Case {
    const char* url;
    bool withHeader;
    bool allowed;
  };
  const Case cases[] = {
      {"https://siem.example.com/hook", true, true},
      {"http://siem.example.com/hook", true, false},
      {"HTTP://siem.example.com/hook", true, false},
      {"http://127.0.0.1:9000/hook", true, true},
      {"http://localhost/hook", true, true},
      {"http://[::1]:8080/hook", true, true},
      {"http://siem.example.com/hook", false, true},
      {"ftp://siem.example.com/hook", true, false},
      // Userinfo is sent as Basic authorisation: a credential of its own.
      {"http://u:pw@siem.example.com/hook", false, false},
      {"http://token@siem.example.com/hook", false, false},
      {"https://u:pw@siem.example.com/hook", false, true},
      {"http://u:pw@127.0.0.1:9000/hook", false, true},
  };
  for (const auto& c : cases) {
    SIEMConfig cfg;
    cfg.WebhookURL = c.url;
    if (c.withHeader) cfg.AuthHeader = "Splunk abc";
    // credentialsAllowed takes the parsed URL as well as the record, so each case must parse
    // before the check.
    auto u = net::parseURL(c.url);
    ASSERT_TRUE(u.ok()) << c.url;
    EXPECT_EQ(credentialsAllowed(cfg, *u), c.allowed) << c.url;
  }
}

// The expected text fixes the key order and the two-space indent: authHeader is written empty, no
// plaintext client secret key appears, and both protected forms follow oauth2Scope. The file mode
// must be 0600.
TEST_F(SIEMConfigTest, SavedFileHoldsSecretsOnlyProtected) {
  SIEMConfig c = oauthConfig();
  c.WebhookURL = "https://siem.example.com/hook";
  c.AuthHeader = "Splunk abc";
  c.Events = std::vector<std::string>{"block", "warn"};
  c.OAuth2Scope = "api://siem/.default";
  cx_.siem.set(c);
  ASSERT_TRUE(saveSIEMConfig(cx_).ok());

  const std::string want =
      "{\n"
      "  \"webhookUrl\": \"https://siem.example.com/hook\",\n"
      "  \"authHeader\": \"\",\n"
      "  \"events\": [\n"
      "    \"block\",\n"
      "    \"warn\"\n"
      "  ],\n"
      "  \"oauth2TenantId\": \"tenant-a\",\n"
      "  \"oauth2ClientId\": \"client-0123456789\",\n"
      "  \"oauth2ClientSecretProtected\": \"" +
      prot("s3cret&=") +
      "\",\n"
      "  \"oauth2Scope\": \"api://siem/.default\",\n"
      "  \"authHeaderProtected\": \"" +
      prot("Splunk abc") +
      "\"\n"
      "}";
  // Comparing the whole text also shows that neither plaintext value appears anywhere in the file.
  EXPECT_EQ(enttest::contents(file()), want);
  EXPECT_EQ(enttest::fileMode(file()), 0600u);
  // The record in memory keeps its plaintext.
  EXPECT_EQ(getSIEMConfig(cx_).OAuth2ClientSecret, "s3cret&=");
}

// A save killed at a random point, ten times over (the saving process is a
// child that saves two settings in turn until it is killed): the file holds
// the old settings or the new, whole, never an empty or a partial file.
TEST_F(SIEMConfigTest, AKillDuringASaveLeavesTheOldOrTheNewSettings) {
  // The seed goes into the failure trace, so a failing run reports which delays were drawn.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  for (int i = 0; i < 10; ++i) {
    SIEMConfig before = hookConfig();
    before.WebhookURL += "/old" + std::to_string(i);
    before.AuthHeader = "Splunk old";
    SIEMConfig after = before;
    after.WebhookURL = hookConfig().WebhookURL + "/new" + std::to_string(i);
    after.AuthHeader = "Splunk new";
    cx_.siem.set(before);
    ASSERT_TRUE(saveSIEMConfig(cx_).ok());

    // The parent sleeps between 0 and 20,000 microseconds before SIGKILL, so the kill lands at
    // varying points of the child's save loop.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child alternates between the two settings and saves forever; it never returns into the
    // test and ends only by the SIGKILL.
    if (child == 0) {
      // No threads and no test macros here: saves until killed.
      for (bool next = true;; next = !next) {
        cx_.siem.set(next ? after : before);
        (void)saveSIEMConfig(cx_);
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // The record in memory is cleared before loading, so what is checked comes only from the file
    // the killed child left.
    cx_.siem.set({});
    loadSIEMConfig(cx_);
    const SIEMConfig got = getSIEMConfig(cx_);
    // Each URL comes with its own header, so a file mixing the old URL with the new header, or the
    // reverse, fails here; an empty or partial file loads as empty settings, as the not-JSON case
    // below shows, and fails the else branch.
    if (got.WebhookURL == before.WebhookURL) {
      EXPECT_EQ(got.AuthHeader, "Splunk old");
    } else {
      EXPECT_EQ(got.WebhookURL, after.WebhookURL) << enttest::contents(file());
      EXPECT_EQ(got.AuthHeader, "Splunk new");
    }
  }
}

// With no event list set, the missing list is written as JSON null, not as an empty array.
TEST_F(SIEMConfigTest, NoListIsWrittenAsNull) {
  cx_.siem.set(hookConfig());
  ASSERT_TRUE(saveSIEMConfig(cx_).ok());
  EXPECT_NE(enttest::contents(file()).find("\"events\": null"), std::string::npos);
}

// When the header cannot be protected, saveSIEMConfig returns the protector's error and writes no
// file at all, rather than one with the secret left out.
TEST_F(SIEMConfigTest, SaveFailsWholeWhenProtectionFails) {
  SIEMConfig c = hookConfig();
  c.AuthHeader = "Splunk abc";
  cx_.siem.set(c);
  dp_->protectError = base::Error("no key");
  auto r = saveSIEMConfig(cx_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "CryptProtectData failed: no key");
  EXPECT_FALSE(enttest::exists(file()));
}

// A file from before protection, holding both secrets in plaintext: loading keeps them in memory,
// rewrites the file with only the protected forms and an empty authHeader, and drops the old
// oauth2ClientSecret key.
TEST_F(SIEMConfigTest, OlderPlaintextSecretsAreProtectedAtLoad) {
  ASSERT_TRUE(base::writeFileOwnerOnly(file(), R"({
  "webhookUrl": "https://siem.example.com/hook",
  "authHeader": "Splunk abc",
  "events": ["block"],
  "oauth2TenantId": "tenant-a",
  "oauth2ClientId": "client-0123456789",
  "oauth2ClientSecret": "s3cret&="
})")
                  .ok());
  loadSIEMConfig(cx_);
  SIEMConfig c = getSIEMConfig(cx_);
  EXPECT_EQ(c.OAuth2ClientSecret, "s3cret&=");
  EXPECT_EQ(c.AuthHeader, "Splunk abc");
  EXPECT_EQ(authMode(c), "oauth2");

  const std::string text = enttest::contents(file());
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("Splunk abc"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"oauth2ClientSecret\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"oauth2ClientSecretProtected\": \"" + prot("s3cret&=") + "\""),
            std::string::npos);
  EXPECT_NE(text.find("\"authHeaderProtected\": \"" + prot("Splunk abc") + "\""),
            std::string::npos);
  EXPECT_NE(text.find("\"authHeader\": \"\""), std::string::npos);

  // Both "migrating" lines come before both "migrated" lines, and the summary line comes last,
  // naming the authentication mode but no secret.
  const auto lines = log_.lines();
  const std::vector<std::string> want = {
      "[siem] migrating plaintext client secret to DPAPI-protected storage",
      "[siem] migrating plaintext auth header to DPAPI-protected storage",
      "[siem] client secret migrated to DPAPI-protected storage",
      "[siem] auth header migrated to DPAPI-protected storage",
      "[siem] loaded config: url=https://siem.example.com/hook events=[block] authMode=oauth2",
  };
  EXPECT_EQ(lines, want);

  // The next start reads the protected forms back.
  cx_.siem.set({});
  // A reload from the rewritten file logs only the summary line, since nothing is left to migrate.
  log_.clear();
  loadSIEMConfig(cx_);
  EXPECT_EQ(getSIEMConfig(cx_).OAuth2ClientSecret, "s3cret&=");
  EXPECT_EQ(getSIEMConfig(cx_).AuthHeader, "Splunk abc");
  EXPECT_EQ(log_.lines().size(), 1u);
}

// With protection failing, the plaintext file stays byte for byte as it was, the secret still
// serves this session, and a warning says so.
TEST_F(SIEMConfigTest, FailedMigrationKeepsFileAndSecretInMemory) {
  const std::string older =
      R"({"webhookUrl":"https://s/h","oauth2TenantId":"t","oauth2ClientId":"c","oauth2ClientSecret":"p"})";
  ASSERT_TRUE(base::writeFileOwnerOnly(file(), older).ok());
  dp_->protectError = base::Error("no key");
  loadSIEMConfig(cx_);
  EXPECT_EQ(getSIEMConfig(cx_).OAuth2ClientSecret, "p");
  EXPECT_EQ(enttest::contents(file()), older);
  EXPECT_TRUE(
      log_.has("[siem] WARNING: DPAPI migration failed: encrypt: CryptProtectData failed: no key — "
               "running with cleartext secret this session"));
}

// Blobs that cannot be unprotected leave the plaintext fields empty, so the mode falls to "none";
// the blob stays in memory, the file is not rewritten, and each field gets its own warning.
TEST_F(SIEMConfigTest, UnreadableProtectedSecretsAreDropped) {
  const std::string text =
      R"({"webhookUrl":"https://s/h","authHeader":"","oauth2TenantId":"t","oauth2ClientId":"c",)"
      R"("oauth2ClientSecretProtected":"AAAA","authHeaderProtected":"AAAA"})";
  ASSERT_TRUE(base::writeFileOwnerOnly(file(), text).ok());
  dp_->unprotectError = base::Error("bad blob");
  loadSIEMConfig(cx_);
  SIEMConfig c = getSIEMConfig(cx_);
  EXPECT_EQ(c.OAuth2ClientSecret, "");
  EXPECT_EQ(c.AuthHeader, "");
  EXPECT_EQ(c.OAuth2ClientSecretProtected, "AAAA");
  EXPECT_EQ(authMode(c), "none");
  EXPECT_EQ(enttest::contents(file()), text);
  EXPECT_TRUE(log_.has(
      "[siem] WARNING: failed to decrypt client secret (blob may be from a different machine): "
      "CryptUnprotectData failed: bad blob"));
  EXPECT_TRUE(
      log_.has("[siem] WARNING: failed to decrypt static auth header (blob may be from a different "
               "machine): CryptUnprotectData failed: bad blob"));
}

// A field of the wrong type is skipped while the rest still load; key names match regardless of
// case; text that is not JSON, or JSON that is not an object, loads empty settings.
TEST_F(SIEMConfigTest, FileIsTakenAsFarAsItDecodes) {
  struct Case {
    const char* name;
    const char* text;
    const char* webhook;
    std::optional<std::vector<std::string>> events;
  };
  const Case cases[] = {
      {"wrong type skipped", R"({"webhookUrl":"https://s/h","events":"block","oauth2Scope":5})",
       "https://s/h", std::nullopt},
      {"keys fold case", R"({"WEBHOOKURL":"https://s/h","Events":["warn"]})", "https://s/h",
       std::vector<std::string>{"warn"}},
      {"not JSON", R"({"webhookUrl":"https://s/h",)", "", std::nullopt},
      {"not an object", R"(["https://s/h"])", "", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::writeFileOwnerOnly(file(), c.text).ok());
    loadSIEMConfig(cx_);
    EXPECT_EQ(getSIEMConfig(cx_).WebhookURL, c.webhook) << c.name;
    // No categories either way (a skipped list may read as an empty one).
    EXPECT_EQ(getSIEMConfig(cx_).Events.value_or(std::vector<std::string>{}),
              c.events.value_or(std::vector<std::string>{}))
        << c.name;
  }
}

// A record filled before the load is replaced by empty settings when the file is absent, and no
// line is logged.
TEST_F(SIEMConfigTest, MissingFileGivesEmptySettingsSilently) {
  cx_.siem.set(hookConfig());
  loadSIEMConfig(cx_);
  EXPECT_EQ(getSIEMConfig(cx_).WebhookURL, "");
  EXPECT_TRUE(log_.lines().empty());
}

// A post replaces the URL, the client ID and the event list, so an absent list clears the stored
// one, while empty secret fields keep the stored secrets; protected fields in the post are
// ignored, and the result holds none.
TEST_F(SIEMConfigTest, PostedSettingsSetButNeverClearSecrets) {
  SIEMConfig stored = oauthConfig();
  stored.AuthHeader = "Splunk abc";
  stored.OAuth2Scope = "api://siem/.default";
  stored.Events = std::vector<std::string>{"block"};
  cx_.siem.set(stored);

  SIEMConfig posted;
  posted.WebhookURL = "https://new.example.com/hook";
  posted.OAuth2ClientID = "client-new";
  posted.OAuth2ClientSecretProtected = "ignored";
  posted.AuthHeaderProtected = "ignored";
  auto r = applyPostedSIEMConfig(cx_, posted);
  ASSERT_TRUE(r.ok());
  SIEMConfig c = getSIEMConfig(cx_);
  EXPECT_EQ(c.WebhookURL, "https://new.example.com/hook");
  EXPECT_EQ(c.Events, std::nullopt);
  EXPECT_EQ(c.AuthHeader, "Splunk abc");
  EXPECT_EQ(c.OAuth2TenantID, "tenant-a");
  EXPECT_EQ(c.OAuth2ClientID, "client-new");
  EXPECT_EQ(c.OAuth2ClientSecret, "s3cret&=");
  EXPECT_EQ(c.OAuth2Scope, "api://siem/.default");
  EXPECT_EQ(c.OAuth2ClientSecretProtected, "");
  EXPECT_EQ(c.AuthHeaderProtected, "");
}

// The stored header means the posted plain-http URL would carry a credential, so the whole post is
// refused and the stored URL is kept.
TEST_F(SIEMConfigTest, PostThatWouldSendCredentialsInTheClearChangesNothing) {
  SIEMConfig stored = hookConfig();
  stored.AuthHeader = "Splunk abc";
  cx_.siem.set(stored);
  SIEMConfig posted;
  posted.WebhookURL = "http://siem.example.com/hook";
  auto r = applyPostedSIEMConfig(cx_, posted);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "webhookUrl must use https when credentials are set");
  EXPECT_EQ(getSIEMConfig(cx_).WebhookURL, stored.WebhookURL);
}

}  // namespace
}  // namespace enterprise
