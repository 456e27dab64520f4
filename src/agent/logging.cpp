#include "agent/logging.h"

#include <mutex>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/time.h"
#include "platform/folders.h"

namespace agent {

namespace {

std::mutex& rotatorMu() {
  static auto* mu = new std::mutex;
  return *mu;
}

std::shared_ptr<RotatingFile>& rotatorSlot() {
  static auto* slot = new std::shared_ptr<RotatingFile>;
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
    std::lock_guard lock(rotatorMu());
    rotatorSlot() = rotator;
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
  std::lock_guard lock(rotatorMu());
  return rotatorSlot();
}

}  // namespace agent
