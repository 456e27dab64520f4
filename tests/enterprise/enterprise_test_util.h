// What the enterprise tests share: temporary folders, environment
// variables, the captured log, file modes, and a server over a route table.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/files.h"
#include "enterprise/context.h"
#include "enterprise/options.h"
#include "net/http/client.h"
#include "net/http/server.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/test_support.h"

namespace enttest {

inline const std::string kCommands = PELAGRIN_TESTDATA_DIR "/enterprise/commands";

using testsupport::EnvVar;
using testsupport::LogCapture;
using testsupport::TempDir;

inline unsigned fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The system's environment on `clock`, protecting secrets with `dp`.
inline platform::Env envWith(const base::Clock& clock, platform::DataProtection& dp) {
  platform::Env env = testsupport::envWithClock(clock);
  env.dataProtection = &dp;
  return env;
}

// The enterprise side's options with `dir` as its per-user folder.
inline enterprise::Options optionsIn(const std::string& dir) {
  enterprise::Options o;
  o.configDir = dir;
  return o;
}

// The Microsoft endpoints of a local stand-in at `base`: sign-in there,
// Graph under "/graph".
inline enterprise::MicrosoftEndpoints standInEndpoints(const std::string& base) {
  enterprise::MicrosoftEndpoints e;
  e.signInBase = base;
  e.graphBase = base + "/graph";
  return e;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string contents(const std::string& path) {
  auto r = base::readFile(path);
  return r ? *r : std::string("<missing>");
}

// A server on a free loopback port over `router`.
class TestServer {
 public:
  explicit TestServer(std::shared_ptr<net::Router> router) {
    net::ServerOptions opt;
    opt.address = "127.0.0.1:0";
    server_ = std::make_unique<net::Server>(router, opt);
    started_ = server_->start().ok();
  }
  ~TestServer() { (void)server_->shutdown(base::Duration(5'000'000'000)); }
  bool started() const { return started_; }
  // "127.0.0.1:<port>".
  std::string address() const { return server_->boundAddress(); }

  net::ClientResponse send(const std::string& method, const std::string& path,
                           const std::string& body = {}) {
    net::ClientRequest req;
    req.method = method;
    req.url = "http://" + server_->boundAddress() + path;
    req.body = body;
    req.timeout = base::Duration(10'000'000'000);
    auto r = net::httpDo(req, {});
    return r ? *r : net::ClientResponse{};
  }

 private:
  std::unique_ptr<net::Server> server_;
  bool started_ = false;
};

}  // namespace enttest
