#include "enterprise/mail/detection_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/json/read.h"
#include "base/log.h"
#include "enterprise/mail/detection.h"
#include "net/url.h"

namespace enterprise {

namespace {

struct poolState {
  std::mutex control;  // serialises start and stop
  std::mutex mu;
  std::condition_variable_any cv;
  std::condition_variable idle;
  std::deque<std::string> queue;                        // guarded by mu
  size_t running = 0;                                   // guarded by mu
  bool accepting = false;                               // guarded by mu
  std::function<void(const std::string&)> task;         // set before the workers start
  std::function<std::string(std::string_view)> redact;  // guarded by mu
  std::vector<std::jthread> workers;
};
poolState& pool() {
  static poolState p;
  return p;
}

// Scheme, host and path only: no user information, query or fragment.
std::string bareURL(std::string_view text) {
  auto u = net::parseURL(text);
  if (!u) return "<unparseable URL>";
  net::URL bare;
  bare.scheme = u->scheme;
  bare.host = u->host;
  bare.path = u->path;
  bare.opaque = u->opaque.substr(0, u->opaque.find_first_of("?#"));
  return bare.string();
}

std::string eventURL(const std::string& body) {
  auto v = base::json::parse(body);
  if (!v || !v->isObject()) return std::string();
  std::string url;
  for (const auto& m : v->object()) {
    if (m.first == "url" && m.second.isString()) url = m.second.text();
  }
  return url;
}

// The running task's stop, for the Graph requests it makes.
thread_local std::stop_token currentTaskStop;

void runGuarded(const std::function<void(const std::string&)>& task, const std::string& body) {
  try {
    task(body);
  } catch (const std::exception& e) {
    base::log::printf("[autopurge] panic recovered: %v", std::string(e.what()));
  } catch (...) {
    base::log::print("[autopurge] panic recovered: unknown exception");
  }
}

void worker(std::stop_token stop) {
  poolState& p = pool();
  currentTaskStop = stop;
  for (;;) {
    std::string body;
    {
      std::unique_lock l(p.mu);
      if (!p.cv.wait(l, stop, [&] { return !p.queue.empty(); })) return;
      body = std::move(p.queue.front());
      p.queue.pop_front();
      ++p.running;
    }
    runGuarded(p.task, body);
    {
      std::lock_guard l(p.mu);
      --p.running;
    }
    p.idle.notify_all();
  }
}

}  // namespace

void startDetectionPool(std::function<void(const std::string&)> task) {
  poolState& p = pool();
  std::lock_guard control(p.control);
  if (!p.workers.empty()) return;
  p.task =
      task ? std::move(task) : [](const std::string& b) { processEmailOriginatedDetection(b); };
  {
    std::lock_guard l(p.mu);
    p.accepting = true;
  }
  for (size_t i = 0; i < kDetectionWorkers; ++i) p.workers.emplace_back(worker);
}

void stopDetectionPool() {
  poolState& p = pool();
  std::lock_guard control(p.control);
  {
    std::lock_guard l(p.mu);
    p.accepting = false;
    p.queue.clear();
  }
  for (auto& w : p.workers) w.request_stop();
  p.workers.clear();  // joins
  p.idle.notify_all();
}

void submitDetection(std::string body) {
  poolState& p = pool();
  std::function<std::string(std::string_view)> redact;
  {
    std::lock_guard l(p.mu);
    if (!p.accepting) return;
    if (p.queue.size() < kDetectionQueueLimit) {
      p.queue.push_back(std::move(body));
      p.cv.notify_one();
      return;
    }
    redact = p.redact;
  }
  std::string url = eventURL(body);
  base::log::printf("[autopurge] WARNING: task queue full (1024); dropping detection for %s",
                    redact ? redact(url) : bareURL(url));
}

void setDetectionURLRedactor(std::function<std::string(std::string_view)> redact) {
  std::lock_guard l(pool().mu);
  pool().redact = std::move(redact);
}

std::stop_token detectionStopToken() { return currentTaskStop; }

bool waitForDetectionsIdle(int timeoutMs) {
  poolState& p = pool();
  std::unique_lock l(p.mu);
  return p.idle.wait_for(l, std::chrono::milliseconds(timeoutMs),
                         [&] { return p.queue.empty() && p.running == 0; });
}

}  // namespace enterprise
