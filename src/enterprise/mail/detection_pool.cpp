/*
 * Runs posted detection bodies on a fixed set of worker threads fed from one bounded queue under
 * mu_. submit appends a body and wakes one worker through cv_; work takes it, counts it in
 * running_, runs it under runGuarded and signals idle_ when it ends, which waitForIdle watches.
 * accepting_ admits bodies only between start and stop; stop drops the queue, requests each
 * worker's stop and joins them.
 */
#include "enterprise/mail/detection_pool.h"

#include <chrono>
#include <exception>
#include <utility>

#include "base/json/read.h"
#include "base/log.h"
#include "net/url.h"

namespace enterprise {

namespace {

// Scheme, host and path only: no user information, query or fragment.
std::string bareURL(std::string_view text) {
  // Only scheme, host, path and the opaque part up to its first '?' or '#' are copied, so user
  // information, query and fragment never reach the log.
  auto u = net::parseURL(text);
  if (!u) return "<unparseable URL>";
  net::URL bare;
  bare.scheme = u->scheme;
  bare.host = u->host;
  bare.path = u->path;
  bare.opaque = u->opaque.substr(0, u->opaque.find_first_of("?#"));
  return bare.string();
}

// Yields "" for a body that is not a JSON object; when "url" appears more than once, the last
// string value wins.
std::string eventURL(const std::string& body) {
  auto v = base::json::parse(body);
  if (!v || !v->isObject()) return std::string();
  std::string url;
  for (const auto& m : v->object()) {
    if (m.first == "url" && m.second.isString()) url = m.second.text();
  }
  return url;
}

// An exception escaping a jthread's function would terminate the process, so every exception is
// caught and logged and the worker lives on.
void runGuarded(const DetectionPool::Task& task, const std::string& body,
                const std::stop_token& stop) {
  try {
    task(body, stop);
  } catch (const std::exception& e) {
    base::log::printf("[autopurge] panic recovered: %v", std::string(e.what()));
  } catch (...) {
    base::log::print("[autopurge] panic recovered: unknown exception");
  }
}

}  // namespace

DetectionPool::DetectionPool(Task task, Redactor redact)
    : task_(std::move(task)), redact_(std::move(redact)) {}

void DetectionPool::work(std::stop_token stop) {
  for (;;) {
    std::string body;
    {
      base::MutexLock l(mu_);
      // The predicate runs with the lock held again, which the analysis
      // cannot see through the wait.
      if (!cv_.wait(l.native(), stop,
                    [this]() NO_THREAD_SAFETY_ANALYSIS { return !queue_.empty(); })) {
        return;
      }
      body = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    runGuarded(task_, body, stop);
    {
      base::MutexLock l(mu_);
      --running_;
    }
    // Notified after the lock is released; waitForIdle rechecks both counters itself.
    idle_.notify_all();
  }
}

void DetectionPool::start() {
  if (!workers_.empty()) return;
  {
    base::MutexLock l(mu_);
    // Set before the threads start so submit accepts bodies as soon as start returns.
    accepting_ = true;
  }
  for (size_t i = 0; i < kDetectionWorkers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(std::move(stop)); });
  }
}

void DetectionPool::stop() {
  {
    base::MutexLock l(mu_);
    accepting_ = false;
    // Cleared under the lock before stop is requested, so no worker picks up another body on its
    // way out.
    queue_.clear();
  }
  for (auto& w : workers_) w.request_stop();
  workers_.clear();  // joins
  idle_.notify_all();
}

void DetectionPool::submit(std::string body) {
  {
    base::MutexLock l(mu_);
    if (!accepting_) return;
    if (queue_.size() < kDetectionQueueLimit) {
      queue_.push_back(std::move(body));
      cv_.notify_one();
      return;
    }
  }
  // The URL is parsed outside the lock, so a full queue does not hold other submitters while
  // logging.
  std::string url = eventURL(body);
  base::log::printf("[autopurge] WARNING: task queue full (1024); dropping detection for %s",
                    redact_ ? redact_(url) : bareURL(url));
}

bool DetectionPool::waitForIdle(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  base::MutexLock l(mu_);
  while (!queue_.empty() || running_ != 0) {
    if (idle_.wait_until(l.native(), end) == std::cv_status::timeout) {
      // At the deadline the state is checked once more, so a pool that went idle just then still
      // reports true.
      return queue_.empty() && running_ == 0;
    }
  }
  return true;
}

}  // namespace enterprise
