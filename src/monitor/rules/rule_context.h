// What the monitor's rules use of it: the image, package family and command
// line of a process (process_lookup.h), the remote-debugging launches
// reported lately and the fan-out counter (fanout.h). One per monitor; the
// rules run on its consumer thread.
//
// Everything else a rule needs it takes for itself when it begins: the
// policy copy, the reader's signer (signer.h), the monitor clock and the
// event sink (event_delivery.h).
#pragma once

#include "monitor/process_lookup.h"
#include "monitor/rules/fanout.h"
#include "monitor/rules/reported_launches.h"
#include "platform/processes.h"

namespace monitor {

struct RuleContext {
  explicit RuleContext(platform::Processes& p) : processes(p) {}
  ProcessLookup processes;
  ReportedLaunches launches;
  credFanout fanout;
};

}  // namespace monitor
