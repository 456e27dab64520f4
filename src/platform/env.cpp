/*
 * Builds the process-wide Env of this machine's facilities once, on the first call, as a
 * function-local static.
 */
#include "platform/env.h"

namespace platform {

const Env& systemEnv() {
  static const Env env{&base::systemClock(), &systemProcesses(),    &systemCodeSignatures(),
                       &systemFileStamps(),  &systemEventTracing(), &systemSessions(),
                       &systemTokens(),      &systemLogonData(),    &systemNameTranslation(),
                       &systemHostNames(),   &systemCommands(),     &systemDataProtection()};
  return env;
}

}  // namespace platform
