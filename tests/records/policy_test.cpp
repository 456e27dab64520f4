/*
 * Exercises the policy decoder and the holder that keeps the current policy. decodePolicy is
 * checked against its defaults, a full data file written back out, accepted and rejected shapes,
 * and a table of exact error texts. policyHolder is then checked on several points: loading from a
 * path, keeping its snapshot when a load fails, naming the file in errors, and deriving brand
 * tokens on install. It is also checked reloading from a watcher thread that sleeps on a manual
 * clock. Each watcher test needs the watcher parked in a sleep before it moves the clock, so every
 * tick covers exactly one check.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "base/json/bind.h"
#include "base/log.h"
#include "records/policy_holder.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace records {
namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Wraps the support helper in ASSERT_TRUE so a failed time change fails the test; as with any
// gtest ASSERT in a void helper, only this helper returns and the caller goes on.
void setModTime(const std::string& path, int64_t seconds) {
  ASSERT_TRUE(testsupport::setModTime(path, seconds));
}

TEST(DecodePolicy, EmptyObjectGivesTheDefaults) {
  // "{}" names no key, so each field keeps the value a default-constructed Policy gives it.
  auto p = decodePolicy("{}");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_TRUE(p->SafelinksDetectionEnabled);
  EXPECT_EQ(p->SpeculativeAutopurgeRateLimitPerHour, 10);
  EXPECT_EQ(p->Version, 0);
  EXPECT_FALSE(p->ML.Enabled);
  EXPECT_EQ(p->Thresholds.Block, 0);
  // An absent webmail list stays disengaged, which differs from an empty list (see the
  // AcceptedShapes cases).
  EXPECT_FALSE(p->WebmailDomains.has_value());
  EXPECT_TRUE(p->Heuristics.PagePenalties.empty());
  EXPECT_TRUE(p->Heuristics.BrandFamilies.empty());
  EXPECT_FALSE(p->InfoStealer.Disabled);
  // The same record as a default-constructed one.
  EXPECT_EQ(base::json::encode(*p), base::json::encode(Policy{}));
}

// Every key of the file, each set away from its default: the record written
// back out must carry every value under the same key, in the same order.
TEST(DecodePolicy, EveryKeyReachesItsField) {
  // The testdata macro joins the path as adjacent string literals; an empty read means the data
  // file is missing.
  const std::string text = readFile(PELAGRIN_TESTDATA_DIR "/policy/full.json");
  ASSERT_FALSE(text.empty());
  auto p = decodePolicy(text);
  ASSERT_TRUE(p.ok()) << p.error().message();
  auto want = base::json::parse(text);
  ASSERT_TRUE(want.ok());
  // Comparing the re-encoded record with the file rewritten from its parse checks two things: each
  // value arrived and encode keeps the file's key order. A key the decoder dropped would show its
  // default and differ.
  EXPECT_EQ(base::json::encode(*p), base::json::write(*want));
  EXPECT_FALSE(p->SafelinksDetectionEnabled);
  // Two direct field checks that do not rest on the round trip.
  EXPECT_EQ(p->Heuristics.PagePenalties.at("a_page_penalties"), 7);
}

TEST(DecodePolicy, AcceptedShapes) {
  struct Case {
    const char* name;
    const char* text;
    void (*check)(const Policy&);
  };
  // Each case decodes one text and runs its own check; the captureless lambdas convert to the
  // plain function pointer in Case.
  const Case cases[] = {
      {"top-level null gives the defaults", "null",
       [](const Policy& p) { EXPECT_EQ(p.SpeculativeAutopurgeRateLimitPerHour, 10); }},
      {"white space around the object", " \n{\"version\": 4}\t\n",
       [](const Policy& p) { EXPECT_EQ(p.Version, 4); }},
      {"null record keeps both thresholds", "{\"thresholds\": null}",
       [](const Policy& p) {
         EXPECT_EQ(p.Thresholds.Block, 0);
         EXPECT_EQ(p.Thresholds.Warn, 0);
       }},
      {"null value keeps the default", "{\"safelinks_detection_enabled\": null}",
       [](const Policy& p) { EXPECT_TRUE(p.SafelinksDetectionEnabled); }},
      {"names in another letter case", "{\"ML\": {\"Enabled\": true, \"ML_BOOST_MAX\": 5}}",
       [](const Policy& p) {
         EXPECT_TRUE(p.ML.Enabled);
         EXPECT_EQ(p.ML.MLBoostMax, 5);
       }},
      {"unknown keys at every level",
       "{\"nope\": [1, {\"x\": 2}], \"ml\": {\"what\": \"ever\", \"enabled\": true},"
       " \"heuristics\": {\"legit_evidence\": {\"grace_window_suppression\": {\"zz\": 1}}}}",
       [](const Policy& p) { EXPECT_TRUE(p.ML.Enabled); }},
      {"warn above block is accepted", "{\"thresholds\": {\"block\": 10, \"warn\": 90}}",
       [](const Policy& p) {
         EXPECT_EQ(p.Thresholds.Block, 10);
         EXPECT_EQ(p.Thresholds.Warn, 90);
       }},
      {"negative and extreme integers",
       "{\"version\": -9223372036854775808, \"ml\": {\"ml_boost_max\": 9223372036854775807}}",
       [](const Policy& p) {
         // Both int64 extremes must decode exactly, with no overflow at either end.
         EXPECT_EQ(p.Version, INT64_MIN);
         EXPECT_EQ(p.ML.MLBoostMax, INT64_MAX);
       }},
      {"an empty webmail list stays a list", "{\"webmail_domains\": []}",
       [](const Policy& p) {
         ASSERT_TRUE(p.WebmailDomains.has_value());
         EXPECT_TRUE(p.WebmailDomains->empty());
       }},
      {"null webmail list is no list", "{\"webmail_domains\": null}",
       [](const Policy& p) { EXPECT_FALSE(p.WebmailDomains.has_value()); }},
      {"a later list replaces the earlier one",
       "{\"tenant_domains\": [\"a\", \"b\"], \"tenant_domains\": [\"c\"]}",
       [](const Policy& p) { EXPECT_EQ(p.TenantDomains, std::vector<std::string>{"c"}); }},
      {"a later record adds to the earlier one",
       "{\"ml\": {\"enabled\": true}, \"ml\": {\"ml_boost_max\": 3}}",
       [](const Policy& p) {
         EXPECT_TRUE(p.ML.Enabled);
         EXPECT_EQ(p.ML.MLBoostMax, 3);
       }},
      {"a later map adds its members, the later value winning",
       "{\"heuristics\": {\"page_penalties\": {\"a\": 1, \"b\": 2}},"
       " \"heuristics\": {\"page_penalties\": {\"b\": 5, \"c\": 3}}}",
       [](const Policy& p) {
         // The merged map: "a" from the first record, "b" overwritten from 2 to 5 by the later
         // one, "c" added.
         const records::PenaltyWeights want{{"a", 1}, {"b", 5}, {"c", 3}};
         EXPECT_EQ(p.Heuristics.PagePenalties, want);
       }},
      {"map of lists and map of texts",
       "{\"heuristics\": {\"brand_families\": {\"paypal\": [\"paypal\", \"pp\"], \"x\": []}},"
       " \"risk_categories\": {\"gambling\": \"high\"}}",
       [](const Policy& p) {
         EXPECT_EQ(p.Heuristics.BrandFamilies.at("paypal"),
                   (std::vector<std::string>{"paypal", "pp"}));
         EXPECT_TRUE(p.Heuristics.BrandFamilies.at("x").empty());
         EXPECT_EQ(p.RiskCategories.at("gambling"), "high");
       }},
  };
  // SCOPED_TRACE tags any failure with the case name; ASSERT stops the whole test at the first
  // text that fails to decode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = decodePolicy(c.text);
    ASSERT_TRUE(p.ok()) << p.error().message();
    c.check(*p);
  }
}

TEST(DecodePolicy, RejectedFiles) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each text must fail with a non-empty message. Integers take only plain digits, so fraction,
  // exponent and quoted forms fail. Type checks apply to keys the tests never read, deep inside
  // records, and after earlier good values.
  const Case cases[] = {
      {"empty file", ""},
      {"only white space", "  \n"},
      {"syntax error", "{\"version\": 1,}"},
      {"two values", "{} {}"},
      {"array at the top", "[]"},
      {"string at the top", "\"x\""},
      {"number at the top", "1"},
      {"boolean at the top", "true"},
      {"integer with a fraction", "{\"ml\": {\"ml_boost_max\": 30.0}}"},
      {"integer with an exponent", "{\"ml\": {\"ml_boost_max\": 3e1}}"},
      {"integer as a string", "{\"ml\": {\"ml_boost_max\": \"30\"}}"},
      {"integer beyond 64 bits", "{\"version\": 9223372036854775808}"},
      {"boolean as a number", "{\"ml\": {\"enabled\": 1}}"},
      {"boolean as a string", "{\"ml\": {\"enabled\": \"true\"}}"},
      {"record as an array", "{\"thresholds\": [80, 40]}"},
      {"record as a string", "{\"ml\": \"on\"}"},
      {"list as a string", "{\"tenant_domains\": \"a.com\"}"},
      {"non-string list element", "{\"tenant_domains\": [\"a.com\", 3]}"},
      {"ill-typed map value", "{\"heuristics\": {\"page_penalties\": {\"a\": \"5\"}}}"},
      {"ill-typed list inside a map", "{\"heuristics\": {\"brand_families\": {\"a\": [1]}}}"},
      {"map as an array", "{\"heuristics\": {\"page_penalties\": [1]}}"},
      {"wrong type in an unread key", "{\"purge_lookback_days\": true}"},
      {"wrong type deep down",
       "{\"heuristics\": {\"legit_evidence\": {\"grace_window_suppression\": "
       "{\"min_trusted_signals\": \"2\"}}}}"},
      {"wrong type after good values",
       "{\"version\": 2, \"ml\": {\"enabled\": true}, \"thresholds\": {\"warn\": {}}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = decodePolicy(c.text);
    ASSERT_FALSE(p.ok());
    EXPECT_FALSE(p.error().message().empty());
  }
}

// Go's own error texts for a file wrong in one place
// (testdata/go/policy/gen.go): every key of the file given a string, the
// records among them printed with their Go type text (".ml.ml_boost_max"
// inside an unnamed record, the whole "struct { ... }" for the record
// itself), and the other wrong kinds.
TEST(DecodePolicy, TypeErrorsReadAsGoReadsThem) {
  // Each line of the file is one JSON object whose "doc" is decoded and whose "want" must equal
  // the error message exactly.
  std::ifstream in(PELAGRIN_TESTDATA_DIR "/go/policy/type_errors.txt");
  ASSERT_TRUE(in) << "missing type_errors.txt";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    auto row = base::json::parse(line);
    ASSERT_TRUE(row.ok()) << line;
    const std::string doc(row->find("doc")->text());
    const std::string want(row->find("want")->text());
    SCOPED_TRACE(doc);
    auto p = decodePolicy(doc);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message(), want);
    ++rows;
  }
  // The row floor keeps an empty or truncated table from passing with zero checks.
  EXPECT_GE(rows, 134);  // every key path of the file at least
}

// A holder that has loaded {"version": 7} with the time 1700000000.
class LoadedHolder : public ::testing::Test {
 protected:
  // Writes the file, stamps its time, points the holder at it and loads; that stamp is what
  // modTime later reports.
  void SetUp() override {
    file_ = dir_.file("policy.json");
    writeFile(file_, "{\"version\": 7}");
    setModTime(file_, 1'700'000'000);
    h_.setPath(file_);
    ASSERT_TRUE(h_.load().ok());
  }
  TempDir dir_;
  std::string file_;
  testsupport::ManualClock clock_;
  // Declared after clock_, so the clock is built first and outlives the holder.
  policyHolder h_{clock_};
};

TEST_F(LoadedHolder, LoadInstallsTheRecordAndItsTime) {
  EXPECT_EQ(h_.get()->Version, 7);
  EXPECT_EQ(h_.modTime(), base::Time::unix(1'700'000'000, 0));
}

TEST_F(LoadedHolder, FailedLoadKeepsThePreviousRecord) {
  const std::string& file = file_;
  policyHolder& h = h_;
  // Keeps the current snapshot pointer so the check below compares identity, not just content.
  auto before = h.get();

  // A quoted version is a type error, so the load fails. The newer stamp shows that a failed load
  // does not record the file's time either.
  writeFile(file, "{\"version\": \"8\"}");
  setModTime(file, 1'700'000'100);
  EXPECT_FALSE(h.load().ok());
  // Pointer equality: the very same snapshot is still installed.
  EXPECT_EQ(h.get(), before);
  EXPECT_EQ(h.modTime(), base::Time::unix(1'700'000'000, 0));
}

TEST(PolicyHolder, LoadErrorsNameTheFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::string missing = dir.path() + "/missing.json";
  // The message prefix shows the failing step: a missing file fails at open, while a folder opens
  // but fails at read.
  const Case cases[] = {
      {"missing file", missing, "open " + missing + ": no such file or directory"},
      {"a folder", dir.path(), "read " + dir.path() + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ManualClock clock;
    policyHolder h{clock};
    h.setPath(c.path);
    auto r = h.load();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    // With no successful load, no time has been recorded.
    EXPECT_TRUE(h.modTime().isZero());
  }
}

TEST(PolicyHolder, SnapshotsOutliveAReload) {
  TempDir dir;
  const std::string file = dir.path() + "/policy.json";
  writeFile(file, "{\"tenant_domains\": [\"a.com\"]}");
  testsupport::ManualClock clock;
  policyHolder h{clock};
  h.setPath(file);
  ASSERT_TRUE(h.load().ok());
  // The old snapshot is held across the reload and must keep its own list.
  auto old = h.get();
  writeFile(file, "{\"tenant_domains\": [\"b.com\"]}");
  ASSERT_TRUE(h.load().ok());
  EXPECT_EQ(old->TenantDomains, std::vector<std::string>{"a.com"});
  EXPECT_EQ(h.get()->TenantDomains, std::vector<std::string>{"b.com"});
}

// The brand tokens in comparable form come with the snapshot and are made
// from the record installed: a record copied from a snapshot and changed
// gets lists of its own, and the older snapshot keeps its lists.
TEST(PolicyHolder, InstallDerivesTheBrandTokensOfItsRecord) {
  using V = std::vector<std::string>;
  testsupport::ManualClock clock;
  policyHolder h{clock};
  // A fresh holder already hands out a snapshot whose Brands is set, with no tokens.
  ASSERT_TRUE(h.get()->Brands);
  EXPECT_TRUE(h.get()->Brands->tokens.empty());

  Policy p;
  // Tokens are trimmed and lowercased, so " PayPal " becomes "paypal", and the empty token stays
  // in the list.
  p.Heuristics.BrandTokens = {" PayPal ", ""};
  p.Heuristics.BrandFamilies = {{"zeta", {"paypal"}}, {"pay", {" PAYPAL", ""}}};
  h.install(p);
  auto first = h.get();
  ASSERT_TRUE(first->Brands);
  EXPECT_EQ(first->Brands->tokens, (V{"paypal", ""}));
  // Both families list "paypal"; the expected map gives it "pay", not "zeta", and the empty member
  // gets no entry.
  EXPECT_EQ(first->Brands->familyOf,
            (std::map<std::string, std::string, std::less<>>{{"paypal", "pay"}}));

  // The copy carries the first snapshot's Brands along; install must rebuild them from q's own
  // lists rather than reuse them.
  Policy q = *first;
  q.Heuristics.BrandTokens = {"Okta"};
  q.Heuristics.BrandFamilies = {};
  h.install(q);
  EXPECT_EQ(h.get()->Brands->tokens, V{"okta"});
  EXPECT_TRUE(h.get()->Brands->familyOf.empty());
  // The earlier snapshot keeps its tokens after the second install.
  EXPECT_EQ(first->Brands->tokens, (V{"paypal", ""}));
}

class PolicyWatch : public ::testing::Test {
 protected:
  // The log capture starts after the initial load, so only watcher output is counted. Waiting for
  // the first sleep makes sure the watcher thread is parked before any test moves the clock.
  void SetUp() override {
    file_ = dir_.path() + "/policy.json";
    writeFile(file_, "{\"version\": 1}");
    setModTime(file_, 1'700'000'000);
    holder_.setPath(file_);
    ASSERT_TRUE(holder_.load().ok());
    log_.emplace();
    holder_.startWatching();
    clock_.waitForSleeps(1);
  }
  void TearDown() override {
    // The watcher stops before the capture is dropped, so no watcher line can arrive after the
    // capture ends.
    holder_.stopWatching();
    log_.reset();
  }
  // Lets one check run and waits until the watcher sleeps again.
  void tick() {
    // Example: with before = 3, advancing one interval wakes the watcher; it checks once and
    // sleeps again, and the wait returns when the count reaches 4.
    const int before = clock_.sleeps();
    clock_.advance(kPolicyCheckInterval);
    clock_.waitForSleeps(before + 1);
  }
  std::vector<std::string> lines() const { return log_->lines(); }

  TempDir dir_;
  std::string file_;
  // sleepFor returns once the time has reached the end of the wait, or when
  // stopped.
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks};
  // Declared after clock_, so it is built after the clock and destroyed before it.
  policyHolder holder_{clock_};
  std::optional<testsupport::LogCapture> log_;
};

TEST_F(PolicyWatch, NewerFileReloadsOnce) {
  writeFile(file_, "{\"version\": 2}");
  setModTime(file_, 1'700'000'010);
  tick();
  EXPECT_EQ(holder_.get()->Version, 2);
  // A second tick with an unchanged file must not reload, hence exactly one log line.
  tick();
  EXPECT_EQ(lines(), std::vector<std::string>{"reloaded policy: " + file_});
}

TEST_F(PolicyWatch, NothingHappensBetweenTicks) {
  writeFile(file_, "{\"version\": 2}");
  setModTime(file_, 1'700'000'010);
  // One unit short of the interval leaves the watcher asleep, so no check runs yet.
  clock_.advance(kPolicyCheckInterval - base::Duration(1));
  EXPECT_EQ(holder_.get()->Version, 1);
  tick();
  EXPECT_EQ(holder_.get()->Version, 2);
}

TEST_F(PolicyWatch, BadFileKeepsThePolicyUntilCorrected) {
  // The fraction makes the file fail to decode; the two ticks show the failure is silent, logging
  // nothing, and the old policy stays.
  writeFile(file_, "{\"ml\": {\"ml_boost_max\": 30.0}, \"version\": 2}");
  setModTime(file_, 1'700'000'010);
  tick();
  tick();
  EXPECT_EQ(holder_.get()->Version, 1);
  EXPECT_TRUE(lines().empty());
  writeFile(file_, "{\"ml\": {\"ml_boost_max\": 30}, \"version\": 3}");
  setModTime(file_, 1'700'000'020);
  tick();
  EXPECT_EQ(holder_.get()->Version, 3);
  EXPECT_EQ(lines(), std::vector<std::string>{"reloaded policy: " + file_});
}

TEST_F(PolicyWatch, OlderOrEqualTimeDoesNotReload) {
  writeFile(file_, "{\"version\": 2}");
  // First an older stamp, then one equal to the loaded time; neither is newer, so neither reloads.
  setModTime(file_, 1'600'000'000);
  tick();
  setModTime(file_, 1'700'000'000);
  tick();
  EXPECT_EQ(holder_.get()->Version, 1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(PolicyWatch, TouchReloadsTheSameText) {
  // Only the time changes, yet a reload still installs a fresh snapshot with the same content.
  auto before = holder_.get();
  setModTime(file_, 1'700'000'001);
  tick();
  EXPECT_NE(holder_.get(), before);
  EXPECT_EQ(holder_.get()->Version, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"reloaded policy: " + file_});
}

TEST_F(PolicyWatch, MissingFileIsSkipped) {
  // With the file gone the check is skipped and the policy kept; recreating it with a newer stamp
  // reloads it.
  std::filesystem::remove(file_);
  tick();
  EXPECT_EQ(holder_.get()->Version, 1);
  writeFile(file_, "{\"version\": 5}");
  setModTime(file_, 1'700'000'050);
  tick();
  EXPECT_EQ(holder_.get()->Version, 5);
}

}  // namespace
}  // namespace records
