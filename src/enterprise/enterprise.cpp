#include "enterprise/enterprise.h"

#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "enterprise/env.h"
#include "enterprise/identity/config_dir.h"
#include "enterprise/identity/identity.h"
#include "enterprise/mail/detection.h"
#include "enterprise/mail/graph.h"
#include "enterprise/routes.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/routes.h"
#include "enterprise/stop.h"

namespace enterprise {

Enterprise::Enterprise(const platform::Env& env, Options options,
                       DetectionPool::Redactor redactURL, DetectionPool::Task detect)
    : env_(env),
      options_(std::move(options)),
      queue_(*env.clock, options_.retryBaseInterval),
      refresher_(*env.clock),
      detections_(detect ? std::move(detect)
                         : [this](const std::string& body) {
                             processEmailOriginatedDetection(body, queue_);
                           },
                  std::move(redactURL)) {}

Enterprise::~Enterprise() {
  stop();
  // The routes' handlers use this object's queue and pool: a request that
  // outran the stop's grace (cut short, it ends soon) ends before they go.
  waitForEnterpriseRequests();
}

base::Result<void> Enterprise::start(net::Router& mux) {
  useEnv(env_);
  useOptions(options_);
  resetEnterpriseStops(true);
  if (auto r = initConfigDir(); !r)
    return base::errorf("failed to create config dir: %w", r.error());
  loadOrCreateIdentity();
  refresher_.start();
  loadSIEMConfig();
  if (auto q = queue_.init(); !q) {
    base::log::printf("[siem][queue] WARNING: failed to create queue dir: %v", q.error());
  } else {
    queue_.startFlusher();
  }

  // Posted events that pass the filter start their detection task on the
  // bounded pool; new SIEM settings re-arm the mail search's warning.
  detections_.start();
  const SIEMRoutes siem{queue_, [this](std::string body) { detections_.submit(std::move(body)); },
                        clearPermDeniedFlag};

  mux.handle("/health", trackedRoute(handleHealth));
  mux.handle("/agent/identity", trackedRoute(handleIdentity));
  mux.handle("/siem/config", trackedRoute(siem.configHandler()));
  mux.handle("/siem/test", trackedRoute(handleSIEMTest));
  mux.handle("/siem/event", trackedRoute(siem.eventHandler()));
  mux.handle("/config/webmail", trackedRoute(handleConfigWebmail));
  base::log::print(
      "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
      "/siem/event, /config/webmail");
  return base::success();
}

void Enterprise::beginStop() {
  requestBackgroundStop();
  detections_.stop();
}

bool Enterprise::stop() {
  const bool ended = stopEnterpriseRequests(options_.stopGrace);
  detections_.stop();
  refresher_.stop();
  queue_.stopFlusher();
  resetEnterpriseStops(false);
  return ended;
}

}  // namespace enterprise
