/*
 * Gives this platform an event-tracing facility that never traces: sessions refuse every provider,
 * stopping a session reports that none by its name is running, and consumers fail to start but
 * close without error. systemEventTracing hands out one function-local static, so every caller
 * shares the same object.
 */
#include "platform/event_tracing.h"

#include "base/format.h"

namespace platform {

namespace {

base::Error notAvailable() { return base::Error("event tracing is not available on this platform"); }

class LinuxSession : public TraceSession {
 public:
  explicit LinuxSession(std::string_view name) : name_(name) {}
  const std::string& name() const override { return name_; }
  base::Result<void> enableProvider(const TraceProvider&) override { return notAvailable(); }
  // Fails with kNoSuchSession, so a caller can tell this case apart from other failures by its
  // code.
  base::Result<void> stop() override {
    return base::Error(base::format("no trace session named %q is running", name_),
                       base::Code::kNoSuchSession);
  }

 private:
  std::string name_;
};

class LinuxConsumer : public TraceConsumer {
 public:
  base::Result<void> start() override { return notAvailable(); }
  base::Result<void> close(base::Duration) override { return base::success(); }
};

class LinuxEventTracing : public EventTracing {
 public:
  std::unique_ptr<TraceSession> newRealTimeSession(std::string_view name) override {
    return std::make_unique<LinuxSession>(name);
  }
  // The stop token, session and handler are ignored; the consumer holds no link to any of them.
  std::unique_ptr<TraceConsumer> newRealTimeConsumer(std::stop_token, TraceSession&,
                                                     TraceEventHandler) override {
    return std::make_unique<LinuxConsumer>();
  }
};

}  // namespace

EventTracing& systemEventTracing() {
  static LinuxEventTracing tracing;
  return tracing;
}

}  // namespace platform
