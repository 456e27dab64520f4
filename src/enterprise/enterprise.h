// The enterprise side of the agent: built once by the agent's start-up with
// the Env, its options and the policy holder, its routes mounted on the
// agent's route table, stopped at shutdown. It owns its context (the
// identity, the SIEM settings and tokens, the stops), the SIEM retry queue
// and its flusher, the identity refresher and the pool of detection tasks;
// all of them run on the Env's clock.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "enterprise/context.h"
#include "enterprise/identity/refresher.h"
#include "enterprise/mail/detection_pool.h"
#include "enterprise/options.h"
#include "enterprise/siem/queue.h"
#include "net/http/server.h"
#include "platform/env.h"

namespace enterprise {

class Enterprise {
 public:
  // `env` (its clock paces the flusher and the refresher and stamps the
  // events) and `pol` (the policy of "/config/webmail" and the detections)
  // must outlive the object. `redactURL` writes a URL in the
  // detection pool's queue-full line (the score log's redaction); empty,
  // only its scheme, host and path are written. `detect` runs a posted
  // event's detection; empty, processEmailOriginatedDetection over this
  // side's queue.
  Enterprise(const platform::Env& env, Options options, const records::policyHolder& pol,
             DetectionPool::Redactor redactURL = nullptr, DetectionPool::Task detect = nullptr);
  // Stops what still runs, and waits for the requests still in its routes.
  ~Enterprise();
  Enterprise(const Enterprise&) = delete;
  Enterprise& operator=(const Enterprise&) = delete;

  // Makes the per-user folder (the options' folder, else ".pelagrin" in the
  // home folder; failing with "failed to create config dir:
  // %w", and then nothing else is done), loads the identity, starts the
  // identity refresher, loads the SIEM settings, makes the retry queue's
  // folder and starts its flusher (a folder that cannot be made is logged
  // and leaves the flusher off), starts the detection pool, mounts
  // "/health", "/agent/identity", "/siem/config", "/siem/test",
  // "/siem/event" and "/config/webmail" on `mux`, and logs the registered
  // line.
  base::Result<void> start(net::Router& mux);

  // The first step of a shutdown, at its start: the background work (the
  // retry flusher, the identity refresher, the detection tasks and their
  // token waits) is stopped at once; requests keep running.
  void beginStop();

  // The last step, once the server's limit for running requests is over
  // (or they all ended): the requests still running are stopped (their
  // outgoing requests and token waits end; an event cut short stays
  // queued), waited for up to the options' stop grace, and the background
  // work is joined. From here on the enterprise side runs and logs nothing
  // (a request that still arrives is answered 503). False when a request
  // outran the grace. Safe to call when nothing was started, and more than
  // once.
  bool stop();

  // What its parts share (the monitor's road and tests read it).
  Context& context() { return cx_; }
  // The retry queue, for the monitor's events that the SIEM did not take.
  SIEMQueue& queue() { return queue_; }
  // The pool of detection tasks (tests wait on it).
  DetectionPool& detections() { return detections_; }
  // The identity refresher (tests wait on it).
  IdentityRefresher& refresher() { return refresher_; }

 private:
  Context cx_;
  SIEMQueue queue_;
  IdentityRefresher refresher_;
  DetectionPool detections_;
};

}  // namespace enterprise
