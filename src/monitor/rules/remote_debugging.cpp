#include "monitor/rules/remote_debugging.h"

#include <memory>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "monitor/event_delivery.h"
#include "monitor/monitor.h"
#include "platform/processes.h"
#include "platform/utf16.h"
#include "records/policy_holder.h"

namespace monitor {

bool isHasRemoteDebug(std::string_view lowerCommandLine) {
  return lowerCommandLine.find("--remote-debugging-port") != std::string_view::npos ||
         lowerCommandLine.find("--remote-debugging-pipe") != std::string_view::npos;
}

std::string isFlagValue(std::string_view lowerCommandLine, std::string_view flag) {
  const size_t at = lowerCommandLine.find(flag);
  if (at == std::string_view::npos) return "";
  std::string_view rest = lowerCommandLine.substr(at + flag.size());
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find_first_of(" \t")));
}

std::string isCDPDedupeKey(std::string_view lowerCommandLine) {
  return isFlagValue(lowerCommandLine, "--remote-debugging-port=") + "|" +
         isFlagValue(lowerCommandLine, "--user-data-dir=");
}

bool isBrowserChildProcess(std::string_view lowerCommandLine) {
  constexpr std::string_view kType = "--type=";
  bool quoted = false;
  for (size_t i = 0; i < lowerCommandLine.size(); ++i) {
    const char c = lowerCommandLine[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    const bool argumentStart =
        i == 0 || lowerCommandLine[i - 1] == ' ' || lowerCommandLine[i - 1] == '\t';
    if (!quoted && argumentStart && lowerCommandLine.substr(i, kType.size()) == kType) return true;
  }
  return false;
}

base::Result<std::string> readBytes(platform::ProcessHandle& process, uint64_t address,
                                    size_t count) {
  if (count == 0) count = 1;
  base::Result<std::string> bytes = process.readMemory(address, count);
  if (!bytes) return bytes.error();
  if (bytes->size() != count) return base::Error("short read");
  return bytes;
}

base::Result<uint64_t> readPtr(platform::ProcessHandle& process, uint64_t address) {
  base::Result<std::string> bytes = readBytes(process, address, 8);
  if (!bytes) return bytes.error();
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bytes)[i]);
  return v;
}

namespace {

// A failed read's error, or "<nil>" for a read that gave a null pointer.
std::string causeOf(const base::Result<uint64_t>& r) {
  return r ? std::string("<nil>") : r.error().message();
}

}  // namespace

base::Result<std::string> infoStealerMonitor::commandLineFromPEB(uint32_t pid) {
  auto opened = platform::processes()->open(pid, platform::kProcessQueryInformationAndRead);
  if (!opened) return base::errorf("open: %v", opened.error());
  std::unique_ptr<platform::ProcessHandle> process = std::move(*opened);

  platform::ProcessBasicInformation info;
  if (uint32_t status = process->basicInformation(info); status != 0) {
    return base::Error(base::format("ntqip status=0x%x", status));
  }
  if (info.PebBaseAddress == 0) return base::Error("nil peb");

  base::Result<uint64_t> params = readPtr(*process, info.PebBaseAddress + kPebProcessParameters);
  if (!params || *params == 0) return base::errorf("read ProcessParameters: %s", causeOf(params));

  base::Result<std::string> lengthBytes =
      readBytes(*process, *params + kParametersCommandLineLength, 2);
  if (!lengthBytes) return base::errorf("read cmdline len: %v", lengthBytes.error());
  const size_t length = static_cast<unsigned char>((*lengthBytes)[0]) |
                        (static_cast<size_t>(static_cast<unsigned char>((*lengthBytes)[1])) << 8);
  if (length == 0) return std::string();

  base::Result<uint64_t> buffer = readPtr(*process, *params + kParametersCommandLineBuffer);
  if (!buffer || *buffer == 0) return base::errorf("read cmdline buf ptr: %s", causeOf(buffer));

  base::Result<std::string> bytes = readBytes(*process, *buffer, length);
  if (!bytes) return base::errorf("read cmdline buf: %v", bytes.error());
  std::u16string units(length / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  }
  return platform::utf16ToString(units);
}

bool infoStealerMonitor::cdpSeenRecently(const std::string& key) {
  const base::Time now = monitorClock().now();
  std::lock_guard lock(cdpMu);
  if (auto it = cdpSeen.find(key); it != cdpSeen.end() && now.sub(it->second) < kCDPDedupeWindow) {
    return true;
  }
  cdpSeen[key] = now;
  for (auto it = cdpSeen.begin(); it != cdpSeen.end();) {
    if (now.sub(it->second) > kCDPSeenKept) {
      it = cdpSeen.erase(it);
    } else {
      ++it;
    }
  }
  return false;
}

void judgeRemoteDebugging(infoStealerMonitor& mon, const ProcessStart& start) {
  std::shared_ptr<const records::Policy> p = records::pol().get();
  const bool debug = p->InfoStealer.DebugLog;
  std::string commandLine;
  if (start.pid) {
    if (base::Result<std::string> read = mon.commandLineFromPEB(*start.pid)) {
      commandLine = std::move(*read);
    }
  }
  const std::string lower = base::toLower(commandLine);
  if (!isHasRemoteDebug(lower)) return;
  if (isBrowserChildProcess(lower)) {
    if (debug) {
      base::log::printf("[infostealer] FAMILY-2 suppressed=child-type pid=%s cmd=%s",
                        start.processIdText, commandLine);
    }
    return;
  }
  const std::string key = isCDPDedupeKey(lower);
  if (mon.cdpSeenRecently(key)) {
    if (debug) {
      base::log::printf("[infostealer] FAMILY-2 suppressed=dedup-window pid=%s key=%s",
                        start.processIdText, key);
    }
    return;
  }
  InfoStealerEvent event;
  event["event"] = std::string("infostealer_cdp_launch");
  event["family"] = std::string("cdp_launch");
  event["decision"] = std::string("remote_debugging_enabled");
  event["confidence"] = std::string("medium");
  event["pid"] = start.processIdText;
  event["parent_pid"] = start.parentIdText;
  event["image"] = start.imageName;
  event["command_line"] = commandLine;
  event["ts"] = eventTimestamp();
  emitInfoStealerEventFn(event);
  base::log::printf("[infostealer] FAMILY-2 CDP launch pid=%s ppid=%s cmd=%s", start.processIdText,
                    start.parentIdText, commandLine);
}

}  // namespace monitor
