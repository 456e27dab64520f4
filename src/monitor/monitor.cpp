/*
 * Builds the information-stealer monitor's event-tracing run and routes its events.
 * infoStealerMonitor passes each consumer event to the file or process rules through its
 * RuleContext and lets no exception escape. Monitor owns the emitter: rule events go to
 * HeldEvents, which calls Monitor::deliver, which uses the EventDelivery that markEnterpriseUp
 * installs. startInfoStealerMonitor clears an orphaned session, enables both providers, starts the
 * consumer and returns a stop function over a shared Run that tears everything down once.
 */
#include "monitor/monitor.h"

#include <exception>
#include <stop_token>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "monitor/event_delivery.h"
#include "monitor/process_start.h"

namespace monitor {

namespace {

// Every level, one match-any keyword, one event id.
platform::TraceProvider kernelProvider(const char* name, const platform::Guid& guid,
                                       uint64_t keyword, uint16_t eventId) {
  platform::TraceProvider p;
  p.name = name;
  p.guid = guid;
  p.level = 255;
  p.matchAnyKeyword = keyword;
  p.matchAllKeyword = 0;
  p.eventIds = {eventId};
  return p;
}

}  // namespace

platform::TraceProvider fileProvider() {
  return kernelProvider(kFileProviderName, kFileProviderGuid, 0x80, kFileCreateEventId);
}

platform::TraceProvider processProvider() {
  return kernelProvider(kProcessProviderName, kProcessProviderGuid, 0x10, kProcessStartEventId);
}

// gFile and gProcess refer to the namespace-scope GUID constants, which outlive every instance.
infoStealerMonitor::infoStealerMonitor(const platform::Env& env, records::policyHolder& pol,
                                       SignerCache& signers, EventSink sink, MonitorRules rules)
    : gFile(kFileProviderGuid),
      gProcess(kProcessProviderGuid),
      rules_(rules),
      context_(env, pol, signers, std::move(sink)) {}

base::Result<void> infoStealerMonitor::onEvent(const platform::TraceEvent& event) {
  // Nothing that goes wrong with one event may end the consumer.
  try {
    // An exception is logged and swallowed and success is still returned, so one bad event does
    // not end the consumer.
    const platform::Guid& provider = event.providerId();
    if (provider == gFile) {
      handleFileCreate(event);
    } else if (provider == gProcess) {
      handleProcessStart(context_, event, rules_.processStart);
    }
  } catch (const std::exception& e) {
    base::log::printf("[infostealer] event handling failed: %s", e.what());
  }
  return base::success();
}

void infoStealerMonitor::handleFileCreate(const platform::TraceEvent& event) {
  base::Result<std::string> fileName = event.property("FileName");
  // An event without a FileName property is skipped silently.
  if (!fileName) return;
  classifyFileCreate(context_, rules_.fileCreate, *fileName, event.processId());
}

// What the stop function tears down.
struct Monitor::Run {
  std::once_flag once;
  std::stop_source cancel;
  std::unique_ptr<platform::TraceSession> session;
  std::unique_ptr<platform::TraceConsumer> consumer;
  HeldEvents* held = nullptr;

  void stop() {
    // call_once makes stop run once across threads: the first caller tears down, and concurrent
    // callers wait for it and then return.
    std::call_once(once, [this] {
      base::log::print("[infostealer] stopping monitor; tearing down ETW session");
      // The consumer's cancel token is fired first, then the consumer is closed without waiting.
      cancel.request_stop();
      (void)consumer->close(base::Duration(0));
      // A failed session stop is only logged, together with the command that removes the session
      // by hand.
      if (base::Result<void> r = session->stop(); !r) {
        base::log::printf("[infostealer] session stop: %v (clean up: logman stop %s -ets)",
                          r.error(), session->name());
      }
      // Nothing of the tracing is kept past the stop.
      consumer.reset();
      session.reset();
      // Held delivery is ended after the tracing objects are released.
      held->stop();
    });
  }
};

Monitor::Monitor(const platform::Env& env, records::policyHolder& pol, MonitorRules rules,
                 EventSink sink)
    : env_(env),
      pol_(pol),
      rules_(rules),
      sink_(std::move(sink)),
      signers_(*env.codeSignatures, *env.fileStamps),
      held_([this](const InfoStealerEvent& event) { deliver(event); }) {
  // Without a test sink, rule events go into held_ and wait there for markEnterpriseUp.
  if (!sink_) sink_ = [this](const InfoStealerEvent& event) { emitInfoStealerEvent(event); };
}

Monitor::~Monitor() {
  if (run_) run_->stop();
}

void Monitor::emitInfoStealerEvent(const InfoStealerEvent& event) { held_.emit(event); }

void Monitor::deliver(const InfoStealerEvent& event) const {
  std::shared_ptr<const EventDelivery> delivery;
  {
    base::MutexLock lock(deliveryMu_);
    // The shared pointer is copied under deliveryMu_ and used outside it, so a slow send never
    // blocks markEnterpriseUp and the EventDelivery stays alive during the send.
    delivery = delivery_;
  }
  if (delivery) {
    delivery->deliver(event);
  } else {
    // With no road installed, an empty SIEMRoad makes sending and queueing fail with "the SIEM
    // road is not set up", so the event is only logged.
    EventDelivery(SIEMRoad{}).deliver(event);
  }
}

void Monitor::markEnterpriseUp(SIEMRoad road) {
  {
    base::MutexLock lock(deliveryMu_);
    // Only the first call installs a road; later roads are ignored.
    if (delivery_) return;
    // delivery_ is set before held_.markUp, so the drainer finds the road from the first held
    // event on.
    delivery_ = std::make_shared<const EventDelivery>(std::move(road));
  }
  // Monitor events raised so far were held for the SIEM road; from here on
  // they take it (and log their failure when the enterprise side is down).
  held_.markUp();
}

base::Result<std::function<void()>> Monitor::startInfoStealerMonitor() {
  std::shared_ptr<const records::Policy> p = pol_.get();
  // A disabled policy is not an error: success is returned with a no-op stop function, and run_
  // stays empty.
  if (p->InfoStealer.Disabled) {
    base::log::print("[infostealer] disabled by policy; monitor not started");
    return std::function<void()>([] {});
  }

  // The consumer's callback captures mon by value, which keeps it alive for as long as that
  // callback exists.
  auto mon = std::make_shared<infoStealerMonitor>(env_, pol_, signers_, sink_, rules_);
  auto run = std::make_shared<Run>();
  // The destructor's stop reaches held_ while it still exists; after that, call_once keeps a later
  // call of the returned function from using it again.
  run->held = &held_;
  run->session = env_.eventTracing->newRealTimeSession(kSessionName);
  platform::TraceSession& session = *run->session;
  // A session of our name still running was left by an agent that ended
  // without its clean-up.
  if (base::Result<void> r = session.stop(); r) {
    base::log::printf(
        "[infostealer] WARNING: stopped an orphaned %q ETW session left by a prior unclean "
        "shutdown",
        session.name());
  } else if (!r.error().is(base::Code::kNoSuchSession)) {
    base::log::printf(
        "[infostealer] pre-start orphan cleanup: unexpected StopSession error (non-fatal; start "
        "will retry): %v",
        r.error());
  }

  for (const platform::TraceProvider& provider : {fileProvider(), processProvider()}) {
    // On a failing provider the session is stopped and the error returned; run is dropped and run_
    // stays unset.
    if (base::Result<void> r = session.enableProvider(provider); !r) {
      (void)session.stop();
      return base::errorf("enable %s: %w", provider.name, r.error());
    }
  }

  run->consumer = env_.eventTracing->newRealTimeConsumer(
      run->cancel.get_token(), session,
      [mon](const platform::TraceEvent& event) { return mon->onEvent(event); });
  if (base::Result<void> r = run->consumer->start(); !r) {
    // The cancel token is fired before the session stop, in the same order as Run::stop.
    run->cancel.request_stop();
    (void)session.stop();
    return base::errorf("consumer start: %w", r.error());
  }

  base::log::printf("[infostealer] monitor started (session=%q, detect-only)", session.name());
  // run_ is set only after full success, so the destructor stops only a run that started.
  run_ = run;
  return std::function<void()>([run] { run->stop(); });
}

}  // namespace monitor
