/*
 * Serves process queries from a table by id; every query goes through answer, which records "CALL
 * PID" and hands back a copy, so a test may add or remove processes while callers read.
 */
#include "platform/fake/processes.h"

#include <utility>

#include "base/format.h"

namespace platform::fake {

void FakeProcesses::add(uint32_t pid, FakeProcess p) {
  std::lock_guard lock(mu_);
  table_[pid] = std::move(p);
}

void FakeProcesses::remove(uint32_t pid) {
  std::lock_guard lock(mu_);
  table_.erase(pid);
}

std::optional<FakeProcess> FakeProcesses::answer(const char* call, uint32_t pid) {
  std::lock_guard lock(mu_);
  // The id is widened to int64_t so every uint32_t value stays non-negative when formatted.
  calls_.push_back(base::format("%s %d", call, static_cast<int64_t>(pid)));
  auto it = table_.find(pid);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

ProcessImage FakeProcesses::imagePath(uint32_t pid) {
  std::optional<FakeProcess> p = answer("image", pid);
  // An unknown id yields a default ProcessImage.
  if (!p) return {};
  if (p->imageFails) return {ProcessImage::Status::Unreadable, ""};
  return {ProcessImage::Status::Found, p->image};
}

std::optional<std::string> FakeProcesses::packageFamily(uint32_t pid) {
  std::optional<FakeProcess> p = answer("package", pid);
  // An empty family reads as no package, the same as an unknown id.
  if (!p || p->packageFamily.empty()) return std::nullopt;
  return p->packageFamily;
}

base::Result<std::string> FakeProcesses::commandLine(uint32_t pid) {
  std::optional<FakeProcess> p = answer("commandLine", pid);
  if (!p) return base::Error("open: The parameter is incorrect.");
  // commandLineError wins over commandLine.
  if (p->commandLineError) return *p->commandLineError;
  return p->commandLine;
}

std::vector<std::string> FakeProcesses::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeProcesses::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

}  // namespace platform::fake
