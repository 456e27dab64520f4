#include "platform/event_tracing.h"

#include "base/format.h"
#include "platform/windows/not_available.h"

namespace platform {

namespace {

class Session : public TraceSession {
 public:
  explicit Session(std::string_view name) : name_(name) {}
  const std::string& name() const override { return name_; }
  base::Result<void> enableProvider(const TraceProvider&) override {
    return win::notAvailableYet("event tracing");
  }
  base::Result<void> stop() override {
    return base::Error(base::format("no trace session named %q is running", name_),
                       base::Code::kNoSuchSession);
  }

 private:
  std::string name_;
};

class Consumer : public TraceConsumer {
 public:
  base::Result<void> start() override { return win::notAvailableYet("event tracing"); }
  base::Result<void> close(base::Duration) override { return base::success(); }
};

class WindowsEventTracing : public EventTracing {
 public:
  std::unique_ptr<TraceSession> newRealTimeSession(std::string_view name) override {
    return std::make_unique<Session>(name);
  }
  std::unique_ptr<TraceConsumer> newRealTimeConsumer(std::stop_token, TraceSession&,
                                                     TraceEventHandler) override {
    return std::make_unique<Consumer>();
  }
};

}  // namespace

EventTracing& systemEventTracing() {
  static WindowsEventTracing tracing;
  return tracing;
}

}  // namespace platform
