// What the enterprise tests share: temporary folders, environment
// variables, the captured log, file modes, and a server over a route table.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "enterprise/files.h"
#include "net/http_client.h"
#include "net/http_server.h"

namespace enttest {

inline const std::string kCommands = PELAGRIN_TESTDATA_DIR "/enterprise/commands";

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelagrin-ent-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Captures the process-wide log; lines() drops the date and time prefix.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<base::log::CaptureSink>()) { base::log::setSinks({sink_}); }
  ~LogCapture() { base::log::setSinks({base::log::stderrSink()}); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : sink_->lines()) out.push_back(l.size() >= 20 ? l.substr(20) : l);
    return out;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<base::log::CaptureSink> sink_;
};

inline unsigned fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string contents(const std::string& path) {
  auto r = enterprise::readFile(path);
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

  net::ClientResponse send(const std::string& method, const std::string& path,
                           const std::string& body = {}) {
    net::ClientRequest req;
    req.method = method;
    req.url = "http://" + server_->boundAddress() + path;
    req.body = body;
    req.timeout = base::Duration(10'000'000'000);
    auto r = net::httpDo(req);
    return r ? *r : net::ClientResponse{};
  }

 private:
  std::unique_ptr<net::Server> server_;
  bool started_ = false;
};

}  // namespace enttest
