// Secrets and sizes in every copy of the log: with every secret parameter
// word planted in a page URL, a webhook URL and a clicked link whose Graph
// search fails in transport, neither agent.log, nor its rotated copy, nor
// the console copy on standard error holds one; near misses stay readable;
// an 11 MiB score line is cut to one valid JSON line and the page's other
// lines are all there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "base/json/read.h"
#include "e2e_common.h"
#include "mail_road.h"
#include "support/gunzip.h"
#include "support/loopback_listener.h"
#include "support/recording_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The parameter names whose values the log never shows, each with its own
// planted value, and near misses that it shows as sent.
const std::vector<std::string> kSecretNames = {
    "token",       "secret",          "password",      "passwd",      "pwd",
    "key",         "apikey",          "sig",           "signature",   "code",
    "auth",        "session",         "credential",    "credentials", "api_key",
    "accessToken", "X-Amz-Signature", "client_secret",
};
const std::vector<std::string> kNearMisses = {"keyword", "monkey", "zipcode", "author", "unicode"};

std::string planted(const std::string& where, size_t i) {
  return "PLANTED" + where + std::to_string(i) + "X";
}

// A query with every secret name (values planted for `where`) and the near
// misses (values "kept<name>").
std::string plantedQuery(const std::string& where) {
  std::string q;
  for (size_t i = 0; i < kSecretNames.size(); ++i) {
    q += (q.empty() ? "" : "&") + kSecretNames[i] + "=" + planted(where, i);
  }
  for (const auto& n : kNearMisses) q += "&" + n + "=kept" + n;
  return q;
}

// The sign-in host and Graph in one: token requests are answered, Graph
// requests are read and their connections closed without an answer.
class GraphThatDrops {
 public:
  std::string base() const { return listener_.base(); }
  int dropped() const { return dropped_.load(); }

 private:
  void serve(int c) {
    const std::optional<std::string> head = testsupport::readRequestHead(c);
    if (head && head->find(kMailTokenPath) != std::string::npos) {
      const std::string body = tokenJSON("TOKENPLANTED");
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!::write(c, answer.data(), answer.size());
    } else {
      ++dropped_;
    }
  }

  std::atomic<int> dropped_{0};
  // Last: it serves until the members above are gone.
  testsupport::LoopbackListener listener_{[this](int c, int) { serve(c); }};
};

const std::string kPolicy53 = R"({
  "ml": {"enabled": false},
  "thresholds": {"block": 70, "warn": 40},
  "info_stealer": {"disabled": true},
  "heuristics": {"page_penalties": {"tech_support_scam_high": 10}}
})";

// The lines of `text`.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(LogBounds, NoSecretInAnyCopyAndALongLineCostsNoOther) {
  const auto microsoft = testsupport::peerWithPortWithout<GraphThatDrops>({"403", "429"});
  testsupport::RecordingServer hook({"/hook"});
  hook.answer(200, "");
  RunningAgent agent(kPolicy53);
  // A log nearly full from an earlier run: the run's lines rotate it.
  const std::string dir = agent.scratch.programData() + "/Pelagrin";
  fs::create_directories(dir);
  std::string earlier;
  const std::string line = "2000/01/01 00:00:00 earlier line\n";
  while (earlier.size() + line.size() < 10 * 1024 * 1024 - 48 * 1024) earlier += line;
  writeFile(dir + "/agent.log", earlier);
  ASSERT_TRUE(agent.start({{"PELAGRIN_MICROSOFT_BASE_URL", microsoft->base()}}))
      << agent.process->stderrText();

  // Userinfo over plain http to another host is a credential in the clear.
  EXPECT_EQ(http(agent.port, "POST", "/siem/config",
                 R"({"webhookUrl":"http://hookuser:USERINFOPLANTED@siem.example.com/hook"})")
                .body,
            "webhookUrl must use https when credentials are set\n");

  // Every word in a page URL.
  const std::string page = R"({"url":"https://pageuser:PAGEPWPLANTED@login.evil.test/cb?)" +
                           plantedQuery("PAGE") + R"("})";
  EXPECT_EQ(http(agent.port, "POST", "/score", page).status, 200);
  // Every word in the webhook URL, with userinfo (loopback http is allowed),
  // and the OAuth2 settings the mail search needs.
  ASSERT_EQ(http(agent.port, "POST", "/agent/identity",
                 std::string(R"({"userPrincipalName":")") + kMailUser + R"("})")
                .status,
            200);
  const std::string hookURL =
      "http://hookuser:HOOKPWPLANTED@" + hook.base().substr(7) + "/hook?" + plantedQuery("HOOK");
  ASSERT_EQ(http(agent.port, "POST", "/siem/config",
                 R"({"webhookUrl":")" + hookURL +
                     R"(","oauth2TenantId":"tenant-a","oauth2ClientId":"client",)"
                     R"("oauth2ClientSecret":"CLIENTSECRETPLANTED"})")
                .status,
            200);
  // A clicked link with every word, whose Graph search fails in transport.
  const std::string link = "https://linkuser:LINKPWPLANTED@evil.test/login?" + plantedQuery("LINK");
  const std::string event =
      R"({"event":"block","decision":"BLOCK","url":")" + link +
      R"(","domain":"evil.test","emailOrigin":{"fromWebmail":true,"initialUrlUnwrapped":")" + link +
      R"(","clickedAt":"2025-12-15T12:00:00Z"},"redirectChain":[{"url":")" + link + R"("}]})";
  EXPECT_EQ(http(agent.port, "POST", "/siem/event", event).status, 200);
  // The event itself, then the skipped purge.
  ASSERT_TRUE(waitFor([&] { return hook.count() >= 2; })) << hook.count();
  EXPECT_GE(microsoft->dropped(), 1);

  // Pages with long URLs until the file rotates: the lines so far, the
  // planted secrets' among them, go to the rotated copy.
  const auto rotated = [&] {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("agent-")) return true;
    }
    return false;
  };
  const std::string filler =
      R"({"url":"https://filler.test/?q=)" + std::string(60'000, 'f') + R"("})";
  for (int i = 0; i < 100 && !rotated(); ++i) {
    ASSERT_EQ(http(agent.port, "POST", "/score", filler).status, 200);
  }
  ASSERT_TRUE(rotated());

  // A page whose score line would pass 11 MiB, beside its own lines.
  const std::string hugeURL = "https://scam.evil.test/?q=" + std::string(11 << 20, 'u');
  const std::string hugePage =
      R"({"url":")" + hugeURL +
      R"(","signals":{"has_tech_support_scam":true,"tech_support_confidence":"high"}})";
  EXPECT_EQ(http(agent.port, "POST", "/score", hugePage).status, 200);
  const auto isHugeScoreLine = [](const std::string& l) {
    return l.rfind("{", 0) == 0 && l.find("scam.evil.test") != std::string::npos;
  };
  EXPECT_TRUE(agent.process->waitForLog([&](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      if (isHugeScoreLine(l)) return true;
    }
    return false;
  }));
  EXPECT_EQ(agent.stop(), 0);

  // Every copy: the file, its rotated copies (compressed), the console.
  std::vector<std::pair<std::string, std::string>> copies = {
      {"agent.log", readFile(agent.scratch.logFile())}};
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".log.gz"))
      copies.emplace_back(name, testsupport::gunzip(e.path().string()));
  }
  ASSERT_GE(copies.size(), 2u) << "no rotated copy";
  copies.emplace_back("console", readFile(agent.scratch.file("stderr.txt")));
  std::string all;
  bool detected = false;
  bool scoreLine = false;
  for (const auto& [name, text] : copies) {
    if (name == "console") continue;
    for (const auto& l : stripPrefixes(text)) {
      detected = detected || l == "[SCORE] tech_support_scam_high detected on scam.evil.test "
                                  "(fullscreen=false, phone=false, audio=false)";
      if (!isHugeScoreLine(l)) continue;
      scoreLine = true;
      EXPECT_LE(l.size(), 64u * 1024);
      auto v = base::json::parse(l);
      ASSERT_TRUE(v.ok()) << l.substr(0, 200);
      const base::json::Value* url = v->find("url");
      ASSERT_NE(url, nullptr);
      EXPECT_TRUE(url->text().ends_with(" bytes cut)")) << url->text().substr(0, 100);
      EXPECT_EQ(url->text().substr(0, 40), hugeURL.substr(0, 40));
      EXPECT_NE(v->find("tech_support_scam"), nullptr);
    }
  }
  EXPECT_TRUE(detected);
  EXPECT_TRUE(scoreLine);
  for (const auto& [name, text] : copies) {
    for (const char* s : {"USERINFOPLANTED", "PAGEPWPLANTED", "HOOKPWPLANTED", "LINKPWPLANTED",
                          "CLIENTSECRETPLANTED", "TOKENPLANTED"}) {
      EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << name;
    }
    for (const char* where : {"PAGE", "HOOK", "LINK"}) {
      for (size_t i = 0; i < kSecretNames.size(); ++i) {
        EXPECT_EQ(text.find(planted(where, i)), std::string::npos)
            << kSecretNames[i] << " (" << where << ") in " << name;
      }
    }
    if (name != "console") all += text;
  }
  // What the lines show instead, in the file and its copy together.
  for (const std::string& part :
       {std::string("\"url\":\"https://xxxxx@login.evil.test/cb?token=REDACTED\\u0026"),
        std::string("[siem] config saved: url=http://xxxxx@"),
        std::string("[autopurge] email lookup failed: graph: request failed: Get \""),
        std::string("[autopurge] skipped: reason=graph_other_error detail=graph: request")}) {
    EXPECT_NE(all.find(part), std::string::npos) << part;
  }
  for (const auto& n : kNearMisses) {
    EXPECT_NE(all.find(n + "=kept" + n), std::string::npos) << n;
  }
  // Every line of the file and its copy begins with its date and time.
  for (const auto& [name, text] : copies) {
    if (name == "console") continue;
    for (const auto& l : splitLines(text)) {
      EXPECT_TRUE(testsupport::hasLogStamp(l)) << name << ": " << l.substr(0, 120);
    }
  }
}

}  // namespace
}  // namespace e2e
