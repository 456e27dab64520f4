// A stand-in HTTP peer on 127.0.0.1 (a webhook, a token endpoint) that
// records every request to its paths and answers as told: the scripted
// answers in order, then the default one. Requests to a held path are
// recorded and then wait unanswered until the hold is released or the
// server stops. It can be stopped and started again on the port it had.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "net/http/server.h"

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;  // as sent (not decoded)
  std::string body;
  std::optional<std::string> authorization;
  std::optional<std::string> contentType;
};

class RecordingServer {
 public:
  explicit RecordingServer(const std::vector<std::string>& paths)
      : router_(std::make_shared<net::Router>()) {
    for (const auto& p : paths) {
      router_->handle(p, [this](net::Request& r, net::Response& w) { serve(r, w); });
    }
    start("127.0.0.1:0");
  }
  ~RecordingServer() { stop(); }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  bool start(const std::string& address) {
    net::ServerOptions opt;
    opt.address = address;
    server_ = std::make_unique<net::Server>(router_, opt);
    if (!server_->start().ok()) return false;
    address_ = server_->boundAddress();
    return true;
  }
  void stop() {
    release();
    if (server_) (void)server_->shutdown(base::Duration(5'000'000'000));
    server_.reset();
  }
  // Starts again on the port it had.
  bool restart() { return start(address_); }
  bool running() const { return server_ != nullptr; }

  std::string base() const { return "http://" + address_; }

  void answer(int status, std::string body) {
    std::lock_guard l(mu_);
    default_ = {status, std::move(body)};
  }
  void script(int status, std::string body) {
    std::lock_guard l(mu_);
    script_.push_back({status, std::move(body)});
  }
  // Requests to `path` wait unanswered from now on.
  void hold(std::string path) {
    std::lock_guard l(mu_);
    held_ = std::move(path);
  }
  void release() {
    std::lock_guard l(mu_);
    held_.reset();
    cv_.notify_all();
  }
  // The requests to `path` so far.
  size_t countOf(const std::string& path) const {
    std::lock_guard l(mu_);
    size_t n = 0;
    for (const auto& r : requests_) n += r.path == path;
    return n;
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard l(mu_);
    return requests_;
  }
  size_t count() const {
    std::lock_guard l(mu_);
    return requests_.size();
  }

 private:
  void serve(net::Request& r, net::Response& w) {
    RecordedRequest rec{
        r.method(), r.path(), {}, r.header("Authorization"), r.header("Content-Type")};
    if (auto body = r.readBody()) rec.body = *body;
    std::pair<int, std::string> a;
    {
      std::unique_lock l(mu_);
      const std::string path = rec.path;
      requests_.push_back(std::move(rec));
      cv_.wait(l, [&] { return held_ != path; });
      if (script_.empty()) {
        a = default_;
      } else {
        a = script_.front();
        script_.pop_front();
      }
    }
    w.setStatus(a.first);
    w.write(a.second);
  }

  std::shared_ptr<net::Router> router_;
  std::unique_ptr<net::Server> server_;
  std::string address_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> held_;
  std::vector<RecordedRequest> requests_;
  std::deque<std::pair<int, std::string>> script_;
  std::pair<int, std::string> default_{200, "ok"};
};

}  // namespace testsupport
