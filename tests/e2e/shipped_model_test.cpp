// The model and policy that ship (model/model.bin, config/policy.json) on
// URLs alone: ordinary pages with paths pass, known phishing hosts do not.
// A guard against a retrained model that warns on ordinary pages again or
// loses what it catches.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/json/read.h"
#include "base/json/value.h"
#include "base/json/write.h"
#include "e2e_common.h"

namespace e2e {
namespace {

const std::string kShippedModel = PELAGRIN_SOURCE_DIR "/model/model.bin";
const std::string kShippedPolicy = PELAGRIN_SOURCE_DIR "/config/policy.json";

struct Verdict {
  double pPhish = -1;
  std::string decision;
};

class ShippedModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new Scratch;
    port_ = freePort();
    agent_ = new AgentProcess(
        *scratch_, {"-model", kShippedModel, "-policy", kShippedPolicy, "-addr", addrOf(port_)});
    ASSERT_TRUE(waitListening(*agent_) && waitServing(port_)) << agent_->stderrText();
  }
  static void TearDownTestSuite() {
    agent_->signal(SIGTERM);
    EXPECT_EQ(agent_->waitExit(), 0);
    delete agent_;
    delete scratch_;
  }

  // "/score" of a URL without a heuristic score or a page report.
  static Verdict score(const std::string& url) {
    std::string body = R"({"url":)";
    base::json::appendQuoted(body, url);
    body += "}";
    const HttpAnswer a = http(port_, "POST", "/score", body);
    EXPECT_EQ(a.status, 200) << url << ": " << a.body;
    auto v = base::json::parse(a.body);
    if (!v.ok()) {
      ADD_FAILURE() << url << ": " << a.body;
      return {};
    }
    Verdict out;
    if (const auto* p = v->find("p_phish"); p != nullptr) {
      if (auto f = p->toFloat64(); f.ok()) out.pPhish = *f;
    }
    if (const auto* d = v->find("decision"); d != nullptr) out.decision = d->text();
    return out;
  }

  static inline Scratch* scratch_ = nullptr;
  static inline AgentProcess* agent_ = nullptr;
  static inline int port_ = 0;
};

// Pages of model/data/benign_urls.txt whose registrable domains the model
// never saw (the test part of model/train.py's split), the riskiest hosts
// among them first (digits, long names, single-label sites), and the three
// pages that the first model warned or blocked on.
TEST_F(ShippedModel, OrdinaryPagesWithPathsAreAllowed) {
  const char* const pages[] = {
      "http://opencircuitdesign.com/xcircuit/",
      "http://outilsphysiques.tuxfamily.org/wiki/index.php?title=Pyacidobasic",
      "http://point-at-infinity.org/ssss/",
      "https://expressionanalysis.github.io/ea-utils/",
      "https://ignitionrobotics.org/libs/cmake",
      "https://periodictable.readthedocs.io/en/latest/",
      "https://mkvtoolnix.download/index.html",
      "http://weizhongli-lab.org/cd-hit/",
      "https://gitlab.fusiondirectory.org/fusiondirectory/schema2ldif/",
      "http://www.sleuthkit.org/sleuthkit",
      "https://pypi.org/project/irc/",
      "https://www.irif.fr/~jch/software/ahcp/",
      "https://gitlab.dune-project.org/staging/dune-uggrid/",
      "http://www.linaro.org/engineering/engineering-groups/validation",
      "http://cola.gmu.edu/grads/grads.php",
      "https://github.com/libuv/libuv",
      "https://en.wikipedia.org/wiki/Phishing",
      "https://xorg.freedesktop.org/releases/individual/app/",
  };
  for (const char* url : pages) {
    const Verdict v = score(url);
    EXPECT_EQ(v.decision, "ALLOW") << url << " p_phish " << v.pPhish;
  }
}

// Phishing hosts held out of the fit (no registrable domain of theirs was
// trained on) that the shipped model catches: look-alikes written in
// punycode, throw-away TLDs, hosts full of digits, a dotted quad.
TEST_F(ShippedModel, KnownPhishingHostsWarnOrBlock) {
  const char* const hosts[] = {
      "https://xn--mytherwallet-oub.com/",
      "https://login.xn--bockchaln-vpb.com/",
      "https://xn--blockhan-obb65a.info/",
      "https://myetherwallet.com-7da3a890-214u-23c1-14a19-87536g0f4ce5.site/",
      "https://paxful-com-login.oauth-deriv-binary.website/",
      "https://myetherwallet-login-page.canadian24hourpharmacy.com/",
      "https://ethereum10000.website/",
      "https://dappslivewalletsconnects.net/",
      "https://myetalonwindow.info/",
      "https://209.159.154.156/",
  };
  for (const char* url : hosts) {
    const Verdict v = score(url);
    EXPECT_TRUE(v.decision == "WARN" || v.decision == "BLOCK")
        << url << ": " << v.decision << " p_phish " << v.pPhish;
  }
}

// The phishing data holds no paths, so the model reads the host alone: a
// path (long, with digits and sign-in words) changes nothing either way.
TEST_F(ShippedModel, APathLeavesTheProbabilityAsItIs) {
  const char* const hosts[] = {"https://github.com", "https://xn--mytherwallet-oub.com",
                               "https://ethereum10000.website"};
  for (const char* host : hosts) {
    const Verdict bare = score(std::string(host) + "/");
    const Verdict deep = score(std::string(host) + "/account/login/verify/2024/11/index.php?id=99");
    EXPECT_EQ(deep.pPhish, bare.pPhish) << host;
    EXPECT_EQ(deep.decision, bare.decision) << host;
  }
}

}  // namespace
}  // namespace e2e
