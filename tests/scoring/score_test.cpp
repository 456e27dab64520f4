/*
 * Tests the URL scoring pipeline, both through whole requests and stage by stage. A test first
 * calls install(policy) on the ScoringTest fixture, then run(url, heur, report) returns a verdict
 * whose fields, JSON bytes and log lines are checked. The classifier is steered through fixture
 * fields such as proba_, classifierFails_ and classifierNanos_, and classifierCalls_ counts its
 * calls. Log lines pile up across runs, so loops that count them call clearLog before each run. A
 * few tests build a ScoreContext with contextWith and call one stage directly, and the last runs
 * the installed scorer from four threads.
 */
#include "scoring/score.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json/bind.h"
#include "records/page_signal_decode.h"
#include "score_fixture.h"
#include "scoring/blend.h"
#include "scoring/url_stages.h"

namespace scoring {
namespace {

using testing::ScoringTest;

// Gives every test the same decision bands. DecisionBoundaries shows a final of 39 is ALLOW, 40
// and 69 are WARN, and 70 is BLOCK, so Warn and Block are inclusive lower bounds.
records::Policy basePolicy() {
  records::Policy p;
  p.Thresholds.Warn = 40;
  p.Thresholds.Block = 70;
  return p;
}

// --- stage order --------------------------------------------------------------

TEST(PipelineStagesTest, FixedOrder) {
  // The stages must tile the range 2 to 34 with no gap or overlap: each first equals the previous
  // last plus one, and after the loop next must be 35. Because needsReport is checked on every
  // stage, a stage that starts below 3 or ends past 29 must not need a report.
  const auto stages = pipelineStages();
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front().first, 2);
  EXPECT_EQ(stages.back().last, 34);
  int next = 2;
  for (const auto& s : stages) {
    EXPECT_EQ(s.first, next) << s.name;
    EXPECT_LE(s.first, s.last) << s.name;
    // The page heuristics, and only they, need a page report.
    EXPECT_EQ(s.needsReport, s.first >= 3 && s.last <= 29) << s.name;
    next = s.last + 1;
  }
  EXPECT_EQ(next, 35);
}

// --- allowlist ------------------------------------------------------------------

TEST_F(ScoringTest, AllowlistForms) {
  struct Case {
    const char* name;
    std::vector<std::string> etld1s;
    std::vector<std::string> suffixes;
    const char* url;
    bool allowed;
  };
  // The cases pin the matching rules. eTLD+1 entries compare case-insensitively and cover any
  // sub-domain, including one under a two-label suffix. Suffix entries match with or without a
  // leading dot and ignore a trailing dot on the host, but only on a label boundary, so
  // corp.example does not match mycorp.example.
  const Case cases[] = {
      {"etld1 equal", {"example.com"}, {}, "https://example.com/login", true},
      {"etld1 of a sub-domain", {"example.com"}, {}, "https://a.b.example.com/", true},
      {"etld1 entry in capitals", {"EXAMPLE.com"}, {}, "https://www.Example.COM/", true},
      {"etld1 under two-label suffix", {"example.co.uk"}, {}, "https://x.example.co.uk/", true},
      {"etld1 differs", {"example.com"}, {}, "https://notexample.com/", false},
      {"suffix with leading dot", {}, {".corp.example"}, "https://app.corp.example/", true},
      {"suffix equal host", {}, {"intranet.example"}, "https://intranet.example/", true},
      {"suffix with trailing dot host", {}, {".CORP.example"}, "https://app.corp.example./", true},
      {"suffix text without boundary", {}, {"corp.example"}, "https://mycorp.example/", false},
      {"empty lists", {}, {}, "https://example.com/", false},
      {"unparsable URL never allowlisted", {"example.com"}, {}, "http://[::1", false},
  };
  // Each case installs a fresh policy with ML enabled. An allowed URL must skip the classifier
  // (zero calls), and a URL that is not allowed must call it exactly once.
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.ML.Enabled = true;
    p.Allowlist.ETLDPlusOne = c.etld1s;
    p.Allowlist.AllowSuffix = c.suffixes;
    install(p);
    clearLog();
    classifierCalls_ = 0;
    // A starting heur of 55 shows the allowed path returns heur untouched while forcing Final and
    // PPhish to 0.
    const auto v = run(c.url, 55);
    if (c.allowed) {
      EXPECT_EQ(v.Decision, "ALLOW") << c.name;
      EXPECT_EQ(v.Final, 0) << c.name;
      EXPECT_EQ(v.PPhish, 0) << c.name;
      EXPECT_EQ(v.Heur, 55) << c.name;
      EXPECT_TRUE(v.Tags.empty()) << c.name;
      EXPECT_EQ(classifierCalls_, 0) << c.name;
      ASSERT_EQ(lines().size(), 1u) << c.name;
      // An allowlist hit writes one plain-text [ALLOW] line instead of the JSON score line.
      EXPECT_TRUE(lines()[0].starts_with("[ALLOW] host=")) << c.name << lines()[0];
    } else {
      EXPECT_EQ(classifierCalls_, 1) << c.name;
      ASSERT_FALSE(lines().empty()) << c.name;
      // A scored request ends its log with the JSON score line, which is why the last line must
      // open with a brace.
      EXPECT_EQ(lines().back().front(), '{') << c.name;
    }
  }
}

TEST_F(ScoringTest, AllowlistLineAndVerdict) {
  records::Policy p = basePolicy();
  p.Allowlist.ETLDPlusOne = {"example.com"};
  install(p);
  // The raw URL has surrounding spaces, credentials, an upper-case host, a port and a query, which
  // together show what the verdict keeps and what the log line rewrites.
  const auto v = run("  https://user:pw@WWW.Example.com:8443/cb?code=abc&x=1  ", 0);
  // The verdict echoes the URL byte for byte, spaces included.
  EXPECT_EQ(v.URL, "  https://user:pw@WWW.Example.com:8443/cb?code=abc&x=1  ");
  EXPECT_EQ(v.Heur, 0);  // as passed
  EXPECT_EQ(base::json::encode(v),
            R"({"url":"  https://user:pw@WWW.Example.com:8443/cb?code=abc\u0026x=1  ",)"
            R"("p_phish":0,"heur":0,"final":0,"decision":"ALLOW","took_ms":0})");
  ASSERT_EQ(lines().size(), 1u);
  // The log line lowercases the host field. In the URL it replaces user:pw with xxxxx and the code
  // value with REDACTED, but it keeps the port, the path, the original case and the other
  // parameter x=1.
  EXPECT_EQ(lines()[0],
            "[ALLOW] host=www.example.com etld1=example.com "
            "url=https://xxxxx@WWW.Example.com:8443/cb?code=REDACTED&x=1");
}

// --- heuristic score default, non-login bonus, long URL --------------------------

TEST_F(ScoringTest, HeuristicStart) {
  struct Case {
    const char* name;
    int64_t heurIn;
    int64_t wantHeur;
    int64_t wantFinal;
  };
  // A starting heur of exactly 0 is replaced by 30, and any other value is kept, even a negative
  // one. Final is floored at 0, so -10 gives heur -10 and final 0.
  const Case cases[] = {
      {"0 scores from 30", 0, 30, 30},
      {"negative stays", -10, -10, 0},
      {"positive stays", 12, 12, 12},
  };
  install(basePolicy());
  for (const auto& c : cases) {
    const auto v = run("https://example.com/", c.heurIn);
    EXPECT_EQ(v.Heur, c.wantHeur) << c.name;
    EXPECT_EQ(v.Final, c.wantFinal) << c.name;
  }
}

TEST_F(ScoringTest, NonLoginBonus) {
  struct Case {
    const char* name;
    std::vector<std::string> keywords;
    const char* url;
    int64_t want;
  };
  // A NonLoginBonus of -10 on a starting 25 gives 15 when no login keyword is found and 25 when
  // one is. Matching is case-insensitive substring search, so SignIn hits signin. An empty list
  // treats every page as non-login. An empty entry matches every URL, so it keeps the bonus away.
  const Case cases[] = {
      {"empty list: every page", {}, "https://example.com/signin", 15},
      {"no keyword in URL", {"login", "signin"}, "https://example.com/news", 15},
      {"keyword found", {"login", "signin"}, "https://example.com/SignIn", 25},
      {"keyword in capitals", {"LOGIN"}, "https://example.com/login", 25},
      {"empty entry matches every URL", {"nomatch", ""}, "https://example.com/", 25},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.Heuristics.LoginKeywords = c.keywords;
    p.Heuristics.NonLoginBonus = -10;
    install(p);
    EXPECT_EQ(run(c.url, 25).Heur, c.want) << c.name;
  }
}

TEST_F(ScoringTest, LongURL) {
  const std::string url = "https://example.com/abcdefghij";  // 30 bytes
  ASSERT_EQ(url.size(), 30u);
  struct Case {
    const char* name;
    int64_t min;
    int64_t weight;
    std::string url;
    bool tagged;
  };
  // The length is measured after surrounding whitespace is trimmed and compared with >=, so 30
  // bytes meets a minimum of 30 but not 31. A weight of 0 or below turns the check off: no tag and
  // no change to heur.
  const Case cases[] = {
      {"exactly the minimum", 30, 7, url, true},
      {"minimum after trimming", 30, 7, "  " + url + "\t", true},
      {"one byte short", 31, 7, url, false},
      {"weight 0", 30, 0, url, false},
      {"negative weight", 30, -3, url, false},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.Heuristics.LongURLMin = c.min;
    p.Heuristics.LongURLWeight = c.weight;
    install(p);
    const auto v = run(c.url, 10);
    EXPECT_EQ(v.Tags, c.tagged ? std::vector<std::string>{"long_url"} : std::vector<std::string>{})
        << c.name;
    // A tagged URL adds the weight to the starting 10, e.g. 10 + 7 = 17.
    EXPECT_EQ(v.Heur, c.tagged ? 10 + c.weight : 10) << c.name;
  }
}

// --- script extension, OAuth without a page report, punycode ---------------------

TEST_F(ScoringTest, ScriptExtension) {
  // hex and plain are page reports that differ only in the random-hex-subdomain flag. The
  // ordinary-host case therefore shows that a report alone does not lift the gate.
  records::PageSignals hex;
  hex.HasRandomHexSubdomain = true;
  records::PageSignals plain;
  struct Case {
    const char* name;
    const char* url;
    std::vector<std::string> exts;
    const records::PageSignals* sig;
    bool tagged;
    bool gatedLine;
  };
  // The extension must end the last path segment and is matched case-insensitively, and an entry
  // written with a leading dot never matches. The penalty applies only on a corroborating host: a
  // dotted quad of exactly four parts, an xn-- host, a cloud static-storage host such as
  // s3.amazonaws.com, or a report flagging a random hex sub-domain. Any other host gets the gated
  // line instead.
  const Case cases[] = {
      {"dotted quad", "http://192.168.1.20/payload.js", {"js"}, nullptr, true, false},
      {"punycode host", "https://xn--pple-43d.com/a/run.JS", {"js"}, nullptr, true, false},
      {"cloud static host", "https://bucket.s3.amazonaws.com/x.hta", {"HTA"}, nullptr, true, false},
      {"random hex report", "https://cdn.example.com/x.js", {"js"}, &hex, true, false},
      {"ordinary host gated", "https://cdn.example.com/lib.js", {"js"}, &plain, false, true},
      {"entry with leading dot never matches",
       "http://10.0.0.1/a.js",
       {".js"},
       nullptr,
       false,
       false},
      {"dot in a folder only", "http://10.0.0.1/a.js/run", {"js"}, nullptr, false, false},
      {"no extension", "http://10.0.0.1/", {"js"}, nullptr, false, false},
      {"four dots is not a dotted quad", "http://1.2.3.4.5/a.js", {"js"}, nullptr, false, true},
      {"first equal entry only", "http://10.0.0.1/a.vbs", {"vbs", "VBS"}, nullptr, true, false},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.Heuristics.ScriptExt = c.exts;
    // A penalty of 25 on a starting 10 gives 35 when tagged. Two entries that differ only in case
    // still give 35, so the penalty is applied once.
    p.Heuristics.ScriptExtPenalty = 25;
    install(p);
    clearLog();
    const auto v = run(c.url, 10, c.sig);
    const bool has = std::find(v.Tags.begin(), v.Tags.end(), "script_ext") != v.Tags.end();
    EXPECT_EQ(has, c.tagged) << c.name;
    EXPECT_EQ(v.Heur, c.tagged ? 35 : 10) << c.name;
    const auto l = lines();
    // A gated match writes its own line before the score line, hence exactly two lines. Cases
    // where no extension matches write only the score line.
    const bool gated = l.size() == 2 && l[0].starts_with("[SCORE] script_ext gated - .");
    EXPECT_EQ(gated, c.gatedLine) << c.name;
  }
}

TEST_F(ScoringTest, ScriptExtensionGatedLine) {
  records::Policy p = basePolicy();
  p.Heuristics.ScriptExt = {"js"};
  p.Heuristics.ScriptExtPenalty = 25;
  install(p);
  // Host and extension appear lowercased in the gated line, though the URL has them in mixed case.
  run("https://CDN.example.com/Lib.Js", 10);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0],
            "[SCORE] script_ext gated - .js on reputable host cdn.example.com (no "
            "throwaway/suspicious-host corroboration; ML already weighs URL/host risk)");
}

TEST_F(ScoringTest, OAuthWithoutReport) {
  records::PageSignals report;
  struct Case {
    const char* name;
    const char* url;
    const records::PageSignals* sig;
    records::PenaltyWeights penalties;
    bool tagged;
    int64_t wantHeur;
  };
  // An OAuth-looking query needs client_id together with scope or state, and an empty scope= still
  // counts; state alone is not enough. The weight is read from PagePenalties under oauth_off_idp:
  // 20 gives 30, a missing entry tags with no change, and -4 gives 6. Hosts under an IdP entry get
  // no tag, and neither do requests that carry a page report.
  const Case cases[] = {
      {"two parameters",
       "https://evil.example/a?client_id=1&scope=",
       nullptr,
       {{"oauth_off_idp", 20}},
       true,
       30},
      {"tagged without weight",
       "https://evil.example/a?client_id=1&state=2",
       nullptr,
       {},
       true,
       10},
      {"negative weight",
       "https://evil.example/a?client_id=1&state=2",
       nullptr,
       {{"oauth_off_idp", -4}},
       true,
       6},
      {"one parameter",
       "https://evil.example/a?state=2",
       nullptr,
       {{"oauth_off_idp", 20}},
       false,
       10},
      {"identity provider",
       "https://login.idp.example/a?client_id=1&state=2",
       nullptr,
       {{"oauth_off_idp", 20}},
       false,
       10},
      {"with a report it is not this stage's",
       "https://evil.example/a?client_id=1&state=2",
       &report,
       {{"oauth_off_idp", 20}},
       false,
       10},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    // Listing idp.example as an identity provider makes login.idp.example count as on-IdP.
    p.Allowlist.IdP = {"idp.example"};
    p.Heuristics.PagePenalties = c.penalties;
    install(p);
    const auto v = run(c.url, 10, c.sig);
    EXPECT_EQ(v.Tags,
              c.tagged ? std::vector<std::string>{"oauth_off_idp"} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(v.Heur, c.wantHeur) << c.name;
  }
}

TEST_F(ScoringTest, PunycodeTagOnlyWithReport) {
  records::Policy p = basePolicy();
  p.Heuristics.PagePenalties = {{"punycode", 50}};
  install(p);
  records::PageSignals s;
  s.Punycode = true;
  // The tag comes from the report's Punycode flag, and the 50 in PagePenalties is not added to
  // heur. The second run has no report and shows that the xn-- host alone is not tagged.
  auto v = run("https://xn--80ak6aa92e.com/", 10, &s);
  EXPECT_EQ(v.Tags, std::vector<std::string>{"punycode"});
  EXPECT_EQ(v.Heur, 10);  // no weight
  v = run("https://xn--80ak6aa92e.com/", 10);
  EXPECT_TRUE(v.Tags.empty());
}

// --- local-file suppression ------------------------------------------------------

TEST_F(ScoringTest, LocalFileSuppressionTrustedFolder) {
  records::Policy p = basePolicy();
  p.Allowlist.FilePathPrefixes = {"C:\\Users\\Me\\Docs"};
  p.Heuristics.LongURLMin = 1;
  p.Heuristics.LongURLWeight = 5;
  // The 40 in PagePenalties is what suppression takes back from long_url; the LongURLWeight of 5
  // is what tagging added.
  p.Heuristics.PagePenalties = {{"long_url", 40}};
  install(p);
  records::PageSignals s;
  s.Punycode = true;
  const auto v = run("file:///c:/users/me/docs/report.html?code=1", 10, &s);
  // file_protocol and file_attachment_html come from the local-file stage.
  EXPECT_EQ(v.Tags, (std::vector<std::string>{
                        "file_attachment_html_suppressed_file_url", "file_path_trusted_folder",
                        "file_protocol_suppressed_file_url", "long_url_suppressed_file_url",
                        "punycode_suppressed_file_url"}));
  EXPECT_EQ(v.Heur, 0);  // 10 + 5 - 40, never below 0
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  // The trusted-folder line counts the four suppressed tags and redacts the code value. The score
  // line is the second line.
  EXPECT_EQ(l[0],
            "[SCORE] file:// path under trusted folder — full suppression (4 tags) for "
            "file:///c:/users/me/docs/report.html?code=REDACTED");
}

TEST_F(ScoringTest, LocalFileSuppressionKeepList) {
  struct Case {
    const char* name;
    std::vector<std::string> keep;
    std::vector<std::string> wantTags;
    int64_t wantHeur;
    size_t wantLines;
  };
  // Starting heur 10 plus LongURLWeight 5 is 15. Suppression renames each tag not in the keep list
  // and subtracts that tag's PagePenalties weight. Keeping long_url removes punycode's 3, giving
  // 12. The capitalised keep entry keeps nothing, so 15 - 40 - 3 = -28 floors at 0. An empty keep
  // list outside a trusted folder suppresses nothing, and when every tag is kept no suppression
  // line is written.
  const Case cases[] = {
      // file_protocol comes from the local-file stage (no weight).
      {"empty keep, untrusted: nothing happens",
       {},
       {"file_protocol", "long_url", "punycode"},
       15,
       1},
      {"kept tag stays, the others go",
       {"long_url"},
       {"file_protocol_suppressed_file_url", "long_url", "punycode_suppressed_file_url"},
       12,
       2},
      {"keep compared exactly",
       {"LONG_URL"},
       {"file_protocol_suppressed_file_url", "long_url_suppressed_file_url",
        "punycode_suppressed_file_url"},
       0,
       2},
      {"all kept: no line",
       {"long_url", "punycode", "file_protocol"},
       {"file_protocol", "long_url", "punycode"},
       15,
       1},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.Heuristics.LongURLMin = 1;
    p.Heuristics.LongURLWeight = 5;
    p.Heuristics.PagePenalties = {{"long_url", 40}, {"punycode", 3}};
    p.Heuristics.FileURLHighFidelityKeep = c.keep;
    install(p);
    clearLog();
    records::PageSignals s;
    s.Punycode = true;
    // The report's Punycode flag supplies the punycode tag, and /tmp/x lies under no trusted
    // prefix.
    const auto v = run("file:///tmp/x", 10, &s);
    EXPECT_EQ(v.Tags, c.wantTags) << c.name;
    EXPECT_EQ(v.Heur, c.wantHeur) << c.name;
    EXPECT_EQ(lines().size(), c.wantLines) << c.name;
  }
}

TEST_F(ScoringTest, LocalFileSuppressionLine) {
  records::Policy p = basePolicy();
  p.Heuristics.LongURLMin = 1;
  p.Heuristics.LongURLWeight = 5;
  p.Heuristics.FileURLHighFidelityKeep = {"something_else"};
  install(p);
  // The line counts 1 removed tag, which can only be long_url. heur stays 15 because long_url has
  // no PagePenalties entry to subtract.
  run("file:///tmp/x.html", 10);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0],
            "[SCORE] file:// suppression: removed 1 non-high-fidelity tag(s), heur now 15 for "
            "file:///tmp/x.html");
}

TEST(LocalFileSuppressionStageTest, SkippedTagsAndWeights) {
  // Calls the stage directly on a context built from the policy, with isFileProtocol set by hand.
  records::Policy p;
  p.Heuristics.FileURLHighFidelityKeep = {"kept"};
  p.Heuristics.PagePenalties = {
      {"legit_cookie_consent", -5}, {"zero", 0}, {"kept", 9}, {"weighed", 7}};
  ScoreContext c = testing::contextWith(p);
  c.isFileProtocol = true;
  c.heur = 20;
  // The tags mix names the stage leaves alone (legit_cookie_consent, federated_google and one
  // already ending in _suppressed_grace) with a kept tag, a weighted tag, a zero-weight tag and an
  // unweighted tag.
  for (const char* t : {"legit_cookie_consent", "federated_google", "x_suppressed_grace", "kept",
                        "zero", "weighed", "unweighed"}) {
    c.addTag(t);
  }
  stageLocalFileSuppression(c);
  EXPECT_EQ(c.tags.ListSorted(),
            (std::vector<std::string>{
                "federated_google", "kept", "legit_cookie_consent", "unweighed_suppressed_file_url",
                "weighed_suppressed_file_url", "x_suppressed_grace", "zero_suppressed_file_url"}));
  // Only weighed's 7 is taken back: 20 - 7 = 13. Undoing the skipped legit_cookie_consent's -5 as
  // well would have given 18.
  EXPECT_EQ(c.heur, 13);
}

TEST(LocalFileSuppressionStageTest, NotAFilePage) {
  records::Policy p;
  p.Heuristics.FileURLHighFidelityKeep = {"kept"};
  ScoreContext c = testing::contextWith(p);
  // Without isFileProtocol the stage changes nothing; it does not even floor the negative heur at
  // 0.
  c.heur = -5;
  c.addTag("other");
  stageLocalFileSuppression(c);
  EXPECT_EQ(c.tags.ListSorted(), std::vector<std::string>{"other"});
  EXPECT_EQ(c.heur, -5);
}

// --- URL classifier and its softening --------------------------------------------

TEST_F(ScoringTest, Classifier) {
  struct Case {
    const char* name;
    bool enabled;
    bool failOpen;
    bool fails;
    double p;
    int64_t heurIn;
    double wantP;
    int64_t wantHeur;
    int64_t wantFinal;
    const char* wantDecision;
    int wantCalls;
  };
  // MLBoostMax 40 turns p into a boost of p × 40 added to heur for Final: 10 + 0.5 × 40 = 30. A
  // failing classifier with FailOpen off reports p 0 and lifts heur to the Warn threshold of 40
  // unless heur is already higher. With FailOpen on, heur is kept. With ML enabled Final is capped
  // at 100 (90 + 40 = 130 becomes 100), but with ML disabled 150 stands.
  const Case cases[] = {
      {"boost", true, false, false, 0.5, 10, 0.5, 10, 30, "ALLOW", 1},
      {"fail closed lifts to warn", true, false, true, 0.9, 10, 0, 40, 40, "WARN", 1},
      {"fail closed keeps a higher heur", true, false, true, 0.9, 55, 0, 55, 55, "WARN", 1},
      {"fail open keeps heur", true, true, true, 0.9, 10, 0, 10, 10, "ALLOW", 1},
      {"disabled: no call, no cap", false, false, false, 0.9, 150, 0, 150, 150, "BLOCK", 0},
      {"cap at 100", true, false, false, 1.0, 90, 1.0, 90, 100, "BLOCK", 1},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    p.ML.Enabled = c.enabled;
    p.ML.FailOpen = c.failOpen;
    p.ML.MLBoostMax = 40;
    install(p);
    classifierFails_ = c.fails;
    proba_ = c.p;
    classifierCalls_ = 0;
    // The classifier must receive this URL with its surrounding spaces trimmed.
    const auto v = run("  https://example.com/x  ", c.heurIn);
    EXPECT_EQ(v.PPhish, c.wantP) << c.name;
    EXPECT_EQ(v.Heur, c.wantHeur) << c.name;
    EXPECT_EQ(v.Final, c.wantFinal) << c.name;
    EXPECT_EQ(v.Decision, c.wantDecision) << c.name;
    EXPECT_EQ(classifierCalls_, c.wantCalls) << c.name;
    if (c.wantCalls > 0) {
      EXPECT_EQ(lastClassified_, "https://example.com/x") << c.name;
    }
  }
}

TEST_F(ScoringTest, Softening) {
  // strong sets a hidden-login-flow signal that triggers back-off; weak sets only a password
  // field, which does not.
  records::PageSignals strong;
  strong.HasHiddenLoginFlow = true;
  records::PageSignals weak;
  weak.HasPassword = true;
  struct Case {
    const char* name;
    const char* url;
    bool haBackoff;
    int64_t haWeight;
    bool rbSoftenML;
    int64_t rbWeight;
    double p;
    const records::PageSignals* sig;
    int64_t wantHeur;
    std::vector<std::string> wantLines;
  };
  // Each case starts heur at 50, with p × 40 as the ML boost, and softening takes the smaller of
  // SofteningWeight and the boost from heur. p 0.5 gives a boost of 20, so weight 15 gives 35; p
  // 0.25 gives 10, so weight 99 neutralizes only 10 and heur is 40. Hosts must end in .gov, so
  // city.gov.example is untouched, and with no boost nothing is logged. bank.gov gets both
  // softenings in turn: 50 to 45 to 37.
  const Case cases[] = {
      {"high assurance applied",
       "https://www.city.gov/",
       true,
       15,
       false,
       0,
       0.5,
       &weak,
       35,
       {"[SCORE] high_assurance_tld_softening applied on www.city.gov - neutralized 15 of ML "
        "boost (p=0.500); heur 50 -> 35"}},
      {"limited by the boost",
       "https://www.city.gov/",
       false,
       99,
       false,
       0,
       0.25,
       nullptr,
       40,
       {"[SCORE] high_assurance_tld_softening applied on www.city.gov - neutralized 10 of ML "
        "boost (p=0.250); heur 50 -> 40"}},
      {"backed off on a strong signal",
       "https://www.city.gov/",
       true,
       15,
       false,
       0,
       0.5,
       &strong,
       50,
       {"[SCORE] high_assurance_tld_softening backed off on www.city.gov - strong phishing "
        "signal present (compromised-host/spoofing posture); full score stands"}},
      {"no boost, no line", "https://www.city.gov/", true, 15, false, 0, 0, nullptr, 50, {}},
      {"suffix not matched", "https://city.gov.example/", true, 15, false, 0, 0.5, nullptr, 50, {}},
      {"both, in order",
       "https://bank.gov/",
       false,
       5,
       true,
       8,
       0.5,
       nullptr,
       37,
       {"[SCORE] high_assurance_tld_softening applied on bank.gov - neutralized 5 of ML boost "
        "(p=0.500); heur 50 -> 45",
        "[SCORE] restricted_brand_tld_context ML softening applied on bank.gov - neutralized 8 "
        "of ML boost (p=0.500); heur 45 -> 37"}},
      {"restricted backs off too",
       "https://bank.gov/",
       false,
       0,
       true,
       8,
       0.5,
       &strong,
       50,
       // The brand-TLD context stage backs off first, with its own line.
       {"[SCORE] restricted_brand_tld_context backed off on bank.gov - strong phishing signal "
        "present (compromised-host/spoofing posture); full score stands",
        "[SCORE] restricted_brand_tld_context ML softening backed off on bank.gov - strong "
        "phishing signal present (compromised-host/spoofing posture); full score stands"}},
  };
  for (const auto& c : cases) {
    records::Policy p = basePolicy();
    // Thresholds of 1000 keep decisions out of the way, so only heur and the lines are compared.
    p.Thresholds.Block = 1000;
    p.Thresholds.Warn = 1000;
    p.ML.Enabled = true;
    p.ML.MLBoostMax = 40;
    auto& ha = p.Heuristics.HighAssuranceTldSoftening;
    ha.Enabled = true;
    ha.Suffixes = {".gov"};
    ha.SofteningWeight = c.haWeight;
    ha.BackoffOnStrongSignals = c.haBackoff;
    auto& rb = p.Heuristics.RestrictedBrandTldContext;
    rb.Enabled = true;
    rb.SoftenML = c.rbSoftenML;
    rb.Suffixes = {"bank.gov"};
    rb.SofteningWeight = c.rbWeight;
    rb.BackoffOnStrongSignals = true;
    install(p);
    proba_ = c.p;
    clearLog();
    const auto v = run(c.url, 50, c.sig);
    EXPECT_EQ(v.Heur, c.wantHeur) << c.name;
    auto l = lines();
    ASSERT_FALSE(l.empty()) << c.name;
    l.pop_back();  // the score line
    EXPECT_EQ(l, c.wantLines) << c.name;
  }
}

TEST_F(ScoringTest, SofteningNeverBelowZero) {
  records::Policy p = basePolicy();
  p.ML.Enabled = true;
  p.ML.MLBoostMax = 40;
  p.Heuristics.HighAssuranceTldSoftening.Enabled = true;
  // A suffix without a leading dot also matches x.gov. Softening 30 against a boost of 40 would
  // take heur 5 to -25, but heur floors at 0 and Final is 0 + 40 = 40.
  p.Heuristics.HighAssuranceTldSoftening.Suffixes = {"gov"};
  p.Heuristics.HighAssuranceTldSoftening.SofteningWeight = 30;
  install(p);
  proba_ = 1.0;
  const auto v = run("https://x.gov/", 5);
  EXPECT_EQ(v.Heur, 0);
  EXPECT_EQ(v.Final, 40);
}

// --- blend, decision, verdict and score log line ---------------------------------

TEST_F(ScoringTest, DecisionBoundaries) {
  struct Case {
    int64_t heur;
    const char* want;
  };
  const Case cases[] = {{39, "ALLOW"}, {40, "WARN"}, {69, "WARN"}, {70, "BLOCK"}};
  install(basePolicy());
  for (const auto& c : cases) {
    EXPECT_EQ(run("https://example.com/", c.heur).Decision, c.want) << c.heur;
  }
}

TEST_F(ScoringTest, VerdictBytes) {
  records::Policy p = basePolicy();
  p.ML.Enabled = true;
  p.ML.MLBoostMax = 40;
  p.Heuristics.LongURLMin = 10;
  p.Heuristics.LongURLWeight = 5;
  install(p);
  // 0.8125 × 40 = 32.5 is added to heur 20 + 5 = 25, and the resulting 57.5 comes out as a Final
  // of 58. took_ms turns the 12.9 ms from classifierNanos_ into 12.
  proba_ = 0.8125;
  classifierNanos_ = 12'900'000;  // 12.9 ms
  const auto v = run(" https://evil.example/login?a=<b>&c ", 20);
  EXPECT_EQ(base::json::encode(v),
            R"({"url":" https://evil.example/login?a=\u003cb\u003e\u0026c ","p_phish":0.8125,)"
            R"("heur":25,"final":58,"decision":"WARN","tags":["long_url"],"took_ms":12})");
  ASSERT_EQ(lines().size(), 1u);
  // The JSON log line sorts its keys, repeats the decision as level, and carries the trimmed URL;
  // the values of a and c are not redacted.
  EXPECT_EQ(lines()[0], R"({"decision":"WARN","etld1":"evil.example","final":58,"heur":25,)"
                        R"("host":"evil.example","level":"WARN","p":0.8125,"tags":["long_url"],)"
                        R"("url":"https://evil.example/login?a=\u003cb\u003e\u0026c"})");
}

TEST_F(ScoringTest, UnparsableURLStillScored) {
  records::Policy p = basePolicy();
  p.ML.Enabled = true;
  p.ML.MLBoostMax = 40;
  p.Heuristics.ScriptExt = {"js"};
  p.Heuristics.ScriptExtPenalty = 50;
  install(p);
  proba_ = 0.5;
  // The bracketed host never parses, so script_ext adds nothing and heur stays 10, giving Final 10
  // + 0.5 × 40 = 30. The classifier still receives the URL, and host and etld1 are logged as empty
  // strings.
  const auto v = run("http://[::1/x.js", 10);
  EXPECT_EQ(v.Heur, 10);
  EXPECT_EQ(v.Final, 30);
  EXPECT_EQ(lastClassified_, "http://[::1/x.js");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(lines()[0].find(R"("etld1":"","final":30,"heur":10,"host":"")") != std::string::npos)
      << lines()[0];
}

}  // namespace
}  // namespace scoring

namespace scoring {
namespace {

// Whole requests as "/score" hands them over, with the exact verdict and log
// line each one gives (the end-to-end tests of the route expect the same).
TEST_F(ScoringTest, WholeRequests) {
  // The policy is decoded from JSON, not built in code. It has no ml section, and p_phish comes
  // out 0 in every case.
  const char* policyText = R"({"thresholds":{"warn":40,"block":70},
        "allowlist":{"etld_plus_one":["example.com"]},
        "heuristics":{"long_url_min":10,"long_url_weight":5,
                      "login_keywords":["login"],"non_login_bonus":-5}})";
  struct Case {
    const char* name;
    const char* url;
    int64_t heur;
    const char* signals;  // nullptr: no page report
    const char* wantVerdict;
    std::vector<std::string> wantLines;
  };
  // No report: heur is 20 + 5 for long_url, and login in the path keeps the -5 bonus away, giving
  // 25. Allowlisted: heur 30 passes through with Final 0. With a report: 50 + 5 - 5 stays 50, and
  // the report's punycode tag adds no weight. The report's exfil and OTP fields join the log line,
  // has_suspicious_exfil appears as suspicious_exfil, high_confidence_exfil_count at 0 does not
  // appear, and token is redacted.
  const Case cases[] = {
      {"no report",
       " https://evil.example/login?a=<b>&c ",
       20,
       nullptr,
       R"({"url":" https://evil.example/login?a=\u003cb\u003e\u0026c ","p_phish":0,"heur":25,)"
       R"("final":25,"decision":"ALLOW","tags":["long_url"],"took_ms":0})",
       {R"({"decision":"ALLOW","etld1":"evil.example","final":25,"heur":25,)"
        R"("host":"evil.example","level":"ALLOW","p":0,"tags":["long_url"],)"
        R"("url":"https://evil.example/login?a=\u003cb\u003e\u0026c"})"}},
      {"allowlisted",
       "https://user:pw@www.example.com/cb?code=abc",
       30,
       nullptr,
       R"({"url":"https://user:pw@www.example.com/cb?code=abc","p_phish":0,"heur":30,)"
       R"("final":0,"decision":"ALLOW","took_ms":0})",
       {"[ALLOW] host=www.example.com etld1=example.com "
        "url=https://xxxxx@www.example.com/cb?code=REDACTED"}},
      {"with a report",
       "https://xn--shop-9na.example.net/pay?token=s3cret",
       50,
       R"({"punycode":true,"has_suspicious_exfil":true,"suspicious_exfil_count":2,
             "high_confidence_exfil_count":0,"otp_placeholder_hits":1})",
       R"({"url":"https://xn--shop-9na.example.net/pay?token=s3cret","p_phish":0,"heur":50,)"
       R"("final":50,"decision":"WARN","tags":["long_url","punycode"],"took_ms":0})",
       {R"({"decision":"WARN","etld1":"example.net","final":50,"heur":50,)"
        R"("host":"xn--shop-9na.example.net","level":"WARN","otp_placeholder_hits":1,"p":0,)"
        R"("suspicious_exfil":true,"suspicious_exfil_count":2,"tags":["long_url","punycode"],)"
        R"("url":"https://xn--shop-9na.example.net/pay?token=REDACTED"})"}},
  };
  auto policy = records::decodePolicy(policyText);
  ASSERT_TRUE(policy.ok()) << policy.error().message();
  install(*policy);
  for (const auto& c : cases) {
    clearLog();
    // The report is decoded from its JSON and passed by pointer, or nullptr when the case has
    // none.
    std::optional<records::PageSignals> sig;
    if (c.signals != nullptr) {
      auto decoded = records::decodePageSignals(std::string_view(c.signals));
      ASSERT_TRUE(decoded.ok()) << c.name;
      sig = std::move(*decoded);
    }
    const auto v = run(c.url, c.heur, sig ? &*sig : nullptr);
    EXPECT_EQ(base::json::encode(v), c.wantVerdict) << c.name;
    EXPECT_EQ(lines(), c.wantLines) << c.name;
  }
}

}  // namespace
}  // namespace scoring

namespace scoring {
namespace {

TEST_F(ScoringTest, ConcurrentRequestsAgree) {
  records::Policy p = basePolicy();
  p.ML.Enabled = true;
  p.ML.MLBoostMax = 40;
  p.Heuristics.LongURLMin = 10;
  p.Heuristics.LongURLWeight = 5;
  install(p);
  proba_ = 0.5;
  // Four threads each score the same request 50 times against one installed policy. Every result
  // must be 20 + 5 + 0.5 × 40 = 45, tagged only long_url.
  std::vector<std::jthread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // scorer().score is called directly rather than through run, and a failed result counts as
        // a mismatch.
        auto r = scorer().score("https://evil.example/path", 20, nullptr);
        if (!r.ok() || r->Final != 45 || r->Tags != std::vector<std::string>{"long_url"}) {
          ++mismatches;
        }
      }
    });
  }
  // Clearing the jthread vector joins all four threads before the counters are read.
  threads.clear();
  EXPECT_EQ(mismatches.load(), 0);
  // 4 × 50 calls must leave 200 lines, one per call.
  EXPECT_EQ(lines().size(), 200u);
}

}  // namespace
}  // namespace scoring
