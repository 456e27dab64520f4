/*
 * Tests the reference-data loader against a temporary data folder: each test writes files, opens a
 * Sources on the folder and checks lookups together with the exact log lines. Files are read
 * inside Sources::New, so a LogCapture made before open sees the load logs, while tests that care
 * only about later output start capturing after it. Reloads are driven either by calling checkOnce
 * directly with modification times set by hand, or by the watcher thread sleeping on a ManualClock
 * that the test advances. The last tests check initPDFRefdata and which snapshot a RefdataHolder
 * answers.
 */
#include "refdata/refdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "refdata/aba_registry.h"
#include "refdata/vendor_domains.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace refdata {
namespace {

using testsupport::LogCapture;
using testsupport::TempDir;
using testsupport::writeFile;

// Kit hash files must declare this algorithm, and tests prepend it so that only the entries under
// test decide the outcome. The first LoadTable row shows the match ignores case and extra spaces.
constexpr const char* kDirective = "# Algorithm: dhash.9x8.rowmajor.v1\n";

// A folder holding the given files; New is called on it.
struct Folder {
  // Each Folder gets a fresh temporary directory, so one table row never sees the files of
  // another.
  TempDir dir{"refdata-test"};
  std::string path(std::string_view file) const { return dir.file(std::string(file)); }
  void write(std::string_view file, const std::string& text) const { writeFile(path(file), text); }
  // Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in
  // functions returning void. The clock defaults to the system one; watcher tests pass a
  // ManualClock so polling happens only when the test advances time.
  std::shared_ptr<Sources> open(const base::Clock& clock = base::systemClock()) const {
    auto s = Sources::New(dir.path(), clock);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : nullptr;
  }
};

// A missing folder is accepted, as the next test shows, so only the empty name makes New fail. The
// message is checked exactly because initPDFRefdata later wraps it with its own prefix.
TEST(Sources, EmptyFolderNameIsTheOnlyFailure) {
  auto s = Sources::New("", base::systemClock());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "refdata: empty DataDir");
}

// An existing folder with none of the three files loads quietly, with empty sets and a 30-second
// poll interval. A folder that does not exist yet gives one warning at New, and once it is created
// a later check loads its files, so the folder need not exist at start-up.
TEST(Sources, MissingFilesAreSilentAndMissingFolderIsLoggedOnce) {
  {
    Folder f;
    LogCapture log;
    auto s = f.open();
    EXPECT_EQ(s->PollInterval, base::Duration(std::chrono::seconds(30)));
    EXPECT_TRUE(log.lines().empty()) << log.text();
    EXPECT_FALSE(s->IsKitImageHash("0000000000000000"));
  }
  // The parent exists but its child nope is never created, which gives the path of a missing
  // folder.
  TempDir parent;
  const std::string missing = parent.file("nope");
  LogCapture log;
  auto s = Sources::New(missing, base::systemClock());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[refdata] WARNING: data folder " + missing +
                                                  " does not exist; reference lists stay empty "
                                                  "until it appears"});
  // The folder appears later with its files: the next check loads them.
  std::filesystem::create_directory(missing);
  // The hash is written in lower case while the lookup below uses upper case, so stored and
  // queried hashes are compared without regard to case.
  writeFile(missing + "/kit_image_hashes.txt", std::string(kDirective) + "00000000000000ff\n");
  (*s)->checkOnce();
  EXPECT_TRUE((*s)->IsKitImageHash("00000000000000FF"));
}

// Each row writes one kit hash file, opens the folder and checks present and absent hashes plus
// the whole log. A refused file publishes nothing, so even its well-formed hashes are absent. The
// refusals are a missing directive, a later empty directive that replaces a valid one, and a
// different algorithm.
TEST(KitHashes, LoadTable) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> logs;  // "%s" stands for the file's path
  };
  // The summary echoes the directive as written in the file, so each row appends its own spelling
  // and the closing parenthesis.
  const std::string loaded1 = "[refdata] loaded 1 kit image hashes from %s (algorithm=";
  const Case cases[] = {
      {"directive in upper case, upper-case hash with comment",
       "# ALGORITHM:   DHASH.9x8.ROWMAJOR.V1  \nABCDEF0123456789 # logo\n",
       {"abcdef0123456789", " ABCDEF0123456789 "},
       {},
       {loaded1 + "DHASH.9x8.ROWMAJOR.V1)"}},
      {"fifteen and seventeen digits are malformed",
       std::string(kDirective) + "\n0123456789abcde\n0123456789abcdef0\n  \n0123456789abcdef\n",
       {"0123456789abcdef"},
       {"0123456789abcde"},
       {"[refdata] kit_image_hashes.txt line 3: skipping malformed entry \"0123456789abcde\"",
        "[refdata] kit_image_hashes.txt line 4: skipping malformed entry \"0123456789abcdef0\"",
        loaded1 + "dhash.9x8.rowmajor.v1)"}},
      {"non-hex text is logged lower-cased",
       std::string(kDirective) + "NOT-A-HASH\n",
       {},
       {},
       {"[refdata] kit_image_hashes.txt line 2: skipping malformed entry \"not-a-hash\"",
        "[refdata] loaded 0 kit image hashes from %s (algorithm=dhash.9x8.rowmajor.v1)"}},
      {"CRLF line ends",
       "# algorithm: dhash.9x8.rowmajor.v1\r\n00000000000000aa\r\n",
       {"00000000000000aa"},
       {},
       {loaded1 + "dhash.9x8.rowmajor.v1)"}},
      {"no directive",
       "00000000000000aa\n",
       {},
       {"00000000000000aa"},
       {"[refdata] ERROR: kit_image_hashes.txt at %s declares no Algorithm: directive. Expected "
        "\"dhash.9x8.rowmajor.v1\". REFUSING to load — blocklist remains at previous state. Add a "
        "'# Algorithm: dhash.9x8.rowmajor.v1' line to the file to enable."}},
      {"a later empty directive replaces the valid one",
       std::string(kDirective) + "00000000000000aa\n#algorithm:\n",
       {},
       {"00000000000000aa"},
       {"[refdata] ERROR: kit_image_hashes.txt at %s declares no Algorithm: directive. Expected "
        "\"dhash.9x8.rowmajor.v1\". REFUSING to load — blocklist remains at previous state. Add a "
        "'# Algorithm: dhash.9x8.rowmajor.v1' line to the file to enable."}},
      {"another algorithm",
       "# Algorithm: phash.v2\n00000000000000aa\n",
       {},
       {"00000000000000aa"},
       {"[refdata] ERROR: kit_image_hashes.txt at %s declares Algorithm: \"phash.v2\" but loader "
        "expects \"dhash.9x8.rowmajor.v1\". REFUSING to load — bit-ordering or library mismatch "
        "would produce silent false negatives. Regenerate hashes under the current pipeline or "
        "update ExpectedKitHashAlgorithm in code if this is an authorized version bump."}},
  };
  for (const Case& c : cases) {
    Folder f;
    f.write(kKitHashesFile, c.text);
    // Capture starts before open because the file is read during New.
    LogCapture log;
    auto s = f.open();
    for (const auto& h : c.present) EXPECT_TRUE(s->IsKitImageHash(h)) << c.name << ": " << h;
    for (const auto& h : c.absent) EXPECT_FALSE(s->IsKitImageHash(h)) << c.name << ": " << h;
    std::vector<std::string> want;
    for (std::string l : c.logs) {
      // Only the first %s is replaced, which is enough because each expected line holds at most
      // one.
      if (auto at = l.find("%s"); at != std::string::npos) l.replace(at, 2, f.path(kKitHashesFile));
      want.push_back(l);
    }
    EXPECT_EQ(log.lines(), want) << c.name;
  }
}

// Each row writes a fraud_accounts file and checks FullPairMatch and RoutingOnlyMatch for several
// lookups. A line with routing and account is a full pair; a routing alone, or a routing with an
// empty account, is a routing-only entry that matches any account. A routing-only line is expected
// to have at least two commented routing,account lines above it. With fewer, it logs a warning
// carrying the count and still loads.
TEST(FraudAccounts, LoadTable) {
  struct Lookup {
    std::string routing, account;
    // full and routingOnly are the expected FullPairMatch and RoutingOnlyMatch of this lookup.
    bool full, routingOnly;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Lookup> lookups;
    std::vector<std::string> logs;  // the load summary line is checked separately
    // Expected counts for the load summary. Duplicate lines count once, so the two identical pairs
    // in the last row give 1.
    size_t routingOnly, pairs;
  };
  // Lookups trim both parts. An empty routing misses, and so does an unlisted account, unless its
  // routing is listed alone. Only the first comma splits, so in the third row " 1,2 \r" becomes
  // account 1,2. A routing that is not nine digits is logged as invalid, and an empty routing as
  // malformed. In the last row the pair lookup reports only FullPairMatch, although the same
  // routing is also listed alone.
  const Case cases[] = {
      {"pairs, trimmed lookups, routing-only with two documented pairs",
       "021000021,12345678\n"
       "# 121000248, 111\n"
       "# 121000248,222 # second\n"
       "121000248\n",
       {{" 021000021 ", " 12345678 ", true, false},
        {"021000021", "999", false, false},
        {"021000021", "", false, false},
        {"121000248", "555", false, true},
        {"", "12345678", false, false}},
       {},
       1,
       1},
      {"one documented pair logs the guardrail; comments below do not count",
       "# 121000248,111\n121000248,\n# 121000248,222\n",
       {{"121000248", "", false, true}},
       {"[refdata] fraud_accounts.txt line 2: routing-only entry \"121000248\" has only 1 "
        "documented full-pair predecessors in comments above (guardrail expects ≥2). Loading "
        "anyway, but please document the evidence."},
       1,
       0},
      {"bad lines are skipped",
       "02100002,1\n,123\nabcdefghi,5\n021000021, 1,2 \r\n",
       {{"021000021", "1,2", true, false}},
       {"[refdata] fraud_accounts.txt line 1: invalid routing \"02100002\" (skipping)",
        "[refdata] fraud_accounts.txt line 2: skipping malformed entry \",123\"",
        "[refdata] fraud_accounts.txt line 3: invalid routing \"abcdefghi\" (skipping)"},
       0,
       1},
      {"a pair and routing-only under one number; duplicates count once",
       "021000021,1\n021000021,1\n021000021   # only\n",
       {{"021000021", "1", true, false}, {"021000021", "2", false, true}},
       {"[refdata] fraud_accounts.txt line 3: routing-only entry \"021000021\" has only 0 "
        "documented full-pair predecessors in comments above (guardrail expects ≥2). Loading "
        "anyway, but please document the evidence."},
       1,
       1},
  };
  for (const Case& c : cases) {
    Folder f;
    f.write(kFraudAccountsFile, c.text);
    LogCapture log;
    auto s = f.open();
    for (const Lookup& l : c.lookups) {
      FraudAccountMatch m = s->LookupFraudAccount(l.routing, l.account);
      EXPECT_EQ(m.FullPairMatch, l.full) << c.name << ": " << l.routing << "/" << l.account;
      EXPECT_EQ(m.RoutingOnlyMatch, l.routingOnly)
          << c.name << ": " << l.routing << "/" << l.account;
    }
    // The summary line comes after all per-line warnings and carries the row's counts and the file
    // path.
    std::vector<std::string> want = c.logs;
    want.push_back(base::format(
        "[refdata] loaded fraud_accounts: %d routing-only entries, %d full-pair entries from %s",
        c.routingOnly, c.pairs, f.path(kFraudAccountsFile)));
    EXPECT_EQ(log.lines(), want) << c.name;
  }
}

// Override lines read name = domain, with an optional trailing # comment. Names are lower-cased
// with runs of spaces collapsed, and lookups normalise the query the same way. A line with an
// empty side or no equals sign is logged and skipped, and a later line for the same name replaces
// an earlier one. Overrides are consulted before the built-in bootstrap table, which still answers
// names the file does not mention.
TEST(VendorDomains, OverridesNormaliseAndWinOverTheBootstrap) {
  Folder f;
  f.write(kVendorDomainsFile,
          "# vendors\n"
          "  Acme   Widgets  Inc =  ACME-Widgets.COM  \n"
          "=nobody.com\n"
          "Nobody=\n"
          "no equals here\n"
          "PayPal = paypal-billing.example # ours\n"
          "acme widgets inc = acme.example\n");
  // Building the bootstrap before LogCapture keeps its one-time log out of the expected lines
  // below.
  bootstrapVendors();  // built (and logged) on first use
  LogCapture log;
  auto s = f.open();
  EXPECT_EQ(s->CanonicalDomainForVendor("ACME  widgets inc"), "acme.example");  // later line wins
  EXPECT_EQ(s->CanonicalDomainForVendor("paypal"), "paypal-billing.example");
  // This name is not in the file, so the answer comes from the bootstrap table.
  EXPECT_EQ(s->CanonicalDomainForVendor("  best   BUY "), "bestbuy.com");
  EXPECT_EQ(s->CanonicalDomainForVendor("unknown"), "");
  const std::string path = f.path(kVendorDomainsFile);
  // Three good lines name two distinct vendors, so the summary reports 2 entries.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[refdata] vendor_domains.txt line 3: malformed entry \"=nobody.com\"",
                "[refdata] vendor_domains.txt line 4: malformed entry \"Nobody=\"",
                "[refdata] vendor_domains.txt line 5: malformed entry \"no equals here\"",
                "[refdata] loaded 2 vendor override entries from " + path}));
  // VendorTokens merges bootstrap and override names, sorted and without duplicates. An override
  // of a bootstrap name adds no token, and the new name adds exactly one.
  std::vector<std::string> tokens = s->VendorTokens();
  EXPECT_TRUE(std::is_sorted(tokens.begin(), tokens.end()));
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "paypal"), 1);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "acme widgets inc"), 1);
  EXPECT_EQ(tokens.size(), bootstrapVendors().tokens.size() + 1);
}

// Each of the 17 bootstrap names is already in normalised form, each domain is lower case with a
// dot, and the token list is sorted.
TEST(BootstrapVendors, SeventeenLowerCaseDomains) {
  const BootstrapVendors& t = bootstrapVendors();
  EXPECT_EQ(t.byName.size(), 17u);
  for (const auto& [name, domain] : t.byName) {
    EXPECT_EQ(name, normalizeVendorName(name));
    EXPECT_EQ(domain, base::toLower(domain));
    EXPECT_NE(domain.find('.'), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(t.tokens.begin(), t.tokens.end()));
}

// The builders take the embedded JSON text directly, so they can be fed empty, wrongly typed and
// partly valid input. Each failure leaves an empty table and logs one line. In the registry
// object, keys and values are trimmed and only nine-digit routing keys are kept, so 12345 and x
// are dropped. A value that is not a string, as in the second vendor input, fails the whole
// decode.
TEST(BuiltInTables, DecodingFailuresLeaveThemEmpty) {
  LogCapture log;
  EXPECT_TRUE(buildABARegistry("").empty());
  EXPECT_TRUE(buildABARegistry("[1]").empty());
  EXPECT_TRUE(buildBootstrapVendors("").byName.empty());
  EXPECT_TRUE(buildBootstrapVendors("{\"a\": 1}").byName.empty());
  ABARegistry r = buildABARegistry(R"({" 021000021 ": " Chase ", "12345": "short", "x": "y"})");
  EXPECT_EQ(r, (ABARegistry{{"021000021", "Chase"}}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[refdata] ABA registry not embedded — bank-name-mismatch detection will return "
                "empty",
                "[refdata] ABA registry JSON malformed: json: cannot unmarshal array into Go value "
                "of type map[string]string — bank-name-mismatch detection will return empty",
                "[refdata] vendor bootstrap empty — extracted_email_domain_lookalike will only "
                "fire on override entries",
                "[refdata] vendor bootstrap JSON malformed: json: cannot unmarshal number into Go "
                "value of type string",
                "[refdata] loaded ABA registry: 1 entries"}));
}

// LookupBankByRouting trims its input and answers from a built-in registry of ten entries.
// ABAChecksumValid does not trim and needs exactly nine digits whose 3-7-1 weighted sum is a
// multiple of 10. For 021000021 that sum is 14 + 1 + 14 + 1 = 30, while 021000022 gives 31 and
// fails; all zeros gives 0 and passes.
TEST(Routing, RegistryAndChecksum) {
  EXPECT_EQ(LookupBankByRouting(" 121000248 "), "Wells Fargo Bank NA");
  EXPECT_EQ(LookupBankByRouting("031176110"), "Capital One NA");
  EXPECT_EQ(LookupBankByRouting("999999999"), "");
  EXPECT_EQ(abaMap().size(), 10u);
  struct Case {
    const char* routing;
    bool valid;
  };
  const Case cases[] = {
      {"021000021", true}, {"121000248", true},   {"021000022", false}, {" 021000021", false},
      {"02100002", false}, {"0210000210", false}, {"02100002a", false}, {"000000000", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ABAChecksumValid(c.routing), c.valid) << c.routing;
}

// Each file holds a good entry followed by one long comment line. The limit counts a carriage
// return but not the line feed: 65,535 bytes load, even at the end of the file, while 65,536
// bytes, or 65,535 plus a carriage return, fail. A failed load publishes nothing from that file,
// so the good entry is missing too. The vendor lookup then falls back to the bootstrap table,
// which has no acme entry.
TEST(LineLimit, AtAndPastTheLimit) {
  struct Case {
    const char* name;
    size_t bytes;  // of the long (comment) line, its line end not counted
    const char* end;
    bool loads;
  };
  const Case cases[] = {
      {"65,535 bytes and a line feed", 65535, "\n", true},
      {"65,535 bytes at the end of the file", 65535, "", true},
      {"65,536 bytes", 65536, "\n", false},
      {"65,536 bytes at the end of the file", 65536, "", false},
      {"65,535 bytes and a carriage return", 65535, "\r\n", false},
      {"70,000 bytes", 70000, "\n", false},
  };
  for (const Case& c : cases) {
    // A # line never parses as an entry, so only its length matters: for 65,535 bytes it is # plus
    // 65,534 x characters.
    const std::string line = "#" + std::string(c.bytes - 1, 'x') + c.end;
    Folder f;
    // A good entry before the long line: a failed load publishes none of it.
    f.write(kFraudAccountsFile, "021000021,1\n" + line);
    f.write(kKitHashesFile, std::string(kDirective) + "00000000000000aa\n" + line);
    f.write(kVendorDomainsFile, "Acme=acme.example\n" + line);
    // Built before LogCapture so its one-time log does not enter the expected lines.
    bootstrapVendors();  // built (and logged) on first use
    LogCapture log;
    auto s = f.open();
    EXPECT_EQ(s->LookupFraudAccount("021000021", "1").FullPairMatch, c.loads) << c.name;
    EXPECT_EQ(s->IsKitImageHash("00000000000000aa"), c.loads) << c.name;
    EXPECT_EQ(s->CanonicalDomainForVendor("acme"), c.loads ? "acme.example" : "") << c.name;
    if (!c.loads) {
      // Files load in this order at start, and each failure names its fallback.
      EXPECT_EQ(log.lines(),
                (std::vector<std::string>{
                    "[refdata] kit_image_hashes.txt load error: bufio.Scanner: token too long "
                    "(proceeding with empty list)",
                    "[refdata] fraud_accounts.txt load error: bufio.Scanner: token too long "
                    "(proceeding with empty list)",
                    "[refdata] vendor_domains.txt override load error: bufio.Scanner: token too "
                    "long (proceeding with bootstrap only)"}))
          << c.name;
    }
  }
}

// A directory named like the fraud file exists but cannot be read. The error is logged once during
// New and the set stays empty.
TEST(Load, UnreadableFileIsLoggedAtStart) {
  Folder f;
  std::filesystem::create_directory(f.path(kFraudAccountsFile));
  LogCapture log;
  auto s = f.open();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[refdata] fraud_accounts.txt load error: read " +
                                                  f.path(kFraudAccountsFile) +
                                                  ": is a directory (proceeding with empty list)"});
}

// The checks of the watcher, one by one.
TEST(Reload, ChecksKeepOrReplaceTheSets) {
  // The steps run in order on one Sources, and each relies on the state left by the one before.
  Folder f;
  const std::string fraud = f.path(kFraudAccountsFile);
  const std::string kit = f.path(kKitHashesFile);
  f.write(kFraudAccountsFile, "021000021,1\n");
  // Fixed modification times give the checks a known stored time. checkOnce reads a file again
  // only when its time is later than the stored one.
  ASSERT_TRUE(testsupport::setModTime(fraud, 1000));
  f.write(kKitHashesFile, std::string(kDirective) + "00000000000000aa\n");
  ASSERT_TRUE(testsupport::setModTime(kit, 1000));
  auto s = f.open();
  // Capture starts after open so only the output of the checks is counted.
  LogCapture log;

  // Unchanged: nothing is read.
  s->checkOnce();
  EXPECT_TRUE(log.lines().empty());

  // Changed: the new set replaces the old.
  f.write(kFraudAccountsFile, "021000021,2\n");
  ASSERT_TRUE(testsupport::setModTime(fraud, 1001));
  s->checkOnce();
  EXPECT_FALSE(s->LookupFraudAccount("021000021", "1").FullPairMatch);
  EXPECT_TRUE(s->LookupFraudAccount("021000021", "2").FullPairMatch);
  // One line, from reloading the fraud file alone, because the kit file's time did not change.
  EXPECT_EQ(log.lines().size(), 1u);

  // A time that goes backwards does not reload.
  log.clear();
  f.write(kFraudAccountsFile, "021000021,3\n");
  // 900 is earlier than the stored 1001, so the new content is not read.
  ASSERT_TRUE(testsupport::setModTime(fraud, 900));
  s->checkOnce();
  EXPECT_TRUE(s->LookupFraudAccount("021000021", "2").FullPairMatch);
  EXPECT_TRUE(log.lines().empty());

  // A failing load keeps the previous set and is logged at every check.
  f.write(kFraudAccountsFile, "021000021,4\n" + std::string(70000, 'x') + "\n");
  ASSERT_TRUE(testsupport::setModTime(fraud, 2000));
  s->checkOnce();
  // Two checks give two identical lines, whereas the refused kit file below logs only once for its
  // change.
  s->checkOnce();
  EXPECT_TRUE(s->LookupFraudAccount("021000021", "2").FullPairMatch);
  EXPECT_FALSE(s->LookupFraudAccount("021000021", "4").FullPairMatch);
  const std::string failed =
      "[refdata] fraud_accounts.txt reload failed: bufio.Scanner: token too long";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{failed, failed}));

  // Deleted: the last set stays, silently.
  log.clear();
  std::filesystem::remove(fraud);
  s->checkOnce();
  EXPECT_TRUE(s->LookupFraudAccount("021000021", "2").FullPairMatch);
  EXPECT_TRUE(log.lines().empty());

  // A kit file refused for its directive keeps the previous set, stores its
  // time and is refused once per change.
  f.write(kKitHashesFile, "# Algorithm: other\n00000000000000bb\n");
  // 1500 is later than the kit file's stored 1000, so the first check reads the file and refuses
  // it.
  ASSERT_TRUE(testsupport::setModTime(kit, 1500));
  s->checkOnce();
  s->checkOnce();
  EXPECT_TRUE(s->IsKitImageHash("00000000000000aa"));
  EXPECT_FALSE(s->IsKitImageHash("00000000000000bb"));
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind at position 0 tests that the line starts with this prefix.
  EXPECT_EQ(log.lines()[0].rfind("[refdata] ERROR: kit_image_hashes.txt at ", 0), 0u);
}

// Between checks the watcher sleeps for PollInterval, 30 seconds, on the given clock, and this
// ManualClock blocks sleepers until it is advanced. The test waits for the first sleep and writes
// a kit file. It then shows that 29 seconds load nothing and the 30th second does, and finally
// stops the watcher.
TEST(Watcher, ChecksEveryThirtySecondsOnTheClockAndStops) {
  Folder f;
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  auto s = f.open(clock);
  s->StartWatcher();
  // The watcher has begun its first wait before the file exists, so only a later check can load
  // it.
  ASSERT_TRUE(clock.waitForSleepers(1));
  f.write(kKitHashesFile, std::string(kDirective) + "00000000000000aa\n");
  clock.advance(std::chrono::seconds(29));
  // Real time gives the watcher thread a chance to act, and the lookup must still miss.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(s->IsKitImageHash("00000000000000aa"));
  clock.advance(std::chrono::seconds(1));
  // The load happens on the watcher thread, so the test polls for up to 10 seconds of real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s->IsKitImageHash("00000000000000aa") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(s->IsKitImageHash("00000000000000aa"));
  s->StopWatcher();
  // No sleepers left shows that StopWatcher woke the thread out of its wait.
  EXPECT_EQ(clock.sleepers(), 0);
}

// initPDFRefdata wraps Sources::New. With an empty folder name it returns New's message behind an
// "init refdata: " prefix and leaves the holder empty. On success it publishes the handle and its
// snapshot, logs one summary line and starts a watcher, which holder.stop ends.
TEST(InitPDFRefdata, PublishesTheHandleAndStopsItsWatcher) {
  RefdataHolder holder;
  {
    LogCapture log;
    auto r = initPDFRefdata(holder, "", base::systemClock());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "init refdata: refdata: empty DataDir");
    EXPECT_EQ(holder.sources(), nullptr);
    EXPECT_EQ(holder.snapshot(), nullptr);
  }
  Folder f;
  f.write(kFraudAccountsFile, "021000021,1\n");
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  LogCapture log;
  ASSERT_TRUE(initPDFRefdata(holder, f.dir.path(), clock).ok());
  ASSERT_NE(holder.sources(), nullptr);
  EXPECT_TRUE(holder.sources()->LookupFraudAccount("021000021", "1").FullPairMatch);
  EXPECT_TRUE(holder.snapshot()->LookupFraudAccount("021000021", "1").FullPairMatch);
  EXPECT_TRUE(log.has("[pdf] reference data loaded from " + f.dir.path() +
                      " (kit hashes + fraud accounts + vendor map)"));
  // The watcher counts as running once it sleeps on the manual clock.
  ASSERT_TRUE(clock.waitForSleepers(1));
  holder.stop();
  EXPECT_EQ(clock.sleepers(), 0);
}

// Without a handle (the PDF worker) the holder answers the snapshot it was
// handed last; a handle's own snapshot comes first.
TEST(RefdataHolder, AnswersTheHandleElseTheInstalledSnapshot) {
  RefdataHolder holder;
  // An empty Snapshot that stands for one handed in from outside.
  auto sent = std::make_shared<const Snapshot>();
  holder.install(sent);
  EXPECT_EQ(holder.snapshot(), sent);
  Folder f;
  LogCapture quiet;
  auto s = Sources::New(f.dir.path(), base::systemClock());
  ASSERT_TRUE(s.ok());
  // With a handle in use, the holder answers the handle's own snapshot instead of the installed
  // one.
  holder.use(*s);
  EXPECT_EQ(holder.snapshot(), (*s)->snapshot());
  // Dropping the handle falls back to the installed snapshot, which use left in place.
  holder.use(nullptr);
  EXPECT_EQ(holder.snapshot(), sent);
  holder.install(nullptr);
  EXPECT_EQ(holder.snapshot(), nullptr);
}

}  // namespace
}  // namespace refdata
