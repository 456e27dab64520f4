// The information-stealer monitor: one real-time event-tracing session with
// the kernel file and process providers, one consumer thread on which every
// event is judged to its end, and the stop function that tears it down.
// The monitor only observes and reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "platform/event_tracing.h"

namespace monitor {

struct isIdentity;
struct aiStore;
struct signerResult;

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

// A package identity of a process.
struct pkgIdent {
  std::string family;
  bool packaged = false;
};

// One instance per successful start; the event callback holds it for the
// life of the process.
class infoStealerMonitor {
 public:
  infoStealerMonitor();
  virtual ~infoStealerMonitor() = default;
  infoStealerMonitor(const infoStealerMonitor&) = delete;
  infoStealerMonitor& operator=(const infoStealerMonitor&) = delete;

  // The consumer's per-event callback: a file-provider event goes to
  // handleFileCreate, a process-provider event to handleProcessStart, any
  // other is ignored. Always reports success.
  base::Result<void> onEvent(const platform::TraceEvent& event);
  // Reads "FileName" (an event without it is dropped) and routes it with the
  // header's process id.
  void handleFileCreate(const platform::TraceEvent& event);

  // The routing of a created file (file name as in the event, a kernel path
  // that may begin with a device prefix) to its store decision
  // (rules/store_access.h).
  virtual void classifyFileCreate(const std::string& fileName, uint32_t pid);
  // The handling of a process start: the image cache is refreshed for the
  // new process, and its id's package answer and fan-out count, which were
  // the earlier holder's, go (process_start.cpp); then the process-start
  // rules run (rules/process_start_rules.h).
  virtual void handleProcessStart(const platform::TraceEvent& event);

  // The image path of a process, from the cache or queried and cached
  // (placeholders included); see process_lookup.h.
  std::string imageForPID(uint32_t pid);
  // Stores `path` for `pid`; a new id finds a full cache (kImageCacheLimit)
  // dropped whole first.
  void cacheImg(uint32_t pid, const std::string& path);
  // The package family of a process, from the cache or queried and cached.
  pkgIdent packageFamilyForPID(uint32_t pid);
  // A new holder of `pid` started: its cached image and package answers
  // are the earlier holder's and go.
  void forgetImage(uint32_t pid);
  void forgetPackage(uint32_t pid);

  // The store decisions (rules/store_access.h), called by the routing.
  void classifyBrowserAccess(const std::string& file, uint32_t pid);
  void classifyAppAccess(const std::string& file, uint32_t pid, const isIdentity& owner);
  void classifyMessengerAccess(const std::string& file, uint32_t pid, const isIdentity& owner);
  void classifyAIAccess(const std::string& file, uint32_t pid, const aiStore& store);
  // Builds, emits and logs the sweep event.
  void emitFanout(uint32_t pid, const std::string& image, const std::vector<std::string>& providers,
                  const signerResult& signer);

  // The reader owns the store (rules/identities.h): with an owner package
  // by the reader's package family, else by isOwnerMatches.
  bool sameAppOwner(uint32_t pid, const isIdentity& owner, const isIdentity& reader);
  // The benign-reader gate (rules/readers.h): the label of a benign reader.
  std::optional<std::string> benignReader(const std::string& image, std::string_view lowerImage,
                                          std::span<const std::string> allowImagePrefixes,
                                          bool debug, std::span<const std::string> allowSigners);

  // The command line of a process, read from its environment block; see
  // rules/remote_debugging.h.
  base::Result<std::string> commandLineFromPEB(uint32_t pid);
  // Whether `key` was reported within the dedupe window; when not, it is
  // recorded as reported now.
  bool cdpSeenRecently(const std::string& key);

 protected:
  const platform::Guid& gFile;
  const platform::Guid& gProcess;
  std::unordered_map<uint32_t, std::string> imgCache;  // guarded by imgCacheMu
  std::mutex imgCacheMu;
  std::unordered_map<uint32_t, pkgIdent> pkgCache;  // guarded by pkgCacheMu
  std::mutex pkgCacheMu;
  std::mutex cdpMu;
  // When each key was reported, in monotonic nanoseconds of the monitor
  // clock (a wall clock set back must not hold a key for longer).
  std::unordered_map<std::string, int64_t> cdpSeen;  // guarded by cdpMu
};

// Makes the monitor instance for a start (tests hand in their own).
using MonitorFactory = std::function<std::shared_ptr<infoStealerMonitor>()>;

// Starts the monitor on this machine's event tracing. On success returns
// the stop function (when the policy disables the monitor, one that does
// nothing); the stop function may be called any number of times from any
// thread and tears down once. On error nothing is left running.
base::Result<std::function<void()>> startInfoStealerMonitor();
// The same on `tracing`, with the instance made by `make` (default: a plain
// infoStealerMonitor).
base::Result<std::function<void()>> startInfoStealerMonitor(platform::EventTracing& tracing,
                                                            MonitorFactory make = {});

}  // namespace monitor
