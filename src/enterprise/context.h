// What the enterprise side's parts read and share, owned by the side
// (enterprise.h) and handed by reference to each of them: the Env (its
// clock and the system's facilities), the options, the policy holder, the
// per-user folder, the device identity, the SIEM settings and their token
// caches, the stops, and the small states of the mail search. A test makes
// one of its own over an Env of fakes.
#pragma once

#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"
#include "enterprise/identity/identity.h"
#include "enterprise/mail/budget.h"
#include "enterprise/mail/graph.h"
#include "enterprise/options.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/tokens.h"
#include "enterprise/stop.h"
#include "net/agent_address.h"
#include "platform/env.h"
#include "records/policy_holder.h"

namespace enterprise {

class Context {
 public:
  // `env` and `pol` must outlive the object. A non-empty
  // `options.configDir` is the per-user folder from the start.
  Context(const platform::Env& env, Options options, const records::policyHolder& pol);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const platform::Env& env;
  const Options options;
  const records::policyHolder& pol;
  // This agent's listener, from the options' listen address (none when it
  // has none): where nothing of the side is ever sent.
  const std::optional<net::AgentAddress> agentAddress;

  const base::Clock& clock() const { return *env.clock; }

  // The per-user folder; empty until initConfigDir has run (or the options
  // named it).
  std::string configDir() const;
  // Sets configDir (the options' folder, else the home folder joined with
  // ".pelagrin") and creates it (parents too) with mode 0700. Errors:
  // "cannot determine home directory: %w", or the creation's error
  // unchanged (configDir is set by then).
  base::Result<void> initConfigDir();

  // The device identity, behind its reader-writer lock.
  base::Guarded<Identity> identity;
  // The SIEM settings, behind theirs.
  base::Guarded<SIEMConfig> siem;
  // Serialises the writes of the settings file (the route's saves and the
  // loader's migration).
  base::Mutex siemFileMu;
  // The OAuth2 tokens of the settings, one cache a scope.
  tokenCaches tokens;
  // Serialises the identity cache's read-modify-write of its file.
  base::Mutex identityCacheMu;
  // The hourly budget of speculative searches.
  speculativeBudget budget;
  // The mail search's once-per-stretch permission warning.
  permDeniedWarning permDenied;
  // The stops of the side and its requests.
  Stops stops;

 private:
  base::Guarded<std::string> configDir_;
};

}  // namespace enterprise
