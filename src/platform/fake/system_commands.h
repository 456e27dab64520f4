// A recording command runner for tests: each command name answers with the
// output or the error the test gave it; unknown names fail to start.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_commands.h"

namespace platform::fake {

class FakeSystemCommands : public SystemCommands {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
    base::Duration limit;
  };

  // What `name` answers: its output, or `error` when set.
  void setOutput(const std::string& name, std::string output);
  void setError(const std::string& name, base::Error error);

  base::Result<std::string> output(std::string_view name, const std::vector<std::string>& args,
                                   base::Duration limit) override;

  std::vector<Call> calls() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, base::Result<std::string>, std::less<>> answers_;
  std::vector<Call> calls_;
};

}  // namespace platform::fake
