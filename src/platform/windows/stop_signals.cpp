#include "platform/stop_signals.h"

namespace platform {

struct StopSignals::State {};

StopSignals::StopSignals() : state_(std::make_unique<State>()) {}
StopSignals::~StopSignals() = default;
int StopSignals::wait() { return 0; }

}  // namespace platform
