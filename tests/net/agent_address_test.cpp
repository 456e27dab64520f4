#include "net/agent_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http/client.h"
#include "net/http/server.h"

namespace net {
namespace {

// The host spellings of one address. `dials` is the address the client
// takes the host for without a name service ("" for none: a name that a
// name service resolves, or a host the client refuses), `agent` whether a
// request there at the listen port reaches an agent on 127.0.0.1.
struct Spelling {
  const char* host;
  const char* dials;
  bool agent;
};

const Spelling kSpellings[] = {
    {"127.0.0.1", "127.0.0.1", true},
    {"127.1", "127.0.0.1", true},
    {"2130706433", "127.0.0.1", true},
    {"0x7f000001", "127.0.0.1", true},
    {"0X7F000001", "127.0.0.1", true},
    {"127.000.000.001", "127.0.0.1", true},
    {"0177.0.0.1", "127.0.0.1", true},
    {"017700000001", "127.0.0.1", true},
    {"127.0x0.1", "127.0.0.1", true},
    {"0x7f.1", "127.0.0.1", true},
    {"127.9.8.7", "127.9.8.7", true},
    {"127.256", "127.0.1.0", true},
    {"0.0.0.0", "0.0.0.0", true},
    {"0", "0.0.0.0", true},
    {"[::]", "::", true},
    {"[::1]", "::1", true},
    {"[0:0:0:0:0:0:0:1]", "::1", true},
    {"[::1%25lo]", "::1", true},
    {"[::ffff:127.0.0.1]", "127.0.0.1", true},
    {"[::ffff:7f00:1]", "127.0.0.1", true},
    {"[::ffff:127.5.5.5]", "127.5.5.5", true},
    {"[::ffff:0.0.0.0]", "0.0.0.0", true},
    // Near misses.
    {"128.0.0.1", "128.0.0.1", false},
    {"126.255.255.255", "126.255.255.255", false},
    {"0x80000001", "128.0.0.1", false},
    {"10.0.0.1", "10.0.0.1", false},
    {"[::2]", "::2", false},
    {"[::127.0.0.1]", "::127.0.0.1", false},
    {"[::ffff:128.0.0.1]", "128.0.0.1", false},
    // Not an address the client reads as one: the name service's to
    // answer.
    {"127.0.0.1.", "", false},
    {"127.0.0.08", "", false},
    {"4294967296", "", false},
    {"1.2.3.4.5", "", false},
    {"siem.example.com", "", false},
};

TEST(AgentAddress, EveryIPv4AndIPv6SpellingAtTheListenPort) {
  auto agent = AgentAddress::listeningOn("127.0.0.1:8787");
  ASSERT_TRUE(agent.has_value());
  for (const Spelling& s : kSpellings) {
    SCOPED_TRACE(s.host);
    const auto dialled = addressesDialledFor(s.host);
    if (*s.dials == '\0') {
      EXPECT_TRUE(dialled.empty());
    } else {
      ASSERT_EQ(dialled.size(), 1u);
      EXPECT_EQ(dialled[0], IPAddress::parse(s.dials));
    }
    EXPECT_EQ(agent->reachedAtHost(s.host, 8787), s.agent);
    EXPECT_FALSE(agent->reachedAtHost(s.host, 8788));  // another port
  }
}

TEST(AgentAddress, NamesTheClientResolvesItself) {
  auto agent = AgentAddress::listeningOn("127.0.0.1:8787");
  ASSERT_TRUE(agent.has_value());
  const struct {
    const char* host;
    bool agent;
  } cases[] = {
      {"localhost", true},     {"LocalHost", true},   {"siem.localhost", true},
      {"a.b.LOCALHOST", true}, {"localhost.", false}, {"localhostx", false},
      {"xlocalhost", false},   {".localhost", true},  {"localhost.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agent->reachedAtHost(c.host, 8787), c.agent) << c.host;
  }
  EXPECT_EQ(addressesDialledFor("localhost"),
            (std::vector<IPAddress>{*IPAddress::parse("127.0.0.1"), *IPAddress::parse("::1")}));
}

TEST(AgentAddress, TheListenAddressAndItsPort) {
  const struct {
    const char* listen;
    const char* url;
    bool agent;
  } cases[] = {
      {"127.0.0.1:8787", "http://127.1:8787/siem/event", true},
      {"127.0.0.1:8787", "https://LocalHost:8787/x", true},
      {"127.0.0.1:8787", "http://[::ffff:127.0.0.1]:8787/", true},
      {"127.0.0.1:8787", "http://127.0.0.1:8788/hook", false},
      {"127.0.0.1:8787", "http://127.0.0.1/hook", false},
      {"127.0.0.1:8787", "https://siem.example.com:8787/hook", false},
      {"127.0.0.1:8787", "ftp://127.0.0.1:8787/", true},
      {"127.0.0.1:8787", "ftp://127.0.0.1/", false},  // no port to compare
      // The scheme's port.
      {"localhost:80", "http://2130706433/siem/event", true},
      {"127.0.0.1:443", "https://localhost/hook", true},
      {"127.0.0.1:http", "http://0x7f000001/", true},
      // The listen host's own address, in any spelling, besides loopback.
      {"192.0.2.7:8787", "http://192.0.2.7:8787/", true},
      {"192.0.2.7:8787", "http://3221225991:8787/", true},
      {"192.0.2.7:8787", "http://192.0.2.8:8787/", false},
      {"192.0.2.7:8787", "http://127.0.0.1:8787/", true},
      {"[2001:db8::7]:8787", "http://[2001:db8::7]:8787/", true},
      {"[2001:db8::7]:8787", "http://[2001:db8::8]:8787/", false},
      // Every address of the machine.
      {":8787", "http://0.0.0.0:8787/", true},
      {":8787", "http://127.0.0.2:8787/", true},
      {"0.0.0.0:8787", "http://[::]:8787/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " " + c.url);
    auto agent = AgentAddress::listeningOn(c.listen);
    ASSERT_TRUE(agent.has_value());
    auto u = parseURL(c.url);
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(agent->reachedBy(*u), c.agent);
  }
  EXPECT_FALSE(AgentAddress::listeningOn("127.0.0.1").has_value());
  EXPECT_FALSE(AgentAddress::listeningOn("127.0.0.1:nosuchservice").has_value());
  EXPECT_FALSE(AgentAddress::listeningOn("").has_value());
}

// The rule reads a host as the client dials it: for every spelling of a
// loopback address, the client's request arrives at a listener on exactly
// the address the rule names (0.0.0.0 and :: at the loopback one), and at
// no other.
TEST(AgentAddress, FollowsWhatTheClientDials) {
  const auto serverAt = [](const std::string& host) {
    auto router = std::make_shared<Router>();
    router->handle("/", [](Request&, Response& w) { w.write("here"); });
    ServerOptions o;
    o.address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":0";
    auto s = std::make_unique<Server>(router, o);
    if (!s->start().ok()) s.reset();
    return s;
  };
  for (const Spelling& s : kSpellings) {
    if (!s.agent) continue;  // not this machine: never dialled here
    SCOPED_TRACE(s.host);
    std::string listen = s.dials;
    if (listen == "0.0.0.0") listen = "127.0.0.1";
    if (listen == "::") listen = "::1";
    auto server = serverAt(listen);
    if (!server) {
      ASSERT_NE(listen.find(':'), std::string::npos) << "cannot listen on " << listen;
      continue;  // no IPv6 loopback here
    }
    const std::string bound = server->boundAddress();
    const std::string port = bound.substr(bound.rfind(':') + 1);
    ClientRequest req;
    req.url = "http://" + std::string(s.host) + ":" + port + "/";
    req.timeout = base::Duration(30'000'000'000);
    auto res = httpDo(req, {});
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_NE(res->status, 0);
  }
}

}  // namespace
}  // namespace net
