/*
 * Reports a known browser started with remote debugging. judgeRemoteDebugging reads the new
 * process's command line by pid, lower-cases it, and stops unless a debugging flag appears. It
 * then drops browser child processes and any launch whose port-and-profile key the shared
 * ReportedLaunches saw within its window, and otherwise emits a CDP launch event and logs a line.
 */
#include "monitor/rules/remote_debugging.h"

#include <memory>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "monitor/event_delivery.h"
#include "monitor/rules/process_start_record.h"
#include "monitor/rules/rule_context.h"
#include "net/url_redaction.h"
#include "platform/windows_command_line.h"

namespace monitor {

bool isHasRemoteDebug(std::string_view lowerCommandLine) {
  return lowerCommandLine.find("--remote-debugging-port") != std::string_view::npos ||
         lowerCommandLine.find("--remote-debugging-pipe") != std::string_view::npos;
}

std::string isFlagValue(std::string_view lowerCommandLine, std::string_view flag) {
  const size_t at = lowerCommandLine.find(flag);
  if (at == std::string_view::npos) return "";
  std::string_view rest = lowerCommandLine.substr(at + flag.size());
  // A quoted value runs to the next quote, or to the end without one: --user-data-dir="d:/p q" x
  // gives d:/p q, while --remote-debugging-port=9222 x gives 9222.
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find_first_of(" \t")));
}

std::string isCDPDedupeKey(std::string_view lowerCommandLine) {
  // Launches with the same port and profile folder share a key; a pipe-only launch has an empty
  // port part, so its key is "|" plus the folder.
  return isFlagValue(lowerCommandLine, "--remote-debugging-port=") + "|" +
         isFlagValue(lowerCommandLine, "--user-data-dir=");
}

bool isBrowserChildProcess(std::string_view lowerCommandLine) {
  const std::vector<std::string> args = platform::splitCommandLine(lowerCommandLine);
  // The browser's reading: switches end at "--", a repeated switch keeps
  // its last value, and an empty type is the browser process itself.
  std::string_view type;
  // Index 0 is the program path, so switches are read from 1.
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") break;
    if (a == "--type") {
      // A bare --type resets to the browser process, as an empty --type= value does.
      type = {};
    } else if (a.starts_with("--type=")) {
      type = a.substr(7);
    }
  }
  return !type.empty();
}

void judgeRemoteDebugging(RuleContext& ctx, const ProcessStart& start) {
  std::shared_ptr<const records::Policy> p = ctx.pol.get();
  const bool debug = p->InfoStealer.DebugLog;
  std::string commandLine;
  // When the pid did not parse or the read fails, the line stays empty and the flag check below
  // returns without a report.
  if (start.pid) {
    if (base::Result<std::string> read = ctx.processes.commandLine(*start.pid)) {
      commandLine = std::move(*read);
    }
  }
  const std::string lower = base::toLower(commandLine);
  if (!isHasRemoteDebug(lower)) return;
  if (isBrowserChildProcess(lower)) {
    if (debug) {
      base::log::printf("[infostealer] FAMILY-2 suppressed=child-type pid=%s cmd=%s",
                        start.processIdText, net::redactURLsInText(commandLine));
    }
    return;
  }
  const std::string key = isCDPDedupeKey(lower);
  if (ctx.launches.cdpSeenRecently(key)) {
    if (debug) {
      base::log::printf("[infostealer] FAMILY-2 suppressed=dedup-window pid=%s key=%s",
                        start.processIdText, key);
    }
    return;
  }
  CDPLaunchEvent event;
  event.pid = start.processIdText;
  event.parentPid = start.parentIdText;
  event.image = start.imageName;
  event.commandLine = commandLine;
  event.ts = eventTimestamp(ctx.clock);
  ctx.emit(eventOf(event));
  // The line shows the URLs of the command line redacted; the event keeps
  // the command line as read.
  base::log::printf("[infostealer] FAMILY-2 CDP launch pid=%s ppid=%s cmd=%s", start.processIdText,
                    start.parentIdText, net::redactURLsInText(commandLine));
}

}  // namespace monitor
