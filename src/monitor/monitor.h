// The information-stealer monitor: one real-time event-tracing session with
// the kernel file and process providers, one consumer thread on which every
// event is judged to its end, and the stop function that tears it down.
// The monitor only observes and reports.
//
// The agent's start-up owns one Monitor, made with the Env and the policy
// holder, starts it before the enterprise side and hands it the SIEM road
// once the enterprise side is up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "monitor/event_delivery.h"
#include "monitor/rules/file_create_rules.h"
#include "monitor/rules/process_start_rules.h"
#include "monitor/rules/rule_context.h"
#include "monitor/signer.h"
#include "platform/env.h"
#include "platform/event_tracing.h"
#include "platform/processes.h"
#include "records/policy_holder.h"

namespace monitor {

inline constexpr char kSessionName[] = "Pelagrin-InfoStealer";
inline constexpr char kFileProviderName[] = "Microsoft-Windows-Kernel-File";
inline constexpr char kProcessProviderName[] = "Microsoft-Windows-Kernel-Process";
// {EDD08927-9CC4-4E65-B970-C2560FB5C289}
inline constexpr platform::Guid kFileProviderGuid{
    0xEDD08927, 0x9CC4, 0x4E65, {0xB9, 0x70, 0xC2, 0x56, 0x0F, 0xB5, 0xC2, 0x89}};
// {22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}
inline constexpr platform::Guid kProcessProviderGuid{
    0x22FB2CD6, 0x0E7B, 0x422B, {0xA0, 0xC7, 0x2F, 0xAD, 0x1F, 0xD0, 0xE7, 0x16}};
inline constexpr uint16_t kFileCreateEventId = 12;
inline constexpr uint16_t kProcessStartEventId = 1;

// The providers as the session enables them.
platform::TraceProvider fileProvider();
platform::TraceProvider processProvider();

// The rule tables a monitor runs (the built-in ones unless a test hands in
// its own).
struct MonitorRules {
  std::span<const FileCreateRule> fileCreate = fileCreateRules();
  std::span<const ProcessStartRule> processStart = processStartRules();
};

// One instance per successful start; the event callback holds it. It
// routes each event to the rules, with the rule context that it keeps for
// them (its process caches and the reported remote-debugging launches).
class infoStealerMonitor {
 public:
  // What the rule context is made of (rule_context.h).
  infoStealerMonitor(const platform::Env& env, records::policyHolder& pol, SignerCache& signers,
                     EventSink sink, MonitorRules rules = {});
  infoStealerMonitor(const infoStealerMonitor&) = delete;
  infoStealerMonitor& operator=(const infoStealerMonitor&) = delete;

  // The consumer's per-event callback: a file-provider event goes to
  // handleFileCreate, a process-provider event to handleProcessStart
  // (process_start.h), any other is ignored. Always reports success.
  base::Result<void> onEvent(const platform::TraceEvent& event);

 private:
  // Reads "FileName" (an event without it is dropped) and routes it with the
  // header's process id (rules/file_create_rules.h).
  void handleFileCreate(const platform::TraceEvent& event);

  const platform::Guid& gFile;
  const platform::Guid& gProcess;
  MonitorRules rules_;
  RuleContext context_;
};

// The monitor as a component: its signer cache, its emitter (the held
// events and their delivery), and the run that a start makes.
class Monitor {
 public:
  // `env` (its event tracing, processes, code signatures, file stamps and
  // clock) and `pol` must outlive the monitor. The rules' events go to
  // `sink` when one is given (tests), else to the monitor's emitter.
  Monitor(const platform::Env& env, records::policyHolder& pol, MonitorRules rules = {},
          EventSink sink = {});
  // Stops the run and ends the delivery of held events.
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Starts the session and its consumer. On success returns the stop
  // function (when the policy disables the monitor, one that does
  // nothing); the stop function may be called any number of times from any
  // thread and tears down once. On error nothing is left running. Called
  // once.
  base::Result<std::function<void()>> startInfoStealerMonitor();

  // The enterprise side's start has run (whether or not it succeeded):
  // events go out over `road` from here on, the held ones first. Later
  // calls do nothing.
  void markEnterpriseUp(SIEMRoad road);

  // The emitter: holds `event` until the road is up, else delivers it.
  void emitInfoStealerEvent(const InfoStealerEvent& event);
  const HeldEvents& held() const { return held_; }

 private:
  struct Run;
  void deliver(const InfoStealerEvent& event) const;

  const platform::Env& env_;
  records::policyHolder& pol_;
  MonitorRules rules_;
  EventSink sink_;
  SignerCache signers_;
  mutable base::Mutex deliveryMu_;
  std::shared_ptr<const EventDelivery> delivery_ GUARDED_BY(deliveryMu_);  // set once up
  HeldEvents held_;
  std::shared_ptr<Run> run_;
};

}  // namespace monitor
