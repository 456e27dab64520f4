/*
 * Handles one process-start event. It reads the image name and process id, and for a reused id
 * clears the per-id caches and fan-out state. It then runs every rule whose needs accepts the
 * lower-cased image file name. The parent id is read at most once, and only when some rule needs
 * it.
 */
#include "monitor/process_start.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "monitor/rules/fanout.h"
#include "monitor/rules/known_programs.h"

namespace monitor {

namespace {

std::string propertyText(const platform::TraceEvent& event, std::string_view name) {
  base::Result<std::string> v = event.property(name);
  // A missing or unreadable property reads as an empty string.
  return v ? std::move(*v) : std::string();
}

// A decimal unsigned 32-bit number, digits only.
std::optional<uint32_t> parsePID(std::string_view text) {
  // Ten digits always fit in uint64_t, so the range check comes after the loop: "4294967295"
  // passes and "4294967296" fails. Leading zeros are accepted.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

}  // namespace

void handleProcessStart(RuleContext& ctx, const platform::TraceEvent& event,
                        std::span<const ProcessStartRule> rules) {
  ProcessStart start;
  start.imageName = propertyText(event, "ImageName");
  start.processIdText = propertyText(event, "ProcessID");
  start.pid = parsePID(base::trimSpace(start.processIdText));
  // With an unparsable id nothing is forgotten, but the rules still run with start.pid empty.
  if (start.pid) {
    // The id has a new holder: what was cached and counted for the earlier
    // one goes.
    ctx.processes.forgetPackage(*start.pid);
    ctx.fanout.forget(*start.pid);
    ctx.processes.refreshImage(*start.pid);
  }
  start.imageFileLower = imageFileNameLower(start.imageName);
  bool parentRead = false;
  for (const ProcessStartRule& rule : rules) {
    if (!rule.needs(start.imageFileLower)) continue;
    if (!parentRead) {
      start.parentIdText = propertyText(event, "ParentProcessID");
      parentRead = true;
    }
    rule.judge(ctx, start);
  }
}

}  // namespace monitor
