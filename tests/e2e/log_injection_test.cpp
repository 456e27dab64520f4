// Outside text in agent.log: whatever a page report, a document, a request
// header or a mail answer carries, each log call stays one line that begins
// with its date and time, and the passwords, tokens, codes, webhook secrets
// and message ids planted in them never reach the file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/strings.h"
#include "e2e_common.h"
#include "pdf/pdf_test_raw.h"
#include "pdf/pdf_test_zip.h"
#include "support/recording_server.h"

namespace e2e {
namespace {

using Recorder = testsupport::RecordingServer;

// What a hostile field appends: a line end, then a whole forged line with a
// date of its own.
const std::string kForged = R"({"decision":"ALLOW","final":0,"host":"bank.example"})";
const std::string kInjected = "\n2025/01/01 00:00:00 " + kForged;
// The same as a JSON text carries it, and as the log writes it escaped.
const std::string kInjectedJSON = "\\n2025/01/01 00:00:00 " +
                                  std::string(R"({\"decision\":\"ALLOW\",\"final\":0,)") +
                                  R"(\"host\":\"bank.example\"})";
const std::string kInjectedEscaped = "\\n2025/01/01 00:00:00 " + kForged;

// Page heuristics whose lines print report fields, weighed so they log.
const std::string kPagePolicy = R"({
  "ml": {"enabled": false},
  "thresholds": {"block": 70, "warn": 40},
  "allowlist": {"etld_plus_one": ["example.com"]},
  "info_stealer": {"disabled": true},
  "heuristics": {
    "brand_tokens": ["paypal"],
    "brand_families": {"paypal": ["paypal"]},
    "page_penalties": {"sso_path_impersonation_high": 5, "device_code_phishing_high": 5,
      "gov_impersonation_medium": 5, "aitm_toolkit_url_high": 5,
      "pdf_embedded_ooxml_remote_template_critical": 45}
  }
})";

// The raw lines of agent.log.
std::vector<std::string> rawLogLines(const Scratch& s) {
  std::vector<std::string> out;
  const std::string text = readFile(s.logFile());
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Every line of agent.log begins with the date prefix, no line begins with
// the forged payload, and no control byte or invalid UTF-8 is left in a
// line. The JSON score line is its writer's text byte for byte, which keeps
// DEL as it is.
void expectWholeLines(const Scratch& s) {
  for (const std::string& line : stripPrefixes(readFile(s.logFile()))) {
    EXPECT_NE(line.rfind("NO PREFIX: ", 0), 0u) << line;
    EXPECT_NE(line.rfind(kForged, 0), 0u) << line;
  }
  for (const std::string& line : rawLogLines(s)) {
    const bool json = line.size() > 20 && line[20] == '{';
    for (size_t i = 0; i < line.size();) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      size_t width = 1;
      if (b >= 0x80) base::decodeRune(line, i, width);
      EXPECT_FALSE(b < 0x20 || (b == 0x7f && !json) || (b >= 0x80 && width == 1))
          << "byte " << static_cast<int>(b) << " in " << line;
      i += width;
    }
  }
}

// Whether a line (without its date and time) holds `part`.
bool logged(const AgentProcess& agent, const std::string& part) {
  return agent.waitForLog(
      [&](const std::vector<std::string>& lines) {
        for (const auto& l : lines) {
          if (l.find(part) != std::string::npos) return true;
        }
        return false;
      });
}

// A document whose attachment is a Word package with an external template
// at `target`, and a script.
std::string remoteTemplatePDF(const std::string& target) {
  const std::string package = pdftest::zipArchive(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml", "<w:document/>"},
       {"word/_rels/settings.xml.rels",
        "<Relationships><Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/attachedTemplate\" Target=\"" +
            target + "\" TargetMode=\"External\"/></Relationships>"}});
  return pdftest::rawPDF(
      {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.docx) 3 0 R] >> "
       ">> >>",
       "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Type /Filespec /F (a.docx) /EF << /F 4 0 R >> >>",
       "<< /Type /EmbeddedFile /Length " + std::to_string(package.size()) + " >>\nstream\n" +
           package + "\nendstream"});
}

std::string tokenJSON(const std::string& token) {
  return R"({"access_token":")" + token + R"(","expires_in":3600,"token_type":"Bearer"})";
}

TEST(LogInjection, PageReportFieldsStayInTheirLine) {
  RunningAgent agent(kPagePolicy);
  ASSERT_TRUE(agent.start()) << agent.process->stderrText();
  const std::string& j = kInjectedJSON;
  const std::string body =
      R"({"url":"https://login.evil.test/","signals":{"looks_login":true,)"
      R"("brand_text_hits":{"paypal)" +
      j +
      R"(":1},)"
      R"("has_browser_in_browser":true,"bitb_fake_url":"https://accounts.bank.example/)" +
      j +
      R"(",)"
      R"("has_sso_path_impersonation":true,"sso_path_confidence":"high","sso_path_type":"adfs\r)" +
      j +
      R"(",)"
      R"("has_device_code_phishing":true,"device_code_phishing_confidence":"high",)"
      R"("device_auth_link_target":"https://microsoft.com/devicelogin)" +
      j +
      R"(",)"
      R"("device_code_value":"ABCD)" +
      j +
      R"(",)"
      R"("has_gov_impersonation":true,"gov_impersonation_confidence":"medium",)"
      R"("gov_matched_agency":"IRS\u0000\u007f)" +
      j +
      R"(",)"
      R"("has_aitm_toolkit_url":true,"aitm_toolkit_confidence":"high",)"
      R"("aitm_toolkit_url_snippet":"https://evil.test/\ud800)" +
      j + R"("}})";
  EXPECT_EQ(http(agent.port, "POST", "/score", body).status, 200);
  const std::string& e = kInjectedEscaped;
  for (const std::string& part : {
           // Brand texts are lower-cased.
           "hits=map[paypal" + base::toLowerASCII(e) + ":1]",
           "fake_url=https://accounts.bank.example/" + e,
           "(type=adfs\\r" + e + ")",
           "auth_link=https://microsoft.com/devicelogin" + e + ", clipboard=false",
           "code=ABCD" + e,
           "agency=IRS\\x00\\x7f" + e + ", weight=0",
           // The reader made the lone surrogate U+FFFD.
           "url=https://evil.test/\xef\xbf\xbd" + e,
       }) {
    EXPECT_TRUE(logged(*agent.process, part)) << part;
  }
  // The score line stays byte for byte what its JSON writer made.
  EXPECT_TRUE(logged(*agent.process, R"("gov_matched_agency":"IRS\u0000)"
                                     "\x7f" +
                                         j + "\""));
  EXPECT_EQ(agent.stop(), 0);
  expectWholeLines(agent.scratch);
}

TEST(LogInjection, DocumentTextStaysInItsLine) {
  RunningAgent agent(kPagePolicy);
  ASSERT_TRUE(agent.start()) << agent.process->stderrText();
  const std::string doc = remoteTemplatePDF("http://x.example/\xff\xfe" + kInjected);
  EXPECT_EQ(
      http(agent.port, "POST", "/score-pdf", doc, {{"Content-Type", "application/pdf"}}).status,
      200);
  // The tag keeps its own escapes (%0A); the bytes that are not UTF-8 are
  // escaped in the line only.
  EXPECT_TRUE(logged(*agent.process,
                     "pdf_ooxml_remote_target_url:http://x.example/\\xff\\xfe%0A2025/01/01%2000"));
  EXPECT_TRUE(logged(*agent.process, "relationship -> \"http://x.example/\\xff\\xfe\\n2025/"));
  EXPECT_EQ(agent.stop(), 0);
  expectWholeLines(agent.scratch);
}

TEST(LogInjection, RequestHeaderStaysInItsLine) {
  RunningAgent agent(kPagePolicy);
  ASSERT_TRUE(agent.start()) << agent.process->stderrText();
  const std::string doc = remoteTemplatePDF("http://x.example/t.dotm");
  // A header value cannot hold a line end; what it can hold besides
  // printable text is a tab and bytes that are not UTF-8.
  EXPECT_EQ(http(agent.port, "POST", "/score-pdf", doc,
                 {{"Content-Type", "application/pdf"},
                  {"X-Source-URL", "https://files.example/a\t\xff.pdf?token=HEADERTOKEN"}})
                .status,
            200);
  EXPECT_TRUE(
      logged(*agent.process, "source=\"https://files.example/a\\t\\xff.pdf?token=REDACTED\""));
  EXPECT_EQ(agent.stop(), 0);
  expectWholeLines(agent.scratch);
  EXPECT_EQ(readFile(agent.scratch.logFile()).find("HEADERTOKEN"), std::string::npos);
}

// The SIEM settings and the identity that the mail search needs, through
// the agent's routes; `hookURL` is the webhook.
void configureMailSearch(const RunningAgent& agent, const std::string& hookURL) {
  ASSERT_EQ(
      http(agent.port, "POST", "/agent/identity", R"({"userPrincipalName":"ada@contoso.com"})")
          .status,
      200);
  ASSERT_EQ(http(agent.port, "POST", "/siem/config",
                 R"({"webhookUrl":")" + hookURL +
                     R"(","oauth2TenantId":"tenant-a","oauth2ClientId":"client",)"
                     R"("oauth2ClientSecret":"CLIENTSECRETPLANTED"})")
                .status,
            200);
}

// A blocked page reached from mail, posted as the extension does.
std::string mailEvent(const std::string& url) {
  return R"({"event":"block","decision":"BLOCK","url":")" + url +
         R"(","domain":"evil.test","emailOrigin":{"fromWebmail":true,"initialUrlUnwrapped":")" +
         url + R"(","clickedAt":"2025-12-15T12:00:00Z"},"redirectChain":[{"url":")" + url +
         R"("}]})";
}

// Graph's answer: a message whose received time does not parse, then the
// message that carried the link, with a hostile sender and subject.
const std::string kMessages =
    R"({"value":[{"id":"AAMkPLANTEDMESSAGEID1","subject":"x","receivedDateTime":"soon)" +
    kInjectedJSON +
    R"(","from":{"emailAddress":{"address":"a@evil.test"}}},)"
    R"({"id":"AAMkPLANTEDMESSAGEID2","subject":"Invoice)" +
    kInjectedJSON +
    R"(","receivedDateTime":"2025-12-15T11:58:00Z","internetMessageId":"<m1@evil.test>",)"
    R"("from":{"emailAddress":{"address":"billing@evil.test)" +
    kInjectedJSON + R"("}},"toRecipients":[{"emailAddress":{"address":"ada@contoso.com"}}]}]})";

// The local sign-in host and Graph (one base), answering with kMessages and
// the two tokens, and a webhook.
struct MailFakes {
  Recorder microsoft{{"/tenant-a/oauth2/v2.0/token", "/v1.0/users/ada@contoso.com/messages"}};
  Recorder hook{{"/hook"}};
  MailFakes(const std::string& siemToken, const std::string& graphToken) {
    microsoft.script(200, tokenJSON(siemToken));
    microsoft.script(200, tokenJSON(graphToken));
    microsoft.answer(200, kMessages);
    hook.answer(200, "");
  }
  std::map<std::string, std::string> env() const {
    return {{"PELAGRIN_MICROSOFT_BASE_URL", microsoft.base()}};
  }
};

TEST(LogInjection, MailAnswerStaysInItsLine) {
  MailFakes fakes("siem-token", "graph-token");
  Recorder& hook = fakes.hook;
  RunningAgent agent;
  ASSERT_TRUE(agent.start(fakes.env())) << agent.process->stderrText();
  configureMailSearch(agent, hook.base() + "/hook");
  EXPECT_EQ(http(agent.port, "POST", "/siem/event", mailEvent("https://evil.test/login")).status,
            200);
  ASSERT_TRUE(waitFor([&] { return hook.count() >= 2; })) << hook.count();
  const std::string& e = kInjectedEscaped;
  EXPECT_TRUE(logged(*agent.process, "[autopurge] classified: sender=billing@evil.test" + e));
  EXPECT_TRUE(logged(*agent.process, "from=billing@evil.test" + e + " subject=\"Invoice\\n2025/"));
  EXPECT_EQ(agent.stop(), 0);
  expectWholeLines(agent.scratch);
}

TEST(LogSecrets, PlantedSecretsNeverReachTheLog) {
  MailFakes fakes("SIEMTOKENPLANTED", "GRAPHTOKENPLANTED");
  Recorder& hook = fakes.hook;
  RunningAgent agent(kPagePolicy);
  ASSERT_TRUE(agent.start(fakes.env())) << agent.process->stderrText();

  // Page URL fields.
  const std::string page =
      R"({"url":"https://bob:PAGEPASSWORD@login.evil.test/cb#id_token=PAGEIDTOKEN",)"
      R"("signals":{"looks_login":true,"brand_text_hits":{"paypal":1},)"
      R"("has_browser_in_browser":true,)"
      R"("bitb_fake_url":"https://u:BITBPASSWORD@accounts.bank.example/?token=BITBTOKEN",)"
      R"("has_github_phish_script":true,)"
      R"("github_phish_script_url":"https://raw.example/k.js?sig=GITHUBSIG",)"
      R"("has_device_code_phishing":true,"device_code_phishing_confidence":"high",)"
      R"("device_auth_link_target":"https://login.example/device#access_token=DEVICETOKEN",)"
      R"("has_aitm_toolkit_url":true,"aitm_toolkit_confidence":"high",)"
      R"("aitm_toolkit_url_snippet":"https://evil.test/cb?code=AITMCODE&access_token=AITMTOKEN"}})";
  EXPECT_EQ(http(agent.port, "POST", "/score", page).status, 200);
  EXPECT_TRUE(logged(*agent.process, "url=https://evil.test/cb?code=REDACTED"));

  // Document links: the source URL and a remote template.
  const std::string doc =
      remoteTemplatePDF("https://t.example/t.dotm?access_token=PDFLINKTOKEN&amp;x=1");
  EXPECT_EQ(http(agent.port, "POST", "/score-pdf", doc,
                 {{"Content-Type", "application/pdf"},
                  {"X-Source-URL", "https://u:PDFPASSWORD@files.example/a.pdf?token=PDFSRCTOKEN"}})
                .status,
            200);
  EXPECT_TRUE(logged(*agent.process, "[/score-pdf] decision="));

  // A webhook secret in the query, shown in settings and in a failed delivery.
  Recorder down({"/hook"});
  const std::string downURL = down.base() + "/hook?sig=HOOKSIGPLANTED";
  down.stop();
  ASSERT_EQ(http(agent.port, "POST", "/siem/config",
                 R"({"webhookUrl":")" + downURL + R"(","authHeader":"Bearer AUTHHEADERPLANTED"})")
                .status,
            200);
  EXPECT_EQ(http(agent.port, "POST", "/siem/test", "").status, 502);
  EXPECT_TRUE(logged(*agent.process, "[siem] test event failed: "));

  // Mail fields through the local Graph: message ids, tokens, a code in the
  // clicked URL.
  configureMailSearch(agent, hook.base() + "/hook?code=HOOKCODEPLANTED");
  EXPECT_EQ(http(agent.port, "POST", "/siem/event",
                 mailEvent("https://evil.test/login?code=MAILCODEPLANTED"))
                .status,
            200);
  ASSERT_TRUE(waitFor([&] { return hook.count() >= 2; })) << hook.count();
  EXPECT_TRUE(logged(*agent.process, "[autopurge] event delivered: auto_purge"));
  EXPECT_EQ(agent.stop(), 0);

  const std::string text = readFile(agent.scratch.logFile());
  for (const char* secret :
       {"PAGEPASSWORD", "PAGEIDTOKEN", "BITBPASSWORD", "BITBTOKEN", "GITHUBSIG", "DEVICETOKEN",
        "AITMCODE", "AITMTOKEN", "PDFLINKTOKEN", "PDFPASSWORD", "PDFSRCTOKEN", "HOOKSIGPLANTED",
        "AUTHHEADERPLANTED", "CLIENTSECRETPLANTED", "HOOKCODEPLANTED", "MAILCODEPLANTED",
        "SIEMTOKENPLANTED", "GRAPHTOKENPLANTED", "AAMkPLANTEDMESSAGEID"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  expectWholeLines(agent.scratch);
}

}  // namespace
}  // namespace e2e
