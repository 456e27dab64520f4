#include "scoring/score_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/json.h"
#include "score_fixture.h"

namespace scoring {
namespace {

ScoreContext finished(const agent::PageSignals* sig) {
  ScoreContext c = testing::contextWith(agent::Policy{});
  c.trimmed = "https://a.example/x";
  c.host = "a.example";
  c.etld1 = "a.example";
  c.heur = 12;
  c.final = 34;
  c.pPhish = 0.25;
  c.decision = "ALLOW";
  if (sig != nullptr) c.sig = *sig;
  return c;
}

// The keys of a logged object, in the order written.
std::vector<std::string> keysOf(const std::string& line) {
  auto v = base::json::parse(line);
  EXPECT_TRUE(v.ok()) << line;
  std::vector<std::string> keys;
  if (v.ok()) {
    for (const auto& [k, _] : v->object()) keys.push_back(k);
  }
  return keys;
}

const base::json::Value* member(const std::string& line, std::string_view key,
                                base::json::Value& holder) {
  auto v = base::json::parse(line);
  if (!v.ok()) return nullptr;
  holder = std::move(*v);
  return holder.find(key);
}

TEST(ScoreLogTest, FixedKeysOnlyWithoutReport) {
  const ScoreContext c = finished(nullptr);
  const std::string line = scoreLogLine(c, {});
  EXPECT_EQ(
      line,
      R"({"decision":"ALLOW","etld1":"a.example","final":34,"heur":12,)"
      R"("host":"a.example","level":"ALLOW","p":0.25,"tags":[],"url":"https://a.example/x"})");
}

TEST(ScoreLogTest, EscapesAndRedaction) {
  ScoreContext c = finished(nullptr);
  c.trimmed = "https://u:secret@a.example/<x>?q=\"&token=abc&x=\xff";
  const std::string line = scoreLogLine(c, {"a<b", "c&d"});
  EXPECT_NE(line.find(R"("tags":["a\u003cb","c\u0026d"])"), std::string::npos) << line;
  EXPECT_NE(
      line.find(
          R"("url":"https://u:xxxxx@a.example/\u003cx\u003e?q=\"\u0026token=REDACTED\u0026x=\ufffd")"),
      std::string::npos)
      << line;
  EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(ScoreLogTest, EmptyReportAddsNothing) {
  agent::PageSignals s;
  EXPECT_EQ(keysOf(scoreLogLine(finished(&s), {})).size(), 9u);
}

TEST(ScoreLogTest, RowsAndKeyCount) {
  size_t keys = 0;
  std::set<std::string_view> unique;
  for (const auto& row : detectorRows()) {
    keys += row.keys.size();
    for (const auto& k : row.keys) {
      unique.insert(k.key);
      if (!k.field.empty()) {
        EXPECT_NE(agent::findPageSignalField(k.field), nullptr) << k.field;
      }
    }
    for (const auto& alt : row.when) {
      for (auto f : alt) EXPECT_NE(agent::findPageSignalField(f), nullptr) << f;
    }
  }
  EXPECT_EQ(detectorRows().size(), 42u);
  EXPECT_EQ(keys, 144u);
  EXPECT_EQ(unique.size(), 144u);
}

TEST(ScoreLogTest, DetectorRowCases) {
  struct Case {
    const char* name;
    void (*fill)(agent::PageSignals&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"exfil without high confidence",
       [](agent::PageSignals& s) {
         s.HasSuspiciousExfil = true;
         s.SuspiciousExfilCount = 2;
       },
       {"suspicious_exfil", "suspicious_exfil_count"},
       {"high_confidence_exfil_count"}},
      {"high confidence without the flag",
       [](agent::PageSignals& s) { s.HighConfidenceExfilCount = 3; },
       {},
       {"suspicious_exfil", "suspicious_exfil_count", "high_confidence_exfil_count"}},
      {"exfil with high confidence",
       [](agent::PageSignals& s) {
         s.HasSuspiciousExfil = true;
         s.HighConfidenceExfilCount = 1;
       },
       {"suspicious_exfil", "suspicious_exfil_count", "high_confidence_exfil_count"},
       {}},
      {"device code writes only detail keys",
       [](agent::PageSignals& s) { s.HasDeviceCodePhishing = true; },
       {"device_auth_link", "lure_brand", "device_code_confidence"},
       {"device_code_phishing"}},
      {"inline counts",
       [](agent::PageSignals& s) { s.InlineB64Count = 2; },
       {"inline_b64_count"},
       {"inline_b64_max_len"}},
      {"credential exfil sub-flags need the main flag",
       [](agent::PageSignals& s) { s.CredentialExfilKeylogger = true; },
       {},
       {"credential_exfil_keylogger", "credential_exfil"}},
      {"script obfuscation set while scoring",
       [](agent::PageSignals& s) { s.ScriptObfuscation = true; },
       {"script_obfuscation"},
       {}},
  };
  for (const auto& c : cases) {
    agent::PageSignals s;
    c.fill(s);
    const auto keys = keysOf(scoreLogLine(finished(&s), {}));
    for (const auto& k : c.present) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << c.name << ": " << k;
    }
    for (const auto& k : c.absent) {
      EXPECT_EQ(std::find(keys.begin(), keys.end(), k), keys.end()) << c.name << ": " << k;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.name;
  }
}

TEST(ScoreLogTest, PaymentRowWritesAllThirteen) {
  agent::PageSignals s;
  s.HasCloudkeeperIframe = true;
  s.CloudkeeperIframeDomain = "ck.example";
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_EQ(keysOf(line).size(), 9u + 13u);
  base::json::Value holder;
  const auto* fraud = member(line, "cajipay_payment_fraud", holder);
  ASSERT_NE(fraud, nullptr);
  EXPECT_TRUE(fraud->isBool() && fraud->boolValue());
  const auto* gateway = member(line, "cajipay_gateway", holder);
  ASSERT_NE(gateway, nullptr);
  EXPECT_TRUE(gateway->isBool() && !gateway->boolValue());
  EXPECT_NE(line.find(R"("cloudkeeper_domain":"ck.example")"), std::string::npos);
}

TEST(ScoreLogTest, MfaRepeatsOtpHits) {
  agent::PageSignals s;
  s.OtpPlaceholderHits = 2;
  s.HasMfaImpersonation = true;
  s.MultiBrandList = std::vector<std::string>{"x"};  // not logged without its flag
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_NE(line.find(R"("mfa_otp_placeholder_hits":2)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("otp_placeholder_hits":2)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("mfa_impersonation":true,"mfa_otp_placeholder_hits":2,)"
                      R"("mfa_phrase_hits":0)"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("multi_brand_list"), std::string::npos);
}

TEST(ScoreLogTest, ListValues) {
  agent::PageSignals s;
  s.IsMultiBrandPhishing = true;
  s.MultiBrandCount = 2;
  s.MultiBrandList = std::vector<std::string>{"paypal", "chase"};
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_NE(line.find(R"("multi_brand_count":2,"multi_brand_list":["paypal","chase"],)"
                      R"("multi_brand_phishing":true)"),
            std::string::npos)
      << line;
}

TEST(ScoreLogTest, NonFiniteProbabilityFallsBack) {
  ScoreContext c = finished(nullptr);
  c.pPhish = std::nan("");
  c.trimmed = "https://a.example/?code=1";
  EXPECT_EQ(scoreLogLine(c, {"a", "b"}),
            "[ALLOW] host=a.example etld1=a.example heur=12 p=NaN final=34 tags=[a b] "
            "url=https://a.example/?code=REDACTED");
}

}  // namespace
}  // namespace scoring
