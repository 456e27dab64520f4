#include "enterprise/enterprise.h"

#include "base/format.h"
#include "base/log.h"
#include "enterprise/identity/config_dir.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/refresher.h"
#include "enterprise/mail/detection_pool.h"
#include "enterprise/mail/graph.h"
#include "enterprise/options.h"
#include "enterprise/routes.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/routes.h"
#include "enterprise/stop.h"

namespace enterprise {

base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, const base::Clock& clock) {
  resetEnterpriseStops(true);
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

  mux.handle("/health", trackedRoute(handleHealth));
  mux.handle("/agent/identity", trackedRoute(handleIdentity));
  mux.handle("/siem/config", trackedRoute(handleSIEMConfig));
  mux.handle("/siem/test", trackedRoute(handleSIEMTest));
  mux.handle("/siem/event", trackedRoute(handleSIEMEvent));
  mux.handle("/config/webmail", trackedRoute(handleConfigWebmail));
  base::log::print(
      "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
      "/siem/event, /config/webmail");
  return base::success();
}

void beginEnterpriseStop() {
  requestBackgroundStop();
  stopDetectionPool();
}

bool stopEnterprise() {
  const bool ended = stopEnterpriseRequests(currentOptions().stopGrace);
  stopDetectionPool();
  stopIdentityRefresher();
  stopRetryFlusher();
  resetEnterpriseStops(false);
  return ended;
}

}  // namespace enterprise
