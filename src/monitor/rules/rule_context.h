// What the monitor's rules use of it: the clock of its time stamps and
// windows, the policy holder, the signer cache (signer.h), the event sink
// (event_delivery.h), the image, package family and command line of a
// process (process_lookup.h), the remote-debugging launches reported lately
// and the fan-out counter (fanout.h), and the thumbprint by which the
// benign-reader gate knows the agent's own signer (readers.h). One per
// monitor; the rules run on its consumer thread.
//
// Each decision takes its policy copy from `pol` when it begins.
#pragma once

#include <string>
#include <utility>

#include "base/time.h"
#include "monitor/event_delivery.h"
#include "monitor/process_lookup.h"
#include "monitor/rules/fanout.h"
#include "monitor/rules/readers.h"
#include "monitor/rules/reported_launches.h"
#include "monitor/signer.h"
#include "platform/env.h"
#include "records/policy_holder.h"

namespace monitor {

struct RuleContext {
  // `env`'s clock and processes, `policy` and `signerCache` must outlive the
  // context.
  RuleContext(const platform::Env& env, records::policyHolder& policy, SignerCache& signerCache,
              EventSink sink)
      : clock(*env.clock),
        pol(policy),
        signers(signerCache),
        emit(std::move(sink)),
        processes(*env.processes),
        launches(clock) {}

  const base::Clock& clock;
  records::policyHolder& pol;
  SignerCache& signers;
  EventSink emit;
  ProcessLookup processes;
  ReportedLaunches launches;
  credFanout fanout;
  std::string ownSignerThumbprint{kOwnSignerThumbprint};
};

}  // namespace monitor
