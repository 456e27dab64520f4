// The bounded pool that runs the detection tasks of posted events: at most
// four at once, at most 1,024 waiting, each under its own crash guard.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace enterprise {

inline constexpr size_t kDetectionWorkers = 4;
inline constexpr size_t kDetectionQueueLimit = 1024;

// Starts the workers (nothing when they run). `task` runs each body; empty
// is processEmailOriginatedDetection.
void startDetectionPool(std::function<void(const std::string&)> task = {});
// Stops the pool: waiting bodies are dropped, the running tasks' stop is
// requested (their Graph requests end at once, and they end without
// sending or logging more) and the workers are joined.
void stopDetectionPool();
// Queues one body, or drops it with "[autopurge] WARNING: task queue full
// (1024); dropping detection for %s" (its URL with secrets redacted) when
// the queue is full. Nothing happens when the pool does not run.
void submitDetection(std::string body);

// How the queue-full line writes the event's URL: the score log's
// redaction, handed over by the agent. Until set, only the scheme, host and
// path are written. nullptr restores that.
void setDetectionURLRedactor(std::function<std::string(std::string_view)> redact);

// The stop of the detection task that runs on this thread, requested when
// the pool stops; outside a task, one that is never requested.
std::stop_token detectionStopToken();

// Waits until no task runs or waits (tests); false at the time-out (ms).
bool waitForDetectionsIdle(int timeoutMs);

}  // namespace enterprise
