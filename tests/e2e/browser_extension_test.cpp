// The agent as the browser extension uses it: Debian's chromium, headless,
// loads a small Manifest V3 extension of the test's own whose service worker
// posts a page report to "/score", a document to "/score-pdf" and a
// detection to "/siem/event", and sends what it got back to the test. A web
// page served on another loopback port tries the same request and is
// refused: its URL is never scored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "e2e_common.h"
#include "net/http/response.h"
#include "net/http/router.h"
#include "net/http/server.h"
#include "shipped_findings.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The web side of the test on 127.0.0.1: GET paths with fixed content, and
// POST paths whose bodies it keeps (the answers posted back by the page and
// by the extension, the SIEM webhook). Without the agent's guard, since the
// page posts back with an Origin of its own.
class Site {
 public:
  struct Content {
    std::string path, type, body;
  };
  Site(const std::vector<Content>& contents, const std::vector<std::string>& posts)
      : router_(std::make_shared<net::Router>()) {
    for (const Content& c : contents) {
      router_->handle(c.path, [c](net::Request&, net::Response& w) {
        w.setHeader("Content-Type", c.type);
        w.setHeader("Cache-Control", "no-store");
        w.write(c.body);
      });
    }
    for (const std::string& p : posts) {
      router_->handle(p, [this, p](net::Request& r, net::Response& w) {
        auto body = r.readBody();
        std::lock_guard l(mu_);
        posted_.emplace_back(p, body ? *body : "(unreadable)");
        w.write("ok");
      });
    }
    net::ServerOptions opt;
    opt.address = "127.0.0.1:0";
    opt.loopbackGuard = false;
    server_ = std::make_unique<net::Server>(router_, opt);
    EXPECT_TRUE(server_->start().ok());
    base_ = "http://" + server_->boundAddress();
  }
  ~Site() { (void)server_->shutdown(base::Duration(5'000'000'000)); }

  const std::string& base() const { return base_; }
  // The bodies posted to `path`, in order.
  std::vector<std::string> posted(const std::string& path) const {
    std::lock_guard l(mu_);
    std::vector<std::string> out;
    for (const auto& [p, body] : posted_) {
      if (p == path) out.push_back(body);
    }
    return out;
  }

 private:
  std::shared_ptr<net::Router> router_;
  std::unique_ptr<net::Server> server_;
  std::string base_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> posted_;
};

// chromium on the PATH, or empty.
std::string findChromium() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t end = dirs.find(':', from);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(from, end - from) + "/chromium";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return "";
}

// A headless chromium in a process group of its own, with HOME in the
// scratch folder and its output in a file; the whole group is ended with
// the object (and the browser is killed when the test process dies).
class Browser {
 public:
  Browser(const std::string& binary, std::vector<std::string> args, const std::string& home,
          const std::string& output) {
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("HOME=", 0) != 0) envText.emplace_back(*e);
    }
    envText.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        ::_exit(127);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    // The browser ends its own processes on SIGTERM; what is left of the
    // group once it has exited (it is not reaped yet, so the group's number
    // stays its own) is killed.
    ::kill(-pid_, SIGTERM);
    siginfo_t info{};
    const bool exited = waitFor(
        [&] {
          info.si_pid = 0;
          return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) ==
                     0 &&
                 info.si_pid == pid_;
        },
        10'000);
    ::kill(-pid_, SIGKILL);
    if (!exited) ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The extension's service worker: the three requests of the product's
// extension, then what it got, posted to the site.
std::string serviceWorker(const std::string& agent, const std::string& site) {
  return "const AGENT = '" + agent + "', SITE = '" + site + "';\n" + "const PAGE = '" +
         kOrdinaryPageURL + "', SIGNALS = " + kTechSupportSignals + ";\n" +
         R"js(
async function call(path, init) {
  try {
    const r = await fetch(AGENT + path, init);
    return {status: r.status, body: await r.text()};
  } catch (e) {
    return {status: 0, body: String(e)};
  }
}
(async () => {
  const got = {};
  try {
    got.score = await call('/score', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                      body: JSON.stringify({url: PAGE, signals: SIGNALS})});
    const doc = await (await fetch(SITE + '/invoice.pdf')).arrayBuffer();
    got.pdf = await call('/score-pdf', {method: 'POST', body: doc, headers: {
      'Content-Type': 'application/pdf', 'X-Source-URL': SITE + '/invoice.pdf',
      'X-Source-Filename': 'invoice.pdf'}});
    const verdict = JSON.parse(got.pdf.body);
    got.event = await call('/siem/event', {method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({event: verdict.decision.toLowerCase(), type: 'pdf',
                            url: verdict.url, tags: verdict.tags})});
  } catch (e) {
    got.error = String(e);
  }
  await fetch(SITE + '/from-extension', {method: 'POST', body: JSON.stringify(got)});
})();
)js";
}

// The page: the extension's request from a web origin, preflighted as the
// extension sends it and as a simple request that needs no preflight; what
// came of each is posted back to its own site.
std::string probePage(const std::string& agent) {
  return "<!doctype html><title>probe</title><script>\nconst AGENT = '" + agent + "';\n" +
         R"js(
async function attempt(init) {
  try {
    const r = await fetch(AGENT + '/score', init);
    return 'answered ' + r.type + ' ' + r.status;
  } catch (e) {
    return 'refused: ' + e.name;
  }
}
(async () => {
  const body = JSON.stringify({url: location.href});
  const got = {
    preflighted: await attempt({method: 'POST', headers: {'Content-Type': 'application/json'}, body}),
    simple: await attempt({method: 'POST', mode: 'no-cors', body}),
  };
  await fetch('/from-page', {method: 'POST', body: JSON.stringify(got)});
})();
</script>)js";
}

// A member of a JSON object as text ("" when absent or not a string).
std::string member(const base::json::Value* v, std::string_view key) {
  const base::json::Value* m = v != nullptr ? v->find(key) : nullptr;
  return m != nullptr ? std::string(m->text()) : "";
}

TEST(BrowserExtension, ServiceWorkerIsServedAndPageIsRefused) {
  const std::string chromium = findChromium();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed: scripts/setup.sh installs it";

  Scratch s;
  const int port = freePort();
  const std::string agentBase = "http://127.0.0.1:" + std::to_string(port);
  AgentProcess agent(s, {"-addr", addrOf(port)});
  ASSERT_TRUE(waitListening(agent) && waitServing(port)) << agent.stderrText();

  Site site({{"/probe.html", "text/html; charset=utf-8", probePage(agentBase)},
             {"/invoice.pdf", "application/pdf", xfaShellDocument()}},
            {"/from-page", "/from-extension", "/hook"});
  const std::string probeURL = site.base() + "/probe.html";
  ASSERT_EQ(
      http(port, "POST", "/siem/config", R"({"webhookUrl":")" + site.base() + R"(/hook"})").status,
      200);

  const std::string ext = s.file("extension");
  fs::create_directory(ext);
  writeFile(ext + "/manifest.json",
            R"({"manifest_version": 3, "name": "Pelagrin test extension", "version": "1.0",)"
            R"( "host_permissions": ["http://127.0.0.1/*"],)"
            R"( "background": {"service_worker": "worker.js"}})");
  writeFile(ext + "/worker.js", serviceWorker(agentBase, site.base()));
  fs::create_directory(s.file("browser-home"));
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + s.file("browser-profile"),
                                   "--load-extension=" + ext};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(probeURL);
  const std::string browserLog = s.file("chromium.log");
  {
    Browser browser(chromium, args, s.file("browser-home"), browserLog);
    ASSERT_TRUE(browser.started());
    const bool done = waitFor([&] {
      return !site.posted("/from-extension").empty() && !site.posted("/from-page").empty();
    });
    ASSERT_TRUE(done) << "from the extension: " << site.posted("/from-extension").size()
                      << ", from the page: " << site.posted("/from-page").size()
                      << "\nchromium's output:\n"
                      << readFile(browserLog);
  }

  // What the extension got: a warning for the page, a block for the
  // document, the event delivered.
  auto fromExtension = base::json::parse(site.posted("/from-extension")[0]);
  ASSERT_TRUE(fromExtension.ok()) << site.posted("/from-extension")[0];
  EXPECT_EQ(member(&fromExtension->value(), "error"), "");
  struct Answer {
    const char* name;
    const char* decision;
    const char* tag;
  };
  for (const Answer& want :
       {Answer{"score", "WARN", kTechSupportTag}, Answer{"pdf", "BLOCK", kXfaShellTag}}) {
    SCOPED_TRACE(want.name);
    const base::json::Value* got = fromExtension->find(want.name);
    ASSERT_NE(got, nullptr) << site.posted("/from-extension")[0];
    ASSERT_EQ(member(got, "status"), "200") << member(got, "body");
    const Verdict v = verdictOf(member(got, "body"));
    EXPECT_EQ(v.decision, want.decision) << member(got, "body");
    EXPECT_TRUE(v.has(want.tag)) << member(got, "body");
  }
  const base::json::Value* event = fromExtension->find("event");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(member(event, "status"), "200");
  EXPECT_EQ(member(event, "body"), "{\"status\":\"ok\"}\n");
  const std::vector<std::string> delivered = site.posted("/hook");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(delivered[0].find(R"("event":"block","eventType":"pdf")"), std::string::npos)
      << delivered[0];

  // What the page got: its request, sent as the extension sends it, fails.
  auto fromPage = base::json::parse(site.posted("/from-page")[0]);
  ASSERT_TRUE(fromPage.ok()) << site.posted("/from-page")[0];
  EXPECT_EQ(member(&fromPage->value(), "preflighted").rfind("refused", 0), 0u)
      << site.posted("/from-page")[0];

  // The agent scored the extension's page and document, with the headers
  // the extension sent, and never the page's URL, however it was sent.
  size_t pageScores = 0;
  bool documentSource = false;
  for (const std::string& l : agent.logLines()) {
    EXPECT_EQ(l.find(probeURL), std::string::npos) << l;
    if (l.rfind("{", 0) == 0) {
      ++pageScores;
      EXPECT_NE(l.find(kOrdinaryPageURL), std::string::npos) << l;
    }
    if (l.rfind("[/score-pdf] decision=BLOCK ", 0) == 0 &&
        l.find("source=\"" + site.base() + "/invoice.pdf\"") != std::string::npos) {
      documentSource = true;
    }
  }
  EXPECT_EQ(pageScores, 1u);
  EXPECT_TRUE(documentSource);

  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
}

}  // namespace
}  // namespace e2e
