#include "enterprise/enterprise.h"

#include "base/format.h"
#include "base/log.h"
#include "enterprise/identity/config_dir.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/refresher.h"
#include "enterprise/mail/detection_pool.h"
#include "enterprise/mail/graph.h"
#include "enterprise/routes.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/routes.h"

namespace enterprise {

base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, const base::Clock& clock) {
  if (auto r = initConfigDir(); !r)
    return base::errorf("failed to create config dir: %w", r.error());
  loadOrCreateIdentity();
  startIdentityRefresher(clock);
  loadSIEMConfig();
  if (auto q = initRetryQueue(); !q) {
    base::log::printf("[siem][queue] WARNING: failed to create queue dir: %v", q.error());
  } else {
    startRetryFlusher(clock);
  }

  // Posted events that pass the filter start their detection task on the
  // bounded pool; new SIEM settings re-arm the mail search's warning.
  startDetectionPool();
  setEmailOriginatedDetectionTask([](std::string body) { submitDetection(std::move(body)); });
  setPermDeniedReset(clearPermDeniedFlag);

  mux.handle("/health", handleHealth);
  mux.handle("/agent/identity", handleIdentity);
  mux.handle("/siem/config", handleSIEMConfig);
  mux.handle("/siem/test", handleSIEMTest);
  mux.handle("/siem/event", handleSIEMEvent);
  mux.handle("/config/webmail", handleConfigWebmail);
  base::log::print(
      "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
      "/siem/event, /config/webmail");
  return base::success();
}

void stopEnterprise() {
  stopDetectionPool();
  stopIdentityRefresher();
  stopRetryFlusher();
}

}  // namespace enterprise
