#include "agent/logging.h"

#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/thread_annotations.h"
#include "base/time.h"
#include "platform/folders.h"

namespace agent {

namespace {

// The log's file writer, a part of the process-wide log. Never destroyed: a
// line may be logged until the process ends.
struct rotatorSlot {
  base::Mutex mu;
  std::shared_ptr<RotatingFile> rotator GUARDED_BY(mu);
};

rotatorSlot& logFile() {
  static auto* slot = new rotatorSlot;
  return *slot;
}

}  // namespace

std::string logDir() { return platform::programDataDir(); }

base::Result<std::string> initLogging(bool interactive) {
  const std::string dir = logDir();
  auto made = platform::makeDirAll(dir, 0755);
  if (!made) return base::errorf("create log dir %s: %w", dir, made.error());
  const std::string path = dir + "/agent.log";
  RotatingFileOptions options;
  options.filename = path;
  // The log runs before the Env exists: its file rotates on the system's
  // clock.
  options.clock = &base::systemClock();
  auto rotator = std::make_shared<RotatingFile>(std::move(options));
  std::vector<std::shared_ptr<base::log::Sink>> sinks{rotator};
  if (interactive) sinks.push_back(base::log::stderrSink());
  {
    rotatorSlot& slot = logFile();
    base::MutexLock lock(slot.mu);
    slot.rotator = rotator;
  }
  base::log::setSinks(std::move(sinks));
  return path;
}

void closeLogging() {
  std::shared_ptr<RotatingFile> rotator = logRotator();
  if (!rotator) return;
  rotator->close();
  // Let a compression that a rotation started finish, so that no backup is
  // left half-written when the process ends.
  rotator->waitForUpkeep();
}

std::shared_ptr<RotatingFile> logRotator() {
  rotatorSlot& slot = logFile();
  base::MutexLock lock(slot.mu);
  return slot.rotator;
}

}  // namespace agent
