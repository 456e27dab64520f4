// Process starts: the image cache learns the new process, and what was
// cached and counted for an earlier holder of its id goes; then each
// process-start rule that needs this start judges it (rules/).
#pragma once

#include <span>

#include "monitor/rules/process_start_rules.h"
#include "monitor/rules/rule_context.h"
#include "platform/event_tracing.h"

namespace monitor {

// Reads "ImageName", "ProcessID" and, for a start that a rule needs,
// "ParentProcessID" (a property that cannot be read counts as empty).
void handleProcessStart(RuleContext& ctx, const platform::TraceEvent& event,
                        std::span<const ProcessStartRule> rules = processStartRules());

}  // namespace monitor
