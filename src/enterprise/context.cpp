/*
 * Builds the shared context from the Env, options and policy holder, and fixes the per-user
 * folder: initConfigDir picks the options' folder or one under the home folder, stores it, then
 * creates it.
 */
#include "enterprise/context.h"

#include <utility>

#include "base/format.h"
#include "platform/folders.h"

namespace enterprise {

Context::Context(const platform::Env& e, Options o, const records::policyHolder& p)
    : env(e),
      options(std::move(o)),
      pol(p),
      agentAddress(net::AgentAddress::listeningOn(options.listenAddress)),
      configDir_(options.configDir) {}

std::string Context::configDir() const { return configDir_.get(); }

base::Result<void> Context::initConfigDir() {
  std::string dir = options.configDir;
  if (dir.empty()) {
    auto home = platform::homeDir();
    if (!home) return base::errorf("cannot determine home directory: %w", home.error());
    dir = platform::joinPath(*home, ".pelagrin");
  }
  configDir_.set(dir);
  return platform::makeDirAll(dir, 0700);
}

}  // namespace enterprise
