/*
 * Tests the credential-store rules. First comes credFanout, a per-process record of distinct
 * credential providers inside a time window that reports a sweep. Then come reads of browser,
 * messenger, application and AI-tool stores, sent as file-create events through a running monitor
 * with fake processes, code signatures and file stamps. The fixture starts the monitor in SetUp
 * and stops it in TearDown. open() and started() each inject one event and wait until it has been
 * handled, so the rule sees the clock and fake state as they stand at the call. Each test checks
 * the encoded events and the debug lines that name why a read was suppressed.
 */
#include "monitor/rules/store_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/event_delivery.h"
#include "monitor/monitor_fixture.h"
#include "monitor/rules/fanout.h"
#include "monitor/signer.h"
#include "platform/fake/code_signatures.h"
#include "platform/fake/event_tracing.h"
#include "platform/fake/file_stamps.h"
#include "platform/fake/processes.h"
#include "support/manual_clock.h"

namespace monitor {
namespace {

using platform::fake::FakeEventTracing;
using platform::fake::FakeProcess;
using platform::fake::FakeProcesses;
using platform::fake::FakeTraceEvent;

// Nanoseconds per second; credFanout timestamps are in nanoseconds.
constexpr int64_t kSecond = 1'000'000'000;

// record returns the providers a process has touched within the window and whether this call is a
// sweep. An empty provider is accepted but never listed. Three distinct providers make a sweep,
// and repeats of one provider count once.
TEST(FanoutCounter, WindowCooldownAndEviction) {
  credFanout c;
  const int64_t t0 = 1000 * kSecond;
  EXPECT_FALSE(c.record(1, "aws", t0).sweep);
  EXPECT_FALSE(c.record(1, "", t0).sweep);
  EXPECT_FALSE(c.record(1, "aws", t0 + kSecond).sweep);  // one provider, seen twice
  EXPECT_FALSE(c.record(1, "azure", t0 + 2 * kSecond).sweep);
  // Three providers at t0+301 s, with the earliest still counted, set the window to 300 s
  // inclusive.
  credFanout::Recorded r = c.record(1, "browser", t0 + 301 * kSecond);
  // "aws" was last seen at t0 + 1 s: exactly 300 s before still counts.
  EXPECT_EQ(r.providers, (std::vector<std::string>{"aws", "azure", "browser"}));
  EXPECT_TRUE(r.sweep);
  // Within the cooldown no second sweep.
  EXPECT_FALSE(c.record(1, "gcloud", t0 + 302 * kSecond).sweep);
  // 300 s and 1 ns later the old providers are out.
  r = c.record(1, "gcloud", t0 + 602 * kSecond + 1);
  EXPECT_EQ(r.providers, (std::vector<std::string>{"gcloud"}));
  EXPECT_FALSE(r.sweep);
  EXPECT_FALSE(c.record(1, "aws", t0 + 700 * kSecond).sweep);
  // Three providers again (the last two entries and this one), but the sweep at t0+301 s was
  // exactly 600 s ago, so the cooldown still holds; it is 600 s inclusive.
  EXPECT_FALSE(c.record(1, "azure", t0 + 901 * kSecond).sweep);  // 600 s after the sweep
  EXPECT_TRUE(c.record(1, "cursor", t0 + 902 * kSecond).sweep);  // more than 600 s after
}

// Each record call advances t by 1 ns, so no process is ever idle long enough to expire, and
// eviction must pick by recent activity.
TEST(FanoutCounter, AFloodOfProcessesStaysBounded) {
  credFanout c;
  int64_t t = 5000 * kSecond;
  for (uint32_t pid = 1; pid <= kFanoutMaxPIDs; ++pid) c.record(pid, "aws", t += 1);
  EXPECT_EQ(c.processes(), kFanoutMaxPIDs);
  // None idle for 300 s: a new one drops exactly the least recently active
  // (pid 1), so pid 1 starts afresh and pid 2 is kept.
  c.record(2, "azure", t += 1);
  c.record(kFanoutMaxPIDs + 1, "aws", t += 1);
  EXPECT_EQ(c.processes(), kFanoutMaxPIDs);
  // Pid 2 kept both earlier providers through the eviction.
  EXPECT_EQ(c.record(2, "cursor", t += 1).providers,
            (std::vector<std::string>{"aws", "azure", "cursor"}));
  // Pid 1 was evicted, so its earlier provider is gone and it starts with only the new one.
  EXPECT_EQ(c.record(1, "cursor", t += 1).providers, std::vector<std::string>{"cursor"});
  // Ten thousand fresh pids still leave the table at or under the cap.
  for (uint32_t pid = 10'000; pid < 20'000; ++pid) c.record(pid, "aws", t += 1);
  EXPECT_LE(c.processes(), kFanoutMaxPIDs);
}

// The decisions through the fake event session, with fake processes and
// signatures.
class StoreAccess : public testing::MonitorTest {
 protected:
  // The signatures, stamps and clock go into env_ before startInfoStealerMonitor, because the
  // monitor is built from env_ when it starts. clearLog runs afterwards so that the monitor's
  // start line never shows in a test's lines().
  void SetUp() override {
    MonitorTest::SetUp();
    env_.codeSignatures = &sigs_;
    env_.fileStamps = &stamps_;
    env_.clock = &clock_;
    sink_ = [this](const InfoStealerEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
    records::Policy p;
    p.InfoStealer.DebugLog = true;
    installPolicy(p);
    auto stop = startInfoStealerMonitor(envWith(tracing_, procs_));
    ASSERT_TRUE(stop.ok());
    stop_ = *stop;
    clearLog();
  }
  // stop_ defaults to a no-op, so TearDown can still run if an ASSERT in SetUp returned before
  // stop_ was set.
  void TearDown() override {
    stop_();
    MonitorTest::TearDown();
  }

  // A reader process; a subject gives it a trusted signature.
  void reader(uint32_t pid, const std::string& image, const std::string& subject = "") {
    FakeProcess p;
    p.image = image;
    procs_.add(pid, p);
    if (!subject.empty()) {
      sigs_.files[image].trustStatus = 0;
      sigs_.files[image].signer = {subject, "00112233445566778899AABBCCDDEEFF00112233"};
      stamps_.set(image, {4096, base::Time::fromUnixNano(1), base::Time::fromUnixNano(1), 7,
                          static_cast<uint64_t>(pid)});
    }
  }
  // Returns only after the event was handled, so the next step in a test sees its effects.
  void open(uint32_t pid, const std::string& file) {
    FakeTraceEvent e = testing::fileCreateEvent(pid, file);
    ASSERT_TRUE(tracing_.inject("Pelagrin-InfoStealer", e));
    ASSERT_TRUE(tracing_.waitIdle());
  }
  // A process start of `image` as id `pid`.
  void started(uint32_t pid, const std::string& image) {
    reader(pid, image);
    FakeTraceEvent e = testing::processStartEvent(std::to_string(pid), image);
    ASSERT_TRUE(tracing_.inject("Pelagrin-InfoStealer", e));
    ASSERT_TRUE(tracing_.waitIdle());
  }
  // Encodes under the lock the sink also takes, because events arrive on the monitor's thread.
  std::vector<std::string> encoded() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(*base::json::tryEncode(e));
    return out;
  }

  FakeProcesses procs_;
  platform::fake::FakeCodeSignatures sigs_;
  platform::fake::FakeFileStamps stamps_;
  testsupport::ManualClock clock_{base::Time::fromUnixNano(1'765'821'600'000'000'000)};
  FakeEventTracing tracing_;
  std::function<void()> stop_ = [] {};
  std::mutex mu_;
  std::vector<InfoStealerEvent> events_;
};

// A browser cookie store in the device-path form that file events carry.
const std::string kChromeCookies =
    "\\Device\\HarddiskVolume3\\Users\\a\\AppData\\Local\\Google\\Chrome\\User "
    "Data\\Default\\Network\\Cookies";
// A path as a JSON string holds it.
std::string jsonText(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// The signer-gate error expected for readers with no signature or stamps set up.
const std::string kNoSigner = "cannot stat image for signature verification";

TEST_F(StoreAccess, ABrowserStoreThenTwoCloudToolsMakeASweep) {
  // An unsigned reader outside any browser's folder.
  reader(601, "C:\\Temp\\grab.exe");
  open(601, kChromeCookies);
  open(601, "\\Device\\HarddiskVolume3\\Users\\a\\.aws\\credentials");
  // A second file of the same provider, which does not add to the count.
  open(601, "\\Device\\HarddiskVolume3\\Users\\a\\.aws\\sso\\cache\\x.json");  // the same provider
  clock_.advance(std::chrono::seconds(60));
  // The third distinct provider arrives 60 s later, still inside the 300 s window. The earlier
  // cookie read was counted as the "browser" provider, so this read completes a sweep with three
  // stores.
  open(601, "\\Device\\HarddiskVolume3\\Users\\a\\.azure\\azureProfile.json");

  const std::vector<std::string> got = encoded();
  // Only the cookie read and the sweep are events; each cloud-credential read only writes a
  // fanout-candidate debug line.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            "{\"confidence\":\"medium\",\"decision\":\"non_browser_reader\",\"event\":"
            "\"infostealer_credential_access\",\"family\":\"browser_store\",\"file\":\"" +
                jsonText(kChromeCookies) +
                "\",\"image\":\"C:\\\\Temp\\\\grab.exe\",\"pid\":601,\"signer\":\"\",\"trusted\":"
                "false,\"ts\":\"2025-12-15T18:00:00Z\"}");
  EXPECT_NE(got[1].find("\"event\":\"infostealer_credential_sweep\""), std::string::npos);
  EXPECT_NE(got[1].find("\"providers\":[\"aws\",\"azure\",\"browser\"]"), std::string::npos);
  EXPECT_NE(got[1].find("\"store_count\":3"), std::string::npos);
  EXPECT_NE(got[1].find("\"family\":\"ai_token\""), std::string::npos);
  EXPECT_NE(got[1].find("\"remediations\":{\"aws\":\"In IAM"), std::string::npos);

  std::vector<std::string> want = {
      "[infostealer] FAMILY-1A non-browser reader pid=601 img=C:\\Temp\\grab.exe subject=\"\" "
      "trusted=false file=" +
          kChromeCookies,
  };
  std::vector<std::string> l = lines();
  auto has = [&](const std::string& line) {
    return std::find(l.begin(), l.end(), line) != l.end();
  };
  EXPECT_TRUE(has(want[0]));
  EXPECT_TRUE(
      has("[infostealer] AI-TOKEN SWEEP pid=601 img=C:\\Temp\\grab.exe subject=\"\" "
          "trusted=false providers=[aws azure browser] count=3"));
  EXPECT_TRUE(
      has("[infostealer] AI-TOKEN fanout-candidate store=aws-creds provider=aws pid=601 "
          "img=C:\\Temp\\grab.exe subject=\"\" trusted=false "
          "file=\\Device\\HarddiskVolume3\\Users\\a\\.aws\\credentials"));
}

TEST_F(StoreAccess, ANewHolderOfAProcessIdIsCountedAfresh) {
  const std::string aws = "\\Device\\HarddiskVolume3\\Users\\a\\.aws\\credentials";
  const std::string azure = "\\Device\\HarddiskVolume3\\Users\\a\\.azure\\azureProfile.json";
  const std::string gcloud =
      "\\Device\\HarddiskVolume3\\Users\\a\\AppData\\Roaming\\gcloud\\application_default_"
      "credentials.json";
  // Counts sweep events among everything encoded so far.
  auto sweeps = [&] {
    int n = 0;
    for (const std::string& e : encoded()) {
      n += e.find("\"event\":\"infostealer_credential_sweep\"") != std::string::npos;
    }
    return n;
  };
  // The earlier holder's two providers are not the new holder's.
  reader(611, "C:\\Temp\\first.exe");
  open(611, aws);
  open(611, azure);
  // A start event for the same pid with a new image resets the pid's provider record. Without the
  // reset, the next read would be the third provider and would sweep.
  started(611, "C:\\Temp\\second.exe");
  open(611, gcloud);
  EXPECT_EQ(sweeps(), 0);
  // Nor is the earlier holder's sweep: the new one's own sweep is reported
  // within the cooldown of the old one.
  open(611, aws);
  open(611, azure);
  ASSERT_EQ(sweeps(), 1);
  // A third holder 30 s later sweeps again, well inside 600 s of the second holder's sweep, so the
  // cooldown belongs to the holder and not to the id.
  started(611, "C:\\Temp\\third.exe");
  clock_.advance(std::chrono::seconds(30));
  open(611, aws);
  open(611, azure);
  open(611, gcloud);
  EXPECT_EQ(sweeps(), 2);
}

TEST_F(StoreAccess, BrowsersVendorsAndMicrosoft) {
  // A signed browser inside its own install folder, an unsigned binary that only bears a browser's
  // file name, and a platform-signed system process.
  reader(602, "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
         "Microsoft Corporation");
  reader(603, "C:\\Temp\\chrome.exe");  // a known browser's name, unsigned
  reader(604, "C:\\Windows\\System32\\svchost.exe", "Microsoft Windows");
  open(602, kChromeCookies);
  open(603, kChromeCookies);
  open(604, "C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\INetCookies\\x.cookie");
  // The same platform-signed process is reported when it reads a browser store instead of the
  // platform's own cookie folder.
  open(604, kChromeCookies);

  std::vector<std::string> got = encoded();
  ASSERT_EQ(got.size(), 2u);
  // Only 603 and 604 are reported: a browser's file name alone does not excuse a reader.
  EXPECT_NE(got[0].find("\"pid\":603"), std::string::npos);
  EXPECT_NE(got[1].find("\"pid\":604"), std::string::npos);
  std::vector<std::string> l = lines();
  auto has = [&](const std::string& line) {
    return std::find(l.begin(), l.end(), line) != l.end();
  };
  EXPECT_TRUE(
      has("[infostealer] FAMILY-1A suppressed=browser-self pid=602 img=C:\\Program Files "
          "(x86)\\Microsoft\\Edge\\Application\\msedge.exe file=" +
          kChromeCookies));
  EXPECT_TRUE(
      has("[infostealer] FAMILY-1A suppressed=wininet-ms-signed pid=604 "
          "img=C:\\Windows\\System32\\svchost.exe subject=\"Microsoft Windows\" "
          "file=C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\INetCookies\\x.cookie"));
}

TEST_F(StoreAccess, MessengerAndApplicationStores) {
  // The owner is taken from the folder name under the user's roaming application data, lowercased
  // ("dir:telegram desktop"), and the reader from its executable name.
  const std::string tdata = "C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas";
  reader(611, "C:\\Program Files\\Telegram Desktop\\Telegram.exe");
  reader(612, "C:\\Temp\\grab.exe");
  reader(613, "C:\\Program Files\\Microsoft\\EdgeWebView\\msedgewebview2.exe");
  open(611, tdata);
  open(612, tdata);
  // The same folder names under another root find no owner, and the read is suppressed as no-owner
  // with no signer-gate line. The gate is only consulted once a store has an owner.
  open(612, "D:\\Portable\\Telegram Desktop\\tdata\\key_datas");
  open(613, "C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State");
  open(612, "C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State");
  open(612, "D:\\Apps\\Local State");

  std::vector<std::string> got = encoded();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("\"family\":\"messenger_store\""), std::string::npos);
  // JSON keys are in alphabetical order, so owner, pid and reader sit next to each other.
  EXPECT_NE(got[0].find("\"owner\":\"dir:telegram desktop\",\"pid\":612,\"reader\":\"exe:grab\""),
            std::string::npos);
  EXPECT_NE(got[1].find("\"family\":\"app_store\""), std::string::npos);
  // A foreign read of an application store is reported with high confidence, while the messenger
  // event's confidence is not checked here.
  EXPECT_NE(got[1].find("\"confidence\":\"high\""), std::string::npos);
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          "[infostealer] signer-gate reader=C:\\Program Files\\Telegram Desktop\\Telegram.exe "
          "av-sync-allow=false (deferring to runtime/owner checks) label=\"\" trusted=false "
          "catalog=false subject=\"\" thumb= err=" +
              kNoSigner,
          "[infostealer] MESSENGER suppressed=same-app pid=611 img=C:\\Program "
          "Files\\Telegram Desktop\\Telegram.exe owner=dir:telegram desktop "
          "reader=exe:telegram file=" +
              tdata,
          "[infostealer] signer-gate reader=C:\\Temp\\grab.exe av-sync-allow=false "
          "(deferring to runtime/owner checks) label=\"\" trusted=false catalog=false "
          "subject=\"\" thumb= err=" +
              kNoSigner,
          "[infostealer] MESSENGER FOREIGN pid=612 img=C:\\Temp\\grab.exe owner=dir:telegram "
          "desktop reader=exe:grab file=" +
              tdata,
          "[infostealer] MESSENGER suppressed=no-owner file=D:\\Portable\\Telegram "
          "Desktop\\tdata\\key_datas",
          "[infostealer] signer-gate reader=C:\\Program "
          "Files\\Microsoft\\EdgeWebView\\msedgewebview2.exe av-sync-allow=false (deferring "
          "to runtime/owner checks) label=\"\" trusted=false catalog=false subject=\"\" "
          "thumb= err=" +
              kNoSigner,
          "[infostealer] FAMILY-1B suppressed=runtime(Edge WebView2 runtime) pid=613 "
          "img=C:\\Program Files\\Microsoft\\EdgeWebView\\msedgewebview2.exe owner=dir:slack "
          "reader=exe:msedgewebview2 file=C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State",
          "[infostealer] signer-gate reader=C:\\Temp\\grab.exe av-sync-allow=false "
          "(deferring to runtime/owner checks) label=\"\" trusted=false catalog=false "
          "subject=\"\" thumb= err=" +
              kNoSigner,
          "[infostealer] FAMILY-1B FOREIGN pid=612 img=C:\\Temp\\grab.exe owner=dir:slack "
          "reader=exe:grab file=C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State",
          "[infostealer] FAMILY-1B suppressed=no-owner file=D:\\Apps\\Local State",
      }));
}

TEST_F(StoreAccess, AIStoresTheirOwnersAndTheAdvice) {
  // A signed reader from the tool's own install folder, and an unsigned reader elsewhere.
  reader(621, "C:\\Users\\a\\AppData\\Local\\AnthropicClaude\\claude.exe", "Anthropic, PBC");
  reader(622, "C:\\Temp\\grab.exe");
  open(621, "C:\\Users\\a\\.claude.json");
  open(622, "C:\\Users\\a\\.claude.json");
  std::vector<std::string> got = encoded();
  // Only the foreign reader is reported, with the store's label and a remediation text in its
  // event.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("\"store\":\"claude-code-mcp\""), std::string::npos);
  EXPECT_NE(got[0].find("\"family\":\"ai_token\",\"file\":\"C:\\\\Users\\\\a\\\\.claude.json\","
                        "\"image\":\"C:\\\\Temp\\\\grab.exe\",\"pid\":622,\"remediation\":\"Run "
                        "`claude logout`"),
            std::string::npos);
  std::vector<std::string> l = lines();
  EXPECT_NE(std::find(l.begin(), l.end(),
                      "[infostealer] AI-TOKEN suppressed=store-owner store=claude-code-mcp pid=621 "
                      "img=C:\\Users\\a\\AppData\\Local\\AnthropicClaude\\claude.exe "
                      "subject=\"Anthropic, PBC\" file=C:\\Users\\a\\.claude.json"),
            l.end());
  EXPECT_NE(std::find(l.begin(), l.end(),
                      "[infostealer] AI-TOKEN foreign reader store=claude-code-mcp pid=622 "
                      "img=C:\\Temp\\grab.exe subject=\"\" trusted=false "
                      "file=C:\\Users\\a\\.claude.json"),
            l.end());
}

// Each family's expected readers, with the debug line that names why the
// read is not reported.
TEST_F(StoreAccess, EverySuppressionWritesItsLine) {
  // A policy installed while the monitor runs replaces the fixture's and takes effect for the
  // following reads. Images under the allowed prefix pass the signer gate as "allow=prefix" and
  // are suppressed as benign in every family.
  records::Policy p;
  p.InfoStealer.DebugLog = true;
  p.InfoStealer.AllowImagePrefixes = {"C:\\Tools"};
  installPolicy(p);
  const std::string gate = "[infostealer] signer-gate reader=";
  // The gate line quotes its label with backslashes doubled, while the suppression lines show the
  // same label unescaped.
  const std::string prefix = " allow=prefix label=\"policy allow-prefix (C:\\\\Tools)\"";
  const std::string deferred =
      " av-sync-allow=false (deferring to runtime/owner checks) label=\"\" trusted=true "
      "catalog=false subject=";
  // The thumbprint set by reader() for signed images, with "-" for no error.
  const std::string thumb = " thumb=00112233445566778899AABBCCDDEEFF00112233 err=-";
  const std::string slack = "C:\\Users\\a\\AppData\\Roaming\\Slack\\Local State";
  const std::string teams =
      "C:\\Users\\a\\AppData\\Local\\Packages\\Microsoft.Teams_8wekyb3d8bbwe\\LocalCache\\"
      "Roaming\\Teams\\Local State";
  const std::string tdata = "C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas";
  const std::string claude = "C:\\Users\\a\\.claude.json";
  const std::string chromeHelper =
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome_proxy.exe";
  struct Row {
    const char* name;
    uint32_t pid;
    std::string image;
    std::string subject;  // empty: unsigned
    std::string file;
    std::vector<std::string> lines;
  } rows[] = {
      {"browser store, benign",
       701,
       "C:\\Tools\\scan.exe",
       "",
       kChromeCookies,
       {gate + "C:\\Tools\\scan.exe" + prefix,
        "[infostealer] FAMILY-1A suppressed=benign(policy allow-prefix (C:\\Tools)) pid=701 "
        "img=C:\\Tools\\scan.exe file=" +
            kChromeCookies}},
      {"browser store, the vendor in its install folder",
       702,
       chromeHelper,
       "Google LLC",
       kChromeCookies,
       {gate + chromeHelper + deferred + "\"Google LLC\"" + thumb,
        "[infostealer] FAMILY-1A suppressed=browser-family(Chrome) pid=702 img=" + chromeHelper +
            " subject=\"Google LLC\" file=" + kChromeCookies}},
      {"application store, benign",
       703,
       "C:\\Tools\\scan.exe",
       "",
       slack,
       {gate + "C:\\Tools\\scan.exe" + prefix,
        "[infostealer] FAMILY-1B suppressed=benign(policy allow-prefix (C:\\Tools)) pid=703 "
        "img=C:\\Tools\\scan.exe owner=dir:slack reader=exe:scan file=" +
            slack}},
      {"application store, the application itself",
       704,
       "C:\\Users\\a\\AppData\\Local\\slack\\slack.exe",
       "",
       slack,
       {gate + "C:\\Users\\a\\AppData\\Local\\slack\\slack.exe" +
            " av-sync-allow=false (deferring to runtime/owner checks) label=\"\" trusted=false "
            "catalog=false subject=\"\" thumb= err=" +
            kNoSigner,
        "[infostealer] FAMILY-1B suppressed=same-app pid=704 "
        "img=C:\\Users\\a\\AppData\\Local\\slack\\slack.exe owner=dir:slack "
        "reader=dir:slack,exe:slack file=" +
            slack}},
      {"Microsoft package, Microsoft reader",
       705,
       "C:\\Windows\\System32\\backgroundTaskHost.exe",
       "Microsoft Windows",
       teams,
       {gate + "C:\\Windows\\System32\\backgroundTaskHost.exe" + deferred +
            "\"Microsoft Windows\"" + thumb,
        "[infostealer] FAMILY-1B suppressed=ms-package pid=705 "
        "img=C:\\Windows\\System32\\backgroundTaskHost.exe subject=\"Microsoft Windows\" "
        "owner=pkg:microsoft.teams,dir:teams reader=exe:backgroundtaskhost file=" +
            teams}},
      {"messenger store, benign",
       706,
       "C:\\Tools\\scan.exe",
       "",
       tdata,
       {gate + "C:\\Tools\\scan.exe" + prefix,
        "[infostealer] MESSENGER suppressed=benign(policy allow-prefix (C:\\Tools)) pid=706 "
        "img=C:\\Tools\\scan.exe owner=dir:telegram desktop reader=exe:scan file=" +
            tdata}},
      {"AI store, benign",
       707,
       "C:\\Tools\\scan.exe",
       "",
       claude,
       {gate + "C:\\Tools\\scan.exe" + prefix,
        "[infostealer] AI-TOKEN suppressed=benign(policy allow-prefix (C:\\Tools)) "
        "store=claude-code-mcp pid=707 img=C:\\Tools\\scan.exe file=" +
            claude}},
  };
  // Each row's reader is set up before clearLog, so only the lines from that row's single read are
  // compared.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reader(r.pid, r.image, r.subject);
    clearLog();
    open(r.pid, r.file);
    EXPECT_EQ(lines(), r.lines);
  }
  // Every read in the table was suppressed, so no event was emitted at all.
  EXPECT_TRUE(encoded().empty());
}

}  // namespace
}  // namespace monitor
