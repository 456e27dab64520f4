/*
 * Tests the per-SID identity cache, a single DPAPI-protected JSON document under "Pelagrin" in the
 * ProgramData folder. It covers saving, loading with a device check and a 30-day age check,
 * deleting damaged files, and reporting write failures. The fixture points the context's clock at
 * a ManualClock starting at kMade, so setNow sets each entry's age. plainText unprotects the file
 * with the same fake data protection the code uses, and writeRaw plants arbitrary content as the
 * cache file.
 */
#include "enterprise/identity/identity_cache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "enterprise/identity/identity_test_util.h"
#include "enterprise/secret.h"
#include "support/manual_clock.h"

namespace enterprise {
namespace {

// The nanoseconds are nonzero, so the round trip shows resolvedAt keeps all nine fraction digits.
const base::Time kMade = base::Time::fromUnixNano(1'765'800'000'123'456'789);
constexpr base::Duration kThirtyDays = base::kHour * 24 * 30;

class IdentityCacheTest : public IdentityTest {
 protected:
  // envClock_ sits in the context's environment, so after this every load measures age against
  // clock_.
  IdentityCacheTest() { envClock_.pointAt(clock_); }
  std::string cacheFile() const { return programData_.path() + "/Pelagrin/identity_cache.dpapi"; }
  std::string plainText() {
    auto p = unprotectSecret(*dp_, enttest::contents(cacheFile()));
    return p ? *p : "error: " + p.error().message();
  }
  void writeRaw(const std::string& text) {
    std::filesystem::create_directories(programData_.path() + "/Pelagrin");
    ASSERT_TRUE(base::writeFileOwnerOnly(cacheFile(), text));
  }
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks, kMade, 0};
};

// A save leaves one protected line with no blanks or line ends, at mode 0600, with no ".tmp" file.
// The plain JSON holds version 1 and an entry keyed by SID with upn, resolutionPath, resolvedAt
// and deviceId in that order. A load hits only the saved SID; another SID or an empty one misses.
TEST_F(IdentityCacheTest, RoundTripInOneProtectedLine) {
  ASSERT_TRUE(
      saveIdentityCache(cx_, "S-1-5-21-7", "ada@contoso.com", "lsa_logon_session", kMade, "dev-1"));
  EXPECT_TRUE(
      log_.has("[identity_cache] saved entry for SID S-1-5-21-7 (upn=ada@contoso.com "
               "path=lsa_logon_session)"));
  std::string raw = enttest::contents(cacheFile());
  EXPECT_EQ(raw.find_first_of("\r\n "), std::string::npos);
  EXPECT_EQ(enttest::fileMode(cacheFile()), 0600u);
  EXPECT_FALSE(enttest::exists(cacheFile() + ".tmp"));
  std::string json = plainText();
  EXPECT_EQ(json.rfind(R"({"version":1,"entries":{"S-1-5-21-7":{"upn":"ada@contoso.com",)"
                       R"("resolutionPath":"lsa_logon_session","resolvedAt":")",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find(R"(.123456789)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(","deviceId":"dev-1"}}})"), std::string::npos) << json;

  auto hit = loadIdentityCache(cx_, "S-1-5-21-7", "dev-1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (IdentityCacheEntry{"ada@contoso.com", "lsa_logon_session", kMade, "dev-1"}));
  EXPECT_FALSE(loadIdentityCache(cx_, "S-1-5-21-8", "dev-1"));
  EXPECT_FALSE(loadIdentityCache(cx_, "", "dev-1"));
}

// An empty SID or an empty UPN is refused before any write, so no cache file is created.
TEST_F(IdentityCacheTest, RefusesWhatIsNotAResolution) {
  EXPECT_EQ(saveIdentityCache(cx_, "", "a@b", "lsa_logon_session", kMade, "d").error().message(),
            "saveIdentityCache: empty SID");
  EXPECT_EQ(saveIdentityCache(cx_, "S-1", "", "lsa_logon_session", kMade, "d").error().message(),
            "saveIdentityCache: empty UPN \u2014 refusing to cache no-resolution");
  EXPECT_FALSE(enttest::exists(cacheFile()));
}

// A device mismatch rejects the entry only when both sides name a device; an empty device on
// either side matches. Age runs from resolvedAt to clock_: exactly 30 days still hits, and one
// more second evicts. Each rejection logs one line and rewrites the file without S-1, while S-2
// stays.
TEST_F(IdentityCacheTest, DeviceCheckAndThirtyDays) {
  struct Case {
    const char* name;
    std::string storedDevice;
    std::string askDevice;
    base::Duration age;
    bool hit;
    const char* line;  // the eviction line's start, or nullptr
  };
  const Case cases[] = {
      {"same device", "dev-1", "dev-1", base::Duration(0), true, nullptr},
      {"entry without device", "", "dev-2", base::Duration(0), true, nullptr},
      {"caller without device", "dev-1", "", base::Duration(0), true, nullptr},
      {"other device", "dev-1", "dev-2", base::Duration(0), false,
       "[identity_cache] WARN: deviceId mismatch for SID S-1 (cached=dev-1 current=dev-2); "
       "evicting entry"},
      {"exactly 30 days", "dev-1", "dev-1", kThirtyDays, true, nullptr},
      {"30 days and a second", "dev-1", "dev-1", kThirtyDays + base::kSecond, false,
       "[identity_cache] TTL expiry for SID S-1 (resolvedAt="},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(cacheFile());
    // The clock is reset so both entries are saved fresh.
    clock_.setNow(kMade);
    ASSERT_TRUE(saveIdentityCache(cx_, "S-1", "a@b", "wts_translatename", kMade, c.storedDevice));
    ASSERT_TRUE(saveIdentityCache(cx_, "S-2", "c@d", "wts_translatename", kMade, ""));
    clock_.setNow(kMade.add(c.age));
    log_.clear();
    EXPECT_EQ(loadIdentityCache(cx_, "S-1", c.askDevice).has_value(), c.hit) << c.name;
    if (c.line == nullptr) {
      EXPECT_TRUE(log_.lines().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(log_.lines().size(), 1u) << c.name;
    EXPECT_EQ(log_.lines()[0].rfind(c.line, 0), 0u) << log_.lines()[0];
    // The file is rewritten without the entry; the other stays.
    auto doc = readCacheFile(cx_);
    ASSERT_TRUE(doc && *doc) << c.name;
    EXPECT_EQ((*doc)->Entries.count("S-1"), 0u) << c.name;
    EXPECT_EQ((*doc)->Entries.count("S-2"), 1u) << c.name;
  }
  // The log now holds only the last case's line, the expiry at 30 days and a second.
  EXPECT_NE(log_.lines()[0].find(" age=720h0m0s); evicting entry"), std::string::npos)
      << log_.lines()[0];
}

// Times far from now: an age beyond Duration's range saturates, so a very old
// entry expires; Go's zero time (and null) is no time, so it never does.
TEST_F(IdentityCacheTest, AgesOverTheWholeRange) {
  struct Case {
    const char* name;
    const char* resolvedAt;  // the JSON value
    const char* age;         // in the eviction line, nullptr for a hit
  };
  // A time in the future, such as 9999, is a hit. The 31-day case's age of 745h counts across its
  // +01:00 offset.
  const Case cases[] = {
      {"before 1678", R"("1677-01-01T00:00:00Z")", "2562047h47m16.854775807s"},
      {"300 years ago", R"("1725-12-15T12:00:00Z")", "2562047h47m16.854775807s"},
      {"before the zero time", R"("0000-06-01T00:00:00Z")", "2562047h47m16.854775807s"},
      {"31 days ago", R"("2025-11-14T12:00:00+01:00")", "745h0m0s"},
      {"Go's zero time", R"("0001-01-01T00:00:00Z")", nullptr},
      {"null", "null", nullptr},
      {"in 9999", R"("9999-12-31T23:59:59.999999999Z")", nullptr},
  };
  for (const auto& c : cases) {
    // The entry has no deviceId, so the device check always passes and only resolvedAt decides.
    writeRaw(*protectSecret(*dp_, std::string(R"({"version":1,"entries":{"S-1":{"upn":"a@b",)") +
                                      R"("resolutionPath":"lsa_logon_session","resolvedAt":)" +
                                      c.resolvedAt + "}}}"));
    log_.clear();
    const bool hit = loadIdentityCache(cx_, "S-1", "dev-1").has_value();
    EXPECT_EQ(hit, c.age == nullptr) << c.name;
    if (c.age == nullptr) continue;
    ASSERT_EQ(log_.lines().size(), 1u) << c.name;
    EXPECT_NE(log_.lines()[0].find(std::string(" age=") + c.age + "); evicting entry"),
              std::string::npos)
        << log_.lines()[0];
  }
}

// Each kind of unreadable file makes readCacheFile succeed with no document, delete the file and
// log one warning. The kinds are: not base64, not decryptable, not JSON, a bad time, and an
// unknown version. A save afterwards starts a fresh version 1 document.
TEST_F(IdentityCacheTest, DamagedFilesAreDeletedAndStartedAfresh) {
  auto prot = [this](const std::string& s) { return *protectSecret(*dp_, s); };
  struct Case {
    const char* name;
    std::string content;
    const char* line;  // its start
  };
  const Case cases[] = {
      {"not base64", "%%%", "[identity_cache] WARN: DPAPI decrypt failed (file="},
      {"another machine's", "AAAA", "[identity_cache] WARN: DPAPI decrypt failed (file="},
      {"not json", prot("{\"version\":"), "[identity_cache] WARN: cache JSON parse failed (file="},
      {"bad time", prot(R"({"version":1,"entries":{"S":{"upn":"a@b","resolvedAt":"yesterday"}}})"),
       "[identity_cache] WARN: cache JSON parse failed (file="},
      {"version 2", prot(R"({"version":2,"entries":{}})"),
       "[identity_cache] WARN: cache schema version 2 not supported (expected 1); deleting and "
       "starting fresh"},
  };
  for (const auto& c : cases) {
    writeRaw(c.content);
    log_.clear();
    auto doc = readCacheFile(cx_);
    ASSERT_TRUE(doc) << c.name;
    // Success with an empty optional is how "no document" differs from a read error.
    EXPECT_FALSE(doc->has_value()) << c.name;
    EXPECT_FALSE(enttest::exists(cacheFile())) << c.name;
    ASSERT_EQ(log_.lines().size(), 1u) << c.name;
    EXPECT_EQ(log_.lines()[0].rfind(c.line, 0), 0u) << log_.lines()[0];
    ASSERT_TRUE(saveIdentityCache(cx_, "S-1", "a@b", "lsa_logon_session", kMade, "")) << c.name;
    EXPECT_EQ(plainText().rfind(R"({"version":1,)", 0), 0u) << c.name;
  }
  // Empty and missing files are no document, silently.
  writeRaw("");
  log_.clear();
  EXPECT_FALSE(readCacheFile(cx_)->has_value());
  std::filesystem::remove(cacheFile());
  // After the removal this checks the missing-file case.
  EXPECT_FALSE(readCacheFile(cx_)->has_value());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(IdentityCacheTest, FailedRenameLeavesNoTemporaryFile) {
  // A folder at the cache path makes the final rename fail.
  std::filesystem::create_directories(cacheFile() + "/occupied");  // a folder where the file goes
  auto r = saveIdentityCache(cx_, "S-1", "a@b", "lsa_logon_session", kMade, "");
  ASSERT_FALSE(r);
  // The error names the failing step, and the temporary file is removed rather than left behind.
  EXPECT_EQ(r.error().message().rfind("write cache: rename temp to cache file: rename ", 0), 0u)
      << r.error().message();
  EXPECT_FALSE(enttest::exists(cacheFile() + ".tmp"));
}

TEST_F(IdentityCacheTest, ProtectionFailureIsReported) {
  // Protection fails inside the fake, and the error passes its text up under the write-cache
  // prefix.
  dp_->protectError = base::Error("the key is gone");
  auto r = saveIdentityCache(cx_, "S-1", "a@b", "lsa_logon_session", kMade, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "write cache: DPAPI encrypt: CryptProtectData failed: the key is gone");
}

}  // namespace
}  // namespace enterprise
