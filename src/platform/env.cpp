#include "platform/env.h"

namespace platform {

const Env& systemEnv() {
  static const Env env{&base::systemClock(), &systemProcesses(),    &systemCodeSignatures(),
                       &systemFileStamps(),  &systemEventTracing(), &systemSessions()};
  return env;
}

}  // namespace platform
