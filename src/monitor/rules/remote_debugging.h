// Browsers launched with remote debugging enabled (the CDP launch rule).
//
// For a known browser's start, the command line is read out of the new
// process's environment block; one that asks for a remote-debugging port or
// pipe is reported as an "infostealer_cdp_launch" event, unless it is a
// child process of a browser (a non-empty "--type=" switch) or the
// same port and profile folder were reported within kCDPDedupeWindow
// (reported_launches.h).
#pragma once

#include <string>
#include <string_view>

namespace monitor {

// "infostealer_cdp_launch": the process ids are texts, as the start event
// carries them.
struct CDPLaunchEvent {
  std::string pid;
  std::string parentPid;
  std::string image;
  std::string commandLine;
  std::string ts;

  template <class V>
  void describe(V& v) const {
    v.field("event", std::string_view("infostealer_cdp_launch"));
    v.field("family", std::string_view("cdp_launch"));
    v.field("decision", std::string_view("remote_debugging_enabled"));
    v.field("confidence", std::string_view("medium"));
    v.field("pid", pid);
    v.field("parent_pid", parentPid);
    v.field("image", image);
    v.field("command_line", commandLine);
    v.field("ts", ts);
  }
};

struct RuleContext;
struct ProcessStart;

// The lower-cased command line asks for "--remote-debugging-port" or
// "--remote-debugging-pipe".
bool isHasRemoteDebug(std::string_view lowerCommandLine);
// The value of `flag` (which ends in "=") at its first occurrence: in double
// quotes, up to the next quote (or the end); otherwise up to the first blank
// or tab (or the end). Empty when the flag does not occur.
std::string isFlagValue(std::string_view lowerCommandLine, std::string_view flag);
// The port's value, "|", the profile folder's value.
std::string isCDPDedupeKey(std::string_view lowerCommandLine);
// The line, split as the browser splits it (platform/windows_command_line.h)
// and read as the browser reads its switches, names a process type: the last
// "--type=" (or "--type") switch before any "--" argument has a non-empty
// value. An empty type is the browser itself.
bool isBrowserChildProcess(std::string_view lowerCommandLine);

// The rule: for a known browser's start (its row in process_start_rules.cpp).
void judgeRemoteDebugging(RuleContext& ctx, const ProcessStart& start);

}  // namespace monitor
