/*
 * Wires the enterprise side together. The constructor builds the context first, then the queue,
 * refresher and detection pool over it, in member order. start readies the folder, identity,
 * settings and queue, then mounts each route through the stops' tracked wrapper. beginStop halts
 * background work; stop ends requests, joins the workers and resets the stops; the destructor runs
 * stop and then waits for late requests.
 */
#include "enterprise/enterprise.h"

#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "enterprise/identity/identity.h"
#include "enterprise/mail/detection.h"
#include "enterprise/mail/graph.h"
#include "enterprise/routes.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/routes.h"
#include "enterprise/stop.h"

namespace enterprise {

Enterprise::Enterprise(const platform::Env& env, Options options, const records::policyHolder& pol,
                       DetectionPool::Redactor redactURL, DetectionPool::Task detect)
    : cx_(env, std::move(options), pol),
      queue_(cx_),
      refresher_(cx_),
      detections_(detect ? std::move(detect)
                         : [this](const std::string& body, std::stop_token stop) {
                             // Captures this, so it relies on cx_ and queue_ living as long as the
                             // pool; both are declared before detections_ and so are destroyed
                             // after it.
                             processEmailOriginatedDetection(cx_, body, queue_, std::move(stop));
                           },
                  std::move(redactURL)) {}

Enterprise::~Enterprise() {
  stop();
  // The routes' handlers use this object's queue and pool: a request that
  // outran the stop's grace (cut short, it ends soon) ends before they go.
  cx_.stops.waitForRequests();
}

base::Result<void> Enterprise::start(net::Router& mux) {
  // Pairs with stop's reset(false), so a start that follows an earlier stop re-arms the stops
  // before any route is mounted.
  cx_.stops.reset(true);
  if (auto r = cx_.initConfigDir(); !r)
    return base::errorf("failed to create config dir: %w", r.error());
  loadOrCreateIdentity(cx_);
  refresher_.start();
  loadSIEMConfig(cx_);
  // A queue folder that cannot be made is only a warning: start still succeeds, with no flusher
  // running.
  if (auto q = queue_.init(); !q) {
    base::log::printf("[siem][queue] WARNING: failed to create queue dir: %v", q.error());
  } else {
    queue_.startFlusher();
  }

  // Posted events that pass the filter start their detection task on the
  // bounded pool; new SIEM settings re-arm the mail search's warning.
  detections_.start();
  const SIEMRoutes siem{cx_, queue_,
                        [this](std::string body) { detections_.submit(std::move(body)); },
                        [this] { clearPermDeniedFlag(cx_); }};

  Stops& stops = cx_.stops;
  // trackedRoute hands each handler a stop token; these plain handlers ignore it.
  mux.handle("/health", stops.trackedRoute([](net::Request& r, net::Response& w, std::stop_token) {
    handleHealth(r, w);
  }));
  mux.handle("/agent/identity",
             stops.trackedRoute([this](net::Request& r, net::Response& w, std::stop_token) {
               handleIdentity(cx_, r, w);
             }));
  mux.handle("/siem/config", stops.trackedRoute(siem.configHandler()));
  mux.handle("/siem/test", stops.trackedRoute(siem.testHandler()));
  mux.handle("/siem/event", stops.trackedRoute(siem.eventHandler()));
  mux.handle(
      "/config/webmail",
      stops.trackedRoute([&pol = cx_.pol](net::Request& r, net::Response& w, std::stop_token) {
        handleConfigWebmail(pol, r, w);
      }));
  base::log::print(
      "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
      "/siem/event, /config/webmail");
  return base::success();
}

void Enterprise::beginStop() {
  cx_.stops.requestBackgroundStop();
  detections_.stop();
}

bool Enterprise::stop() {
  // Requests end first, within the grace; detections_.stop() also runs in beginStop, so a normal
  // shutdown calls it twice.
  const bool ended = cx_.stops.stopRequests(cx_.options.stopGrace);
  detections_.stop();
  refresher_.stop();
  queue_.stopFlusher();
  // The stops stay reset this way until the next start's reset(true).
  cx_.stops.reset(false);
  return ended;
}

}  // namespace enterprise
