/*
 * Answers each command from a per-name map of results that tests fill through setOutput and
 * setError, and records every call, known or not, for calls() to return. One mutex guards both the
 * map and the record, so tests can set answers while other threads run commands.
 */
#include "platform/fake/system_commands.h"

#include "base/format.h"

namespace platform::fake {

void FakeSystemCommands::setOutput(const std::string& name, std::string output) {
  std::lock_guard lock(mu_);
  answers_.insert_or_assign(name, base::Result<std::string>(std::move(output)));
}

void FakeSystemCommands::setError(const std::string& name, base::Error error) {
  std::lock_guard lock(mu_);
  answers_.insert_or_assign(name, base::Result<std::string>(std::move(error)));
}

base::Result<std::string> FakeSystemCommands::output(std::string_view name,
                                                     const std::vector<std::string>& args,
                                                     base::Duration limit) {
  std::lock_guard lock(mu_);
  calls_.push_back(Call{std::string(name), args, limit});
  // The map's transparent comparator lets the string_view name be looked up without building a
  // string.
  auto it = answers_.find(name);
  if (it == answers_.end()) {
    return base::Error(base::format("exec: %q: cannot be started: no such command", name),
                       base::Code::kCommandNotStarted);
  }
  return it->second;
}

std::vector<FakeSystemCommands::Call> FakeSystemCommands::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace platform::fake
