#include "pdf/worker/fatal_signal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/crash.h"
#include "pdf/worker/protocol.h"
#include "platform/sandbox.h"

namespace pdf::worker {

namespace {

int gCrashFd = -1;

constexpr size_t kUnitKeyMax = 1024;
thread_local char tUnitKey[kUnitKeyMax];
thread_local size_t tUnitKeyLen = 0;

void putU64(char*& p, uint64_t v) {
  for (int i = 0; i < 8; ++i) *p++ = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The Crash frame, built without allocating.
void writeCrashFrame(int sig) {
  static char buf[16 + 8 + 8 + kUnitKeyMax];
  char* p = buf + 4;
  *p++ = static_cast<char>(FrameType::Crash);
  putU64(p, static_cast<uint64_t>(sig));
  putU64(p, tUnitKeyLen);
  std::memcpy(p, tUnitKey, tUnitKeyLen);
  p += tUnitKeyLen;
  const uint32_t n = static_cast<uint32_t>(p - buf - 4);
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  platform::writeAllSignalSafe(gCrashFd, buf, static_cast<size_t>(p - buf));
}

void reportCrash(int sig) {
  writeCrashFrame(sig);
  // Symbolising the stack is not safe in a signal handler: when it hangs,
  // the agent ends the worker, having the Crash frame already.
  std::string frame = FrameWriter(FrameType::Stack).text(base::currentStack()).finish();
  platform::writeAllSignalSafe(gCrashFd, frame.data(), frame.size());
}

}  // namespace

void setThreadUnit(std::string_view key) {
  const size_t n = std::min(key.size(), kUnitKeyMax);
  if (n > 0) std::memcpy(tUnitKey, key.data(), n);
  tUnitKeyLen = n;
}

void installFatalSignalHandler(int crashFd) {
  gCrashFd = crashFd;
  // Loads what the stack capture reads (the executable's debug information)
  // now, so that the handler only walks the stack.
  (void)base::currentStack();
  platform::reportFatalSignals(reportCrash);
}

}  // namespace pdf::worker
