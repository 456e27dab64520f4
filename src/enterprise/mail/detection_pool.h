// The bounded pool that runs the detection tasks of posted events: at most
// four at once, at most 1,024 waiting, each under its own crash guard.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"

namespace enterprise {

inline constexpr size_t kDetectionWorkers = 4;
inline constexpr size_t kDetectionQueueLimit = 1024;

// The pool, owned by the enterprise side. `task` runs each body with the
// stop of the worker that runs it, requested when the pool stops; `redact`
// writes the event's URL in the queue-full line (the score log's redaction,
// handed over by the agent); empty, only the scheme, host and path are
// written. start and stop are called by the owner, one at a time.
class DetectionPool {
 public:
  using Task = std::function<void(const std::string&, std::stop_token)>;
  using Redactor = std::function<std::string(std::string_view)>;

  DetectionPool(Task task, Redactor redact);
  ~DetectionPool() { stop(); }
  DetectionPool(const DetectionPool&) = delete;
  DetectionPool& operator=(const DetectionPool&) = delete;

  // Starts the workers (nothing when they run).
  void start() EXCLUDES(mu_);
  // Stops the pool: waiting bodies are dropped, the running tasks' stop is
  // requested (their Graph requests end at once, and they end without
  // sending or logging more) and the workers are joined.
  void stop() EXCLUDES(mu_);
  // Queues one body, or drops it with "[autopurge] WARNING: task queue full
  // (1024); dropping detection for %s" (its URL with secrets redacted) when
  // the queue is full. Nothing happens when the pool does not run.
  void submit(std::string body) EXCLUDES(mu_);
  // Waits until no task runs or waits (tests); false at the time-out (ms).
  bool waitForIdle(int timeoutMs) EXCLUDES(mu_);

 private:
  void work(std::stop_token stop) EXCLUDES(mu_);

  const Task task_;
  const Redactor redact_;
  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable idle_;
  std::deque<std::string> queue_ GUARDED_BY(mu_);
  size_t running_ GUARDED_BY(mu_) = 0;
  bool accepting_ GUARDED_BY(mu_) = false;
  std::vector<std::jthread> workers_;  // started and stopped by the owner only
};

}  // namespace enterprise
