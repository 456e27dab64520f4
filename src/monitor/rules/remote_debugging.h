// Browsers launched with remote debugging enabled (the CDP launch rule).
//
// For a known browser's start, the command line is read out of the new
// process's environment block; one that asks for a remote-debugging port or
// pipe is reported as an "infostealer_cdp_launch" event, unless it is a
// child process of a browser ("--type=" as an argument of its own) or the
// same port and profile folder were reported within kCDPDedupeWindow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "monitor/rules/process_start_rules.h"

namespace platform {
class ProcessHandle;
}

namespace monitor {

inline constexpr base::Duration kCDPDedupeWindow = std::chrono::seconds(12);
// Reported keys older than this are pruned whenever a launch is reported.
inline constexpr base::Duration kCDPSeenKept = std::chrono::seconds(60);

// Offsets in the 64-bit layout: the process parameters' pointer in the
// environment block, the command line's Length and buffer pointer in the
// parameters.
inline constexpr uint64_t kPebProcessParameters = 0x20;
inline constexpr uint64_t kParametersCommandLineLength = 0x70;
inline constexpr uint64_t kParametersCommandLineBuffer = 0x78;

// The lower-cased command line asks for "--remote-debugging-port" or
// "--remote-debugging-pipe".
bool isHasRemoteDebug(std::string_view lowerCommandLine);
// The value of `flag` (which ends in "=") at its first occurrence: in double
// quotes, up to the next quote (or the end); otherwise up to the first blank
// or tab (or the end). Empty when the flag does not occur.
std::string isFlagValue(std::string_view lowerCommandLine, std::string_view flag);
// The port's value, "|", the profile folder's value.
std::string isCDPDedupeKey(std::string_view lowerCommandLine);
// One of the arguments after the program name begins with "--type=", the
// line split as the browser splits it (platform/windows_command_line.h).
bool isBrowserChildProcess(std::string_view lowerCommandLine);

// Exactly `count` (at least 1) bytes at `address`.
base::Result<std::string> readBytes(platform::ProcessHandle& process, uint64_t address,
                                    size_t count);
// A little-endian 64-bit value at `address`.
base::Result<uint64_t> readPtr(platform::ProcessHandle& process, uint64_t address);

// The rule: for a known browser's start (its row in process_start_rules.cpp).
void judgeRemoteDebugging(infoStealerMonitor& mon, const ProcessStart& start);

}  // namespace monitor
