/*
 * The process-start rule table has one row: a known browser's start is judged by the
 * remote-debugging rule.
 */
#include "monitor/rules/process_start_rules.h"

#include "monitor/rules/known_programs.h"
#include "monitor/rules/remote_debugging.h"

namespace monitor {

namespace {

constexpr ProcessStartRule kRules[] = {
    {"remote-debugging", isKnownBrowsers, judgeRemoteDebugging},
};

}  // namespace

std::span<const ProcessStartRule> processStartRules() { return kRules; }

}  // namespace monitor
