// The enterprise side of a running agent: its start-up lines, the per-user
// folder and its files, "/health", "/agent/identity" with the extension's
// identity push, "/config/webmail", and an agent whose per-user folder
// cannot be made.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/json/read.h"
#include "base/json/write.h"
#include "e2e_common.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string hostName() {
  // The buffer starts zeroed and gethostname may write at most 255 bytes, so the last byte stays
  // zero and the name is terminated even when it is cut.
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// The display name of an agent run by this account with nobody logged on:
// the account's full name, else its login name.
std::string accountName() {
  // Uses the effective user. When there is no password entry the name is empty, and the identity
  // lines built from it must then match an empty name.
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw == nullptr) return "";
  // The comment field may be null; it is taken as empty so the login name is used instead.
  std::string gecos = pw->pw_gecos != nullptr ? pw->pw_gecos : "";
  // Keeps the text before the first comma, so "Ada L,Room 1" gives "Ada L". With no comma, find
  // returns npos and the whole field is kept.
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? std::string(pw->pw_name) : gecos;
}

// Quotes the way the agent's JSON writer does, so a name holding quotes or other special
// characters matches both the log line and the identity record.
std::string quoted(const std::string& s) {
  std::string out;
  base::json::appendQuoted(out, s);
  return out;
}

int modeOf(const std::string& path) {
  // Zero-initialised so nothing unset is read when stat fails.
  struct stat st {};
  // -1 never equals 0700 or 0600, so a missing file fails the permission checks instead of passing
  // by chance.
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Keeps only the permission bits and drops the file-type bits, so a directory with mode 040700
  // gives 0700.
  return static_cast<int>(st.st_mode & 0777);
}

// The lines of the enterprise side, in order.
std::vector<std::string> enterpriseLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // "[siem]" has no trailing space so that it also matches "[siem][queue]". Every other line
    // (PDF, refdata, listening) is dropped, which lets the expected lists below name only
    // enterprise lines.
    if (l.rfind("[identity] ", 0) == 0 || l.rfind("[siem]", 0) == 0 ||
        l.rfind("[enterprise] ", 0) == 0 || l.rfind("WARNING: enterprise ", 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

// A compact JSON text of a file's JSON value (what the route would answer).
std::string compact(const std::string& text) {
  // The file is pretty-printed and the route answers compactly, so both are parsed and rewritten
  // before comparing. Text that does not parse becomes a marker that can equal no JSON, and the
  // failing comparison then shows it.
  auto v = base::json::parse(text);
  return v ? base::json::write(*v) : "<not JSON: " + text + ">";
}

// Expected at every start here, because the command cannot be run in this environment.
const std::string kDsregFailed =
    "[identity] dsregcmd failed (device may not be Entra joined): exec: \"dsregcmd\": cannot be "
    "started: no system folder is set";
const std::string kRegistered =
    "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
    "/siem/event, /config/webmail";
const std::string kFlusher =
    "[siem][queue] retry flusher started (base=30s, max=5m0s, maxAge=24h0m0s, capacity=500)";

std::string identityLine(const std::string& name, const std::string& deviceId) {
  // The device ID is cut to its first 8 characters and followed by an ellipsis (U+2026);
  // "0f8fad5b-d9cb-…" logs as "0f8fad5b…".
  return "[identity] name=" + quoted(name) + " computer=" + hostName() +
         " deviceId=" + deviceId.substr(0, 8) + "\u2026 entra= joinType=";
}

// All tests of this suite share one agent and its home, so identity changes made by one test carry
// over to the tests after it.
class EnterpriseRoutes : public SharedAgentSuite<EnterpriseRoutes> {};

TEST_F(EnterpriseRoutes, StartUpLinesAndFiles) {
  const std::string dir = agent_->configDir();
  const std::string id = readFile(dir + "/device_id");
  // 36 characters is the hyphenated UUID text with no line end. The regex below also requires the
  // version digit 4 and a variant digit of 8, 9, a or b.
  ASSERT_EQ(id.size(), 36u) << id;
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // This is the first start in an empty home, so a generation line comes first. The order is ID,
  // the failed command, identity, refresher, flusher, routes.
  EXPECT_EQ(enterpriseLines(agent_->process->logLines()),
            (std::vector<std::string>{
                "[identity] generated new device ID: " + id,
                kDsregFailed,
                identityLine(accountName(), id),
                "[identity] identity refresher started (interval=120s)",
                kFlusher,
                kRegistered,
            }));
  // The folders are for the owner only (0700) and the files are read and write for the owner only
  // (0600).
  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_EQ(modeOf(dir + "/siem_queue"), 0700);
  EXPECT_EQ(modeOf(dir + "/device_id"), 0600);
  EXPECT_EQ(modeOf(dir + "/identity.json"), 0600);
  // Exact text of the file: two-space indent, fixed key order, empty strings for the unknown join
  // fields, and no final line end.
  EXPECT_EQ(readFile(dir + "/identity.json"),
            "{\n"
            "  \"displayName\": " + quoted(accountName()) + ",\n"
            "  \"computerName\": " + quoted(hostName()) + ",\n"
            "  \"deviceId\": \"" + id + "\",\n"
            "  \"entraDeviceId\": \"\",\n"
            "  \"entraJoinType\": \"\"\n"
            "}");
}

TEST_F(EnterpriseRoutes, MethodsAndRefusals) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    std::string answer;  // not sent for HEAD
    std::string contentType;
  };
  const std::string text = "text/plain; charset=utf-8";
  // Method names are matched case-sensitively ("get" is refused). HEAD is refused with no body,
  // yet it still carries the text content type. A trailing slash on "/health" falls through to the
  // 404 handler. An empty body, a JSON array and a mistyped member are each answered "bad json".
  const Case cases[] = {
      {"GET", "/health", "", 200, "{\"status\":\"ok\",\"version\":\"4.9.0\"}\n", "application/json"},
      {"POST", "/health", "{}", 405, "GET only\n", text},
      {"HEAD", "/health", "", 405, "", text},
      {"get", "/health", "", 405, "GET only\n", text},
      {"PUT", "/agent/identity", "{}", 405, "GET or POST only\n", text},
      {"OPTIONS", "/agent/identity", "", 405, "GET or POST only\n", text},
      {"POST", "/agent/identity", "{", 400, "bad json\n", text},
      {"POST", "/agent/identity", "", 400, "bad json\n", text},
      {"POST", "/agent/identity", "[]", 400, "bad json\n", text},
      {"POST", "/agent/identity", R"({"displayName":5})", 400, "bad json\n", text},
      {"HEAD", "/config/webmail", "", 405, "", text},
      {"POST", "/config/webmail", "", 405, "GET only\n", text},
      {"PUT", "/siem/config", "", 405, "GET or POST only\n", text},
      {"GET", "/siem/test", "", 405, "POST only\n", text},
      {"GET", "/siem/event", "", 405, "POST only\n", text},
      {"GET", "/health/", "", 404, "404 page not found\n", text},
  };
  // Snapshot taken before the refusals, so the final check proves that no refused request rewrote
  // the identity file.
  const std::string before = readFile(agent_->configDir() + "/identity.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    HttpAnswer a = http(port(), c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
    EXPECT_EQ(a.headers["Content-Type"], c.contentType);
  }
  // No refusal touched the identity.
  EXPECT_EQ(readFile(agent_->configDir() + "/identity.json"), before);
}

TEST_F(EnterpriseRoutes, IdentityShowsTheDeviceIdFile) {
  HttpAnswer a = http(port(), "GET", "/agent/identity");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["Content-Type"], "application/json");
  auto v = base::json::parse(a.body);
  ASSERT_TRUE(v.ok()) << a.body;
  const auto* id = v->find("deviceId");
  ASSERT_NE(id, nullptr) << a.body;
  // The device ID in the answer equals the file's whole content, so the file holds the ID with no
  // line end.
  EXPECT_EQ(id->text(), readFile(agent_->configDir() + "/device_id"));
  // The answer is the file's record.
  EXPECT_EQ(a.body, compact(readFile(agent_->configDir() + "/identity.json")) + "\n");
}

// Pushes in order; each answers {"status":"ok"}, logs its lines and leaves
// the identity (answer and file) as shown.
TEST_F(EnterpriseRoutes, IdentityPushes) {
  // The part of the record that pushes never change: host name, device ID and the empty join
  // fields.
  const std::string id = readFile(agent_->configDir() + "/device_id");
  const std::string fixed = R"("computerName":)" + quoted(hostName()) + R"(,"deviceId":")" + id +
                            R"(","entraDeviceId":"","entraJoinType":"")";
  // The identity once "Ada" and her safelinks UPN are pushed.
  const std::string pushed = R"({"displayName":"Ada","displayNameOverridden":true,)" + fixed +
                             R"(,"userPrincipalName":"ada.l@contoso.com","userPrincipalNameOverridden":true,)"
                             R"("upnResolutionPath":"extension_push_safelinks"})";
  struct Case {
    const char* name;
    std::string push;
    std::vector<std::string> log;
    std::string identity;
  };
  const Case cases[] = {
      {"display name only", R"({"displayName":"Ada <L>","extra":[1]})",
       {R"([identity] override applied: displayName="Ada <L>" upn="" pushSource=piggyback)"},
       R"({"displayName":"Ada \u003cL\u003e","displayNameOverridden":true,)" + fixed + "}"},
      {"a list of addresses with a display form; source differs in case",
       R"({"userPrincipalName":" Ada L <ada@contoso.com>; bob@x.com","pushSource":"Safelinks"})",
       {R"([identity] override applied: displayName="" upn="ada@contoso.com" pushSource=Safelinks)"},
       R"({"displayName":"Ada \u003cL\u003e","displayNameOverridden":true,)" + fixed +
           R"(,"userPrincipalName":"ada@contoso.com","userPrincipalNameOverridden":true,)"
           R"("upnResolutionPath":"extension_push_piggyback"})"},
      {"from safelinks, names in another case",
       R"({"DisplayName":"Ada","USERPRINCIPALNAME":"ada.l@contoso.com","pushSource":"safelinks"})",
       {R"([identity] override applied: displayName="Ada" upn="ada.l@contoso.com" pushSource=safelinks)"},
       pushed},
      {"a machine account is rejected", R"({"userPrincipalName":"PC$@x.com"})",
       {R"([identity] rejected malformed UPN override: "PC$@x.com")",
        R"([identity] override applied: displayName="" upn="" pushSource=piggyback)"},
       pushed},
      {"two at signs are rejected", R"({"userPrincipalName":"a@b@x.com","pushSource":"p"})",
       {R"([identity] rejected malformed UPN override: "a@b@x.com")",
        R"([identity] override applied: displayName="" upn="" pushSource=p)"},
       pushed},
      {"an empty push changes nothing", "{}",
       {R"([identity] override applied: displayName="" upn="" pushSource=piggyback)"},
       pushed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is marked before the post so that only this push's lines are compared, including a
    // rejection line that comes before the "override applied" line.
    const size_t mark = agent_->process->logLines().size();
    HttpAnswer a = http(port(), "POST", "/agent/identity", c.push);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    EXPECT_EQ(a.body, "{\"status\":\"ok\"}\n");
    EXPECT_EQ(logLinesAfter(*agent_->process, mark,
                            hasLineStarting("[identity] override applied: ")),
              c.log);
    // The route's answer ends with a line end, while the file is compared after compacting.
    EXPECT_EQ(http(port(), "GET", "/agent/identity").body, c.identity + "\n");
    EXPECT_EQ(compact(readFile(agent_->configDir() + "/identity.json")), c.identity);
  }
  // Rewrites of the file keep its owner-only mode.
  EXPECT_EQ(modeOf(agent_->configDir() + "/identity.json"), 0600);
}

TEST_F(EnterpriseRoutes, WebmailSettingsOfThePolicy) {
  HttpAnswer a = http(port(), "GET", "/config/webmail");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["Content-Type"], "application/json");
  EXPECT_EQ(a.headers["Cache-Control"], "no-store");
  // These values come from the fixture policy's webmail settings.
  EXPECT_EQ(a.body,
            R"({"domains":["mail.example.com"],"safelinks_detection_enabled":true,"version":1})"
            "\n");
}

// The guard of the loopback listener, on an enterprise route and on "/score".
TEST_F(EnterpriseRoutes, LoopbackGuard) {
  struct Case {
    const char* name;
    Headers headers;
    int status;
  };
  const Case cases[] = {
      {"another host", {{"Host", "evil.example"}}, 403},
      {"another host with a port", {{"Host", "evil.example:8787"}}, 403},
      {"a web origin", {{"Origin", "https://evil.example"}}, 403},
      {"a null origin", {{"Origin", "null"}}, 403},
      {"an extension origin", {{"Origin", "chrome-extension://abc"}}, 200},
      {"a Firefox extension", {{"Origin", "moz-extension://abc"}}, 200},
      {"localhost with a port", {{"Host", "LocalHost:8787"}}, 200},
      {"an IPv6 literal", {{"Host", "[::1]:8787"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer health = http(port(), "GET", "/health", "", c.headers);
    EXPECT_EQ(health.status, c.status);
    HttpAnswer score = http(port(), "POST", "/score", R"({"url":"https://example.org/"})", c.headers);
    EXPECT_EQ(score.status, c.status);
    // Both routes refuse in the same way, so the guard sits in front of every route, not just the
    // enterprise ones.
    if (c.status == 403) {
      EXPECT_EQ(health.body, "forbidden\n");
      EXPECT_EQ(health.headers["Content-Type"], "text/plain; charset=utf-8");
      EXPECT_EQ(score.body, "forbidden\n");
    }
  }
}

// A pushed identity and the device id survive a restart with the same home.
TEST(EnterpriseIdentity, PushSurvivesARestart) {
  RunningAgent agent;
  ASSERT_TRUE(agent.start());
  HttpAnswer push = http(agent.port, "POST", "/agent/identity",
                         R"({"displayName":"Grace","userPrincipalName":"grace@contoso.com",)"
                         R"("pushSource":"safelinks"})");
  ASSERT_EQ(push.status, 200);
  const std::string before = http(agent.port, "GET", "/agent/identity").body;
  const std::string id = readFile(agent.configDir() + "/device_id");
  ASSERT_EQ(agent.stop(), 0);

  // The log file keeps the first run's lines, so counting them here marks where the second start's
  // lines begin.
  const size_t mark = stripPrefixes(readFile(agent.scratch.logFile())).size();
  ASSERT_TRUE(agent.start());
  EXPECT_EQ(http(agent.port, "GET", "/agent/identity").body, before);
  EXPECT_NE(before.find(R"("userPrincipalName":"grace@contoso.com","userPrincipalNameOverridden":true,)"
                        R"("upnResolutionPath":"extension_push_safelinks")"),
            std::string::npos)
      << before;
  EXPECT_EQ(readFile(agent.configDir() + "/device_id"), id);
  auto lines = agent.process->logLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
  // No "generated new device ID" line appears because the file was kept, and the identity line
  // carries the pushed name "Grace" rather than the account name.
  EXPECT_EQ(enterpriseLines(lines),
            (std::vector<std::string>{
                kDsregFailed,
                identityLine("Grace", id),
                "[identity] identity refresher started (interval=120s)",
                kFlusher,
                kRegistered,
            }));
}

// What the start makes of the files it finds.
TEST(EnterpriseIdentity, FilesFoundAtStart) {
  const std::string goodId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    const char* name;
    std::string identityJSON;  // empty: no file
    std::string deviceId;  // empty: no file
    bool newId;
    std::vector<std::string> extraLines;  // before the dsregcmd line
    std::string identity;  // the record afterwards, "ID" for the device id
  };
  const std::string fixed = R"("computerName":)" + quoted(hostName()) +
                            R"(,"deviceId":"ID","entraDeviceId":"","entraJoinType":"")";
  const Case cases[] = {
      {"damaged identity file, device id with a line end", "{\"displayName\": ", goodId + "\n",
       false, {}, R"({"displayName":)" + quoted(accountName()) + "," + fixed + "}"},
      {"device id too short", "", goodId.substr(0, 31), true, {},
       R"({"displayName":)" + quoted(accountName()) + "," + fixed + "}"},
      {"stale override flag, a value of the wrong type",
       R"({"displayName":"Kept","userPrincipalNameOverridden":true,"computerName":7,"x":1})",
       goodId,
       false,
       {R"([identity] WARN: stale override flag detected on load (override=true, upn=""); clearing to re-enable waterfall)"},
       R"({"displayName":"Kept",)" + fixed + "}"},
      {"a pushed UPN is kept though dsregcmd fails",
       R"({"userPrincipalName":"ada@contoso.com","userPrincipalNameOverridden":true,)"
       R"("upnResolutionPath":"extension_push_safelinks","upnResolvedAtMs":12})",
       goodId, false, {},
       R"({"displayName":)" + quoted(accountName()) + "," + fixed +
           R"(,"userPrincipalName":"ada@contoso.com","userPrincipalNameOverridden":true,)"
           R"("upnResolutionPath":"extension_push_safelinks","upnResolvedAtMs":12})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningAgent agent;
    fs::create_directories(agent.configDir());
    if (!c.identityJSON.empty()) writeFile(agent.configDir() + "/identity.json", c.identityJSON);
    if (!c.deviceId.empty()) writeFile(agent.configDir() + "/device_id", c.deviceId);
    ASSERT_TRUE(agent.start());
    const std::string fileId = readFile(agent.configDir() + "/device_id");
    std::string id = fileId;
    if (c.newId) {
      // A replaced ID is a full 36-character ID and differs from the rejected one.
      EXPECT_EQ(id.size(), 36u);
      EXPECT_NE(id, c.deviceId);
    } else {
      EXPECT_EQ(fileId, c.deviceId);  // left as it was
      // An accepted file may carry a line end, so the expected record uses the bare ID.
      id = goodId;
    }
    // Puts the device ID in use where the expected record says "ID", so one table serves both new
    // and kept IDs.
    std::string want = std::regex_replace(c.identity, std::regex("\"ID\""), "\"" + id + "\"");
    EXPECT_EQ(http(agent.port, "GET", "/agent/identity").body, want + "\n");
    EXPECT_EQ(compact(readFile(agent.configDir() + "/identity.json")), want);
    EXPECT_EQ(modeOf(agent.configDir() + "/identity.json"), 0600);

    std::vector<std::string> lines = c.extraLines;
    // The generation line is expected first, and only when a new ID was written.
    if (c.newId) lines.insert(lines.begin(), "[identity] generated new device ID: " + id);
    lines.push_back(kDsregFailed);
    auto v = base::json::parse(want);
    // The identity line takes its name from the expected record, so "Kept" or the account name
    // follows the case.
    lines.push_back(identityLine(std::string(v->find("displayName")->text()), id));
    lines.push_back("[identity] identity refresher started (interval=120s)");
    lines.push_back(kFlusher);
    lines.push_back(kRegistered);
    EXPECT_EQ(enterpriseLines(agent.process->logLines()), lines);
  }
}

// A home that is a plain file: no per-user folder, so none of the six
// routes, while the rest of the agent serves.
TEST(EnterpriseIdentity, HomeThatIsAFileLeavesTheEnterpriseSideOff) {
  RunningAgent agent;
  const std::string home = agent.scratch.file("home-file");
  writeFile(home, "x");
  // HOME names a plain file, so creating the per-user folder under it fails.
  ASSERT_TRUE(agent.start({{"HOME", home}}));
  EXPECT_EQ(enterpriseLines(agent.process->logLines()),
            std::vector<std::string>{"WARNING: enterprise endpoints not available: failed to "
                                     "create config dir: mkdir " + home + ": not a directory"});
  // Without the folder, all six enterprise routes are absent for GET and POST alike, and the
  // router's default 404 answers.
  for (const char* path : {"/health", "/agent/identity", "/siem/config", "/siem/test",
                           "/siem/event", "/config/webmail"}) {
    SCOPED_TRACE(path);
    for (const char* method : {"GET", "POST"}) {
      HttpAnswer a = http(agent.port, method, path, "{}");
      EXPECT_EQ(a.status, 404);
      EXPECT_EQ(a.body, "404 page not found\n");
    }
  }
  EXPECT_EQ(http(agent.port, "GET", "/healthz").body, "ok");
  HttpAnswer score = http(agent.port, "POST", "/score", R"({"url":"https://example.org/a"})");
  EXPECT_EQ(score.status, 200);
  // The fixture model answers 0.25, and a final score of 40 reaches the lower threshold of 40, so
  // the decision is WARN. The time taken is masked because it varies.
  EXPECT_EQ(maskTookMs(score.body),
            R"({"url":"https://example.org/a","p_phish":0.25,"heur":30,"final":40,)"
            R"("decision":"WARN","took_ms":0})" "\n");
  HttpAnswer pdf = http(agent.port, "POST", "/score-pdf", "%PDF-", {{"Content-Type", "application/pdf"}});
  EXPECT_EQ(pdf.status, 200);
  // A body holding only the header cannot be parsed, so the PDF verdict is ALLOW with zero scores
  // and the two tags.
  EXPECT_EQ(maskTookMs(pdf.body),
            R"({"url":"","p_phish":0,"heur":0,"final":0,"decision":"ALLOW",)"
            R"("tags":["pdf_parse_error","pdf_text_extract_timeout"],"took_ms":0})" "\n");
  EXPECT_EQ(agent.stop(), 0);
}

// "/config/webmail" answers from the policy in force, also after a reload.
TEST(EnterpriseWebmail, FollowsAPolicyReload) {
  RunningAgent agent;
  // Starts from a fixed modification time so that each write below can be given a strictly later
  // one.
  setModTime(agent.policy, 1'700'000'000);
  ASSERT_TRUE(agent.start());
  EXPECT_EQ(http(agent.port, "GET", "/config/webmail").body,
            R"({"domains":["mail.example.com"],"safelinks_detection_enabled":true,"version":1})"
            "\n");
  struct Step {
    std::string policy;
    std::string answer;
  };
  const Step steps[] = {
      {R"({"version": 7, "webmail_domains": ["<a>&b.example", "Mail.Example.ORG"],)"
       R"( "safelinks_detection_enabled": false})",
       R"({"domains":["\u003ca\u003e\u0026b.example","Mail.Example.ORG"],)"
       R"("safelinks_detection_enabled":false,"version":7})" "\n"},
      {"{}", R"({"domains":null,"safelinks_detection_enabled":true,"version":0})" "\n"},
  };
  long long t = 1'700'000'000;
  int reloads = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.policy);
    writeFile(agent.policy, s.policy);
    // Each write is stamped 10 s later than the last, so its modification time always differs from
    // the previous one.
    setModTime(agent.policy, t += 10);
    ++reloads;
    // Waits until the count of reload lines equals the number of writes, so the request below sees
    // the new policy and not the old one.
    ASSERT_TRUE(agent.process->waitForLog([&](const std::vector<std::string>& lines) {
      int n = 0;
      for (const auto& l : lines) n += l == "reloaded policy: " + agent.policy;
      return n == reloads;
    }));
    HttpAnswer a = http(agent.port, "GET", "/config/webmail");
    EXPECT_EQ(a.headers["Cache-Control"], "no-store");
    EXPECT_EQ(a.body, s.answer);
  }
}

}  // namespace
}  // namespace e2e
